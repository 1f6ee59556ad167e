// The scene of the heavy-frame benchmark and of its determinism test: guest memory laid out
// as a busy room of the game (the player and the monsters of the AI driver's nine slots, a
// scene of a few thousand hit polygons in its space cells, drawable banks, particles, fog),
// over which main's own frame runs in its fixed order with the GS rasteriser off: the GIF's
// output goes to a running CRC-32 (or only a byte count) instead of the GS.
//
// The runtime's share of a frame is stood in for where the game would wait on it: the V-sync
// interrupt arrives as the frame's GS meter is read (ga_main_timer advances, so main's frame
// wait passes at once), and gaWaitVSync's wait returns at once. Callees of the frame that are
// not built yet are passed over (counted by name) so that the built part of the frame runs;
// heavy_frame_skipped() lists them. The sound runs for real: the IOP emulation with the test
// stand-in of the game's sound driver (heavy_frame_sound.h), whose frames the game's own sound
// step drives; without that module the file and sound pump is passed over like them.
//
// The first four frames after set-up are the start-up's frames without drawing (SkipMain);
// from the fifth on every frame draws: the frame clear through the VIF1 ring, the draw
// chain, the fades.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/core/ctx.h"

namespace gm3::test {

// main's stack pointer as its start-up leaves it, for the frame's own stack words.
inline constexpr uint32_t kHeavyFrameMainSp = 0x01FFFD60 - 80;

// Fresh guest memory and GS, the scene, and the stand-ins above; ctx cleared with main's sp.
void heavy_frame_set_up(Ctx* ctx);
// One frame of main's frame loop; false when main would have returned, or when the frame's
// wait for the VIF1 ring to drain found it stalled (the wait is let go after a bound, so a
// packet that stops the ring fails the frame instead of hanging it).
bool heavy_frame_run(Ctx* ctx);
// Removes the stand-ins and gives the GIF's output back to the GS.
void heavy_frame_tear_down();

// CRC-32 of every GIF register write and qword since set-up, while hashing is on (it is from
// set-up on; the benchmark turns it off for the frames it times, as the GS's own work is not
// the game's).
uint32_t heavy_frame_gs_crc();
void heavy_frame_hash_gs(bool hash);
// The GIF's output to the GS emulation instead: the GS draws every frame (its rasteriser, its
// transfers, its texture cache), neither hashed nor counted.
void heavy_frame_draw_gs();
// Bytes of GIF output since set-up (a register write counts 12, a qword 16), hashed or not.
uint64_t heavy_frame_gs_bytes();
// CRC-32 of guest main memory and the scratchpad.
uint32_t heavy_frame_memory_crc();
// Guest calls through the seam's counting stand-ins since set-up (see below).
uint64_t heavy_frame_skipped_calls();
// The callees not built yet that the frames reached, in the order first reached.
const std::vector<std::string>& heavy_frame_skipped();

}  // namespace gm3::test
