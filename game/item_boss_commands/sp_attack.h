// SPAttackInfo: the boss pair's special-attack record (112 bytes from gHeapJunc, at BossInfo
// +320 while it exists), and the earthquake wave's two function statics.
#pragma once

#include <cstdint>

#include "game/boss_common/boss_info.h"
#include "runtime/core/ctx.h"

namespace gm3::game {

namespace sp_attack {
constexpr uint32_t kBytes = 112;
constexpr uint32_t kPairNum = 0;       // s32 iPairNum: part pairs N
constexpr uint32_t kPairIdx = 4;       // s32 iPairIdx: the pair placed last
constexpr uint32_t kTotalTicks = 8;    // s32 iTotalTicks
constexpr uint32_t kTotalLimit = 12;   // s32 iTotalLimit
constexpr uint32_t kStepTicks = 16;    // s32 iStepTicks
constexpr uint32_t kStepInterval = 20; // s32 iStepInterval
constexpr uint32_t kStepLength = 24;   // f32 fStepLength
constexpr uint32_t kTurnMax = 28;      // f32 fTurnMax, degrees per step
constexpr uint32_t kSplitAngle = 32;   // s32 iSplitAngle, degrees
// pPartA (+36) and pPartB (+40), arrays of N ModelPart addresses, are the two arrays the
// battle's release frees: boss_info::kSpecialAttackArray0 and kSpecialAttackArray1.
constexpr uint32_t kAtkPos1 = 48;      // FVector vAtkPos1
constexpr uint32_t kAtkPos2 = 64;      // FVector vAtkPos2
constexpr uint32_t kAtkDir1 = 80;      // FVector vAtkDir1, unit x, y, z
constexpr uint32_t kAtkDir2 = 96;      // FVector vAtkDir2
}  // namespace sp_attack

// The earthquake wave's two function statics (start: u8, 1 while a wave runs; Ticks: s32, ticks
// since it started). Their places are read from tiXcmd_CheckEarthquake's code at start-up (the
// byte it sets to 1 and 0 and tests, the word it zeroes, reads and adds to); not read, the
// command keeps the two values itself (said once).
struct EarthquakeStatics {
  GuestAddr start = 0, ticks = 0;  // 0, 0: not placed
};
EarthquakeStatics earthquake_statics();
void set_earthquake_statics(EarthquakeStatics s);
bool derive_earthquake_statics();

}  // namespace gm3::game
