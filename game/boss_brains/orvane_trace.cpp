// The final pursuer's Trace brain: in step 6 the charge-up (motion 7 until the shared damage
// brain has raised the charge-up counter past its goal, then the release, motion 26), in step 7
// the special move (turn to the player, motion 11, then wait for the scene scripts to report its
// end through variable 84: the fatal hit). Each move ends with B +385 = -1.
#include "game/boss_brains/orvane_brain.h"
#include "game/functions.h"
#include "game/main/trigger_calls.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

using namespace boss_change;
using namespace orvane;

constexpr uint8_t kStepCharge = 6, kStepSpecial = 7;
constexpr int32_t kMotionCharge = 7, kMotionSpecial = 11, kMotionRelease = 26;
constexpr uint32_t kVarSpecial = 84, kEventSpecial = 110;
constexpr int32_t kSpecialOver = 4, kFatalHit = 10000;
constexpr uint32_t kHitSource = 32;  // the record whose position the fatal hit comes from
constexpr float kFacingCone = 0.95f;

void special_move(Ctx* ctx, GuestAddr c, GuestAddr i, GuestAddr b, const Reach& r) {
  const int32_t state = mark_of(b);
  if (state == 0) {
    util::Frame frame(ctx, 32);
    const GuestAddr u = frame.at(0), facing = frame.at(16);
    util::store_vec(u, r.u);
    call_game_args(ctx, tiGetCharaDirection, facing, c);
    if (util::inner_product(ctx, u, facing) < kFacingCone) {
      call_game_args(ctx, ssAI_CompCharaDir, c, u, mem_read32(b + brain::kTurnStep), 1);
      return;
    }
    request_motion(ctx, c, kMotionSpecial);
    mem_write32(b + kSeHandle, play(ctx, se_bank_b, 19, 992));
    set_mark(b, 1);
    return;
  }
  if (state != 1) return;
  if (global_variable(ctx, kVarSpecial) < 2) set_global_variable(ctx, kVarSpecial, 1);
  if (global_variable(ctx, kVarSpecial) != kSpecialOver) return;
  mem_write8(i + boss_info::kChainsAttached2, 0);
  mem_write32(i + boss_info::kChainTimer2, 0);
  clear_chain_list(ctx, i, boss_info::kChainBytes2, mem_read8(i + boss_info::kChainSetSize2), 1);
  set_global_variable(ctx, kVarSpecial, static_cast<uint32_t>(-1));
  call_game_args(ctx, tiCalcPlayerHitPoint, kFatalHit, c);
  call_game_args(ctx, asChangeMaribelMortionByDamaging, character::record(kHitSource) + character::kPos, 0);
  stop(ctx, se_bank_a, 27, 1);
  stop(ctx, se_bank_d, 75, 2);
  set_global_event(ctx, kEventSpecial, false);
  request_motion(ctx, c, param_motion(b, kNeutralMotion));
  set_mark(b, -1);
}

void charge_up(Ctx* ctx, GuestAddr c, GuestAddr i, GuestAddr b) {
  const int32_t state = mark_of(b);
  if (state == 0) {
    play(ctx, se_bank_a, 6, 1);
    request_motion(ctx, c, kMotionCharge);
    mem_write32(i + boss_info::kBattleTimer, 0);
    set_mark(b, 1);
    set_flags(i, boss_info::kFlagCommitted);
    return;
  }
  if (state != 1 || !(s32_at(i + boss_info::kBattleLimit) < s32_at(i + boss_info::kBattleTimer))) return;
  mem_write32(b + kSeHandle, play(ctx, se_bank_b, 16, 992));
  play(ctx, se_bank_a, 7, 1);
  request_motion(ctx, c, kMotionRelease);
  follow_motion(ctx, c, kMotionRelease, param_motion(b, kNeutralMotion));
  mem_write8(i + boss_info::kChainsAttached1, 0);
  mem_write32(i + boss_info::kChainTimer1, 0);
  clear_chain_list(ctx, i, boss_info::kChainBytes1, mem_read8(i + boss_info::kChainSetSize1), 0);
  stop(ctx, se_bank_c, 15, 1);
  set_mark(b, -1);
}

}  // namespace

void tiBrain_Trace_BOSS_ORVANE(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr i = battle_record("tiBrain_Trace_BOSS_ORVANE");
  if (i == 0) return;
  const GuestAddr p = player_record("tiBrain_Trace_BOSS_ORVANE");
  if (p == 0) return;
  const GuestAddr b = brain_record(c);
  if (b == 0) return;
  const Reach r = reach(c, p);
  if (step_of(b) == kStepSpecial) special_move(ctx, c, i, b, r);
  else if (step_of(b) == kStepCharge) charge_up(ctx, c, i, b);
}

}  // namespace gm3::game
