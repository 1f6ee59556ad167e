// The painted night scene (Windows only, GDI+): the launcher's own background when the theme
// has no picture. The static layer is painted once per size into the scene cache's background;
// the clock hands and the candle flames every frame. Both draw in design units under the
// caller's design transform.
#pragma once

#include <cstdint>

#include "launcher/ui/gdiplus_win32.h"

namespace gm3::launcher {

void paint_night_scene(Gdiplus::Graphics& g);
// hour is the 24-hour local hour; seconds carry their fraction (already whole when still).
void paint_night_scene_motion(Gdiplus::Graphics& g, double t, int hour, int minute, double seconds, bool animated);

void draw_clock_hand(Gdiplus::Graphics& g, float cx, float cy, double angle, float length, float width, bool ornate);
void draw_lit_window(Gdiplus::Graphics& g, float x, float y, float w, float h, uint32_t argb);
void draw_textured_disc(Gdiplus::Graphics& g, float cx, float cy, float r, uint8_t alpha, float green, float blue);
void draw_clock_numerals(Gdiplus::Graphics& g, float cx, float cy, float radius, uint32_t argb, float size);

}  // namespace gm3::launcher
