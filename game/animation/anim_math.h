// The single-precision steps of the animation math, each rounded and clamped on its own as
// the console's units do, and whole-quadword moves. Used inside game/animation/ only.
#pragma once

#include <cstdint>
#include <cstring>

#include "runtime/core/float_rules.h"
#include "runtime/core/memory.h"

namespace gm3::game::anim {

inline float fmul(float a, float b) { return ps2_clamp(a * b); }
inline float fadd(float a, float b) { return ps2_clamp(a + b); }
inline float fsub(float a, float b) { return ps2_clamp(a - b); }
inline float fdiv(float a, float b) { return ps2_div(a, b); }
inline float fsqrt(float a) { return ps2_sqrt(a); }
// CVT.S.W: an exact power of two or a rounded integer; never outside the float range.
inline float fint(int32_t i) { return static_cast<float>(i); }

// A float operand read from guest memory: a denormal is a zero, exponent 255 the largest
// float, so no NaN or infinity enters the arithmetic.
inline float ld_f32(GuestAddr a) { return ps2_clamp(mem_read_f32(a)); }

// One 16-byte quadword at the address with its low four bits cleared, as raw words.
struct Quad {
  uint32_t w[4];
  float f(int i) const { return ps2_clamp(bits_float(w[i])); }
};
inline Quad load_quad(GuestAddr a) {
  uint8_t b[16];
  mem_read128(a & ~15u, b);
  Quad q;
  std::memcpy(q.w, b, 16);
  return q;
}
inline void store_quad(GuestAddr a, const Quad& q) {
  uint8_t b[16];
  std::memcpy(b, q.w, 16);
  mem_write128(a & ~15u, b);
}

// Four floats as the arithmetic holds them.
struct Vec4 {
  float v[4];
};
inline Vec4 load_vec4(GuestAddr a) {
  const Quad q = load_quad(a);
  return {{q.f(0), q.f(1), q.f(2), q.f(3)}};
}
inline void store_vec4(GuestAddr a, const Vec4& v) {
  Quad q;
  for (int i = 0; i < 4; ++i) q.w[i] = float_bits(v.v[i]);
  store_quad(a, q);
}
inline bool equal4(const Vec4& a, const Vec4& b) {
  return a.v[0] == b.v[0] && a.v[1] == b.v[1] && a.v[2] == b.v[2] && a.v[3] == b.v[3];
}

}  // namespace gm3::game::anim
