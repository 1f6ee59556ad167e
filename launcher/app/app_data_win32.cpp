// The roaming application-data folder (CSIDL_APPDATA).
#include <windows.h>
#include <shlobj.h>

#include "launcher/app/settings.h"

namespace gm3::launcher {

bool app_data_folder(char16_t* out, size_t capacity) {
  wchar_t path[MAX_PATH];
  // Both failures return with out unwritten, so a caller must go by the result before it reads the
  // buffer.
  if (capacity == 0 || FAILED(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path))) return false;
  // wchar_t has 16 bits on Windows, so the units carry over unchanged.
  copy_text(out, capacity, reinterpret_cast<const char16_t*>(path));
  return out[0] != 0;
}

}  // namespace gm3::launcher
