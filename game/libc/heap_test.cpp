#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <utility>
#include <vector>

#include "tests/support/game_doubles.h"
#include "tests/support/libc_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3 {
namespace {

constexpr uint32_t kHeapStart = 0x01A00004;  // not aligned, as an executable's end may be
constexpr uint32_t kEndOfHeap = 0x01B00000;

// memalign and free with sbrk (not built here) replaced by a double that moves a break
// between kHeapStart and kEndOfHeap, as the system library's sbrk does.
class LibcHeapTest : public test::LibcTest {
 protected:
  void SetUp() override {
    LibcTest::SetUp();
    doubles.stub("sbrk", [this](Ctx* c, test::RecordedCall&) {
      const int32_t increment = c->s32(kA0);
      const int64_t next = int64_t{brk} + increment;
      if (next > kEndOfHeap) {
        c->set_v0(0xFFFFFFFFu);
        return;
      }
      c->set_v0(brk);
      brk = static_cast<uint32_t>(next);
      c->set_ra(0x0180DEAD);  // a callee leaves ra as its own calls left it
    });
  }
  uint32_t memalign(uint32_t align, uint32_t size) { return call(game::memalign, align, size); }
  void free(uint32_t block) { call(game::free, block); }
  // The growing calls of sbrk (increment not 0).
  int growths() const {
    int n = 0;
    for (const auto& c : doubles.calls_of("sbrk")) n += c.a[0] != 0;
    return n;
  }

  test::GameDoubles doubles;
  uint32_t brk = kHeapStart;
};

TEST_F(LibcHeapTest, BlocksAreAlignedAndApartAndGrowTheHeapThroughSbrk) {
  std::vector<std::pair<uint32_t, uint32_t>> blocks;
  for (const auto& [align, size] : {std::pair{16u, 100u}, {64u, 1u}, {4096u, 5000u}, {24u, 24u}, {0u, 0u}, {1u, 33u}}) {
    const uint32_t b = memalign(align, size);
    ASSERT_NE(b, 0u);
    const uint32_t power = std::max<uint32_t>(16, std::bit_ceil(align));
    EXPECT_EQ(b % power, 0u) << align;
    EXPECT_GE(b, kHeapStart);
    EXPECT_LE(uint64_t{b} + size, brk);
    blocks.emplace_back(b, std::max<uint32_t>(size, 1));
  }
  std::sort(blocks.begin(), blocks.end());
  for (size_t i = 1; i < blocks.size(); ++i) EXPECT_LE(blocks[i - 1].first + blocks[i - 1].second, blocks[i].first);
  // Every growth asked for the break first, then moved it.
  const auto calls = doubles.calls_of("sbrk");
  ASSERT_EQ(calls.size() % 2, 0u);
  for (size_t i = 0; i < calls.size(); i += 2) EXPECT_EQ(calls[i].a[0], 0u);
}

TEST_F(LibcHeapTest, FreedBlocksAreReusedAndMergeWithTheirNeighbours) {
  const uint32_t a = memalign(16, 256), b = memalign(16, 256), c = memalign(16, 64);
  const int grown = growths();
  free(a);
  EXPECT_EQ(memalign(16, 200), a);  // the freed block again, no growth
  EXPECT_EQ(growths(), grown);
  free(a);
  free(b);
  EXPECT_EQ(memalign(16, 512), a);  // a and b merged
  EXPECT_EQ(growths(), grown);
  free(c);
  // The space left behind the last block is used first when the heap grows.
  const uint32_t before = brk;
  const uint32_t d = memalign(16, 4096);
  EXPECT_EQ(d, c);
  EXPECT_EQ(brk, c + 4096);
  EXPECT_LT(brk - before, 4096u);
}

TEST_F(LibcHeapTest, RefusedGrowthAndImpossibleRequestsGiveZero) {
  EXPECT_EQ(memalign(16, kEndOfHeap - kHeapStart + 16), 0u);
  EXPECT_EQ(brk, kHeapStart);  // nothing was taken
  EXPECT_EQ(memalign(16, 0xFFFFFFFFu), 0u);
  EXPECT_EQ(memalign(0x80000001u, 16), 0u);
  for (const auto& c : doubles.calls_of("sbrk")) EXPECT_LT(static_cast<int32_t>(c.a[0]), 0x7FFFFFFF);
  // What fits still works afterwards.
  EXPECT_NE(memalign(16, 0x1000), 0u);
}

TEST_F(LibcHeapTest, ForeignPointersAndSecondFreesAreIgnored) {
  test::LogCapture log;
  const uint32_t a = memalign(16, 64), b = memalign(16, 64);
  free(0);
  free(a);
  free(a);           // a second time
  free(b + 16);      // inside a block
  free(0x00123450);  // never handed out
  EXPECT_EQ(log.count("free:"), 3);
  // b is still in use: new blocks never overlap it.
  for (int i = 0; i < 8; ++i) {
    const uint32_t n = memalign(16, 64);
    EXPECT_TRUE(n + 64 <= b || n >= b + 64) << std::hex << n;
  }
}

TEST_F(LibcHeapTest, TheCallerKeepsItsReturnAddress) {
  ctx.set_ra(0x01812340);
  memalign(16, 64);
  EXPECT_EQ(ctx.ra(), 0x01812340u);
  ASSERT_FALSE(doubles.calls_of("sbrk").empty());
}

// Without a double the pending sbrk stands in: the seam replaces pending functions too.
TEST(LibcHeapSeamTest, SbrkIsReachedByName) {
  EXPECT_EQ(find_game_function_by_name("sbrk"), &game::sbrk);
  EXPECT_EQ(find_game_function_by_name("memalign"), &game::memalign);
}

}  // namespace
}  // namespace gm3
