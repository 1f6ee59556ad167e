#include "runtime/core/host_time.h"

#include <chrono>
#include <thread>

namespace gm3 {
namespace {

HostClockFn g_test_source = nullptr;
HostSleepFn g_test_sleep = nullptr;

uint64_t steady_us() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

uint64_t host_time_us() {
  if (g_test_source) return g_test_source();
  static const uint64_t base = steady_us();
  return steady_us() - base;
}

void host_time_set_source_for_tests(HostClockFn source) { g_test_source = source; }

void host_sleep_ms(uint32_t ms) {
  if (g_test_sleep) return g_test_sleep(ms * 1000u);
  if (ms == 0) std::this_thread::yield();
  else std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

void host_sleep_us(uint32_t us) {
  if (g_test_sleep) return g_test_sleep(us);
  std::this_thread::sleep_for(std::chrono::microseconds(us));
}

void host_sleep_set_for_tests(HostSleepFn sleep) { g_test_sleep = sleep; }

}  // namespace gm3
