#include "game/object_draw/draw_cost.h"

#include <algorithm>

#include "game/file_loading/objects.h"
#include "game/object_draw/work_areas.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {
// Nanoseconds of the optimised build, measured over 1,024 objects scattered over 20 MiB
// (bench/object_draw_bench.cpp, BM_ScatteredObjects, at a load of 18 on 8 cores), rounded up:
// 1-vertex 1-polygon objects 1.3-1.8 us (either path, any light set-up); a vertex 17 ns clipped
// and 8 unclipped, lit 20 and 11; a polygon 126-154 (the VU1 program's triangle and the GS's
// commands most of it); 255 vertices and 256 polygons 36-40 us.
constexpr uint64_t kDrawUnits = 2000;        // entry, chain set-up and send of any object
constexpr uint64_t kVertexUnits = 18;        // a vertex: transform, transfer and VU1's work on it
constexpr uint64_t kLitVertexUnits = 3;      // more for a vertex of a lit object (its normal)
constexpr uint64_t kPolygonUnits = 150;      // a polygon: index rebuild, VU1's triangle and the GS's
// A queued re-draw triangle: measured 775 ns across one guard line and 1,620 across all four
// (BM_RedrawQueue, a full queue), rounded up.
constexpr uint64_t kRedrawTriangleUnits = 1700;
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
  const bool lit = (mem_read8(ga + ga_object::kFlags) & ga_object::kFlagLightMask) != 0;
  return kDrawUnits + vertices * (kVertexUnits + (lit ? kLitVertexUnits : 0)) + polygons * kPolygonUnits;
}

}  // namespace gm3::game
