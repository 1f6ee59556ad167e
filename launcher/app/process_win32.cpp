// The game process on Windows.
#include <windows.h>

#include "launcher/app/launch.h"
#include "launcher/app/text.h"

namespace gm3::launcher {

bool start_game_process(const char16_t* program, const char16_t* command_line, const char16_t* working_folder,
                        GameProcess* process, uint32_t* error) {
  // One buffer per thread, so starts on different threads cannot overwrite each other's line.
  static thread_local wchar_t line[kCommandLineCapacity];  // CreateProcessW may write into it
  copy_text(reinterpret_cast<char16_t*>(line), kCommandLineCapacity, command_line);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  // With null, CreateProcessW gives the game the launcher's current folder.
  const wchar_t* folder = working_folder && working_folder[0] ? reinterpret_cast<const wchar_t*>(working_folder) : nullptr;
  if (!CreateProcessW(reinterpret_cast<const wchar_t*>(program), line, nullptr, nullptr, FALSE, 0, nullptr, folder,
                      &startup, &info)) {
    *error = GetLastError();
    return false;
  }
  // Only the process handle is kept; closing the thread handle does not affect the running game.
  CloseHandle(info.hThread);
  process->value = reinterpret_cast<intptr_t>(info.hProcess);
  return true;
}

// Blocks until the game ends, then closes the handle that start_game_process stored. Zeroing the
// value makes a repeated call return 0 rather than use a closed handle.
uint32_t wait_for_game_process(GameProcess* process) {
  const HANDLE h = reinterpret_cast<HANDLE>(process->value);
  if (!h) return 0;
  WaitForSingleObject(h, INFINITE);
  DWORD code = 0;
  if (!GetExitCodeProcess(h, &code)) code = 0;
  CloseHandle(h);
  process->value = 0;
  return code;
}

}  // namespace gm3::launcher
