// The dispatcher's lookup, the guest-memory fast path and the slow paths behind it.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "runtime/core/call_seam.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/kernel.h"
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

// One guest access through the slow paths, on each of their real shapes, through the accessors
// as a walk makes it (ns_an_access): 0, words read over VU1's data window; 1, bytes written there
// (a read and a write of the word each); 2, quadwords copied from VU1's micro window to its data
// window (a read and a write a step); 3, words read over the EE registers' image (the timers and
// interface registers among them); 4, bytes written over the DMA registers' image below the
// channels (D_CTRL to D_ENABLEW: no channel starts); 5, words read of unmapped space; 6, bytes
// written there; 7, a timer's count read again and again (a poll: each reads the host's clock);
// 8, the GS's CSR read again and again (a poll: each reads the clock and passes a vertical blank
// when one is due). The measuring build counts each as one slow access, 7 and 8 each as a clock
// register read too.
void BM_SlowPathAccess(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::kernel_tables_init();
  const int shape = static_cast<int>(state.range(0));
  constexpr uint32_t kVu1Micro = 0x11008000, kVu1Data = 0x1100C000, kVuBytes = 0x4000;
  constexpr uint32_t kEeRegs = 0x10000000, kEeBytes = 0x10000, kDmaRegs = 0x1000E000, kDmaBytes = 0x1000;
  constexpr uint32_t kUnmapped = 0x40000000, kPolls = 0x4000;
  uint64_t accesses = 0;
  double seconds = 0;
  uint32_t sink = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    switch (shape) {
      case 0:
        for (uint32_t a = kVu1Data; a < kVu1Data + kVuBytes; a += 4) sink += gm3::mem_read32(a);
        accesses += kVuBytes / 4;
        break;
      case 1:
        for (uint32_t a = kVu1Data; a < kVu1Data + kVuBytes; ++a) gm3::mem_write8(a, static_cast<uint8_t>(a));
        accesses += kVuBytes;
        break;
      case 2:
        for (uint32_t i = 0; i < kVuBytes; i += 16) {
          uint8_t q[16];
          gm3::mem_read128(kVu1Micro + i, q);
          gm3::mem_write128(kVu1Data + i, q);
        }
        accesses += 2 * (kVuBytes / 16);
        break;
      case 3:
        for (uint32_t a = kEeRegs; a < kEeRegs + kEeBytes; a += 4) sink += gm3::mem_read32(a);
        accesses += kEeBytes / 4;
        break;
      case 4:
        for (uint32_t a = kDmaRegs; a < kDmaRegs + kDmaBytes; ++a) gm3::mem_write8(a, 0);
        accesses += kDmaBytes;
        break;
      case 5:
        for (uint32_t a = kUnmapped; a < kUnmapped + kEeBytes; a += 4) sink += gm3::mem_read32(a);
        accesses += kEeBytes / 4;
        break;
      case 6:
        for (uint32_t a = kUnmapped; a < kUnmapped + kEeBytes; ++a) gm3::mem_write8(a, 0);
        accesses += kEeBytes;
        break;
      case 7:
        for (uint32_t k = 0; k < kPolls; ++k) sink += gm3::mem_read32(gm3::reg::kT0Count);
        accesses += kPolls;
        break;
      default:
        for (uint32_t k = 0; k < kPolls; ++k) sink += gm3::mem_read32(gm3::reg::kGsCsr);
        accesses += kPolls;
        break;
    }
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    seconds += s;
    state.SetIterationTime(s);
  }
  benchmark::DoNotOptimize(sink);
  state.counters["ns_an_access"] = seconds * 1e9 / static_cast<double>(accesses);
}
BENCHMARK(BM_SlowPathAccess)->DenseRange(0, 8)->UseManualTime()->Unit(benchmark::kMicrosecond);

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
