#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "runtime/core/wait_word.h"

namespace gm3 {
namespace {

using Clock = std::chrono::steady_clock;

TEST(WaitWordTest, AWordThatAlreadyChangedDoesNotSleep) {
  std::atomic<uint32_t> word{5};
  const auto t0 = Clock::now();
  wait_word_wait(&word, 4, 20000);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(10));
}

TEST(WaitWordTest, ASleeperNobodyWakesReturnsAfterItsTimeout) {
  std::atomic<uint32_t> word{0};
  const auto t0 = Clock::now();
  wait_word_wait(&word, 0, 30);
  EXPECT_LT(Clock::now() - t0, std::chrono::seconds(10));
}

// Sleepers with a timeout far beyond the test's: each must end because it was woken.
TEST(WaitWordTest, SleepersWakeWhenTheWordChanges) {
  for (const int count : {kWaitWordAll, 1}) {
    std::atomic<uint32_t> word{0};
    std::atomic<int> ended{0};
    std::vector<std::thread> sleepers;
    for (int k = 0; k < 4; ++k)
      sleepers.emplace_back([&] {
        while (word.load() == 0) wait_word_wait(&word, 0, 60000);
        ended.fetch_add(1);
      });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const auto t0 = Clock::now();
    word.store(1);
    // One at a time: each call wakes at least one sleeper still asleep.
    for (int k = 0; k < (count == 1 ? 4 : 1); ++k) wait_word_wake(&word, count);
    for (std::thread& t : sleepers) t.join();
    EXPECT_EQ(ended.load(), 4);
    EXPECT_LT(Clock::now() - t0, std::chrono::seconds(30)) << count;
  }
}

}  // namespace
}  // namespace gm3
