#include <gtest/gtest.h>

#include "game/collision/collision.h"
#include "game/functions.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/hit_world.h"
#include "tests/support/vector_doubles.h"

namespace gm3::game {
namespace {

using test::put_v4;
using test::V4;
namespace ho = hit_object;
namespace obb = hit_obb;

constexpr GuestAddr kBox = 0x00900000, kShape = 0x00900400;
const float kK = 0.7071068f;

class BoxShapes : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    box({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0});
  }
  void box(V4 a0, V4 a1, V4 a2, V4 half = {1, 1, 1, 0}, V4 centre = {0, 0, 0, 1}) {
    put_v4(kBox + obb::kCenter, centre);
    put_v4(kBox + obb::kAxisX, a0);
    put_v4(kBox + obb::kAxisY, a1);
    put_v4(kBox + obb::kAxisZ, a2);
    put_v4(kBox + obb::kHalfExtent, half);
  }
  void rectangle(V4 centre, V4 u, V4 v, float hu = 1, float hv = 1) {
    put_v4(kShape + ho::kShapeCenter, centre);
    put_v4(kShape + ho::kShapeAxisU, u);
    put_v4(kShape + ho::kShapeAxisV, v);
    mem_write_f32(kShape + ho::kShapeHalfU, hu);
    mem_write_f32(kShape + ho::kShapeHalfV, hv);
  }
  void side(uint32_t i, V4 centre, V4 dir, float half) {
    put_v4(kShape + ho::kShapeSideCenter + 16 * i, centre);
    put_v4(kShape + ho::kShapeSideDir + 16 * i, dir);
    mem_write_f32(kShape + ho::kShapeSideHalf + 4 * i, half);
  }
  uint32_t test_rect() { return run(ssHitCheckOBB_Plane); }
  uint32_t test_tri() { return run(ssHitCheckOBB_TriangleSides); }
  uint32_t run(GuestFn fn) {
    ctx.set_v0_64(0xDEADBEEF12345678ull);
    call_game_args(&ctx, fn, kBox, kShape);
    EXPECT_EQ(ctx.sp(), kStackTop);
    EXPECT_EQ(ctx.r64(kV0) >> 1, 0u);  // the whole register is 1 or 0
    return ctx.v0();
  }
  size_t projections() const { return doubles.calls_of("gaInnerProductXYZ").size(); }

  test::GameDoubles doubles;
};

TEST_F(BoxShapes, RectangleAgainstAnAxisAlignedBox) {
  const V4 x{1, 0, 0, 0}, y{0, 1, 0, 0}, nx{-1, 0, 0, 0}, ny{0, -1, 0, 0};
  const struct {
    V4 centre, u, v;
    float hu;
    uint32_t want;
  } cases[] = {
      {{0, 0, 2.5f, 1}, x, y, 1, 0},  // axis 3: r 2.5 > s 1
      {{0, 0, 2, 1}, x, y, 1, 0},
      {{0, 0, 1, 1}, x, y, 1, 1},     // r = s on axis 3 (touching) and on A0 x v
      {{0, 0, 0, 1}, x, y, 1, 1},
      {{3, 0, 0, 1}, x, y, 1, 0},     // axis 1: r 3 > (1 + 1) + 0
      {{3, 0, 0, 1}, x, y, 2, 1},     // a rectangle 2 long each way reaches: s = 3 = r
      {{3, 0, 0, 1}, nx, ny, 2, 1},   // negated edges
      {{0, 0, 1, 1}, nx, y, 1, 1},
      {{0, 0, 2, 1}, x, ny, 1, 0},
      {{3.5f, 0, 0.5f, 1}, x, {0, 0, 1, 0}, 2, 0},  // beside it in its own plane: axis 1
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.centre.x << "," << c.centre.z << " hu " << c.hu);
    rectangle(c.centre, c.u, c.v, c.hu);
    box({1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0});
    EXPECT_EQ(test_rect(), c.want);
    box({-1, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, -1, 0});
    EXPECT_EQ(test_rect(), c.want);
  }
}

TEST_F(BoxShapes, NoAxisIsExaminedAfterTheFirstSeparatingOne) {
  test::stub_inner_product(doubles);
  rectangle({3, 0, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 0});
  EXPECT_EQ(test_rect(), 0u);
  ASSERT_EQ(projections(), 3u);  // D.A0, U.A0, V.A0 and nothing else
  const auto calls = doubles.calls();
  for (const auto& c : calls) EXPECT_EQ(c.a[1], kBox + obb::kAxisX);
  EXPECT_NE(calls[0].a[0], calls[1].a[0]);

  doubles.clear_calls();
  rectangle({0, 0, 2.5f, 1}, {1, 0, 0, 0}, {0, 1, 0, 0});
  EXPECT_EQ(test_rect(), 0u);
  EXPECT_EQ(projections(), 9u);  // axes 1 to 3

  doubles.clear_calls();
  rectangle({0, 0, 0, 1}, {1, 0, 0, 0}, {0, 1, 0, 0});
  EXPECT_EQ(test_rect(), 1u);
  EXPECT_EQ(projections(), 3u * 3 + 4u * 6 + 4u * 2);  // every axis

  // A box axis parallel to an edge: its cross axis is zero, r = s = 0, and never separates.
  doubles.clear_calls();
  rectangle({0, 0, 1, 1}, {0, 1, 0, 0}, {1, 0, 0, 0});
  EXPECT_EQ(test_rect(), 1u);
}

TEST_F(BoxShapes, ATurnedBoxIsSeparatedFromARectangleOnlyByAnEdgeCrossAxis) {
  test::stub_inner_product(doubles);
  // The box turned 45 degrees about y; a rectangle standing in the plane x = c, u = y, v = z.
  box({kK, 0, kK, 0}, {0, 1, 0, 0}, {-kK, 0, kK, 0});
  rectangle({-1.4f, -1, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0});
  EXPECT_EQ(test_rect(), 1u);  // axis 7 (A1 x v = x): r 1.4 against k + k
  doubles.clear_calls();
  rectangle({-2, -1, 0, 1}, {0, 1, 0, 0}, {0, 0, 1, 0});
  EXPECT_EQ(test_rect(), 0u);
  EXPECT_EQ(projections(), 3u * 3 + 4u * 4);  // separated on axis 7, the fourth cross axis
}

TEST_F(BoxShapes, TriangleSidesAgainstTheBox) {
  const V4 far{50, 50, 50, 1}, z{0, 0, 1, 0};
  const struct {
    V4 p0, p1, p2;
    float h0;
    uint32_t want;
  } cases[] = {
      {{0, 0, 0, 1}, far, far, 1, 1},       // side 0 through the centre
      {{0, 0, 3, 1}, far, far, 1, 0},       // axis 3: r 3 > 1 + 1
      {{0, 0, 3, 1}, far, far, 2, 1},       // h 2: s = 3 = r
      {far, far, {0, 0, 2, 1}, 1, 1},       // side 2 touching, after sides 0 and 1
      {far, far, far, 1, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.p0.z << " h " << c.h0);
    side(0, c.p0, z, c.h0);
    side(1, c.p1, z, 1);
    side(2, c.p2, z, 1);
    EXPECT_EQ(test_tri(), c.want);
  }
  // A triangle whose inside cuts the box while all its sides pass by: the sides say 0.
  // Corners (-10, 0, 5), (10, 0, 5), (0, 0, -15) around the box's centre.
  side(0, {0, 0, 5, 1}, {1, 0, 0, 0}, 10);
  side(1, {5, 0, -5, 1}, {-0.4472136f, 0, -0.8944272f, 0}, 11.18034f);
  side(2, {-5, 0, -5, 1}, {-0.4472136f, 0, 0.8944272f, 0}, 11.18034f);
  EXPECT_EQ(test_tri(), 0u);
}

TEST_F(BoxShapes, ASeparatedSideGivesWayToTheNext) {
  test::stub_inner_product(doubles);
  side(0, {0, 0, 3, 1}, {0, 0, 1, 0}, 1);  // separated on its axis 3
  side(1, {0, 0, 5, 1}, {1, 0, 0, 0}, 1);  // separated on its axis 3
  side(2, {0, 0, 2, 1}, {0, 0, 1, 0}, 1);  // touching: every axis passes
  EXPECT_EQ(test_tri(), 1u);
  EXPECT_EQ(projections(), 6u + 6u + (6u + 3u * 3 + 4u));
}

TEST_F(BoxShapes, ATurnedBoxIsSeparatedFromATriangleSideOnlyByACrossAxis) {
  test::stub_inner_product(doubles);
  box({kK, 0, kK, 0}, {0, 1, 0, 0}, {-kK, 0, kK, 0});
  const V4 far{50, 50, 50, 1};
  side(1, far, {0, 0, 1, 0}, 1);
  side(2, far, {0, 0, 1, 0}, 1);
  side(0, {-1.4f, -1, 0, 1}, {0, 0, 1, 0}, 1);
  EXPECT_EQ(test_tri(), 1u);
  doubles.clear_calls();
  side(0, {-2, -1, 0, 1}, {0, 0, 1, 0}, 1);  // axis 5 (A1 x d = x): r 2 against k + k
  EXPECT_EQ(test_tri(), 0u);
  EXPECT_EQ(projections(), (6u + 3u + 3u) + 2u + 2u);  // side 0 to its axis 5, sides 1 and 2 on axis 1
}

}  // namespace
}  // namespace gm3::game
