// The boss decision functions' tables: distance bands with strict upper limits, each holding
// the action for every draw r = 0..15 as a row of 16 digits, and the shared steps of the
// choice (the draw, the player-down correction, the veer decision).
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "runtime/core/ctx.h"

namespace gm3::game::boss_choice {

struct Band {
  float below;          // the band holds d < below; the last band takes every other d
  const char* actions;  // 16 digits, the action for r = 0..15
};

// The row of d: the first band whose limit d stays under, else the last (NaN included).
inline const char* row_for(std::span<const Band> bands, float d) {
  // bound: a fixed table's size (the constant band tables of the bosses' choices)
  for (size_t i = 0; i + 1 < bands.size(); ++i)
    if (d < bands[i].below) return bands[i].actions;
  return bands.back().actions;
}
inline uint8_t action_for(std::span<const Band> bands, float d, int32_t r) {
  return static_cast<uint8_t>(row_for(bands, d)[r & 15] - '0');
}

// tnRand(16), drawn once at the entry of every decision function.
int32_t draw16(Ctx* ctx);
// Action 2 becomes 1 while the player plays a knocked-down motion.
void player_down_correction(Ctx* ctx, GuestAddr action);
// Action 6 becomes 1 while the boss's thrown axe flies.
void axe_thrown_correction(Ctx* ctx, GuestAddr action);
// Sets or clears the veer bits 28 and 29 of the flag word by event 11, the action, the arrow
// level and up to two draws of tnRand(10).
void veer_decision(Ctx* ctx, GuestAddr action);

}  // namespace gm3::game::boss_choice
