/*
 * Checks how the animation history records, grows, frees and forgets its requests, with the guest
 * heap replaced by doubles. The three history variables live at fixed guest addresses, so the
 * tests read the array's address, room and count straight from memory. Requests go in through
 * record(), and entry() reads them back from whichever block is current. The doubles log the heap
 * calls, which shows when a block was asked for or freed.
 */
#include <gtest/gtest.h>

#include <vector>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/main/heap.h"
#include "runtime/core/dispatcher.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

namespace he = history_entry;

constexpr GuestAddr kLpEAS = 0x01950000;
constexpr GuestAddr kNum = 0x01950004;
constexpr GuestAddr kIdx = 0x01950008;
constexpr GuestAddr kBlocks = 0x01980000;  // block n of the allocation double at + 0x1000 n

class History : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    install_guest_tables({{kLpEAS, 4, 0, "lpEAS"}, {kNum, 4, 0, "iEASnum"}, {kIdx, 4, 0, "iEASidx"}});
    doubles_.stub("_QelAlloc", [this](Ctx* ctx, test::RecordedCall&) {
      // A failed allocation returns 0 and uses up no block number. Blocks lie 0x1000 bytes apart,
      // room for 256 entries, so they do not overlap in these tests.
      ctx->set_v0(fail_alloc_ ? 0 : kBlocks + 0x1000 * allocations_++);
    });
    // Clears the variable that a1 points to. ExecuteAnimationHistory_Free does not write the 0
    // itself, so the tests that see lpEAS at 0 after it rely on this.
    doubles_.stub("_QelFree", [](Ctx* ctx, test::RecordedCall&) { mem_write32(ctx->a1(), 0); });
  }
  void TearDown() override { install_guest_tables({}); }

  void record(uint32_t behavior_addr, uint32_t table, int32_t r, int32_t d, int32_t l) {
    call_game_args(&ctx, game::SetExecuteAnimationHistory, behavior_addr, table, r, d, l);
  }
  void call(GuestFn fn) { call_game(&ctx, fn); }
  // Reads through the current array address, so after a growth it looks in the new block.
  std::vector<uint32_t> entry(uint32_t i) const {
    const GuestAddr e = mem_read32(kLpEAS) + he::kBytes * i;
    return {mem_read32(e), mem_read32(e + 4), mem_read32(e + 8), mem_read32(e + 12)};
  }

  test::GameDoubles doubles_;
  uint32_t allocations_ = 0;
  bool fail_alloc_ = false;
};

TEST_F(History, SixteenRequestsFitTheFirstBlockAndTheSeventeenthGrowsIt) {
  call(game::ExecuteAnimationHistory_init);
  for (uint32_t i = 0; i < 16; ++i) record(0x100 + i, 0x200 + i, static_cast<int32_t>(i), 1, 10);
  ASSERT_EQ(doubles_.names(), (std::vector<std::string>{"_QelAlloc"}));
  const auto& first = doubles_.calls()[0];
  EXPECT_EQ(first.a[0], kHeapJunc);
  EXPECT_EQ(first.a[1], 256u);
  EXPECT_EQ(first.a[2], 16u);
  EXPECT_EQ(mem_read32(kLpEAS), kBlocks);
  EXPECT_EQ(mem_read32(kNum), 16u);
  EXPECT_EQ(mem_read32(kIdx), 16u);

  doubles_.clear_calls();
  // The count of 16 has reached the room of 16, so room for 32 entries is asked for, 32 * 16 = 512
  // bytes, and the old block is freed.
  record(0x999, 0x888, 12, -1, 20);
  ASSERT_EQ(doubles_.names(), (std::vector<std::string>{"_QelAlloc", "_QelFree"}));
  EXPECT_EQ(doubles_.calls()[0].a[1], 512u);
  EXPECT_EQ(doubles_.calls()[1].a[0], kHeapJunc);
  EXPECT_EQ(doubles_.calls()[1].a[1], kLpEAS);
  EXPECT_EQ(mem_read32(kLpEAS), kBlocks + 0x1000);
  EXPECT_EQ(mem_read32(kNum), 32u);
  EXPECT_EQ(mem_read32(kIdx), 17u);
  // The copy has no double and so is not in the call list; the old entries read from the new block
  // are what prove it.
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(entry(i), (std::vector<uint32_t>{0x100 + i, 0x200 + i, i, 10}));
  EXPECT_EQ(entry(16), (std::vector<uint32_t>{0x999, 0x888, static_cast<uint32_t>(-12), 20}));
}

TEST_F(History, TheEntryHoldsRTimesD) {
  struct Case {
    int32_t r, d;
    uint32_t stored;
  } cases[] = {{12, -1, static_cast<uint32_t>(-12)}, {12, 0, 0}, {12, 1, 12}, {0x40000000, 4, 0}};
  call(game::ExecuteAnimationHistory_init);
  uint32_t i = 0;
  for (const Case& c : cases) {
    // In the last case 0x40000000 * 4 is 2 to the power 32, whose low 32 bits are 0.
    record(1, 2, c.r, c.d, 5);
    EXPECT_EQ(entry(i++)[2], c.stored);
  }
}

TEST_F(History, FreeLeavesTheCountsAndTheNextRequestStartsAFreshArray) {
  call(game::ExecuteAnimationHistory_init);
  for (int i = 0; i < 3; ++i) record(7, 8, 1, 1, 1);
  call(game::ExecuteAnimationHistory_Free);
  EXPECT_EQ(mem_read32(kLpEAS), 0u);
  EXPECT_EQ(mem_read32(kIdx), 3u);
  EXPECT_EQ(mem_read32(kNum), 16u);
  doubles_.clear_calls();
  call(game::ExecuteAnimationHistory_Free);  // nothing to free
  EXPECT_TRUE(doubles_.calls().empty());
  // The count still says 3, but with no array the recorder starts again at entry 0 and leaves a
  // count of 1.
  record(9, 10, 2, 1, 3);
  EXPECT_EQ(doubles_.names(), (std::vector<std::string>{"_QelAlloc"}));
  EXPECT_EQ(mem_read32(kIdx), 1u);
  EXPECT_EQ(entry(0), (std::vector<uint32_t>{9, 10, 2, 3}));
}

TEST_F(History, InitForgetsWithoutFreeing) {
  record(1, 2, 3, 4, 5);
  doubles_.clear_calls();
  call(game::ExecuteAnimationHistory_init);
  EXPECT_TRUE(doubles_.calls().empty());
  EXPECT_EQ(mem_read32(kLpEAS), 0u);
  EXPECT_EQ(mem_read32(kNum), 0u);
  EXPECT_EQ(mem_read32(kIdx), 0u);
}

TEST_F(History, AFailedAllocationDropsTheRequestAndKeepsTheArray) {
  test::LogCapture log;
  call(game::ExecuteAnimationHistory_init);
  fail_alloc_ = true;
  // Fails at the first block, where no array exists yet.
  record(1, 2, 3, 1, 5);
  EXPECT_EQ(mem_read32(kLpEAS), 0u);
  EXPECT_EQ(mem_read32(kIdx), 0u);
  fail_alloc_ = false;
  for (int i = 0; i < 16; ++i) record(1, 2, i, 1, 5);
  fail_alloc_ = true;
  doubles_.clear_calls();
  // Fails at the growth from 16 entries. The absence of _QelFree from the calls shows that the old
  // block was not given up.
  record(99, 98, 1, 1, 1);
  EXPECT_EQ(doubles_.names(), (std::vector<std::string>{"_QelAlloc"}));
  EXPECT_EQ(mem_read32(kLpEAS), kBlocks);
  EXPECT_EQ(mem_read32(kNum), 16u);
  EXPECT_EQ(mem_read32(kIdx), 16u);
  EXPECT_EQ(entry(15)[2], 15u);
  EXPECT_EQ(log.count("request dropped"), 2);
}

}  // namespace
}  // namespace gm3::game
