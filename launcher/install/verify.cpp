#include "launcher/install/verify.h"

#include <cstdlib>

#include "launcher/app/file_ops.h"
#include "runtime/core/crc32.h"

namespace gm3::launcher {

bool crc_file(JobRecord* job, const char16_t* path, uint64_t expected_size, double progress_start,
              double progress_end, uint32_t* crc_out) {
  FileSlot file;
  if (!open_for_read(&file, path) || file_size_of_handle(&file) != static_cast<int64_t>(expected_size)) {
    close_file(&file);
    return false;
  }
  auto* buffer = static_cast<uint8_t*>(std::malloc(kCopyChunk));
  uint32_t crc = 0;
  uint64_t done = 0;
  bool cancelled = false;
  while (buffer && done < expected_size) {
    if (job->cancelled()) {
      cancelled = true;
      break;
    }
    const uint64_t left = expected_size - done;
    const size_t want = left < kCopyChunk ? static_cast<size_t>(left) : kCopyChunk;
    const size_t got = read_all(&file, buffer, want);
    if (got == 0) break;
    crc = crc32_update(crc, buffer, got);
    done += got;
    job->set_progress(static_cast<double>(done) / static_cast<double>(expected_size) *
                          (progress_end - progress_start) + progress_start);
  }
  std::free(buffer);
  close_file(&file);
  *crc_out = crc;
  return !cancelled && done == expected_size;
}

}  // namespace gm3::launcher
