// A part of the eight-lane textured span table: the depth test and the rarer tests (see
// raster_span_avx2.cpp). Built with AVX2; called only where the processor has it.
#include "runtime/graphics/raster_span.h"

#if defined(__AVX2__)
#include "runtime/graphics/raster_span_lanes8.h"
#include "runtime/graphics/raster_span_lanes.h"

namespace gm3 {
const TriangleSpanFn* span_lanes8_part3() { return lane_part<Lanes8, 3>(); }
}  // namespace gm3
#endif
