// The runtime's one time source: microseconds of monotonic host time since first use,
// and the host thread's sleep in whole milliseconds.
#pragma once

#include <cstdint>

namespace gm3 {

uint64_t host_time_us();

// Tests replace the clock with their own (null restores the real one).
using HostClockFn = uint64_t (*)();
void host_time_set_source_for_tests(HostClockFn source);

// Sleeps the calling host thread for whole milliseconds (0 only yields).
void host_sleep_ms(uint32_t ms);
// Sleeps the calling host thread for microseconds (as fine as the host allows).
void host_sleep_us(uint32_t us);
// Tests replace the sleep with their own, which usually advances their clock (null restores);
// both sleeps call it with their time in microseconds.
using HostSleepFn = void (*)(uint32_t us);
void host_sleep_set_for_tests(HostSleepFn sleep);

}  // namespace gm3
