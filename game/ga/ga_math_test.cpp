/*
 * Runs the matrix and vector routines on an emulated context and checks the guest memory and VU0
 * registers they leave, mostly as raw words, so that a wrong zero sign, a skipped clamp or a
 * changed rounding shows. A test puts its operands at fixed guest addresses, loads the argument
 * registers, calls through the fixture and compares the result with reference arithmetic that
 * works step by step on bit patterns. Where the order of calls matters, doubles replace the inner
 * routines and record their arguments. The batch tests first write micro routines into VU0 memory
 * and also bound the work a call may take. A closing table runs the routines one by one and checks
 * which VU0 registers they leave alone.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/ga/ga_types.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/core/support.h"
#include "runtime/graphics/vu.h"
#include "tests/support/ga_math_reference.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/cont_mul_routines.h"
#include "tests/support/vu_asm.h"

namespace gm3::game {
namespace {

using namespace ga_test;

// The operand slots lie 0x100 bytes apart, room for four matrices or sixteen vectors each. A test
// that writes more than 256 bytes from kOut would run into kIn.
constexpr GuestAddr kOut = 0x00100000;
constexpr GuestAddr kIn = 0x00100100;
constexpr GuestAddr kSecond = 0x00100200;
constexpr GuestAddr kAngles = 0x00100300;

// Shared fixture: one context is used for all calls of a test, so registers and guest memory carry
// over from one call to the next unless the test sets them again.
class GaMathTest : public test::GuestCallTest {
 protected:
  void run(GuestFn fn) { call_game(&ctx, fn); }
  // Sets all four argument registers each time, unnamed ones to 0. The routines themselves change
  // a0 to a2 (a rotation leaves the arguments of its last product there), so a test calls this
  // again before it runs the next routine.
  void args(uint32_t a0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
    ctx.set_a0(a0);
    ctx.set_a1(a1);
    ctx.set_a2(a2);
    ctx.set_a3(a3);
  }
  // Leaves the matrix in kOut and returns a copy. Several calls in a row therefore give
  // independent matrices, but whatever lay in kOut before is lost.
  Mat build(GuestFn builder, uint32_t angle) {
    args(kOut, angle);
    run(builder);
    return get_mat(kOut);
  }
  // Raw words, not floats: compared as floats, -0 would equal +0 and a NaN would not equal itself.
  Vec vf(int n) const { return {ctx.vf[n].u[0], ctx.vf[n].u[1], ctx.vf[n].u[2], ctx.vf[n].u[3]}; }
  // gaInnerProductXYZ of a and b beside the register steps MUL.xyz vf1, vf1, vf2, ADD.x vf1,
  // vf1, vf1y and ADD.x vf1, vf1, vf1z: whether vf1, vf2 and f0 come out the same.
  ::testing::AssertionResult inner_product_is_its_steps(const Vec& a, const Vec& b) {
    // Field masks with x = 8, y = 4, z = 2 and w = 1, so 14 is x, y and z. The w field of vf1 is
    // never written by the steps and must still be a.w at the end.
    constexpr int kX = 8, kXyz = 14;
    put_vec(kIn, a);
    put_vec(kSecond, b);
    // A second context with registers of its own. Guest memory is shared, so both ways load the
    // same two vectors.
    Ctx ref;
    ref.clear();
    ref.vf[1] = load_fvector(kIn);
    ref.vf[2] = load_fvector(kSecond);
    vu0_mul(&ref, kXyz, 1, 1, ref.vf[2].f);
    vu0_add_masked(&ref, kX, 1, 1, Vu0Bc(ref.vf[1].f[1]).f);
    vu0_add_masked(&ref, kX, 1, 1, Vu0Bc(ref.vf[1].f[2]).f);
    args(kIn, kSecond);
    run(gaInnerProductXYZ);
    const Vec steps{ref.vf[1].u[0], ref.vf[1].u[1], ref.vf[1].u[2], ref.vf[1].u[3]};
    // f0 is compared with the x field of vf1, where the second addition leaves the sum. vf2 must
    // be b in full, its w included.
    if (vf(1) == steps && vf(2) == b && ctx.fpr[0] == ref.vf[1].u[0]) return ::testing::AssertionSuccess();
    auto fields = [](const Vec& v) {
      char text[48];
      std::snprintf(text, sizeof text, "%08X %08X %08X %08X", v[0], v[1], v[2], v[3]);
      return std::string(text);
    };
    return ::testing::AssertionFailure() << "vf1 " << fields(vf(1)) << " against the steps' " << fields(steps) << ", vf2 "
                                         << fields(vf(2)) << ", f0 " << ctx.fpr[0];
  }
};

// ---- the table rows ----------------------------------------------------------------

TEST_F(GaMathTest, RoutinesWithKnownAddressesAreInTheBuiltTable) {
  struct Row {
    uint32_t addr;
    GuestFn fn;
    const char* name;
  };
  const Row rows[] = {
      {0x018A6BA0, gaSetRotMatrixX, "gaSetRotMatrixX"},
      {0x018A6BFC, gaSetRotMatrixX_018A6BFC, "gaSetRotMatrixX+0x5C"},
      {0x018A6C10, gaSetRotMatrixY, "gaSetRotMatrixY"},
      {0x018A6C70, gaSetRotMatrixZ, "gaSetRotMatrixZ"},
      {0x018A7780, gaInnerProductXYZ, "gaInnerProductXYZ"},
      {0x018A77D0, gaNormalizeVector2XYZ, "gaNormalizeVector2XYZ"},
      {0x018A7804, asm_018A7804, "asm"},
      {0x018A7900, gaMulMatrix, "gaMulMatrix"},
      {0x018A7B50, gaInversMatrix, "gaInversMatrix"},
      {0x018A7C60, gaRotMatrixX, "gaRotMatrixX"},
  };
  for (const Row& r : rows) {
    // Without this flag an address missing from the table would pass unnoticed, as the loop below
    // would find nothing to compare.
    bool found = false;
    for (const GuestFunction& f : build_time_function_rows()) {
      if (f.guest_addr != r.addr) continue;
      found = true;
      EXPECT_EQ(f.fn, r.fn) << r.name;
      EXPECT_STREQ(f.name, r.name);
    }
    EXPECT_TRUE(found) << r.name;
  }
  // The store tail is reached by its address as the Y and Z builders' jump reaches it.
  install_guest_function_table({build_time_function_rows().begin(), build_time_function_rows().end()});
  // A marker in a register that the tail merely stores. vf5 becomes row 2, so the marker must turn
  // up at element [2][0] when the call goes by address.
  ctx.vf[5].u[0] = 0x12345678u;
  args(kOut);
  call_guest(&ctx, 0x018A6BFC);
  EXPECT_EQ(get_mat(kOut)[2][0], 0x12345678u);
}

// ---- sine and cosine ---------------------------------------------------------------

TEST_F(GaMathTest, SinCosReadsTheNearestEntryBitForBit) {
  // The entry number sits in the low bits of both words, so a result tells which entry was read
  // and whether sine and cosine were exchanged.
  for (uint32_t i = 0; i < kGaSinCosEntries; ++i) put_sincos_entry(i, 0x3E000000u | i, 0xBF000000u | i);
  put_sincos_entry(16383, 0x7FC00001u, 0x00000001u);  // stored as they are, not as floats
  struct Case {
    uint32_t angle, entry;
  };
  // The expected entries follow ((angle + 2) mod 65536) / 4, rounded down. Angle 5 gives 7 / 4 = 1
  // and angle 6 gives 8 / 4 = 2; 65533 gives 65535 / 4 = 16383, while 65534 wraps to 0. Bits above
  // the low sixteen have no effect.
  const Case cases[] = {
      {65534, 0},
      {65535, 0},
      {0, 0},
      {1, 0},
      {2, 1},
      {5, 1},
      {6, 2},
      {16384, 4096},
      {65533, 16383},
      {65536 + 2, 1},
      {65536 * 3 + 6, 2},
      {0xFFFFFFFEu, 0},
      {0xFFFFFFFFu, 0},
      {0x80000000u + 16384, 4096},
  };
  for (const Case& c : cases) {
    args(kOut, kOut + 4, c.angle);
    // A marker in the word behind the two outputs: a store wider than 32 bits at the cosine would
    // destroy it.
    mem_write32(kOut + 8, 0xA5A5A5A5u);
    run(gaSinCos);
    const uint32_t s = c.entry == 16383 ? 0x7FC00001u : 0x3E000000u | c.entry;
    const uint32_t co = c.entry == 16383 ? 0x00000001u : 0xBF000000u | c.entry;
    EXPECT_EQ(mem_read32(kOut), s) << c.angle;
    EXPECT_EQ(mem_read32(kOut + 4), co) << c.angle;
    EXPECT_EQ(mem_read32(kOut + 8), 0xA5A5A5A5u);
  }
}

// ---- rotation builders -------------------------------------------------------------

struct BuilderCase {
  const char* name;
  GuestFn fn;
  int c0r, c0c, sr, sc, nsr, nsc, c1r, c1c;  // where c, s, -s and c go
};
// Row and column of c, s, -s and c. A vector is multiplied from the left, so row r is the image of
// axis r: for Z, row 0 = (c, s, 0, 0) says that +X turns towards +Y. In all three builders s
// stands above the diagonal and -s below it.
const BuilderCase kBuilders[] = {
    {"X", gaSetRotMatrixX, 1, 1, 1, 2, 2, 1, 2, 2},
    {"Y", gaSetRotMatrixY, 0, 0, 0, 2, 2, 0, 2, 2},
    {"Z", gaSetRotMatrixZ, 0, 0, 0, 1, 1, 0, 1, 1},
};

TEST_F(GaMathTest, BuildersPutSineAndCosineInTheirPlaces) {
  fill_sincos_table();
  for (const BuilderCase& b : kBuilders) {
    // Angle 2 is the first to leave entry 0 and 65533 the last before the wrap back to it. 65536 +
    // 1000 must give the same matrix as 1000, entry 250.
    for (uint32_t angle : {2u, 1000u, 16384u, 40000u, 65533u, 65536u + 1000u}) {
      // Nines in all sixteen words, so an element the builder fails to write cannot pass for a 0
      // or a 1 of the identity.
      put_mat(kOut, Mat{vecf(9, 9, 9, 9), vecf(9, 9, 9, 9), vecf(9, 9, 9, 9), vecf(9, 9, 9, 9)});
      const uint32_t index = ga_sincos_index(angle);
      // The expected words come straight from guest memory: eight bytes an entry, the sine first
      // and the cosine four bytes after it.
      const uint32_t s = mem_read32(kGaSinCosTable + 8 * index), c = mem_read32(kGaSinCosTable + 8 * index + 4);
      Mat expected = identity();
      expected[b.c0r][b.c0c] = c;
      expected[b.sr][b.sc] = s;
      // The sign bit is flipped rather than the value subtracted from zero, which matters for a
      // zero sine.
      expected[b.nsr][b.nsc] = s ^ 0x80000000u;
      expected[b.c1r][b.c1c] = c;
      EXPECT_EQ(build(b.fn, angle), expected) << b.name << " " << angle;
      EXPECT_EQ(vf(5), vecf(0, 0, 1, 0)) << b.name;
      EXPECT_EQ(vf(6), vecf(0, 1, 0, 0)) << b.name;
      EXPECT_EQ(vf(7), vecf(1, 0, 0, 0)) << b.name;
    }
  }
}

TEST_F(GaMathTest, BuildersStoreTheExactIdentityAtIndexZeroWithoutTheTable) {
  put_sincos_entry(0, 0x7FC00000u, 0xFFFFFFFFu);  // poison: any read would show
  for (const BuilderCase& b : kBuilders) {
    // These five angles all select entry 0: 65534 is the lowest that wraps to it and 1 the highest
    // before entry 1 begins. An exact identity keeps products with an unrotated axis free of
    // rounding.
    for (uint32_t angle : {65534u, 65535u, 0u, 1u, 65536u}) {
      put_mat(kOut, Mat{vecf(9, 9, 9, 9), vecf(9, 9, 9, 9), vecf(9, 9, 9, 9), vecf(9, 9, 9, 9)});
      EXPECT_EQ(build(b.fn, angle), identity()) << b.name << " " << angle;
      EXPECT_EQ(vf(7), vecf(1, 0, 0, 0));
    }
  }
}

TEST_F(GaMathTest, YAndZStoreTheIdentityThroughTheSharedTailAndXItself) {
  test::GameDoubles doubles;
  // With the tail stubbed, a builder that relies on it stores nothing. X must therefore still
  // produce the identity by itself, while Y and Z show one recorded call with the out address in
  // a0.
  doubles.stub("gaSetRotMatrixX+0x5C");
  for (const BuilderCase& b : kBuilders) {
    doubles.clear_calls();
    args(kOut, 0);
    run(b.fn);
    if (b.fn == gaSetRotMatrixX) {
      EXPECT_TRUE(doubles.calls().empty());
      EXPECT_EQ(get_mat(kOut), identity());
    } else {
      ASSERT_EQ(doubles.names(), std::vector<std::string>{"gaSetRotMatrixX+0x5C"}) << b.name;
      EXPECT_EQ(doubles.calls()[0].a[0], kOut);
    }
  }
  doubles.clear_calls();
  // Angle 100 selects entry 25, so the builder writes the matrix itself and must not go through
  // the tail. The contents of the table do not matter here, as only the calls are looked at.
  args(kOut, 100);
  run(gaSetRotMatrixY);
  EXPECT_TRUE(doubles.calls().empty());
}

TEST_F(GaMathTest, SharedTailStoresTheFourRegistersAsRows) {
  // One marker in each of the three registers, in different fields, so that exchanged rows would
  // show. The rows are stored in falling register order: vf7, vf6 and vf5 become rows 0 to 2, and
  // vf0 becomes row 3.
  ctx.vf[5].u[0] = 0x11111111u;
  ctx.vf[6].u[1] = 0x22222222u;
  ctx.vf[7].u[2] = 0x33333333u;
  args(kOut + 7);  // a quadword store ignores the low four bits
  run(gaSetRotMatrixX_018A6BFC);
  EXPECT_EQ(get_mat(kOut), (Mat{vf(7), vf(6), vf(5), vf(0)}));
}

TEST_F(GaMathTest, APositiveZeroSineGivesANegativeZero) {
  // Entry 3 is reached by angle 12, as 14 / 4 = 3. Its sine is +0, and flipping the sign bit makes
  // -0 at [1][0]; computing 0 - 0 would give +0 there.
  put_sincos_entry(3, 0x00000000u, 0x3F800000u);
  const Mat m = build(gaSetRotMatrixZ, 12);
  EXPECT_EQ(m[0][1], 0x00000000u);
  EXPECT_EQ(m[1][0], kNegZero);
}

// Fixes the direction of each rotation with real vectors, independently of the element table
// above. About Y the turn goes from +X to +Z, so +Z goes to -X.
TEST_F(GaMathTest, QuarterTurnsTurnTheLowerAxisTowardsTheHigher) {
  fill_sincos_table();
  struct Case {
    GuestFn fn;
    Vec from;
    int to_axis;
    float to_sign;
  };
  const Case cases[] = {
      {gaSetRotMatrixX, vecf(0, 1, 0, 1), 2, 1.0f},   // +Y to +Z
      {gaSetRotMatrixY, vecf(1, 0, 0, 1), 2, 1.0f},   // +X to +Z
      {gaSetRotMatrixY, vecf(0, 0, 1, 1), 0, -1.0f},  // +Z to -X
      {gaSetRotMatrixZ, vecf(1, 0, 0, 1), 1, 1.0f},   // +X to +Y
  };
  for (const Case& c : cases) {
    build(c.fn, kAngle16QuarterTurn);
    put_vec(kIn, c.from);
    // The matrix built above still lies in kOut, so it is the second argument here and the result
    // goes to kSecond.
    args(kSecond, kOut, kIn, 1);
    run(gaContApplyMatrix);
    const Vec v = get_vec(kSecond);
    for (int k = 0; k < 3; ++k) {
      if (k == c.to_axis) {
        EXPECT_EQ(F(v[k]), c.to_sign);
      } else {
        // The cosine of a quarter turn need not be exactly zero once the angle has been rounded to
        // a float, so the other axes get a small tolerance. The moved axis is checked exactly,
        // since the sine there is 1.
        EXPECT_LT(std::fabs(F(v[k])), 1e-6f);
      }
    }
    EXPECT_EQ(F(v[3]), 1.0f);
  }
}

// ---- compositions ------------------------------------------------------------------

TEST_F(GaMathTest, RotMatrixBuildsOnTheStackThenMultipliesInByIt) {
  struct Case {
    GuestFn fn;
    const char* builder;
  };
  const Case cases[] = {
      {gaRotMatrixX, "gaSetRotMatrixX"}, {gaRotMatrixY, "gaSetRotMatrixY"}, {gaRotMatrixZ, "gaSetRotMatrixZ"}};
  for (const Case& c : cases) {
    test::GameDoubles doubles;
    uint32_t sp_in_builder = 0;
    // Both inner routines are stubs, so no matrix is built or multiplied: the test sees just the
    // order of calls, their arguments and the stack pointer while the builder runs.
    doubles.stub(c.builder, [&](Ctx* x, test::RecordedCall&) { sp_in_builder = x->sp(); });
    doubles.stub("gaMulMatrix");
    args(kOut, 1234, kIn);
    run(c.fn);
    ASSERT_EQ(doubles.names(), (std::vector<std::string>{c.builder, "gaMulMatrix"}));
    const test::RecordedCall& b = doubles.calls()[0];
    const test::RecordedCall& m = doubles.calls()[1];
    EXPECT_EQ(b.a[1], 1234u);
    // The matrix stores drop the low four address bits, so an unaligned temporary would be written
    // below its start, outside its frame.
    EXPECT_EQ(b.a[0] % 16, 0u);
    EXPECT_LE(b.a[0] + kFMatrixSize, kStackTop);  // the temporary lies in its own frame
    // The stack grows downwards: the temporary must lie at or above the stack pointer the builder
    // sees, or a routine called from there could use the same bytes for its own frame.
    EXPECT_GE(b.a[0], sp_in_builder);
    EXPECT_EQ(m.a[0], kOut);
    EXPECT_EQ(m.a[1], b.a[0]);
    EXPECT_EQ(m.a[2], kIn);
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
}

// The rotation is built in a temporary on the stack, so in is still whole when the product reads
// it. That makes out = in valid here, unlike for the three-angle versions, which build their
// rotation in out.
TEST_F(GaMathTest, RotMatrixWithOutEqualToInGivesInTimesR) {
  fill_sincos_table();
  FloatSpread spread{7};
  const Mat in = spread.mat();
  const Mat rx = build(gaSetRotMatrixX, 5000);
  put_mat(kIn, in);
  args(kIn, 5000, kIn);
  run(gaRotMatrixX);
  EXPECT_EQ(get_mat(kIn), ref_mul(in, rx));
}

TEST_F(GaMathTest, EulerBuildersReadEachAngleJustBeforeItsStep) {
  struct Case {
    GuestFn fn;
    const char* first;
    const char* mid;
    const char* last;
  };
  const Case cases[] = {{gaSetRotMatrixXYZ, "gaSetRotMatrixZ", "gaRotMatrixY", "gaRotMatrixX"},
                        {gaSetRotMatrixZYX, "gaSetRotMatrixX", "gaRotMatrixY", "gaRotMatrixZ"}};
  for (const Case& c : cases) {
    test::GameDoubles doubles;
    put_vec(kAngles, {100, 200, 300, 400});
    // Each step changes the words still to come: the next step must see the change.
    doubles.stub(c.first, [](Ctx*, test::RecordedCall&) { mem_write32(kAngles + 4, 222); });
    doubles.stub(c.mid, [](Ctx*, test::RecordedCall&) { mem_write32(kAngles + 0, 111); });
    doubles.stub(c.last);
    args(kOut, kAngles);
    run(c.fn);
    ASSERT_EQ(doubles.names(), (std::vector<std::string>{c.first, c.mid, c.last}));
    EXPECT_EQ(doubles.calls()[0].a[0], kOut);
    // The first step gets word 2 = 300 and its stub then changes word 1 from 200 to 222; the
    // middle step gets 222 and changes word 0 from 100 to 111. Angles read together at the start
    // would show 200 and 100 instead.
    EXPECT_EQ(doubles.calls()[0].a[1], 300u);
    EXPECT_EQ(doubles.calls()[1].a[0], kOut);
    EXPECT_EQ(doubles.calls()[1].a[1], 222u);
    EXPECT_EQ(doubles.calls()[1].a[2], kOut);
    EXPECT_EQ(doubles.calls()[2].a[0], kOut);
    EXPECT_EQ(doubles.calls()[2].a[1], 111u);
    EXPECT_EQ(doubles.calls()[2].a[2], kOut);
  }
}

TEST_F(GaMathTest, EulerBuildersAreTheProductsOfSingleRotations) {
  fill_sincos_table();
  const uint32_t a = 3000, b = 20000, c = 61000;
  // Each build overwrites kOut; the returned copies are what the expected products are made from.
  // Angle a is used about X and about Z, and c likewise, because the two routines give words 0 and
  // 2 to opposite axes.
  const Mat rx_a = build(gaSetRotMatrixX, a), ry_b = build(gaSetRotMatrixY, b), rz_c = build(gaSetRotMatrixZ, c);
  const Mat rz_a = build(gaSetRotMatrixZ, a), rx_c = build(gaSetRotMatrixX, c);
  // The fourth word is no angle. A value that could not pass for a zero makes it show if a step
  // read the wrong word.
  put_vec(kAngles, {a, b, c, 0xDEADBEEFu});
  args(kOut, kAngles);
  run(gaSetRotMatrixXYZ);
  // The grouping matters as well as the order: floating-point products are not associative, so Rz
  // * (Ry * Rx) could differ in the last bits.
  EXPECT_EQ(get_mat(kOut), ref_mul(ref_mul(rz_c, ry_b), rx_a));
  args(kOut, kAngles);
  run(gaSetRotMatrixZYX);
  EXPECT_EQ(get_mat(kOut), ref_mul(ref_mul(rx_c, ry_b), rz_a));

  // (a, 0, 0): the single rotation about the axis named first.
  put_vec(kAngles, {a, 0, 0, 0});
  args(kOut, kAngles);
  run(gaSetRotMatrixXYZ);
  // Angle 0 gives the exact identity, so the two products that involve it add no rounding and the
  // result can be compared word for word.
  EXPECT_EQ(get_mat(kOut), rx_a);
  args(kOut, kAngles);
  run(gaSetRotMatrixZYX);
  EXPECT_EQ(get_mat(kOut), rz_a);
}

TEST_F(GaMathTest, RotMatrixXYZMultipliesInAndGivesRTimesRInPlace) {
  fill_sincos_table();
  FloatSpread spread{11};
  const Mat in = spread.mat();
  put_vec(kAngles, {4000, 9000, 30000, 0});
  // The plain three-angle builders, tested above, supply the rotations that the products are
  // checked against. Both are copied out of kSecond before the calls under test.
  args(kSecond, kAngles);
  run(gaSetRotMatrixXYZ);
  const Mat r = get_mat(kSecond);
  args(kSecond, kAngles);
  run(gaSetRotMatrixZYX);
  const Mat r_zyx = get_mat(kSecond);

  put_mat(kIn, in);
  args(kOut, kAngles, kIn);
  run(gaRotMatrixXYZ);
  EXPECT_EQ(get_mat(kOut), ref_mul(in, r));
  args(kOut, kAngles, kIn);
  run(gaRotMatrixZYX);
  EXPECT_EQ(get_mat(kOut), ref_mul(in, r_zyx));

  args(kIn, kAngles, kIn);  // out = in: the rotation replaces in before it is read
  run(gaRotMatrixXYZ);
  EXPECT_EQ(get_mat(kIn), ref_mul(r, r));
}

// ---- matrix product ----------------------------------------------------------------

TEST_F(GaMathTest, MulMatrixMatchesTheReferenceBitForBit) {
  // The number is a seed: a fixed one gives the same matrices on every run, so a failure can be
  // repeated.
  FloatSpread spread{1};
  for (int n = 0; n < 50; ++n) {
    const Mat a = spread.mat(), b = spread.mat();
    put_mat(kIn, a);
    put_mat(kSecond, b);
    // The right-hand factor b goes in a1 and the left-hand one a in a2. Exchanging them still runs
    // but gives b * a.
    args(kOut, kSecond, kIn);
    run(gaMulMatrix);
    ASSERT_EQ(get_mat(kOut), ref_mul(a, b)) << n;
    // ACC keeps the last row's sum before its w term; vf1-vf3 and vf9 the rows of out.
    for (int j = 0; j < 4; ++j)
      ASSERT_EQ(ctx.vu_acc.u[j], radd(radd(rmul(b[0][j], a[3][0]), rmul(b[1][j], a[3][1])), rmul(b[2][j], a[3][2]))) << n;
    // The product stays in the registers that held the rows of a, with vf9 standing in for the
    // fourth row since vf4 to vf7 hold b. Callers may read it there instead of from memory.
    const Mat out = get_mat(kOut);
    for (int i = 0; i < 4; ++i)
      ASSERT_EQ(std::memcmp(ctx.vf[i < 3 ? 1 + i : 9].u, out[static_cast<size_t>(i)].data(), 16), 0) << n;
  }
}

TEST_F(GaMathTest, MulMatrixHoldsEachProductAndSumToTheRules) {
  // Chosen around the limits of a float, about 3.4e38 at the top and 1.18e-38 for the smallest
  // normal number. 3e38 is representable but neither ten times it nor twice it is; 1e-20 is
  // ordinary but its square is not, while 2e-38 is still normal.
  const Mat b = {vecf(3e38f, -3e38f, 1e-20f, 3e38f), vecf(-3e38f, 3e38f, 0, 3e38f), vecf(1, 1, 0, 3e38f),
                 vecf(0, 0, 2e-38f, -3e38f)};
  const Mat a = {vecf(10, 1, 0, 0), vecf(1e-20f, 0, 0, 1), vecf(1, 1, 1, 1), vecf(-1, 0, 0, 0)};
  put_mat(kIn, a);
  put_mat(kSecond, b);
  args(kOut, kSecond, kIn);
  run(gaMulMatrix);
  const Mat out = get_mat(kOut);
  EXPECT_EQ(out, ref_mul(a, b));
  // 3e38 * 10 is FLT_MAX before 3e38 is taken away again.
  EXPECT_EQ(out[0][0], B(F(kFltMax) - 3e38f));
  // The same at the lower end: -3e38 * 10 is held at -FLT_MAX, and adding 3e38 leaves about
  // -4.0e37. An infinity would have absorbed the 3e38.
  EXPECT_EQ(out[0][1], B(-F(kFltMax) + 3e38f));
  EXPECT_EQ(out[0][3], kFltMax);
  // 1e-20 * 1e-20 is flushed to zero before the sum.
  EXPECT_EQ(out[1][2], B(2e-38f));
  // Each sum is clamped on its own: FLT_MAX + 3e38 stays FLT_MAX, then 3e38 comes off.
  EXPECT_EQ(out[2][3], B(F(kFltMax) - 3e38f));
  // The last row of a is (-1, 0, 0, 0), so the result is row 0 of b negated; the zero products
  // that are added must not disturb it.
  EXPECT_EQ(out[3], vecf(-3e38f, 3e38f, -1e-20f, -3e38f));
}

TEST_F(GaMathTest, MulMatrixOutMayBeEitherInput) {
  FloatSpread spread{3};
  const Mat a = spread.mat(), b = spread.mat();
  put_mat(kIn, a);
  put_mat(kSecond, b);
  // Both factors are in registers before the first row is stored, so out may cover either of them.
  // A version that stored each row before loading the next would fail here.
  args(kIn, kSecond, kIn);
  run(gaMulMatrix);
  EXPECT_EQ(get_mat(kIn), ref_mul(a, b));
  // The first call replaced a with the product, so a has to be put back before b's slot is used as
  // the output.
  put_mat(kIn, a);
  args(kSecond, kSecond, kIn);
  run(gaMulMatrix);
  EXPECT_EQ(get_mat(kSecond), ref_mul(a, b));
}

TEST_F(GaMathTest, MatrixRowsUseQuadwordAddressesAndUnmappedSpaceReadsAsZero) {
  FloatSpread spread{5};
  const Mat a = spread.mat(), b = spread.mat();
  put_mat(kIn, a);
  put_mat(kSecond, b);
  // The offsets 9, 4 and 15 are all below 16 and vanish when the low four address bits are
  // dropped, so the same three matrices are used.
  args(kOut + 9, kSecond + 4, kIn + 15);
  run(gaMulMatrix);
  EXPECT_EQ(get_mat(kOut), ref_mul(a, b));

  const uint32_t unmapped_before = unmapped_access_count();
  args(kOut, 0x05000000, kIn);  // b in unmapped space: all zero
  run(gaMulMatrix);
  // The expected value is computed instead of being written as zeros, because a negative element
  // times zero is -0 and the sign of the sum depends on the whole row.
  const Mat zero{};
  EXPECT_EQ(get_mat(kOut), ref_mul(a, zero));
  args(0x05000000, kSecond, kIn);  // out in unmapped space: nothing stored, no fault
  run(gaMulMatrix);
  EXPECT_GT(unmapped_access_count(), unmapped_before);
}

// ---- transpose and inverse ---------------------------------------------------------

TEST_F(GaMathTest, TransposeMovesWordsBitForBitAlsoInPlace) {
  // Each word carries its own row and column in its low digits, so a word that lands in the wrong
  // place is recognisable. A routine that moved the words through arithmetic would clamp these
  // patterns.
  Mat in;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) in[r][c] = 0x7F800000u + 0x100u * r + c;  // infinities and NaNs survive
  in[1][2] = 0x00000001u;                                                 // a denormal survives
  Mat t;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) t[c][r] = in[r][c];
  put_mat(kIn, in);
  args(kOut, kIn);
  run(gaTransposeMatrix);
  EXPECT_EQ(get_mat(kOut), t);
  // Works in place because all four rows are read before the first one is written.
  args(kIn, kIn);
  run(gaTransposeMatrix);
  EXPECT_EQ(get_mat(kIn), t);
}

TEST_F(GaMathTest, InversOfARigidMatrixMatchesTheReferenceAndUndoesIt) {
  fill_sincos_table();
  put_vec(kAngles, {5000, 12000, 47000, 0});
  args(kIn, kAngles);
  run(gaSetRotMatrixXYZ);
  Mat in = get_mat(kIn);
  in[3] = vecf(12.5f, -7.25f, 300.0f, 1.0f);
  in[0][3] = B(5.0f);  // column 3 does not reach the result
  in[1][3] = B(-1.0f);
  // A NaN pattern is a strong probe: if column 3 entered any product, the result would be far from
  // the expected value.
  in[2][3] = 0x7FC00000u;
  put_mat(kIn, in);

  Mat expected;
  // The upper 3x3 is transposed, which inverts a pure rotation. For a matrix with scale or shear
  // this is not the inverse.
  for (int j = 0; j < 3; ++j) expected[j] = {in[0][j], in[1][j], in[2][j], 0};
  for (int k = 0; k < 3; ++k) {
    // The translation is carried through the transposed rows in the order x, y, z, with each
    // product and each sum rounded on its own. Another order could change the last bit and fail
    // the exact comparison below.
    uint32_t u = rmul(expected[0][k], in[3][0]);
    u = radd(u, rmul(expected[1][k], in[3][1]));
    u = radd(u, rmul(expected[2][k], in[3][2]));
    // Subtracted from zero and not sign-flipped, so a sum of +0 gives +0 and not -0.
    expected[3][k] = rsub(0, u);
  }
  expected[3][3] = in[3][3];

  args(kOut, kIn);
  run(gaInversMatrix);
  const Mat inv = get_mat(kOut);
  EXPECT_EQ(inv, expected);

  // in * inverse is the identity up to rounding, on a rigid matrix.
  Mat rigid = in;
  // Column 3 was filled with odd values above. Here it must be zero, since it would otherwise
  // enter the product and hide the identity.
  for (int r = 0; r < 3; ++r) rigid[r][3] = 0;
  const Mat product = ref_mul(rigid, inv);
  const Mat id = identity();
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(F(product[r][c]), F(id[r][c]), 1e-4f) << r << "," << c;

  args(kIn, kIn);  // in place
  run(gaInversMatrix);
  EXPECT_EQ(get_mat(kIn), expected);
}

TEST_F(GaMathTest, InversKeepsTheOddCornerAndNegatesAZeroTranslationToPlusZero) {
  Mat in = identity();
  // A translation with mixed zero signs, and a corner word other than 1. The corner is copied as
  // it is and does not scale the result.
  in[3] = {0, kNegZero, 0, 0x40490FDBu};
  put_mat(kIn, in);
  args(kOut, kIn);
  run(gaInversMatrix);
  const Mat inv = get_mat(kOut);
  EXPECT_EQ(inv[3], (Vec{0, 0, 0, 0x40490FDBu}));  // 0 - (+0) and 0 - (-0 + ...) are +0
  EXPECT_EQ(inv[0], vecf(1, 0, 0, 0));
}

// ---- batch transform ---------------------------------------------------------------

TEST_F(GaMathTest, ContApplyMatrixTransformsEveryVector) {
  FloatSpread spread{9};
  const Mat m = spread.mat();
  put_mat(kSecond, m);
  std::vector<Vec> src;
  for (int i = 0; i < 9; ++i) {
    src.push_back(spread.vec());
    put_vec(kIn + 16 * i, src.back());
  }
  // A marker in the tenth place, right behind the nine results, which a loop running one step too
  // far would overwrite.
  put_vec(kOut + 16 * 9, vecf(7, 7, 7, 7));
  args(kOut, kSecond, kIn, 9);
  run(gaContApplyMatrix);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(get_vec(kOut + 16 * i), ref_apply(src[i], m)) << i;
  EXPECT_EQ(get_vec(kOut + 16 * 9), vecf(7, 7, 7, 7));
}

TEST_F(GaMathTest, ContApplyMatrixStoresNothingForCountsBelowOne) {
  put_mat(kSecond, identity());
  put_vec(kIn, vecf(1, 2, 3, 4));
  // The count is signed: the last two are -1 and the lowest 32-bit integer. Read as unsigned they
  // would be batches of billions of vectors.
  for (uint32_t count : {0u, 0xFFFFFFFFu, 0x80000000u}) {
    put_vec(kOut, vecf(7, 7, 7, 7));
    args(kOut, kSecond, kIn, count);
    run(gaContApplyMatrix);
    EXPECT_EQ(get_vec(kOut), vecf(7, 7, 7, 7)) << count;
  }
}

TEST_F(GaMathTest, ContApplyMatrixWorksInPlaceAndShiftedByOneVector) {
  FloatSpread spread{13};
  const Mat m = spread.mat();
  put_mat(kSecond, m);
  constexpr int kCount = 6;
  std::vector<Vec> src;
  for (int i = 0; i < kCount; ++i) src.push_back(spread.vec());
  // With shift 1, result 0 lands on source vector 1, which works because the next source is loaded
  // before the current result is stored. The lookahead is one vector: a shift of 2 would store
  // result 0 over source 2 before that is read. With shift -1 the results fall on sources already
  // used.
  for (int shift : {0, 1, -1}) {
    // Two vectors above kIn, so that the shift of -1 still writes inside this slot.
    const GuestAddr base = kIn + 32;
    for (int i = 0; i < kCount; ++i) put_vec(base + 16 * i, src[i]);
    args(base + 16 * shift, kSecond, base, kCount);
    run(gaContApplyMatrix);
    for (int i = 0; i < kCount; ++i) EXPECT_EQ(get_vec(base + 16 * (i + shift)), ref_apply(src[i], m)) << shift;
  }
}

// A batch as long as the caller says takes its cost from the frame's work share before its first
// vector (ten units or more a vector), so a share that cannot give it stores nothing, and a
// share that can transforms every vector; a short batch runs whole on a small share.
TEST_F(GaMathTest, ContApplyMatrixTakesItsVectorsFromTheShare) {
  // 2^19 vectors of 16 bytes are 0x00800000 bytes, so the input ends exactly where the output
  // begins and the two do not overlap.
  constexpr GuestAddr kLongIn = 0x00200000, kLongOut = 0x00A00000;
  constexpr uint32_t kCount = 1u << 19;
  put_mat(kSecond, identity());
  std::memset(guest_fast_ptr(kLongIn), 0, 16 * kCount);
  for (const bool given : {true, false}) {
    SCOPED_TRACE(given ? "the share gives it" : "the share cannot");
    put_vec(kLongOut, vecf(7, 7, 7, 7));
    put_vec(kLongOut + 16 * (kCount - 1), vecf(7, 7, 7, 7));
    work_share_reset_for_tests();
    // The small share holds one unit a vector, 524,288 in all, while the batch asks for 16 a
    // vector, 8,388,608. The cost is asked for in one piece, so the refusal comes before the first
    // store.
    work_share_open(given ? kWorkShareUnits : kCount);
    args(kLongOut, kSecond, kLongIn, kCount);
    run(gaContApplyMatrix);
    EXPECT_EQ(work_share_spent(), !given);
    if (given) {
      EXPECT_GE(kWorkShareUnits - work_share_left(), 10ull * kCount);
    }
    // The input is all zeros, so a transformed place reads as zero and an untouched one still
    // holds the sevens. Checking both ends tells a whole batch from one that stopped part of the
    // way.
    EXPECT_EQ(get_vec(kLongOut) == vecf(7, 7, 7, 7), !given);
    EXPECT_EQ(get_vec(kLongOut + 16 * (kCount - 1)) == vecf(7, 7, 7, 7), !given);
  }
  work_share_reset_for_tests();
  // A hundred calls of four vectors at 16 units come to 6,400, well inside this share.
  work_share_open(50'000);
  put_vec(kIn, vecf(1, 2, 3, 4));
  for (int i = 0; i < 100; ++i) {
    args(kOut, kSecond, kIn, 4);
    run(gaContApplyMatrix);
  }
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(get_vec(kOut), vecf(1, 2, 3, 4));
  // The share outlives the call, so it is put back for the tests that follow.
  work_share_reset_for_tests();
}

// ---- batch products through VU0 micro routines -------------------------------------

Mat combine(const Mat& a, const Mat& b, bool add, uint32_t vi13) {
  // What the test routines compute: the one for even entries adds the two matrices and the one for
  // odd entries subtracts them, so a result shows which of the two ran. This is not a matrix
  // product.
  Mat out;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) out[r][c] = add ? radd(a[r][c], b[r][c]) : rsub(a[r][c], b[r][c]);
  // The routines leave vi13 in the corner element, which makes the value it had at the start of
  // each run visible in memory.
  out[3][3] = vi13;
  return out;
}

// Sixteen consecutive whole numbers from base on. The bases are small enough that sums and
// differences are exact, so an unexpected value points to a wrong operand and not to rounding.
Mat small_mat(float base) {
  Mat m;
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) m[r][c] = B(base + 4.0f * r + c);
  return m;
}

constexpr GuestAddr kTable = 0x00110000;
constexpr GuestAddr kO0 = 0x00120000, kO1 = 0x00120100, kO2 = 0x00120200;
constexpr GuestAddr kA = 0x00121000, kBm = 0x00121100, kC = 0x00121200, kD = 0x00121300;

class GaContMulTest : public GaMathTest {
 protected:
  // Called again inside some tests to restore the table and the matrices after a run has changed
  // them.
  void SetUp() override {
    GaMathTest::SetUp();
    test::write_cont_mul_routines();
    // Three entries of out, first and second. The output of entry 0 is also an input of entries 1
    // and 2, which makes the order of loads and stores visible.
    const uint32_t entries[] = {kO0, kA, kBm, kO1, kC, kO0, kO2, kO0, kD};
    for (uint32_t k = 0; k < 9; ++k) mem_write32(kTable + 4 * k, entries[k]);
    put_mat(kA, small_mat(1));
    put_mat(kBm, small_mat(100));
    put_mat(kC, small_mat(1000));
    put_mat(kD, small_mat(10000));
    put_mat(kO0, small_mat(50));
    put_mat(kO1, small_mat(-1));
    put_mat(kO2, small_mat(-2));
    // Wider than sixteen bits on purpose: vi13 keeps the low half, so the results carry 0x2345.
    ctx.set_r32(kT1, 0x00012345u);
  }
};

// A table of n entries, entry k writing its product of kA and kBm to outs + 64 k.
void long_table(GuestAddr table, GuestAddr outs, uint32_t n) {
  // Entries are 12 bytes, three words, and outputs 64 bytes, one matrix, so neighbouring results
  // touch without overlapping.
  for (uint32_t k = 0; k < n; ++k) {
    mem_write32(table + 12 * k, outs + 64 * k);
    mem_write32(table + 12 * k + 4, kA);
    mem_write32(table + 12 * k + 8, kBm);
  }
}

TEST_F(GaContMulTest, AlternatesBanksAndLoadsEachEntryBeforeThePreviousStore) {
  args(kTable, 3);
  run(gaContMulMatrix);
  // Traced on element [0][0]: entry 0 gives 1 + 100 = 101. Entry 1 subtracts the old value 50 and
  // gives 950, where the new one would give 899. Entry 2 uses the stored 101 and gives 10101.
  const Mat o0 = combine(small_mat(1), small_mat(100), true, 0x2345);
  EXPECT_EQ(get_mat(kO0), o0);
  // Entry 1 read entry 0's out before entry 0's result was stored.
  EXPECT_EQ(get_mat(kO1), combine(small_mat(1000), small_mat(50), false, 0x2345));
  // Entry 2 sees it; vi13 was t1's low half again before every start.
  EXPECT_EQ(get_mat(kO2), combine(o0, small_mat(10000), true, 0x2345));
  EXPECT_EQ(vu0_cfc2(&ctx, 13), 0x2345u);
}

TEST_F(GaContMulTest, ACountOfOneProcessesOneEntryAndLessProcessesNone) {
  args(kTable, 1);
  run(gaContMulMatrix);
  EXPECT_EQ(get_mat(kO0), combine(small_mat(1), small_mat(100), true, 0x2345));
  // Entry 1 is neither read ahead nor run when the count is 1, so its output keeps the starting
  // matrix.
  EXPECT_EQ(get_mat(kO1), small_mat(-1));
  EXPECT_EQ(vu0_cfc2(&ctx, 13), 0x2345u);

  put_mat(kO0, small_mat(50));
  for (uint32_t count : {0u, 0xFFFFFFFFu, 0x80000000u}) {
    args(kTable, count);
    run(gaContMulMatrix);
    EXPECT_EQ(get_mat(kO0), small_mat(50)) << count;
  }
}

// An entry whose out is no record of the game receives nothing; the entries around it are made
// as before. A table that runs past guest memory is no table.
TEST_F(GaContMulTest, AnOutThatIsNoRecordReceivesNothing) {
  // A null address, a low address that belongs to no record, and one whose first row still fits
  // while the other three would run past the end of memory.
  for (const GuestAddr out : {GuestAddr{0}, GuestAddr{0x00000400}, GuestAddr{kGuestRamBytes - 16}}) {
    SCOPED_TRACE(out);
    SetUp();
    reset_ga_reports_for_tests();
    mem_write32(kTable + 12, out);
    // Whatever is there is the reference, since these places hold nothing the test has set.
    const Mat low = get_mat(out);
    args(kTable, 3);
    run(gaContMulMatrix);
    EXPECT_EQ(get_mat(out), low);
    EXPECT_EQ(get_mat(kO0), combine(small_mat(1), small_mat(100), true, 0x2345));
    // Entry 2 still runs with its own bank and routine, so the refused store does not put the
    // alternation out of step.
    EXPECT_EQ(get_mat(kO2), combine(get_mat(kO0), small_mat(10000), true, 0x2345));
  }
  SetUp();
  put_mat(kO0, small_mat(50));
  // Two entries fit into the last 24 bytes and the count asks for three. The whole table is
  // refused, not just the entry that runs over.
  args(kGuestRamBytes - 24, 3);
  run(gaContMulMatrix);
  EXPECT_EQ(get_mat(kO0), small_mat(50));
}

// A table is walked to its count, however long: each of 1,025 entries gets its product, the
// even ones by the first routine and the odd ones by the second.
TEST_F(GaContMulTest, EveryEntryOfALongTableIsMultiplied) {
  constexpr GuestAddr kLongTable = 0x00200000, kOuts = 0x00300000;
  constexpr uint32_t kEntries = 1025;
  long_table(kLongTable, kOuts, kEntries);
  args(kLongTable, kEntries);
  run(gaContMulMatrix);
  // The first two and the last two entries, so both routines are checked at either end. The last
  // index, 1024, is even and must have used the adding routine.
  for (const uint32_t k : {0u, 1u, 1023u, 1024u})
    EXPECT_EQ(get_mat(kOuts + 64 * k), combine(small_mat(1), small_mat(100), k % 2 == 0, 0x2345)) << k;
}

// Routines that never end share one program's bound of VU0 work across the whole table: 1,025
// entries run no more pairs than one program may, where each would run the whole bound. The
// game's routines under the same bound multiply every entry of the table.
TEST_F(GaContMulTest, RoutinesWithoutAnEndShareOneBoundOfWork) {
  using namespace test::vuasm;
  constexpr GuestAddr kLongTable = 0x00200000, kOuts = 0x00300000;
  constexpr uint32_t kEntries = 1025;
  constexpr uint64_t kLimit = 20000;  // 1,025 runs of the game's routines take some 7,000 pairs
  long_table(kLongTable, kOuts, kEntries);
  vu_set_pair_limit_for_tests(kLimit);
  args(kLongTable, kEntries);
  // The counter runs on across calls, so the work of one call is the difference between two
  // readings.
  uint64_t before = vu_pairs_executed(0);
  run(gaContMulMatrix);
  const uint64_t valid_ran = vu_pairs_executed(0) - before;
  EXPECT_LT(valid_ran, kLimit);
  EXPECT_EQ(get_mat(kOuts + 64 * (kEntries - 1)), combine(small_mat(1), small_mat(100), true, 0x2345));

  // No-op pairs fill the whole of VU0's micro memory with no end mark anywhere, so a program
  // started at either entry point runs round it until the bound stops it.
  VuProgram endless;
  for (uint32_t k = 0; k < kVu0MemBytes / 8; ++k) endless.add(unop(), lnop());
  endless.write(vu_micro_memory(0), 0);
  before = vu_pairs_executed(0);
  // The batch routine leaves a0 and a1 as they were, so the arguments of the first run still hold.
  run(gaContMulMatrix);
  const uint64_t ran = vu_pairs_executed(0) - before;
  vu_set_pair_limit_for_tests(0);
  EXPECT_LE(ran, kLimit);
  // Work above zero shows that the routines did start, and that the low count does not come from a
  // refused table.
  EXPECT_GT(ran, 0u);
}

// The entries take their cost from the frame's work share: a long table ends where a small
// share runs out, the same place every time, its entries before the cut multiplied and those
// after it left as they were; the next frame's share multiplies them all.
TEST_F(GaContMulTest, ALongTableEndsWhereTheShareDoes) {
  constexpr GuestAddr kLongTable = 0x00200000, kOuts = 0x00300000;
  // At 140 units an entry the table needs 2,800,000 units before the routines' own cost, so a
  // share of 1,000,000 cannot reach past entry 7,142.
  constexpr uint32_t kEntries = 20000;
  long_table(kLongTable, kOuts, kEntries);
  const Mat untouched = small_mat(-7);
  // Counts the finished entries from the start and then requires the rest to be untouched. A gap
  // returns kEntries + 1, a value that none of the checks below accepts.
  auto multiplied = [&] {
    uint32_t done = 0;
    while (done < kEntries && get_mat(kOuts + 64 * done) != untouched) ++done;
    for (uint32_t k = done; k < kEntries; ++k)
      if (get_mat(kOuts + 64 * k) != untouched) return kEntries + 1;  // not one run from the start
    return done;
  };
  std::vector<uint32_t> cuts;
  for (int frame = 0; frame < 3; ++frame) {
    for (uint32_t k = 0; k < kEntries; ++k) put_mat(kOuts + 64 * k, untouched);
    // Two frames with the same small share must stop at the same entry; the third has the full
    // share and must finish.
    work_share_open(frame < 2 ? 1'000'000 : kWorkShareUnits);
    args(kLongTable, kEntries);
    run(gaContMulMatrix);
    cuts.push_back(multiplied());
  }
  EXPECT_GT(cuts[0], 0u);
  EXPECT_LT(cuts[0], kEntries);
  EXPECT_EQ(cuts[1], cuts[0]);
  EXPECT_EQ(cuts[2], kEntries);
  // The last finished entry has index cuts[0] - 1, which is even when cuts[0] is odd, and even
  // entries are added. It must hold a complete result, not a half-stored one.
  EXPECT_EQ(get_mat(kOuts + 64 * (cuts[0] - 1)), combine(small_mat(1), small_mat(100), cuts[0] % 2 == 1, 0x2345));
}

TEST_F(GaContMulTest, ChangesOnlyItsBanksVi13AndWhatTheRoutinesChange) {
  // Each field of each register gets its own value, so a copy between registers shows as well as
  // an overwrite. vf0 is left out because it is the constant register.
  for (int k = 1; k < 32; ++k)
    for (int j = 0; j < 4; ++j) ctx.vf[k].u[j] = B(1.0f + k + j / 8.0f);
  for (int j = 0; j < 4; ++j) ctx.vu_acc.u[j] = B(-3.0f - j);
  for (int k = 1; k < 16; ++k) ctx.vi[k] = 0x100u + k;
  ctx.q = 0.125f;
  const Ctx before = ctx;
  // Two entries are enough to use both register banks, vf4 to vf11 and vf12 to vf19.
  args(kTable, 2);
  run(gaContMulMatrix);
  for (int k = 0; k < 32; ++k) {
    if (k >= 4 && k <= 19) continue;
    EXPECT_EQ(vf(k), (Vec{before.vf[k].u[0], before.vf[k].u[1], before.vf[k].u[2], before.vf[k].u[3]})) << k;
  }
  EXPECT_EQ(std::memcmp(&ctx.vu_acc, &before.vu_acc, sizeof ctx.vu_acc), 0);
  EXPECT_EQ(B(ctx.q), B(0.125f));
  for (int k = 1; k < 16; ++k)
    if (k != 13) {
      EXPECT_EQ(ctx.vi[k], before.vi[k]) << k;
    }
}

// ---- vector routines ---------------------------------------------------------------

TEST_F(GaMathTest, CopyVectorXYZMovesXyzBitForBitAndLeavesW) {
  // A NaN, a denormal and a negative zero: any floating-point step on the way would change at
  // least one of them.
  put_vec(kIn + 8, {0x7FC00001u, 0x00000001u, kNegZero, 0x3F800000u});
  put_vec(kOut + 8, {1, 2, 3, 4});
  args(kOut + 8, kIn + 8);  // 8-byte alignment is enough
  run(gaCopyVectorXYZ);
  EXPECT_EQ(get_vec(kOut + 8), (Vec{0x7FC00001u, 0x00000001u, kNegZero, 4}));
}

TEST_F(GaMathTest, InnerProductSumsXYThenZUnderTheRules) {
  struct Case {
    Vec a, b;
    uint32_t expected;
  };
  // The second case depends on the order of the sums: x + y first loses the 1 and ends at 0, while
  // x + z first would give 1. In the third, 3e38 + 3e38 is held at FLT_MAX before 3e38 is taken
  // away. The w fields of 99 must not reach the sum.
  const Case cases[] = {
      {vecf(1, 2, 3, 99), vecf(4, 5, 6, 99), B(32.0f)},
      {vecf(1e8f, 1, -1e8f, 0), vecf(1, 1, 1, 0), B(0.0f)},  // (1e8 + 1) rounds back to 1e8
      {vecf(3e38f, 3e38f, -3e38f, 0), vecf(1, 1, 1, 0), B(F(kFltMax) - 3e38f)},
      {vecf(1e-20f, 0, 0, 0), vecf(-1e-20f, 0, 0, 0), B(0.0f)},  // -0 + +0
      {vecf(1e-20f, 0, 0, 0), vecf(1e-20f, 0, 0, 0), 0},
  };
  for (const Case& c : cases) {
    put_vec(kIn, c.a);
    put_vec(kSecond, c.b);
    args(kIn, kSecond);
    run(gaInnerProductXYZ);
    EXPECT_EQ(ctx.fpr[0], c.expected);
    EXPECT_EQ(ctx.fpr[0], radd(radd(rmul(c.a[0], c.b[0]), rmul(c.a[1], c.b[1])), rmul(c.a[2], c.b[2])));
  }
}

// The routines work on copies of their VU0 registers: what they leave in vf1, vf2 and Q is
// what the instructions' steps on the registers themselves leave, in every field, for
// flushed, overflowing and out-of-rule inputs and whatever vf2.w held before.
TEST_F(GaMathTest, InnerProductAndNormalizeLeaveTheRegistersOfTheirSteps) {
  constexpr int kX = 8, kXyz = 14;
  const Vec cases[] = {vecf(1, 2, 3, 99), vecf(3e38f, 3e38f, -3e38f, 0), {0x00000001u, 0x80400000u, 0x7F800000u, 0x7FC00001u},
                       vecf(1e-20f, -1e-20f, 1e19f, 1e-45f), {kNegZero, 0, kNegZero, B(5)}, vecf(-2, 7.5f, 0.01f, 3)};
  for (const Vec& a : cases) {
    for (const Vec& b : cases) EXPECT_TRUE(inner_product_is_its_steps(a, b));
    Ctx ref;
    ref.clear();
    // vf2 starts with unrelated patterns, and its w differs from case to case. No step writes
    // vf2.w, so exactly this value must survive, while x, y and z must not depend on what was
    // there.
    ref.vf[2] = {.u = {0x11111111u, 0x00000003u, 0xFF800000u, a[3] ^ 0x5A5A5A5Au}};
    ctx.vf[2] = ref.vf[2];
    put_vec(kIn, a);
    ref.vf[1] = load_fvector(kIn);
    vu0_mul(&ref, kXyz, 2, 1, ref.vf[1].f);
    vu0_add_masked(&ref, kX, 2, 2, Vu0Bc(ref.vf[2].f[1]).f);
    vu0_add_masked(&ref, kX, 2, 2, Vu0Bc(ref.vf[2].f[2]).f);
    // The numerator is vf0.w, the constant 1. Q then scales x, y and z of vf1, and 0 + Q goes into
    // vf2.x, where the routine picks up the value for f0.
    vu0_rsqrt(&ref, ref.vf[0].f[3], ref.vf[2].f[0]);
    vu0_mul(&ref, kXyz, 1, 1, Vu0Bc(ref.q).f);
    vu0_add_masked(&ref, kX, 2, 0, Vu0Bc(ref.q).f);
    args(kOut, kIn);
    run(gaNormalizeVector2XYZ);
    EXPECT_EQ(vf(1), (Vec{ref.vf[1].u[0], ref.vf[1].u[1], ref.vf[1].u[2], ref.vf[1].u[3]}));
    EXPECT_EQ(vf(2), (Vec{ref.vf[2].u[0], ref.vf[2].u[1], ref.vf[2].u[2], ref.vf[2].u[3]}));
    EXPECT_EQ(float_bits(ctx.q), float_bits(ref.q));
    EXPECT_EQ(get_vec(kOut), (Vec{ref.vf[1].u[0], ref.vf[1].u[1], ref.vf[1].u[2], ref.vf[1].u[3]}));
  }
}

// The inner product takes a short way when every step's result is one the rules keep as it
// is: for products and sums at and across the edges of the rules (zeros, the smallest and
// largest normals, denormals, overflow, out-of-rule inputs), in any field, it leaves what the
// register steps leave.
TEST_F(GaMathTest, InnerProductNearTheEdgesOfTheRulesIsTheRegisterSteps) {
  // Several values are meant to meet in pairs. 1.0842022e-19 is 2^-63, whose square is the
  // smallest normal number; 1.8446744e19 is 2^64, whose square just overflows. -1.5e-38 and
  // 1.4e-38 are normal but their sum is a denormal, and halving the smallest normal number gives
  // one too.
  const uint32_t fields[] = {0, kNegZero, B(1.0f), B(-1.0f), 0x00800000u, 0x80800001u, 0x00000001u, 0x807FFFFFu,
                             0x7F7FFFFFu, 0xFF7FFFFFu, 0x7F800000u, 0x7FC00001u, B(1.0842022e-19f), B(-1.0842022e-19f),
                             B(1.8446744e19f), B(3.0e38f), B(-1.5e-38f), B(1.4e-38f), B(0.5f), B(2.0f)};
  constexpr uint32_t kCount = sizeof(fields) / sizeof(fields[0]);
  uint32_t seed = 12345;
  auto pick = [&] {
    // A fixed generator that wraps at 32 bits, so the run is the same everywhere. The choice uses
    // the upper half, since the low bits of such a sequence repeat after a few steps.
    seed = seed * 1664525u + 1013904223u;
    return fields[(seed >> 16) % kCount];
  };
  for (int n = 0; n < 4000; ++n) {
    // Values in braces are evaluated from left to right, so pair n holds the same fields with
    // every compiler.
    const Vec a = {pick(), pick(), pick(), pick()}, b = {pick(), pick(), pick(), pick()};
    ASSERT_TRUE(inner_product_is_its_steps(a, b)) << n;
  }
}

TEST_F(GaMathTest, NormalizeScalesByTheReciprocalRootAndReturnsItOrTheLength) {
  // The result is not always of unit length. For 1e-30 the square is flushed to 0, the factor
  // becomes FLT_MAX and x ends near 3.4e8. For 1e20 the squares are held at FLT_MAX, the factor is
  // about 5.4e-20 and each field ends near 5.4.
  const Vec cases[] = {vecf(3, 4, 0, 7),
                       vecf(1, 1, 1, -2),
                       {kNegZero, 0, kNegZero, B(5)},
                       vecf(1e-30f, 0, 0, 1),
                       vecf(1e20f, 1e20f, 1e20f, 0),
                       vecf(-2, 7.5f, 0.01f, 3)};
  for (const Vec& v : cases) {
    const uint32_t s = radd(radd(rmul(v[0], v[0]), rmul(v[1], v[1])), rmul(v[2], v[2]));
    const uint32_t q = B(ps2_rsqrt(1.0f, F(s)));
    const Vec expected = {rmul(v[0], q), rmul(v[1], q), rmul(v[2], q), v[3]};
    put_vec(kIn, v);
    args(kOut, kIn);
    run(gaNormalizeVector2XYZ);
    EXPECT_EQ(get_vec(kOut), expected);
    EXPECT_EQ(ctx.fpr[0], radd(0, q));
    args(kOut, kIn);
    run(asm_018A7804);
    EXPECT_EQ(get_vec(kOut), expected);
    // The length is the reciprocal of an already rounded reciprocal, so it can differ in the last
    // bits from the square root of the sum. That is why 3, 4, 0 is checked for being near 5
    // further down.
    EXPECT_EQ(ctx.fpr[0], radd(0, B(ps2_div(1.0f, F(radd(0, q))))));
  }
  // A zero vector with signed zeros: the zeros keep their signs, the factor is the largest float.
  put_vec(kIn, {kNegZero, 0, kNegZero, B(5)});
  args(kOut, kIn);
  run(gaNormalizeVector2XYZ);
  EXPECT_EQ(get_vec(kOut), (Vec{kNegZero, 0, kNegZero, B(5)}));
  EXPECT_EQ(ctx.fpr[0], kFltMax);
  args(kOut, kIn);
  run(asm_018A7804);
  EXPECT_EQ(ctx.fpr[0], 0u);  // 1 / FLT_MAX flushes to +0
  put_vec(kIn, vecf(3, 4, 0, 7));
  args(kOut, kIn);
  run(asm_018A7804);
  EXPECT_NEAR(ctx.f(0), 5.0f, 1e-6f);
  EXPECT_NEAR(F(get_vec(kOut)[0]), 0.6f, 1e-7f);
}

TEST_F(GaMathTest, DivisionsGoFieldByFieldWithTheZeroDivisorRule) {
  struct Case {
    Vec v, d, xyz, all;
  };
  // Division by zero gives the largest float with the sign of both operands combined: -2 / 0 and 2
  // / -0 are negative, 0 / 0 is positive. A quotient of -0, as from 0 / -5, becomes +0 because it
  // is added to zero. The w fields differ between the two columns: 9 is kept by one routine and
  // divided to 4.5 by the other.
  const Case cases[] = {
      {vecf(6, -2, 0, 9), vecf(3, 0, -5, 2), {B(2), kNegFltMax, 0, B(9)}, {B(2), kNegFltMax, 0, B(4.5f)}},
      {vecf(2, 0, -0.0f, -1),
       vecf(-0.0f, 0, 5, 0),
       {kNegFltMax, kFltMax, 0, B(-1)},
       {kNegFltMax, kFltMax, 0, kNegFltMax}},
      {vecf(3e38f, 1, -1e-30f, 1),
       vecf(1e-10f, 3, 1e30f, -0.0f),
       {kFltMax, B(1.0f / 3.0f), 0, B(1)},
       {kFltMax, B(1.0f / 3.0f), 0, kNegFltMax}},
  };
  for (const Case& c : cases) {
    put_vec(kIn, c.v);
    put_vec(kSecond, c.d);
    args(kOut, kIn, kSecond);
    run(gaDivVectorXYZ);
    EXPECT_EQ(get_vec(kOut), c.xyz);
    args(kOut, kIn, kSecond);
    run(gaDivVector);
    EXPECT_EQ(get_vec(kOut), c.all);
  }
}

TEST_F(GaMathTest, ClampsTakeTheMaximumWithTheLowerBoundFirst) {
  struct Case {
    Vec v;
    float lower, upper;
    Vec xyz, all;
  };
  // With reversed bounds 2 and 1 the maximum lifts every field to at least 2 and the minimum then
  // brings it to 1, so the upper bound wins. The last case shows that a NaN pattern sorts by its
  // sign like a very large number: the positive one ends at the upper bound.
  const Case cases[] = {
      {vecf(5, -5, 0.5f, 99), 0, 1, vecf(1, 0, 0.5f, 99), vecf(1, 0, 0.5f, 1)},
      {vecf(5, -5, 0.5f, -99), 2, 1, vecf(1, 1, 1, -99), vecf(1, 1, 1, 1)},    // reversed bounds
      {{kNegZero, 0, B(-3), B(7)}, 0, 1, vecf(0, 0, 0, 7), vecf(0, 0, 0, 1)},  // -0 lies below +0
      {{0x7FC00000u, 0xFF800000u, B(0.25f), 0x00000001u}, -1, 1, vecf(1, -1, 0.25f, 0), vecf(1, -1, 0.25f, 0)},
  };
  for (const Case& c : cases) {
    put_vec(kIn, c.v);
    ctx.set_f(12, c.lower);
    ctx.set_f(13, c.upper);
    args(kOut, kIn);
    run(gaClampVectorXYZ);
    Vec xyz = c.xyz;
    // The routine for x, y and z must return the input's w as raw bits. In the last case that is a
    // denormal, which the table's float column could not show.
    xyz[3] = c.v[3];
    EXPECT_EQ(get_vec(kOut), xyz);
    args(kOut, kIn);
    run(gaClampVector);
    EXPECT_EQ(get_vec(kOut), c.all);
  }
}

TEST_F(GaMathTest, InterpolationAddsTheScaledDifferenceToZeroPlusA) {
  struct Case {
    Vec a, b;
    float t;
  };
  // In the third case b - a would be 6e38 and is held at FLT_MAX; half of that added to -3e38
  // gives about -1.3e38, not the midpoint 0. The fourth goes far outside 0 to 1, since t is not
  // limited.
  const Case cases[] = {
      {vecf(0, 10, -4, 3), vecf(10, 20, 4, 8), 0.25f},
      {{kNegZero, B(1), B(1), B(1)}, {kNegZero, B(1), B(1), B(2)}, 5.0f},
      {vecf(-3e38f, 1e-30f, 1, 0), vecf(3e38f, -1e-30f, 1, 0), 0.5f},
      {vecf(1, 2, 3, 4), vecf(5, 6, 7, 8), -1e30f},
  };
  for (const Case& c : cases) {
    put_vec(kIn, c.a);
    put_vec(kSecond, c.b);
    ctx.set_f(12, c.t);
    args(kOut, kIn, kSecond);
    run(gaInterVectorXYZ);
    Vec expected;
    // Zero plus a comes first, then the scaled difference. Blending as a * (1 - t) + b * t would
    // round differently and not match.
    for (int k = 0; k < 3; ++k) expected[k] = radd(radd(0, c.a[k]), rmul(rsub(c.b[k], c.a[k]), B(c.t)));
    expected[3] = c.a[3];
    EXPECT_EQ(get_vec(kOut), expected);
  }
  put_vec(kIn, vecf(0, 10, -4, 3));
  put_vec(kSecond, vecf(10, 20, 4, 8));
  ctx.set_f(12, 0.25f);
  args(kOut, kIn, kSecond);
  run(gaInterVectorXYZ);
  EXPECT_EQ(get_vec(kOut), vecf(2.5f, 12.5f, -2, 3));
  put_vec(kIn, {kNegZero, 0, 0, 0});
  put_vec(kSecond, {kNegZero, 0, 0, 0});
  args(kOut, kIn, kSecond);
  run(gaInterVectorXYZ);
  EXPECT_EQ(get_vec(kOut)[0], 0u);  // 0 + -0 is +0
}

// ---- conversions -------------------------------------------------------------------

TEST_F(GaMathTest, IntTruncatesAndSaturatesAllLanes) {
  struct Case {
    uint32_t in;
    int32_t out;
  };
  // Truncation is towards zero, so -2.9 gives -2. Infinity and NaN patterns saturate by their
  // sign. 2147483392 is 2^31 - 256; floats there are 128 apart, so it is exact and must pass
  // without saturating.
  const Case cases[] = {
      {B(2.9f), 2},
      {B(-2.9f), -2},
      {B(3e9f), INT32_MAX},
      {B(-3e9f), INT32_MIN},
      {0x7F800000u, INT32_MAX},
      {0xFFC00000u, INT32_MIN},
      {0x00000001u, 0},
      {B(-0.5f), 0},
      {B(2147483392.0f), 2147483392},
  };
  for (const Case& c : cases) {
    ctx.fpr[12] = c.in;
    // The conversion works on the whole 128-bit v0, so its old upper half reaches lanes 2 and 3 of
    // vf1. Lane 1 is the sign extension of the input: all ones for a negative word, which converts
    // as a negative NaN pattern to the lowest integer.
    ctx.gpr[kV0].uw[2] = B(7.5f);
    ctx.gpr[kV0].uw[3] = B(-8.5f);
    run(gaInt);
    // All 64 bits are compared, as a 32-bit result has to be sign-extended in the register.
    EXPECT_EQ(ctx.r64(kV0), static_cast<uint64_t>(static_cast<int64_t>(c.out))) << std::hex << c.in;
    EXPECT_EQ(ctx.vf[1].u[0], static_cast<uint32_t>(c.out));
    // The other lanes: the sign extension of the moved word and the register's upper half.
    EXPECT_EQ(ctx.vf[1].u[1], (c.in & 0x80000000u) ? 0x80000000u : 0u);
    EXPECT_EQ(ctx.vf[1].u[2], 7u);
    EXPECT_EQ(ctx.vf[1].u[3], static_cast<uint32_t>(-8));
  }
}

TEST_F(GaMathTest, FloatConvertsAllFourLanesOfA0ToTheNearestFloat) {
  // 2^24 + 1 lies halfway between two floats and goes to the even one, 16777216. The largest
  // positive integer rounds up to 2^31.
  ctx.gpr[kA0].uw[0] = 16777217;
  ctx.gpr[kA0].uw[1] = 3;
  ctx.gpr[kA0].uw[2] = static_cast<uint32_t>(-5);
  ctx.gpr[kA0].uw[3] = 0x7FFFFFFF;
  run(gaFloat);
  EXPECT_EQ(ctx.fpr[0], B(16777216.0f));
  EXPECT_EQ(vf(1), vecf(16777216.0f, 3, -5, 2147483648.0f));
  // The lane is read as signed, so this is -2^31 and not +2^31.
  ctx.gpr[kA0].uw[0] = 0x80000000u;
  run(gaFloat);
  EXPECT_EQ(ctx.f(0), -2147483648.0f);
}

// ---- the register contract ---------------------------------------------------------

struct ContractRow {
  const char* name;
  GuestFn fn;
  // A set bit permits a change but does not demand one. The test fails for registers that change
  // without being listed, not for listed ones that stay.
  uint32_t vf_changed;  // bit n: vfn
  bool acc, q;
  // Defaults that suit most rows. A rotation builder reads kIn as its angle: the low sixteen bits
  // are 256, which selects entry 64, so the identity path needs the extra row with angle 0.
  uint32_t a1 = kIn, a2 = kSecond, a3 = 3;
};
// Both ends are included: vfs(5, 7) is 0xE0, the bits for vf5, vf6 and vf7.
constexpr uint32_t vfs(int lo, int hi) {
  uint32_t m = 0;
  for (int k = lo; k <= hi; ++k) m |= 1u << k;
  return m;
}
const ContractRow kContract[] = {
    {"gaSinCos", gaSinCos, 0, false, false},
    {"gaSetRotMatrixX", gaSetRotMatrixX, vfs(5, 7), false, false},
    {"gaSetRotMatrixY", gaSetRotMatrixY, vfs(5, 7), false, false},
    {"gaSetRotMatrixZ", gaSetRotMatrixZ, vfs(5, 7), false, false},
    {"gaSetRotMatrixY at 0", gaSetRotMatrixY, vfs(5, 7), false, false, 0},
    {"gaSetRotMatrixX+0x5C", gaSetRotMatrixX_018A6BFC, 0, false, false},
    {"gaRotMatrixX", gaRotMatrixX, vfs(1, 7) | 1u << 9, true, false},
    {"gaRotMatrixY", gaRotMatrixY, vfs(1, 7) | 1u << 9, true, false},
    {"gaRotMatrixZ", gaRotMatrixZ, vfs(1, 7) | 1u << 9, true, false},
    {"gaSetRotMatrixXYZ", gaSetRotMatrixXYZ, vfs(1, 7) | 1u << 9, true, false},
    {"gaSetRotMatrixZYX", gaSetRotMatrixZYX, vfs(1, 7) | 1u << 9, true, false},
    {"gaRotMatrixXYZ", gaRotMatrixXYZ, vfs(1, 7) | 1u << 9, true, false},
    {"gaRotMatrixZYX", gaRotMatrixZYX, vfs(1, 7) | 1u << 9, true, false},
    {"gaMulMatrix", gaMulMatrix, vfs(1, 7) | 1u << 9, true, false},
    {"gaTransposeMatrix", gaTransposeMatrix, 0, false, false},
    {"gaInversMatrix", gaInversMatrix, vfs(4, 9), true, false},
    {"gaContApplyMatrix", gaContApplyMatrix, vfs(1, 2) | vfs(4, 7), true, false},
    {"gaCopyVectorXYZ", gaCopyVectorXYZ, 0, false, false},
    {"gaInnerProductXYZ", gaInnerProductXYZ, vfs(1, 2), false, false},
    {"gaNormalizeVector2XYZ", gaNormalizeVector2XYZ, vfs(1, 2), false, true},
    {"asm", asm_018A7804, vfs(1, 2), false, true},
    {"gaDivVectorXYZ", gaDivVectorXYZ, vfs(1, 2), false, true},
    {"gaDivVector", gaDivVector, vfs(1, 2), false, true},
    {"gaClampVectorXYZ", gaClampVectorXYZ, vfs(1, 3), false, false},
    {"gaClampVector", gaClampVector, vfs(1, 3), false, false},
    {"gaInterVectorXYZ", gaInterVectorXYZ, vfs(1, 3), true, false},
    {"gaInt", gaInt, vfs(1, 1), false, false},
    {"gaFloat", gaFloat, vfs(1, 1), false, false},
    {"gaMemCopy32", gaMemCopy32, 0, false, false, kIn, 3},
    {"gaMemCopy64", gaMemCopy64, 0, false, false, kIn, 3},
    {"gaMemCopy128", gaMemCopy128, 0, false, false, kIn, 3},
    {"gaMemFill8", gaMemFill8, 0, false, false, 0x1234, 40},
    {"gaCopyObject2", gaCopyObject2, 0, false, false},
    {"gaCopyObject", gaCopyObject, 0, false, false},
};

TEST_F(GaMathTest, EachRoutineChangesOnlyTheVu0RegistersItLists) {
  fill_sincos_table();
  FloatSpread spread{21};
  for (const ContractRow& row : kContract) {
    // Fresh operands for each row, because the routine before may have written into these slots.
    put_mat(kIn, spread.mat());
    put_mat(kSecond, spread.mat());
    for (int k = 1; k < 32; ++k)
      for (int j = 0; j < 4; ++j) ctx.vf[k].u[j] = B(1.0f + k + j / 8.0f);
    for (int j = 0; j < 4; ++j) ctx.vu_acc.u[j] = B(-3.0f - j);
    for (int k = 1; k < 16; ++k) ctx.vi[k] = 0x100u + k;
    ctx.q = 0.125f;
    ctx.i = 0.25f;
    ctx.r = 0x3F812345u;
    // f12 and f13 serve as lower and upper bound, as the interpolation factor and as the value to
    // convert, depending on the row.
    ctx.set_f(12, 0.5f);
    ctx.set_f(13, 2.0f);
    const Ctx before = ctx;
    args(kOut, row.a1, row.a2, row.a3);
    run(row.fn);
    for (int k = 0; k < 32; ++k) {
      // The shift binds more tightly than the mask, so this tests bit k of the listed registers.
      if (row.vf_changed >> k & 1) continue;
      EXPECT_EQ(std::memcmp(&ctx.vf[k], &before.vf[k], 16), 0) << row.name << " vf" << k;
    }
    if (!row.acc) {
      EXPECT_EQ(std::memcmp(&ctx.vu_acc, &before.vu_acc, 16), 0) << row.name << " ACC";
    }
    if (!row.q) {
      EXPECT_EQ(B(ctx.q), B(before.q)) << row.name << " Q";
    }
    EXPECT_EQ(B(ctx.i), B(before.i)) << row.name;
    EXPECT_EQ(ctx.r, before.r) << row.name;
    EXPECT_EQ(std::memcmp(ctx.vi, before.vi, sizeof ctx.vi), 0) << row.name;
    // The rotations move the stack pointer for their temporary matrix and must bring it back.
    EXPECT_EQ(ctx.sp(), kStackTop) << row.name;
    // Rows that list exactly vf5 to vf7 are the rotation builders, which leave the identity rows
    // there whether or not the angle is zero.
    if (row.vf_changed == vfs(5, 7)) {
      EXPECT_EQ(vf(5), vecf(0, 0, 1, 0)) << row.name;
      EXPECT_EQ(vf(6), vecf(0, 1, 0, 0)) << row.name;
      EXPECT_EQ(vf(7), vecf(1, 0, 0, 0)) << row.name;
    }
  }
}

}  // namespace
}  // namespace gm3::game
