// A loaded source of PS2 saves (a memory-card image, a folder card or one .psu file): its saves
// and their files, from which the user imports one into the game's memory-card folder.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/app/file_ops.h"
#include "launcher/app/text.h"

namespace gm3::launcher {

enum SaveStatus : int32_t {
  kOtherGame = 0,
  kThisRelease = 1,
  kOtherRegion = 2,  // this game from another region
};

struct SaveRecord {
  char folder_name[33];
  char title[99];
  int32_t status;
  uint64_t total_bytes;
  uint8_t time_stamp[8];  // reserved, second, minute, hour, day, month, 16-bit year
  uint64_t first_file;
  uint64_t file_count;
};

struct SaveFileRecord {
  char name[40];
  uint64_t size;
  uint64_t psu_offset;
  uint32_t first_cluster;
};

struct CardGeometry {
  uint32_t raw_page_size = 0;
  uint32_t page_size = 0;
  uint32_t pages_per_cluster = 0;
  uint32_t allocation_offset = 0;
  uint32_t cluster_limit = 0;
  uint32_t indirect_fat[32] = {};
};

struct SaveSource {
  int32_t kind = 0;  // 0 none, 1 card image, 2 folder card, 3 .psu
  char16_t source_path[kPathCapacity] = {};
  SaveRecord* saves = nullptr;
  uint64_t save_count = 0, save_capacity = 0;
  SaveFileRecord* files = nullptr;
  uint64_t file_count = 0, file_capacity = 0;
  FileSlot open_file;
  CardGeometry geometry;
};

// Limits of what a source may hold.
constexpr uint32_t kMinDirectoryEntries = 2;
constexpr uint32_t kMaxDirectoryEntries = 4096;
constexpr uint64_t kMaxSaveFileBytes = 67108864;
constexpr size_t kDirEntryBytes = 512;

// The directory entry of a card (and of a .psu): little-endian fields at these offsets.
constexpr size_t kDirMode = 0, kDirLength = 4, kDirFirstCluster = 16, kDirTime = 24, kDirName = 64;
constexpr uint16_t kModeExists = 0x8000, kModeFolder = 0x20, kModeFile = 0x10;

// The prefix of this release's save folders.
inline constexpr const char* kReleaseSavePrefix = "BASLUS-27481";

// The save-name rule for every folder and file name taken from a card, a .psu or a folder
// card: not empty, not "." or "..", no byte below 32 and none of " * / : < > ? \ |.
bool save_name_allowed(const char* name);

// A name that may become a host folder or file name: the save-name rule, and valid UTF-8.
bool save_name_usable(const char* name);
// Copies up to 32 characters of a 32-byte name field and terminates (dst holds 33 bytes).
void copy_save_name(char* dst, const uint8_t* field);

// Appends a record, doubling the list from 16; false when the list cannot grow.
bool append_save_record(SaveSource* source, const SaveRecord& record);
bool append_save_file(SaveSource* source, const SaveFileRecord& file);
// Back to kind 0: no saves, no files, file closed; the lists' memory is kept.
void reset_save_source(SaveSource* source);

// The file's bytes (one spare byte beyond its size), allocated with malloc; the caller frees
// them. Null with the sentence on failure (size 0 gives a buffer too).
uint8_t* read_save_file(SaveSource* source, const SaveRecord& save, const SaveFileRecord& file, char* error,
                        size_t capacity);
// The save's total bytes, title (from its icon.sys) and status.
void classify_save(SaveSource* source, SaveRecord* save);
// The title of an icon.sys: the 68 Shift-JIS bytes at offset 192 as ASCII, a blank at the
// line break, at most 94 characters, trailing blanks removed (out holds 99 bytes).
void icon_sys_title(const uint8_t* title_field, uint32_t line_break, char* out);

// A new, empty source; null when memory runs out.
SaveSource* new_save_source();
// Closes its file, frees its lists and the source itself; null is allowed.
void free_save_source(SaveSource* source);
// The number of saves with the status.
uint64_t count_saves_with_status(const SaveSource& source, int32_t status);

}  // namespace gm3::launcher
