/*
 * Formats messages, cuts them to a fixed size and writes them to stderr and a log file, hiding a
 * text after its fifth showing. Single flags, linked groups of flags and keyed sets decide whether
 * a message is said at all, and what passes them ends in log_printf. One mutex guards the file and
 * the repeat table. A keyed set has its own mutex, with a small per-thread cache in front that an
 * era number keeps honest.
 */
#include "runtime/core/log.h"
#include "runtime/core/log_once.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <string>
#include <unordered_map>

namespace gm3 {
namespace {

constexpr size_t kMessageBytes = 2048;
constexpr size_t kMaxDistinctTexts = 20000;
constexpr unsigned kShownRepeats = 5;

struct LogState {
  std::mutex mutex;
  bool opened = false;
  FILE* file = nullptr;
  std::string path = "gm3_log.txt";
  std::unordered_map<std::string, uint32_t> repeats;
  ~LogState() {
    if (file) std::fclose(file);
  }
};

// Built on first use, so code that logs during static initialisation finds it ready.
LogState& state() {
  static LogState s;
  return s;
}

}  // namespace

void log_printf(const char* fmt, ...) {
  char text[kMessageBytes];
  va_list args;
  va_start(args, fmt);
  const int n = std::vsnprintf(text, sizeof text, fmt, args);
  // vsnprintf returns the untruncated length, so a 3000-character message gives n = 3000 and
  // length 2047, the characters really stored; a formatting error gives 0.
  va_end(args);
  // A message's own final newline is its end: the line is written with one newline either way.
  const size_t length = n < 0 ? 0 : std::min(static_cast<size_t>(n), sizeof text - 1);
  if (length > 0 && text[length - 1] == '\n') text[length - 1] = '\0';

  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.opened) {
    // Set before the open is tried, so a failed open is not repeated for each message; stderr
    // still gets them.
    s.opened = true;
    s.file = std::fopen(s.path.c_str(), "w");
  }
  uint32_t& count = s.repeats[text];
  // Copied out because clearing the table on the next line leaves the count reference dangling.
  // Clearing also lets hidden texts show again.
  const uint32_t before = count++;
  if (s.repeats.size() > kMaxDistinctTexts) s.repeats.clear();
  if (before >= kShownRepeats) return;
  const char* suffix = before == kShownRepeats - 1 ? "   (further repeats of this message are hidden)" : "";
  std::fprintf(stderr, "%s%s\n", text, suffix);
  if (s.file) {
    std::fprintf(s.file, "%s%s\n", text, suffix);
    std::fflush(s.file);
  }
}

LogOnceGroup::Member::Member(LogOnceGroup& group, LogOnce* flags, size_t count) : flags_(flags), count_(count) {
  Member* first = group.first_.load(std::memory_order_relaxed);
  do {
    // A failed exchange reloads first, so next_ is set again on each try. The release order
    // publishes the member's fields to the acquire load in reset().
    next_ = first;
  } while (!group.first_.compare_exchange_weak(first, this, std::memory_order_release, std::memory_order_relaxed));
}

void LogOnceGroup::reset() {
  for (Member* m = first_.load(std::memory_order_acquire); m != nullptr; m = m->next_)
    for (size_t i = 0; i < m->count_; ++i) m->flags_[i].reset();
}

void log_once(LogOnce& once, const char* fmt, ...) {
  if (!once.first()) return;
  va_list args;
  va_start(args, fmt);
  const std::string text = format_cut(kMessageBytes, fmt, args);
  va_end(args);
  // The finished text goes through "%s" so that a percent sign in it is not read as a format.
  log_printf("%s", text.c_str());
}

namespace {
std::string once_key(std::string_view who, std::string_view message) {
  // The zero byte keeps the pairs "ab","c" and "a","bc" from making the same key.
  std::string key(who);
  key += '\0';
  key += message;
  return key;
}

// Every set's era comes from one count, so that a set made where another was is not taken for it.
std::atomic<uint64_t> g_next_once_era{1};
uint64_t next_once_era() { return g_next_once_era.fetch_add(1, std::memory_order_relaxed); }

// The keys this thread last found said, with the era of the set they were found in.
struct SaidRecently {
  static constexpr size_t kKeys = 4;
  struct Key {
    // Eras are handed out from 1, so an unused slot matches no set.
    uint64_t era = 0;
    std::string who, message;
  };
  Key keys[kKeys];
  size_t next = 0;
  bool holds(uint64_t era, std::string_view who, std::string_view message) const {
    for (const Key& k : keys)
      if (k.era == era && k.who == who && k.message == message) return true;
    return false;
  }
  void keep(uint64_t era, std::string_view who, std::string_view message) {
    Key& k = keys[next];
    next = (next + 1) % kKeys;
    k.era = era;
    k.who.assign(who);
    k.message.assign(message);
  }
};
thread_local SaidRecently t_said_recently;
}  // namespace

LogOnceSet::LogOnceSet() : era_(next_once_era()) {}

bool LogOnceSet::first(std::string_view who, std::string_view message) {
  // A hit answers without the lock. Any forget() or reset() gives the set a new era, which makes
  // the entries cached by every thread miss.
  if (t_said_recently.holds(era_.load(std::memory_order_acquire), who, message)) return false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (!said_) said_ = std::make_unique<std::set<std::string>>();
  const bool fresh = said_->insert(once_key(who, message)).second;
  // Read under the lock, where eras change, so the cached key carries the era of the set contents
  // it was found in.
  t_said_recently.keep(era_.load(std::memory_order_relaxed), who, message);
  return fresh;
}

void LogOnceSet::say(std::string_view who, std::string_view text) {
  if (!first(who, text)) return;
  // The views need not end in a zero byte, so lengths are passed as int precisions, capped first
  // so the cast cannot overflow.
  const int w = static_cast<int>(std::min<size_t>(who.size(), kMessageBytes));
  const int t = static_cast<int>(std::min<size_t>(text.size(), kMessageBytes));
  if (who.empty()) log_printf("%.*s", t, text.data());
  else log_printf("%.*s: %.*s", w, who.data(), t, text.data());
}

void LogOnceSet::forget(std::string_view who, std::string_view message) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (said_) said_->erase(once_key(who, message));
  era_.store(next_once_era(), std::memory_order_release);
}

void LogOnceSet::reset() {
  std::lock_guard<std::mutex> lock(mutex_);
  said_.reset();
  era_.store(next_once_era(), std::memory_order_release);
}

void log_once(LogOnceSet& said, const char* who, const char* fmt, ...) {
  // The key is the format, not the finished text: the same who and format with other arguments
  // stays silent.
  if (!said.first(who, fmt)) return;
  va_list args;
  va_start(args, fmt);
  const std::string text = format_cut(kMessageBytes, fmt, args);
  va_end(args);
  if (*who == '\0') log_printf("%s", text.c_str());
  else log_printf("%s: %s", who, text.c_str());
}

std::string format_cut(size_t buffer_bytes, const char* fmt, va_list args) {
  std::string text(buffer_bytes, '\0');
  const int n = std::vsnprintf(text.data(), buffer_bytes, fmt, args);
  text.resize(n < 0 ? 0 : std::min(static_cast<size_t>(n), buffer_bytes - 1));
  return text;
}

void log_set_file_for_tests(const char* path) {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.file) std::fclose(s.file);
  s.file = nullptr;
  // The next message opens the new path, emptying any file already there.
  s.opened = false;
  s.path = path;
  s.repeats.clear();
}

size_t log_repeat_table_size() {
  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  return s.repeats.size();
}

}  // namespace gm3
