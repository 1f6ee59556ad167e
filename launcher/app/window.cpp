#include "launcher/app/window.h"

#include <cmath>
#include <cstring>
#include <new>

#include "launcher/app/commands.h"
#include "launcher/app/launch.h"
#include "launcher/install/install.h"
#include "launcher/saves/save_import.h"

namespace gm3::launcher {

void repaint(LauncherState& s) {
  s.interface_dirty = true;
  if (s.platform->window_exists()) s.platform->invalidate();
}

// The line is kept whole; the painter shortens it on the screen where it does not fit.
void set_status_line(LauncherState& s, int32_t kind, const char16_t* text) {
  s.status_kind = kind;
  s.status_line = text ? text : u"";
  repaint(s);
}

void set_status_line_utf8(LauncherState& s, int32_t kind, const char* text) {
  std::u16string wide(std::strlen(text) + 1, u'\0');  // UTF-8 takes at least one byte a unit
  if (!utf8_to_wide(wide.data(), wide.size(), text)) wide[0] = 0;
  set_status_line(s, kind, wide.c_str());
}

void set_save_message_utf8(LauncherState& s, int32_t kind, const char* text) {
  s.save_message_kind = kind;
  std::u16string wide(std::strlen(text) + 1, u'\0');
  if (!utf8_to_wide(wide.data(), wide.size(), text)) wide[0] = 0;
  s.save_message = wide.c_str();
}

void refresh_install_status(LauncherState& s) {
  // A re-install or an import that was stopped part way is finished or undone first, so that
  // the status is of one whole installation (never while a job runs or the game plays). What
  // the recovery could not do, its journal still says: the status reads it from there.
  Recovery install = Recovery::kNothing, import = Recovery::kNothing;
  if (!s.job && !s.game_launching && !s.game_running) {
    install = recover_interrupted_install(s.settings.install_dir);
    import = recover_interrupted_import(s.settings.install_dir);
    // A journal whose read was refused once and reads now is recovered now, from the disk:
    // a refusal of a moment does not keep a whole installation from its Start Game.
    const char16_t* folder = s.settings.install_dir;
    const auto reads_now = [&](const char16_t* name) {
      char16_t journal[kPathCapacity];
      join_path(journal, kPathCapacity, folder, name);
      return inspect_replacement(folder, journal).state != Recovery::kNotOpened;
    };
    if (install == Recovery::kNotOpened && reads_now(kInstallJournalName)) install = recover_interrupted_install(folder);
    if (import == Recovery::kNotOpened && reads_now(kImportJournalName)) import = recover_interrupted_import(folder);
  }
  detect_install_status(s.settings.install_dir, s.launcher_folder, s.settings.runtime_exe, &s.install_status,
                        s.settings.auto_check != 0);
  // A journal the recovery could not read, readable again now: what stands is the read that
  // failed (the recovery did nothing), said as that, not as a job part way.
  const struct {
    Recovery got;
    const char16_t* name;
    const char* job;
    bool installation;
  } recovered[] = {{install, kInstallJournalName, "Unpack Game", true},
                   {import, kImportJournalName, "save import", false}};
  for (const auto& r : recovered) {
    if (r.got != Recovery::kNotOpened) continue;
    char16_t journal[kPathCapacity];
    join_path(journal, kPathCapacity, s.settings.install_dir, r.name);
    if (inspect_replacement(s.settings.install_dir, journal).state == Recovery::kNotOpened) continue;
    JournalState refused;
    refused.state = Recovery::kNotOpened;
    refused.path = journal;
    s.install_status.part_way = 1;
    s.install_status.read_refused = 1;
    if (r.installation) s.install_status.installed = 0;
    s.install_status.left_over.clear();
    s.install_status.message = journal_state_text(refused, r.job);
    break;
  }
  repaint(s);
}

void update_animation_timer(LauncherState& s) {
  if (!s.platform->window_exists()) return;
  if (s.settings.animated_effects != 0)
    s.platform->set_timer(kTimerAnimation, 66);
  else
    s.platform->kill_timer(kTimerAnimation);
}

bool ready_to_play(const InstallStatus& status) {
  return status.installed && status.game_program_found && status.image_set && !status.part_way;
}

void set_first_status_line(LauncherState& s) {
  const InstallStatus& st = s.install_status;
  // What a whole job left (its journal among it) is named with whatever the line says first.
  const std::string left = st.left_over.empty() ? std::string() : " " + st.left_over;
  if (ready_to_play(st)) {
    // Whole and playable; what a job left is named with what to do.
    set_status_line_utf8(s, kSuccess, ("Gravenmoor 3 is installed. Press Start Game to play." + left).c_str());
  } else if (st.part_way || st.read_refused) {
    // What a stopped job left comes before all else: the folder is not one whole installation;
    // and a record that could not be read tells nothing of one.
    set_status_line_utf8(s, kError, st.message.c_str());
  } else if (!st.installed && s.disc_image_valid) {
    char title[kStatusLineUnits * 3];
    if (!wide_to_utf8(title, sizeof title, s.disc_image_title)) title[0] = 0;
    set_status_line_utf8(s, kSuccess, (std::string(title) + " - ready to unpack." + left).c_str());
  } else if (s.disc_image_path[0] && !s.disc_image_valid && s.disc_image_error[0]) {
    // The remembered image failed its checks again: why, as when it was chosen.
    char error[sizeof s.disc_image_error / sizeof s.disc_image_error[0] * 3];
    if (!wide_to_utf8(error, sizeof error, s.disc_image_error)) error[0] = 0;
    set_status_line_utf8(s, kError, (error + left).c_str());
  } else if (!left.empty()) {
    set_status_line_utf8(s, kError, st.left_over.c_str());
  }
}

// ---- Hot zones and the mouse ------------------------------------------------

void client_to_design(const LauncherState& s, int x, int y, float* dx, float* dy) {
  const float scale = s.scale > 0 ? s.scale : 1.0f;
  *dx = (static_cast<float>(x) - s.offset_x) / scale;
  *dy = (static_cast<float>(y) - s.offset_y) / scale;
}

const HotZone* hit_test(const LauncherState& s, int x, int y) {
  float dx, dy;
  client_to_design(s, x, y, &dx, &dy);
  for (int i = s.zone_count - 1; i >= 0; --i) {
    const HotZone& z = s.zones[i];
    if (z.x <= dx && dx < z.x + z.width && z.y <= dy && dy < z.y + z.height) return &z;
  }
  return nullptr;
}

void register_zone(LauncherState& s, int32_t id, float x, float y, float width, float height, bool enabled) {
  if (s.zone_count >= kMaxHotZones) return;
  s.zones[s.zone_count++] = HotZone{id, x, y, width, height, enabled};
}

void set_volume_from_x(LauncherState& s, int x) {
  // No track drawn yet: nothing to map onto.
  if (!(s.volume_track_width > 0) || !(s.scale > 0)) return;
  const double v = ((static_cast<double>(x) - s.offset_x) / s.scale - s.volume_track_left) / s.volume_track_width;
  const double percent = v < 0 ? 0.0 : std::fmin(v, 1.0) * 100.0;
  const int32_t volume = static_cast<int32_t>(std::round(percent));
  if (volume == s.settings.music_volume) return;
  s.settings.music_volume = volume;
  s.services.music_set_volume(s, static_cast<float>(volume) / 100.0f);
  repaint(s);
}

void on_mouse_move(LauncherState& s, int x, int y) {
  if (s.dragging) {
    set_volume_from_x(s, x);
    return;
  }
  const HotZone* hit = hit_test(s, x, y);
  const int32_t hover = hit && hit->enabled ? hit->id : 0;
  // The tooltip box under the pointer (the last registered wins), disabled zones' too.
  client_to_design(s, x, y, &s.pointer_x, &s.pointer_y);
  s.pointer_inside = true;
  int32_t tooltip = -1;
  for (int32_t i = s.tooltip_zone_count - 1; i >= 0 && tooltip < 0; --i) {
    const DesignRect& r = s.tooltip_zones[i];
    if (r.x <= s.pointer_x && s.pointer_x < r.x + r.width && r.y <= s.pointer_y && s.pointer_y < r.y + r.height)
      tooltip = i;
  }
  if (hover != s.hover_id || tooltip != s.tooltip_hover) {
    s.hover_id = hover;
    s.tooltip_hover = tooltip;
    repaint(s);
  }
  s.platform->track_mouse_leave();
}

void on_mouse_leave(LauncherState& s) {
  s.pointer_inside = false;
  if (s.hover_id == 0 && s.tooltip_hover < 0) return;
  s.hover_id = 0;
  s.tooltip_hover = -1;
  repaint(s);
}

void on_left_button_down(LauncherState& s, int x, int y) {
  const HotZone* hit = hit_test(s, x, y);
  if (!hit || !hit->enabled) return;
  s.pressed_id = hit->id;
  s.platform->capture_mouse();
  if (hit->id == kCmdVolume) {
    s.dragging = true;
    set_volume_from_x(s, x);
  }
  repaint(s);
}

void on_left_button_up(LauncherState& s, int x, int y) {
  s.platform->release_mouse();
  if (s.dragging) {
    s.dragging = false;
    s.pressed_id = 0;
    save_launcher_settings(s.settings);
    repaint(s);
    return;
  }
  const HotZone* hit = hit_test(s, x, y);
  if (hit) {
    const int32_t pressed = s.pressed_id;
    s.pressed_id = 0;
    // The zone table may be rebuilt by the command: take what is needed first.
    const int32_t id = hit->id;
    if (hit->enabled && id != 0 && id == pressed) run_command(s, id);
  } else {
    s.pressed_id = 0;
  }
  repaint(s);
}

// ---- Keyboard ----------------------------------------------------------------

void on_key_down(LauncherState& s, Key key, bool shift) {
  if (key == Key::kTab) {
    const int32_t tab = (s.current_tab + (shift ? 4 : 1)) % 5;
    s.current_tab = tab;
    run_command(s, tab + 1);
    repaint(s);
  } else if (key == Key::kEnter) {
    if (s.current_tab == kTabSetup && ready_to_play(s.install_status) && s.job == nullptr && !s.game_launching &&
        !s.game_running)
      launch_game(s);
  }
}

// ---- Timers and the animation tick --------------------------------------------

double scene_seconds(LauncherState& s) {
  if (s.scene_frequency == 0) return 0.0;
  return static_cast<double>(s.platform->counter() - s.scene_start) / static_cast<double>(s.scene_frequency);
}

void advance_thunder_queue(LauncherState& s, double t, bool struck, float distance) {
  const bool storm_on = s.settings.storm != 0 && s.settings.animated_effects != 0;
  if (struck && storm_on && s.thunder_count < kMaxThunders) {
    const double d = distance < 0 ? 0.0 : (distance > 1 ? 1.0 : static_cast<double>(distance));
    Thunder& th = s.thunders[s.thunder_count++];
    th.due = t + 0.5 + 3.5 * d;
    th.variant = static_cast<int32_t>(3.99 * d);
    th.gain = static_cast<float>(0.5 * (1.0 - 0.45 * d));
  }
  for (int32_t i = 0; i < s.thunder_count;) {
    if (s.thunders[i].due <= t) {
      if (storm_on && !s.game_running) s.services.music_play_thunder(s, s.thunders[i].variant, s.thunders[i].gain);
      s.thunders[i] = s.thunders[s.thunder_count - 1];
      --s.thunder_count;
    } else {
      ++i;
    }
  }
}

void animation_tick(LauncherState& s) {
  const double t = scene_seconds(s);
  s.services.set_storm_flags(s, s.settings.storm != 0 && s.settings.animated_effects != 0,
                             s.settings.reduced_flashing != 0);
  float distance = 0;
  const bool struck = s.services.storm_tick(s, t, &distance);
  advance_thunder_queue(s, t, struck, distance);
}

void on_timer(LauncherState& s, int id) {
  switch (id) {
    case kTimerSecond:
    case kTimerAnimation:
      if (s.platform->window_idle()) return;
      animation_tick(s);
      s.platform->invalidate();  // the scene only: the interface layer is reused
      return;
    case kTimerProgress:
      repaint(s);
      return;
    case kTimerControllers:
      s.controller_count = s.services.list_controllers(s, s.controllers, kControllerRows);
      repaint(s);
      return;
    case kTimerVibration:
      s.services.set_vibration(s, s.vibrating_slot, false);
      s.vibrating_slot = -1;
      s.platform->kill_timer(kTimerVibration);
      return;
    default:
      return;
  }
}

// ---- Closing -----------------------------------------------------------------

bool on_close_request(LauncherState& s) {
  if (s.job && s.job_kind == kInstallJob) {
    if (!s.platform->ask_yes_no(u"The game is still being installed. Cancel the installation and exit?", kWindowTitle,
                                Question::kWarning))
      return false;
    s.job->cancel.store(1, std::memory_order_relaxed);
    s.platform->wait_worker(10000);
  } else if (s.job) {
    s.job->cancel.store(1, std::memory_order_relaxed);
    s.platform->wait_worker(10000);
  }
  s.services.music_fade_out_and_stop(s, s.settings.music_fades != 0 ? 0.5 : 0.05, 700);
  s.platform->destroy_window();
  return true;
}

// ---- The game launch ---------------------------------------------------------

namespace {

// What the launch thread needs, copied on the window thread before it starts, so that nothing
// the window changes meanwhile is read by the thread.
struct LaunchRequest {
  LauncherState* state;
  LauncherPlatform* platform;
  bool fade_music;
  double fade_seconds;
  int32_t renderer;
  char16_t program[kPathCapacity];
  char16_t image[kPathCapacity];
  char16_t disc[kPathCapacity];
  char16_t install_folder[kPathCapacity];
};

void post_started(void* p) { static_cast<LauncherPlatform*>(p)->post_message(kMsgGameStarted, 0); }
void post_ended(uint32_t code, void* p) { static_cast<LauncherPlatform*>(p)->post_message(kMsgGameEnded, code); }
void post_failed(uint32_t error, void* p) { static_cast<LauncherPlatform*>(p)->post_message(kMsgStartFailed, error); }

}  // namespace

void launch_game(LauncherState& s) {
  refresh_install_status(s);
  if (!ready_to_play(s.install_status)) {
    set_status_line_utf8(s, kError, s.install_status.message.c_str());
    return;
  }
  if (s.job || s.game_launching || s.game_running) return;
  s.game_launching = true;
  set_status_line(s, kInfo, u"Starting Gravenmoor 3...");
  s.platform->set_timer(kTimerProgress, 100);
  auto* request = new (std::nothrow) LaunchRequest();
  if (request) {
    request->state = &s;
    request->platform = s.platform;
    request->fade_music = s.services.music_device_open(s);
    request->fade_seconds = s.settings.music_fades != 0 ? 1.0 : 0.15;
    request->renderer = s.settings.renderer;
    copy_text(request->program, kPathCapacity, s.install_status.game_program_path);
    copy_text(request->image, kPathCapacity, s.install_status.image_path);
    copy_text(request->disc, kPathCapacity, s.install_status.disc_image_path);
    copy_text(request->install_folder, kPathCapacity, s.settings.install_dir);
  }
  if (!request || !s.platform->start_detached(game_launch_thread, request)) {
    delete request;
    s.game_launching = false;
    set_status_line(s, kError, u"Could not start the game.");
  }
}

void game_launch_thread(void* argument) {
  LaunchRequest* r = static_cast<LaunchRequest*>(argument);
  // The music fades out first; the wait happens here, not on the window thread.
  if (r->fade_music) r->state->services.music_fade_out_and_stop(*r->state, r->fade_seconds, 1300);
  LaunchEvents events;
  events.started = post_started;
  events.ended = post_ended;
  events.failed = post_failed;
  events.context = r->platform;
  run_game_launch(r->program, r->image, r->disc, r->install_folder, r->renderer, events);
  delete r;
}

bool on_app_message(LauncherState& s, uint32_t message, uint64_t wparam) {
  switch (message) {
    case kMsgJobEnded:
      on_job_ended(s);
      return true;
    case kMsgMusicLoaded:
      s.music_thread_running = false;
      s.services.music_loaded(s, wparam);
      repaint(s);
      return true;
    case kMsgGameStarted:
      s.game_launching = false;
      s.game_running = true;
      s.game_start_time = s.platform->tick_count();
      s.platform->kill_timer(kTimerProgress);
      set_status_line(s, kInfo, u"Gravenmoor 3 is running.");
      if (s.settings.return_after_game != 0)
        s.platform->hide_window();
      else
        s.platform->destroy_window();  // saves the settings and ends the launcher; the game runs on
      return true;
    case kMsgGameEnded: {
      s.game_running = false;
      const uint32_t elapsed = ticks_between(s.game_start_time, s.platform->tick_count());
      s.platform->show_window_again();
      char line[512];
      const int kind = game_end_status(static_cast<uint32_t>(wparam), elapsed, line, sizeof line);
      set_status_line_utf8(s, kind, line);
      refresh_install_status(s);
      s.services.apply_music_settings(s);
      return true;
    }
    case kMsgStartFailed: {
      s.game_launching = false;
      s.platform->kill_timer(kTimerProgress);
      char line[512];
      game_start_failed_status(static_cast<uint32_t>(wparam), line, sizeof line);
      set_status_line_utf8(s, kError, line);
      repaint(s);
      s.services.apply_music_settings(s);
      return true;
    }
    default:
      return false;
  }
}

}  // namespace gm3::launcher
