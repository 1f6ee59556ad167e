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

}  // namespace gm3::game::player
