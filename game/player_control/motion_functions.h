// The motion function operation's view of a character's current track-0 motion, read once at
// the start of a call and held for the whole call (the player's motion rules included).
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"

namespace gm3::game::player {

// The motion function fields of a MortionInfo record after its event kind (mortion_info::kEventKind).
namespace motion_function {
constexpr uint32_t kFuncStart = 32;    // s32: first frame of the function window
constexpr uint32_t kFuncEnd = 36;      // s32: last frame of it (inclusive)
constexpr uint32_t kAttackBits = 40;   // u32: bit b = attack number b takes part
constexpr uint32_t kAttackValue = 44;  // s16: value queued with every attack request
}  // namespace motion_function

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

}  // namespace gm3::game::player
