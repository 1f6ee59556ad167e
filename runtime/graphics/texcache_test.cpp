#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <vector>

// (The sanitizers' allocators are not the C library's: there the allocator's bytes are not read.)
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define GM3_READS_ALLOCATOR_BYTES 1
#include <malloc.h>
#endif

#include "runtime/core/work_share.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/raster.h"
#include "runtime/graphics/texcache.h"
#include "tests/support/gs_stream.h"
#include "tests/support/hang_alarm.h"
#include "tests/support/work_time_judge.h"

namespace gm3 {
namespace {

using namespace gm3::test;

class TexCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gs_reset_for_tests();
    work_share_open();  // the decoding takes from the frame's share
    gs_setup_frame(0, 1, kPsmCt32, 64, 64);
  }
  void TearDown() override {
    raster_set_workers_for_tests(0);
    work_share_reset_for_tests();  // the share a test spent is not the next test's
  }
  // A textured sprite of 4 x 4 pixels with texel coordinates u0..u0+16.
  void draw(uint64_t tex0, float u0 = 0) {
    gs_write_register(gsreg::kTex0_1, tex0);
    sprite(0, 0, 4, 4, u0, u0 + 16, 16);
  }
  // A textured sprite from (x0, y0) to (x1, y1) over u0..u1 and v 0..v1 (the current texture).
  static void sprite(float x0, float y0, float x1, float y1, float u0, float u1, float v1) {
    gs_write_register(gsreg::kPrim, 6 | kTme | kFst);
    gs_write_register(gsreg::kUv, uv_reg(u0, 0));
    gs_write_register(gsreg::kXyz2, xyz_reg(x0, y0, 0));
    gs_write_register(gsreg::kUv, uv_reg(u1, v1));
    gs_write_register(gsreg::kXyz2, xyz_reg(x1, y1, 0));
  }
  size_t decoded_blocks() { return tex_cache_current()->decoded_count; }
};

TEST_F(TexCacheTest, KeysSeparateAndShareEntries) {
  const uint64_t ct32 = tex0_reg(1024, 4, kPsmCt32, 8, 8, true, 1);
  draw(ct32);
  draw(ct32);
  EXPECT_EQ(tex_cache_entry_count(), 1u);
  EXPECT_EQ(tex_cache_stats().cache_hits, 1u);
  gs_write_register(gsreg::kTexa, 0x40);
  draw(ct32);  // TEXA does not matter for PSMCT32
  EXPECT_EQ(tex_cache_entry_count(), 1u);
  const uint64_t ct16 = tex0_reg(1024, 4, kPsmCt16, 8, 8, true, 1);
  draw(ct16);
  gs_write_register(gsreg::kTexa, 0x41);
  draw(ct16);
  EXPECT_EQ(tex_cache_entry_count(), 3u);
  // An indexed texture is one entry whatever its CSA and CLUT: a changed CLUT makes a new
  // copy of the CLUT for it, and the first CLUT's copy stays.
  draw(tex0_reg(3000, 1, kPsmT4, 4, 4, true, 1, 0, 0, 1));
  draw(tex0_reg(3000, 1, kPsmT4, 4, 4, true, 1, 0, 0, 17));
  draw(tex0_reg(3000, 1, kPsmT4, 4, 4, true, 1, 0, 0, 2));
  EXPECT_EQ(tex_cache_entry_count(), 4u);
  EXPECT_EQ(tex_cache_palette_count(), 1u);
  gs_write_pixel(kPsmCt32, 2048, 1, 0, 0, 0x123);
  draw(tex0_reg(3000, 1, kPsmT4, 4, 4, true, 1, 2048, kPsmCt32, 1, 1));
  EXPECT_EQ(tex_cache_entry_count(), 4u);
  EXPECT_EQ(tex_cache_palette_count(), 2u);
  draw(tex0_reg(3000, 1, kPsmT4, 4, 4, true, 1, 0, 0, 5));  // the same CLUT, another CSA
  EXPECT_EQ(tex_cache_palette_count(), 2u);
}

TEST_F(TexCacheTest, OnlyReachableBlocksDecodeAndRepeatWraps) {
  // u and v from 0 to 16 on a 256 x 256 REPEAT texture: -2..18 wraps to blocks 31, 0, 1, 2.
  gs_write_register(gsreg::kClamp1, 0);
  draw(tex0_reg(1024, 4, kPsmCt32, 8, 8, true, 1));
  EXPECT_EQ(decoded_blocks(), 4u * 4u);
  const TexCacheEntry* e = tex_cache_current();
  EXPECT_EQ(e->decoded[31], 1);
  EXPECT_EQ(e->decoded[31 * 32 + 31], 1);
  EXPECT_EQ(e->decoded[3], 0);
  EXPECT_EQ(e->decoded[32 * 2 + 2], 1);
  EXPECT_EQ(e->decoded[32 * 3], 0);
  // CLAMP keeps the range inside the texture.
  gs_write_register(gsreg::kClamp1, 1 | 1 << 2);
  draw(tex0_reg(2048, 4, kPsmCt32, 8, 8, true, 1));
  EXPECT_EQ(decoded_blocks(), 3u * 3u);
}

// REGION_REPEAT: an entry holds and decodes the texels up to the last one its masks and fixes
// reach (all of them when that is the whole texture), and every pixel of a sprite that sweeps
// the texture is the texel (u AND mask) OR fix, (v AND mask) OR fix of the whole texture.
TEST_F(TexCacheTest, RegionRepeatDecodesWhatItsMasksReach) {
  struct Case {
    uint32_t umsk, ufix, vmsk, vfix;
    uint32_t row_shift, rows;  // of the entry's array
  } cases[] = {
      {0xFF, 0x00, 0xFF, 0x00, 8, 256},   // the whole texture
      {0x0F, 0x00, 0x07, 0x00, 4, 8},
      {0xF0, 0x05, 0x03, 0x40, 8, 68},
      {0x07, 0x20, 0x3FF, 0x3FF, 6, 256},  // bits above the texture's size are dropped
      {0x00, 0x11, 0x00, 0x00, 5, 1},
  };
  auto texel = [](uint32_t x, uint32_t y) { return 0x80000000u | y << 8 | x; };
  for (const Case& c : cases) {
    gs_reset_for_tests();
    work_share_open();
    gs_setup_frame(0, 1, kPsmCt32, 64, 64);
    for (uint32_t y = 0; y < 256; ++y)
      for (uint32_t x = 0; x < 256; ++x) gs_write_pixel(kPsmCt32, 1024, 4, x, y, texel(x, y));
    gs_write_register(gsreg::kClamp1, 3 | 3 << 2 | uint64_t{c.umsk} << 4 | uint64_t{c.ufix} << 14 | uint64_t{c.vmsk} << 24 |
                                          uint64_t{c.vfix} << 34);
    // 64 x 64 pixels over u and v 0..256: pixel x samples u = 4 x + 2.
    gs_write_register(gsreg::kTex0_1, tex0_reg(1024, 4, kPsmCt32, 8, 8, true, 1));
    sprite(0, 0, 64, 64, 0, 256, 256);
    wait_rasteriser_idle();
    const TexCacheEntry* e = tex_cache_current();
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->row_shift, c.row_shift) << c.umsk << " " << c.ufix;
    EXPECT_EQ(e->rows, c.rows) << c.vmsk << " " << c.vfix;
    EXPECT_LE(tex_cache_stats().texels_decoded, uint64_t{1u << c.row_shift} * c.rows);
    for (uint32_t y = 0; y < 64; ++y)
      for (uint32_t x = 0; x < 64; ++x) {
        const uint32_t u = (((4 * x + 2) & c.umsk) | c.ufix) & 255, v = (((4 * y + 2) & c.vmsk) | c.vfix) & 255;
        ASSERT_EQ(gs_read_pixel(kPsmCt32, 0, 1, x, y), texel(u, v)) << c.umsk << " " << c.ufix << " at " << x << ", " << y;
      }
  }
}

TEST_F(TexCacheTest, UploadsAfterADrawAreSeenByTheNextDraw) {
  for (int workers : {1, 3}) {
    gs_reset_for_tests();
    raster_set_workers_for_tests(workers);
    gs_setup_frame(0, 1, kPsmCt32, 64, 64);
    const uint64_t tex = tex0_reg(1024, 4, kPsmCt32, 8, 8, true, 1);
    std::vector<uint8_t> red(16 * 16 * 4, 0), blue(16 * 16 * 4, 0);
    for (size_t k = 0; k < red.size(); k += 4) { red[k] = 0xFF; red[k + 3] = 0x80; blue[k + 2] = 0xFF; blue[k + 3] = 0x80; }
    gs_upload(kPsmCt32, 1024, 4, 0, 0, 16, 16, red);
    draw(tex);
    gs_upload(kPsmCt32, 1024, 4, 0, 0, 16, 16, blue);
    sprite(8, 0, 12, 4, 0, 16, 16);
    wait_rasteriser_idle();
    EXPECT_EQ(gs_read_pixel(kPsmCt32, 0, 1, 1, 1), 0x800000FFu) << workers;
    EXPECT_EQ(gs_read_pixel(kPsmCt32, 0, 1, 9, 1), 0x80FF0000u) << workers;
    EXPECT_EQ(tex_cache_stats().stale_redecodes, 1u);
  }
}

TEST_F(TexCacheTest, PartialUploadRedecodesOnlyItsPage) {
  gs_write_register(gsreg::kClamp1, 2 | 2 << 2 | 255ull << 14 | 255ull << 34);  // REGION_CLAMP: the whole texture is decoded
  const uint64_t tex = tex0_reg(1024, 4, kPsmCt32, 8, 8, true, 1);
  draw(tex);
  EXPECT_EQ(decoded_blocks(), 32u * 32u);
  std::vector<uint8_t> px(8 * 8 * 4, 0x77);
  gs_upload(kPsmCt32, 1024, 4, 64, 32, 8, 8, px);  // page row 1, column 1
  const uint64_t before = tex_cache_stats().texels_decoded;
  draw(tex);
  EXPECT_EQ(tex_cache_stats().stale_redecodes, 1u);
  // Its quadwords stamp the one block they wrote (8 x 8 pixels), not the page around it.
  EXPECT_EQ(tex_cache_stats().texels_decoded - before, 8u * 8u);
}

TEST_F(TexCacheTest, TheLeastRecentlyUsedEntryIsEvicted) {
  for (uint32_t k = 0; k < 256; ++k) draw(tex0_reg(k * 4, 1, kPsmCt32, 3, 3, true, 1));
  draw(tex0_reg(0, 1, kPsmCt32, 3, 3, true, 1));  // used again: now the newest
  EXPECT_EQ(tex_cache_entry_count(), 256u);
  draw(tex0_reg(5000, 1, kPsmCt32, 3, 3, true, 1));
  EXPECT_EQ(tex_cache_entry_count(), 256u);
  const uint64_t news = tex_cache_stats().new_decodes;
  draw(tex0_reg(0, 1, kPsmCt32, 3, 3, true, 1));
  EXPECT_EQ(tex_cache_stats().new_decodes, news);  // still cached
  draw(tex0_reg(4, 1, kPsmCt32, 3, 3, true, 1));
  EXPECT_EQ(tex_cache_stats().new_decodes, news + 1);  // the evicted one
}

// 1,000 textured points, each naming a 1024 x 1024 texture at a new base: each new entry takes
// its texels from the frame's share, and host memory stays within the cache's budget, the
// least recently used entries going first (after the jobs that read them).
TEST_F(TexCacheTest, LargeTexturesAtNewBasesStayWithinTheBudgetAndTheShare) {
  test::HangAlarm alarm("1,000 points of 1024 x 1024 textures");
  for (int workers : {0, 3}) {
    gs_reset_for_tests();
    work_share_open();
    raster_set_workers_for_tests(workers);
    gs_setup_frame(0, 1, kPsmCt32, 64, 64);
    gs_write_register(gsreg::kClamp1, 2 | 2 << 2 | 1023ull << 14 | 1023ull << 34);  // REGION_CLAMP: whole textures
    uint64_t most = 0;
    for (uint32_t k = 0; k < 1000; ++k) {
      gs_write_register(gsreg::kTex0_1, tex0_reg((k * 37) & 0x3FFF, 16, kPsmCt32, 10, 10, true, 1));
      gs_write_register(gsreg::kPrim, 0 | kTme | kFst);
      gs_write_register(gsreg::kUv, uv_reg(k % 1024, 0));
      gs_write_register(gsreg::kXyz2, xyz_reg(k % 64, 0, 0));
      most = std::max(most, tex_cache_bytes());
    }
    EXPECT_LE(most, kTexCacheBudgetBytes) << workers;
    EXPECT_LE(tex_cache_entry_count() * 4 * 1024 * 1024, kTexCacheBudgetBytes) << workers;
    // Each entry made and decoded whole, but for the last one, which the share cut.
    EXPECT_TRUE(work_share_spent()) << workers;
    EXPECT_LE((tex_cache_stats().new_decodes - 1) * 1024 * 1024 * (kTexEntryTexelUnits + kTexDecodeTexelUnits),
              kWorkShareUnits)
        << workers;
    wait_rasteriser_idle();
  }
}

// With the share spent a textured primitive makes no entry and is not drawn; the next
// frame's share draws it as before, pixel for pixel.
TEST_F(TexCacheTest, NoEntryIsMadeForAPrimitiveTheShareCannotGive) {
  std::vector<uint8_t> red(16 * 16 * 4, 0);
  for (size_t k = 0; k < red.size(); k += 4) { red[k] = 0xFF; red[k + 3] = 0x80; }
  gs_upload(kPsmCt32, 1024, 4, 0, 0, 16, 16, red);
  const uint64_t tex = tex0_reg(1024, 4, kPsmCt32, 8, 8, true, 1);
  work_share_open(kTexEntryTexelUnits * 256 * 256 - 1);
  draw(tex);
  EXPECT_EQ(tex_cache_entry_count(), 0u);
  EXPECT_EQ(tex_cache_current(), nullptr);
  wait_rasteriser_idle();
  EXPECT_EQ(gs_read_pixel(kPsmCt32, 0, 1, 1, 1), 0u);
  work_share_open();
  draw(tex);
  wait_rasteriser_idle();
  EXPECT_EQ(tex_cache_entry_count(), 1u);
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 4; ++x) EXPECT_EQ(gs_read_pixel(kPsmCt32, 0, 1, x, y), 0x800000FFu) << x << "," << y;
}


// Textured points that can reach the whole of a cached texture (a region mode, or a Q that is
// not positive and finite) take the same units however large the texture: the look-up asks the
// pages' summary once, and a texture decoded whole settles its block map in one step.
TEST_F(TexCacheTest, PointsOverACachedTextureTakeTheSameUnitsAtAnySize) {
  struct Case {
    const char* name;
    uint64_t clamp;
    bool fst;
    float q;
  };
  const Case cases[] = {
      {"region clamp", 2 | 2 << 2 | 1023ull << 14 | 1023ull << 34, true, 1.0f},
      {"region repeat", 3 | 3 << 2 | 1023ull << 4 | 1023ull << 24, true, 1.0f},
      {"q zero", 0, false, 0.0f},
      {"q negative", 1 | 1 << 2, false, -2.0f},
  };
  const test::HangAlarm alarm("points over cached textures");
  for (const Case& c : cases) {
    uint64_t units[2] = {};
    const uint32_t sizes[2] = {3, 10};
    for (int k = 0; k < 2; ++k) {
      gs_reset_for_tests();
      work_share_open();
      gs_setup_frame(0, 1, kPsmCt32, 64, 64);
      gs_write_register(gsreg::kClamp1, c.clamp);
      gs_write_register(gsreg::kTex0_1, tex0_reg(8192, 16, kPsmT4, sizes[k], sizes[k], true, 1));
      gs_write_register(gsreg::kPrim, 0 | kTme | (c.fst ? kFst : 0));
      gs_write_register(gsreg::kRgbaq, rgbaq_reg(0x80, 0x80, 0x80, 0x80, c.q));
      gs_write_register(gsreg::kSt, st_reg(0.5f, 0.5f));
      gs_write_register(gsreg::kUv, uv_reg(3, 3));
      gs_write_register(gsreg::kXyz2, xyz_reg(1, 1, 0));  // decodes the whole texture
      EXPECT_EQ(tex_cache_current()->decoded_count, tex_cache_current()->decoded.size()) << c.name;
      const uint64_t before = work_share_taken_total();
      for (int n = 0; n < 10000; ++n) gs_write_register(gsreg::kXyz2, xyz_reg(n % 64, (n / 64) % 64, 0));
      units[k] = work_share_taken_total() - before;
      EXPECT_EQ(tex_cache_stats().cache_hits, 10000u) << c.name;
    }
    EXPECT_EQ(units[1], units[0]) << c.name << ": 1024 x 1024 against 8 x 8";
  }
}

// A GS reset leaves nothing of what came before it in what the next frame takes: whether the
// pages' summary was last made before any draw (as look-ups with no draw between them leave it)
// or after draws, the same frame after the reset takes the same units.
TEST_F(TexCacheTest, AFrameAfterAResetTakesTheSameUnitsWhateverCameBefore) {
  const uint64_t tex = tex0_reg(1024, 4, kPsmCt32, 6, 6, true, 1);
  auto frame_units = [&] {
    gs_reset_for_tests();
    work_share_reset_for_tests();
    work_share_open();
    gs_setup_frame(0, 1, kPsmCt32, 64, 64);
    const uint64_t before = work_share_taken_total();
    draw(tex);
    draw(tex);  // a hit: reads the pages' summary
    return work_share_taken_total() - before;
  };
  // Before: look-ups and no draw (the summary made while nothing was drawn).
  gs_reset_for_tests();
  RasterPrim prim{};
  ASSERT_TRUE(tex_cache_lookup(tex, 0, &prim));
  ASSERT_TRUE(tex_cache_lookup(tex, 0, &prim));
  const uint64_t after_lookups = frame_units();
  // Before: the same frame, its draws leaving the summary made at their sequence.
  frame_units();
  const uint64_t after_draws = frame_units();
  EXPECT_EQ(after_lookups, after_draws);
}

// Points each naming a 1 x 1 texture at a new base, the cache full: each new entry takes its
// fixed units beside its texel and page, every point is drawn, the cache keeps its bound, and
// a flood of them spends the share and ends the frame.
TEST_F(TexCacheTest, OneTexelTexturesAtNewBasesTakeTheirEntriesUnits) {
  const test::HangAlarm alarm("1 x 1 textures at new bases");
  for (int workers : {0, 4}) {
    gs_reset_for_tests();
    work_share_open();
    raster_set_workers_for_tests(workers);
    gs_setup_frame(0, 10, kPsmCt32, 640, 448);
    gs_write_register(gsreg::kPrim, 0 | kTme | kFst);
    auto point = [&](uint32_t base, int n) {
      gs_write_register(gsreg::kTex0_1, tex0_reg(base, 1, kPsmT8, 0, 0, true, 0));
      gs_write_register(gsreg::kUv, uv_reg(0, 0));
      gs_write_register(gsreg::kXyz2, xyz_reg(n % 640, (n / 640) % 448, 0));
    };
    // Bases past the frame's pages (a texture the points draw into would wait for them).
    point(16352, 0);
    uint64_t before = work_share_taken_total();
    point(16352, 1);
    const uint64_t hit = work_share_taken_total() - before;  // the point over a cached texture
    const uint64_t drawn_before = gs_prims_handed_on();
    before = work_share_taken_total();
    for (int n = 0; n < 20000; ++n) point(8192 + static_cast<uint32_t>(n % 7000), n);
    // (A PSMT8 texture: its key searched for, its one texel's index packed in a word, and its
    // CLUT's copy; once the cache is full, each removes one entry with its one CLUT copy.)
    const uint64_t entry = kTexSearchUnits + kTexEntryUnits + kTexEntryTexelUnits + kTexLookupPageUnits + kTexPaletteUnits;
    const uint64_t decode = kTexDecodeTexelUnits + kTexBlockRowUnits + kTexBlockUnits;
    const uint64_t removed = 20000 - (kTexCacheMaxEntries - 1);
    EXPECT_EQ(work_share_taken_total() - before,
              20000 * (hit - kTexHitUnits + entry + decode) + removed * kTexPaletteDropUnits)
        << workers;
    EXPECT_EQ(gs_prims_handed_on() - drawn_before, 20000u) << workers;
    EXPECT_EQ(tex_cache_entry_count(), kTexCacheMaxEntries) << workers;
    EXPECT_LE(tex_cache_bytes(), kTexCacheBudgetBytes) << workers;
    // A flood of them in one share: the share is spent, the frame's later points are not drawn
    // (the sanitizer builds, ten to a hundred times slower, flood a 128th of it).
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    work_share_open(kWorkShareUnits);
#else
    work_share_open(kWorkShareUnits / 128);
#endif
    const uint64_t cuts = work_share_cut_count();
    for (int n = 0; n < 1'600'000 && !work_share_spent(); ++n) point(static_cast<uint32_t>(n * 7) & 0x3FFF, n);
    EXPECT_TRUE(work_share_spent()) << workers;
    EXPECT_EQ(work_share_cut_count(), cuts + 1) << workers;
    wait_rasteriser_idle();
  }
}

// Drawing into a cached texture's memory is seen by its next look-up: the blocks of the pages
// drawn are decoded anew (the workers waited for first), the rest stay.
TEST_F(TexCacheTest, DrawingIntoACachedTextureIsSeenByItsNextLookUp) {
  for (int workers : {0, 3}) {
    gs_reset_for_tests();
    work_share_open();
    raster_set_workers_for_tests(workers);
    gs_setup_frame(0, 1, kPsmCt32, 64, 64);
    const uint64_t tex = tex0_reg(1024, 4, kPsmCt32, 8, 8, true, 1);  // pages 32.. of 64 x 32
    gs_write_register(gsreg::kClamp1, 2 | 2 << 2 | 255ull << 14 | 255ull << 34);
    draw(tex);
    EXPECT_EQ(tex_cache_current()->decoded_count, 32u * 32u) << workers;
    // A red sprite into the texture's second page (texels 64..126 x 0..30; its box stamps
    // that page alone).
    gs_write_register(gsreg::kFrame1, frame_reg(32, 4, kPsmCt32));
    gs_write_register(gsreg::kScissor1, scissor_reg(0, 255, 0, 255));
    gs_write_register(gsreg::kPrim, 6);
    gs_write_register(gsreg::kRgbaq, rgbaq_reg(0xFF, 0, 0, 0x80));
    gs_write_register(gsreg::kXyz2, xyz_reg(64, 0, 0));
    gs_write_register(gsreg::kXyz2, xyz_reg(127, 31, 0));
    gs_write_register(gsreg::kFrame1, frame_reg(0, 1, kPsmCt32));
    gs_write_register(gsreg::kScissor1, scissor_reg(0, 63, 0, 63));
    const uint64_t texels_before = tex_cache_stats().texels_decoded;
    draw(tex, 70);  // texels 70..86 of rows 0..16
    wait_rasteriser_idle();
    EXPECT_EQ(gs_read_pixel(kPsmCt32, 0, 1, 1, 1), 0x800000FFu) << workers;
    EXPECT_EQ(tex_cache_stats().stale_redecodes, 1u) << workers;
    EXPECT_EQ(tex_cache_stats().texels_decoded - texels_before, 64u * 32u) << workers;
  }
}

// A flat sprite into a buffer of 256 pixels a row at page 32 (the frame, or the depth buffer
// under a frame elsewhere): its box is x0..x1, y0..y1.
void draw_into_page_32(uint32_t psm, bool depth, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1) {
  gs_write_register(gsreg::kFrame1, frame_reg(depth ? 200 : 32, 4, depth ? kPsmCt32 : psm));
  if (depth) {
    gs_write_register(gsreg::kZbuf1, zbuf_reg(32, psm));
    gs_write_register(gsreg::kTest1, TestReg{.zte = true, .ztst = 1}.value());
  }
  gs_write_register(gsreg::kScissor1, scissor_reg(0, 255, 0, 255));
  gs_write_register(gsreg::kPrim, 6);
  gs_write_register(gsreg::kRgbaq, rgbaq_reg(0x12, 0x9A, 0x34, 0x80));
  gs_write_register(gsreg::kXyz2, xyz_reg(static_cast<float>(x0), static_cast<float>(y0), 0x5A5A));
  gs_write_register(gsreg::kXyz2, xyz_reg(static_cast<float>(x1), static_cast<float>(y1), 0x5A5A));
  gs_write_register(gsreg::kTest1, 0);
  gs_setup_frame(0, 1, kPsmCt32, 64, 64);
}

// A 256 x 256 texture in every format its pages may be drawn in, decoded whole, then drawn into
// through a frame or a depth buffer in another format (in one page, across pages, a page whole,
// the texture off the page grid): its next look-up decodes again exactly the 8 x 8 blocks of
// texels that lie in a block of local memory the drawing's box reached, and its texels are then
// those of a texture decoded anew; with the workers drawing or not.
TEST_F(TexCacheTest, ADrawIntoACachedTexturesPagesDecodesExactlyTheBlocksItReached) {
  struct Case {
    const char* name;
    uint32_t tex_psm, tbp, buffer_psm;
    bool depth;
    uint32_t x0, y0, x1, y1;
  };
  const Case cases[] = {
      {"Ct32 in a Ct32 frame, two blocks", kPsmCt32, 1024, kPsmCt32, false, 8, 8, 23, 15},
      {"Ct32 in a Ct32 frame, across pages", kPsmCt32, 1024, kPsmCt32, false, 50, 20, 80, 40},
      {"Ct32 in a Ct32 frame, a page whole", kPsmCt32, 1024, kPsmCt32, false, 64, 32, 127, 63},
      {"Ct32 under a Z32 depth buffer", kPsmCt32, 1024, kPsmZ32, true, 8, 8, 40, 20},
      {"Ct16 in a Ct32 frame", kPsmCt16, 1024, kPsmCt32, false, 0, 0, 30, 10},
      {"Ct16 under a Z16 depth buffer", kPsmCt16, 1024, kPsmZ16, true, 5, 5, 60, 70},
      {"Ct32 off the page grid in a Ct32 frame", kPsmCt32, 1024 + 16, kPsmCt32, false, 8, 8, 70, 40},
      {"T8 in a Ct16S frame", kPsmT8, 1024, kPsmCt16S, false, 10, 10, 100, 50},
  };
  for (const int workers : {0, 3})
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << c.name << ", workers " << workers);
      gs_reset_for_tests();
      work_share_open();
      raster_set_workers_for_tests(workers);
      gs_setup_frame(0, 1, kPsmCt32, 64, 64);
      for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x) gs_write_pixel(c.tex_psm, c.tbp, 4, x, y, (x * 2654435761u) ^ (y * 40503u));
      for (uint32_t i = 0; i < 256; ++i) gs_write_pixel(kPsmCt32, 12288, 1, i % 16, i / 16, 0x80000000u | i * 0x010305u);
      const uint64_t tex = tex0_reg(c.tbp, 4, c.tex_psm, 8, 8, true, 1, 12288, kPsmCt32, 0, 1);
      gs_write_register(gsreg::kClamp1, 2 | 2 << 2 | 255ull << 14 | 255ull << 34);  // REGION_CLAMP: decoded whole
      draw(tex);
      ASSERT_EQ(decoded_blocks(), 32u * 32u);
      draw_into_page_32(c.buffer_psm, c.depth, c.x0, c.y0, c.x1, c.y1);
      // The texels whose blocks of local memory the box reached, by their 8 x 8 blocks.
      std::vector<bool> reached(kGsBlocks), redo(32 * 32);
      for (uint32_t y = c.y0; y <= c.y1; ++y)
        for (uint32_t x = c.x0; x <= c.x1; ++x) reached[memory_block_of(c.buffer_psm, 32 * 32, 4, x, y)] = true;
      for (uint32_t y = 0; y < 256; ++y)
        for (uint32_t x = 0; x < 256; ++x)
          if (reached[memory_block_of(c.tex_psm, c.tbp, 4, x, y)]) redo[y / 8 * 32 + x / 8] = true;
      const uint64_t want = 64 * static_cast<uint64_t>(std::count(redo.begin(), redo.end(), true));
      ASSERT_GT(want, 0u);
      const uint64_t before = tex_cache_stats().texels_decoded;
      draw(tex);
      wait_rasteriser_idle();
      EXPECT_EQ(tex_cache_stats().texels_decoded - before, want);
      EXPECT_EQ(tex_cache_stats().stale_redecodes, 1u);
      const std::vector<uint32_t> kept = *tex_cache_current()->texels;
      tex_cache_reset();
      draw(tex);
      wait_rasteriser_idle();
      EXPECT_EQ(tex_cache_stats().new_decodes, 1u);
      EXPECT_TRUE(*tex_cache_current()->texels == kept);
    }
}

// Two textures over one page: when one of them no longer holds texels of it (all of its blocks
// there drawn over, and its look-ups reaching elsewhere), writes there still stamp their blocks
// for the other, whose next look-up decodes again the one block drawn since it last looked.
// Textures that go let go of their pages.
TEST_F(TexCacheTest, ATextureKeepsThePagesItHoldsWhenAnotherLetsThemGo) {
  const uint64_t tex = tex0_reg(1024, 4, kPsmCt32, 8, 8, true, 1);  // pages 32.. of 64 x 32
  const uint64_t whole = 2 | 2 << 2 | 255ull << 14 | 255ull << 34, half = 2 | 2 << 2 | 127ull << 14 | 127ull << 34;
  auto draw_with = [&](uint64_t clamp, float u0) {
    gs_write_register(gsreg::kClamp1, clamp);
    draw(tex, u0);
  };
  draw_with(whole, 0);  // a: 256 x 256, decoded whole
  draw_with(half, 0);   // b: its region 128 x 128, decoded whole
  EXPECT_EQ(tex_cache_entry_count(), 2u);
  EXPECT_EQ(gs_page_holders(32), 2u);
  draw_into_page_32(kPsmCt32, false, 0, 0, 63, 31);  // page 32 whole
  draw_with(half, 0);                                  // b decodes it again
  // a, through CLAMP, reaches texels 200..220 alone: it keeps none of page 32.
  gs_write_register(gsreg::kClamp1, 1 | 1 << 2);
  gs_write_register(gsreg::kTex0_1, tex);
  sprite(0, 0, 4, 4, 200, 216, 16);
  EXPECT_EQ(gs_page_holders(32), 1u);
  draw_into_page_32(kPsmCt32, false, 16, 8, 23, 15);  // one block
  const uint64_t before = tex_cache_stats().texels_decoded;
  draw_with(half, 0);
  EXPECT_EQ(tex_cache_stats().texels_decoded - before, 64u);
  EXPECT_EQ(tex_cache_current()->texels->at(10 * 128 + 20), gs_read_pixel(kPsmCt32, 1024, 4, 20, 10));
  EXPECT_EQ(tex_cache_current()->texels->at(10 * 128 + 20), 0x80349A12u);
  // 256 other textures (in pages 256..288): both go, and they hold no page of theirs.
  for (uint32_t k = 0; k < 256; ++k) draw(tex0_reg(8192 + k * 4, 1, kPsmCt32, 3, 3, true, 1));
  EXPECT_NE(gs_page_holders(256), 0u);
  for (uint32_t page = 0; page < kGsPages; ++page)
    if (page < 256 || page > 288) ASSERT_EQ(gs_page_holders(page), 0u) << page;
}

// A scene of twelve PSMT4 512 x 512 textures each drawn with 16 CLUTs, frame after frame: each
// texture is decoded once, to its CLUT indices, and keeps a copy of each of its CLUTs, so the
// later frames make and decode nothing and take about their drawing alone; every pixel is the
// colour its CLUT gives its texel's index.
TEST_F(TexCacheTest, ATextureDrawnWithManyClutsIsDecodedOnce) {
  const test::HangAlarm alarm("the palette scene");
  constexpr uint32_t kTextures = 12, kCluts = 16;
  auto index_of = [](uint32_t x, uint32_t y, uint32_t t) { return (x * 3 + y * 5 + t) & 15; };
  auto colour_of = [](uint32_t clut, uint32_t i) { return 0x80000000u | clut << 16 | i << 8 | (clut * 16 + i); };
  for (int workers : {0, 3}) {
    gs_reset_for_tests();
    raster_set_workers_for_tests(workers);
    gs_setup_frame(0, 2, kPsmCt32, 128, 96);
    // Textures from block 4096 on (128 KB, 512 blocks each), CLUTs of 8 x 2 PSMCT32 pixels from block 12288.
    for (uint32_t t = 0; t < kTextures; ++t)
      for (uint32_t y = 0; y < 512; ++y)
        for (uint32_t x = 0; x < 512; ++x) gs_write_pixel(kPsmT4, 4096 + t * 512, 8, x, y, index_of(x, y, t));
    for (uint32_t c = 0; c < kCluts; ++c)
      for (uint32_t i = 0; i < 16; ++i) gs_write_pixel(kPsmCt32, 12288 + c * 4, 1, i % 8, i / 8, colour_of(c, i));
    gs_write_register(gsreg::kClamp1, 2 | 2 << 2 | 511ull << 14 | 511ull << 34);  // REGION_CLAMP: whole textures
    TexCacheStats after_first{};
    uint64_t first_units = 0;
    for (int frame = 0; frame < 3; ++frame) {
      work_share_open();
      const uint64_t before = work_share_taken_total();
      for (uint32_t k = 0; k < kTextures * kCluts; ++k) {
        const uint32_t t = k / kCluts, c = k % kCluts;
        gs_write_register(gsreg::kTex0_1, tex0_reg(4096 + t * 512, 8, kPsmT4, 9, 9, true, 1, 12288 + c * 4, kPsmCt32, 0, 1));
        gs_write_register(gsreg::kPrim, 6 | kTme | kFst);
        gs_write_register(gsreg::kUv, uv_reg(static_cast<float>(8 * t), static_cast<float>(8 * c)));
        gs_write_register(gsreg::kXyz2, xyz_reg(static_cast<float>(8 * c), static_cast<float>(8 * t), 0));
        gs_write_register(gsreg::kUv, uv_reg(static_cast<float>(8 * t + 8), static_cast<float>(8 * c + 8)));
        gs_write_register(gsreg::kXyz2, xyz_reg(static_cast<float>(8 * c + 8), static_cast<float>(8 * t + 8), 0));
      }
      wait_rasteriser_idle();
      const uint64_t units = work_share_taken_total() - before;
      EXPECT_FALSE(work_share_spent()) << workers;
      EXPECT_EQ(tex_cache_entry_count(), kTextures) << workers;
      EXPECT_EQ(tex_cache_palette_count(), kTextures * kCluts) << workers;
      if (frame == 0) {
        after_first = tex_cache_stats();
        first_units = units;
        EXPECT_EQ(after_first.texels_decoded, kTextures * 512u * 512u) << workers;
      } else {
        EXPECT_EQ(tex_cache_stats().new_decodes, after_first.new_decodes) << workers;
        EXPECT_EQ(tex_cache_stats().texels_decoded, after_first.texels_decoded) << workers;
        // The drawing and the CLUT loads: some 0.1M units, where the first frame's decodes take 28M.
        EXPECT_LT(units * 100, first_units) << workers;
      }
      for (uint32_t t = 0; t < kTextures; ++t)
        for (uint32_t c = 0; c < kCluts; ++c)
          for (uint32_t y = 0; y < 8; ++y)
            for (uint32_t x = 0; x < 8; ++x) {
              const uint32_t got = gs_read_pixel(kPsmCt32, 0, 2, 8 * c + x, 8 * t + y);
              ASSERT_EQ(got, colour_of(c, index_of(8 * t + x, 8 * c + y, t))) << workers << " frame " << frame << " t" << t << " c" << c;
            }
      std::printf("[ figures ] palette scene, %d workers, frame %d: %llu units\n", workers, frame,
                  static_cast<unsigned long long>(units));
    }
  }
}

// An indexed texture drawn through 200 CLUTs in turn, 10,000 points in one frame, with 4
// workers and the cache nearly full of entries: each CLUT past the entry's 64 copies lets the
// least recently used copy go while queued jobs may read it. The copies kept for the jobs and
// the cache's entries stay within the cache's bound after every primitive, and every point
// shows its own CLUT's colour.
TEST_F(TexCacheTest, PaletteCopiesLetGoWhileJobsAreQueuedStayWithinTheBound) {
  const test::HangAlarm alarm("the palettes let go");
  constexpr uint32_t kCluts = 200, kPoints = 10000, kBigTextures = 30;
  gs_reset_for_tests();
  work_share_open();
  raster_set_workers_for_tests(4);
  gs_setup_frame(0, 2, kPsmCt32, 128, 96);
  // One PSMT8 texture of 16 x 16 indices (index 7 everywhere) at block 4096, and 200 CLUTs of
  // 256 PSMCT32 colours (16 x 16 pixels, 4 blocks each) from block 8192.
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x) gs_write_pixel(kPsmT8, 4096, 2, x, y, 7);
  for (uint32_t c = 0; c < kCluts; ++c)
    gs_write_pixel(kPsmCt32, 8192 + c * 4, 1, 7, 0, 0x80000000u | c);
  // Entries of 4 MB each, one texel of each decoded: the cache's entries near its bound.
  gs_write_register(gsreg::kClamp1, 0);
  for (uint32_t k = 0; k < kBigTextures; ++k) {
    gs_write_register(gsreg::kTex0_1, tex0_reg(k * 64, 16, kPsmCt32, 10, 10, true, 1));
    gs_write_register(gsreg::kPrim, 0 | kTme | kFst);
    gs_write_register(gsreg::kUv, uv_reg(0, 0));
    gs_write_register(gsreg::kXyz2, xyz_reg(100, 90, 0));
  }
  EXPECT_EQ(tex_cache_entry_count(), kBigTextures);
  uint64_t most = 0;
  for (uint32_t k = 0; k < kPoints; ++k) {
    const uint32_t c = k % kCluts;
    gs_write_register(gsreg::kTex0_1, tex0_reg(4096, 2, kPsmT8, 4, 4, true, 1, 8192 + c * 4, kPsmCt32, 0, 1));
    gs_write_register(gsreg::kPrim, 0 | kTme | kFst);
    gs_write_register(gsreg::kUv, uv_reg(3, 3));
    gs_write_register(gsreg::kXyz2, xyz_reg(static_cast<float>(k % 128), static_cast<float>((k / 128) % 96), 0));
    most = std::max(most, tex_cache_bytes());
  }
  wait_rasteriser_idle();
  EXPECT_FALSE(work_share_spent());
  EXPECT_LE(most, kTexCacheBudgetBytes);
  EXPECT_LE(tex_cache_palette_count(), kTexMaxPalettes);
  // The last 128 x 78 points: each its own CLUT's colour.
  for (uint32_t k = kPoints - 128 * 78; k < kPoints; ++k)
    ASSERT_EQ(gs_read_pixel(kPsmCt32, 0, 2, k % 128, (k / 128) % 96), 0x80000000u | (k % kCluts)) << k;
  std::printf("[ figures ] %u CLUTs over one texture, 4 workers: most host bytes %llu of %llu\n", kCluts,
              static_cast<unsigned long long>(most), static_cast<unsigned long long>(kTexCacheBudgetBytes));
}

// Host bytes the process's allocator holds (0 where it cannot tell).
uint64_t allocator_bytes() {
#if defined(GM3_READS_ALLOCATOR_BYTES)
  const struct mallinfo2 m = mallinfo2();
  return m.uordblks + m.hblkhd;
#else
  return 0;
#endif
}

// A small entry's record is reused for the next entry made: 256 entries of 64 x 128 texels
// (32 KB arrays), then 256 of one texel at new bases, each removing one of the first and
// reusing the record removed before it. The cache's bytes count the room the reused arrays
// keep, so what the allocator holds for the cache stays within its bytes and the records.
TEST_F(TexCacheTest, ARecordReusedForASmallerTextureCountsTheRoomItsArraysKeep) {
  if (allocator_bytes() == 0) GTEST_SKIP() << "the allocator's bytes are not read here";
  tex_cache_reset();
  const uint64_t before = allocator_bytes();
  RasterPrim prim{};
  for (uint32_t k = 0; k < kTexCacheMaxEntries; ++k)
    ASSERT_TRUE(tex_cache_lookup(tex0_reg(k * 32, 1, kPsmCt32, 6, 7, true, 0), 0, &prim));
  for (uint32_t k = 0; k < kTexCacheMaxEntries; ++k)
    ASSERT_TRUE(tex_cache_lookup(tex0_reg(8192 + k, 1, kPsmCt32, 0, 0, true, 0), 0, &prim));
  EXPECT_EQ(tex_cache_entry_count(), kTexCacheMaxEntries);
  const uint64_t now = allocator_bytes(), held = now > before ? now - before : 0;
  // (Each record, its index place and its arrays' allocator words: within 1 KB; one record
  // kept for the next entry, with its 32 KB array.)
  EXPECT_LE(held, tex_cache_bytes() + kTexCacheMaxEntries * 1024 + (64 << 10));
  std::printf("[ figures ] one-texel entries in reused records: allocator %llu bytes, the cache %llu\n",
              static_cast<unsigned long long>(held), static_cast<unsigned long long>(tex_cache_bytes()));
}

// New entries made while 4 workers hold queued jobs that read older entries and CLUT copies:
// 300 PSMCT32 textures of 512 x 512 at new bases (1 MB arrays: from the 128th on each new one
// removes the least recently used, whose array queued sprites still read) between sprites from
// three PSMT8 textures drawn through 100 CLUTs in turn (past an entry's 64 copies, each new
// one lets the least recently used go). Whether the workers draw or are held off until the
// waits, the frame is the one the main thread draws alone, pixel for pixel; the units taken are
// the same; the cache's bytes stay within its bound after every primitive, and so does what
// the allocator holds beyond what it held before the scene (the entries' records, index and
// page lists beside their counted bytes).
TEST_F(TexCacheTest, NewEntriesMadeWhileWorkersHoldQueuedJobsDrawTheOneThreadFrame) {
  const test::HangAlarm alarm("new entries beside queued jobs");
  constexpr uint32_t kTextures = 300, kCluts = 100, kClutBase = 15900;
  struct Run {
    std::vector<uint32_t> frame;
    uint64_t units, most_bytes, most_allocated;
  };
  auto run = [&](int workers, bool held_off) {
    gs_reset_for_tests();
    tex_cache_reset();
    raster_set_workers_for_tests(workers);
    raster_pause_workers_for_tests(held_off);
    // A 256 x 64 frame at block 0 (pages 0..7); texels and CLUTs of varied colours above it.
    gs_setup_frame(0, 4, kPsmCt32, 256, 64);
    uint32_t x = 301;
    for (uint32_t i = 256 * 64; i < kGsMemoryWords; ++i) gs_local_memory[i] = x = x * 1664525u + 1013904223u;
    const uint64_t allocated_before = allocator_bytes();
    auto allocated_since = [&] {
      const uint64_t now = allocator_bytes();
      return now > allocated_before ? now - allocated_before : 0;
    };
    work_share_reset_for_tests();
    work_share_open();
    const uint64_t taken_before = work_share_taken_total();
    Run r{};
    auto sprite_at = [&](uint32_t cell, float u0, float v0) {
      const float px = static_cast<float>(cell % 64 * 4), py = static_cast<float>(cell / 64 % 16 * 4);
      gs_write_register(gsreg::kPrim, 6 | kTme | kFst);
      gs_write_register(gsreg::kUv, uv_reg(u0, v0));
      gs_write_register(gsreg::kXyz2, xyz_reg(px, py, 0));
      gs_write_register(gsreg::kUv, uv_reg(u0 + 6, v0 + 6));
      gs_write_register(gsreg::kXyz2, xyz_reg(px + 4, py + 4, 0));
    };
    gs_write_register(gsreg::kClamp1, 0);
    for (uint32_t k = 0; k < kTextures; ++k) {
      // PSMCT32 texture k: 512 x 512 texels (4,096 blocks) at block 256 + 32 k.
      gs_write_register(gsreg::kTex0_1, tex0_reg(256 + 32 * k, 8, kPsmCt32, 9, 9, true, 1));
      sprite_at(2 * k, static_cast<float>(k * 37 % 500), static_cast<float>(k * 91 % 500));
      r.most_bytes = std::max(r.most_bytes, tex_cache_bytes());
      r.most_allocated = std::max(r.most_allocated, allocated_since());
      // PSMT8 texture k % 3 of 512 x 512 (1,024 blocks) at block 256 + 1024 (k % 3), through
      // CLUT k % 100 (256 colours, 4 blocks each, from block 15900).
      const uint32_t c = k % kCluts;
      gs_write_register(gsreg::kTex0_1, tex0_reg(256 + 1024 * (k % 3), 8, kPsmT8, 9, 9, true, 1, kClutBase + 4 * c, kPsmCt32, 0, 1));
      sprite_at(2 * k + 1, static_cast<float>(k * 53 % 500), static_cast<float>(k * 17 % 500));
      r.most_bytes = std::max(r.most_bytes, tex_cache_bytes());
      r.most_allocated = std::max(r.most_allocated, allocated_since());
    }
    wait_rasteriser_idle();
    raster_pause_workers_for_tests(false);
    EXPECT_FALSE(work_share_spent()) << workers;
    r.units = work_share_taken_total() - taken_before;
    r.frame.assign(gs_local_memory, gs_local_memory + 256 * 64);
    EXPECT_EQ(tex_cache_stats().new_decodes, kTextures + 3) << workers;
    EXPECT_LE(tex_cache_palette_count(), 3 * kTexMaxPalettes) << workers;
    // With queued jobs, the arrays kept for them reached the bound: the jobs were waited for.
    if (workers > 1) {
      EXPECT_GT(gs_state().evict_flushes, 0u);
    }
    return r;
  };
  const Run alone = run(1, false);
  // (The scene removes entries, and lets CLUT copies go, throughout.)
  EXPECT_GT(kTextures * (512 * 512 * 4), kTexCacheBudgetBytes);
  EXPECT_LE(alone.most_bytes, kTexCacheBudgetBytes);
  EXPECT_LE(alone.most_allocated, kTexCacheBudgetBytes + kTexCacheHostSlackBytes);
  for (const bool held_off : {false, true}) {
    SCOPED_TRACE(held_off ? "workers held off" : "workers drawing");
    const Run four = run(4, held_off);
    size_t i = 0;
    while (i < alone.frame.size() && alone.frame[i] == four.frame[i]) ++i;
    EXPECT_EQ(i, alone.frame.size()) << "word " << i;
    EXPECT_EQ(four.units, alone.units);
    EXPECT_LE(four.most_bytes, kTexCacheBudgetBytes);
    EXPECT_LE(four.most_allocated, kTexCacheBudgetBytes + kTexCacheHostSlackBytes);
    std::printf("[ figures ] new entries beside queued jobs (%s): most cache bytes %llu, allocated %llu (alone %llu, %llu)\n",
                held_off ? "held off" : "drawing", static_cast<unsigned long long>(four.most_bytes),
                static_cast<unsigned long long>(four.most_allocated), static_cast<unsigned long long>(alone.most_bytes),
                static_cast<unsigned long long>(alone.most_allocated));
  }
}

// 140 textures declared 1024 x 1024 and clamped to their 64 x 64 data (REGION_CLAMP), each
// drawn by a sprite over all of it, frame after frame: each entry holds and decodes its region
// alone (the 140 fit the cache together), every sprite is drawn, later frames decode nothing,
// and each pixel is its texel (pixel centres: texel 2x + 1 of the halved sprite).
TEST_F(TexCacheTest, ManyTexturesClampedToTheirDataAreDrawnWholeFrameAfterFrame) {
  const test::HangAlarm alarm("140 clamped textures");
  constexpr uint32_t kTextures = 140;
  auto texel = [](uint32_t k, uint32_t x, uint32_t y) { return 0x80000000u | k << 16 | y << 8 | x; };
  for (int workers : {0, 3}) {
    gs_reset_for_tests();
    raster_set_workers_for_tests(workers);
    gs_setup_frame(300, 10, kPsmCt32, 640, 448);
    // Texture k: 64 x 64 texels at block 64 k (pages 2k and 2k + 1), a buffer 64 wide.
    for (uint32_t k = 0; k < kTextures; ++k)
      for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) gs_write_pixel(kPsmCt32, k * 64, 1, x, y, texel(k, x, y));
    gs_write_register(gsreg::kClamp1, 2 | 2 << 2 | 0ull << 4 | 63ull << 14 | 0ull << 24 | 63ull << 34);
    TexCacheStats first{};
    for (int frame = 0; frame < 3; ++frame) {
      work_share_open();
      const uint64_t drawn_before = gs_prims_handed_on();
      draw_sprites_of_own_textures(kTextures);
      wait_rasteriser_idle();
      EXPECT_FALSE(work_share_spent()) << workers;
      EXPECT_EQ(gs_prims_handed_on() - drawn_before, kTextures) << workers;
      EXPECT_EQ(tex_cache_entry_count(), kTextures) << workers;
      EXPECT_LE(tex_cache_bytes(), kTextures * (64 * 64 * 4 + 4096)) << workers;
      if (frame == 0) {
        first = tex_cache_stats();
        EXPECT_EQ(first.texels_decoded, kTextures * 64u * 64u) << workers;
      } else {
        EXPECT_EQ(tex_cache_stats().new_decodes, first.new_decodes) << workers;
        EXPECT_EQ(tex_cache_stats().texels_decoded, first.texels_decoded) << workers;
      }
      for (uint32_t k = 0; k < kTextures; ++k)
        for (uint32_t y = 0; y < 32; y += 7)
          for (uint32_t x = 0; x < 32; x += 5)
            ASSERT_EQ(gs_read_pixel(kPsmCt32, 300 * 32, 10, (k % 20) * 32 + x, (k / 20) * 32 + y), texel(k, 2 * x + 1, 2 * y + 1))
                << workers << " texture " << k;
    }
  }
}

// Damaged packets over a texture's memory: a sprite with no pixel whose box spans a row of the
// texture's pages (its stamps mark the blocks of that row written), then a point that samples
// the texture there, again and again. Each look-up finds the pages written through the
// summary and re-decodes the one block the point needs; the frame ends within its share, the
// look-ups' time paid for by their units.
TEST_F(TexCacheTest, LookUpsAfterEmptySpritesOverTheTexturesPagesEndWithinTheShare) {
  const test::HangAlarm alarm(std::chrono::seconds(120), "drawn-page look-ups");
  for (const uint32_t psm : {kPsmT4, kPsmT8, kPsmCt32}) {
    SCOPED_TRACE(psm);
    gs_reset_for_tests();
    gs_setup_frame(0, 16, kPsmCt32, 1024, 1024);  // the frame over the texture's memory
    gs_write_register(gsreg::kClamp1, 0);
    const uint64_t tex = tex0_reg(0, 16, psm, 10, 10, true, 1);
    work_share_reset_for_tests();
    work_share_open();
    uint64_t rounds = 0;
    {
      const test::WorkTimeJudged judged;
      for (; rounds < 4'000'000 && !work_share_spent(); ++rounds) {
        gs_write_register(gsreg::kPrim, 6);
        gs_write_register(gsreg::kXyz2, xyz_reg(0.2f, 0.2f, 0));
        gs_write_register(gsreg::kXyz2, xyz_reg(1023.9f, 0.4f, 0));
        gs_write_register(gsreg::kTex0_1, tex);
        gs_write_register(gsreg::kPrim, 0 | kTme | kFst);
        gs_write_register(gsreg::kUv, uv_reg(static_cast<float>(rounds * 8 % 1024), 0));
        gs_write_register(gsreg::kXyz2, xyz_reg(5, 700, 0));
      }
      test::work_time_judge_now();
      EXPECT_FALSE(judged.found()) << judged.finding();
    }
    EXPECT_TRUE(work_share_spent());
    EXPECT_GT(tex_cache_stats().stale_redecodes, 1000u);
    std::printf("[ figures ] psm 0x%x: %llu rounds in a share, %llu re-decodes\n", psm,
                static_cast<unsigned long long>(rounds), static_cast<unsigned long long>(tex_cache_stats().stale_redecodes));
  }
}

// Look-ups over a cache full of PSMT8 entries at many bases, their records and CLUT copies
// scattered over the heap, without end: hits in a random order each through one of its entry's
// 64 CLUT copies at random; hits each through a CLUT its entry has no copy of (its least
// recently used copy goes); and new entries at new bases, each given 64 CLUT copies, each
// removing the least recently used entry and its 64 copies. Each flood ends with the frame's
// share, its time paid for by its units.
TEST_F(TexCacheTest, LookUpsOverAFullCacheOfScatteredEntriesEndWithinTheShare) {
  const test::HangAlarm alarm(std::chrono::seconds(120), "look-ups over a full cache");
  constexpr uint32_t kCluts = 64;
  enum Flood { kHits, kNewCluts, kNewEntries };
  const char* const names[] = {"hits", "new CLUTs", "new entries"};
  for (const Flood flood : {kHits, kNewCluts, kNewEntries}) {
    const bool new_entries = flood == kNewEntries;
    SCOPED_TRACE(names[flood]);
    gs_reset_for_tests();
    work_share_reset_for_tests();
    work_share_open();
    uint32_t x = 777;
    auto next = [&x] { return x = x * 1664525u + 1013904223u; };
    std::vector<std::unique_ptr<char[]>> between;
    auto gap = [&] { between.push_back(std::make_unique<char[]>(256 + (next() >> 20) % 4096)); };
    RasterPrim prim{};
    auto tex_at = [](uint32_t k) { return tex0_reg(150 * 32 + (k * 41) % (340 * 32), 4, kPsmT8, 5 + k % 4, 5 + k % 4, true, 0); };
    // (Blocks allocated between the records while the cache is filled, none after.)
    auto with_cluts = [&](uint64_t tex0, bool scatter) {
      for (uint32_t c = 0; c < kCluts; ++c) {
        gs_state().clut_hash = 0x5151 + c;
        if (!tex_cache_lookup(tex0, 0, &prim)) return false;
        if (scatter) gap();
      }
      return true;
    };
    for (uint32_t k = 0; k < kTexCacheMaxEntries; ++k) with_cluts(tex_at(k), true);
    ASSERT_EQ(tex_cache_entry_count(), kTexCacheMaxEntries);
    ASSERT_EQ(tex_cache_palette_count(), kTexCacheMaxEntries * kCluts);
    // (The sanitizer builds, ten to a hundred times slower and judging nothing, flood a 16th.)
#if defined(NDEBUG) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    work_share_open(kWorkShareUnits);
#else
    work_share_open(kWorkShareUnits / 16);
#endif
    uint64_t rounds = 0;
    {
      const test::WorkTimeJudged judged;
      for (; rounds < 100'000'000 && !work_share_spent(); ++rounds) {
        if (new_entries) {
          with_cluts(tex_at(kTexCacheMaxEntries + static_cast<uint32_t>(rounds)), false);
        } else {
          gs_state().clut_hash = flood == kHits ? 0x5151 + (next() >> 20) % kCluts : 0x900000 + rounds;
          tex_cache_lookup(tex_at((next() >> 8) % kTexCacheMaxEntries), 0, &prim);
        }
      }
      test::work_time_judge_now();
      EXPECT_FALSE(judged.found()) << judged.finding();
    }
    EXPECT_TRUE(work_share_spent());
    EXPECT_EQ(tex_cache_entry_count(), kTexCacheMaxEntries);
    EXPECT_LE(tex_cache_bytes(), kTexCacheBudgetBytes);
    EXPECT_LE(tex_cache_palette_count(), kTexCacheMaxEntries * kCluts);
    std::printf("[ figures ] %s: %llu rounds in a share\n", names[flood], static_cast<unsigned long long>(rounds));
  }
}

// An indexed texture drawn bilinear again through a CLUT (and CSA) holds its colours through it
// beside its indices; drawn with a CLUT new to it, or after an upload into it while jobs are
// queued, it samples the indices. Every pixel, and every unit taken, is that of the same
// primitives drawn from an entry made by a nearest point that makes no colours.
TEST_F(TexCacheTest, AnIndexedTextureSampledBilinearThroughItsColoursDrawsItsIndicesPixels) {
  struct Case {
    uint32_t psm, csa, workers;
  };
  for (const Case& k : {Case{kPsmT8, 0, 0}, Case{kPsmT8, 0, 3}, Case{kPsmT4, 3, 0}, Case{kPsmT4, 5, 3}}) {
    SCOPED_TRACE(::testing::Message() << "psm " << k.psm << " csa " << k.csa << " workers " << k.workers);
    const uint32_t mask = k.psm == kPsmT8 ? 0xFF : 0xF;
    auto index_of = [&](uint32_t x, uint32_t y) { return ((x * 7) ^ (y * 13) ^ (x * y)) & mask; };
    struct Run {
      std::vector<uint32_t> frame;
      uint64_t units, colour_bytes_drawn, colour_bytes_after;
    };
    auto run = [&](bool made_bilinear) {
      gs_reset_for_tests();
      tex_cache_set_colour_sets_for_tests(made_bilinear);
      raster_set_workers_for_tests(static_cast<int>(k.workers));
      gs_setup_frame(0, 1, kPsmCt32, 64, 64);
      // A 64 x 64 texture at block 1024; CLUTs A and B of 256 colours (16 x 16) at 12288, 12292.
      for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) gs_write_pixel(k.psm, 1024, 1, x, y, index_of(x, y));
      for (uint32_t c = 0; c < 2; ++c)
        for (uint32_t i = 0; i < 256; ++i)
          gs_write_pixel(kPsmCt32, 12288 + 4 * c, 1, i % 16, i / 16, (i * 0x01030507u) ^ (c ? 0x00FF00FFu : 0u));
      auto tex = [&](uint32_t c) { return tex0_reg(1024, 1, k.psm, 6, 6, true, 1, 12288 + 4 * c, kPsmCt32, k.csa, 1); };
      // The entry made by a point at (63, 63), sampled bilinear or nearest.
      work_share_open();
      gs_write_register(gsreg::kTex1_1, made_bilinear ? 1 << 5 : 0);
      gs_write_register(gsreg::kTex0_1, tex(0));
      gs_write_register(gsreg::kPrim, 0 | kTme | kFst);
      gs_write_register(gsreg::kUv, uv_reg(5.5f, 5.5f));
      gs_write_register(gsreg::kXyz2, xyz_reg(63, 63, 0));
      gs_write_register(gsreg::kTex1_1, 1 << 5);
      const uint64_t before = work_share_taken_total();
      Run r{};
      // Bilinear sprites of 64 x 12 pixels over 45 x 30 texels (off the texel grid).
      auto band = [&](uint32_t c, float y0) {
        gs_write_register(gsreg::kTex0_1, tex(c));
        gs_write_register(gsreg::kPrim, 6 | kTme | kFst);
        gs_write_register(gsreg::kUv, uv_reg(1.3f, y0 * 0.5f + 0.7f));
        gs_write_register(gsreg::kXyz2, xyz_reg(0, y0, 0));
        gs_write_register(gsreg::kUv, uv_reg(46.3f, y0 * 0.5f + 30.7f));
        gs_write_register(gsreg::kXyz2, xyz_reg(64, y0 + 12, 0));
      };
      band(0, 0);
      band(1, 12);
      band(0, 24);
      r.colour_bytes_drawn = tex_cache_colour_bytes();
      // New indices over 8 x 8 texels, the jobs that read the old ones perhaps queued.
      const uint32_t bytes = k.psm == kPsmT8 ? 64 : 32;
      std::vector<uint8_t> fresh(bytes);
      for (uint32_t b = 0; b < bytes; ++b) fresh[b] = static_cast<uint8_t>(b * 29 + 3);
      gs_upload(k.psm, 1024, 1, 8, 8, 8, 8, fresh);
      band(0, 36);
      band(1, 50);
      wait_rasteriser_idle();
      EXPECT_FALSE(work_share_spent());
      r.units = work_share_taken_total() - before;
      r.colour_bytes_after = tex_cache_colour_bytes();
      r.frame = gs_read_frame(0, 1, kPsmCt32, 64, 62);
      tex_cache_set_colour_sets_for_tests(true);
      return r;
    };
    const Run indices = run(false), colours = run(true);
    EXPECT_EQ(indices.colour_bytes_drawn, 0u);
    EXPECT_GE(colours.colour_bytes_drawn, 64u * 64u * 4u);
    // (With queued jobs the upload lets the colours go to them.)
    if (k.workers) EXPECT_EQ(colours.colour_bytes_after, 0u);
    EXPECT_EQ(colours.units, indices.units);
    ASSERT_EQ(colours.frame.size(), indices.frame.size());
    for (size_t i = 0; i < colours.frame.size(); ++i) ASSERT_EQ(colours.frame[i], indices.frame[i]) << "pixel " << i;
  }
}

// An indexed texture made by a nearest point, then drawn bilinear through n CLUTs in turn, twice
// round: through as many CLUTs as it holds copies of, it holds a colour set through each after
// the first round (a set made for each copy found again); through more, whose copies go round,
// it makes none. Pixels and units are those of an entry that makes no colours.
TEST_F(TexCacheTest, AnIndexedTextureDrawnBilinearThroughManyClutsHoldsTheirColoursWhereTheyStay) {
  struct Case {
    uint32_t psm, cluts, workers;
  };
  for (const Case& k : {Case{kPsmT8, 2, 0}, Case{kPsmT4, 16, 3}, Case{kPsmT8, uint32_t{kTexMaxPalettes}, 2},
                        Case{kPsmT8, uint32_t{kTexMaxPalettes} + 8, 0}}) {
    SCOPED_TRACE(::testing::Message() << "psm " << k.psm << " cluts " << k.cluts << " workers " << k.workers);
    const uint32_t mask = k.psm == kPsmT8 ? 0xFF : 0xF;
    struct Run {
      std::vector<uint32_t> frame;
      uint64_t units, colour_bytes_first, colour_bytes_last;
    };
    auto run = [&](bool sets) {
      gs_reset_for_tests();
      tex_cache_set_colour_sets_for_tests(sets);
      raster_set_workers_for_tests(static_cast<int>(k.workers));
      gs_setup_frame(0, 1, kPsmCt32, 64, 64);
      for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) gs_write_pixel(k.psm, 1024, 1, x, y, ((x * 5) ^ (y * 11) ^ (x * y)) & mask);
      // CLUT c of 256 colours (16 x 16) at block 12288 + 4 c.
      for (uint32_t c = 0; c < k.cluts; ++c)
        for (uint32_t i = 0; i < 256; ++i)
          gs_write_pixel(kPsmCt32, 12288 + 4 * c, 1, i % 16, i / 16, i * 0x01030507u + c * 0x00251F13u);
      auto tex = [&](uint32_t c) { return tex0_reg(1024, 1, k.psm, 6, 6, true, 1, 12288 + 4 * c, kPsmCt32, 1, 1); };
      work_share_open();
      gs_write_register(gsreg::kTex1_1, 0);
      gs_write_register(gsreg::kTex0_1, tex(0));
      gs_write_register(gsreg::kPrim, 0 | kTme | kFst);
      gs_write_register(gsreg::kUv, uv_reg(5.5f, 5.5f));
      gs_write_register(gsreg::kXyz2, xyz_reg(63, 63, 0));
      gs_write_register(gsreg::kTex1_1, 1 << 5);
      const uint64_t before = work_share_taken_total();
      Run r{};
      for (int round = 0; round < 2; ++round) {
        for (uint32_t c = 0; c < k.cluts; ++c) {
          // A bilinear sprite of 64 x 4 pixels over 50 x 20 texels, off the texel grid.
          const float y0 = static_cast<float>((c * 4 + static_cast<uint32_t>(round) * 2) % 60);
          gs_write_register(gsreg::kTex0_1, tex(c));
          gs_write_register(gsreg::kPrim, 6 | kTme | kFst);
          gs_write_register(gsreg::kUv, uv_reg(1.3f + static_cast<float>(c % 9), y0 * 0.5f + 0.7f));
          gs_write_register(gsreg::kXyz2, xyz_reg(0, y0, 0));
          gs_write_register(gsreg::kUv, uv_reg(51.3f + static_cast<float>(c % 9), y0 * 0.5f + 20.7f));
          gs_write_register(gsreg::kXyz2, xyz_reg(64, y0 + 4, 0));
        }
        (round == 0 ? r.colour_bytes_first : r.colour_bytes_last) = tex_cache_colour_bytes();
      }
      wait_rasteriser_idle();
      EXPECT_FALSE(work_share_spent());
      r.units = work_share_taken_total() - before;
      r.frame = gs_read_frame(0, 1, kPsmCt32, 64, 64);
      tex_cache_set_colour_sets_for_tests(true);
      return r;
    };
    const Run indices = run(false), colours = run(true);
    EXPECT_EQ(indices.colour_bytes_last, 0u);
    const uint64_t set_bytes = 64u * 64u * 4u;
    if (k.cluts <= kTexMaxPalettes) {
      // (The first CLUT's copy was made by the point: its set by the first band.)
      EXPECT_GE(colours.colour_bytes_first, set_bytes);
      // (Each set's array, its CLUT and block maps.)
      EXPECT_LE(colours.colour_bytes_first, set_bytes + 2048);
      EXPECT_GE(colours.colour_bytes_last, k.cluts * set_bytes);
      EXPECT_LE(colours.colour_bytes_last, k.cluts * (set_bytes + 2048));
    } else {
      EXPECT_EQ(colours.colour_bytes_last, 0u);
    }
    EXPECT_LE(colours.colour_bytes_last, kTexColourBudgetBytes);
    // A texel's decode pays for its colour's first writes to sets; each further one takes its
    // units (at most one a set for each texel: nothing is decoded again).
    if (k.cluts <= kTexPaidColourFills) {
      EXPECT_EQ(colours.units, indices.units);
    } else {
      EXPECT_GE(colours.units, indices.units);
      EXPECT_LE(colours.units, indices.units + uint64_t{k.cluts} * 64 * 64 * kTexColourFillTexelUnits);
    }
    ASSERT_EQ(colours.frame.size(), indices.frame.size());
    for (size_t i = 0; i < colours.frame.size(); ++i) ASSERT_EQ(colours.frame[i], indices.frame[i]) << "pixel " << i;
  }
}

// PSMT8 textures of 1024 x 1024 at 24 bases drawn bilinear by small sprites, frame after frame
// with 4 workers: their colours stay within their part of the cache's bytes, the cache and
// what the allocator holds for it within their bounds, and every sprite is drawn.
TEST_F(TexCacheTest, ColoursOfIndexedTexturesStayWithinTheirPartOfTheBudget) {
  const test::HangAlarm alarm("indexed colours within the budget");
  constexpr uint32_t kTextures = 24;
  gs_reset_for_tests();
  raster_set_workers_for_tests(4);
  gs_setup_frame(0, 4, kPsmCt32, 256, 64);
  uint32_t x = 77;
  for (uint32_t i = 256 * 64; i < kGsMemoryWords; ++i) gs_local_memory[i] = x = x * 1664525u + 1013904223u;
  const uint64_t allocated_before = allocator_bytes();
  uint64_t most = 0, most_colours = 0, most_allocated = 0;
  gs_write_register(gsreg::kTex1_1, 1 << 5);
  gs_write_register(gsreg::kClamp1, 0);
  for (int frame = 0; frame < 2; ++frame) {
    work_share_reset_for_tests();
    work_share_open();
    for (uint32_t k = 0; k < kTextures; ++k) {
      gs_write_register(gsreg::kTex0_1, tex0_reg(256 + 512 * k, 16, kPsmT8, 10, 10, true, 1, 15900, kPsmCt32, 0, 1));
      gs_write_register(gsreg::kPrim, 6 | kTme | kFst);
      gs_write_register(gsreg::kUv, uv_reg(static_cast<float>(k * 37 % 1000), 5));
      gs_write_register(gsreg::kXyz2, xyz_reg(static_cast<float>(k * 8 % 256), 0, 0));
      gs_write_register(gsreg::kUv, uv_reg(static_cast<float>(k * 37 % 1000 + 7), 12));
      gs_write_register(gsreg::kXyz2, xyz_reg(static_cast<float>(k * 8 % 256 + 8), 8, 0));
      most = std::max(most, tex_cache_bytes());
      most_colours = std::max(most_colours, tex_cache_colour_bytes());
      const uint64_t now = allocator_bytes();
      most_allocated = std::max(most_allocated, now > allocated_before ? now - allocated_before : 0);
    }
    wait_rasteriser_idle();
    EXPECT_FALSE(work_share_spent()) << frame;
  }
  EXPECT_GT(most_colours, 0u);
  EXPECT_LE(most_colours, kTexColourBudgetBytes);
  EXPECT_LE(most, kTexCacheBudgetBytes);
  EXPECT_LE(most_allocated, kTexCacheBudgetBytes + kTexCacheHostSlackBytes);
  std::printf("[ figures ] indexed colours: most cache bytes %llu, colours %llu, allocated %llu\n",
              static_cast<unsigned long long>(most), static_cast<unsigned long long>(most_colours),
              static_cast<unsigned long long>(most_allocated));
}

}  // namespace
}  // namespace gm3
