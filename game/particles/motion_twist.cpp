// The twist motion kind (straight flight, then a turn by the emitter's angle about a line
// parallel to the new velocity at the twist radius from the birth position), the view-space
// matrices of a ti particle and its refraction texture coordinates.
#include "game/functions.h"
#include "game/particles/motion.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using fsteps::Vec;
namespace sp = ss_particle;
namespace tp = ti_particle_field;

// The point the turn axis passes through: b - r u, u the unit of (v' + c) x v' (0 for a zero
// cross product).
Vec twist_pivot(const Vec& v, const Vec& c, const Vec& birth, uint16_t radius) {
  using namespace fsteps;
  const Vec w = cross_xyz({fadd(v.x, c.x), fadd(v.y, c.y), fadd(v.z, c.z), 0.0f}, v);
  const float inv = fdiv(1.0f, length_xyz(w));
  const float r = static_cast<float>(radius);
  return {fsub(birth.x, fmul(r, fmul(w.x, inv))), fsub(birth.y, fmul(r, fmul(w.y, inv))),
          fsub(birth.z, fmul(r, fmul(w.z, inv))), birth.w};
}

// The unit matrix with t's x, y, z in row 3, as guest data.
void store_translation(GuestAddr m, const Vec& t) {
  fsteps::store_vec(m, {1, 0, 0, 0});
  fsteps::store_vec(m + 16, {0, 1, 0, 0});
  fsteps::store_vec(m + 32, {0, 0, 1, 0});
  fsteps::store_vec(m + 48, {t.x, t.y, t.z, 1});
}

// Rows of a carried through b: a point goes through a first.
void multiply_rows(GuestAddr out, GuestAddr a, GuestAddr b) {
  Vec rows[4];
  for (uint32_t i = 0; i < 4; ++i) rows[i] = carry_through(fsteps::load_vec(a + 16 * i), b);
  for (uint32_t i = 0; i < 4; ++i) fsteps::store_vec(out + 16 * i, rows[i]);
}

}  // namespace

// tiParticleSetPosition_Twist(emitter, draw record, particle, now)
void tiParticleSetPosition_Twist(Ctx* ctx) {
  const GuestAddr e = ctx->a0(), g = ctx->a1(), p = ctx->a2();
  if (!game_record_present(g, kGaObjectBytes)) return;  // no draw record: the particle is not moved
  const ParticleView view = ParticleView::ss(ctx, e, 0, p, ctx->s32(kA3));  // the draw copy comes last
  if (!view.ok) return;
  integrate(view, fsteps::load_vec(view.acceleration), view.time_step());
  const Vec v = fsteps::load_vec(view.velocity);
  const Vec q = twist_pivot(v, {1.0f, 1.0f, 1.0f, 0.0f}, fsteps::load_vec(p + sp::kStartPosition),
                            mem_read16(e + ss_emitter_field::kTwistRadius));
  GuestStackFrame frame(ctx, 192);
  const GuestAddr r = frame.at(0), t = frame.at(64), k = frame.at(128);
  call_game_args(ctx, asMakeRotMatrixByQuartanion, r, view.velocity, mem_read16(e + ss_emitter_field::kTwistAngle));
  // K = T(-q) x R x T(q), formed here.
  store_translation(t, {fsteps::fneg(q.x), fsteps::fneg(q.y), fsteps::fneg(q.z), 0.0f});
  multiply_rows(k, t, r);
  store_translation(t, q);
  multiply_rows(k, k, t);
  fsteps::store_vec(p + sp::kPosition, carry_through(fsteps::load_vec(p + sp::kPosition), k));
  store_fvector(g + ga_object::kCentre, load_fvector(p + sp::kPosition));
}

// tiCalc_Twist(elapsed, particle, emitter)
void tiCalc_Twist(Ctx* ctx) {
  const GuestAddr p = ctx->a1(), e = ctx->a2();
  const ParticleView view = ParticleView::ti(ctx, ctx->s32(kA0), p);
  if (!view.ok) return;
  integrate(view, fsteps::load_vec(view.acceleration), view.time_step());
  const Vec v = fsteps::load_vec(view.velocity);
  const Vec q = twist_pivot(v, fsteps::load_vec(vecOne.addr()), fsteps::load_vec(p + tp::kPosition),
                            mem_read16(e + ti_emitter_field::kTwistRadius));
  GuestStackFrame frame(ctx, 80);
  const GuestAddr k = frame.at(0), pivot = frame.at(64);
  fsteps::store_vec(pivot, q);
  call_game_args(ctx, asMakeRotMatrixByQuartanion, k, view.velocity, mem_read16(e + ti_emitter_field::kTwistAngle));
  call_game_args(ctx, tiGetTransRotMatrix, k, pivot, k);
  const GuestAddr l = mem_read32(p + tp::kMatrixBlock) + ti_matrix_block::kLocalToWorld;
  call_game_args(ctx, gaMulMatrix, l, k, l);
}

// tiCalc_matL2V(particle, view matrix): rotationToView and localToView from localToWorld
void tiCalc_matL2V(Ctx* ctx) {
  const GuestAddr p = ctx->a0(), v = ctx->a1();
  // A particle or matrix block that names no record of the game's memory is the game's 0 block.
  const GuestAddr block = game_record_present(p, tp::kBytes) ? mem_read32(p + tp::kMatrixBlock) : 0;
  if (!game_record_present(block, ti_matrix_block::kBytes)) {
    particle_say_once("tiCalc_matL2V: a particle without a matrix block is passed over");
    return;
  }
  const GuestAddr l = block + ti_matrix_block::kLocalToWorld;
  GuestStackFrame frame(ctx, 192);
  const GuestAddr t = frame.at(0), s = frame.at(64), n = frame.at(128);
  for (uint32_t r = 0; r < 3; ++r) store_fvector(t + 16 * r, load_fvector(l + 16 * r));
  fsteps::store_vec(t + kFMatrixRow3, {0.0f, 0.0f, 0.0f, 1.0f});
  call_game_args(ctx, gaMulMatrix, block + ti_matrix_block::kRotationToView, v, t);
  const float sx = mem_read_f32(p + tp::kSize), sy = mem_read_f32(p + tp::kSize + 4), sz = mem_read_f32(p + tp::kSize + 8);
  fsteps::store_vec(s, {sx, 0, 0, 0});
  fsteps::store_vec(s + 16, {0, sy, 0, 0});
  fsteps::store_vec(s + 32, {0, 0, sz, 0});
  fsteps::store_vec(s + 48, {0, 0, 0, 1});
  call_game_args(ctx, gaMulMatrix, n, s, t);
  for (uint32_t c = 0; c < 12; c += 4) mem_write32(n + kFMatrixRow3 + c, mem_read32(l + kFMatrixRow3 + c));
  call_game_args(ctx, gaMulMatrix, block + ti_matrix_block::kLocalToView, v, n);
}

// tiCalc_Refraction(particle, eye in world space)
void tiCalc_Refraction(Ctx* ctx) {
  const GuestAddr p = ctx->a0(), eye = ctx->a1();
  const bool present = game_record_present(p, tp::kBytes);
  const GuestAddr block = present ? mem_read32(p + tp::kMatrixBlock) : 0, g = present ? mem_read32(p + tp::kDrawObject) : 0;
  if (!game_record_present(block, ti_matrix_block::kBytes) || !game_record_present(g, kGaObjectBytes)) {
    particle_say_once("tiCalc_Refraction: a particle without a matrix block or draw record is passed over");
    return;
  }
  GuestStackFrame frame(ctx, 80);
  const GuestAddr inverse = frame.at(0), local_eye = frame.at(64);
  call_game_args(ctx, gaInversMatrix, inverse, block + ti_matrix_block::kLocalToWorld);
  fsteps::store_vec(local_eye, carry_through(fsteps::load_vec(eye), inverse));
  ctx->fpr[12] = mem_read32(p + tp::kRefractiveIndex);
  call_game_args(ctx, SetSTValueForRefraction, g, local_eye, block + ti_matrix_block::kLocalToView);
}

}  // namespace gm3::game
