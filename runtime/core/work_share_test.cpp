// The work share: takes until spent, the line that says so, and the share of each guest thread.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "runtime/core/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/hang_alarm.h"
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

// The units taken over a stretch of work count every share opened in it, the open and the kept
// one alike, a spent share whole; a hand-over between them changes nothing.
TEST(WorkShare, TheUnitsTakenCountEveryShareOpenedAndASpentOneWhole) {
  work_share_reset_for_tests();
  const uint64_t start = work_share_taken_total();
  work_share_open(100);
  EXPECT_TRUE(work_take(30, "walk"));
  work_share_open(100);  // a blank waited for opens the frame thread's share again
  EXPECT_TRUE(work_take(20, "walk"));
  work_share_swap();
  EXPECT_TRUE(work_take(5, "another thread"));
  work_share_swap();
  EXPECT_EQ(work_share_taken_total() - start, 55u);
  EXPECT_FALSE(work_take(81, "walk"));  // the share is spent: it counts whole
  EXPECT_EQ(work_share_taken_total() - start, 135u);
  work_share_open_kept(7);
  work_share_open(100);
  EXPECT_EQ(work_share_taken_total() - start, 135u);
  work_share_reset_for_tests();
}

// Work that what the frame spent before it must not cut has a share as at the frame's start;
// the frame then has what it had less what the work took (a spent frame stays spent), what the
// work took is counted once, and a share opened inside the work stays open.
TEST(WorkShare, WorkAsAtTheFrameStartHasAFreshShareAndLeavesTheFrameLessWhatItTook) {
  work_share_reset_for_tests();
  work_share_open(1000);
  EXPECT_TRUE(work_take(300, "frame"));
  uint64_t start = work_share_taken_total();
  {
    WorkShareAsAtFrameStart share;
    EXPECT_EQ(work_share_left(), 1000u);
    EXPECT_TRUE(work_take(200, "load"));
  }
  EXPECT_EQ(work_share_left(), 500u);
  EXPECT_EQ(work_share_taken_total() - start, 200u);

  EXPECT_FALSE(work_take(501, "frame"));  // a damaged frame spends its share
  {
    WorkShareAsAtFrameStart share;
    EXPECT_FALSE(work_share_spent());
    EXPECT_TRUE(work_take(1000, "load"));
    EXPECT_FALSE(work_take(1, "load"));  // its own share ends it as a frame's would
  }
  EXPECT_TRUE(work_share_spent());
  EXPECT_FALSE(work_take(1, "frame"));

  work_share_open(1000);
  EXPECT_TRUE(work_take(900, "frame"));
  start = work_share_taken_total();
  {
    WorkShareAsAtFrameStart share;
    EXPECT_TRUE(work_take(300, "load"));
  }
  EXPECT_EQ(work_share_left(), 0u);
  EXPECT_EQ(work_share_taken_total() - start, 300u);
  EXPECT_FALSE(work_take(1, "frame"));

  work_share_open(1000);
  {
    WorkShareAsAtFrameStart share;
    EXPECT_TRUE(work_take(100, "load"));
    work_share_open(1000);  // a blank the work waited for
    EXPECT_TRUE(work_take(10, "load"));
  }
  EXPECT_EQ(work_share_left(), 990u);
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
constexpr uint32_t kEntryWalkAndSleep = 0x00100100;
constexpr uint32_t kEntryLoader = 0x00100200;
constexpr uint32_t kOnAlarmWake = 0x00100300;
std::vector<std::string> g_seen;

// Each run between two waits: what its share had, then a take of most of a whole share.
void entry_take_and_sleep(Ctx* ctx) {
  for (;;) {
    g_seen.push_back("thread has " + std::to_string(work_share_left()));
    work_take(kWorkShareUnits - 10, "thread walk");
    test::guest_syscall(ctx, 50);  // SleepThread
  }
}

// Each run walks a list of a share's worth of steps, as far as the share gives them, and
// waits again. A generous alarm: a walk that the share does not end fails the test.
constexpr uint64_t kStepUnits = 1'000'000;
constexpr uint64_t kStepsARun = kWorkShareUnits / kStepUnits;
uint64_t g_runs = 0, g_steps = 0;
double g_alarm_cpu_seconds = 0;  // of the host thread's processor time: load does not change it
void entry_walk_and_sleep(Ctx* ctx) {
  for (;;) {
    ++g_runs;
    for (uint64_t i = 0; i < kStepsARun && work_take(kStepUnits, "thread walk"); ++i) {
      ++g_steps;
      if (test::this_thread_cpu_seconds() > g_alarm_cpu_seconds) {
        ADD_FAILURE() << "the walks of the other thread ran past the alarm";
        break;
      }
    }
    test::guest_syscall(ctx, 50);  // SleepThread
  }
}

// How the loading thread waits for the next vertical blank, a row each.
enum class BlankWait { kVSync, kSleepUntilAlarm, kSpin, kNone };
BlankWait g_wait = BlankWait::kVSync;
int32_t g_loader = 0;
// A loading thread of three runs, each of which takes six tenths of a share, with a vertical
// blank between two runs; then it wakes the frame thread and sleeps.
void entry_loader(Ctx* ctx) {
  for (int run = 0; run < 3; ++run) {
    const bool given = work_take(kWorkShareUnits / 10 * 6, "loader walk");
    g_seen.push_back(std::string("run ") + (given ? "whole" : "cut"));
    const uint64_t frame = vsync_frame();
    switch (g_wait) {
      case BlankWait::kVSync:
        wait_vsync();
        break;
      case BlankWait::kSleepUntilAlarm:  // every thread waits: the kernel idles up to the blank
        test::guest_syscall(ctx, 24, 1, kOnAlarmWake, static_cast<uint32_t>(g_loader));  // SetAlarm
        test::guest_syscall(ctx, 50);
        break;
      case BlankWait::kSpin:  // a loop that polls a word nobody changes
        for (int pass = 0; pass < 100'000 && vsync_frame() == frame; ++pass) spin_point(ctx, 0x00100210);
        break;
      case BlankWait::kNone:  // the blank passes while the walk runs: a kernel call after it
        test::test_clock().now = next_vsync_due_us();
        test::guest_syscall(ctx, 47);  // GetThreadId
        break;
    }
    if (vsync_frame() == frame) g_seen.push_back("no blank");
  }
  test::guest_syscall(ctx, 51, 1);  // WakeupThread: the frame thread
  for (;;) test::guest_syscall(ctx, 50);
}
void on_alarm_wake(Ctx* ctx) { test::guest_syscall(ctx, -52, ctx->a2()); }  // iWakeupThread

class WorkShareThreads : public test::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    work_share_reset_for_tests();
    test::test_clock().step = 50;  // time goes on as the kernel reads it
    g_seen.clear();
    g_runs = g_steps = 0;
    g_alarm_cpu_seconds = test::this_thread_cpu_seconds() + 30;
    install({{kEntryTakeAndSleep, &entry_take_and_sleep, "entry_take_and_sleep"},
             {kEntryWalkAndSleep, &entry_walk_and_sleep, "entry_walk_and_sleep"},
             {kEntryLoader, &entry_loader, "entry_loader"},
             {kOnAlarmWake, &on_alarm_wake, "on_alarm_wake"}});
  }
  void TearDown() override {
    work_share_reset_for_tests();
    KernelTest::TearDown();
  }
  // Starts a thread of priority 5 at `entry` and lets the frame thread (priority 20 after it)
  // give it the processor: it runs up to its first wait.
  int32_t start_and_yield(uint32_t entry) {
    const int32_t t = test::create_guest_thread(&main_ctx, kParam, entry, 5);
    EXPECT_GT(t, 0);
    test::guest_syscall(&main_ctx, 34, static_cast<uint32_t>(t));  // StartThread
    test::guest_syscall(&main_ctx, 41, 0, 20);  // ChangePriority: main yields
    return t;
  }
};

TEST_F(WorkShareThreads, TheFrameThreadKeepsItsShareAndTheRunsOfOtherThreadsTakeFromOneShareOfTheFrame) {
  open_frame_work_share();
  ASSERT_TRUE(work_take(kWorkShareUnits - 100, "frame walk"));
  const int32_t t = start_and_yield(kEntryTakeAndSleep);      // its first run, then it sleeps
  EXPECT_EQ(work_share_left(), 100u);                             // the frame's share as it was
  test::guest_syscall(&main_ctx, 51, static_cast<uint32_t>(t));  // WakeupThread: its second run
  EXPECT_EQ(work_share_left(), 100u);
  EXPECT_FALSE(work_share_spent());
  EXPECT_FALSE(work_take(101, "frame walk"));
  open_frame_work_share();  // the next frame: both shares whole again
  EXPECT_EQ(work_share_left(), kWorkShareUnits);
  test::guest_syscall(&main_ctx, 51, static_cast<uint32_t>(t));  // its third run
  EXPECT_EQ(work_share_left(), kWorkShareUnits);
  // The second run had what the first left; the next frame gave a whole share again.
  const std::vector<std::string> expected = {"thread has " + std::to_string(kWorkShareUnits), "thread has 10",
                                             "thread has " + std::to_string(kWorkShareUnits)};
  EXPECT_EQ(g_seen, expected);
}

TEST_F(WorkShareThreads, AFrameInWhichAnotherThreadRunsManyTimesEndsWithinItsOneShare) {
  test::LogCapture log;
  open_frame_work_share();
  ASSERT_TRUE(work_take(1000, "frame walk"));
  const int32_t t = start_and_yield(kEntryWalkAndSleep);
  for (int i = 0; i < 200; ++i) test::guest_syscall(&main_ctx, 51, static_cast<uint32_t>(t));  // WakeupThread
  EXPECT_EQ(g_runs, 201u);
  // All the runs together took one share, and the frame thread's share is its own.
  EXPECT_EQ(g_steps, kStepsARun);
  EXPECT_EQ(work_share_left(), kWorkShareUnits - 1000);
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(log.count("thread walk spent the frame's share of work"), 1);
  // The next frame's runs have a share again.
  open_frame_work_share();
  test::guest_syscall(&main_ctx, 51, static_cast<uint32_t>(t));
  EXPECT_EQ(g_steps, 2 * kStepsARun);
}

// A frame thread that waits for a loading thread over several vertical blanks: each blank the
// guest waits for (a VSync wait, every thread asleep, a spinning poll) gives the loading
// thread's next run a fresh share; a blank that passes while its walk runs gives nothing. Once
// a waited blank ends a console frame in which the game loop opened no frame, the frame
// thread's share is renewed too.
TEST_F(WorkShareThreads, AVerticalBlankTheGuestWaitsForGivesTheOtherThreadsAFreshShare) {
  struct Case {
    BlankWait wait;
    std::vector<std::string> seen;
    uint64_t frame_thread_left;  // after the wait
  };
  const Case cases[] = {
      {BlankWait::kVSync, {"run whole", "run whole", "run whole"}, kWorkShareUnits},
      {BlankWait::kSleepUntilAlarm, {"run whole", "run whole", "run whole"}, kWorkShareUnits},
      {BlankWait::kSpin, {"run whole", "run whole", "run whole"}, kWorkShareUnits},
      {BlankWait::kNone, {"run whole", "run cut", "run cut"}, kWorkShareUnits - 1000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.wait));
    TearDown();
    SetUp();
    g_wait = c.wait;
    open_frame_work_share();
    ASSERT_TRUE(work_take(1000, "frame walk"));
    g_loader = test::create_guest_thread(&main_ctx, kParam, kEntryLoader, 5);
    test::guest_syscall(&main_ctx, 34, static_cast<uint32_t>(g_loader));  // StartThread
    test::guest_syscall(&main_ctx, 50);  // SleepThread: the frame thread waits for the loader
    EXPECT_EQ(g_seen, c.seen);
    EXPECT_EQ(work_share_left(), c.frame_thread_left);
  }
  // The frame thread's own wait for the blank of the frame the game loop opened renews the
  // other threads' share and keeps its own.
  TearDown();
  SetUp();
  open_frame_work_share();
  ASSERT_TRUE(work_take(1000, "frame walk"));
  const int32_t t = start_and_yield(kEntryTakeAndSleep);
  wait_vsync();
  EXPECT_EQ(work_share_left(), kWorkShareUnits - 1000);
  test::guest_syscall(&main_ctx, 51, static_cast<uint32_t>(t));
  const std::vector<std::string> expected = {"thread has " + std::to_string(kWorkShareUnits),
                                             "thread has " + std::to_string(kWorkShareUnits)};
  EXPECT_EQ(g_seen, expected);
}

// The IOP's runs of a frame take from one share of the IOP's, opened with the frame's: what the
// frame's walks spent does not cut them, N runs take one share, a run inside a run stays in it,
// a share the frame opens meanwhile is the frame's, and a blank the guest waits for renews it.
TEST_F(WorkShareThreads, TheIopsRunsOfAFrameTakeFromOneShareOfItsOwn) {
  test::LogCapture log;
  open_frame_work_share();
  EXPECT_FALSE(work_take(kWorkShareUnits + 1, "frame walk"));  // the frame's share spent
  {
    const IopWorkShareScope run;
    EXPECT_FALSE(work_share_spent());
    EXPECT_TRUE(work_take(kWorkShareUnits - 100, "IOP walk"));
    {
      const IopWorkShareScope inner;  // an EE server the IOP calls, calling the IOP
      EXPECT_TRUE(work_take(50, "IOP walk"));
    }
    EXPECT_EQ(work_share_left(), 50u);
  }
  EXPECT_TRUE(work_share_spent());  // the frame's, as it was
  {
    const IopWorkShareScope second_run;
    EXPECT_EQ(work_share_left(), 50u);
    EXPECT_FALSE(work_take(51, "IOP walk"));
    EXPECT_TRUE(work_share_spent());
    work_share_open(500);  // the frame's share, opened while the IOP runs (a tick inside it)
    EXPECT_TRUE(work_share_spent());
  }
  EXPECT_TRUE(work_share_iop_spent());
  EXPECT_EQ(work_share_left(), 500u);
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(log.count("IOP walk spent the frame's share of work"), 1);
  // The next frame: the IOP's share whole again.
  open_frame_work_share();
  EXPECT_FALSE(work_share_iop_spent());
  {
    const IopWorkShareScope run;
    EXPECT_EQ(work_share_left(), kWorkShareUnits);
    EXPECT_FALSE(work_take(kWorkShareUnits + 1, "IOP walk"));
  }
  // A blank the guest waits for renews it within the frame.
  wait_vsync();
  EXPECT_FALSE(work_share_iop_spent());
  const IopWorkShareScope run;
  EXPECT_EQ(work_share_left(), kWorkShareUnits);
}

}  // namespace
}  // namespace gm3
