// Names compared by the system, as its file systems compare them: ordinal, case ignored.
#include <windows.h>

#include <cstring>

#include "launcher/app/text.h"
#include "launcher/saves/save_names.h"

namespace gm3::launcher {

bool same_stored_name(const char* a, const char* b) {
  char16_t wa[64], wb[64];
  if (!utf8_to_wide(wa, 64, a) || !utf8_to_wide(wb, 64, b)) return std::strcmp(a, b) == 0;
  return CompareStringOrdinal(reinterpret_cast<const wchar_t*>(wa), -1, reinterpret_cast<const wchar_t*>(wb), -1,
                              TRUE) == CSTR_EQUAL;
}

}  // namespace gm3::launcher
