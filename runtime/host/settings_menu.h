// The in-game settings menu, as the window, input, overlay and host frame use it: a panel
// over the held game picture that edits the working copy of the settings, applies it to
// the live settings, and asks for a confirmation after a display change.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "runtime/host/window.h"

namespace gm3 {

enum MenuEvent : int { kMenuUp = 0, kMenuDown = 1, kMenuLeft = 2, kMenuRight = 3, kMenuConfirm = 4, kMenuBack = 5 };

bool settings_menu_open();
void open_settings_menu();
void close_settings_menu();
void settings_menu_event(int event);
void settings_menu_pointer(int x, int y, bool clicked, int wheel);
void check_confirmation_timeout();
// Adds the menu's items to the overlay for a W x H picture.
void draw_settings_menu(int width, int height);

// The buttons of the bar, and the two of the confirmation dialog.
enum MenuButton : int {
  kButtonApply = 0,
  kButtonCancel = 1,
  kButtonRestoreDefaults = 2,
  kButtonBack = 3,
  kButtonExitGame = 4,
  kButtonKeep = 100,
  kButtonRevert = 101,
};

// One line of the menu. A header has no functions and cannot be selected or changed.
// options builds the option texts afresh at each call; get gives the index of the current
// value (it may lie outside the list); set stores the value of an option index.
struct MenuRow {
  std::string label;
  std::function<std::vector<std::string>()> options;
  std::function<int()> get;
  std::function<void(int)> set;
  uint8_t needs_restart = 0;
  uint8_t is_header = 0;
};

// A clickable rectangle of the last drawing: row is the row index or -1, button -1 for a
// row, 0-4 for the bar, 100 KEEP and 101 REVERT.
struct MenuHitRegion {
  int x = 0, y = 0, width = 0, height = 0;
  int row = -1;
  int button = -1;
};

// The row list, and build_rows, which fills it anew from the working copy, the lists taken
// when the menu opened and the mods' options.
std::vector<MenuRow>& settings_menu_rows();
void build_rows();
// Steps row `index` by delta (-1 or +1) within its options, then rebuilds the rows and keeps
// the cursor on the row of the same label.
void change_row_value(int index, int delta);
// Ends a pending display confirmation: keeping writes the settings, reverting restores them.
void resolve_display_confirmation(bool keep);

// What the rows see of the window: the display modes and adapter names taken when the menu
// opened, the work area of the monitor nearest to the window (1920 x 1080 when unknown), and
// whether exclusive fullscreen can be offered.
const std::vector<DisplayModeEntry>& menu_display_modes();
const std::vector<std::string>& menu_adapter_names();
void menu_work_area(int* width, int* height);
bool menu_exclusive_fullscreen_offered();

// The menu's state, for the overlay's tests and the menu's own.
int settings_menu_cursor();
int settings_menu_button();
bool settings_menu_confirmation_pending();
int settings_menu_confirmation_choice();  // 0 KEEP, 1 REVERT
uint64_t settings_menu_confirmation_deadline();
const std::vector<MenuHitRegion>& settings_menu_regions();

// For tests: where the menu takes what it asks of the window (null members keep the
// window's own), and the menu closed with nothing pending and the window's sources back.
struct SettingsMenuHostForTests {
  std::vector<DisplayModeEntry> (*display_modes)() = nullptr;
  std::vector<std::string> (*adapters)() = nullptr;
  void (*work_area)(int* width, int* height) = nullptr;
  bool (*exclusive_available)() = nullptr;
};
void settings_menu_set_host_for_tests(const SettingsMenuHostForTests& host);
void settings_menu_reset_for_tests();

}  // namespace gm3
