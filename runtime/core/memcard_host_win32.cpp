#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>
#include <string>

#include "runtime/core/host_path.h"
#include "runtime/core/memcard_host.h"

namespace gm3 {
namespace {

int (*g_error_of)(const std::string&, McHostCall) = nullptr;

// A test's error for the call, put where the host's own would be: the caller then reads it
// with GetLastError as it reads the host's.
bool injected(const std::string& path, McHostCall call) {
  const int e = g_error_of ? g_error_of(path, call) : 0;
  if (e != 0) SetLastError(static_cast<DWORD>(e));
  return e != 0;
}

// The Win32 error of the call that just failed (never 0).
int failed() {
  const DWORD e = GetLastError();
  return e != 0 ? static_cast<int>(e) : static_cast<int>(ERROR_GEN_FAILURE);
}

// A path the wide calls take; false (an invalid name, a refusal) when the narrow text does
// not convert.
bool wide_of(const std::string& path, std::wstring* out) {
  *out = host_wide_path(path);
  if (out->empty()) SetLastError(ERROR_INVALID_NAME);
  return !out->empty();
}

McHostType type_of(DWORD attributes) {
  if (attributes & FILE_ATTRIBUTE_DIRECTORY) return McHostType::kFolder;
  if (attributes & FILE_ATTRIBUTE_DEVICE) return McHostType::kOther;
  return McHostType::kFile;
}

// The attributes, size and time of the entry; a link (reparse point) with `follow` is read
// through a handle of what it leads to.
bool attributes_of(const std::wstring& path, bool follow, WIN32_FILE_ATTRIBUTE_DATA* data) {
  if (!GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, data)) return false;
  if (!follow || !(data->dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT)) return true;
  const HANDLE h = CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                               nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION info{};
  const bool ok = GetFileInformationByHandle(h, &info) != 0;
  const DWORD error = GetLastError();
  CloseHandle(h);
  if (!ok) {
    SetLastError(error);
    return false;
  }
  data->dwFileAttributes = info.dwFileAttributes;
  data->ftLastWriteTime = info.ftLastWriteTime;
  data->nFileSizeHigh = info.nFileSizeHigh;
  data->nFileSizeLow = info.nFileSizeLow;
  return true;
}

uint64_t size_of(DWORD high, DWORD low) { return static_cast<uint64_t>(high) << 32 | low; }

// The narrow spelling of a listed name in the code page of the narrow paths; false when a
// character has none (such an entry could not be named back).
bool narrow_name(const wchar_t* name, std::string* out) {
  BOOL lossy = FALSE;
  const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, -1, nullptr, 0, nullptr, &lossy);
  if (n <= 0 || lossy) return false;
  out->assign(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, name, -1, out->data(), n, nullptr, &lossy);
  out->resize(static_cast<size_t>(n - 1));
  return !lossy;
}

// One entry of a listing of `folder` (which ends in a separator) into the list.
void add_listed(const WIN32_FIND_DATAW& found, const std::wstring& folder, std::vector<McHostListed>* entries) {
  const std::wstring name = found.cFileName;
  McHostListed e;
  if (name == L"." || name == L".." || !narrow_name(found.cFileName, &e.name)) return;
  DWORD attributes = found.dwFileAttributes;
  uint64_t size = size_of(found.nFileSizeHigh, found.nFileSizeLow);
  bool known = true;
  // A link is listed as what it leads to.
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    known = attributes_of(folder + name, true, &data);
    if (known) {
      attributes = data.dwFileAttributes;
      size = size_of(data.nFileSizeHigh, data.nFileSizeLow);
    }
  }
  e.type = known ? type_of(attributes) : McHostType::kFile;
  e.size = size;
  e.size_known = known && e.type == McHostType::kFile;
  entries->push_back(std::move(e));
}

}  // namespace

int mc_host_look_up(const std::string& path, bool follow, McHostType* type) {
  std::wstring wide;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (injected(path, McHostCall::kLookUp) || !wide_of(path, &wide) || !attributes_of(wide, follow, &data))
    return failed();
  *type = type_of(data.dwFileAttributes);
  return 0;
}

int mc_host_stamp(const std::string& path, McHostStamp* stamp) {
  std::wstring wide;
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (injected(path, McHostCall::kStamp) || !wide_of(path, &wide) || !attributes_of(wide, true, &data)) return failed();
  stamp->size = size_of(data.nFileSizeHigh, data.nFileSizeLow);
  stamp->time = static_cast<int64_t>(size_of(data.ftLastWriteTime.dwHighDateTime, data.ftLastWriteTime.dwLowDateTime));
  return 0;
}

// The file is opened by the Win32 call, whose error is the answer, and then handed to the C
// library as a stream (the sharing the C library's own fopen gives).
int mc_host_open(const std::string& path, bool for_writing, std::FILE** f) {
  *f = nullptr;
  std::wstring wide;
  if (injected(path, McHostCall::kOpen) || !wide_of(path, &wide)) return failed();
  const HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | (for_writing ? GENERIC_WRITE : 0),
                               FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failed();
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), (for_writing ? _O_RDWR : _O_RDONLY) | _O_BINARY);
  if (fd < 0) {
    CloseHandle(h);
    return static_cast<int>(ERROR_TOO_MANY_OPEN_FILES);
  }
  *f = _fdopen(fd, for_writing ? "r+b" : "rb");
  if (!*f) {
    _close(fd);
    return static_cast<int>(ERROR_TOO_MANY_OPEN_FILES);
  }
  return 0;
}

int mc_host_create_new(const std::string& path) {
  std::wstring wide;
  if (injected(path, McHostCall::kCreate) || !wide_of(path, &wide)) return failed();
  const HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return failed();
  return CloseHandle(h) ? 0 : failed();
}

int mc_host_read(const std::string& path, std::FILE* f, uint8_t* data, size_t n, size_t* got) {
  *got = 0;
  if (injected(path, McHostCall::kRead)) return failed();
  SetLastError(0);
  *got = std::fread(data, 1, n, f);
  return std::ferror(f) ? failed() : 0;
}

int mc_host_list(const std::string& folder, std::vector<McHostListed>* entries) {
  entries->clear();
  std::wstring wide;
  if (injected(folder, McHostCall::kList) || !wide_of(folder, &wide)) return failed();
  if (!wide.empty() && wide.back() != L'\\' && wide.back() != L'/') wide += L'\\';
  const std::wstring prefix = wide;
  wide += L'*';
  WIN32_FIND_DATAW found{};
  // A folder always lists "." and ".." (the card's folders are never a drive's root): a
  // listing that finds nothing is the host's failure too.
  const HANDLE h = FindFirstFileExW(wide.c_str(), FindExInfoBasic, &found, FindExSearchNameMatch, nullptr, 0);
  if (h == INVALID_HANDLE_VALUE) return failed();
  int error = 0;
  for (;;) {
    add_listed(found, prefix, entries);
    if (!FindNextFileW(h, &found)) {
      error = failed();
      break;
    }
  }
  FindClose(h);
  return error == static_cast<int>(ERROR_NO_MORE_FILES) ? 0 : error;
}

bool mc_host_absent(int error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

bool mc_host_exists(int error) { return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS; }

std::string mc_host_error_text(int error) {
  char* text = nullptr;
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(error), 0, reinterpret_cast<char*>(&text), 0, nullptr);
  std::string out = n > 0 && text ? std::string(text, n) : std::string();
  if (text) LocalFree(text);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) out.pop_back();
  return (out.empty() ? std::string("Windows error") : out) + " (error " + std::to_string(error) + ")";
}

void mc_host_set_errors_for_tests(int (*error_of)(const std::string& path, McHostCall call)) { g_error_of = error_of; }

}  // namespace gm3
