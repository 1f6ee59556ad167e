// One memory area drawn through two layouts (formats, widths or bases) while workers draw:
// every worker count must leave memory exactly as one thread does.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "runtime/graphics/gs.h"
#include "runtime/graphics/gs_record.h"
#include "runtime/graphics/raster.h"
#include "tests/support/gs_stream.h"

namespace gm3 {
namespace {

using namespace gm3::test;

void w(uint32_t addr, uint64_t value) { gs_write_register(addr, value); }

// Context 1 drawing into `psm` at page `fbp` with width `fbw`; additive blending so that
// the order of the writes to one word shows in the result.
void target(uint32_t fbp, uint32_t fbw, uint32_t psm) {
  w(gsreg::kFrame1, frame_reg(fbp, fbw, psm));
  w(gsreg::kScissor1, scissor_reg(0, 2047, 0, 2047));
  w(gsreg::kAlpha1, alpha_reg(0, 2, 2, 1, 0x40));  // Cs * 0x40 / 0x80 + Cd
  w(gsreg::kColclamp, 0);                           // wrap, so that every write counts
  w(gsreg::kTest1, TestReg{}.value());
}

void sprite(float x0, float y0, float x1, float y1, uint32_t r, uint32_t g, uint32_t b, uint32_t prim = 6 | kAbe) {
  w(gsreg::kPrim, prim);
  w(gsreg::kRgbaq, rgbaq_reg(r, g, b, 0x80));
  w(gsreg::kXyz2, xyz_reg(x0, y0, 0));
  w(gsreg::kXyz2, xyz_reg(x1, y1, 0));
}

// Many bands of a small picture drawn alternately through the two layouts.
void alternate(const std::function<void(int)>& first, const std::function<void(int)>& second) {
  for (int k = 0; k < 12; ++k) {
    first(k);
    second(k);
  }
}

struct LayoutScene {
  const char* name;
  std::function<void()> draw;
};

std::vector<LayoutScene> layout_scenes() {
  return {
      {"PSMCT32 then PSMCT16 over the same pages",
       [] {
         alternate(
             [](int k) {
               target(0, 1, kPsmCt32);
               sprite(0, 0, 64, 64, 3 + k, 5, 7);
             },
             [](int k) {
               target(0, 1, kPsmCt16);
               sprite(0, static_cast<float>(k), 64, 64, 9, 11 + k, 13);
             });
       }},
      {"widths 1 and 2 over page 1",
       [] {
         alternate(
             [](int k) {
               target(0, 1, kPsmCt32);
               sprite(0, 0, 64, 96, 17, 3 + k, 1);
             },
             [](int k) {
               target(0, 2, kPsmCt32);
               sprite(static_cast<float>(k), 0, 128, 64, 2, 19, 5 + k);
             });
       }},
      {"a PSMCT16 area drawn, then sampled as a texture",
       [] {
         for (int k = 0; k < 8; ++k) {
           target(4, 1, kPsmCt16);
           sprite(0, 0, 64, 64, 40 + k, 80, 120 - k);
           // Draw with the area as a texture into a PSMCT32 frame over the same pages.
           target(4, 1, kPsmCt32);
           w(gsreg::kTex0_1, tex0_reg(4 * 32, 1, kPsmCt16, 6, 6, true, 0));
           w(gsreg::kPrim, 6 | kTme | kFst | kAbe);
           w(gsreg::kRgbaq, rgbaq_reg(0x80, 0x80, 0x80, 0x80));
           w(gsreg::kUv, uv_reg(static_cast<float>(k), 0));
           w(gsreg::kXyz2, xyz_reg(0, 0, 0));
           w(gsreg::kUv, uv_reg(64, 64));
           w(gsreg::kXyz2, xyz_reg(64, 64, 0));
         }
       }},
      {"overlapping buffers at other base pages",
       [] {
         alternate(
             [](int k) {
               target(8, 1, kPsmCt32);
               sprite(0, 0, 64, 128, 1, 2 + k, 3);
             },
             [](int k) {
               target(9, 1, kPsmCt32);
               sprite(0, static_cast<float>(k), 64, 96, 4 + k, 5, 6);
             });
       }},
      {"frame and depth over the same pages in other formats",
       [] {
         for (int k = 0; k < 6; ++k) {
           target(12, 1, kPsmCt32);
           w(gsreg::kZbuf1, zbuf_reg(12, kPsmZ16));
           w(gsreg::kTest1, TestReg{.zte = true, .ztst = 1}.value());
           w(gsreg::kPrim, 3 | kIip | kAbe);
           w(gsreg::kRgbaq, rgbaq_reg(10 + k, 20, 30, 0x80));
           w(gsreg::kXyz2, xyz_reg(0, 0, 0x1111u * k));
           w(gsreg::kRgbaq, rgbaq_reg(200, 20 + k, 30, 0x80));
           w(gsreg::kXyz2, xyz_reg(64, 0, 0x2222u));
           w(gsreg::kRgbaq, rgbaq_reg(10, 200, 30 + k, 0x80));
           w(gsreg::kXyz2, xyz_reg(0, 64, 0xFFFFu));
         }
       }},
  };
}

uint64_t scene_hash(const LayoutScene& scene, int workers) {
  gs_reset_for_tests();
  raster_set_workers_for_tests(workers);
  scene.draw();
  wait_rasteriser_idle();
  // Pages 0..15 hold every buffer of the scenes.
  const uint64_t h = picture_hash(gs_local_memory, 16 * 2048);
  raster_set_workers_for_tests(0);
  return h;
}

TEST(RasterLayoutTest, TwoLayoutScenesGiveTheOneThreadPictureWithAnyWorkerCount) {
  for (const LayoutScene& scene : layout_scenes()) {
    const uint64_t single = scene_hash(scene, 1);
    for (int workers : {2, 4, 8, 16})
      for (int run = 0; run < 20; ++run)
        ASSERT_EQ(scene_hash(scene, workers), single) << scene.name << ", " << workers << " workers, run " << run;
  }
}

TEST(RasterLayoutTest, OnlyPagesReachedAnotherWayWait) {
  gs_reset_for_tests();
  raster_set_workers_for_tests(4);
  const uint64_t before = raster_layout_waits();
  // One layout per page: a whole frame of sprites and its depth buffer never wait.
  target(0, 2, kPsmCt32);
  w(gsreg::kZbuf1, zbuf_reg(16, kPsmZ32));
  w(gsreg::kTest1, TestReg{.zte = true, .ztst = 1}.value());
  for (int k = 0; k < 50; ++k) sprite(static_cast<float>(k), 0, 128, 64, 1, 1, 1);
  EXPECT_EQ(raster_layout_waits(), before);
  // The same pages as a 16-bit buffer: one wait, then its own sprites run on.
  w(gsreg::kTest1, TestReg{}.value());
  target(0, 2, kPsmCt16);
  for (int k = 0; k < 50; ++k) sprite(0, static_cast<float>(k), 128, 64, 1, 1, 1);
  EXPECT_EQ(raster_layout_waits(), before + 1);
  wait_rasteriser_idle();
  raster_set_workers_for_tests(0);
}

}  // namespace
}  // namespace gm3
