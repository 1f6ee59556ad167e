// GDI helpers shared by the Windows sides of the window and the text drawing.
#pragma once

#include <windows.h>

namespace gm3 {

// The description of a top-down 32-bit DIB of w x h pixels.
inline BITMAPINFO top_down_dib_info(int w, int h) {
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof bi.bmiHeader;
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  return bi;
}

// A top-down 32-bit DIB section; *bits receives its pixels (null on failure).
inline HBITMAP create_top_down_dib(HDC dc, int w, int h, void** bits) {
  const BITMAPINFO bi = top_down_dib_info(w, h);
  *bits = nullptr;
  return CreateDIBSection(dc, &bi, DIB_RGB_COLORS, bits, nullptr, 0);
}

}  // namespace gm3
