// The file-system calls of the settings that differ between the platforms.
#pragma once

#include <string>

namespace gm3 {

// The separator between a folder and a file name of this platform.
char settings_path_separator();
// Creates one folder level; the result is not needed.
void make_settings_folder(const std::string& path);

}  // namespace gm3
