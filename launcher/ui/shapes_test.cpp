/*
 * Checks the rounded outline by recording each call on the sink as a line of text, so that a whole
 * path can be compared with a short list of strings. The order of the calls counts as much as
 * their numbers.
 */
#include "launcher/ui/shapes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace gm3::launcher {
namespace {

struct PathRecorder : PathSink {
  std::vector<std::string> items;
  void add_rectangle(float x, float y, float w, float h) override { items.push_back(format("rect", {x, y, w, h})); }
  void add_arc(float x, float y, float w, float h, float start, float sweep) override {
    items.push_back(format("arc", {x, y, w, h, start, sweep}));
  }
  void close_figure() override { items.push_back("close"); }
  static std::string format(const char* what, std::initializer_list<float> values) {
    std::string s = what;
    for (float v : values) {
      char n[32];
      // %g drops trailing zeros and rounds to six digits, so 26.0f is written as 26 and 0.4f as
      // 0.4.
      std::snprintf(n, sizeof n, " %g", v);
      s += n;
    }
    return s;
  }
};

TEST(LauncherShapes, RoundedRectanglesArePillsCirclesOrPlainRectangles) {
  struct Case {
    const char* name;
    DesignRect r;
    float radius;
    std::vector<std::string> want;
  };
  // The button's d is 12, which puts its right arcs at 100 + 200 - 12 = 288 and its lower ones at
  // 50 + 40 - 12 = 78. For the circle 2r = 26 is cut to 20, so all four arcs share one box. The
  // case 0.5 high sits exactly on the limit for a plain rectangle.
  const Case cases[] = {
      {"26 high, radius 13: a pill", {10, 20, 54, 26}, 13,
       {"arc 10 20 26 26 180 90", "arc 38 20 26 26 270 90", "arc 38 20 26 26 0 90", "arc 10 20 26 26 90 90", "close"}},
      {"20 x 20, radius 13: a circle", {0, 0, 20, 20}, 13,
       {"arc 0 0 20 20 180 90", "arc 0 0 20 20 270 90", "arc 0 0 20 20 0 90", "arc 0 0 20 20 90 90", "close"}},
      {"a button with radius 6", {100, 50, 200, 40}, 6,
       {"arc 100 50 12 12 180 90", "arc 288 50 12 12 270 90", "arc 288 78 12 12 0 90", "arc 100 78 12 12 90 90", "close"}},
      {"radius 0.25", {1, 2, 30, 40}, 0.25f, {"rect 1 2 30 40"}},
      {"radius 0", {1, 2, 30, 40}, 0, {"rect 1 2 30 40"}},
      {"0.5 high", {1, 2, 30, 0.5f}, 8, {"rect 1 2 30 0.5"}},
      {"0.4 wide", {1, 2, 0.4f, 30}, 8, {"rect 1 2 0.4 30"}},
  };
  for (const Case& c : cases) {
    PathRecorder path;
    add_rounded_rect_path(path, c.r, c.radius);
    EXPECT_EQ(path.items, c.want) << c.name;
  }
}

}  // namespace
}  // namespace gm3::launcher
