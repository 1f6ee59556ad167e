// The interface layer apart from the drawing: the per-paint decision, the installation status
// word of the bottom bar, the title's size, and the draw lists of the tab strip, the panels and
// the bottom bar with the hot zones they register (tabs, then the page, then the bottom cards).
#pragma once

#include <deque>
#include <string>

#include "launcher/ui/draw_list.h"
#include "launcher/ui/pages.h"

namespace gm3::launcher {

struct PaintPlan {
  bool rebuild_scene = false;     // the size changed: new scene cache and interface bitmap
  bool redraw_interface = false;  // the interface layer is drawn again (and the zone table refilled)
};
// The size changed: the mapping, the last size, interface dirty and an empty zone table. Else
// with the flag clear and a cached interface bitmap: nothing to redraw. Else the zone table is
// emptied for the redraw.
PaintPlan plan_paint(LauncherState& s, int width, int height, bool have_cached_interface);

// The bottom bar's "Installation Status": the first row of the table that applies.
struct StatusWord {
  uint32_t colour = 0;
  const char16_t* word = u"";
  char16_t detail[512] = {};
  int32_t path_start = 0;  // where the install folder starts in "Installed in <folder>" (0: no path)
};
void installation_status_word(const LauncherState& s, StatusWord* out);

// The title's em size: the first of 58, 57 ... 31 at which it measures at most 462, else 30.
float title_font_size(TextMeasure& measure, const char16_t* title);

// A panel frame (ornate: the inner border, four corner flourishes and the top diamond).
void panel_items(DrawList& out, const DesignRect& r, bool ornate);
void corner_flourish_items(DrawList& out, float x, float y, float sx, float sy, uint32_t colour);

// Texts the lists point at, kept alive by the caller while the list is drawn.
struct InterfaceTexts {
  StatusWord status;
  PageTexts page;
  std::deque<std::u16string> cut;  // values cut to fit their boxes
};

void tab_strip_items(LauncherState& s, DrawList& out, TextMeasure& measure);
void bottom_bar_items(LauncherState& s, DrawList& out, InterfaceTexts& texts);
// Everything of the interface layer after the title: the tab strip, the content panel, the page,
// the two bottom panels and the bottom bar, registering the zones in that order; then every text
// fitted to its box, and the tooltip under the pointer on top.
void interface_items(LauncherState& s, DrawList& out, TextMeasure& measure, InterfaceTexts& texts);

}  // namespace gm3::launcher
