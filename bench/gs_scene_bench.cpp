// Whole scenes of valid drawing through the GS's registers, as seconds of the processor per
// frame (`s_per_frame`) with the units the frame took of its share (`units`) and whether the
// share cut it (`cut`): textures drawn with many CLUTs frame after frame.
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

void per_frame(benchmark::State& state, uint64_t units, uint64_t frames, uint64_t cuts) {
  state.counters["s_per_frame"] =
      benchmark::Counter(1, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  state.counters["units"] = frames ? double(units) / double(frames) : 0;
  state.counters["cut"] = frames ? double(cuts) / double(frames) : 0;
}

// Textures of 512 x 512 texels each drawn with every one of its CLUTs in a frame, each time a
// 64 x 64 sprite in REGION_CLAMP (every texel reachable), frame after frame (the first frame,
// which decodes them, is left out). Args: PSM (PSMT4: twelve textures and 16 CLUTs of 16
// colours; PSMT8: four textures and 32 CLUTs of 256), workers.
void BM_ManyClutScene(benchmark::State& state) {
  const uint32_t psm = static_cast<uint32_t>(state.range(0));
  const bool t4 = psm == kPsmT4;
  const uint32_t textures = t4 ? 12 : 4, cluts = t4 ? 16 : 32, blocks = t4 ? 512 : 1024;
  gs_reset_for_tests();
  raster_set_workers_for_tests(static_cast<int>(state.range(1)));
  gs_setup_frame(0, 10, kPsmCt32, 640, 448);
  for (uint32_t t = 0; t < textures; ++t)
    for (uint32_t y = 0; y < 512; ++y)
      for (uint32_t x = 0; x < 512; ++x)
        gs_write_pixel(psm, 4096 + t * blocks, 8, x, y, (x * 3 + y * 5 + t * 7) & (t4 ? 15 : 255));
  // CLUTs of PSMCT32 colours from block 12288 on, 16 blocks apart.
  for (uint32_t c = 0; c < cluts; ++c)
    for (uint32_t i = 0; i < (t4 ? 16u : 256u); ++i)
      gs_write_pixel(kPsmCt32, 12288 + c * 16, 1, t4 ? i % 8 : i % 16, t4 ? i / 8 : i / 16, 0x80000000u | c << 16 | i);
  gs_write_register(gsreg::kClamp1, 2 | 2 << 2 | 511ull << 14 | 511ull << 34);
  auto frame = [&] {
    for (uint32_t k = 0; k < textures * cluts; ++k) {
      const uint32_t t = k / cluts, c = k % cluts;
      gs_write_register(gsreg::kTex0_1, tex0_reg(4096 + t * blocks, 8, psm, 9, 9, true, 0, 12288 + c * 16, kPsmCt32, 0, 1));
      gs_write_register(gsreg::kPrim, 6 | kTme | kFst);
      const float x = static_cast<float>((k % 9) * 64), y = static_cast<float>((k / 9) % 6 * 64);
      gs_write_register(gsreg::kUv, uv_reg(static_cast<float>(t * 16), static_cast<float>(c * 8)));
      gs_write_register(gsreg::kXyz2, xyz_reg(x, y, 0));
      gs_write_register(gsreg::kUv, uv_reg(static_cast<float>(t * 16 + 64), static_cast<float>(c * 8 + 64)));
      gs_write_register(gsreg::kXyz2, xyz_reg(x + 64, y + 64, 0));
    }
    wait_rasteriser_idle();
  };
  work_share_open();
  frame();
  uint64_t units = 0, frames = 0, cuts = 0;
  for (auto _ : state) {
    work_share_open();
    const uint64_t before = work_share_taken_total();
    frame();
    units += work_share_taken_total() - before;
    cuts += work_share_spent() ? 1 : 0;
    ++frames;
  }
  raster_set_workers_for_tests(0);
  per_frame(state, units, frames, cuts);
}
BENCHMARK(BM_ManyClutScene)->Args({kPsmT4, 0})->Args({kPsmT8, 0})->Args({kPsmT4, 4})->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
