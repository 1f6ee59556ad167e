#include "launcher/app/job.h"

#include <cstdarg>
#include <cstdio>

namespace gm3::launcher {

const char* job_stage_name(int32_t stage) {
  switch (stage) {
    case kStageValidating: return "Validating game disc";
    case kStageFreeSpace: return "Checking free space";
    case kStageExtracting: return "Extracting game assets";
    case kStagePreparing: return "Preparing native resources";
    case kStageVerifying: return "Verifying installation";
    case kStageComplete: return "Installation complete";
    default: return "";
  }
}

namespace {
void store(std::mutex& lock, char* field, size_t capacity, const char* format, va_list args) {
  char text[kJobMessageBytes];
  const int n = std::vsnprintf(text, capacity, format, args);
  if (n < 0) text[0] = 0;
  std::lock_guard<std::mutex> hold(lock);
  copy_utf8(field, capacity, text);
}
}  // namespace

void JobRecord::set_status(const char* format, ...) {
  va_list args;
  va_start(args, format);
  store(text_lock_, status_line_, kJobStatusBytes, format, args);
  va_end(args);
}

void JobRecord::set_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  store(text_lock_, message_, kJobMessageBytes, format, args);
  va_end(args);
}

void JobRecord::copy_status(char* out, size_t capacity) const {
  std::lock_guard<std::mutex> hold(text_lock_);
  copy_utf8(out, capacity, status_line_);
}

void JobRecord::copy_message(char* out, size_t capacity) const {
  std::lock_guard<std::mutex> hold(text_lock_);
  copy_utf8(out, capacity, message_);
}

bool JobRecord::has_message() const {
  std::lock_guard<std::mutex> hold(text_lock_);
  return message_[0] != 0;
}

}  // namespace gm3::launcher
