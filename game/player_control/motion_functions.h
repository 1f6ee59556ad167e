// The motion function operation's view of a character's current track-0 motion, read once at
// the start of a call and held for the whole call (the player's motion rules included).
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"

namespace gm3::game::player {

struct MotionFunctions {
  int16_t m, p;        // curMotion[0], prevMotion[0]
  int32_t frame;       // playPos[0]
  int8_t posture, sub_kind, kind, func_kind, event_kind;
  int32_t func_start, func_end;
  uint32_t attack_bits;
  int16_t attack_value;
};

// The player's motion rules, the continuation of the motion function operation for chrNo 0.
void player_motion_rules(Ctx* ctx, GuestAddr c, const MotionFunctions& f);

// The motion function step's switches through the game's data: the kind switch (20 words,
// index kind + 1) and the player's posture switch (27 words, index posture + 1), with the
// actions their words name.
inline constexpr GuestAddr kKindTable = 0x019373B0;
inline constexpr uint32_t kKindWords = 20;
inline constexpr GuestAddr kKindSetNoCollision = 0x018F56C0, kKindCameraStock = 0x018F56D4, kKindClearNoCollision = 0x018F56F0;
inline constexpr GuestAddr kPostureTable = 0x01937340;
inline constexpr uint32_t kPostureWords = 27;
inline constexpr GuestAddr kPostureUntouchable = 0x018F5750, kPostureNothing = 0x018F5760;
// The player's motion rules in a panic: the posture switch (28 words, index posture + 1) and
// the kind switch (16 words, index funcKind).
inline constexpr GuestAddr kPanicPostureTable = 0x019372D0;
inline constexpr uint32_t kPanicPostureWords = 28;
inline constexpr GuestAddr kPostureReset = 0x018F63D8, kPostureUpdate = 0x018F6418, kPostureHandled1 = 0x018F649C,
                           kPostureHandled2 = 0x018F64A4, kPostureNotHandled = 0x018F64A8;
inline constexpr GuestAddr kPanicKindTable = 0x01937290;
inline constexpr uint32_t kPanicKindWords = 16;
inline constexpr GuestAddr kKindReset = 0x018F64D8, kKindUpdate = 0x018F6514, kKindNothing = 0x018F6568;

}  // namespace gm3::game::player
