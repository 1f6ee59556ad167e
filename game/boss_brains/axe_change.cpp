// The AXE boss's change brains. The trace and the attack end in the approach once their mark
// says so and no busy motion plays; the approach hands over to the attack with the player close
// and in sight and no axe in flight, or to the special move in Trace: the player's position is
// remembered and, unless event 11 holds it back, the boss first steps to a free point 150
// behind or in front of it.
#include "game/boss_brains/boss_change.h"
#include "game/functions.h"
#include "game/main/trigger_calls.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

using namespace boss_change;

constexpr uint8_t kStepHeld = 3, kStepHeld5 = 5, kStepSpecial = 6;
constexpr uint32_t kEventNoEvasion = 11;
constexpr int32_t kMotionAboutTurn = 19;
constexpr uint32_t kTraceMotion = 3;  // parameter motion B +582
constexpr float kReach = 100.0f, kEvasion = 150.0f;

bool axe_in_flight(Ctx* ctx, GuestAddr c) {
  call_game_args(ctx, ssAI_AXE_IsThrowing, c);
  return ctx->v0() != 0;
}

// The special hand-over to the Trace mode.
void special(Ctx* ctx, GuestAddr c, GuestAddr p, GuestAddr i, GuestAddr b, const Reach& r) {
  set_flags(i, boss_info::kFlagNoDamageSum);
  util::copy_quad(i + boss_info::kPlayerPoint, p + character::kPos);
  if (global_event(ctx, kEventNoEvasion) != 0) {
    hand_over(b, 1, brain::kModeTrace);
    return;
  }
  util::Frame frame(ctx, 32);
  const GuestAddr u = frame.at(0), facing = frame.at(16);
  util::store_vec(u, r.u);
  call_game_args(ctx, tiGetCharaDirection, facing, c);
  const float dot = util::inner_product(ctx, u, facing);
  const float s = dot <= 0.0f ? kEvasion : -kEvasion;
  const Vec pos = util::load_vec(c + character::kPos);
  const Vec goal = util::add_xyz(pos, util::scale_xyz(util::load_vec(facing), s));
  if (sight_blocked(ctx, c, goal)) {
    hand_over(b, 1, brain::kModeTrace);
    return;
  }
  const int32_t trace_motion = param_motion(b, kTraceMotion);
  if (s < 0.0f) {
    request_motion(ctx, c, kMotionAboutTurn);
    follow_motion(ctx, c, kMotionAboutTurn, trace_motion);
  } else {
    request_motion(ctx, c, trace_motion);
  }
  hand_over(b, 0, brain::kModeTrace);
}

}  // namespace

void tiBrain_ChgTrace_BOSS_AXE(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr i = battle_record("tiBrain_ChgTrace_BOSS_AXE");
  if (i == 0) return;
  const GuestAddr b = brain_record(c);
  if (b == 0) return;
  if (mark_of(b) != -1 || one_of(motion_of(c), {65, 64, 55, 47, 43})) return;
  clear_flags(i, boss_info::kFlagCommitted);
  mem_write32(i + boss_info::kAvoidWork, 0);
  back_to_approach(i, b);
}

void tiBrain_ChgAttack_BOSS_AXE(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr i = battle_record("tiBrain_ChgAttack_BOSS_AXE");
  if (i == 0) return;
  const GuestAddr b = brain_record(c);
  if (b == 0) return;
  if (one_of(motion_of(c), {77, 53, 52, 51, 50, 49, 69, 46, 45, 68}) || mark_of(b) > 0) return;
  back_to_approach(i, b);
}

void tiBrain_ChgApproach_BOSS_AXE(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr i = battle_record("tiBrain_ChgApproach_BOSS_AXE");
  if (i == 0) return;
  const GuestAddr p = player_record("tiBrain_ChgApproach_BOSS_AXE");
  if (p == 0) return;
  const GuestAddr b = brain_record(c);
  if (b == 0) return;
  const uint8_t step = step_of(b);
  if (hp_of(p) <= 0 || step == kStepHeld || step == kStepHeld5 || one_of(motion_of(c), {79, 78, 77, 88})) return;
  const Reach r = reach(c, p);
  if (step == kStepSpecial || special_mode_selected(ctx, i, "tiBrain_ChgApproach_BOSS_AXE") != 0) {
    special(ctx, c, p, i, b, r);
    return;
  }
  attack_when_near(ctx, c, p, b, [&](float d) { return d < kReach && !axe_in_flight(ctx, c); });
}

}  // namespace gm3::game
