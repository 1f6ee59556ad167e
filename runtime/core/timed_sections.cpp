#include "runtime/core/timed_sections.h"

#include <atomic>
#include <bit>
#include <mutex>

#include "runtime/core/host_time.h"
#include "runtime/core/per_thread.h"

namespace gm3 {

// The section stack of one host thread. Times are of the cycle counter (host_cycles); the
// epoch is the counter's when `last` was taken (a counter changed by the tests since then
// makes the interval meaningless, and it is charged to nobody).
// Counts charged while the thread is inside its outermost section are held here and added to
// the process-wide sums when that section closes (one atomic add per section used, not one per
// change: a VU program's kicks switch between "VU" and "GS commands" thousands of times a frame).
struct TimedSectionStack {
  int32_t ids[32];
  int32_t depth = 0;
  uint32_t epoch = 0;
  uint64_t last = 0;
  uint32_t held_mask = 0;  // bit per section with held counts
  uint64_t held[static_cast<int>(TimedSection::kCount)] = {};
};

namespace {

constexpr int kMaxDepth = 32;
constexpr int kSections = static_cast<int>(TimedSection::kCount);
// The counter's rate is measured over spans of at least this much host time.
constexpr uint64_t kRateSpanUs = 50000;

// Counts charged since the last settling, per section (any thread).
std::atomic<uint64_t> g_counts[kSections];
std::atomic<uint32_t> g_epoch{1};
// The calling thread's stack.
inline TimedSectionStack& thread_stack() { return PerThread<TimedSectionStack>::get(); }

// The microsecond totals: counts are settled into them when read, at the counter's rate
// measured over the last span, so totals only grow and a rate that changes applies to the
// counts made at that rate.
struct Totals {
  std::mutex mutex;
  double us[kSections] = {};
  double rate = 0;  // counts per microsecond; 0 until measured
  uint64_t span_us = 0, span_count = 0;
  bool spanning = false;
};
Totals& totals() {
  static Totals t;
  return t;
}

// A new measurement of the rate for the counter now in use (exactly 1 for microseconds).
void restart_rate(Totals& t) {
  t.rate = host_cycles_are_us() ? 1.0 : 0.0;
  t.span_us = host_time_us();
  t.span_count = host_cycles();
  t.spanning = true;
}

void settle(Totals& t) {
  if (!t.spanning) restart_rate(t);
  if (!host_cycles_are_us()) {
    const uint64_t now_us = host_time_us(), now = host_cycles();
    if (now_us - t.span_us >= kRateSpanUs && now > t.span_count) {
      t.rate = static_cast<double>(now - t.span_count) / static_cast<double>(now_us - t.span_us);
      t.span_us = now_us;
      t.span_count = now;
    }
  }
  if (t.rate <= 0) return;  // the counts wait for the rate
  for (int id = 0; id < kSections; ++id) {
    const uint64_t c = g_counts[id].exchange(0, std::memory_order_relaxed);
    if (c != 0) t.us[id] += static_cast<double>(c) / t.rate;
  }
}

// The thread's held counts go to the process-wide sums.
void hand_over(TimedSectionStack& s) {
  for (uint32_t mask = s.held_mask; mask != 0; mask &= mask - 1) {
    const int id = std::countr_zero(mask);
    g_counts[id].fetch_add(s.held[id], std::memory_order_relaxed);
    s.held[id] = 0;
  }
  s.held_mask = 0;
}

// The tests change the clock or the counter: what was counted is settled in the old units,
// and counting starts over in the new ones. The changing thread's held counts are settled
// with the rest (another thread's, of the old units, are dropped at its next change).
void on_cycles_change(bool changed) {
  if (!changed) hand_over(thread_stack());
  Totals& t = totals();
  std::lock_guard<std::mutex> lock(t.mutex);
  if (!changed) {
    settle(t);
    for (auto& c : g_counts) c.store(0, std::memory_order_relaxed);  // no rate: cannot be known
    return;
  }
  g_epoch.fetch_add(1, std::memory_order_relaxed);
  restart_rate(t);
}

// Set up before main (and before any test changes the clock).
[[maybe_unused]] const bool g_listening = [] {
  host_cycles_set_change_listener(&on_cycles_change);
  std::lock_guard<std::mutex> lock(totals().mutex);
  restart_rate(totals());
  return true;
}();

// Charges the counts since the last change to the innermost open section, and marks now.
inline void charge_innermost(TimedSectionStack& s) {
  const uint64_t now = host_cycles();
  const uint32_t epoch = g_epoch.load(std::memory_order_relaxed);
  if (s.epoch != epoch) {
    for (uint64_t& c : s.held) c = 0;  // counts of a counter no longer in use
    s.held_mask = 0;
  } else if (s.depth >= 1 && s.depth <= kMaxDepth && now > s.last) {
    const int32_t id = s.ids[s.depth - 1];
    if (id >= 0 && id < kSections) {
      s.held[id] += now - s.last;
      s.held_mask |= 1u << id;
    }
  }
  s.last = now;
  s.epoch = epoch;
}

}  // namespace

TimedSectionStack* time_section_begin_on(TimedSection section) {
  TimedSectionStack& s = thread_stack();
  charge_innermost(s);
  if (s.depth < kMaxDepth) s.ids[s.depth] = static_cast<int32_t>(section);
  ++s.depth;
  return &s;
}

void time_section_end_on(TimedSectionStack* stack) {
  TimedSectionStack& s = *stack;
  charge_innermost(s);
  if (s.depth >= 1) --s.depth;
  if (s.depth == 0 && s.held_mask != 0) hand_over(s);
}

void time_section_begin(TimedSection section) { time_section_begin_on(section); }
void time_section_end() { time_section_end_on(&thread_stack()); }

const char* time_section_name(TimedSection section) {
  static const char* const kNames[] = {"present", "render", "sound CPU", "sound RPC wait", "sleep",
                                       "disc",    "audio out", "VU",     "GS commands"};
  const int id = static_cast<int>(section);
  if (id < 0 || id >= kSections) return "?";
  return kNames[id];
}

uint64_t time_section_total_us(TimedSection section) {
  const int id = static_cast<int>(section);
  if (id < 0 || id >= kSections) return 0;
  Totals& t = totals();
  std::lock_guard<std::mutex> lock(t.mutex);
  settle(t);
  return static_cast<uint64_t>(t.us[id]);
}

}  // namespace gm3
