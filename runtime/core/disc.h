// The game disc: an ISO 9660 image with 2048-byte sectors or a host folder holding the
// disc's files, indexed by normalised disc path, with sector reads and a small table of
// open files for the file-I/O replacements.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace gm3 {

constexpr uint32_t kDiscSectorBytes = 2048;
// Slots of the open-file table; 0-2 are never handed out.
constexpr int kDiscFileSlots = 64;
constexpr int kDiscFirstFileSlot = 3;
// Folder mode: the first file's pretend sector and the gap after each file.
constexpr uint32_t kFolderFirstSector = 1000;
constexpr uint32_t kFolderSectorGap = 16;

// One index entry.
struct DiscFile {
  std::string host_path;  // folder mode: the host file with the data; empty for an image
  uint32_t lsn = 0;       // first sector
  uint32_t size = 0;      // bytes
};

// The disc path in upper case with '\' separators, cut at its first ';', without one
// leading device prefix (CDROM0:, CDROM:, HOST0:, HOST:), beginning with '\'.
std::string disc_normalise_path(std::string_view path);

// Opens an image or a folder and builds the index; logs why it failed (see the table of
// messages in disc.cpp). Any disc open before is closed first.
bool disc_open(const std::string& path);
// Closes the disc: empty index, no image, every file slot free.
void disc_close();
bool disc_is_open();
size_t disc_file_count();

// Looks a disc path up; with hidden movies, paths containing "\MOVIE" are missing.
bool disc_find_file(std::string_view disc_path, uint32_t* lsn, uint32_t* size);
// The entry under an already normalised key, or null (no movie hiding).
const DiscFile* disc_index_entry(const std::string& normalised);

// Fills count x 2048 bytes at out; true when all of them came from the disc.
bool disc_read_sectors(uint32_t lsn, uint32_t count, uint8_t* out);

// The open-file table: slot number or -1; bytes read or -1; new position or -1.
int disc_open_file(std::string_view disc_path);
int64_t disc_file_read(int slot, uint8_t* out, uint32_t length);
int64_t disc_file_seek(int slot, int64_t offset, int whence);
void disc_close_file(int slot);

}  // namespace gm3
