// Builders of single draw items, shared by the controls, the pages and the interface layer.
#pragma once

#include <initializer_list>

#include "launcher/ui/draw_list.h"
#include "launcher/ui/theme_constants.h"

namespace gm3::launcher::draw {

inline DrawItem fill_rounded(const DesignRect& r, float radius, const Fill& fill) {
  DrawItem i;
  i.op = DrawOp::kFillRounded;
  i.rect = r;
  i.radius = radius;
  i.fill = fill;
  return i;
}

inline DrawItem stroke_rounded(const DesignRect& r, float radius, uint32_t colour, float width) {
  DrawItem i;
  i.op = DrawOp::kStrokeRounded;
  i.rect = r;
  i.radius = radius;
  i.colour = colour;
  i.width = width;
  return i;
}

// One line, near and vertically centred unless told otherwise.
inline DrawItem text(const char16_t* t, const DesignRect& r, float size, int32_t slot, uint32_t colour, int32_t style,
                     int32_t h = kTextNear, int32_t v = kTextCentre, bool wrap = false) {
  DrawItem i;
  i.op = DrawOp::kText;
  i.text = t;
  i.rect = r;
  i.size = size;
  i.slot = slot;
  i.colour = colour;
  i.style = style;
  i.h_align = h;
  i.v_align = v;
  i.wrap = wrap;
  return i;
}

inline DrawItem icon(int32_t kind, const DesignRect& r, uint32_t colour) {
  DrawItem i;
  i.op = DrawOp::kIcon;
  i.icon = kind;
  i.rect = r;
  i.colour = colour;
  return i;
}

// The glow's centre and radii travel in the rectangle's fields.
inline DrawItem glow(float cx, float cy, float rx, float ry, uint32_t colour) {
  DrawItem i;
  i.op = DrawOp::kGlow;
  i.rect = DesignRect{cx, cy, rx, ry};
  i.colour = colour;
  return i;
}

inline DrawItem ellipse_fill(const DesignRect& r, uint32_t colour) {
  DrawItem i;
  i.op = DrawOp::kEllipseFill;
  i.rect = r;
  i.fill = Fill::solid(colour);
  i.colour = colour;
  return i;
}

// A line, curve or polygon through the points (x, y pairs).
inline DrawItem shape(DrawOp op, uint32_t colour, float width, std::initializer_list<float> points) {
  DrawItem i;
  i.op = op;
  i.colour = colour;
  i.width = width;
  i.fill = Fill::solid(colour);
  for (float v : points)
    if (i.point_count < 2 * kMaxDrawPoints) i.points[i.point_count++] = v;
  i.point_count /= 2;
  return i;
}

}  // namespace gm3::launcher::draw
