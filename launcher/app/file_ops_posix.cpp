// The file layer over POSIX: launcher paths are UTF-16 with '\' separators; here they become
// UTF-8 with '/'.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "launcher/app/file_ops.h"
#include "launcher/app/text.h"

namespace gm3::launcher {
namespace {

// A launcher path as the system's: UTF-8, '/' separators. False when it does not convert.
struct HostPath {
  // One UTF-16 unit becomes at most three UTF-8 bytes (a surrogate pair makes four from two
  // units), so a path that fits kPathCapacity with its terminator fits here too.
  char text[kPathCapacity * 3];
  bool ok;
  explicit HostPath(const char16_t* path) {
    // A null, empty or unconvertible path leaves ok false and text empty, so callers test ok
    // before handing text to the system.
    ok = path && path[0] && wide_to_utf8(text, sizeof text, path) > 0;
    if (!ok) text[0] = 0;
    // Swapping after the conversion is sound: in UTF-8 the byte of '\' never occurs inside a
    // longer character.
    for (char* c = text; *c; ++c)
      if (*c == '\\') *c = '/';
  }
};

int fd_of(const FileSlot* slot) { return static_cast<int>(slot->value - 1); }

// The slot is written only on success, and a descriptor it already holds is not closed here.
bool open_into(FileSlot* slot, const char16_t* path, int flags) {
  HostPath p(path);
  if (!p.ok) return false;
  const int fd = ::open(p.text, flags | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  struct stat st;
  // A read-only open of a folder succeeds on POSIX, so folders have to be turned away after the
  // open.
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    ::close(fd);
    return false;
  }
#ifdef POSIX_FADV_SEQUENTIAL
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
#endif
  // Stored one higher, so descriptor 0 becomes 1 and an open file never has the value 0; fd_of
  // takes the one off again.
  slot->value = fd + 1;
  return true;
}

}  // namespace

bool file_seam::open_read(FileSlot* slot, const char16_t* path) { return open_into(slot, path, O_RDONLY); }

bool file_seam::create_write(FileSlot* slot, const char16_t* path) {
  return open_into(slot, path, O_WRONLY | O_CREAT | O_TRUNC);
}

// Without O_CREAT a missing file is a failure, and with O_APPEND each write lands at the end
// wherever seek_to has put the offset.
bool file_seam::open_append(FileSlot* slot, const char16_t* path) {
  return open_into(slot, path, O_WRONLY | O_APPEND);
}

bool file_seam::flush_folder(const char16_t* path) {
  HostPath p(path);
  if (!p.ok) return false;
  const int fd = ::open(p.text, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // Syncing the folder's own descriptor makes its entries durable, such as a new or renamed name;
  // syncing a file need not do that.
  const bool ok = ::fsync(fd) == 0;
  ::close(fd);
  return ok;
}

MoveCheck file_seam::check_can_move(const char16_t* path) {
  // No lock keeps a file from being renamed here; what can refuse is its folder.
  char16_t parent[kPathCapacity];
  parent_folder(parent, kPathCapacity, path);
  // A path without a folder part is judged by the current folder.
  HostPath p(parent[0] ? parent : u".");
  if (!p.ok) return MoveCheck::kNotWritable;
  // A rename changes the folder's entries, so it needs write and search permission there and none
  // on the file itself.
  return ::access(p.text, W_OK | X_OK) == 0 ? MoveCheck::kCanMove : MoveCheck::kNotWritable;
}

MoveCheck file_seam::check_can_write(const char16_t* path) {
  HostPath p(path);
  if (!p.ok) return MoveCheck::kNotWritable;
  // A missing file counts as free to write. errno is read only after access has failed, so a stale
  // value can't decide.
  return ::access(p.text, W_OK) == 0 || errno == ENOENT ? MoveCheck::kCanMove : MoveCheck::kNotWritable;
}

void file_seam::close(FileSlot* slot) { ::close(fd_of(slot)); }

int64_t file_size_of_handle(const FileSlot* slot) {
  struct stat st;
  if (!slot->is_open() || ::fstat(fd_of(slot), &st) != 0) return -1;
  return static_cast<int64_t>(st.st_size);
}

bool seek_to(FileSlot* slot, int64_t offset) {
  // lseek returns the offset it reached, so anything but the one asked for, -1 included, is a
  // failure.
  return slot->is_open() && offset >= 0 && ::lseek(fd_of(slot), static_cast<off_t>(offset), SEEK_SET) == offset;
}

bool file_seam::flush(FileSlot* slot) { return slot->is_open() && ::fsync(fd_of(slot)) == 0; }

PathKind file_seam::look_up(const char16_t* path) {
  HostPath p(path);
  if (!p.ok) return PathKind::kNone;
  struct stat st;
  // stat follows links: a link to a folder is kFolder, and one whose target is gone gives ENOENT
  // and so kNone.
  if (::stat(p.text, &st) == 0) return S_ISDIR(st.st_mode) ? PathKind::kFolder : PathKind::kFile;
  // Only "no such entry" is nothing there; a drive that fails the look-up says nothing of it.
  return errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG ? PathKind::kNone : PathKind::kRefused;
}

int64_t file_size_of_path(const char16_t* path) {
  HostPath p(path);
  struct stat st;
  if (!p.ok || ::stat(p.text, &st) != 0 || S_ISDIR(st.st_mode)) return -1;
  return static_cast<int64_t>(st.st_size);
}

size_t file_seam::last_error_text(char* out, size_t capacity) {
  if (capacity == 0) return 0;
  // Taken before any other call can overwrite it; for the same reason callers ask for the text
  // straight after the failure.
  const int error = errno;
  out[0] = 0;
  if (error == 0) return 0;
  copy_utf8(out, capacity, std::strerror(error));
  return std::strlen(out);
}

bool file_seam::delete_file(const char16_t* path) {
  HostPath p(path);
  return p.ok && ::unlink(p.text) == 0;
}

// rename replaces an existing target in one step, but fails when the two paths are on different
// file systems.
bool move_replace(const char16_t* from, const char16_t* to) {
  HostPath a(from), b(to);
  return a.ok && b.ok && ::rename(a.text, b.text) == 0;
}

bool file_seam::move_no_replace(const char16_t* from, const char16_t* to) {
  HostPath a(from), b(to);
  if (!a.ok || !b.ok) return false;
  if (::renameat2(AT_FDCWD, a.text, AT_FDCWD, b.text, RENAME_NOREPLACE) == 0) return true;
  // Only these two errors mean the flag or the call is unsupported; others, such as EEXIST for a
  // taken target, are the final answer.
  if (errno != EINVAL && errno != ENOSYS) return false;
  // A file system without the no-replace rename: a file by a new link, a folder by a rename
  // after the check.
  struct stat st;
  // lstat, so that even a link pointing nowhere counts as a taken name.
  if (::lstat(b.text, &st) == 0) return false;
  if (::lstat(a.text, &st) != 0) return false;
  // link refuses an existing name, so a file that appears after the check is still not replaced.
  // If unlink then fails, both names remain and the move reports false.
  if (!S_ISDIR(st.st_mode)) return ::link(a.text, b.text) == 0 && ::unlink(a.text) == 0;
  return ::rename(a.text, b.text) == 0;
}

bool for_each_in_folder(const char16_t* folder, FolderEntryFn fn, void* context) {
  HostPath p(folder);
  if (!p.ok) return false;
  DIR* dir = ::opendir(p.text);
  if (!dir) return false;
  while (const dirent* e = ::readdir(dir)) {
    if (e->d_name[0] == '.' && (e->d_name[1] == 0 || (e->d_name[1] == '.' && e->d_name[2] == 0))) continue;
    char16_t name[kPathCapacity];
    if (utf8_to_wide(name, kPathCapacity, e->d_name) == 0) continue;  // not a name we can hold
    char full[sizeof p.text];
    std::snprintf(full, sizeof full, "%s/%s", p.text, e->d_name);
    struct stat st;
    // lstat reports a link to a folder as no folder, so a caller that descends into folders
    // doesn't follow it out of the tree.
    const bool folder_entry = ::lstat(full, &st) == 0 && S_ISDIR(st.st_mode);
    // name lives in this loop's buffer, so fn must copy what it wants to keep.
    fn(name, folder_entry, context);
  }
  ::closedir(dir);
  return true;
}

namespace file_seam {

int64_t read_piece(FileSlot* slot, void* buffer, size_t length) {
  if (!slot->is_open()) return -1;
  // Repeats only when a signal interrupted the call before any data moved. The count may be less
  // than length, and 0 means the end of the file.
  for (;;) {
    const ssize_t n = ::read(fd_of(slot), buffer, length);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

int64_t write_piece(FileSlot* slot, const void* buffer, size_t length) {
  if (!slot->is_open()) return -1;
  for (;;) {
    const ssize_t n = ::write(fd_of(slot), buffer, length);
    if (n < 0 && errno == EINTR) continue;
    return n;
  }
}

CreateFolder create_one_folder(const char16_t* path) {
  HostPath p(path);
  if (!p.ok) return CreateFolder::kFailed;
  if (::mkdir(p.text, 0755) == 0) return CreateFolder::kCreated;
  // EEXIST is given for a file of that name too, so kExists doesn't promise a folder.
  return errno == EEXIST ? CreateFolder::kExists : CreateFolder::kFailed;
}

bool remove_empty_folder(const char16_t* path) {
  HostPath p(path);
  if (!p.ok) return false;
  struct stat st;
  // rmdir refuses a link even when it points at a folder; unlink takes the link and leaves its
  // target.
  if (::lstat(p.text, &st) == 0 && S_ISLNK(st.st_mode)) return ::unlink(p.text) == 0;
  return ::rmdir(p.text) == 0;
}

bool clear_read_only(const char16_t* path) {
  HostPath p(path);
  struct stat st;
  // chmod follows links, so a link is refused here lest its target's mode be changed.
  if (!p.ok || ::lstat(p.text, &st) != 0 || S_ISLNK(st.st_mode)) return false;
  // Adds the owner's write bit and keeps the rest: 0444 becomes 0644.
  return ::chmod(p.text, st.st_mode | S_IWUSR) == 0;
}

bool is_link(const char16_t* path) {
  HostPath p(path);
  struct stat st;
  return p.ok && ::lstat(p.text, &st) == 0 && S_ISLNK(st.st_mode);
}

int64_t free_space_of_folder(const char16_t* path) {
  HostPath p(path);
  struct statvfs vfs;
  if (!p.ok || ::statvfs(p.text, &vfs) != 0) return -1;
  // Blocks open to ordinary users times the fragment size, widened before multiplying: 1000 blocks
  // of 4096 bytes give 4096000.
  return static_cast<int64_t>(vfs.f_bavail) * static_cast<int64_t>(vfs.f_frsize);
}

}  // namespace file_seam
}  // namespace gm3::launcher
