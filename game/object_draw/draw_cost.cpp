#include "game/object_draw/draw_cost.h"

#include <algorithm>

#include "game/file_loading/objects.h"
#include "game/object_draw/work_areas.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {
// The processor's side of a draw only: the VU1 programs, the GS's drawing, the DMA chain's tags
// and the VIF and GIF commands charge their own units as they run (in the draw's own fromSPR
// transfer, which drains the ring through VIF1), so they are not counted again here.
// Nanoseconds of the optimised build, measured over 1,024 objects scattered over 20 MiB with the
// ring's sends starting no transfer (bench/object_draw_bench.cpp,
// BM_ScatteredObjectsProcessorSide, at a load of 22 on 15 cores), rounded up: 1-vertex
// 1-polygon objects 190-280 ns clipped (lit the dearer), 120-170 unclipped (whose chain names the
// object's arrays: nothing by size); a vertex 1.2-1.3 ns clipped, a polygon 0.5.
constexpr uint64_t kDrawUnits = 350;    // entry, transform's and chain's set-up, the packet's copies
constexpr uint64_t kVertexUnits = 2;    // a vertex of the clipped path's blocks
constexpr uint64_t kPolygonUnits = 1;   // a polygon of the clipped path's index block
// A queued re-draw triangle, its cut and its packet (the sends' hardware work charges itself):
// measured 600 ns across one guard line and 1,510-1,520 across all four (BM_RedrawQueue, a full
// queue, processor only), rounded up. The re-draw's walk over the GS triangle list takes its own
// step for each entry it walks (game/object_draw/redraw.cpp), so a list whose fill words the
// draw did not set still pays for each entry; this pays for the queue's cut pieces and sends.
constexpr uint64_t kRedrawTriangleUnits = 1600;
}  // namespace

uint64_t object_redraw_units() {
  using namespace object_draw;
  const uint32_t fill = mem_read32(kRedrawIndexFill);
  if (fill <= kRedrawIndexWork) return 0;
  const uint32_t queued = std::min<uint32_t>(fill - kRedrawIndexWork, kRedrawIndexBytes) / 16;
  return queued * kRedrawTriangleUnits;
}

uint64_t object_draw_units(GuestAddr ga) {
  if (!game_record_present(ga, ga_object::kVertexCount + 4)) return kDrawUnits;
  const uint32_t vertices = mem_read32(ga + ga_object::kVertexCount);
  const uint32_t polygons = mem_read32(ga + ga_object::kPolygonCount);
  if (vertices - 1 >= 255 || polygons - 1 >= 256) return kDrawUnits;
  return kDrawUnits + vertices * kVertexUnits + polygons * kPolygonUnits;
}

}  // namespace gm3::game
