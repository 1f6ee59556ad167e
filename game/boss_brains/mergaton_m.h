// What the three brain Parts of MERGATON_M, the male boss of the pair, share: his motion
// numbers, his work fields of the brain record, and the direction and distance from him to the
// player character that his brains work with.
#pragma once

#include <cstdint>

#include "game/ai_framework/brain_info.h"
#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game::mergaton_m {

// Motions.
constexpr int32_t kStrike41 = 41, kStrike44 = 44, kStrike47 = 47;  // 47: at a knocked-down player
constexpr int32_t kAttackFirst = 41, kAttackLast = 49;              // his whole attack set
constexpr int32_t kRoar = 62, kChargeStart = 63, kChargeHeld = 64, kChargeRelease = 65;

// His work fields of BrainInfo.
constexpr uint32_t kStep = brain::kSubState;           // u8: the step within the mode
constexpr uint32_t kPhase = brain::kChosenAttack;      // s8 +385: phase of the trace and attack brains
constexpr uint32_t kRangedPause = 516;                 // s32: ticks of the pause after a ranged roll
constexpr uint32_t kBaseMotion = brain::kMotions;      // s16 +576
constexpr uint32_t kTurnStep = brain::kTuning624;      // s32 +624
constexpr uint32_t kSeHandle = brain::kWork632;        // s32 +632
// His attack entries and the fields of an entry he uses.
constexpr uint32_t kEntry41 = 0, kEntry44 = 1, kEntry47 = 3;
constexpr uint32_t kEntryTicks = brain_attack::kWord0;       // s32: ticks of the running strike
constexpr uint32_t kEntryTurnLimit = brain_attack::kTime;    // s32
constexpr uint32_t kEntryCone = brain_attack::kHalf16;       // u16: cone width
constexpr uint32_t kEntryValue = brain_attack::kHalf16 + 4;  // u16 +20: attack value

constexpr int8_t kPhaseDone = -1;
constexpr float kProbeLift = 30.0f;

inline int32_t motion_of(GuestAddr c) { return static_cast<int16_t>(mem_read16(c + character::kCurrentMotion)); }
inline int8_t phase_of(GuestAddr b) { return static_cast<int8_t>(mem_read8(b + kPhase)); }
inline void set_phase(GuestAddr b, int8_t p) { mem_write8(b + kPhase, static_cast<uint8_t>(p)); }
inline int32_t base_motion(GuestAddr b) { return static_cast<int16_t>(mem_read16(b + kBaseMotion)); }
inline int32_t number_of(GuestAddr c) { return static_cast<int8_t>(mem_read8(c + character::kSlotNo)); }

// d = player - boss over x, y, z; s = (dx dx + dy dy) + dz dz; r = 1 / sqrt(s) (the largest
// float for s 0). The unit direction is d r (w 0), the distance 1 / r (0 for s 0).
struct Aim {
  util::Vec dir;
  float distance;
};
inline Aim aim_at(GuestAddr boss, GuestAddr player) {
  const util::Vec d = util::sub_xyz(util::load_vec(player + character::kPos), util::load_vec(boss + character::kPos));
  const float r = util::reciprocal_root(d);
  util::Vec u = util::scale_xyz(d, r);
  u.w = 0.0f;
  return {u, util::fdiv(1.0f, r)};
}

// The dot product of the boss's facing (tiGetCharaDirection into `facing`) with the direction
// at `dir`.
inline float facing_dot(Ctx* ctx, GuestAddr boss, GuestAddr facing, GuestAddr dir) {
  call_game_args(ctx, tiGetCharaDirection, facing, boss);
  return util::inner_product(ctx, facing, dir);
}

// The battle record, 0 (logged once per brain) when pBossInfo holds no record in guest RAM:
// the brains run only during their battle.
inline GuestAddr battle(const char* brain_name, bool& said) {
  const GuestAddr b = boss_record();
  if (b != 0 && guest_fast_span(b, boss_info::kBytes) != nullptr) return b;
  if (!said) {
    said = true;
    log_printf("%s: pBossInfo %08X holds no battle record; the brain waits", brain_name, b);
  }
  return 0;
}
// The player character's record, 0 (logged once per brain) when Player_BankID names none.
inline GuestAddr player_of(const char* brain_name, bool& said) {
  const int32_t n = Player_BankID.get();
  if (character::valid(n)) return character::record(static_cast<uint32_t>(n));
  if (!said) {
    said = true;
    log_printf("%s: Player_BankID %d names no character record; the brain waits", brain_name, n);
  }
  return 0;
}

// A motion request of kind 0, and the motion that follows `motion`.
inline void request(Ctx* ctx, GuestAddr c, int32_t motion) {
  call_game_args(ctx, asCharacterMortionChangeRequest, number_of(c), 0, motion);
}
inline void follow(Ctx* ctx, GuestAddr c, int32_t motion, int32_t next) {
  call_game_args(ctx, asChangeMortionInfo_NextMortion, number_of(c), motion, next, -1);
}

}  // namespace gm3::game::mergaton_m
