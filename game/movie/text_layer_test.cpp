#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/libc/guest_bytes.h"
#include "game/movie/movie.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_strings.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kText = kMovieTextData;
constexpr GuestAddr kLayer = 0x00400000;

class MovieTextTest : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ctx.clear();
    AA_MoiveMojiFB = kLayer;
    for (uint32_t k = 0; k < 64; ++k) mem_write8(kLayer + kTextLayerBytes + k, 0xEE);  // beyond the layer
  }
  // The text file: entries of (picture, kind[, x, y, w, h, rows...]).
  void put(const std::vector<uint8_t>& bytes) {
    guest_write_bytes(kText, bytes.data(), bytes.size());
    AA_MojiData = kText;
  }
  static void word(std::vector<uint8_t>& b, uint32_t v, int n) {
    for (int k = 0; k < n; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
  }
  static void paste(std::vector<uint8_t>& b, int32_t picture, uint16_t x, uint16_t y, uint16_t w, uint16_t h,
                    std::vector<uint8_t> pixels) {
    word(b, static_cast<uint32_t>(picture), 4);
    word(b, 1, 4);
    for (uint16_t v : {x, y, w, h}) word(b, v, 2);
    b.insert(b.end(), pixels.begin(), pixels.end());
  }
  static void clear(std::vector<uint8_t>& b, int32_t picture, uint32_t kind) {
    word(b, static_cast<uint32_t>(picture), 4);
    word(b, kind, 4);
  }
  uint32_t read(int32_t picture) {
    call_game_args(&ctx, AA_TestRead, AA_MojiData.addr(), static_cast<uint32_t>(picture));
    return AA_MojiData.get() - kText;
  }
  Ctx ctx;
};

TEST_F(MovieTextTest, EntriesApplyOnePerPictureInOrder) {
  std::vector<uint8_t> f;
  paste(f, 10, 4, 2, 3, 2, {0x12, 0x34, 0x56, 0x78});  // width 3: two bytes a row
  paste(f, 10, 5, 0, 1, 1, {0x9A});                    // odd x: one pixel to the left
  clear(f, 12, 0);
  clear(f, 12, 2);
  paste(f, 13, 0, 0, 2, 0, {});                        // height 0: nothing copied
  paste(f, 14, 510, 447, 8, 2, {1, 2, 3, 4, 5, 6, 7, 8});  // leaves the layer: cut to it
  word(f, 0xFFFFFFFFu, 4);
  paste(f, 15, 0, 0, 2, 1, {0x77});  // junk after the end
  put(f);

  struct Step {
    int32_t picture;
    uint32_t cursor;                                      // from the start of the data
    std::vector<std::pair<uint32_t, uint8_t>> layer;      // bytes of the layer to check afterwards
    uint8_t fill_before = 0;                              // written over the layer's byte 0x100 first
  };
  const std::vector<Step> steps = {
      {9, 0, {{514, 0}}},
      {10, 20, {{514, 0x12}, {515, 0x34}, {516, 0}, {770, 0x56}, {771, 0x78}}},
      {11, 37, {{2, 0x9A}, {3, 0}}},
      {11, 37, {{514, 0x12}}},                // the clear is due at 12
      {12, 45, {{514, 0}, {2, 0}, {770, 0}}},  // kind 0 clears
      {12, 53, {{0x100, 0}}, 0x55},            // kind 2 clears as well
      {13, 69, {}, 0x55},
      {14, 93, {{0x100, 0x55}, {kTextLayerBytes - 1, 1}}},
      {15, 93, {}},
      {1000, 93, {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.picture);
    if (s.fill_before) mem_write8(kLayer + 0x100, s.fill_before);
    EXPECT_EQ(read(s.picture), s.cursor);
    for (auto [offset, value] : s.layer) EXPECT_EQ(mem_read8(kLayer + offset), value) << offset;
  }
  for (uint32_t k = 0; k < 64; ++k) EXPECT_EQ(mem_read8(kLayer + kTextLayerBytes + k), 0xEE) << k;
}

// A paste's rows take their own cost and their bytes' from the frame's work share before they
// are pasted: a share that gives the first row's bytes only pastes that row, the rest of the entry passed over, and
// the next entry is read where it lies.
TEST_F(MovieTextTest, APasteEndsWhereTheShareDoes) {
  std::vector<uint8_t> f;
  paste(f, 10, 0, 0, 4, 2, {0x12, 0x34, 0x56, 0x78});  // two bytes a row
  paste(f, 11, 8, 0, 2, 1, {0x9A});
  put(f);
  work_share_open(2 * kPasteRowUnits + 2 * libc::kTextByteUnits);
  EXPECT_EQ(read(10), 20u);
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(mem_read8(kLayer), 0x12u);
  EXPECT_EQ(mem_read8(kLayer + 256), 0u);  // the second row: not pasted
  work_share_open();
  EXPECT_EQ(read(11), 37u);
  EXPECT_EQ(mem_read8(kLayer + 4), 0x9Au);
  // A share that cannot give the rows pastes none of them.
  std::vector<uint8_t> g;
  paste(g, 12, 0, 4, 2, 1, {0x5A});
  put(g);
  work_share_open(kPasteRowUnits - 1);
  EXPECT_EQ(read(12), 17u);
  EXPECT_EQ(mem_read8(kLayer + 4 * 256), 0u);
  work_share_open();
}

TEST_F(MovieTextTest, NoTextOrNoLayerDoesNothing) {
  std::vector<uint8_t> f;
  clear(f, 0, 0);
  put(f);
  mem_write8(kLayer, 9);
  AA_MoiveMojiFB = 0;
  EXPECT_EQ(read(5), 0u);
  call_game(&ctx, AA_CleanMojiBuffer);
  AA_MoiveMojiFB = kLayer;
  AA_MojiData = 0;
  call_game_args(&ctx, AA_TestRead, AA_MojiData.addr(), 5);
  EXPECT_EQ(AA_MojiData.get(), 0u);
  EXPECT_EQ(mem_read8(kLayer), 9u);

  // The start-up copy and clear: the whole layer and nothing past it, in a full share and in a
  // spent one (the clear is fixed work and runs whole; in a full share it takes a fill's bytes).
  for (const uint64_t share : {kWorkShareUnits, uint64_t{0}}) {
    SCOPED_TRACE(share);
    for (uint32_t k = 0; k < kTextLayerBytes; k += 4096) mem_write8(kLayer + k + 7, 3);
    mem_write8(kLayer + kTextLayerBytes - 1, 3);
    AA_MojiBuffWk = 0;
    work_share_open(share);
    call_game(&ctx, AA_test_RamInit);
    EXPECT_EQ(AA_MojiBuffWk.get(), kLayer);
    for (uint32_t k = 0; k < kTextLayerBytes; k += 4096) EXPECT_EQ(mem_read8(kLayer + k + 7), 0u);
    EXPECT_EQ(mem_read8(kLayer + kTextLayerBytes - 1), 0u);
    EXPECT_EQ(mem_read8(kLayer + kTextLayerBytes), 0xEEu);
    if (share != 0) EXPECT_GE(share - work_share_left(), kTextLayerBytes / libc::kFillBytesAUnit);
  }
  work_share_open();
}

// A text layer or a cursor that does not lie in the game's memory is none: a paste that is due
// reads and writes nothing (no bytes pasted into the kernel's memory, the cursor kept).
TEST_F(MovieTextTest, ALayerOrCursorOutsideTheGamesMemoryTakesNothing) {
  std::vector<uint8_t> f;
  paste(f, 1, 0, 0, 2, 1, {0x77});
  put(f);
  for (const GuestAddr layer : {GuestAddr{0x10}, GuestAddr{0x000F0000}, GuestAddr{0x01FFFF00}}) {
    SCOPED_TRACE(layer);
    AA_MoiveMojiFB = layer;
    mem_write8(layer, 0);
    EXPECT_EQ(read(5), 0u);
    EXPECT_EQ(mem_read8(layer), 0u);
  }
  AA_MoiveMojiFB = kLayer;
  mem_write32(0x1, kText);  // a cursor in the kernel's memory naming the text
  call_game_args(&ctx, AA_TestRead, 0x1, 5);
  EXPECT_EQ(mem_read32(0x1), kText);
  EXPECT_EQ(mem_read8(kLayer), 0u);
}

// An entry of the largest size (65,535 x 65,535 pixels, 2^31 bytes of data after its 16-byte head) pastes only what
// falls inside the layer and moves the cursor past the whole entry; one that lies wholly
// outside the layer pastes nothing and moves it the same. Each is said once.
TEST_F(MovieTextTest, AnEntryOfTheLargestSizeIsCutToTheLayerAndPassedOver) {
  constexpr uint32_t kRow = 32768, kHeader = 16;
  constexpr uint32_t kWhole = kHeader + 65535u * kRow;
  std::vector<uint8_t> f;
  paste(f, 1, 0, 0, 0xFFFF, 0xFFFF, {0x5A});
  put(f);
  // The layer's last byte is written last by row 447, its byte 255.
  mem_write8(kText + kHeader + 447 * kRow + 255, 0xA5);
  test::LogCapture log;
  EXPECT_EQ(read(1), kWhole);
  EXPECT_EQ(mem_read8(kLayer), 0x5Au);
  EXPECT_EQ(mem_read8(kLayer + kTextLayerBytes - 1), 0xA5u);
  for (uint32_t k = 0; k < 64; ++k) EXPECT_EQ(mem_read8(kLayer + kTextLayerBytes + k), 0xEE) << k;

  std::vector<uint8_t> g;
  paste(g, 1, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, {});
  put(g);
  mem_write8(kLayer, 0);
  EXPECT_EQ(read(1), kWhole);
  EXPECT_EQ(mem_read8(kLayer), 0u);
  EXPECT_EQ(log.count("leaves the text layer"), 2);
}

// An entry whose pixels lie past the end of memory (its head the last 16 bytes of RAM): nothing
// is pasted from there, the cursor still moves past the whole entry at once, and it is said.
TEST_F(MovieTextTest, PixelsFromOutsideTheGamesMemoryAreNotPasted) {
  constexpr GuestAddr kAtEnd = 0x01FFFFF0;
  for (const uint16_t size : {uint16_t{4}, uint16_t{0xFFFF}}) {
    std::vector<uint8_t> e;
    paste(e, 1, 0, 0, size, size, {});
    guest_write_bytes(kAtEnd, e.data(), e.size());
    AA_MojiData = kAtEnd;
    test::LogCapture log;
    call_game_args(&ctx, AA_TestRead, AA_MojiData.addr(), 1);
    EXPECT_EQ(AA_MojiData.get(), kAtEnd + 16 + uint32_t{size} * ((size + 1u) / 2)) << size;
    for (uint32_t k = 0; k < kTextLayerBytes; k += 4096) EXPECT_EQ(mem_read32(kLayer + k), 0u) << k;
    EXPECT_EQ(log.count("not pasted"), 1) << size;
  }
}

TEST_F(MovieTextTest, CursorReaders) {
  const GuestAddr cursor = 0x00500000;
  test::put_guest_string(0x00500010, "\x01\x02\x03\x84\x05\x86");
  mem_write32(cursor, 0x00500010);
  call_game_args(&ctx, AA_GetDataLongRead, 0x00500010);
  EXPECT_EQ(ctx.v0(), 0x84030201u);
  EXPECT_EQ(mem_read32(cursor), 0x00500010u);
  call_game_args(&ctx, AA_GetDataWord, cursor);
  EXPECT_EQ(ctx.v0(), 0x0201u);
  EXPECT_EQ(mem_read32(cursor), 0x00500012u);
  call_game_args(&ctx, AA_GetDataLong, cursor);
  EXPECT_EQ(ctx.r64(kV0), 0xFFFFFFFF86058403ull);  // sign-extended
  EXPECT_EQ(mem_read32(cursor), 0x00500016u);
}

}  // namespace
}  // namespace gm3::game
