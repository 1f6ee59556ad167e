// The GS's drawing takes its cost from the frame's work share by what it does: a frame at the
// console's own limits is drawn whole, and drawing that costs far more than its pixels' count
// (every pixel through the per-pixel steps) ends within the share.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/gpu/renderer.h"
#include "runtime/graphics/gif.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/raster.h"
#include "runtime/graphics/texcache.h"
#include "runtime/graphics/vu.h"
#include "tests/support/gs_stream.h"
#include "tests/support/hang_alarm.h"
#include "tests/support/vu_asm.h"
#include "tests/support/work_time_judge.h"

namespace gm3 {
namespace {

using namespace gm3::test;

class GsDrawingCostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gs_reset_for_tests();
    work_share_reset_for_tests();
  }
  void TearDown() override {
    raster_set_workers_for_tests(0);
    vu_set_pair_limit_for_tests(0);
    work_share_reset_for_tests();
  }
};

// 24 textured, bilinear, blended, fogged sprites over a 2048 x 2048 scissor into a frame in a
// depth format, which the span loops do not draw (every pixel goes through the per-pixel
// steps): the share is spent after the few it can pay for, the frame's later primitives are not
// drawn, and the frame ends.
TEST_F(GsDrawingCostTest, DearPixelsIntoADepthFormatFrameEndWithinTheShare) {
  {
    raster_set_workers_for_tests(4);
    const HangAlarm alarm(std::chrono::seconds(60), "24 dear sprites into a depth-format frame");
    gs_write_register(gsreg::kPrmodecont, 1);
    gs_write_register(gsreg::kFrame1, frame_reg(0, 32, kPsmZ32));
    gs_write_register(gsreg::kScissor1, scissor_reg(0, 2047, 0, 2047));
    gs_write_register(gsreg::kColclamp, 1);
    gs_write_register(gsreg::kTex0_1, tex0_reg(8192, 4, kPsmCt32, 8, 8, true, 0));
    gs_write_register(gsreg::kTex1_1, 1 << 5);
    gs_write_register(gsreg::kAlpha1, alpha_reg(0, 1, 0, 1, 0));
    gs_write_register(gsreg::kFogcol, 0x304050);
    const uint64_t drawn_before = gs_prims_handed_on();
    const uint64_t cuts_before = work_share_cut_count();
    for (int k = 0; k < 24; ++k) {
      gs_write_register(gsreg::kPrim, 6 | kTme | kFge | kAbe);
      gs_write_register(gsreg::kRgbaq, rgbaq_reg(0x80, 0x70, 0x60, 0x50));
      gs_write_register(gsreg::kSt, st_reg(0, 0));
      gs_write_register(gsreg::kXyzf2, xyz_reg(0, 0, 0) | uint64_t{0x80} << 56);
      gs_write_register(gsreg::kSt, st_reg(3, 3));
      gs_write_register(gsreg::kXyzf2, xyz_reg(2048, 2048, 0) | uint64_t{0x80} << 56);
    }
    wait_rasteriser_idle();
    const uint64_t drawn = gs_prims_handed_on() - drawn_before;
    EXPECT_GE(drawn, 1u);
    EXPECT_LE(drawn, 4u);  // each some 4.2M pixels at 62 units
    EXPECT_TRUE(work_share_spent());
    EXPECT_EQ(work_share_cut_count(), cuts_before + 1);
    // In the next frame's share the same sprite is drawn again.
    work_share_open();
    gs_write_register(gsreg::kPrim, 6 | kTme | kFge | kAbe);
    gs_write_register(gsreg::kXyzf2, xyz_reg(0, 0, 0));
    gs_write_register(gsreg::kXyzf2, xyz_reg(64, 64, 0));
    wait_rasteriser_idle();
    EXPECT_EQ(gs_prims_handed_on() - drawn_before, drawn + 1);
  }
}

// Primitives the alpha test drops whole still cost their set-up: a flood of them spends the
// share, and what comes after them in the frame is not drawn.
TEST_F(GsDrawingCostTest, PrimitivesTheAlphaTestDropsTakeTheirSetUp) {
  gs_setup_frame(0, 1, kPsmCt32, 64, 64);
  work_share_open(1000 * kGsDroppedPrimitiveUnits);
  gs_write_register(gsreg::kTest1, 1);  // ATE, ATST NEVER, AFAIL KEEP
  gs_write_register(gsreg::kPrim, 3);
  for (int k = 0; k < 2000; ++k) {
    gs_write_register(gsreg::kXyz2, xyz_reg(0, 0, 0));
    gs_write_register(gsreg::kXyz2, xyz_reg(8, 0, 0));
    gs_write_register(gsreg::kXyz2, xyz_reg(0, 8, 0));
  }
  EXPECT_TRUE(work_share_spent());
  const uint64_t drawn_before = gs_prims_handed_on();
  gs_write_register(gsreg::kTest1, 0);
  gs_write_register(gsreg::kPrim, 6);
  gs_write_register(gsreg::kRgbaq, rgbaq_reg(0x40, 0, 0, 0x80));
  gs_write_register(gsreg::kXyz2, xyz_reg(0, 0, 0));
  gs_write_register(gsreg::kXyz2, xyz_reg(4, 4, 0));
  wait_rasteriser_idle();
  EXPECT_EQ(gs_prims_handed_on(), drawn_before);
  EXPECT_EQ(gs_read_pixel(kPsmCt32, 0, 1, 1, 1) & 0xFF, 0u);
}

// A textured primitive's drawing takes its units after its texture's look-up and decode took
// theirs, right before it is drawn: a share that pays for the texture's work but not for the
// drawing leaves the texture decoded and the primitive drawn by neither the rasteriser nor the
// GPU queue; the same share and one unit more draw it.
TEST_F(GsDrawingCostTest, ATexturedPrimitiveTakesItsDrawingAfterItsTexture) {
  struct Case {
    const char* name;
    bool gpu;
  };
  for (const Case& c : {Case{"software", false}, Case{"software and GPU queue", true}}) {
    uint64_t all = 0;  // the units of the texture's work and the drawing together
    for (int round = 0; round < 3; ++round) {
      gs_reset_for_tests();
      gpu_frontend_reset_for_tests();
      work_share_open();  // for the frame's set-up and the texture's upload
      g_gs.gpu_active = c.gpu;
      gs_setup_frame(0, 1, kPsmCt32, 64, 64);
      std::vector<uint8_t> red(32 * 32 * 4, 0);
      for (size_t k = 0; k < red.size(); k += 4) { red[k] = 0xFF; red[k + 3] = 0x80; }
      gs_upload(kPsmCt32, 1024, 1, 0, 0, 32, 32, red);
      // Round 0 measures; round 1 has a unit less than the texture and the drawing need, round 2 all.
      work_share_open(round == 0 ? kWorkShareUnits : all - (round == 1 ? 1 : 0));
      const uint64_t taken_before = work_share_taken_total(), drawn_before = gs_prims_handed_on();
      gs_write_register(gsreg::kTex0_1, tex0_reg(1024, 1, kPsmCt32, 5, 5, true, 1));
      gs_write_register(gsreg::kPrim, 6 | kTme | kFst);
      gs_write_register(gsreg::kUv, uv_reg(0, 0));
      gs_write_register(gsreg::kXyz2, xyz_reg(0, 0, 0));
      gs_write_register(gsreg::kUv, uv_reg(32, 32));
      gs_write_register(gsreg::kXyz2, xyz_reg(32, 32, 0));
      wait_rasteriser_idle();
      if (round == 0) all = work_share_taken_total() - taken_before;
      const bool drawn = round != 1;
      // The texture's look-up and decode ran whole either way.
      ASSERT_NE(tex_cache_current(), nullptr) << c.name << " " << round;
      EXPECT_EQ(tex_cache_current()->decoded_count, tex_cache_current()->decoded.size()) << c.name << " " << round;
      EXPECT_EQ(work_share_spent(), !drawn) << c.name << " " << round;
      EXPECT_EQ(gs_prims_handed_on() - drawn_before, drawn ? 1u : 0u) << c.name << " " << round;
      EXPECT_EQ(gs_read_pixel(kPsmCt32, 0, 1, 31, 31), drawn ? 0x800000FFu : 0u) << c.name << " " << round;
      if (c.gpu) EXPECT_EQ(gpu_current_frame().prims.size(), drawn ? 1u : 0u) << c.name << " " << round;
    }
  }
  g_gs.gpu_active = 0;
  gpu_frontend_reset_for_tests();
}

// A frame that keeps VU1 and the GS at their peak for a console frame and a quarter: VU1's
// 4.9M instruction pairs and 1.23M Gouraud two-pixel triangles a console frame (triangle
// strips on path 3, as the GIF sends them: a PRIM in each strip's tag, then RGBAQ, UV when
// textured, and XYZ2 a vertex), untextured or textured from a texture of any size up to
// 1024 x 1024 past the frame, or one that shares its memory with the buffers the frame draws:
// a texture whose first page is the depth buffer's last (drawn with the depth test), or one
// that fills local memory. Every triangle is drawn, within one share.
struct PeakCase {
  const char* name;
  bool textured;
  uint32_t psm, tw, th, tbw;
  uint32_t tbp = 8192;
  bool depth = false;  // the depth test (PSMZ32 at page 140, GEQUAL), written by every triangle
};

class ConsolePeakTest : public GsDrawingCostTest, public ::testing::WithParamInterface<PeakCase> {};

TEST_P(ConsolePeakTest, AFrameAtTheConsolesLimitsIsDrawnWhole) {
  using namespace gm3::test::vuasm;
  const PeakCase& pc = GetParam();
  const HangAlarm alarm(std::chrono::seconds(120), "a frame at the console's limits");
  guest_memory_init();
  gs_reset_for_tests();
  gs_setup_frame(0, 10, kPsmCt32, 640, 448);
  gs_write_register(gsreg::kPrmodecont, 1);
  if (pc.depth) {
    gs_write_register(gsreg::kZbuf1, zbuf_reg(140, kPsmZ32));
    gs_write_register(gsreg::kTest1, 1 << 16 | 2 << 17);  // GEQUAL
  }
  if (pc.textured) {
    // The texture from the middle of local memory on (the frame and depth take its first 2.2 MB
    // at most; a 1024 x 1024 PSMCT32 texture would be all of it), or where the case puts it.
    gs_write_register(gsreg::kTex0_1, tex0_reg(pc.tbp, pc.tbw, pc.psm, pc.tw, pc.th, true, 0));
    gs_write_register(gsreg::kClamp1, 0);
  }
  work_share_reset_for_tests();
  const uint64_t cuts_before = work_share_cut_count();
  const uint64_t taken_before = work_share_taken_total();

  // VU1: two counted loops, 205 x (10,000 x 3 + 4) pairs.
  VuProgram()
      .add(unop(), iaddiu(2, 0, 205))
      .add(unop(), iaddiu(1, 0, 10000))
      .add(unop(), isubiu(1, 1, 1))
      .add(unop(), ibne(1, 0, -2))
      .add(unop(), lnop())
      .add(unop(), isubiu(2, 2, 1))
      .add(unop(), ibne(2, 0, -6))
      .add(unop(), lnop())
      .add(unop(), lnop())
      .end()
      .write(vu_micro_memory(1));
  const uint64_t pairs_before = vu_pairs_executed(1);
  {
    // The processor time of the work is paid for by its units (the optimised measuring build).
    const WorkTimeJudged judged;
    vu_run_micro_at(1, 0);
    EXPECT_FALSE(judged.found()) << judged.finding();
  }
  const uint64_t pairs = vu_pairs_executed(1) - pairs_before;
  EXPECT_GE(pairs, 6'125'000u);  // 1.25 x 4.9M

  // 1.25 x 1.23M triangles: strips of 600 vertices (598 triangles) over the frame.
  constexpr uint64_t kTriangles = 1'537'500;
  constexpr uint32_t kStripVertices = 600, kStripTriangles = kStripVertices - 2;
  const uint64_t strips = (kTriangles + kStripTriangles - 1) / kStripTriangles;
  const uint32_t regs = pc.textured ? 3 : 2;
  std::vector<uint64_t> packet;
  packet.reserve(strips * (1 + regs * kStripVertices) * 2);
  for (uint64_t s = 0; s < strips; ++s) {
    const uint64_t prim = 4 | kIip | (pc.textured ? kTme | kFst : 0);
    const bool last = s + 1 == strips;
    packet.push_back(kStripVertices | (last ? 1ull << 15 : 0) | 1ull << 46 | prim << 47 | 0ull << 58 |
                     uint64_t{regs} << 60);
    packet.push_back(pc.textured ? 0x531 : 0x51);  // RGBAQ, (UV,) XYZ2
    const uint32_t y = static_cast<uint32_t>(s * 3 % 440), x0 = static_cast<uint32_t>(s * 7 % 30);
    const uint32_t tv = static_cast<uint32_t>(s * 5 % 1024);
    for (uint32_t v = 0; v < kStripVertices; ++v) {
      packet.push_back((0x10 + (v & 0x7F)) | uint64_t{0x20} << 32);
      packet.push_back(0x30 | uint64_t{0x80} << 32);
      if (pc.textured) {
        packet.push_back(uv_reg(static_cast<float>((v * 3) % 1024), static_cast<float>(tv + (v & 1) * 2)));
        packet.push_back(0);
      }
      const uint32_t x = x0 + (v / 2) * 2, yy = y + (v & 1) * 2;
      packet.push_back(uint64_t{x << 4} | uint64_t{yy << 4} << 32);
      packet.push_back(0x1000);
    }
  }
  const uint64_t drawn_before = gs_prims_handed_on();
  {
    const WorkTimeJudged judged;
    gif_path_transfer(3, reinterpret_cast<const uint8_t*>(packet.data()), static_cast<uint32_t>(packet.size() / 2));
    test::work_time_judge_now();
    EXPECT_FALSE(judged.found()) << judged.finding();
  }
  wait_rasteriser_idle();
  EXPECT_EQ(gs_prims_handed_on() - drawn_before, strips * kStripTriangles);
  EXPECT_GE(strips * kStripTriangles, kTriangles);
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(work_share_cut_count(), cuts_before);
  const uint64_t taken = work_share_taken_total() - taken_before;
  EXPECT_LT(taken, kWorkShareUnits);
  std::printf("[ figures ] %s: VU1 pairs %llu, triangles %llu, units taken %llu of %llu, texels decoded %llu\n", pc.name,
              static_cast<unsigned long long>(pairs), static_cast<unsigned long long>(strips * kStripTriangles),
              static_cast<unsigned long long>(taken), static_cast<unsigned long long>(kWorkShareUnits),
              static_cast<unsigned long long>(tex_cache_stats().texels_decoded));
}

INSTANTIATE_TEST_SUITE_P(Textures, ConsolePeakTest,
                         ::testing::Values(PeakCase{"untextured", false, 0, 0, 0, 0},
                                           PeakCase{"Ct32_256", true, kPsmCt32, 8, 8, 4},
                                           PeakCase{"Ct32_512", true, kPsmCt32, 9, 9, 8},
                                           PeakCase{"Ct16_1024", true, kPsmCt16, 10, 10, 16},
                                           PeakCase{"T8_1024", true, kPsmT8, 10, 10, 16},
                                           PeakCase{"T4_1024", true, kPsmT4, 10, 10, 16},
                                           // Its first page is the depth buffer's last (page 279), half of
                                           // that page's blocks the depth's.
                                           PeakCase{"Ct32_512_in_depth", true, kPsmCt32, 9, 9, 8, 279 * 32 + 16, true},
                                           // All of local memory, the frame (and the depth buffer) in it.
                                           PeakCase{"Ct32_1024_whole_memory", true, kPsmCt32, 10, 10, 16, 8192, true},
                                           PeakCase{"Ct32_1024_whole_memory_no_depth", true, kPsmCt32, 10, 10, 16, 8192},
                                           // Rows of 2048 texels: its pages spread over all of memory.
                                           PeakCase{"Ct16_1024_rows_over_memory", true, kPsmCt16, 10, 10, 32, 16, true}),
                         [](const ::testing::TestParamInfo<PeakCase>& i) { return std::string(i.param.name); });


// A frame's fill at the console's rate (8 pixels a cycle of its 147.456 MHz clock textured:
// 19.7M pixels a console frame; 16 untextured: 39.4M) for a console frame and a quarter, in
// each frame format over each depth format: full-screen Gouraud, blended and fogged triangles
// with the depth test, bilinear textured or untextured, drawn whole within one share; with the
// depth buffer apart, or in the frame's own pages (where the loops that draw several pixels a
// step keep the writes' order one pixel at a time); textured through S, T and Q whose texel
// coordinates lie past +-2^20 (REPEAT, a Q that changes across the frame); and, textured, by
// frame-filling sprites in a 16-bit frame over a 16-bit depth buffer in its pages.
struct FillCase {
  uint32_t fpsm, zpsm;
  bool textured;
  bool shared = false;
  bool far = false;
  bool sprite = false;
};

class ConsoleFillTest : public GsDrawingCostTest, public ::testing::WithParamInterface<FillCase> {};

TEST_P(ConsoleFillTest, AFrameFilledAtTheConsolesRateIsDrawnWhole) {
  const FillCase& fc = GetParam();
  const HangAlarm alarm(std::chrono::seconds(120), "a frame filled at the console's rate");
  raster_set_workers_for_tests(4);
  gs_setup_frame(0, 10, fc.fpsm, 640, 448);
  gs_write_register(gsreg::kZbuf1, zbuf_reg(fc.shared ? 0 : 160, fc.zpsm));
  gs_write_register(gsreg::kTest1, 1 << 16 | 2 << 17);  // GEQUAL
  gs_write_register(gsreg::kPrmodecont, 1);
  gs_write_register(gsreg::kColclamp, 1);
  gs_write_register(gsreg::kTex0_1, tex0_reg(12288, 4, kPsmCt32, 8, 8, true, 0));
  gs_write_register(gsreg::kTex1_1, 1 << 5);
  gs_write_register(gsreg::kAlpha1, alpha_reg(0, 1, 0, 1, 0));
  gs_write_register(gsreg::kFogcol, 0x304050);
  work_share_reset_for_tests();
  const uint64_t cuts_before = work_share_cut_count();
  const uint64_t taken_before = work_share_taken_total();
  // 1.25 x 8 (or 16) x 147.456M / 59.94
  const uint64_t pixels = fc.textured ? 24'614'000 : 49'228'000;
  const uint64_t screens = (pixels + 640 * 448 - 1) / (640 * 448);
  const uint64_t drawn_before = gs_prims_handed_on();
  gs_write_register(gsreg::kPrim, (fc.sprite ? 6 : 3 | kIip) | (fc.textured ? kTme : 0) | kFge | kAbe |
                                      (fc.far ? uint64_t{0} : uint64_t{kFst}));
  const float xs[4] = {0, 640, 0, 640}, ys[4] = {0, 0, 448, 448};
  const int order[6] = {0, 1, 2, 1, 3, 2}, sprite_order[2] = {0, 3};
  const int vertices = fc.sprite ? 2 : 6;
  {
    // The hand-off's processor time (and this thread's own drawing when the queue is full) is
    // paid for by its units. The jobs still queued at the end were paid for as they were
    // queued, and the wait for them is left out.
    const WorkTimeJudged judged;
    for (uint64_t n = 0; n < screens; ++n)
      for (int k = 0; k < vertices; ++k) {
        const int c = fc.sprite ? sprite_order[k] : order[k];
        if (fc.far) {
          // 4,100 texture widths on (1.05M texels of 256) and more, over a Q of 1 to 1.75.
          const float q = 1.0f + 0.25f * static_cast<float>(c);
          gs_write_register(gsreg::kRgbaq, rgbaq_reg(0x40 + 0x30 * c, 0x80, 0xC0 - 0x20 * c, 0x60, q));
          gs_write_register(gsreg::kSt, st_reg((4100.0f + xs[c] / 640.0f) * q, (-4100.0f - ys[c] / 448.0f) * q));
        } else {
          gs_write_register(gsreg::kRgbaq, rgbaq_reg(0x40 + 0x30 * c, 0x80, 0xC0 - 0x20 * c, 0x60));
        }
        if (fc.textured && !fc.far) gs_write_register(gsreg::kUv, uv_reg(xs[c] * 0.4f, ys[c] * 0.4f));
        gs_write_register(gsreg::kXyzf2, xyz_reg(xs[c], ys[c], static_cast<uint32_t>(0x1000 + n)) | uint64_t{0x80} << 56);
      }
    test::work_time_judge_now();
    EXPECT_FALSE(judged.found()) << judged.finding();
  }
  wait_rasteriser_idle();
  EXPECT_EQ(gs_prims_handed_on() - drawn_before, (fc.sprite ? 1 : 2) * screens);
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(work_share_cut_count(), cuts_before);
  const uint64_t taken = work_share_taken_total() - taken_before;
  // Textured, with a 16-bit buffer, the loops hand the pixels of rows whose frame and depth
  // pages meet to the one-pixel loop, and the share pays that loop's rate for them (32-bit
  // buffers on the same pages never share a block row: the lanes keep them). Both buffers at
  // page 0 meet in every row when their pages are as tall (32 rows, 64 in the 16-bit formats),
  // else in the first 32 rows alone.
  const bool f16 = fc.fpsm == kPsmCt16 || fc.fpsm == kPsmCt16S, z16 = fc.zpsm == kPsmZ16 || fc.zpsm == kPsmZ16S;
  const uint64_t meeting_rows = f16 == z16 ? 448 : 32;
  if (fc.shared && fc.textured && (f16 || z16))
    EXPECT_GE(taken, screens * 640 * meeting_rows * raster_shared_pages_textured_units(fc.fpsm, fc.zpsm, fc.sprite));
  std::printf("[ figures ] fill %s: %llu pixels, units taken %llu of %llu\n",
              ::testing::UnitTest::GetInstance()->current_test_info()->name(),
              static_cast<unsigned long long>(screens * 640 * 448), static_cast<unsigned long long>(taken),
              static_cast<unsigned long long>(kWorkShareUnits));
}

std::vector<FillCase> every_format_pair() {
  std::vector<FillCase> cases;
  for (const bool shared : {false, true})
    for (const bool textured : {true, false})
      for (const uint32_t fpsm : {kPsmCt32, kPsmCt24, kPsmCt16, kPsmCt16S})
        for (const uint32_t zpsm : {kPsmZ32, kPsmZ24, kPsmZ16, kPsmZ16S}) cases.push_back({fpsm, zpsm, textured, shared});
  for (const uint32_t fpsm : {kPsmCt32, kPsmCt24, kPsmCt16, kPsmCt16S})
    for (const uint32_t zpsm : {kPsmZ32, kPsmZ24, kPsmZ16, kPsmZ16S}) cases.push_back({fpsm, zpsm, true, false, true});
  for (const uint32_t fpsm : {kPsmCt16, kPsmCt16S})
    for (const uint32_t zpsm : {kPsmZ16, kPsmZ16S}) cases.push_back({fpsm, zpsm, true, true, false, true});
  return cases;
}

std::string fill_name(const ::testing::TestParamInfo<FillCase>& i) {
  auto frame = [](uint32_t psm) {
    return psm == kPsmCt32 ? "Ct32" : psm == kPsmCt24 ? "Ct24" : psm == kPsmCt16 ? "Ct16" : "Ct16S";
  };
  auto depth = [](uint32_t psm) {
    return psm == kPsmZ32 ? "Z32" : psm == kPsmZ24 ? "Z24" : psm == kPsmZ16 ? "Z16" : "Z16S";
  };
  return std::string(frame(i.param.fpsm)) + "_" + depth(i.param.zpsm) + (i.param.textured ? "_textured" : "_untextured") +
         (i.param.shared ? "_in_frame_pages" : "") + (i.param.far ? "_far_texels" : "") + (i.param.sprite ? "_sprites" : "");
}

INSTANTIATE_TEST_SUITE_P(Formats, ConsoleFillTest, ::testing::ValuesIn(every_format_pair()), fill_name);

}  // namespace
}  // namespace gm3
