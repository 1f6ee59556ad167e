/*
 * Reads an ISO 9660 image into a flat table of files and decides from it whether the disc is the
 * supported release. disc_image_open reads the volume descriptor and starts the recursive walk
 * that fills the table; the find functions then scan that table, and disc_image_read_file uses an
 * entry's sector to fetch its bytes. validate_disc_image runs its checks over these and stops at
 * the first that fails, leaving one sentence in the error buffer. The file and the table belong to
 * the DiscImage until disc_image_close, also after a failure.
 */
#include "launcher/install/disc_image.h"

#include <cstdlib>
#include <cstring>

#include "launcher/app/text.h"

namespace gm3::launcher {
namespace {

// Joins single bytes, so it works at any alignment and on any host byte order.
uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

char upper(char c) { return (c >= 'a' && c <= 'z') ? char(c - 32) : c; }

// Both strings must end together: a mere prefix fails when its terminator meets a letter. Only
// ASCII letters are folded.
bool same_folded(const char* a, const char* b) {
  for (;; ++a, ++b) {
    if (upper(*a) != upper(*b)) return false;
    if (!*a) return true;
  }
}

bool add_entry(DiscImage* image, const char* path, uint32_t extent, uint64_t size) {
  // Capacity goes 16, 32, 64 and so on. Growing may move the table, so entry pointers taken
  // earlier must not be kept across an add.
  if (image->count == image->capacity) {
    const uint64_t grown = image->capacity ? image->capacity * 2 : 16;
    void* p = std::realloc(image->files, grown * sizeof(DiscImageEntry));
    // When realloc fails the old block is still held by image->files and is freed on close.
    if (!p) return false;  // the table cannot grow: the walk fails
    image->files = static_cast<DiscImageEntry*>(p);
    image->capacity = grown;
  }
  DiscImageEntry& e = image->files[image->count++];
  copy_utf8(e.path, sizeof e.path, path);
  e.first_sector = extent;
  e.size = size;
  return true;
}

}  // namespace

// The root is depth 0. A false result travels up through ok and ends the whole walk, while entries
// already added stay in the table until close.
bool disc_image_walk_directory(DiscImage* image, uint32_t extent, uint32_t length, const char* prefix, int depth) {
  if (depth > kDeepestDirectory || length > kLargestDirectory) return false;
  // The product needs 64 bits: extent 2,097,152 times 2048 is 4 GiB, which would wrap to 0 in 32.
  const uint64_t start = uint64_t(extent) * kDiscSector;
  if (start + length > static_cast<uint64_t>(image->image_size)) return false;
  if (length == 0) return true;
  // Each directory extent is walked once: records that point back at a parent or share a
  // directory add nothing more.
  if (!image->walked.insert(extent).second) return true;
  // Rounds up to whole sectors, so a length of 2049 reads 4096 bytes. This cannot pass the end of
  // the image, because disc_image_open admits only sizes that are multiples of 2048.
  const uint64_t bytes = (uint64_t(length) + kDiscSector - 1) / kDiscSector * kDiscSector;
  // Every directory's sectors are charged to a budget of the image's size: a tree of many
  // directories sharing each other's sectors cannot make the walk grow without end.
  if (bytes > image->walk_budget) return false;
  image->walk_budget -= bytes;
  auto* data = static_cast<uint8_t*>(std::malloc(bytes));
  if (!data) return false;
  bool ok = seek_to(&image->handle, static_cast<int64_t>(start)) && read_all(&image->handle, data, bytes) == bytes;
  for (uint32_t pos = 0; ok && pos < length;) {
    const uint32_t record = data[pos];
    // A zero length byte marks the unused rest of a sector, as records do not cross sector
    // borders. From position 2000 the walk goes on at 2048.
    if (record == 0) {
      pos = (pos / kDiscSector + 1) * kDiscSector;
      continue;
    }
    const uint8_t* r = data + pos;
    const uint32_t id_length = r[32];
    // A record has 33 fixed bytes before its identifier, which takes at least one more. Past this
    // check the identifier lies wholly inside the record and the buffer.
    if (record < 34 || pos + record > bytes || id_length + 33 > record) {
      ok = false;
      break;
    }
    // Moves on before the record is used, so the skip below cannot meet the same record again.
    pos += record;
    if (id_length == 1 && r[33] <= 1) continue;  // the directory itself and its parent
    char name[kDiscNameChars + 1];
    size_t n = 0;
    for (uint32_t i = 0; i < id_length && n < kDiscNameChars; ++i) {
      const char c = static_cast<char>(r[33 + i]);
      // The version is cut here and a trailing dot just after, so "slus_274.81.;1" becomes
      // "SLUS_274.81".
      if (c == ';') break;
      name[n++] = upper(c);
    }
    if (n > 0 && name[n - 1] == '.') --n;
    name[n] = 0;
    char path[kDiscPathBytes];
    // The root passes an empty prefix, which keeps a leading '/' out of the paths.
    format_text(path, sizeof path, "%s%s%s", prefix, prefix[0] ? "/" : "", name);
    // ISO 9660 stores these numbers in both byte orders, the little-endian half first.
    const uint32_t child = le32(r + 2), child_length = le32(r + 10);
    // Bit 1 of the flags marks a directory. The parent's buffer stays allocated during the
    // recursion, and the depth limit keeps that to nine buffers. A file's extent is not checked
    // against the image size here; disc_image_read_file and validate_disc_image do that.
    if (r[25] & 2)
      ok = disc_image_walk_directory(image, child, child_length, path, depth + 1);
    else
      ok = add_entry(image, path, child, child_length);
  }
  std::free(data);
  return ok;
}

bool disc_image_open(DiscImage* image, const char16_t* path, char* error, size_t error_capacity) {
  // Lets one DiscImage be opened again: the earlier file and table are released first.
  disc_image_close(image);
  if (!open_for_read(&image->handle, path)) {
    copy_utf8(error, error_capacity, "The file could not be opened. Check that it still exists and is not in use.");
    return false;
  }
  image->image_size = file_size_of_handle(&image->handle);
  uint8_t pvd[kDiscSector];
  const int64_t size = image->image_size;
  // The primary volume descriptor is in sector 16, at byte 32,768, and starts with type 1 and
  // "CD001". The sentence below is chosen by repeating the size tests in this order, so a failed
  // seek or read ends in the last one.
  if (size < kSmallestImage || size % kDiscSector != 0 || !seek_to(&image->handle, 16 * kDiscSector) ||
      read_all(&image->handle, pvd, sizeof pvd) != sizeof pvd || pvd[0] != 1 || std::memcmp(pvd + 1, "CD001", 5) != 0) {
    copy_utf8(error, error_capacity,
              size < kSmallestImage ? "This file is too small to be a PlayStation 2 disc image."
              : size % kDiscSector != 0
                  ? "This file does not use 2048-byte sectors. Raw/BIN dumps (2352 bytes per sector), CSO, CHD and "
                    "compressed images are not supported - please use a plain .iso dump of the disc."
                  : "No ISO 9660 file system was found. This does not look like a disc image.");
    return false;
  }
  // The volume name is a 32-byte field padded with spaces; the loop below strips them from the
  // end.
  std::memcpy(image->volume_id, pvd + 40, 32);
  image->volume_id[32] = 0;
  for (int i = 31; i >= 0 && image->volume_id[i] == ' '; --i) image->volume_id[i] = 0;
  image->walk_budget = static_cast<uint64_t>(size);
  // The root's directory record starts at byte 156 of the descriptor, which puts its extent at 156
  // + 2 and its length at 156 + 10. The budget must be set before this call, since every directory
  // is charged to it.
  const bool walked = disc_image_walk_directory(image, le32(pvd + 158), le32(pvd + 166), "", 0);
  image->walked.clear();
  if (walked && image->count > 0) return true;
  copy_utf8(error, error_capacity,
            walked ? "The disc image contains no files."
                   : "The disc's folder structure could not be read. The image may be damaged or incomplete.");
  return false;
}

// Returns the first match in walk order, or null. The pointer leads into the table and ends with
// disc_image_close or a reopening.
const DiscImageEntry* disc_image_find_path(const DiscImage* image, const char* path) {
  for (uint64_t i = 0; i < image->count; ++i)
    if (same_folded(image->files[i].path, path)) return &image->files[i];
  return nullptr;
}

// Compares only what follows the last '/'. Directories are not in the table, so their names are
// never found.
const DiscImageEntry* disc_image_find_name(const DiscImage* image, const char* name) {
  for (uint64_t i = 0; i < image->count; ++i) {
    const char* last = std::strrchr(image->files[i].path, '/');
    if (same_folded(last ? last + 1 : image->files[i].path, name)) return &image->files[i];
  }
  return nullptr;
}

bool disc_image_read_file(DiscImage* image, const DiscImageEntry* entry, void* buffer, size_t capacity,
                          size_t* length) {
  *length = 0;
  const uint64_t start = uint64_t(entry->first_sector) * kDiscSector;
  if (start + entry->size > static_cast<uint64_t>(image->image_size)) return false;
  if (!seek_to(&image->handle, static_cast<int64_t>(start))) return false;
  // A file larger than the buffer is cut and the call still succeeds, so length tells the caller
  // how much arrived.
  const size_t want = entry->size < capacity ? static_cast<size_t>(entry->size) : capacity;
  if (read_all(&image->handle, buffer, want) != want) return false;
  *length = want;
  return true;
}

bool validate_disc_image(DiscImage* image, const char16_t* path, char* summary, size_t summary_capacity,
                         char* error, size_t error_capacity) {
  // Done before the first check, so the summary is empty after every failure.
  if (summary_capacity > 0) summary[0] = 0;
  if (!disc_image_open(image, path, error, error_capacity)) return false;
  auto fail = [&](const char* sentence) {
    copy_utf8(error, error_capacity, sentence);
    return false;
  };
  const DiscImageEntry* cnf = disc_image_find_path(image, "SYSTEM.CNF");
  if (!cnf) return fail("This disc image has no SYSTEM.CNF, so it is not a PlayStation 2 game disc.");
  char text[1024] = {};
  size_t got = 0;
  // 1023 bytes leave room for the terminator that the string searches below rely on.
  if (!disc_image_read_file(image, cnf, text, 1023, &got)) return fail("SYSTEM.CNF could not be read. The disc image may be damaged.");
  text[got] = 0;
  const char* no_program = "SYSTEM.CNF does not name a PlayStation 2 program (it may be a PS1 or video disc).";
  const char* boot2 = std::strstr(text, "BOOT2");
  // The search starts at BOOT2, so a "cdrom0:" on an earlier line does not count. A PS1 disc's
  // "BOOT = cdrom:" fails already at BOOT2.
  const char* device = boot2 ? std::strstr(boot2, "cdrom0:") : nullptr;
  if (!device) return fail(no_program);
  const char* p = device + 7;
  while (*p == '/' || *p == '\\') ++p;
  char name[64];
  size_t n = 0;
  // Stops at the version, a blank, a line end or 63 characters: "SLUS_274.81;1" gives
  // "SLUS_274.81".
  for (; p[n] && p[n] != '\n' && p[n] != '\r' && p[n] != ' ' && p[n] != ';' && n < 63; ++n) name[n] = p[n];
  name[n] = 0;
  if (n == 0) return fail(no_program);
  char serial[64];
  size_t s = 0;
  // Makes the printed serial from the file name: "SLES_512.34" becomes "SLES-51234". It is never
  // longer than name, so the buffer of equal size holds it.
  for (size_t i = 0; name[i]; ++i)
    if (name[i] != '.') serial[s++] = name[i] == '_' ? '-' : name[i];
  serial[s] = 0;
  if (std::strcmp(name, kBootProgram) != 0) {
    format_text(error, error_capacity,
                "This is a different game or region (%s). Gravenmoor 3 Zidaroiled currently supports only the USA "
                "release of Gravenmoor 3 (%s).",
                serial, kSerial);
    return false;
  }
  const DiscImageEntry* boot = disc_image_find_path(image, kBootProgram);
  if (!boot) {
    format_text(error, error_capacity, "The game program %s is missing from the disc image.", kBootProgram);
    return false;
  }
  // 52 bytes are the whole header of a 32-bit ELF file.
  uint8_t header[52];
  // Byte 4 set to 1 means 32-bit and byte 18 set to 8 means MIPS. The magic is written as two
  // literals because the 'E' would otherwise be read as a further hexadecimal digit of \x7F.
  if (!disc_image_read_file(image, boot, header, sizeof header, &got) || got != sizeof header ||
      std::memcmp(header, "\x7F" "ELF", 4) != 0 || header[4] != 1 || header[18] != 8)
    return fail("The game program on this disc is not a valid PlayStation 2 executable. The image may be damaged.");
  if (boot->size != static_cast<uint64_t>(kBootProgramSize)) {
    format_text(error, error_capacity,
                "The game program is %llu bytes, but the supported USA version is %lld bytes. This may be a different "
                "revision, a demo, or a modified copy.",
                static_cast<unsigned long long>(boot->size), static_cast<long long>(kBootProgramSize));
    return false;
  }
  // Searched by name alone, so the modules count in whatever folder they are.
  if (!disc_image_find_name(image, "SNDDRV.IRX") || !disc_image_find_name(image, "LIBSD.IRX"))
    return fail("The disc image is missing the game's sound modules (IOP folder). It may be incomplete.");
  // The walk has checked only directories against the image size. A dump cut short can keep its
  // folders whole and lose file data, which shows here.
  for (uint64_t i = 0; i < image->count; ++i) {
    const DiscImageEntry& e = image->files[i];
    if (uint64_t(e.first_sector) * kDiscSector + e.size > static_cast<uint64_t>(image->image_size)) {
      format_text(error, error_capacity,
                  "The disc image is incomplete: %s ends past the end of the file. Please dump the disc again.", e.path);
      return false;
    }
  }
  // GB here means 1,000,000,000 bytes.
  format_text(summary, summary_capacity, "Gravenmoor 3 (USA) %s - %llu files, %.2f GB", serial,
              static_cast<unsigned long long>(image->count), static_cast<double>(image->image_size) / 1e9);
  return true;
}

bool validate_disc_image_file(const char16_t* path, char* summary, size_t summary_capacity, char* error,
                              size_t error_capacity) {
  DiscImage image;
  const bool ok = validate_disc_image(&image, path, summary, summary_capacity, error, error_capacity);
  // Runs on both outcomes, since a failed check leaves the image open.
  disc_image_close(&image);
  return ok;
}

// Resets what it frees, so a second call finds a null table and an empty count. Entry pointers
// from the find functions are invalid afterwards.
void disc_image_close(DiscImage* image) {
  close_file(&image->handle);
  std::free(image->files);
  image->files = nullptr;
  image->count = image->capacity = 0;
  image->walked.clear();
  image->image_size = 0;
  image->volume_id[0] = 0;
}

bool disc_path_is_safe(const char* path) {
  if (!path || !path[0]) return false;
  const char* component = path;
  for (const char* p = path;; ++p) {
    // The terminator ends a component just as '/' does, so "IOP/" fails on its empty last part. A
    // backslash or colon is refused because Windows reads them as a separator and a drive or
    // stream mark.
    if (*p == '/' || *p == 0) {
      const size_t n = static_cast<size_t>(p - component);
      if (n == 0 || (n == 1 && component[0] == '.') || (n == 2 && component[0] == '.' && component[1] == '.'))
        return false;
      if (*p == 0) return true;
      component = p + 1;
    } else if (*p == '\\' || *p == ':') {
      return false;
    }
  }
}

}  // namespace gm3::launcher
