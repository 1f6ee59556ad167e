/*
 * Gives kernel tests a clock they control, helpers that issue guest system calls, and the set-up
 * and clean-up around each test. The clock is one object for the whole process, read and advanced
 * by the two hooks that install_test_clock puts in. SetUp prepares guest memory first, then the
 * clock, the kernel tables and the main thread; TearDown ends with guest memory.
 */
#include "tests/support/kernel_fixture.h"

#include <sstream>

#include "runtime/core/memory.h"

namespace gm3::test {

TestClock& test_clock() {
  static TestClock clock;
  return clock;
}

namespace {
uint64_t read_test_clock() {
  TestClock& c = test_clock();
  const uint64_t t = c.now;
  c.now += c.step;
  return t;
}
void test_sleep(uint32_t us) {
  TestClock& c = test_clock();
  // Whole milliseconds, rounded down: a sleep of 1500 is listed as 1 here and as 1500 below, and
  // one of 999 as 0.
  c.sleeps.push_back(us / 1000);
  c.sleeps_us.push_back(us);
  c.now += us;
}
}  // namespace

void install_test_clock(uint64_t start_us) {
  TestClock& c = test_clock();
  // Also sets step back to 0 and empties both sleep lists, so nothing of an earlier test shows.
  c = TestClock();
  c.now = start_us;
  host_time_set_source_for_tests(&read_test_clock);
  host_sleep_set_for_tests(&test_sleep);
}

void remove_test_clock() {
  host_time_set_source_for_tests(nullptr);
  host_sleep_set_for_tests(nullptr);
}

int32_t guest_syscall(Ctx* ctx, int32_t n, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3) {
  // The call number travels in v1 and the result comes back in v0.
  ctx->set_r32(kV1, static_cast<uint32_t>(n));
  ctx->set_a0(a0);
  ctx->set_a1(a1);
  ctx->set_a2(a2);
  ctx->set_a3(a3);
  ee_syscall(ctx);
  return ctx->v0_s32();
}

int32_t create_guest_thread(Ctx* ctx, uint32_t param_addr, uint32_t entry, int32_t priority, uint32_t stack,
                            uint32_t stack_size, uint32_t gp) {
  // Nine words, 36 bytes from param_addr: the entry lies at offset 4, the stack at 8 and the
  // priority at 20.
  const uint32_t words[9] = {0, entry, stack, stack_size, gp, static_cast<uint32_t>(priority), 0, 0, 0};
  for (int i = 0; i < 9; ++i) mem_write32(param_addr + 4 * i, words[i]);
  return guest_syscall(ctx, 32, param_addr);
}

void KernelTest::SetUp() {
  GuestMemoryTest::SetUp();
  install_test_clock(1000000);
  kernel_tables_init();
  main_ctx.clear();
  main_ctx.thread_id = 1;
  init_main_thread(&main_ctx);
  startup_options().trace_syscalls = false;
}

void KernelTest::TearDown() {
  startup_options().trace_syscalls = false;
  remove_test_clock();
  // Fresh kernel tables: no alarm or handler of this test fires in the tests after it.
  kernel_tables_init();
  install_guest_tables({});  // the program's own table again, for the tests that follow in this process
  GuestMemoryTest::TearDown();
}

}  // namespace gm3::test
