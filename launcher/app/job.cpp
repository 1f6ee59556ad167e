/*
 * Keeps a job's status line and message readable while another thread replaces them. Setters
 * format through store, which swaps the finished text in under text_lock_, and readers copy it out
 * under the same lock. The lock covers one call, so a status and a message read in turn may come
 * from different moments.
 */
#include "launcher/app/job.h"

#include <cstdarg>
#include <cstdio>

#include "launcher/app/text.h"

namespace gm3::launcher {

// An unknown stage gives an empty string, never null, so the result can be printed unchecked.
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
// Formatting happens before the lock is taken, so readers wait only for the swap. The old text,
// now in the local, is freed after the lock is released.
void store(std::mutex& lock, std::string* field, const char* format, va_list args) {
  std::string text = format_whole(format, args);
  std::lock_guard<std::mutex> hold(lock);
  field->swap(text);
}
}  // namespace

void JobRecord::set_status(const char* format, ...) {
  va_list args;
  va_start(args, format);
  store(text_lock_, &status_line_, format, args);
  va_end(args);
}

void JobRecord::set_message(const char* format, ...) {
  va_list args;
  va_start(args, format);
  store(text_lock_, &message_, format, args);
  va_end(args);
}

// Returns a copy made while the lock is held; a reference would outlive it.
std::string JobRecord::status_text() const {
  std::lock_guard<std::mutex> hold(text_lock_);
  return status_line_;
}

std::string JobRecord::message_text() const {
  std::lock_guard<std::mutex> hold(text_lock_);
  return message_;
}

void JobRecord::copy_status(char* out, size_t capacity) const {
  std::lock_guard<std::mutex> hold(text_lock_);
  copy_utf8(out, capacity, status_line_.c_str());
}

void JobRecord::copy_message(char* out, size_t capacity) const {
  std::lock_guard<std::mutex> hold(text_lock_);
  copy_utf8(out, capacity, message_.c_str());
}

bool JobRecord::has_message() const {
  std::lock_guard<std::mutex> hold(text_lock_);
  return !message_.empty();
}

}  // namespace gm3::launcher
