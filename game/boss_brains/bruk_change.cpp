// BRUK's change brains. Its Trace mode is its special move: motions 64 and 74 and then its
// neutral motion, with its battle value +148 halved meanwhile. The trace change marks the move's
// last motion (74) and, once it is over, restores +148 and returns to the approach; the attack
// ends in the approach keeping its step; the approach hands over to the special move when the
// selector says so, else to the attack with the player in sight within 250.
#include "game/boss_brains/boss_change.h"
#include "game/boss_common/boss_sounds.h"
#include "game/functions.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

using namespace boss_change;

constexpr uint8_t kStepHeld = 3, kStepHeld5 = 5;
constexpr int32_t kMotionSpecial = 64, kMotionSpecialEnd = 74;
constexpr int32_t kMarkLastMotion = 2;
constexpr uint32_t kNeutralMotion = 0;  // parameter motion B +576
// Bit 5 of the flag word: the special move is in its last motion.
constexpr uint32_t kLastMotionFlag = boss_info::kFlagArrowDouble;
// The name of BRUK's own sound-effect bank (six characters), the bank of its hit and defeat sounds.
constexpr int32_t kSeSpecial = 11;
constexpr float kReach = 250.0f;

}  // namespace

void tiBrain_ChgTrace_BOSS_BRUK(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr i = battle_record("tiBrain_ChgTrace_BOSS_BRUK");
  if (i == 0) return;
  const GuestAddr b = brain_record(c);
  if (b == 0) return;
  if (motion_of(c) == kMotionSpecialEnd) {
    set_mark(b, kMarkLastMotion);
    set_flags(i, kLastMotionFlag);
    return;
  }
  if (mark_of(b) != kMarkLastMotion) return;
  mem_write32(i + boss_info::kBattleTimer, 0);
  mem_write32(i + boss_info::kArrowHits, 0);
  clear_flags(i, boss_info::kFlagCommitted | kLastMotionFlag);
  mem_write8(i + boss_info::kChainResistance, mem_read8(i + boss_info::kChainResistanceReset));
  set_step(b, 0);
  set_mode(b, brain::kModeApproach);
}

void tiBrain_ChgAttack_BOSS_BRUK(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr i = battle_record("tiBrain_ChgAttack_BOSS_BRUK");
  if (i == 0) return;
  const GuestAddr b = brain_record(c);
  if (b == 0) return;
  if (one_of(motion_of(c), {106, 105, 87, 104, 103, 102, 101, 86, 85, 94, 93, 92, 91, 90, 39, 89, 88, 29}) ||
      mark_of(b) > 0)
    return;
  mem_write32(i + boss_info::kPendingDamage, 0);
  set_mode(b, brain::kModeApproach);
}

void tiBrain_ChgApproach_BOSS_BRUK(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr i = battle_record("tiBrain_ChgApproach_BOSS_BRUK");
  if (i == 0) return;
  const GuestAddr p = player_record("tiBrain_ChgApproach_BOSS_BRUK");
  if (p == 0) return;
  const GuestAddr b = brain_record(c);
  if (b == 0) return;
  const uint8_t step = step_of(b);
  if (hp_of(p) <= 0 || step == kStepHeld || step == kStepHeld5 || one_of(motion_of(c), {110, 108, 107, 81})) return;
  if (special_mode_selected(ctx, i, "tiBrain_ChgApproach_BOSS_BRUK") == 0) {
    attack_when_near(ctx, c, p, b, [](float d) { return d < kReach; });
    return;
  }
  const uint8_t value = mem_read8(i + boss_info::kChainResistance);
  mem_write8(i + boss_info::kChainResistanceReset, value);
  mem_write8(i + boss_info::kChainResistance, static_cast<uint8_t>(value >> 1));
  call_game_args(ctx, SSPlaySE, boss_se::kBruk, kSeSpecial, boss_se::kThird);
  mem_write32(b + brain::kWork632, ctx->v0());
  request_motion(ctx, c, kMotionSpecial);
  follow_motion(ctx, c, kMotionSpecial, kMotionSpecialEnd);
  follow_motion(ctx, c, kMotionSpecialEnd, param_motion(b, kNeutralMotion));
  hand_over(b, 1, brain::kModeTrace);
  set_flags(i, boss_info::kFlagCommitted);
}

}  // namespace gm3::game
