// The moths: one shared record, MothInfo, and its array of one MothData record per moth.
#pragma once

#include <cstdint>

#include "runtime/core/guest_global.h"

namespace gm3::game {

constexpr GuestAddr kMothInfo = 0x0193CED0;  // MothInfo, 40 bytes
constexpr GuestAddr kMariPos = 0x0193CEC0;   // gMariPos: the player's position when control stopped

namespace moth_info {
constexpr uint32_t kActive = 0;          // u8
constexpr uint32_t kBank = 1;            // u8: the set-up script's bank
constexpr uint32_t kCount = 2;           // u8: MothData records at kMoths
constexpr uint32_t kEvent82State = 3;    // u8
constexpr uint32_t kClatteringSlot = 4;  // s16: the mashing slot of a holding moth, -1 = none
constexpr uint32_t kSceneKind = 6;       // s16: index into kRemovedTicks (0 or 1)
constexpr uint32_t kRemovedTicks = 8;    // 2 x s32: gTotalTicks when that kind was last removed
constexpr uint32_t kRemovedKinds = 2;
constexpr uint32_t kBankName = 16;       // 16 bytes
constexpr uint32_t kMoths = 32;          // guest address of the MothData array, 0 = none
constexpr uint32_t kPaused = 36;         // s32
constexpr uint32_t kBytes = 40;
}  // namespace moth_info

namespace moth_data {
constexpr uint32_t kState = 0;         // u8: 5 while holding the player
constexpr uint32_t kPhase = 1;         // u8
constexpr uint32_t kNextState = 2;     // u8
constexpr uint32_t kPartBank = 3;      // u8: the bank whose model holds the route points
constexpr uint32_t kTimer = 4;         // s16: frames within the state
constexpr uint32_t kBodyPart = 6;      // s16
constexpr uint32_t kAimPart = 8;       // s16
constexpr uint32_t kTailPart = 10;     // s16
constexpr uint32_t kHitPart = 12;      // s16
constexpr uint32_t kOrbitAngle = 14;   // s16 Angle16
constexpr uint32_t kOrbitRadius = 16;  // s16
constexpr uint32_t kBobHeight = 18;    // s16
constexpr uint32_t kRouteArg0 = 20;    // s16 x 3
constexpr uint32_t kRoute = 28;        // guest address of route_count s16 part numbers
constexpr uint32_t kRouteCount = 32;   // s16
constexpr uint32_t kRoutePos = 34;     // s16
constexpr uint32_t kSpeed = 36;        // s16
constexpr uint32_t kMoveRequest = 38;  // s16
constexpr uint32_t kSoundTicks = 40;   // s32
constexpr uint32_t kNearTicks = 44;    // s32
constexpr uint32_t kFarTicks = 48;     // s32
constexpr uint32_t kTarget = 64;       // FVector
constexpr uint32_t kBytes = 80;
constexpr uint8_t kHolding = 5;
}  // namespace moth_data

// The MothData record of moth i.
inline GuestAddr moth_record(GuestAddr moths, uint32_t i) { return moths + moth_data::kBytes * i; }

// The moths' route search (asMothRouteSearch).
// Each segment tried takes its cost from the frame's work share: its rotations and its line
// test, which takes nothing of its own in a bank with no hit data (a bank with hit data takes
// for its polygons besides). The steps bound the cones and roll positions (the game's own give a
// few dozen segments; steps of 1 would give 2^31), the share the rest: once it is spent no
// segment is tried, and none is found. Measured on the optimised build (object_list_walks_bench
// BM_MothRouteTrials: every segment blocked, 105 ns a segment with a stand-in line test; the
// test of a bank with no hit data, 7 ns, besides), rounded up: a segment turned, its end stored
// and its line test called.
inline constexpr uint64_t kMothSegmentUnits = 120;

// The moths' state dispatch as the game's code has it: the eight case addresses of the table at
// 0x01934440, read once from the loaded executable when they lie in asMothOperate's code in the
// shape its switch gives them (states 0 and 7 one address, 1 to 6 six others). A word found there
// later that is none of them is called as guest code, and the moths' frame ends with it. Until
// read, each state runs its own handler.
bool derive_moth_dispatch();
void reset_moth_dispatch();

}  // namespace gm3::game
