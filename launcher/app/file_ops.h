// The launcher's file layer over UTF-16 paths (text.h). Each operation reports failure only
// through its result (false, -1, 0); none throws or allocates. A FileSlot holds one open file
// or none; the open operations close whatever the slot held before. On Linux a '\' in a
// launcher path is a '/' at the system call.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace gm3::launcher {

struct FileSlot {
  intptr_t value = 0;  // the platform's handle, 0 for none
  bool is_open() const { return value != 0; }
};

// Pieces of at most 1 GiB per system read or write.
constexpr size_t kFilePiece = size_t(1) << 30;

// An existing file opened for reading (others may read it too; sequential-scan hint).
bool open_for_read(FileSlot* slot, const char16_t* path);
// The file created or emptied for writing (no sharing; sequential-scan hint).
bool create_for_write(FileSlot* slot, const char16_t* path);
void close_file(FileSlot* slot);
int64_t file_size_of_handle(const FileSlot* slot);
bool seek_to(FileSlot* slot, int64_t offset);
// Bytes read: pieces of at most 1 GiB until the length is reached, a read fails or returns nothing.
size_t read_all(FileSlot* slot, void* buffer, size_t length);
// True only when every byte was written (pieces of at most 1 GiB); 0 bytes is true.
bool write_all(FileSlot* slot, const void* buffer, size_t length);
// The file's written data to the disk (FlushFileBuffers, fsync); false when that fails.
bool flush_file(FileSlot* slot);
// An existing file opened for writing at its end (no sharing); writes and flushes as above.
bool open_for_append(FileSlot* slot, const char16_t* path);
// The folder's entries (a create, rename or delete in it) to the disk: fsync of the folder on
// Linux, FlushFileBuffers of the folder opened with backup semantics on Windows; false when the
// system refuses or fails it (and then nothing is told to the test hooks).
bool flush_folder(const char16_t* path);
// Whether an existing file or folder can be moved now, as far as the system can tell: on
// Windows, kInUse when another program holds it open without delete sharing (as the running
// game holds its disc image) and kNotWritable when the system refuses delete access; on Linux
// no program locks a file, and kNotWritable when its folder cannot be written to.
enum class MoveCheck { kCanMove, kInUse, kNotWritable };
MoveCheck check_can_move(const char16_t* path);
// Whether an existing file can be opened now to write at its end, as the launcher opens it
// (open_for_append): on Windows kInUse when another program holds it open in a way that refuses
// that open, though it may allow the file to be moved or deleted (as indexers and backup tools
// do), kNotWritable when the system refuses write access; on Linux kNotWritable when the file
// cannot be written to.
MoveCheck check_can_write(const char16_t* path);
// check_can_move, and when that passes, check_can_write: what keeps the launcher from moving,
// writing to or deleting its own file (a journal) now.
MoveCheck check_can_change(const char16_t* path);

// What the system says is at a path: nothing (it says there is no such entry), a file, a folder,
// or it refuses to say (a failing or disconnected drive, EIO; no permission to look).
enum class PathKind { kNone, kFile, kFolder, kRefused };
PathKind look_up(const char16_t* path);
bool is_file(const char16_t* path);    // look_up is kFile
bool is_folder(const char16_t* path);  // look_up is kFolder
// Size from the file's attributes; -1 for a missing path or a folder.
int64_t file_size_of_path(const char16_t* path);
// A file (or a link, never what it points at); false when it is still there.
bool delete_file(const char16_t* path);
// delete_file, and when that is refused once more after the file's read-only attribute is
// cleared (Windows refuses to delete a read-only file).
bool remove_file(const char16_t* path);
bool move_replace(const char16_t* from, const char16_t* to);
// Fails when the target exists; works for folders on the same volume.
bool move_no_replace(const char16_t* from, const char16_t* to);
// What the system said when the launcher last failed to delete this path (delete_file,
// remove_file, remove_folder_tree) in this process, in its own words (UTF-8, cut to the
// buffer); false and empty when no delete of it was refused by the system, or a later one
// succeeded.
bool delete_refusal_of(const char16_t* path, char* out, size_t capacity);
// Creates the folder and its missing parents; true when it exists afterwards. Each folder it
// makes is flushed into its parent (flush_folder) before it returns, so that nothing moved into
// the new folder later can lose its way to the disk with it.
bool create_folder_path(const char16_t* path);
// Bytes available to the user on the volume of the nearest existing folder of the path, or -1.
int64_t free_space_for_path(const char16_t* path);
using FolderEntryFn = void (*)(const char16_t* name, bool is_folder, void* context);
// Calls fn for every entry except "." and ".."; false when the folder cannot be listed.
bool for_each_in_folder(const char16_t* folder, FolderEntryFn fn, void* context);
using FolderPathFn = void (*)(const char16_t* path, const char16_t* name, bool is_folder, void* context);
// for_each_in_folder with each entry's full path; an entry whose path does not fit in
// kPathCapacity is passed over, since the path cut short would name another entry.
bool for_each_path_in_folder(const char16_t* folder, FolderPathFn fn, void* context);
// Deletes everything in the folder (read-only files too), then the folder itself; false when
// anything is left (an entry whose path is too long for the launcher among them). A link (or
// junction) given as the folder, or met inside it, is removed itself: what it points at stays.
bool remove_folder_tree(const char16_t* folder);
// The path is the folder or lies below it, and no entry on the way from the folder to it, the
// path itself included, is a link or junction: a remove there takes what the folder holds, never
// what a link points at.
bool reached_without_links(const char16_t* folder, const char16_t* path);
// The entries on the way from the folder to the path (the path itself included, the folder not)
// that are links or junctions, the outermost first; false when the path is not the folder and
// does not lie below it.
bool links_on_the_way(const char16_t* folder, const char16_t* path, std::vector<std::u16string>* links);

// Tests: a stand-in for a failing drive. before_read is asked before every read from a file
// opened by open_for_read and fails it, as a disconnected drive does, by returning false;
// after_read sees (and may change) the bytes of every such read; before_write and before_flush
// are asked before every write and every flush of a file opened by create_for_write and fail
// it, as a full or disconnected drive does, by returning false; free_space answers in place of
// the volume's query; refuse_move, when it returns true, makes that move_no_replace fail without
// moving anything; held_open, when it returns true, makes check_can_move answer kInUse, as for
// a file another program holds open; refuse_delete, when it returns true, makes that delete
// of a file or an empty folder fail, as a drive that went read-only or a file another program
// holds does. A null member leaves that part alone;
// set_file_test_hooks({}) removes them.
enum class FileChange {
  kCreateFile,    // a file created or emptied for writing
  kOpenAppend,    // an existing file opened to write at its end
  kWrite,         // bytes written to the file open for writing under the path
  kFlushFile,     // that file's data flushed
  kCreateFolder,  // one folder made
  kFlushFolder,   // the folder's entries flushed
  kDeleteFile,    // a file (or link) deleted
  kRemoveFolder,  // an empty folder (or a link in a folder's place) removed
  kMove,          // renamed, never replacing
};
struct FileTestHooks {
  bool (*before_read)(const char16_t* path, size_t n, void* context) = nullptr;
  void (*after_read)(const char16_t* path, uint8_t* data, size_t n, void* context) = nullptr;
  bool (*before_write)(const char16_t* path, size_t n, void* context) = nullptr;
  bool (*before_flush)(const char16_t* path, void* context) = nullptr;
  int64_t (*free_space)(const char16_t* folder, void* context) = nullptr;
  bool (*refuse_move)(const char16_t* from, const char16_t* to, void* context) = nullptr;
  bool (*held_open)(const char16_t* path, void* context) = nullptr;
  bool (*refuse_delete)(const char16_t* path, void* context) = nullptr;
  // When it returns true, that create of a file or folder (create_for_write, open_for_append,
  // each folder of create_folder_path) fails, as on a drive gone read-only.
  bool (*refuse_create)(const char16_t* path, void* context) = nullptr;
  // When it returns true, another program holds the file open while allowing it to be moved
  // and deleted (as indexers and backup tools do): check_can_move passes it, but the launcher's
  // opens of it for writing (create_for_write, open_for_append) fail and check_can_write
  // answers kInUse.
  bool (*held_allowing_delete)(const char16_t* path, void* context) = nullptr;
  // When it returns true, the system refuses the path as a failing drive does (EIO): an
  // open_for_read of it fails and look_up says kRefused (is_file and is_folder false).
  bool (*failing_path)(const char16_t* path, void* context) = nullptr;
  // When it returns true, that move_no_replace reports success and moves nothing, as a drive
  // that lies about a rename does.
  bool (*pretend_move)(const char16_t* from, const char16_t* to, void* context) = nullptr;
  // Sees every change the layer made on the disk, once the system said it was done, in order:
  // what a record of the job's file calls replays (to = the new name of a move; data and n the
  // bytes of a write).
  void (*changed)(FileChange change, const char16_t* path, const char16_t* to, const void* data, size_t n,
                  void* context) = nullptr;
  void* context = nullptr;
};
void set_file_test_hooks(const FileTestHooks& hooks);

// The platform's side of the layer (file_ops_win32.cpp, file_ops_posix.cpp).
namespace file_seam {
bool open_read(FileSlot* slot, const char16_t* path);
bool create_write(FileSlot* slot, const char16_t* path);
bool open_append(FileSlot* slot, const char16_t* path);
bool flush_folder(const char16_t* path);
MoveCheck check_can_move(const char16_t* path);
MoveCheck check_can_write(const char16_t* path);
void close(FileSlot* slot);
int64_t read_piece(FileSlot* slot, void* buffer, size_t length);         // -1 on failure
int64_t write_piece(FileSlot* slot, const void* buffer, size_t length);  // -1 on failure
bool flush(FileSlot* slot);
enum class CreateFolder { kCreated, kExists, kFailed };
CreateFolder create_one_folder(const char16_t* path);
bool remove_empty_folder(const char16_t* path);
bool delete_file(const char16_t* path);
bool clear_read_only(const char16_t* path);
// A folder entry that is a link or junction: removed itself, never walked into.
bool is_link(const char16_t* path);
PathKind look_up(const char16_t* path);
// The system's words for the error of the last failed call of this thread (strerror of
// errno, FormatMessage of GetLastError); 0 bytes when it gives none.
size_t last_error_text(char* out, size_t capacity);
int64_t free_space_of_folder(const char16_t* path);
bool move_no_replace(const char16_t* from, const char16_t* to);
}  // namespace file_seam

}  // namespace gm3::launcher
