#include <io.h>
#include <windows.h>

#include "runtime/core/disk_flush.h"
#include "runtime/core/host_path.h"

namespace gm3 {

bool host_flush_file_to_disk(std::FILE* f) {
  const intptr_t handle = _get_osfhandle(_fileno(f));
  if (handle == -1) return false;
  return FlushFileBuffers(reinterpret_cast<HANDLE>(handle)) != 0;
}

// MoveFileEx with MOVEFILE_WRITE_THROUGH returns only once the rename is on the disk.
bool host_flush_folder_to_disk(const std::string&) { return true; }

// The replacing kind of rename (a plain MoveFile refuses an existing name), returning once
// the new name is on the disk.
bool host_replace_file(const std::string& from, const std::string& to) {
  const std::wstring f = host_wide_path(from), t = host_wide_path(to);
  if (f.empty() || t.empty()) return false;
  return MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace gm3
