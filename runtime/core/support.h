// Routines emitted once and called from many places in the recompiled code.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"
#include "runtime/core/float_rules.h"

namespace gm3 {

// Shared constant routines; each writes the whole low 64 bits of v0.
void hle_return_zero(Ctx* ctx);
void hle_return_one(Ctx* ctx);
void hle_return_two(Ctx* ctx);
// Shared bodies of game functions whose code is identical.
void guest_return_one(Ctx* ctx);
void guest_return_zero(Ctx* ctx);
void guest_nop(Ctx* ctx);

// VU0 macro-instruction routines. "op" is the caller's four-float operand (a whole
// register, a broadcast field, or I or Q); mask bit 3 = x, 2 = y, 1 = z, 0 = w.
void vu0_mula(Ctx* ctx, int s, const float op[4]);
void vu0_madda(Ctx* ctx, int s, const float op[4]);
void vu0_mula_vf4(Ctx* ctx, const float op[4]);
void vu0_madd_to_vf1(Ctx* ctx, int s, const float op[4]);
void vu0_madd_vf7_to_vf1(Ctx* ctx, const float op[4]);
void vu0_mul_vf1_xyz(Ctx* ctx, int d, const float op[4]);
void vu0_mul_vf1_masked(Ctx* ctx, int mask, int d, const float op[4]);
void vu0_add_x_to_vf2(Ctx* ctx, int s, const float op[4]);
void vu0_sub_from_vf1(Ctx* ctx, const float op[4]);
void vu0_sub_from_vf1_xyz(Ctx* ctx, const float op[4]);
void vu0_sub_from_vf1_masked(Ctx* ctx, int mask, const float op[4]);
void vu0_sub_from_vf1_masked_opt(Ctx* ctx, int mask, int enable, const float op[4]);
void vu0_opmula_vf1_vf2(Ctx* ctx);
void vu0_opmsub_to_vf1(Ctx* ctx);

// The general forms, inline for the math routines' hot paths.
// d, s: vf register numbers; mask as above; op may be a field of any register (it is read
// before anything is stored). Every product and every sum is rounded to single precision
// and held to the float rules on its own, so a multiply-add rounds twice. vf0 is never
// written.
namespace vu0_detail {
inline bool field_on(int mask, int k) { return (mask >> (3 - k)) & 1; }
// ps2_clamp_bits without branches, so that four lanes go through vector instructions.
inline uint32_t clamp(uint32_t bits) {
  const uint32_t exponent = bits & 0x7F800000u, sign = bits & 0x80000000u;
  const uint32_t flushed = 0u - static_cast<uint32_t>(exponent == 0);
  const uint32_t overflowed = 0u - static_cast<uint32_t>(exponent == 0x7F800000u);
  return (bits & ~(flushed | overflowed)) | (sign & flushed) | ((sign | 0x7F7FFFFFu) & overflowed);
}
inline uint32_t sum(float a, float b) { return clamp(float_bits(a + b)); }
inline uint32_t difference(float a, float b) { return clamp(float_bits(a - b)); }
inline uint32_t product(float a, float b) { return clamp(float_bits(a * b)); }
inline uint32_t multiply_add(float acc, float a, float b) { return sum(acc, bits_float(product(a, b))); }
// MAX and MINI order the raw bits as sign and magnitude: -0 lies below +0.
inline int64_t order_key(uint32_t bits) {
  const int64_t magnitude = bits & 0x7FFFFFFFu;
  return (bits & 0x80000000u) ? -magnitude - 1 : magnitude;
}
// Computes all four fields, then stores those of the mask.
template <typename F>
inline void store(Ctx* ctx, VuVec* dst, int mask, F compute) {
  if (dst == &ctx->vf[0]) return;
  VuVec r;
  for (int k = 0; k < 4; ++k) r.u[k] = compute(k);
  VuVec out = *dst;
  for (int k = 0; k < 4; ++k) out.u[k] = field_on(mask, k) ? r.u[k] : out.u[k];
  *dst = out;
}
}  // namespace vu0_detail

// An operand of four equal fields: a broadcast field, Q, I or a float argument.
struct Vu0Bc {
  float f[4];
  explicit Vu0Bc(float v) : f{v, v, v, v} {}
};

inline void vu0_add_masked(Ctx* ctx, int mask, int d, int s, const float op[4]) {
  const VuVec a = ctx->vf[s];
  vu0_detail::store(ctx, &ctx->vf[d], mask, [&](int k) { return vu0_detail::sum(a.f[k], op[k]); });
}
inline void vu0_sub(Ctx* ctx, int mask, int d, int s, const float op[4]) {
  const VuVec a = ctx->vf[s];
  vu0_detail::store(ctx, &ctx->vf[d], mask, [&](int k) { return vu0_detail::difference(a.f[k], op[k]); });
}
inline void vu0_mul(Ctx* ctx, int mask, int d, int s, const float op[4]) {
  const VuVec a = ctx->vf[s];
  vu0_detail::store(ctx, &ctx->vf[d], mask, [&](int k) { return vu0_detail::product(a.f[k], op[k]); });
}
// vd = ACC + vs * op
inline void vu0_madd(Ctx* ctx, int mask, int d, int s, const float op[4]) {
  const VuVec a = ctx->vf[s], acc = ctx->vu_acc;
  vu0_detail::store(ctx, &ctx->vf[d], mask, [&](int k) { return vu0_detail::multiply_add(acc.f[k], a.f[k], op[k]); });
}
// ACC = vs + op, ACC = vs * op, ACC = ACC + vs * op (the fields of the mask only).
inline void vu0_adda_masked(Ctx* ctx, int mask, int s, const float op[4]) {
  const VuVec a = ctx->vf[s];
  vu0_detail::store(ctx, &ctx->vu_acc, mask, [&](int k) { return vu0_detail::sum(a.f[k], op[k]); });
}
inline void vu0_mula_masked(Ctx* ctx, int mask, int s, const float op[4]) {
  const VuVec a = ctx->vf[s];
  vu0_detail::store(ctx, &ctx->vu_acc, mask, [&](int k) { return vu0_detail::product(a.f[k], op[k]); });
}
inline void vu0_madda_masked(Ctx* ctx, int mask, int s, const float op[4]) {
  const VuVec a = ctx->vf[s], acc = ctx->vu_acc;
  vu0_detail::store(ctx, &ctx->vu_acc, mask, [&](int k) { return vu0_detail::multiply_add(acc.f[k], a.f[k], op[k]); });
}
inline void vu0_max(Ctx* ctx, int mask, int d, int s, const float op[4]) {
  const VuVec a = ctx->vf[s];
  vu0_detail::store(ctx, &ctx->vf[d], mask, [&](int k) {
    const uint32_t x = a.u[k], y = float_bits(op[k]);
    return vu0_detail::clamp(vu0_detail::order_key(x) >= vu0_detail::order_key(y) ? x : y);
  });
}
inline void vu0_mini(Ctx* ctx, int mask, int d, int s, const float op[4]) {
  const VuVec a = ctx->vf[s];
  vu0_detail::store(ctx, &ctx->vf[d], mask, [&](int k) {
    const uint32_t x = a.u[k], y = float_bits(op[k]);
    return vu0_detail::clamp(vu0_detail::order_key(x) <= vu0_detail::order_key(y) ? x : y);
  });
}
// vd = vs with its fields rotated one place towards x (x = y, y = z, z = w, w = x), bit for bit.
inline void vu0_mr32(Ctx* ctx, int mask, int d, int s) {
  const VuVec a = ctx->vf[s];
  vu0_detail::store(ctx, &ctx->vf[d], mask, [&](int k) { return a.u[(k + 1) & 3]; });
}
// Q = num / den and Q = num / sqrt(|den|), with the zero-divisor rule.
inline void vu0_div(Ctx* ctx, float num, float den) { ctx->q = ps2_div(num, den); }
inline void vu0_rsqrt(Ctx* ctx, float num, float den) { ctx->q = ps2_rsqrt(num, den); }
// FTOI0 and ITOF0 on raw lanes: truncation with saturation (an infinity counts as out of
// range by its sign, a NaN of either sign gives 0x80000000), and the nearest float.
inline int32_t vu0_ftoi0_lane(uint32_t bits) {
  if ((bits & 0x7FFFFFFFu) > 0x7F800000u) return static_cast<int32_t>(0x80000000u);
  if ((bits & 0x7F800000u) == 0x7F800000u) return (bits & 0x80000000u) ? static_cast<int32_t>(0x80000000u) : 0x7FFFFFFF;
  return ps2_float_to_int(bits_float(bits));
}
inline void vu0_ftoi0(Ctx* ctx, int mask, int d, int s) {
  const VuVec a = ctx->vf[s];
  vu0_detail::store(ctx, &ctx->vf[d], mask, [&](int k) { return static_cast<uint32_t>(vu0_ftoi0_lane(a.u[k])); });
}
inline void vu0_itof0(Ctx* ctx, int mask, int d, int s) {
  const VuVec a = ctx->vf[s];
  vu0_detail::store(ctx, &ctx->vf[d], mask,
                    [&](int k) { return float_bits(static_cast<float>(static_cast<int32_t>(a.u[k]))); });
}

// R5900 DIV on the low 32 bits of two general registers (signed): LO and HI get
// sign-extended 32-bit results; LO1 and HI1 are untouched.
void r5900_div(Ctx* ctx, int rs, int rt);
// The quotient DIV leaves in LO: truncated toward zero; n / 0 is 1 for a negative n, else -1;
// INT32_MIN / -1 is INT32_MIN.
inline int32_t r5900_div_quotient(int32_t n, int32_t d) {
  if (d == 0) return n < 0 ? 1 : -1;
  if (n == INT32_MIN && d == -1) return INT32_MIN;
  return n / d;
}
// The remainder DIV leaves in HI: the sign of the dividend; n % 0 is n; INT32_MIN % -1 is 0.
inline int32_t r5900_div_remainder(int32_t n, int32_t d) {
  if (d == 0) return n;
  if (n == INT32_MIN && d == -1) return 0;
  return n % d;
}
void r5900_div_v0_v1(Ctx* ctx);

}  // namespace gm3
