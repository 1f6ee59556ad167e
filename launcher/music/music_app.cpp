/*
 * Loads the track and the thunder on a detached thread, then lets the settings decide whether the
 * audio device opens, stays open or fades out. start_music_thread closes the device and sets
 * music_thread_running before launching music_thread_main, so no callback reads the player while
 * the thread rewrites it. The thread's last step is to post a result, from which on_music_loaded
 * sets the error text or applies the settings. While the flag is set, apply_music_settings updates
 * the targets but leaves the device alone.
 */
#include "launcher/music/music_app.h"

#include "launcher/app/file_ops.h"
#include "launcher/app/launcher_state.h"
#include "launcher/app/text.h"
#include "launcher/music/music_player.h"

namespace gm3::launcher {

void start_music_thread(LauncherState& s) {
  if (s.music_thread_running) return;
  music_fade_out_and_stop(&s.music, 0.3, 400);
  s.music_thread_running = true;
  // Cleared before the thread exists, because the thread writes its own sentence here when a load
  // fails.
  s.music_error[0] = 0;
  if (!s.platform->start_detached(&music_thread_main, &s)) s.music_thread_running = false;
}

void music_thread_main(void* argument) {
  LauncherState& s = *static_cast<LauncherState*>(argument);
  generate_thunder_set(&s.music, s.platform->tick_count());
  char16_t folder[kPathCapacity], path[kPathCapacity];
  join_path(folder, kPathCapacity, s.launcher_folder, kMusicFolder);
  join_path(path, kPathCapacity, folder, kMusicFile);
  // The launcher's own folder wins; path changes only if the file beside the settings exists.
  if (!is_file(path) && s.settings.settings_file[0]) {
    char16_t beside[kPathCapacity];
    parent_folder(beside, kPathCapacity, s.settings.settings_file);
    join_path(folder, kPathCapacity, beside, kMusicFolder);
    char16_t other[kPathCapacity];
    join_path(other, kPathCapacity, folder, kMusicFile);
    if (is_file(other)) copy_text(path, kPathCapacity, other);
  }
  if (!is_file(path)) {
    s.platform->post_message(kMsgMusicLoaded, 2);
    return;
  }
  char error[256] = {};
  const bool ok = music_load_file(&s.music, path, error, sizeof error);
  if (!ok && !utf8_to_wide(s.music_error, kMusicErrorUnits, error)) s.music_error[0] = 0;
  s.platform->post_message(kMsgMusicLoaded, ok ? 1 : 0);
}

void on_music_loaded(LauncherState& s, uint64_t result) {
  if (result == 1) {
    apply_music_settings(s);
  } else if (result == 2) {
    copy_text(s.music_error, kMusicErrorUnits, u"Launcher music file not found (music\\launcher_theme.mp3).");
    // Thunder can sound without a track, so the settings are applied here too.
    apply_music_settings(s);
  }
}

void apply_music_settings(LauncherState& s) {
  MusicPlayer& p = s.music;
  music_set_volume(&p, static_cast<float>(s.settings.music_volume) / 100.0f);
  music_set_fades(&p, s.settings.music_fades != 0);
  const bool music_wanted = s.settings.music_on != 0 && p.track != nullptr;
  const bool device_wanted =
      music_wanted || (s.settings.storm != 0 && s.settings.animated_effects != 0 && thunder_set_made(p));
  music_set_music_wanted(&p, music_wanted);
  // While the music thread loads, the player is its own; its report applies the settings.
  if (s.music_thread_running) return;
  if (device_wanted) {
    // Restart is true only while the device is closed, so a track that is already playing keeps
    // its position.
    if (!s.game_launching && !s.game_running) music_start(&p, p.device == 0);
  } else {
    music_fade_out_and_stop(&p, s.settings.music_fades != 0 ? 0.6 : 0.05, 800);
  }
}

}  // namespace gm3::launcher
