// The dispatcher's lookup and the guest-memory fast path.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "runtime/core/call_seam.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"

namespace {

void counting_fn(gm3::Ctx* ctx) { ctx->gpr[gm3::kV0].ud[0]++; }

// A table of the game's size, with function starts spread as in the executable.
std::vector<uint32_t> install_game_sized_table() {
  std::vector<gm3::GuestFunction> rows;
  std::vector<uint32_t> addrs;
  uint32_t addr = gm3::kGuestEntryPoint;
  std::mt19937 rng(42);
  for (uint32_t i = 0; i < gm3::kGuestFunctionCount; ++i) {
    rows.push_back({addr, &counting_fn, "f"});
    addrs.push_back(addr);
    addr += 8 + 4 * (rng() % 96);
  }
  gm3::install_guest_function_table(rows);
  std::shuffle(addrs.begin(), addrs.end(), rng);
  return addrs;
}

void BM_CallGuestLookup(benchmark::State& state) {
  const std::vector<uint32_t> addrs = install_game_sized_table();
  gm3::Ctx ctx;
  ctx.clear();
  size_t k = 0;
  for (auto _ : state) {
    // A call by a word of game data: the lookup of every computed call of the game.
    gm3::call_guest_from_data(&ctx, addrs[k], "the lookup bench");
    k = (k + 1) % addrs.size();
  }
  benchmark::DoNotOptimize(ctx.gpr[gm3::kV0].ud[0]);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CallGuestLookup);

// Baseline in the same run: the plain branch-free binary search over the packed sorted
// addresses that the dispatcher used before its Eytzinger layout.
void BM_PlainBinarySearchLookup(benchmark::State& state) {
  const std::vector<uint32_t> probes = install_game_sized_table();
  std::vector<uint32_t> sorted(probes);
  std::sort(sorted.begin(), sorted.end());
  const auto table = gm3::guest_function_table();
  gm3::Ctx ctx;
  ctx.clear();
  size_t k = 0;
  for (auto _ : state) {
    const uint32_t addr = probes[k];
    size_t n = sorted.size();
    const uint32_t* base = sorted.data();
    while (n > 1) {
      const size_t half = n / 2;
      base += static_cast<size_t>(base[half - 1] < addr) * half;
      n -= half;
    }
    if (*base == addr) table[base - sorted.data()].fn(&ctx);
    k = (k + 1) % probes.size();
  }
  benchmark::DoNotOptimize(ctx.gpr[gm3::kV0].ud[0]);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainBinarySearchLookup);

// A game-to-game call through the test seam with no double installed, against the plain
// direct call of the same function: the seam's whole cost in the product.
__attribute__((noinline)) void callee(gm3::Ctx* ctx) { benchmark::DoNotOptimize(ctx->gpr[gm3::kV0].ud[0]++); }
gm3::GuestFn volatile g_callee = &callee;

void BM_GameCallDirect(benchmark::State& state) {
  gm3::Ctx ctx;
  ctx.clear();
  const gm3::GuestFn fn = g_callee;
  for (auto _ : state) fn(&ctx);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GameCallDirect);

void BM_GameCallThroughSeam(benchmark::State& state) {
  gm3::Ctx ctx;
  ctx.clear();
  const gm3::GuestFn fn = g_callee;
  for (auto _ : state) gm3::call_game(&ctx, fn);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GameCallThroughSeam);

constexpr uint32_t kSpan = 1 << 20;  // 1 MB of guest RAM per pass

void BM_FastPathRead32(benchmark::State& state) {
  gm3::guest_memory_init();
  for (auto _ : state) {
    uint32_t sum = 0;
    for (uint32_t a = 0x00100000; a < 0x00100000 + kSpan; a += 4) sum += gm3::mem_read32(a);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSpan);
}
BENCHMARK(BM_FastPathRead32);

void BM_FastPathWrite32(benchmark::State& state) {
  gm3::guest_memory_init();
  for (auto _ : state) {
    for (uint32_t a = 0x00100000; a < 0x00100000 + kSpan; a += 4) gm3::mem_write32(a, a);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSpan);
}
BENCHMARK(BM_FastPathWrite32);

void BM_FastPathCopy128(benchmark::State& state) {
  gm3::guest_memory_init();
  for (auto _ : state) {
    uint8_t q[16];
    for (uint32_t a = 0x00100000; a < 0x00100000 + kSpan; a += 16) {
      gm3::mem_read128(a, q);
      gm3::mem_write128(a + 0x00400000, q);
    }
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSpan);
}
BENCHMARK(BM_FastPathCopy128);

// The baseline for the ratios: memcpy of the same bytes.
void BM_MemcpyBaseline(benchmark::State& state) {
  std::vector<uint8_t> src(kSpan, 1), dst(kSpan);
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), kSpan);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kSpan);
}
BENCHMARK(BM_MemcpyBaseline);

}  // namespace

BENCHMARK_MAIN();
