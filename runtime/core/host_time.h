// The runtime's one time source: microseconds of monotonic host time since first use,
// and the host thread's sleep in whole milliseconds.
#pragma once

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

// Tests replace the clock with their own (null restores the real one).
using HostClockFn = uint64_t (*)();
void host_time_set_source_for_tests(HostClockFn source);
// Tests replace the cycle counter of host_time_us_fast() too (null restores the processor's);
// with a clock of their own and no counter, host_time_us_fast() reads the clock every time.
using HostCounterFn = uint64_t (*)();
void host_time_set_counter_for_tests(HostCounterFn counter);

// Sleeps the calling host thread for whole milliseconds (0 only yields).
void host_sleep_ms(uint32_t ms);
// Sleeps the calling host thread for microseconds (as fine as the host allows).
void host_sleep_us(uint32_t us);
// Tests replace the sleep with their own, which usually advances their clock (null restores);
// both sleeps call it with their time in microseconds.
using HostSleepFn = void (*)(uint32_t us);
void host_sleep_set_for_tests(HostSleepFn sleep);

}  // namespace gm3
