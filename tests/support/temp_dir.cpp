#include "tests/support/temp_dir.h"

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

namespace gm3::test {

namespace {

constexpr const char* kRunFolderVariable = "GM3_TEST_RUN_FOLDER";

long process_id() {
#ifdef _WIN32
  return static_cast<long>(_getpid());
#else
  return static_cast<long>(::getpid());
#endif
}

// The run's own folder below the system's temporary folder: every TempDir of the test program
// and of the children it starts lies in it. A death test runs the program anew as a child that
// is killed or ends without its destructors, so its folders would be left behind; the program
// that made the run folder removes it, with what its children left, when it ends. A forked
// child inherits this record but is not its owner, and removes nothing.
class RunFolder {
 public:
  RunFolder() {
    if (const char* given = std::getenv(kRunFolderVariable); given != nullptr && *given != '\0') {
      path_ = given;
      return;
    }
    // Named by the process, which no other live process shares: a folder of that name is what a
    // killed run of long ago left, and goes first.
    path_ = std::filesystem::temp_directory_path() / ("gm3_run_" + std::to_string(process_id()));
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
    std::filesystem::create_directories(path_, ec);
    if (ec) {  // no run folder: each folder goes beside the others as before
      path_ = std::filesystem::temp_directory_path();
      return;
    }
    // Open to every user with the temporary folder's sticky bit, as the temporary folder is: a
    // test's child that leaves root makes its folders here too.
    std::filesystem::permissions(path_, std::filesystem::perms::all | std::filesystem::perms::sticky_bit, ec);
    owner_ = process_id();
    const std::string value = path_.string();
#ifdef _WIN32
    _putenv_s(kRunFolderVariable, value.c_str());
#else
    ::setenv(kRunFolderVariable, value.c_str(), 1);
#endif
  }
  ~RunFolder() {
    if (owner_ != process_id()) return;
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
  long owner_ = -1;
};

const std::filesystem::path& run_folder() {
  static RunFolder folder;
  return folder.path();
}

}  // namespace

TempDir::TempDir() {
  // Named by the process and a count of its own: the children's folders lie beside the program's.
  static std::atomic<unsigned> counter{0};
  path_ = run_folder() / (std::to_string(process_id()) + "_" + std::to_string(counter++));
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::string TempDir::write(const std::string& relative, const std::string& bytes) const {
  const std::filesystem::path p = path_ / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p.string();
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

}  // namespace gm3::test
