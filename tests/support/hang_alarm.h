// For the tests of walks and waits that once hung: an alarm that ends the test program with a
// message when the test does not come back, so that a hang fails its test rather than holding
// the run. It is cancelled when it goes out of scope.
//
// It judges what load does not change, so that a busy machine never sets it off:
// - the processor time of the thread that set it (the test's own work) past the limit: a walk
//   or a wait that spins;
// - the processor time of the whole program (the drawing workers too) past the limit times the
//   machine's hardware threads: workers that spin;
// - the whole program at a standstill: less than a hundredth of the wall time of the last stall
//   window spent on any processor, a wait that blocks for ever. A program that works gets far
//   more than that even on a machine loaded many times over.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace gm3::test {

// Processor time in nanoseconds: of the whole program, and of a thread taken by
// hang_alarm_this_thread() (0 where the system does not tell).
struct HangAlarmThread;
int64_t hang_alarm_process_cpu_ns();
HangAlarmThread* hang_alarm_this_thread();
int64_t hang_alarm_thread_cpu_ns(const HangAlarmThread* thread);
void hang_alarm_release_thread(HangAlarmThread* thread);
// The calling thread's processor time in seconds, for a test that bounds its own work by what
// load does not change (0 where the system does not tell).
double this_thread_cpu_seconds();

class HangAlarm {
 public:
  // The wall time over which a program that spends (almost) no processor time counts as blocked.
  static constexpr std::chrono::seconds kStallWindow{60};

  HangAlarm(std::chrono::seconds limit, const char* what, std::chrono::milliseconds stall_window = kStallWindow);
  explicit HangAlarm(const char* what) : HangAlarm(std::chrono::seconds(60), what) {}
  explicit HangAlarm(int seconds) : HangAlarm(std::chrono::seconds(seconds), "the test") {}
  ~HangAlarm();
  HangAlarm(const HangAlarm&) = delete;
  HangAlarm& operator=(const HangAlarm&) = delete;

 private:
  void watch(std::chrono::seconds limit, const char* what, std::chrono::milliseconds stall_window);

  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  HangAlarmThread* test_thread_;
  std::thread thread_;  // last: started once the rest is made
};

}  // namespace gm3::test
