// A clock of a device shape's own, for waits that end at a vertical blank: a read moves it
// `read_us` on (16 us, or 1 us for a wait that polls many times a frame, whose spin point then
// sleeps to the blank as it does on the host) and a sleep its time on, so that every round of a
// wait and every blank that passes in it is processor time alone. Made, it starts just before
// the next blank is due; gone, the host's clock and sleep are back. A hook, given, runs at each
// sleep (what answers a wait there).
#pragma once

#include <cstdint>

#include "runtime/core/host_time.h"
#include "runtime/core/kernel.h"

namespace gm3::test {

class ShapeClock {
 public:
  explicit ShapeClock(void (*at_sleep)() = nullptr, uint64_t read_us = 16) {
    now_us() = next_vsync_due_us() - 1;
    step_us() = read_us;
    hook() = at_sleep;
    host_time_set_source_for_tests(&read);
    host_sleep_set_for_tests(&sleep);
  }
  ~ShapeClock() {
    host_time_set_source_for_tests(nullptr);
    host_sleep_set_for_tests(nullptr);
    hook() = nullptr;
  }
  ShapeClock(const ShapeClock&) = delete;
  ShapeClock& operator=(const ShapeClock&) = delete;

 private:
  static uint64_t& now_us() {
    static uint64_t now = 0;
    return now;
  }
  static uint64_t& step_us() {
    static uint64_t step = 16;
    return step;
  }
  static void (*&hook())() {
    static void (*at_sleep)() = nullptr;
    return at_sleep;
  }
  static uint64_t read() { return now_us() += step_us(); }
  static void sleep(uint32_t us) {
    now_us() += us;
    if (hook() != nullptr) hook()();
  }
};

}  // namespace gm3::test
