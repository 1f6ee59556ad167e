/*
 * Draws and measures through GDI+. Filled and stroked rounded rectangles share one path builder,
 * so a fill and its outline follow the same curve. Drawing and measuring text take their fonts
 * from get_font and set up matching string formats, which is what lets a measured size predict the
 * drawn one. Paths, pens, brushes and formats live for a single call.
 */
#include "launcher/ui/draw_win32.h"

#include "launcher/ui/shapes.h"
#include "launcher/ui/theme_win32.h"

namespace gm3::launcher {
namespace {

// wchar_t is 16 bits wide on Windows, so both pointer types address the same UTF-16 units and
// nothing is converted.
const wchar_t* w(const char16_t* t) { return reinterpret_cast<const wchar_t*>(t); }

// Passes the steps of a portable outline on to a GDI+ path. It only borrows the path, which must
// outlive it.
class GdiplusPath final : public PathSink {
 public:
  explicit GdiplusPath(Gdiplus::GraphicsPath& path) : path_(path) {}
  void add_rectangle(float x, float y, float width, float height) override {
    path_.AddRectangle(Gdiplus::RectF(x, y, width, height));
  }
  void add_arc(float x, float y, float width, float height, float start, float sweep) override {
    path_.AddArc(x, y, width, height, start, sweep);
  }
  void close_figure() override { path_.CloseFigure(); }

 private:
  Gdiplus::GraphicsPath& path_;
};

Gdiplus::Color colour(uint32_t argb) { return Gdiplus::Color(static_cast<Gdiplus::ARGB>(argb)); }

Gdiplus::StringAlignment alignment(int32_t a) {
  return a == kTextCentre ? Gdiplus::StringAlignmentCenter
                           : (a == kTextFar ? Gdiplus::StringAlignmentFar : Gdiplus::StringAlignmentNear);
}

}  // namespace

void add_rounded_rect_path(Gdiplus::GraphicsPath& path, const DesignRect& r, float radius) {
  GdiplusPath sink(path);
  // The cast picks the overload that takes a PathSink, where the geometry is worked out; this
  // function only supplies the adapter.
  add_rounded_rect_path(static_cast<PathSink&>(sink), r, radius);
}

void fill_rounded_rect(Gdiplus::Graphics& g, const DesignRect& r, float radius, const Gdiplus::Brush& brush) {
  Gdiplus::GraphicsPath path(Gdiplus::FillModeAlternate);
  add_rounded_rect_path(path, r, radius);
  g.FillPath(&brush, &path);
}

void draw_rounded_rect(Gdiplus::Graphics& g, const DesignRect& r, float radius, uint32_t argb, float width) {
  Gdiplus::GraphicsPath path(Gdiplus::FillModeAlternate);
  add_rounded_rect_path(path, r, radius);
  Gdiplus::Pen pen(colour(argb), width);
  // The pen straddles the edge: a width of 1.2 puts 0.6 outside the rectangle.
  pen.SetAlignment(Gdiplus::PenAlignmentCenter);
  g.DrawPath(&pen, &path);
}

void draw_text(Gdiplus::Graphics& g, const char16_t* text, const DesignRect& r, float em_size, int32_t slot,
               uint32_t argb, int32_t horizontal, int32_t vertical, int32_t style_flags, bool wrap) {
  Gdiplus::StringFormat format(0, LANG_NEUTRAL);
  format.SetAlignment(alignment(horizontal));
  format.SetLineAlignment(alignment(vertical));
  format.SetTrimming((style_flags & kStylePathEllipsis) ? Gdiplus::StringTrimmingEllipsisPath
                                                        : Gdiplus::StringTrimmingEllipsisCharacter);
  if (!wrap) format.SetFormatFlags(Gdiplus::StringFormatFlagsNoWrap);
  // The mask drops kStylePathEllipsis, which is for the trimming above and is no font style.
  Gdiplus::Font* font = get_font(slot, em_size, style_flags & 0xFF);
  Gdiplus::SolidBrush brush(colour(argb));
  g.DrawString(w(text), -1, font, Gdiplus::RectF(r.x, r.y, r.width, r.height), &format, &brush);
}

// The style goes to get_font unmasked, so callers pass the font style bits alone. The empty layout
// rectangle sets no limit, which gives the full width of the line.
float measure_text_width(Gdiplus::Graphics& g, const char16_t* text, float em_size, int32_t slot, int32_t style) {
  Gdiplus::StringFormat format(Gdiplus::StringFormatFlagsNoWrap, LANG_NEUTRAL);
  Gdiplus::Font* font = get_font(slot, em_size, style);
  Gdiplus::RectF box;
  g.MeasureString(w(text), -1, font, Gdiplus::RectF(0, 0, 0, 0), &format, &box);
  return box.Width;
}

float measure_text_height(Gdiplus::Graphics& g, const char16_t* text, float em_size, int32_t slot, int32_t style,
                          float width) {
  Gdiplus::StringFormat format(0, LANG_NEUTRAL);
  Gdiplus::Font* font = get_font(slot, em_size, style);
  Gdiplus::RectF box;
  // The huge height keeps lines from being cut off, so the box tells how much room the wrapped
  // text needs.
  g.MeasureString(w(text), -1, font, Gdiplus::RectF(0, 0, width, 1.0e6f), &format, &box);
  return box.Height;
}

void fill_radial_glow(Gdiplus::Graphics& g, float cx, float cy, float rx, float ry, uint32_t argb) {
  Gdiplus::GraphicsPath path;
  path.AddEllipse(cx - rx, cy - ry, 2 * rx, 2 * ry);
  Gdiplus::PathGradientBrush brush(&path);
  brush.SetCenterColor(colour(argb));
  // Keeping the RGB and clearing only the alpha makes the rim fade out in the glow's own colour
  // instead of towards black.
  Gdiplus::Color surround = colour(argb & 0x00FFFFFFu);
  INT count = 1;
  brush.SetSurroundColors(&surround, &count);
  g.FillPath(&brush, &path);
}

}  // namespace gm3::launcher
