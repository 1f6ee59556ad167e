// The arithmetic and the command-line rule of the launcher's start-up, apart from the system.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gm3::launcher {

// The system's MulDiv: a × b / c rounded to the nearest, halves away from zero; -1 for c = 0.
int32_t mul_div(int32_t a, int32_t b, int32_t c);

// The client size: 1280 × 720 at the dpi, shrunk (keeping the aspect) to 92 % of the work
// area's width and then to 88 % of its height.
void launcher_client_size(int32_t dpi, int32_t work_width, int32_t work_height, int32_t* width, int32_t* height);

// The --screenshot option: looked for in arguments 1 .. count - 2 only, exactly; the file prefix
// is the argument after it. False without the option, or when the prefix leaves no room for the
// five file names in a path (kScreenshotPrefixUnits).
constexpr size_t kScreenshotPrefixUnits = 1024 - 14;  // "_settings.png" and the terminator
bool find_screenshot_prefix(int count, const char16_t* const* arguments, char16_t* prefix, size_t capacity,
                            bool* too_long);

// "<prefix>_<tab>.png" for the five tabs.
inline constexpr const char16_t* kScreenshotTabNames[5] = {u"setup", u"settings", u"graphics", u"controls", u"about"};

}  // namespace gm3::launcher
