// Ghost approach brains: the drifting ghost that now and then chases the player's position or
// wanders near itself, and the ghost that heads straight for the player.
#include <cstdint>

#include "game/functions.h"
#include "game/ghost_brains/ghost_brain.h"
#include "game/ghost_brains/ghost_steps.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using namespace ghost;

constexpr int32_t kDegreeUnits = 182;

// 600, 900 or 1200 ticks until the next decision.
int32_t next_interval(Ctx* ctx) { return (random(ctx, 3) * 15 + 30) * 20; }

Vec goal_from(const Vec& to, const Vec& from) {
  return {ai::fsub(to.x, from.x), ai::fsub(to.y, from.y), ai::fsub(to.z, from.z), 0.0f};
}
Vec unit(const Vec& g) { return util::normalise(g); }

}  // namespace

// tiBrain_Approach_Ghost1(c): fade in; unless held by its motion, follow the floor and turn to
// the goal once moving; a due decision chases the player's position or wanders
void tiBrain_Approach_Ghost1(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!ghost_present(c)) return;
  const GuestAddr b = brain_of(c);
  fade_in(c, b, 1.0f);
  if (busy_in(BusyBrain::kApproach1, motion_of(c))) return;
  add_ticks(b + kDecideTicks, frame_ticks());

  ai::Frame frame(ctx, 96);
  const GuestAddr g = frame.at(0);   // the goal vector
  const GuestAddr w = frame.at(16);  // the turned wander heading
  const GuestAddr matrix = frame.at(32);
  ai::store_vec(g, goal_from(ai::load_vec(b + kTarget), position_of(c)));
  const uint8_t step = mem_read8(b + kStep);
  if (step != 0) {
    floor_follow(ctx, c);
    ai::store_vec(g, unit(ai::load_vec(g)));
    steer(ctx, c, g);
  }

  if (s32_at(b + kDecideTicks) >= s32_at(b + kDecideInterval)) {
    const int32_t r = random(ctx, 16);
    const int32_t k = mem_read8(b + kChaseWeightA) + mem_read8(b + kChaseWeightB);
    if (r >= 16 - k) {
      mem_write32(b + kDecideTicks, 0);
      mem_write32(b + kDecideInterval, static_cast<uint32_t>(next_interval(ctx)));
      if (step == 0) motion_then(ctx, c, 2, 3);
      store_fvector(b + kTarget, load_fvector(player() + character::kPos));
      mem_write8(b + kStep, 2);
    } else {
      const int32_t a = random(ctx, 360) * kDegreeUnits;
      call_game_args(ctx, gaSetRotMatrixY, matrix, a);
      ai::store_vec(w, util::transform(ai::load_vec(ghost_wander_heading.addr()), matrix));
      if (util::inner_product(ctx, g, w) < 0.0f) store_fvector(w, load_fvector(g));
      ai::store_vec(b + kTarget, point_along(position_of(c), ai::load_vec(w), f32_at(b + kWanderDist)));
      mem_write32(b + kDecideTicks, 0);
      mem_write32(b + kDecideInterval, static_cast<uint32_t>(next_interval(ctx)));
      if (step == 0) motion_then(ctx, c, 2, 3);
      mem_write8(b + kStep, 1);
    }
  }
  voice(ctx, c, b);
}

// tiBrain_Approach_Ghost2(c): fade in; unless finding or returning, follow the floor (unless told
// not to) and turn straight to the player
void tiBrain_Approach_Ghost2(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!ghost_present(c)) return;
  const GuestAddr b = brain_of(c);
  fade_in(c, b, 1.0f);
  const int32_t m = motion_of(c);
  if (m == 15 || m == 14) return;
  if ((mem_read8(b + kOptions) & kOptNoFloor) == 0) floor_follow(ctx, c);
  ai::Frame frame(ctx, 16);
  const GuestAddr g = frame.at(0);
  ai::store_vec(g, unit(goal_from(position_of(player()), position_of(c))));
  steer(ctx, c, g);
  voice(ctx, c, b);
}

}  // namespace gm3::game
