#include "launcher/saves/save_names.h"

#include <cstring>

namespace gm3::launcher {
namespace {

// One of Windows' device names (the part before the first dot, in any case): no folder holds
// a file of such a name.
bool device_name(const char* name) {
  char base[8] = {};
  size_t n = 0;
  for (; name[n] && name[n] != '.'; ++n) {
    if (n == sizeof base - 1) return false;
    const char c = name[n];
    base[n] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  static const char* const kDevices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$"};
  for (const char* d : kDevices) {
    if (std::strcmp(base, d) == 0) return true;
  }
  return n == 4 && (std::strncmp(base, "COM", 3) == 0 || std::strncmp(base, "LPT", 3) == 0) && base[3] >= '0' &&
         base[3] <= '9';
}

}  // namespace

bool stored_save_name(const char* name, char* out) {
  size_t n = std::strlen(name);
  while (n > 0 && (name[n - 1] == '.' || name[n - 1] == ' ')) --n;
  if (n == 0 || n >= 40) return false;
  std::memcpy(out, name, n);
  out[n] = 0;
  return !device_name(out);
}

}  // namespace gm3::launcher
