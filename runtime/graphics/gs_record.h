// GS recording and replay: the register writes and image quadwords of a run, with the
// display registers at every vertical blank, written to a ".gsrec" file and fed back
// through the GS emulation by the replay tool.
//
// File: records with no header and no end marker, little-endian, each starting with the
// bytes kind and sub: 1 register write (sub = address, 8 bytes value), 2 one IMAGE quadword
// (16 bytes), 3 frame end (40 bytes: PMODE, DISPFB1, DISPLAY1, DISPFB2, DISPLAY2), 4 a
// snapshot of the whole local memory (4,194,304 bytes).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gm3 {

enum : uint8_t { kRecRegister = 1, kRecImage = 2, kRecFrameEnd = 3, kRecSnapshot = 4 };
constexpr uint32_t kRecSnapshotBytes = 4u << 20;

// True while a recording is open.
bool gs_recording();
// A kind-1 record: one register write.
void gs_record_register(uint32_t addr, uint64_t value);
// A kind-2 record: one IMAGE-mode quadword.
void gs_record_image(const uint8_t qword[16]);
// A kind-3 record with the current display registers.
void gs_record_frame_end();
// A kind-4 record: the 4 MB of local memory (1,048,576 words).
void gs_record_snapshot(const uint32_t* words);
// The capture's register state: kind-1 records of every written register except those
// that draw, start transfers or raise interrupts.
void gs_record_register_state();

// Opens a recording (closing one that is open); false when the file cannot be written.
bool gs_record_open(const std::string& path);
void gs_record_close();

// The GS module's set-up at program start, before the window and the renderer: GM3_GSREC,
// when set (even to an empty path), is opened as the whole run's recording and named in the
// log whether or not it opened; the display picture becomes 640 x 448 opaque black.
void gs_start_recording();

// The picture hash of the replay lines (FNV-1a steps on whole 32-bit pixels).
uint64_t picture_hash(const uint32_t* pixels, size_t count);

// True while the replay tool runs; the replay's frame index.
bool gs_replaying();
uint64_t gs_replay_frame_index();

// The replay tool: feeds a recording through the GS emulation and writes one hash line per
// frame to `output`, setting the vsync frame counter to each frame's index after its line.
// Returns 1 when the input cannot be opened or the output cannot be written (nothing is
// replayed then), else 0; a recording cut inside a record replays the frames before the
// cut and logs "recording ends inside a record after frame %u" with their number.
int run_gs_replay(const std::string& input, const std::string& output);

}  // namespace gm3
