#include "runtime/core/host_time.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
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
HostCyclesChangeFn g_cycles_listener = nullptr;

// What host_cycles() counts, kept in step with the tests' clock and counter.
enum class CycleSource : uint8_t { kProcessor, kTestCounter, kMicroseconds };
#ifdef GM3_HAS_CYCLE_COUNTER
CycleSource g_cycle_source = CycleSource::kProcessor;
#else
CycleSource g_cycle_source = CycleSource::kMicroseconds;
#endif
void update_cycle_source() {
  if (g_test_counter) g_cycle_source = CycleSource::kTestCounter;
  else if (g_test_source) g_cycle_source = CycleSource::kMicroseconds;
  else {
#ifdef GM3_HAS_CYCLE_COUNTER
    g_cycle_source = CycleSource::kProcessor;
#else
    g_cycle_source = CycleSource::kMicroseconds;
#endif
  }
}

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

// The real clock behind host_time_us, for any thread.
uint64_t real_us() {
  static const uint64_t base = steady_us();
  return steady_us() - base;
}

// The deadline watch. The helper thread and its state are made by the first deadline set
// with the real clock and never destroyed (the helper may still wait when the process
// ends). The flag and the watched deadline change together under the mutex (once the helper
// exists), so a helper that wakes for a deadline already replaced never raises the flag.
struct DeadlineWatch {
  std::mutex mutex;
  std::condition_variable wake;
  bool armed = false;     // the helper watches raise_at
  uint64_t raise_at = 0;  // microseconds of real_us
};
DeadlineWatch* g_watch = nullptr;
// A helper that finds this little left raises the flag rather than sleep again.
constexpr uint64_t kWakeSlackUs = 100;

// The tests' part of the helper (with a clock of their own).
bool g_manual = false;
bool g_manual_armed = false;
uint64_t g_manual_raise_at = 0;

uint64_t raise_time(uint64_t deadline_us, uint64_t lead_us) { return deadline_us > lead_us ? deadline_us - lead_us : 0; }

// The helper's lead on the real clock (host_deadline_lead_us), written by the helper.
constexpr uint64_t kLeadMarginUs = 50;
std::atomic<uint64_t> g_lead_us{kHostDeadlineLeadUs};

void watch_loop(DeadlineWatch* w) {
  std::unique_lock<std::mutex> lock(w->mutex);
  // The whole lead until the wakes show less.
  uint64_t late_record = (kHostDeadlineLeadUs - kLeadMarginUs) / 2;
  for (;;) {
    if (!w->armed) {
      w->wake.wait(lock);
      continue;
    }
    const uint64_t now = real_us();
    if (now + kWakeSlackUs >= w->raise_at) {
      host_time_detail::g_deadline_near.store(true, std::memory_order_relaxed);
      w->armed = false;
      continue;
    }
    const uint64_t target = w->raise_at;
    w->wake.wait_for(lock, std::chrono::microseconds(target - now));
    // A wait that ran to its time (not one a new deadline or a spurious wake ended early) tells
    // how late this helper wakes.
    const uint64_t woke = real_us();
    if (w->armed && w->raise_at == target && woke >= target) {
      late_record = host_time_detail::late_record_after_wake(late_record, woke - target);
      g_lead_us.store(host_time_detail::lead_for_late_record(late_record), std::memory_order_relaxed);
    }
  }
}

// The flag up and no deadline watched (until the next is set).
void drop_deadline() {
  g_manual_armed = false;
  std::unique_lock<std::mutex> lock;
  if (g_watch) {
    lock = std::unique_lock<std::mutex>(g_watch->mutex);
    g_watch->armed = false;
  }
  host_time_detail::g_deadline_near.store(true, std::memory_order_relaxed);
}

}  // namespace

namespace host_time_detail {
std::atomic<bool> g_deadline_near{true};
int32_t g_deadline_countdown = kHostDeadlineCheckCalls;
bool deadline_countdown_ended() {
  g_deadline_countdown = kHostDeadlineCheckCalls;
  return true;
}
uint64_t late_record_after_wake(uint64_t record_us, uint64_t late_us) {
  return std::max(late_us, record_us - record_us / 8);
}
uint64_t lead_for_late_record(uint64_t record_us) {
  const uint64_t capped = std::min(record_us, kHostDeadlineLeadUs);  // 2 x record + margin cannot wrap
  return std::clamp(2 * capped + kLeadMarginUs, kHostDeadlineMinLeadUs, kHostDeadlineLeadUs);
}
}  // namespace host_time_detail

uint64_t host_time_us() {
  if (g_test_source) return g_test_source();
  return real_us();
}

uint64_t host_deadline_lead_us() { return g_test_source ? kHostDeadlineLeadUs : g_lead_us.load(std::memory_order_relaxed); }

void host_deadline_set(uint64_t deadline_us) {
  const uint64_t raise_at = raise_time(deadline_us, host_deadline_lead_us());
  if (g_test_source) {
    if (!g_manual) return drop_deadline();
    g_manual_raise_at = raise_at;
    g_manual_armed = true;
    host_time_detail::g_deadline_near.store(false, std::memory_order_relaxed);
    return;
  }
  if (real_us() + kWakeSlackUs >= raise_at) return drop_deadline();
  if (!g_watch) {
    g_watch = new DeadlineWatch();
    std::thread(watch_loop, g_watch).detach();
  }
  {
    std::lock_guard<std::mutex> lock(g_watch->mutex);
    g_watch->armed = true;
    g_watch->raise_at = raise_at;
    host_time_detail::g_deadline_near.store(false, std::memory_order_relaxed);
  }
  g_watch->wake.notify_one();
}

void host_deadline_raise() { drop_deadline(); }

void host_deadline_manual_for_tests(bool manual) {
  g_manual = manual;
  drop_deadline();
}

void host_deadline_poll_for_tests() {
  if (!g_manual || !g_manual_armed || !g_test_source) return;
  if (g_test_source() + kWakeSlackUs >= g_manual_raise_at) {
    g_manual_armed = false;
    host_time_detail::g_deadline_near.store(true, std::memory_order_relaxed);
  }
}

void host_time_set_source_for_tests(HostClockFn source) {
  if (g_cycles_listener) g_cycles_listener(false);
  g_test_source = source;
  update_cycle_source();
  g_fast = FastClock();
  if (!source) g_manual = false;
  drop_deadline();
  if (g_cycles_listener) g_cycles_listener(true);
}

void host_time_set_counter_for_tests(HostCounterFn counter) {
  if (g_cycles_listener) g_cycles_listener(false);
  g_test_counter = counter;
  update_cycle_source();
  g_fast = FastClock();
  if (g_cycles_listener) g_cycles_listener(true);
}

uint64_t host_cycles() {
  switch (g_cycle_source) {
#ifdef GM3_HAS_CYCLE_COUNTER
    case CycleSource::kProcessor: return __rdtsc();
#endif
    case CycleSource::kTestCounter: return g_test_counter();
    default: return host_time_us();
  }
}

bool host_cycles_are_us() { return g_cycle_source == CycleSource::kMicroseconds; }

void host_cycles_set_change_listener(HostCyclesChangeFn listener) { g_cycles_listener = listener; }

uint64_t host_time_us_fast() {
  if (g_cycle_source == CycleSource::kMicroseconds) return host_time_us();
  const uint64_t tick = host_cycles();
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
