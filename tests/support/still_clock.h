// A host clock that stands still, and sleeps that take no time, for as long as one lives: no
// blank comes by the clock, so no fresh work share opens while the wait a test runs goes on.
#pragma once

#include <cstdint>

#include "runtime/core/host_time.h"

namespace gm3::test {

class StillHostClock {
 public:
  StillHostClock() {
    host_time_set_source_for_tests(&still);
    host_sleep_set_for_tests(&no_sleep);
  }
  ~StillHostClock() {
    host_time_set_source_for_tests(nullptr);
    host_sleep_set_for_tests(nullptr);
  }
  StillHostClock(const StillHostClock&) = delete;
  StillHostClock& operator=(const StillHostClock&) = delete;

 private:
  static uint64_t still() { return 0; }
  static void no_sleep(uint32_t) {}
};

}  // namespace gm3::test
