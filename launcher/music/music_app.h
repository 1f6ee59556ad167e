// The music as the window drives it: the music thread that synthesises the thunder and loads
// the track, its report (WM_APP + 2), and the settings that decide whether the device sounds.
#pragma once

#include <cstdint>

namespace gm3::launcher {

struct LauncherState;

inline constexpr const char16_t* kMusicFolder = u"music";
inline constexpr const char16_t* kMusicFile = u"launcher_theme.mp3";

// Window thread: unless it runs already, stops the device and starts the music thread.
void start_music_thread(LauncherState& s);
// The music thread's body (argument: the LauncherState).
void music_thread_main(void* state);
// The report: 0 the load failed (the thread wrote the error), 1 loaded, 2 no music file.
void on_music_loaded(LauncherState& s, uint64_t result);
// Volume, fades, and whether music or thunder need the device.
void apply_music_settings(LauncherState& s);

}  // namespace gm3::launcher
