// The two runs of bytes that a received SIF packet of the disc and memory-card libraries
// carries into the caller's memory: the head and the tail of a read that fill no whole
// 64-byte line.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"

namespace gm3::game {

// A packet as the copy reads it (through its uncached alias): +0 and +4 the byte counts of
// the first and second run (s32), +8 and +12 where they go, +16 and +80 their bytes.
namespace packet_runs {
constexpr uint32_t kFirstCount = 0, kSecondCount = 4, kFirstTo = 8, kSecondTo = 12;
constexpr uint32_t kFirstBytes = 16, kSecondBytes = 80;
constexpr uint32_t kRunBytes = 64;  // the room of one run in the packet
}  // namespace packet_runs

// Copies both runs of the packet at q, one byte a step; each count is read again before every
// byte, and a run is at most the 64 bytes the packet holds for it (a longer count is said
// once, naming `library`).
void copy_packet_runs(GuestAddr q, const char* library);
// The note of a run longer than its room is given again (for tests).
void reset_packet_runs_said();

}  // namespace gm3::game
