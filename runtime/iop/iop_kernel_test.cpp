#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "runtime/core/work_share.h"
#include "runtime/iop/iop.h"
#include "runtime/iop/iop_machine.h"
#include "tests/support/iop_fixture.h"
#include "tests/support/r3000_asm.h"

namespace gm3 {
namespace {

constexpr uint32_t kErr102 = static_cast<uint32_t>(-102), kErr407 = static_cast<uint32_t>(-407),
                   kErr408 = static_cast<uint32_t>(-408), kErr409 = static_cast<uint32_t>(-409),
                   kErr419 = static_cast<uint32_t>(-419), kErr421 = static_cast<uint32_t>(-421),
                   kErr425 = static_cast<uint32_t>(-425);

class IopKernelTest : public test::IopTest {
 protected:
  void SetUp() override {
    IopTest::SetUp();
    iop_init();
  }
  // Calls an export as thread `thread` would (0: from no thread, on scratch registers).
  uint32_t call(const char* lib, int index, std::initializer_list<uint32_t> args, int thread = 0) {
    g_iop.current_thread = thread;
    IopRegs& r = thread ? g_iop.threads[thread].regs : scratch_;
    int k = 0;
    for (uint32_t a : args) r.gpr[kIopA0 + k++] = a;
    r.gpr[kIopGp] = 0x4444;
    const int32_t id = iop_find_export(lib, index);
    EXPECT_GE(id, 0);
    iop_export(static_cast<uint32_t>(id)).handler(r);
    return r.gpr[kIopV0];
  }
  // Thread `id` in use and running, as the scheduler leaves it during a kernel call.
  static IopThread& running(int id, int32_t priority = 10) {
    IopThread& t = make_thread(id, priority, 0x1000);
    t.status = kIopRunning;
    return t;
  }
  static void clear_flags() { g_iop.yield = g_iop.need_reschedule = false; }
  uint32_t create_sema(int32_t initial, int32_t max) {
    iop_write_u32(0x6000, 0x77);
    iop_write_u32(0x6008, static_cast<uint32_t>(initial));
    iop_write_u32(0x600C, static_cast<uint32_t>(max));
    return call("thsemap", 4, {0x6000});
  }
  uint32_t create_flag(uint32_t bits) {
    iop_write_u32(0x6000, 0);
    iop_write_u32(0x6008, bits);
    return call("thevent", 4, {0x6000});
  }
  IopRegs scratch_{};
};

TEST_F(IopKernelTest, EarlyWakeupsCoverLaterSleeps) {
  running(1);
  running(2);
  EXPECT_EQ(call("thbase", 25, {1}, 2), 0u);
  EXPECT_EQ(call("thbase", 26, {1}, 2), 0u);
  for (int k = 0; k < 2; ++k) {
    clear_flags();
    EXPECT_EQ(call("thbase", 24, {}, 1), 0u);
    EXPECT_EQ(g_iop.threads[1].status, kIopRunning);
    EXPECT_FALSE(g_iop.yield);
  }
  call("thbase", 24, {}, 1);
  EXPECT_EQ(g_iop.threads[1].status, kIopWaiting);
  EXPECT_EQ(g_iop.threads[1].wait_kind, kIopWaitSleep);
  EXPECT_TRUE(g_iop.yield && g_iop.need_reschedule);
  // Now a wake-up makes it ready with v0 = 0.
  g_iop.threads[1].regs.gpr[kIopV0] = 9;
  call("thbase", 25, {1}, 2);
  EXPECT_EQ(g_iop.threads[1].status, kIopReady);
  EXPECT_EQ(g_iop.threads[1].regs.gpr[kIopV0], 0u);
  // Outside a thread the sleep is refused.
  EXPECT_EQ(call("thbase", 24, {}), 0u);
  EXPECT_EQ(log_.count("IOP: blocking call (wait 1) outside a thread ignored"), 1);
}

TEST_F(IopKernelTest, SignalSemaRespectsTheMaximum) {
  struct Case {
    int32_t initial, max, after;
  };
  for (const Case& c : {Case{1, 1, 1}, Case{0, 1, 1}, Case{5, 0, 6}, Case{5, -1, 6}, Case{2, 3, 3}}) {
    const uint32_t id = create_sema(c.initial, c.max);
    EXPECT_EQ(call("thsemap", 6, {id}), 0u);
    EXPECT_EQ(g_iop.semas[id].count, c.after) << c.initial << "/" << c.max;
  }
  EXPECT_EQ(call("thsemap", 6, {40}), kErr408);  // not in use
  EXPECT_EQ(call("thsemap", 6, {64}), kErr408);
}

TEST_F(IopKernelTest, SemaphoreWaitersAreServedFirstComeFirstServed) {
  const uint32_t id = create_sema(0, 0);
  running(1);
  running(2);
  running(3);
  for (int t : {2, 1, 3}) EXPECT_EQ(call("thsemap", 8, {id}, t), 0u);
  for (int t : {1, 2, 3}) EXPECT_EQ(g_iop.threads[t].wait_kind, kIopWaitSemaphore);
  // Thread 1 is ended while it waits: it is not woken later, and takes no signal.
  call("thbase", 10, {1});
  call("thsemap", 6, {id});
  EXPECT_EQ(g_iop.threads[2].status, kIopReady);
  EXPECT_EQ(g_iop.threads[3].status, kIopWaiting);
  call("thsemap", 6, {id});
  EXPECT_EQ(g_iop.threads[3].status, kIopReady);
  EXPECT_EQ(g_iop.threads[1].status, kIopDormant);
  EXPECT_EQ(g_iop.semas[id].count, 0);
  // Polls and status.
  EXPECT_EQ(call("thsemap", 9, {id}), kErr419);
  call("thsemap", 7, {id});
  EXPECT_EQ(call("thsemap", 10, {id}), 0u);
  EXPECT_EQ(call("thsemap", 11, {id, 0x6100}), 0u);
  const uint32_t status[6] = {0x77, 0, 0, 0, 0, 0};
  for (int k = 0; k < 6; ++k) EXPECT_EQ(iop_read_u32(0x6100 + 4 * k), status[k]) << k;
  EXPECT_EQ(call("thsemap", 11, {64, 0x6100}), kErr408);
}

// A thread ended while it waits leaves its entry in the wait list; started again, it waits
// again: the list holds it once (at its new place, behind those that waited before it), so a
// list never holds more entries than the thread table has records, however often that is done,
// and the signal or flag reaches the waiters in the order in which they now wait.
TEST_F(IopKernelTest, AThreadEndedAndStartedAgainWaitsInAListOnce) {
  constexpr int kRounds = 20000;  // more than the thread table's records
  ASSERT_GT(static_cast<size_t>(kRounds), kIopMaxThreads);
  const struct {
    const char* what;
    bool flag;
  } cases[] = {{"a semaphore", false}, {"an event flag", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t id = c.flag ? create_flag(0) : create_sema(0, 0);
    auto wait = [&](int t) {
      return c.flag ? call("thevent", 10, {id, 1, 0x10, 0}, t) : call("thsemap", 8, {id}, t);
    };
    running(1);
    running(2);
    EXPECT_EQ(wait(1), 0u);
    EXPECT_EQ(wait(2), 0u);
    for (int k = 0; k < kRounds; ++k) {
      call("thbase", 10, {1});  // TerminateThread
      g_iop.threads[1].status = kIopRunning;
      EXPECT_EQ(wait(1), 0u);
    }
    const size_t held = c.flag ? g_iop.flags[id].waiters.size() : g_iop.semas[id].waiters.size();
    EXPECT_EQ(held, 2u);
    // Thread 2 waited first now: it takes the first signal (the clearing flag serves one).
    if (c.flag) call("thevent", 6, {id, 1});
    else call("thsemap", 6, {id});
    EXPECT_EQ(g_iop.threads[2].status, kIopReady);
    EXPECT_EQ(g_iop.threads[1].status, kIopWaiting);
    if (c.flag) call("thevent", 6, {id, 1});
    else call("thsemap", 6, {id});
    EXPECT_EQ(g_iop.threads[1].status, kIopReady);
    const size_t left = c.flag ? g_iop.flags[id].waiters.size() : g_iop.semas[id].waiters.size();
    EXPECT_EQ(left, 0u);
  }
}

TEST_F(IopKernelTest, DeletingASemaphoreEndsItsWaits) {
  const uint32_t id = create_sema(0, 1);
  running(1);
  running(2);
  call("thsemap", 8, {id}, 1);
  call("thsemap", 8, {id}, 2);
  EXPECT_EQ(call("thsemap", 5, {id}), 0u);
  for (int t : {1, 2}) {
    EXPECT_EQ(g_iop.threads[t].status, kIopReady);
    EXPECT_EQ(g_iop.threads[t].regs.gpr[kIopV0], kErr425);
  }
  EXPECT_EQ(call("thsemap", 8, {id}, 1), kErr408);
  EXPECT_EQ(call("thsemap", 5, {0}), kErr408);
  // Waiting outside a thread does not wait.
  const uint32_t other = create_sema(0, 1);
  EXPECT_EQ(call("thsemap", 8, {other}), 0u);
  EXPECT_EQ(log_.count("IOP: WaitSema(" + std::to_string(other) + ") in interrupt context"), 1);
}

TEST_F(IopKernelTest, EventFlagClearModeServesTheFirstWaiterOnly) {
  const uint32_t id = create_flag(0);
  running(1);
  running(2);
  EXPECT_EQ(call("thevent", 10, {id, 1, 0x10, 0x6200}, 1), 0u);  // AND bit 0, clear
  EXPECT_EQ(call("thevent", 10, {id, 1, 0x01, 0x6204}, 2), 0u);  // OR bit 0
  EXPECT_EQ(call("thevent", 6, {id, 3}), 0u);
  EXPECT_EQ(g_iop.threads[1].status, kIopReady);
  EXPECT_EQ(iop_read_u32(0x6200), 3u);
  EXPECT_EQ(g_iop.threads[2].status, kIopWaiting);  // bit 0 was cleared by the first
  EXPECT_EQ(g_iop.flags[id].bits, 2u);
  EXPECT_EQ(call("thevent", 13, {id, 0x6300}), 0u);
  EXPECT_EQ(iop_read_u32(0x630C), 2u);
  EXPECT_EQ(iop_read_u32(0x6310), 1u);
  EXPECT_EQ(call("thevent", 5, {id}), 0u);
  EXPECT_EQ(g_iop.threads[2].regs.gpr[kIopV0], kErr425);
}

TEST_F(IopKernelTest, EventFlagWaitsAndPolls) {
  const uint32_t id = create_flag(0x0F);
  running(1);
  // A condition that holds at once stores the pattern before the clear.
  EXPECT_EQ(call("thevent", 10, {id, 0x03, 0x10, 0x6200}, 1), 0u);
  EXPECT_EQ(g_iop.threads[1].status, kIopRunning);
  EXPECT_EQ(iop_read_u32(0x6200), 0x0Fu);
  EXPECT_EQ(g_iop.flags[id].bits, 0x0Cu);
  EXPECT_EQ(call("thevent", 11, {id, 0x03, 0, 0}), kErr421);     // AND
  EXPECT_EQ(call("thevent", 12, {id, 0x05, 1, 0x6204}), 0u);     // OR
  EXPECT_EQ(iop_read_u32(0x6204), 0x0Cu);
  EXPECT_EQ(call("thevent", 11, {id, 0, 0, 0}), 0u);             // a pattern of 0 holds
  EXPECT_EQ(call("thevent", 8, {id, 0x08}), 0u);
  EXPECT_EQ(g_iop.flags[id].bits, 0x08u);
  EXPECT_EQ(call("thevent", 10, {id, 0x01, 0, 0}), 0u);
  EXPECT_EQ(log_.count("IOP: WaitEventFlag(" + std::to_string(id) + ") in interrupt context"), 1);
  struct Bad {
    int index;
    uint32_t id;
  };
  for (const Bad& b : {Bad{6, 50}, Bad{8, 64}, Bad{10, 0}, Bad{11, 64}, Bad{13, 64}, Bad{5, 64}}) {
    EXPECT_EQ(call("thevent", b.index, {b.id, 1, 0, 0}), kErr409) << b.index;
  }
}

TEST_F(IopKernelTest, DelaysWaitInThreadsAndPassAtOnceElsewhere) {
  running(1);
  g_iop.cycle = 1000;
  call("thbase", 33, {0}, 1);
  EXPECT_EQ(g_iop.threads[1].wait_kind, kIopWaitDelay);
  EXPECT_EQ(g_iop.threads[1].wake_cycle, 1001u);
  running(2);
  call("thbase", 33, {1000}, 2);
  EXPECT_EQ(g_iop.threads[2].wake_cycle, 1000u + 36864);
  EXPECT_EQ(g_iop.cycle, 1000u);
  g_iop.nested_depth = 1;  // as inside an interrupt handler
  call("thbase", 33, {1000}, 2);
  EXPECT_EQ(g_iop.cycle, 1000u + 36864);
}

TEST_F(IopKernelTest, AlarmsAndSystemTime) {
  g_iop.cycle = 500;
  iop_write_u32(0x6000, 5);
  iop_write_u32(0x6004, 0);
  EXPECT_EQ(call("thbase", 35, {0x6000, 0x4000, 0x12}), 0u);
  EXPECT_EQ(g_iop.alarms[0].due_cycle, 600u);  // 100 cycles at least
  EXPECT_EQ(g_iop.alarms[0].gp, 0x4444u);
  iop_write_u32(0x6004, 1);
  EXPECT_EQ(call("thbase", 36, {0x6000, 0x4000, 0x13}), 0u);
  EXPECT_EQ(g_iop.alarms[1].due_cycle, 500u + 0x100000005u);
  for (int k = 2; k < 32; ++k) EXPECT_EQ(call("thbase", 35, {0x6000, 0x4100, 0}), 0u);
  EXPECT_EQ(call("thbase", 35, {0x6000, 0x4100, 0}), 0xFFFFFFFFu);
  EXPECT_EQ(call("thbase", 37, {0x4100, 0}), 0u);
  int in_use = 0;
  for (const IopAlarm& a : g_iop.alarms) in_use += a.in_use;
  EXPECT_EQ(in_use, 2);

  g_iop.cycle = 0x123456789ull;
  call("thbase", 34, {0x6100});
  EXPECT_EQ(iop_read_u32(0x6100), 0x23456789u);
  EXPECT_EQ(iop_read_u32(0x6104), 1u);
  EXPECT_EQ(call("thbase", 43, {}), 0x23456789u);
  EXPECT_EQ(call("timrman", 10, {}), 0x23456789u);
  call("thbase", 39, {1000000, 0x6200});
  EXPECT_EQ(iop_read_u32(0x6200), 36864000u);
  iop_write_u32(0x6300, 36864000u + 36864 * 5);
  iop_write_u32(0x6304, 0);
  call("thbase", 40, {0x6300, 0x6310, 0x6314});
  EXPECT_EQ(iop_read_u32(0x6310), 1u);
  EXPECT_EQ(iop_read_u32(0x6314), 5000u);
}

TEST_F(IopKernelTest, HardwareTimers) {
  for (uint32_t k = 1; k < 8; ++k) EXPECT_EQ(call("timrman", 4, {0, 16, 0}), k);
  EXPECT_EQ(call("timrman", 4, {0, 16, 0}), 0xFFFFFFFFu);
  EXPECT_EQ(call("timrman", 6, {3}), 0u);
  EXPECT_EQ(call("timrman", 4, {0, 16, 256}), 3u);
  EXPECT_EQ(g_iop.timers[3].prescale, 256u);
  g_iop.cycle = 100;
  call("timrman", 20, {2, 0, 0x4000, 0x55});
  call("timrman", 23, {2});
  EXPECT_EQ(g_iop.timers[2].due_cycle, 101u);  // compare 0 counts as 1, prescale 1
  EXPECT_EQ(g_iop.timers[2].gp, 0x4444u);
  EXPECT_EQ(log_.count("IOP: hardware timer 2 started: every 0.000 ms"), 1);
  call("timrman", 22, {2, 0, 0, 36864});
  call("timrman", 20, {2, 10, 0x4000, 0x55});
  call("timrman", 23, {2});
  EXPECT_EQ(log_.count("IOP: hardware timer 2 started: every 10.000 ms"), 1);
  call("timrman", 24, {2});
  EXPECT_EQ(g_iop.timers[2].running, 0);
  EXPECT_EQ(call("timrman", 23, {9}), 0u);  // ids from 8 up change nothing
}

TEST_F(IopKernelTest, InterruptControl) {
  EXPECT_EQ(call("intrman", 17, {0x6000}), 0u);
  EXPECT_EQ(iop_read_u32(0x6000), 0u);
  EXPECT_EQ(call("intrman", 17, {0x6004}), kErr102);
  EXPECT_EQ(iop_read_u32(0x6004), 1u);
  EXPECT_EQ(call("intrman", 8, {}), kErr102);
  // A raised line waits while interrupts are off, and runs on the resume.
  iop_write_u32(0x4000, 0x24020009);  // addiu v0, zero, 9
  iop_write_u32(0x4004, 0x03E00008);  // jr ra
  EXPECT_EQ(call("intrman", 4, {36, 0, 0x4000, 0x99}), 0u);
  EXPECT_EQ(log_.count("IOP: interrupt handler for line 36: 00004000"), 1);
  EXPECT_EQ(call("intrman", 6, {36 + 64}), 0u);
  iop_raise_interrupt(36);
  EXPECT_EQ(call("intrman", 18, {iop_read_u32(0x6000)}), 0u);
  EXPECT_FALSE(g_iop.intr_off);
  EXPECT_EQ(g_iop.intr_pending, 0u);
  EXPECT_EQ(call("intrman", 7, {36, 0x6008}), 0u);
  EXPECT_EQ(iop_read_u32(0x6008), 36u);
  EXPECT_EQ(call("intrman", 7, {36, 0x6008}), 0u);
  EXPECT_EQ(iop_read_u32(0x6008), 0u);
  EXPECT_EQ(call("intrman", 23, {}), 0u);
  g_iop.intr_depth = 1;
  EXPECT_EQ(call("intrman", 23, {}), 1u);
}

TEST_F(IopKernelTest, ThreadRecords) {
  iop_write_u32(0x6000, 0x02000000);  // attr
  iop_write_u32(0x6004, 7);           // option
  iop_write_u32(0x6008, 0x3000);      // entry
  iop_write_u32(0x600C, 0x800);       // stack size
  iop_write_u32(0x6010, 30);          // priority
  const uint32_t id = call("thbase", 4, {0x6000});
  EXPECT_EQ(id, 1u);
  EXPECT_EQ(log_.count("IOP: thread 1 created (entry 00003000, priority 30, stack 2048)"), 1);
  const IopThread& t = g_iop.threads[id];
  EXPECT_EQ(t.stack_base, 0x1F8000u - 0x800);
  EXPECT_EQ(t.status, kIopDormant);
  EXPECT_EQ(call("thbase", 6, {id, 0xABC}), 0u);
  EXPECT_EQ(t.status, kIopReady);
  EXPECT_EQ(t.regs.gpr[kIopA0], 0xABCu);
  EXPECT_EQ(t.regs.gpr[kIopSp], 0x1F8000u - 48);
  EXPECT_EQ(t.regs.gpr[kIopGp], 0x4444u);
  EXPECT_EQ(t.regs.gpr[kIopRa], kIopReturnThread);
  EXPECT_EQ(t.regs.pc, 0x3000u);
  EXPECT_EQ(call("thbase", 6, {9, 0}), kErr407);
  EXPECT_EQ(call("thbase", 6, {0, 0}), kErr407);

  g_iop.threads[id].status = kIopRunning;
  EXPECT_EQ(call("thbase", 14, {0, 12}, 1), 0u);
  EXPECT_EQ(call("thbase", 42, {}, 1), 12u);
  EXPECT_EQ(call("thbase", 14, {1, 0}), 0u);
  EXPECT_EQ(t.priority, 30);
  EXPECT_EQ(call("thbase", 22, {0, 0x6100}, 1), 0u);
  const uint32_t info[12] = {0x02000000, 7, kIopRunning, 0x3000, 0x1F7800, 0x800, 0x4444, 30, 30, 0, 0, 0};
  for (int k = 0; k < 12; ++k) EXPECT_EQ(iop_read_u32(0x6100 + 4 * k), info[k]) << k;
  EXPECT_EQ(call("thbase", 22, {5, 0x6100}), kErr407);
  EXPECT_EQ(call("thbase", 20, {}, 1), 1u);

  call("thbase", 25, {id});
  call("thbase", 25, {id});
  EXPECT_EQ(call("thbase", 27, {0}, 1), 2u);
  EXPECT_EQ(call("thbase", 27, {id}), 0u);
  EXPECT_EQ(call("thbase", 27, {999}), kErr407);

  EXPECT_EQ(call("thbase", 8, {}, 1), 0u);  // exit: dormant, record kept
  EXPECT_EQ(t.status, kIopDormant);
  EXPECT_EQ(t.in_use, 1);
  const uint32_t free_before = iop_heap_total_free();
  EXPECT_EQ(call("thbase", 5, {id}), 0u);
  EXPECT_EQ(t.in_use, 0);
  EXPECT_EQ(iop_heap_total_free(), free_before + 0x800);
}

TEST_F(IopKernelTest, CreateThreadGrowsTheTable) {
  for (int k = 1; k < kIopInitialThreads; ++k) g_iop.threads[k].in_use = 1;
  iop_write_u32(0x6008, 0x3000);
  EXPECT_EQ(call("thbase", 4, {0x6000}), 64u);
  EXPECT_EQ(g_iop.threads.size(), 65u);
  EXPECT_EQ(call("thbase", 27, {64}), 0u);
}

// 100,000 thread creations (a module creating threads on damaged data): the table holds as many
// threads as the heap holds stacks, the calls past it fail as a kernel without a free record
// does, the log says a bounded few lines, and an idle second of the IOP afterwards looks at
// the records it looked at before and takes what it took before. A thread created then
// started runs.
TEST_F(IopKernelTest, AHundredThousandThreadCreationsLeaveTheIopsIdleWorkAsBefore) {
  work_share_reset_for_tests();
  const auto idle_second = [] {
    const uint64_t took = work_share_taken_total();
    EXPECT_TRUE(iop_run_until(g_iop.cycle + kIopCyclesPerSecond));
    return work_share_taken_total() - took;
  };
  const uint64_t idle_before = idle_second();
  const size_t looked_at_before = g_iop.threads_awake_end;

  iop_write_u32(0x6000, 0);
  iop_write_u32(0x6004, 0);
  iop_write_u32(0x6008, 0x1000);
  iop_write_u32(0x600C, 0);  // a stack of one block each
  iop_write_u32(0x6010, 40);
  uint32_t created = 0, refused = 0, last = 0;
  for (int k = 0; k < 100000; ++k) {
    const uint32_t id = call("thbase", 4, {0x6000});
    if (id == kIopNoFreeRecord) {
      ++refused;
    } else {
      ++created;
      last = id;
    }
  }
  EXPECT_EQ(created + refused, 100000u);
  EXPECT_LE(g_iop.threads.size(), kIopMaxThreads);
  EXPECT_GT(created, 7000u);  // what the table holds, less the slots the start-up took
  EXPECT_EQ(last, kIopMaxThreads - 1);
  EXPECT_EQ(log_.count("IOP: CreateThread: the thread table is full"), 1);
  EXPECT_EQ(log_.count(" created (entry"), kIopInitialThreads);
  EXPECT_LE(log_.count("threads created so far"), 16);

  EXPECT_EQ(g_iop.threads_awake_end, looked_at_before);
  EXPECT_EQ(idle_second(), idle_before);

  // The last thread, started, runs: its code counts in t0 and ends.
  put_code(0x1000, {test::r3k::addiu(test::r3k::t0, test::r3k::t0, 1), test::r3k::jr(test::r3k::ra), test::r3k::nop()});
  EXPECT_EQ(call("thbase", 6, {last, 0}), 0u);
  EXPECT_TRUE(iop_run_until(g_iop.cycle + 1000));
  EXPECT_EQ(g_iop.threads[last].regs.gpr[test::r3k::t0], 1u);
  EXPECT_EQ(g_iop.threads[last].status, kIopDormant);
}

}  // namespace
}  // namespace gm3
