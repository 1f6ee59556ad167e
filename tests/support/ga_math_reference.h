// Shared pieces of the 3D library math tests: vectors and matrices as bit patterns in guest
// memory, the sine table, and reference arithmetic that holds every product and sum to the
// console's float rules on its own.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>

#include "game/ga/ga_types.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/memory.h"

namespace gm3::game::ga_test {

using Vec = std::array<uint32_t, 4>;
using Mat = std::array<Vec, 4>;

inline uint32_t B(float f) { return float_bits(f); }
inline float F(uint32_t b) { return bits_float(b); }
inline Vec vecf(float x, float y, float z, float w) { return {B(x), B(y), B(z), B(w)}; }

inline constexpr uint32_t kFltMax = 0x7F7FFFFFu;
inline constexpr uint32_t kNegFltMax = 0xFF7FFFFFu;
inline constexpr uint32_t kNegZero = 0x80000000u;

inline void put_vec(GuestAddr a, const Vec& v) {
  for (int k = 0; k < 4; ++k) mem_write32(a + 4 * k, v[k]);
}
inline Vec get_vec(GuestAddr a) {
  Vec v;
  for (int k = 0; k < 4; ++k) v[k] = mem_read32(a + 4 * k);
  return v;
}
inline void put_mat(GuestAddr a, const Mat& m) {
  for (int r = 0; r < 4; ++r) put_vec(a + 16 * r, m[r]);
}
inline Mat get_mat(GuestAddr a) {
  Mat m;
  for (int r = 0; r < 4; ++r) m[r] = get_vec(a + 16 * r);
  return m;
}

// Reference arithmetic: each step rounded to single precision and clamped.
inline uint32_t rmul(uint32_t a, uint32_t b) { return ps2_clamp_bits(B(F(a) * F(b))); }
inline uint32_t radd(uint32_t a, uint32_t b) { return ps2_clamp_bits(B(F(a) + F(b))); }
inline uint32_t rsub(uint32_t a, uint32_t b) { return ps2_clamp_bits(B(F(a) - F(b))); }

// a * b for row vectors: out[i] = ((a[i].x*b0 + a[i].y*b1) + a[i].z*b2) + a[i].w*b3.
inline Vec ref_apply(const Vec& v, const Mat& b) {
  Vec out;
  for (int j = 0; j < 4; ++j) {
    uint32_t acc = rmul(b[0][j], v[0]);
    acc = radd(acc, rmul(b[1][j], v[1]));
    acc = radd(acc, rmul(b[2][j], v[2]));
    out[j] = radd(acc, rmul(b[3][j], v[3]));
  }
  return out;
}
inline Mat ref_mul(const Mat& a, const Mat& b) {
  Mat out;
  for (int i = 0; i < 4; ++i) out[i] = ref_apply(a[i], b);
  return out;
}

inline Mat identity() { return {vecf(1, 0, 0, 0), vecf(0, 1, 0, 0), vecf(0, 0, 1, 0), vecf(0, 0, 0, 1)}; }

inline void put_sincos_entry(uint32_t index, uint32_t sine, uint32_t cosine) {
  mem_write32(kGaSinCosTable + 8 * index, sine);
  mem_write32(kGaSinCosTable + 8 * index + 4, cosine);
}
// The table as the game's data holds it: sine and cosine of 4*i units.
inline void fill_sincos_table() {
  constexpr double kPi = 3.14159265358979323846;
  for (uint32_t i = 0; i < kGaSinCosEntries; ++i) {
    const double t = static_cast<double>(i) * 2.0 * kPi / kGaSinCosEntries;
    put_sincos_entry(i, B(static_cast<float>(std::sin(t))), B(static_cast<float>(std::cos(t))));
  }
}

// A deterministic spread of ordinary floats of both signs over many magnitudes.
struct FloatSpread {
  uint32_t seed;
  uint32_t next() {
    seed = seed * 1664525u + 1013904223u;
    const uint32_t exponent = 100 + (seed >> 27) * 2;  // 2^-27 .. 2^35
    seed = seed * 1664525u + 1013904223u;
    return (seed & 0x80000000u) | (exponent << 23) | (seed >> 9 & 0x7FFFFF);
  }
  Vec vec() { return {next(), next(), next(), next()}; }
  Mat mat() { return {vec(), vec(), vec(), vec()}; }
};

}  // namespace gm3::game::ga_test
