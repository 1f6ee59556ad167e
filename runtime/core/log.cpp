#include "runtime/core/log.h"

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

LogState& state() {
  static LogState s;
  return s;
}

}  // namespace

void log_printf(const char* fmt, ...) {
  char text[kMessageBytes];
  va_list args;
  va_start(args, fmt);
  std::vsnprintf(text, sizeof text, fmt, args);
  va_end(args);

  LogState& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!s.opened) {
    s.opened = true;
    s.file = std::fopen(s.path.c_str(), "w");
  }
  uint32_t& count = s.repeats[text];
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

void log_once(LogOnce& once, const char* fmt, ...) {
  if (!once.first()) return;
  va_list args;
  va_start(args, fmt);
  const std::string text = format_cut(kMessageBytes, fmt, args);
  va_end(args);
  log_printf("%s", text.c_str());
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
