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

// The save-name rule for every folder and file name taken from a card, a .psu or a folder
// card: not empty, not "." or "..", no byte below 32 and none of " * / : < > ? \ |.
bool save_name_allowed(const char* name);

// A new, empty source; null when memory runs out.
SaveSource* new_save_source();
// Closes its file, frees its lists and the source itself; null is allowed.
void free_save_source(SaveSource* source);
// The number of saves with the status.
uint64_t count_saves_with_status(const SaveSource& source, int32_t status);

}  // namespace gm3::launcher
