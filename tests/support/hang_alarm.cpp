/*
 * Ends the test program from a second thread once processor-time readings show a hang. The Win32
 * and POSIX halves implement the same four functions over an opaque thread record, and the code
 * below them is shared. The constructor takes that record on the calling thread and starts
 * watch(), which wakes at a fixed step and compares new readings with earlier ones. The destructor
 * sets done_, wakes the watcher and joins it.
 */
#include "tests/support/hang_alarm.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#else
#include <pthread.h>
#include <time.h>
#endif

namespace gm3::test {

#ifdef _WIN32
struct HangAlarmThread {
  HANDLE handle = nullptr;
};

namespace {
int64_t filetime_ns(const FILETIME& t) {
  // A FILETIME counts units of 100 ns in two 32-bit halves: high 1, low 0 is 4294967296 units,
  // about 429 s.
  return static_cast<int64_t>((uint64_t{t.dwHighDateTime} << 32) | t.dwLowDateTime) * 100;
}
}  // namespace

int64_t hang_alarm_process_cpu_ns() {
  FILETIME created, ended, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &ended, &kernel, &user)) return 0;
  return filetime_ns(kernel) + filetime_ns(user);
}

HangAlarmThread* hang_alarm_this_thread() {
  auto* thread = new HangAlarmThread;
  // GetCurrentThread() names whichever thread asks: the alarm's own thread needs a real handle.
  if (!DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &thread->handle,
                       THREAD_QUERY_LIMITED_INFORMATION, FALSE, 0))
    thread->handle = nullptr;
  // After a failed duplication the null handle makes each reading 0, so the limit on the thread's
  // own time cannot trip; the program-wide checks still run.
  return thread;
}

int64_t hang_alarm_thread_cpu_ns(const HangAlarmThread* thread) {
  FILETIME created, ended, kernel, user;
  if (thread->handle == nullptr || !GetThreadTimes(thread->handle, &created, &ended, &kernel, &user)) return 0;
  return filetime_ns(kernel) + filetime_ns(user);
}

void hang_alarm_release_thread(HangAlarmThread* thread) {
  if (thread->handle != nullptr) CloseHandle(thread->handle);
  delete thread;
}
#else
struct HangAlarmThread {
  clockid_t clock{};
  bool known = false;
};

namespace {
int64_t clock_ns(clockid_t clock) {
  timespec t{};
  if (clock_gettime(clock, &t) != 0) return 0;
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}
}  // namespace

int64_t hang_alarm_process_cpu_ns() { return clock_ns(CLOCK_PROCESS_CPUTIME_ID); }

HangAlarmThread* hang_alarm_this_thread() {
  auto* thread = new HangAlarmThread;
  // The clock id names this thread, so the alarm's thread can read it later.
  thread->known = pthread_getcpuclockid(pthread_self(), &thread->clock) == 0;
  return thread;
}

int64_t hang_alarm_thread_cpu_ns(const HangAlarmThread* thread) { return thread->known ? clock_ns(thread->clock) : 0; }

void hang_alarm_release_thread(HangAlarmThread* thread) { delete thread; }
#endif

double this_thread_cpu_seconds() {
  HangAlarmThread* thread = hang_alarm_this_thread();
  const int64_t ns = hang_alarm_thread_cpu_ns(thread);
  hang_alarm_release_thread(thread);
  return static_cast<double>(ns) / 1e9;
}

// The record must be taken here, on the test's thread: inside watch() it would name the alarm's
// own. The text behind `what` is not copied and must outlive the alarm.
HangAlarm::HangAlarm(std::chrono::seconds limit, const char* what, std::chrono::milliseconds stall_window)
    : test_thread_(hang_alarm_this_thread()),
      thread_([this, limit, what, stall_window] { watch(limit, what, stall_window); }) {}

HangAlarm::~HangAlarm() {
  {
    // Without the lock, the notify could fall between the watcher's check and its sleep, and the
    // join would wait out a step.
    std::lock_guard<std::mutex> lock(mutex_);
    done_ = true;
  }
  done_cv_.notify_all();
  thread_.join();
  // Only after the join, as watch() reads this record.
  hang_alarm_release_thread(test_thread_);
}

void HangAlarm::watch(std::chrono::seconds limit, const char* what, std::chrono::milliseconds stall_window) {
  using Clock = std::chrono::steady_clock;
  const int64_t limit_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(limit).count();
  // hardware_concurrency() may return 0, which would make the program's limit 0.
  const int64_t threads = std::max(1u, std::thread::hardware_concurrency());
  const int64_t stall_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(stall_window).count();
  const int64_t own_start = hang_alarm_thread_cpu_ns(test_thread_);
  const int64_t all_start = hang_alarm_process_cpu_ns();
  // Samples of the program's processor time over the last stall window, oldest first.
  std::deque<std::pair<Clock::time_point, int64_t>> samples{{Clock::now(), all_start}};
  // A 60 s window gives 3750 ms, cut to 1000; a 500 ms window gives 31 ms.
  const auto step = std::clamp<std::chrono::milliseconds>(stall_window / 16, std::chrono::milliseconds(10),
                                                          std::chrono::milliseconds(1000));
  const auto ring = [what, limit](const char* how, long long seconds) {
    std::fprintf(stderr, "HangAlarm: %s did not return: %s (%lld s; the limit is %lld s of processor time)\n", what,
                 how, seconds, static_cast<long long>(limit.count()));
    std::fflush(stderr);
    std::abort();
  };
  std::unique_lock<std::mutex> lock(mutex_);
  while (!done_cv_.wait_for(lock, step, [this] { return done_; })) {
    const Clock::time_point now = Clock::now();
    const int64_t own = hang_alarm_thread_cpu_ns(test_thread_) - own_start;
    const int64_t all = hang_alarm_process_cpu_ns();
    if (own > limit_ns) ring("its thread spent the limit of processor time", own / 1000000000);
    if (all - all_start > limit_ns * threads)
      ring("the program spent the limit of processor time on every hardware thread", (all - all_start) / 1000000000);
    samples.emplace_back(now, all);
    // Keeps as front the newest sample at least a window old: ages 2250, 2125, 2000 and 1875 ms
    // with a 2 s window leave 2000 in front.
    while (samples.size() > 2 && std::chrono::duration_cast<std::chrono::nanoseconds>(now - samples[1].first).count() >= stall_ns)
      samples.pop_front();
    const int64_t window_ns = std::chrono::duration_cast<std::chrono::nanoseconds>(now - samples.front().first).count();
    // Nothing is judged before a full window has passed; over 60 s, less than 0.6 s of processor
    // time counts as a standstill.
    if (window_ns >= stall_ns && (all - samples.front().second) * 100 < window_ns)
      ring("the program stood still, spending almost no processor time", window_ns / 1000000000);
  }
}

}  // namespace gm3::test
