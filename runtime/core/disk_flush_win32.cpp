#include <io.h>
#include <windows.h>

#include "runtime/core/disk_flush.h"

namespace gm3 {

bool host_flush_file_to_disk(std::FILE* f) {
  const intptr_t handle = _get_osfhandle(_fileno(f));
  if (handle == -1) return false;
  return FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) != 0;
}

// MoveFileEx with MOVEFILE_WRITE_THROUGH returns only once the rename is on the disk.
bool host_flush_folder_to_disk(const std::string&) { return true; }

}  // namespace gm3
