/*
 * Checks the four begin and end calls of the read ring against hand-set records, then runs the
 * ring from empty to full. SetUp gives the record a data address and creates the ring. Each check
 * overwrites the offsets, makes one call through call() and reads the record back. The output word
 * is set to a marker before the call, so a pointer that was not handed out shows as the marker.
 */
#include <gtest/gtest.h>

#include <vector>

#include "game/functions.h"
#include "game/movie/movie.h"
#include "runtime/core/memory.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using namespace read_buf;

// The record under test is the game's own ring at its fixed place; the data address is only used
// for arithmetic and no stream bytes are stored there.
constexpr GuestAddr kRing = kReadBuf;
constexpr GuestAddr kData = 0x00900000;
constexpr GuestAddr kWord = 0x00500000;
constexpr uint32_t kUntouched = 0xDEADBEEF;

class MovieReadRingTest : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ctx.clear();
    // AA_readBufCreate leaves the data pointer alone, so it has to be put in by hand. The plain
    // kData is the address above, which hides the field offset of the same name; hence the
    // qualified one.
    mem_write32(kRing + read_buf::kData, kData);
    call_game_args(&ctx, AA_readBufCreate, kRing);
  }
  void ring(int32_t write, int32_t held, int32_t size = kRingBytes) {
    mem_write32(kRing + kWrite, static_cast<uint32_t>(write));
    mem_write32(kRing + kHeld, static_cast<uint32_t>(held));
    mem_write32(kRing + kSize, static_cast<uint32_t>(size));
  }
  uint32_t call(void (*fn)(Ctx*), uint32_t a1) {
    // The two end calls take a byte count in a1 and never write this word, so their cases expect
    // the marker.
    mem_write32(kWord, kUntouched);
    call_game_args(&ctx, fn, kRing, a1);
    return ctx.v0();
  }
  int32_t write() const { return static_cast<int32_t>(mem_read32(kRing + kWrite)); }
  int32_t held() const { return static_cast<int32_t>(mem_read32(kRing + kHeld)); }
  Ctx ctx;
};

TEST_F(MovieReadRingTest, PointersAndLimits) {
  struct Case {
    const char* what;
    int32_t write, held;
    void (*fn)(Ctx*);
    uint32_t a1;
    uint32_t result, word;
    int32_t write_after, held_after;
  };
  // The first row traces as 0x10000 + 0x60000 - 0x30000 = 0x40000, already below the ring's size.
  // The wrapping commit goes from 0x58000 by 0x10000 to 0x68000, which becomes 0x8000.
  const std::vector<Case> cases = {
      {"read pointer behind the write offset", 0x10000, 0x30000, AA_readBufBeginGet, kWord, 0x30000, kData + 0x40000,
       0x10000, 0x30000},
      {"read pointer without wrap", 0x40000, 0x10000, AA_readBufBeginGet, kWord, 0x10000, kData + 0x30000, 0x40000,
       0x10000},
      {"empty ring: nothing to get", 0x20000, 0, AA_readBufBeginGet, kWord, 0, kUntouched, 0x20000, 0},
      {"write pointer and total free room", 0x50000, 0x20000, AA_readBufBeginPut, kWord, 0x40000, kData + 0x50000,
       0x50000, 0x20000},
      {"full ring: no room", 0, 0x60000, AA_readBufBeginPut, kWord, 0, kUntouched, 0, 0x60000},
      {"commit limited to the free room", 0x10000, 0x58000, AA_readBufEndPut, 0x70000, 0x8000, kUntouched, 0x18000,
       0x60000},
      {"commit wraps the write offset", 0x58000, 0x10000, AA_readBufEndPut, 0x10000, 0x10000, kUntouched, 0x8000,
       0x20000},
      {"release limited to what is held", 0x10000, 0x3000, AA_readBufEndGet, 0x5000, 0x3000, kUntouched, 0x10000, 0},
      {"release part", 0x10000, 0x3000, AA_readBufEndGet, 0x1000, 0x1000, kUntouched, 0x10000, 0x2000},
      {"a damaged size of 0 is an empty ring", 0x10, 0x20, AA_readBufBeginGet, kWord, 0, kUntouched, 0x10, 0x20},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The held count 0x20 marks the one row that runs with a size of 0.
    ring(c.write, c.held, c.fn == AA_readBufBeginGet && c.held == 0x20 ? 0 : kRingBytes);
    EXPECT_EQ(call(c.fn, c.a1), c.result);
    EXPECT_EQ(mem_read32(kWord), c.word);
    EXPECT_EQ(write(), c.write_after);
    EXPECT_EQ(held(), c.held_after);
  }
}

TEST_F(MovieReadRingTest, SixPiecesFillTheRingAndCreateEmptiesIt) {
  for (int k = 0; k < 6; ++k) {
    ASSERT_EQ(call(AA_readBufBeginPut, kWord), static_cast<uint32_t>(0x60000 - 0x10000 * k));
    EXPECT_EQ(mem_read32(kWord), kData + 0x10000u * static_cast<uint32_t>(k));
    EXPECT_EQ(call(AA_readBufEndPut, 0x10000), 0x10000u);
  }
  // The sixth commit takes the offset from 0x50000 to 0x60000, which wraps to 0. An empty ring can
  // have the same offset, so only the held count tells full from empty.
  EXPECT_EQ(write(), 0);
  EXPECT_EQ(held(), 0x60000);
  EXPECT_EQ(call(AA_readBufBeginPut, kWord), 0u);
  EXPECT_EQ(mem_read32(kWord), kUntouched);
  for (void (*fn)(Ctx*) : {AA_readBufEndPut, AA_readBufEndGet, AA_readBufBeginPut, AA_readBufBeginGet}) {
    ring(8, 16, 0);  // a damaged record: nothing moves, nothing divides by zero
    // For the end calls kWord is a huge byte count, so the 0 comes from the size check and not
    // from a count of 0.
    EXPECT_EQ(call(fn, kWord), 0u);
    EXPECT_EQ(write(), 8);
    EXPECT_EQ(held(), 16);
  }
  ring(0x30000, 0x20000, 5);
  call_game_args(&ctx, AA_readBufCreate, kRing);
  EXPECT_EQ(write(), 0);
  EXPECT_EQ(held(), 0);
  EXPECT_EQ(static_cast<int32_t>(mem_read32(kRing + kSize)), 0x60000);
  EXPECT_EQ(mem_read32(kRing + read_buf::kData), kData);
  call_game_args(&ctx, AA_readBufDelete, kRing);
  EXPECT_EQ(held(), 0);
}

}  // namespace
}  // namespace gm3::game
