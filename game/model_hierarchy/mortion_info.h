// MortionInfo: a character's motion table, one 48-byte record per motion of its behaviour
// bank (the table's address at Character +848); a record whose name is 0 ends the table.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"

namespace gm3::game::mortion_info {

constexpr uint32_t kName = 0;              // u64 NameHash64 of the motion
constexpr uint32_t kBehavior = 8;          // u64 name of the motion's behaviour
constexpr uint32_t kNextMotion = 16;       // s16; -1 = none
constexpr uint32_t kBlendIn = 18;          // s16, x 100 ticks
constexpr uint32_t kLoopBlend = 20;        // s16, x 100 ticks; negative = no loop
constexpr uint32_t kPosture = 22;          // s8
constexpr uint32_t kTrack = 23;            // u8 0..5
constexpr uint32_t kPlayRate = 24;         // u8
constexpr uint32_t kRootMotionFactor = 26; // u8
constexpr uint32_t kSubKind = 28;          // s8 motion class: 1 crouching, 3 knocked down
constexpr uint32_t kKind = 29;             // s8
// s8: 10 = an attack (clears attackLanded on start); 2 marks the player's noisy motions that
// searching monsters may hear, 4 a motion in which the player counts as down.
constexpr uint32_t kFuncKind = 30;
// The motion function fields.
constexpr uint32_t kEventKind = 31;        // s8
constexpr uint32_t kFuncStart = 32;        // s32: first frame of the function window
constexpr uint32_t kFuncEnd = 36;          // s32: last frame of it (inclusive); a tick mark to the attack brain
constexpr uint32_t kAttackBits = 40;       // u32: bit b = attack number b takes part
constexpr uint32_t kAttackValue = 44;      // s16: value queued with every attack request
constexpr uint32_t kBytes = 48;
// One record of a table read and its name compared, taken from the frame's work share by each
// walk of a table: 1.4 ns a record at the dearest run (bench/object_list_walks_bench.cpp: a table
// of 600,000 records of no matching name, its 48-byte records in a row out of the cache),
// rounded up.
constexpr uint64_t kRecordLookUnits = 5;

constexpr uint8_t kSubKindCrouch = 1, kSubKindDown = 3;
// Values of kFuncKind that other systems watch.
constexpr int8_t kFuncKindNoisy = 2, kFuncKindDown = 4;

// Record m of a table (m signed; the address wraps as the game's does).
inline GuestAddr entry(GuestAddr table, int32_t m) {
  return table + static_cast<uint32_t>(static_cast<int64_t>(m) * static_cast<int64_t>(kBytes));
}

}  // namespace gm3::game::mortion_info
