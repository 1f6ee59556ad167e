// The work share: takes until spent, the line that says so, and the share of each guest thread.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/kernel_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3 {
namespace {

TEST(WorkShare, TakesEndAtTheShareAndEveryLaterTakeFailsUntilTheNextShareOpens) {
  work_share_reset_for_tests();
  work_share_open(100);
  EXPECT_TRUE(work_take(60, "walk"));
  EXPECT_TRUE(work_take(40, "walk"));
  EXPECT_EQ(work_share_left(), 0u);
  EXPECT_FALSE(work_share_spent());
  EXPECT_TRUE(work_take(0, "walk"));  // nothing taken: it still fits
  EXPECT_FALSE(work_take(1, "walk"));
  EXPECT_TRUE(work_share_spent());
  EXPECT_FALSE(work_take(1, "another walk"));
  work_share_open(100);
  EXPECT_FALSE(work_share_spent());
  // A take that the share cannot give is refused whole and spends the share.
  EXPECT_FALSE(work_take(101, "walk"));
  EXPECT_FALSE(work_take(1, "walk"));
  EXPECT_EQ(work_share_cut_count(), 2u);
  work_share_reset_for_tests();
}

TEST(WorkShare, StepsTimesTheirCostAreOneTakeThatCannotWrap) {
  work_share_reset_for_tests();
  work_share_open(1000);
  EXPECT_TRUE(work_take(10, 50, "walk"));
  EXPECT_EQ(work_share_left(), 500u);
  EXPECT_FALSE(work_take(uint64_t{1} << 63, 4, "walk"));  // the product would wrap to 0
  EXPECT_TRUE(work_share_spent());
  work_share_reset_for_tests();
}

TEST(WorkShare, ASpentShareIsSaidAtTheFirstAndAtEachPowerOfTwo) {
  work_share_reset_for_tests();
  test::LogCapture log;
  for (int frame = 0; frame < 9; ++frame) {
    work_share_open(10);
    work_take(11, "ssParticle_main");
    work_take(11, "ssParticle_main");  // the same frame: not counted again
  }
  EXPECT_EQ(work_share_cut_count(), 9u);
  EXPECT_EQ(log.count("spent the frame's share of work"), 4);  // frames 1, 2, 4 and 8
  EXPECT_EQ(log.count("ssParticle_main spent the frame's share of work; every walk of the frame ends where it stands (8 frames cut so far)"), 1);
  work_share_reset_for_tests();
}

TEST(WorkShare, AFreshGuestMemoryHasAFullShare) {
  work_share_open(5);
  work_take(6, "walk");
  guest_memory_init();
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(work_share_left(), kWorkShareUnits);
}

// ---- Guest threads ---------------------------------------------------------------------------

constexpr uint32_t kParam = 0x00200000;
constexpr uint32_t kEntryTakeAndSleep = 0x00100000;
std::vector<std::string> g_seen;

// Each run between two waits: what its share had, then a take of most of a whole share.
void entry_take_and_sleep(Ctx* ctx) {
  for (int run = 0; run < 2; ++run) {
    g_seen.push_back("thread has " + std::to_string(work_share_left()));
    work_take(kWorkShareUnits - 10, "thread walk");
    test::guest_syscall(ctx, 50);  // SleepThread
  }
}

class WorkShareThreads : public test::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    g_seen.clear();
    install({{kEntryTakeAndSleep, &entry_take_and_sleep, "entry_take_and_sleep"}});
  }
};

TEST_F(WorkShareThreads, TheFrameThreadKeepsItsShareAndEveryRunOfAnotherThreadHasAFreshOne) {
  open_frame_work_share();
  ASSERT_TRUE(work_take(kWorkShareUnits - 100, "frame walk"));
  const int32_t t = test::create_guest_thread(&main_ctx, kParam, kEntryTakeAndSleep, 5);
  ASSERT_GT(t, 0);
  test::guest_syscall(&main_ctx, 34, static_cast<uint32_t>(t));  // StartThread
  test::guest_syscall(&main_ctx, 41, 0, 20);  // ChangePriority: main yields; the thread runs, then sleeps
  EXPECT_EQ(work_share_left(), 100u);                             // the frame's share as it was
  test::guest_syscall(&main_ctx, 51, static_cast<uint32_t>(t));  // WakeupThread: its second run
  EXPECT_EQ(work_share_left(), 100u);
  EXPECT_FALSE(work_take(101, "frame walk"));
  const std::vector<std::string> expected = {"thread has " + std::to_string(kWorkShareUnits),
                                             "thread has " + std::to_string(kWorkShareUnits)};
  EXPECT_EQ(g_seen, expected);
  open_frame_work_share();  // the next frame
  EXPECT_EQ(work_share_left(), kWorkShareUnits);
  work_share_reset_for_tests();
}

}  // namespace
}  // namespace gm3
