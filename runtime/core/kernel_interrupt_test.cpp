// The vsync tick, interrupt delivery, alarms, guest callbacks and the vsync wait.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/core/dma.h"
#include "runtime/core/host_time.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/kernel_fixture.h"
#include "tests/support/packet_builders.h"

namespace gm3 {
namespace {

using test::guest_syscall;
using Events = std::vector<std::string>;

constexpr uint64_t kPeriod = 16683;
constexpr uint32_t kFlagWord = 0x00300000;
constexpr uint32_t kCsrCopy = 0x00300010;
constexpr uint32_t kCsrFieldBit = 1u << 13;

Events g_events;
uint32_t g_nested_sp = 0;

void record(const std::string& e) { g_events.push_back(e); }
std::string field() { return (gs_priv_read64(reg::kGsCsr) & kCsrFieldBit) ? "1" : "0"; }
std::string hex(uint32_t v) {
  char b[16];
  std::snprintf(b, sizeof b, "%08X", v);
  return b;
}

// VBLANK start: what the tick has done before it (flag word, CSR copy, the field).
void on_vblank_start(Ctx* ctx) {
  record("start a0=" + std::to_string(ctx->a0()) + " a1=" + hex(ctx->a1()) + " gp=" + hex(ctx->gp()) + " sp=" +
         hex(ctx->sp()) + " flag=" + std::to_string(mem_read32(kFlagWord)) + " csr-copy-field=" +
         ((mem_read32(kCsrCopy) & kCsrFieldBit) ? "1" : "0") + " field=" + field());
}
void on_vblank_end(Ctx*) { record("end field=" + field()); }
void on_alarm(Ctx* ctx) {
  record("alarm a0=" + std::to_string(ctx->a0()) + " a1=" + std::to_string(ctx->a1()) + " a2=" + hex(ctx->a2()) +
         " field=" + field());
}
// Raises a DMAC interrupt while it runs; the DMAC handler must wait for it to return.
void on_vblank_raise_dma(Ctx*) {
  record("vblank in");
  dmac_raise(5);
  record("vblank out");
}
void on_dma(Ctx* ctx) { record("dma" + std::to_string(ctx->a0()) + " in_irq=" + std::to_string(in_interrupt())); }
// Raises the GS line from inside the VBLANK handler: the nested handler gets a lower stack,
// and the outer handler's registers come back.
void on_vblank_nest(Ctx* ctx) {
  ctx->set_r64(kS0, 0xABCD);
  const uint32_t sp = ctx->sp();
  intc_raise(0);
  record("outer sp=" + hex(sp) + " after=" + hex(ctx->sp()) + " s0=" + hex(ctx->r32(kS0)));
}
void on_gs(Ctx* ctx) {
  g_nested_sp = ctx->sp();
  ctx->set_r64(kS0, 0x1111);
  record("inner sp=" + hex(ctx->sp()));
}
void callback_fn(Ctx* ctx) {
  record("cb sp=" + hex(ctx->sp()) + " a0=" + std::to_string(ctx->a0()) + " in_irq=" + std::to_string(in_interrupt()));
  dmac_raise(3);
  if (ctx->a0() == 1) run_guest_callback(0x00100700, 0, 2, 0, 0);
  ctx->set_v0_64(0xFFFFFFFF00000042ull);
}
// Waits on the semaphore in a0, recording when it gets it.
void wait_sema_thread(Ctx* ctx) {
  guest_syscall(ctx, 68, ctx->a0());
  record("waiter ran");
}
void on_vblank_signal(Ctx* ctx) {
  guest_syscall(ctx, -67, ctx->a1());
  record("signalled");
}
// Copies 64 quadwords of main RAM at 0x200000 to the scratchpad's start.
constexpr uint32_t kHandlerQwords = 64;
void on_vblank_transfer(Ctx*) {
  mem_write32(dma_chcr_address(kDmaToSpr) + kDmaSadr, 0);
  test::dma_start_normal(kDmaToSpr, 0x00200000, kHandlerQwords);
}

enum : uint32_t {
  kOnStart = 0x00100000, kOnEnd = 0x00100100, kOnAlarm = 0x00100200, kOnRaiseDma = 0x00100300, kOnDma = 0x00100400,
  kOnNest = 0x00100500, kOnGs = 0x00100600, kCallback = 0x00100700, kWaitThread = 0x00100800, kOnSignal = 0x00100900,
  kOnTransfer = 0x00100A00,
};

class InterruptTest : public test::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    g_events.clear();
    install({{kOnStart, &on_vblank_start, "on_vblank_start"},
             {kOnEnd, &on_vblank_end, "on_vblank_end"},
             {kOnAlarm, &on_alarm, "on_alarm"},
             {kOnRaiseDma, &on_vblank_raise_dma, "on_vblank_raise_dma"},
             {kOnDma, &on_dma, "on_dma"},
             {kOnNest, &on_vblank_nest, "on_vblank_nest"},
             {kOnGs, &on_gs, "on_gs"},
             {kCallback, &callback_fn, "callback_fn"},
             {kWaitThread, &wait_sema_thread, "wait_sema_thread"},
             {kOnSignal, &on_vblank_signal, "on_vblank_signal"},
             {kOnTransfer, &on_vblank_transfer, "on_vblank_transfer"}});
    main_ctx.set_gp(0x0193F5F0);
  }
  int32_t sys(int32_t n, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
    return guest_syscall(&main_ctx, n, a0, a1, a2, a3);
  }
  void at(uint64_t t) { test::test_clock().now = t; }
};

TEST_F(InterruptTest, TicksFollowTheirPeriodAndRestartWhenFarBehind) {
  const uint64_t first = next_vsync_due_us();
  EXPECT_EQ(first, 1000000u + kPeriod);
  at(first - 1);
  vsync_tick();
  EXPECT_EQ(vsync_frame(), 0u);
  at(first);
  vsync_tick();
  vsync_tick();
  EXPECT_EQ(vsync_frame(), 1u);
  EXPECT_EQ(next_vsync_due_us(), first + kPeriod);

  // 40,000 us late: the ticks due 16,683 and 33,366 us after it follow one per kernel entry.
  const uint64_t late = next_vsync_due_us() + 40000;
  at(late);
  for (int i = 0; i < 4; ++i) sys(47);
  EXPECT_EQ(vsync_frame(), 4u);
  EXPECT_EQ(next_vsync_due_us(), first + 4 * kPeriod);
  EXPECT_GT(next_vsync_due_us(), late);

  // 70,000 us late: the schedule starts again from now.
  const uint64_t very_late = next_vsync_due_us() + 70000;
  at(very_late);
  sys(47);
  sys(47);
  EXPECT_EQ(vsync_frame(), 5u);
  EXPECT_EQ(next_vsync_due_us(), very_late + kPeriod);
  // 66,733 is the boundary of the restart.
  at(next_vsync_due_us() + 66732);
  const uint64_t due = next_vsync_due_us();
  vsync_tick();
  EXPECT_EQ(next_vsync_due_us(), due + kPeriod);
}

TEST_F(InterruptTest, ADueTickRunsItsStepsInOrder) {
  EXPECT_EQ(sys(115, kFlagWord, kCsrCopy), 0);
  EXPECT_EQ(sys(16, 2, kOnStart, 0, 0xAA), 1);
  EXPECT_EQ(sys(16, 3, kOnEnd, 0, 0), 2);
  EXPECT_EQ(sys(20, 2), 1);
  EXPECT_EQ(sys(20, 2), 0);  // already enabled
  sys(20, 3);
  EXPECT_EQ(sys(24, 1, kOnAlarm, 0xBEEF), 1);
  const std::string before = field();
  const std::string after = before == "1" ? "0" : "1";
  at(next_vsync_due_us());
  vsync_tick();
  EXPECT_EQ(g_events, (Events{"start a0=2 a1=000000AA gp=0193F5F0 sp=01FFBFF0 flag=1 csr-copy-field=" + before +
                                  " field=" + before,
                              "alarm a0=1 a1=1 a2=0000BEEF field=" + after, "end field=" + after}));
  // The alarm fired once.
  g_events.clear();
  at(next_vsync_due_us());
  vsync_tick();
  EXPECT_EQ(g_events.size(), 2u);
}

TEST_F(InterruptTest, MaskedLineOnlySetsItsStatusBit) {
  sys(16, 2, kOnStart, 0, 0);
  at(next_vsync_due_us());
  vsync_tick();
  EXPECT_TRUE(g_events.empty());
  EXPECT_TRUE(intc_stat() & (1u << 2));
  EXPECT_TRUE(intc_stat() & (1u << 3));
  EXPECT_EQ(sys(21, 2), 0);  // disabling a disabled line
  // The game clears the bit by writing 1 to INTC_STAT.
  mem_write32(reg::kIntcStat, 1u << 2);
  EXPECT_FALSE(intc_stat() & (1u << 2));
}

TEST_F(InterruptTest, AlarmFiresAtTheNextPerformedTickNotEarlier) {
  const uint64_t now = 1000000;
  at(now);
  sys(24, 1, kOnAlarm, 7);  // due 64 us from now
  at(now + 10000);
  vsync_tick();  // no tick due, so the alarm waits
  sys(47);
  EXPECT_TRUE(g_events.empty());
  at(next_vsync_due_us());
  vsync_tick();
  EXPECT_EQ(g_events.size(), 1u);
  // An alarm set beyond the tick waits for a later one; the table holds 63; release frees a record.
  g_events.clear();
  sys(24, 1000, kOnAlarm, 8);  // 64 ms
  at(next_vsync_due_us());
  vsync_tick();
  EXPECT_TRUE(g_events.empty());
  for (int i = 2; i <= 63; ++i) ASSERT_EQ(sys(24, 1000, kOnAlarm, 0), i);
  EXPECT_EQ(sys(24, 1, kOnAlarm, 0), -1);
  EXPECT_EQ(sys(26, 5), 0);
  EXPECT_EQ(sys(26, 64), 0);
  EXPECT_EQ(sys(24, 1, kOnAlarm, 0), 5);
}

TEST_F(InterruptTest, DmacInterruptRaisedInAHandlerIsDeliveredWhenItReturns) {
  sys(16, 2, kOnRaiseDma, 0, 0);
  sys(16, 3, kOnEnd, 0, 0);
  sys(20, 2);
  sys(20, 3);
  EXPECT_EQ(sys(18, 5, kOnDma, 0, 0), 1);
  EXPECT_EQ(sys(22, 5), 1);
  at(next_vsync_due_us());
  vsync_tick();
  ASSERT_EQ(g_events.size(), 4u);
  EXPECT_EQ(g_events[0], "vblank in");
  EXPECT_EQ(g_events[1], "vblank out");
  EXPECT_EQ(g_events[2], "dma5 in_irq=1");
  EXPECT_EQ(g_events[3].substr(0, 3), "end");
  // A masked channel is dropped.
  g_events.clear();
  EXPECT_EQ(sys(23, 5), 1);
  dmac_raise(5);
  dmac_raise(40);
  EXPECT_TRUE(g_events.empty());
  // Removed handlers are not found.
  sys(22, 5);
  sys(19, 0, 1);
  dmac_raise(5);
  EXPECT_TRUE(g_events.empty());
}

// What a handler starts is the hardware's work like any other: it takes its units from the share
// of the thread it interrupted, and once that share is spent it moves nothing until a share opens.
TEST_F(InterruptTest, HardwareWorkAHandlerStartsTakesFromTheShareItInterrupts) {
  for (uint32_t q = 0; q < kHandlerQwords; ++q) mem_write64(0x00200000 + 16 * q, 0xC0DE0000u + q);
  sys(16, 2, kOnTransfer, 0, 0);
  sys(20, 2);
  const uint8_t* spr = memory_detail::g_scratchpad;
  uint64_t last = 0;

  work_share_open();
  const uint64_t before = work_share_taken_total();
  at(next_vsync_due_us());
  vsync_tick();
  EXPECT_EQ(work_share_taken_total() - before, kDmaTagUnits + kHandlerQwords * kDmaQwordUnits);
  std::memcpy(&last, spr + 16 * (kHandlerQwords - 1), 8);
  EXPECT_EQ(last, 0xC0DE0000u + kHandlerQwords - 1);

  std::memset(memory_detail::g_scratchpad, 0, 16 * kHandlerQwords);
  work_share_open(1);
  EXPECT_FALSE(work_take(2, "a walk"));  // the interrupted thread's share spent
  at(next_vsync_due_us());
  vsync_tick();
  std::memcpy(&last, spr + 16 * (kHandlerQwords - 1), 8);
  EXPECT_EQ(last, 0u);
  work_share_open();
}

TEST_F(InterruptTest, NestedHandlersGetLowerStacksAndRestoreTheOuterContext) {
  sys(16, 2, kOnNest, 0, 0);
  sys(16, 0, kOnGs, 0, 0);
  sys(20, 2);
  sys(20, 0);
  at(next_vsync_due_us());
  vsync_tick();
  EXPECT_EQ(g_events, (Events{"inner sp=01FFAFF0", "outer sp=01FFBFF0 after=01FFBFF0 s0=0000ABCD"}));
}

TEST_F(InterruptTest, FullHandlerTableAndHandlersInRecordOrder) {
  for (int i = 1; i <= 63; ++i) ASSERT_EQ(sys(16, 9, kOnEnd, 0, 0), i);
  EXPECT_EQ(sys(16, 9, kOnEnd, 0, 0), -1);
  sys(17, 0, 10);
  sys(17, 0, 70);  // out of range: nothing
  sys(20, 9);
  intc_raise(9);
  EXPECT_EQ(g_events.size(), 62u);
  EXPECT_EQ(sys(16, 9, kOnStart, 0, 0), 10);
}

TEST_F(InterruptTest, CallbacksRunOnTheirOwnStackAndDeferDmac) {
  sys(18, 3, kOnDma, 0, 0);
  sys(22, 3);
  const uint32_t r = run_guest_callback(kCallback, 0x0193F5F0, 1, 0, 0);
  EXPECT_EQ(r, 0x42u);
  EXPECT_EQ(g_events, (Events{"cb sp=01FF3FF0 a0=1 in_irq=1", "cb sp=01FF2FF0 a0=2 in_irq=1", "dma3 in_irq=1"}));
  EXPECT_FALSE(in_interrupt());
}

TEST_F(InterruptTest, SignalFromAHandlerSwitchesAtTheNextKernelEntry) {
  const uint32_t words[6] = {0, 1, 0, 0, 0, 0};
  for (int i = 0; i < 6; ++i) mem_write32(0x00200080 + 4 * i, words[i]);
  const int32_t sema = sys(64, 0x00200080);
  sys(41, 0, 20);
  const int32_t t = test::create_guest_thread(&main_ctx, 0x00200000, kWaitThread, 5);
  sys(34, t, static_cast<uint32_t>(sema));
  sys(16, 2, kOnSignal, 0, static_cast<uint32_t>(sema));
  sys(20, 2);
  at(next_vsync_due_us());
  // A read of GS CSR performs the tick, but switches nothing.
  mem_read32(reg::kGsCsr);
  EXPECT_EQ(g_events, (Events{"signalled"}));
  preempt_check();
  EXPECT_EQ(g_events, (Events{"signalled", "waiter ran"}));
}

TEST_F(InterruptTest, WaitVsyncReturnsAfterTheNextTick) {
  at(next_vsync_due_us());
  vsync_tick();
  EXPECT_EQ(vsync_frame(), 1u);
  test::test_clock().step = 1;
  const uint64_t start = test::test_clock().now;
  wait_vsync();
  EXPECT_EQ(vsync_frame(), 2u);
  // One sleep of whole milliseconds, then only zero-length yields up to the tick.
  const auto& sleeps = test::test_clock().sleeps;
  ASSERT_FALSE(sleeps.empty());
  EXPECT_EQ(sleeps[0], 16u);
  for (size_t i = 1; i < sleeps.size(); ++i) EXPECT_EQ(sleeps[i], 0u);
  EXPECT_GE(test::test_clock().now - start, kPeriod);
  EXPECT_LT(test::test_clock().now - start, kPeriod + 100);
}

// The end of every system call looks at the clock only when the deadline watch asks: from
// kHostDeadlineLeadUs before the tick is due (the helper's flag), and every
// kHostDeadlineCheckCalls calls. Over a burst of a million calls of 50 ns each (the test
// clock, the cycle counter running with it) the test takes the helper's part: on time,
// 50 us after the due time, or never. Every tick comes within 1 ms of its time (within the fast clock's
// staleness when the helper is on time, and the countdown's 256 calls more when it is not),
// with few looks at the clock and fewer clock reads.
// Every look at the fast clock reads the counter once: the test counts the looks here.
uint64_t g_counter_reads = 0;
uint64_t counter_of_test_clock() {
  ++g_counter_reads;
  return test::test_clock().now * 3;
}

TEST_F(InterruptTest, TicksDuringABurstOfSystemCallsComeOnTimeWithFewClockLooks) {
  constexpr int kCalls = 1000000;
  constexpr int kCallsPerUs = 20;  // 50 ns per call
  constexpr uint64_t kCountdownUs = kHostDeadlineCheckCalls / kCallsPerUs + 1;
  constexpr int64_t kNever = -1;
  struct Case {
    const char* helper;
    int64_t late_us;     // after the lead point; kNever: the flag never goes up
    uint64_t bound_us;   // the latest a tick may come
    uint64_t max_looks;  // at most this many looks at the clock
  };
  const Case cases[] = {
      {"on time", 0, kHostTimeFastStaleUs, 3 * (kHostDeadlineLeadUs + 100) * kCallsPerUs + kCalls / kHostDeadlineCheckCalls},
      {"50 us after the due time", static_cast<int64_t>(kHostDeadlineLeadUs) + 50, kHostTimeFastStaleUs + kCountdownUs,
       kCalls / kHostDeadlineCheckCalls + 100},
      {"never", kNever, kHostTimeFastStaleUs + kCountdownUs, kCalls / kHostDeadlineCheckCalls + 100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.helper);
    test::install_test_clock(1000000);
    kernel_tables_init();
    main_ctx.clear();
    main_ctx.thread_id = 1;
    host_deadline_manual_for_tests(true);
    init_main_thread(&main_ctx);
    host_time_set_counter_for_tests(counter_of_test_clock);
    uint64_t frame = vsync_frame(), worst_late = 0, ticks = 0;
    uint64_t due = next_vsync_due_us();
    uint64_t reads_before = 0;
    const uint64_t looks_before = g_counter_reads;
    for (int i = 0; i < kCalls; ++i) {
      if (i == kCalls / 2) reads_before = host_time_fast_reads();  // the counter's rate is known by now
      if (i % kCallsPerUs == 0) {
        uint64_t& now = test::test_clock().now;
        ++now;
        if (c.late_us != kNever && now + kHostDeadlineLeadUs >= due + static_cast<uint64_t>(c.late_us))
          host_deadline_poll_for_tests();
      }
      ASSERT_EQ(sys(47), 1);  // GetThreadId: the main thread
      if (vsync_frame() != frame) {
        worst_late = std::max(worst_late, test::test_clock().now - due);
        frame = vsync_frame();
        due = next_vsync_due_us();
        ++ticks;
      }
    }
    const uint64_t looks = g_counter_reads - looks_before;
    const uint64_t reads = host_time_fast_reads() - reads_before;
    host_time_set_counter_for_tests(nullptr);
    host_deadline_manual_for_tests(false);
    EXPECT_EQ(ticks, kCalls / kCallsPerUs / kPeriod);  // 50 ms of calls: 2 ticks
    EXPECT_LE(worst_late, c.bound_us);
    EXPECT_LE(worst_late, 1000u);
    EXPECT_LE(looks, c.max_looks);
    // Of the looks in the second 25,000 us, about one per 50 us reads the clock.
    EXPECT_LT(reads, 1000u);
  }
}

}  // namespace
}  // namespace gm3
