// The boss fight's small calculations: a character's hit-point rate, the final pursuer's
// charge time, the one place where a boss's hit takes hit points off the player, and the test
// whether an arrow is strong enough to bind the boss with one more chain.
#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/main/trigger_calls.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {
constexpr int32_t kEventNoDamage = 30, kEventNoDamage2 = 149, kEventDamageUp = 11;
constexpr int32_t kEventArrowsAlwaysBind = 137;
}  // namespace

// a0 = character record: f0 = hit points / maximum (a maximum of 0 gives the largest float
// with the sign of the hit points).
void tiCalcHPRate(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const float hp = static_cast<float>(static_cast<int32_t>(mem_read32(c + character::kHp)));
  const float max = static_cast<float>(static_cast<int32_t>(mem_read32(c + character::kMaxHp)));
  ctx->set_f(0, ps2_div(hp, max));
}

// a0 = the pursuer's charge input: v0 = the charge time in ticks.
void tiCalcChargeTime(Ctx* ctx) {
  const int32_t v = ctx->s32(kA0);
  int32_t ticks = 6300;
  if (v < 300) ticks = 1800;
  else if (v < 600) ticks = 2700;
  else if (v < 900) ticks = 3600;
  else if (v < 1200) ticks = 4500;
  else if (v < 1500) ticks = 5400;
  ctx->set_v0(static_cast<uint32_t>(ticks));
}

// a0 = damage, a1 = the attacking boss: the player loses the damage (halved while crouching,
// x1.5 under event 11), unless events 30 or 149 or a defeated attacker forbid it.
void tiCalcPlayerHitPoint(Ctx* ctx) {
  int32_t d = ctx->s32(kA0);
  const GuestAddr attacker = ctx->a1();
  if (global_event(ctx, kEventNoDamage) != 0) return;
  if (static_cast<int32_t>(mem_read32(attacker + character::kHp)) <= 0) return;
  if (global_event(ctx, kEventNoDamage2) != 0) return;
  // A player number that names no character record leads to no record to take the damage.
  if (!character::valid(Player_BankID.get())) return;
  const GuestAddr player = character::record(static_cast<uint32_t>(Player_BankID.get()));
  call_game_args(ctx, ssAI_IsBendPlaying, player);
  if (ctx->v0() != 0) d /= 2;
  if (global_event(ctx, kEventDamageUp) != 0) d = ps2_float_to_int(fsteps::fmul(static_cast<float>(d), 1.5f));
  mem_write32(player + character::kHp, mem_read32(player + character::kHp) - static_cast<uint32_t>(d));
}

// a0 = the arrow's level (low byte), f12 = boss-to-player distance: v0 = 1 when the arrow
// binds one more chain (event 137 lets every arrow bind).
void tiCheckArrowLevel(Ctx* ctx) {
  const uint32_t level = ctx->a0() & 0xFF;
  const float d = ctx->f(12);
  if (global_event(ctx, kEventArrowsAlwaysBind) != 0) {
    ctx->set_v0(1);
    return;
  }
  float factor = 0.25f;
  if (d <= 800.0f) factor = 0.5f;
  if (d <= 600.0f) factor = 0.625f;
  if (d <= 400.0f) factor = 0.75f;
  if (d <= 200.0f) factor = 1.0f;
  if (level < 3) {
    ctx->set_v0(0);
    return;
  }
  const float power = level == 3 ? 10.0f : level == 4 ? 20.0f : 100.0f;
  const float resistance = static_cast<float>(mem_read8(boss_record() + boss_info::kChainResistance));
  ctx->set_v0(fsteps::fmul(factor, power) > resistance ? 1 : 0);
}

}  // namespace gm3::game
