// What the bosses' mode-change brains share: the battle record of the frame, the boss's and the
// player's records, the hand-over mark B +385, the reach to the player, the sight test from 30
// above the boss to 30 above the player, and the call of the boss kind's special-mode selector.
// Used by every change brain in game/boss_brains/.
#pragma once

#include <cstdint>
#include <initializer_list>

#include "game/ai_framework/brain_info.h"
#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game::boss_change {

using util::Vec;

// The battle record pBossInfo names, or 0 (said once under `who`) when it cannot lie in the
// game's memory (0, the kernel's low memory, past the end): the brains then wait for a battle.
GuestAddr battle_record(const char* who);

// The faults the bosses' brains say once each: the guards above, the selector's and each boss's
// own. For tests, reset_reports_for_tests() lets all of them be said again.
extern LogOnceGroup g_reports;
void reset_reports_for_tests();
// The player's record, 0 (said once) when Player_BankID names none.
GuestAddr player_record(const char* who);

inline GuestAddr brain_of(GuestAddr c) { return mem_read32(c + character::kBrain); }
// The boss's brain record, or 0 when the boss's record or its brain cannot be there (a null or
// stray pointer): the brain then does nothing this frame.
inline GuestAddr brain_record(GuestAddr c) {
  if (!game_record_present(c, character::kBytes)) return 0;
  const GuestAddr b = brain_of(c);
  return game_record_present(b, brain::kBytes) ? b : 0;
}
inline int32_t number_of(GuestAddr c) { return static_cast<int8_t>(mem_read8(c + character::kSlotNo)); }
inline int32_t motion_of(GuestAddr c) { return static_cast<int16_t>(mem_read16(c + character::kCurrentMotion)); }
inline int32_t room_of(GuestAddr c) { return static_cast<int16_t>(mem_read16(c + character::kSceneNo)); }
inline int32_t hp_of(GuestAddr c) { return static_cast<int32_t>(mem_read32(c + character::kHp)); }
inline int32_t s32_at(GuestAddr a) { return static_cast<int32_t>(mem_read32(a)); }

// BrainInfo: the mode +0, the step +1 and the hand-over mark +385 (signed).
inline uint8_t step_of(GuestAddr b) { return mem_read8(b + brain::kSubState); }
inline void set_step(GuestAddr b, uint8_t s) { mem_write8(b + brain::kSubState, s); }
inline void set_mode(GuestAddr b, uint8_t m) { mem_write8(b + brain::kMode, m); }
inline int32_t mark_of(GuestAddr b) { return static_cast<int8_t>(mem_read8(b + brain::kAttackIndex)); }
inline void set_mark(GuestAddr b, int32_t v) { mem_write8(b + brain::kAttackIndex, static_cast<uint8_t>(v)); }
// Parameter motion k of the brain (B +576 + 2k, signed).
inline int32_t param_motion(GuestAddr b, uint32_t k) {
  return static_cast<int16_t>(mem_read16(b + brain::kMotions + 2 * k));
}
// A hand-over: the mark first, then the mode; the step stays for the new mode's brain.
inline void hand_over(GuestAddr b, int32_t mark, uint8_t mode) {
  set_mark(b, mark);
  set_mode(b, mode);
}
// Back to the approach: the pending damage cleared, then step 0 and the approach mode.
inline void back_to_approach(GuestAddr i, GuestAddr b) {
  mem_write32(i + boss_info::kPendingDamage, 0);
  set_step(b, 0);
  set_mode(b, brain::kModeApproach);
}

// The battle record's flag word +12.
inline bool flag_set(GuestAddr i, uint32_t bits) { return (mem_read32(i + boss_info::kFlags) & bits) != 0; }
inline void set_flags(GuestAddr i, uint32_t bits) { mem_write32(i + boss_info::kFlags, mem_read32(i + boss_info::kFlags) | bits); }
inline void clear_flags(GuestAddr i, uint32_t bits) {
  mem_write32(i + boss_info::kFlags, mem_read32(i + boss_info::kFlags) & ~bits);
}

// True when m is one of the listed motions.
inline bool one_of(int32_t m, std::initializer_list<int16_t> motions) {
  for (int16_t x : motions)
    if (x == m) return true;
  return false;
}

// The way from the boss to the player over x, y and z: d = 1 / (1 / sqrt(s)) and u the
// difference times 1 / sqrt(s), both by VU0's reciprocal root, so coinciding points give d 0
// and u zero. u's w is 0.
struct Reach {
  float d = 0.0f;
  Vec u{};
};
Reach reach(GuestAddr c, GuestAddr p);

// CheckLOS in the boss's room from its position to `to`, both 30.0 higher in y, through a
// query block in a frame of the caller's stack: true when a hit polygon lies between.
bool sight_blocked(Ctx* ctx, GuestAddr c, const Vec& to);

// The boss kind's selector tiSelSpecialMode[I +344], called with nothing it reads: its result,
// or 0 (said once) when the kind is outside the six entries or the entry is no game function.
int32_t special_mode_selected(Ctx* ctx, GuestAddr i, const char* who);

// The normal hand-over of an approach to the attack: with a clear line from the boss to the
// player (30 above both) and near(d) true, B +385 = 0 and the mode Attack; else no change.
template <typename Near>
void attack_when_near(Ctx* ctx, GuestAddr c, GuestAddr p, GuestAddr b, Near near) {
  const float d = reach(c, p).d;
  if (sight_blocked(ctx, c, util::load_vec(p + character::kPos))) return;
  if (near(d)) hand_over(b, 0, brain::kModeAttack);
}

// asCharacterMortionChangeRequest(n, 0, m) and asChangeMortionInfo_NextMortion(n, m, next, -1).
inline void request_motion(Ctx* ctx, GuestAddr c, int32_t m) {
  call_game_args(ctx, asCharacterMortionChangeRequest, number_of(c), 0, m);
}
inline void follow_motion(Ctx* ctx, GuestAddr c, int32_t m, int32_t next) {
  call_game_args(ctx, asChangeMortionInfo_NextMortion, number_of(c), m, next, -1);
}

}  // namespace gm3::game::boss_change
