/*
 * Checks the icon draw lists against numbers worked out by hand from the icons' fractions. Items
 * are looked up by index, so the tests fix the order in which icon_shapes appends as well as the
 * shapes themselves. Most use a side of 100, which turns a fraction such as 0.28 into 28 units.
 * Since icon_shapes only appends, each check needs a fresh or cleared list.
 */
#include "launcher/ui/icons.h"

#include <gtest/gtest.h>

#include <cmath>

constexpr double kPi = 3.14159265358979323846;

namespace gm3::launcher {
namespace {

TEST(LauncherIcons, TheGearsSpokesRunClockwiseFromStraightUp) {
  DrawList list;
  icon_shapes(list, kIconGear, DesignRect{0, 0, 100, 100}, 0xFFFFFFFF);
  // Eight spokes come first, then the rim and the hub circle at 8 and 9.
  ASSERT_EQ(list.size(), 10u);
  for (int k = 0; k < 8; ++k) {
    const DrawItem& spoke = list[k];
    ASSERT_EQ(spoke.op, DrawOp::kLine);
    const double a = k * 45.0 * kPi / 180.0;
    // With y growing downwards, spoke 0 runs from (50, 22) up to (50, 5).
    EXPECT_NEAR(spoke.points[0], 50 + 28 * std::sin(a), 1e-3) << k;
    EXPECT_NEAR(spoke.points[1], 50 - 28 * std::cos(a), 1e-3) << k;
    EXPECT_NEAR(spoke.points[2], 50 + 45 * std::sin(a), 1e-3) << k;
    EXPECT_NEAR(spoke.points[3], 50 - 45 * std::cos(a), 1e-3) << k;
  }
  EXPECT_FLOAT_EQ(list[1].points[2], 50 + 45 * std::sin(kPi / 4));  // 45°: up and to the right
  EXPECT_LT(list[1].points[3], 50);
  EXPECT_EQ(list[8].op, DrawOp::kEllipse);
  // The box is a diameter wide: 2 * 0.28 * 100.
  EXPECT_FLOAT_EQ(list[8].rect.width, 56);
  EXPECT_FLOAT_EQ(list[9].rect.width, 20);
}

TEST(LauncherIcons, TheIconIsSquareCentredAndItsPenNeverThin) {
  DrawList list;
  icon_shapes(list, kIconInfo, DesignRect{10, 20, 200, 100}, 0xFF123456);  // S = 100, centre (110, 70)
  ASSERT_EQ(list.size(), 3u);
  EXPECT_FLOAT_EQ(list[0].rect.x, 110 - 42);
  EXPECT_FLOAT_EQ(list[0].rect.y, 70 - 42);
  EXPECT_FLOAT_EQ(list[0].rect.width, 84);
  EXPECT_FLOAT_EQ(list[0].width, 9);
  EXPECT_EQ(list[0].colour, 0xFF123456u);
  EXPECT_EQ(list[2].op, DrawOp::kEllipseFill);
  EXPECT_FLOAT_EQ(list[2].rect.y, 70 - 25);
  EXPECT_FLOAT_EQ(icon_pen_width(10), 1.4f);
  // 0.09 * 15.5 is 1.395, just under the floor.
  EXPECT_FLOAT_EQ(icon_pen_width(15.5f), 1.4f);
  EXPECT_FLOAT_EQ(icon_pen_width(20), 1.8f);
  // The gamepad's buttons keep 0.09 S when the pen is held at 1.4.
  list.clear();
  icon_shapes(list, kIconGamepad, DesignRect{0, 0, 10, 10}, 0xFFFFFFFF);
  ASSERT_EQ(list.size(), 5u);
  EXPECT_FLOAT_EQ(list[0].radius, 2.2f);
  EXPECT_FLOAT_EQ(list[3].rect.width, 0.9f);
  // The centre is at 5, and 0.16 of a side of 10 adds 1.6.
  EXPECT_FLOAT_EQ(list[3].rect.x, 5 + 1.6f);
  EXPECT_FLOAT_EQ(list[1].width, 1.4f);
}

TEST(LauncherIcons, EveryKindHasItsShapesAndOthersNone) {
  // Indexed by kind in the order of the enum, so a shape added to an icon changes its entry here.
  const size_t shapes[kIconKinds] = {2, 10, 3, 5, 3, 1, 2, 2, 1, 6, 3, 3, 5, 6, 2};
  for (int32_t kind = 0; kind < kIconKinds; ++kind) {
    DrawList list;
    icon_shapes(list, kind, DesignRect{0, 0, 24, 24}, 0xFFFFFFFF);
    EXPECT_EQ(list.size(), shapes[kind]) << kind;
  }
  // -1 and 15 lie just outside the valid range at either end.
  for (int32_t kind : {-1, 15, 99}) {
    DrawList list;
    icon_shapes(list, kind, DesignRect{0, 0, 24, 24}, 0xFFFFFFFF);
    EXPECT_TRUE(list.empty()) << kind;
  }
  // The play triangle: filled, its tip on the right.
  DrawList play;
  icon_shapes(play, kIconPlay, DesignRect{0, 0, 100, 100}, 0xFFFFFFFF);
  EXPECT_EQ(play[0].op, DrawOp::kPolygonFill);
  EXPECT_EQ(play[0].point_count, 3);
  // Points are stored as x, y pairs, so 2 and 3 are the second corner: 50 + 0.38 * 100 is 88.
  EXPECT_FLOAT_EQ(play[0].points[2], 88);
  EXPECT_FLOAT_EQ(play[0].points[3], 50);
  // The refresh arc starts at -60° and sweeps 300°.
  DrawList refresh;
  icon_shapes(refresh, kIconRefresh, DesignRect{0, 0, 100, 100}, 0xFFFFFFFF);
  EXPECT_EQ(refresh[0].op, DrawOp::kArc);
  EXPECT_FLOAT_EQ(refresh[0].start, -60);
  EXPECT_FLOAT_EQ(refresh[0].sweep, 300);
}

}  // namespace
}  // namespace gm3::launcher
