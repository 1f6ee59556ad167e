/*
 * Integer scaling, window sizing and option parsing, with no system calls. The window size is
 * scaled to the dpi with rounding first, then cut to the work area with truncating divisions.
 */
#include "launcher/app/startup.h"

#include "launcher/app/text.h"

namespace gm3::launcher {

int32_t mul_div(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return -1;
  const int64_t p = static_cast<int64_t>(a) * b;
  const bool negative = (p < 0) != (c < 0);
  const uint64_t up = p < 0 ? static_cast<uint64_t>(-p) : static_cast<uint64_t>(p);
  const uint64_t uc = c < 0 ? static_cast<uint64_t>(-static_cast<int64_t>(c)) : static_cast<uint64_t>(c);
  // Adding half the divisor to the magnitudes rounds halves away from zero: 5 / 2 gives (5 + 1) /
  // 2 = 3, and -5 / 2 gives -3.
  const uint64_t q = (up + uc / 2) / uc;
  return negative ? -static_cast<int32_t>(q) : static_cast<int32_t>(q);
}

void launcher_client_size(int32_t dpi, int32_t work_width, int32_t work_height, int32_t* width, int32_t* height) {
  int32_t w = mul_div(1280, dpi, 96), h = mul_div(720, dpi, 96);
  const int32_t limit_w = work_width * 92 / 100, limit_h = work_height * 88 / 100;
  if (w > limit_w && w > 0) {
    h = static_cast<int32_t>(static_cast<int64_t>(h) * limit_w / w);
    w = limit_w;
  }
  // Tests the height the width step left: at 96 dpi in a 1366 × 728 work area, 1280 × 720 becomes
  // 1256 × 706, then 1138 × 640.
  if (h > limit_h && h > 0) {
    w = static_cast<int32_t>(static_cast<int64_t>(w) * limit_h / h);
    h = limit_h;
  }
  *width = w;
  *height = h;
}

bool find_screenshot_prefix(int count, const char16_t* const* arguments, char16_t* prefix, size_t capacity,
                            bool* too_long) {
  *too_long = false;
  if (capacity) prefix[0] = 0;
  for (int i = 1; i <= count - 2; ++i) {
    const char16_t* a = arguments[i];
    if (!a) continue;
    const char16_t* option = u"--screenshot";
    size_t k = 0;
    while (a[k] && option[k] && a[k] == option[k]) ++k;
    if (a[k] != 0 || option[k] != 0) continue;
    const char16_t* next = arguments[i + 1] ? arguments[i + 1] : u"";
    size_t n = 0;
    while (next[n] && n <= kScreenshotPrefixUnits) ++n;
    // An overlong prefix still returns true, with prefix left empty, so too_long has to be checked
    // as well.
    if (n > kScreenshotPrefixUnits || n + 1 > capacity) {
      *too_long = true;
      return true;
    }
    copy_text(prefix, capacity, next);
    return true;
  }
  return false;
}

}  // namespace gm3::launcher
