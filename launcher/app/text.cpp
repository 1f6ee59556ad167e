/*
 * Bounded text and path helpers over buffers the caller owns. Capacities count units including the
 * terminator, and text that does not fit is cut without notice. The path functions build on the
 * copy and append functions, so they share those limits.
 */
#include "launcher/app/text.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace gm3::launcher {

size_t text_length(const char16_t* text) {
  size_t n = 0;
  if (text) while (text[n]) ++n;
  return n;
}

void copy_text(char16_t* dst, size_t capacity, const char16_t* src) {
  if (capacity == 0) return;
  size_t n = 0;
  if (src) {
    // Copying a buffer onto itself only trims it to the capacity, which lets the path functions
    // below work in place.
    if (src == dst) {
      n = text_length(dst);
      if (n > capacity - 1) n = capacity - 1;
    } else {
      for (; n + 1 < capacity && src[n]; ++n) dst[n] = src[n];
    }
  }
  dst[n] = 0;
}

void append_text(char16_t* dst, size_t capacity, const char16_t* src) {
  size_t n = text_length(dst);
  // A full buffer or a null source leaves dst unchanged; dst must already be terminated.
  if (n + 1 >= capacity || !src) return;
  for (size_t i = 0; n + 1 < capacity && src[i]; ++i) dst[n++] = src[i];
  dst[n] = 0;
}

// Only A to Z fold, so the comparison does not depend on the locale.
static char16_t fold(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }

int compare_ascii_nocase(const char16_t* a, const char16_t* b) {
  static const char16_t kEmpty[1] = {0};
  if (!a) a = kEmpty;
  if (!b) b = kEmpty;
  for (size_t i = 0;; ++i) {
    const char16_t x = fold(a[i]), y = fold(b[i]);
    if (x != y) return x < y ? -1 : 1;
    if (!x) return 0;
  }
}

bool is_separator(char16_t c) { return c == u'/' || c == u'\\'; }

void join_path(char16_t* dst, size_t capacity, const char16_t* folder, const char16_t* name) {
  if (capacity == 0) return;
  copy_text(dst, capacity, folder);
  const size_t n = text_length(dst);
  // An empty folder gets no separator, so the name stands alone instead of becoming a rooted path.
  if (n > 0 && !is_separator(dst[n - 1]) && n + 1 < capacity) {
    dst[n] = u'\\';
    dst[n + 1] = 0;
  }
  append_text(dst, capacity, name);
}

// Returns a pointer into path, not a copy; a path ending in a separator gives empty text.
const char16_t* file_name_part(const char16_t* path) {
  const char16_t* last = path;
  for (const char16_t* p = path; p && *p; ++p)
    if (is_separator(*p)) last = p + 1;
  return last;
}

void parent_folder(char16_t* dst, size_t capacity, const char16_t* path) {
  if (capacity == 0) return;
  copy_text(dst, capacity, path);
  size_t cut = 0;
  for (size_t i = 0; dst[i]; ++i)
    if (is_separator(dst[i])) cut = i + 1;
  // cut is one past the last separator, so 0 means none was found: "D:\dumps\gm3.iso" gives
  // "D:\dumps", "gm3.iso" gives empty text.
  dst[cut ? cut - 1 : 0] = 0;
}

void format_text(char* dst, size_t capacity, const char* format, ...) {
  if (capacity == 0) return;
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(dst, capacity, format, args);
  va_end(args);
  if (n < 0) dst[0] = 0;
}

void copy_utf8(char* dst, size_t capacity, const char* src) {
  if (capacity == 0) return;
  size_t n = 0;
  if (src && src != dst) {
    for (; n + 1 < capacity && src[n]; ++n) dst[n] = src[n];
  } else if (src == dst) {
    n = std::strlen(dst);
    if (n > capacity - 1) n = capacity - 1;
  }
  dst[n] = 0;
}

std::string format_whole(const char* format, va_list args) {
  va_list again;
  // The measuring call uses up args, so the second pass needs its own copy.
  va_copy(again, args);
  const int n = std::vsnprintf(nullptr, 0, format, args);
  std::string text;
  if (n > 0) {
    // The extra unit holds the terminator vsnprintf writes; the resize drops it again.
    text.assign(static_cast<size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    text.resize(static_cast<size_t>(n));
  }
  va_end(again);
  return text;
}

}  // namespace gm3::launcher
