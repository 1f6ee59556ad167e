// The 3D library's matrix product and batch transform, against a plain host float loop doing
// the same arithmetic on host arrays (the baseline measured in the same run).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>

#include "game/functions.h"
#include "runtime/core/memory.h"

namespace {

using Clock = std::chrono::steady_clock;

// Guest addresses: each matrix takes 64 bytes of its 256-byte slot, and the 1000 vectors take
// 16,000 bytes of the 1 MiB between source and destination, so no operand overlaps another.
constexpr uint32_t kOut = 0x00100000, kB = 0x00100100, kA = 0x00100200;
constexpr uint32_t kSrc = 0x00200000, kDst = 0x00300000;
constexpr int kVectors = 1000;
constexpr int kRepeats = 64;  // calls per timed stretch, so the clock's cost stays small

// Writes the same values to the host array and to guest memory, so both sides compute on equal
// inputs. They stay between 0.5 and 1.499: k = 28 gives 1036 % 1000 = 36, hence 0.536.
void fill_floats(uint32_t addr, int count, float* host) {
  for (int k = 0; k < count; ++k) {
    const float v = 0.5f + 0.001f * static_cast<float>((k * 37) % 1000);
    host[k] = v;
    gm3::mem_write_f32(addr + 4 * k, v);
  }
}

// Each result is the sum of the matrix's four rows weighted by x, y, z and w, so m[12..15] is the
// translation when w is 1. Out must not overlap src or m, since results are stored while inputs
// are still being read.
__attribute__((noinline)) void host_apply(float* out, const float* m, const float* src, int count) {
  for (int i = 0; i < count; ++i) {
    const float* v = src + 4 * i;
    for (int j = 0; j < 4; ++j) {
      float acc = m[j] * v[0];
      acc = acc + m[4 + j] * v[1];
      acc = acc + m[8 + j] * v[2];
      out[4 * i + j] = acc + m[12 + j] * v[3];
    }
  }
}

void BM_GaMulMatrix(benchmark::State& state) {
  gm3::guest_memory_init();
  float a[16], b[16], out[16];
  fill_floats(kA, 16, a);
  fill_floats(kB, 16, b);
  gm3::Ctx ctx;
  ctx.clear();
  double game_s = 0, host_s = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int r = 0; r < kRepeats; ++r) {
      // The registers are loaded again for each call, so no call depends on what the one before
      // left in them.
      ctx.set_a0(kOut);
      ctx.set_a1(kB);
      ctx.set_a2(kA);
      gm3::game::gaMulMatrix(&ctx);
    }
    const auto t1 = Clock::now();
    for (int r = 0; r < kRepeats; ++r) {
      // A matrix product is the batch transform of four vectors: the rows of a, each taken through
      // b.
      host_apply(out, b, a, 4);
      benchmark::DoNotOptimize(out);
    }
    const auto t2 = Clock::now();
    const double g = std::chrono::duration<double>(t1 - t0).count();
    game_s += g;
    host_s += std::chrono::duration<double>(t2 - t1).count();
    // Only the game's stretch is reported, per call; the ratio needs no division, as both
    // stretches make 64 calls.
    state.SetIterationTime(g / kRepeats);
  }
  state.counters["ratio_to_host_loop"] = host_s > 0 ? game_s / host_s : 0;
}
BENCHMARK(BM_GaMulMatrix)->UseManualTime()->Unit(benchmark::kNanosecond);

void BM_GaContApplyMatrix1000(benchmark::State& state) {
  gm3::guest_memory_init();
  static float m[16], src[4 * kVectors], out[4 * kVectors];
  fill_floats(kB, 16, m);
  fill_floats(kSrc, 4 * kVectors, src);
  gm3::Ctx ctx;
  ctx.clear();
  double game_s = 0, host_s = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    ctx.set_a0(kDst);
    ctx.set_a1(kB);
    ctx.set_a2(kSrc);
    // One call covers all 1000 vectors, so this stretch is timed without repeats.
    ctx.set_a3(kVectors);
    gm3::game::gaContApplyMatrix(&ctx);
    const auto t1 = Clock::now();
    host_apply(out, m, src, kVectors);
    benchmark::DoNotOptimize(out);
    const auto t2 = Clock::now();
    const double g = std::chrono::duration<double>(t1 - t0).count();
    game_s += g;
    host_s += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(g);
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kVectors);
  state.counters["ratio_to_host_loop"] = host_s > 0 ? game_s / host_s : 0;
}
BENCHMARK(BM_GaContApplyMatrix1000)->UseManualTime()->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
