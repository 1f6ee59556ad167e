// Text of the overlay: fonts, measuring and drawing one line into a scratch picture.
// Windows draws with GDI; the Linux build draws the same lines with FreeType.
#pragma once

#include <cstdint>
#include <string>

namespace gm3 {

// Width in pixels of one line of UTF-8 text; font_kind 0 serif, 1 serif bold, 2 sans.
int text_measure(const std::string& text, int font_size, int font_kind);

// Makes the scratch exactly w x h 32-bit pixels (top-down, no padding), anew; false when
// it cannot be made (then no scratch exists).
bool text_scratch_create(int w, int h);
// The scratch's pixels (null when none). Drawn text is white: its coverage is the green byte.
const uint32_t* text_scratch_pixels();
// Clears the box (0, 0, w, h) as far as it lies in the scratch and draws the text in white
// as one line in it: vertically centred, aligned 0 left, 1 centred, 2 right; clipped to the box.
void text_scratch_draw(const std::string& text, int font_size, int font_kind, int align, int w, int h);

}  // namespace gm3
