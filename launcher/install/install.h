// "Unpack Game": a verified copy of the user's disc image in the install folder, the disc's
// boot files and sound modules as plain files, and the install record gm3_install.ini, which is
// written last and only after the copy was read back and matched. Over an installed game the
// new files are all written and checked beside the old ones under their ".partial" names and
// replace them only then, through replace_files.h: the old files (the record first) are set
// aside, the new ones moved in (the record last), and a refused move puts every one back. A job
// stopped at any point leaves a journal by which the next start finishes or undoes it.
//
//   <install folder>\disc\Gravenmoor3_SLUS-27481.iso   the verified copy (".partial" while written)
//   <install folder>\data\SYSTEM.CNF, SLUS_274.81, IOPRP255.IMG, IOP\...
//   <install folder>\gm3_install.ini
//   <install folder>\gm3_install.journal                 only while a job replaces files
#pragma once

#include <cstdint>

#include "launcher/app/job.h"
#include "launcher/app/replace_files.h"
#include "launcher/install/disc_image.h"

namespace gm3::launcher {

inline constexpr const char16_t* kInstallRecordName = u"gm3_install.ini";
inline constexpr const char16_t* kDiscFolderName = u"disc";
inline constexpr const char16_t* kDataFolderName = u"data";
inline constexpr const char16_t* kInstalledImageName = u"Gravenmoor3_SLUS-27481.iso";
// The journal of a re-install's moves, while they are under way (replace_files.h).
inline constexpr const char16_t* kInstallJournalName = u"gm3_install.journal";
constexpr uint64_t kFreeSpaceMargin = 67108864;
constexpr uint64_t kLargestSoundFile = 4194303;

// One extracted file as the record lists it.
struct InstalledFile {
  char path[kDiscPathBytes];  // the disc path, '/' separators
  uint64_t size;
  uint32_t crc;
};

// The whole installation on the worker thread; the result is in the job record.
void run_install_job(JobRecord* job);
// Copies bytes [offset, offset + length) of the image into destination + ".partial", hashing
// each 4 MiB chunk before it is written, and flushes it to the disk; the caller moves it into
// place. On failure the ".partial" file is gone and the job's message says why (none when the
// job was cancelled: the caller says what was kept).
bool copy_image_range(JobRecord* job, DiscImage* image, uint64_t offset, uint64_t length,
                      const char16_t* destination, double progress_start, uint32_t* crc_out);

// A re-install that was stopped while it wrote its files or moved them into place: finished or
// undone from what its journal and the disk say, so that the folder holds one whole
// installation, the old or the new. Run at the launcher's start and before each job.
Recovery recover_interrupted_install(const char16_t* install_folder);
// What the install folder's journal, when one is left, says and what to do (empty: none).
void install_journal_sentence(const char16_t* install_folder, char* out, size_t capacity);

// Tests: the clock of the record's "installed=" line (seconds since 1970, UTC); null restores
// the real one.
void set_install_clock_for_tests(int64_t (*now)());

}  // namespace gm3::launcher
