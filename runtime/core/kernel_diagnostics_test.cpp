// The spin point of polling loops, the kernel dumps and the timed sections.
#include <gtest/gtest.h>

#include "runtime/core/memory.h"
#include "runtime/core/timed_sections.h"
#include "tests/support/kernel_fixture.h"

namespace gm3 {
namespace {

using test::guest_syscall;

constexpr uint32_t kPollWord = 0x00300000;
// Lies 0x10 bytes into loop_a, so the dumps must name the function whose range holds the pc, not
// only one that starts there.
constexpr uint32_t kLoopPc = 0x00100010;

void clear_poll_word(Ctx*) { mem_write32(kPollWord, 0); }
// The loop functions are empty because the tests pass pcs straight to spin_point; they only give
// names to address ranges.
void loop_a(Ctx*) {}
void loop_b(Ctx*) {}
void loop_c(Ctx*) {}

class SpinTest : public test::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    install({{0x00100000, &loop_a, "loop_a"}, {0x00100100, &loop_b, "loop_b"}, {0x00100200, &loop_c, "loop_c"},
             {0x00100300, &clear_poll_word, "clear_poll_word"}});
  }
};

TEST_F(SpinTest, LoopWaitingForAVblankHandlerSleepsUpToTheTick) {
  guest_syscall(&main_ctx, 16, 2, 0x00100300, 0, 0);
  // Registering the handler is not enough: while the line is masked, a tick sets its status bit
  // and runs nothing, and the poll word would stay 1.
  guest_syscall(&main_ctx, 20, 2);
  mem_write32(kPollWord, 1);
  main_ctx.set_r64(kV0, 1);
  test::test_clock().step = 1;  // each pass takes a microsecond or so
  int passes = 0;
  // The cap on passes makes a tick that never comes fail the checks below instead of hanging the
  // test.
  while (mem_read32(kPollWord) != 0 && passes < 100000) {
    spin_point(&main_ctx, kLoopPc);
    ++passes;
  }
  // 2,000 passes, a sleep of the whole milliseconds up to the tick, and the passes of the
  // last fraction of a millisecond.
  EXPECT_GT(passes, 2000);
  EXPECT_LT(passes, 3000);
  ASSERT_EQ(test::test_clock().sleeps.size(), 1u);
  // 16683 - 2000 leaves 14683 us, so the sleep is 14 ms. The 683 us left over are too short for
  // another sleep and are polled away, about 2,683 passes in all.
  EXPECT_EQ(test::test_clock().sleeps[0], (16683u - 2000u) / 1000u);
  EXPECT_EQ(vsync_frame(), 1u);
  test::LogCapture log;
  dump_polling_loops();
  EXPECT_EQ(log.count("     1 sleeps at 00100010 in loop_a"), 1);
}

TEST_F(SpinTest, ChangingLoopsGetATickCheckEvery256Passes) {
  test::test_clock().now = next_vsync_due_us();
  // The pc alternates, so no loop is seen to repeat. The tick is already due, yet 255 passes leave
  // it alone and the 256th, below, performs it.
  for (int i = 0; i < 255; ++i) spin_point(&main_ctx, (i & 1) ? 0x00100000 : 0x00100100);
  EXPECT_EQ(vsync_frame(), 0u);
  spin_point(&main_ctx, 0x00100000);
  EXPECT_EQ(vsync_frame(), 1u);
  // A register that counts also keeps a loop from spinning.
  test::test_clock().now = next_vsync_due_us();
  for (int i = 0; i < 255; ++i) {
    main_ctx.set_r64(kT0, static_cast<uint64_t>(i));
    spin_point(&main_ctx, kLoopPc);
  }
  EXPECT_EQ(vsync_frame(), 1u);
  EXPECT_TRUE(test::test_clock().sleeps.empty());
}

TEST_F(SpinTest, KernelStateDumpMakesTheNextFiveSpinPointsLog) {
  test::LogCapture log;
  mem_write32(0x01C8D730, 0x77);
  guest_syscall(&main_ctx, 16, 2, 0x00100300, 0, 5);
  dump_kernel_state();
  EXPECT_EQ(log.count("  kernel: in_irq=0 intc_mask=00000000 intc_stat=00000000 dmac_mask=00000000 "
                      "dispatch_disabled=0 frame=0 vsync-counter=00000077"),
            1);
  EXPECT_EQ(log.count("  intc handler 1: cause 2 fn 00100300 enabled 1"), 1);
  EXPECT_EQ(log.count("  vblank irq raised 0, handlers called 0; vsync wait flag(0192E790)=00000000"), 1);
  EXPECT_EQ(log.count("  loader: ads_state(gp+17044)=0"), 1);
  main_ctx.set_r32(kV1, 0x40000000);  // [r3] is unmapped: read as 0
  // Eight passes against a budget of five: the last three must log nothing.
  for (int i = 0; i < 8; ++i) {
    main_ctx.set_r32(kV0, static_cast<uint32_t>(i));
    spin_point(&main_ctx, kLoopPc);
  }
  EXPECT_EQ(log.count("spin pc=00100010 thread=1 cur=1 in_irq=0"), 5);
  EXPECT_EQ(log.count("[r3]=00000000"), 5);
}

TEST_F(SpinTest, PollingLoopDumpListsTheEightBusiestAndForgets) {
  test::test_clock().step = 0;
  // Twelve loop sites, site k sleeping k times.
  for (uint32_t k = 1; k <= 12; ++k) {
    for (uint32_t s = 0; s < k; ++s) {
      // Five whole milliseconds before the tick leave room for one sleep per 2,000 passes. With
      // the clock's step at 0, passes take no time and cannot eat into them.
      test::test_clock().now = next_vsync_due_us() - 5000;
      for (int i = 0; i < 2000; ++i) spin_point(&main_ctx, 0x00100200 + 4 * k);
    }
  }
  test::LogCapture log;
  dump_polling_loops();
  EXPECT_EQ(log.count("--- polling loops that slept (last window) ---"), 1);
  // Sites 12 down to 5 make the eight; site 12 is 0x00100200 + 48 = 00100230, and site 4 is the
  // first left out.
  EXPECT_EQ(log.count(" sleeps at "), 8);
  EXPECT_EQ(log.count("      12 sleeps at 00100230 in loop_c"), 1);
  EXPECT_EQ(log.count("       5 sleeps at 00100214 in loop_c"), 1);
  EXPECT_EQ(log.count("       4 sleeps at"), 0);
  dump_polling_loops();
  // The capture still holds the first dump's lines, so a count that stays at 8 means the second
  // dump listed no site, while its heading was printed again.
  EXPECT_EQ(log.count(" sleeps at "), 8);
  EXPECT_EQ(log.count("--- polling loops"), 2);
}

// Semaphore id 1 is fixed here, so the test must create its semaphore before any other.
void thread_waits(Ctx* ctx) { guest_syscall(ctx, 68, 1); }

TEST_F(SpinTest, ThreadDumpShowsEveryThreadAndTheWaitedSemaphores) {
  install({{0x00100000, &thread_waits, "thread_waits"}});
  // All six parameter words are zero, which gives a semaphore with count 0, so the thread's wait
  // blocks.
  for (int i = 0; i < 6; ++i) mem_write32(0x00200080 + 4 * i, 0);
  guest_syscall(&main_ctx, 64, 0x00200080);
  // Main drops to priority 20 first, so that the new thread, more urgent at 5, runs into its wait
  // as soon as it is started.
  guest_syscall(&main_ctx, 41, 0, 20);
  const int32_t t = test::create_guest_thread(&main_ctx, 0x00200000, 0x00100000, 5);
  guest_syscall(&main_ctx, 34, t);
  guest_syscall(&main_ctx, 51, t);  // the wait is not a sleep: the wake-up is stored
  test::LogCapture log;
  dump_threads();
  EXPECT_EQ(log.count("  thread 1 entry=00000000 prio=20 status=1 wait=-(0) wakeups=0 <- current"), 1);
  EXPECT_EQ(log.count("  thread 2 entry=00100000 prio=5 status=4 wait=sema(1) wakeups=1"), 1);
  EXPECT_EQ(log.count("  sema 1 count=0 waiters=1"), 1);
}

TEST(TimedSections, InnermostSectionIsChargedAndUnopenedEndsChangeNothing) {
  test::install_test_clock(5000);
  // Totals keep growing over the life of the process, so the checks compare differences from these
  // starting values.
  const uint64_t render0 = time_section_total_us(TimedSection::kRender);
  const uint64_t vu0 = time_section_total_us(TimedSection::kVu);
  time_section_end();  // nothing open
  test::test_clock().now = 6000;
  time_section_begin(TimedSection::kRender);
  test::test_clock().now = 6100;
  time_section_begin(TimedSection::kVu);
  test::test_clock().now = 6350;
  time_section_end();
  test::test_clock().now = 6400;
  time_section_end();
  test::test_clock().now = 9000;
  time_section_end();
  // Render is charged 6000 to 6100 and 6350 to 6400, 100 + 50 us; the 250 us between belong to the
  // inner section. The extra end at 9000 adds nothing.
  EXPECT_EQ(time_section_total_us(TimedSection::kRender) - render0, 150u);
  EXPECT_EQ(time_section_total_us(TimedSection::kVu) - vu0, 250u);
  {
    TimedScope scope(TimedSection::kVu);
    test::test_clock().now = 9010;
  }
  EXPECT_EQ(time_section_total_us(TimedSection::kVu) - vu0, 260u);
  // Sections nested deeper than 32 are counted but not charged.
  for (int i = 0; i < 40; ++i) time_section_begin(TimedSection::kDisc);
  for (int i = 0; i < 40; ++i) time_section_end();
  // All 40 sections are closed by now, so the 490 us since 9010 belong to no section and the
  // unmatched end must not charge them to render.
  test::test_clock().now = 9500;
  time_section_end();
  EXPECT_EQ(time_section_total_us(TimedSection::kRender) - render0, 150u);
  EXPECT_STREQ(time_section_name(TimedSection::kGsCommands), "GS commands");
  EXPECT_STREQ(time_section_name(TimedSection::kSoundRpcWait), "sound RPC wait");
  // A plain TEST has no fixture to undo its set-up, so the clock must be removed here. The checks
  // above are EXPECTs, which let a failing run still reach this line.
  test::remove_test_clock();
}

}  // namespace
}  // namespace gm3
