// The pixels the loops that draw several pixels per step hand back to the one-pixel loop (the
// frame's and the depth buffer's pages meeting in a row): drawn exactly as the one-pixel loops
// draw them, and charged at those loops' rate, while primitives that stay in the lanes keep
// their charge. Texel coordinates past +-2^20 (or no number) stay in the lanes, in every wrap
// mode and with either filter, with the one-pixel loops' pixels and their path's charge.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "runtime/core/work_share.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/raster.h"
#include "runtime/graphics/raster_span.h"
#include "tests/support/raster_paths_kept.h"
#include "tests/support/gs_stream.h"

namespace gm3 {
namespace {

using namespace gm3::test;

class RasterFallbackTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gs_reset_for_tests();
    work_share_reset_for_tests();
  }
  void TearDown() override {
    raster_set_workers_for_tests(0);
    work_share_reset_for_tests();
  }
  RasterPathsKept paths_;
};

enum class Where { kApart, kSamePages, kBlocksInto, kFarTexels, kQThroughZero, kTinyQ };

// Texel coordinates of kFarTexels: S / Q and T / Q of the first vertex, in texture widths
// (the others a pixel's 1 / 64 texture further on a pixel), or U and V at the ends of their
// fixed-point range (0 and 1023.9375).
enum class Coords { kNear, kFar, kFarNegative, kBeyondFloatSteps, kPastTheLimit, kPastTheLimitNegative, kUvRange };

struct Shape {
  uint32_t fpsm, zpsm;
  bool textured, sprite;
  Where where;
  uint32_t wrap = 0;     // REPEAT, CLAMP, REGION_CLAMP, REGION_REPEAT (both axes)
  bool nearest = false;  // else bilinear
  Coords coords = Coords::kNear;
};

constexpr uint32_t kFrames[] = {kPsmCt32, kPsmCt24, kPsmCt16, kPsmCt16S};
constexpr uint32_t kDepths[] = {kPsmZ32, kPsmZ24, kPsmZ16, kPsmZ16S};

// A 128 x 64 frame at block 0 (two pages wide in the 32-bit formats); the depth buffer 8 pages
// on, at the frame's base, or 8 blocks into its first page; Gouraud, blended, depth-tested
// GEQUAL, textured (fogged, bilinear, REPEAT over a 64 x 64 texture) or not.
RasterPrim make_prim(const Shape& c, const uint32_t* texels) {
  RasterPrim p{};
  p.fbp = 0;
  p.fbw = 2;
  p.fpsm = c.fpsm;
  p.zpsm = c.zpsm;
  p.zbp = c.where == Where::kSamePages ? 0 : c.where == Where::kBlocksInto ? 8 : 256;
  p.scax0 = 0;
  p.scax1 = 127;
  p.scay0 = 0;
  p.scay1 = 63;
  p.zte = 1;
  p.ztst = 2;
  p.abe = 1;
  p.blend_a = 0;
  p.blend_b = 1;
  p.blend_c = 0;
  p.blend_d = 1;
  p.colclamp = 1;
  p.iip = 1;
  p.fogcol = 0x405060;
  p.type = c.sprite ? 6 : 3;
  if (c.textured) {
    p.tme = 1;
    p.fge = 1;
    p.linear = c.nearest ? 0 : 1;
    p.tcc = 1;
    p.tw = 6;
    p.th = 6;
    p.texels = texels;
    p.wms = p.wmt = c.wrap;
    if (c.wrap == 2) {  // REGION_CLAMP: texels 5..40 across, 3..50 down
      p.minu = 5; p.maxu = 40; p.minv = 3; p.maxv = 50;
    } else if (c.wrap == 3) {  // REGION_REPEAT: (u AND 0x0F) OR 0x20, (v AND 0x1C) OR 0x01
      p.minu = 0x0F; p.maxu = 0x20; p.minv = 0x1C; p.maxv = 0x01;
    }
    p.fst = c.coords == Coords::kUvRange;
  }
  const float xs[3] = {0, 128, c.sprite ? 128.0f : 0.0f}, ys[3] = {0, c.sprite ? 64.0f : 0.0f, 64};
  for (int k = 0; k < 3; ++k) {
    GsVertex& v = p.vertices[k];
    v.x = xs[k] + 0.25f;
    v.y = ys[k] + 0.25f;
    v.z = 0x8000 + 0x1000 * static_cast<uint32_t>(k);
    v.r = 40 + 60 * static_cast<uint32_t>(k);
    v.g = 200 - 50 * static_cast<uint32_t>(k);
    v.b = 0x80;
    v.a = 0x60;
    v.fog = 50 + 70 * static_cast<uint32_t>(k);
    v.q = 1.0f + 0.25f * static_cast<float>(k);
    float far = 0;
    switch (c.where == Where::kFarTexels ? c.coords : Coords::kNear) {
      case Coords::kNear: case Coords::kUvRange: break;
      case Coords::kFar: far = 20000.0f; break;                    // 1.28M texels: steps of 1 / 8
      case Coords::kFarNegative: far = -40000.3f; break;           // -2.56M texels
      case Coords::kBeyondFloatSteps: far = 1e6f; break;           // 64M texels: steps of 4 and 8
      case Coords::kPastTheLimit: far = 1e8f; break;               // 6.4G texels, past +-1e9
      case Coords::kPastTheLimitNegative: far = -3e7f; break;      // -1.9G texels
    }
    v.s = (far + xs[k] / 64.0f) * v.q;
    v.t = (far + ys[k] / 32.0f) * v.q;
    // U and V from the bottom of their range to its top (10.4 fixed point) across the frame.
    v.u = xs[k] / 128.0f * 1023.9375f;
    v.v = ys[k] / 64.0f * 1023.9375f;
  }
  if (c.where == Where::kQThroughZero) {
    // A q that passes through 0 inside the triangle: 1 / q and the coordinates without bound.
    p.vertices[0].q = -0.5f;
    p.vertices[0].s = -0.25f;
  }
  if (c.where == Where::kTinyQ) {
    // One q a billionth of the others' (its own coordinates near): the planes' rounding can
    // take q through 0 beside that vertex.
    p.vertices[0].q = 1e-9f;
    p.vertices[0].s = p.vertices[0].t = 1e-12f;
  }
  return p;
}

std::string shape_name(const Shape& c) {
  static const char* const kWhere[] = {"apart", "same_pages", "blocks_into", "far_texels", "q_through_zero", "tiny_q"};
  static const char* const kWraps[] = {"repeat", "clamp", "region_clamp", "region_repeat"};
  static const char* const kCoords[] = {"", "_1.28M", "_-2.56M", "_64M", "_6.4G", "_-1.9G", "_uv_range"};
  static const char* const kFrameNames[] = {"Ct32", "Ct24", "Ct16", "Ct16S"};
  static const char* const kDepthNames[] = {"Z32", "Z24", "Z16", "Z16S"};
  auto index = [](uint32_t psm, const uint32_t* list) {
    int i = 0;
    while (list[i] != psm) ++i;
    return i;
  };
  return std::string(kFrameNames[index(c.fpsm, kFrames)]) + "_" + kDepthNames[index(c.zpsm, kDepths)] +
         (c.textured ? "_textured" : "_untextured") + (c.sprite ? "_sprite_" : "_triangle_") +
         kWhere[static_cast<int>(c.where)] +
         (c.textured ? std::string("_") + kWraps[c.wrap] + (c.nearest ? "_nearest" : "_bilinear") + kCoords[static_cast<int>(c.coords)]
                     : std::string());
}

std::vector<Shape> every_shape() {
  std::vector<Shape> shapes;
  for (const uint32_t f : kFrames)
    for (const uint32_t z : kDepths)
      for (const bool sprite : {false, true}) {
        for (const Where w : {Where::kApart, Where::kSamePages, Where::kBlocksInto}) {
          shapes.push_back({f, z, false, sprite, w});
          shapes.push_back({f, z, true, sprite, w});
        }
        shapes.push_back({f, z, true, sprite, Where::kFarTexels, 0, false, Coords::kFar});
      }
  for (const uint32_t f : kFrames)
    for (const Where w : {Where::kQThroughZero, Where::kTinyQ}) shapes.push_back({f, kPsmZ32, true, false, w});
  // Far coordinates in every wrap mode, with either filter, into a 32-bit and a 16-bit frame
  // (the q through 0 and the tiny q give coordinates without bound, infinities and NaNs).
  for (const auto& [f, z] : {std::pair{kPsmCt32, kPsmZ32}, std::pair{kPsmCt16S, kPsmZ16}})
    for (const uint32_t wrap : {0u, 1u, 2u, 3u})
      for (const bool nearest : {false, true}) {
        for (const bool sprite : {false, true})
          for (const Coords k : {Coords::kFar, Coords::kFarNegative, Coords::kBeyondFloatSteps, Coords::kPastTheLimit,
                                 Coords::kPastTheLimitNegative, Coords::kUvRange})
            shapes.push_back({f, z, true, sprite, Where::kFarTexels, wrap, nearest, k});
        for (const Where w : {Where::kQThroughZero, Where::kTinyQ}) shapes.push_back({f, z, true, false, w, wrap, nearest});
      }
  return shapes;
}

std::vector<uint32_t> draw(const RasterPrim& p, const std::vector<uint32_t>& start) {
  std::memcpy(gs_local_memory, start.data(), kGsMemoryWords * 4);
  rasterise_band(p);
  return std::vector<uint32_t>(gs_local_memory, gs_local_memory + kGsMemoryWords);
}

// Each shape drawn by the several-pixel loops (four and eight lanes) leaves all of local memory
// as the one-pixel loops leave it, and those as the per-pixel steps do.
TEST_F(RasterFallbackTest, HandedBackPixelsAreThoseOfTheOnePixelLoop) {
  std::mt19937 rng(301);
  std::vector<uint32_t> texels(64 * 64);
  for (uint32_t& t : texels) t = static_cast<uint32_t>(rng());
  std::vector<uint32_t> start(kGsMemoryWords, 0);
  for (uint32_t i = 0; i < 16 * 2048; ++i) start[i] = static_cast<uint32_t>(rng()) & 0x00FFFFFF;
  for (const Shape& c : every_shape()) {
    const RasterPrim p = make_prim(c, texels.data());
    raster_force_general_path_for_tests(true);
    const std::vector<uint32_t> steps = draw(p, start);
    raster_force_general_path_for_tests(false);
    raster_set_four_wide_for_tests(false);
    const std::vector<uint32_t> want = draw(p, start);
    auto expect_same = [&](const std::vector<uint32_t>& got, const std::vector<uint32_t>& ref, const char* by, const char* of) {
      size_t i = 0;
      while (i < ref.size() && ref[i] == got[i]) ++i;
      EXPECT_EQ(i, ref.size()) << shape_name(c) << ", " << by << ": word " << i << " is " << (i < got.size() ? got[i] : 0) << ", "
                               << of << " gives " << (i < ref.size() ? ref[i] : 0);
    };
    expect_same(want, steps, "the one-pixel loop", "the per-pixel steps");
    for (const bool eight : {false, true}) {
      raster_set_four_wide_for_tests(true);
      if (!raster_set_eight_wide_for_tests(eight)) continue;
      expect_same(draw(p, start), want, eight ? "eight lanes" : "four lanes", "the one-pixel loop");
    }
  }
}

// A depth buffer any number of blocks into the frame's pages (and on the page after), in every
// frame and depth format: in a row, the frame's and the depth buffer's words meet in some
// groups of pixels and not in others (a 16-bit pair in the same page holds its frame and depth
// words apart in one block and together in another). The lanes (four and eight) leave local
// memory as the one-pixel loop does, with either filter, and the primitive pays the one-pixel
// rate for its pixels wherever the pages may meet.
TEST_F(RasterFallbackTest, RowsWhoseBuffersMeetInSomeGroupsDrawThePixelsOfTheOnePixelLoop) {
  std::mt19937 rng(3011);
  std::vector<uint32_t> texels(64 * 64);
  for (uint32_t& t : texels) t = static_cast<uint32_t>(rng());
  // The frame (at most 4 pages) and the depth buffer (at most 33 blocks on, 4 pages) lie in
  // the first 16 pages.
  constexpr uint32_t kWords = 16 * 2048;
  std::vector<uint32_t> start(kWords);
  for (uint32_t& v : start) v = static_cast<uint32_t>(rng()) & 0x00FFFFFF;
  auto draw_words = [&](const RasterPrim& p) {
    std::memcpy(gs_local_memory, start.data(), kWords * 4);
    rasterise_band(p);
    return std::vector<uint32_t>(gs_local_memory, gs_local_memory + kWords);
  };
  for (const uint32_t f : kFrames)
    for (const uint32_t z : kDepths)
      for (uint32_t blocks = 0; blocks <= 32; ++blocks)
        for (const bool nearest : {false, true}) {
          RasterPrim p = make_prim({f, z, true, false, Where::kSamePages, 0, nearest}, texels.data());
          p.zbp = blocks;
          const std::string name = shape_name({f, z, true, false, Where::kSamePages, 0, nearest}) + ", depth " +
                                   std::to_string(blocks) + " blocks on";
          // Buffers on whole pages meet only at one base, and 32-bit ones not even there.
          const bool bits32 = f != kPsmCt16 && f != kPsmCt16S && z != kPsmZ16 && z != kPsmZ16S;
          const bool may_meet = blocks % 32 != 0 || (blocks == 0 && !bits32);
          EXPECT_EQ(raster_lanes_hand_back(p), may_meet) << name;
          if (may_meet) {
            EXPECT_GE(raster_pixel_units(p), raster_shared_pages_textured_units(f, z, false)) << name;
          }
          raster_set_four_wide_for_tests(false);
          const std::vector<uint32_t> want = draw_words(p);
          for (const bool eight : {false, true}) {
            raster_set_four_wide_for_tests(true);
            if (!raster_set_eight_wide_for_tests(eight)) continue;
            const std::vector<uint32_t> got = draw_words(p);
            size_t i = 0;
            while (i < want.size() && want[i] == got[i]) ++i;
            EXPECT_EQ(i, want.size()) << name << (eight ? ", eight lanes" : ", four lanes") << ": word " << i << " is "
                                      << (i < got.size() ? got[i] : 0) << ", the one-pixel loop gives "
                                      << (i < want.size() ? want[i] : 0);
          }
        }
}

// Where the loops may hand pixels back, each pixel pays the one-pixel loop's rate; where the
// buffers are apart and the coordinates near, the primitive keeps the charge of its path, the
// same wherever its depth buffer lies apart and below the one-pixel rate when textured.
TEST_F(RasterFallbackTest, HandedBackPixelsPayTheOnePixelRate) {
  std::vector<uint32_t> texels(64 * 64, 0);
  raster_set_four_wide_for_tests(true);
  for (const Shape& c : every_shape()) {
    const RasterPrim p = make_prim(c, texels.data());
    const uint64_t units = raster_pixel_units(p);
    const std::string name = shape_name(c);
    // Untextured triangles take several pixels a step only into PSMCT32 frames.
    if (!c.textured && !c.sprite && c.fpsm != kPsmCt32) {
      EXPECT_FALSE(raster_lanes_hand_back(p)) << name;
      continue;
    }
    // Textured triangles with 32-bit buffers on the same whole pages: no pixel's frame and
    // depth words share a block row, the lanes keep every pixel and the charge stays.
    const bool bits32 = c.fpsm != kPsmCt16 && c.fpsm != kPsmCt16S && c.zpsm != kPsmZ16 && c.zpsm != kPsmZ16S;
    if (c.textured && !c.sprite && bits32 && c.where == Where::kSamePages) {
      RasterPrim apart = p;
      apart.zbp = 256;
      EXPECT_FALSE(raster_lanes_hand_back(p)) << name;
      EXPECT_EQ(units, raster_pixel_units(apart)) << name;
      continue;
    }
    switch (c.where) {
      case Where::kApart: {
        EXPECT_FALSE(raster_lanes_hand_back(p)) << name;
        RasterPrim elsewhere = p;
        elsewhere.zbp = 320;  // pages 10 on
        EXPECT_EQ(raster_pixel_units(elsewhere), units) << name;
        if (c.textured) {
          EXPECT_LT(units, kSpanSharedPagesTexturedPixelUnits) << name;
        }
        break;
      }
      case Where::kSamePages:
      case Where::kBlocksInto:
        EXPECT_TRUE(raster_lanes_hand_back(p)) << name;
        EXPECT_GE(units, c.textured                                   ? raster_shared_pages_textured_units(c.fpsm, c.zpsm, c.sprite)
                         : c.fpsm == kPsmCt16 || c.fpsm == kPsmCt16S ? kSpanSharedPages16PixelUnits
                                                                      : kSpanSharedPagesPixelUnits)
            << name;
        break;
      case Where::kFarTexels:
      case Where::kQThroughZero:
      case Where::kTinyQ: {
        // The lanes keep every pixel: the charge of the same state with near coordinates.
        Shape near = c;
        near.where = Where::kApart;
        near.coords = Coords::kNear;
        EXPECT_FALSE(raster_lanes_hand_back(p)) << name;
        EXPECT_EQ(units, raster_pixel_units(make_prim(near, texels.data()))) << name;
        EXPECT_LT(units, kSpanSharedPagesTexturedPixelUnits) << name;
        break;
      }
    }
  }
}

// Untextured triangles into 16-bit and PSMCT24 frames, and fogged ones into PSMCT32, are drawn
// one pixel at a time whatever the buffers' places: their charge does not move with the depth
// buffer.
TEST_F(RasterFallbackTest, PrimitivesOutsideTheLanesKeepTheirCharge) {
  std::vector<uint32_t> texels(64 * 64, 0);
  raster_set_four_wide_for_tests(true);
  for (const uint32_t f : kFrames)
    for (const uint32_t z : kDepths)
      for (const bool fog : {false, true}) {
        if (f == kPsmCt32 && !fog) continue;
        RasterPrim apart = make_prim({f, z, false, false, Where::kApart}, texels.data());
        RasterPrim shared = make_prim({f, z, false, false, Where::kSamePages}, texels.data());
        apart.fge = shared.fge = fog;
        EXPECT_FALSE(raster_lanes_hand_back(shared)) << f << " " << z << " " << fog;
        EXPECT_EQ(raster_pixel_units(shared), raster_pixel_units(apart)) << f << " " << z << " " << fog;
      }
}

// Through the GS's registers: textured triangles over the frame whose depth buffer is in the
// frame's pages take at least the one-pixel loop's rate for each pixel of the rows where the
// pages meet from the share (all of them with both buffers 16-bit at one base; the first 32
// with a 16-bit depth buffer under a 32-bit frame's first pages, the rest taking less); with
// the depth buffer apart (near texel coordinates or past +-2^20), or both buffers 32-bit in
// the same pages (where no group is handed back), they take less.
TEST_F(RasterFallbackTest, TheShareIsChargedTheOnePixelRateForHandedBackTriangles) {
  raster_set_workers_for_tests(0);
  raster_set_four_wide_for_tests(true);
  struct Case {
    const char* name;
    uint32_t fpsm, zpsm, zbp_pages;
    float far;
    uint64_t least, below;  // units a pixel: at least (in the first `rows`), and below (0: no bound)
    uint32_t rows = 128;
  };
  const Case cases[] = {
      {"16-bit, apart, near coordinates", kPsmCt16, kPsmZ16, 40, 0, 0, kSpanSharedPagesTexturedPixelUnits},
      {"16-bit depth in the frame's pages", kPsmCt16, kPsmZ16, 0, 0, raster_shared_pages_textured_units(kPsmCt16, kPsmZ16, false),
       0},
      {"16-bit depth under a 32-bit frame's first pages", kPsmCt32, kPsmZ16S, 0, 0, kSpanSharedPagesTexturedPixelUnits,
       kSpanSharedPagesTexturedPixelUnits, 32},
      {"32-bit depth in the frame's pages", kPsmCt32, kPsmZ32, 0, 0, 0, kSpanSharedPagesTexturedPixelUnits},
      {"texel coordinates past 2^20", kPsmCt32, kPsmZ32, 40, 20000, 0, kSpanSharedPagesTexturedPixelUnits},
      {"16-bit, texel coordinates past 2^20", kPsmCt16S, kPsmZ24, 40, -20000, 0, kSpanSharedPagesTexturedPixelUnits},
      {"texel coordinates past 2^30", kPsmCt32, kPsmZ32, 40, 3e7f, 0, kSpanSharedPagesTexturedPixelUnits},
  };
  for (const Case& c : cases) {
    gs_reset_for_tests();
    work_share_reset_for_tests();
    gs_setup_frame(0, 4, c.fpsm, 256, 128);
    gs_write_register(gsreg::kZbuf1, zbuf_reg(c.zbp_pages, c.zpsm));
    gs_write_register(gsreg::kTest1, 1 << 16 | 2 << 17);  // GEQUAL
    gs_write_register(gsreg::kPrmodecont, 1);
    gs_write_register(gsreg::kTex0_1, tex0_reg(8192, 1, kPsmCt32, 6, 6, true, 0));
    gs_write_register(gsreg::kTex1_1, 1 << 5);
    gs_write_register(gsreg::kFogcol, 0x304050);
    const float xs[4] = {0, 256, 0, 256}, ys[4] = {0, 0, 128, 128};
    const int order[6] = {0, 1, 2, 1, 3, 2};
    auto pass = [&] {
      gs_write_register(gsreg::kPrim, 3 | kIip | kTme | kFge | kAbe);
      for (const int k : order) {
        gs_write_register(gsreg::kRgbaq, rgbaq_reg(0x40 + 0x30 * k, 0x80, 0xC0 - 0x20 * k, 0x60, 1.0f));
        gs_write_register(gsreg::kSt, st_reg(c.far + xs[k] / 64, c.far + ys[k] / 64));
        gs_write_register(gsreg::kXyzf2, xyz_reg(xs[k], ys[k], 0x1000) | uint64_t{0x80} << 56);
      }
      wait_rasteriser_idle();
    };
    pass();  // the texture's look-up and decode
    const uint64_t before = work_share_taken_total();
    pass();
    const uint64_t taken = work_share_taken_total() - before;
    constexpr uint64_t kPixels = 256 * 128;
    EXPECT_GE(taken, 256 * c.rows * c.least) << c.name;
    if (c.below) {
      EXPECT_LT(taken, kPixels * c.below) << c.name;
    }
  }
}

// A 256 x 256 PSMCT32 frame over a PSMZ16 depth buffer 16 pages on: the buffers' pages meet
// in rows 224..255 alone (the frame's page row 7 is the depth buffer's page row 3 there). The
// hand-back rate is paid for the pixels of those rows, at most each primitive's box width a
// row, and the rest keep their path's rate: the frame in two textured triangles (or one
// sprite) takes the units of the depth buffer apart plus those rows' pixels at the rate's
// difference (measured by sprites over a depth buffer in the frame's own pages, every row
// meeting), and the lanes draw the pixels of the one-pixel loop.
TEST_F(RasterFallbackTest, OnlyTheRowsWhereThePagesMeetPayTheOnePixelRate) {
  raster_set_workers_for_tests(0);
  raster_set_four_wide_for_tests(true);
  enum Depth { kApart, kEveryRow, kLastRows };
  // The units of the second of two passes (the first looks the texture up and decodes it).
  auto units = [&](bool sprite, Depth depth, std::vector<uint32_t>* memory = nullptr) {
    gs_reset_for_tests();
    work_share_reset_for_tests();
    gs_setup_frame(0, 4, kPsmCt32, 256, 256);
    gs_write_register(gsreg::kZbuf1, depth == kApart ? zbuf_reg(40, kPsmZ16) : depth == kEveryRow ? zbuf_reg(0, kPsmZ32) : zbuf_reg(16, kPsmZ16));
    gs_write_register(gsreg::kTest1, 1 << 16 | 2 << 17);  // GEQUAL
    gs_write_register(gsreg::kPrmodecont, 1);
    gs_write_register(gsreg::kTex0_1, tex0_reg(8192, 1, kPsmCt32, 6, 6, true, 0));
    gs_write_register(gsreg::kTex1_1, 1 << 5);
    gs_write_register(gsreg::kFogcol, 0x304050);
    for (uint32_t y = 0; y < 64; ++y)
      for (uint32_t x = 0; x < 64; ++x) gs_write_pixel(kPsmCt32, 8192, 1, x, y, 0x80000000u | (x * 4) << 16 | y * 4 << 8 | (x ^ y));
    const float xs[4] = {0, 256, 0, 256}, ys[4] = {0, 0, 256, 256};
    const int order[6] = {0, 1, 2, 1, 3, 2}, corners[2] = {0, 3};
    auto pass = [&](int n) {
      gs_write_register(gsreg::kPrim, (sprite ? 6 : 3) | kIip | kTme | kFge | kAbe);
      for (int i = 0; i < (sprite ? 2 : 6); ++i) {
        const int k = sprite ? corners[i] : order[i];
        gs_write_register(gsreg::kRgbaq, rgbaq_reg(0x40 + 0x30 * k, 0x80, 0xC0 - 0x20 * k, 0x60, 1.0f));
        gs_write_register(gsreg::kSt, st_reg(xs[k] / 64, ys[k] / 64));
        gs_write_register(gsreg::kXyzf2, xyz_reg(xs[k], ys[k], 0x1000 + 0x100 * static_cast<uint32_t>(n)) | uint64_t{0x80} << 56);
      }
      wait_rasteriser_idle();
    };
    pass(0);
    const uint64_t before = work_share_taken_total();
    pass(1);
    if (memory) memory->assign(gs_local_memory, gs_local_memory + kGsMemoryWords);
    return work_share_taken_total() - before;
  };
  constexpr uint64_t kPixels = 256 * 256, kMeetingPixels = 256 * 32;
  const uint64_t apart = units(true, kApart), every_row = units(true, kEveryRow);
  ASSERT_GT(every_row, apart);
  ASSERT_EQ((every_row - apart) % kPixels, 0u);
  const uint64_t difference = (every_row - apart) / kPixels;  // a pixel: the one-pixel rate less the path's
  EXPECT_EQ(units(true, kLastRows), apart + kMeetingPixels * difference);
  // Triangles: each pays the hand-back rate for at most its box's width in each of the rows
  // (and a row of the box around them), never less than the rows' pixels.
  const uint64_t triangles_apart = units(false, kApart), triangles = units(false, kLastRows);
  EXPECT_GE(triangles, triangles_apart + kMeetingPixels * difference);
  EXPECT_LE(triangles, triangles_apart + 2 * 257 * 33 * difference);
  std::printf("[ figures ] the frame's last 32 rows over the depth buffer's pages: triangles %llu units, %llu apart, "
              "%llu a pixel more where the pages meet\n",
              static_cast<unsigned long long>(triangles), static_cast<unsigned long long>(triangles_apart),
              static_cast<unsigned long long>(difference));
  // The pixels: the lanes' (four and eight) as the one-pixel loop's.
  for (const bool sprite : {false, true}) {
    std::vector<uint32_t> want, got;
    raster_set_four_wide_for_tests(false);
    units(sprite, kLastRows, &want);
    for (const bool eight : {false, true}) {
      raster_set_four_wide_for_tests(true);
      if (!raster_set_eight_wide_for_tests(eight)) continue;
      units(sprite, kLastRows, &got);
      size_t i = 0;
      while (i < want.size() && want[i] == got[i]) ++i;
      EXPECT_EQ(i, want.size()) << (sprite ? "sprite" : "triangles") << (eight ? ", eight lanes" : ", four lanes") << ": word " << i;
    }
  }
}

}  // namespace
}  // namespace gm3
