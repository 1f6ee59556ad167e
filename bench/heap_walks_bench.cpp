// The game heap's walks over a block list that game data can have damaged: _QelAlloc's search
// of a list of a million in-use blocks linked all over 16 MiB (each block out of the cache), to
// its end (no room found). Reported: the time a block takes and the units taken from the
// frame's work share against the time (at or above 1 when the cost a block is measured right).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "game/functions.h"
#include "game/main/heap.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace {

namespace g = gm3::game;
constexpr uint32_t kHeap = 0x00100000, kArea = 0x00200000, kBlocks = 1000000;

void BM_AllocSearchScattered(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  gm3::mem_write32(kHeap + g::kQelHeapAreaSize, 0x01C00000);
  gm3::mem_write32(kHeap + g::kQelHeapAreaBase, kArea);
  // Block i sits at slot (i * 611953) mod n of 16-byte slots: the links jump all over the area.
  auto at = [](uint32_t i) { return kArea + 16 * static_cast<uint32_t>((uint64_t{i} * 611953u) % kBlocks); };
  for (uint32_t i = 0; i < kBlocks; ++i) {
    const uint32_t b = at(i);
    gm3::mem_write32(b + g::kQelBlockInUse, 1);
    gm3::mem_write32(b + g::kQelBlockSize, 16);
    gm3::mem_write32(b + g::kQelBlockNext, i + 1 < kBlocks ? at(i + 1) : 0);
  }
  gm3::mem_write32(kHeap + g::kQelHeapSearchStart, at(0));
  gm3::install_game_double(&g::QelAllocDebugDisp, [](gm3::Ctx*) {});
  gm3::install_game_double(&g::fs_error, [](gm3::Ctx*) {});
  gm3::Ctx ctx;
  ctx.clear();
  ctx.set_sp(0x01F00000);
  double seconds = 0;
  uint64_t units = 0;
  for (auto _ : state) {
    gm3::work_share_open();
    const auto t0 = std::chrono::steady_clock::now();
    gm3::call_game_args(&ctx, g::_QelAlloc, kHeap, 64, 16);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    units += gm3::kWorkShareUnits - gm3::work_share_left();
  }
  gm3::remove_all_game_doubles();
  const double runs = static_cast<double>(state.iterations());
  state.counters["ms_per_call"] = seconds * 1e3 / runs;
  state.counters["ns_per_block"] = seconds * 1e9 / (runs * kBlocks);
  state.counters["units_per_ns"] = static_cast<double>(units) / (seconds * 1e9);
}
BENCHMARK(BM_AllocSearchScattered)->Unit(benchmark::kMillisecond);

// The list's display (QelAllocDebugDisp), each block printed with its lines through the game's
// printf (the game's texts not here: each line an empty text formatted): Arg 0, 100,000 blocks
// one after another, each of one mark; Arg 1, the dearest block, its size of seven marks (nine
// lines), the blocks 1 to 4 KiB apart filling 12 MiB and the host's caches emptied before each
// call. Reported: the time a block takes, a line printed, and units against time.
void BM_DebugDisplay(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  const bool apart = state.range(0) == 1;
  constexpr uint32_t kStride = 64, kApartEnd = 0x00E00000;
  uint32_t shown = 0;
  uint64_t lines = 0;
  uint32_t seed = 12345;
  for (uint32_t b = kArea;;) {
    seed = seed * 1103515245u + 12345u;
    const uint32_t next = apart ? b + 1024 + 16 * ((seed >> 8) % 192) : b + kStride;
    const bool last = apart ? next + 16 > kApartEnd : shown + 1 == 100000;
    gm3::mem_write32(b + g::kQelBlockInUse, 1);
    gm3::mem_write32(b + g::kQelBlockSize, apart ? 7 * 102400 : kStride);
    gm3::mem_write32(b + g::kQelBlockNext, last ? 0 : next);
    ++shown;
    lines += apart ? 9 : 3;
    if (last) {
      gm3::mem_write32(kHeap + g::kQelHeapAreaSize, next - kArea);
      break;
    }
    b = next;
  }
  gm3::mem_write32(kHeap + g::kQelHeapAreaBase, kArea);
  gm3::Ctx ctx;
  ctx.clear();
  ctx.set_sp(0x01F00000);
  static std::vector<uint64_t> over(8u << 20);
  double seconds = 0;
  uint64_t units = 0;
  for (auto _ : state) {
    gm3::work_share_open();
    if (apart) {
      for (size_t i = 0; i < over.size(); i += 8) over[i] += 1;
      benchmark::DoNotOptimize(over.data());
    }
    const auto t0 = std::chrono::steady_clock::now();
    gm3::call_game_args(&ctx, g::QelAllocDebugDisp, kHeap);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    seconds += s;
    state.SetIterationTime(s);
    units += gm3::kWorkShareUnits - gm3::work_share_left();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["ns_per_block"] = seconds * 1e9 / (runs * shown);
  state.counters["ns_per_line"] = seconds * 1e9 / (runs * static_cast<double>(lines));
  state.counters["units_per_ns"] = static_cast<double>(units) / (seconds * 1e9);
}
BENCHMARK(BM_DebugDisplay)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
