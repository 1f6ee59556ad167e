// Draws the portable draw lists and icons with GDI+ (Windows only).
#pragma once

#include "launcher/ui/draw_list.h"
#include "launcher/ui/gdiplus_win32.h"

namespace gm3::launcher {

void render_draw_list(Gdiplus::Graphics& g, const DrawList& list);
// One line icon of kind 0-14 in the rectangle; any other kind draws nothing.
void draw_icon(Gdiplus::Graphics& g, int32_t kind, const DesignRect& r, uint32_t colour);

// measure_text_width behind the portable TextMeasure.
class GdiplusTextMeasure final : public TextMeasure {
 public:
  explicit GdiplusTextMeasure(Gdiplus::Graphics& g) : g_(g) {}
  float width(const char16_t* text, float size, int32_t slot, int32_t style) override;
  float height(const char16_t* text, float size, int32_t slot, int32_t style, float width) override;

 private:
  Gdiplus::Graphics& g_;
};

}  // namespace gm3::launcher
