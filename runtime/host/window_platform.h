// The platform side of the window and its presentation surface. Windows uses Win32 and
// GDI; the Linux build has a headless window whose presentation only composes in memory.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/host/window.h"

namespace gm3 {

struct ScreenRect {
  int left = 0, top = 0, right = 0, bottom = 0;
  int width() const { return right - left; }
  int height() const { return bottom - top; }
};

// The 1 ms timer period and DPI awareness.
void platform_timer_and_dpi();
// Height of the primary screen in pixels (0 when there is none).
int platform_primary_screen_height();
// Registers the class and creates the visible window with that client size; false when it fails.
bool platform_create_window(int client_width, int client_height);
void* platform_window_handle();
void platform_destroy_window();
// The monitor nearest to the window: its full rectangle and work area; false when unknown.
bool platform_monitor_rects(ScreenRect* full, ScreenRect* work);
// Popup style covering the rectangle, topmost.
void platform_window_popup(const ScreenRect& full);
// Overlapped style with the given client size, placed at (x, y) of its outer rectangle.
// The outer size for a client size is given by platform_window_outer_size.
void platform_window_overlapped(int x, int y, int client_width, int client_height);
void platform_window_outer_size(int client_width, int client_height, int* outer_width, int* outer_height);
// The client area's size; false when there is no window.
bool platform_client_size(int* width, int* height);
// Takes and dispatches one pending message of the thread; false when none was pending.
bool platform_take_message();
// The presentation surface: sized to W x H (made anew when the size differs), filled black,
// the picture (blue in the lowest byte) stretched into the rectangle; returns its W x H
// pixels for the overlay.
uint32_t* platform_surface_compose(int width, int height, const uint32_t* picture, int picture_width,
                                   int picture_height, int dx, int dy, int dw, int dh, bool smooth);
// Copies the surface into the window.
void platform_surface_show();
// Reads the window's client pixels back (blue in the lowest byte); false when it cannot.
bool platform_read_client_pixels(std::vector<uint32_t>* pixels, int* width, int* height);
std::vector<std::string> platform_list_adapters();
std::vector<DisplayModeEntry> platform_list_display_modes();
[[noreturn]] void platform_end_process(int code);
void platform_sleep_ms(int ms);

}  // namespace gm3
