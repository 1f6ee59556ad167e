/*
 * Holds what the three kinds of save source share: the name rules, the growing lists of saves and
 * files, the reading of one file's bytes, and the working out of a save's title and status. A save
 * owns no files itself; it names a run of the source's one file list by first index and count. So
 * a save's files must be appended, one after another, before classify_save runs. That call reads
 * the icon.sys through read_save_file, which picks its way of reading by the source's kind and
 * uses the path or open file stored there.
 */
#include "launcher/saves/save_source.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "launcher/saves/card_image.h"

namespace gm3::launcher {

bool save_name_allowed(const char* name) {
  // The terminator is itself below 32, so this one test refuses an empty name along with a leading
  // control byte.
  if (!name || static_cast<unsigned char>(name[0]) < 32) return false;
  if ((name[0] == '.' && name[1] == 0) || (name[0] == '.' && name[1] == '.' && name[2] == 0)) return false;
  for (const char* p = name; *p; ++p) {
    // Unsigned, because where char is signed the bytes of a UTF-8 letter are negative and would
    // fail the test below 32.
    const unsigned char c = static_cast<unsigned char>(*p);
    if (c < 32) return false;
    switch (c) {
      case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|':
        return false;
      default:
        break;
    }
  }
  return true;
}

bool save_name_usable(const char* name) {
  if (!save_name_allowed(name)) return false;
  char16_t wide[64];
  return utf8_to_wide(wide, 64, name) != 0;
}

void copy_save_name(char* dst, const uint8_t* field) {
  size_t n = 0;
  // A name that fills all 32 bytes has no zero in the field; the count ends the loop then, and the
  // terminator goes to dst[32].
  for (; n < 32 && field[n]; ++n) dst[n] = static_cast<char>(field[n]);
  dst[n] = 0;
}

namespace {

// The record must not be an element of the same list: growing may move the list before the record
// is copied.
template <typename T>
bool append_record(T** list, uint64_t* count, uint64_t* capacity, const T& record) {
  if (*count == *capacity) {
    const uint64_t grown = *capacity ? *capacity * 2 : 16;
    // Caps a list at 2^40 bytes, and dividing instead of multiplying keeps the check itself from
    // overflowing.
    if (grown > (uint64_t(1) << 40) / sizeof(T)) return false;
    // Kept apart from *list until it is known to be good: a failed realloc leaves the old block
    // valid, and the list keeps its records and counts.
    void* p = std::realloc(*list, static_cast<size_t>(grown) * sizeof(T));
    if (!p) return false;
    *list = static_cast<T*>(p);
    *capacity = grown;
  }
  (*list)[(*count)++] = record;
  return true;
}

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

}  // namespace

bool append_save_record(SaveSource* source, const SaveRecord& record) {
  return append_record(&source->saves, &source->save_count, &source->save_capacity, record);
}

bool append_save_file(SaveSource* source, const SaveFileRecord& file) {
  return append_record(&source->files, &source->file_count, &source->file_capacity, file);
}

void reset_save_source(SaveSource* source) {
  close_file(&source->open_file);
  source->kind = 0;
  source->source_path[0] = 0;
  source->save_count = 0;
  source->file_count = 0;
  source->geometry = CardGeometry{};
}

// The folder of a folder card's save: the source folder itself when it is that save (it holds
// an icon.sys and carries the save's name), else the save's sub-folder of it.
static bool folder_card_save_folder(const SaveSource& source, const SaveRecord& save, char16_t* out) {
  char16_t name[64];
  if (!utf8_to_wide(name, 64, save.folder_name)) return false;
  char16_t icon[kPathCapacity];
  join_path(icon, kPathCapacity, source.source_path, u"icon.sys");
  // Both tests are needed: by the icon.sys alone, a source folder that holds one would stand in
  // for saves that lie in its sub-folders.
  if (is_file(icon) && compare_ascii_nocase(file_name_part(source.source_path), name) == 0) {
    copy_text(out, kPathCapacity, source.source_path);
  } else {
    join_path(out, kPathCapacity, source.source_path, name);
  }
  return true;
}

uint8_t* read_save_file(SaveSource* source, const SaveRecord& save, const SaveFileRecord& file, char* error,
                        size_t capacity) {
  // Checked before the size is narrowed to size_t, so neither the cast nor the size + 1 below can
  // wrap.
  if (file.size > kMaxSaveFileBytes) {
    copy_utf8(error, capacity, "A save file is unexpectedly large.");
    return nullptr;
  }
  const size_t size = static_cast<size_t>(file.size);
  auto* data = static_cast<uint8_t*>(std::malloc(size + 1));
  if (!data) {
    copy_utf8(error, capacity, "There is not enough memory to read the saves.");
    return nullptr;
  }
  data[size] = 0;
  bool ok = false;
  switch (source->kind) {
    case 1:
      // An empty file has no data to follow, so its first cluster is not looked at.
      ok = size == 0 || card_read_chain(source, file.first_cluster, size, data, ChainEnd::kAtLength);
      break;
    case 3:
      // Uses the handle kept open in the source and moves its position, so each read seeks first.
      ok = seek_to(&source->open_file, static_cast<int64_t>(file.psu_offset)) &&
           read_all(&source->open_file, data, size) == size;
      break;
    case 2: {
      char16_t folder[kPathCapacity], name[64], path[kPathCapacity];
      // Leaving the switch here keeps ok false, so a name that does not convert ends in the common
      // failure path, which frees the buffer.
      if (!folder_card_save_folder(*source, save, folder) || !utf8_to_wide(name, 64, file.name)) break;
      join_path(path, kPathCapacity, folder, name);
      FileSlot slot;
      // Exactly the size listed: a file that changed since it was listed is not read.
      ok = open_for_read(&slot, path) && file_size_of_handle(&slot) == static_cast<int64_t>(size) &&
           read_all(&slot, data, size) == size;
      close_file(&slot);
      break;
    }
    default:
      break;
  }
  if (!ok) {
    std::free(data);
    format_text(error, capacity, "%s could not be read from the source (it may be damaged).", file.name);
    return nullptr;
  }
  return data;
}

namespace {

// Maps the full-width forms to ASCII by their distance from the start of their run: 0x8262 is 2
// past 0x8260 and gives 'C'. A character without a counterpart here becomes '?'.
char shift_jis_to_ascii(uint16_t code) {
  if (code == 0x8140) return ' ';
  if (code >= 0x824F && code <= 0x8258) return static_cast<char>('0' + (code - 0x824F));
  if (code >= 0x8260 && code <= 0x8279) return static_cast<char>('A' + (code - 0x8260));
  if (code >= 0x8281 && code <= 0x829A) return static_cast<char>('a' + (code - 0x8281));
  switch (code) {
    case 0x8143: return ',';
    case 0x8144: return '.';
    case 0x8146: return ':';
    case 0x8149: return '!';
    case 0x815B: case 0x815D: case 0x817C: return '-';
    case 0x8169: return '(';
    case 0x816A: return ')';
    default: return '?';
  }
}

// Only the text is folded, so the word must be given in small letters.
bool contains_folded(const char* text, const char* word) {
  const size_t n = std::strlen(word);
  for (const char* p = text; *p; ++p) {
    size_t i = 0;
    for (; i < n && p[i]; ++i) {
      char c = p[i];
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
      if (c != word[i]) break;
    }
    if (i == n) return true;
  }
  return false;
}

// 260 is 192 + 68: a file of at least that size holds the whole title field, so classify_save can
// pass it on without a further check.
constexpr size_t kTitleField = 192, kTitleBytes = 68, kTitleChars = 94, kIconSysMinimum = 260;

}  // namespace

// The line break is a byte offset into the field, not a count of characters. With a break of 4,
// the bytes 82 60 82 61 82 62 give "AB C": the blank goes in when i reaches 4, before the third
// pair is read. No blank is added at the start or after another blank.
void icon_sys_title(const uint8_t* field, uint32_t line_break, char* out) {
  size_t written = 0;
  for (size_t i = 0; i < kTitleBytes && field[i] != 0 && written < kTitleChars;) {
    if (i == line_break && written > 0 && out[written - 1] != ' ') out[written++] = ' ';
    const uint8_t b = field[i];
    if (b < 0x80) {
      out[written++] = static_cast<char>(b);
      ++i;
      continue;
    }
    // A first byte in the field's last place has no second one; reading on would leave the field.
    if (i + 1 >= kTitleBytes) break;
    out[written++] = shift_jis_to_ascii(static_cast<uint16_t>(b << 8 | field[i + 1]));
    i += 2;
  }
  while (written > 0 && out[written - 1] == ' ') --written;
  out[written] = 0;
}

void classify_save(SaveSource* source, SaveRecord* save) {
  save->status = std::strncmp(save->folder_name, kReleaseSavePrefix, 12) == 0 ? kThisRelease : kOtherGame;
  save->title[0] = 0;
  save->total_bytes = 0;
  for (uint64_t i = 0; i < save->file_count; ++i) {
    // first_file is an index, so it stays right when the file list moves as it grows.
    const SaveFileRecord& file = source->files[save->first_file + i];
    save->total_bytes += file.size;
    if (std::strcmp(file.name, "icon.sys") != 0 || file.size < kIconSysMinimum) continue;
    char error[256];
    uint8_t* data = read_save_file(source, *save, file, error, sizeof error);
    // An icon.sys that cannot be read costs the save its title only; the sentence is dropped and
    // the sizes are still summed.
    if (!data) continue;
    if (std::memcmp(data, "PS2D", 4) == 0) icon_sys_title(data + kTitleField, le16(data + 6), save->title);
    std::free(data);
  }
  // Must follow the loop, which fills in the title. The two words are sought separately, so a line
  // break or other text may stand between them.
  if (save->status != kThisRelease && contains_folded(save->title, "graven") && contains_folded(save->title, "moor"))
    save->status = kOtherRegion;
}

SaveSource* new_save_source() { return new (std::nothrow) SaveSource(); }

void free_save_source(SaveSource* source) {
  if (!source) return;
  close_file(&source->open_file);
  std::free(source->saves);
  std::free(source->files);
  delete source;
}

uint64_t count_saves_with_status(const SaveSource& source, int32_t status) {
  uint64_t n = 0;
  for (uint64_t i = 0; i < source.save_count; ++i)
    if (source.saves[i].status == status) ++n;
  return n;
}

}  // namespace gm3::launcher
