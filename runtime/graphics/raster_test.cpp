#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <thread>
#include <vector>

#include "runtime/graphics/gs.h"
#include "runtime/graphics/raster.h"
#include "tests/support/gs_stream.h"

namespace gm3 {
namespace {

using namespace gm3::test;

// Drawing into a 64 x 64 PSMCT32 frame; coverage is counted by additive blending of 1.
class RasterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gs_reset_for_tests();
    gs_setup_frame(0, 1, kPsmCt32, 64, 64);
  }
  void TearDown() override { raster_set_workers_for_tests(0); }
  void counting() {
    gs_write_register(gsreg::kAlpha1, alpha_reg(0, 2, 2, 1, 0x80));  // Cs + Cd
    gs_write_register(gsreg::kRgbaq, rgbaq_reg(1, 0, 0, 0x80));
  }
  void tri(float x0, float y0, float x1, float y1, float x2, float y2, uint32_t prim = 3 | kAbe) {
    gs_write_register(gsreg::kPrim, prim);
    gs_write_register(gsreg::kXyz2, xyz_reg(x0, y0, 0));
    gs_write_register(gsreg::kXyz2, xyz_reg(x1, y1, 0));
    gs_write_register(gsreg::kXyz2, xyz_reg(x2, y2, 0));
  }
  uint32_t count(uint32_t x, uint32_t y) { return gs_read_pixel(kPsmCt32, 0, 1, x, y) & 0xFF; }
  std::vector<uint32_t> counts() {
    wait_rasteriser_idle();
    std::vector<uint32_t> c(64 * 64);
    for (uint32_t i = 0; i < c.size(); ++i) c[i] = count(i % 64, i / 64);
    return c;
  }
};

TEST_F(RasterTest, TrianglesFollowTheTopLeftRule) {
  counting();
  tri(2, 2.5f, 10, 2.5f, 2, 10.5f);  // top edge on row 2's centre, left edge on column 2's centre
  const auto c = counts();
  EXPECT_EQ(c[2 * 64 + 2], 1u);   // top-left corner pixel: on both a top and a left edge
  EXPECT_EQ(c[2 * 64 + 9], 1u);
  EXPECT_EQ(c[2 * 64 + 10], 0u);  // right end of the top row (centre 10.5 past x = 10)
  EXPECT_EQ(c[10 * 64 + 2], 0u);  // bottom vertex row: centre 10.5 on the bottom point
  EXPECT_EQ(c[1 * 64 + 2], 0u);
  // A right edge through pixel centres excludes them.
  gs_reset_for_tests();
  gs_setup_frame(0, 1, kPsmCt32, 64, 64);
  counting();
  tri(0, 0, 4.5f, 0, 4.5f, 8);
  EXPECT_EQ(count(3, 4), 1u);
  EXPECT_EQ(count(4, 4), 0u);
}

TEST_F(RasterTest, TrianglesSharingEdgesCoverEveryPixelOnce) {
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> pos(-8, 72);
  for (int round = 0; round < 6; ++round) {
    gs_reset_for_tests();
    gs_setup_frame(0, 1, kPsmCt32, 64, 64);
    counting();
    gs_write_register(gsreg::kXyoffset1, 100 * 16 | uint64_t{100 * 16} << 32);
    // A fan around a centre inside the frame, closed to a full ring, over a covering quad.
    const float cx = 20 + rng() % 24 + 0.25f * (rng() % 4), cy = 20 + rng() % 24 + 0.125f * (rng() % 8);
    std::vector<std::pair<float, float>> ring = {{-8, -8}, {pos(rng), -8}, {72, -8}, {72, pos(rng)}, {72, 72},
                                                 {pos(rng), 72}, {-8, 72}, {-8, pos(rng)}};
    for (size_t k = 0; k < ring.size(); ++k) {
      const auto& a = ring[k];
      const auto& b = ring[(k + 1) % ring.size()];
      tri(cx + 100, cy + 100, a.first + 100, a.second + 100, b.first + 100, b.second + 100);
    }
    const auto c = counts();
    for (uint32_t i = 0; i < c.size(); ++i) ASSERT_EQ(c[i], 1u) << "round " << round << " pixel " << i % 64 << "," << i / 64;
  }
  // Two halves of a quad with a random diagonal, with fractional corners.
  gs_reset_for_tests();
  gs_setup_frame(0, 1, kPsmCt32, 64, 64);
  counting();
  tri(3.3f, 5.7f, 60.1f, 2.2f, 50.5f, 61.5f);
  tri(3.3f, 5.7f, 50.5f, 61.5f, 1.5f, 40.5f);
  const auto c = counts();
  for (uint32_t v : c) ASSERT_LE(v, 1u);
}

TEST_F(RasterTest, DegenerateHugeAndNonFiniteTrianglesAreSafe) {
  counting();
  tri(0, 0, 10, 10, 20, 20);  // collinear
  gs_write_register(gsreg::kPrim, 3 | kAbe);
  gs_write_register(gsreg::kXyz2, xyz_reg(0, 0, 0));
  gs_write_register(gsreg::kXyz2, xyz_reg(10, 0, 0));
  gs_write_register(gsreg::kXyz2, xyz_reg(4095, 4095, 0));  // the largest coordinates: past the frame
  for (uint32_t v : counts()) EXPECT_LE(v, 1u);
  // Primitives handed to the rasteriser directly with wild vertices draw nothing outside the scissor.
  RasterPrim p{};
  p.fbw = 1;
  p.scax1 = p.scay1 = 63;
  p.type = 3;
  const float bad[] = {std::nanf(""), std::numeric_limits<float>::infinity(), 1e30f, -1e30f};
  for (float b : bad) {
    p.vertices[0] = {b, 0, 0, 255, 0, 0, 128, 0, 0, 1, 0, 0, 0};
    p.vertices[1] = {10, b, 0, 255, 0, 0, 128, 0, 0, 1, 0, 0, 0};
    p.vertices[2] = {0, 10, 0, 255, 0, 0, 128, 0, 0, 1, 0, 0, 0};
    for (uint8_t type : {0, 1, 3, 6, 7, 9}) {
      p.type = type;
      rasterise_band(p);
    }
  }
  // A huge line crossing the frame only walks the steps that can land in the scissor; its
  // single-precision steps land on the diagonal only.
  std::memset(gs_local_memory, 0, kGsMemoryWords * 4);
  p.type = 1;
  p.vertices[0] = {-1e9f, -1e9f, 0, 255, 255, 255, 128, 0, 0, 1, 0, 0, 0};
  p.vertices[1] = {1e9f, 1e9f, 0, 255, 255, 255, 128, 0, 0, 1, 0, 0, 0};
  rasterise_band(p);
  for (uint32_t y = 0; y < 64; ++y)
    for (uint32_t x = 0; x < 64; ++x)
      if (x != y) {
        ASSERT_EQ(gs_read_pixel(kPsmCt32, 0, 1, x, y), 0u) << x << "," << y;
      }
}

TEST_F(RasterTest, LinesPointsAndSpritesCoverTheirPixels) {
  counting();
  gs_write_register(gsreg::kPrim, 1 | kAbe);
  gs_write_register(gsreg::kXyz2, xyz_reg(0, 0, 0));
  gs_write_register(gsreg::kXyz2, xyz_reg(10, 0, 0));
  gs_write_register(gsreg::kXyz2, xyz_reg(0, 5, 0));
  gs_write_register(gsreg::kXyz2, xyz_reg(1.5f, 5, 0));
  gs_write_register(gsreg::kPrim, 6 | kAbe);
  gs_write_register(gsreg::kXyz2, xyz_reg(20, 20, 0));
  gs_write_register(gsreg::kXyz2, xyz_reg(24, 24, 0));
  gs_write_register(gsreg::kXyz2, xyz_reg(30.5f, 20.5f, 0));
  gs_write_register(gsreg::kXyz2, xyz_reg(34.5f, 24.5f, 0));
  gs_write_register(gsreg::kPrim, 0 | kAbe);
  gs_write_register(gsreg::kXyz2, xyz_reg(40.9f, 40.9f, 0));
  const auto c = counts();
  for (int x = 0; x < 12; ++x) EXPECT_EQ(c[x], x < 10 ? 1u : 0u) << x;
  EXPECT_EQ(c[5 * 64 + 0], 1u);
  EXPECT_EQ(c[5 * 64 + 1], 0u);
  uint32_t sprite_a = 0, sprite_b = 0;
  for (int y = 18; y < 27; ++y)
    for (int x = 18; x < 37; ++x) {
      if (c[y * 64 + x] == 0) continue;
      if (x < 28) {
        EXPECT_TRUE(x >= 20 && x < 24 && y >= 20 && y < 24) << x << "," << y;
        ++sprite_a;
      } else {
        EXPECT_TRUE(x >= 30 && x < 34 && y >= 20 && y < 24) << x << "," << y;
        ++sprite_b;
      }
    }
  EXPECT_EQ(sprite_a, 16u);
  EXPECT_EQ(sprite_b, 16u);
  EXPECT_EQ(c[40 * 64 + 40], 1u);
}

TEST_F(RasterTest, BandsBelongToOneThreadEach) {
  RasterPrim p{};
  p.fbw = 1;
  p.scax1 = p.scay1 = 127;
  p.type = 6;
  p.colclamp = 1;
  p.vertices[0] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0};
  p.vertices[1] = {8, 100, 0, 7, 7, 7, 7, 0, 0, 1, 0, 0, 0};
  raster_thread().band_count = 4;
  raster_thread().band_index = 1;
  rasterise_band(p);
  raster_thread().band_count = 1;
  raster_thread().band_index = 0;
  for (uint32_t y = 0; y < 100; ++y) {
    const bool mine = (y / 16) % 4 == 1;
    EXPECT_EQ(gs_read_pixel(kPsmCt32, 0, 1, 3, y), mine ? 0x07070707u : 0u) << y;
  }
  EXPECT_EQ(renderer_thread_count("1", 8), 1);
  EXPECT_EQ(renderer_thread_count("0", 8), 0);
  EXPECT_EQ(renderer_thread_count("many", 8), 0);
  EXPECT_EQ(renderer_thread_count("40", 8), 16);
  EXPECT_EQ(renderer_thread_count(nullptr, 8), 7);
}

TEST_F(RasterTest, AFullRingDrainsWithoutDeadlock) {
  // Workers that draw, and workers that never get to (the main thread then draws every
  // band itself while it waits for ring slots).
  for (const bool held_off : {false, true}) {
    gs_reset_for_tests();
    gs_setup_frame(0, 1, kPsmCt32, 64, 64);
    raster_set_workers_for_tests(held_off ? 16 : 3);
    raster_pause_workers_for_tests(held_off);
    counting();
    gs_write_register(gsreg::kPrim, 0 | kAbe);
    // 20,000 points, several times the ring, spread over all bands.
    for (int k = 0; k < 20000; ++k)
      gs_write_register(gsreg::kXyz2, xyz_reg(static_cast<float>(k % 64), static_cast<float>((k / 64) % 64), 0));
    const auto c = counts();
    raster_pause_workers_for_tests(false);
    uint64_t sum = 0;
    for (uint32_t v : c) sum += v;
    EXPECT_EQ(sum, 20000u) << held_off;
    EXPECT_EQ(c[0], 5u) << held_off;  // 20,000 / 4,096 rounds, the first pixel seen five times
  }
}

// Small primitives of every type around the band edges (rows 7/8, 15/16, ...), each pixel
// drawn by one thread and in push order: the memory is the same for every worker count and
// when the waiting main thread has to draw all of it.
TEST_F(RasterTest, PrimitivesAcrossBandEdgesGiveTheOneThreadPicture) {
  auto scene = [](uint64_t blend) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> pos(-4, 68);
    std::uniform_real_distribution<float> near_edge(-1.5f, 1.5f);
    gs_write_register(gsreg::kAlpha1, blend);
    gs_write_register(gsreg::kXyoffset1, 100 * 16 | uint64_t{100 * 16} << 32);  // room left of and above 0
    for (int k = 0; k < 600; ++k) {
      const float y = static_cast<float>(8 * (rng() % 9)) + near_edge(rng);
      const float x = pos(rng);
      gs_write_register(gsreg::kRgbaq, rgbaq_reg(rng() & 0xFF, rng() & 0xFF, rng() & 0xFF, rng() & 0xFF));
      const uint32_t type = k % 5 == 4 ? 6 : k % 5;  // point, line, line strip, triangle, sprite
      gs_write_register(gsreg::kPrim, (type == 2 ? 3 : type) | kAbe);
      const int n = type == 3 || type == 2 ? 3 : type == 0 ? 1 : 2;
      for (int v = 0; v < n; ++v) {
        const float vy = v == 0 ? y : y + near_edge(rng) * (type == 2 ? 12 : 2);
        gs_write_register(gsreg::kXyz2, xyz_reg(100 + (v == 0 ? x : x + near_edge(rng) * 8), 100 + vy, 0));
      }
    }
  };
  const uint64_t blends[] = {
      alpha_reg(0, 2, 2, 1, 0x80),  // Cs + Cd: sums every write
      alpha_reg(0, 1, 0, 1, 0),     // (Cs - Cd) As + Cd: shows their order
  };
  for (const uint64_t blend : blends) {
    auto picture = [&](int workers, bool held_off) {
      gs_reset_for_tests();
      gs_setup_frame(0, 1, kPsmCt32, 64, 64);
      gs_write_register(gsreg::kColclamp, 0);
      raster_set_workers_for_tests(workers);
      raster_pause_workers_for_tests(held_off);
      scene(blend);
      wait_rasteriser_idle();
      raster_pause_workers_for_tests(false);
      std::vector<uint32_t> c(64 * 64);
      for (uint32_t i = 0; i < c.size(); ++i) c[i] = gs_read_pixel(kPsmCt32, 0, 1, i % 64, i / 64);
      return c;
    };
    const auto single = picture(0, false);
    uint32_t drawn = 0;
    for (uint32_t v : single) drawn += v != 0;
    EXPECT_GT(drawn, 1000u);
    for (const int workers : {2, 8, 16}) EXPECT_EQ(picture(workers, false), single) << workers << " workers";
    EXPECT_EQ(picture(8, true), single) << "the workers held off";
  }
}

// Tall primitives, each filed under many bands while the workers already draw the ones before
// it: a thread holding two neighbouring bands may find a primitive filed under the first but
// not yet under the second, and must still draw it once per row, in push order.
TEST_F(RasterTest, TallPrimitivesFiledWhileWorkersDrawGiveTheOneThreadPicture) {
  auto picture = [&](int workers) {
    gs_reset_for_tests();
    gs_setup_frame(0, 1, kPsmCt32, 64, 512);
    gs_write_register(gsreg::kColclamp, 0);
    raster_set_workers_for_tests(workers);
    gs_write_register(gsreg::kAlpha1, alpha_reg(0, 2, 2, 1, 0x80));  // Cs + Cd: a pixel drawn twice shows
    std::mt19937 rng(17);
    for (int k = 0; k < 3000; ++k) {
      gs_write_register(gsreg::kRgbaq, rgbaq_reg(1 + rng() % 3, 1, 1, 0x80));
      const float x = static_cast<float>(rng() % 62), y0 = static_cast<float>(rng() % 200) + 0.25f * (rng() % 4);
      const float y1 = y0 + 100 + static_cast<float>(rng() % 212);
      if (k % 2 == 0) {
        gs_write_register(gsreg::kPrim, 6 | kAbe);
        gs_write_register(gsreg::kXyz2, xyz_reg(x, y0, 0));
        gs_write_register(gsreg::kXyz2, xyz_reg(x + 1 + static_cast<float>(rng() % 2), y1, 0));
      } else {
        tri(x, y0, x + 2.5f, y0 + 3, x + 0.5f, y1);
      }
    }
    wait_rasteriser_idle();
    return gs_read_frame(0, 1, kPsmCt32, 64, 512);
  };
  const auto single = picture(0);
  for (const int workers : {2, 8, 16}) EXPECT_EQ(picture(workers), single) << workers << " workers";
}

// Work that arrives while the workers sleep (a game's frame after the wait for the vertical
// blank): each batch wakes them, and the picture is still the one-thread picture.
TEST_F(RasterTest, WorkForSleepingWorkersGivesTheOneThreadPicture) {
  auto picture = [&](int workers) {
    gs_reset_for_tests();
    gs_setup_frame(0, 1, kPsmCt32, 64, 64);
    raster_set_workers_for_tests(workers);
    gs_write_register(gsreg::kAlpha1, alpha_reg(0, 1, 0, 1, 0));  // (Cs - Cd) As + Cd: order shows
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> pos(0, 72);
    for (int batch = 0; batch < 12; ++batch) {
      // Long enough for every worker to stop spinning and sleep.
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
      for (int k = 0; k < 1 + batch % 4; ++k) {
        gs_write_register(gsreg::kRgbaq, rgbaq_reg(rng() & 0xFF, rng() & 0xFF, rng() & 0xFF, rng() & 0xFF));
        tri(pos(rng), pos(rng), pos(rng), pos(rng), pos(rng), pos(rng));
      }
      if (batch % 3 == 2) wait_rasteriser_idle();
    }
    wait_rasteriser_idle();
    std::vector<uint32_t> c(64 * 64);
    for (uint32_t i = 0; i < c.size(); ++i) c[i] = gs_read_pixel(kPsmCt32, 0, 1, i % 64, i / 64);
    return c;
  };
  const auto single = picture(0);
  for (const int workers : {2, 8}) EXPECT_EQ(picture(workers), single) << workers << " workers";
}

}  // namespace
}  // namespace gm3
