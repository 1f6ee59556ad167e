// The movie library's decoding internals that drive the IPU: the command layer and bit-stream
// reader, the motion vectors. Records and registers are named in game/movie_library/movie_library.h.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"

namespace gm3::game {

// _isDirty (game data): ten words, entry k nonzero when command code k leaves the cached bit
// window stale.
constexpr GuestAddr kIsDirty = 0x01906AB8;
// The IPU waits ask the application for data once after this many failed polls.
constexpr uint32_t kIpuPollsPerNodata = 5002;

// The most bytes a valid stream can hold between two pictures: a picture's coded data, and
// what comes before it, lie whole in the decoder's buffer, which the sequence header and its
// extension declare in 18 bits of 16,384-bit units.
constexpr uint32_t kStreamBytesBetweenPictures = ((1u << 18) - 1) * 2048;

// VDEC code tables.
constexpr uint32_t kVdecAddressIncrement = 0, kVdecMacroblockType = 1, kVdecMotionCode = 2, kVdecDmvector = 3;
constexpr uint32_t kVdec = 0x30000000u;

// A decoder state that lies whole in the game's memory. A step given one that does not (a null
// or stray pointer) has no state to read or write: it does nothing and gives its failure value.
bool mpeg_state_present(GuestAddr st);

// The `_isDirty` entry of a command code.
uint32_t ipu_dirty_entry(uint32_t code);
// One failed poll of an IPU wait: the no-data callback once every kIpuPollsPerNodata. False (the
// poll not made) once the frame's work share cannot give its units: the wait ends there.
bool ipu_failed_poll(Ctx* ctx, GuestAddr st, uint32_t* passes);
// Waits until IPU_CTRL shows the IPU idle or in error, asking for data while it starves.
void ipu_ctrl_wait(Ctx* ctx, GuestAddr st);
// Waits for a command result in IPU_CMD (or the error bit); the last 64-bit value read.
uint64_t ipu_result_wait(Ctx* ctx, GuestAddr st);
// The bit window after VDEC or BDEC: IPU_TOP's 32 bits, valid as far as IPU_TOP shows them.
void ipu_refresh_window_from_top(GuestAddr st);

// The next n bits of the stream, consumed (_nextBit).
int32_t mpeg_next_bits(Ctx* ctx, GuestAddr st, int32_t n);
// A quantiser matrix that the IPU reads from the stream itself: SETIQ between two waits.
void mpeg_setiq_from_stream(Ctx* ctx, GuestAddr st, uint32_t command);

// Tests: the log-once flags back to unsaid, the kept group positions forgotten.
void movie_decoding_reset_for_tests();
void motion_compensation_reset_for_tests();
void picture_data_reset_for_tests();
void prediction_reset_for_tests();

}  // namespace gm3::game
