// Overlay text with GDI: cached fonts, one memory device context and a 32-bit DIB scratch.
#include <windows.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/host/dib_win32.h"
#include "runtime/host/text_draw.h"

namespace gm3 {
namespace {

struct CachedFont {
  int size;
  int kind;
  HFONT font;
};
// Entries are never removed, so a handle returned by get_font() stays usable for later calls.
std::vector<CachedFont> g_fonts;
HDC g_dc = nullptr;
HBITMAP g_dib = nullptr;
uint32_t* g_pixels = nullptr;
int g_w = 0, g_h = 0;

HDC scratch_dc() {
  if (!g_dc) g_dc = CreateCompatibleDC(nullptr);
  return g_dc;
}

// The first call asks for the length and the second fills the string. The byte count is passed
// explicitly, so no terminator is included in the result.
std::wstring utf8_to_wide(const std::string& text) {
  if (text.empty()) return {};
  const int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::wstring wide(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
  return wide;
}

HFONT get_font(int font_size, int font_kind) {
  for (const CachedFont& f : g_fonts) {
    if (f.size == font_size && f.kind == font_kind) return f.font;
  }
  // The negative height asks for that em height, not the cell height. ANTIALIASED_QUALITY gives
  // grey smoothing; ClearType would give the colour channels different values, and green could not
  // stand for the coverage.
  HFONT font = CreateFontW(-font_size, 0, 0, 0, font_kind == 1 ? 700 : 400, FALSE, FALSE, FALSE, DEFAULT_CHARSET,
                           OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH,
                           font_kind == 2 ? L"Segoe UI" : L"Palatino Linotype");
  g_fonts.push_back({font_size, font_kind, font});
  return font;
}

}  // namespace

int text_measure(const std::string& text, int font_size, int font_kind) {
  HDC dc = scratch_dc();
  if (!dc) return 0;
  const std::wstring wide = utf8_to_wide(text);
  HGDIOBJ old = SelectObject(dc, get_font(font_size, font_kind));
  SIZE size{0, 0};
  GetTextExtentPoint32W(dc, wide.c_str(), static_cast<int>(wide.size()), &size);
  SelectObject(dc, old);
  return size.cx;
}

bool text_scratch_create(int w, int h) {
  HDC dc = scratch_dc();
  if (g_dib) DeleteObject(g_dib);
  g_dib = nullptr;
  // Cleared before the checks, so after a false return text_scratch_pixels() gives null.
  g_pixels = nullptr;
  g_w = g_h = 0;
  if (!dc || w <= 0 || h <= 0) return false;
  void* bits = nullptr;
  g_dib = create_top_down_dib(dc, w, h, &bits);
  if (!g_dib) return false;
  // Drawing on the context reaches these pixels only while the bitmap is selected into it.
  SelectObject(dc, g_dib);
  g_pixels = static_cast<uint32_t*>(bits);
  g_w = w;
  g_h = h;
  return true;
}

const uint32_t* text_scratch_pixels() { return g_pixels; }

void text_scratch_draw(const std::string& text, int font_size, int font_kind, int align, int w, int h) {
  if (!g_pixels) return;
  // GDI may still hold queued drawing for this bitmap, which must finish before the memory is
  // written directly.
  GdiFlush();
  const int cw = std::min(w, g_w), ch = std::min(h, g_h);
  // The cw > 0 test keeps a negative width from turning into a huge size_t count.
  for (int i = 0; i < ch && cw > 0; ++i) std::memset(g_pixels + static_cast<size_t>(i) * g_w, 0, static_cast<size_t>(cw) * 4);
  std::wstring wide = utf8_to_wide(text);
  HGDIOBJ old = SelectObject(g_dc, get_font(font_size, font_kind));
  // In opaque mode GDI would fill behind the glyphs with the background colour, white by default,
  // and hide the white text.
  SetBkMode(g_dc, TRANSPARENT);
  SetTextColor(g_dc, RGB(255, 255, 255));
  RECT r{0, 0, w, h};
  // DT_VCENTER works only together with DT_SINGLELINE; DT_NOPREFIX shows "&" as itself instead of
  // underlining the next letter.
  UINT format = DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX;
  format |= align == 1 ? DT_CENTER : align == 2 ? DT_RIGHT : DT_LEFT;
  DrawTextW(g_dc, wide.data(), static_cast<int>(wide.size()), &r, format);
  // Completes the drawing so that a caller reading the pixels next sees the whole text.
  GdiFlush();
  SelectObject(g_dc, old);
}

}  // namespace gm3
