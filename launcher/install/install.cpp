#include "launcher/install/install.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "launcher/app/file_ops.h"
#include "launcher/app/text.h"
#include "launcher/install/verify.h"
#include "runtime/core/crc32.h"

namespace gm3::launcher {
namespace {

constexpr double kCopyEnd = 0.62;
const char* kCancelled = "Installation was cancelled. Nothing was changed on the original disc image.";
const char* kCancelledKept =
    "Installation was cancelled. Nothing was changed on the original disc image or on the installed game.";
// Added to a failure that came before the first move, when a game was installed.
const char* kKept = " The installed game was not changed.";
// Added to a failure between the moves, the one stretch where neither installation is whole.
const char* kUnpackAgain = " The installation is incomplete. Use Unpack Game to import your disc again.";
const char* kRecordFailed = "The installation record (gm3_install.ini) could not be written.";
const char* kMoveFailed = "A finished file could not be moved into place in the installation folder.";

int64_t (*g_clock)() = nullptr;
int64_t now_seconds() { return g_clock ? g_clock() : static_cast<int64_t>(std::time(nullptr)); }

// The same path, with ASCII letters folded and '/' taken for '\\' (both separate a launcher path).
bool same_path(const char16_t* a, const char16_t* b) {
  auto fold = [](char16_t c) -> char16_t {
    if (c >= u'A' && c <= u'Z') return char16_t(c + 32);
    return c == u'/' ? u'\\' : c;
  };
  for (;; ++a, ++b) {
    if (fold(*a) != fold(*b)) return false;
    if (!*a) return true;
  }
}

bool extracted(const DiscImageEntry& e) {
  if (!std::strcmp(e.path, "SYSTEM.CNF") || !std::strcmp(e.path, kBootProgram) || !std::strcmp(e.path, "IOPRP255.IMG"))
    return true;
  return std::strncmp(e.path, "IOP/", 4) == 0 && e.size <= kLargestSoundFile;
}

bool fail(JobRecord* job, DiscImage* image, const char* sentence) {
  if (sentence) job->set_message("%s", sentence);
  job->success = 0;
  job->done = 1;
  disc_image_close(image);
  return false;
}

// The record's text: the header, then one line per extracted file.
std::string record_text(const DiscImage& image, const JobRecord& job, uint32_t disc_crc,
                        const std::vector<InstalledFile>& files) {
  char source[kPathCapacity * 3];
  if (wide_to_utf8(source, sizeof source, job.disc_image_path) == 0) source[0] = 0;
  std::string text;
  char line[kPathCapacity * 3 + 512];
  format_text(line, sizeof line,
              "[Gravenmoor3Zidaroiled]\nformat=1\nserial=%s\nvolume=%s\nsource=%s\ninstalled=%lld\n"
              "disc=disc/Gravenmoor3_SLUS-27481.iso\ndisc_size=%lld\ndisc_crc32=%08X\n",
              kSerial, image.volume_id, source, static_cast<long long>(now_seconds()),
              static_cast<long long>(image.image_size), disc_crc);
  text += line;
  for (const InstalledFile& f : files) {
    format_text(line, sizeof line, "file=data/%s|%llu|%08X\n", f.path, static_cast<unsigned long long>(f.size), f.crc);
    text += line;
  }
  return text;
}

void partial_of(const char16_t* path, char16_t* out) {
  copy_text(out, kPathCapacity, path);
  append_text(out, kPathCapacity, u".partial");
}

bool is_partial_name(const char16_t* name) {
  const char16_t* suffix = u".partial";
  const size_t n = text_length(name), m = text_length(suffix);
  return n > m && compare_ascii_nocase(name + (n - m), suffix) == 0;
}

// The ".partial" files below a folder of the installation (links are not followed).
void remove_partial_entry(const char16_t* full, const char16_t* name, bool folder, void*) {
  if (folder) {
    if (!file_seam::is_link(full)) for_each_path_in_folder(full, &remove_partial_entry, nullptr);
  } else if (is_partial_name(name)) {
    delete_file(full);
  }
}

// What a job that was stopped (the launcher killed, the machine switched off) may have left:
// the unfinished copy, record and extracted files. None of them is part of an installation;
// they go before the free space is measured.
void remove_leftover_partials(const char16_t* target, const char16_t* record_path, const char16_t* data_folder) {
  char16_t partial[kPathCapacity];
  partial_of(target, partial);
  delete_file(partial);
  partial_of(record_path, partial);
  delete_file(partial);
  for_each_path_in_folder(data_folder, &remove_partial_entry, nullptr);
}

}  // namespace

void set_install_clock_for_tests(int64_t (*now)()) { g_clock = now; }

bool copy_image_range(JobRecord* job, DiscImage* image, uint64_t offset, uint64_t length,
                      const char16_t* destination, double progress_start, uint32_t* crc_out) {
  char16_t partial[kPathCapacity];
  partial_of(destination, partial);
  FileSlot out;
  if (!create_for_write(&out, partial)) {
    job->set_message("A file could not be created in the installation folder. Check that the folder is writable.");
    return false;
  }
  const char* failure = nullptr;
  bool ok = true;
  auto* buffer = static_cast<uint8_t*>(std::malloc(kCopyChunk));
  uint32_t crc = 0;
  if (!buffer) {
    failure = "Not enough memory.";
    ok = false;
  } else if (!seek_to(&image->handle, static_cast<int64_t>(offset))) {
    failure = "Reading the disc image failed part-way. The file may be on a disconnected drive or damaged.";
    ok = false;
  }
  for (uint64_t copied = 0; ok && copied < length;) {
    if (job->cancelled()) {
      ok = false;
      break;
    }
    const size_t chunk = length - copied < kCopyChunk ? static_cast<size_t>(length - copied) : kCopyChunk;
    if (read_all(&image->handle, buffer, chunk) != chunk) {
      failure = "Reading the disc image failed part-way. The file may be on a disconnected drive or damaged.";
      ok = false;
      break;
    }
    crc = crc32_update(crc, buffer, chunk);
    if (!write_all(&out, buffer, chunk)) {
      failure = "Writing to the installation folder failed. The drive may be full or disconnected.";
      ok = false;
      break;
    }
    copied += chunk;
    job->set_progress(static_cast<double>(copied) / static_cast<double>(length ? length : 1) *
                          (kCopyEnd - progress_start) + progress_start);
  }
  std::free(buffer);
  // The bytes reach the disk before the file can be moved into place.
  if (ok && !flush_file(&out)) {
    failure = "Writing to the installation folder failed. The drive may be full or disconnected.";
    ok = false;
  }
  close_file(&out);
  if (!ok) {
    delete_file(partial);
    if (failure) job->set_message("%s", failure);
    return false;
  }
  *crc_out = crc;
  return true;
}

void run_install_job(JobRecord* job) {
  DiscImage image;
  job->success = 0;
  job->done = 0;
  job->set_message("%s", "");
  job->set_progress(0.0);
  job->set_stage(kStageValidating);
  job->set_status("Reading the disc's file system...");

  char summary[256], error[512];
  if (!validate_disc_image(&image, job->disc_image_path, summary, sizeof summary, error, sizeof error)) {
    fail(job, &image, error);
    return;
  }
  job->set_status("%s", summary);
  job->set_progress(0.02);
  job->set_stage(kStageFreeSpace);
  job->set_status("Checking the installation drive...");

  const char16_t* folder = job->install_folder;
  if (!folder[0]) {
    fail(job, &image, "Choose an installation folder first.");
    return;
  }
  char16_t disc_folder[kPathCapacity], data_folder[kPathCapacity], target[kPathCapacity];
  char16_t record_path[kPathCapacity], record_partial[kPathCapacity];
  join_path(disc_folder, kPathCapacity, folder, kDiscFolderName);
  join_path(data_folder, kPathCapacity, folder, kDataFolderName);
  join_path(target, kPathCapacity, disc_folder, kInstalledImageName);
  join_path(record_path, kPathCapacity, folder, kInstallRecordName);
  partial_of(record_path, record_partial);
  if (same_path(job->disc_image_path, target)) {
    fail(job, &image,
         "The selected disc image is already the installed copy. Choose your original ISO file instead.");
    return;
  }
  if (!create_folder_path(folder)) {
    fail(job, &image, "The installation folder could not be created. Choose a folder you can write to.");
    return;
  }
  remove_leftover_partials(target, record_path, data_folder);

  // The installed game, if there is one, stays whole until the new one is: every new file is
  // written beside it under its ".partial" name, and they all replace it only at the end.
  InstallRecord old_record;
  const bool installed_before = read_install_record(folder, &old_record);

  // The new copy and the extracted files are written while the old ones still take their room.
  uint64_t extracted_bytes = 0;
  for (uint64_t i = 0; i < image.count; ++i)
    if (extracted(image.files[i]) && disc_path_is_safe(image.files[i].path)) extracted_bytes += image.files[i].size;
  const int64_t free_bytes = free_space_for_path(folder);
  const int64_t need =
      image.image_size + static_cast<int64_t>(extracted_bytes) + static_cast<int64_t>(kFreeSpaceMargin);
  if (free_bytes >= 0 && free_bytes < need) {
    char sentence[512];
    format_text(sentence, sizeof sentence,
                "Not enough free space. The game needs %.2f GB on this drive but only %.2f GB is free. Choose a "
                "folder on another drive or free up space.%s",
                static_cast<double>(need) / 1e9, static_cast<double>(free_bytes) / 1e9,
                file_size_of_path(target) > 0
                    ? " The new copy is written beside the installed one, which it replaces only when it is complete."
                    : "");
    fail(job, &image, sentence);
    return;
  }

  job->set_progress(0.03);
  job->set_stage(kStageExtracting);
  if (!create_folder_path(disc_folder) || !create_folder_path(data_folder)) {
    fail(job, &image, "Folders could not be created inside the installation folder.");
    return;
  }

  // The files of this job in the order they are moved into place; each has its ".partial".
  std::vector<std::u16string> written;
  auto remove_partials = [&](size_t from) {
    char16_t partial[kPathCapacity];
    for (size_t i = from; i < written.size(); ++i) {
      partial_of(written[i].c_str(), partial);
      delete_file(partial);
    }
    delete_file(record_partial);
  };
  // A stop before the first move: the new files go, the old installation and its record are as
  // they were.
  auto stop_before_moves = [&](const char* sentence) {
    remove_partials(0);
    char said[kJobMessageBytes];
    job->copy_message(said, sizeof said);
    if (sentence) copy_utf8(said, sizeof said, sentence);
    if (!said[0] && job->cancelled())
      job->set_message("%s", installed_before ? kCancelledKept : kCancelled);
    else if (said[0])
      job->set_message("%s%s", said, installed_before ? kKept : "");
    fail(job, &image, nullptr);
  };

  job->set_status("Copying the disc image (the original file is not modified)...");
  uint32_t disc_crc = 0;
  if (!copy_image_range(job, &image, 0, static_cast<uint64_t>(image.image_size), target, 0.03, &disc_crc)) {
    stop_before_moves(nullptr);
    return;
  }
  written.emplace_back(target);

  job->set_status("Extracting boot files and sound modules...");
  std::vector<InstalledFile> files;
  files.reserve(16);
  for (uint64_t i = 0; i < image.count; ++i) {
    const DiscImageEntry& e = image.files[i];
    // A name from the image becomes part of a host path only when it cannot leave the data folder.
    if (!extracted(e) || !disc_path_is_safe(e.path)) continue;
    char16_t relative[kPathCapacity], destination[kPathCapacity], parent[kPathCapacity];
    if (utf8_to_wide(relative, kPathCapacity, e.path) == 0) continue;
    for (char16_t* c = relative; *c; ++c)
      if (*c == u'/') *c = u'\\';
    join_path(destination, kPathCapacity, data_folder, relative);
    // A name the table holds twice (or in two letter cases, one file on Windows) is extracted
    // once: a second copy would overwrite the first one's ".partial" before it is moved.
    bool again = false;
    for (size_t w = 1; w < written.size() && !again; ++w) again = same_path(written[w].c_str(), destination);
    if (again) continue;
    parent_folder(parent, kPathCapacity, destination);
    create_folder_path(parent);
    job->set_status("Extracting %s", e.path);
    uint32_t crc = 0;
    if (!copy_image_range(job, &image, uint64_t(e.first_sector) * kDiscSector, e.size, destination, 0.62, &crc)) {
      stop_before_moves(nullptr);
      return;
    }
    written.emplace_back(destination);
    InstalledFile f{};
    copy_utf8(f.path, sizeof f.path, e.path);
    f.size = e.size;
    f.crc = crc;
    files.push_back(f);
  }

  job->set_progress(0.64);
  job->set_stage(kStagePreparing);
  job->set_status("Native runtime program image found.");
  job->set_progress(0.65);
  job->set_stage(kStageVerifying);
  job->set_status("Re-reading the copy and comparing it with the original...");
  char16_t target_partial[kPathCapacity];
  partial_of(target, target_partial);
  uint32_t read_back = 0;
  if (!crc_file(job, target_partial, static_cast<uint64_t>(image.image_size), 0.65, 0.99, &read_back) ||
      read_back != disc_crc) {
    stop_before_moves(job->cancelled() ? nullptr
                                       : "The copied disc image does not match the original (the drive may be "
                                         "failing or was disconnected). Please try again.");
    return;
  }

  // The new record, whole and flushed, waits beside the old one too.
  const std::string text = record_text(image, *job, disc_crc, files);
  FileSlot record;
  bool written_record = create_for_write(&record, record_partial);
  written_record = written_record && write_all(&record, text.data(), text.size()) && flush_file(&record);
  close_file(&record);
  if (!written_record) {
    stop_before_moves(kRecordFailed);
    return;
  }
  if (job->cancelled()) {
    stop_before_moves(nullptr);
    return;
  }

  // The moves. The old record goes first, so that a stop between them leaves no record that
  // lists files of two installations; the new record comes last.
  if (!delete_file(record_path) && (is_file(record_path) || is_folder(record_path))) {
    stop_before_moves(kRecordFailed);
    return;
  }
  for (size_t i = 0; i < written.size(); ++i) {
    char16_t partial[kPathCapacity];
    partial_of(written[i].c_str(), partial);
    if (!move_replace(partial, written[i].c_str())) {
      remove_partials(i);
      job->set_message("%s%s", kMoveFailed, kUnpackAgain);
      fail(job, &image, nullptr);
      return;
    }
  }
  if (!move_replace(record_partial, record_path)) {
    delete_file(record_partial);
    job->set_message("%s%s", kRecordFailed, kUnpackAgain);
    fail(job, &image, nullptr);
    return;
  }
  disc_image_close(&image);
  job->set_stage(kStageComplete);
  job->set_progress(1.0);
  job->set_status("Gravenmoor 3 is installed and verified.");
  job->success = 1;
  job->done = 1;
}

}  // namespace gm3::launcher
