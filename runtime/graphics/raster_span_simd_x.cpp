// A part of the four-lane textured span table: the rarer tests without the depth test (see
// raster_span_simd.cpp).
#include "runtime/graphics/raster_span.h"

#if defined(__SSE2__)
#include "runtime/graphics/raster_span_lanes4.h"
#include "runtime/graphics/raster_span_lanes.h"

namespace gm3 {
const TriangleSpanFn* span_lanes4_part2() { return lane_part<Lanes4, 2>(); }
}  // namespace gm3
#endif
