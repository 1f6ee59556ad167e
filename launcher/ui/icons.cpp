/*
 * Turns an icon kind and a rectangle into draw items appended to the caller's list; nothing is
 * painted here. icon_shapes takes the shorter side as its unit and the rectangle's centre as its
 * origin, then describes each icon in fractions of that side, so one set of numbers serves every
 * size. IconBuilder scales the fractions and gives its items the icon's colour and pen. It holds a
 * reference to the list, so it must not outlive the call.
 */
#include "launcher/ui/icons.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace gm3::launcher {

// The floor takes over below a side of about 15.6: a side of 10 would give 0.9 and gets 1.4, while
// 20 gives 1.8.
float icon_pen_width(float side) { return std::max(1.4f, 0.09f * side); }

namespace {

// Positions are fractions of s from the centre (cx, cy), with b growing downwards; lengths are
// scaled by s without the centre added. icon_shapes fills the fields by position, so their order
// matters.
struct IconBuilder {
  DrawList& out;
  float cx, cy, s;
  uint32_t colour;
  float pen;

  float px(float a) const { return cx + a * s; }
  float py(float b) const { return cy + b * s; }
  // Sets the stroke colour, the pen and a solid fill alike, so outlined and filled shapes can
  // start from the same item.
  DrawItem base(DrawOp op) const {
    DrawItem item;
    item.op = op;
    item.colour = colour;
    item.width = pen;
    item.fill = Fill::solid(colour);
    return item;
  }
  // The values are a flat run of a, b pairs. While they are copied, point_count counts single
  // floats, so its parity picks px or py; the halving at the end makes it a count of points, as
  // six values become 3.
  void points(DrawOp op, std::initializer_list<float> ab) {
    DrawItem item = base(op);
    for (float v : ab) {
      // Values beyond kMaxDrawPoints points are dropped, so an outline with more corners than that
      // would lose its last ones.
      if (item.point_count >= 2 * kMaxDrawPoints) break;
      item.points[item.point_count] = (item.point_count % 2 == 0) ? px(v) : py(v);
      ++item.point_count;
    }
    item.point_count /= 2;
    out.push_back(item);
  }
  void line(float a0, float b0, float a1, float b1) { points(DrawOp::kLine, {a0, b0, a1, b1}); }
  // Here a and b give the top left corner, not the centre; circle passes -radius for both to
  // centre itself.
  void box(DrawOp op, float a, float b, float w, float h) {
    DrawItem item = base(op);
    item.rect = DesignRect{px(a), py(b), w * s, h * s};
    out.push_back(item);
  }
  void circle(float radius) { box(DrawOp::kEllipse, -radius, -radius, 2 * radius, 2 * radius); }
  void arc(float a, float b, float w, float h, float start, float sweep) {
    DrawItem item = base(DrawOp::kArc);
    item.rect = DesignRect{px(a), py(b), w * s, h * s};
    item.start = start;
    item.sweep = sweep;
    out.push_back(item);
  }
};

}  // namespace

void icon_shapes(DrawList& out, int32_t kind, const DesignRect& r, uint32_t colour) {
  // A kind added to the enum needs kIconKinds raised too, or it is turned away here before the
  // switch.
  if (kind < 0 || kind >= kIconKinds) return;
  const float side = std::min(r.width, r.height);
  IconBuilder b{out, r.x + r.width / 2, r.y + r.height / 2, side, colour, icon_pen_width(side)};
  switch (kind) {
    case kIconWrench:
      b.line(-0.35f, 0.35f, 0.12f, -0.12f);
      // A sweep of 290 leaves 70 degrees of the ring open.
      b.arc(0, -0.42f, 0.4f, 0.4f, 100, 290);
      break;
    case kIconGear:
      for (int k = 0; k < 8; ++k) {
        // Clockwise from straight up: (sin, -cos) of the angle.
        const double angle = k * 45.0 * 3.14159265358979323846 / 180.0;
        const float dx = static_cast<float>(std::sin(angle)), dy = static_cast<float>(-std::cos(angle));
        // Spokes start on the rim of the 0.28 circle drawn below and end at 0.45.
        b.line(0.28f * dx, 0.28f * dy, 0.45f * dx, 0.45f * dy);
      }
      b.circle(0.28f);
      b.circle(0.10f);
      break;
    case kIconMonitor:
      b.box(DrawOp::kRect, -0.45f, -0.35f, 0.9f, 0.55f);
      b.line(0, 0.2f, 0, 0.38f);
      b.line(-0.22f, 0.4f, 0.22f, 0.4f);
      break;
    case kIconGamepad: {
      // No builder helper sets a corner radius, so this item is completed by hand, scaled by side
      // as box scales by s.
      DrawItem pad = b.base(DrawOp::kStrokeRounded);
      pad.rect = DesignRect{b.px(-0.48f), b.py(-0.24f), 0.96f * side, 0.5f * side};
      pad.radius = 0.22f * side;
      out.push_back(pad);
      b.line(-0.3f, 0, -0.14f, 0);
      b.line(-0.22f, -0.08f, -0.22f, 0.08f);
      b.box(DrawOp::kEllipseFill, 0.16f, -0.08f, 0.09f, 0.09f);
      b.box(DrawOp::kEllipseFill, 0.26f, 0, 0.09f, 0.09f);
      break;
    }
    case kIconInfo:
      b.circle(0.42f);
      b.line(0, -0.05f, 0, 0.22f);
      b.box(DrawOp::kEllipseFill, -0.05f, -0.25f, 0.1f, 0.1f);
      break;
    case kIconFolder:
      b.points(DrawOp::kPolygon, {-0.45f, -0.3f, -0.15f, -0.3f, -0.05f, -0.18f, 0.45f, -0.18f, 0.45f, 0.32f, -0.45f, 0.32f});
      break;
    case kIconCheck:
      b.circle(0.42f);
      b.points(DrawOp::kPolyline, {-0.2f, 0, -0.05f, 0.15f, 0.22f, -0.15f});
      break;
    case kIconOpenFolder:
      b.points(DrawOp::kPolygon, {-0.45f, -0.3f, -0.15f, -0.3f, -0.05f, -0.18f, 0.45f, -0.18f, 0.45f, 0.32f, -0.45f, 0.32f});
      b.line(-0.45f, -0.05f, 0.45f, -0.05f);
      break;
    case kIconPlay:
      b.points(DrawOp::kPolygonFill, {-0.25f, -0.38f, 0.38f, 0, -0.25f, 0.38f});
      break;
    case kIconPackage:
      b.points(DrawOp::kPolygon, {0, -0.42f, 0.42f, -0.2f, 0, 0.02f, -0.42f, -0.2f});
      // The left, right and front corners of the top face each drop by 0.4, the front one from
      // 0.02 to 0.42.
      b.line(-0.42f, -0.2f, -0.42f, 0.2f);
      b.line(0.42f, -0.2f, 0.42f, 0.2f);
      b.line(-0.42f, 0.2f, 0, 0.42f);
      b.line(0.42f, 0.2f, 0, 0.42f);
      b.line(0, 0.02f, 0, 0.42f);
      break;
    case kIconBars:
      // The three bars stand on one baseline at 0.35: 0.05 + 0.3, -0.15 + 0.5 and -0.35 + 0.7.
      b.box(DrawOp::kRectFill, -0.4f, 0.05f, 0.2f, 0.3f);
      b.box(DrawOp::kRectFill, -0.1f, -0.15f, 0.2f, 0.5f);
      b.box(DrawOp::kRectFill, 0.2f, -0.35f, 0.2f, 0.7f);
      break;
    case kIconWarning:
      b.circle(0.42f);
      b.line(0, -0.24f, 0, 0.06f);
      b.box(DrawOp::kEllipseFill, -0.05f, 0.15f, 0.1f, 0.1f);
      break;
    case kIconMusic:
      b.line(-0.12f, 0.25f, -0.12f, -0.35f);
      b.line(-0.12f, -0.35f, 0.3f, -0.42f);
      b.line(0.3f, -0.42f, 0.3f, 0.18f);
      // Each note head reaches 0.02 past its stem so that they join: -0.38 + 0.28 is -0.10, with
      // the stem at -0.12.
      b.box(DrawOp::kEllipseFill, -0.38f, 0.14f, 0.28f, 0.22f);
      b.box(DrawOp::kEllipseFill, 0.04f, 0.07f, 0.28f, 0.22f);
      break;
    case kIconExit:
      b.line(-0.1f, -0.4f, -0.4f, -0.4f);
      b.line(-0.4f, -0.4f, -0.4f, 0.4f);
      b.line(-0.4f, 0.4f, -0.1f, 0.4f);
      b.line(-0.15f, 0, 0.42f, 0);
      b.line(0.25f, -0.17f, 0.42f, 0);
      b.line(0.25f, 0.17f, 0.42f, 0);
      break;
    case kIconRefresh:
      b.arc(-0.38f, -0.38f, 0.76f, 0.76f, -60, 300);
      b.points(DrawOp::kPolygonFill, {0.12f, -0.48f, 0.28f, -0.3f, 0.05f, -0.22f});
      break;
    default:
      break;
  }
}

}  // namespace gm3::launcher
