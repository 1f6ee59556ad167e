// The game window: host start-up, windowed / borderless / exclusive fullscreen, its keys,
// closing, and the adapter and display-mode lists of the settings menu.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gm3 {

struct DisplayModeEntry {
  uint32_t width = 0, height = 0, refresh_num = 0, refresh_den = 1;
  bool operator==(const DisplayModeEntry&) const = default;
};

// Host start-up: timer period, DPI awareness, settings, environment, the window, SDL.
void platform_init();
// After the renderer is chosen: applies the display mode; tells when safe mode is in force.
void apply_startup_display_mode();
// Applies the live display mode, vsync, filter, scaling, sharpening and render scale.
void apply_display_mode();

// The window (an HWND on Windows), or null when there is none.
void* main_window_handle();
// Set once the window is closing: the process is about to end.
bool window_closing();
// The work area of the monitor nearest to the window; unchanged outputs when unknown.
void monitor_work_area_size(int* width, int* height);
bool exclusive_fullscreen_available();
std::vector<std::string> list_graphics_adapters();
std::vector<DisplayModeEntry> list_display_modes();
void toggle_settings_menu();
// Saves the settings and ends the process with exit code 0 at once.
[[noreturn]] void exit_game();

// The window procedure's actions, shared by both builds (the Windows procedure calls them).
void window_key_down(int vk);
// Alt+Enter toggles fullscreen, F4 closes; false for keys left to the system.
bool window_sys_key_down(int vk, bool alt_held);
void window_resized(int size_type, int client_width, int client_height);
void window_activated(bool active);
void window_toggle_fullscreen();
[[noreturn]] void window_close();

// For tests: the next platform_init makes no window (as when creation fails), and the
// window is taken away again (destroyed on Windows) so that another platform_init can run.
void window_fail_creation_for_tests(bool fail);
void window_reset_for_tests();

}  // namespace gm3
