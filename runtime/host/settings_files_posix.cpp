/*
 * Gives the settings code its POSIX separator and single-level folder creation.
 */
#include <sys/stat.h>

#include "runtime/host/settings_files.h"

namespace gm3 {

char settings_path_separator() { return '/'; }

void make_settings_folder(const std::string& path) { ::mkdir(path.c_str(), 0755); }

}  // namespace gm3
