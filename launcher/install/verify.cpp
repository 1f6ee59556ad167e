/*
 * Reads gm3_install.ini into an InstallRecord and checks an installation against it in two ways.
 * The verify job recomputes the CRC-32 of the disc image and then of each recorded file, stopping
 * at the first mismatch, while the status detection compares sizes at most, or merely looks for
 * the image. Both start from read_install_record and turn recorded paths into host paths through
 * the same guard, so they agree on which paths count. The status detection also searches for the
 * game program and its image, then lets journals of stopped jobs override the result. Results go
 * back through the JobRecord or InstallStatus passed in.
 */
#include "launcher/install/verify.h"

#include "launcher/saves/save_import.h"

#include <cstdlib>
#include <cstring>

#include "launcher/app/file_ops.h"
#include "launcher/app/text.h"
#include "launcher/install/disc_image.h"
#include "launcher/saves/save_import.h"
#include "runtime/core/crc32.h"

namespace gm3::launcher {

// The value in crc_out counts only when the result is true: it is left untouched when the open or
// the size test fails, and holds a partial CRC when reading stops early. An expected size of 0
// skips the loop and gives true with CRC 0.
bool crc_file(JobRecord* job, const char16_t* path, uint64_t expected_size, double progress_start,
              double progress_end, uint32_t* crc_out) {
  FileSlot file;
  if (!open_for_read(&file, path) || file_size_of_handle(&file) != static_cast<int64_t>(expected_size)) {
    close_file(&file);
    return false;
  }
  auto* buffer = static_cast<uint8_t*>(std::malloc(kCopyChunk));
  uint32_t crc = 0;
  uint64_t done = 0;
  bool cancelled = false;
  // A failed malloc skips the loop too, which leaves done at 0 and so fails any file that should
  // have bytes. The cancel flag is looked at before each piece, so a cancel that arrives during a
  // file's last piece does not fail this call; run_verify_job meets it at the next file that has
  // bytes.
  while (buffer && done < expected_size) {
    if (job->cancelled()) {
      cancelled = true;
      break;
    }
    const uint64_t left = expected_size - done;
    const size_t want = left < kCopyChunk ? static_cast<size_t>(left) : kCopyChunk;
    const size_t got = read_all(&file, buffer, want);
    // Nothing read before the expected end means the file was cut short or the drive failed; the
    // comparison of done with expected_size below turns that into false.
    if (got == 0) break;
    // The running CRC is fed back in, so the pieces give the same value as one pass over the whole
    // file.
    crc = crc32_update(crc, buffer, got);
    done += got;
    // For a 10 MiB file moved from 0.0 to 0.97, the first 4 MiB piece sets 4 / 10 * 0.97 = 0.388.
    job->set_progress(static_cast<double>(done) / static_cast<double>(expected_size) *
                          (progress_end - progress_start) + progress_start);
  }
  std::free(buffer);
  close_file(&file);
  *crc_out = crc;
  return !cancelled && done == expected_size;
}

}  // namespace gm3::launcher

namespace gm3::launcher {
namespace {

// A recorded path as a host path below the install folder; false when the path could leave it.
bool recorded_path(const char16_t* install_folder, const char* path, char16_t* out) {
  char16_t relative[kPathCapacity];
  // The path is judged in its recorded form, before the slashes are changed. On false, out is not
  // written, so callers must not use it.
  if (!disc_path_is_safe(path) || utf8_to_wide(relative, kPathCapacity, path) == 0) return false;
  // Records use forward slashes: "data/SYSTEM.CNF" becomes "data\SYSTEM.CNF" before it is joined
  // to the folder.
  for (char16_t* c = relative; *c; ++c)
    if (*c == u'/') *c = u'\\';
  join_path(out, kPathCapacity, install_folder, relative);
  return true;
}

// On a match, rest points into the line itself, without a copy: "disc_size=100" with the prefix
// "disc_size=" gives "100". Without a match, rest keeps its old value.
bool starts_with(const char* line, const char* prefix, const char** rest) {
  const size_t n = std::strlen(prefix);
  if (std::strncmp(line, prefix, n) != 0) return false;
  *rest = line + n;
  return true;
}

// Shared by the verify job and the status detection, so both look at the same image.
void installed_image_path(const char16_t* install_folder, char16_t* out) {
  char16_t disc[kPathCapacity];
  join_path(disc, kPathCapacity, install_folder, kDiscFolderName);
  join_path(out, kPathCapacity, disc, kInstalledImageName);
}

}  // namespace

// Parses line by line and judges validity only at the end, so a false result may still leave
// fields filled. When the file cannot be opened or its size is out of range, the record keeps its
// defaults: disc_size -1 and no files.
bool read_install_record(const char16_t* install_folder, InstallRecord* record, bool* read_failed) {
  *record = InstallRecord{};
  bool ignored = false;
  // Pointing a null read_failed at a local lets the code below write through it without testing it
  // each time.
  if (!read_failed) read_failed = &ignored;
  *read_failed = false;
  record->files.reserve(16);
  char16_t path[kPathCapacity];
  join_path(path, kPathCapacity, install_folder, kInstallRecordName);
  FileSlot file;
  if (!open_for_read(&file, path)) {
    // There, or the system would not even say whether it is (a failing drive refuses the
    // look-up as it refuses the open): not "not installed".
    const PathKind kind = look_up(path);
    *read_failed = kind == PathKind::kFile || kind == PathKind::kRefused;
    return false;
  }
  const int64_t size = file_size_of_handle(&file);
  // An empty or oversized record is simply invalid; only a negative size, the sign of a failed
  // query, counts as a refused read.
  if (size < 1 || size > kLargestInstallRecord) {
    *read_failed = size < 0;
    close_file(&file);
    return false;
  }
  // The extra byte holds the terminating zero that the string functions below rely on.
  std::vector<char> text(static_cast<size_t>(size) + 1, '\0');
  const size_t got = read_all(&file, text.data(), static_cast<size_t>(size));
  close_file(&file);
  if (got != static_cast<size_t>(size)) {
    *read_failed = true;
    return false;
  }
  text[got] = 0;
  bool format = false, serial = false;
  // Each line is cut in place by writing a zero over its newline. Blank lines do not stop the
  // loop, because line then still points at a newline; the terminating zero after the last line
  // does.
  for (char* line = text.data(); line && *line;) {
    char* end = std::strchr(line, '\n');
    char* next = end ? end + 1 : nullptr;
    if (end) *end = 0;
    const size_t n = std::strlen(line);
    // Drops the carriage return of a CRLF line; otherwise "format=1" would not compare equal.
    if (n > 0 && line[n - 1] == '\r') line[n - 1] = 0;
    const char* rest = nullptr;
    if (!std::strcmp(line, "format=1")) {
      format = true;
    } else if (starts_with(line, "serial=", &rest)) {
      // Each serial line overwrites the one before, so the last decides, while a single format=1
      // line anywhere is enough.
      serial = !std::strcmp(rest, kSerial);
    } else if (starts_with(line, "disc_size=", &rest)) {
      record->disc_size = std::strtoll(rest, nullptr, 10);
    } else if (starts_with(line, "disc_crc32=", &rest)) {
      record->disc_crc = static_cast<uint32_t>(std::strtoul(rest, nullptr, 16));
    } else if (starts_with(line, "file=", &rest)) {
      // "data/C|3|0C" gives the path data/C, size 3 and CRC 12. A line with fewer than two bars is
      // skipped without making the record invalid.
      const char* bar = std::strchr(rest, '|');
      const char* bar2 = bar ? std::strchr(bar + 1, '|') : nullptr;
      if (bar2) {
        InstalledFile f{};
        // The length is capped to leave room for the terminating zero in f.path.
        const size_t len = static_cast<size_t>(bar - rest) < sizeof f.path - 1 ? static_cast<size_t>(bar - rest)
                                                                                 : sizeof f.path - 1;
        std::memcpy(f.path, rest, len);
        f.path[len] = 0;
        // The number parser stops at the second bar by itself, so the size needs no cutting out.
        f.size = std::strtoull(bar + 1, nullptr, 10);
        f.crc = static_cast<uint32_t>(std::strtoul(bar2 + 1, nullptr, 16));
        record->files.push_back(f);
      }
    }
    line = next;
  }
  // disc_size starts at -1, so a record without that line fails here as well as one that says 0.
  return format && serial && record->disc_size > 0;
}

// Success is cleared first and set only after everything matched, so each early end leaves it at
// 0.
void run_verify_job(JobRecord* job) {
  job->success = 0;
  job->done = 0;
  job->set_message("%s", "");
  job->set_progress(0.0);
  job->set_stage(kStageVerifying);
  // done is set last, so whoever waits for it finds the message already in place.
  auto end = [job](const char* format, const char* arg) {
    job->set_message(format, arg);
    job->done = 1;
  };
  InstallRecord record;
  if (!read_install_record(job->install_folder, &record)) {
    end("%s", "No completed installation was found in this folder. Use Unpack Game to import your disc.");
    return;
  }
  job->set_status("Checking the disc image (CRC32)...");
  char16_t image[kPathCapacity];
  installed_image_path(job->install_folder, image);
  uint32_t crc = 0;
  // The image takes the progress from 0 to 0.97. crc_file gives no reason for a failure, so it is
  // worked out afterwards: the cancel flag first, then whether the image is there at all.
  if (!crc_file(job, image, static_cast<uint64_t>(record.disc_size), 0.0, 0.97, &crc)) {
    end("%s", job->cancelled() ? "Verification was cancelled."
              : is_file(image)  ? "The installed disc image has the wrong size. Use Unpack Game to import it again."
                                : "The installed disc image is missing. Use Unpack Game to import it again.");
    return;
  }
  if (crc != record.disc_crc) {
    end("%s", "The installed disc image is damaged (its checksum changed). Use Unpack Game to import it again.");
    return;
  }
  for (const InstalledFile& f : record.files) {
    job->set_status("Checking %s", f.path);
    char16_t path[kPathCapacity];
    // A recorded path that could leave the install folder is never opened: it counts as damaged.
    const bool safe = recorded_path(job->install_folder, f.path, path);
    // When the path is refused, safe is false and the unwritten path buffer is never read. Start
    // and end are both 0.97, so the bar stands still while these files are checked.
    const bool read = safe && crc_file(job, path, f.size, 0.97, 0.97, &crc);
    if (!read && job->cancelled()) {
      end("%s", "Verification was cancelled.");
      return;
    }
    if (!read || crc != f.crc) {
      end("%s is missing or damaged. Use Unpack Game to import the disc again.", f.path);
      return;
    }
  }
  job->set_progress(1.0);
  // The added one is the disc image, which is not in the file list: six recorded files are
  // reported as 7.
  job->set_status("All %llu installed files match their checksums.",
                  static_cast<unsigned long long>(record.files.size() + 1));
  job->set_stage(kStageComplete);
  job->success = 1;
  job->done = 1;
}

// Later findings overwrite status->message, so the last that applies is shown: first the state of
// the record, then a missing game program or an unset image, and finally a job that stopped part
// way. The flags are set independently and still tell what a replaced message said.
void detect_install_status(const char16_t* install_folder, const char16_t* launcher_folder,
                           const char16_t* runtime_exe, InstallStatus* status, bool size_check) {
  *status = InstallStatus{};
  // The game program: the chosen one, else the search beside and above the launcher.
  char16_t candidate[kPathCapacity];
  bool found = false;
  // A chosen path that is empty or is not a file falls through to the search.
  if (runtime_exe && runtime_exe[0] && is_file(runtime_exe)) {
    copy_text(status->game_program_path, kPathCapacity, runtime_exe);
    found = true;
  } else if (launcher_folder && launcher_folder[0]) {
    // The order is the priority, as the first hit ends the search. The list for the folders above
    // has no bare Gravenmoor3.exe, so a program lying directly in a parent folder is not taken.
    static const char16_t* const kBeside[] = {u"runtime\\Gravenmoor3.exe", u"Gravenmoor3.exe",
                                              u"gm3_zidaro\\gm3\\Gravenmoor3.exe"};
    static const char16_t* const kAbove[] = {u"runtime\\Gravenmoor3.exe", u"gm3_zidaro\\gm3\\Gravenmoor3.exe"};
    for (const char16_t* name : kBeside) {
      join_path(candidate, kPathCapacity, launcher_folder, name);
      if (is_file(candidate)) {
        found = true;
        break;
      }
    }
    char16_t folder[kPathCapacity];
    copy_text(folder, kPathCapacity, launcher_folder);
    // Climbs at most four parents, and stops sooner at the root, where the parent is empty or the
    // folder itself.
    for (int level = 0; !found && level < 4; ++level) {
      char16_t parent[kPathCapacity];
      parent_folder(parent, kPathCapacity, folder);
      if (!parent[0] || compare_ascii_nocase(parent, folder) == 0) break;
      copy_text(folder, kPathCapacity, parent);
      for (const char16_t* name : kAbove) {
        join_path(candidate, kPathCapacity, folder, name);
        if (is_file(candidate)) {
          found = true;
          break;
        }
      }
    }
    // Both loops break on a hit, so candidate still holds the path that was found.
    if (found) copy_text(status->game_program_path, kPathCapacity, candidate);
  }
  const bool have_folder = install_folder && install_folder[0];
  if (found) {
    status->game_program_found = 1;
    char16_t program_folder[kPathCapacity], data[kPathCapacity], gen[kPathCapacity], native[kPathCapacity];
    parent_folder(program_folder, kPathCapacity, status->game_program_path);
    char16_t images[4][kPathCapacity];
    join_path(data, kPathCapacity, have_folder ? install_folder : u"", kDataFolderName);
    join_path(images[0], kPathCapacity, data, u"SLUS_274.81");
    join_path(images[1], kPathCapacity, program_folder, u"image.bin");
    join_path(gen, kPathCapacity, program_folder, u"gen");
    join_path(images[2], kPathCapacity, gen, u"image.bin");
    join_path(native, kPathCapacity, have_folder ? install_folder : u"", u"native");
    join_path(images[3], kPathCapacity, native, u"image.bin");
    // The extracted executable is the default even when it does not exist, as long as there is an
    // install folder. The loop then prefers the first of the four candidates that has any bytes.
    copy_text(status->image_path, kPathCapacity, images[0]);
    status->image_set = have_folder ? 1 : 0;
    for (const auto& image : images)
      if (file_size_of_path(image) > 0) {
        copy_text(status->image_path, kPathCapacity, image);
        status->image_set = 1;
        break;
      }
  }

  InstallRecord record;
  bool record_refused = false;
  // Without a folder the record is not read and record_refused stays false, which leads to the
  // "not installed yet" message.
  const bool record_ok = have_folder && read_install_record(install_folder, &record, &record_refused);
  status->read_refused = !record_ok && record_refused ? 1 : 0;
  if (!record_ok && record_refused) {
    // A read the system refused (a failing or disconnected drive, a file held): said as that.
    status->message =
        "The installation record (gm3_install.ini) could not be read (the drive may be failing or was disconnected, "
        "or another program holds the file), so the launcher cannot tell whether the game is installed. Check the "
        "drive, then start the launcher again.";
  } else if (!record_ok) {
    status->message = ("Game files are not installed yet. Select your Gravenmoor 3 ISO and click Unpack Game.");
  } else {
    installed_image_path(install_folder, status->disc_image_path);
    bool ok;
    // With size_check, the image and each recorded file must have their recorded sizes; the first
    // that differs ends the loop.
    if (size_check) {
      ok = file_size_of_path(status->disc_image_path) == record.disc_size;
      for (size_t i = 0; ok && i < record.files.size(); ++i) {
        char16_t path[kPathCapacity];
        ok = recorded_path(install_folder, record.files[i].path, path) &&
             file_size_of_path(path) == static_cast<int64_t>(record.files[i].size);
      }
    } else {
      // Here only the image is looked up. Recorded paths must still pass the guard, but the files
      // behind them are not touched.
      ok = is_file(status->disc_image_path);
      for (size_t i = 0; ok && i < record.files.size(); ++i) {
        char16_t path[kPathCapacity];
        ok = recorded_path(install_folder, record.files[i].path, path);
      }
    }
    status->installed = ok ? 1 : 0;
    if (!ok)
      status->message = ("Installed game files are missing or were moved. Use Unpack Game to import your disc again.");
  }
  if (!status->game_program_found)
    status->message =
        ("The native game program (Gravenmoor3.exe) was not found near the launcher. Choose it under Settings > "
         "Game runtime.");
  else if (!status->image_set)
    status->message = ("Choose an installation folder, then unpack your game.");

  // A job that stopped part way and could be neither finished nor undone (or whose journal
  // cannot be read) says so before anything else: its files are not one whole installation.
  if (!have_folder) return;
  // The installation flag separates the two jobs below: only a stopped Unpack Game takes back the
  // installed flag, since a save import does not touch that verdict.
  const struct {
    const char16_t* name;
    const char* job;
    bool installation;
  } journals[] = {{kInstallJournalName, "Unpack Game", true}, {kImportJournalName, "save import", false}};
  std::string part_way, left_over;
  for (const auto& j : journals) {
    char16_t path[kPathCapacity];
    join_path(path, kPathCapacity, install_folder, j.name);
    // Of an import: the saves that wait only in the backups are its files too.
    char16_t memcard[kPathCapacity], user_data[kPathCapacity], backups[kPathCapacity];
    join_path(memcard, kPathCapacity, install_folder, u"memcard");
    join_path(user_data, kPathCapacity, install_folder, u"UserData");
    join_path(backups, kPathCapacity, user_data, u"SaveBackups");
    const std::vector<std::string> waiting =
        j.installation ? std::vector<std::string>{} : saves_only_in_backups(install_folder, memcard, backups);
    const JournalState state = inspect_replacement(install_folder, path, &waiting);
    if (state.state == Recovery::kNothing) continue;
    const std::string text = journal_state_text(state, j.job);
    // A left-over job is whole apart from files still to be deleted, so it does not mark the
    // folder as part way.
    if (state.state == Recovery::kLeftOver) {
      left_over += (left_over.empty() ? "" : " ") + text;
      continue;
    }
    if (j.installation) status->installed = 0;
    // A journal that could not be opened counts both as a refused read and as part way.
    if (state.state == Recovery::kNotOpened) status->read_refused = 1;
    part_way += (part_way.empty() ? "" : " ") + text;
  }
  // An extra copy of a save an import could not finish nor delete is named too.
  for (const std::string& copy : unfinished_archive_copies(install_folder))
    left_over += (left_over.empty() ? "" : " ") +
                 ("An earlier save import left an unfinished extra copy of a save, " + copy +
                  ", that could not be deleted yet: the launcher deletes it when it starts again once the drive can "
                  "be written to.");
  // Every journal left is named, those part way first: the folder is not one whole installation.
  if (!part_way.empty()) {
    // When something is part way, the left-over sentences are appended to the message and
    // status->left_over stays empty; otherwise they go there alone and the message is kept.
    status->part_way = 1;
    status->message = left_over.empty() ? part_way : part_way + " " + left_over;
  } else {
    status->left_over = left_over;
  }
}

}  // namespace gm3::launcher
