// The runtime's one time source: microseconds of monotonic host time since first use,
// and the host thread's sleep in whole milliseconds.
#pragma once

#include <atomic>
#include <cstdint>

namespace gm3 {

uint64_t host_time_us();

// The same clock for the checks made on every system call (is the vsync tick due, must the
// IOP catch up): the processor's cycle counter decides when the clock is read again, so the
// value is at most kHostTimeFastStaleUs behind host_time_us() and never ahead of it. Before
// the counter's rate is known (the first 20 ms) every call reads the clock. For the guest's
// host thread only (its state is not shared between threads).
constexpr uint64_t kHostTimeFastStaleUs = 100;
uint64_t host_time_us_fast();
// Clock reads host_time_us_fast() has made (for tests and benchmarks).
uint64_t host_time_fast_reads();

// The runtime's one cycle counter, behind host_time_us_fast() and the timed sections: the
// processor's time-stamp counter where there is one; a counter of the tests' own when they
// set one; microseconds of host_time_us() with a clock of the tests' own and no counter of
// theirs, or on a host without a cycle counter. Its rate is not known here: each user learns
// it against host_time_us(). Any thread.
uint64_t host_cycles();
// Whether host_cycles() counts microseconds of host_time_us() (rate exactly 1).
bool host_cycles_are_us();
// Told when the tests change the clock or the counter: once before the change (false) and
// once after it (true), so that counts of the old source are settled in its own units.
// One listener (the timed sections).
using HostCyclesChangeFn = void (*)(bool changed);
void host_cycles_set_change_listener(HostCyclesChangeFn listener);

// The deadline watch, for a check made on every system call (is the vsync tick due) that
// must not read the clock each time: a helper host thread, started by the first deadline
// set, sleeps until its lead (at most kHostDeadlineLeadUs) before the deadline and raises a
// flag. The check
// is one load while the flag is down; as a safety net against a helper that wakes late, it
// asks for a clock read every kHostDeadlineCheckCalls checks too. While the flag is up
// every check asks; the flag stays up until the next deadline is set. With a clock of the
// tests' own the flag is always up (unless a test takes the helper's part, below).
#ifdef _WIN32
constexpr uint64_t kHostDeadlineLeadUs = 2000;  // waits end up to a timer period (1 ms) late
#else
constexpr uint64_t kHostDeadlineLeadUs = 1000;
#endif
constexpr int32_t kHostDeadlineCheckCalls = 256;
// The lead the helper keeps on the real clock follows how late its own waits end: twice the
// latest of its recent wakes past their time, and a margin, within kHostDeadlineMinLeadUs and
// kHostDeadlineLeadUs (the whole lead until its wakes have shown less). The record of the latest
// wake loses an eighth at each wake and takes any later one at once, so a helper that turns late
// gets its whole lead back after one late wake. The shorter the lead the fewer system calls
// read the clock: each one in the lead does. With a clock of the tests' own the lead is
// kHostDeadlineLeadUs.
constexpr uint64_t kHostDeadlineMinLeadUs = 200;
uint64_t host_deadline_lead_us();
// Sets the deadline (microseconds of host_time_us) and lowers the flag unless the deadline
// is already within the lead. For one thread only (the guest's host thread).
void host_deadline_set(uint64_t deadline_us);
// Raises the flag at once and drops the deadline (until the next one is set).
void host_deadline_raise();
namespace host_time_detail {
extern std::atomic<bool> g_deadline_near;
extern int32_t g_deadline_countdown;
bool deadline_countdown_ended();
// The helper's record of its latest wake after one more wake `late_us` past its time.
uint64_t late_record_after_wake(uint64_t record_us, uint64_t late_us);
// The lead for a record.
uint64_t lead_for_late_record(uint64_t record_us);
}  // namespace host_time_detail
// True when the caller must read the clock: the flag is up, or the countdown of checks ended.
inline bool host_deadline_check() {
  if (host_time_detail::g_deadline_near.load(std::memory_order_relaxed)) [[unlikely]]
    return true;
  if (--host_time_detail::g_deadline_countdown > 0) [[likely]]
    return false;
  return host_time_detail::deadline_countdown_ended();
}
// Whether the flag is up (for tests).
inline bool host_deadline_near() { return host_time_detail::g_deadline_near.load(std::memory_order_relaxed); }

// Tests replace the clock with their own (null restores the real one).
using HostClockFn = uint64_t (*)();
void host_time_set_source_for_tests(HostClockFn source);
// Tests replace the cycle counter of host_time_us_fast() too (null restores the processor's);
// with a clock of their own and no counter, host_time_us_fast() reads the clock every time.
// A counter of the tests' own is read once by every call of host_time_us_fast().
using HostCounterFn = uint64_t (*)();
void host_time_set_counter_for_tests(HostCounterFn counter);

// With a clock of their own, tests take the helper's part (true): the flag then goes up
// only when host_deadline_poll_for_tests() finds the test clock within the lead of the
// deadline. False (the default) keeps the flag up.
void host_deadline_manual_for_tests(bool manual);
void host_deadline_poll_for_tests();

// Sleeps the calling host thread for whole milliseconds (0 only yields).
void host_sleep_ms(uint32_t ms);
// Sleeps the calling host thread for microseconds (as fine as the host allows).
void host_sleep_us(uint32_t us);
// Tests replace the sleep with their own, which usually advances their clock (null restores);
// both sleeps call it with their time in microseconds.
using HostSleepFn = void (*)(uint32_t us);
void host_sleep_set_for_tests(HostSleepFn sleep);

}  // namespace gm3
