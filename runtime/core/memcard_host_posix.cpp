/*
 * Answers the card's file questions through POSIX calls and reports failures as errno values. Each
 * question that touches the disk clears errno, asks injected() for a test error and, only if there
 * is none, makes the real call. Both kinds of failure leave their code in errno, so failed() reads
 * them alike. The hook g_error_of is the only state kept here between calls.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "runtime/core/memcard_host.h"

namespace gm3 {
namespace {

int (*g_error_of)(const std::string&, McHostCall) = nullptr;

// A test's error for the call, put where the host's own would be.
bool injected(const std::string& path, McHostCall call) {
  const int e = g_error_of ? g_error_of(path, call) : 0;
  if (e != 0) errno = e;
  return e != 0;
}

// The error of the call that just failed (never 0).
int failed() { return errno != 0 ? errno : EIO; }

McHostType type_of(const struct stat& st) {
  if (S_ISREG(st.st_mode)) return McHostType::kFile;
  if (S_ISDIR(st.st_mode)) return McHostType::kFolder;
  return McHostType::kOther;
}

}  // namespace

int mc_host_look_up(const std::string& path, bool follow, McHostType* type) {
  struct stat st {};
  // Clearing errno first keeps an older call's error from being returned by failed(); a failure
  // that sets none becomes EIO.
  errno = 0;
  if (injected(path, McHostCall::kLookUp) || (follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
    return failed();
  *type = type_of(st);
  return 0;
}

int mc_host_stamp(const std::string& path, McHostStamp* stamp) {
  struct stat st {};
  errno = 0;
  if (injected(path, McHostCall::kStamp) || ::stat(path.c_str(), &st) != 0) return failed();
  stamp->size = static_cast<uint64_t>(st.st_size);
  // One count of nanoseconds: 2 s and 5 ns give 2000000005, so two writes within a second can
  // still differ.
  stamp->time = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  return 0;
}

int mc_host_open(const std::string& path, bool for_writing, std::FILE** f) {
  errno = 0;
  *f = injected(path, McHostCall::kOpen) ? nullptr : std::fopen(path.c_str(), for_writing ? "r+b" : "rb");
  return *f ? 0 : failed();
}

int mc_host_create_new(const std::string& path) {
  errno = 0;
  if (injected(path, McHostCall::kCreate)) return failed();
  // O_EXCL makes the check and the creation one step: an existing entry, even a dangling link,
  // gives EEXIST and is left untouched.
  const int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
  if (fd < 0) return failed();
  return ::close(fd) == 0 ? 0 : failed();
}

int mc_host_read(const std::string& path, std::FILE* f, uint8_t* data, size_t n, size_t* got) {
  *got = 0;
  errno = 0;
  if (injected(path, McHostCall::kRead)) return failed();
  *got = std::fread(data, 1, n, f);
  // A short count alone is no failure: 10 bytes left with n = 16 gives *got = 10 and 0.
  return std::ferror(f) ? failed() : 0;
}

int mc_host_list(const std::string& folder, std::vector<McHostListed>* entries) {
  entries->clear();
  errno = 0;
  if (injected(folder, McHostCall::kList)) return failed();
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return failed();
  for (;;) {
    // readdir returns null both at the end and on an error, and only errno tells them apart. A
    // failed fstatat in the previous turn must not look like a listing error.
    errno = 0;
    const struct dirent* d = ::readdir(dir);
    if (!d) break;
    const std::string name = d->d_name;
    if (name == "." || name == "..") continue;
    McHostListed e;
    e.name = name;
    // A link is listed as what it leads to; an entry that cannot be looked at is a file of
    // unknown size.
    struct stat st {};
    if (::fstatat(::dirfd(dir), d->d_name, &st, 0) == 0) {
      e.type = type_of(st);
      e.size = static_cast<uint64_t>(st.st_size);
      e.size_known = e.type == McHostType::kFile;
    }
    entries->push_back(std::move(e));
  }
  // Saved before closedir, which may change errno. When it is not 0, entries holds just the names
  // read until then.
  const int error = errno;
  ::closedir(dir);
  return error;
}

bool mc_host_absent(int error) { return error == ENOENT || error == ENOTDIR; }

bool mc_host_exists(int error) { return error == EEXIST; }

std::string mc_host_error_text(int error) { return std::strerror(error); }

void mc_host_set_errors_for_tests(int (*error_of)(const std::string& path, McHostCall call)) { g_error_of = error_of; }

}  // namespace gm3
