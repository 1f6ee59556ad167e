#include "launcher/install/install.h"

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <set>
#include <string>
#include <vector>

#include "launcher/app/file_ops.h"
#include "launcher/app/replace_files.h"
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
const char* kRecordFailed = "The installation record (gm3_install.ini) could not be written.";
const char* kMoveFailed = "A finished file could not be moved into place in the installation folder.";

int64_t (*g_clock)() = nullptr;
int64_t now_seconds() { return g_clock ? g_clock() : static_cast<int64_t>(std::time(nullptr)); }

// A path with ASCII letters folded and '/' taken for '\\' (both separate a launcher path): two
// paths that are the same here are the same file on Windows.
std::u16string folded_path(const char16_t* path) {
  std::u16string out;
  for (; *path; ++path) {
    const char16_t c = *path;
    out += c >= u'A' && c <= u'Z' ? char16_t(c + 32) : c == u'/' ? u'\\' : c;
  }
  return out;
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

// One file the job writes: where it goes, and for an extracted file its entry of the image.
struct JobFile {
  std::u16string path;
  const DiscImageEntry* entry;  // null for the copy of the image and for the record
};

// The files of this job in the order they are written: the copy of the image, the extracted
// files in table order (a name the table holds twice, or in two letter cases, which are one
// file on Windows, once: a second copy would overwrite the first one's ".partial"), the record.
std::vector<JobFile> plan_job_files(const DiscImage& image, const char16_t* target, const char16_t* data_folder,
                                    const char16_t* record_path) {
  std::vector<JobFile> files;
  std::set<std::u16string> seen;  // each name once, as folded_path compares them
  files.push_back({target, nullptr});
  for (uint64_t i = 0; i < image.count; ++i) {
    const DiscImageEntry& e = image.files[i];
    // A name from the image becomes part of a host path only when it cannot leave the data folder.
    if (!extracted(e) || !disc_path_is_safe(e.path)) continue;
    char16_t relative[kPathCapacity], destination[kPathCapacity];
    if (utf8_to_wide(relative, kPathCapacity, e.path) == 0) continue;
    for (char16_t* c = relative; *c; ++c)
      if (*c == u'/') *c = u'\\';
    join_path(destination, kPathCapacity, data_folder, relative);
    if (seen.insert(folded_path(destination)).second) files.push_back({destination, &e});
  }
  files.push_back({record_path, nullptr});
  return files;
}

// What a job that was stopped before its journal was written may have left: the ".partial"
// names of this job's own files, reached through no link (the journal names the rest, and
// recover_interrupted_install removes those). A user's file of another name stays.
void remove_leftover_partials(const char16_t* folder, const std::vector<JobFile>& files) {
  for (const JobFile& f : files) {
    char16_t partial[kPathCapacity];
    partial_of(f.path.c_str(), partial);
    if (is_file(partial) && reached_without_links(folder, partial)) remove_file(partial);
  }
}

// "4.47 GB" for each figure, with more decimals while the two would read alike.
void two_gigabyte_figures(int64_t a, int64_t b, char* a_text, char* b_text, size_t capacity) {
  for (int decimals = 2;; ++decimals) {
    format_text(a_text, capacity, "%.*f", decimals, static_cast<double>(a) / 1e9);
    format_text(b_text, capacity, "%.*f", decimals, static_cast<double>(b) / 1e9);
    if (std::strcmp(a_text, b_text) != 0 || decimals >= 9) return;
  }
}

// What the journal names that is still to be deleted, and why, when it stays after a job
// (a sentence that begins with a space); empty when it is gone.
std::string left_over_in(const char16_t* folder, const char16_t* journal) {
  return left_over_text(inspect_replacement(folder, journal), folder);
}

}  // namespace

void install_journal_sentence(const char16_t* install_folder, char* out, size_t capacity) {
  if (capacity > 0) out[0] = 0;
  if (!install_folder || !install_folder[0]) return;
  char16_t journal[kPathCapacity];
  join_path(journal, kPathCapacity, install_folder, kInstallJournalName);
  journal_state_sentence(inspect_replacement(install_folder, journal), "Unpack Game", out, capacity);
}

void set_install_clock_for_tests(int64_t (*now)()) { g_clock = now; }

Recovery recover_interrupted_install(const char16_t* install_folder) {
  if (!install_folder || !install_folder[0]) return Recovery::kNothing;
  char16_t journal[kPathCapacity];
  join_path(journal, kPathCapacity, install_folder, kInstallJournalName);
  return recover_replacement(install_folder, journal);
}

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
  if (folded_path(job->disc_image_path) == folded_path(target)) {
    fail(job, &image,
         "The selected disc image is already the installed copy. Choose your original ISO file instead.");
    return;
  }
  if (!create_folder_path(folder)) {
    fail(job, &image, "The installation folder could not be created. Choose a folder you can write to.");
    return;
  }
  // A job that was stopped (the launcher killed, the machine switched off) is finished or
  // undone first, and the ".partial" files a stop before its journal left go; none of them is
  // part of an installation, and they go before the free space is measured.
  // One that can be neither leaves its journal, which this job must not write over.
  const Recovery earlier = recover_interrupted_install(folder);
  if (earlier == Recovery::kStuck || earlier == Recovery::kUnreadable || earlier == Recovery::kNotOpened ||
      earlier == Recovery::kLeftOver) {
    char16_t journal[kPathCapacity];
    join_path(journal, kPathCapacity, folder, kInstallJournalName);
    JournalState state = inspect_replacement(folder, journal);
    if (earlier == Recovery::kNotOpened && state.state != Recovery::kNotOpened) {
      // Refused to the recovery, readable now: what stands is that it could not be read then.
      state = JournalState{};
      state.state = Recovery::kNotOpened;
      state.path = journal;
    }
    const std::string sentence = journal_state_text(state, "Unpack Game");
    fail(
        job, &image,
        !sentence.empty() ? sentence.c_str() : "An earlier Unpack Game is not finished yet. Start the launcher again.");
    return;
  }
  const std::vector<JobFile> files = plan_job_files(image, target, data_folder, record_path);
  remove_leftover_partials(folder, files);

  // The installed game, if there is one, stays whole until the new one is: every new file is
  // written beside it under its ".partial" name, and they all replace it only at the end.
  InstallRecord old_record;
  // A record there that the system would not read is an installation all the same.
  bool record_refused = false;
  const bool installed_before = read_install_record(folder, &old_record, &record_refused) || record_refused;
  const char* kept = installed_before ? kKept : "";

  // The new copy and the extracted files are written while the old ones still take their room.
  uint64_t extracted_bytes = 0;
  for (const JobFile& f : files)
    if (f.entry) extracted_bytes += f.entry->size;
  const int64_t free_bytes = free_space_for_path(folder);
  const int64_t need =
      image.image_size + static_cast<int64_t>(extracted_bytes) + static_cast<int64_t>(kFreeSpaceMargin);
  if (free_bytes >= 0 && free_bytes < need) {
    char need_text[32], free_text[32], sentence[512];
    two_gigabyte_figures(need, free_bytes, need_text, free_text, sizeof need_text);
    format_text(sentence, sizeof sentence,
                "Not enough free space. The game needs %s GB on this drive but only %s GB is free. Choose a "
                "folder on another drive or free up space.%s",
                need_text, free_text,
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

  // Every file the job replaces must be movable now, not after minutes of copying: the running
  // game holds its disc image open.
  std::vector<Replacement> moves;
  for (const JobFile& f : files) {
    char16_t partial[kPathCapacity];
    partial_of(f.path.c_str(), partial);
    Replacement r;
    r.target = f.path;
    r.staged = partial;
    moves.push_back(r);
  }
  size_t refused = 0;
  char refusal[kJobMessageBytes] = {};
  switch (check_replaceable(moves, &refused)) {
    case ReplaceCheck::kReady: break;
    case ReplaceCheck::kInUse:
      copy_utf8(refusal, sizeof refusal,
                "Another program is using the installed game's files (is Gravenmoor 3 still running?), so they "
                "cannot be replaced. Close the game and then use Unpack Game again.");
      break;
    case ReplaceCheck::kNotWritable:
    case ReplaceCheck::kThroughLink:
      copy_utf8(refusal, sizeof refusal,
                "The installed game's files cannot be replaced: the installation folder cannot be written to. "
                "Choose a folder you can write to.");
      break;
    case ReplaceCheck::kInTheWay: {
      char name[kPathCapacity * 3];
      if (!wide_to_utf8(name, sizeof name, file_name_part(moves[refused].target.c_str()))) name[0] = 0;
      format_text(refusal, sizeof refusal,
                  "A folder named %s in the installation folder stands where a file of the game goes. Move or "
                  "remove it and then use Unpack Game again.",
                  name);
      break;
    }
  }
  // A file of the job reached through a link below the install folder (a folder of the game
  // made a link to another place): its staged, set-aside and unfinished files would lie behind
  // the link, where the launcher removes nothing.
  for (size_t k = 0; !refusal[0] && k < moves.size(); ++k) {
    char16_t parent[kPathCapacity];
    parent_folder(parent, kPathCapacity, moves[k].target.c_str());
    if (reached_without_links(folder, parent)) continue;
    char path[kPathCapacity * 3];
    if (!wide_to_utf8(path, sizeof path, parent)) path[0] = 0;
    format_text(refusal, sizeof refusal,
                "The folder %s of the installation is reached through a link, and the launcher writes and deletes "
                "no game file behind a link. Replace the link with a plain folder and then use Unpack Game again.",
                path);
  }
  if (refusal[0]) {
    job->set_message("%s%s", refusal, kept);
    fail(job, &image, nullptr);
    return;
  }
  char16_t journal[kPathCapacity];
  join_path(journal, kPathCapacity, folder, kInstallJournalName);
  bool too_many = false;
  if (!begin_replacement(folder, journal, &moves, &too_many)) {
    // A journal that could not be written nor deleted (a drive gone read-only) is named.
    std::string left;
    if (is_file(journal)) left = " " + journal_state_text(inspect_replacement(folder, journal), "Unpack Game");
    if (too_many)
      job->set_message("This disc image lists more sound files than an installation can hold, so it was not "
                       "installed.%s%s",
                       kept, left.c_str());
    else
      job->set_message("A file could not be created in the installation folder. Check that the folder is "
                       "writable.%s%s",
                       kept, left.c_str());
    fail(job, &image, nullptr);
    return;
  }

  // A stop before the first move: the new files go, the old installation and its record are as
  // they were.
  auto stop_before_moves = [&](const char* sentence) {
    std::string left;
    if (!abandon_replacement(journal, moves)) left = left_over_in(folder, journal);
    std::string said = job->message_text();
    if (sentence) said = sentence;
    if (said.empty() && job->cancelled())
      job->set_message("%s%s", installed_before ? kCancelledKept : kCancelled, left.c_str());
    else if (!said.empty())
      job->set_message("%s%s%s", said.c_str(), kept, left.c_str());
    fail(job, &image, nullptr);
  };

  // Copy: the image, then the extracted files.
  job->set_status("Copying the disc image (the original file is not modified)...");
  uint32_t disc_crc = 0;
  if (!copy_image_range(job, &image, 0, static_cast<uint64_t>(image.image_size), target, 0.03, &disc_crc)) {
    stop_before_moves(nullptr);
    return;
  }
  job->set_status("Extracting boot files and sound modules...");
  std::vector<InstalledFile> listed;
  listed.reserve(16);
  for (const JobFile& f : files) {
    if (!f.entry) continue;
    const DiscImageEntry& e = *f.entry;
    char16_t parent[kPathCapacity];
    parent_folder(parent, kPathCapacity, f.path.c_str());
    create_folder_path(parent);
    job->set_status("Extracting %s", e.path);
    uint32_t crc = 0;
    if (!copy_image_range(job, &image, uint64_t(e.first_sector) * kDiscSector, e.size, f.path.c_str(), 0.62, &crc)) {
      stop_before_moves(nullptr);
      return;
    }
    InstalledFile l{};
    copy_utf8(l.path, sizeof l.path, e.path);
    l.size = e.size;
    l.crc = crc;
    listed.push_back(l);
  }

  // Check: the copy read back, then the new record written beside the old one.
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
  const std::string text = record_text(image, *job, disc_crc, listed);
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

  // Commit: the old files (the record first) are set aside and the new ones moved in (the
  // record last); a refused move puts every one back.
  bool left_over = false;
  const CommitResult moved = commit_replacement(journal, moves, &refused, &left_over);
  if (moved != CommitResult::kReplaced) {
    const char* sentence = kMoveFailed;
    std::string after = kept;
    const bool aside_refused = moved == CommitResult::kAsideRefused || moved == CommitResult::kAsideNotPutBack;
    if (moved == CommitResult::kThroughNewLink) {
      sentence =
          "A folder of the installation was replaced by a link while Unpack Game ran, and the launcher moves "
          "nothing through a link that was not there when the job began, so no file was moved. Use Unpack Game "
          "again.";
    } else if (moved == CommitResult::kNotStarted) {
      sentence = check_can_change(journal) == MoveCheck::kInUse
                     ? "The moves could not be marked in their list (gm3_install.journal): another program holds "
                       "that file open, so no file was moved. Close that program, then use Unpack Game again."
                     : "The moves could not be marked in their list (gm3_install.journal): the drive may be full, "
                       "read-only or disconnected, so no file was moved.";
    } else if (aside_refused && refused + 1 == moves.size()) {
      // Why, as the system tells it now, and what to do.
      const MoveCheck held = check_can_move(moves[refused].target.c_str());
      sentence = held == MoveCheck::kNotWritable
                     ? "The old installation record (gm3_install.ini) could not be moved aside for the new one: its "
                       "folder or its drive is read-only. Make the installation folder writable, then use Unpack "
                       "Game again."
                 : held == MoveCheck::kInUse
                     ? "The old installation record (gm3_install.ini) could not be moved aside for the new one: "
                       "another program holds it open. Close that program (is Gravenmoor 3 still running?), then use "
                       "Unpack Game again."
                     : "The old installation record (gm3_install.ini) could not be moved aside for the new one, and "
                       "the system gave no reason. Close programs that may use it (is Gravenmoor 3 still running?), "
                       "then use Unpack Game again.";
    } else if (aside_refused) {
      // Why, as the system tells it now: a drive gone read-only is no program holding a file.
      const MoveCheck held = check_can_move(moves[refused].target.c_str());
      sentence = held == MoveCheck::kNotWritable
                     ? "A file of the installed game could not be moved aside for the new copy: its folder or its drive "
                       "is read-only."
                 : held == MoveCheck::kInUse
                     ? "A file of the installed game could not be moved aside for the new copy: another program is "
                       "using it (is Gravenmoor 3 still running?)."
                     : "A file of the installed game could not be moved aside for the new copy (another program may "
                       "be using it; close the game and try again).";
    }
    if (moved == CommitResult::kAsideNotPutBack || moved == CommitResult::kNotPutBack) {
      // What is on the disk: part old, part new (or, with no game before, part of the new
      // copy); and what keeps the files from being put right.
      after = std::string(installed_before
                              ? " Files of the installed game were moved and could not all be put back, so the "
                                "installation is part way; the launcher finishes the new copy or puts the old one "
                                "back when it starts again once it can."
                              : " Files of the new copy were moved in and could not all be taken back, so the "
                                "installation folder holds part of it; the launcher finishes the new copy or "
                                "removes it when it starts again once it can.") +
              journal_cause_text(inspect_replacement(folder, journal));
    } else if (left_over) {
      after = kept + left_over_in(folder, journal);
    }
    job->set_message("%s%s", sentence, after.c_str());
    fail(job, &image, nullptr);
    return;
  }
  disc_image_close(&image);
  job->set_stage(kStageComplete);
  job->set_progress(1.0);
  if (left_over) {
    job->set_status("Gravenmoor 3 is installed and verified.%s", left_over_in(folder, journal).c_str());
  } else {
    job->set_status("Gravenmoor 3 is installed and verified.");
  }
  job->success = 1;
  job->done = 1;
}

}  // namespace gm3::launcher
