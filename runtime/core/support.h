// Routines emitted once and called from many places in the recompiled code.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"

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
void vu0_add_masked(Ctx* ctx, int mask, int d, int s, const float op[4]);
void vu0_add_x_to_vf2(Ctx* ctx, int s, const float op[4]);
void vu0_sub_from_vf1(Ctx* ctx, const float op[4]);
void vu0_sub_from_vf1_xyz(Ctx* ctx, const float op[4]);
void vu0_sub_from_vf1_masked(Ctx* ctx, int mask, const float op[4]);
void vu0_sub_from_vf1_masked_opt(Ctx* ctx, int mask, int enable, const float op[4]);
void vu0_opmula_vf1_vf2(Ctx* ctx);
void vu0_opmsub_to_vf1(Ctx* ctx);

// R5900 DIV on the low 32 bits of two general registers (signed): LO and HI get
// sign-extended 32-bit results; LO1 and HI1 are untouched.
void r5900_div(Ctx* ctx, int rs, int rt);
void r5900_div_v0_v1(Ctx* ctx);

}  // namespace gm3
