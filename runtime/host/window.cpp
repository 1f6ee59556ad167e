/*
 * Turns settings, start-up options and key presses into the state of the one game window, leaving
 * system calls to the platform_ functions. platform_init runs first: it reads the settings,
 * publishes renderer and scale through the environment, then makes the window. apply_display_mode
 * later brings window and backend in line with the live settings, and runs again after a change.
 * Those live settings are the shared state: resizes and toggles write into them, and window_close
 * saves them before it ends the process.
 */
#include "runtime/host/window.h"

#include "runtime/core/environment.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "runtime/core/log.h"
#include "runtime/core/memcard.h"
#include "runtime/core/startup.h"
#include "runtime/gpu/gpu.h"
#include "runtime/graphics/gs.h"
#include "runtime/host/input.h"
#include "runtime/host/key_state.h"
#include "runtime/host/overlay.h"
#include "runtime/host/settings.h"
#include "runtime/host/settings_menu.h"
#include "runtime/host/window_platform.h"

namespace gm3 {
namespace {

bool g_closing = false;
bool g_fail_creation = false;

bool env_set(const char* name) { return std::getenv(name) != nullptr; }

// Rounds height / 448 to the nearest whole number and keeps it within 1 to 4: 960 gives 1184 / 448
// = 2, 2160 gives 5 and is held at 4, and an unknown height of 0 gives 1.
int auto_render_scale(int height) { return std::clamp((height + 224) / 448, 1, 4); }

}  // namespace

void platform_init() {
  platform_timer_and_dpi();
  read_settings();
  PcSettings& s = live_settings();

  // The environment wins over the settings file: a variable that is already set is left as it is,
  // here and for the scale below.
  if (!env_set("GM3_RENDERER") && s.renderer == 1) set_environment("GM3_RENDERER", "software");

  int scale = s.render_scale;
  if (scale <= 0) {
    // The height the picture will fill: the stored mode in exclusive fullscreen, the primary
    // screen in borderless or when no mode height is stored, otherwise the window.
    int height = s.window_height;
    if (s.display_mode == 2 && s.fullscreen_height != 0) height = s.fullscreen_height;
    else if (s.display_mode != 0) height = platform_primary_screen_height();
    scale = auto_render_scale(height);
  }
  if (!env_set("GM3_HD_SCALE")) set_environment("GM3_HD_SCALE", std::to_string(scale).c_str());

  set_texture_filtering(s.texture_filter);

  int client_w = s.window_width, client_h = s.window_height;
  const int window_scale = startup_options().window_scale;
  if (window_scale > 0) {
    client_w = window_scale * 640;
    client_h = window_scale * 480;
    // The start-up scale goes back into the live settings, because apply_display_mode sizes the
    // window from them and would otherwise undo it.
    s.window_width = client_w;
    s.window_height = client_h;
  }
  if (!g_fail_creation) platform_create_window(client_w, client_h);

  input_start_controllers();
}

void apply_startup_display_mode() {
  apply_display_mode();
  if (settings_safe_mode()) log_printf("settings: started in safe mode");
}

void apply_display_mode() {
  if (!platform_window_handle()) return;
  PcSettings& s = live_settings();
  GpuBackend* backend = current_gpu_backend();
  if (backend) {
    backend->configure(s.vsync != 0, s.filter, s.scaling);
    backend->set_sharpening(s.sharpening);
    if (s.display_mode != 2) backend->set_fullscreen(false, 0, 0, 0, 0);
  }

  ScreenRect full, work;
  const bool have_monitor = platform_monitor_rects(&full, &work);
  if (s.display_mode == 1 || s.display_mode == 2) {
    if (have_monitor) platform_window_popup(full);
    if (s.display_mode == 2) {
      const bool ok = backend && backend->set_fullscreen(true, s.fullscreen_width, s.fullscreen_height,
                                                         s.fullscreen_refresh_num, s.fullscreen_refresh_den);
      if (!ok) {
        // The popup style is already applied at this point, so falling back to borderless only
        // needs the mode number changed.
        s.display_mode = 1;
        show_notice("Exclusive fullscreen is not available - using borderless fullscreen", 5);
      }
    }
  } else {
    int outer_w = 0, outer_h = 0;
    platform_window_outer_size(s.window_width, s.window_height, &outer_w, &outer_h);
    // Centres the outer frame in the work area: a 656 x 519 frame in 1920 x 1040 lands at offset
    // (632, 260). A frame larger than the area starts at its top left corner.
    const int x = work.left + std::max(0, (work.width() - outer_w) / 2);
    const int y = work.top + std::max(0, (work.height() - outer_h) / 2);
    platform_window_overlapped(x, y, s.window_width, s.window_height);
  }

  if (backend) {
    int cw = 0, ch = 0;
    platform_client_size(&cw, &ch);
    // Comes last, because the automatic scale uses the client height that the steps above
    // produced.
    backend->set_render_scale(s.render_scale > 0 ? s.render_scale : auto_render_scale(ch));
  }
}

void* main_window_handle() { return platform_window_handle(); }

bool window_closing() { return g_closing; }

void monitor_work_area_size(int* width, int* height) {
  if (!platform_window_handle()) return;
  ScreenRect full, work;
  if (!platform_monitor_rects(&full, &work)) return;
  if (width) *width = work.width();
  if (height) *height = work.height();
}

bool exclusive_fullscreen_available() { return d3d11_backend_active(); }

std::vector<std::string> list_graphics_adapters() { return platform_list_adapters(); }

std::vector<DisplayModeEntry> list_display_modes() { return platform_list_display_modes(); }

void toggle_settings_menu() {
  if (settings_menu_open()) close_settings_menu();
  else open_settings_menu();
}

void exit_game() { window_close(); }

void window_key_down(int vk) {
  const bool open = settings_menu_open();
  switch (vk) {
    case kVkF1: toggle_settings_menu(); break;
    case kVkEscape:
      if (open) settings_menu_event(kMenuBack);
      else toggle_settings_menu();
      break;
    case kVkF9: request_capture(); break;
    case kVkF11: window_toggle_fullscreen(); break;
    case kVkUp: if (open) settings_menu_event(kMenuUp); break;
    case kVkDown: if (open) settings_menu_event(kMenuDown); break;
    case kVkLeft: if (open) settings_menu_event(kMenuLeft); break;
    case kVkRight: if (open) settings_menu_event(kMenuRight); break;
    case kVkReturn: case kVkSpace: case kVkZ: if (open) settings_menu_event(kMenuConfirm); break;
    case kVkBack: case kVkX: if (open) settings_menu_event(kMenuBack); break;
    default: break;
  }
}

bool window_sys_key_down(int vk, bool alt_held) {
  if (vk == kVkReturn && alt_held) {
    window_toggle_fullscreen();
    return true;
  }
  if (vk == kVkF4) window_close();
  return false;
}

void window_resized(int size_type, int client_width, int client_height) {
  PcSettings& s = live_settings();
  // Size type 0 is a plain resize. Minimised, maximised and fullscreen sizes are not remembered,
  // nor any reported while closing.
  if (size_type == 0 && s.display_mode == 0 && !g_closing && client_width >= 320 && client_height >= 240) {
    s.window_width = client_width;
    s.window_height = client_height;
  }
}

void window_activated(bool active) {
  if (GpuBackend* backend = current_gpu_backend()) backend->on_activate(active);
}

void window_toggle_fullscreen() {
  PcSettings& s = live_settings();
  // Either fullscreen mode goes to windowed, so two toggles from exclusive (2) end in borderless
  // (1).
  s.display_mode = s.display_mode == 0 ? 1 : 0;
  apply_display_mode();
  write_settings();
}

void window_close() {
  // Set first, so that a resize caused by leaving fullscreen is not stored by window_resized
  // before the settings are written.
  g_closing = true;
  if (GpuBackend* backend = current_gpu_backend()) backend->set_fullscreen(false, 0, 0, 0, 0);
  startup_complete();
  write_settings();
  memcard_close_all();  // the process ends without destructors: open card files close here, unsaved writes dropped
  platform_end_process(0);
}

void window_fail_creation_for_tests(bool fail) { g_fail_creation = fail; }

void window_reset_for_tests() {
  platform_destroy_window();
  g_closing = false;
  g_fail_creation = false;
}

}  // namespace gm3
