/*
 * Builds the quoted command line, runs the game program to its end on the calling thread, and
 * words the status line the user reads afterwards. run_game_launch blocks until the game has
 * closed and reports through the LaunchEvents callbacks, whose pointers may each be null. The two
 * status functions hold no state and use only the code and time they are given.
 */
#include "launcher/app/launch.h"

#include "launcher/app/text.h"

namespace gm3::launcher {

bool game_launch_command_line(char16_t* out, size_t capacity, const char16_t* program, const char16_t* image,
                              const char16_t* disc, int32_t renderer) {
  if (capacity == 0) return false;
  const char16_t* parts[] = {u"\"", program, u"\" --image \"", image, u"\" --disc \"", disc, u"\"",
                             renderer == 1 ? u" --renderer software" : u""};
  // Starts at 1 for the terminator, so a line of 4095 units just fits a capacity of 4096.
  size_t need = 1;
  for (const char16_t* p : parts) need += text_length(p);
  out[0] = 0;
  if (need > capacity) return false;  // a cut command line would start the game with wrong paths
  for (const char16_t* p : parts) append_text(out, capacity, p);
  return true;
}

int game_end_status(uint32_t exit_code, uint32_t elapsed_ms, char* out, size_t capacity) {
  if (exit_code != 0 && elapsed_ms <= kEarlyCloseMs) {
    // Printed signed: 0xC0000005 appears as -1073741819. The cast through int32_t gives the same
    // number where long has 64 bits.
    format_text(out, capacity,
                "The game closed right after starting (code %ld). Details are in gm3_log.txt in the install folder.",
                static_cast<long>(static_cast<int32_t>(exit_code)));
    return 2;
  }
  copy_utf8(out, capacity, "Welcome back. Press Start Game to keep playing.");
  return 0;
}

void game_start_failed_status(uint32_t error, char* out, size_t capacity) {
  format_text(out, capacity,
              "Windows could not start the game program (error %lu). Check that runtime\\Gravenmoor3.exe is not "
              "blocked by antivirus.",
              static_cast<unsigned long>(error));
}

void run_game_launch(const char16_t* program, const char16_t* image, const char16_t* disc,
                     const char16_t* install_folder, int32_t renderer, const LaunchEvents& events) {
  // Keeps 8192 bytes off the thread's stack; each thread has its own line.
  static thread_local char16_t line[kCommandLineCapacity];
  GameProcess process;
  uint32_t error = 0;
  if (!game_launch_command_line(line, kCommandLineCapacity, program, image, disc, renderer)) {
    if (events.failed) events.failed(206 /* the file name or extension is too long */, events.context);
    return;
  }
  if (!start_game_process(program, line, install_folder, &process, &error)) {
    if (events.failed) events.failed(error, events.context);
    return;
  }
  if (events.started) events.started(events.context);
  const uint32_t code = wait_for_game_process(&process);
  if (events.ended) events.ended(code, events.context);
}

}  // namespace gm3::launcher
