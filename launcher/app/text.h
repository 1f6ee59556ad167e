// Bounded texts and paths of the launcher. Paths and window texts are UTF-16 code units
// (char16_t here, wchar_t at the Windows calls), held in fixed buffers whose capacity in
// units the caller passes (paths use kPathCapacity). Nothing here throws; a bounded result is
// always terminated inside its buffer and what does not fit is cut off. Only the whole texts of
// messages (format_whole) allocate.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string>

namespace gm3::launcher {

constexpr size_t kPathCapacity = 1024;

// Number of units before the terminator (0 for a null text).
size_t text_length(const char16_t* text);
// Copies at most capacity - 1 units and terminates; a null source gives an empty text;
// capacity 0 writes nothing. The destination may be the source itself.
void copy_text(char16_t* dst, size_t capacity, const char16_t* src);
// Appends at most capacity - 1 - length(dst) units; nothing when dst already fills it.
void append_text(char16_t* dst, size_t capacity, const char16_t* src);
// -1, 0 or 1, comparing unit by unit with only A-Z folded to a-z.
int compare_ascii_nocase(const char16_t* a, const char16_t* b);
// dst = folder, then one '\' unless the folder is empty or already ends in '/' or '\',
// then the name; all bounded. dst may be the folder's own buffer.
void join_path(char16_t* dst, size_t capacity, const char16_t* folder, const char16_t* name);
// The text after the last '/' or '\', or the whole path without one.
const char16_t* file_name_part(const char16_t* path);
// The path cut at its last separator (the separator removed); empty without one.
// "C:\" gives "C:". dst may be the path's own buffer.
void parent_folder(char16_t* dst, size_t capacity, const char16_t* path);
bool is_separator(char16_t c);

// UTF-8 <-> UTF-16 of the whole text with its terminator. Returns the units (bytes) written
// including the terminator; on failure (invalid input, or a buffer too small) the destination
// becomes empty (when it has room for the terminator) and 0 is returned.
size_t utf8_to_wide(char16_t* dst, size_t capacity, const char* text);
size_t wide_to_utf8(char* dst, size_t capacity, const char16_t* text);

// printf into a string that holds the whole text, however long (a message naming many files).
std::string format_whole(const char* format, va_list args);

// Bounded printf into a UTF-8 buffer: always terminated, cut to the buffer.
void format_text(char* dst, size_t capacity, const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 3, 4)))
#endif
    ;
// Bounded copy of a UTF-8 text.
void copy_utf8(char* dst, size_t capacity, const char* src);

}  // namespace gm3::launcher
