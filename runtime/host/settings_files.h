// The file-system calls of the settings that differ between the platforms.
#pragma once

#include <string>

namespace gm3 {

// The separator between a folder and a file name of this platform.
char settings_path_separator();
// Creates one folder level; the result is not needed.
void make_settings_folder(const std::string& path);
// Moves `from` over `to` in one step: `to` is either its old self or the new file.
bool replace_file_atomically(const std::string& from, const std::string& to);

}  // namespace gm3
