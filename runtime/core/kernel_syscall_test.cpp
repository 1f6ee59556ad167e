// The system-call entry: fixed answers, masks, heap set-up, messages, traces and the exits.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "runtime/core/memory.h"
#include "tests/support/kernel_fixture.h"

namespace gm3 {
namespace {

using test::guest_syscall;

// Runs each call on the main thread's context, so registers a test sets in main_ctx beforehand are
// what the call sees.
class SyscallTest : public test::KernelTest {
 protected:
  int32_t sys(int32_t n, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0) {
    return guest_syscall(&main_ctx, n, a0, a1, a2, a3);
  }
};

TEST_F(SyscallTest, FixedAnswersAndNoOps) {
  struct Case {
    int32_t n;
    int32_t v0;
  };
  // A number and its negative reach the same case, since the switch works on the magnitude: 127
  // and -127 agree. Call 47 answers 1 because thread 1 is running.
  const Case cases[] = {{127, 0x2000000}, {-127, 0x2000000}, {122, 0x60000}, {118, -1}, {119, 1}, {120, 1},
                        {121, 1},         {63, 0},           {90, 0},       {91, 0},   {126, 0}, {116, 0},
                        {47, 1},          {6, -1},           {7, -1}};
  for (const Case& c : cases) {
    // Junk in both halves of v0 exposes a result that leaves the upper half unwritten.
    main_ctx.set_v0_64(0x1234567812345678ull);
    EXPECT_EQ(sys(c.n, 0x01900000), c.v0) << c.n;
    // Results are 32-bit values sign-extended to 64 bits.
    EXPECT_EQ(main_ctx.r64(kV0), static_cast<uint64_t>(static_cast<int64_t>(c.v0))) << c.n;
  }
}

TEST_F(SyscallTest, MainThreadAndHeapSetUp) {
  // Call 60 takes the entry address from t0, so it has to be set first.
  main_ctx.set_r32(kT0, 0x01810100);
  // A stack of 0xFFFFFFFF means the top of memory: 0x02000000 - 0x40000 = 0x01FC0000. The answer
  // adds the size back and subtracts 672, giving 0x01FFFD60.
  EXPECT_EQ(sys(60, 0x0193F5F0, 0xFFFFFFFFu, 0x40000), 0x01FFFD60);
  // A heap size of 0xFFFFFFFF ends the heap at thread 1's stack, so this depends on the call 60
  // above.
  EXPECT_EQ(sys(61, 0x01C8D780, 0xFFFFFFFFu), 0x01FC0000);
  EXPECT_EQ(sys(62), 0x01FC0000);
  EXPECT_EQ(sys(61, 0x01C8D780, 0x100000), 0x01D8D780);
  EXPECT_EQ(sys(60, 0x0193F5F0, 0x01000000, 0x1000), 0x01000000 + 0x1000 - 672);
  sys(48, 1, 0x00200000);
  EXPECT_EQ(mem_read32(0x00200004), 0x01810100u);  // entry
  EXPECT_EQ(mem_read32(0x00200008), 0x01000000u);  // stack
  EXPECT_EQ(mem_read32(0x00200010), 0x0193F5F0u);  // gp
}

TEST_F(SyscallTest, InterruptMasksReportWhetherTheBitChanged) {
  EXPECT_EQ(sys(20, 2), 1);
  EXPECT_EQ(sys(20, 2), 0);
  EXPECT_EQ(intc_mask(), 1u << 2);
  EXPECT_EQ(sys(21, 2 + 32), 1);  // the line is taken modulo 32
  EXPECT_EQ(sys(21, 2), 0);
  // Calls 22 and 23 work on a separate mask, so bit 4 starts clear here.
  EXPECT_EQ(sys(22, 4), 1);
  EXPECT_EQ(sys(22, 4), 0);
  EXPECT_EQ(sys(23, 4), 1);
  EXPECT_EQ(sys(23, 4), 0);
  EXPECT_EQ(sys(113, 0xFF00), 0);
  EXPECT_EQ(sys(112), 0xFF00);
}

TEST_F(SyscallTest, UnhandledNumbersAreLoggedAndAnsweredWithZero) {
  test::LogCapture log;
  main_ctx.pc = 0x01812340;
  EXPECT_EQ(sys(0x7B, 1, 2), 0);
  // The magnitude is logged in hex behind a minus sign, so -29 reads -0x1D.
  EXPECT_EQ(sys(-29, 3, 4), 0);
  EXPECT_EQ(sys(252), 0);
  EXPECT_EQ(sys(0), 0);
  EXPECT_EQ(log.count("unhandled syscall 0x7B at 01812340 (a0=00000001 a1=00000002)"), 1);
  EXPECT_EQ(log.count("unhandled syscall -0x1D at 01812340 (a0=00000003 a1=00000004)"), 1);
  EXPECT_EQ(log.count("unhandled syscall 0xFC at"), 1);
  EXPECT_EQ(log.count("unhandled syscall 0x0 at"), 1);
  EXPECT_EQ(log.count("SetGsCrt"), 0);
  sys(2, 1, 2, 0);
  sys(1);
  EXPECT_EQ(log.count("SetGsCrt interlace=1 mode=2 field=0"), 1);
  EXPECT_EQ(log.count("ResetEE"), 1);
}

TEST_F(SyscallTest, TraceLogsEveryCallBeforeItRuns) {
  test::LogCapture log;
  // The kernel holds a pointer to this option, so setting it takes effect from the next call.
  startup_options().trace_syscalls = true;
  sys(47, 0xA0, 0xA1);
  // Semaphore 300 is beyond the table and the call fails, yet its trace line still appears.
  sys(-67, 300);
  EXPECT_EQ(test::create_guest_thread(&main_ctx, 0x00200000, 0x00100000, 7, 0x00800000, 0x4000), 2);
  EXPECT_EQ(log.count("syscall 2F a0=000000A0 a1=000000A1 (thread 1)"), 1);
  EXPECT_EQ(log.count("syscall -43 a0=0000012C"), 1);
  EXPECT_EQ(log.count("syscall 20 a0=00200000"), 1);
  EXPECT_EQ(log.count("CreateThread 2 entry=00100000 prio=7 stack=00800000+4000"), 1);
}

TEST_F(SyscallTest, ExitEndsTheProcessWithTheGameStatus) {
  EXPECT_EXIT(sys(4, 3), ::testing::ExitedWithCode(3), "Exit\\(3\\)");
}

void restart_thread_two(Ctx* ctx) { guest_syscall(ctx, 34, 2); }
// Jumps to the thread-return address, which its ra holds.
void return_to_sentinel(Ctx* ctx) { call_guest_indirect(ctx, kThreadReturnSentinel); }

TEST_F(SyscallTest, ThreadRestartedInsideItsOwnExitEndsTheProcess) {
  // Thread 2 exits through the sentinel while every other thread sleeps; the VBLANK handler
  // starts it again while the kernel idles on its fiber.
  auto body = [this] {
    install({{0x00100000, &return_to_sentinel, "return_to_sentinel"}, {0x00100100, &restart_thread_two, "restart"}});
    test::test_clock().step = 1;
    test::create_guest_thread(&main_ctx, 0x00200000, 0x00100000, 5);
    sys(16, 2, 0x00100100, 0, 0);
    sys(20, 2);
    sys(34, 2);
    // With no wake-up stored, the main thread waits and thread 2 runs and exits. Once restarted,
    // thread 2 is both the best choice and still the current thread, so schedule returns into its
    // exit instead of switching.
    sys(50);
  };
  EXPECT_DEATH(body(), "FATAL: returned from ExitThread");
}

}  // namespace
}  // namespace gm3
