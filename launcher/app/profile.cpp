/*
 * Reads a text's leading decimal number, stopping at the first other character and clamping to the
 * 32-bit range.
 */
#include "launcher/app/profile.h"

namespace gm3::launcher {

int32_t profile_parse_int(const char16_t* text) {
  size_t i = 0;
  bool negative = false;
  if (text[i] == u'-' || text[i] == u'+') negative = text[i++] == u'-';
  int64_t value = 0;
  for (; text[i] >= u'0' && text[i] <= u'9'; ++i) {
    value = value * 10 + (text[i] - u'0');
    if (value > 0x80000000LL) value = 0x80000000LL;  // held at the edge of the 32-bit range
  }
  // The held 0x80000000 negates to exactly the lowest int32_t, so only positive values need the
  // cut below.
  if (negative) value = -value;
  if (value > 0x7FFFFFFF) value = 0x7FFFFFFF;
  return static_cast<int32_t>(value);
}

}  // namespace gm3::launcher
