// What a painted control or icon draws, as a list of small items in design units: the geometry
// and colour choices are made by portable code (and checked on every system); the Windows
// renderer turns the list into GDI+ calls (render_win32.cpp).
#pragma once

#include <cstdint>
#include <vector>

#include "launcher/app/launcher_state.h"

namespace gm3::launcher {

enum class DrawOp : uint8_t {
  kFillRounded,    // rect, radius, fill
  kStrokeRounded,  // rect, radius, colour, width
  kGlow,           // centre (x, y), radii (width, height), colour
  kText,           // text in rect: size, slot, colour, h/v alignment, style flags, wrap
  kIcon,           // icon kind in rect, colour
  kLine,           // points 0-1, colour, width (round caps and joins)
  kPolyline,       // points, open
  kPolygon,        // points, closed outline
  kPolygonFill,    // points, filled
  kArc,            // bounding box rect, start, sweep (degrees, clockwise from +x)
  kEllipse,        // outline in rect
  kEllipseFill,    // filled in rect
  kRect,           // outline
  kRectFill,       // filled
  kBezier,         // points 0-3 (start, two controls, end), colour, width
  kTooltip,        // draws nothing: the full text shown while the pointer rests in rect
};

// How a text item is made to fit its rectangle (one line: its width; wrapped: its height).
enum class TextFit : uint8_t {
  kLabel,  // a fixed text: drawn at the theme's next smaller sizes until it fits
  kValue,  // a value: cut at its end with an ellipsis, the full text as its tooltip
  kPath,   // a path value (after path_start units of plain text): cut in its middle
  kNone,   // left as it is
};

// A solid colour or a two-colour linear gradient between two points (x0, y0) -> (x1, y1).
struct Fill {
  bool gradient = false;
  uint32_t from = 0, to = 0;
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  static Fill solid(uint32_t c) { return Fill{false, c, c, 0, 0, 0, 0}; }
  static Fill vertical(uint32_t top, uint32_t bottom, float y0, float y1) { return Fill{true, top, bottom, 0, y0, 0, y1}; }
  static Fill horizontal(uint32_t left, uint32_t right, float x0, float x1) { return Fill{true, left, right, x0, 0, x1, 0}; }
};

constexpr int kMaxDrawPoints = 6;

struct DrawItem {
  DrawOp op = DrawOp::kRect;
  DesignRect rect;
  float radius = 0;
  Fill fill;
  uint32_t colour = 0;
  float width = 0;
  const char16_t* text = nullptr;  // the caller's text, alive while the list is drawn
  float size = 0;
  int32_t slot = 0, style = 0, h_align = 0, v_align = 0;
  bool wrap = false;
  TextFit fit = TextFit::kLabel;
  float fit_room = 0;  // a caption its caller sized (a button's, a tab's): the width it was fitted into
  int32_t path_start = 0;
  int32_t icon = 0;
  float start = 0, sweep = 0;
  float points[2 * kMaxDrawPoints] = {};
  int32_t point_count = 0;
};

using DrawList = std::vector<DrawItem>;

// How wide a text is on one line (measure_text_width on Windows, a stand-in in the tests).
class TextMeasure {
 public:
  virtual ~TextMeasure() = default;
  virtual float width(const char16_t* text, float size, int32_t slot, int32_t style) = 0;
  // The height of the text wrapped to the width. This default wraps greedily at spaces with
  // width() and gives each line 1.2 em (text_fit.cpp); GDI+ measures its own layout.
  virtual float height(const char16_t* text, float size, int32_t slot, int32_t style, float width);
};

}  // namespace gm3::launcher
