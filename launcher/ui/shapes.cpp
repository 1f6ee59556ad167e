/*
 * Turns a rectangle and a radius into calls on a PathSink, either one plain rectangle or four
 * corner arcs and a close.
 */
#include "launcher/ui/shapes.h"

#include <algorithm>

namespace gm3::launcher {

void add_rounded_rect_path(PathSink& path, const DesignRect& r, float radius) {
  // A 200 × 40 button with radius 6 gives min(40, min(200, 12)) = 12.
  const float d = std::min(r.height, std::min(r.width, 2 * radius));
  if (d <= 0.5f) {
    path.add_rectangle(r.x, r.y, r.width, r.height);
    return;
  }
  path.add_arc(r.x, r.y, d, d, 180, 90);
  path.add_arc(r.x + r.width - d, r.y, d, d, 270, 90);
  path.add_arc(r.x + r.width - d, r.y + r.height - d, d, d, 0, 90);
  path.add_arc(r.x, r.y + r.height - d, d, d, 90, 90);
  path.close_figure();
}

}  // namespace gm3::launcher
