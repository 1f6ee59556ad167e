// Ghost attack brains 3 and 4 and their change brains: the ghost that waits at its home point
// and attacks inside its cone, and the floating ghost that attacks by chance and then searches
// again.
#include <cstdint>

#include "game/functions.h"
#include "game/ghost_brains/ghost_attack_steps.h"
#include "game/ghost_brains/ghost_brain.h"
#include "game/ghost_brains/ghost_steps.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using namespace ghost;

constexpr uint32_t kApproachEvent = 1373;
constexpr uint32_t kHoldOverEvent = 1374;

// Brain 3's end of a hold: motion 1 alone, and event 1374 for the scene.
void end_hold3(Ctx* ctx, GuestAddr c, GuestAddr b, Release) {
  cool_after_attack(b);
  clear_event(ctx, kHoldEvent);
  request_motion(ctx, c, 1);
  raise_event(ctx, kHoldOverEvent);
}
constexpr HoldRules kHold3{end_hold3, true};

// Brain 4's end of a hold: motion 10 then 3.
void end_hold4(Ctx* ctx, GuestAddr c, GuestAddr b, Release) {
  cool_after_attack(b);
  clear_event(ctx, kHoldEvent);
  motion_then(ctx, c, 10, 3);
}
constexpr HoldRules kHold4{end_hold4, true};

void idle3(Ctx* ctx, GuestAddr c, GuestAddr b, const PlayerWay& way) {
  store_fvector(c + character::kPos, load_fvector(b + kHome));
  if (static_cast<int8_t>(mem_read8(b + kCooldown)) == 2) {
    add_ticks(b + kCool2Ticks, frame_ticks());
    if (s32_at(b + kCool2Ticks) > s32_at(b + kCool2Length)) mem_write8(b + kCooldown, 0);
  }
  if (static_cast<int8_t>(mem_read8(b + kCooldown)) == 1) {
    add_ticks(b + kCool1Ticks, frame_ticks());
    if (s32_at(b + kCool1Ticks) > s32_at(b + kCool1Length)) mem_write8(b + kCooldown, 0);
  }
  if (player_reachable(ctx) && f32_at(b + kReach) > way.d && mem_read8(b + kCooldown) == 0 && in_cone(ctx, c, way.u)) {
    start_attack(ctx, c, b, 1);
    cool_after_attack(b);
  }
  steer(ctx, c, way.u);
}

void idle4(Ctx* ctx, GuestAddr c, GuestAddr b, const PlayerWay& way) {
  if (player_reachable(ctx) && f32_at(b + kReach) > way.d && in_cone(ctx, c, way.u)) {
    const int32_t chance = attack_chance(ctx, b);
    if (random(ctx, 16) < chance) start_attack(ctx, c, b, 3);
  }
  steer(ctx, c, way.u);
}

// Brain 4's hand-overs, each noting the pole nearest to the ghost.
void leave_to_return(Ctx* ctx, GuestAddr c, GuestAddr b) {
  motion_then(ctx, c, 10, 1);
  note_nearest_pole(ctx, c);
  mem_write8(b + kMode, brain::kModeReturn);
}
void back_to_search(Ctx* ctx, GuestAddr c, GuestAddr b) {
  motion3_unless_playing(ctx, c);
  note_nearest_pole(ctx, c);
  mem_write8(b + kMode, brain::kModeSearch);
}

}  // namespace

// tiBrain_Attack_Ghost3(c): at home between attacks, cooling down and starting inside its cone;
// then the wind-up, lunge and hold by the motion
void tiBrain_Attack_Ghost3(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!ghost_present(c)) return;
  const GuestAddr b = brain_of(c);
  ai::Frame frame(ctx, 16);
  const PlayerWay way = player_way(c, frame.at(0));
  if (!any_playing(ctx, c, {ssAI_IsAttackPlaying, ssAI_IsPreAttackPlaying, ssAI_IsDamagePlaying, ssAI_IsActionPlaying,
                            ssAI_IsPostAttackPlaying, ssAI_IsFindPlaying, ssAI_IsReturnPlaying})) {
    return idle3(ctx, c, b, way);
  }
  attack_phase(ctx, c, b, way, false, false, kHold3);
}

// tiBrain_Attack_Ghost4(c): fade in; after an attack nothing more; follow the floor or the
// player's height, attack by chance inside the cone, then the attack phases by the motion
void tiBrain_Attack_Ghost4(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!ghost_present(c)) return;
  const GuestAddr b = brain_of(c);
  const int32_t m = motion_of(c);
  fade_in(c, b, 1.0f);
  if (static_cast<int8_t>(mem_read8(b + kCooldown)) == 1) return;
  if ((mem_read8(b + kOptions) & kOptNoFloor) == 0) {
    if (!playing(ctx, ssAI_IsActionPlaying, c)) floor_follow(ctx, c);
  } else {
    step_height(ctx, c, f32_at(player() + character::kPos + 4));
  }
  ai::Frame frame(ctx, 16);
  const PlayerWay way = player_way(c, frame.at(0));
  if (!busy_in(BusyBrain::kAttack4, m)) return idle4(ctx, c, b, way);
  if (m == 8) {
    cool_after_attack(b);
  } else {
    attack_phase(ctx, c, b, way, true, true, kHold4);
  }
}

// tiBrain_ChgAttack_Ghost3(c): Trace once caught, nothing else
void tiBrain_ChgAttack_Ghost3(Ctx* ctx) {
  if (ghost_present(ctx->a0())) caught_goes_to_trace(brain_of(ctx->a0()));
}

// tiBrain_ChgAttack_Ghost4(c): Trace once caught; Return on a monster or the player elsewhere;
// unless busy, Search when the keep test fails or the ghost left its area
void tiBrain_ChgAttack_Ghost4(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!ghost_present(c)) return;
  const GuestAddr b = brain_of(c);
  if (caught_goes_to_trace(b)) return;
  if (monster_in_room(ctx, c) || player_in_other_room(c)) return leave_to_return(ctx, c, b);
  if (busy_in(BusyBrain::kChgAttack4, motion_of(c))) return;
  const bool keep = f32_at(b + kKeepDist) >= player_distance(c) && event_set(ctx, kApproachEvent) &&
                    static_cast<int8_t>(mem_read8(b + kCooldown)) != 1 && player_reachable(ctx);
  if (keep && inside_area(c, "tiBrain_ChgAttack_Ghost4")) return;
  back_to_search(ctx, c, b);
}

}  // namespace gm3::game
