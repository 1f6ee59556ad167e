// MERGATON_M's change brains: from the common approach brain into his Trace (the roar on step
// 7, the charged special attack on step 6 or when the special-mode selector asks for it) or into
// his Attack (near, in sight), and back to Approach once his trace or attack work is over.
#include <cstdint>

#include "game/boss_brains/boss_change.h"
#include "game/boss_brains/mergaton_m.h"
#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using namespace boss_change;
using namespace mergaton_m;

constexpr uint8_t kStepHeld = 3, kStepHeld5 = 5, kStepSpecial = 6, kStepRoar = 7;
constexpr uint8_t kStepFar = 4, kStepRanged = 2;  // steps that attack only within kFarStepLimit
constexpr float kFarStepLimit = 200.0f;
constexpr float kAttackRange = 400.0f;

bool in_range(int32_t m, int32_t first, int32_t last) { return m >= first && m <= last; }

}  // namespace

// Trace -> Approach once the roar or the release is over and motions 62 to 65 have ended.
void tiBrain_ChgTrace_BOSS_MERGATON_M(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr i = battle_record("tiBrain_ChgTrace_BOSS_MERGATON_M");
  if (i == 0) return;
  const GuestAddr b = brain_record(c);
  if (b == 0) return;
  if (mark_of(b) != kPhaseDone || in_range(motion_of(c), kRoar, kChargeRelease)) return;
  clear_flags(i, boss_info::kFlagCommitted);  // his charge is over
  set_step(b, 0);
  mem_write32(i + boss_info::kPendingDamage, 0);
  set_mode(b, brain::kModeApproach);
}

// Attack -> Approach once no motion of his attack set plays and no strike is waiting to start.
void tiBrain_ChgAttack_BOSS_MERGATON_M(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr i = battle_record("tiBrain_ChgAttack_BOSS_MERGATON_M");
  if (i == 0) return;
  const GuestAddr b = brain_record(c);
  if (b == 0) return;
  if (in_range(motion_of(c), kAttackFirst, kAttackLast) || mark_of(b) > 0) return;
  back_to_approach(i, b);
}

// Approach -> Trace (roar, special attack) or Attack; the first test that decides ends it.
void tiBrain_ChgApproach_BOSS_MERGATON_M(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr i = battle_record("tiBrain_ChgApproach_BOSS_MERGATON_M");
  if (i == 0) return;
  const GuestAddr p = player_record("tiBrain_ChgApproach_BOSS_MERGATON_M");
  if (p == 0) return;
  const GuestAddr b = brain_record(c);
  if (b == 0) return;
  const uint8_t step = step_of(b);
  if (hp_of(p) <= 0 || step == kStepHeld || step == kStepHeld5 || one_of(motion_of(c), {68, 67, 66, 80})) return;
  if (step == kStepRoar) return hand_over(b, 0, brain::kModeTrace);
  if (step == kStepSpecial || special_mode_selected(ctx, i, "tiBrain_ChgApproach_BOSS_MERGATON_M") != 0) {
    set_step(b, kStepSpecial);
    return hand_over(b, 0, brain::kModeTrace);
  }
  const float d = reach(c, p).d;
  if ((step == kStepFar || step == kStepRanged) && d > kFarStepLimit) return;
  if (sight_blocked(ctx, c, util::load_vec(p + character::kPos))) return;
  if (d < kAttackRange) hand_over(b, 0, brain::kModeAttack);
}

}  // namespace gm3::game
