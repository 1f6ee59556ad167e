// The record of one background job (installation or verification) shared by the window
// thread and the worker thread. The window writes the two paths before the worker starts and
// then only the cancel flag; the worker writes everything else. The single values are atomics
// (each has one writer; readers may see the previous value); the two texts are rewritten whole
// under a small lock, so the window always copies a complete sentence.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string>

#include "launcher/app/text.h"

namespace gm3::launcher {

// The room of a status line or a message a caller copies into a buffer of its own (the painter's
// progress line); the job keeps every text whole, however long (a list of files it names).
constexpr size_t kJobStatusBytes = 256;
constexpr size_t kJobMessageBytes = 512;

// The stages of an installation (verification uses 4 and 5).
enum JobStage : int32_t {
  kStageValidating = 0,
  kStageFreeSpace = 1,
  kStageExtracting = 2,
  kStagePreparing = 3,
  kStageVerifying = 4,
  kStageComplete = 5,
};
// The stage's name as the window shows it before " - " and the status line.
const char* job_stage_name(int32_t stage);

struct JobRecord {
  char16_t disc_image_path[kPathCapacity] = {};
  char16_t install_folder[kPathCapacity] = {};
  std::atomic<int32_t> cancel{0};
  std::atomic<int32_t> stage{0};
  std::atomic<double> progress{0.0};
  std::atomic<int32_t> done{0};
  std::atomic<int32_t> success{0};

  bool cancelled() const { return cancel.load(std::memory_order_relaxed) != 0; }
  void set_progress(double p) { progress.store(p, std::memory_order_relaxed); }
  void set_stage(int32_t s) { stage.store(s, std::memory_order_relaxed); }

  // The worker's texts: formatted (UTF-8) and stored whole.
  void set_status(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;
  void set_message(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;
  // Consistent copies for the window (and the tests): whole, or cut to a buffer's room.
  std::string status_text() const;
  std::string message_text() const;
  void copy_status(char* out, size_t capacity) const;
  void copy_message(char* out, size_t capacity) const;
  bool has_message() const;

 private:
  mutable std::mutex text_lock_;
  std::string status_line_;
  std::string message_;
};

}  // namespace gm3::launcher
