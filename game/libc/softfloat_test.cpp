/*
 * Runs the game's software double routines and its single-precision math functions on the guest
 * context and checks their results against the host's arithmetic or fixed values. Doubles travel
 * as raw 64-bit patterns, so NaN payloads and the sign of zero count in the bit comparisons.
 * Arguments and results share the registers of ctx, so a result has to be read before the next
 * call. Random inputs come from generators with fixed seeds, so a failing case comes back on the
 * next run.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "tests/support/libc_fixture.h"

namespace gm3 {
namespace {

double as_double(uint64_t b) {
  double d;
  std::memcpy(&d, &b, 8);
  return d;
}
uint64_t bits_of(double d) {
  uint64_t b;
  std::memcpy(&b, &d, 8);
  return b;
}

// Double patterns of every class: normals of every size, subnormals, zeros, infinities and
// NaNs (quiet and signalling, both signs), and values next to one another.
std::vector<uint64_t> double_patterns() {
  // The list holds 15 fixed edge patterns and 400 generated ones, and is the same at each call
  // because the generator starts afresh from its seed.
  std::mt19937_64 rng(20240516);
  std::vector<uint64_t> out = {0x0000000000000000ull, 0x8000000000000000ull, 0x7FF0000000000000ull,
                               0xFFF0000000000000ull, 0x7FF8000000000000ull, 0xFFF8000000000001ull,
                               0x7FF0000000000001ull, 0x0000000000000001ull, 0x800FFFFFFFFFFFFFull,
                               0x0010000000000000ull, 0x7FEFFFFFFFFFFFFFull, 0x3FF0000000000000ull,
                               0x3FF0000000000001ull, 0xBFEFFFFFFFFFFFFFull, 0x4024000000000000ull};
  for (int i = 0; i < 400; ++i) {
    const uint64_t r = rng();
    switch (i % 6) {
      case 0: out.push_back(r); break;                                            // any pattern
      case 1: out.push_back(r & 0x800FFFFFFFFFFFFFull); break;                    // subnormal or zero
      case 2: out.push_back((r & 0x800FFFFFFFFFFFFFull) | 0x3FF0000000000000ull); break;  // in [1, 2)
      // The sign bit survives the mask, so negative values of the same magnitudes occur too.
      case 3: out.push_back((r & 0x801FFFFFFFFFFFFFull) | 0x4000000000000000ull); break;  // moderate sizes
      // The mask keeps the sign, the fraction and the lowest exponent bit, so the exponent field
      // is 0x400 or 0x401 and the magnitude lies in [2, 8).
      case 4: out.push_back(r | 0x7FF0000000000000ull); break;                    // infinity or NaN
      // The exponent field runs from 0x3FF - 20 to 0x3FF + 19, giving magnitudes from 2^-20 to
      // just under 2^20. Operands this close in size make sums whose fractions overlap and cancel,
      // which arbitrary patterns seldom do.
      default: out.push_back((r & 0x8000FFFFFFFFFFFFull) | (uint64_t{0x3FF + (r >> 52) % 40 - 20} << 52)); break;
    }
  }
  return out;
}

// With the sign cleared, infinity is the largest pattern that is not a NaN, so an integer compare
// is enough.
bool is_nan(uint64_t b) { return (b & 0x7FFFFFFFFFFFFFFFull) > 0x7FF0000000000000ull; }
// The host's result of a op b, with a NaN operand passed on quiet (the first of two).
template <typename Op>
uint64_t host_result(uint64_t a, uint64_t b, Op op) {
  // The top fraction bit marks a NaN as quiet: 0x7FF0000000000123 becomes 0x7FF8000000000123, its
  // payload kept.
  constexpr uint64_t kQuiet = uint64_t{1} << 51;
  // The choice between two NaNs is made here because hosts differ in which operand they pass on.
  // Testing a before b fixes the rule.
  if (is_nan(a)) return a | kQuiet;
  if (is_nan(b)) return b | kQuiet;
  return bits_of(op(as_double(a), as_double(b)));
}

class LibcSoftDoubleTest : public test::LibcTest {
 protected:
  // a0 and a1 hold the doubles whole, v0 the result whole.
  uint64_t call2(GuestFn fn, uint64_t a, uint64_t b) {
    ctx.set_r64(kA0, a);
    ctx.set_r64(kA1, b);
    // A marker in v0 keeps a routine that writes no result from passing on the value left by the
    // call before.
    ctx.set_r64(kV0, 0x5555555555555555ull);
    call_game(&ctx, fn);
    return ctx.r64(kV0);
  }
};

TEST_F(LibcSoftDoubleTest, ArithmeticIsBitExactAgainstHostDoubles) {
  const std::vector<uint64_t> p = double_patterns();
  std::mt19937 rng(7);
  for (size_t i = 0; i < p.size(); ++i) {
    for (int k = 0; k < 8; ++k) {
      // Each pattern meets eight partners drawn from the same list, so special values also meet
      // one another.
      const uint64_t a = p[i], b = p[(i * 31 + k * 97 + rng()) % p.size()];
      const double x = as_double(a), y = as_double(b);
      SCOPED_TRACE(testing::Message() << std::hex << a << " " << b);
      EXPECT_EQ(call2(game::dpadd, a, b), host_result(a, b, [](double u, double v) { return u + v; }));
      EXPECT_EQ(call2(game::dpsub, a, b), host_result(a, b, [](double u, double v) { return u - v; }));
      EXPECT_EQ(call2(game::dpmul, a, b), host_result(a, b, [](double u, double v) { return u * v; }));
      EXPECT_EQ(call2(game::dpdiv, a, b), host_result(a, b, [](double u, double v) { return u / v; }));
      const int64_t expected = x < y ? -1 : x == y ? 0 : 1;  // unordered counts as above
      // The whole register is compared, so -1 has to arrive sign-extended to 64 bits.
      EXPECT_EQ(static_cast<int64_t>(call2(game::dpcmp, a, b)), expected);
    }
  }
}

TEST_F(LibcSoftDoubleTest, NaNsPassThroughQuietAndInvalidOperationsGiveTheDefaultNaN) {
  const uint64_t signalling = 0x7FF0000000000123ull, quiet = 0xFFF8000000000456ull;
  EXPECT_EQ(call2(game::dpadd, signalling, quiet), 0x7FF8000000000123ull);
  // The first operand is already quiet, so it comes back unchanged, negative sign included.
  EXPECT_EQ(call2(game::dpmul, quiet, signalling), quiet);
  EXPECT_EQ(call2(game::dpdiv, bits_of(1.0), signalling), 0x7FF8000000000123ull);
  const double inf = std::numeric_limits<double>::infinity();
  // Being volatile, zero makes the host compute the invalid operations at run time; a constant
  // folded by the compiler could be a NaN of another sign.
  volatile double zero = 0.0;
  EXPECT_EQ(call2(game::dpsub, bits_of(inf), bits_of(inf)), bits_of(inf - (inf + zero)));
  EXPECT_EQ(call2(game::dpdiv, bits_of(0.0), bits_of(0.0)), bits_of(zero / zero));
  EXPECT_EQ(call2(game::dpmul, bits_of(0.0), bits_of(inf)), bits_of(zero * inf));
}

TEST_F(LibcSoftDoubleTest, ComparisonOfSpecialValues) {
  EXPECT_EQ(call2(game::dpcmp, bits_of(0.0), bits_of(-0.0)), 0u);
  EXPECT_EQ(static_cast<int64_t>(call2(game::dpcmp, bits_of(-1.0), bits_of(1.0))), -1);
  EXPECT_EQ(call2(game::dpcmp, bits_of(std::nan("")), bits_of(1.0)), 1u);
  EXPECT_EQ(call2(game::dpcmp, bits_of(1.0), bits_of(std::nan(""))), 1u);
  EXPECT_EQ(static_cast<int64_t>(call2(game::dpcmp, 0xFFF0000000000000ull, bits_of(-1e308))), -1);
}

TEST_F(LibcSoftDoubleTest, ConversionsBetweenFloatAndDouble) {
  std::mt19937 rng(3);
  for (int i = 0; i < 2000; ++i) {
    uint32_t f = rng();
    // Clearing the exponent field leaves the sign and fraction; a zero fraction gives a signed
    // zero.
    if (i % 4 == 1) f &= 0x807FFFFFu;  // subnormals
    if (i % 4 == 2) f |= 0x7F800000u;  // infinities and NaNs
    // The raw bits go straight into the argument register, so no host float operation can quiet a
    // signalling NaN on the way.
    ctx.fpr[12] = f;
    call_game(&ctx, game::fptodp);
    EXPECT_EQ(ctx.r64(kV0), bits_of(static_cast<double>(bits_float(f)))) << std::hex << f;
  }
  for (uint64_t d : double_patterns()) {
    ctx.set_r64(kA0, d);
    call_game(&ctx, game::dptofp);
    EXPECT_EQ(ctx.fpr[0], float_bits(static_cast<float>(as_double(d)))) << std::hex << d;
  }
}

TEST_F(LibcSoftDoubleTest, ConversionToIntegersTruncatesTowardZero) {
  // The expected values are written out because a C++ cast of a NaN or an out-of-range double is
  // undefined. Out-of-range inputs saturate, NaN gives 0, and negative inputs give 0 unsigned:
  // -1.9999 reads as -1 and 0.
  const struct {
    double in;
    int64_t fix;
    uint64_t fixuns;
  } cases[] = {
      {0.0, 0, 0},
      {-0.0, 0, 0},
      {0.75, 0, 0},
      {1.9999, 1, 1},
      {-1.9999, -1, 0},
      {-0.5, 0, 0},
      {1e15 + 0.5, 1000000000000000, 1000000000000000},
      {4503599627370497.0, 4503599627370497, 4503599627370497},
      {0x1p62, int64_t{1} << 62, uint64_t{1} << 62},
      {-0x1p63, INT64_MIN, 0},
      {0x1p63, INT64_MAX, uint64_t{1} << 63},      // just out of the signed range
      {0x1p64 - 2048, INT64_MAX, 0xFFFFFFFFFFFFF800ull},
      {0x1p64, INT64_MAX, UINT64_MAX},
      {1e300, INT64_MAX, UINT64_MAX},
      {-1e300, INT64_MIN, 0},
      {std::numeric_limits<double>::infinity(), INT64_MAX, UINT64_MAX},
      {-std::numeric_limits<double>::infinity(), INT64_MIN, 0},
      {std::nan(""), 0, 0},
      {5e-324, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<int64_t>(call2(game::__fixdfdi, bits_of(c.in), 0)), c.fix) << c.in;
    EXPECT_EQ(call2(game::__fixunsdfdi, bits_of(c.in), 0), c.fixuns) << c.in;
  }
}

// The movie clock's steps: a count through single, then double precision, times 1.25 / 4096,
// truncated: the routines chained as the game chains them.
TEST_F(LibcSoftDoubleTest, ChainedAsTheGameUsesThem) {
  // 16777217 does not fit a float's 24-bit significand and becomes 16777216, so the expected value
  // below passes through float as well. For 123456 the product is 37.67..., which truncates to 37,
  // and -123456 gives -37.
  for (int32_t d : {0, 1, 4096, 123456, -123456, 16777217, 2147483647}) {
    ctx.set_f(12, static_cast<float>(d));
    call_game(&ctx, game::fptodp);
    const uint64_t wide = ctx.r64(kV0);
    const uint64_t product = call2(game::dpmul, wide, bits_of(1.25 / 4096));
    const int64_t ticks = static_cast<int64_t>(call2(game::__fixdfdi, product, 0));
    EXPECT_EQ(ticks, static_cast<int64_t>(static_cast<double>(static_cast<float>(d)) * (1.25 / 4096))) << d;
  }
}

class LibcMathTest : public test::LibcTest {
 protected:
  float call_f(GuestFn fn, float x) {
    ctx.set_f(12, x);
    call_game(&ctx, fn);
    return ctx.f(0);
  }
  // Distance in units in the last place.
  static int64_t ulps(float a, float b) {
    // Neighbouring floats of one sign have consecutive patterns, so 0x3F800000 and 0x3F800001 are
    // 1 apart. Widening to 64 bits first keeps the subtraction from overflowing. Values of
    // opposite sign come out far apart, even 0.0 and -0.0.
    return std::llabs(int64_t{static_cast<int32_t>(float_bits(a))} - static_cast<int32_t>(float_bits(b)));
  }
};

TEST_F(LibcMathTest, ExactValuesAtTheEnds) {
  EXPECT_EQ(float_bits(call_f(game::acosf, 1.0f)), 0u);
  EXPECT_EQ(float_bits(call_f(game::acosf, -1.0f)), 0x40490FDBu);  // pi
  EXPECT_EQ(float_bits(call_f(game::acosf, 0.0f)), 0x3FC90FDBu);   // pi / 2
  // The largest finite float stands in for infinity: its arctangent already rounds to pi / 2.
  EXPECT_EQ(float_bits(call_f(game::atanf, bits_float(0x7F7FFFFFu))), 0x3FC90FDBu);
  EXPECT_EQ(float_bits(call_f(game::atanf, bits_float(0xFF7FFFFFu))), 0xBFC90FDBu);
  EXPECT_EQ(float_bits(call_f(game::atanf, 1.0f)), 0x3F490FDBu);   // pi / 4
  // Compared as floats, so a zero of either sign passes, unlike the bit comparison for acosf
  // above.
  EXPECT_EQ(call_f(game::sinf, 0.0f), 0.0f);
  EXPECT_EQ(call_f(game::cosf, 0.0f), 1.0f);
  // Beyond the domain: what the console's 0/0 gives.
  EXPECT_EQ(float_bits(call_f(game::acosf, 2.0f)), 0x7F7FFFFFu);
}

TEST_F(LibcMathTest, WithinOneUlpOfTheHostAcrossTheirRange) {
  std::mt19937 rng(11);
  // acosf gets only inputs from its domain; the other three take the wide range, which covers many
  // periods of sinf and cosf.
  std::uniform_real_distribution<float> unit(-1.0f, 1.0f), wide(-100.0f, 100.0f);
  for (int i = 0; i < 5000; ++i) {
    const float u = unit(rng), w = wide(rng);
    EXPECT_LE(ulps(call_f(game::acosf, u), std::acos(u)), 1) << u;
    EXPECT_LE(ulps(call_f(game::atanf, w), std::atan(w)), 1) << w;
    EXPECT_LE(ulps(call_f(game::sinf, w), std::sin(w)), 1) << w;
    EXPECT_LE(ulps(call_f(game::cosf, w), std::cos(w)), 1) << w;
  }
}

}  // namespace
}  // namespace gm3
