// launcher.ini through the system's private-profile functions.
#include <windows.h>

#include "launcher/app/profile.h"

#include "launcher/app/file_ops.h"
#include "launcher/app/text.h"

namespace gm3::launcher {
namespace {
const wchar_t* w(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
}  // namespace

size_t profile_read_string(const char16_t* file, const char16_t* section, const char16_t* key,
                           const char16_t* fallback, char16_t* out, size_t capacity) {
  if (capacity == 0) return 0;
  // The system reads into the buffer from the default when the buffer is the default.
  char16_t def[kPathCapacity];
  copy_text(def, kPathCapacity, fallback);
  return GetPrivateProfileStringW(w(section), w(key), w(def), reinterpret_cast<wchar_t*>(out),
                                  static_cast<DWORD>(capacity), w(file));
}

int32_t profile_read_int(const char16_t* file, const char16_t* section, const char16_t* key, int32_t fallback) {
  return static_cast<int32_t>(GetPrivateProfileIntW(w(section), w(key), fallback, w(file)));
}

bool profile_write_string(const char16_t* file, const char16_t* section, const char16_t* key,
                          const char16_t* value) {
  // A new file starts with the UTF-16 byte-order mark, so that the system writes it in
  // Unicode and paths outside the ANSI code page keep every character.
  if (!is_file(file)) {
    FileSlot slot;
    static const uint8_t kBom[2] = {0xFF, 0xFE};
    if (create_for_write(&slot, file)) {
      write_all(&slot, kBom, sizeof kBom);
      close_file(&slot);
    }
  }
  return WritePrivateProfileStringW(w(section), w(key), w(value), w(file)) != 0;
}

std::string profile_file_bytes(const char16_t* section, const char16_t* const* keys, const char16_t* const* values,
                               size_t count) {
  std::u16string text = std::u16string(u"[") + section + u"]\r\n";
  for (size_t k = 0; k < count; ++k) text += std::u16string(keys[k]) + u"=" + values[k] + u"\r\n";
  std::string bytes = "\xFF\xFE";  // the byte-order mark: the system reads the file as Unicode
  for (char16_t c : text) {
    bytes.push_back(static_cast<char>(c & 0xFF));
    bytes.push_back(static_cast<char>(c >> 8));
  }
  return bytes;
}

}  // namespace gm3::launcher
