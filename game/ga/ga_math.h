// The vector normalisation that the 3D library shares with the chain code's own copies of it.
#pragma once

#include "runtime/core/ctx.h"

namespace gm3::game {

// a0 = dst, a1 = src (may be the same): dst = (src.xyz / |src.xyz|, src.w), the reciprocal length
// by RSQRT (the largest float for a zero vector, which stays zero). VU0: vf1, vf2, Q.
void ga_normalize_xyz(Ctx* ctx);
// The same, and f0 = 1 / (1 / length): the length (+0 for a zero vector).
void ga_normalize_xyz_length(Ctx* ctx);

}  // namespace gm3::game
