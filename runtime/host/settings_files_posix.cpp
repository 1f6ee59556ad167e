#include <sys/stat.h>

#include <cstdio>

#include "runtime/host/settings_files.h"

namespace gm3 {

char settings_path_separator() { return '/'; }

void make_settings_folder(const std::string& path) { ::mkdir(path.c_str(), 0755); }

bool replace_file_atomically(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace gm3
