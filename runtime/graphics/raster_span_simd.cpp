// The textured span loops that draw several pixels per step: four SSE2 lanes (the baseline),
// or eight AVX2 lanes where the processor has them (raster_span_avx2.cpp), unless
// GM3_RASTER_SSE2 is set at start-up. This file chooses the loop and builds the first part of
// the four-lane table (neither depth test nor the rarer tests); raster_span_simd_z.cpp,
// raster_span_simd_x.cpp and raster_span_simd_zx.cpp build the others.
#include "runtime/graphics/raster_span.h"

#include <atomic>
#include <cstdlib>

#include "runtime/core/cpu_features.h"

#if defined(__SSE2__)
#include "runtime/graphics/raster_span_lanes4.h"
#include "runtime/graphics/raster_span_lanes.h"

namespace gm3 {

// raster_span_avx2.cpp (built for AVX2; called only where the processor has it).
TriangleSpanFn span8_triangle_loop_avx2(size_t index);

const TriangleSpanFn* span_lanes4_part0() { return lane_part<Lanes4, 0>(); }

namespace {

const bool g_cpu_avx2 = cpu_has_avx2();
std::atomic<bool> g_eight_wide{g_cpu_avx2 && std::getenv("GM3_RASTER_SSE2") == nullptr};

}  // namespace

bool raster_span_eight_wide() { return g_eight_wide.load(std::memory_order_relaxed); }
bool raster_set_eight_wide_for_tests(bool on) {
  g_eight_wide.store(on && g_cpu_avx2);
  return on == g_eight_wide.load();
}

TriangleSpanFn span4_triangle_loop(const SpanPipe& s) {
  const size_t index = lane_index(s);
  if (index >= kLaneStates) return nullptr;
  if (g_eight_wide.load(std::memory_order_relaxed)) return span8_triangle_loop_avx2(index);
  static const TriangleSpanFn* const parts[4] = {span_lanes4_part0(), span_lanes4_part1(), span_lanes4_part2(), span_lanes4_part3()};
  return parts[index / kLanePartStates][index % kLanePartStates];
}

}  // namespace gm3
#else
namespace gm3 {
bool raster_span_eight_wide() { return false; }
bool raster_set_eight_wide_for_tests(bool on) { return !on; }
TriangleSpanFn span4_triangle_loop(const SpanPipe&) { return nullptr; }
}  // namespace gm3
#endif
