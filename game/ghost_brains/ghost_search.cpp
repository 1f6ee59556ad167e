// Ghost search brains: the wandering ghost (random points, the player's position, home), the
// standing ghost (fade-in only) and the pole-patrolling ghost.
#include <cstdint>

#include "game/functions.h"
#include "game/ghost_brains/ghost_brain.h"
#include "game/ghost_brains/ghost_steps.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using namespace ghost;

constexpr int32_t kDegreeUnits = 182;
constexpr int32_t kNoDecision = 99;
constexpr float kTargetReached = 10.0f;
constexpr float kPoleReached = 50.0f;
constexpr uint32_t kHomeEvent = 1372;

// 600, 900 or 1200 ticks until the next decision.
int32_t next_interval(Ctx* ctx) { return 300 * random(ctx, 3) + 600; }

// x mod n, never negative.
int32_t wrap(int32_t x, int32_t n) {
  const int32_t r = x % n;
  return r < 0 ? r + n : r;
}

}  // namespace

// tiBrain_Search_Ghost1(c): fade in, follow the floor and drift towards the target; a decision
// (timer run out or target within 10.0) picks a wander point or the player's position; home
// while event 1372 holds
void tiBrain_Search_Ghost1(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!ghost_present(c)) return;
  const GuestAddr b = brain_of(c);
  const int32_t m = motion_of(c);
  fade_in(c, b, 1.0f);
  if (busy_in(BusyBrain::kSearch1, m)) return;
  add_ticks(b + kDecideTicks, frame_ticks());
  floor_follow(ctx, c);
  int32_t k = s32_at(b + kDecideTicks) >= s32_at(b + kDecideInterval) ? random(ctx, 16) : kNoDecision;

  ai::Frame frame(ctx, 96);
  const GuestAddr dir = frame.at(0);       // D: the way the ghost is steered
  const GuestAddr heading = frame.at(16);  // H: the candidate heading
  const GuestAddr matrix = frame.at(32);
  const float d = distance_by_reciprocal(position_of(c), ai::load_vec(b + kTarget));
  ai::store_vec(dir, unit_towards(position_of(c), ai::load_vec(b + kTarget)));
  if (d < kTargetReached) k = random(ctx, 16);

  if (event_set(ctx, kHomeEvent)) {
    store_fvector(b + kTarget, load_fvector(b + kHome));
    mem_write8(b + kStep, 3);
  } else if (k < 12) {
    const int32_t a = random(ctx, 360) * kDegreeUnits;
    call_game_args(ctx, gaSetRotMatrixY, matrix, a);
    ai::store_vec(heading, util::transform(ai::load_vec(ghost_wander_heading.addr()), matrix));
    if (m != 3) request_motion(ctx, c, 3);
    if (util::inner_product(ctx, dir, heading) < 0.0f) store_fvector(heading, load_fvector(dir));
    ai::store_vec(b + kTarget, point_along(position_of(c), ai::load_vec(heading), f32_at(b + kWanderDist)));
    mem_write8(b + kStep, 1);
    store_fvector(dir, load_fvector(heading));
    mem_write32(b + kDecideTicks, 0);
    mem_write32(b + kDecideInterval, static_cast<uint32_t>(next_interval(ctx)));
  } else if (k < 16) {
    store_fvector(b + kTarget, load_fvector(player() + character::kPos));
    ai::store_vec(dir, unit_towards(position_of(c), ai::load_vec(b + kTarget)));
    mem_write32(b + kDecideTicks, 0);
    mem_write32(b + kDecideInterval, static_cast<uint32_t>(next_interval(ctx)));
    if (m != 3) request_motion(ctx, c, 3);
    mem_write8(b + kStep, 2);
  }

  const uint8_t step = mem_read8(b + kStep);
  if (step >= 1 && step <= 3) steer(ctx, c, dir);
  voice(ctx, c, b);
}

// tiBrain_Search_Ghost2(c): the standing ghost only fades in, by its own step
void tiBrain_Search_Ghost2(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!ghost_present(c)) return;
  const GuestAddr b = brain_of(c);
  fade_in(c, b, f32_at(b + kFadeStep));
}

// tiBrain_Search_Ghost3(c): fade in, follow the floor or the pole's height, float to the current
// pole and take the next one (in order or at random) within 50.0
void tiBrain_Search_Ghost3(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!ghost_present(c)) return;
  const GuestAddr b = brain_of(c);
  const PoleList l = pole_list_of(c, "tiBrain_Search_Ghost3");
  int32_t pole = static_cast<int16_t>(mem_read16(b + kPole));
  if (pole < 0 || pole >= l.count) pole = 0;  // a pole outside the list is read as pole 0
  const GuestAddr p = l.count > 0 ? pole_position(l, pole) : 0;
  const uint8_t options = mem_read8(b + kOptions);

  fade_in(c, b, 1.0f);
  if ((options & kOptNoFloor) == 0) {
    floor_follow(ctx, c);
  } else if (p != 0) {
    step_height(ctx, c, f32_at(p + 4));
  }
  const int32_t m = motion_of(c);
  if (m == 14 || m == 15) return;
  if (p == 0) return;  // no readable pole: the ghost keeps its place

  ai::Frame frame(ctx, 16);
  const GuestAddr dir = frame.at(0);
  const Vec here = position_of(c);
  ai::store_vec(dir, unit_towards(here, ai::load_vec(p)));
  const float d = distance_by_reciprocal(here, ai::load_vec(p));
  if (d < kPoleReached) {
    const int32_t n = l.count;
    int32_t next;
    if ((options & kOptRandomPoles) == 0) {
      next = wrap(pole + 1, n);
    } else if (n == 1) {
      next = 0;
    } else {
      next = wrap(pole + random(ctx, static_cast<uint32_t>(n - 2)), n);
    }
    const GuestAddr q = pole_position(l, next);
    if (q != 0) {
      mem_write16(b + kPole, static_cast<uint16_t>(next));
      ai::store_vec(dir, unit_towards(position_of(c), ai::load_vec(q)));
    }
  }
  steer(ctx, c, dir);
  voice(ctx, c, b);
}

}  // namespace gm3::game
