// Checking an installation: the record gm3_install.ini, the verify job that checks every
// recorded CRC-32 again, and the cheap status detection with the game-program search.
#pragma once

#include <cstdint>
#include <vector>

#include "launcher/app/job.h"
#include "launcher/install/install.h"

namespace gm3::launcher {

constexpr size_t kCopyChunk = size_t(4) << 20;

// The CRC-32 of a file that must be exactly expected_size bytes long, read in 4 MiB pieces with
// the job's progress moved from start to end; false when the file cannot be opened, has another
// size, ends early or the job is cancelled.
bool crc_file(JobRecord* job, const char16_t* path, uint64_t expected_size, double progress_start,
              double progress_end, uint32_t* crc_out);


constexpr int64_t kLargestInstallRecord = 1048576;

// gm3_install.ini as read.
struct InstallRecord {
  int64_t disc_size = -1;
  uint32_t disc_crc = 0;
  std::vector<InstalledFile> files;  // paths with their "data/" prefix
};

// What the window knows of the installation and the game program.
struct InstallStatus {
  uint8_t installed = 0;
  uint8_t game_program_found = 0;
  uint8_t image_set = 0;
  // A journal of an Unpack Game or a save import says the folder is part way, or cannot be
  // read: the game is not started, and the message says what is wrong and what to do.
  uint8_t part_way = 0;
  // The record, or a journal, is there but the system refused to read it: whether the game is
  // installed whole cannot be told, so it is neither offered to start nor called not installed.
  uint8_t read_refused = 0;
  char16_t disc_image_path[kPathCapacity] = {};
  char16_t game_program_path[kPathCapacity] = {};
  char16_t image_path[kPathCapacity] = {};
  std::string message;  // whole, however many files it names
  // Each job that is whole (every file old or new) but left a file that could not be deleted
  // yet, its journal among them: what and why, said with the status line (empty: none).
  std::string left_over;
};

// True for a valid record (format 1, this release's serial, a positive disc size); the file
// list is filled either way.
// read_failed (may be null): the record is there but the system refused to open or read it.
bool read_install_record(const char16_t* install_folder, InstallRecord* record, bool* read_failed = nullptr);
// The verify job: every CRC-32 of the record checked again.
void run_verify_job(JobRecord* job);
// The game program search and the installation check (sizes with size_check, else existence).
// A journal left by a stopped Unpack Game (an installation part way: not installed) or save
// import (the card folder part way) sets part_way, and its sentence is the message.
void detect_install_status(const char16_t* install_folder, const char16_t* launcher_folder,
                           const char16_t* runtime_exe, InstallStatus* status, bool size_check);

}  // namespace gm3::launcher
