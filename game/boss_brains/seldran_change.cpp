// SELDRAN's change brains. The trace ends in the approach once its mark says so (at once when
// the player is down), clearing the counters its selector reads; the attack ends likewise. The
// approach hands over to the attack at once under bit 12, to the special move in Trace when the
// selector says so, and else with the player in sight within 1000 (200 in step 4).
#include "game/boss_brains/boss_change.h"
#include "game/functions.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

using namespace boss_change;

constexpr uint8_t kStepHeld = 3, kStepHeld5 = 5, kStepClose = 4;
constexpr int32_t kMotionStepReset = 41;
constexpr uint32_t kTraceMotion = 3;  // parameter motion B +582
constexpr float kReach = 1000.0f, kCloseReach = 200.0f;

}  // namespace

void tiBrain_ChgTrace_BOSS_SELDRAN(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr i = battle_record("tiBrain_ChgTrace_BOSS_SELDRAN");
  if (i == 0) return;
  const GuestAddr p = player_record("tiBrain_ChgTrace_BOSS_SELDRAN");
  if (p == 0) return;
  const GuestAddr b = brain_record(c);
  if (b == 0) return;
  if (hp_of(p) <= 0) {
    set_step(b, 0);
    mem_write32(i + boss_info::kPendingDamage, 0);
    set_mode(b, brain::kModeApproach);
    return;
  }
  if (mark_of(b) != -1 || one_of(motion_of(c), {62, 61})) return;
  mem_write32(i + boss_info::kArrowHits, 0);
  mem_write8(i + boss_info::kAttackCounter, 0);
  set_step(b, 0);
  mem_write32(i + boss_info::kPendingDamage, 0);
  set_mode(b, brain::kModeApproach);
}

void tiBrain_ChgAttack_BOSS_SELDRAN(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr i = battle_record("tiBrain_ChgAttack_BOSS_SELDRAN");
  if (i == 0) return;
  const GuestAddr b = brain_record(c);
  if (b == 0) return;
  if (one_of(motion_of(c), {48, 47, 46, 45, 44, 43, 42, 41, 40, 58}) || mark_of(b) > 0) return;
  back_to_approach(i, b);
}

void tiBrain_ChgApproach_BOSS_SELDRAN(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr i = battle_record("tiBrain_ChgApproach_BOSS_SELDRAN");
  if (i == 0) return;
  const GuestAddr p = player_record("tiBrain_ChgApproach_BOSS_SELDRAN");
  if (p == 0) return;
  const GuestAddr b = brain_record(c);
  if (b == 0) return;
  const uint8_t step = step_of(b);
  if (hp_of(p) <= 0 || step == kStepHeld || step == kStepHeld5 || one_of(motion_of(c), {65, 64, 60, 74})) return;
  if (motion_of(c) == kMotionStepReset) {
    set_step(b, 0);
    return;
  }
  if (flag_set(i, boss_info::kFlagOneShot)) {
    hand_over(b, 0, brain::kModeAttack);
    return;
  }
  if (special_mode_selected(ctx, i, "tiBrain_ChgApproach_BOSS_SELDRAN") != 0) {
    request_motion(ctx, c, param_motion(b, kTraceMotion));
    hand_over(b, 0, brain::kModeTrace);
    return;
  }
  attack_when_near(ctx, c, p, b, [&](float d) { return d < kReach && (step != kStepClose || d <= kCloseReach); });
}

}  // namespace gm3::game
