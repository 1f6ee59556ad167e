/*
 * Checks the screen test against a hand-filled screen record and a matrix that is the identity
 * unless a test replaces it, so camera coordinates equal the given point and each edge can be
 * worked out by hand.
 */
#include <gtest/gtest.h>

#include <vector>

#include "game/functions.h"
#include "game/ga/ga_view.h"
#include "runtime/core/memory.h"
#include "tests/support/ga_math_reference.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using ga_test::put_mat;
using ga_test::put_vec;
using ga_test::vecf;

constexpr GuestAddr kPoint = 0x01950000, kMatrix = 0x01950040;

class ScreenPoint : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ctx.clear();
    // Read as floats 4 bytes apart: width 512, height 448, centre 2048 on both axes, scales of 1,
    // projection distance 500, near 10 and far 10000. Without a margin the screen spans 1792 to
    // 2304 across and 1824 to 2272 down.
    const float fields[] = {0, 0, 512, 448, 2048, 2048, 1, 1, 500, 10, 10000};
    for (uint32_t k = 0; k < 11; ++k) mem_write_f32(kScreen0 + 4 * k, fields[k]);
    put_mat(kMatrix, ga_test::identity());
  }
  uint32_t check(float x, float y, float z, float w, float margin) {
    put_vec(kPoint, vecf(x, y, z, w));
    ctx.set_a0(kPoint);
    ctx.set_a1(kMatrix);
    ctx.set_f(12, margin);
    // A value that is neither answer, so a call that left v0 alone would fail the check.
    ctx.set_v0(0xDEAD);
    call_game(&ctx, ssPointCheckWithinScreen);
    return ctx.v0();
  }
  Ctx ctx;
};

TEST_F(ScreenPoint, DepthFirstThenTheWidenedScreenRectangle) {
  struct Case {
    const char* what;
    float x, y, z, m;
    uint32_t inside;
  };
  // For x 71.5 at depth 125, u is 71.5 * 500 / 125 + 2048 = 2334, equal to 2048 + 256 + 30. The
  // comparisons are strict, so a point on an edge or at a clip distance counts as inside.
  const std::vector<Case> cases = {
      {"centre", 0, 0, 100, 30, 1},
      {"right of the widened edge (u 2348 > 2334)", 60, 0, 100, 30, 0},
      {"inside a wider margin", 60, 0, 100, 100, 1},
      {"exactly on the right edge (u 2334)", 71.5f, 0, 125, 30, 1},
      {"left of the widened edge", -60, 0, 100, 30, 0},
      {"exactly on the left edge", -71.5f, 0, 125, 30, 1},
      {"below the widened edge (v 2448 > 2302)", 0, 80, 100, 30, 0},
      {"above the widened edge", 0, -80, 100, 30, 0},
      {"a negative margin shrinks the screen", 50, 0, 100, -30, 0},
      {"at the near distance", 0, 0, 10, 0, 1},
      {"at the far distance", 0, 0, 10000, 0, 1},
      {"past the far distance", 0, 0, 10001, 0, 0},
      {"behind the camera", 0, 0, -5, 30, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(check(c.x, c.y, c.z, 1.0f, c.m), c.inside);
  }
}

TEST_F(ScreenPoint, ThePointsOwnWIsIgnored) {
  // The matrix moves points 100 ahead: a point with w 0 still moves (taken as a point).
  put_mat(kMatrix, {vecf(1, 0, 0, 0), vecf(0, 1, 0, 0), vecf(0, 0, 1, 0), vecf(0, 0, 100, 1)});
  EXPECT_EQ(check(0, 0, 0, 0.0f, 0), 1u);
  // Had the 7 been used, the depth would be -95 + 700 = 605 and the point inside.
  EXPECT_EQ(check(0, 0, -95, 7.0f, 0), 0u);  // depth 5 < near
}

}  // namespace
}  // namespace gm3::game
