// The title block of the interface layer and text drawn as outlined paths (Windows only).
#pragma once

#include <cstdint>

#include "launcher/app/launcher_state.h"
#include "launcher/ui/gdiplus_win32.h"

namespace gm3::launcher {

inline constexpr const char16_t* kLauncherTitle = u"Gravenmoor 3 Zidaroiled";

// One line of text as a path in the display face, bold, centred in the rectangle: stroked with
// round joins when the outline width is above 0, then filled.
void draw_outlined_text(Gdiplus::Graphics& g, const char16_t* text, float size, const DesignRect& r,
                        const Gdiplus::Brush& fill, uint32_t outline, float outline_width);
// The emblem (the theme's logo, else the medallion), the divider, the fitted title, the
// ornament line and the subtitle.
void paint_title(Gdiplus::Graphics& g);

}  // namespace gm3::launcher
