// The file layer over the Windows wide-character file functions.
#include <windows.h>

#include <cstring>

#include "launcher/app/file_ops.h"
#include "launcher/app/text.h"

namespace gm3::launcher {
namespace {

const wchar_t* w(const char16_t* text) { return reinterpret_cast<const wchar_t*>(text); }
HANDLE handle_of(const FileSlot* slot) { return reinterpret_cast<HANDLE>(slot->value); }

bool open_into(FileSlot* slot, const char16_t* path, DWORD access, DWORD share, DWORD disposition) {
  if (!path || !path[0]) return false;
  const HANDLE h = CreateFileW(w(path), access, share, nullptr, disposition,
                               FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  slot->value = reinterpret_cast<intptr_t>(h);
  return true;
}

DWORD attributes_of(const char16_t* path) {
  return (path && path[0]) ? GetFileAttributesW(w(path)) : INVALID_FILE_ATTRIBUTES;
}

}  // namespace

bool file_seam::open_read(FileSlot* slot, const char16_t* path) {
  return open_into(slot, path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
}

bool file_seam::create_write(FileSlot* slot, const char16_t* path) {
  return open_into(slot, path, GENERIC_WRITE, 0, CREATE_ALWAYS);
}

bool file_seam::open_append(FileSlot* slot, const char16_t* path) {
  return open_into(slot, path, FILE_APPEND_DATA, 0, OPEN_EXISTING);
}

// The folder opened as itself (backup semantics) with write access, which the system asks of a
// flush, and its entries flushed; every sharing, so that a program holding a file in it does
// not keep the flush from being made.
bool file_seam::flush_folder(const char16_t* path) {
  if (!path || !path[0]) return false;
  const HANDLE h = CreateFileW(w(path), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                               OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  const bool ok = FlushFileBuffers(h) != 0;
  CloseHandle(h);
  return ok;
}

namespace {
// What an open of an existing file with this access and sharing says of it: kInUse when another
// handle refuses it (a sharing violation), kNotWritable when the system refuses the access.
MoveCheck check_open(const char16_t* path, DWORD access, DWORD share, DWORD flags) {
  if (!path || !path[0]) return MoveCheck::kNotWritable;
  const HANDLE h = CreateFileW(w(path), access, share, nullptr, OPEN_EXISTING, flags, nullptr);
  if (h != INVALID_HANDLE_VALUE) {
    CloseHandle(h);
    return MoveCheck::kCanMove;
  }
  const DWORD error = GetLastError();
  if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION) return MoveCheck::kInUse;
  if (error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND) return MoveCheck::kCanMove;
  return MoveCheck::kNotWritable;
}
}  // namespace

MoveCheck file_seam::check_can_move(const char16_t* path) {
  // Delete access with every sharing: refused with a sharing violation only when another
  // handle is open without delete sharing, which is what would refuse the rename too.
  return check_open(path, DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, FILE_FLAG_BACKUP_SEMANTICS);
}

MoveCheck file_seam::check_can_write(const char16_t* path) {
  // The open the launcher's append makes (open_append): refused with a sharing violation when
  // another handle is open in a way that refuses it, whatever that handle allows of deleting.
  return check_open(path, FILE_APPEND_DATA, 0, FILE_ATTRIBUTE_NORMAL);
}

void file_seam::close(FileSlot* slot) { CloseHandle(handle_of(slot)); }

int64_t file_size_of_handle(const FileSlot* slot) {
  LARGE_INTEGER size;
  if (!slot->is_open() || !GetFileSizeEx(handle_of(slot), &size)) return -1;
  return size.QuadPart;
}

bool seek_to(FileSlot* slot, int64_t offset) {
  LARGE_INTEGER to;
  to.QuadPart = offset;
  return slot->is_open() && offset >= 0 && SetFilePointerEx(handle_of(slot), to, nullptr, FILE_BEGIN);
}

bool file_seam::flush(FileSlot* slot) { return slot->is_open() && FlushFileBuffers(handle_of(slot)); }

PathKind file_seam::look_up(const char16_t* path) {
  if (!path || !path[0]) return PathKind::kNone;
  const DWORD a = GetFileAttributesW(w(path));
  if (a != INVALID_FILE_ATTRIBUTES) return (a & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::kFolder : PathKind::kFile;
  // Only "no such entry" is nothing there; a drive that fails the look-up says nothing of it.
  switch (GetLastError()) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
    case ERROR_FILENAME_EXCED_RANGE: return PathKind::kNone;
    default: return PathKind::kRefused;
  }
}

int64_t file_size_of_path(const char16_t* path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!path || !path[0] || !GetFileAttributesExW(w(path), GetFileExInfoStandard, &data)) return -1;
  if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return -1;
  return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool file_seam::delete_file(const char16_t* path) { return path && path[0] && DeleteFileW(w(path)); }

bool move_replace(const char16_t* from, const char16_t* to) {
  return from && to && MoveFileExW(w(from), w(to), MOVEFILE_REPLACE_EXISTING);
}

bool file_seam::move_no_replace(const char16_t* from, const char16_t* to) {
  return from && to && MoveFileExW(w(from), w(to), MOVEFILE_WRITE_THROUGH);
}

bool for_each_in_folder(const char16_t* folder, FolderEntryFn fn, void* context) {
  char16_t pattern[kPathCapacity];
  join_path(pattern, kPathCapacity, folder, u"*");
  WIN32_FIND_DATAW data;
  const HANDLE find = FindFirstFileW(w(pattern), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    const wchar_t* n = data.cFileName;
    if (n[0] == L'.' && (n[1] == 0 || (n[1] == L'.' && n[2] == 0))) continue;
    fn(reinterpret_cast<const char16_t*>(n), (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0, context);
  } while (FindNextFileW(find, &data));
  FindClose(find);
  return true;
}

namespace file_seam {

int64_t read_piece(FileSlot* slot, void* buffer, size_t length) {
  DWORD got = 0;
  if (!slot->is_open() || !ReadFile(handle_of(slot), buffer, static_cast<DWORD>(length), &got, nullptr)) return -1;
  return got;
}

int64_t write_piece(FileSlot* slot, const void* buffer, size_t length) {
  DWORD put = 0;
  if (!slot->is_open() || !WriteFile(handle_of(slot), buffer, static_cast<DWORD>(length), &put, nullptr)) return -1;
  return put;
}

CreateFolder create_one_folder(const char16_t* path) {
  if (CreateDirectoryW(w(path), nullptr)) return CreateFolder::kCreated;
  return GetLastError() == ERROR_ALREADY_EXISTS ? CreateFolder::kExists : CreateFolder::kFailed;
}

bool remove_empty_folder(const char16_t* path) { return path && path[0] && RemoveDirectoryW(w(path)); }

size_t last_error_text(char* out, size_t capacity) {
  if (capacity == 0) return 0;
  out[0] = 0;
  const DWORD error = GetLastError();
  if (error == 0) return 0;
  wchar_t text[512];
  DWORD n =
      FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text, 512, nullptr);
  while (n > 0 && (text[n - 1] == L'\r' || text[n - 1] == L'\n' || text[n - 1] == L' ' || text[n - 1] == L'.')) --n;
  if (n == 0) {
    format_text(out, capacity, "error %lu", static_cast<unsigned long>(error));
  } else {
    text[n] = 0;
    if (!wide_to_utf8(out, capacity, reinterpret_cast<const char16_t*>(text))) out[0] = 0;
  }
  return std::strlen(out);
}

bool clear_read_only(const char16_t* path) { return SetFileAttributesW(w(path), FILE_ATTRIBUTE_NORMAL); }

bool is_link(const char16_t* path) {
  const DWORD a = attributes_of(path);
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_REPARSE_POINT);
}

int64_t free_space_of_folder(const char16_t* path) {
  ULARGE_INTEGER available;
  if (!GetDiskFreeSpaceExW(w(path), &available, nullptr, nullptr)) return -1;
  return static_cast<int64_t>(available.QuadPart);
}

}  // namespace file_seam
}  // namespace gm3::launcher
