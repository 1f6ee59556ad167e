/*
 * Runs the host side of a frame: drains window messages, polls input, then presents through GDI
 * unless the Direct3D 11 backend is active. While the settings menu is open, host_frame_update
 * does not return, which holds the caller and thus the game. The GDI path keeps a copy of the last
 * picture so that the hold loop can redraw it.
 */
#include "runtime/host/host_frame.h"

#include <vector>

#include "runtime/gpu/gpu.h"
#include "runtime/graphics/display_picture.h"
#include "runtime/host/input.h"
#include "runtime/host/overlay.h"
#include "runtime/host/settings.h"
#include "runtime/host/settings_menu.h"
#include "runtime/host/window.h"
#include "runtime/host/window_platform.h"

namespace gm3 {
namespace {

uint32_t g_frames = 0;
std::vector<uint32_t> g_saved;
int g_saved_w = 0, g_saved_h = 0;
std::vector<uint32_t> g_converted;
HoldSleepFn g_sleep = platform_sleep_ms;

void pump_messages() {
  while (platform_take_message()) {
  }
}

}  // namespace

// The largest 4:3 rectangle is found first: 1920 x 1080 gives A = 1440, more than the height, so
// the picture becomes 1440 x 1080 at x = 240. Integer scaling then rounds the height down to a
// multiple of the picture's lines, unless the matching width would not fit.
PresentRect gdi_destination_rect(int W, int H, int picture_height, bool integer_scaling) {
  PresentRect r;
  const int A = (3 * W) >> 2;
  if (H < A) {
    r.width = (4 * H) / 3;
    r.height = H;
  } else {
    r.width = W;
    r.height = A;
  }
  if (integer_scaling && picture_height > 0 && H >= picture_height) {
    const int M = H - H % picture_height;
    const int B = M * 4 / 3;
    if (W < B) {
      r.width = W;
      r.height = A;
    } else {
      r.width = B;
      r.height = M;
    }
  }
  r.x = (W - r.width) / 2;
  r.y = (H - r.height) / 2;
  return r;
}

void present_gdi(const uint32_t* pixels, int width, int height) {
  if (!pixels || width <= 0 || height <= 0) return;
  const size_t count = static_cast<size_t>(width) * height;
  g_converted.resize(count);
  for (size_t i = 0; i < count; ++i) {
    const uint32_t p = pixels[i];
    // Swaps red and blue for the surface and drops alpha: 0xFF112233 becomes 0x00332211.
    g_converted[i] = (p & 0xFF) << 16 | (p & 0xFF00) | ((p >> 16) & 0xFF);
  }
  int W = 0, H = 0;
  if (!platform_client_size(&W, &H) || W <= 0 || H <= 0) return;
  const PcSettings& s = live_settings();
  const PresentRect r = gdi_destination_rect(W, H, height, s.scaling == 1);
  uint32_t* surface =
      platform_surface_compose(W, H, g_converted.data(), width, height, r.x, r.y, r.width, r.height, s.filter == 1);

  if (const uint32_t* overlay = render_overlay(W, H, nullptr)) {
    const size_t n = static_cast<size_t>(W) * H;
    for (size_t i = 0; i < n; ++i) {
      const uint32_t o = overlay[i];
      const uint32_t a = o >> 24;
      if (a == 0) continue;
      const uint32_t d = surface[i];
      const uint32_t inv = 255 - a;
      // The overlay colour is added unscaled, so it must already be multiplied by its alpha; the
      // sum then stays within 255. With d = 200, a = 128 and an overlay value of 100: 200 * 127 /
      // 255 + 100 = 199.
      const uint32_t b = (d & 0xFF) * inv / 255 + ((o >> 16) & 0xFF);
      const uint32_t g = ((d >> 8) & 0xFF) * inv / 255 + ((o >> 8) & 0xFF);
      const uint32_t red = ((d >> 16) & 0xFF) * inv / 255 + (o & 0xFF);
      surface[i] = (red & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
    }
  }
  platform_surface_show();
}

void host_frame_update(const uint32_t* pixels, int width, int height) {
  pump_messages();
  poll_input();
  if (!main_window_handle()) return;

  GpuBackend* backend = current_gpu_backend();
  update_perf_overlay(backend ? backend->gpu_ms() : -1.0);

  // Equality makes this fire once. It must stay ahead of the hold loop, or an open menu would
  // delay it.
  if (++g_frames == 300) startup_complete();

  if (!d3d11_backend_active()) {
    present_gdi(pixels, width, height);
    if (pixels && width > 0 && height > 0) {
      g_saved.assign(pixels, pixels + static_cast<size_t>(width) * height);
      g_saved_w = width;
      g_saved_h = height;
    }
  }

  if (!settings_menu_open() || window_closing()) return;
  while (settings_menu_open() && !window_closing()) {
    // One message per pass, with the loop condition tested again after each, so closing the window
    // or menu ends the hold at once.
    if (platform_take_message()) continue;
    poll_input();
    check_confirmation_timeout();
    if (d3d11_backend_active()) {
      if (GpuBackend* b = current_gpu_backend()) b->end_frame();
    } else {
      // With no picture saved yet the size is 0 and present_gdi returns without drawing.
      present_gdi(g_saved.data(), g_saved_w, g_saved_h);
    }
    g_sleep(10);
  }
}

void host_frame() {
  const DisplayPicture picture = display_picture();
  host_frame_update(picture.pixels, picture.width, picture.height);
}

uint32_t host_frame_count() { return g_frames; }

void host_frame_reset_for_tests() {
  g_frames = 0;
  g_saved.clear();
  g_saved_w = g_saved_h = 0;
}

void host_frame_set_sleep_for_tests(HoldSleepFn sleep) { g_sleep = sleep ? sleep : platform_sleep_ms; }

}  // namespace gm3
