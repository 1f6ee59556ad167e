// The launcher window's behaviour, apart from the system: the status line, the hot-zone hit
// test and the mouse, the keyboard, the timers and the animation tick with its thunder queue,
// the close rules, the background threads' messages, and the game launch. launcher_win32.cpp
// turns the window's messages into these calls.
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/app/launcher_state.h"

namespace gm3::launcher {

// Interface dirty, and the client area invalidated when the window exists.
void repaint(LauncherState& s);
// Kind and text (at most 599 units), then a repaint.
void set_status_line(LauncherState& s, int32_t kind, const char16_t* text);
void set_status_line_utf8(LauncherState& s, int32_t kind, const char* text);
void set_save_message_utf8(LauncherState& s, int32_t kind, const char* text);
// detect_install_status with the settings (size check = AutoCheck), then a repaint.
void refresh_install_status(LauncherState& s);
// Timer 5 at 66 ms while AnimatedEffects is on, stopped otherwise (only with a window).
void update_animation_timer(LauncherState& s);
// The first status line of start-up (after the first refresh_install_status).
void set_first_status_line(LauncherState& s);
// Installed, game program found and image set.
bool ready_to_play(const InstallStatus& status);

// The layout mapping back from client pixels to design units.
void client_to_design(const LauncherState& s, int x, int y, float* dx, float* dy);
// The zone under a client point, searched from the last registered to the first (disabled
// zones included); null for none.
const HotZone* hit_test(const LauncherState& s, int x, int y);
// Appends a zone unless the table is full.
void register_zone(LauncherState& s, int32_t id, float x, float y, float width, float height, bool enabled);

void on_mouse_move(LauncherState& s, int x, int y);
void on_mouse_leave(LauncherState& s);
void on_left_button_down(LauncherState& s, int x, int y);
void on_left_button_up(LauncherState& s, int x, int y);
// MusicVolume from a client x over the volume track (rounded, halves away from zero).
void set_volume_from_x(LauncherState& s, int x);

enum class Key { kTab, kEnter, kOther };
void on_key_down(LauncherState& s, Key key, bool shift);

void on_timer(LauncherState& s, int id);
// Seconds since the scene's time base (0 without a counter frequency).
double scene_seconds(LauncherState& s);
void animation_tick(LauncherState& s);
// The thunder part of the tick at time t: a new strike (when struck) is queued, due thunders
// played or dropped.
void advance_thunder_queue(LauncherState& s, double t, bool struck, float distance);

// WM_CLOSE: the close rules; true when the window was destroyed.
bool on_close_request(LauncherState& s);
// WM_APP + 1 .. + 5; false for another message.
bool on_app_message(LauncherState& s, uint32_t message, uint64_t wparam);

// Start Game: refresh, refuse, then the launch thread.
void launch_game(LauncherState& s);
// The launch thread's body (also run directly by the tests' platform).
void game_launch_thread(void* state);

}  // namespace gm3::launcher
