// Guest threads and the scheduler, on real fibers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/dispatcher.h"
#include "runtime/core/kernel.h"
#include "runtime/core/memory.h"
#include "tests/support/kernel_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3 {
namespace {

using test::guest_syscall;

constexpr uint32_t kParam = 0x00200000;   // ThreadParam / SemaParam scratch
constexpr uint32_t kStatus = 0x00200100;  // ReferThreadStatus output

// Kernel call numbers.
enum : int32_t {
  kCreateThread = 32, kDeleteThread = 33, kStartThread = 34, kExitThread = 35, kTerminateThread = 37,
  kChangePriority = 41, kRotate = 43, kReleaseWait = 45, kGetThreadId = 47, kReferThread = 48, kSleep = 50,
  kWakeup = 51, kCancelWakeup = 53, kSuspend = 55, kResume = 57, kCreateSema = 64, kDeleteSema = 65,
  kSignalSema = 66, kWaitSema = 68, kPollSema = 69, kReferSema = 71, kAddIntc = 16, kRemoveIntc = 17, kAddDmac = 18, kRemoveDmac = 19, kEnableIntc = 20, kEnableDmac = 22,
  kSetAlarm = 24,
};

std::vector<std::string> g_events;
int32_t g_sema = 0;
int g_rotations = 0;

void record(const std::string& e) { g_events.push_back(e); }
std::string tid(const Ctx* ctx) { return std::to_string(ctx->thread_id); }

// Records "<thread>:<argument>" and returns.
void entry_record(Ctx* ctx) { record(tid(ctx) + ":" + std::to_string(ctx->a0())); }
// Records, then jumps to the thread-return address its ra holds, as the game's code may.
void entry_record_then_return_to_ra(Ctx* ctx) {
  record(tid(ctx) + ":" + std::to_string(ctx->a0()));
  if (ctx->ra() != kThreadReturnSentinel) record("ra=" + std::to_string(ctx->ra()));
  call_guest_indirect(ctx, kThreadReturnSentinel);
  record("after-sentinel");
}
// Records and rotates the ready queue g_rotations times.
void entry_rotate(Ctx* ctx) {
  for (int i = 0; i < g_rotations; ++i) {
    record("B");
    guest_syscall(ctx, kRotate, 5);
  }
}
// Sleeps until woken, three times.
void entry_sleep_three_times(Ctx* ctx) {
  for (int i = 1; i <= 3; ++i) {
    guest_syscall(ctx, kSleep);
    record("woke" + std::to_string(i));
  }
}
// Records its start with the argument and its registers, sleeps once, records the wake-up.
void entry_start_sleep_mark(Ctx* ctx) {
  const uint32_t arg = ctx->a0();
  record("start:" + std::to_string(arg) + " sp=" + std::to_string(ctx->sp()) + " gp=" + std::to_string(ctx->gp()) +
         " ra=" + std::to_string(ctx->ra()) + " v0=" + std::to_string(ctx->v0()));
  ctx->set_v0(0x1234);
  guest_syscall(ctx, kSleep);
  record("after-sleep:" + std::to_string(arg));
}
// Waits on g_sema and records the result.
void entry_wait_sema(Ctx* ctx) {
  const int32_t r = guest_syscall(ctx, kWaitSema, static_cast<uint32_t>(g_sema));
  record("got" + tid(ctx) + "=" + std::to_string(r));
}
// VBLANK handler: wakes thread 1 from the interrupt context.
void handler_wake_main(Ctx* ctx) {
  record("irq");
  guest_syscall(ctx, -52, 1);
}

// A guest callback (no switch while it runs) that rotates the ready queue with the thread form.
void callback_rotate(Ctx* ctx) {
  guest_syscall(ctx, kRotate, 5);
  record("rotated");
}

constexpr uint32_t kEntryRecord = 0x00100000;
constexpr uint32_t kEntryReturnToRa = 0x00100100;
constexpr uint32_t kEntryRotate = 0x00100200;
constexpr uint32_t kEntrySleep3 = 0x00100300;
constexpr uint32_t kEntryStartSleep = 0x00100400;
constexpr uint32_t kEntryWaitSema = 0x00100500;
constexpr uint32_t kHandlerWakeMain = 0x00100600;
constexpr uint32_t kCallbackRotate = 0x00100700;

class ThreadTest : public test::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    g_events.clear();
    g_rotations = 0;
    install({{kEntryRecord, &entry_record, "entry_record"},
             {kEntryReturnToRa, &entry_record_then_return_to_ra, "entry_record_then_return_to_ra"},
             {kEntryRotate, &entry_rotate, "entry_rotate"},
             {kEntrySleep3, &entry_sleep_three_times, "entry_sleep_three_times"},
             {kEntryStartSleep, &entry_start_sleep_mark, "entry_start_sleep_mark"},
             {kEntryWaitSema, &entry_wait_sema, "entry_wait_sema"},
             {kHandlerWakeMain, &handler_wake_main, "handler_wake_main"},
             {kCallbackRotate, &callback_rotate, "callback_rotate"}});
  }
  int32_t create(uint32_t entry, int32_t priority) { return test::create_guest_thread(&main_ctx, kParam, entry, priority); }
  int32_t create_sema(uint32_t max, uint32_t initial) {
    const uint32_t words[6] = {0, max, initial, 0, 0x11, 0x22};
    for (int i = 0; i < 6; ++i) mem_write32(kParam + 0x80 + 4 * i, words[i]);
    return sys(kCreateSema, kParam + 0x80);
  }
  int32_t sys(int32_t n, uint32_t a0 = 0, uint32_t a1 = 0) { return guest_syscall(&main_ctx, n, a0, a1); }
  struct Status {
    uint32_t status, priority, wait_type, wait_id, wakeups;
  };
  Status refer(int32_t id) {
    const int32_t st = sys(kReferThread, static_cast<uint32_t>(id), kStatus);
    EXPECT_EQ(static_cast<uint32_t>(st), mem_read32(kStatus));
    return {mem_read32(kStatus), mem_read32(kStatus + 24), mem_read32(kStatus + 36), mem_read32(kStatus + 40),
            mem_read32(kStatus + 44)};
  }
  using Events = std::vector<std::string>;
};

TEST_F(ThreadTest, ReadyOrderDecidesAmongEqualPrioritiesAndLowerValuesPreempt) {
  const int32_t a = create(kEntryRecord, 5), b = create(kEntryRecord, 5), c = create(kEntryRecord, 5);
  EXPECT_EQ(a, 2);
  // Made ready in the order B, C, A; the main thread (priority 0) keeps running.
  EXPECT_EQ(sys(kStartThread, b, 11), 0);
  EXPECT_EQ(sys(kStartThread, c, 12), 0);
  EXPECT_EQ(sys(kStartThread, a, 13), 0);
  EXPECT_TRUE(g_events.empty());
  EXPECT_EQ(sys(kChangePriority, 0, 20), 0);  // the old priority
  EXPECT_EQ(g_events, (Events{"3:11", "4:12", "2:13"}));
  EXPECT_EQ(refer(a).status, 16u);

  // A more urgent thread takes over at the end of the call that made it ready; an equal one does not.
  g_events.clear();
  const int32_t urgent = create(kEntryRecord, 5), equal = create(kEntryRecord, 20);
  sys(kStartThread, equal, 1);
  EXPECT_TRUE(g_events.empty());
  sys(kStartThread, urgent, 2);
  EXPECT_EQ(g_events, (Events{std::to_string(urgent) + ":2"}));
  sys(kRotate, 20);
  EXPECT_EQ(g_events, (Events{std::to_string(urgent) + ":2", std::to_string(equal) + ":1"}));
  EXPECT_EQ(sys(kGetThreadId), 1);
}

TEST_F(ThreadTest, RunningThreadKeepsProcessorAtEqualPriorityUntilItRotates) {
  sys(kChangePriority, 0, 5);
  g_rotations = 3;
  const int32_t b = create(kEntryRotate, 5);
  sys(kStartThread, b);
  sys(kGetThreadId);
  sys(kWakeup, 200);  // a call that may switch, with nothing to switch to
  EXPECT_TRUE(g_events.empty());
  for (int i = 0; i < 4; ++i) {
    record("M");
    sys(kRotate, 5);
  }
  EXPECT_EQ(g_events, (Events{"M", "B", "M", "B", "M", "B", "M"}));
  EXPECT_EQ(refer(b).status, 16u);
}

// A rotation made while a callback runs switches nothing then, but the running thread's
// next scheduling call lets its equal, ready since before, run first.
TEST_F(ThreadTest, ARotationInsideACallbackHandsOverAtTheNextSchedule) {
  using Events = std::vector<std::string>;
  sys(kChangePriority, 0, 5);
  const int32_t b = create(kEntryRecord, 5);
  sys(kStartThread, b, 7);
  EXPECT_TRUE(g_events.empty());
  run_guest_callback(kCallbackRotate, 0, 0, 0, 0);
  EXPECT_EQ(g_events, (Events{"rotated"}));
  sys(kGetThreadId);  // no scheduling here
  EXPECT_EQ(g_events, (Events{"rotated"}));
  sys(kWakeup, 200);  // a call that may switch
  EXPECT_EQ(g_events, (Events{"rotated", std::to_string(b) + ":7"}));
  EXPECT_EQ(sys(kGetThreadId), 1);
}

// The kernel's record of the running thread decides who rotates, not the thread id in the
// context the call comes through (a handler's context, or a copy, may name another thread).
TEST_F(ThreadTest, ARotationRotatesTheRunningThreadWhateverItsContextNames) {
  sys(kChangePriority, 0, 5);
  const int32_t b = create(kEntryRecord, 5);
  sys(kStartThread, b, 7);
  Ctx other = main_ctx;
  other.thread_id = static_cast<uint32_t>(b);
  EXPECT_EQ(guest_syscall(&other, kRotate, 5), 0);
  EXPECT_EQ(g_events, (Events{std::to_string(b) + ":7"}));
  EXPECT_EQ(sys(kGetThreadId), 1);
  EXPECT_EQ(refer(b).status, 16u);
}

TEST_F(ThreadTest, WakeupsAreStoredAndConsumedBySleep) {
  sys(kChangePriority, 0, 20);
  const int32_t b = create(kEntrySleep3, 5);
  // Two wake-ups for a thread that does not sleep yet are counted.
  EXPECT_EQ(sys(kWakeup, b), 0);
  EXPECT_EQ(sys(kWakeup, b), 0);
  EXPECT_EQ(refer(b).wakeups, 2u);
  sys(kStartThread, b);
  EXPECT_EQ(g_events, (Events{"woke1", "woke2"}));
  const Status s = refer(b);
  EXPECT_EQ(s.status, 4u);
  EXPECT_EQ(s.wait_type, 1u);
  EXPECT_EQ(s.wakeups, 0u);
  EXPECT_EQ(sys(kCancelWakeup, b), 0);
  sys(kWakeup, b);
  EXPECT_EQ(g_events, (Events{"woke1", "woke2", "woke3"}));
  EXPECT_EQ(sys(kWakeup, 256), -1);
  EXPECT_EQ(sys(kWakeup, 0xFFFFFFFFu), -1);
}

TEST_F(ThreadTest, SuspendedThreadIsNotEligibleUntilResumed) {
  sys(kChangePriority, 0, 20);
  const int32_t b = create(kEntryRecord, 5);
  sys(kSuspend, b);
  sys(kStartThread, b, 1);  // ready, keeping the suspension
  EXPECT_EQ(refer(b).status, 2u | 8u);
  EXPECT_TRUE(g_events.empty());
  sys(kResume, b);
  EXPECT_EQ(g_events, (Events{std::to_string(b) + ":1"}));

  // A suspended sleeper is not exactly "waiting": a wake-up is stored instead.
  const int32_t c = create(kEntrySleep3, 5);
  sys(kStartThread, c);
  sys(kSuspend, c);
  EXPECT_EQ(refer(c).status, 4u | 8u);
  sys(kWakeup, c);
  EXPECT_EQ(refer(c).wakeups, 1u);
  sys(kResume, c);
  EXPECT_EQ(refer(c).status, 4u);
  EXPECT_EQ(g_events.size(), 1u);
  // ReleaseWaitThread makes the sleeper ready; its next sleep consumes the stored wake-up.
  sys(kReleaseWait, c);
  EXPECT_EQ(g_events, (Events{std::to_string(b) + ":1", "woke1", "woke2"}));
}

TEST_F(ThreadTest, SemaphoresWakeWaitersInOrderAndReportTheirErrors) {
  sys(kChangePriority, 0, 20);
  g_sema = create_sema(3, 0);
  EXPECT_EQ(g_sema, 1);
  EXPECT_EQ(sys(kPollSema, g_sema), -419);
  const int32_t b = create(kEntryWaitSema, 5), c = create(kEntryWaitSema, 5);
  sys(kStartThread, c);
  sys(kStartThread, b);  // c waits first, then b
  EXPECT_TRUE(g_events.empty());
  EXPECT_EQ(sys(kReferSema, g_sema, kStatus), g_sema);
  EXPECT_EQ(mem_read32(kStatus + 0), 0u);
  EXPECT_EQ(mem_read32(kStatus + 4), 3u);
  EXPECT_EQ(mem_read32(kStatus + 12), 2u);
  EXPECT_EQ(mem_read32(kStatus + 16), 0x11u);
  EXPECT_EQ(mem_read32(kStatus + 20), 0x22u);
  const Status waiting = refer(b);
  EXPECT_EQ(waiting.wait_type, 2u);
  EXPECT_EQ(waiting.wait_id, static_cast<uint32_t>(g_sema));

  EXPECT_EQ(sys(kSignalSema, g_sema), g_sema);
  EXPECT_EQ(g_events, (Events{"got" + std::to_string(c) + "=1"}));
  EXPECT_EQ(sys(kSignalSema, g_sema), g_sema);
  EXPECT_EQ(g_events.size(), 2u);
  EXPECT_EQ(g_events[1], "got" + std::to_string(b) + "=1");
  // Without waiters the count grows past its maximum; polls take it down again.
  for (int i = 0; i < 5; ++i) sys(kSignalSema, g_sema);
  EXPECT_EQ(sys(kPollSema, g_sema), g_sema);
  EXPECT_EQ(sys(kWaitSema, g_sema), g_sema);
  sys(kReferSema, g_sema, kStatus);
  EXPECT_EQ(mem_read32(kStatus), 3u);

  // Deleting a semaphore releases its waiters; their WaitSema returns the id.
  g_events.clear();
  g_sema = create_sema(3, 0);
  sys(kStartThread, b);
  EXPECT_TRUE(g_events.empty());
  EXPECT_EQ(sys(kDeleteSema, g_sema), 0);
  EXPECT_EQ(g_events, (Events{"got" + std::to_string(b) + "=" + std::to_string(g_sema)}));

  // Bad ids and free slots.
  for (uint32_t bad : {uint32_t(g_sema), 0u, 256u, 0x80000000u}) {
    EXPECT_EQ(sys(kSignalSema, bad), -1) << bad;
    EXPECT_EQ(sys(kWaitSema, bad), -1) << bad;
    EXPECT_EQ(sys(kPollSema, bad), -1) << bad;
  }
  EXPECT_EQ(sys(kReferSema, 300, kStatus), 300);
  EXPECT_EQ(mem_read32(kStatus + 4), 0u);
}

TEST_F(ThreadTest, SemaphoreTableHolds255) {
  for (int i = 1; i <= 255; ++i) ASSERT_EQ(sys(kCreateSema, kParam), i);
  EXPECT_EQ(sys(kCreateSema, kParam), -1);
  sys(kDeleteSema, 17);
  EXPECT_EQ(sys(kCreateSema, kParam), 17);
}

TEST_F(ThreadTest, ThreadWhoseEntryReturnsToTheSentinelBecomesDormantAndRestarts) {
  const int32_t b = create(kEntryReturnToRa, 5);
  sys(kStartThread, b, 7);
  sys(kChangePriority, 0, 20);
  EXPECT_EQ(g_events, (Events{std::to_string(b) + ":7"}));
  EXPECT_EQ(refer(b).status, 16u);
  sys(kStartThread, b, 8);
  EXPECT_EQ(g_events, (Events{std::to_string(b) + ":7", std::to_string(b) + ":8"}));
  // ExitDeleteThread frees the slot; a dormant thread can be deleted.
  EXPECT_EQ(sys(kDeleteThread, b), 0);
  EXPECT_EQ(sys(kStartThread, b), -1);
}

TEST_F(ThreadTest, StartingAThreadAgainGivesAFreshContextAndNeverResumesTheOldOne) {
  sys(kChangePriority, 0, 20);
  const uint32_t stack = 0x00800000, size = 0x4000, gp = 0x0193F5F0;
  const int32_t b = create(kEntryStartSleep, 5);
  sys(kStartThread, b, 1);
  sys(kStartThread, b, 2);
  sys(kWakeup, b);
  const std::string regs = " sp=" + std::to_string(stack + size - 32) + " gp=" + std::to_string(gp) +
                           " ra=" + std::to_string(kThreadReturnSentinel) + " v0=0";
  EXPECT_EQ(g_events, (Events{"start:1" + regs, "start:2" + regs, "after-sleep:2"}));
}

TEST_F(ThreadTest, TerminatedWaiterLeavesTheSemaphore) {
  sys(kChangePriority, 0, 20);
  g_sema = create_sema(1, 0);
  const int32_t b = create(kEntryWaitSema, 5), c = create(kEntryWaitSema, 5);
  sys(kStartThread, b);
  sys(kStartThread, c);
  EXPECT_EQ(sys(kTerminateThread, b), 0);
  EXPECT_EQ(refer(b).status, 16u);
  sys(kSignalSema, g_sema);
  EXPECT_EQ(g_events, (Events{"got" + std::to_string(c) + "=" + std::to_string(g_sema)}));
  EXPECT_EQ(sys(kTerminateThread, 1), 0);  // the caller itself: nothing happens
  EXPECT_EQ(refer(1).status, 1u);
}

TEST_F(ThreadTest, BadThreadIdsAndAFullTable) {
  for (uint32_t bad : {0u, 256u, 0xFFFFFFFFu, 40u}) EXPECT_EQ(sys(kStartThread, bad), -1) << bad;
  EXPECT_EQ(sys(kChangePriority, 256, 3), -1);
  EXPECT_EQ(sys(kReferThread, 999, kStatus), -1);
  EXPECT_EQ(sys(kCancelWakeup, 999), -1);
  EXPECT_EQ(sys(kSuspend, 999), 0);
  for (int i = 2; i <= 255; ++i) ASSERT_EQ(create(kEntryRecord, 5), i);
  EXPECT_EQ(create(kEntryRecord, 5), -1);
  sys(kDeleteThread, 100);
  EXPECT_EQ(create(kEntryRecord, 5), 100);
  // A ThreadParam in unmapped memory reads as zeros; the call still works.
  sys(kDeleteThread, 100);
  EXPECT_EQ(sys(kCreateThread, 0x40000000), 100);
  EXPECT_EQ(sys(kReferThread, 100, 0x40000000), 16);
}

// A thread entry, an interrupt, DMAC or alarm handler and a callback the game registered are
// words of its memory: one that names no code (the thread-return sentinel too) runs nothing,
// said once for each, and the kernel goes on (the thread ends at once, the handler returns,
// and the next thread runs); nothing ends the running thread.
TEST_F(ThreadTest, AnEntryOrAHandlerThatNamesNoCodeRunsNothing) {
  struct Word {
    uint32_t word;
    const char* said;
  };
  for (const Word& w : {Word{0x00100050, "00100050"} /* inside entry_record's code */,
                        Word{kThreadReturnSentinel, "FFFFFFF0"}}) {
    SCOPED_TRACE(w.said);
    ASSERT_FALSE(guest_code_at(w.word));
    reset_dispatcher_reports_for_tests();
    g_events.clear();
    test::LogCapture log;
    const auto said = [&](const char* who) {
      return log.count(std::string(who) + ": game data names " + w.said + ", where no code starts; that call is left out");
    };
    const int32_t lost = create(w.word, 5), next = create(kEntryRecord, 5);
    EXPECT_EQ(sys(kStartThread, lost, 1), 0);
    EXPECT_EQ(sys(kStartThread, next, 2), 0);
    EXPECT_EQ(sys(kChangePriority, 0, 20), 0);
    EXPECT_EQ(refer(lost).status, 16u);  // dormant: its entry ended
    EXPECT_EQ(g_events, (Events{std::to_string(next) + ":2"}));
    EXPECT_EQ(said("the kernel's thread entry"), 1);
    EXPECT_EQ(sys(kChangePriority, 0, 0), 20);
    sys(kDeleteThread, lost);
    sys(kDeleteThread, next);

    const int32_t intc = guest_syscall(&main_ctx, kAddIntc, 2, w.word, 0, 0);
    EXPECT_GE(intc, 1);
    sys(kEnableIntc, 2);
    intc_raise(2);
    intc_raise(2);
    EXPECT_EQ(said("the kernel's INTC handler"), 1);
    guest_syscall(&main_ctx, kRemoveIntc, 2, static_cast<uint32_t>(intc));

    const int32_t dmac = guest_syscall(&main_ctx, kAddDmac, 5, w.word, 0, 0);
    EXPECT_GE(dmac, 1);
    sys(kEnableDmac, 5);
    dmac_raise(5);
    dmac_raise(5);
    EXPECT_EQ(said("the kernel's DMAC handler"), 1);
    guest_syscall(&main_ctx, kRemoveDmac, 5, static_cast<uint32_t>(dmac));

    EXPECT_GE(guest_syscall(&main_ctx, kSetAlarm, 1, w.word, 0), 1);
    test::test_clock().now = next_vsync_due_us();
    vsync_tick();
    EXPECT_EQ(said("the kernel's alarm handler"), 1);

    EXPECT_EQ(run_guest_callback(w.word, 0, 1, 2, 3), 0u);
    EXPECT_EQ(said("the kernel's callback"), 1);

    // The main thread runs on: its own calls still answer.
    EXPECT_EQ(sys(kGetThreadId), 1);
    EXPECT_EQ(log.count("where no code starts"), 5) << log.text();
    EXPECT_EQ(log.count("resumed after exit"), 0) << log.text();
  }
  reset_dispatcher_reports_for_tests();
}

TEST_F(ThreadTest, WithEveryThreadWaitingTheHostSleepsUpToTheTick) {
  test::test_clock().step = 1;
  mem_write32(kParam, 0);
  EXPECT_EQ(guest_syscall(&main_ctx, kAddIntc, 2, kHandlerWakeMain, 0, 0), 1);
  EXPECT_EQ(sys(kEnableIntc, 2), 1);
  const uint64_t due = next_vsync_due_us();
  // 5.5 ms before the tick: one sleep of 5 ms, then the kernel polls the time up to it.
  test::test_clock().now = due - 5500;
  sys(kSleep);
  EXPECT_EQ(g_events, (Events{"irq"}));
  EXPECT_EQ(test::test_clock().sleeps, (std::vector<uint32_t>{5}));
  EXPECT_EQ(vsync_frame(), 1u);
  EXPECT_GE(test::test_clock().now, due);
  // A whole period away: sleeps are capped at 20 ms and are in whole milliseconds.
  test::test_clock().sleeps.clear();
  test::test_clock().now = next_vsync_due_us() - 16683;
  sys(kSleep);
  EXPECT_EQ(test::test_clock().sleeps, (std::vector<uint32_t>{16}));
  EXPECT_EQ(vsync_frame(), 2u);
}

}  // namespace
}  // namespace gm3
