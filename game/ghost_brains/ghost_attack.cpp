// Ghost attack brains 1 and 2: the ghost that decides on an attack from the floor it follows,
// and the ghost pinned to its home point that vanishes after every attack.
#include <cstdint>

#include "game/functions.h"
#include "game/ghost_brains/ghost_attack_steps.h"
#include "game/ghost_brains/ghost_brain.h"
#include "game/ghost_brains/ghost_steps.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using namespace ghost;

constexpr float kTooNear = 100.0f;    // brain 1 decides only on a player farther than this
constexpr float kTurnBeyond = 200.0f;
constexpr float kNearby = 50.0f;      // brain 2 considers a player this near in any direction
constexpr float kVanishStep = 2.0f;

void decline(GuestAddr b) {
  mem_write8(b + kCooldown, 2);
  mem_write32(b + kCool2Ticks, 0);
}

// Brain 1's end of a hold: motion 10 then 3; where the ghost stood is kept unless a barrier
// or event 30 ended it.
void end_hold1(Ctx* ctx, GuestAddr c, GuestAddr b, Release why) {
  cool_after_attack(b);
  motion_then(ctx, c, 10, 3);
  if (why != Release::kWarded) store_fvector(b + kHoldEnd, load_fvector(c + character::kPos));
}
constexpr HoldRules kHold1{end_hold1, false};

// Brain 2's end of a hold: motion 10 then 1, then the ghost vanishes by 2.0 a frame.
void end_hold2(Ctx* ctx, GuestAddr c, GuestAddr b, Release) {
  motion_then(ctx, c, 10, 1);
  cool_after_attack(b);
  mem_write8(b + kStep, 1);
  mem_write_f32(b + kFadeOutStep, kVanishStep);
}
constexpr HoldRules kHold2{end_hold2, false};

// The opacity lowered by `step`; a result below 0 becomes 0 (and tells so).
bool fade_out(GuestAddr c, float step) {
  const float next = ai::fsub(f32_at(c + kOpacity), step);
  if (next < 0.0f) {
    mem_write_f32(c + kOpacity, 0.0f);
    return true;
  }
  mem_write_f32(c + kOpacity, next);
  return false;
}

void brain2_waiting(Ctx* ctx, GuestAddr c, GuestAddr b, const PlayerWay& way) {
  if (mem_read8(b + kStep) == 0) {
    store_fvector(c + character::kPos, load_fvector(b + kHome));
  } else if (fade_out(c, f32_at(b + kFadeOutStep))) {
    mem_write8(b + kStep, 0);
  }
  const int8_t state = static_cast<int8_t>(mem_read8(b + kCooldown));
  if (state == 2) {
    add_ticks(b + kCool2Ticks, frame_ticks());
    if (s32_at(b + kCool2Length) < s32_at(b + kCool2Ticks)) mem_write8(b + kCooldown, 0);
  }
  if (static_cast<int8_t>(mem_read8(b + kCooldown)) == 1) {
    add_ticks(b + kCool1Ticks, frame_ticks());
    if (s32_at(b + kCool1Length) < s32_at(b + kCool1Ticks)) mem_write8(b + kCooldown, 0);
  }
  if (player_reachable(ctx) && f32_at(b + kReach) > way.d && mem_read8(b + kCooldown) == 0) {
    if (in_cone(ctx, c, way.u) || way.d < kNearby) {
      const int32_t chance = attack_chance(ctx, b);
      if (random(ctx, 16) < chance) {
        start_attack(ctx, c, b, 1);
        cool_after_attack(b);
      } else {
        decline(b);
      }
    }
  }
  if (!(way.d < kNearby)) steer(ctx, c, way.u);
}

}  // namespace

// tiBrain_Attack_Ghost1(c): fade in and follow the floor; waiting, decide on an attack inside
// the reach and the cone; then the wind-up, lunge, hold and release by the motion
void tiBrain_Attack_Ghost1(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!ghost_present(c)) return;
  const GuestAddr b = brain_of(c);
  const int32_t m = motion_of(c);
  fade_in(c, b, 1.0f);
  if (!playing(ctx, ssAI_IsActionPlaying, c)) floor_follow(ctx, c);
  ai::Frame frame(ctx, 16);
  const PlayerWay way = player_way(c, frame.at(0));
  const bool busy = busy_in(BusyBrain::kAttack1, m);
  if (!busy && mem_read8(b + kCooldown) == 0) {
    if (player_reachable(ctx) && f32_at(b + kReach) > way.d && way.d > kTooNear) {
      if (!in_cone(ctx, c, way.u)) {
        decline(b);
      } else {
        const int32_t chance = attack_chance(ctx, b);
        if (random(ctx, 16) < chance) start_attack(ctx, c, b, 3);
        else decline(b);
      }
    }
    if (way.d > kTurnBeyond) steer(ctx, c, way.u);
    return;
  }
  if (playing(ctx, ssAI_IsPostAttackPlaying, c)) {
    cool_after_attack(b);
  } else {
    attack_phase(ctx, c, b, way, true, false, kHold1);
  }
}

// tiBrain_Attack_Ghost2(c): pinned to its home point while it waits, deciding and cooling down
// itself; after an attack it fades out and comes back home
void tiBrain_Attack_Ghost2(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!ghost_present(c)) return;
  const GuestAddr b = brain_of(c);
  ai::Frame frame(ctx, 16);
  const PlayerWay way = player_way(c, frame.at(0));
  if (mem_read8(b + kStep) == 0) fade_in(c, b, f32_at(b + kFadeStep));
  if (!any_playing(ctx, c, {ssAI_IsAttackPlaying, ssAI_IsPreAttackPlaying, ssAI_IsDamagePlaying, ssAI_IsActionPlaying,
                            ssAI_IsPostAttackPlaying, ssAI_IsFindPlaying, ssAI_IsReturnPlaying})) {
    return brain2_waiting(ctx, c, b, way);
  }
  if (playing(ctx, ssAI_IsPostAttackPlaying, c)) {
    mem_write8(b + kStep, 1);
    mem_write_f32(b + kFadeOutStep, kVanishStep);
    fade_out(c, kVanishStep);
  } else {
    attack_phase(ctx, c, b, way, false, false, kHold2);
  }
}

}  // namespace gm3::game
