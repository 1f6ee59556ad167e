#include "runtime/core/host_time.h"

#include <algorithm>
#include <chrono>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <x86intrin.h>
#define GM3_HAS_CYCLE_COUNTER 1
#endif

namespace gm3 {
namespace {

HostClockFn g_test_source = nullptr;
HostCounterFn g_test_counter = nullptr;
HostSleepFn g_test_sleep = nullptr;

// The fast clock's state: the last reading, the counter then, and the counter's rate
// measured from the first reading on.
struct FastClock {
  uint64_t last_us = 0, last_tick = 0, next_read_tick = 0;
  uint64_t base_us = 0, base_tick = 0;
  bool based = false;
  double ticks_per_us = 0;  // 0 until measured over kCalibrationUs
  uint64_t reads = 0;
};
FastClock g_fast;
constexpr uint64_t kCalibrationUs = 20000;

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

void host_time_set_source_for_tests(HostClockFn source) {
  g_test_source = source;
  g_fast = FastClock();
}

void host_time_set_counter_for_tests(HostCounterFn counter) {
  g_test_counter = counter;
  g_fast = FastClock();
}

uint64_t host_time_us_fast() {
  uint64_t tick;
  if (g_test_counter) {
    tick = g_test_counter();
  } else {
#ifdef GM3_HAS_CYCLE_COUNTER
    if (g_test_source) return g_test_source();
    tick = __rdtsc();
#else
    return host_time_us();
#endif
  }
  FastClock& f = g_fast;
  // A counter that went back (another core, a resumed machine) reads the clock as well.
  if (tick < f.next_read_tick && tick >= f.last_tick) return f.last_us;
  const uint64_t us = host_time_us();
  ++f.reads;
  if (!f.based) {
    f.base_us = us;
    f.base_tick = tick;
    f.based = true;
  } else if (us - f.base_us >= kCalibrationUs && tick > f.base_tick) {
    f.ticks_per_us = static_cast<double>(tick - f.base_tick) / static_cast<double>(us - f.base_us);
  }
  f.last_us = std::max(us, f.last_us);
  f.last_tick = tick;
  // Half the allowed staleness, so that a rate a little off still keeps within it.
  f.next_read_tick = f.ticks_per_us > 0 ? tick + static_cast<uint64_t>(f.ticks_per_us * (kHostTimeFastStaleUs / 2))
                                        : tick;
  return f.last_us;
}

uint64_t host_time_fast_reads() { return g_fast.reads; }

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
