// Single-precision steps under the console's float rules (each result rounded and held to
// them on its own) and FVector quadwords read and written as the arithmetic sees them: the
// common ground of the game's vector and matrix code.
#pragma once

#include <cstdint>

#include "game/ga/ga_types.h"
#include "runtime/core/float_rules.h"

namespace gm3::game::fsteps {

inline float fmul(float a, float b) { return ps2_clamp(a * b); }
inline float fadd(float a, float b) { return ps2_clamp(a + b); }
inline float fsub(float a, float b) { return ps2_clamp(a - b); }
inline float fdiv(float a, float b) { return ps2_div(a, b); }
// NEG.S: the sign flipped, nothing else.
inline float fneg(float a) { return bits_float(float_bits(a) ^ 0x80000000u); }

// Four floats as the arithmetic reads them: a denormal is a zero, exponent 255 the largest
// float.
struct Vec {
  float x, y, z, w;
};
inline Vec load_vec(GuestAddr a) {
  const VuVec q = load_fvector(a);
  return {ps2_clamp(q.f[0]), ps2_clamp(q.f[1]), ps2_clamp(q.f[2]), ps2_clamp(q.f[3])};
}
inline void store_vec(GuestAddr a, const Vec& v) {
  VuVec q;
  q.f[0] = v.x;
  q.f[1] = v.y;
  q.f[2] = v.z;
  q.f[3] = v.w;
  store_fvector(a, q);
}

}  // namespace gm3::game::fsteps
