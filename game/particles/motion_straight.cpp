// The motion kinds under a constant acceleration: straight, toward a goal, toward a goal and
// stopping there, coasting while the goal is off, and straight with the winds. Each kind is
// built once over a particle view and runs for both records: an ss particle (its own time
// field, the emitter's acceleration, the position copied into its draw record) and a ti particle
// (the caller's elapsed ticks added to its age, its own acceleration, the position in row 3
// of its local-to-world matrix).
#include "game/functions.h"
#include "game/particles/motion.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using fsteps::Vec;
namespace sp = ss_particle;
namespace tp = ti_particle_field;

}  // namespace

Vec particle_wind_sum(Ctx* ctx, GuestAddr point) {
  Vec w{0.0f, 0.0f, 0.0f, 0.0f};
  for (uint32_t i = 0; i < kWindSlots; ++i) {
    const GuestAddr wind = mem_read32(WindList.addr(i));
    if (wind == 0) continue;
    const int32_t part = static_cast<int16_t>(mem_read16(wind + wind_data::kPart));
    call_game_args(ctx, ssTrigCheckEnable, part, mem_read32(wind + wind_data::kBank));
    if (ctx->v0() == 0) continue;
    if ((mem_read32(wind + wind_data::kRadius) & 0x7FFFFFFFu) != 0) {
      call_game_args(ctx, tiCheckWindForce, point, wind);
      if (ctx->v0() == 0) continue;
    }
    const Vec f = fsteps::load_vec(wind + wind_data::kForce);
    w.x = fsteps::fadd(w.x, f.x);
    w.y = fsteps::fadd(w.y, f.y);
    w.z = fsteps::fadd(w.z, f.z);
  }
  return w;
}

namespace {

// The goal pull and the distance: a = (g - p) / |g - p| x pull; distance = 1 / (1 / |g - p|).
struct Pull {
  Vec a;
  float distance;
};
Pull goal_pull(const Vec& p, GuestAddr goal, float pull) {
  using namespace fsteps;
  const Vec g = load_vec(goal);
  const Vec o{fsub(g.x, p.x), fsub(g.y, p.y), fsub(g.z, p.z), 0.0f};
  const float inv = fdiv(1.0f, length_xyz(o));  // a zero offset: the largest float, u = 0
  const Vec u{fmul(o.x, inv), fmul(o.y, inv), fmul(o.z, inv), 0.0f};
  return {{fmul(u.x, pull), fmul(u.y, pull), fmul(u.z, pull), 0.0f}, fdiv(1.0f, inv)};
}

enum class Kind { kStraight, kGoal, kGoalStop, kGoalOff, kWind };

void run_kind(Ctx* ctx, Kind kind, const ParticleView& view, GuestAddr goal) {
  using namespace fsteps;
  if (!view.ok) return;  // a ti particle without a matrix block has no position to move
  const float dt = view.time_step();
  const Vec p = view.position();
  if (kind == Kind::kGoalOff) {
    const Vec v = load_vec(view.velocity);
    view.store_position({fadd(p.x, fmul(v.x, dt)), fadd(p.y, fmul(v.y, dt)), fadd(p.z, fmul(v.z, dt)), p.w});
    return;
  }
  const Vec acc = load_vec(view.acceleration);
  Vec a = acc;
  if (kind == Kind::kGoal || kind == Kind::kGoalStop) {
    if (goal == 0) return;
    const Pull pull = goal_pull(p, goal, acc.x);
    if (kind == Kind::kGoalStop && acc.y >= pull.distance) return;  // held: only the time step
    a = pull.a;
  } else if (kind == Kind::kWind) {
    const Vec w = particle_wind_sum(ctx, view.position_addr);
    a = {fadd(acc.x, w.x), fadd(acc.y, w.y), fadd(acc.z, w.z), acc.w};
  }
  integrate(view, a, dt);
}

ParticleView ss_view(Ctx* ctx, GuestAddr emitter, GuestAddr draw, GuestAddr particle, int32_t now) {
  return ParticleView::ss(ctx, emitter, draw, particle, now);
}

}  // namespace

// ---- ss kinds: (emitter, draw record, particle, now) ------------------------------------------

void ssParticleSetPosition(Ctx* ctx) {
  run_kind(ctx, Kind::kStraight, ss_view(ctx, ctx->a0(), ctx->a1(), ctx->a2(), ctx->s32(kA3)), 0);
}
void tiParticleSetPositionToGoal(Ctx* ctx) {
  const GuestAddr e = ctx->a0();
  run_kind(ctx, Kind::kGoal, ss_view(ctx, e, ctx->a1(), ctx->a2(), ctx->s32(kA3)),
           mem_read32(e + ss_emitter_field::kGoalPosition));
}
void tiParticleSetPositionToGoal_Stop(Ctx* ctx) {
  const GuestAddr e = ctx->a0();
  run_kind(ctx, Kind::kGoalStop, ss_view(ctx, e, ctx->a1(), ctx->a2(), ctx->s32(kA3)),
           mem_read32(e + ss_emitter_field::kGoalPosition));
}
// (draw record, particle, now): no emitter
void tiParticleSetPositionGoalDisable(Ctx* ctx) {
  run_kind(ctx, Kind::kGoalOff, ss_view(ctx, 0, ctx->a0(), ctx->a1(), ctx->s32(kA2)), 0);
}
void tiParticleSetPosition_WIND(Ctx* ctx) {
  run_kind(ctx, Kind::kWind, ss_view(ctx, ctx->a0(), ctx->a1(), ctx->a2(), ctx->s32(kA3)), 0);
}

// ---- ti kinds: (elapsed, particle[, goal]) ---------------------------------------------------

void tiCalc_Trans(Ctx* ctx) { run_kind(ctx, Kind::kStraight, ParticleView::ti(ctx, ctx->s32(kA0), ctx->a1()), 0); }
void tiCalc_TransToGoal(Ctx* ctx) {
  run_kind(ctx, Kind::kGoal, ParticleView::ti(ctx, ctx->s32(kA0), ctx->a1()), ctx->a2());
}
void tiCalc_TransToGoal_Stop(Ctx* ctx) {
  run_kind(ctx, Kind::kGoalStop, ParticleView::ti(ctx, ctx->s32(kA0), ctx->a1()), ctx->a2());
}
void tiCalc_Goal_Disable(Ctx* ctx) {
  run_kind(ctx, Kind::kGoalOff, ParticleView::ti(ctx, ctx->s32(kA0), ctx->a1()), 0);
}
void tiCalc_Trans_WIND(Ctx* ctx) { run_kind(ctx, Kind::kWind, ParticleView::ti(ctx, ctx->s32(kA0), ctx->a1()), 0); }

}  // namespace gm3::game
