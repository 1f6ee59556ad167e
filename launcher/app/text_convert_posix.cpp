// UTF-8 <-> UTF-16 conversion written out (the Windows build asks the system instead;
// both refuse invalid input and a short buffer alike).
#include "launcher/app/text.h"

namespace gm3::launcher {

// Decodes one code point per pass, checks it, and writes it straight into the caller's buffer, in
// either direction. The zero terminator takes the same path as any character, so it is stored,
// counted and ends the loop. Earlier characters may already be written when a later one fails, so
// each failure clears the first unit again.
size_t utf8_to_wide(char16_t* dst, size_t capacity, const char* text) {
  if (capacity > 0) dst[0] = 0;
  if (!text) return 0;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  size_t n = 0;
  auto fail = [&]() -> size_t {
    if (capacity > 0) dst[0] = 0;
    return 0;
  };
  for (size_t i = 0;;) {
    uint32_t c = s[i];
    size_t extra = 0;
    uint32_t least = 0;
    if (c < 0x80) {
    } else if ((c & 0xE0) == 0xC0) {
      extra = 1, c &= 0x1F, least = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
      extra = 2, c &= 0x0F, least = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
      extra = 3, c &= 0x07, least = 0x10000;
    } else {
      // A continuation byte in lead position, or 0xF8 and above.
      return fail();
    }
    for (size_t k = 1; k <= extra; ++k) {
      // The terminator fails this test too, so a sequence cut short by the end of the text is
      // never read past it.
      if ((s[i + k] & 0xC0) != 0x80) return fail();
      c = (c << 6) | (s[i + k] & 0x3F);
    }
    // Refuses overlong forms (C0 80 gives 0, below its least of 0x80), values past Unicode's end
    // and encoded surrogates.
    if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return fail();
    i += 1 + extra;
    const size_t units = c >= 0x10000 ? 2 : 1;
    if (n + units > capacity) return fail();
    if (units == 2) {
      // U+1F3AE leaves 0xF3AE: the top ten bits give 0xD83C, the low ten 0xDFAE.
      dst[n++] = char16_t(0xD800 + ((c - 0x10000) >> 10));
      dst[n++] = char16_t(0xDC00 + ((c - 0x10000) & 0x3FF));
    } else {
      dst[n++] = char16_t(c);
    }
    if (c == 0) return n;
  }
}

size_t wide_to_utf8(char* dst, size_t capacity, const char16_t* text) {
  if (capacity > 0) dst[0] = 0;
  if (!text) return 0;
  size_t n = 0;
  for (size_t i = 0;;) {
    uint32_t c = text[i++];
    if (c >= 0xD800 && c <= 0xDBFF) {
      // At worst this is the terminator, which the range check refuses.
      const uint32_t low = text[i];
      if (low < 0xDC00 || low > 0xDFFF) {
        if (capacity > 0) dst[0] = 0;
        return 0;
      }
      ++i;
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
    } else if (c >= 0xDC00 && c <= 0xDFFF) {
      if (capacity > 0) dst[0] = 0;
      return 0;
    }
    unsigned char out[4];
    size_t len;
    if (c < 0x80) {
      out[0] = static_cast<unsigned char>(c), len = 1;
    } else if (c < 0x800) {
      out[0] = static_cast<unsigned char>(0xC0 | (c >> 6));
      out[1] = static_cast<unsigned char>(0x80 | (c & 0x3F)), len = 2;
    } else if (c < 0x10000) {
      out[0] = static_cast<unsigned char>(0xE0 | (c >> 12));
      out[1] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      out[2] = static_cast<unsigned char>(0x80 | (c & 0x3F)), len = 3;
    } else {
      out[0] = static_cast<unsigned char>(0xF0 | (c >> 18));
      out[1] = static_cast<unsigned char>(0x80 | ((c >> 12) & 0x3F));
      out[2] = static_cast<unsigned char>(0x80 | ((c >> 6) & 0x3F));
      out[3] = static_cast<unsigned char>(0x80 | (c & 0x3F)), len = 4;
    }
    // Tested for the whole sequence before any byte is stored.
    if (n + len > capacity) {
      if (capacity > 0) dst[0] = 0;
      return 0;
    }
    for (size_t k = 0; k < len; ++k) dst[n++] = static_cast<char>(out[k]);
    if (c == 0) return n;
  }
}

}  // namespace gm3::launcher
