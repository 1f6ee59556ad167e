// The launcher's parts as the window calls them: the music, the controllers, the save import
// and the storm.
#include "launcher/app/launcher_state.h"
#include "launcher/app/window.h"
#include "launcher/music/music_app.h"
#include "launcher/saves/save_import.h"

namespace gm3::launcher {
namespace {

// These wrappers share their names with the functions they call. The launcher:: prefix reaches the
// outer one, because qualified lookup prefers names declared directly in the namespace to those of
// the unnamed namespace inside it.
void music_set_volume(LauncherState& s, float v) { launcher::music_set_volume(&s.music, v); }
void music_set_fades(LauncherState& s, bool on) { launcher::music_set_fades(&s.music, on); }
void music_play_thunder(LauncherState& s, int32_t variant, float gain) {
  launcher::music_play_thunder(&s.music, variant, gain);
}
// A device value of 0 counts as closed.
bool music_device_open(const LauncherState& s) { return s.music.device != 0; }
void music_fade_out_and_stop(LauncherState& s, double seconds, uint32_t wait_ms) {
  launcher::music_fade_out_and_stop(&s.music, seconds, wait_ms);
}
void music_loaded(LauncherState& s, uint64_t result) { on_music_loaded(s, result); }

// The unnamed state parameter is there only to match the signature of the LauncherServices slot.
int list_controllers(LauncherState&, ControllerEntry* rows, int capacity) {
  return launcher::list_controllers(rows, capacity);
}
bool set_vibration(LauncherState&, int32_t slot, bool on) { return launcher::set_vibration(slot, on); }

bool load_save_source(LauncherState&, SaveSource* source, const char16_t* path, char* error, size_t capacity) {
  return launcher::load_save_source(source, path, error, capacity);
}
bool import_save(LauncherState&, SaveSource* source, uint64_t index, const char16_t* memcard, const char16_t* backups,
                 const char16_t* archive, std::string* message) {
  return launcher::import_save(source, index, memcard, backups, archive, message);
}

void set_storm_flags(LauncherState& s, bool active, bool reduced) { launcher::set_storm_flags(s.storm, active, reduced); }
bool storm_tick(LauncherState& s, double t, float* distance) { return launcher::storm_tick(s.storm, t, distance); }

}  // namespace

// The braces zero every pointer first, so a slot added to LauncherServices without a line here
// stays null, and calling it would crash.
LauncherServices default_launcher_services() {
  LauncherServices s{};
  s.music_set_volume = music_set_volume;
  s.music_set_fades = music_set_fades;
  // This function and the next already take a LauncherState&, so they need no wrapper.
  s.apply_music_settings = &launcher::apply_music_settings;
  s.start_music_thread = &launcher::start_music_thread;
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
  // The job slots take only the JobRecord, the part that the worker thread shares with the window.
  s.run_install_job = run_install_job;
  s.run_verify_job = run_verify_job;
  return s;
}

}  // namespace gm3::launcher
