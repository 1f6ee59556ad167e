#include <io.h>
#include <windows.h>

#include "runtime/core/disk_flush.h"

namespace gm3 {
namespace {

// The narrow paths of the C library's file calls are in the process's ANSI code page.
std::wstring widen(const std::string& text) {
  const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), n);
  wide.resize(static_cast<size_t>(n - 1));
  return wide;
}

}  // namespace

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
  const std::wstring f = widen(from), t = widen(to);
  if (f.empty() || t.empty()) return false;
  return MoveFileExW(f.c_str(), t.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace gm3
