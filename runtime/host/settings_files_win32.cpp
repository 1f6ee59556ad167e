#include <direct.h>
#include <windows.h>

#include "runtime/host/settings_files.h"

namespace gm3 {
namespace {

// The process's ANSI code page is what the narrow file calls use, so paths convert from it.
std::wstring widen(const std::string& text) {
  const int n = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), n);
  wide.resize(static_cast<size_t>(n - 1));
  return wide;
}

}  // namespace

char settings_path_separator() { return '\\'; }

void make_settings_folder(const std::string& path) { _mkdir(path.c_str()); }

bool replace_file_atomically(const std::string& from, const std::string& to) {
  return MoveFileExW(widen(from).c_str(), widen(to).c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace gm3
