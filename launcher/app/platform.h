// What the launcher's window logic needs of the system: the window, its timers and mouse
// capture, dialogs and questions, the shell, threads and posted messages, and the clocks. On
// Windows it is the Win32 layer of launcher_win32.cpp; the tests give a recording stand-in.
// Every member is called on the window thread except post_message and tick_count, which the
// background threads use as well.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gm3::launcher {

// The messages the background threads post to the window (WM_APP + n).
enum LauncherMessage : uint32_t {
  kMsgJobEnded = 0x8001,
  kMsgMusicLoaded = 0x8002,  // 0 load failed, 1 loaded, 2 music file not found
  kMsgGameStarted = 0x8003,
  kMsgGameEnded = 0x8004,    // the exit code
  kMsgStartFailed = 0x8005,  // the system's error code
  // Questions the tests ask the running window: its current tab; how many paints redrew the
  // interface layer (wparam 0) or rebuilt the scene for a new size (wparam 1), or whether the
  // music thread has yet to report (wparam 2; its report repaints).
  kMsgQueryCurrentTab = 0x8040,
  kMsgQueryPaintCounts = 0x8041,
};

// The window's timers.
enum LauncherTimer : int {
  kTimerSecond = 1,       // 1000 ms: the scene
  kTimerProgress = 2,     // 100 ms: a job or a game start
  kTimerControllers = 3,  // 2000 ms: the Controls tab
  kTimerVibration = 4,    // 450 ms: ends a vibration test
  kTimerAnimation = 5,    // 66 ms: the animated scene
};

constexpr uint32_t kWaitForever = 0xFFFFFFFFu;

enum class Question {
  kQuestion,  // Yes/No with the question icon
  kWarning,   // Yes/No with the warning icon
};

class LauncherPlatform {
 public:
  virtual ~LauncherPlatform() = default;

  // The window: null before creation and in the screenshot mode.
  virtual bool window_exists() = 0;
  // Minimised or not visible: no animation work.
  virtual bool window_idle() = 0;
  // Invalidates the whole client area without erasing it.
  virtual void invalidate() = 0;
  virtual void hide_window() = 0;
  // Shows, restores and brings the window to the foreground.
  virtual void show_window_again() = 0;
  virtual void destroy_window() = 0;
  virtual void post_close() = 0;

  virtual void set_timer(int id, uint32_t period_ms) = 0;
  virtual void kill_timer(int id) = 0;

  virtual void capture_mouse() = 0;
  virtual void release_mouse() = 0;
  virtual void track_mouse_leave() = 0;
  virtual void show_wait_cursor() = 0;

  // A Yes/No box owned by the window; true for Yes.
  virtual bool ask_yes_no(const char16_t* text, const char16_t* title, Question icon) = 0;
  // The common open dialog (folder or file mode); true with the chosen path (1024 units).
  virtual bool pick_path(bool folder_mode, const char16_t* title, const char16_t* type_name,
                         const char16_t* type_pattern, const char16_t* initial, char16_t* out) = 0;
  // The shell's "open" of a folder, file or web address.
  virtual void shell_open(const char16_t* target) = 0;

  // The worker thread (one at a time): started with its body, waited for with a limit in
  // milliseconds (kWaitForever for none); the wait also releases the thread.
  virtual bool start_worker(void (*body)(void*), void* argument) = 0;
  virtual void wait_worker(uint32_t limit_ms) = 0;
  // A thread whose handle is not kept (the game launch).
  virtual bool start_detached(void (*body)(void*), void* argument) = 0;
  // Posts a message to the window from any thread.
  virtual void post_message(uint32_t message, uint64_t wparam) = 0;

  // The system's 32-bit millisecond tick count.
  virtual uint32_t tick_count() = 0;
  // The performance counter and its frequency.
  virtual int64_t counter() = 0;
  virtual int64_t counter_frequency() = 0;
};

}  // namespace gm3::launcher
