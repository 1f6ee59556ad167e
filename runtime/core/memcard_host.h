// The memory card's questions to the host's file system, one implementation per platform
// (memcard_host_posix.cpp, memcard_host_win32.cpp). A call that fails gives the host's own
// error of that call: errno on POSIX, the Win32 error of the call on Windows (never the C
// runtime's mapping of it, which folds network and device errors into "no such file").
// mc_host_absent is the one rule of which errors say "the entry is not there"; every other
// error is the host's refusal to answer, so that a folder on a share or a removable drive
// that stops answering is never taken for a card without saves.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace gm3 {

enum class McHostType { kFile, kFolder, kOther };

// The host calls, as a test names the one it fails.
enum class McHostCall {
  kLookUp,  // what is at a path
  kStamp,   // a file's size and time
  kOpen,    // an existing file opened
  kRead,    // bytes read from an open file
  kCreate,  // a new empty file made where nothing is
  kList,    // a folder's entries
};

// A file's size and last-write time (the host's own units: equal stamps are an unchanged file).
struct McHostStamp {
  uint64_t size = 0;
  int64_t time = 0;
};

struct McHostListed {
  std::string name;  // as the guest's narrow text
  McHostType type = McHostType::kFile;
  uint64_t size = 0;
  bool size_known = false;
};

// Each returns 0, or the host's error of the call.
// What is at `path`; with `follow` clear a link is itself the entry.
int mc_host_look_up(const std::string& path, bool follow, McHostType* type);
int mc_host_stamp(const std::string& path, McHostStamp* stamp);
// Opens the existing file for reading ("rb"), or for reading and writing ("r+b").
int mc_host_open(const std::string& path, bool for_writing, std::FILE** f);
// Makes the empty file `path` only where nothing is (mc_host_exists: something is there).
int mc_host_create_new(const std::string& path);
// Reads up to n bytes at the position of `f`, the open file `path`: *got of them. The file's
// end is no error.
int mc_host_read(const std::string& path, std::FILE* f, uint8_t* data, size_t n, size_t* got);
// The entries of the folder but "." and ".."; names with no narrow spelling are left out.
int mc_host_list(const std::string& folder, std::vector<McHostListed>* entries);

// ENOENT or ENOTDIR on POSIX; ERROR_FILE_NOT_FOUND or ERROR_PATH_NOT_FOUND on Windows.
bool mc_host_absent(int error);
// The exclusive create found an entry of the name.
bool mc_host_exists(int error);
std::string mc_host_error_text(int error);

// Tests: before each host call, the host error it gives instead (0: the call runs). The
// error takes the path of the host's own failure from there on.
void mc_host_set_errors_for_tests(int (*error_of)(const std::string& path, McHostCall call));

}  // namespace gm3
