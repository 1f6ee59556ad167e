// The launcher's reader of the user's disc image (ISO 9660, 2048-byte sectors): the primary
// volume descriptor and the whole directory tree as a flat table of files, and the checks
// that decide whether the image is the supported release. Each DiscImage is its own reader;
// nothing here writes to the image. Failures are one sentence for the user in the caller's
// buffer (UTF-8, cut to it).
#pragma once

#include <cstddef>
#include <cstdint>
#include <set>

#include "launcher/app/file_ops.h"

namespace gm3::launcher {

constexpr uint32_t kDiscSector = 2048;
constexpr int64_t kSmallestImage = 36864;
constexpr int kDeepestDirectory = 8;                 // levels below the root
constexpr uint32_t kLargestDirectory = 16777216;     // bytes of one directory extent
constexpr size_t kDiscPathBytes = 256;               // 255 and the terminator
constexpr size_t kDiscNameChars = 127;

// The supported release.
inline constexpr const char* kBootProgram = "SLUS_274.81";
inline constexpr const char* kSerial = "SLUS-27481";
constexpr int64_t kBootProgramSize = 1697604;

struct DiscImageEntry {
  char path[kDiscPathBytes];  // from the root, '/' between components, upper case, no version
  uint32_t first_sector;
  uint64_t size;
};

struct DiscImage {
  FileSlot handle;
  int64_t image_size = 0;
  char volume_id[33] = {};
  DiscImageEntry* files = nullptr;
  uint64_t count = 0, capacity = 0;
  // The walk's state: directory bytes still allowed, and the extents already walked.
  uint64_t walk_budget = 0;
  std::set<uint32_t> walked;
};

bool disc_image_open(DiscImage* image, const char16_t* path, char* error, size_t error_capacity);
bool disc_image_walk_directory(DiscImage* image, uint32_t extent, uint32_t length, const char* prefix, int depth);
const DiscImageEntry* disc_image_find_path(const DiscImage* image, const char* path);
const DiscImageEntry* disc_image_find_name(const DiscImage* image, const char* name);
bool disc_image_read_file(DiscImage* image, const DiscImageEntry* entry, void* buffer, size_t capacity,
                          size_t* length);
// Open and check; the summary on success, the sentence on failure. The image stays open.
bool validate_disc_image(DiscImage* image, const char16_t* path, char* summary, size_t summary_capacity,
                         char* error, size_t error_capacity);
bool validate_disc_image_file(const char16_t* path, char* summary, size_t summary_capacity, char* error,
                              size_t error_capacity);
void disc_image_close(DiscImage* image);

// True when a disc path may become part of a host path: every component is non-empty, not
// "." or "..", and holds no '\' or ':'.
bool disc_path_is_safe(const char* path);

}  // namespace gm3::launcher
