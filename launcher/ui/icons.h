// The fifteen line icons (kind 0-14), as the shapes draw_icon strokes and fills.
#pragma once

#include "launcher/ui/draw_list.h"

namespace gm3::launcher {

enum IconKind : int32_t {
  kIconWrench = 0, kIconGear = 1, kIconMonitor = 2, kIconGamepad = 3, kIconInfo = 4, kIconFolder = 5,
  kIconCheck = 6, kIconOpenFolder = 7, kIconPlay = 8, kIconPackage = 9, kIconBars = 10, kIconWarning = 11,
  kIconMusic = 12, kIconExit = 13, kIconRefresh = 14,
};
constexpr int32_t kIconKinds = 15;

// S = min(w, h), centred; pen max(1.4, 0.09 S). Appends nothing for a kind outside 0-14.
void icon_shapes(DrawList& out, int32_t kind, const DesignRect& r, uint32_t colour);
// The pen width of an icon of side S.
float icon_pen_width(float side);

}  // namespace gm3::launcher
