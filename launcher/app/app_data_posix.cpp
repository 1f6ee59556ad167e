// The per-user settings folder on Linux: $XDG_CONFIG_HOME, else $HOME/.config.
#include <cstdlib>

#include "launcher/app/settings.h"

namespace gm3::launcher {

bool app_data_folder(char16_t* out, size_t capacity) {
  if (capacity == 0) return false;
  out[0] = 0;
  // Only an absolute path counts: XDG_CONFIG_HOME=conf falls through to HOME, and a relative HOME
  // leaves out empty, so the result is false. An absolute XDG_CONFIG_HOME that fails to convert
  // does not fall back.
  if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && xdg[0] == '/') {
    utf8_to_wide(out, capacity, xdg);
  } else if (const char* home = std::getenv("HOME"); home && home[0] == '/') {
    char16_t h[kPathCapacity];
    if (utf8_to_wide(h, kPathCapacity, home)) join_path(out, capacity, h, u".config");
  }
  return out[0] != 0;
}

}  // namespace gm3::launcher
