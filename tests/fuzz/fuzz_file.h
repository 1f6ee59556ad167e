// For the fuzz targets whose readers take a file name: one scratch folder per process
// and a file in it holding the current input.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace gm3::fuzz {

inline const std::string& scratch_folder() {
  static const std::string folder = [] {
    char name[] = "/tmp/gm3_fuzz_XXXXXX";
    const char* made = mkdtemp(name);
    return std::string(made ? made : "/tmp");
  }();
  return folder;
}

// Writes the bytes (after `prefix`) to a file of the scratch folder; returns its path.
inline std::string write_input(const char* name, const uint8_t* data, size_t size, const std::string& prefix = {}) {
  const std::string path = scratch_folder() + "/" + name;
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(prefix.data(), 1, prefix.size(), f);
    if (size) std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
  return path;
}

}  // namespace gm3::fuzz
