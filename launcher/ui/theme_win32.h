// The launcher's theme (Windows only): the three font slots from the embedded fonts with their
// system fallbacks, the optional pictures of the "theme" folder, the fog and noise textures, and
// the cache of fonts every text drawing goes through. Loaded once after GDI+ starts, released
// before it shuts down; read-only in between.
#pragma once

#include <cstdint>

#include "launcher/ui/gdiplus_win32.h"
#include "launcher/ui/theme_constants.h"

namespace gm3::launcher {

// The embedded font resources (RCDATA).
constexpr int kFontCinzel = 101;
constexpr int kFontCormorantItalic = 102;
constexpr int kFontCormorantLight = 103;
// The real bold weights of the display and text faces, which the theme draws its bold in.
constexpr int kFontCinzelBold = 104;
constexpr int kFontCormorantBold = 105;


struct Theme {
  Gdiplus::FontFamily* slots[3] = {};
  Gdiplus::Image* logo = nullptr;
  Gdiplus::Image* character = nullptr;
  Gdiplus::Image* background = nullptr;
  Gdiplus::Bitmap* fog = nullptr;    // always present after load_theme
  Gdiplus::Bitmap* noise = nullptr;  // always present after load_theme
  Gdiplus::PrivateFontCollection* collection_a = nullptr;
  Gdiplus::PrivateFontCollection* collection_b = nullptr;
  // The bold faces of slots 0 and 1, from a collection of their own (the bold face of the text
  // face is a family apart from its light face); none: bold is made from the slot's face.
  Gdiplus::FontFamily* bold[2] = {};
  Gdiplus::PrivateFontCollection* collection_bold = nullptr;
  // Which slots came from the embedded fonts (false: a system fallback).
  bool embedded[3] = {};
  bool fog_generated = false;
};

// The one theme of the process.
Theme& theme();

// Fonts from the program's resources (module = the instance whose resources hold them), then the
// pictures of the folder (null or empty: none), then the textures. Always true.
bool load_theme(HINSTANCE module, const char16_t* theme_folder);
// The scene cache first, then the pictures, textures, families and collections.
void release_theme();

// A copy of the collection's family whose neutral-language name is exactly the name.
Gdiplus::FontFamily* find_collection_family(Gdiplus::PrivateFontCollection* collection, const wchar_t* name);
// The cached font of the slot, em size (pixel units) and style (0 regular, 1 bold, 2 italic).
// The cache owns it. Past 128 cached fonts a new font is made each time and stays valid for the
// next 32 such requests.
Gdiplus::Font* get_font(int32_t slot, float em_size, int32_t style);
int font_cache_count();
// Tests: deletes every cached font (the launcher itself keeps them to the end).
void clear_font_cache();

}  // namespace gm3::launcher
