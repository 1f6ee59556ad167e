// Private-profile (INI) access: one section of key=value lines. On Windows the system's
// private-profile functions; on Linux a reader and writer of the same format (a key rewritten
// in place, the file and the section created by the first write).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace gm3::launcher {

// The value of the key, or the default when the file, the section or the key is missing;
// cut to capacity - 1 units. Returns the units copied.
size_t profile_read_string(const char16_t* file, const char16_t* section, const char16_t* key,
                           const char16_t* fallback, char16_t* out, size_t capacity);
// The key's leading decimal number (an optional '-' and digits; anything else reads as 0),
// or the default when the key is missing or empty.
int32_t profile_read_int(const char16_t* file, const char16_t* section, const char16_t* key, int32_t fallback);
// Writes key=value into the section; false when the file could not be written.
bool profile_write_string(const char16_t* file, const char16_t* section, const char16_t* key,
                          const char16_t* value);

// A whole file of one section with these keys and values in order, as this build's writer
// makes a new file: on Windows UTF-16 after its byte-order mark, on Linux UTF-8; CRLF line ends.
std::string profile_file_bytes(const char16_t* section, const char16_t* const* keys, const char16_t* const* values,
                               size_t count);

// The number rule shared by both builds' profile_read_int.
int32_t profile_parse_int(const char16_t* text);

}  // namespace gm3::launcher
