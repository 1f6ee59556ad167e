// Until the menu exists: it only opens and closes (Back closes it, as the menu's BACK does).
#include "runtime/host/settings_menu.h"

namespace gm3 {
namespace {
bool g_open = false;
}
bool settings_menu_open() { return g_open; }
void open_settings_menu() { g_open = true; }
void close_settings_menu() { g_open = false; }
void settings_menu_event(int event) {
  if (event == kMenuBack) g_open = false;
}
void settings_menu_pointer(int, int, bool, int) {}
void check_confirmation_timeout() {}
void draw_settings_menu(int, int) {}
}  // namespace gm3
