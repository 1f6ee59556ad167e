// The launcher's own settings: launcher.ini in the user's roaming application-data folder
// (Gravenmoor3Zidaroiled\launcher.ini), section [Launcher]. Read once at start-up, changed in
// memory by the commands and written back whole after each change. An older launcher.ini
// beside the launcher is taken over once and then deleted. Only the window thread reads and
// writes them.
#pragma once

#include <cstdint>

#include "launcher/app/text.h"

namespace gm3::launcher {

struct LauncherSettings {
  char16_t install_dir[kPathCapacity] = {};
  char16_t last_iso[kPathCapacity] = {};
  char16_t runtime_exe[kPathCapacity] = {};  // empty: the game program is searched for
  int32_t music_on = 1;
  int32_t music_volume = 70;  // 0..100
  int32_t music_fades = 1;
  int32_t auto_check = 1;
  int32_t renderer = 0;  // 0 Direct3D 11, 1 software
  int32_t return_after_game = 1;
  int32_t animated_effects = 1;
  int32_t storm = 1;
  int32_t reduced_flashing = 0;
  char16_t settings_file[kPathCapacity] = {};
  // The file found at start-up was not a settings file at all (binary junk): nothing of it was
  // read, the defaults hold, and the first save writes a clean file in its place.
  bool file_unreadable = false;
};

inline constexpr const char16_t* kSettingsUnreadableNotice =
    u"The settings file could not be read; defaults are used.";

// The folder names and the section of the file.
inline constexpr const char16_t* kSettingsFolderName = u"Gravenmoor3Zidaroiled";
inline constexpr const char16_t* kSettingsFileName = u"launcher.ini";
inline constexpr const char16_t* kSettingsSection = u"Launcher";

// Start-up: the settings file in the application-data folder (created with its parents), or
// beside the launcher when that folder is unknown; defaults, then the values of the file (or of
// the older file beside the launcher, which is then taken over: the new file written whole,
// flushed, read back and moved into its place, and the older one deleted only once the new one
// is on the disk and reads back; any failure keeps the older file). Nothing is written when
// neither file exists.
void load_launcher_settings(LauncherSettings* settings, const char16_t* launcher_folder);
// The same with the application-data folder given (empty or null: none), for tests.
void load_launcher_settings_from(LauncherSettings* settings, const char16_t* launcher_folder,
                                 const char16_t* app_data_folder);
// Writes the twelve keys in order: into a file that is there, each key's line (the result is
// that of the first write); where there is none yet, the file written whole, flushed, read back
// and moved into its place (the result is whether it reads back there). A file in the
// settings file's place that is no settings file at all is removed first, so nothing of it stays.
bool save_launcher_settings(const LauncherSettings& settings);
// True when the file exists and is no settings file at all: its text (UTF-8 or the system's code
// page, or UTF-16 with its byte-order mark) holds a NUL or another control character than tab,
// line and page breaks and end-of-file, or it has lines but none that is a section, a key=value
// line or a comment. A file with a typo in a key or a value is a settings file.
bool settings_file_unreadable(const char16_t* path);
// Every setting back to its default, InstallDir = launcher folder\Game; the settings file path
// is kept and nothing is written.
void reset_launcher_settings(LauncherSettings* settings, const char16_t* launcher_folder);

// The user's roaming application-data folder; false when it cannot be determined.
bool app_data_folder(char16_t* out, size_t capacity);

}  // namespace gm3::launcher
