// Single-precision steps under the console's float rules (each result rounded and held to
// them on its own) and FVector quadwords read and written as the arithmetic sees them: the
// common ground of the game's vector and matrix code.
#pragma once

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
static_assert(sizeof(Vec) == 16, "a Vec is one quadword");

#if defined(__SSE2__)
// Four lanes at a time, each as its scalar step gives it (the same single-precision operation,
// then ps2_clamp on each lane): the vector code's loads and steps go through these.
namespace lanes {
inline __m128 of(const Vec& v) {
  __m128 m;
  std::memcpy(&m, &v, 16);
  return m;
}
inline Vec vec(__m128 m) {
  Vec v;
  std::memcpy(&v, &m, 16);
  return v;
}
// ps2_clamp on every lane: exponent 0 keeps only the sign, exponent 255 becomes the largest
// float of its sign. On the magnitudes: MINPS answers its second operand for a NaN, so
// infinities and NaNs come out as the largest float; below the smallest normal is zero.
inline __m128 clamp(__m128 v) {
  const __m128 sign_bit = _mm_castsi128_ps(_mm_set1_epi32(static_cast<int>(0x80000000u)));
  const __m128 magnitude = _mm_andnot_ps(sign_bit, v);
  const __m128 held = _mm_min_ps(magnitude, _mm_castsi128_ps(_mm_set1_epi32(0x7F7FFFFF)));
  const __m128 tiny = _mm_cmplt_ps(magnitude, _mm_castsi128_ps(_mm_set1_epi32(0x00800000)));
  return _mm_or_ps(_mm_andnot_ps(tiny, held), _mm_and_ps(sign_bit, v));
}
// x, y, z of xyz and w of w.
inline __m128 with_w(__m128 xyz, __m128 w) {
  const __m128 low3 = _mm_castsi128_ps(_mm_set_epi32(0, -1, -1, -1));
  return _mm_or_ps(_mm_and_ps(low3, xyz), _mm_andnot_ps(low3, w));
}
}  // namespace lanes
#endif

inline Vec load_vec(GuestAddr a) {
  const VuVec q = load_fvector(a);
#if defined(__SSE2__)
  __m128 m;
  std::memcpy(&m, q.f, 16);
  return lanes::vec(lanes::clamp(m));
#else
  return {ps2_clamp(q.f[0]), ps2_clamp(q.f[1]), ps2_clamp(q.f[2]), ps2_clamp(q.f[3])};
#endif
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
