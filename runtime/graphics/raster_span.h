// The rasteriser's span loops: the per-pixel steps of draw_pixel and apply_texture_function
// with everything that is constant for a primitive worked out once, for the common frame,
// depth and texture formats. Primitives outside them keep the per-pixel path.
// Internal to the rasteriser (raster.cpp, raster_pixel.cpp, raster_span.cpp, raster_block.cpp
// and raster_sprite_simd.cpp).
#pragma once

#include <cstdint>

#include "runtime/graphics/gs.h"

namespace gm3 {

// Attribute planes of a triangle, stepped along a span.
enum RasterPlane : int { kPlaneZ, kPlaneR, kPlaneG, kPlaneB, kPlaneA, kPlaneS, kPlaneT, kPlaneQ, kPlaneU, kPlaneV, kPlaneF, kPlaneCount };

struct SpanPipe;
// One span of a triangle: pixels x0..x1 of row y; val holds the planes at x0 (it is
// advanced past the span), ddx their steps per pixel.
using TriangleSpanFn = void (*)(const SpanPipe&, int y, int x0, int x1, double* val, const double* ddx);
// One span of a sprite: u = U0 + (x + 0.5 - X0) du per pixel, v fixed for the row.
using SpriteSpanFn = void (*)(const SpanPipe&, int y, int x0, int x1, float u0, float du, float vx0, float v);

enum class SpanTex : uint8_t { kNone, kNearest, kBilinear };
enum class SpanFrame : uint8_t { kCt32, kCt24, kCt16 };
enum class SpanDepth : uint8_t { kZ32, kZ24, kZ16 };

// Texture wrapping of one axis, without a branch on the mode: c becomes (c AND and_mask) OR
// or_mask, then is limited to lo..hi (REPEAT and REGION_REPEAT: no limits; CLAMP and
// REGION_CLAMP: no mask).
struct SpanAxis {
  uint32_t and_mask, or_mask;
  int lo, hi;
  bool clamp;  // CLAMP or REGION_CLAMP (one pixel at a time takes only the step that acts)
};

// The constants of one primitive's pixel steps.
struct SpanPipe {
  const RasterPrim* prim;
  const uint32_t* texels;
  const uint8_t* tex_index;  // indexed textures: texels are tex_palette[tex_index[...]]
  const uint32_t* tex_palette;
  SpanTex tex;
  SpanFrame frame;
  SpanDepth depth;
  uint8_t frame_sect16, depth_sect16;  // 16-bit swizzle sections
  bool colour_on, ate, zte, zwrite, date, fge, abe, pabe, colclamp, iip, fst, tcc;
  uint32_t atst, aref, afail, ztst, zcap, datm;
  uint32_t blend_a, blend_b, blend_c, blend_d, fix, fba, fbmsk, fogcol;
  // The blend selectors as masks: A, B and D = (Cs AND sel[k][0]) OR (Cd AND sel[k][1]),
  // C = (As AND csel[0]) OR (Ad AND csel[1]) OR (FIX AND csel[2]).
  int32_t sel[3][2], csel[3];
  uint32_t fbp, zbp, fbw;
  uint32_t tfx, tw, th, wmask, hmask;
  uint32_t row_shift;  // log2 of a row of the texel array
  SpanAxis wrap_u, wrap_v;
  float tex_w, tex_h;
  // The pixel value is the same for every pixel: written without any per-pixel work.
  bool constant;
  uint32_t constant_value;  // already in the frame's format (16 bits for PSMCT16)
  TriangleSpanFn triangle;
  SpriteSpanFn sprite;
  // The one-pixel loops of the state, for what the wider loops hand back.
  TriangleSpanFn triangle_one;
  SpriteSpanFn sprite_one;
};

// Element addresses along one row of a buffer: pixel x is at (base + (x / 64) stride + tab[x % 64]) & mask
// (words of PSMCT32 and its kin, halfwords of the 16-bit formats).
struct RowAddr {
  const uint16_t* tab;
  uint32_t base, stride, mask;
  uint32_t at(uint32_t x) const { return (base + (x >> 6) * stride + tab[x & 63]) & mask; }
  // The first word of the pages that hold pixels x0.. of the row.
  uint32_t page_start(uint32_t x0, bool half) const { return ((base + (x0 >> 6) * stride) & mask) >> (half ? 1 : 0); }
};
// A row of a 32-bit buffer (z: 0 colour, 1 depth), and of a 16-bit one (sect: its swizzle section).
inline RowAddr row32(uint32_t bp, uint32_t bw, uint32_t y, uint32_t z) {
  return {&gs_swizzle_table[OT_32 + z * 2048 + (y & 31) * 64], bp * 64 + (y >> 5) * bw * 2048, 2048, 0xFFFFF};
}
inline RowAddr row16(uint32_t bp, uint32_t bw, uint32_t y, uint32_t sect) {
  return {&gs_swizzle_table[OT_16 + sect * 4096 + (y & 63) * 64], bp * 128 + (y >> 6) * bw * 4096, 4096, 0x1FFFFF};
}
// Halfwords through their words (local memory is kept little-endian), so that the loops' other
// state need not be reloaded after every store.
inline uint32_t load16(uint32_t h) { return (gs_local_memory[h >> 1] >> ((h & 1) * 16)) & 0xFFFF; }
inline void store16(uint32_t h, uint32_t v) {
  uint32_t& w = gs_local_memory[h >> 1];
  const uint32_t sh = (h & 1) * 16;
  w = (w & ~(0xFFFFu << sh)) | ((v & 0xFFFF) << sh);
}

// A texel coordinate limited to +-1e9 (past every wrap's period and clamp region, and exact
// as an integer there), a coordinate that is no number read as 0: what every sampler floors.
inline float limit_texel(float c) { return c != c ? 0.0f : c < -1e9f ? -1e9f : c > 1e9f ? 1e9f : c; }

// The decoded texture's texel at element `at`.
inline uint32_t span_texel(const SpanPipe& s, uint32_t at) { return s.tex_index ? s.tex_palette[s.tex_index[at]] : s.texels[at]; }

// Works out the pipeline of a primitive (kept by reference: it must outlive the pipeline);
// false when the primitive needs the per-pixel path.
bool span_pipe_init(const RasterPrim& p, SpanPipe* s);

// Spans of the pipeline's constant pixel (raster_block.cpp).
void fill_span(const SpanPipe& s, int y, int x0, int x1);
void fill_triangle_span(const SpanPipe& s, int y, int x0, int x1, double* val, const double* ddx);
void fill_sprite_span(const SpanPipe& s, int y, int x0, int x1, float u0, float du, float vx0, float v);
// Four-pixel loops for the pipeline's state, or nullptr when none fits: untextured
// triangles (raster_block.cpp) and sprites (raster_sprite_simd.cpp).
TriangleSpanFn block_triangle_span(const SpanPipe& s);
SpriteSpanFn sprite_span4(const SpanPipe& s);

// Whether the textured loops draw four pixels per step where they can (on unless
// GM3_RASTER_SCALAR is set at start-up); tests switch it (only while the rasteriser is idle).
bool raster_span_four_wide();
// The loop that draws several pixels per step for the pipeline's state (triangle_one set),
// or nullptr when there is none (raster_span_simd.cpp).
TriangleSpanFn span4_triangle_loop(const SpanPipe& s);
// Whether those loops take eight AVX2 lanes (where the processor has them, unless
// GM3_RASTER_SSE2 is set at start-up) or four SSE2 lanes; tests switch it (false when the
// processor cannot).
bool raster_span_eight_wide();
bool raster_set_eight_wide_for_tests(bool on);
void raster_set_four_wide_for_tests(bool on);

}  // namespace gm3
