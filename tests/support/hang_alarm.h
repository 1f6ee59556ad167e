// For the tests of walks and waits that once hung: an alarm that ends the test program with a
// message when the test has not come back within a generous time, so that a hang fails its test
// rather than holding the run. It is cancelled when it goes out of scope.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace gm3::test {

class HangAlarm {
 public:
  HangAlarm(std::chrono::seconds limit, const char* what)
      : thread_([this, limit, what] {
          std::unique_lock<std::mutex> lock(mutex_);
          if (!done_cv_.wait_for(lock, limit, [this] { return done_; })) {
            std::fprintf(stderr, "HangAlarm: %s did not return within %lld s\n", what, static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::abort();
          }
        }) {}
  explicit HangAlarm(const char* what) : HangAlarm(std::chrono::seconds(60), what) {}
  explicit HangAlarm(int seconds) : HangAlarm(std::chrono::seconds(seconds), "the test") {}
  ~HangAlarm() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    done_cv_.notify_all();
    thread_.join();
  }
  HangAlarm(const HangAlarm&) = delete;
  HangAlarm& operator=(const HangAlarm&) = delete;

 private:
  std::mutex mutex_;
  std::condition_variable done_cv_;
  bool done_ = false;
  std::thread thread_;  // last: started once the rest is made
};

}  // namespace gm3::test
