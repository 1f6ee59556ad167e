// Checking installed files against their recorded sizes and CRC-32 values.
#pragma once

#include <cstdint>

#include "launcher/app/job.h"

namespace gm3::launcher {

constexpr size_t kCopyChunk = size_t(4) << 20;

// The CRC-32 of a file that must be exactly expected_size bytes long, read in 4 MiB pieces with
// the job's progress moved from start to end; false when the file cannot be opened, has another
// size, ends early or the job is cancelled.
bool crc_file(JobRecord* job, const char16_t* path, uint64_t expected_size, double progress_start,
              double progress_end, uint32_t* crc_out);

}  // namespace gm3::launcher
