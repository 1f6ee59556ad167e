// MERGATON_M's Trace brain: on step 7 he turns to face the player character (steered around
// obstacles) and roars; on any other step he builds up a charge (motion 63), holds it (64) while
// the common damage brain counts it, and releases it (65) when the count reaches its length or
// the release signal comes.
#include <cstdint>

#include "game/boss_brains/boss_change.h"
#include "game/boss_brains/mergaton_m.h"
#include "game/boss_common/boss_info.h"
#include "game/boss_common/boss_sounds.h"
#include "game/functions.h"
#include "game/main/trigger_calls.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using namespace boss_change;
using namespace mergaton_m;

constexpr uint8_t kStepRoar = 7;
constexpr float kFacingDot = 0.98f;
constexpr uint32_t kFlagRoared = boss_info::kFlagPairAttack;         // bit 4
constexpr uint32_t kFlagReleaseSignal = boss_info::kFlagTrace5A;     // bit 18, set by the damage brain
constexpr uint32_t kFlagReleaseCountdown = boss_info::kFlagTrace5B;  // bit 22
constexpr uint32_t kFlagCharging = boss_info::kFlagCommitted;        // bit 19
constexpr uint32_t kEventRoarMark = 11;

// The pair's sound-effect bank (a six-character name of the game's data, shared with his
// partner and the common damage brain) and its charge sounds.
constexpr int32_t kSeChargeStart = 11, kSeChargeRelease = 12;
// The roar: effect 33 of his own five-character bank, which only this brain plays.
constexpr int32_t kSeRoar = 33;

constexpr int32_t kPhaseStart = 0, kPhaseBuilding = 1, kPhaseHeld = 2, kPhaseReleased = 3;

// The guest frame: the direction to the player, the boss's facing.
constexpr uint32_t kFrameBytes = 32, kDir = 0, kFacing = 16;

// The chance in sixteenths that the roar sets bit 4, by the rate of his hit points.
int32_t roar_chance(float rate) { return rate > 0.75f ? 0 : rate > 0.5f ? 4 : 8; }

void roar_step(Ctx* ctx, GuestAddr c, GuestAddr b, GuestAddr i, GuestAddr dir, GuestAddr facing, int32_t m) {
  const int32_t turn = s32_at(b + kTurnStep);
  if (m == kRoar) {
    call_game_args(ctx, ssAI_CompCharaDir, c, dir, turn, 1);
    set_mark(b, kPhaseDone);
  }
  if (mark_of(b) == kPhaseDone) return;
  const int32_t base = base_motion(b);
  if (facing_dot(ctx, c, facing, dir) < kFacingDot) {
    if (m != base) request_motion(ctx, c, base);
    call_game_args(ctx, tiAvoidObject, dir, c, i + boss_info::kAvoidWork);
    const uint32_t no_turn_motion = ctx->v0() & 0xFFu;
    call_game_args(ctx, ssAI_CompCharaDir, c, dir, turn, no_turn_motion);
    return;
  }
  call_game_args(ctx, tiCalcHPRate, c);
  const int32_t chance = roar_chance(ctx->f(0));
  call_game_args(ctx, tnRand, 16);
  if (ctx->v0_s32() < chance) set_flags(i, kFlagRoared);
  if (global_event(ctx, kEventRoarMark) != 0) set_flags(i, kFlagRoared);
  request_motion(ctx, c, kRoar);
  follow_motion(ctx, c, kRoar, base);
  const GuestAddr bank = roar_bank();
  if (bank != 0) call_game_args(ctx, SSPlaySE, bank, kSeRoar, 1);
}

void charge_sound(Ctx* ctx, GuestAddr b, int32_t se) {
  call_game_args(ctx, SSPlaySE, boss_se::kMergaton, se, boss_se::kThird);
  mem_write32(b + kSeHandle, ctx->v0());
}

void special_step(Ctx* ctx, GuestAddr c, GuestAddr b, GuestAddr i, int32_t m) {
  if (m == kChargeRelease) set_mark(b, kPhaseDone);
  else if (m == kChargeHeld) set_mark(b, kPhaseHeld);
  switch (mark_of(b)) {
    case kPhaseStart:
      charge_sound(ctx, b, kSeChargeStart);
      request_motion(ctx, c, kChargeStart);
      clear_flags(i, kFlagReleaseSignal | kFlagReleaseCountdown);
      set_flags(i, kFlagCharging);
      set_mark(b, kPhaseBuilding);
      return;
    case kPhaseBuilding:
      mem_write32(i + boss_info::kCountdown, 0);
      if (m != kChargeStart) request_motion(ctx, c, kChargeStart);
      return;
    case kPhaseHeld:
      if (s32_at(i + boss_info::kCountdown) < s32_at(i + boss_info::kCountdownReload) &&
          !flag_set(i, kFlagReleaseSignal))
        return;
      charge_sound(ctx, b, kSeChargeRelease);
      mem_write32(i + boss_info::kBattleTimer, 0);
      mem_write32(i + boss_info::kArrowHits, 0);
      mem_write32(i + boss_info::kStrongArrowHits, 0);
      mem_write8(i + boss_info::kAttackCounter, 0);
      mem_write32(i + boss_info::kDamageTaken, 0);
      clear_flags(i, kFlagReleaseSignal);
      request_motion(ctx, c, kChargeRelease);
      follow_motion(ctx, c, kChargeRelease, base_motion(b));
      set_mark(b, kPhaseReleased);
      return;
    default:
      return;
  }
}

}  // namespace

void tiBrain_Trace_BOSS_MERGATON_M(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr i = battle_record("tiBrain_Trace_BOSS_MERGATON_M");
  if (i == 0) return;
  const GuestAddr p = player_record("tiBrain_Trace_BOSS_MERGATON_M");
  if (p == 0) return;
  const GuestAddr b = brain_record(c);
  if (b == 0) return;
  util::Frame frame(ctx, kFrameBytes);
  const GuestAddr dir = frame.at(kDir), facing = frame.at(kFacing);
  util::store_vec(dir, reach(c, p).u);
  const int32_t m = motion_of(c);
  if (step_of(b) == kStepRoar) roar_step(ctx, c, b, i, dir, facing, m);
  else special_step(ctx, c, b, i, m);
}

}  // namespace gm3::game
