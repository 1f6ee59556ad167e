// The runtime log: every message goes to stderr and to "gm3_log.txt".
#pragma once

#include <atomic>
#include <cstdarg>
#include <cstddef>
#include <string>

// printf-style format checking; MinGW builds use the C99 (gnu_printf) formatter.
#if defined(__MINGW32__)
#define GM3_PRINTF(f, a) __attribute__((format(gnu_printf, f, a)))
#else
#define GM3_PRINTF(f, a) __attribute__((format(printf, f, a)))
#endif

namespace gm3 {

// printf-style; one line per call (no trailing newline in the format). Each distinct
// text is written at most five times; the fifth time carries a note that further
// repeats are hidden. Callable from any thread.
void log_printf(const char* fmt, ...) GM3_PRINTF(1, 2);

// A message that is logged the first time only: `if (once.first()) log_printf(...)`. Of any
// number of callers, on any threads, exactly one is told it is the first, until reset() lets
// the message speak again (a new episode, or a test). Constant-initialised, so one at
// namespace scope or a function-local static needs no start-up order and no guard.
class LogOnce {
 public:
  constexpr LogOnce() = default;
  // A copy starts from the state of its source (so a record holding one can be reset by
  // assigning a fresh record).
  LogOnce(const LogOnce& other) : said_(other.said_.load(std::memory_order_relaxed)) {}
  LogOnce& operator=(const LogOnce& other) {
    said_.store(other.said_.load(std::memory_order_relaxed), std::memory_order_relaxed);
    return *this;
  }
  // A plain load first: once said, the common case, costs no locked exchange.
  bool first() {
    return !said_.load(std::memory_order_relaxed) && !said_.exchange(true, std::memory_order_relaxed);
  }
  void reset() { said_.store(false, std::memory_order_relaxed); }

 private:
  std::atomic<bool> said_{false};
};

// The messages said once (LogOnce) of one part of the system, gathered so that one reset lets
// every one of them speak again (a test). Constant-initialised, as LogOnce, so that flags of
// other files may join it as the program starts. Its flags join it as they are made, on any
// thread, and stay in it: a flag of a group lives as long as the group (one at namespace scope,
// or a function-local static).
class LogOnceGroup {
 public:
  constexpr LogOnceGroup() = default;
  LogOnceGroup(const LogOnceGroup&) = delete;
  LogOnceGroup& operator=(const LogOnceGroup&) = delete;
  // Every flag of the group speaks again.
  void reset();

  // `count` flags from `flags` that join `group` as this is made (a row of flags, one per bank
  // say, kept next to its member).
  class Member {
   public:
    Member(LogOnceGroup& group, LogOnce* flags, size_t count);
    Member(const Member&) = delete;
    Member& operator=(const Member&) = delete;

   private:
    friend class LogOnceGroup;
    LogOnce* flags_;
    size_t count_;
    Member* next_ = nullptr;
  };

 private:
  std::atomic<Member*> first_{nullptr};
};

// A LogOnce of a group.
class GroupLogOnce : public LogOnce {
 public:
  explicit GroupLogOnce(LogOnceGroup& group) : member_(group, this, 1) {}

 private:
  LogOnceGroup::Member member_;
};

// printf-style, as log_printf: the message is logged when `once` is first (see LogOnce).
void log_once(LogOnce& once, const char* fmt, ...) GM3_PRINTF(2, 3);

// printf-style formatting into a buffer of buffer_bytes (longer text is cut).
std::string format_cut(size_t buffer_bytes, const char* fmt, va_list args);

// For tests: where the log file goes and how many distinct texts the repeat table holds.
void log_set_file_for_tests(const char* path);
size_t log_repeat_table_size();

}  // namespace gm3
