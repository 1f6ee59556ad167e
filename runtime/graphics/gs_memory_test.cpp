#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "runtime/graphics/gs.h"
#include "tests/support/gs_stream.h"

namespace gm3 {
namespace {

void clear_memory() { std::memset(gs_local_memory, 0, kGsMemoryWords * 4); }
uint8_t byte_at(uint32_t i) { return reinterpret_cast<uint8_t*>(gs_local_memory)[i]; }

TEST(GsMemory, EverySectionIsAPermutationOfItsPage) {
  struct Section { uint32_t start, count, copies; };
  const Section sections[] = {{OT_32, 2048, 2}, {OT_16, 4096, 4}, {OT_8, 8192, 1}, {OT_4, 16384, 1}};
  for (const Section& s : sections) {
    for (uint32_t c = 0; c < s.copies; ++c) {
      std::vector<uint8_t> seen(s.count, 0);
      for (uint32_t i = 0; i < s.count; ++i) {
        const uint16_t e = gs_swizzle_table[s.start + c * s.count + i];
        ASSERT_LT(e, s.count);
        EXPECT_EQ(seen[e]++, 0) << "section " << s.start << " copy " << c << " entry " << i;
      }
    }
  }
  std::vector<uint32_t> copy;
  build_gs_offset_table(copy);
  ASSERT_EQ(copy.size(), OT_SIZE);
  for (uint32_t i = 0; i < OT_SIZE; ++i) ASSERT_EQ(copy[i], gs_swizzle_table[i]);
}

// Where a single pixel lands, computed by hand from the block and column arrangement.
TEST(GsMemory, PixelsLandAtTheirSwizzledPlaces) {
  struct Case { uint32_t psm, bp, bw, x, y; uint32_t byte; uint32_t value; uint32_t expect_mask; };
  // byte: the first byte of the element in local memory; for PSMT4 the nibble's byte.
  const Case cases[] = {
      {kPsmCt32, 0, 2, 1, 0, 4, 0xA1B2C3D4, 0},     {kPsmCt32, 0, 2, 2, 0, 16, 0xA1B2C3D4, 0},
      {kPsmCt32, 0, 2, 0, 1, 8, 0xA1B2C3D4, 0},     {kPsmCt32, 0, 2, 8, 0, 256, 0xA1B2C3D4, 0},
      {kPsmCt32, 0, 2, 0, 8, 512, 0xA1B2C3D4, 0},   {kPsmCt32, 0, 2, 64, 0, 8192, 0xA1B2C3D4, 0},
      {kPsmCt32, 0, 2, 0, 32, 16384, 0xA1B2C3D4, 0}, {kPsmCt32, 0, 1, 0, 2, 64, 0xA1B2C3D4, 0},  // column 1
      {kPsmZ32, 0, 1, 0, 0, 1536 * 4, 0x01020304, 0},
      {kPsmCt16, 0, 1, 32, 0, 8 * 256, 0xBEEF, 0},  {kPsmCt16S, 0, 1, 32, 0, 16 * 256, 0xBEEF, 0},
      {kPsmCt16, 0, 1, 0, 16, 4 * 256, 0xBEEF, 0},  {kPsmCt16S, 0, 1, 0, 16, 8 * 256, 0xBEEF, 0},
      {kPsmCt16, 0, 1, 8, 0, 2, 0xBEEF, 0},         {kPsmZ16, 0, 1, 0, 0, 24 * 256, 0xBEEF, 0},
      {kPsmT8, 0, 1, 0, 2, 33, 0x5A, 0},            {kPsmT8, 0, 2, 0, 2, 33, 0x5A, 0},
      {kPsmT8, 0, 1, 8, 0, 2, 0x5A, 0},             {kPsmT8, 0, 1, 16, 0, 256, 0x5A, 0},
      {kPsmT8, 0, 4, 128, 0, 8192, 0x5A, 0},
      {kPsmT4, 0, 1, 1, 0, 4, 0x7, 0},              {kPsmT4, 0, 2, 1, 0, 4, 0x7, 0},
      {kPsmCt32, 1, 1, 0, 0, 256, 0x11, 0},
  };
  for (const Case& c : cases) {
    clear_memory();
    gs_write_pixel(c.psm, c.bp, c.bw, c.x, c.y, c.value);
    uint32_t stored = 0;
    switch (c.psm) {
      case kPsmCt16: case kPsmCt16S: case kPsmZ16: stored = byte_at(c.byte) | byte_at(c.byte + 1) << 8; break;
      case kPsmT8: stored = byte_at(c.byte); break;
      case kPsmT4: stored = byte_at(c.byte) & 0xF; break;
      default: std::memcpy(&stored, reinterpret_cast<uint8_t*>(gs_local_memory) + c.byte, 4); break;
    }
    EXPECT_EQ(stored, c.value) << "psm " << c.psm << " (" << c.x << "," << c.y << ") bw " << c.bw;
    EXPECT_EQ(gs_read_pixel(c.psm, c.bp, c.bw, c.x, c.y), c.value);
  }
}

TEST(GsMemory, FormatsShareWordsAsTheConsoleDoes) {
  clear_memory();
  gs_write_pixel(kPsmCt32, 0, 1, 0, 0, 0x44332211);
  // PSMT8 (0,0), (8,0) hit bytes 0 and 2 of word 0; (0,2) is byte 1 of word 8.
  EXPECT_EQ(gs_read_pixel(kPsmT8, 0, 1, 0, 0), 0x11u);
  EXPECT_EQ(gs_read_pixel(kPsmT8, 0, 1, 8, 0), 0x33u);
  EXPECT_EQ(gs_read_pixel(kPsmT8H, 0, 1, 0, 0), 0x44u);
  EXPECT_EQ(gs_read_pixel(kPsmT4HL, 0, 1, 0, 0), 0x4u);
  EXPECT_EQ(gs_read_pixel(kPsmT4HH, 0, 1, 0, 0), 0x4u);
  EXPECT_EQ(gs_read_pixel(kPsmCt24, 0, 1, 0, 0), 0x332211u);
  EXPECT_EQ(gs_read_pixel(kPsmT4, 0, 1, 0, 0), 0x1u);  // low nibble of byte 0
  EXPECT_EQ(gs_read_pixel(kPsmCt16, 0, 1, 0, 0), 0x2211u);
  EXPECT_EQ(gs_read_pixel(kPsmCt16, 0, 1, 8, 0), 0x4433u);  // high half of word 0
  // PSMCT24 writes keep the top byte; PSMT8H changes only it.
  gs_write_pixel(kPsmCt24, 0, 1, 0, 0, 0xFFABCDEF);
  EXPECT_EQ(gs_local_memory[0], 0x44ABCDEFu);
  gs_write_pixel(kPsmT8H, 0, 1, 0, 0, 0x9A);
  EXPECT_EQ(gs_local_memory[0], 0x9AABCDEFu);
  gs_write_pixel(kPsmT4HH, 0, 1, 0, 0, 0x3);
  gs_write_pixel(kPsmT4HL, 0, 1, 0, 0, 0xC);
  EXPECT_EQ(gs_local_memory[0], 0x3CABCDEFu);
  gs_write_pixel(kPsmT4, 0, 1, 1, 0, 0xF5);  // nibble 8 = low half of byte 4
  EXPECT_EQ(gs_local_memory[1], 0x5u);
  // Unknown formats are PSMCT32.
  for (uint32_t psm : {0x05u, 0x3Fu, 0x99u}) {
    gs_write_pixel(psm, 0, 1, 2, 0, 0xCAFEF00D);
    EXPECT_EQ(gs_local_memory[4], 0xCAFEF00Du);
    EXPECT_EQ(gs_read_pixel(psm, 0, 1, 2, 0), 0xCAFEF00Du);
  }
}

TEST(GsMemory, AddressesWrapInsideTheFourMegabytes) {
  for (uint32_t psm : {kPsmCt32, kPsmCt16, kPsmT8, kPsmT4, kPsmZ24}) {
    gs_write_pixel(psm, 16383, 63, 2047, 2047, 0xF);
    EXPECT_EQ(gs_read_pixel(psm, 16383, 63, 2047, 2047), 0xFu);
  }
  EXPECT_LT(gs_word_index(16383, 63, 2047, 2047, 1), kGsMemoryWords);
  EXPECT_LT(gs_half_index(16383, 63, 2047, 2047, 3), kGsMemoryWords * 2);
  EXPECT_LT(gs_byte_index(16383, 63, 2047, 2047), kGsMemoryWords * 4);
  EXPECT_LT(gs_nibble_index(16383, 63, 2047, 2047) >> 1, kGsMemoryWords * 4);
}

// Random rectangles written pixel by pixel read back unchanged in every format.
TEST(GsMemory, RandomRectanglesRoundTripInEveryFormat) {
  const uint32_t psms[] = {kPsmCt32, kPsmCt24, kPsmCt16, kPsmCt16S, kPsmT8, kPsmT4, kPsmT8H,
                           kPsmT4HL, kPsmT4HH, kPsmZ32, kPsmZ24, kPsmZ16, kPsmZ16S};
  std::mt19937 rng(7);
  for (uint32_t psm : psms) {
    const uint32_t mask = psm == kPsmCt24 || psm == kPsmZ24 ? 0xFFFFFF
                          : (psm & 7) == 2 ? 0xFFFF
                          : psm == kPsmT8 || psm == kPsmT8H ? 0xFF
                          : psm == kPsmT4 || psm == kPsmT4HL || psm == kPsmT4HH ? 0xF : 0xFFFFFFFF;
    for (int round = 0; round < 4; ++round) {
      clear_memory();
      const uint32_t bw = 1 + rng() % 10, bp = rng() % 2048;
      const uint32_t x0 = rng() % 300, y0 = rng() % 300, w = 1 + rng() % 200, h = 1 + rng() % 100;
      std::vector<uint32_t> values(w * h);
      for (uint32_t& v : values) v = rng() & mask;
      // Rectangles wider than the buffer alias their own pixels; keep inside the width.
      const uint32_t width_px = (psm == kPsmT8 || psm == kPsmT4) ? std::max(bw / 2, 1u) * 128 : bw * 64;
      const uint32_t ww = std::min(w, width_px > x0 ? width_px - x0 : 0);
      if (ww == 0) continue;
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < ww; ++x) gs_write_pixel(psm, bp, bw, x0 + x, y0 + y, values[y * w + x]);
      for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < ww; ++x)
          ASSERT_EQ(gs_read_pixel(psm, bp, bw, x0 + x, y0 + y), values[y * w + x])
              << "psm " << psm << " at " << x0 + x << "," << y0 + y;
    }
  }
}

TEST(GsMemory, Expand16UsesTexaRules) {
  EXPECT_EQ(expand_rgba16(0x801F, 0x11, 0x22, false), 0x220000F8u);
  EXPECT_EQ(expand_rgba16(0x7C00, 0x11, 0x22, false), 0x11F80000u);
  EXPECT_EQ(expand_rgba16(0x0000, 0x11, 0x22, true), 0x00000000u);
  EXPECT_EQ(expand_rgba16(0x0000, 0x11, 0x22, false), 0x11000000u);
  EXPECT_EQ(expand_rgba16(0x8000, 0x11, 0x22, true), 0x22000000u);
}

// The pages of a rectangle, page by page as the stamps name them (the plain walk the
// summaries stand in for).
std::vector<uint32_t> pages_of(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x0, uint32_t y0, uint32_t w, uint32_t h) {
  std::vector<uint32_t> pages;
  if (w == 0 || h == 0) return pages;
  x0 &= 0x7FF;
  y0 &= 0x7FF;
  if (x0 + w > 2048) x0 = 0, w = 2048;
  if (y0 + h > 2048) y0 = 0, h = 2048;
  uint32_t ws, hs;
  gs_page_shift(psm, &ws, &hs);
  // A base off the page grid puts part of each page's blocks into the page after it.
  for (uint32_t r = y0 >> hs; r <= (y0 + h - 1) >> hs; ++r)
    for (uint32_t c = x0 >> ws; c <= (x0 + w - 1) >> ws; ++c)
      for (uint32_t next = 0; next <= (bp % 32 ? 1u : 0u); ++next)
        pages.push_back((bp / 32 + r * gs_pages_per_row(psm, bw) + c + next) % kGsPages);
  return pages;
}

// The queued-draw and written-page queries answer exactly what a walk of every page of the
// rectangle (or of a range of pages) answers, over random draws, waits and rectangles of every page shape, buffer width
// and wrap (rectangles wider than their buffer, past the 2048 edge, past the end of memory).
TEST(GsMemory, PageQueriesAnswerAsTheWalkOfEveryPage) {
  gs_reset_for_tests();
  GsState& gs = gs_state();
  std::mt19937 rng(284);
  const uint32_t formats[] = {kPsmCt32, kPsmCt16, kPsmT8, kPsmT4, kPsmZ24, kPsmT4HH};
  auto rect = [&](uint32_t* v) {
    v[0] = formats[rng() % 6];
    v[1] = rng() % 16384;
    v[2] = rng() % 64;
    v[3] = rng() % 2048;
    v[4] = rng() % 2048;
    const uint32_t big = rng() % 4;
    v[5] = big == 0 ? rng() % 4096 : 1 + rng() % (big == 1 ? 8 : 300);
    v[6] = big == 0 ? rng() % 4096 : 1 + rng() % (big == 1 ? 8 : 300);
  };
  for (int round = 0; round < 3000; ++round) {
    const uint32_t what = rng() % 8;
    uint32_t r[7];
    rect(r);
    if (what == 0) {
      gs.synced_seq = gs.draw_seq;  // a wait
    } else if (what == 1) {
      const uint64_t seq = ++gs.draw_seq;
      gs_stamp_rect_pages(gs.page_draw_seq, seq, r[0], r[1], r[2] ? r[2] : 1, r[3], r[4], r[5] % 200, r[6] % 200);
      gs_stamp_rect_pages(gs.page_write_seq, seq, r[0], r[1], r[2] ? r[2] : 1, r[3], r[4], r[5] % 200, r[6] % 200);
    } else if (what == 2) {
      // A primitive's stamps (most of them inside one page).
      gs_stamp_drawn_rect(++gs.draw_seq, r[0], r[1], r[2] ? r[2] : 1, r[3], r[4], r[5] % 200, r[6] % 200);
    } else {
      const uint32_t bw = r[2] ? r[2] : 1;
      bool queued = false, written = false;
      const uint64_t since = gs.draw_seq - rng() % 40;
      for (uint32_t p : pages_of(r[0], r[1], bw, r[3], r[4], r[5], r[6])) {
        queued |= gs.page_draw_seq[p] > gs.synced_seq;
        written |= gs.page_write_seq[p] > since;
      }
      ASSERT_EQ(gs_rect_has_queued_draws(r[0], r[1], bw, r[3], r[4], r[5], r[6]), queued) << round;
      ASSERT_EQ(gs_rect_written_since(since, r[0], r[1], bw, r[3], r[4], r[5], r[6]), written) << round;
      ASSERT_LE(gs_rect_page_runs(r[0], r[1], bw, r[3], r[4], r[5], r[6]), 64u);
      // A range of consecutive pages (modulo the memory), as a texture's look-up asks.
      const uint32_t first = rng() % kGsPages, count = rng() % 3 == 0 ? rng() % (kGsPages + 1) : rng() % 40;
      bool range_queued = false;
      for (uint32_t k = 0; k < count; ++k) range_queued |= gs.page_draw_seq[(first + k) % kGsPages] > gs.synced_seq;
      ASSERT_EQ(gs_pages_have_queued_draws(first, count), range_queued) << round;
    }
  }
  // One page written through its own stamp.
  gs_stamp_page_written(gs_page_of(kPsmCt32, 64, 1, 5, 5), ++gs.draw_seq);
  EXPECT_TRUE(gs_rect_written_since(gs.draw_seq - 1, kPsmCt32, 64, 1, 0, 0, 64, 32));
  EXPECT_FALSE(gs_rect_written_since(gs.draw_seq, kPsmCt32, 64, 1, 0, 0, 64, 32));
  gs_reset_for_tests();
}

// A rectangle's write stamp reaches exactly the blocks of local memory its pixels lie in (by
// their addresses), in every format, on and off the page grid, and no other block; so does a
// primitive's (which also stamps those pages drawn by queued work), small ones inside one page;
// here every page as a page some texture holds decoded texels of.
TEST(GsMemory, BlockStampsAreTheBlocksThePixelsLieIn) {
  const GsEveryPageHeldForTests held;
  gs_reset_for_tests();
  GsState& gs = gs_state();
  std::mt19937 rng(91);
  const uint32_t formats[] = {kPsmCt32, kPsmCt24, kPsmCt16, kPsmCt16S, kPsmT8, kPsmT4, kPsmZ32, kPsmZ24, kPsmZ16, kPsmZ16S};
  for (int round = 0; round < 600; ++round) {
    const bool drawn = round % 2 != 0;
    const uint32_t psm = formats[rng() % 10], bp = rng() % 2 ? (rng() % 512) * 32 : rng() % 16384, bw = 1 + rng() % 16;
    const uint32_t side = rng() % 2 ? 8 : 200;
    const uint32_t w = 1 + rng() % side, h = 1 + rng() % side, x0 = rng() % (2048 - w), y0 = rng() % (2048 - h);
    const uint64_t seq = ++gs.draw_seq;
    if (drawn) gs_stamp_drawn_rect(seq, psm, bp, bw, x0, y0, w, h);
    else gs_stamp_rect_pages(gs.page_write_seq, seq, psm, bp, bw, x0, y0, w, h);
    std::vector<bool> reached(kGsBlocks, false);
    for (uint32_t y = y0; y < y0 + h; ++y)
      for (uint32_t x = x0; x < x0 + w; ++x) reached[test::memory_block_of(psm, bp, bw, x, y)] = true;
    for (uint32_t b = 0; b < kGsBlocks; ++b) {
      ASSERT_EQ(gs_block_written_seq(b) == seq, reached[b]) << round << " psm " << psm << " block " << b;
      if (reached[b]) ASSERT_EQ(gs.page_write_seq[b / 32], seq) << round << " block " << b;
      if (reached[b] && drawn) {
        ASSERT_EQ(gs.page_draw_seq[b / 32], seq) << round << " block " << b;
        ASSERT_TRUE(gs_pages_have_queued_draws(b / 32, 1)) << round << " block " << b;
        uint64_t newest_write = 0, newest_draw = 0;
        gs_newest_page_stamps(b / 32, 1, &newest_write, &newest_draw);
        ASSERT_EQ(newest_write, seq) << round;
        ASSERT_EQ(newest_draw, seq) << round;
      }
    }
    ASSERT_EQ(gs_blocks_written_since(bp, seq - 1), [&] {
      uint32_t m = 0;
      for (uint32_t k = 0; k < 32; ++k) m |= (reached[(bp + k) % kGsBlocks] ? 1u : 0u) << k;
      return m;
    }()) << round;
  }
  gs_reset_for_tests();
}

}  // namespace
}  // namespace gm3
