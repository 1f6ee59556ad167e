// Loading a save source from the path the user chose (a card image, a folder card, a .psu
// file, or one of the formats refused with a hint) and importing one of its saves into the
// game's memory-card folder: staged in ".import_<name>", read back and compared by CRC-32,
// the old save moved to a backup first, a copy archived. The source is never written, and no
// name from a source ever becomes a host path unless it passes the save-name rule.
#pragma once

#include <cstddef>
#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "launcher/app/replace_files.h"
#include "launcher/saves/save_source.h"

namespace gm3::launcher {

// Resets the source and loads the path; the sentence on failure.
bool load_save_source(SaveSource* source, const char16_t* path, char* error, size_t capacity);
// An exported single save: the file open in source->open_file.
bool read_psu(SaveSource* source, char* error, size_t capacity);
// A folder card (one sub-folder per save), or one save's own folder: source->source_path.
bool read_folder_card(SaveSource* source, char* error, size_t capacity);
// The folder listing's callbacks of read_folder_card (for_each_path_in_folder); context is the
// FolderCardWalk.
struct FolderCardWalk {
  SaveSource* source;
  bool out_of_memory;
};
void add_folder_card_save(const char16_t* path, const char16_t* name, bool is_folder, void* context);
void add_folder_card_file(const char16_t* path, const char16_t* name, bool is_folder, void* context);

// The save's files into the destination folder (made with its parents); with crcs (one per
// file), the CRC-32 of every file's bytes as read from the source.
bool copy_save_files(SaveSource* source, const SaveRecord& save, const char16_t* destination, uint32_t* crcs,
                     char* message, size_t capacity);
// The staged import; the result sentence in either case.
bool import_save(SaveSource* source, uint64_t index, const char16_t* memcard, const char16_t* backups,
                 const char16_t* archive, char* message, size_t capacity);
// The same, its sentence whole however many files it names.
bool import_save(SaveSource* source, uint64_t index, const char16_t* memcard, const char16_t* backups,
                 const char16_t* archive, std::string* message);

// The journal of an import's two moves (the old save to the backups, the staged one into the
// memcard folder) while they are under way, in the folder that holds both: the install folder.
inline constexpr const char16_t* kImportJournalName = u"gm3_import.journal";
// An import that was stopped: finished (the new save in place, the old one in the backups) or
// undone (the old save in place), from its journal and the disk. Run at the launcher's start;
// import_save runs it too before it starts.
Recovery recover_interrupted_import(const char16_t* install_folder);
// The saves that wait only in the backups (a backup "<stamp>_<name>" whose slot <name> in the
// memcard folder is empty), as paths relative to the root that holds both folders: a journal
// of an import that names nothing keeps them named, so that no slot is left empty without a
// word of where its save is.
std::vector<std::string> saves_only_in_backups(const char16_t* root, const char16_t* memcard, const char16_t* backups);
// The unfinished extra copies an import could not delete (a drive gone read-only), as paths
// relative to the install folder ("UserData\\ImportedSaves\\.archive_..."); a start removes
// them once it can, and until then the status names them.
std::vector<std::string> unfinished_archive_copies(const char16_t* install_folder);

// Tests: the local time that names backups and archives (null: the system's clock).
void set_import_clock_for_tests(bool (*local_time)(std::tm* out));

}  // namespace gm3::launcher
