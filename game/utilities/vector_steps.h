// The single-precision steps of the utilities' vector code, each rounded and held to the
// console's float rules on its own, work areas in the guest stack frame, and the calls the
// vector code makes. Used by game/utilities/ and game/collision/.
#pragma once

#include <cstdint>

#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/ga/ga_types.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/guest_stack.h"
#include "runtime/core/memory.h"

namespace gm3::game::util {

using fsteps::fadd;
using fsteps::fdiv;
using fsteps::fmul;
using fsteps::fsub;
using fsteps::fneg;

using fsteps::load_vec;
using fsteps::store_vec;
using fsteps::Vec;
inline float field(const Vec& v, uint32_t i) { return i == 0 ? v.x : i == 1 ? v.y : i == 2 ? v.z : v.w; }

// x, y, z of a - b; w of a.
// The scalar forms are the definition; with SSE2 the same steps run on four lanes at once
// (lane w computed and dropped).
#if defined(__SSE2__)
inline Vec sub_xyz(const Vec& a, const Vec& b) {
  const __m128 x = fsteps::lanes::of(a);
  return fsteps::lanes::vec(fsteps::lanes::with_w(fsteps::lanes::clamp(_mm_sub_ps(x, fsteps::lanes::of(b))), x));
}
inline Vec add_xyz(const Vec& a, const Vec& b) {
  const __m128 x = fsteps::lanes::of(a);
  return fsteps::lanes::vec(fsteps::lanes::with_w(fsteps::lanes::clamp(_mm_add_ps(x, fsteps::lanes::of(b))), x));
}
inline Vec scale_xyz(const Vec& v, float s) {
  const __m128 x = fsteps::lanes::of(v);
  return fsteps::lanes::vec(fsteps::lanes::with_w(fsteps::lanes::clamp(_mm_mul_ps(x, _mm_set1_ps(s))), x));
}
// (x*x + y*y) + z*z: one multiply of the three fields, then two single-field additions.
inline float square_sum(const Vec& v) {
  const Vec p = fsteps::lanes::vec(fsteps::lanes::clamp(_mm_mul_ps(fsteps::lanes::of(v), fsteps::lanes::of(v))));
  return fadd(fadd(p.x, p.y), p.z);
}
#else
inline Vec sub_xyz(const Vec& a, const Vec& b) { return {fsub(a.x, b.x), fsub(a.y, b.y), fsub(a.z, b.z), a.w}; }
inline Vec add_xyz(const Vec& a, const Vec& b) { return {fadd(a.x, b.x), fadd(a.y, b.y), fadd(a.z, b.z), a.w}; }
inline Vec scale_xyz(const Vec& v, float s) { return {fmul(v.x, s), fmul(v.y, s), fmul(v.z, s), v.w}; }
// (x*x + y*y) + z*z: one multiply of the three fields, then two single-field additions.
inline float square_sum(const Vec& v) { return fadd(fadd(fmul(v.x, v.x), fmul(v.y, v.y)), fmul(v.z, v.z)); }
#endif
// RSQRT of the square sum: 1 / sqrt(|s|); a zero root gives the largest float.
inline float reciprocal_root(const Vec& v) { return ps2_rsqrt(1.0f, square_sum(v)); }
// The length the vector-unit way: 1 / (1 / sqrt(s)), so 30 comes out 29.999998; 0 for a zero
// vector.
inline float unit_length(const Vec& v) { return fdiv(1.0f, reciprocal_root(v)); }
// x, y, z scaled by 1 / length; a zero vector stays zero. w kept.
inline Vec normalise(const Vec& v) { return scale_xyz(v, reciprocal_root(v)); }
// OPMULA then OPMSUB: u x w, each product and difference under the rules; w of the result 0.
inline Vec cross(const Vec& u, const Vec& w) {
#if defined(__SSE2__)
  using fsteps::lanes::clamp;
  const __m128 a = fsteps::lanes::of(u), b = fsteps::lanes::of(w);
  const __m128 a_yzx = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 0, 2, 1)), a_zxy = _mm_shuffle_ps(a, a, _MM_SHUFFLE(3, 1, 0, 2));
  const __m128 b_yzx = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 0, 2, 1)), b_zxy = _mm_shuffle_ps(b, b, _MM_SHUFFLE(3, 1, 0, 2));
  const __m128 c = clamp(_mm_sub_ps(clamp(_mm_mul_ps(a_yzx, b_zxy)), clamp(_mm_mul_ps(b_yzx, a_zxy))));
  const __m128 low3 = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
  return fsteps::lanes::vec(_mm_and_ps(c, low3));
#else
  return {fsub(fmul(u.y, w.z), fmul(w.y, u.z)), fsub(fmul(u.z, w.x), fmul(w.z, u.x)),
          fsub(fmul(u.x, w.y), fmul(w.x, u.y)), 0.0f};
#endif
}
// v.x*row0 + v.y*row1 + v.z*row2 + v.w*row3 over all four fields, in this order.
inline Vec transform(const Vec& v, GuestAddr m) {
  const Vec r0 = load_vec(m), r1 = load_vec(m + 16), r2 = load_vec(m + 32), r3 = load_vec(m + 48);
#if defined(__SSE2__)
  using fsteps::lanes::clamp;
  using fsteps::lanes::of;
  auto term = [&](const Vec& row, float s) { return clamp(_mm_mul_ps(of(row), _mm_set1_ps(s))); };
  __m128 sum = clamp(_mm_add_ps(term(r0, v.x), term(r1, v.y)));
  sum = clamp(_mm_add_ps(sum, term(r2, v.z)));
  return fsteps::lanes::vec(clamp(_mm_add_ps(sum, term(r3, v.w))));
#else
  auto lane = [&](float a, float b, float c, float d) {
    return fadd(fadd(fadd(fmul(a, v.x), fmul(b, v.y)), fmul(c, v.z)), fmul(d, v.w));
  };
  return {lane(r0.x, r1.x, r2.x, r3.x), lane(r0.y, r1.y, r2.y, r3.y), lane(r0.z, r1.z, r2.z, r3.z),
          lane(r0.w, r1.w, r2.w, r3.w)};
#endif
}

// Quadword moves, bit for bit.
inline void copy_quad(GuestAddr dst, GuestAddr src) { store_fvector(dst, load_fvector(src)); }
inline void copy_quads(GuestAddr dst, GuestAddr src, uint32_t count) {
  for (uint32_t i = 0; i < count; ++i) copy_quad(dst + 16 * i, src + 16 * i);
}

// Work areas of a function in the guest stack.
using Frame = GuestStackFrame;

// gaInnerProductXYZ(a, b) -> f0.
inline float inner_product(Ctx* ctx, GuestAddr a, GuestAddr b) {
  ctx->set_a0(a);
  ctx->set_a1(b);
  call_game(ctx, game::gaInnerProductXYZ);
  return ctx->f(0);
}
// ahAcos(x) -> v0, an Angle16 value.
inline int32_t arc_cos(Ctx* ctx, float x) {
  ctx->set_f(12, x);
  call_game(ctx, game::ahAcos);
  return ctx->v0_s32();
}
// asRadianByO(v, axis) -> f0.
inline float radian_by_o(Ctx* ctx, GuestAddr v, uint32_t axis) {
  ctx->set_a0(v);
  ctx->set_a1(axis);
  call_game(ctx, game::asRadianByO);
  return ctx->f(0);
}
// Two-argument matrix calls: gaSetRotMatrixX/Y/Z(out, angle), gaInversMatrix(out, in).
inline void matrix_call(Ctx* ctx, GuestFn fn, GuestAddr out, uint32_t arg) {
  ctx->set_a0(out);
  ctx->set_a1(arg);
  call_game(ctx, fn);
}
// gaMulMatrix with its own argument order (out, b, a): out = a·b. See mh::mul_matrix_first_then
// for the same product with the factors in the order they apply.
inline void mul_matrix_ga_order(Ctx* ctx, GuestAddr out, GuestAddr b, GuestAddr a) {
  ctx->set_a0(out);
  ctx->set_a1(b);
  ctx->set_a2(a);
  call_game(ctx, game::gaMulMatrix);
}

}  // namespace gm3::game::util
