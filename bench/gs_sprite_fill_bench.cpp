// Sprite fills on the thread that hands the drawing on (no workers): full-screen 640 x 448
// sprites into a PSMCT32 frame, flat, or sampled nearest from an indexed texture (PSMT8 or
// PSMT4, its CLUT loaded once; DECAL, or MODULATE by the neutral colour 0x80 or by another),
// without blending or the depth test: seconds a pixel
// (`s_per_item`, of the processor time: one thread draws), for the spread of sprite fills
// between trees.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "runtime/core/work_share.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/raster.h"
// The register helpers, shared with the tests.
#include "tests/support/gs_stream.cpp"

namespace {

using namespace gm3;
using namespace gm3::test;

// Arg: 0 flat, else the indexed texture's PSM. Arg 2: sprites a pass. Arg 3 (textured): 0
// DECAL, 1 MODULATE by 0x80 in each channel and alpha, 2 MODULATE by a colour about it.
void BM_SpriteFill(benchmark::State& state) {
  gs_reset_for_tests();
  raster_set_workers_for_tests(0);
  const uint32_t psm = static_cast<uint32_t>(state.range(0));
  gs_setup_frame(0, 10, kPsmCt32, 640, 448);
  if (psm) {
    // A 256 x 256 texture of varied indices at block 8192, a CLUT of PSMCT32 colours at 12288.
    for (uint32_t y = 0; y < 256; ++y)
      for (uint32_t x = 0; x < 256; ++x) gs_write_pixel(psm, 8192, 4, x, y, (x * 7 + y * 13) & 0xFF);
    for (uint32_t k = 0; k < 256; ++k) gs_write_pixel(kPsmCt32, 12288, 1, k % 16, k / 16, 0x80000000u | k * 0x010203u);
    gs_write_register(gsreg::kTex0_1, tex0_reg(8192, 4, psm, 8, 8, true, state.range(2) ? 0 : 1, 12288, kPsmCt32, 0, 1));
  }
  const int sprites = static_cast<int>(state.range(1));
  const bool neutral = state.range(2) == 1;
  for (auto _ : state) {
    work_share_open();
    for (int k = 0; k < sprites; ++k) {
      gs_write_register(gsreg::kPrim, 6 | (psm ? kTme | kFst : 0));
      gs_write_register(gsreg::kRgbaq, neutral ? rgbaq_reg(0x80, 0x80, 0x80, 0x80) : rgbaq_reg(0x40 + k % 64, 0x80, 0xC0, 0x80));
      gs_write_register(gsreg::kUv, uv_reg(0, 0));
      gs_write_register(gsreg::kXyz2, xyz_reg(0, 0, 0));
      gs_write_register(gsreg::kUv, uv_reg(256, 256));
      gs_write_register(gsreg::kXyz2, xyz_reg(640, 448, 0));
    }
    wait_rasteriser_idle();
  }
  state.counters["s_per_item"] = benchmark::Counter(double(sprites) * 640 * 448,
                                                    benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SpriteFill)->Args({0, 8, 0})->Args({kPsmT8, 8, 0})->Args({kPsmT4, 8, 0})->Args({kPsmT8, 8, 1})->Args({kPsmT8, 8, 2})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
