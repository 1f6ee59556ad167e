/*
 * Paints the launcher's title block in fixed design coordinates, so any scaling has to be in the
 * transform of the Graphics already. The emblem goes down first, then the divider, the title, the
 * ornament and the subtitle, and later shapes cover earlier ones. Large lettering is turned into a
 * path, which can take a gradient, an outline or a shifted shadow; the subtitle goes through
 * draw_text. Faces and logo are read from the shared theme, which has to stay loaded while this
 * paints.
 */
#include "launcher/ui/title_win32.h"

#include <algorithm>
#include <cmath>

#include "launcher/ui/draw_win32.h"
#include "launcher/ui/interface.h"
#include "launcher/ui/render_win32.h"
#include "launcher/ui/theme_win32.h"

namespace gm3::launcher {
namespace {

// Valid because wchar_t is 16 bits wide on Windows, as char16_t is.
const wchar_t* w(const char16_t* t) { return reinterpret_cast<const wchar_t*>(t); }
Gdiplus::Color colour(uint32_t argb) { return Gdiplus::Color(static_cast<Gdiplus::ARGB>(argb)); }

void add_centred_string(Gdiplus::GraphicsPath& path, const char16_t* text, int32_t slot, float size,
                        const DesignRect& r) {
  Gdiplus::FontFamily* family = theme().slots[slot];
  // Without a family the path stays empty, and the caller then strokes and fills nothing.
  if (!family) return;
  Gdiplus::StringFormat format(Gdiplus::StringFormatFlagsNoWrap, LANG_NEUTRAL);
  format.SetAlignment(Gdiplus::StringAlignmentCenter);
  format.SetLineAlignment(Gdiplus::StringAlignmentCenter);
  path.AddString(w(text), -1, family, Gdiplus::FontStyleBold, size, Gdiplus::RectF(r.x, r.y, r.width, r.height), &format);
}

// A linear gradient brush repeats outside its two ends by default, so y0 and y1 should enclose the
// shape's visible height. The brush can't be copied; it is built directly in the caller's
// variable.
Gdiplus::LinearGradientBrush vertical(float y0, uint32_t c0, float y1, uint32_t c1) {
  return Gdiplus::LinearGradientBrush(Gdiplus::PointF(0, y0), Gdiplus::PointF(0, y1), colour(c0), colour(c1));
}

void paint_medallion(Gdiplus::Graphics& g) {
  fill_radial_glow(g, 172, 108, 133.2f, 103.6f, 0x46C86E32);
  {
    Gdiplus::GraphicsPath disc;
    disc.AddEllipse(98.0f, 34.0f, 148.0f, 148.0f);
    Gdiplus::PathGradientBrush brush(&disc);
    brush.SetCenterColor(colour(0xFF1E1014));
    Gdiplus::Color surround = colour(0xFF783E1C);
    // One surround colour serves the whole rim; the count is passed by pointer because GDI+ writes
    // back how many it used.
    INT count = 1;
    brush.SetSurroundColors(&surround, &count);
    g.FillPath(&brush, &disc);
  }
  Gdiplus::Pen ring(colour(0xFFD6A45A), 4);
  g.DrawEllipse(&ring, 98.0f, 34.0f, 148.0f, 148.0f);
  for (int i = 0; i < 12; ++i) {
    const double a = i / 12.0 * 2 * 3.14159265358979323846;  // 0 up, clockwise
    const float dx = static_cast<float>(std::sin(a)), dy = static_cast<float>(-std::cos(a));
    // Every third tick is thicker: 0, 3, 6 and 9 point up, right, down and left.
    Gdiplus::Pen tick(colour(0xFFDEBA78), i % 3 == 0 ? 3.0f : 1.5f);
    g.DrawLine(&tick, 172 + 53.28f * dx, 108 + 53.28f * dy, 172 + 62.16f * dx, 108 + 62.16f * dy);
  }
  const auto gold = vertical(78, 0xFFFAE2A0, 138, 0xFFB06828);
  draw_outlined_text(g, u"GRAVENMOOR", 38, DesignRect{0, 74, 344, 50}, gold, 0xFF280E0A, 4);
  const auto three = vertical(122, 0xFFFCE8AA, 194, 0xFFB46E24);
  draw_outlined_text(g, u"3", 64, DesignRect{122, 120, 100, 76}, three, 0xFF280E0A, 5);
}

void paint_logo(Gdiplus::Graphics& g, Gdiplus::Image* logo) {
  const float lw = static_cast<float>(logo->GetWidth()), lh = static_cast<float>(logo->GetHeight());
  // The smaller ratio fits the whole logo in 312 × 196 with its proportions kept, enlarging small
  // ones too. A 624 × 196 logo gets k = 0.5, so it is drawn 312 × 98 at (18, 67).
  const float k = std::min(312.0f / lw, 196.0f / lh);
  const float bw = lw * k, bh = lh * k, bx = 18 + (312 - bw) / 2, by = 18 + (196 - bh) / 2;
  fill_radial_glow(g, bx + bw / 2, by + bh / 2, 0.62f * bw, 0.7f * bh, 0x5A000000);
  g.DrawImage(logo, Gdiplus::RectF(bx, by, bw, bh));
}

}  // namespace

void draw_outlined_text(Gdiplus::Graphics& g, const char16_t* text, float size, const DesignRect& r,
                        const Gdiplus::Brush& fill, uint32_t outline, float outline_width) {
  Gdiplus::GraphicsPath path;
  add_centred_string(path, text, kSlotDisplay, size, r);
  if (outline_width > 0) {
    Gdiplus::Pen pen(colour(outline), outline_width);
    // The pen straddles the contour, so the later fill hides its inner half: a width of 4 shows
    // about 2 outside the letters.
    pen.SetLineJoin(Gdiplus::LineJoinRound);
    g.DrawPath(&pen, &path);
  }
  g.FillPath(&fill, &path);
}

void paint_title(Gdiplus::Graphics& g) {
  const Theme& t = theme();
  // A logo that is no picture of a size (absent, or 0 wide or high) leaves the medallion.
  if (t.logo && t.logo->GetWidth() > 0 && t.logo->GetHeight() > 0)
    paint_logo(g, t.logo);
  else
    paint_medallion(g);

  Gdiplus::Pen divider(colour(0x969682C8), 1);
  g.DrawLine(&divider, 340.0f, 62.0f, 340.0f, 170.0f);

  GdiplusTextMeasure measure(g);
  const float size = title_font_size(measure, kLauncherTitle);
  Gdiplus::GraphicsPath title;
  add_centred_string(title, kLauncherTitle, kSlotText, size, DesignRect{352, 52, 468, 72});
  {
    // Clone allocates a path the caller must delete. Only the copy is moved, leaving the title in
    // place for the silver fill on top.
    Gdiplus::GraphicsPath* shadow = title.Clone();
    Gdiplus::Matrix offset;
    offset.Translate(2, 3);
    shadow->Transform(&offset);
    Gdiplus::SolidBrush dark(colour(0xAA000000));
    g.FillPath(&dark, shadow);
    delete shadow;
  }
  const auto silver = vertical(62, 0xFFF8F4FC, 120, 0xFFC4BAD8);
  g.FillPath(&silver, &title);

  Gdiplus::Pen ornament(colour(0xC8AA8CD2), 1.2f);
  // Both rules, the diamond and the curls mirror about x = 585; each rule stops 5 short of the
  // diamond.
  g.DrawLine(&ornament, 430.0f, 128.0f, 573.0f, 128.0f);
  g.DrawLine(&ornament, 597.0f, 128.0f, 740.0f, 128.0f);
  const Gdiplus::PointF diamond[4] = {{585, 122}, {592, 128}, {585, 134}, {578, 128}};
  Gdiplus::SolidBrush lilac(colour(0xE6C8AAE6));
  g.FillPolygon(&lilac, diamond, 4);
  g.DrawBezier(&ornament, 560.0f, 128.0f, 566.0f, 122.0f, 572.0f, 122.0f, 576.0f, 126.0f);
  g.DrawBezier(&ornament, 610.0f, 128.0f, 604.0f, 122.0f, 598.0f, 122.0f, 594.0f, 126.0f);

  draw_text(g, u"Native PC Port Setup", DesignRect{352, 134, 468, 40}, 29, kSlotItalic, 0xFFBE9EF0, kTextCentre,
            kTextCentre, kStyleRegular, false);
}

}  // namespace gm3::launcher
