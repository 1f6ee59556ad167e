#include "runtime/core/host_path.h"

namespace gm3 {

// POSIX hosts have one spelling per entry and compare names byte for byte.
std::string host_long_path(const std::string& path) { return path; }

bool host_paths_equal(const std::string& a, const std::string& b) { return a == b; }

bool host_path_within(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() + 1 && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

std::string host_short_path(const std::string& path) { return path; }

}  // namespace gm3
