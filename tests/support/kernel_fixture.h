// Fresh guest memory, fresh kernel tables and a test clock for every kernel test. The
// calling test body runs as guest thread 1 on the main context; guest code of a test is a
// set of native functions installed in the guest function table.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/core/dispatcher.h"
#include "runtime/core/host_time.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/startup.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"

namespace gm3::test {

// The test clock: a read returns `now` and then advances it by `step`; a sleep advances it
// by its microseconds and is recorded (in whole milliseconds and in microseconds).
struct TestClock {
  uint64_t now = 0;
  uint64_t step = 0;
  std::vector<uint32_t> sleeps;
  std::vector<uint32_t> sleeps_us;
};
TestClock& test_clock();
void install_test_clock(uint64_t start_us);
void remove_test_clock();

// Issues kernel call n on ctx as the SYSCALL of the game's wrapper does; returns v0.
int32_t guest_syscall(Ctx* ctx, int32_t n, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0);

// Writes a ThreadParam at addr and issues CreateThread; returns the id.
int32_t create_guest_thread(Ctx* ctx, uint32_t param_addr, uint32_t entry, int32_t priority,
                            uint32_t stack = 0x00800000, uint32_t stack_size = 0x4000, uint32_t gp = 0x0193F5F0);

// The log of the test, in a temporary folder.
class KernelTest : public GuestMemoryTest {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Installs the guest functions of the test.
  void install(std::vector<GuestFunction> rows) { install_guest_function_table(std::move(rows)); }

  alignas(16) Ctx main_ctx;
};

}  // namespace gm3::test
