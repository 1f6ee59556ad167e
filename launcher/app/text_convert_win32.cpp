// UTF-8 <-> UTF-16 through the system's code-page conversion (CP_UTF8). Invalid input and a
// short buffer both fail, as in the conversion of the other build.
#include <windows.h>

#include "launcher/app/text.h"

namespace gm3::launcher {

size_t utf8_to_wide(char16_t* dst, size_t capacity, const char* text) {
  if (capacity > 0) dst[0] = 0;
  if (!text || capacity == 0 || capacity > 0x7FFFFFFF) return 0;
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, text, -1,
                                    reinterpret_cast<wchar_t*>(dst), static_cast<int>(capacity));
  if (n <= 0) {
    dst[0] = 0;
    return 0;
  }
  return static_cast<size_t>(n);
}

size_t wide_to_utf8(char* dst, size_t capacity, const char16_t* text) {
  if (capacity > 0) dst[0] = 0;
  if (!text || capacity == 0 || capacity > 0x7FFFFFFF) return 0;
  const int n = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, reinterpret_cast<const wchar_t*>(text), -1,
                                    dst, static_cast<int>(capacity), nullptr, nullptr);
  if (n <= 0) {
    dst[0] = 0;
    return 0;
  }
  return static_cast<size_t>(n);
}

}  // namespace gm3::launcher
