/*
 * Checks the geometry that places a camera eye: the side word of a four-cornered area, the point
 * where a line meets that area or its border, the point on a rail for a given angle, and the range
 * test the rail uses. The fixture lays a flat square in guest memory with a line direction
 * straight down, so the expected points can be worked out by hand. Helpers load the arguments,
 * call the routine and return its v0, while the placed points are read back from guest memory.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/camera/camera_test_support.h"
#include "game/functions.h"
#include "runtime/core/memory.h"
#include "tests/support/angle_tables.h"
#include "tests/support/ga_math_reference.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using ga_test::B;
using ga_test::F;
using ga_test::get_vec;
using ga_test::put_vec;
using ga_test::Vec;
using ga_test::vecf;
using cam_test::expect_near;

// The slots must not overlap: kQ holds four corners of 16 bytes each and so runs right up to
// kFoot.
constexpr GuestAddr kOut = 0x01950000, kA = 0x01950010, kD = 0x01950020, kQ = 0x01950040, kFoot = 0x01950080,
                    kB = 0x01950090, kP = 0x019500A0;
constexpr GuestAddr kEdgeQuad = 0x019387D0;

class CameraShapes : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    test::fill_exact_sincos_table();
    // The square (0,0,0), (100,0,0), (100,0,100), (0,0,100), each corner with a w of its own.
    put_vec(kQ, vecf(0, 0, 0, 0.5f));
    put_vec(kQ + 16, vecf(100, 0, 0, 1.5f));
    put_vec(kQ + 32, vecf(100, 0, 100, 2.5f));
    put_vec(kQ + 48, vecf(0, 0, 100, 3.5f));
    // The corner order makes the square's normal (0, -1, 0) too. A line starting at height 100
    // therefore has t = 100 and meets the plane straight below its start.
    put_vec(kD, vecf(0, -1, 0, 0));
  }
  uint32_t plane(float x, float y, float z) {
    put_vec(kA, vecf(x, y, z, 1));
    call_game_args(&ctx, asGetPlaneRadTargetPos, kOut, kA, kD, kQ);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return ctx.v0();
  }
  uint32_t rail(uint32_t angle) {
    // B comes before A, and the foot and the angle are the fifth and sixth arguments, which the
    // routine reads from t0 and t1.
    call_game_args(&ctx, asGetLineRadTargetPos, kB, kA, kP, kOut, kFoot, angle);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return ctx.v0();
  }
  uint32_t inner(float a, float v, float b) {
    ctx.set_f(12, a);
    ctx.set_f(13, v);
    ctx.set_f(14, b);
    call_game(&ctx, asCheckInnerPositions);
    return ctx.v0();
  }
};

// An out (or foot) that is no record is not written: the area reports no move, the rail no
// candidate, which its caller passes over.
TEST_F(CameraShapes, AnOutputThatIsNoRecordPlacesNoPoint) {
  put_vec(kA, vecf(50, 10, 50, 1));
  put_vec(kB, vecf(0, 0, 0, 1));
  put_vec(kP, vecf(50, 0, 30, 1));
  for (const GuestAddr none : {0u, 0x30u}) {
    // The patterned block covers the 16 bytes at both refused addresses, so any write through them
    // is caught.
    for (GuestAddr a = 0; a < 0x100; a += 4) mem_write32(a, 0xA5A5A5A5u);
    call_game_args(&ctx, asGetPlaneRadTargetPos, none, kA, kD, kQ);
    EXPECT_EQ(ctx.v0(), 0u);
    // 0x2000 is a general angle, so without the guard a point would be calculated and stored.
    call_game_args(&ctx, asGetLineRadTargetPos, kB, kA, kP, none, kFoot, 0x2000u);
    EXPECT_EQ(ctx.v0(), 1u);
    call_game_args(&ctx, asGetLineRadTargetPos, kB, kA, kP, kOut, none, 0x2000u);
    EXPECT_EQ(ctx.v0(), 1u);
    EXPECT_EQ(ctx.sp(), kStackTop);
    for (GuestAddr a = 0; a < 0x100; a += 4) ASSERT_EQ(mem_read32(a), 0xA5A5A5A5u) << a;
  }
}

// Byte 0 is the lowest. For (150, 0, 50) and edge 1 the cross product has y = 5000, and its
// product with the normal is -5000, so byte 1 becomes 0xFF.
TEST_F(CameraShapes, TheSideWordHasOneBytePerEdge) {
  put_vec(kA, vecf(50, 0, 50, 1));
  put_vec(kP, vecf(0, -1, 0, 0));  // the square's normal
  call_game_args(&ctx, asCheckThePositionInRectAngle, kQ, kA, kP);
  EXPECT_EQ(ctx.v0(), 0x01010101u);
  put_vec(kA, vecf(150, 0, 50, 1));  // beyond edge 1
  call_game_args(&ctx, asCheckThePositionInRectAngle, kQ, kA, kP);
  EXPECT_EQ(ctx.v0(), 0x0101FF01u);
  put_vec(kA, vecf(50, 0, 100, 1));  // on edge 2
  call_game_args(&ctx, asCheckThePositionInRectAngle, kQ, kA, kP);
  EXPECT_EQ(ctx.v0(), 0x01000101u);
}

TEST_F(CameraShapes, TheLineMeetsTheAreaOrIsPulledOntoItsBorder) {
  struct Case {
    const char* what;
    float x, z;
    uint32_t v0;
    Vec out;
  };
  const std::vector<Case> cases = {
      {"inside", 50, 50, 0, vecf(50, 0, 50, 1)},
      {"beyond edge 1 only", 150, 50, 1, vecf(100, 0, 50, 0)},
      {"beyond edge 3 only", -20, 30, 1, vecf(0, 0, 30, 0)},
      {"beyond edges 1 and 2: their corner, its own w", 150, 130, 1, vecf(100, 0, 100, 2.5f)},
      {"beyond edges 3 and 0: corner 0", -5, -5, 1, vecf(0, 0, 0, 0.5f)},
      {"exactly on edge 2", 40, 100, 1, vecf(40, 0, 100, 0)},
      {"at corner 2: the lower edge", 100, 100, 1, vecf(100, 0, 100, 0)},
  };
  // A point beyond one edge slides along the next edge's direction. From (150, 0, 50) with edge 1,
  // s = -5000 / 10000 = -0.5, which gives (100, 0, 50). Such points get w = 0, while a copied
  // corner keeps its own w; that is how the result at corner 2 shows it came from the edge
  // calculation.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(plane(c.x, 100, c.z), c.v0);
    expect_near(get_vec(kOut), F(c.out[0]), F(c.out[1]), F(c.out[2]), F(c.out[3]));
  }
}

TEST_F(CameraShapes, ThreeEdgesOutsideUseTheGamesEdgeQuadruple) {
  // A slanted quad seen so that three edges have the point outside: the game data picks the edge.
  put_vec(kQ, vecf(0, 0, 0, 0));
  put_vec(kQ + 16, vecf(100, 0, 0, 0));
  put_vec(kQ + 32, vecf(60, 0, 10, 0));
  put_vec(kQ + 48, vecf(40, 0, 10, 0));
  // The routine reads the indices from guest memory when three edges are outside, so the test
  // supplies them: corners 0 and 1 give the edge, 1 and 2 the direction of the slide.
  for (uint32_t k = 0; k < 4; ++k) mem_write32(kEdgeQuad + 4 * k, std::vector<uint32_t>{0, 1, 1, 2}[k]);
  EXPECT_EQ(plane(50, 10, 500), 1u);
  // The result lies on edge 0's line (z = 0), moved parallel to edge 1.
  const Vec out = get_vec(kOut);
  EXPECT_NEAR(F(out[2]), 0.0f, 1e-3f);
  EXPECT_EQ(out[3], 0u);
  // Here s = -20500 / 1000 = -20.5 along (-100, 0, 0), so x = 2050. The factor is not limited to
  // the edge's own length.
  EXPECT_NEAR(F(out[0]), 50.0f + 40.0f * 500.0f / 10.0f, 0.5f);
}

TEST_F(CameraShapes, TheRailPointForEachKindOfAngle) {
  put_vec(kB, vecf(100, 0, 0, 1));
  put_vec(kA, vecf(0, 0, 0, 1));
  struct Case {
    const char* what;
    float pz;
    uint32_t angle, v0;
    float x;  // of the output; y = z = 0 and w = -0.5 unless P is returned
  };
  const std::vector<Case> cases = {
      {"angle 0: P itself", 50, 0x0000, 2, 50},
      {"half a turn: P itself", 50, 0x8000, 2, 50},
      {"a quarter turn: the foot", 50, 0x4000, 3, 50},
      {"three quarters: the foot", 50, 0xC000, 3, 50},
      {"an eighth: towards B, inside", 20, 0x2000, 0, 70},
      {"an eighth: towards B, past it", 80, 0x2000, 1, 130},
      {"three eighths: towards A", 25, 0x6000, 0, 25},
      {"three eighths: past A", 80, 0x6000, 1, -30},
  };
  // P's distance to the foot is pz and the rail is 100 long. At 0x2000 sine and cosine are equal,
  // so pz = 20 moves the foot from 50 to 70; at 0x6000 the cosine is negative and pz = 25 moves it
  // to 25. Half a turn more changes nothing, since only the low 15 bits choose the case.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    put_vec(kP, vecf(50, 0, c.pz, 1));
    EXPECT_EQ(rail(c.angle), c.v0);
    expect_near(get_vec(kFoot), 50, 0, 0, -0.5f);  // f = -0.5, w = A.w x f
    // P is copied as a whole quadword, so its w of 1 replaces the foot's -0.5.
    if (c.v0 == 2) expect_near(get_vec(kOut), 50, 0, c.pz, 1);
    else expect_near(get_vec(kOut), c.x, 0, 0, -0.5f, 0.05f);
  }
}

TEST_F(CameraShapes, TheRangeTestSwapsItsBoundsAndFailsOnNaN) {
  EXPECT_EQ(inner(0, 5, 10), 1u);
  EXPECT_EQ(inner(10, 5, 0), 1u);
  EXPECT_EQ(inner(10, 10, 0), 1u);
  EXPECT_EQ(inner(0, 0, 10), 1u);
  EXPECT_EQ(inner(0, 11, 10), 0u);
  EXPECT_EQ(inner(0, -1, 10), 0u);
  // A comparison with NaN is false, so a rail point that could not be calculated counts as outside
  // the rail's box.
  EXPECT_EQ(inner(0, std::nanf(""), 10), 0u);
}

}  // namespace
}  // namespace gm3::game
