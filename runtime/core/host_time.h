// The runtime's one time source: microseconds of monotonic host time since first use.
#pragma once

#include <cstdint>

namespace gm3 {

uint64_t host_time_us();

// Tests replace the clock with their own (null restores the real one).
using HostClockFn = uint64_t (*)();
void host_time_set_source_for_tests(HostClockFn source);

}  // namespace gm3
