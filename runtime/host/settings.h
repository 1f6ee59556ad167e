// The PC-side settings: settings.ini in the per-user settings folder, the three copies
// of the settings record and the start-up marker that detects a start that never completed.
#pragma once

#include <cstdio>
#include <string>

namespace gm3 {

struct PcSettings {
  int renderer = 0;  // 0 Direct3D 11, 1 software; from the next start
  std::string adapter;  // adapter description (UTF-8); empty = the default adapter
  int display_mode = 0;  // 0 windowed, 1 borderless fullscreen, 2 exclusive fullscreen
  int fullscreen_width = 0;
  int fullscreen_height = 0;
  int fullscreen_refresh_num = 0;
  int fullscreen_refresh_den = 1;
  int window_width = 1280;
  int window_height = 960;
  int vsync = 1;
  int filter = 1;   // 0 sharp, 1 smooth
  int scaling = 0;  // 0 fit at 4:3, 1 integer scaling
  int volume = 100;
  int perf_overlay = 0;
  int texture_filter = 0;
  int sharpening = 0;
  int render_scale = 0;  // 0 automatic, 1..4

  bool operator==(const PcSettings&) const = default;
};

// The values in force, the settings menu's working copy, and the live values from before
// the last applied display change (kept while the menu waits for a confirmation).
PcSettings& live_settings();
PcSettings& working_settings();
PcSettings& revert_settings();

// The settings folder: "$APPDATA\Gravenmoor3Zidaro" (created when missing), else ".".
std::string settings_folder();
// A file of the settings folder.
std::string settings_path(const std::string& name);

// Loads settings.ini into the live settings, hands the "mod." lines to the mod host, and
// checks and creates the start-up marker (safe mode when it was there). Called once.
void read_settings();
// Writes the live settings and the mod options to settings.ini (replaced as a whole).
void write_settings();
// True when this start runs with the safe display settings.
bool settings_safe_mode();
// Ends the start-up phase once: removes the marker; in safe mode saves and tells the user.
void startup_complete();

// A start that ends with its own clear error before the game runs (no game program, say):
// nothing crashed, so the marker this start made goes again and the next start is a normal
// one. A marker that an earlier start had left stays: the display settings have still not
// been seen to work.
void startup_ended_before_game();

// For tests: all three copies back to the defaults and the flags cleared.
void settings_reset_for_tests();
// For tests: the two calls into the mod host can be replaced (null restores them).
using SavedModOptionFn = void (*)(const std::string& key, int value);
using WriteModOptionsFn = void (*)(FILE* file);
void settings_set_mod_hooks_for_tests(SavedModOptionFn saved, WriteModOptionsFn write);

}  // namespace gm3
