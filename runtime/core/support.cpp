/*
 * Carries out constant returns, fixed-register VU0 vector steps and the R5900 signed divide
 * directly on the caller's Ctx. The vector routines read their sources, compute, then store
 * results passed through ps2_clamp. The accumulator carries state between calls: a mula starts a
 * sum, madda extends it, and a madd adds a last product and leaves the result in vf1. The narrower
 * entry points only fix a register or mask and forward to a general one.
 */
#include "runtime/core/support.h"

#include "runtime/core/float_rules.h"

namespace gm3 {

void hle_return_zero(Ctx* ctx) { ctx->set_v0_64(0); }
void hle_return_one(Ctx* ctx) { ctx->set_v0_64(1); }
void hle_return_two(Ctx* ctx) { ctx->set_v0_64(2); }
void guest_return_one(Ctx* ctx) { ctx->set_v0_64(ctx->r64(kZero) + 1); }
void guest_return_zero(Ctx* ctx) { ctx->set_v0_64(ctx->r64(kZero) + ctx->r64(kZero)); }
void guest_nop(Ctx*) {}

namespace {

constexpr int kAllFields = 0xF;
constexpr int kXyz = 0xE;
// Field 0 (x) sits in the highest mask bit, hence the reversed shift: for 0xE, field 0 gives 0xE
// >> 3 = 1 and field 3 gives 0xE & 1 = 0.
inline bool has_field(int mask, int field) { return (mask >> (3 - field)) & 1; }

// Computes all four fields first, then stores the clamped ones the mask names.
template <typename F>
inline void store_fields(float* dst, int mask, F compute) {
  // The operand may point into the destination register, so nothing is stored until every field
  // has been computed.
  float result[4];
  for (int k = 0; k < 4; ++k) result[k] = compute(k);
  for (int k = 0; k < 4; ++k) {
    if (has_field(mask, k)) dst[k] = ps2_clamp(result[k]);
  }
}

}  // namespace

void vu0_mula(Ctx* ctx, int s, const float op[4]) {
  const VuVec a = ctx->vf[s];
  store_fields(ctx->vu_acc.f, kAllFields, [&](int k) { return a.f[k] * op[k]; });
}

void vu0_madda(Ctx* ctx, int s, const float op[4]) {
  const VuVec a = ctx->vf[s];
  const VuVec acc = ctx->vu_acc;
  store_fields(ctx->vu_acc.f, kAllFields, [&](int k) { return acc.f[k] + a.f[k] * op[k]; });
}

void vu0_mula_vf4(Ctx* ctx, const float op[4]) { vu0_mula(ctx, 4, op); }

void vu0_madd_to_vf1(Ctx* ctx, int s, const float op[4]) {
  const VuVec a = ctx->vf[s];
  const VuVec acc = ctx->vu_acc;
  store_fields(ctx->vf[1].f, kAllFields, [&](int k) { return acc.f[k] + a.f[k] * op[k]; });
}

void vu0_madd_vf7_to_vf1(Ctx* ctx, const float op[4]) { vu0_madd_to_vf1(ctx, 7, op); }

void vu0_mul_vf1_xyz(Ctx* ctx, int d, const float op[4]) { vu0_mul_vf1_masked(ctx, kXyz, d, op); }

void vu0_mul_vf1_masked(Ctx* ctx, int mask, int d, const float op[4]) {
  const VuVec a = ctx->vf[1];
  if (d == 0) return;  // vf0 is constant
  store_fields(ctx->vf[d].f, mask, [&](int k) { return a.f[k] * op[k]; });
}

void vu0_add_x_to_vf2(Ctx* ctx, int s, const float op[4]) {
  ctx->vf[2].f[0] = ps2_clamp(ctx->vf[s].f[0] + op[0]);
}

void vu0_sub_from_vf1(Ctx* ctx, const float op[4]) { vu0_sub_from_vf1_masked(ctx, kAllFields, op); }

void vu0_sub_from_vf1_xyz(Ctx* ctx, const float op[4]) { vu0_sub_from_vf1_masked(ctx, kXyz, op); }

void vu0_sub_from_vf1_masked(Ctx* ctx, int mask, const float op[4]) {
  const VuVec a = ctx->vf[1];
  store_fields(ctx->vf[1].f, mask, [&](int k) { return a.f[k] - op[k]; });
}

void vu0_sub_from_vf1_masked_opt(Ctx* ctx, int mask, int enable, const float op[4]) {
  if (enable != 0) vu0_sub_from_vf1_masked(ctx, mask, op);
}

// First half of a cross product: ACC.xyz gets the positive terms and ACC.w is kept.
// vu0_opmsub_to_vf1 must follow with vf1, vf2 and ACC unchanged.
void vu0_opmula_vf1_vf2(Ctx* ctx) {
  const VuVec a = ctx->vf[1], b = ctx->vf[2];
  const float x = a.f[1] * b.f[2];
  const float y = a.f[2] * b.f[0];
  const float z = a.f[0] * b.f[1];
  ctx->vu_acc.f[0] = ps2_clamp(x);
  ctx->vu_acc.f[1] = ps2_clamp(y);
  ctx->vu_acc.f[2] = ps2_clamp(z);
}

// Subtracts the crossed terms and overwrites vf1.xyz, leaving w. With vf1 = (1, 0, 0) and vf2 =
// (0, 1, 0), ACC is (0, 0, 1) and z becomes 1 - 0 * 0 = 1.
void vu0_opmsub_to_vf1(Ctx* ctx) {
  const VuVec acc = ctx->vu_acc, b = ctx->vf[2], a = ctx->vf[1];
  const float x = acc.f[0] - b.f[1] * a.f[2];
  const float y = acc.f[1] - b.f[2] * a.f[0];
  const float z = acc.f[2] - b.f[0] * a.f[1];
  ctx->vf[1].f[0] = ps2_clamp(x);
  ctx->vf[1].f[1] = ps2_clamp(y);
  ctx->vf[1].f[2] = ps2_clamp(z);
}

void r5900_div(Ctx* ctx, int rs, int rt) {
  const int32_t n = ctx->s32(rs);
  const int32_t d = ctx->s32(rt);
  const int32_t quotient = r5900_div_quotient(n, d);
  // Both special cases are tested before the % because C++ leaves n % 0 and INT32_MIN % -1
  // undefined.
  const int32_t remainder = d == 0 ? n : (n == INT32_MIN && d == -1) ? 0 : n % d;
  // Going through int64_t extends the sign: -3 is stored as 0xFFFFFFFFFFFFFFFD.
  ctx->lo = static_cast<uint64_t>(static_cast<int64_t>(quotient));
  ctx->hi = static_cast<uint64_t>(static_cast<int64_t>(remainder));
}

void r5900_div_v0_v1(Ctx* ctx) { r5900_div(ctx, kV0, kV1); }

}  // namespace gm3
