// The bosses' defence against an arrow that hit them, reached through the tiDefenseMode table
// by the damage brain: a0 = the boss, a1 = the arrow record, a2 = a result byte of the
// caller's, written only when the boss guards (v0 non-zero).
#include "game/ai_framework/brain_info.h"
#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/main/trigger_calls.h"
#include "game/panic_arrows/arrows.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/memory.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {

namespace {

constexpr int32_t kEventAlwaysGuard = 11;
constexpr int16_t kAxeStrikeMotions[] = {68, 44, 69, 48, 51};
constexpr int16_t kOrvaneGuardMotion = 26;
constexpr uint8_t kOrvaneGuardSubState = 6, kMergatonNoGuardSubState = 7;
constexpr int8_t kMergatonGuardState = 2;
constexpr uint32_t kBrainGuardMotion = 598;  // s16: the AXE boss's guard motion
constexpr float kFromBehind = 0.3f;

// The boss, its brain, the arrow and the result byte: without any of them the boss does not
// guard (v0 0) and nothing is written.
bool defense_present(Ctx* ctx) {
  const GuestAddr boss = ctx->a0();
  return game_record_present(boss, character::kBytes) &&
         game_record_present(mem_read32(boss + character::kBrain), brain::kBytes) &&
         game_record_present(ctx->a1(), arrow::kBytes) && game_record_present(ctx->a2(), 1) && boss_record_present();
}

int16_t track0_motion(GuestAddr boss) { return static_cast<int16_t>(mem_read16(boss + character::kCurrentMotion)); }

void guard(Ctx* ctx, GuestAddr result_byte, uint8_t value) {
  mem_write8(result_byte, value);
  ctx->set_v0(1);
}

}  // namespace

// The AXE boss turns to the archer and raises its guard, unless the arrow is in its back.
void tiDefenseMode_AXE(Ctx* ctx) {
  ctx->set_v0(0);
  if (!defense_present(ctx)) return;
  const GuestAddr boss = ctx->a0(), arrow_rec = ctx->a1(), result = ctx->a2();
  const GuestAddr brain = mem_read32(boss + character::kBrain);
  const GuestAddr b = boss_record();
  ctx->set_v0(0);
  call_game_args(ctx, ssAI_IsDamagePlaying, boss);
  if (ctx->v0() != 0) {
    ctx->set_v0(0);
    return;
  }
  if (mem_read8(b + boss_info::kChainsAttached1) != 0) {
    ctx->set_v0(0);
    return;
  }
  util::Frame frame(ctx, 32);
  const GuestAddr facing = frame.at(0), towards = frame.at(16);
  call_game_args(ctx, tiGetCharaDirection, facing, boss);
  const float d = util::inner_product(ctx, facing, arrow_rec + arrow::kDir);
  if (d > kFromBehind && (mem_read32(b + boss_info::kFlags) & boss_info::kFlagNoDamageSum) == 0) {
    mem_write32(b + boss_info::kFlags, mem_read32(b + boss_info::kFlags) | boss_info::kFlagOneShot);
    ctx->set_v0(0);
    return;
  }
  if (global_event(ctx, kEventAlwaysGuard) == 0) {
    const int16_t motion = track0_motion(boss);
    for (int16_t m : kAxeStrikeMotions) {
      if (motion == m) {
        ctx->set_v0(0);
        return;
      }
    }
  }
  const util::Vec dir = util::load_vec(arrow_rec + arrow::kDir);
  util::store_vec(towards, {util::fneg(dir.x), util::fneg(dir.y), util::fneg(dir.z), dir.w});
  call_game_args(ctx, tiGetDegFromVec, towards, 2);
  const int32_t a = ps2_float_to_int(ctx->f(0));
  int32_t x = a - 90;
  if (x < 0) x = a + 270;
  mem_write32(boss + character::kFacing, static_cast<uint32_t>(182 * x));

  const int32_t number = static_cast<int8_t>(mem_read8(boss + character::kSlotNo));
  const int32_t guard_motion = static_cast<int16_t>(mem_read16(brain + kBrainGuardMotion));
  call_game_args(ctx, asCharacterMortionChangeRequest, number, 0, guard_motion);
  call_game_args(ctx, asChangeMortionInfo_NextMortion, number, guard_motion,
                 static_cast<int32_t>(static_cast<int16_t>(mem_read16(brain + brain::kMotions))), -1);
  mem_write8(brain + brain::kMode, brain::kModeApproach);
  mem_write8(brain + brain::kAttackIndex, 0);
  mem_write8(brain + brain::kSubState, 0);
  mem_write32(brain + brain::kAttackTimer, 0);
  guard(ctx, result, 1);
}

// The ORVANE boss lets weak arrows pass in one Trace step, and any arrow during motion 26.
void tiDefenseMode_ORVANE(Ctx* ctx) {
  ctx->set_v0(0);
  if (!defense_present(ctx)) return;
  const GuestAddr boss = ctx->a0(), arrow_rec = ctx->a1(), result = ctx->a2();
  const GuestAddr brain = mem_read32(boss + character::kBrain);
  const bool ignores = mem_read8(brain + brain::kMode) == brain::kModeTrace &&
                       mem_read8(brain + brain::kSubState) == kOrvaneGuardSubState &&
                       mem_read8(arrow_rec + arrow::kLevel) < 2 &&
                       (mem_read32(boss_record() + boss_info::kFlags) & boss_info::kFlagOneShot) == 0;
  if (ignores || track0_motion(boss) == kOrvaneGuardMotion) {
    guard(ctx, result, 0);
    return;
  }
  ctx->set_v0(0);
}

// The MERGATON boss always takes the arrow's damage; in one Trace state it shows no reaction.
void tiDefenseMode_MERGATON_MAN(Ctx* ctx) {
  ctx->set_v0(0);
  if (!defense_present(ctx)) return;
  const GuestAddr boss = ctx->a0(), arrow_rec = ctx->a1(), result = ctx->a2();
  const GuestAddr brain = mem_read32(boss + character::kBrain);
  const int32_t hp = wrap_sub(static_cast<int32_t>(mem_read32(boss + character::kHp)), mem_read16(arrow_rec + arrow::kDamage));
  mem_write32(boss + character::kHp, static_cast<uint32_t>(hp));
  ctx->set_v0(0);
  if (hp <= 0) return;
  if (mem_read8(brain + brain::kMode) != brain::kModeTrace) return;
  if (mem_read8(brain + brain::kSubState) == kMergatonNoGuardSubState) return;
  if (static_cast<int8_t>(mem_read8(brain + brain::kAttackIndex)) != kMergatonGuardState) return;
  if (mem_read8(arrow_rec + arrow::kLevel) == 5) return;
  const GuestAddr b = boss_record();
  mem_write32(b + boss_info::kCountdown, mem_read32(b + boss_info::kCountdownReload));
  guard(ctx, result, 0);
}

}  // namespace gm3::game
