// The launcher's parts as the window calls them. Parts that are not built yet say so where the
// user looks for them (the music line, the status line, the save-import line) and report failure.
#include "launcher/app/launcher_state.h"
#include "launcher/app/window.h"

namespace gm3::launcher {
namespace {

void not_built_music(LauncherState& s, const char16_t* what) {
  copy_text(s.music_error, kMusicErrorUnits, u"not built yet: ");
  append_text(s.music_error, kMusicErrorUnits, what);
}

// Without a music device nothing plays: volume, fades and thunder have nothing to act on.
void music_set_volume(LauncherState&, float) {}
void music_set_fades(LauncherState&, bool) {}
void apply_music_settings(LauncherState& s) { not_built_music(s, u"apply_music_settings"); }
void start_music_thread(LauncherState& s) { not_built_music(s, u"start_music_thread"); }
void music_play_thunder(LauncherState&, int32_t, float) {}
bool music_device_open(const LauncherState&) { return false; }
void music_fade_out_and_stop(LauncherState&, double, uint32_t) {}
void music_loaded(LauncherState&, uint64_t) {}

int list_controllers(LauncherState& s, ControllerEntry*, int) {
  set_status_line(s, kError, u"not built yet: list_controllers");
  return 0;
}
bool set_vibration(LauncherState& s, int32_t, bool) {
  set_status_line(s, kError, u"not built yet: set_vibration");
  return false;
}

bool load_save_source(LauncherState&, SaveSource*, const char16_t*, char* error, size_t capacity) {
  copy_utf8(error, capacity, "not built yet: load_save_source");
  return false;
}
bool import_save(LauncherState&, SaveSource*, uint64_t, const char16_t*, const char16_t*, const char16_t*,
                 char* message, size_t capacity) {
  copy_utf8(message, capacity, "not built yet: import_save");
  return false;
}

void set_storm_flags(LauncherState& s, bool active, bool reduced) { launcher::set_storm_flags(s.storm, active, reduced); }
bool storm_tick(LauncherState& s, double t, float* distance) { return launcher::storm_tick(s.storm, t, distance); }

}  // namespace

LauncherServices default_launcher_services() {
  LauncherServices s{};
  s.music_set_volume = music_set_volume;
  s.music_set_fades = music_set_fades;
  s.apply_music_settings = apply_music_settings;
  s.start_music_thread = start_music_thread;
  s.music_play_thunder = music_play_thunder;
  s.music_device_open = music_device_open;
  s.music_fade_out_and_stop = music_fade_out_and_stop;
  s.music_loaded = music_loaded;
  s.list_controllers = list_controllers;
  s.set_vibration = set_vibration;
  s.load_save_source = load_save_source;
  s.import_save = import_save;
  s.set_storm_flags = set_storm_flags;
  s.storm_tick = storm_tick;
  s.run_install_job = run_install_job;
  s.run_verify_job = run_verify_job;
  return s;
}

}  // namespace gm3::launcher
