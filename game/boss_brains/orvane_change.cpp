// The final pursuer's (ORVANE's) change brains. The approach change hands the boss to its
// attack or to a trace move by the step the common approach brain left in B +1; the trace and
// attack changes hand a finished move back to the approach. All three spend the charge that a
// grab hold earned (I +212 with bit 8): while a busy motion plays they only mark it spent
// (bit 21), once the boss is free they clear it and tell the scene scripts (event 1374).
#include "game/boss_brains/boss_change.h"
#include "game/functions.h"
#include "game/main/trigger_calls.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

using namespace boss_change;

constexpr uint8_t kApproach = brain::kModeApproach, kTrace = brain::kModeTrace, kAttack = brain::kModeAttack;
constexpr int32_t kMarkOver = -1;
constexpr uint32_t kEventChargeReleased = 1374;
constexpr uint32_t kVarMissile = 82;
constexpr uint8_t kStepHeld = 3, kStepTrace = 6, kStepFront = 8;
constexpr float kFrontCone = 0.05f, kScriptedCone = 0.5f, kScriptedReach = 100.0f;

// The charge: I +212 and bit 8; bit 21 marks it spent.
constexpr uint32_t kCharged = boss_info::kFlagCountdown, kSpent = boss_info::kFlagChargeSpent;
bool charge_ran_out(GuestAddr i) { return flag_set(i, kCharged) && s32_at(i + boss_info::kCountdown) <= 0; }
void mark_spent_if_ran_out(GuestAddr i) {
  if (charge_ran_out(i)) set_flags(i, kSpent);
}
void release_charge(Ctx* ctx, GuestAddr i) {
  mem_write32(i + boss_info::kCountdown, 0);
  clear_flags(i, kCharged | kSpent);
  set_global_event(ctx, kEventChargeReleased, true);
}

void approach_uncommitted(GuestAddr i, GuestAddr b) {
  boss_change::back_to_approach(i, b);
  clear_flags(i, boss_info::kFlagCommitted);
}

// The attack in front: u towards the player against the boss's facing.
void front_step(Ctx* ctx, GuestAddr c, GuestAddr i, GuestAddr b, const Reach& r) {
  util::Frame frame(ctx, 32);
  const GuestAddr u = frame.at(0), facing = frame.at(16);
  util::store_vec(u, r.u);
  call_game_args(ctx, tiGetCharaDirection, facing, c);
  const float dot = util::inner_product(ctx, u, facing);
  if (!flag_set(i, boss_info::kFlagOrvaneNormal)) {
    if (dot > kFrontCone) hand_over(b, 0, kAttack);
    return;
  }
  const int32_t missile = global_variable(ctx, kVarMissile);
  if (missile == 4 || missile == 14) {
    if (r.d < kScriptedReach && dot > kScriptedCone) hand_over(b, 0, kAttack);
    return;
  }
  set_step(b, 0);
  clear_flags(i, boss_info::kFlagOrvaneNormal);
}

}  // namespace

void tiBrain_ChgTrace_BOSS_ORVANE(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr i = battle_record("tiBrain_ChgTrace_BOSS_ORVANE");
  if (i == 0) return;
  const GuestAddr b = brain_record(c);
  if (b == 0) return;
  if (mark_of(b) != kMarkOver) return;
  if (one_of(motion_of(c), {26, 7})) return;
  if (s32_at(i + boss_info::kCountdown) <= 0) {
    mem_write32(i + boss_info::kCountdown, 0);
    clear_flags(i, kCharged);
    set_global_event(ctx, kEventChargeReleased, true);
  }
  approach_uncommitted(i, b);
}

void tiBrain_ChgAttack_BOSS_ORVANE(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr i = battle_record("tiBrain_ChgAttack_BOSS_ORVANE");
  if (i == 0) return;
  const GuestAddr b = brain_record(c);
  if (b == 0) return;
  if (one_of(motion_of(c), {30, 29, 28, 15, 14, 13, 27, 24, 12, 11, 10, 9, 8})) {
    mark_spent_if_ran_out(i);
    return;
  }
  if (flag_set(i, kSpent)) release_charge(ctx, i);
  if (mark_of(b) <= 0) approach_uncommitted(i, b);
}

void tiBrain_ChgApproach_BOSS_ORVANE(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr i = battle_record("tiBrain_ChgApproach_BOSS_ORVANE");
  if (i == 0) return;
  const GuestAddr p = player_record("tiBrain_ChgApproach_BOSS_ORVANE");
  if (p == 0) return;
  const GuestAddr b = brain_record(c);
  if (b == 0) return;
  if (hp_of(p) <= 0 || step_of(b) == kStepHeld) return;
  if (one_of(motion_of(c), {31, 28, 17, 16, 25})) {
    mark_spent_if_ran_out(i);
    return;
  }
  const Reach r = reach(c, p);
  if (flag_set(i, kSpent)) release_charge(ctx, i);
  switch (step_of(b)) {
    case kStepFront:
      front_step(ctx, c, i, b, r);
      break;
    case kStepTrace:
      hand_over(b, 0, kTrace);
      break;
    default:
      hand_over(b, 0, special_mode_selected(ctx, i, "tiBrain_ChgApproach_BOSS_ORVANE") == 0 ? kAttack : kTrace);
      break;
  }
}

}  // namespace gm3::game
