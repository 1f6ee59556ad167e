// The game process on Linux: the Windows command line taken apart into arguments (double
// quotes group, as the launcher writes them), posix_spawn in the working folder, waitpid.
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "launcher/app/launch.h"
#include "launcher/app/text.h"

extern char** environ;

namespace gm3::launcher {
namespace {

// Three bytes per UTF-16 unit are enough for UTF-8, since a surrogate pair takes four bytes for
// two units. The converter's count includes the terminator, hence n - 1; a count of 0 gives an
// empty string.
std::string host_text(const char16_t* text, bool path) {
  std::string out(text_length(text) * 3 + 1, '\0');
  const size_t n = wide_to_utf8(out.data(), out.size(), text);
  out.resize(n ? n - 1 : 0);
  if (path)
    for (char& c : out)
      if (c == '\\') c = '/';
  return out;
}

// Quotes switch grouping on and off and are dropped; a backslash is an ordinary character. The any
// flag keeps a quoted empty argument while runs of spaces add none: `"a b"  "" c` gives three
// arguments, the second empty.
std::vector<std::string> split_arguments(const std::string& line) {
  std::vector<std::string> args;
  std::string current;
  bool quoted = false, any = false;
  for (char c : line) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (c == ' ' && !quoted) {
      if (any) args.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) args.push_back(current);
  return args;
}

}  // namespace

bool start_game_process(const char16_t* program, const char16_t* command_line, const char16_t* working_folder,
                        GameProcess* process, uint32_t* error) {
  const std::string file = host_text(program, true);
  std::vector<std::string> args = split_arguments(host_text(command_line, false));
  // Argument 0 and options starting with "--" keep their backslashes; other arguments are treated
  // as paths.
  for (size_t i = 1; i < args.size(); ++i)
    if (args[i].rfind("--", 0) != 0)
      for (char& c : args[i])
        if (c == '\\') c = '/';
  std::vector<char*> argv;
  // The pointers lead into the strings of args, which must stay unchanged until the spawn is done.
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  const std::string folder = working_folder ? host_text(working_folder, true) : std::string();
  // The folder change happens in the child, so the launcher's own working folder stays as it was.
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = 0;
  // posix_spawn returns the error number itself, so errno is not consulted.
  const int result = posix_spawn(&pid, file.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (result != 0) {
    *error = static_cast<uint32_t>(result);
    return false;
  }
  process->value = pid;
  return true;
}

uint32_t wait_for_game_process(GameProcess* process) {
  const pid_t pid = static_cast<pid_t>(process->value);
  // Cleared before waiting, so a second call returns 0 instead of waiting on a number the system
  // may have reused.
  process->value = 0;
  if (pid <= 0) return 0;
  int status = 0;
  while (waitpid(pid, &status, 0) < 0)
    if (errno != EINTR) return 0;
  if (WIFEXITED(status)) return static_cast<uint32_t>(WEXITSTATUS(status));
  // A game ended by signal 9 reports 137, as shells do.
  if (WIFSIGNALED(status)) return 128u + static_cast<uint32_t>(WTERMSIG(status));
  return 0;
}

}  // namespace gm3::launcher
