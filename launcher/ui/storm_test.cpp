/*
 * Checks the scene's arithmetic without a window or a clock: the tests pass in the times
 * themselves and set StormState fields directly where a certain situation is needed. Exact values
 * are worked from fixed seeds and sizes, while the random parts are also held to the ranges their
 * formulas allow. Because the generator is deterministic, a change in the number or order of its
 * draws shows up as wrong values in the first strike's test.
 */
#include "launcher/ui/storm.h"

#include <gtest/gtest.h>

#include <cmath>

namespace gm3::launcher {
namespace {

TEST(LauncherStorm, TheFirstStrikeComesAtTheFirstTickAfterEightSeconds) {
  StormState s;
  set_storm_flags(s, true, false);
  float distance = -1;
  EXPECT_FALSE(storm_tick(s, 7.9, &distance));
  EXPECT_EQ(distance, -1);  // not written without a strike
  ASSERT_TRUE(storm_tick(s, 8.05, &distance));
  // Worked from the seed 0x5EED1234 with x' = 1664525 x + 1013904223, r = (x' >> 8) / 2^24.
  EXPECT_FLOAT_EQ(distance, 0.29219961f);
  // The second draw, about 0.7958, placed by 300 + 900r.
  EXPECT_FLOAT_EQ(s.bolt_x, 1016.25177f);
  EXPECT_EQ(s.flash_count, 1);  // r3 = 0.0677: 2.99 r3 truncates to 0
  EXPECT_DOUBLE_EQ(s.strike_start, 8.05);
  EXPECT_NEAR(s.flash_duration[0], 0.144338784, 1e-8);
  EXPECT_NEAR(s.flash_strength[0], 0.62276202f, 1e-6);
  // The seventh draw, about 0.0408: 8.05 + 14 + 31 · 0.0408. The single flash has used three draws
  // before it, one of them for a gap that no second flash follows.
  EXPECT_NEAR(s.next_strike, 23.3137054, 1e-6);
  // The strike has moved next_strike on, so a tick soon afterwards starts nothing.
  EXPECT_FALSE(storm_tick(s, 9, &distance));
}

TEST(LauncherStorm, AStormSwitchedOffKeepsThePendingStrikeSixSecondsAhead) {
  StormState s;
  s.next_strike = 15;
  set_storm_flags(s, false, false);
  float distance = 0;
  EXPECT_FALSE(storm_tick(s, 20, &distance));
  // 20 is past the pending 15, so it becomes 20 + 6.
  EXPECT_DOUBLE_EQ(s.next_strike, 26);
  EXPECT_FALSE(storm_tick(s, 25, &distance));  // not passed: kept
  EXPECT_DOUBLE_EQ(s.next_strike, 26);
  set_storm_flags(s, true, false);
  EXPECT_FALSE(storm_tick(s, 25.5, &distance));
  // A tick exactly at next_strike already counts as due.
  EXPECT_TRUE(storm_tick(s, 26, &distance));
}

TEST(LauncherStorm, ThreeFlashesFollowEachOtherWithShortGaps) {
  StormState s;
  s.random_state = 3;  // a state whose third draw gives three flashes
  set_storm_flags(s, true, false);
  float distance;
  ASSERT_TRUE(storm_tick(s, 10, &distance));
  ASSERT_EQ(s.flash_count, 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_GE(s.flash_duration[i], 0.05);
    // The longest flash is 0.05 + 0.12; the strength is capped by the factor for distance, since
    // its random part does not exceed 1.
    EXPECT_LE(s.flash_duration[i], 0.17);
    EXPECT_LE(s.flash_strength[i], 1 - 0.5f * distance);
  }
  for (int i = 1; i < 3; ++i) {
    // From the end of one flash to the start of the next, which the scheduler makes 0.05 plus up
    // to 0.25 seconds. The small allowance covers rounding in the summed offsets.
    const double gap = s.flash_offset[i] - (s.flash_offset[i - 1] + s.flash_duration[i - 1]);
    EXPECT_GE(gap, 0.05 - 1e-12);
    EXPECT_LE(gap, 0.30 + 1e-12);
  }
  // The strike was at 10, so the next is due from 10 + 14 up to, but not including, 10 + 14 + 31.
  EXPECT_GE(s.next_strike, 24);
  EXPECT_LT(s.next_strike, 55);
}

TEST(LauncherStorm, TheFlashLevelAndTheReducedSwell) {
  StormState s;
  // One flash set by hand, starting at offset 0, so the expected levels need no random draws.
  s.flash_count = 1;
  s.flash_duration[0] = 0.1;
  s.flash_strength[0] = 1;
  // At the start the flash (1) beats the afterglow (0.25), and the larger of the two is scaled by
  // 0.75.
  EXPECT_FLOAT_EQ(flash_level(s, 0), 0.75f);
  // Just before the end: 0.75 × 0.4, unless the afterglow is larger (it is not: 0.25 e^(-0.1/0.7)).
  EXPECT_NEAR(flash_level(s, 0.1 - 1e-9), 0.75 * 0.4, 1e-6);
  EXPECT_NEAR(flash_level(s, 0.5), 0.75 * 0.25 * std::exp(-0.5 / 0.7), 1e-6);  // the afterglow alone
  EXPECT_EQ(flash_level(s, -0.01), 0);
  EXPECT_EQ(flash_level(s, 3.01), 0);
  s.reduced_flashing = 1;
  s.flash_strength[0] = 0.8f;
  EXPECT_NEAR(flash_level(s, 0.25), 0.3 * 0.8, 1e-6);  // the peak
  // Halfway up the rise, where the envelope is 4 · 0.125 = 0.5.
  EXPECT_NEAR(flash_level(s, 0.125), 0.3 * 0.8 * 0.5, 1e-6);
  EXPECT_LT(flash_level(s, 0.2), flash_level(s, 0.25));
  EXPECT_LT(flash_level(s, 1.0), flash_level(s, 0.25));
  // Sweeps the whole strike: in the reduced mode no moment may exceed 0.3, whatever the flash's
  // strength.
  for (double h = 0; h <= 3; h += 0.01) EXPECT_LE(flash_level(s, h), 0.3f + 1e-6f);
}

TEST(LauncherStorm, SpecksRiseAndWrapForever) {
  // The times reach a full day. Even the slowest speck, at speed 6, then has a strongly negative
  // position before it is wrapped.
  for (double t : {0.0, 1.5, 600.0, 86400.0}) {
    for (int n = 0; n < kSpecks; ++n) {
      const Speck sp = speck_at(n, t);
      EXPECT_GE(sp.y, -20.0f) << n << " at " << t;
      EXPECT_LT(sp.y, 740.0f) << n << " at " << t;
      EXPECT_GE(sp.argb >> 24, 0x28u);
      EXPECT_LE(sp.argb >> 24, 0x28u + 0x3F);
      EXPECT_EQ(sp.argb & 0xFFFFFF, 0xD2D6F0u);
    }
  }
  // Speck 0 at t = 0 by hand: u = 0xE101BA4E; v = (u ^ u >> 13) * 0x4BF19F61; m = v ^ v >> 16.
  const uint32_t u = 0xE101BA4Eu, v = (u ^ (u >> 13)) * 0x4BF19F61u, m = v ^ (v >> 16);
  const Speck s0 = speck_at(0, 0);
  // The sideways sway is 18 · sin(0) = 0 here, which leaves only the hashed position.
  EXPECT_FLOAT_EQ(s0.x, static_cast<float>(m & 0x3FF) / 1023.0f * 1280.0f);
  EXPECT_FLOAT_EQ(s0.y, static_cast<float>(std::fmod(static_cast<double>(((m >> 14) & 0x3FF) + 2000), 760.0) - 20));
  EXPECT_FLOAT_EQ(s0.radius, 0.8f + 0.5f * static_cast<float>((v >> 20) & 3));
  // It rises at its speed.
  const double speed = static_cast<double>((m >> 10) & 0xF) + 6;
  const Speck later = speck_at(0, 0.5);
  // Skipped when half a second would carry the speck past the top at -20, because it then
  // reappears at the bottom.
  if (s0.y - speed * 0.5 > -20) {
    EXPECT_NEAR(later.y, s0.y - speed * 0.5, 1e-3);
  }
}

TEST(LauncherStorm, FogTilesAndTheCacheGeometry) {
  EXPECT_EQ(fog_tile_start(0, 1064), 0);
  // 94.5 is less than one tile, so only the floor acts on it. Two lines below, 1067.7 first loses
  // a whole tile and leaves 3.7.
  EXPECT_EQ(fog_tile_start(9 * 10.5, 1064), -94);
  EXPECT_EQ(fog_tile_start(37 * 14, 528), -518);  // fog C's phase with the animation still
  EXPECT_EQ(fog_tile_start(1064 + 3.7, 1064), -3);
  EXPECT_EQ(fog_tile_start(123, 0), 0);  // no tile: nothing to lay
  struct Case {
    int w, h;
    float s, ox, oy;
    int a_w, a_h, a_top, b_w, b_top, c_w, c_top;
  };
  // The fog picture is 640 × 320, a ratio of 2: layer B is 1.8 · 2 · 260 = 936 wide and layer C
  // 1.1 · 2 · 300 = 660. The second row shows that a horizontal offset leaves the fog unchanged,
  // the third that half the scale halves each number.
  const Case cases[] = {
      {1280, 720, 1, 0, 0, 1064, 380, 330, 936, 470, 660, 420},
      {1920, 720, 1, 320, 0, 1064, 380, 330, 936, 470, 660, 420},
      {640, 360, 0.5f, 0, 0, 532, 190, 165, 468, 235, 330, 210},
  };
  for (const Case& c : cases) {
    const SceneGeometry g = scene_geometry(c.w, c.h, c.s, c.ox, c.oy, 640, 320, 0, 0);
    EXPECT_EQ(g.fog_a_width, c.a_w) << c.w;
    EXPECT_EQ(g.fog_a_height, c.a_h) << c.w;
    EXPECT_EQ(g.fog_a_top, c.a_top) << c.w;
    EXPECT_EQ(g.fog_b_width, c.b_w) << c.w;
    EXPECT_EQ(g.fog_b_top, c.b_top) << c.w;
    EXPECT_EQ(g.fog_c_width, c.c_w) << c.w;
    EXPECT_EQ(g.fog_c_top, c.c_top) << c.w;
    EXPECT_EQ(g.character_width, 0);
  }
  // A 1 × 1 client still gives copies of 1 × 1; a character picture 640 design units tall at x 1000.
  const SceneGeometry tiny = scene_geometry(1, 1, 1.0f / 1280, 0, 0.21875f, 640, 320, 300, 600);
  // 380 / 1280 floors to 0, and the lower limit lifts it to 1.
  EXPECT_EQ(tiny.fog_a_width, 1);
  EXPECT_EQ(tiny.fog_a_height, 1);
  EXPECT_EQ(tiny.character_width, 1);
  EXPECT_EQ(tiny.character_height, 1);
  const SceneGeometry hero = scene_geometry(1920, 720, 1, 320, 0, 0, 0, 300, 600);
  EXPECT_EQ(hero.fog_a_width, 0);
  // The factor is 640 / 600, so a width of 300 becomes 320; x is 1000 + 320.
  EXPECT_EQ(hero.character_width, 320);
  EXPECT_EQ(hero.character_height, 640);
  EXPECT_EQ(hero.character_x, 1320);
  // An extreme aspect ratio is held to the client size.
  const SceneGeometry thin = scene_geometry(1280, 720, 1, 0, 0, 100000, 1, 1, 100000);
  // Unclamped, this ratio of 100000 would ask for a layer 53.2 million pixels wide. The character
  // is extreme the other way: its width comes to 0.0064 and is raised to 1.
  EXPECT_EQ(thin.fog_a_width, 1280);
  EXPECT_GE(thin.character_width, 1);
}

TEST(LauncherStorm, TheClockHandsPointUpAtNoonAndRoundTheDial) {
  constexpr double kTwoPi = 2 * 3.1415927;
  ClockAngles a = clock_angles(12, 0, 0);
  EXPECT_DOUBLE_EQ(a.hour, 0);
  EXPECT_DOUBLE_EQ(a.minute, 0);
  EXPECT_DOUBLE_EQ(a.second, 0);
  a = clock_angles(15, 30, 0);
  // Half past three is 3.5 hours at 30 degrees each, so the hour hand moves with the minutes.
  EXPECT_NEAR(a.hour, kTwoPi * 105 / 360, 1e-9);  // between III and IV
  EXPECT_NEAR(a.minute, kTwoPi / 2, 1e-9);        // down
  EXPECT_DOUBLE_EQ(clock_angles(0, 10, 5).hour, clock_angles(12, 10, 5).hour);
  // Fractions of a second count, so the second hand can glide instead of jumping.
  EXPECT_NEAR(clock_angles(9, 0, 45.5).second, kTwoPi * 45.5 / 60, 1e-9);
}

}  // namespace
}  // namespace gm3::launcher

namespace gm3::launcher {
namespace {

TEST(LauncherNightScene, PolarPointsStartUpAndTurnClockwise) {
  struct Case {
    double angle;
    float x, y;
  };
  // Quarter turns round (968, 122) at distance 10. Since y grows downwards, up is 112 and down is
  // 132.
  const Case cases[] = {{0, 968, 112}, {3.1415927 / 2, 978, 122}, {3.1415927, 968, 132}, {3 * 3.1415927 / 2, 958, 122}};
  for (const Case& c : cases) {
    const ScenePoint p = polar(968, 122, c.angle, 10);
    EXPECT_NEAR(p.x, c.x, 1e-4) << c.angle;
    EXPECT_NEAR(p.y, c.y, 1e-4) << c.angle;
  }
}

TEST(LauncherNightScene, CandlesFlickerAndSwayOnlyWhenAnimated) {
  for (int i = 0; i < 3; ++i)
    for (double t : {0.0, 1.7, 600.25}) {
      EXPECT_EQ(candle_flicker(i, t, false), 0.9f);
      EXPECT_EQ(candle_sway(i, t, false), 0.0f);
      const float e = candle_flicker(i, t, true), d = candle_sway(i, t, true);
      // The limits follow from the two sine terms: 0.75 - 0.15 - 0.1 and 0.75 + 0.15 + 0.1.
      EXPECT_GE(e, 0.5f);
      EXPECT_LE(e, 1.0f);
      EXPECT_LE(std::fabs(d), 1.6f);
    }
  // Worked by hand: candle 0 at t = 0 is 0.75 high and upright; candle 1 at t = 0 is
  // 0.75 + 0.15·sin 2.3 + 0.1·sin 1 = 0.946003 high and leans 1.6·sin 1 = 1.346354.
  EXPECT_FLOAT_EQ(candle_flicker(0, 0, true), 0.75f);
  EXPECT_FLOAT_EQ(candle_sway(0, 0, true), 0.0f);
  EXPECT_NEAR(candle_flicker(1, 0, true), 0.946003, 1e-6);
  EXPECT_NEAR(candle_sway(1, 0, true), 1.346354, 1e-6);
}

}  // namespace
}  // namespace gm3::launcher
