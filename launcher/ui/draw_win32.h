// The six drawing primitives every painted shape and text of the launcher is made of (Windows
// only, GDI+). Coordinates are in the graphics object's world units (design units in the window).
// GDI+ failures stay in the graphics object's last status; drawing goes on.
#pragma once

#include <cstdint>

#include "launcher/app/launcher_state.h"
#include "launcher/ui/gdiplus_win32.h"
#include "launcher/ui/theme_constants.h"

namespace gm3::launcher {


void add_rounded_rect_path(Gdiplus::GraphicsPath& path, const DesignRect& r, float radius);
void fill_rounded_rect(Gdiplus::Graphics& g, const DesignRect& r, float radius, const Gdiplus::Brush& brush);
void draw_rounded_rect(Gdiplus::Graphics& g, const DesignRect& r, float radius, uint32_t argb, float width);
// Style flags: the font style in the low 8 bits (0 regular, 1 bold, 2 italic), kStylePathEllipsis.
void draw_text(Gdiplus::Graphics& g, const char16_t* text, const DesignRect& r, float em_size, int32_t slot,
               uint32_t argb, int32_t horizontal, int32_t vertical, int32_t style_flags, bool wrap);
float measure_text_width(Gdiplus::Graphics& g, const char16_t* text, float em_size, int32_t slot, int32_t style);
// The height of the text wrapped to the width as draw_text lays it out (wrap true).
float measure_text_height(Gdiplus::Graphics& g, const char16_t* text, float em_size, int32_t slot, int32_t style,
                          float width);
// The ellipse around the centre filled from the colour to the same colour at alpha 0.
void fill_radial_glow(Gdiplus::Graphics& g, float cx, float cy, float rx, float ry, uint32_t argb);

}  // namespace gm3::launcher
