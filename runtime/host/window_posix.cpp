// The headless window of the Linux build: it exists for the host update once created (so
// that start-up completion and safe mode behave as on Windows), takes no messages and has
// no monitor; presenting only composes the picture into an in-memory surface.
#include <errno.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>

#include "runtime/host/profiler.h"
#include "runtime/host/window_platform.h"

namespace gm3 {
namespace {

bool g_exists = false;
int g_client_w = 0, g_client_h = 0;
std::vector<uint32_t> g_surface;
int g_surface_w = 0, g_surface_h = 0;
bool g_shown = false;  // the surface has been shown in the window
int g_handle_tag = 0;

}  // namespace

void platform_timer_and_dpi() {}
int platform_primary_screen_height() { return 0; }

bool platform_create_window(int client_width, int client_height) {
  g_exists = true;
  g_client_w = client_width;
  g_client_h = client_height;
  return true;
}

void* platform_window_handle() { return g_exists ? &g_handle_tag : nullptr; }

void platform_destroy_window() {
  g_exists = false;
  g_client_w = g_client_h = 0;
  g_surface.clear();
  g_surface_w = g_surface_h = 0;
  g_shown = false;
}

bool platform_monitor_rects(ScreenRect*, ScreenRect*) { return false; }
void platform_window_popup(const ScreenRect&) {}

void platform_window_overlapped(int, int, int client_width, int client_height) {
  if (!g_exists) return;
  g_client_w = client_width;
  g_client_h = client_height;
}

void platform_window_outer_size(int client_width, int client_height, int* outer_width, int* outer_height) {
  *outer_width = client_width;
  *outer_height = client_height;
}

bool platform_client_size(int* width, int* height) {
  if (!g_exists) return false;
  *width = g_client_w;
  *height = g_client_h;
  return true;
}

bool platform_take_message() { return false; }

uint32_t* platform_surface_compose(int width, int height, const uint32_t* picture, int pw, int ph, int dx, int dy,
                                   int dw, int dh, bool) {
  if (width != g_surface_w || height != g_surface_h) {
    g_surface_w = width;
    g_surface_h = height;
  }
  g_surface.assign(static_cast<size_t>(width) * height, 0);
  if (dw <= 0 || dh <= 0) return g_surface.data();
  // Nearest-neighbour stretch, as GDI's COLORONCOLOR mode does it.
  for (int y = std::max(0, dy); y < std::min(height, dy + dh); ++y) {
    const int sy = static_cast<int>(static_cast<int64_t>(y - dy) * ph / dh);
    const uint32_t* src = picture + static_cast<size_t>(sy) * pw;
    uint32_t* dst = g_surface.data() + static_cast<size_t>(y) * width;
    for (int x = std::max(0, dx); x < std::min(width, dx + dw); ++x) {
      dst[x] = src[static_cast<int64_t>(x - dx) * pw / dw];
    }
  }
  return g_surface.data();
}

void platform_surface_show() { g_shown = !g_surface.empty(); }

bool platform_read_client_pixels(std::vector<uint32_t>* pixels, int* width, int* height) {
  if (!g_exists || !g_shown) return false;
  *pixels = g_surface;
  *width = g_surface_w;
  *height = g_surface_h;
  return true;
}

std::vector<std::string> platform_list_adapters() { return {}; }
std::vector<DisplayModeEntry> platform_list_display_modes() { return {}; }

void platform_end_process(int code) {
  stop_profiler();
  std::fflush(nullptr);
  _exit(code);
}

void platform_sleep_ms(int ms) {
  // A signal (a profiler's or a judge's sample) ends nanosleep early: it sleeps on for the rest.
  timespec t{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&t, &t) != 0 && errno == EINTR) {
  }
}

}  // namespace gm3
