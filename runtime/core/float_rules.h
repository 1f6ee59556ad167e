// The console's float rules: no infinities, NaNs or denormals.
#pragma once

#include <cmath>
#include <cstdint>

#include "runtime/core/ctx.h"

namespace gm3 {

// Every stored float result: a zero exponent (zero or denormal) becomes a zero of the
// same sign; an all-ones exponent (infinity or NaN) becomes the largest finite value of
// the same sign; anything else is unchanged.
inline uint32_t ps2_clamp_bits(uint32_t bits) {
  const uint32_t exponent = bits & 0x7F800000u;
  if (exponent == 0) return bits & 0x80000000u;
  if (exponent == 0x7F800000u) return (bits & 0x80000000u) | 0x7F7FFFFFu;
  return bits;
}
inline float ps2_clamp(float f) { return bits_float(ps2_clamp_bits(float_bits(f))); }

// DIV.S and the VU0 division: a zero divisor gives the largest finite value with the
// sign the XOR of both operands' signs.
inline float ps2_div(float num, float den) {
  const uint32_t nb = float_bits(num), db = float_bits(den);
  if ((db & 0x7FFFFFFFu) == 0) return bits_float(((nb ^ db) & 0x80000000u) | 0x7F7FFFFFu);
  return ps2_clamp(num / den);
}

// Square roots take the absolute value of the operand first.
inline float ps2_sqrt(float f) { return ps2_clamp(std::sqrt(std::fabs(f))); }

// RSQRT: num / sqrt(|den|), with the division rule for a zero root.
inline float ps2_rsqrt(float num, float den) { return ps2_div(num, std::sqrt(std::fabs(den))); }

// CVT.W.S and FTOI after their scaling: saturating, truncating toward zero.
inline int32_t ps2_float_to_int(float f) {
  if (f >= 2147483520.0f) return 0x7FFFFFFF;
  if (f <= -2147483648.0f) return static_cast<int32_t>(0x80000000u);
  if (f != f) return 0;  // stored values are never NaN; this keeps the conversion defined
  return static_cast<int32_t>(f);
}

// The unsigned conversion the game's code makes of a float: values of 2^31 and above by
// subtracting 2^31 and setting bit 31, the others as the signed conversion (so a negative
// value keeps its two's-complement bits).
inline uint32_t ps2_float_to_uint(float f) {
  constexpr float kTwoTo31 = 2147483648.0f;
  if (f >= kTwoTo31) return static_cast<uint32_t>(ps2_float_to_int(f - kTwoTo31)) | 0x80000000u;
  return static_cast<uint32_t>(ps2_float_to_int(f));
}

// A double to a 32-bit integer as the game's soft-double conversion gives it: truncating toward
// zero and saturating; a NaN (the heading of a zero vector, say) gives 0.
inline int32_t ps2_double_to_int(double d) {
  if (d != d) return 0;
  if (d >= 2147483647.0) return 0x7FFFFFFF;
  if (d <= -2147483648.0) return static_cast<int32_t>(0x80000000u);
  return static_cast<int32_t>(d);
}

// A double to a 64-bit integer as the soft-double conversions give it, truncating toward zero:
// signed saturates at both ends; unsigned gives 0 for a negative value and the largest value
// from 2^64 up. A NaN gives 0 in both.
inline int64_t ps2_double_to_int64(double d) {
  if (d != d) return 0;
  if (d >= 0x1p63) return INT64_MAX;
  if (d < -0x1p63) return INT64_MIN;
  return static_cast<int64_t>(d);
}
inline uint64_t ps2_double_to_uint64(double d) {
  if (d != d || d <= 0) return 0;
  if (d >= 0x1p64) return UINT64_MAX;
  return static_cast<uint64_t>(d);
}

// FPU compares set or clear the condition flag, FCR31 bit 23.
inline void fpu_set_condition(Ctx* ctx, bool c) {
  if (c) ctx->fcr31 |= 1u << 23;
  else ctx->fcr31 &= ~(1u << 23);
}
inline bool fpu_condition(const Ctx* ctx) { return (ctx->fcr31 >> 23) & 1u; }

}  // namespace gm3
