#include "tests/support/run_program.h"

#include <cstdio>

#if !defined(_WIN32)
#include <sys/wait.h>
#endif

namespace gm3::test {
namespace {

#if defined(_WIN32)
// Paths of the build host (the Linux side of Wine) seen from the Windows side.
std::string native_path(const std::string& p) {
  std::string out = p;
  if (!out.empty() && out[0] == '/') out.insert(0, "Z:");
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}
std::string quote(const std::string& s) {
  std::string out(1, '"');
  out.append(s);
  out.push_back('"');
  return out;
}
#else
std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}
#endif

}  // namespace

std::string game_program_path() { return GM3_PROGRAM_PATH; }

ProgramRun run_program(const std::string& program, const std::vector<std::string>& args,
                       const std::string& working_dir) {
  std::string command;
#if defined(_WIN32)
  command = "cd /d ";
  command.append(quote(native_path(working_dir))).append(" && ").append(quote(native_path(program)));
#else
  command = "cd " + quote(working_dir) + " && " + quote(program);
#endif
  for (const std::string& a : args) command.append(1, ' ').append(quote(a));
  command += " 2>&1";
#if defined(_WIN32)
  // cmd.exe strips one pair of outer quotes from the whole line.
  command.insert(0, 1, '"');
  command.push_back('"');
  FILE* pipe = _popen(command.c_str(), "r");
#else
  FILE* pipe = popen(command.c_str(), "r");
#endif
  ProgramRun run;
  if (!pipe) return run;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) run.output.append(buf, n);
#if defined(_WIN32)
  const int status = _pclose(pipe);
  run.exit_code = status;
  // An abort ends a Windows process with code 3.
  run.crashed = status == 3;
#else
  const int status = pclose(pipe);
  if (WIFEXITED(status)) {
    run.exit_code = WEXITSTATUS(status);
    // The shell reports a child killed by a signal as 128 + signal.
    run.crashed = run.exit_code > 128;
  } else {
    run.crashed = true;
  }
#endif
  return run;
}

}  // namespace gm3::test
