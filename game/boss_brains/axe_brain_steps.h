// What the boss mode brains (AXE, SELDRAN, BRUK) share: the boss and player records of the
// frame and the unit vector from the boss to the player.
#pragma once

#include <cstdint>

#include "game/boss_brains/boss_change.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/memory.h"

namespace gm3::game::axe_brain {

// The player's record, 0 (logged once) when Player_BankID names no record.
inline GuestAddr player_record(const char* brain_name) { return boss_change::player_record(brain_name); }
// The boss's brain record, 0 when the boss's record or its brain cannot be there.
inline GuestAddr brain_record(GuestAddr boss) { return boss_change::brain_record(boss); }
// Whether the battle record (pBossInfo) can be followed.
inline bool battle_present() { return boss_record_present(); }

// The unit vector from a to b into x, y, z at out (its w untouched): the difference times
// 1 / its length, so coinciding points give the zero vector.
inline void unit_vector(GuestAddr out, GuestAddr a, GuestAddr b) {
  const util::Vec d = util::sub_xyz(util::load_vec(b), util::load_vec(a));
  const util::Vec u = util::scale_xyz(d, util::fdiv(1.0f, ps2_sqrt(util::square_sum(d))));
  mem_write_f32(out, u.x);
  mem_write_f32(out + 4, u.y);
  mem_write_f32(out + 8, u.z);
}

// The same unit vector, and the distance from a to b (x, y, z) as its result.
inline float unit_vector_and_distance(GuestAddr out, GuestAddr a, GuestAddr b) {
  unit_vector(out, a, b);
  return ps2_sqrt(util::square_sum(util::sub_xyz(util::load_vec(b), util::load_vec(a))));
}

}  // namespace gm3::game::axe_brain
