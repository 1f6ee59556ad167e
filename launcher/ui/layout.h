// The painted interface's layout apart from the drawing: the mapping of the 1280 × 720 design
// canvas into the client area, and the hot zones the interface layer registers.
#pragma once

#include "launcher/app/launcher_state.h"

namespace gm3::launcher {

constexpr float kDesignWidth = 1280.0f;
constexpr float kDesignHeight = 720.0f;

// s = min(w / 1280, h / 720); the design area centred.
void layout_for_client(int width, int height, float* scale, float* offset_x, float* offset_y);

struct TabButton {
  const char16_t* label;
  float x, width;
};
inline constexpr TabButton kTabButtons[5] = {
    {u"Setup", 263, 131}, {u"Settings", 406, 144}, {u"Graphics", 561, 145}, {u"Controls", 717, 146}, {u"About", 874, 132}};
constexpr float kTabY = 190, kTabHeight = 38;

// The two bottom cards' enabled rules.
bool verify_card_enabled(const LauncherState& s);
bool open_folder_card_enabled(const LauncherState& s);

}  // namespace gm3::launcher
