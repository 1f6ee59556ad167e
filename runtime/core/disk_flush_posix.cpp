/*
 * Durability rests on fsync here, of the stream's descriptor or of one opened briefly on the
 * folder.
 */
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include "runtime/core/disk_flush.h"

namespace gm3 {

bool host_flush_file_to_disk(std::FILE* f) { return ::fsync(::fileno(f)) == 0; }

bool host_flush_folder_to_disk(const std::string& folder) {
  // An empty name stands for the current directory, as open() fails on an empty path.
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

// rename() replaces an existing `to` atomically.
bool host_replace_file(const std::string& from, const std::string& to) { return ::rename(from.c_str(), to.c_str()) == 0; }

}  // namespace gm3
