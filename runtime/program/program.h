// The game program: the command line, the services started in their order, the game
// executable, the disc and the call of the game's entry. The one place that wires every
// subsystem together.
#pragma once

#include <string>

namespace gm3 {

// The entry of the game program; returns the process exit code.
int host_main(int argc, char** argv);

// The folder of a program path: cut before its last '/' or '\', "." without either.
std::string program_folder_of(const std::string& path);

}  // namespace gm3
