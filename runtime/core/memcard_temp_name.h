// The name ending of the card's temporary files: a file opened for writing writes its new
// bytes to "<name>.<descriptor>" followed by this ending, beside the file, until its close.
// The card never lists, counts or opens an entry whose name ends so (in any case), and the
// save import of the launcher takes in no such name.
#pragma once

#include <cstddef>
#include <string_view>

namespace gm3 {

inline constexpr std::string_view kMcTempSuffix = ".gm3-new";

// True when the name ends in the temporary ending, letters in any case (a case-blind host
// sees one name).
inline bool mc_is_temp_name(std::string_view name) {
  if (name.size() < kMcTempSuffix.size()) return false;
  const std::string_view tail = name.substr(name.size() - kMcTempSuffix.size());
  for (size_t i = 0; i < tail.size(); ++i) {
    char c = tail[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != kMcTempSuffix[i]) return false;
  }
  return true;
}

}  // namespace gm3
