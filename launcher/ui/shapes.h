// The outline of a rounded rectangle, as the drawing primitives add it to a GDI+ path: the
// geometry apart from GDI+, so that it is checked on every system.
#pragma once

#include "launcher/app/launcher_state.h"

namespace gm3::launcher {

// What receives the outline (a GDI+ path on Windows, a recorder in the tests). Arcs are given by
// their bounding box, start angle and sweep in degrees (clockwise from +x, y down).
class PathSink {
 public:
  virtual ~PathSink() = default;
  virtual void add_rectangle(float x, float y, float width, float height) = 0;
  virtual void add_arc(float x, float y, float width, float height, float start, float sweep) = 0;
  virtual void close_figure() = 0;
};

// d = min(height, min(width, 2r)) is the side of each corner's square; d <= 0.5 gives a plain
// rectangle. Otherwise the four arcs top-left, top-right, bottom-right, bottom-left, then the
// figure is closed (the straight edges). A radius above half the shorter side gives a pill or a
// circle.
void add_rounded_rect_path(PathSink& path, const DesignRect& r, float radius);

}  // namespace gm3::launcher
