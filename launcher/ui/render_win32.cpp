/*
 * Turns draw items into GDI+ calls, one item at a time in list order, so later items cover earlier
 * ones. Brushes and pens are made per item and nothing is kept between calls. Coordinates go
 * through unscaled: the caller sets the transform and smoothing on the Graphics beforehand. An
 * icon item expands into a list of its own that goes back through the same renderer, and the text
 * measure runs on the Graphics it was constructed with.
 */
#include "launcher/ui/render_win32.h"

#include <memory>

#include "launcher/ui/draw_win32.h"
#include "launcher/ui/icons.h"

namespace gm3::launcher {
namespace {

Gdiplus::Color colour(uint32_t argb) { return Gdiplus::Color(static_cast<Gdiplus::ARGB>(argb)); }

// A gradient whose two ends coincide has no direction, and GDI+ can't build a linear brush from
// it, so it falls back to a solid brush of the from colour.
std::unique_ptr<Gdiplus::Brush> make_brush(const Fill& f) {
  if (f.gradient && (f.x0 != f.x1 || f.y0 != f.y1))
    return std::make_unique<Gdiplus::LinearGradientBrush>(Gdiplus::PointF(f.x0, f.y0), Gdiplus::PointF(f.x1, f.y1),
                                                          colour(f.from), colour(f.to));
  return std::make_unique<Gdiplus::SolidBrush>(colour(f.from));
}

// The icons' pen: round joins and caps.
void round_pen(Gdiplus::Pen& pen) {
  pen.SetLineJoin(Gdiplus::LineJoinRound);
  pen.SetStartCap(Gdiplus::LineCapRound);
  pen.SetEndCap(Gdiplus::LineCapRound);
}

// Points are stored as x, y pairs: point 2 comes from entries 4 and 5. out needs room for
// point_count entries; render_item gives it kMaxDrawPoints.
void points_of(const DrawItem& item, Gdiplus::PointF* out) {
  for (int i = 0; i < item.point_count; ++i) out[i] = Gdiplus::PointF(item.points[2 * i], item.points[2 * i + 1]);
}

void render_item(Gdiplus::Graphics& g, const DrawItem& item) {
  const DesignRect& r = item.rect;
  Gdiplus::PointF pts[kMaxDrawPoints];
  Gdiplus::Pen pen(colour(item.colour), item.width);
  round_pen(pen);
  switch (item.op) {
    case DrawOp::kFillRounded:
      // The temporary brush lives until the end of the full call, so the reference stays valid
      // throughout.
      fill_rounded_rect(g, r, item.radius, *make_brush(item.fill));
      break;
    case DrawOp::kStrokeRounded:
      draw_rounded_rect(g, r, item.radius, item.colour, item.width);
      break;
    case DrawOp::kGlow:
      fill_radial_glow(g, r.x, r.y, r.width, r.height, item.colour);
      break;
    case DrawOp::kText:
      draw_text(g, item.text ? item.text : u"", r, item.size, item.slot, item.colour, item.h_align, item.v_align,
                item.style, item.wrap);
      break;
    case DrawOp::kIcon:
      draw_icon(g, item.icon, r, item.colour);
      break;
    case DrawOp::kLine:
      g.DrawLine(&pen, item.points[0], item.points[1], item.points[2], item.points[3]);
      break;
    case DrawOp::kPolyline:
      points_of(item, pts);
      g.DrawLines(&pen, pts, item.point_count);
      break;
    case DrawOp::kPolygon:
      points_of(item, pts);
      g.DrawPolygon(&pen, pts, item.point_count);
      break;
    case DrawOp::kPolygonFill:
      points_of(item, pts);
      g.FillPolygon(make_brush(item.fill).get(), pts, item.point_count);
      break;
    case DrawOp::kArc:
      // GDI+ angles are degrees, clockwise from the right: start 0 with sweep 90 runs from the
      // right edge to the bottom.
      g.DrawArc(&pen, r.x, r.y, r.width, r.height, item.start, item.sweep);
      break;
    case DrawOp::kEllipse:
      g.DrawEllipse(&pen, r.x, r.y, r.width, r.height);
      break;
    case DrawOp::kEllipseFill:
      g.FillEllipse(make_brush(item.fill).get(), r.x, r.y, r.width, r.height);
      break;
    case DrawOp::kRect:
      g.DrawRectangle(&pen, r.x, r.y, r.width, r.height);
      break;
    case DrawOp::kRectFill:
      g.FillRectangle(make_brush(item.fill).get(), r.x, r.y, r.width, r.height);
      break;
    case DrawOp::kTooltip:
      break;  // a hover area: the tooltip is drawn by its own items
    case DrawOp::kBezier:
      // Start point, two control points, end point.
      g.DrawBezier(&pen, item.points[0], item.points[1], item.points[2], item.points[3], item.points[4], item.points[5],
                   item.points[6], item.points[7]);
      break;
  }
}

}  // namespace

void render_draw_list(Gdiplus::Graphics& g, const DrawList& list) {
  for (const DrawItem& item : list) render_item(g, item);
}

// render_item calls this for an icon item and it calls back through render_draw_list, so the
// recursion ends only if icon_shapes adds no icon items.
void draw_icon(Gdiplus::Graphics& g, int32_t kind, const DesignRect& r, uint32_t argb) {
  DrawList shapes;
  icon_shapes(shapes, kind, r, argb);
  render_draw_list(g, shapes);
}

float GdiplusTextMeasure::width(const char16_t* text, float size, int32_t slot, int32_t style) {
  return measure_text_width(g_, text, size, slot, style);
}

float GdiplusTextMeasure::height(const char16_t* text, float size, int32_t slot, int32_t style, float width) {
  return measure_text_height(g_, text, size, slot, style, width);
}

}  // namespace gm3::launcher
