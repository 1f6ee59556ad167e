// The in-game settings menu, as the window, input, overlay and host frame use it.
#pragma once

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

}  // namespace gm3
