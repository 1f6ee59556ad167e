// What the GS's drawing costs the main thread, by what varies, for the units a primitive takes
// from the frame's work share: a primitive's set-up by its kind (two-pixel triangles scattered
// over the frame: flat, Gouraud, and textured with a texture the cache holds, which is the
// look-up every textured primitive makes), and a covered pixel by the path it takes (the span
// loops, or the per-pixel steps for frame and depth formats outside them) with its texturing,
// blending, fog, depth test and 16-bit formats. The main thread draws (no workers): a share's
// unit is a nanosecond of that thread's work. Set-up reports s_per_prim, pixels s_per_pixel.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/raster.h"

namespace {

using namespace gm3;

void w(uint32_t a, uint64_t v) { gs_write_register(a, v); }

uint32_t fbits(float f) {
  uint32_t b;
  std::memcpy(&b, &f, 4);
  return b;
}

// A 256 x 256 PSMCT32 texture at 2 MB, clear of the frame and depth buffers.
constexpr uint32_t kTextureBlock = 8192;
void put_texture() {
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t x = 0; x < 256; ++x) gs_write_pixel(kPsmCt32, kTextureBlock, 4, x, y, (x * 2654435761u) ^ (y * 40503u));
}

// Features of a drawing state (bits of the benchmark's argument).
enum : int {
  kGouraud = 1,
  kNearest = 2,    // textured, nearest sampling
  kBilinear = 4,   // textured, bilinear sampling
  kBlend = 8,
  kFog = 16,
  kDepth = 32,     // depth test GEQUAL, every pixel passing and writing its depth
  kShadePath = 64, // the frame in PSMZ32, which the span loops do not draw: every pixel through shade()
  kSprite = 128,   // sprites instead of triangles
  k16Bit = 256,    // PSMCT16 frame and PSMZ16 depth
  kIndexed = 512,  // the texture in PSMT8 through a CLUT (sampled as indices and their colours)
  kCt24 = 1024,    // PSMCT24 frame (and PSMZ24 depth)
  kZ16 = 2048,     // PSMZ16 depth under the frame (PSMCT32 or PSMCT24)
};

void set_up_state(int f) {
  gs_reset_for_tests();
  raster_set_workers_for_tests(0);
  const uint64_t fpsm = f & kShadePath ? kPsmZ32 : (f & k16Bit ? kPsmCt16 : f & kCt24 ? kPsmCt24 : kPsmCt32);
  w(gsreg::kFrame1, 0 | 10ull << 16 | fpsm << 24);
  w(gsreg::kScissor1, 639ull << 16 | 447ull << 48);
  w(gsreg::kColclamp, 1);
  w(gsreg::kPrmodecont, 1);
  if ((f & (kNearest | kBilinear)) && (f & kIndexed)) {
    // Indices over the texture, its CLUT of 256 PSMCT32 colours at 3 MB (CSM1: 16 x 16 pixels).
    for (uint32_t y = 0; y < 256; ++y)
      for (uint32_t x = 0; x < 256; ++x) gs_write_pixel(kPsmT8, kTextureBlock, 4, x, y, ((x * 2654435761u) ^ (y * 40503u)) >> 24);
    for (uint32_t i = 0; i < 256; ++i) gs_write_pixel(kPsmCt32, 12288, 1, i % 16, i / 16, i * 0x01030507u);
    w(gsreg::kTex0_1, kTextureBlock | 4ull << 14 | uint64_t{kPsmT8} << 20 | 8ull << 26 | 8ull << 30 | 1ull << 34 |
                          12288ull << 37 | 1ull << 61);
    w(gsreg::kTex1_1, f & kBilinear ? 1 << 5 : 0);
  } else if (f & (kNearest | kBilinear)) {
    put_texture();
    w(gsreg::kTex0_1, kTextureBlock | 4ull << 14 | 8ull << 26 | 8ull << 30 | 1ull << 34);
    w(gsreg::kTex1_1, f & kBilinear ? 1 << 5 : 0);
  }
  if (f & kBlend) w(gsreg::kAlpha1, 0 | 1 << 2 | 0 << 4 | 1 << 6);
  if (f & kDepth) {
    w(gsreg::kTest1, 1 << 16 | 2 << 17);
    w(gsreg::kZbuf1, 320 | uint64_t{f & (k16Bit | kZ16) ? 2u : f & kCt24 ? 1u : 0u} << 24);  // at page 320 (2.5 MB)
  }
  if (f & kFog) w(gsreg::kFogcol, 0x30u | 0x50u << 8 | 0x70u << 16);
}

// Texel coordinates past +-2^20 (BM_GsFallbackPixel's far cause).
bool g_far_texels = false;
// The depth buffer in the frame's pages: every vertex at the top of PSMZ24's range and of alpha
// 0, so that the frame's words (alpha 0 in their top byte) the depth test reads pass GEQUAL.
bool g_top_depth = false;

uint64_t prim_bits(int f) {
  uint64_t prim = f & kSprite ? 6 : 3;
  if (f & kGouraud) prim |= 1 << 3;
  if (f & (kNearest | kBilinear)) prim |= 1 << 4;
  if (f & kFog) prim |= 1 << 5;
  if (f & kBlend) prim |= 1 << 6;
  return prim;
}

void vertex(int f, float x, float y, int k) {
  const float q = 1.0f + 0.25f * static_cast<float>(k);
  const uint64_t alpha = g_top_depth ? 0 : 0x60;
  w(gsreg::kRgbaq, (40u + k * 60u) | (250u - k * 60u) << 8 | 0x80u << 16 | alpha << 24 | uint64_t{fbits(q)} << 32);
  const float off = g_far_texels ? 8192.0f : 0.0f;
  w(gsreg::kSt, fbits((off + x / 640.0f * 3.0f) * q) | uint64_t{fbits((off + y / 448.0f * 2.0f) * q)} << 32);
  const uint64_t xy = static_cast<uint32_t>(x * 16) | uint64_t{static_cast<uint32_t>(y * 16)} << 16;
  const uint64_t z = g_top_depth ? 0xFFFFFFu : 0x10000u + static_cast<uint32_t>(k) * 0x1000u;
  if (f & kFog) w(gsreg::kXyzf2, xy | z << 32 | uint64_t{40u + k * 60u} << 56);
  else w(gsreg::kXyz2, xy | z << 32);
}

// ---- Set-up ---------------------------------------------------------------------------------

// Two-pixel triangles (legs of two pixels) at places scattered over the frame: ns a primitive,
// its set-up, its hand-off and its two pixels.
void BM_GsPrimitiveSetUp(benchmark::State& state) {
  const int f = static_cast<int>(state.range(0));
  set_up_state(f);
  w(gsreg::kPrim, prim_bits(f));
  constexpr int kTriangles = 4096;
  std::mt19937 rng(7);
  std::vector<float> xy(2 * kTriangles);
  for (int k = 0; k < kTriangles; ++k) {
    xy[2 * k] = static_cast<float>(rng() % 630);
    xy[2 * k + 1] = static_cast<float>(rng() % 440);
  }
  for (auto _ : state) {
    work_share_open();
    for (int k = 0; k < kTriangles; ++k) {
      const float x = xy[2 * k], y = xy[2 * k + 1];
      vertex(f, x, y, 0);
      vertex(f, x + 2, y, 1);
      vertex(f, x, y + 2, 2);
    }
    wait_rasteriser_idle();
  }
  state.counters["s_per_prim"] =
      benchmark::Counter(kTriangles, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// Flat, Gouraud, textured (bilinear, blended, fogged, depth-tested: the dearest textured state).
BENCHMARK(BM_GsPrimitiveSetUp)->Arg(0)->Arg(kGouraud)->Arg(kGouraud | kBilinear | kBlend | kFog | kDepth);
// The same textured state in a 16-bit frame, and through the per-pixel path.
BENCHMARK(BM_GsPrimitiveSetUp)->Arg(kGouraud | kBilinear | kBlend | kFog | kDepth | k16Bit)
    ->Arg(kGouraud | kBilinear | kBlend | kFog | kDepth | kShadePath);

// ---- Rows ---------------------------------------------------------------------------------

// Thin triangles as tall as the frame (a fifth of a pixel wide: a pixel in every fifth row or
// so), at places scattered across it: ns a row, each row's edges and planes with next to no
// pixels.
void BM_GsTriangleRow(benchmark::State& state) {
  const int f = static_cast<int>(state.range(0));
  set_up_state(f);
  w(gsreg::kPrim, prim_bits(f));
  constexpr int kTriangles = 512;
  std::mt19937 rng(5);
  std::vector<float> xs(kTriangles);
  for (float& x : xs) x = static_cast<float>(rng() % 630) + 0.3f;
  for (auto _ : state) {
    work_share_open();
    for (const float x : xs) {
      vertex(f, x, 0, 0);
      vertex(f, x + 0.2f, 448, 1);
      vertex(f, x, 448, 2);
    }
    wait_rasteriser_idle();
  }
  state.counters["s_per_row"] = benchmark::Counter(kTriangles * 449.0,
                                                   benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GsTriangleRow)->Arg(0)->Arg(kGouraud | kBilinear | kBlend | kFog | kDepth)
    ->Arg(kGouraud | kBilinear | kBlend | kFog | kDepth | k16Bit)->Arg(kGouraud | kBilinear | kBlend | kFog | kDepth | kShadePath);

// Sprites one pixel wide and as tall as the frame: ns a row.
void BM_GsSpriteRow(benchmark::State& state) {
  const int f = static_cast<int>(state.range(0)) | kSprite;
  set_up_state(f);
  w(gsreg::kPrim, prim_bits(f));
  constexpr int kSprites = 512;
  std::mt19937 rng(5);
  std::vector<float> xs(kSprites);
  for (float& x : xs) x = static_cast<float>(rng() % 630);
  for (auto _ : state) {
    work_share_open();
    for (const float x : xs) {
      vertex(f, x, 0, 0);
      vertex(f, x + 1, 448, 1);
    }
    wait_rasteriser_idle();
  }
  state.counters["s_per_row"] = benchmark::Counter(kSprites * 448.0,
                                                   benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GsSpriteRow)->Arg(0)->Arg(kBilinear | kBlend | kFog | kDepth)->Arg(kBilinear | kBlend | kFog | kDepth | k16Bit)
    ->Arg(kBilinear | kBlend | kFog | kDepth | kShadePath);

// Lines across the frame, one a row: ns a pixel.
void BM_GsLinePixel(benchmark::State& state) {
  const int f = static_cast<int>(state.range(0));
  set_up_state(f);
  w(gsreg::kPrim, (prim_bits(f) & ~7ull) | 1);
  for (auto _ : state) {
    work_share_open();
    for (int y = 0; y < 448; ++y) {
      vertex(f, 0, static_cast<float>(y) + 0.5f, 0);
      vertex(f, 640, static_cast<float>(y) + 0.5f, 1);
    }
    wait_rasteriser_idle();
  }
  state.counters["s_per_pixel"] = benchmark::Counter(640.0 * 448.0,
                                                     benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GsLinePixel)->Arg(0)->Arg(kGouraud | kBilinear | kBlend | kFog | kDepth)->Unit(benchmark::kMillisecond);

// Points scattered over the frame: ns a primitive, set-up and all.
void BM_GsPoint(benchmark::State& state) {
  const int f = static_cast<int>(state.range(0));
  set_up_state(f);
  w(gsreg::kPrim, prim_bits(f) & ~7ull);
  constexpr int kPoints = 4096;
  std::mt19937 rng(3);
  std::vector<float> xy(2 * kPoints);
  for (float& c : xy) c = static_cast<float>(rng() % 440);
  for (auto _ : state) {
    work_share_open();
    for (int k = 0; k < kPoints; ++k) vertex(f, xy[2 * k], xy[2 * k + 1], 0);
    wait_rasteriser_idle();
  }
  state.counters["s_per_prim"] =
      benchmark::Counter(kPoints, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GsPoint)->Arg(0)->Arg(kGouraud | kBilinear | kBlend | kFog | kDepth);

// Triangles the alpha test drops whole (ATST NEVER, AFAIL KEEP), which the set-up reads all the
// drawing registers for before it finds that: ns a primitive.
void BM_GsDroppedPrimitive(benchmark::State& state) {
  set_up_state(kGouraud | kBilinear | kBlend | kFog | kDepth);
  w(gsreg::kTest1, 1 | 0 << 1 | 1 << 16 | 2 << 17);
  w(gsreg::kPrim, prim_bits(kGouraud | kBilinear | kBlend | kFog | kDepth));
  constexpr int kTriangles = 4096;
  for (auto _ : state) {
    work_share_open();
    for (int k = 0; k < kTriangles; ++k) {
      const float x = static_cast<float>(k % 600), y = static_cast<float>(k % 400);
      vertex(kFog, x, y, 0);
      vertex(kFog, x + 2, y, 1);
      vertex(kFog, x, y + 2, 2);
    }
  }
  state.counters["s_per_prim"] =
      benchmark::Counter(kTriangles, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GsDroppedPrimitive);

// ---- Pixels ---------------------------------------------------------------------------------

// Two passes over the frame each iteration (two triangles, or a sprite) in the state set up:
// ns a pixel.
void fill_frame_passes(benchmark::State& state, int f) {
  w(gsreg::kPrim, prim_bits(f));
  for (auto _ : state) {
    work_share_open();
    for (int pass = 0; pass < 2; ++pass) {
      if (f & kSprite) {
        vertex(f, 0, 0, 0);
        vertex(f, 640, 448, 1);
      } else {
        const float xs[4] = {0, 640, 0, 640}, ys[4] = {0, 0, 448, 448};
        const int order[6] = {0, 1, 2, 1, 3, 2};
        for (int k = 0; k < 6; ++k) vertex(f, xs[order[k]], ys[order[k]], order[k]);
      }
    }
    wait_rasteriser_idle();
  }
  state.counters["s_per_pixel"] = benchmark::Counter(2 * 640.0 * 448.0,
                                                     benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The whole 640 x 448 frame in two triangles or one sprite, drawn twice: ns a pixel.
void BM_GsPixel(benchmark::State& state) {
  const int f = static_cast<int>(state.range(0));
  set_up_state(f);
  fill_frame_passes(state, f);
}
void pixel_args(benchmark::internal::Benchmark* b) {
  for (int shape : {0, int{kSprite}}) {
    for (int path : {0, int{kShadePath}, int{k16Bit}, int{kCt24}, int{kZ16}, int{kCt24 | kZ16}}) {
      const int base = shape | path;
      for (int extra : {0, int{kGouraud}, int{kNearest}, int{kBilinear}, int{kBlend}, int{kFog}, int{kDepth},
                        kGouraud | kBilinear | kBlend | kFog | kDepth, kGouraud | kBlend | kFog | kDepth}) {
        if (shape && (extra & kGouraud) && !(extra & kDepth)) continue;
        // A 16-bit depth buffer under a 32-bit frame: only what depth changes.
        if ((path & kZ16) && !(extra & kDepth)) continue;
        b->Arg(base | extra);
        if (extra & (kNearest | kBilinear)) b->Arg(base | extra | kIndexed);
        // 16-bit and PSMCT24 frames: each step over indexed nearest sampling too (the textured loops).
        if ((path == k16Bit || path == kCt24) && (extra == kGouraud || extra == kBlend || extra == kFog || extra == kDepth) &&
            !(shape && extra == kGouraud))
          b->Arg(base | extra | kNearest | kIndexed);
      }
    }
  }
}
BENCHMARK(BM_GsPixel)->Apply(pixel_args)->Unit(benchmark::kMillisecond);

// The indexed texture sampled bilinear (BM_GsPixel/516's state) through many CLUTs in turn:
// each iteration draws a band of 640 x 64 pixels (two triangles) through each of n CLUTs of 256
// colours (CSM1, from 3 MB on, each loaded by its TEX0), the bands going down the frame: ns a
// pixel. Arg: n.
void BM_GsPalettePixel(benchmark::State& state) {
  const uint32_t n = static_cast<uint32_t>(state.range(0));
  const int f = kBilinear | kIndexed;
  set_up_state(f);
  for (uint32_t p = 0; p < n; ++p)
    for (uint32_t i = 0; i < 256; ++i)
      gs_write_pixel(kPsmCt32, 12288 + 4 * p, 1, i % 16, i / 16, i * 0x01030507u + p * 0x00251F13u);
  w(gsreg::kPrim, prim_bits(f));
  constexpr float kBand = 64;
  for (auto _ : state) {
    work_share_open();
    for (uint32_t p = 0; p < n; ++p) {
      w(gsreg::kTex0_1, kTextureBlock | 4ull << 14 | uint64_t{kPsmT8} << 20 | 8ull << 26 | 8ull << 30 | 1ull << 34 |
                            uint64_t{12288 + 4 * p} << 37 | 1ull << 61);
      const float y0 = static_cast<float>(p % 7) * kBand;
      const float xs[4] = {0, 640, 0, 640}, ys[4] = {y0, y0, y0 + kBand, y0 + kBand};
      const int order[6] = {0, 1, 2, 1, 3, 2};
      for (int k = 0; k < 6; ++k) vertex(f, xs[order[k]], ys[order[k]], order[k]);
    }
    wait_rasteriser_idle();
  }
  state.counters["s_per_pixel"] = benchmark::Counter(n * 640.0 * kBand,
                                                     benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GsPalettePixel)->Arg(1)->Arg(2)->Arg(16)->Arg(64)->Arg(256)->Unit(benchmark::kMillisecond);

// Each frame format over each depth format: frame-filling triangles with every step a fill
// takes (Gouraud, blending, fog and the depth test; bilinear sampling when textured, /1),
// the dearest shape of the path that pair takes: ns a pixel. Args: frame, depth (0-3: PSMCT32,
// PSMCT24, PSMCT16, PSMCT16S; PSMZ32, PSMZ24, PSMZ16, PSMZ16S), textured.
void BM_GsFormatFill(benchmark::State& state) {
  static constexpr uint32_t kFrames[4] = {kPsmCt32, kPsmCt24, kPsmCt16, kPsmCt16S};
  static constexpr uint32_t kDepths[4] = {kPsmZ32, kPsmZ24, kPsmZ16, kPsmZ16S};
  const uint32_t fpsm = kFrames[state.range(0)], zpsm = kDepths[state.range(1)];
  const int f = kGouraud | kBlend | kFog | kDepth | (state.range(2) ? kBilinear : 0);
  set_up_state(f);
  w(gsreg::kFrame1, 0 | 10ull << 16 | uint64_t{fpsm} << 24);
  w(gsreg::kZbuf1, 320 | uint64_t{zpsm - kPsmZ32} << 24);
  fill_frame_passes(state, f);
}
BENCHMARK(BM_GsFormatFill)->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1}})->Unit(benchmark::kMillisecond);

// The pixels the loops that draw several pixels per step hand back to the one-pixel loop, and
// those they keep though they are far from the others' shape: each frame format over each
// depth format with every step on (Gouraud, bilinear sampling when textured, blending, fog and
// the depth test), frame-filling triangles or sprites, where the depth buffer shares the
// frame's pages (its base the frame's; handed back) or, the depth buffer apart, where the
// texel coordinates lie past +-2^20 (s and t offset by 8192 texture widths, REPEAT; kept in
// the lanes): ns a pixel. Args: frame, depth (as above), textured, sprite, the cause
// (0: shared pages, 1: far texel coordinates), an indexed texture, fog off.
void BM_GsFallbackPixel(benchmark::State& state) {
  static constexpr uint32_t kFrames[4] = {kPsmCt32, kPsmCt24, kPsmCt16, kPsmCt16S};
  static constexpr uint32_t kDepths[4] = {kPsmZ32, kPsmZ24, kPsmZ16, kPsmZ16S};
  const uint32_t fpsm = kFrames[state.range(0)], zpsm = kDepths[state.range(1)];
  const bool textured = state.range(2) != 0, far = state.range(4) != 0;
  const int f = kGouraud | kBlend | kDepth | (state.range(6) ? 0 : kFog) | (textured ? kBilinear : 0) |
                (state.range(3) ? kSprite : 0) | (state.range(5) ? kIndexed : 0);
  set_up_state(f);
  w(gsreg::kFrame1, 0 | 10ull << 16 | uint64_t{fpsm} << 24);
  w(gsreg::kZbuf1, (far ? 320u : 0u) | uint64_t{zpsm - kPsmZ32} << 24);
  g_far_texels = far;
  g_top_depth = !far;
  fill_frame_passes(state, f);
  g_far_texels = g_top_depth = false;
}
void fallback_args(benchmark::internal::Benchmark* b) {
  for (int64_t sprite : {0, 1})
    for (int64_t frame = 0; frame < 4; ++frame)
      for (int64_t depth = 0; depth < 4; ++depth) {
        // Without fog: the untextured triangles' loops (which leave fog to the one-pixel loop).
        for (int64_t fogless : {0, 1}) b->Args({frame, depth, 0, sprite, 0, 0, fogless});
        for (int64_t indexed : {0, 1}) {
          b->Args({frame, depth, 1, sprite, 0, indexed, 0});
          b->Args({frame, depth, 1, sprite, 1, indexed, 0});
        }
      }
}
BENCHMARK(BM_GsFallbackPixel)->Apply(fallback_args)->Unit(benchmark::kMillisecond);

// Slivers along the diagonal of a 2048 x 2048 scissor (a box of the whole scissor, its pages
// stamped, for few pixels), at 0, 4 or 8 workers: ns a primitive.
void BM_GsDiagonalSliver(benchmark::State& state) {
  set_up_state(kDepth);
  w(gsreg::kFrame1, 0 | 32ull << 16);
  w(gsreg::kScissor1, 2047ull << 16 | 2047ull << 48);
  raster_set_workers_for_tests(static_cast<int>(state.range(0)));
  w(gsreg::kPrim, prim_bits(kDepth));
  constexpr int kSlivers = 256;
  for (auto _ : state) {
    work_share_open();
    for (int k = 0; k < kSlivers; ++k) {
      const float d = 0.1f + 0.001f * static_cast<float>(k);
      vertex(kDepth, 0, 0, 0);
      vertex(kDepth, 2047, 2047, 1);
      vertex(kDepth, 2047 + d, 2047, 2);
    }
    wait_rasteriser_idle();
  }
  raster_set_workers_for_tests(0);
  state.counters["s_per_prim"] =
      benchmark::Counter(kSlivers, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_GsDiagonalSliver)->Arg(0)->Arg(4)->UseRealTime();

// ---- A frame of dear pixels ------------------------------------------------------------------

// 24 textured, bilinear, blended, fogged sprites over a 2048 x 2048 scissor into a PSMZ32
// frame, in one share (which ends the frame after the few it pays for), with 0, 4 or 8
// workers: ms a frame.
void BM_GsDearSpriteFrame(benchmark::State& state) {
  set_up_state(kBilinear | kBlend | kFog | kShadePath);
  w(gsreg::kFrame1, 0 | 32ull << 16 | uint64_t{kPsmZ32} << 24);
  w(gsreg::kScissor1, 2047ull << 16 | 2047ull << 48);
  raster_set_workers_for_tests(static_cast<int>(state.range(0)));
  const int f = kBilinear | kBlend | kFog;
  for (auto _ : state) {
    work_share_open();
    for (int k = 0; k < 24; ++k) {
      w(gsreg::kPrim, prim_bits(f | kSprite));
      vertex(f, 0, 0, 0);
      vertex(f, 2048, 2048, 1);
    }
    wait_rasteriser_idle();
  }
  raster_set_workers_for_tests(0);
}
BENCHMARK(BM_GsDearSpriteFrame)->Arg(0)->Arg(4)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
