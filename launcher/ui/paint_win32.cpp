// The window's paint: a memory context with one blit, the scene on every paint, and the
// interface layer redrawn into a window-sized bitmap only when it changed (then kept as a cached
// bitmap).
#include <windows.h>

#include "launcher/ui/gdiplus_win32.h"
#include "launcher/ui/interface.h"
#include "launcher/ui/paint.h"
#include "launcher/ui/render_win32.h"
#include "launcher/ui/scene_win32.h"
#include "launcher/app/window.h"
#include "launcher/ui/title_win32.h"

namespace gm3::launcher {
namespace {

// The interface layer at client size and its device-format copy. g_interface is the drawing
// surface and stays null when its allocation failed; g_cached is what a paint puts on the scene,
// made from g_interface and stale once that is redrawn.
Gdiplus::Bitmap* g_interface = nullptr;
Gdiplus::CachedBitmap* g_cached = nullptr;

template <typename T>
void release(T*& p) {
  delete p;
  p = nullptr;
}

// Needs a non-null g_interface. The drawing happens offscreen; target only gives the cached copy
// its pixel format.
void draw_interface(LauncherState& s, Gdiplus::Graphics& target) {
  Gdiplus::Graphics u(g_interface);
  u.Clear(Gdiplus::Color(0));
  u.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
  // Greyscale smoothing, since ClearType can't blend its subpixel edges into a transparent layer.
  u.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
  u.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
  u.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBicubic);
  // With scale 1.5 and offset 10, design x 100 lands at 160.
  u.TranslateTransform(s.offset_x, s.offset_y);
  u.ScaleTransform(s.scale, s.scale);  // prepended: design units scale first, then move
  paint_title(u);
  DrawList list;
  GdiplusTextMeasure measure(u);
  InterfaceTexts texts;
  interface_items(s, list, measure, texts);
  render_draw_list(u, list);
  release(g_cached);
  g_cached = new Gdiplus::CachedBitmap(g_interface, &target);
  s.interface_dirty = false;
  ++s.interface_redraws;
}

}  // namespace

void paint_window(LauncherState& s, void* device_context, int width, int height) {
  if (width <= 0 || height <= 0) return;
  HDC dc = static_cast<HDC>(device_context);
  HDC memory = CreateCompatibleDC(dc);
  HBITMAP bitmap = memory ? CreateCompatibleBitmap(dc, width, height) : nullptr;
  if (!bitmap) {
    if (memory) DeleteDC(memory);
    return;
  }
  HGDIOBJ old = SelectObject(memory, bitmap);
  {
    // The braces end g's life before the memory context is copied and deleted, so GDI+ has
    // finished with it by then.
    Gdiplus::Graphics g(memory);
    const PaintPlan plan = plan_paint(s, width, height, g_cached != nullptr);
    if (plan.rebuild_scene) {
      ++s.scene_builds;
      build_scene_cache(g, width, height, s.scale, s.offset_x, s.offset_y);
      // Both layers have the old client size, so neither can outlive a scene rebuild.
      release(g_cached);
      release(g_interface);
      g_interface = new Gdiplus::Bitmap(width, height, PixelFormat32bppPARGB);
      if (g_interface->GetLastStatus() != Gdiplus::Ok) release(g_interface);  // too large: the scene alone
    }
    if (plan.redraw_interface && g_interface) draw_interface(s, g);
    SYSTEMTIME now;
    GetLocalTime(&now);
    paint_scene(g, s.storm, scene_seconds(s), now.wHour, now.wMinute, now.wSecond + now.wMilliseconds / 1000.0,
                s.settings.animated_effects != 0);
    if (g_cached) g.DrawCachedBitmap(g_cached, 0, 0);
  }
  BitBlt(dc, 0, 0, width, height, memory, 0, 0, SRCCOPY);
  // GDI won't delete a bitmap that is still selected, so the old one goes back in first.
  SelectObject(memory, old);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

void release_paint_cache(LauncherState& s) {
  release_scene_cache(scene_cache());
  release(g_cached);
  release(g_interface);
  // paint_window turns away sizes of 0, so no later paint can match this stored size.
  s.last_width = s.last_height = 0;
}

}  // namespace gm3::launcher
