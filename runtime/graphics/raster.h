// The software rasteriser: the ring of prepared primitives, its worker threads, scan
// conversion, texturing and the per-pixel operations.
#pragma once

#include <algorithm>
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

// ---- What the drawing costs the thread that hands it on ------------------------------------
// Units of the frame's work share (ns of the optimised build, the main thread drawing, no
// workers), from bench/gs_cost_bench.cpp on its dearest shapes. A primitive's set-up by its
// kind, from two-pixel triangles scattered over the frame, less what their 8 pixels, 3 rows and
// one page (in the frame, and in the depth buffer the textured ones write) take below (flat 212 ns, Gouraud 234 ns, textured 450 ns with Gouraud colour, bilinear
// sampling, blending, fog and the depth test: BM_GsPrimitiveSetUp/0, /1, /61, the dearest of
// two runs); the textured kind adds the look-up of a texture the cache holds to the Gouraud
// set-up (a texture the cache makes or decodes takes its own units there). A point costs less
// than its charge (79 and 223 ns flat and textured, BM_GsPoint).
constexpr uint64_t kGsSetUpFlatUnits = kGsPrimitiveUnits;
constexpr uint64_t kGsSetUpGouraudUnits = 181;
constexpr uint64_t kGsTextureLookupUnits = 86;
// A primitive the alpha test drops whole (ATST NEVER, AFAIL KEEP): its drawing registers read
// before that is found (82 and 99 ns in two runs, its vertices' register writes included,
// BM_GsDroppedPrimitive).
constexpr uint64_t kGsDroppedPrimitiveUnits = 99;
// A row a triangle or a sprite spans, pixels aside: a triangle's edges and planes (8.2-8.7 ns,
// thin frame-tall triangles with next to no pixels, BM_GsTriangleRow), a sprite's row (4.2 ns
// untextured; textured, bilinear, blended, fogged and depth-tested 51 ns with its one pixel,
// BM_GsSpriteRow).
constexpr uint64_t kGsTriangleRowUnits = 9;
constexpr uint64_t kGsSpriteRowUnits = 5;
constexpr uint64_t kGsTexturedSpriteRowUnits = 45;
// A page of local memory its box reaches, in the frame and again in the depth buffer it writes:
// the stamps that tell transfers and the texture cache what queued drawing writes (slivers
// along the diagonal of a 2048 x 2048 scissor, 57.2 us each, of which 2,048 rows take 16.8 us,
// over their 2 x 2,048 pages of 64 x 32 pixels: 9.9 ns a page, BM_GsDiagonalSliver).
constexpr uint64_t kGsPageUnits = 10;

// A covered pixel by the path it takes and what it does there: the base, what the path's
// general loop costs over the one-value fill once any step is on (`loop`), and what each step
// adds to that, each the dearer of frame-filling triangles and sprites (BM_GsPixel: each step
// alone over the base; the sum is above every measured combination, BM_GsFormatFill: every
// frame format over every depth format with all the steps a fill takes, e.g. 11 units
// against 9.7-10.0 ns for the 32-bit untextured fill, 17 against 13.2 for the 16-bit one).
struct RasterPixelCost {
  uint32_t base, loop, gouraud, nearest, bilinear, blend, tests, depth;
};
// The span loops into PSMCT32 frames over any depth format (BM_GsPixel/0, /1, /2, /4, /8, /16,
// /32 and the sprites /128 on; over PSMZ16 /2048 on): 0.29, 1.04, 2.77 (2.70 a sprite), 5.09
// (6.97), 1.53, 3.57, 1.44 ns; an indexed texture's texels looked up through its CLUT (/514,
// /516, /642, /644) 3.49 (3.28) and 6.31 (8.73) ns beside 3.30 (3.08) and 5.76 (7.37) in one
// run of a loaded machine. All the steps of an untextured fill 9.74 ns (10.03 over PSMZ16),
// of a textured one 6.63 (7.17 indexed over PSMZ16; 9.15 a sprite). `tests` is what the span
// loops' fuller state costs (fog, the alpha and destination alpha tests, a write mask),
// measured with fog.
inline constexpr RasterPixelCost kSpan32PixelUnits{kGsPixelUnits, 1, 1, 3, 8, 2, 4, 2};
// The span loops into PSMCT24 frames, untextured (the one-pixel loops; /1024 on, over PSMZ16
// /3072 on, a loaded machine): 0.25, Gouraud 2.01, blending 6.11, fog 3.55, depth 3.30 (3.86
// over PSMZ16) ns; all the steps of a fill 10.82 (11.49 over PSMZ16). The texture steps are
// the textured table's.
inline constexpr RasterPixelCost kSpan24PixelUnits{1, 2, 1, 8, 18, 5, 3, 3};
// Textured, the loops that draw four or eight pixels per step into PSMCT24 frames (/1538 on,
// each step over nearest sampling from an indexed texture; sprites /1666 on; a load of 30 on
// 15 cores, the least of three runs): nearest 2.33 (2.40 a sprite), Gouraud 0.31, bilinear
// 4.60 (6.21), blending 1.03 (3.00), fog 0.87 (0.51), depth 0.83 (0.29) ns; all of them
// (/1597, /1725) 6.43 (8.61), over PSMZ16 (/3645, /3773) 7.15 (8.69) ns.
inline constexpr RasterPixelCost kSpan24TexturedPixelUnits{1, 0, 1, 2, 6, 3, 1, 1};
// The span loops into 16-bit frames, untextured (/256 on, the sprites /384 on; a loaded
// machine): 0.15, Gouraud 2.28, blending 8.14 (2.22), fog 4.65, depth 4.07 (1.92) ns; all the
// steps of a fill 13.22 ns (2.93 a sprite). The texture steps are the textured table's.
inline constexpr RasterPixelCost kSpan16PixelUnits{1, 2, 1, 5, 9, 7, 3, 3};
// Textured, the loops that draw four or eight pixels per step into 16-bit frames (/770 and
// /898 on, each step over nearest sampling from an indexed texture, the dearest): 5.27 (3.81),
// Gouraud 5.04, bilinear 7.35 (9.73), blending 6.41 (7.01), fog 5.45 (4.92), depth 9.43
// (5.50) ns; all of them (/317, /445) 15.31 (12.64) ns.
inline constexpr RasterPixelCost kSpan16TexturedPixelUnits{1, 0, 1, 5, 9, 4, 2, 5};
// Every pixel through the per-pixel steps (a frame or depth format outside the span loops, a
// line, a point; /64 on, the sprites /192 on; a line's pixel 9.6 ns flat and 54 ns with all
// of them, BM_GsLinePixel): 11.06 (7.68), 13.32, 26.98 (22.10), 47.35
// (40.23), 15.12 (12.35), 13.24 (15.71), 20.54 (21.26) ns.
inline constexpr RasterPixelCost kShadePixelUnits{12, 0, 3, 16, 37, 5, 8, 14};

// A pixel the loops that draw several pixels per step hand back to the one-pixel loop of its
// state, the dearest of every frame format over every depth format, triangles and sprites,
// with every step on (Gouraud, bilinear sampling when textured, blending, fog, the depth test;
// BM_GsFallbackPixel, one core, the dearer of two runs at loads of 5 to 27 on 15 cores):
// where the frame's and the depth buffer's pages meet, textured 35.8 ns (a 16-bit frame over
// a 16-bit depth buffer in its pages, indexed, measured when the triangles' lanes handed back
// every group there; they hand back only the groups whose frame and depth words share a
// 64-byte row of a column now: 19.1 ns, PSMCT16S over PSMZ16, below the sprites' 30.4 at a
// load of 80), untextured 9.4 into PSMCT32 and PSMCT24 frames (sprites into PSMCT24; PSMCT32
// triangles, whose lanes take no fog, 8.8) and 12.7 into 16-bit ones (sprites). A primitive
// whose pixels may be handed back pays the dearer of its path's table and these for each
// pixel. Texel coordinates past +-2^20 (S / Q, REPEAT)
// stay in the lanes at their path's rate: with every step on, the dearest 10.5 ns a pixel (a
// 16-bit frame over a 16-bit depth buffer, indexed, triangles; sprites 9.3), against 9.4 to
// 9.9 for those triangles with near coordinates (BM_GsFallbackPixel with far texels beside
// BM_GsPixel/829, one core, three runs).
inline constexpr uint64_t kSpanSharedPagesTexturedPixelUnits = 36;
inline constexpr uint64_t kSpanSharedPagesPixelUnits = 10;
inline constexpr uint64_t kSpanSharedPages16PixelUnits = 13;
// Textured, a 16-bit frame over a 16-bit depth buffer at its base, by shape and by whether the
// two lie in the same 16-bit layout (PSMCT16 over PSMZ16, PSMCT16S over PSMZ16S) or not, with
// every step on (BM_GsFallbackPixel/2-3/2-3/1/0-1/0/0-1/0, one core, two runs at a load of
// 100 on 15 cores): triangles 9.7-10.4 ns in the same layout, 16.0-17.2 in the other (19.1
// measured before at a load of 80), sprites 26.7-28.7 in either (30.4 before).
inline constexpr uint64_t kSpanSharedPages16TexturedPixelUnits[2][2] = {{12, 20}, {32, 32}};  // [sprite][other layout]
inline constexpr uint64_t raster_shared_pages_textured_units(uint32_t fpsm, uint32_t zpsm, bool sprite) {
  const bool f16 = fpsm == kPsmCt16 || fpsm == kPsmCt16S, z16 = zpsm == kPsmZ16 || zpsm == kPsmZ16S;
  if (!f16 || !z16) return kSpanSharedPagesTexturedPixelUnits;
  return kSpanSharedPages16TexturedPixelUnits[sprite][(fpsm == kPsmCt16S) != (zpsm == kPsmZ16S)];
}

// Whether the span loops draw a primitive's pixels (its frame and depth formats and its type),
// or every pixel goes through the per-pixel steps.
bool raster_span_draws(const RasterPrim& p);
// The units of a primitive's set-up (its kind), of each row it spans and of each pixel it
// covers (its path).
uint64_t raster_setup_units(const RasterPrim& p);
uint64_t raster_row_units(const RasterPrim& p);
uint64_t raster_pixel_units(const RasterPrim& p);
// Whether a loop that draws several pixels per step may hand some of the primitive's pixels to
// the one-pixel loop (frame and depth pages that meet in its rows): raster_pixel_units then
// gives that loop's rate (where it is the dearer).
bool raster_lanes_hand_back(const RasterPrim& p);
// A covered pixel's units by where it is drawn: on the primitive's path, and in the rows of its
// box where the frame's and the depth buffer's pages may meet (the runs of 32 rows whose pages
// do; 0 rows where the loops keep every pixel) at the dearer of that and the one-pixel loop's
// rate. A pixel in those rows pays the second: at most the row's width of them a row.
struct RasterPixelCharge {
  uint64_t units = 0, hand_back_units = 0;
  uint32_t hand_back_rows = 0;
  // The units of `pixels` covered pixels in rows at most `row_width` wide.
  uint64_t of(uint64_t pixels, uint64_t row_width) const {
    const uint64_t handed = std::min(pixels, uint64_t{hand_back_rows} * row_width);
    return pixels * units + handed * (hand_back_units - units);
  }
};
RasterPixelCharge raster_pixel_charge(const RasterPrim& p);

// Primitives the set-up has handed on to be drawn (to the rasteriser or a GPU backend) since
// start-up: the ones the share paid for.
uint64_t gs_prims_handed_on();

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
