// The leaf motion kinds of ti particles: a fall under the particle's acceleration with a drag
// along one vertex vector of its model (drawn afresh each step and turned with the model),
// optionally pushed by the winds, and a turn of the model about its own position by an angle
// that follows the change of the flight direction.
#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/particles/motion.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using fsteps::Vec;
namespace tp = ti_particle_field;

constexpr int32_t kTurnAbove = 1821, kTurnMost = 1820, kTurnLeast = 364;
constexpr float kDragQuarters = 4.0f;

// x, y, z times 1 / |x, y, z| (a zero vector stays zero), and that factor.
struct Unit {
  Vec v;
  float factor;
};
Unit normalised(const Vec& v) {
  using namespace fsteps;
  const float f = fdiv(1.0f, length_xyz(v));
  return {{fmul(v.x, f), fmul(v.y, f), fmul(v.z, f), v.w}, f};
}

float inner_product(Ctx* ctx, GuestAddr a, GuestAddr b) {
  call_game_args(ctx, gaInnerProductXYZ, a, b);
  return ctx->f(0);
}

void leaf(Ctx* ctx, bool wind) {
  using namespace fsteps;
  const int32_t ticks = ctx->s32(kA0);
  const GuestAddr p = ctx->a1();
  const int32_t drag = ctx->s32(kA2);
  if (!game_record_present(p, tp::kBytes)) return;  // no particle
  const GuestAddr g = mem_read32(p + tp::kDrawObject), block = mem_read32(p + tp::kMatrixBlock);
  if (!game_record_present(g, kGaObjectBytes) || !game_record_present(block, ti_matrix_block::kBytes)) {
    particle_say_once("ti leaf particle: no draw record or matrix block; not moved");
    return;
  }
  const GuestAddr m = block + ti_matrix_block::kLocalToWorld;
  const float dt = fdiv(static_cast<float>(ticks), kParticleTicksPerSecond);
  mem_write32(p + tp::kAgeTicks, mem_read32(p + tp::kAgeTicks) + static_cast<uint32_t>(ticks));

  // Frame: R0, the work matrix X, T(+-p), then the vectors a, d0, d1, u0, e.
  GuestStackFrame frame(ctx, 272);
  const GuestAddr r0 = frame.at(0), x = frame.at(64), t = frame.at(128);
  const GuestAddr a_at = frame.at(192), d0_at = frame.at(208), d1_at = frame.at(224), u0_at = frame.at(240),
                  e_at = frame.at(256);
  for (uint32_t r = 0; r < 3; ++r) store_fvector(r0 + 16 * r, load_fvector(m + 16 * r));
  store_vec(r0 + kFMatrixRow3, {0.0f, 0.0f, 0.0f, 1.0f});

  // A model of no vertices (or no vector table) gives no vertex vector: a = 0, no draw.
  const int32_t n = static_cast<int32_t>(mem_read32(g + ga_object::kVertexCount));
  const GuestAddr table = mem_read32(g + ga_object::kNormals);
  Vec a{0.0f, 0.0f, 0.0f, 0.0f};
  if (n >= 1 && table != 0) {
    call_game_args(ctx, tnRand, static_cast<uint32_t>(n - 1));
    const GuestAddr v = table + 16 + 16 * ctx->v0();  // n = 1: -1, the table's header
    a = carry_through(load_vec(v), r0);
  } else {
    particle_say_once("ti leaf particle: its model has no vertices; no vertex vector");
  }
  store_vec(a_at, a);

  const Vec vel = load_vec(p + tp::kVelocity);
  const Unit against = normalised({fneg(vel.x), fneg(vel.y), fneg(vel.z), vel.w});
  store_vec(d0_at, against.v);
  const float speed = fdiv(1.0f, against.factor);
  const float k = fdiv(fmul(fmul(inner_product(ctx, a_at, d0_at), speed), static_cast<float>(drag)), kDragQuarters);
  Vec c{fmul(a.x, k), fmul(a.y, k), fmul(a.z, k), a.w};
  if (wind) {
    const Vec w = particle_wind_sum(ctx, m + kFMatrixRow3);  // the position before the move
    c = {fadd(c.x, w.x), fadd(c.y, w.y), fadd(c.z, w.z), c.w};
  }
  const Vec acc = load_vec(p + tp::kAcceleration);
  c = {fadd(c.x, acc.x), fadd(c.y, acc.y), fadd(c.z, acc.z), c.w};

  const float dt2 = fmul(dt, dt), twice = fmul(2.0f, dt);
  Vec pos = load_vec(m + kFMatrixRow3);
  pos.x = fadd(pos.x, fadd(fmul(vel.x, dt), fmul(c.x, dt2)));
  pos.y = fadd(pos.y, fadd(fmul(vel.y, dt), fmul(c.y, dt2)));
  pos.z = fadd(pos.z, fadd(fmul(vel.z, dt), fmul(c.z, dt2)));
  ParticleView::store_xyz(m + kFMatrixRow3, pos);
  const Vec next{fadd(vel.x, fmul(c.x, twice)), fadd(vel.y, fmul(c.y, twice)), fadd(vel.z, fmul(c.z, twice)), vel.w};

  const Vec d1 = normalised(next).v;
  store_vec(d1_at, d1);
  store_vec(u0_at, normalised(vel).v);
  const float cosine = inner_product(ctx, d1_at, u0_at);
  ctx->set_f(12, cosine);
  call_game(ctx, ahAcos);
  int32_t theta = ctx->v0_s32();
  if (theta >= kTurnAbove) theta = kTurnMost;
  else if (theta < kTurnLeast) theta = kTurnLeast;
  store_vec(e_at, cross_xyz(a, d1));

  // M' = M T(-p) R(e) R(d1) R(a) T(p): the model turns about its own position.
  const uint32_t angle = static_cast<uint32_t>(theta);
  auto translation = [&](float sign) {
    Vec row = load_vec(kMatUnit + kFMatrixRow3);
    row.x = fadd(row.x, sign < 0 ? fneg(pos.x) : pos.x);
    row.y = fadd(row.y, sign < 0 ? fneg(pos.y) : pos.y);
    row.z = fadd(row.z, sign < 0 ? fneg(pos.z) : pos.z);
    for (uint32_t r = 0; r < 3; ++r) store_fvector(t + 16 * r, load_fvector(kMatUnit + 16 * r));
    store_vec(t + kFMatrixRow3, row);
  };
  call_game_args(ctx, asMakeRotMatrixByQuartanion, x, e_at, angle);
  translation(-1.0f);
  call_game_args(ctx, gaMulMatrix, m, t, m);
  call_game_args(ctx, gaMulMatrix, m, x, m);
  call_game_args(ctx, asMakeRotMatrixByQuartanion, x, d1_at, angle);
  call_game_args(ctx, gaMulMatrix, m, x, m);
  call_game_args(ctx, asMakeRotMatrixByQuartanion, x, a_at, angle);
  call_game_args(ctx, gaMulMatrix, m, x, m);
  translation(1.0f);
  call_game_args(ctx, gaMulMatrix, m, t, m);
  store_vec(p + tp::kVelocity, next);
}

}  // namespace

// tiCalc_Leaf(ticks, particle, leafDrag)
void tiCalc_Leaf(Ctx* ctx) { leaf(ctx, false); }

// tiCalc_Leaf_WIND(ticks, particle, leafDrag): the leaf with the winds
void tiCalc_Leaf_WIND(Ctx* ctx) { leaf(ctx, true); }

}  // namespace gm3::game
