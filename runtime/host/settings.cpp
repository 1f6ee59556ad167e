/*
 * Loads the PC settings from a key=value text file into one live copy, saves that copy back
 * through a temporary file, and detects a start that never finished. read_settings leaves an empty
 * marker file behind, and startup_complete or startup_ended_before_game removes it. A marker
 * already present when the settings are read means the previous start broke off, so the display
 * values are replaced with safe ones. Those reach the file once startup_complete runs. Reading
 * must therefore come before either of the two ending calls.
 */
#include "runtime/host/settings.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "runtime/core/disk_flush.h"
#include "runtime/core/log.h"
#include "runtime/host/mods.h"
#include "runtime/host/overlay.h"
#include "runtime/host/settings_files.h"


namespace gm3 {
namespace {

constexpr const char* kVersionText = "1.0.5";
constexpr const char* kFolderName = "Gravenmoor3Zidaro";
constexpr const char* kSettingsFile = "settings.ini";
constexpr const char* kMarkerFile = "startup.lock";

// Reading and writing the file touch g_live alone; the other two are only handed out by reference
// and reset for tests.
PcSettings g_live, g_working, g_revert;
bool g_safe_mode = false;
bool g_marker_found = false;  // the marker was there when this start read the settings
bool g_startup_complete = false;

// Lines with mod options pass through these two pointers, which lets tests replace the real
// functions.
SavedModOptionFn g_saved_mod_option = set_saved_mod_option;
WriteModOptionsFn g_write_mod_options = write_mod_options;

int clamp(int v, int lo, int hi) { return v < lo ? lo : v > hi ? hi : v; }

// Decimal in the manner of atoi (leading white space, a sign, digits up to the first other
// character; none gives 0), held to the int range.
int decimal_value(const char* text) {
  errno = 0;
  const long long v = std::strtoll(text, nullptr, 10);
  // strtoll itself stops at the long long limits, so even a number of 30 digits arrives here as a
  // large value and becomes INT_MAX.
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

// Applies one line to s. The split is at the first '=', so a value may contain more of them. Keys
// must match exactly, spaces included, and unknown keys are ignored, leaving the field as it was.
void apply_line(PcSettings& s, const char* line) {
  const char* eq = std::strchr(line, '=');
  if (!eq) return;
  if (line[0] == ';' || line[0] == '[') return;
  const std::string key(line, static_cast<size_t>(eq - line));
  // The line end is stripped because adapter keeps the text as it is; the numeric keys would not
  // notice it.
  std::string value(eq + 1);
  while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
  const int v = decimal_value(value.c_str());

  // Numbers out of range are held to the nearest limit instead of being rejected: volume=250 gives
  // 100 and window_width=100 gives 320. The refresh denominator never falls below 1.
  if (key == "renderer") s.renderer = v > 0 ? 1 : 0;
  else if (key == "adapter") s.adapter = value;
  else if (key == "display_mode") s.display_mode = clamp(v, 0, 2);
  else if (key == "fullscreen_width") s.fullscreen_width = v < 0 ? 0 : v;
  else if (key == "fullscreen_height") s.fullscreen_height = v < 0 ? 0 : v;
  else if (key == "fullscreen_refresh_num") s.fullscreen_refresh_num = v < 0 ? 0 : v;
  else if (key == "fullscreen_refresh_den") s.fullscreen_refresh_den = v >= 2 ? v : 1;
  else if (key == "window_width") s.window_width = clamp(v, 320, 16384);
  else if (key == "window_height") s.window_height = clamp(v, 240, 16384);
  else if (key == "vsync") s.vsync = v != 0;
  else if (key == "filter") s.filter = v != 0;
  else if (key == "scaling") s.scaling = v != 0;
  else if (key == "volume") s.volume = clamp(v, 0, 100);
  else if (key == "perf_overlay") s.perf_overlay = v != 0;
  else if (key == "texture_filter") s.texture_filter = v != 0;
  else if (key == "render_scale") s.render_scale = clamp(v, 0, 4);
  else if (key == "sharpening") s.sharpening = clamp(v, 0, 3);
  else if (key.compare(0, 4, "mod.") == 0) g_saved_mod_option(key.substr(4), v);
}

bool file_exists(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// The file stays empty, since only its existence counts. If it cannot be created, the start goes
// on, but the next one cannot tell whether this one failed.
void create_marker() {
  FILE* f = std::fopen(settings_path(kMarkerFile).c_str(), "wb");
  if (f) std::fclose(f);
}

}  // namespace

PcSettings& live_settings() { return g_live; }
PcSettings& working_settings() { return g_working; }
PcSettings& revert_settings() { return g_revert; }

// Without APPDATA the current directory is used. Otherwise make_settings_folder runs on each call,
// so callers need no setup of their own.
std::string settings_folder() {
  const char* appdata = std::getenv("APPDATA");
  if (!appdata) return ".";
  std::string folder = std::string(appdata) + settings_path_separator() + kFolderName;
  make_settings_folder(folder);
  return folder;
}

std::string settings_path(const std::string& name) { return settings_folder() + settings_path_separator() + name; }

void read_settings() {
  const std::string path = settings_path(kSettingsFile);
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    // Lines are read whole, in 511-character pieces; a line longer than kMaxLineChars is no
    // line of ours and is skipped whole. A piece is never taken as a line of its own.
    constexpr size_t kMaxLineChars = 4096;
    char buffer[512];
    std::string line;
    bool too_long = false;
    while (std::fgets(buffer, sizeof buffer, f)) {
      const size_t n = std::strlen(buffer);
      if (!too_long) {
        line.append(buffer, n);
        // For a line of 5000 characters, eight pieces give 4088 and the ninth passes 4096. The
        // text is dropped there, and the flag stays set so that the remaining pieces are ignored
        // up to the line end.
        too_long = line.size() > kMaxLineChars;
        if (too_long) line.clear();
      }
      // No newline means that the line goes on in the next piece or the file ends. The test for n
      // == 0 guards buffer[n - 1] when a piece begins with a zero byte.
      if (n == 0 || buffer[n - 1] != '\n') continue;
      if (!too_long) apply_line(g_live, line.c_str());
      line.clear();
      too_long = false;
    }
    // Applies a last line that has no newline.
    if (!too_long && !line.empty()) apply_line(g_live, line.c_str());
    std::fclose(f);
    log_printf("settings: loaded %s", path.c_str());
  }

  // Has to come before create_marker, or each start would find its own marker.
  g_marker_found = file_exists(settings_path(kMarkerFile));
  if (g_marker_found) {
    // Done after the file is loaded so that these values win over the saved ones. Settings not
    // listed here, such as volume, vsync and mod options, keep what the file gave.
    PcSettings& s = g_live;
    s.renderer = 0;
    s.adapter.clear();
    s.display_mode = 0;
    s.fullscreen_width = 0;
    s.fullscreen_height = 0;
    s.fullscreen_refresh_num = 0;
    s.fullscreen_refresh_den = 1;
    s.window_width = 1280;
    s.window_height = 960;
    s.render_scale = 1;
    g_safe_mode = true;
    log_printf("settings: the previous start did not complete - using safe display settings");
  }
  create_marker();
}

void write_settings() {
  const std::string path = settings_path(kSettingsFile);
  // The temporary file lies in the same folder as the target, so taking its name needs no copy
  // between volumes.
  const std::string temp = path + ".tmp";
  FILE* f = std::fopen(temp.c_str(), "w");
  if (!f) {
    log_printf("settings: cannot write %s", path.c_str());
    return;
  }
  const PcSettings& s = g_live;
  std::fprintf(f, "; Gravenmoor 3 PC Zidaro settings (written by v%s). Delete this file to restore defaults.\n", kVersionText);
  std::fprintf(f, "[pc]\n");
  // The key names must match those in apply_line, or a saved value is ignored at the next start.
  std::fprintf(f, "renderer=%d\n", s.renderer);
  std::fprintf(f, "adapter=%s\n", s.adapter.c_str());
  std::fprintf(f, "display_mode=%d\n", s.display_mode);
  std::fprintf(f, "fullscreen_width=%d\n", s.fullscreen_width);
  std::fprintf(f, "fullscreen_height=%d\n", s.fullscreen_height);
  std::fprintf(f, "fullscreen_refresh_num=%d\n", s.fullscreen_refresh_num);
  std::fprintf(f, "fullscreen_refresh_den=%d\n", s.fullscreen_refresh_den);
  std::fprintf(f, "window_width=%d\n", s.window_width);
  std::fprintf(f, "window_height=%d\n", s.window_height);
  std::fprintf(f, "vsync=%d\n", s.vsync);
  std::fprintf(f, "filter=%d\n", s.filter);
  std::fprintf(f, "scaling=%d\n", s.scaling);
  std::fprintf(f, "volume=%d\n", s.volume);
  std::fprintf(f, "perf_overlay=%d\n", s.perf_overlay);
  std::fprintf(f, "render_scale=%d\n", s.render_scale);
  std::fprintf(f, "texture_filter=%d\n", s.texture_filter);
  std::fprintf(f, "sharpening=%d\n", s.sharpening);
  g_write_mod_options(f);
  // A write that did not reach the disc whole (a full disc, say) must not replace the
  // saved settings: the old file stays and the partial one goes.
  // The new file's data is on the disk before it takes the old one's name, and the rename
  // itself after: a power cut leaves the old settings or the new ones, never a torn file.
  const bool written = std::fflush(f) == 0 && !std::ferror(f) && flush_file_to_disk(f);
  // Closed in a statement of its own so that the file is closed even when the flush failed; the
  // close can fail too, and it must come before the replacement.
  const bool closed = std::fclose(f) == 0;
  if (!written || !closed || !replace_file(temp, path)) {
    std::remove(temp.c_str());
    log_printf("settings: cannot write %s", path.c_str());
    return;
  }
  flush_folder_to_disk(settings_folder());
}

bool settings_safe_mode() { return g_safe_mode; }

void startup_complete() {
  if (g_startup_complete) return;
  g_startup_complete = true;
  std::remove(settings_path(kMarkerFile).c_str());
  // Saving makes the safe values permanent. Without it the next start, finding no marker, would
  // load the old display settings again.
  if (g_safe_mode) {
    write_settings();
    show_notice("Display settings were reset after a failed start", 6);
  }
}

void startup_ended_before_game() {
  // An early end is not a failed start, so this start's marker goes. One left by an earlier
  // failure stays: the file still holds the old display settings, and the next start must choose
  // the safe ones again.
  if (g_startup_complete || g_marker_found) return;
  std::remove(settings_path(kMarkerFile).c_str());
}

void settings_reset_for_tests() {
  g_live = g_working = g_revert = PcSettings{};
  g_safe_mode = false;
  g_marker_found = false;
  g_startup_complete = false;
}

// A null argument restores the real function for that hook; settings_reset_for_tests leaves the
// hooks alone.
void settings_set_mod_hooks_for_tests(SavedModOptionFn saved, WriteModOptionsFn write) {
  g_saved_mod_option = saved ? saved : set_saved_mod_option;
  g_write_mod_options = write ? write : write_mod_options;
}

}  // namespace gm3
