// Starting and watching the game program: its command line, the start in the install folder,
// the wait for its end, and what the launcher tells the user afterwards. The window's side
// (the launch thread's messages, hiding and showing the window, the music) sits above this.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gm3::launcher {

constexpr size_t kCommandLineCapacity = 4096;  // 4095 units and the terminator
constexpr uint32_t kEarlyCloseMs = 14999;      // a failure within this time is "right after starting"

// "\"<program>\" --image \"<image>\" --disc \"<disc>\"" and " --renderer software" for
// renderer 1; false (and an empty text) when it does not fit.
bool game_launch_command_line(char16_t* out, size_t capacity, const char16_t* program, const char16_t* image,
                              const char16_t* disc, int32_t renderer);

// Milliseconds between two readings of the 32-bit tick count, across its wrap.
inline uint32_t ticks_between(uint32_t start, uint32_t now) { return now - start; }

// The status line after the game ended: kind 2 with the early-close sentence for a non-zero
// exit code within kEarlyCloseMs, else kind 0 with the welcome back. Returns the kind.
int game_end_status(uint32_t exit_code, uint32_t elapsed_ms, char* out, size_t capacity);
// The status line when the game program could not be started (kind 2).
void game_start_failed_status(uint32_t error, char* out, size_t capacity);

// The game process (process_win32.cpp: CreateProcessW and WaitForSingleObject;
// process_posix.cpp: posix_spawn and waitpid).
struct GameProcess {
  intptr_t value = 0;
};
// Starts the program (also the application name) with the command line, no inherited handles,
// in the working folder. False with the system's error code.
bool start_game_process(const char16_t* program, const char16_t* command_line, const char16_t* working_folder,
                        GameProcess* process, uint32_t* error);
// Waits without a time limit; the exit code (0 when it cannot be read). The process is released.
uint32_t wait_for_game_process(GameProcess* process);

// What the launch thread reports, in order: started then ended, or failed.
struct LaunchEvents {
  void (*started)(void* context) = nullptr;
  void (*ended)(uint32_t exit_code, void* context) = nullptr;
  void (*failed)(uint32_t error, void* context) = nullptr;
  void* context = nullptr;
};
// The launch thread's body after the music: builds the command line, starts the program in the
// install folder and waits for it.
void run_game_launch(const char16_t* program, const char16_t* image, const char16_t* disc,
                     const char16_t* install_folder, int32_t renderer, const LaunchEvents& events);

}  // namespace gm3::launcher
