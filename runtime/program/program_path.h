// The program's own file, as the operating system names it.
#pragma once

#include <string>

namespace gm3 {

// The full path of the running executable (at most 1024 characters); empty when unknown.
std::string program_path();

}  // namespace gm3
