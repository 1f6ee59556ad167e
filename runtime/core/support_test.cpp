/*
 * Checks the divide, float rules, VU0 routines and constant stubs against literal expected values.
 * The register tests clear a Ctx of their own, load registers, call the routine and read the
 * registers back, so no state passes from one test to another. Within a test the order matters,
 * since later steps often reuse registers or the accumulator left by earlier ones. Special values
 * are compared as bit patterns, because float equality cannot tell -0 from +0 and never matches a
 * NaN.
 */
#include <gtest/gtest.h>

#include "runtime/core/float_rules.h"
#include "runtime/core/support.h"

namespace gm3 {
namespace {

// Operands are 32-bit but the expected LO and HI are 64-bit, so a result that was not
// sign-extended fails.
struct DivCase {
  int32_t n, d;
  int64_t lo, hi;
};

// Remainders take the dividend's sign: 7 / -2 is -3 with 7 - 6 = 1 left, while -7 / 2 is -3 with
// -1 left.
TEST(R5900Div, ResultsIncludingTheConsoleSpecialCases) {
  const DivCase cases[] = {
      {7, 0, -1, 7},
      {-7, 0, 1, -7},
      {0, 0, -1, 0},
      {INT32_MIN, -1, INT32_MIN, 0},
      {-7, 2, -3, -1},
      {7, -2, -3, 1},
      {100, 7, 14, 2},
  };
  for (const DivCase& c : cases) {
    Ctx ctx;
    ctx.clear();
    ctx.set_r32(kA0, static_cast<uint32_t>(c.n));
    ctx.set_r32(kA1, static_cast<uint32_t>(c.d));
    // Marker values that a divide writing the second LO/HI pair would destroy.
    ctx.lo1 = 0x1111;
    ctx.hi1 = 0x2222;
    r5900_div(&ctx, kA0, kA1);
    EXPECT_EQ(static_cast<int64_t>(ctx.lo), c.lo) << c.n << " / " << c.d;
    EXPECT_EQ(static_cast<int64_t>(ctx.hi), c.hi) << c.n << " / " << c.d;
    EXPECT_EQ(ctx.lo1, 0x1111u);
    EXPECT_EQ(ctx.hi1, 0x2222u);
  }
}

TEST(R5900Div, UsesOnlyTheLowWordsAndTheV0V1Form) {
  Ctx ctx;
  ctx.clear();
  // The high words are filled so that a 64-bit divide would show: it would give quotient 0 instead
  // of 9 / 2 = 4, remainder 1.
  ctx.set_r64(kV0, 0xFFFFFFFF00000009ull);  // low word 9
  ctx.set_r64(kV1, 0x7FFFFFFF00000002ull);  // low word 2
  r5900_div_v0_v1(&ctx);
  EXPECT_EQ(ctx.lo, 4u);
  EXPECT_EQ(ctx.hi, 1u);
}

// NaNs and infinities become the largest finite value of their sign, and denormals become a zero
// of their sign. The last two rows are ordinary values that must pass unchanged, including the
// largest finite float itself.
TEST(FloatRules, StoredResultsAreClamped) {
  struct Case {
    uint32_t in, out;
  };
  const Case cases[] = {
      {0x7F800000, 0x7F7FFFFF},  // +inf
      {0xFF800000, 0xFF7FFFFF},  // -inf
      {0x7FC00000, 0x7F7FFFFF},  // NaN
      {0xFFC00001, 0xFF7FFFFF},  // negative NaN
      {0x00000001, 0x00000000},  // denormal
      {0x807FFFFF, 0x80000000},  // negative denormal
      {0x80000000, 0x80000000},  // -0 keeps its sign
      {0x3F800000, 0x3F800000},
      {0x7F7FFFFF, 0x7F7FFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(ps2_clamp_bits(c.in), c.out) << std::hex << c.in;
}

TEST(FloatRules, DivisionSquareRootAndConversion) {
  // A zero divisor gives the largest finite value, its sign combined from both operands: 1 / -0 is
  // negative, -1 / -0 positive. Even 0 / 0 follows this instead of giving a NaN.
  EXPECT_EQ(float_bits(ps2_div(1.0f, -0.0f)), 0xFF7FFFFFu);
  EXPECT_EQ(float_bits(ps2_div(-1.0f, -0.0f)), 0x7F7FFFFFu);
  EXPECT_EQ(float_bits(ps2_div(0.0f, 0.0f)), 0x7F7FFFFFu);
  EXPECT_EQ(float_bits(ps2_div(3.0e38f, 1.0e-10f)), 0x7F7FFFFFu);  // overflow clamps
  EXPECT_EQ(ps2_div(6.0f, 3.0f), 2.0f);
  // Roots are taken of the magnitude, so -4 gives 2 and its reciprocal root 0.5.
  EXPECT_EQ(ps2_sqrt(-4.0f), 2.0f);
  EXPECT_EQ(ps2_rsqrt(1.0f, -4.0f), 0.5f);

  struct Case {
    float in;
    int32_t out;
  };
  // The upper limit is pinned from both sides: 2147483520 (2^31 - 128) is the largest float below
  // 2^31 and already saturates, while the next float down, 2147483392, converts exactly.
  const Case cases[] = {
      {3.0e9f, 0x7FFFFFFF},
      {2147483520.0f, 0x7FFFFFFF},
      {2147483392.0f, 2147483392},
      {-3.0e9f, static_cast<int32_t>(0x80000000u)},
      {-2147483648.0f, static_cast<int32_t>(0x80000000u)},
      {-1.5f, -1},
      {1.9999f, 1},
  };
  for (const Case& c : cases) EXPECT_EQ(ps2_float_to_int(c.in), c.out) << c.in;

  struct DoubleCase {
    double in;
    int32_t out;
  };
  // Doubles can hold fractions next to the int32 limits, so these rows show truncation there:
  // -2147483647.9 gives -2147483647, not the minimum. A NaN gives 0 here.
  const DoubleCase doubles[] = {
      {std::nan(""), 0},
      {2147483647.9, 0x7FFFFFFF},
      {1.0e300, 0x7FFFFFFF},
      {-2147483648.5, static_cast<int32_t>(0x80000000u)},
      {-2147483647.9, -2147483647},
      {-0.9, 0},
  };
  for (const DoubleCase& c : doubles) EXPECT_EQ(ps2_double_to_int(c.in), c.out) << c.in;
}

TEST(Vu0Macro, ProductsClampAndCrossProduct) {
  Ctx ctx;
  ctx.clear();
  ctx.vf[1].f[0] = 3.0e38f;
  ctx.vf[1].f[1] = -3.0e38f;
  ctx.vf[1].f[2] = 1.0e-30f;
  ctx.vf[1].f[3] = 2.0f;
  // x and y overflow in either direction (3e38 * 10), z underflows (1e-30 * 1e-30), and w is an
  // ordinary 2 * 3.
  const float op[4] = {10.0f, 10.0f, 1.0e-30f, 3.0f};
  vu0_mul_vf1_masked(&ctx, 0xF, 5, op);
  EXPECT_EQ(ctx.vf[5].u[0], 0x7F7FFFFFu);
  EXPECT_EQ(ctx.vf[5].u[1], 0xFF7FFFFFu);
  EXPECT_EQ(ctx.vf[5].u[2], 0x00000000u);  // underflow becomes a signed zero
  EXPECT_EQ(ctx.vf[5].f[3], 6.0f);

  // Masked: only y and w change.
  ctx.vf[6].f[0] = 9.0f;
  ctx.vf[6].f[2] = 9.0f;
  const float one[4] = {1, 1, 1, 1};
  ctx.vf[1] = VuVec{{1, 2, 3, 4}};
  // Mask 0x5 is binary 0101, so y = 2 + 1 and w = 4 + 1 are stored.
  vu0_add_masked(&ctx, 0x5, 6, 1, one);
  EXPECT_EQ(ctx.vf[6].f[0], 9.0f);
  EXPECT_EQ(ctx.vf[6].f[1], 3.0f);
  EXPECT_EQ(ctx.vf[6].f[2], 9.0f);
  EXPECT_EQ(ctx.vf[6].f[3], 5.0f);

  // The x axis crossed with the y axis must give the z axis; the 7s in w would reveal a stray
  // write.
  ctx.vf[1] = VuVec{{1, 0, 0, 7}};
  ctx.vf[2] = VuVec{{0, 1, 0, 7}};
  vu0_opmula_vf1_vf2(&ctx);
  vu0_opmsub_to_vf1(&ctx);
  EXPECT_EQ(ctx.vf[1].f[0], 0.0f);
  EXPECT_EQ(ctx.vf[1].f[1], 0.0f);
  EXPECT_EQ(ctx.vf[1].f[2], 1.0f);
  EXPECT_EQ(ctx.vf[1].f[3], 7.0f);  // w untouched
}

TEST(Vu0Macro, AccumulateAndTheOptionalSubtract) {
  Ctx ctx;
  ctx.clear();
  ctx.vf[3] = VuVec{{1, 2, 3, 4}};
  ctx.vf[7] = VuVec{{1, 1, 1, 1}};
  const float two[4] = {2, 2, 2, 2};
  vu0_mula(&ctx, 3, two);          // ACC = (2, 4, 6, 8)
  vu0_madda(&ctx, 3, two);         // ACC = (4, 8, 12, 16)
  vu0_madd_vf7_to_vf1(&ctx, two);  // vf1 = ACC + 2
  EXPECT_EQ(ctx.vf[1].f[0], 6.0f);
  EXPECT_EQ(ctx.vf[1].f[3], 18.0f);
  // With enable 0 the mask is ignored and nothing changes. The next call, with enable 1 and mask
  // 0x8, takes 2 from x alone: 6 - 2 = 4, while y stays 8 + 2 = 10.
  vu0_sub_from_vf1_masked_opt(&ctx, 0xF, 0, two);
  EXPECT_EQ(ctx.vf[1].f[0], 6.0f);
  vu0_sub_from_vf1_masked_opt(&ctx, 0x8, 1, two);
  EXPECT_EQ(ctx.vf[1].f[0], 4.0f);
  EXPECT_EQ(ctx.vf[1].f[1], 10.0f);
}

// The operands are chosen so that clamping only the final sum would give other results. In x, 3e38
// * 10 is held to FLT_MAX before 3e38 is taken off; an infinity would have survived the addition
// and ended as FLT_MAX. In y, the product -1e-39 is denormal and counts as zero.
TEST(Vu0Macro, MultiplyAddHoldsTheProductAndTheSumToTheRulesEachOnItsOwn) {
  Ctx ctx;
  ctx.clear();
  ctx.vf[3] = VuVec{{3e38f, 1e-20f, 2.0f, 5.0f}};
  ctx.vu_acc = VuVec{{-3e38f, 2e-38f, 1.0f, 9.0f}};
  const float op[4] = {10.0f, -1e-19f, 3.0f, 4.0f};
  vu0_madd(&ctx, 0xE, 4, 3, op);  // x, y, z
  EXPECT_EQ(float_bits(ctx.vf[4].f[0]), float_bits(3.4028235e38f - 3e38f));  // FLT_MAX, then the sum
  EXPECT_EQ(ctx.vf[4].f[1], 2e-38f);  // the denormal product is zero before it is added
  EXPECT_EQ(ctx.vf[4].f[2], 7.0f);
  EXPECT_EQ(ctx.vf[4].u[3], 0u);  // not in the mask

  // w becomes 9 + 5 * 4 = 29, and x is read back to show that the mask also protects the
  // accumulator.
  vu0_madda_masked(&ctx, 0x1, 3, op);  // w only
  EXPECT_EQ(ctx.vu_acc.f[3], 29.0f);
  EXPECT_EQ(ctx.vu_acc.f[0], -3e38f);
  vu0_mula_masked(&ctx, 0x8, 3, op);
  EXPECT_EQ(ctx.vu_acc.u[0], 0x7F7FFFFFu);
  const float one[4] = {1, 1, 1, 1};
  vu0_adda_masked(&ctx, 0x4, 3, one);
  EXPECT_EQ(ctx.vu_acc.f[1], 1.0f);
  vu0_sub(&ctx, 0xF, 5, 3, op);
  EXPECT_EQ(ctx.vf[5].f[2], -1.0f);
  vu0_mul(&ctx, 0xF, 0, 3, op);  // vf0 stays
  EXPECT_EQ(ctx.vf[0].f[3], 1.0f);
  // The operand is the source register itself, so z is squared: 2 * 2 = 4.
  vu0_mul(&ctx, 0x2, 6, 3, ctx.vf[3].f);
  EXPECT_EQ(ctx.vf[6].f[2], 4.0f);
}

// Compares the branch-free clamp with ps2_clamp_bits for both signs and all 256 exponents. The
// mantissas include zero, which separates infinities from NaNs and zeros from denormals. A change
// to either function must keep the two in step.
TEST(Vu0Macro, TheLaneClampIsTheFloatRule) {
  for (uint32_t sign : {0u, 0x80000000u}) {
    for (uint32_t exponent = 0; exponent < 256; ++exponent) {
      for (uint32_t mantissa : {0u, 1u, 0x400000u, 0x7FFFFFu, 0x123457u}) {
        const uint32_t bits = sign | exponent << 23 | mantissa;
        ASSERT_EQ(vu0_detail::clamp(bits), ps2_clamp_bits(bits)) << std::hex << bits;
      }
    }
  }
}

TEST(Vu0Macro, MaxAndMiniOrderSignAndMagnitude) {
  Ctx ctx;
  ctx.clear();
  // -0 against +0 tells this order from a float comparison, which calls them equal: the keys are
  // -1 and 0, so MAX must return +0 and MINI -0.
  ctx.vf[1].u[0] = 0x80000000u;  // -0
  ctx.vf[1].u[1] = 0x7FC00000u;  // a NaN pattern counts as the largest and is clamped
  ctx.vf[1].f[2] = -5.0f;
  ctx.vf[1].f[3] = 2.0f;
  const float lower[4] = {0.0f, 1.0f, -7.0f, 3.0f};
  vu0_max(&ctx, 0xF, 2, 1, lower);
  EXPECT_EQ(ctx.vf[2].u[0], 0u);
  EXPECT_EQ(ctx.vf[2].u[1], 0x7F7FFFFFu);
  EXPECT_EQ(ctx.vf[2].f[2], -5.0f);
  EXPECT_EQ(ctx.vf[2].f[3], 3.0f);
  vu0_mini(&ctx, 0xF, 2, 1, lower);
  EXPECT_EQ(ctx.vf[2].u[0], 0x80000000u);
  EXPECT_EQ(ctx.vf[2].f[1], 1.0f);
  EXPECT_EQ(ctx.vf[2].f[2], -7.0f);
  EXPECT_EQ(ctx.vf[2].f[3], 2.0f);
}

TEST(Vu0Macro, Mr32DivisionsAndConversions) {
  Ctx ctx;
  ctx.clear();
  // Rotating vf0 moves its constant w of 1 into z, and its x of 0 into w.
  vu0_mr32(&ctx, 0xF, 5, 0);
  EXPECT_EQ(ctx.vf[5].f[2], 1.0f);
  EXPECT_EQ(ctx.vf[5].u[3], 0u);
  vu0_div(&ctx, -1.0f, 0.0f);
  EXPECT_EQ(float_bits(ctx.q), 0xFF7FFFFFu);
  vu0_rsqrt(&ctx, 1.0f, -16.0f);
  EXPECT_EQ(ctx.q, 0.25f);
  vu0_rsqrt(&ctx, 1.0f, 0.0f);
  EXPECT_EQ(float_bits(ctx.q), 0x7F7FFFFFu);

  // Truncation goes toward zero, so 2.9 gives 2 and -2.9 gives -2, not -3.
  ctx.vf[1].f[0] = 2.9f;
  ctx.vf[1].f[1] = -2.9f;
  ctx.vf[1].u[2] = 0xFF800000u;  // -inf saturates low
  ctx.vf[1].u[3] = 0x7F800000u;  // +inf saturates high
  vu0_ftoi0(&ctx, 0xF, 2, 1);
  EXPECT_EQ(ctx.vf[2].u[0], 2u);
  EXPECT_EQ(static_cast<int32_t>(ctx.vf[2].u[1]), -2);
  EXPECT_EQ(ctx.vf[2].u[2], 0x80000000u);
  EXPECT_EQ(ctx.vf[2].u[3], 0x7FFFFFFFu);
  // A NaN of either sign gives the integer indefinite, 0x80000000.
  for (uint32_t nan : {0x7FC00000u, 0x7F800001u, 0xFFC00000u, 0x7FFFFFFFu}) {
    ctx.vf[1].u[0] = nan;
    vu0_ftoi0(&ctx, 0x8, 2, 1);
    EXPECT_EQ(ctx.vf[2].u[0], 0x80000000u) << std::hex << nan;
  }
  // 16777217 is 2^24 + 1, which a float cannot hold, so it rounds to 16777216. The y lane shows
  // that the source is read as a signed integer.
  ctx.vf[1].u[0] = 16777217;
  ctx.vf[1].u[1] = 0x80000000u;
  vu0_itof0(&ctx, 0xC, 3, 1);
  EXPECT_EQ(ctx.vf[3].f[0], 16777216.0f);
  EXPECT_EQ(ctx.vf[3].f[1], -2147483648.0f);
  EXPECT_EQ(ctx.vf[3].u[2], 0u);
}

TEST(SharedStubs, ConstantResultsWriteTheWholeLowDoubleword) {
  Ctx ctx;
  ctx.clear();
  // Starts with every bit set, so that a stub writing only the low word would leave the high ones
  // behind.
  ctx.set_r64(kV0, ~0ull);
  hle_return_zero(&ctx);
  EXPECT_EQ(ctx.r64(kV0), 0u);
  hle_return_two(&ctx);
  EXPECT_EQ(ctx.r64(kV0), 2u);
  guest_return_one(&ctx);
  EXPECT_EQ(ctx.r64(kV0), 1u);
  ctx.set_r64(kV1, 77);
  guest_nop(&ctx);
  EXPECT_EQ(ctx.r64(kV0), 1u);
  EXPECT_EQ(ctx.r64(kV1), 77u);
}

}  // namespace
}  // namespace gm3
