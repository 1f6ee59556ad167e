// The five tab pages (and the save import page of tab 1) as draw lists, each from the state it
// shows; the controls register their hot zones as they are added.
#pragma once

#include <string>

#include "launcher/ui/draw_list.h"

namespace gm3::launcher {

// Texts a page formats, kept alive while its list is drawn.
struct PageTexts {
  char16_t progress[420] = {};
  char16_t percent[16] = {};
  char16_t volume[16] = {};
  char16_t rows[5][200] = {};     // a save row in full (its tooltip when it was cut)
  std::u16string shown_rows[5];   // the row as drawn: its title cut when the whole row does not fit
  char16_t pager[64] = {};
  char16_t controllers[4][200] = {};
  char16_t version[64] = {};
  char16_t memcard[kPathCapacity] = {};
};

// No job, and the game neither launching nor running.
bool controls_enabled(const LauncherState& s);

void setup_page_items(LauncherState& s, DrawList& out, TextMeasure& measure, PageTexts& texts);
void settings_page_items(LauncherState& s, DrawList& out, TextMeasure& measure, PageTexts& texts);
void save_import_page_items(LauncherState& s, DrawList& out, TextMeasure& measure, PageTexts& texts);
void graphics_page_items(LauncherState& s, DrawList& out, TextMeasure& measure, PageTexts& texts);
void controls_page_items(LauncherState& s, DrawList& out, TextMeasure& measure, PageTexts& texts);
void about_page_items(LauncherState& s, DrawList& out, TextMeasure& measure, PageTexts& texts);
// The current tab's page (tab 1: the save import page while a loaded source is held; any value
// past 3: About).
void page_items(LauncherState& s, DrawList& out, TextMeasure& measure, PageTexts& texts);

// "Launcher 1.4.0  •  built <build date>".
void version_line(char16_t* out, size_t capacity);

}  // namespace gm3::launcher
