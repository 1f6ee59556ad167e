// A save source loaded from a path for the launcher's save tests, with its lists freed at the
// end, and the bytes of one of its files.
#pragma once

#include <cstdlib>
#include <string>

#include "launcher/saves/save_import.h"
#include "tests/support/wide_text.h"

namespace gm3::test {

struct LoadedSource {
  launcher::SaveSource source;
  bool ok = false;
  std::string error;
  LoadedSource() = default;
  explicit LoadedSource(const std::string& path) { load(path); }
  ~LoadedSource() {
    launcher::close_file(&source.open_file);
    std::free(source.saves);
    std::free(source.files);
  }
  void load(const std::string& path) {
    char text[400] = {};
    ok = launcher::load_save_source(&source, wide(path).c_str(), text, sizeof text);
    error = text;
  }
  // The file's bytes, or "error: " and the reader's sentence.
  std::string file(uint64_t save, uint64_t index) {
    const launcher::SaveRecord& s = source.saves[save];
    const launcher::SaveFileRecord& f = source.files[s.first_file + index];
    char text[400] = {};
    uint8_t* data = launcher::read_save_file(&source, s, f, text, sizeof text);
    if (!data) return std::string("error: ") + text;
    std::string bytes(reinterpret_cast<char*>(data), static_cast<size_t>(f.size));
    std::free(data);
    return bytes;
  }
};

// Bytes that differ from position to position and from seed to seed.
inline std::string byte_pattern(size_t n, unsigned seed) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 2654435761u + seed) >> 13);
  return s;
}

}  // namespace gm3::test
