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

}  // namespace

void set_install_clock_for_tests(int64_t (*now)()) { g_clock = now; }

bool copy_image_range(JobRecord* job, DiscImage* image, uint64_t offset, uint64_t length,
                      const char16_t* destination, double progress_start, uint32_t* crc_out) {
  char16_t partial[kPathCapacity];
  copy_text(partial, kPathCapacity, destination);
  append_text(partial, kPathCapacity, u".partial");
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
  close_file(&out);
  if (!ok) {
    delete_file(partial);
    if (failure)
      job->set_message("%s", failure);
    else if (job->cancelled())
      job->set_message("%s", kCancelled);
    return false;
  }
  if (!move_replace(partial, destination)) {
    delete_file(partial);
    job->set_message("A finished file could not be moved into place in the installation folder.");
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
  join_path(disc_folder, kPathCapacity, folder, kDiscFolderName);
  join_path(data_folder, kPathCapacity, folder, kDataFolderName);
  join_path(target, kPathCapacity, disc_folder, kInstalledImageName);
  if (same_path(job->disc_image_path, target)) {
    fail(job, &image,
         "The selected disc image is already the installed copy. Choose your original ISO file instead.");
    return;
  }
  if (!create_folder_path(folder)) {
    fail(job, &image, "The installation folder could not be created. Choose a folder you can write to.");
    return;
  }
  const int64_t free_bytes = free_space_for_path(folder);
  const int64_t existing_size = file_size_of_path(target);
  const int64_t existing = existing_size > 0 ? existing_size : 0;
  const int64_t need = image.image_size - existing + static_cast<int64_t>(kFreeSpaceMargin);
  if (free_bytes >= 0 && free_bytes < need) {
    char sentence[512];
    format_text(sentence, sizeof sentence,
                "Not enough free space. The game needs %.2f GB on this drive but only %.2f GB is free. Choose a "
                "folder on another drive or free up space.",
                static_cast<double>(need) / 1e9, static_cast<double>(free_bytes) / 1e9);
    fail(job, &image, sentence);
    return;
  }

  job->set_progress(0.03);
  job->set_stage(kStageExtracting);
  if (!create_folder_path(disc_folder) || !create_folder_path(data_folder)) {
    fail(job, &image, "Folders could not be created inside the installation folder.");
    return;
  }
  char16_t record_path[kPathCapacity];
  join_path(record_path, kPathCapacity, folder, kInstallRecordName);
  delete_file(record_path);

  job->set_status("Copying the disc image (the original file is not modified)...");
  uint32_t disc_crc = 0;
  if (!copy_image_range(job, &image, 0, static_cast<uint64_t>(image.image_size), target, 0.03, &disc_crc)) {
    fail(job, &image, nullptr);
    return;
  }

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
    parent_folder(parent, kPathCapacity, destination);
    create_folder_path(parent);
    job->set_status("Extracting %s", e.path);
    uint32_t crc = 0;
    if (!copy_image_range(job, &image, uint64_t(e.first_sector) * kDiscSector, e.size, destination, 0.62, &crc)) {
      fail(job, &image, nullptr);
      return;
    }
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
  uint32_t read_back = 0;
  if (!crc_file(job, target, static_cast<uint64_t>(image.image_size), 0.65, 0.99, &read_back) ||
      read_back != disc_crc) {
    fail(job, &image,
         job->cancelled() ? kCancelled
                          : "The copied disc image does not match the original (the drive may be failing or was "
                            "disconnected). Please try again.");
    return;
  }

  // The record goes in last, whole: written as ".partial", flushed, then moved into place, so
  // that a crash never leaves a record that lists less than was installed.
  const std::string text = record_text(image, *job, disc_crc, files);
  char16_t record_partial[kPathCapacity];
  copy_text(record_partial, kPathCapacity, record_path);
  append_text(record_partial, kPathCapacity, u".partial");
  FileSlot record;
  bool written = create_for_write(&record, record_partial);
  written = written && write_all(&record, text.data(), text.size()) && flush_file(&record);
  close_file(&record);
  if (!written || !move_replace(record_partial, record_path)) {
    delete_file(record_partial);
    delete_file(record_path);
    fail(job, &image, "The installation record (gm3_install.ini) could not be written.");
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
