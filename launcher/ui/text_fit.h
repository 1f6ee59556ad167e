// Text that fits its box: a fixed label is drawn at the theme's next smaller sizes until it fits
// (never below the smallest); a value that does not fit is cut with an ellipsis (a path in its
// middle, keeping its drive and its last folder) and shows in full as a tooltip over its box.
// The painted tooltip itself: a small panel at the pointer over the zone it rests in.
#pragma once

#include <deque>
#include <string>

#include "launcher/ui/draw_list.h"

namespace gm3::launcher {

// The em sizes the theme draws its texts at, largest first.
inline constexpr float kThemeTextSizes[] = {33, 27, 25, 21, 19, 18, 17, 16.5f, 16, 15.5f, 15, 14.5f, 14, 13.5f};
constexpr float kSmallestTextSize = 13.5f;
inline constexpr char16_t kEllipsis[] = u"\u2026";

// The size a fixed text is drawn at: its own when it fits the width (one line) or the box
// (wrapped), else the first smaller theme size that fits, else the smallest.
float fitted_size(TextMeasure& m, const char16_t* text, float size, int32_t slot, int32_t style, float width);
float fitted_wrapped_size(TextMeasure& m, const char16_t* text, float size, int32_t slot, int32_t style,
                          float width, float height);
bool fits_width(TextMeasure& m, const char16_t* text, float size, int32_t slot, int32_t style, float width);

// A value cut to fit: the whole text when it fits (false), else (true) its longest start that
// fits with the ellipsis after it, on one line or wrapped into the box.
bool elide_end(TextMeasure& m, const std::u16string& text, float size, int32_t slot, int32_t style, float width,
               std::u16string* out);
bool elide_wrapped(TextMeasure& m, const std::u16string& text, float size, int32_t slot, int32_t style, float width,
                   float height, std::u16string* out);
// A text between a fixed start and a fixed end, cut at its own end: false when the whole line
// fits; true with before + its longest start that fits + the ellipsis + after (which may still
// not fit when before and after alone do not).
bool elide_inner(TextMeasure& m, const std::u16string& before, const std::u16string& text, const std::u16string& after,
                 float size, int32_t slot, int32_t style, float width, std::u16string* out);
// A path after prefix_units of plain text, cut in its middle: the prefix, the drive (the first
// component, with any leading separators), the ellipsis and as many of the last components as
// fit, always the last one; a last component too long on its own is cut at its end.
bool elide_path(TextMeasure& m, const std::u16string& text, size_t prefix_units, float size, int32_t slot,
                int32_t style, float width, std::u16string* out);

// Fits every text item of the list by its TextFit; a value that was cut keeps its full text as a
// tooltip item over its rectangle. The cut texts live in the store while the list is drawn.
void fit_text_items(DrawList& list, TextMeasure& m, std::deque<std::u16string>& store);

// The tooltip items' rectangles into the state's table (for the pointer's hover), then the
// tooltip under the pointer, when there is one, drawn at the pointer on top of everything.
void tooltip_items(LauncherState& s, DrawList& list, TextMeasure& m);

}  // namespace gm3::launcher
