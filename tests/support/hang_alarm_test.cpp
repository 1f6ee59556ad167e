#include "tests/support/hang_alarm.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace gm3::test {
namespace {

using namespace std::chrono_literals;

// Work the optimiser cannot drop.
void spin_for(std::chrono::steady_clock::duration how_long) {
  static std::atomic<uint64_t> sink{0};
  const auto end = std::chrono::steady_clock::now() + how_long;
  while (std::chrono::steady_clock::now() < end) sink.fetch_add(1, std::memory_order_relaxed);
}

TEST(HangAlarmDeathTest, ATestThatNeverReturnsFails) {
  // Spinning on its own thread.
  EXPECT_DEATH(
      {
        const HangAlarm alarm(1s, "a spinning walk");
        for (;;) spin_for(1s);
      },
      "HangAlarm: a spinning walk did not return: its thread spent the limit");
  // Blocked for ever: no processor time at all, found within the stall window.
  EXPECT_DEATH(
      {
        const HangAlarm alarm(1s, "a blocked wait", 500ms);
        std::mutex mutex;
        std::condition_variable never;
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) never.wait(lock);
      },
      "HangAlarm: a blocked wait did not return: the program stood still");
  // Workers spinning while the test's own thread waits for them.
  EXPECT_DEATH(
      {
        const HangAlarm alarm(1s, "spinning workers");
        std::vector<std::thread> workers;
        for (unsigned i = 0; i < std::max(1u, std::thread::hardware_concurrency()); ++i)
          workers.emplace_back([] {
            for (;;) spin_for(1s);
          });
        for (std::thread& w : workers) w.join();
      },
      "HangAlarm: spinning workers did not return: the program spent the limit");
}

TEST(HangAlarm, WorkAndShortWaitsWithinTheLimitsAreLeftAlone) {
  const HangAlarm alarm(5s, "work within the limits", 2s);
  spin_for(300ms);
  std::this_thread::sleep_for(300ms);  // waits shorter than the stall window
  spin_for(300ms);
}

}  // namespace
}  // namespace gm3::test
