// The software rasteriser: the ring of prepared primitives, its worker threads, scan
// conversion, texturing and the per-pixel operations.
#pragma once

#include <cstdint>

#include "runtime/core/per_thread.h"
#include "runtime/graphics/gs.h"

namespace gm3 {

// The ring's size in primitives.
constexpr uint64_t kRasterRingSlots = 8192;
constexpr int kMaxRasterWorkers = 16;

// The calling thread's share of the picture: rows y with
// (y >> band_shift) % band_count == band_index (bands of 16 rows unless a thread sets
// another height while it draws); whether it draws one claimed band of the workers' shared
// drawing now; its place among the drawing threads (a worker's index, -1 for the main thread).
struct RasterThread {
  int band_count = 1;
  int band_index = 0;
  int band_shift = 4;
  bool in_band = false;
  int slot = -1;
};
// Read for every row drawn: one object per thread through PerThread (MinGW's thread_local
// would cost a locked call for each of the three fields).
inline RasterThread& raster_thread() { return PerThread<RasterThread>::get(); }
inline bool raster_owns_row(int y) {
  const RasterThread& t = raster_thread();
  return t.band_count <= 1 ||
         ((static_cast<uint32_t>(y) >> t.band_shift) % static_cast<uint32_t>(t.band_count)) ==
             static_cast<uint32_t>(t.band_index);
}

// The worker count GM3_THREADS asks for (text null: the hardware threads minus one), at most 16.
int renderer_thread_count(const char* text, int hardware_threads);
// At start-up: runs the renderer choice, then starts the workers or stays single-threaded.
void start_renderer();
// Queues a primitive for the workers (waits while the ring is full).
void raster_ring_push(const RasterPrim& prim);
// Draws a primitive over the rows of the calling thread's bands.
void rasterise_band(const RasterPrim& prim);
// Number of worker threads (0 when drawing happens on the main thread).
int raster_worker_count();
// Workers exist and primitives were pushed since the last completed wait.
bool raster_busy();
// Waits until every worker has drawn every pushed primitive.
void raster_wait_idle();
// Idle waits that actually waited.
uint64_t renderer_syncs();
// Primitives that waited for the workers because queued work reached their pages through
// another layout (format family, buffer width or base).
uint64_t raster_layout_waits();

// Per-pixel steps.
void apply_texture_function(const RasterPrim& p, uint32_t& r, uint32_t& g, uint32_t& b, uint32_t& a, float u, float v);
void draw_pixel(const RasterPrim& p, int x, int y, uint32_t z, uint32_t r, uint32_t g, uint32_t b, uint32_t a, uint32_t f);
uint32_t fetch_texel(const RasterPrim& p, int u, int v);
int wrap_coordinate(int c, uint32_t mode, uint32_t size_log2, uint32_t first, uint32_t second);

// Tests: on, every primitive takes the plain per-pixel path instead of the span loops
// (the reference the span loops are compared with). Change it only while the rasteriser is idle.
void raster_force_general_path_for_tests(bool on);

// Tests and benchmarks: replaces the workers by n new ones (n <= 1: the main thread draws).
void raster_set_workers_for_tests(int n);
// Tests: on, the workers take no share of the drawing (as if another process held every
// processor); the main thread then draws all of it while it waits.
void raster_pause_workers_for_tests(bool on);

}  // namespace gm3
