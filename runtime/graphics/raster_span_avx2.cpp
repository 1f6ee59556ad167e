// The textured span loops with eight AVX2 lanes: this file picks a loop from the table and
// builds its first part (neither depth test nor the rarer tests); raster_span_avx2_z.cpp,
// raster_span_avx2_x.cpp and raster_span_avx2_zx.cpp build the others. Built with AVX2 (these
// files alone); called only where the processor has it.
#include "runtime/graphics/raster_span.h"

#include <cstddef>

#if defined(__AVX2__)
#include "runtime/graphics/raster_span_lanes8.h"
#include "runtime/graphics/raster_span_lanes.h"

namespace gm3 {
const TriangleSpanFn* span_lanes8_part0() { return lane_part<Lanes8, 0>(); }

TriangleSpanFn span8_triangle_loop_avx2(size_t index) {
  static const TriangleSpanFn* const parts[4] = {span_lanes8_part0(), span_lanes8_part1(), span_lanes8_part2(), span_lanes8_part3()};
  return parts[index / kLanePartStates][index % kLanePartStates];
}
}  // namespace gm3
#else
namespace gm3 {
// Built without AVX2: never chosen (the processor check happens where it is called).
TriangleSpanFn span8_triangle_loop_avx2(size_t) { return nullptr; }
}  // namespace gm3
#endif
