// The run forms of the packed key interpolation that vertex animation runs every frame,
// over 10,000 elements, each against memcpy of its input bytes in the same run (ratio).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "game/functions.h"
#include "runtime/core/memory.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kCount = 10000;
// The regions start 2 MiB apart, while the largest input written here is 160,000 bytes (10,000
// vectors of 16 bytes), so the inputs cannot overlap.
constexpr uint32_t kOut = 0x01000000, kA = 0x01200000, kB = 0x01400000, kWeights = 0x01600000;

// Writes whole 16-bit values, so bytes must be even: an odd count would write one byte past the
// end. The mask keeps each value in 0 to 0x3FFF, never negative when read as signed.
void fill_guest(uint32_t addr, uint32_t bytes, std::mt19937& rng) {
  for (uint32_t i = 0; i < bytes; i += 2) gm3::mem_write16(addr + i, static_cast<uint16_t>(rng() & 0x3FFF));
}
void fill_vectors(uint32_t addr, uint32_t count, std::mt19937& rng) {
  std::uniform_real_distribution<float> v(-100.0f, 100.0f);
  for (uint32_t i = 0; i < 4 * count; ++i) gm3::mem_write_f32(addr + 4 * i, v(rng));
}

// Times fn on ctx and memcpy of input_bytes, alternately, and reports their ratio.
void run_against_memcpy(benchmark::State& state, gm3::GuestFn fn, gm3::Ctx& ctx, uint32_t input_bytes) {
  std::vector<uint8_t> src(input_bytes, 1), dst(input_bytes);
  double fn_seconds = 0, copy_seconds = 0;
  const gm3::Ctx start = ctx;
  for (auto _ : state) {
    // Restores the argument registers before the clock starts, so every call gets the same ones
    // and the copy of ctx is not timed.
    ctx = start;
    const auto t0 = Clock::now();
    gm3::call_game(&ctx, fn);
    const auto t1 = Clock::now();
    std::memcpy(dst.data(), src.data(), input_bytes);
    // Keeps the compiler from dropping the memcpy, whose result nothing else reads.
    benchmark::DoNotOptimize(dst.data());
    const auto t2 = Clock::now();
    const double f = std::chrono::duration<double>(t1 - t0).count();
    fn_seconds += f;
    copy_seconds += std::chrono::duration<double>(t2 - t1).count();
    // Only the time of fn is reported, so a benchmark that calls this must be registered with
    // UseManualTime.
    state.SetIterationTime(f);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kCount);
  // A ratio of the summed times, not a mean of ratios per iteration; 0 if the copies took no
  // measurable time.
  state.counters["ratio_to_memcpy"] = copy_seconds > 0 ? fn_seconds / copy_seconds : 0;
}

void set_weights() {
  gm3::mem_write_f32(kWeights, 0.25f);
  gm3::mem_write_f32(kWeights + 4, 0.75f);
}

void BM_ContInterpolateZipNormal(benchmark::State& state) {
  gm3::guest_memory_init();
  std::mt19937 rng(1);
  fill_guest(kA, 6 * kCount, rng);
  fill_guest(kB, 6 * kCount, rng);
  set_weights();
  gm3::Ctx ctx;
  ctx.clear();
  ctx.set_a0(kOut);
  ctx.set_a1(kA);
  ctx.set_a2(kB);
  ctx.set_a3(kWeights);
  ctx.set_r32(gm3::kT0, kCount);
  // Two inputs of three 16-bit values an element: 2 * 6 = 12 bytes, 120,000 in all.
  run_against_memcpy(state, gm3::game::asContInterpolateZipNormal_XYZ, ctx, 12 * kCount);
}
BENCHMARK(BM_ContInterpolateZipNormal)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_ContInterpolateVectorZipTrans(benchmark::State& state) {
  gm3::guest_memory_init();
  std::mt19937 rng(2);
  fill_vectors(kA, kCount, rng);
  fill_guest(kB, 6 * kCount, rng);
  set_weights();
  gm3::Ctx ctx;
  ctx.clear();
  ctx.set_a0(kOut);
  ctx.set_a1(kA);
  ctx.set_a2(kB);
  ctx.set_a3(kWeights);
  ctx.set_r32(gm3::kT0, kCount);
  ctx.set_r32(gm3::kT1, 8);
  // Four floats and three 16-bit values an element: 16 + 6 = 22 bytes, 220,000 in all.
  run_against_memcpy(state, gm3::game::asContInterpolateGA_VECTORZipTrans_XYZ1, ctx, 22 * kCount);
}
BENCHMARK(BM_ContInterpolateVectorZipTrans)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
