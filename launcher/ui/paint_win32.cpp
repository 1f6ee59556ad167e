// The window's paint. The painted interface is not built yet: the window shows the scene's base
// colour, says so, and keeps the hot zones of the tab strip and the bottom cards.
#include <windows.h>

#include "launcher/ui/layout.h"
#include "launcher/ui/paint.h"

namespace gm3::launcher {

void paint_window(LauncherState& s, void* device_context, int width, int height) {
  HDC dc = static_cast<HDC>(device_context);
  if (width != s.last_width || height != s.last_height) {
    layout_for_client(width, height, &s.scale, &s.offset_x, &s.offset_y);
    s.last_width = width;
    s.last_height = height;
    s.interface_dirty = true;
  }
  if (s.interface_dirty) {
    register_interface_zones(s);
    s.interface_dirty = false;
  }
  RECT all{0, 0, width, height};
  HBRUSH base = CreateSolidBrush(RGB(0x06, 0x04, 0x0A));
  FillRect(dc, &all, base);
  DeleteObject(base);
  SetBkMode(dc, TRANSPARENT);
  SetTextColor(dc, RGB(0xEC, 0xE4, 0xF4));
  RECT text{16, 16, width - 16, height - 16};
  DrawTextW(dc, L"not built yet: paint_window", -1, &text, DT_LEFT | DT_TOP | DT_SINGLELINE);
  text.top = height / 2;
  DrawTextW(dc, reinterpret_cast<const wchar_t*>(s.status_line), -1, &text, DT_CENTER | DT_TOP | DT_WORDBREAK);
}

void release_paint_cache(LauncherState&) {}

}  // namespace gm3::launcher
