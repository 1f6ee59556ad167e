#include "launcher/saves/save_import.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/app/replace_files.h"
#include "launcher/saves/card_image.h"
#include "launcher/saves/save_names.h"
#include "runtime/core/crc32.h"
#include "runtime/core/memcard_temp_name.h"

namespace gm3::launcher {
namespace {

constexpr const char* kOutOfMemory = "There is not enough memory to read the saves.";

uint16_t le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

bool ends_with_folded(const char16_t* text, const char16_t* tail) {
  const size_t n = text_length(text), m = text_length(tail);
  return n >= m && compare_ascii_nocase(text + (n - m), tail) == 0;
}

bool (*g_local_time)(std::tm*) = nullptr;

// The name for a sentence: as the save gives it, and as the host would store it when that
// differs.
void spoken_name(char* out, size_t capacity, const char* name, const char* stored) {
  if (std::strcmp(name, stored) == 0)
    copy_utf8(out, capacity, name);
  else
    format_text(out, capacity, "%s (stored as %s)", name, stored);
}

bool system_local_time(std::tm* out) {
  const std::time_t now = std::time(nullptr);
#if defined(_WIN32)
  return localtime_s(out, &now) == 0;
#else
  return localtime_r(&now, out) != nullptr;
#endif
}

}  // namespace

void set_import_clock_for_tests(bool (*local_time)(std::tm* out)) { g_local_time = local_time; }

bool read_psu(SaveSource* source, char* error, size_t capacity) {
  FileSlot* file = &source->open_file;
  const int64_t size = file_size_of_handle(file);
  uint8_t entry[kDirEntryBytes];
  if (size < 1536 || !seek_to(file, 0) || read_all(file, entry, kDirEntryBytes) != kDirEntryBytes ||
      !(le16(entry + kDirMode) & kModeExists) || !(le16(entry + kDirMode) & kModeFolder)) {
    copy_utf8(error, capacity, "This .psu file is not a valid exported save.");
    return false;
  }
  SaveRecord save{};
  copy_save_name(save.folder_name, entry + kDirName);
  if (!save_name_usable(save.folder_name)) {
    copy_utf8(error, capacity, "This .psu file has an invalid save name.");
    return false;
  }
  std::memcpy(save.time_stamp, entry + kDirTime, 8);
  save.first_file = source->file_count;
  const uint64_t entries = le32(entry + kDirLength);
  const uint64_t end = static_cast<uint64_t>(size);
  uint64_t at = kDirEntryBytes;
  for (uint64_t counted = 0; counted < entries; ++counted) {
    if (at + kDirEntryBytes > end || !seek_to(file, static_cast<int64_t>(at)) ||
        read_all(file, entry, kDirEntryBytes) != kDirEntryBytes) {
      copy_utf8(error, capacity, "This .psu file is incomplete.");
      return false;
    }
    at += kDirEntryBytes;
    if (le16(entry + kDirMode) & kModeFolder) continue;  // "." and ".." have no data
    SaveFileRecord rec{};
    copy_save_name(rec.name, entry + kDirName);
    rec.size = le32(entry + kDirLength);
    rec.psu_offset = at;
    if (at + rec.size > end) {
      copy_utf8(error, capacity, "This .psu file is incomplete.");
      return false;
    }
    if (save_name_usable(rec.name) && !append_save_file(source, rec)) {
      copy_utf8(error, capacity, kOutOfMemory);
      return false;
    }
    at += (rec.size + 1023) / 1024 * 1024;
  }
  save.file_count = source->file_count - save.first_file;
  if (!append_save_record(source, save)) {
    copy_utf8(error, capacity, kOutOfMemory);
    return false;
  }
  classify_save(source, &source->saves[source->save_count - 1]);
  return true;
}

namespace {

// A name from a folder card: as UTF-8 at most 32 bytes, not "_pcsx2...", and by the rule.
bool folder_card_name(const char16_t* name, char* out /* 33 bytes */) {
  char utf8[kPathCapacity * 3];
  if (!wide_to_utf8(utf8, sizeof utf8, name)) return false;
  if (std::strncmp(utf8, "_pcsx2", 6) == 0 || std::strlen(utf8) > 32 || !save_name_allowed(utf8)) return false;
  copy_utf8(out, 33, utf8);
  return true;
}

}  // namespace

void add_folder_card_file(const char16_t* path, const char16_t* name, bool is_folder, void* context) {
  auto* walk = static_cast<FolderCardWalk*>(context);
  SaveFileRecord rec{};
  if (is_folder || walk->out_of_memory || !folder_card_name(name, rec.name)) return;
  const int64_t size = file_size_of_path(path);
  rec.size = size > 0 ? static_cast<uint64_t>(size) : 0;
  if (!append_save_file(walk->source, rec)) walk->out_of_memory = true;
}

void add_folder_card_save(const char16_t* path, const char16_t* name, bool is_folder, void* context) {
  auto* walk = static_cast<FolderCardWalk*>(context);
  SaveRecord save{};
  if (!is_folder || walk->out_of_memory || !folder_card_name(name, save.folder_name)) return;
  SaveSource* source = walk->source;
  save.first_file = source->file_count;
  for_each_path_in_folder(path, &add_folder_card_file, walk);
  save.file_count = source->file_count - save.first_file;
  if (walk->out_of_memory || save.file_count == 0) {
    source->file_count = save.first_file;
    return;
  }
  if (!append_save_record(source, save)) walk->out_of_memory = true;
}

bool read_folder_card(SaveSource* source, char* error, size_t capacity) {
  char16_t icon[kPathCapacity];
  join_path(icon, kPathCapacity, source->source_path, u"icon.sys");
  FolderCardWalk walk{source, false};
  if (is_file(icon)) {
    add_folder_card_save(source->source_path, file_name_part(source->source_path), true, &walk);
  } else {
    for_each_path_in_folder(source->source_path, &add_folder_card_save, &walk);
  }
  if (walk.out_of_memory) {
    copy_utf8(error, capacity, kOutOfMemory);
    return false;
  }
  for (uint64_t i = 0; i < source->save_count; ++i) classify_save(source, &source->saves[i]);
  if (source->save_count == 0) {
    copy_utf8(error, capacity, "No PlayStation 2 saves were found in this folder.");
    return false;
  }
  return true;
}

bool load_save_source(SaveSource* source, const char16_t* path, char* error, size_t capacity) {
  reset_save_source(source);
  copy_text(source->source_path, kPathCapacity, path);
  const char16_t* last = file_name_part(source->source_path);
  if (compare_ascii_nocase(last, u"_pcsx2_superblock") == 0 || compare_ascii_nocase(last, u"icon.sys") == 0)
    parent_folder(source->source_path, kPathCapacity, source->source_path);
  if (is_folder(source->source_path)) {
    source->kind = 2;
    return read_folder_card(source, error, capacity);
  }
  if (!open_for_read(&source->open_file, source->source_path)) {
    copy_utf8(error, capacity, "The file could not be opened.");
    return false;
  }
  const char16_t* name = file_name_part(source->source_path);
  bool ok;
  if (text_length(name) >= 5 && (ends_with_folded(name, u".max") || ends_with_folded(name, u".cbs") ||
                                 ends_with_folded(name, u".sps") || ends_with_folded(name, u".xps"))) {
    copy_utf8(error, capacity,
              "This save format (.max/.cbs/.sps/.xps) is not supported yet. Export the save as .psu with a memory "
              "card manager, or import the whole PCSX2 memory card (.ps2) instead.");
    ok = false;
  } else if (text_length(name) >= 5 && (ends_with_folded(name, u".p2s") || ends_with_folded(name, u".sstate"))) {
    copy_utf8(error, capacity,
              "This is an emulator save state, not a memory card save. Save states cannot be converted; use the "
              "PCSX2 memory card file (Mcd001.ps2) instead.");
    ok = false;
  } else if (text_length(name) >= 5 && ends_with_folded(name, u".psu")) {
    source->kind = 3;
    ok = read_psu(source, error, capacity);
  } else {
    source->kind = 1;
    ok = card_image_open(source, error, capacity);
  }
  if (ok && source->save_count == 0) {
    copy_utf8(error, capacity, "This memory card has no saves on it.");
    ok = false;
  }
  if (!ok) close_file(&source->open_file);
  return ok;
}

bool copy_save_files(SaveSource* source, const SaveRecord& save, const char16_t* destination, uint32_t* crcs,
                     char* message, size_t capacity) {
  if (!create_folder_path(destination)) {
    copy_utf8(message, capacity, "A folder could not be created for the save.");
    return false;
  }
  for (uint64_t i = 0; i < save.file_count; ++i) {
    const SaveFileRecord& file = source->files[save.first_file + i];
    uint8_t* data = read_save_file(source, save, file, message, capacity);
    if (!data) return false;
    const size_t size = static_cast<size_t>(file.size);
    if (crcs) crcs[i] = crc32_update(0, data, size);
    char stored[40];
    char16_t name[64], path[kPathCapacity];
    bool written = stored_save_name(file.name, stored) && utf8_to_wide(name, 64, stored) != 0;
    if (written) {
      join_path(path, kPathCapacity, destination, name);
      FileSlot out;
      written = create_for_write(&out, path) && write_all(&out, data, size) && flush_file(&out);
      close_file(&out);
    }
    std::free(data);
    if (!written) {
      format_text(message, capacity, "Writing %s failed. The drive may be full or read-only.", file.name);
      return false;
    }
  }
  return true;
}

namespace {

// The staged file read back: its size and CRC-32 as recorded while copying.
bool staged_file_matches(const char16_t* path, uint64_t size, uint32_t crc) {
  FileSlot in;
  if (!open_for_read(&in, path) || file_size_of_handle(&in) != static_cast<int64_t>(size)) {
    close_file(&in);
    return false;
  }
  std::vector<uint8_t> buffer(size_t(1) << 16);
  uint32_t got = 0;
  uint64_t left = size;
  bool ok = true;
  while (left > 0) {
    const size_t n = left < buffer.size() ? static_cast<size_t>(left) : buffer.size();
    if (read_all(&in, buffer.data(), n) != n) {
      ok = false;
      break;
    }
    got = crc32_update(got, buffer.data(), n);
    left -= n;
  }
  close_file(&in);
  return ok && got == crc;
}

// The folder that holds both the memcard folder and the backups (the install folder), where
// the import's journal lives.
void import_root(const char16_t* memcard, const char16_t* backups, char16_t* root) {
  parent_folder(root, kPathCapacity, memcard);
  while (root[0]) {
    const size_t n = text_length(root);
    bool prefix = text_length(backups) > n && is_separator(backups[n]);
    for (size_t i = 0; prefix && i < n; ++i)
      prefix = root[i] == backups[i] || (is_separator(root[i]) && is_separator(backups[i]));
    if (prefix) return;
    parent_folder(root, kPathCapacity, root);
  }
}

constexpr const char* kImportJobName = "save import";
// An archive copy is written under this prefix and takes its stamped name only once whole, so
// that a refused or stopped write leaves no archive that looks whole; the next import clears
// what such a write left.
constexpr const char16_t* kPartialArchivePrefix = u".archive_";

bool is_partial_archive(const char16_t* name) {
  if (text_length(name) < text_length(kPartialArchivePrefix)) return false;
  for (size_t i = 0; kPartialArchivePrefix[i]; ++i)
    if (name[i] != kPartialArchivePrefix[i]) return false;
  return true;
}

void remove_partial_archive(const char16_t* path, const char16_t* name, bool is_folder, void*) {
  if (!is_partial_archive(name)) return;
  if (is_folder)
    remove_folder_tree(path);
  else
    remove_file(path);
}

// "UserData\ImportedSaves\" and the name, as UTF-8.
std::string archive_entry_text(const char16_t* name, char separator) {
  char utf8[kPathCapacity * 3];
  if (!wide_to_utf8(utf8, sizeof utf8, name)) return {};
  return std::string("UserData") + separator + "ImportedSaves" + separator + utf8;
}

void note_partial_archive(const char16_t*, const char16_t* name, bool, void* context) {
  if (!is_partial_archive(name)) return;
  const std::string text = archive_entry_text(name, '\\');
  if (!text.empty()) static_cast<std::vector<std::string>*>(context)->push_back(text);
}

// Only in an archive folder reached through no link from the install folder: no remove goes
// behind a link.
void clear_partial_archives(const char16_t* root, const char16_t* archive) {
  if (is_folder(archive) && reached_without_links(root, archive))
    for_each_path_in_folder(archive, &remove_partial_archive, nullptr);
}

// Whether the folder holds every file of the save under its stored name, of its size and with
// the CRC-32 of its first read.
bool folder_holds_save(const char16_t* folder, const SaveSource* source, const SaveRecord& save,
                       const std::vector<std::string>& stored_files, const std::vector<uint32_t>& crcs) {
  for (uint64_t i = 0; i < save.file_count; ++i) {
    char16_t name[64], path[kPathCapacity];
    if (utf8_to_wide(name, 64, stored_files[static_cast<size_t>(i)].c_str()) == 0) return false;
    join_path(path, kPathCapacity, folder, name);
    if (!staged_file_matches(path, source->files[save.first_file + i].size, crcs[static_cast<size_t>(i)])) return false;
  }
  return true;
}

// The copy of the imported save kept in the archive folder, read back where it was moved to;
// false when it could not be made whole (what was written of it is removed, or cleared by the
// next import).
bool archive_save(SaveSource* source, const SaveRecord& save, const char16_t* root, const char16_t* archive,
                  const char16_t* stamped, const std::vector<std::string>& stored_files,
                  const std::vector<uint32_t>& crcs, std::string* left) {
  // Its writes and removes stay in the install folder: none through a link.
  if (!reached_without_links(root, archive)) return false;
  char16_t partial_name[160], partial[kPathCapacity], archived[kPathCapacity];
  copy_text(partial_name, 160, kPartialArchivePrefix);
  append_text(partial_name, 160, stamped);
  join_path(partial, kPathCapacity, archive, partial_name);
  join_path(archived, kPathCapacity, archive, stamped);
  char ignored[400];
  if (is_folder(partial)) remove_folder_tree(partial);
  bool whole = copy_save_files(source, save, partial, nullptr, ignored, sizeof ignored) && flush_folder(partial);
  // An archive of the same stamp and name (an import of the same save within the second) is
  // this one's older copy: replaced.
  if (whole && is_folder(archived)) whole = remove_folder_tree(archived);
  whole = whole && move_no_replace(partial, archived);
  flush_folder(archive);
  // As the disk shows it: a rename the drive said it made and did not, or a copy that reads
  // back otherwise, is no copy; one that reads back wrong goes, so that none stands for the save.
  if (whole && (is_folder(partial) || !folder_holds_save(archived, source, save, stored_files, crcs))) {
    whole = false;
    if (is_folder(archived)) remove_folder_tree(archived);
  }
  if (!whole) remove_folder_tree(partial);
  flush_folder(archive);
  // What was written of it and could not be removed is named.
  if (!whole && is_folder(partial)) *left = archive_entry_text(partial_name, '\\');
  return whole;
}

}  // namespace

namespace {
struct BackupWalk {
  const char16_t* root;
  const char16_t* memcard;
  std::vector<std::string>* out;
};
// "YYYYmmdd_HHMMSS_" and then the save's folder name.
void note_backup(const char16_t* path, const char16_t* name, bool folder, void* context) {
  auto* walk = static_cast<BackupWalk*>(context);
  if (!folder || text_length(name) <= 16 || name[8] != u'_' || name[15] != u'_') return;
  for (int i = 0; i < 15; ++i)
    if (i != 8 && (name[i] < u'0' || name[i] > u'9')) return;
  char16_t slot[kPathCapacity];
  join_path(slot, kPathCapacity, walk->memcard, name + 16);
  if (is_folder(slot) || !reached_without_links(walk->root, path)) return;
  const size_t n = text_length(walk->root);
  std::u16string relative = path + n + (is_separator(path[n]) ? 1 : 0);
  for (char16_t& c : relative)
    if (c == u'\\') c = u'/';
  std::string utf8(relative.size() * 3 + 1, '\0');
  if (wide_to_utf8(utf8.data(), utf8.size(), relative.c_str()) == 0) return;
  utf8.resize(std::strlen(utf8.c_str()));
  walk->out->push_back(utf8);
}
}  // namespace

std::vector<std::string> saves_only_in_backups(const char16_t* root, const char16_t* memcard, const char16_t* backups) {
  std::vector<std::string> found;
  if (!root || !root[0] || !is_folder(backups) || !reached_without_links(root, backups)) return found;
  BackupWalk walk{root, memcard, &found};
  for_each_path_in_folder(backups, &note_backup, &walk);
  return found;
}

std::vector<std::string> unfinished_archive_copies(const char16_t* install_folder) {
  std::vector<std::string> found;
  if (!install_folder || !install_folder[0]) return found;
  char16_t user_data[kPathCapacity], archive[kPathCapacity];
  join_path(user_data, kPathCapacity, install_folder, u"UserData");
  join_path(archive, kPathCapacity, user_data, u"ImportedSaves");
  if (is_folder(archive) && reached_without_links(install_folder, archive))
    for_each_path_in_folder(archive, &note_partial_archive, &found);
  return found;
}

Recovery recover_interrupted_import(const char16_t* install_folder) {
  if (!install_folder || !install_folder[0]) return Recovery::kNothing;
  char16_t journal[kPathCapacity], user_data[kPathCapacity], archive[kPathCapacity];
  char16_t memcard[kPathCapacity], backups[kPathCapacity];
  join_path(journal, kPathCapacity, install_folder, kImportJournalName);
  join_path(memcard, kPathCapacity, install_folder, u"memcard");
  join_path(user_data, kPathCapacity, install_folder, u"UserData");
  join_path(backups, kPathCapacity, user_data, u"SaveBackups");
  const std::vector<std::string> waiting = saves_only_in_backups(install_folder, memcard, backups);
  const Recovery r = recover_replacement(install_folder, journal, &waiting);
  // An archive copy that a stopped or refused import left part written is named by no journal:
  // it goes here too, not only at the next import.
  join_path(user_data, kPathCapacity, install_folder, u"UserData");
  join_path(archive, kPathCapacity, user_data, u"ImportedSaves");
  clear_partial_archives(install_folder, archive);
  return r;
}

namespace {
// The import; where an earlier one's journal refuses it, its whole sentence in `whole` too (it
// may name any number of files).
bool import_save_into(SaveSource* source, uint64_t index, const char16_t* memcard, const char16_t* backups,
                      const char16_t* archive, char* message, size_t capacity, std::string* whole) {
  if (capacity > 0) message[0] = 0;
  if (!source || index >= source->save_count) {
    copy_utf8(message, capacity, "No save selected.");
    return false;
  }
  const SaveRecord& save = source->saves[index];
  if (save.status == kOtherRegion) {
    copy_utf8(message, capacity,
              "This Gravenmoor 3 save is from another region. Only USA (SLUS-27481) saves work with this port.");
    return false;
  }
  if (save.status != kThisRelease) {
    copy_utf8(message, capacity, "This save belongs to a different game.");
    return false;
  }
  char16_t name[64];
  char folder_name[40], spoken[96];
  if (!save_name_usable(save.folder_name)) {
    copy_utf8(message, capacity, "No save selected.");
    return false;
  }
  // Each name is checked as the host will store it (stored_save_name), before anything is
  // written. A name the host cannot store refuses the save.
  if (!stored_save_name(save.folder_name, folder_name) || !utf8_to_wide(name, 64, folder_name)) {
    format_text(message, capacity, "The save's folder name %s cannot be stored on this computer. Nothing was imported.",
                save.folder_name);
    return false;
  }
  // The game's card takes a name with its temporary ending for one of its own unfinished
  // writes, which it hides and removes; a save holding one would lose that file. Such a save
  // is refused.
  if (mc_is_temp_name(folder_name)) {
    spoken_name(spoken, sizeof spoken, save.folder_name, folder_name);
    format_text(message, capacity,
                "The save's folder name %s is one the game keeps for its own unfinished writes. Nothing was imported.",
                spoken);
    return false;
  }
  std::vector<std::string> stored_files;
  for (uint64_t i = 0; i < save.file_count; ++i) {
    const SaveFileRecord& file = source->files[save.first_file + i];
    char stored[40];
    if (!stored_save_name(file.name, stored)) {
      format_text(message, capacity,
                  "This save holds a file named %s, a name that cannot be stored on this computer. Nothing was imported.",
                  file.name);
      return false;
    }
    if (mc_is_temp_name(stored)) {
      spoken_name(spoken, sizeof spoken, file.name, stored);
      format_text(message, capacity,
                  "This save holds a file named %s, a name the game keeps for its own unfinished writes. Nothing was "
                  "imported.",
                  spoken);
      return false;
    }
    // Two files the host stores under one name (they differ only in letter case, or in
    // trailing dots and spaces): one would replace the other.
    for (uint64_t k = 0; k < i; ++k) {
      if (!same_stored_name(stored_files[static_cast<size_t>(k)].c_str(), stored)) continue;
      format_text(message, capacity,
                  "This save holds the files %s and %s, which this computer stores under one name, so one would "
                  "replace the other. Nothing was imported.",
                  source->files[save.first_file + k].name, file.name);
      return false;
    }
    stored_files.push_back(stored);
  }
  std::tm now{};
  char stamp_utf8[32] = {};
  if (!(g_local_time ? g_local_time : system_local_time)(&now) ||
      std::strftime(stamp_utf8, sizeof stamp_utf8, "%Y%m%d_%H%M%S", &now) == 0)
    copy_utf8(stamp_utf8, sizeof stamp_utf8, "00000000_000000");
  char16_t stamped[128];
  utf8_to_wide(stamped, 128, stamp_utf8);
  append_text(stamped, 128, u"_");
  append_text(stamped, 128, name);
  char16_t staging_name[80] = u".import_";
  append_text(staging_name, 80, name);
  char16_t staging[kPathCapacity], target[kPathCapacity];
  join_path(staging, kPathCapacity, memcard, staging_name);
  join_path(target, kPathCapacity, memcard, name);

  // Every file is read from the source once before anything is written: a damaged source (a
  // chain that loops, ends early or runs on, a cut file) is refused with its sentence while the
  // memcard folder and the backups are untouched. The CRC-32 of each read is kept, so that a
  // source that reads differently the second time does not verify.
  std::vector<uint32_t> first_read(static_cast<size_t>(save.file_count), 0);
  for (uint64_t i = 0; i < save.file_count; ++i) {
    const SaveFileRecord& file = source->files[save.first_file + i];
    uint8_t* data = read_save_file(source, save, file, message, capacity);
    if (!data) return false;
    first_read[static_cast<size_t>(i)] = crc32_update(0, data, static_cast<size_t>(file.size));
    std::free(data);
  }

  if (!create_folder_path(memcard)) {
    copy_utf8(message, capacity, "The save folder could not be created.");
    return false;
  }
  // An import that was stopped is finished or undone before this one starts.
  char16_t root[kPathCapacity], journal[kPathCapacity];
  import_root(memcard, backups, root);
  join_path(journal, kPathCapacity, root, kImportJournalName);
  // One that can be neither leaves its journal, which this import must not write over.
  const std::vector<std::string> waiting = saves_only_in_backups(root, memcard, backups);
  const Recovery earlier = recover_replacement(root, journal, &waiting);
  if (earlier == Recovery::kStuck || earlier == Recovery::kUnreadable || earlier == Recovery::kNotOpened ||
      earlier == Recovery::kLeftOver) {
    char state[400];
    JournalState st = inspect_replacement(root, journal, &waiting);
    if (earlier == Recovery::kNotOpened && st.state != Recovery::kNotOpened) {
      // Refused to the recovery, readable now: what stands is that it could not be read then.
      st = JournalState{};
      st.state = Recovery::kNotOpened;
      st.path = journal;
    }
    journal_state_sentence(st, kImportJobName, state, sizeof state);
    format_text(message, capacity, "Nothing was imported. %s", state);
    if (whole) *whole = "Nothing was imported. " + journal_state_text(st, kImportJobName);
    return false;
  }
  if (is_folder(staging) && reached_without_links(root, staging)) remove_folder_tree(staging);
  clear_partial_archives(root, archive);

  char16_t backup[kPathCapacity] = {};
  join_path(backup, kPathCapacity, backups, stamped);
  const bool replacing = is_folder(target);
  std::vector<Replacement> moves(1);
  moves[0].target = target;
  moves[0].staged = staging;
  moves[0].aside = backup;
  moves[0].keep_aside = true;  // the old save stays in the backups
  moves[0].folder = true;
  constexpr const char* kNotBackedUp =
      "Your existing save could not be backed up, so nothing was changed. Close the game and try again.";
  constexpr const char* kNotBackedUpReadOnly =
      "Your existing save could not be backed up, so nothing was changed: its folder or the drive is read-only. "
      "Make the install folder writable and try again.";
  // Why the old save cannot be moved, as the system tells it now: a drive gone read-only is no
  // game holding a file.
  const auto not_backed_up = [&] {
    return replacing && check_can_move(target) == MoveCheck::kNotWritable ? kNotBackedUpReadOnly : kNotBackedUp;
  };
  if (replacing && check_replaceable(moves, nullptr) != ReplaceCheck::kReady) {
    copy_utf8(message, capacity, not_backed_up());
    return false;
  }
  if (!begin_replacement(root, journal, &moves)) {
    constexpr const char* kNotWritten =
        "The import's list of moves (gm3_import.journal) could not be written to the install folder, so nothing "
        "was changed. Check that the install folder can be written to.";
    // One that could not be deleted either (a drive gone read-only) is named.
    const std::string left =
        is_file(journal) ? " " + journal_state_text(inspect_replacement(root, journal, &waiting), kImportJobName) : "";
    format_text(message, capacity, "%s%s", kNotWritten, left.c_str());
    if (whole && !left.empty()) *whole = kNotWritten + left;
    return false;
  }

  constexpr const char* kNotVerified = "The imported copy did not verify. Nothing was changed.";
  // What the journal still names and could not be deleted, with why and what to do.
  auto say_left = [&](bool left) {
    if (!left) return;
    char said[400], what[400];
    copy_utf8(said, sizeof said, message);
    left_over_sentence(inspect_replacement(root, journal), what, sizeof what, root);
    format_text(message, capacity, "%s%s", said, what);
  };
  auto fail = [&](const char* sentence) {
    const bool left = !abandon_replacement(journal, moves);
    if (sentence) copy_utf8(message, capacity, sentence);
    say_left(left);
    return false;
  };
  std::vector<uint32_t> crcs;
  crcs.assign(static_cast<size_t>(save.file_count), 0);
  if (!copy_save_files(source, save, staging, crcs.data(), message, capacity))
    return fail(capacity > 0 && message[0] ? nullptr : kNotVerified);
  for (uint64_t i = 0; i < save.file_count; ++i) {
    const SaveFileRecord& file = source->files[save.first_file + i];
    char16_t file_name[64], path[kPathCapacity];
    utf8_to_wide(file_name, 64, stored_files[static_cast<size_t>(i)].c_str());
    join_path(path, kPathCapacity, staging, file_name);
    if (crcs[static_cast<size_t>(i)] != first_read[static_cast<size_t>(i)] ||
        !staged_file_matches(path, file.size, crcs[static_cast<size_t>(i)]))
      return fail(kNotVerified);
  }
  if (replacing && !create_folder_path(backups))
    return fail(
        "The backup folder UserData\\SaveBackups could not be created, so your existing save was not replaced and "
        "nothing was changed. Check that the install folder can be written to.");
  // A backup of the same stamp already there: the old save cannot go to its name.
  if (replacing && is_folder(backup)) return fail(kNotBackedUp);

  bool left_over = false;
  const CommitResult moved = commit_replacement(journal, moves, nullptr, &left_over);
  switch (moved) {
    case CommitResult::kReplaced: break;
    case CommitResult::kNotStarted:
    case CommitResult::kMoveInRefused:
    case CommitResult::kAsideRefused:
      copy_utf8(message, capacity,
                moved == CommitResult::kAsideRefused ? not_backed_up()
                : moved == CommitResult::kNotStarted && check_can_change(journal) == MoveCheck::kInUse
                    ? "The import could not be marked in its list of moves (gm3_import.journal): another program "
                      "holds that file open, so no save was moved. Nothing was changed. Close that program and try "
                      "again."
                : moved == CommitResult::kNotStarted
                    ? "The import could not be marked in its list of moves (the drive may be full, read-only or "
                      "disconnected), so no save was moved. Nothing was changed."
                    : "The save could not be moved into place. Nothing was changed.");
      say_left(left_over);
      return false;
    case CommitResult::kThroughNewLink:
      copy_utf8(message, capacity,
                "A folder of the memory card or of UserData was replaced by a link while the save was imported, and "
                "the launcher moves nothing through a link that was not there when the import began, so no save was "
                "moved. Nothing was changed. Import the save again.");
      say_left(left_over);
      return false;
    case CommitResult::kAsideNotPutBack:
    case CommitResult::kNotPutBack: {
      // What is on the disk now: the old save waits in the backups with its slot empty, or it
      // is in its slot; the new one is still staged.
      if (is_folder(target)) {
        copy_utf8(message, capacity,
                  "The save could not be moved into place. Your previous save is in its place, and the imported "
                  "copy could not be deleted yet; the launcher deletes it when it starts again once it can.");
        return false;
      }
      constexpr const char* kNotBack =
          "The save could not be moved into place, and your previous save could not be put back. It is kept whole "
          "in ";
      constexpr const char* kAfter =
          " The launcher finishes the import or puts your save back when it starts again once it can.";
      // By its whole path, else by its name in the backups; what the next start does when there
      // is room for it.
      char where[kPathCapacity * 3], name[kPathCapacity * 3];
      if (!wide_to_utf8(where, sizeof where, backup)) where[0] = 0;
      if (!wide_to_utf8(name, sizeof name, stamped)) name[0] = 0;
      const auto fits = [&](const char* format, const char* place, const char* after) {
        return where[0] && std::snprintf(nullptr, 0, format, kNotBack, place, after) < static_cast<int>(capacity);
      };
      if (fits("%s%s.%s", where, kAfter))
        format_text(message, capacity, "%s%s.%s", kNotBack, where, kAfter);
      else if (fits("%sthe backup folder as %s.%s", name, kAfter))
        format_text(message, capacity, "%sthe backup folder as %s.%s", kNotBack, name, kAfter);
      else
        format_text(message, capacity, "%sthe backup folder as %s.", kNotBack, name);
      return false;
    }
  }
  std::string unfinished;
  const bool archived = archive_save(source, save, root, archive, stamped, stored_files, first_read, &unfinished);
  const std::string not_archived =
      unfinished.empty()
          ? std::string(" Its extra copy in UserData\\ImportedSaves could not be written (the save itself is imported).")
          : " Its extra copy in UserData\\ImportedSaves could not be written (the save itself is imported), and what "
            "was written of it, " +
                unfinished +
                ", could not be deleted yet: the launcher deletes it when it starts again once the drive can be "
                "written to.";
  format_text(message, capacity, "Imported %s (%llu files). %sLoad it from the game's Load menu.%s", folder_name,
              static_cast<unsigned long long>(save.file_count), replacing ? "Your previous save was backed up. " : "",
              archived ? "" : not_archived.c_str());
  // A journal the import could not delete refuses the next import until a start removes it.
  say_left(left_over);
  return true;
}

}  // namespace

bool import_save(SaveSource* source, uint64_t index, const char16_t* memcard, const char16_t* backups,
                 const char16_t* archive, char* message, size_t capacity) {
  return import_save_into(source, index, memcard, backups, archive, message, capacity, nullptr);
}

bool import_save(SaveSource* source, uint64_t index, const char16_t* memcard, const char16_t* backups,
                 const char16_t* archive, std::string* message) {
  // Every other sentence names at most a few paths of the launcher's length.
  std::vector<char> said(kPathCapacity * 3 * 4 + 1024, '\0');
  std::string whole;
  const bool ok = import_save_into(source, index, memcard, backups, archive, said.data(), said.size(), &whole);
  *message = whole.empty() ? std::string(said.data()) : whole;
  return ok;
}

}  // namespace gm3::launcher
