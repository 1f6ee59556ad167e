// The SELDRAN boss's Attack brain: on entering the Attack mode it picks, by distance and one
// draw of tnRand(16), one of two close attacks (40, 43), the attack on a player lying on the
// ground (46) or the long-range attack (58); an attack starts only with the player inside its
// cone. While an attack plays the boss tracks the player up to the attack's limit, and a hit
// switches the follow-up to the attack's hit follow-up; the long-range attack sounds at tick 26.
#include "game/ai_framework/brain_info.h"
#include "game/animation/animation.h"
#include "game/boss_brains/axe_brain_steps.h"
#include "game/boss_common/boss_info.h"
#include "game/boss_common/boss_sounds.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {

namespace {

struct Attack {
  int16_t motion;
  uint32_t record;   // BrainInfo attack record k
  int16_t hit;       // follow-up once the attack hit; -1: none (the long-range attack)
};
constexpr Attack kCloseA{40, 0, 41}, kCloseB{43, 1, 44}, kLying{46, 3, 47}, kLongRange{58, 4, -1};
constexpr int16_t kQuietMotions[] = {41, 42, 44, 45, 47, 48};  // busy: the brain waits
constexpr int8_t kDone = -1, kStarted = 1;
constexpr int32_t kSeLongRange = 28, kLongRangeSoundTick = 26;
constexpr float kClose = 100.0f;
constexpr uint32_t kElapsed = 0, kTrackLimit = 4, kCone = 16, kPower = 20;  // BrainAttack fields
constexpr uint32_t kFarTimer = 516;                                        // BrainInfo: flag 0x40's timer

struct Brain {
  Ctx* ctx;
  GuestAddr boss, brain, b, player, u;
  int32_t no, step;
  int16_t m;

  int8_t state() const { return static_cast<int8_t>(mem_read8(brain + brain::kAttackIndex)); }
  void set_state(int8_t s) const { mem_write8(brain + brain::kAttackIndex, static_cast<uint8_t>(s)); }
  uint32_t flags() const { return mem_read32(b + boss_info::kFlags); }
  void set_flags(uint32_t f) const { mem_write32(b + boss_info::kFlags, f); }
  void count_attack() const {
    mem_write8(b + boss_info::kAttackCounter, static_cast<uint8_t>(mem_read8(b + boss_info::kAttackCounter) + 1));
  }
  int32_t neutral() const { return static_cast<int16_t>(mem_read16(brain + boss_motion::kNeutral)); }
  void next(int32_t motion, int32_t follow) const {
    call_game_args(ctx, asChangeMortionInfo_NextMortion, no, motion, follow, -1);
  }
  bool player_down() const {
    call_game_args(ctx, ssAI_IsDownPlaying, player);
    return ctx->v0() != 0;
  }

  // Starts the attack when the player is inside its cone.
  void attempt(const Attack& a) const {
    const GuestAddr rec = brain_attack::entry(brain, a.record);
    call_game_args(ctx, ssAI_IsTrgWithinAngle, u, boss, mem_read16(rec + kCone));
    if (ctx->v0() == 0) return;
    count_attack();
    call_game_args(ctx, asCharacterMortionChangeRequest, no, 0, a.motion);
    next(a.motion, neutral());
    mem_write32(rec + kElapsed, 0);
    if (a.motion != kLongRange.motion) mem_write32(b + boss_info::kPendingDamage, mem_read16(rec + kPower));
    set_state(kStarted);
    set_flags(flags() & ~boss_info::kFlagHitSpent);
  }

  // The step of a playing attack motion.
  void follow(const Attack& a) const {
    const GuestAddr rec = brain_attack::entry(brain, a.record);
    const int32_t elapsed = wrap_add(static_cast<int32_t>(mem_read32(rec + kElapsed)), gNextTicksInterval.get());
    mem_write32(rec + kElapsed, static_cast<uint32_t>(elapsed));
    if (elapsed < static_cast<int32_t>(mem_read32(rec + kTrackLimit)))
      call_game_args(ctx, ssAI_CompCharaDir, boss, u, step, 1);
    if (a.hit < 0) {
      if (state() != kDone && elapsed >= kLongRangeSoundTick) {
        count_attack();
        call_game_args(ctx, SSPlaySE, boss_se::kSeldranVoice, kSeLongRange, boss_se::kThird);
        mem_write32(brain + brain::kWork632, ctx->v0());
        mem_write8(brain + brain::kSubState, 0);
        set_state(kDone);
      }
      return;
    }
    if (mem_read32(boss + character::kAttackLanded) != 0 && (flags() & boss_info::kFlagHitSpent) == 0) {
      mem_write8(b + boss_info::kAttackCounter, 0);
      set_flags(flags() | boss_info::kFlagHitSpent);
      next(m, a.hit);
      next(a.hit, neutral());
    } else {
      mem_write8(brain + brain::kSubState, 0);
      set_state(kDone);
    }
  }
};

const Attack* attack_playing(int16_t m) {
  for (const Attack* a : {&kCloseA, &kCloseB, &kLying, &kLongRange})
    if (a->motion == m) return a;
  return nullptr;
}
bool quiet(int16_t m) {
  for (int16_t q : kQuietMotions)
    if (q == m) return true;
  return false;
}

}  // namespace

void tiBrain_Attack_BOSS_SELDRAN(Ctx* ctx) {
  const GuestAddr boss = ctx->a0();
  const GuestAddr player = axe_brain::player_record("tiBrain_Attack_BOSS_SELDRAN");
  if (player == 0) return;
  const GuestAddr brain = axe_brain::brain_record(boss);
  if (brain == 0 || !axe_brain::battle_present()) return;
  util::Frame frame(ctx, 16);
  const Brain t{ctx,
                boss,
                brain,
                boss_record(),
                player,
                frame.at(0),
                static_cast<int8_t>(mem_read8(boss + character::kSlotNo)),
                static_cast<int32_t>(mem_read32(brain + brain::kTurnStep)),
                static_cast<int16_t>(mem_read16(boss + character::kCurrentMotion))};
  const float d = axe_brain::unit_vector_and_distance(t.u, boss + character::kPos, player + character::kPos);

  if (const Attack* a = attack_playing(t.m)) {
    t.follow(*a);
    return;
  }
  if (quiet(t.m) || t.state() == kDone) return;

  call_game_args(ctx, tnRand, 16);
  const int32_t r = ctx->v0_s32();
  if ((t.flags() & boss_info::kFlagOneShot) != 0) {
    t.attempt(r < 8 ? kCloseA : kCloseB);
    t.set_flags(t.flags() & ~boss_info::kFlagOneShot);
    return;
  }
  if (d < kClose) {
    if (t.player_down()) t.attempt(kLying);
    else t.attempt(r < 8 ? kCloseA : kCloseB);
    return;
  }
  if ((t.flags() & boss_info::kFlagFarAttack) != 0) return;
  const int32_t n = d < 200.0f ? 9 : d < 300.0f ? 7 : d < 600.0f ? 2 : 0;
  const int32_t k = d < 300.0f ? 0 : d < 600.0f ? 1 : 2;
  if (!t.player_down()) {
    if (r < n / 2) t.attempt(kCloseA);
    else if (r < n) t.attempt(kCloseB);
    else if (r < n + k) t.attempt(kLongRange);
  }
  if (t.state() != 0) {
    mem_write32(brain + kFarTimer, 0);
    t.set_flags(t.flags() | boss_info::kFlagFarAttack);
  }
}

}  // namespace gm3::game
