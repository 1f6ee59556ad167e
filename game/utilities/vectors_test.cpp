/*
 * Calls the vector and angle functions through the guest registers and compares most results bit
 * for bit, so a change in the order or rounding of a float step shows up. The inner product, arc
 * cosine and arc tangent are replaced by doubles, which also record their calls; the tests read
 * those records to see which helper ran and with what arguments. Inputs are written to guest
 * memory or float registers first, then f0_of or v0_of makes the call and returns the result
 * register. Several tests also check that the inputs are left unwritten and that the guest stack
 * pointer comes back to its start.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "game/functions.h"
#include "game/utilities/utilities.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/vector_doubles.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kU = 0x01950000, kW = 0x01950010, kWords = 0x01950040;
constexpr uint32_t kNegZero = 0x80000000u, kFltMax = 0x7F7FFFFFu;

uint32_t B(float f) { return float_bits(f); }

class VectorHelpers : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    test::stub_inner_product(doubles);
    test::stub_ah_acos(doubles);
    // The expected angles below are built with std::atan too, so their bits can be compared
    // exactly.
    doubles.stub("atanf", [](Ctx* c, test::RecordedCall&) { c->set_f(0, std::atan(c->f(12))); });
  }
  // Takes raw words so that a test can place -0.0, which asRadianByO tells apart from 0.0.
  void put(GuestAddr a, uint32_t x, uint32_t y, uint32_t z, uint32_t w = 0) {
    mem_write32(a, x);
    mem_write32(a + 4, y);
    mem_write32(a + 8, z);
    mem_write32(a + 12, w);
  }
  void putf(GuestAddr a, float x, float y, float z, float w = 0) { put(a, B(x), B(y), B(z), B(w)); }
  // Leaves f12 and f13 as the test set them, for the functions that take floats. The stack check
  // catches a work frame that was not released.
  uint32_t f0_of(GuestFn fn, uint32_t a0 = 0, uint32_t a1 = 0) {
    ctx.set_a0(a0);
    ctx.set_a1(a1);
    call_game(&ctx, fn);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return ctx.fpr[0];
  }
  int32_t v0_of(GuestFn fn, uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
    call_game_args(&ctx, fn, a0, a1, a2, a3);
    return ctx.v0_s32();
  }

  test::GameDoubles doubles;
};

TEST_F(VectorHelpers, TrueLengthsAreTheReciprocalOfTheReciprocalRoot) {
  // For the zero vector the reciprocal root is the largest float, and 1 divided by that is a
  // denormal, which the rules turn into 0.
  const struct {
    float x, y, z;
    uint32_t length;
  } cases[] = {
      {3, 4, 0, B(5.0f)},
      {2, 3, 6, 0x40DFFFFF},  // 6.9999995, not 7.0
      {1, 1, 1, 0x3FDDB3D8},  // a square root gives ...D7
      {0, 0, 0, 0},
      {-3, 0, -4, B(5.0f)},
  };
  for (const auto& c : cases) {
    // The w of 123 must not count towards the length.
    putf(kU, c.x, c.y, c.z, 123.0f);
    EXPECT_EQ(f0_of(asVectorLength3D, kU), c.length) << c.x << " " << c.y << " " << c.z;
    putf(kW, 1.0f, 1.0f, 1.0f);
    // Both points are shifted by (1, 1, 1), so their difference is the case's own vector and the
    // same length is due.
    putf(kU, c.x + 1.0f, c.y + 1.0f, c.z + 1.0f);
    EXPECT_EQ(f0_of(asVectorDistance2, kU, kW), c.length);
    // Only z of the seed may count: its x and y of 9 must be replaced by f12 and f13, and its w
    // ignored.
    putf(kLengthSeedVector, 9.0f, 9.0f, c.z, 9.0f);
    ctx.set_f(12, c.x);
    ctx.set_f(13, c.y);
    EXPECT_EQ(f0_of(asVectorLength2D), c.length);
  }
  // These three sum the squares themselves; only the squared forms go through the inner product
  // call.
  EXPECT_TRUE(doubles.calls_of("gaInnerProductXYZ").empty());
  putf(kU, 2, 3, 6, 123.0f);
  f0_of(asVectorLength3D, kU);
  EXPECT_EQ(mem_read_f32(kU + 8), 6.0f);  // the input is not written
  EXPECT_EQ(mem_read_f32(kU + 12), 123.0f);
}

TEST_F(VectorHelpers, SquaredMembersReturnTheInnerProduct) {
  putf(kU, 3, 4, 0);
  EXPECT_EQ(f0_of(asVectorLength, kU), B(25.0f));
  EXPECT_EQ(doubles.calls_of("gaInnerProductXYZ")[0].a[0], kU);
  putf(kU, 4, 0, 0);
  putf(kW, 1, 0, 0);
  EXPECT_EQ(f0_of(asVectorDistance, kU, kW), B(9.0f));
  // The root is taken of the magnitude, so -16 gives 4 and not an error value.
  ctx.set_f(12, -16.0f);
  EXPECT_EQ(f0_of(asVectorLength1D), B(4.0f));
  ctx.set_f(12, 0.0f);
  EXPECT_EQ(f0_of(asVectorLength1D), 0u);
}

TEST_F(VectorHelpers, AbsoluteValues) {
  const struct {
    uint32_t in, out;
  } ints[] = {{5, 5}, {static_cast<uint32_t>(-7), 7}, {0, 0}, {0x80000000u, 0x80000000u}, {0x7FFFFFFF, 0x7FFFFFFF}};
  for (const auto& c : ints) {
    EXPECT_EQ(static_cast<uint32_t>(v0_of(absi, c.in)), c.out) << c.in;
    // A stale value that no case expects, so a missing write of the magnitude is noticed.
    mem_write32(kWords, 0xDEAD);
    v0_of(AbsSignI32, c.in, kWords, kWords + 4);
    EXPECT_EQ(mem_read32(kWords), c.out);
    const int32_t n = static_cast<int32_t>(c.in);
    EXPECT_EQ(static_cast<int32_t>(mem_read32(kWords + 4)), n > 0 ? 1 : n < 0 ? -1 : 0);
  }
  v0_of(AbsSignI32, static_cast<uint32_t>(-7), kWords, kWords);  // the sign is written last
  EXPECT_EQ(static_cast<int32_t>(mem_read32(kWords)), -1);

  // Only values below 0.0 are changed, so -0.0 and both NaNs come back as they were. Minus
  // infinity becomes plus infinity and is held to the largest float; 0x80000001 becomes the
  // denormal 0x00000001 and is held to 0.
  const struct {
    uint32_t in, out;
  } floats[] = {{B(-2.5f), B(2.5f)},   {B(2.5f), B(2.5f)},          {kNegZero, kNegZero},
                {0xFF800000u, kFltMax}, {0xFFC00000u, 0xFFC00000u},     {0x7FC00000u, 0x7FC00000u},
                {0x80000001u, 0u}};
  for (const auto& c : floats) {
    ctx.fpr[12] = c.in;
    EXPECT_EQ(f0_of(absf), c.out) << std::hex << c.in;
  }
}

// The raw difference is corrected once by 65536: 0x10 - 0xFFF0 is -65504, which becomes 32.
// Exactly 32768 and -32768 are both left alone, while 0x8001 - 0 is 32769 and becomes -32767. Only
// the low 16 bits count, so 0x12345 acts as 0x2345.
TEST_F(VectorHelpers, AngleDifferencesWrapIntoHalfATurn) {
  const struct {
    uint32_t a, b;
    int32_t d;
  } cases[] = {{0x8000, 0, 32768}, {0, 0x8000, -32768}, {0x10, 0xFFF0, 32}, {0xFFF0, 0x10, -32},
               {0x12345, 0, 0x2345}, {0x8001, 0, -32767}, {0, 0x8001, 32767}, {5, 5, 0}};
  for (const auto& c : cases) EXPECT_EQ(v0_of(asISubRotate16, c.a, c.b), c.d) << c.a << " " << c.b;
}

TEST_F(VectorHelpers, DirectionAnglesGoBySignBits) {
  const float kPi = bits_float(0x40490FDB);
  // A word of -0.0 is neither zero nor positive here: P = 0 with Q = -0.0 gives three halves of
  // pi, and P = 1 with Q = -0.0 gives 2 pi - 0, a whole turn.
  const struct {
    uint32_t p, q;
    uint32_t axis;
    uint32_t rad;
  } cases[] = {
      {B(1), B(1), 2, B(std::atan(1.0f))},
      {0, B(-1), 2, 0x4096CBE4},
      {0, kNegZero, 2, 0x4096CBE4},
      {0, 0, 2, 0},
      {0, B(3), 2, 0x3FC90FDB},
      {kNegZero, B(1), 2, 0x3FC90FDB},  // pi - atanf(+max)
      {B(1), kNegZero, 2, 0x40C90FDB},
      {B(-1), 0, 2, B(kPi)},
      {B(-1), B(-1), 2, B(std::atan(1.0f) + kPi)},
      {B(1), B(-1), 2, B(bits_float(0x40C90FDB) - std::atan(1.0f))},
      {B(1), B(1), 3, 0},
  };
  for (const auto& c : cases) {
    put(kU, c.p, c.q, B(9.0f));  // axis 2: P = x, Q = y
    EXPECT_EQ(f0_of(asRadianByO, kU, c.axis), c.rad) << std::hex << c.p << " " << c.q;
  }
  // The other axis codes take (y, z) and (z, x).
  put(kU, B(5), B(2), kNegZero);
  // P is y = 2 and Q is z = -0.0, so the sign bit of Q leads to 2 pi - atanf(0).
  EXPECT_EQ(f0_of(asRadianByO, kU, 0), 0x40C90FDBu);
  // P is z = -0.0 and Q is x = 5: the quotient is the largest float, and pi less its arc tangent
  // is half pi.
  EXPECT_EQ(f0_of(asRadianByO, kU, 1), 0x3FC90FDBu);
}

TEST_F(VectorHelpers, SignedAnglesBetweenVectors) {
  // A whole turn is 65536. In the first case the cross product's y is 0*0 - 1*1 = -1, so the
  // quarter turn is negative; swapping the vectors makes it positive. Opposite vectors have a zero
  // cross product, which counts as not positive and gives -32768.
  const struct {
    float u[3], w[3];
    uint32_t axis;
    int32_t angle;
  } cases[] = {
      {{1, 0, 0}, {0, 0, 1}, 1, -16384},
      {{0, 0, 1}, {1, 0, 0}, 1, 16384},
      {{1, 0, 0}, {1, 0, 0}, 1, 0},
      {{1, 5, 0}, {0, -3, 1}, 1, -16384},  // y is projected out
      {{1, 0, 0}, {-1, 0, 0}, 1, -32768},
      {{1, 0, 0}, {0, 1, 0}, 2, 16384},
      {{1, 0, 0}, {0, 1, 0}, 5, -16384},  // no projection, no positive component
  };
  for (const auto& c : cases) {
    putf(kU, c.u[0], c.u[1], c.u[2], 7.0f);
    putf(kW, c.w[0], c.w[1], c.w[2], 7.0f);
    EXPECT_EQ(v0_of(asRadianByVectors, kU, kW, c.axis), c.angle) << c.axis;
    // The projection zeroes the field in stack copies, so the caller's y must survive.
    EXPECT_EQ(mem_read_f32(kU + 4), c.u[1]);
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
  // A zero projection divides by zero: ahAcos gets the largest float.
  putf(kU, 0, 1, 0);
  putf(kW, 0, 2, 0);
  // Drops the loop's records, so that index 0 below is the call made here.
  doubles.clear_calls();
  EXPECT_EQ(v0_of(asRadianByVectors, kU, kW, 1), 0);
  EXPECT_EQ(doubles.calls_of("ahAcos")[0].extra[0], kFltMax);
}

TEST_F(VectorHelpers, TurnsTowardAPositionAreNegated) {
  // Ones at indices 0, 5, 10 and 15 make an identity matrix, whose row 2 is (0, 0, 1).
  for (uint32_t i = 0; i < 16; ++i) mem_write_f32(kReferenceMatrix + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
  doubles.stub("gaSetRotMatrixY", [](Ctx* c, test::RecordedCall&) {
    for (uint32_t i = 0; i < 16; ++i) mem_write_f32(c->a0() + 4 * i, i % 5 == 0 ? 1.0f : 0.0f);
  });
  putf(kU, 3, 7, 2, 1);
  putf(kW, 2, 1, 2, 1);  // p - q = (1, 6, 0)
  // With y projected out, (0, 0, 1) to (1, 0, 0) about y is +16384, and the function negates it.
  EXPECT_EQ(v0_of(asRadianByPositions_Rorate, kU, kW, 0x1234, 1), -16384);
  ASSERT_EQ(doubles.calls_of("gaSetRotMatrixY").size(), 1u);
  EXPECT_EQ(doubles.calls_of("gaSetRotMatrixY")[0].a[1], 0x1234u);
  // Axis 2 keeps the reference matrix: row 2 (0, 0, 1) against (1, 6, 0) about z.
  doubles.clear_calls();
  // Zeroing z leaves nothing of row 2, so the angle comes from a zero-length vector and is 0.
  EXPECT_EQ(v0_of(asRadianByPositions_Rorate, kU, kW, 0x1234, 2), 0);
  EXPECT_TRUE(doubles.calls_of("gaSetRotMatrixY").empty());
  EXPECT_EQ(mem_read_f32(kU), 3.0f);
}

}  // namespace
}  // namespace gm3::game
