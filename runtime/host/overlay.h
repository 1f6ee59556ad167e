// The overlay laid over every presented frame: the version lines, the performance text,
// a timed notice, the mods' debug panel and the settings menu, built as a list of drawing
// items and redrawn into its picture only when that list or the size changed.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gm3 {

enum OverlayItemKind : int { kOverlayFill = 0, kOverlayFrame = 1, kOverlayText = 2 };
enum OverlayFont : int { kFontSerif = 0, kFontSerifBold = 1, kFontSans = 2 };
enum OverlayAlign : int { kAlignLeft = 0, kAlignCentre = 1, kAlignRight = 2 };

// One drawing item. Fields a kind does not use stay 0 or empty.
struct OverlayItem {
  int kind = 0;
  int x = 0, y = 0, w = 0, h = 0;
  int font_size = 0;
  int font_kind = 0;
  int align = 0;
  int thickness = 0;
  uint32_t colour = 0;  // alpha 24-31, blue 16-23, green 8-15, red 0-7
  bool shadow = false;
  std::string text;  // UTF-8

  bool operator==(const OverlayItem&) const = default;
};

void push_overlay_item(const OverlayItem& item);
void add_fill_item(int x, int y, int w, int h, uint32_t colour);
void add_frame_item(int x, int y, int w, int h, int thickness, uint32_t colour);
void add_text_item(int x, int y, int w, int h, const std::string& text, int font_size, int font_kind,
                   uint32_t colour, int align, bool shadow);

// The width in pixels of one line of text in an overlay font.
int measure_text(const std::string& text, int font_size, int font_kind);

// Shows a centred notice for `seconds`; a newer notice replaces the one shown.
void show_notice(const std::string& text, int seconds);

// Builds the overlay for a W x H output. Returns W x H premultiplied RGBA pixels (red in
// the lowest byte), or null for a size below 1. `changed` tells whether the pixels differ
// from the last returned picture.
const uint32_t* render_overlay(int width, int height, bool* changed);

// Once per host frame: the frame statistics behind the performance text and the 30-second
// timing line. gpu_ms is the GPU time of the last measured frame, or -1 without a GPU.
void update_perf_overlay(double gpu_ms);

// For tests and the menu: the items of the last built picture, the performance text.
const std::vector<OverlayItem>& overlay_items();
const std::string& perf_overlay_text();
// For tests: forgets the notice, statistics and last picture.
void overlay_reset_for_tests();

}  // namespace gm3
