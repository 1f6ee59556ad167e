// The four painted controls of the tab pages: the page heading, the path field, the button in
// its three kinds and the ON/OFF switch. Each control that can be clicked registers its hot
// zone first (with the caller's enabled flag), then appends what it draws; hover and pressed
// looks come from the state's hover and pressed ids.
#pragma once

#include "launcher/ui/draw_list.h"

namespace gm3::launcher {

enum ButtonKind : int32_t { kButtonPrimary = 0, kButtonLarge = 1, kButtonSmall = 2 };
constexpr uint32_t kHeadingIconTint = 0xFFD6C8E8;

void section_header_items(const LauncherState& s, DrawList& out, int32_t icon, const char16_t* title);
void path_field_items(LauncherState& s, DrawList& out, int32_t id, const DesignRect& r, const char16_t* value,
                      const char16_t* placeholder, bool enabled);
void button_items(LauncherState& s, DrawList& out, TextMeasure& measure, int32_t id, const DesignRect& r,
                  const char16_t* text, int32_t icon, int32_t kind, bool enabled);
// The switch's track starts at (x, y); its zone is {x - 4, y - 4, 62, 34}.
void toggle_items(LauncherState& s, DrawList& out, int32_t id, float x, float y, bool on, bool enabled);

}  // namespace gm3::launcher
