// Runs a program with arguments in a working directory and collects its output.
#pragma once

#include <string>
#include <vector>

namespace gm3::test {

struct ProgramRun {
  int exit_code = -1;   // the process exit code; -1 when it did not end normally
  bool crashed = false;  // ended by a signal or an abort
  std::string output;    // stdout and stderr together
};

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& working_dir);

// The game program built beside the tests.
std::string game_program_path();

}  // namespace gm3::test
