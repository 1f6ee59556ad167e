// UTF-8 <-> UTF-16 for the launcher's tests: its paths and texts are char16_t.
#pragma once

#include <filesystem>
#include <string>

#include "launcher/app/text.h"

namespace gm3::test {

inline std::u16string wide(const std::string& utf8) {
  std::u16string out(utf8.size() + 1, u'\0');
  const size_t n = launcher::utf8_to_wide(out.data(), out.size(), utf8.c_str());
  out.resize(n ? n - 1 : 0);
  return out;
}

inline std::string narrow(const char16_t* text) {
  std::string out(launcher::text_length(text) * 3 + 1, '\0');
  const size_t n = launcher::wide_to_utf8(out.data(), out.size(), text);
  out.resize(n ? n - 1 : 0);
  return out;
}
inline std::string narrow(const std::u16string& text) { return narrow(text.c_str()); }

// A launcher path as std::filesystem takes it on this host ('\\' is no separator on Linux).
inline std::filesystem::path host_path(const char16_t* path) {
  std::string p = narrow(path);
#ifndef _WIN32
  for (char& c : p)
    if (c == '\\') c = '/';
#endif
  return p;
}

}  // namespace gm3::test
