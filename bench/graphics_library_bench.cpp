// The guest graphics libraries' hot calls: a packet of 1,000 A+D writes built through
// sceGifPkAddGsAD against memcpy of the same bytes in the same run, and one sceGsSyncPath query.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "game/sdk_system/graphics_library.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace {

// Guest register state shared by both benchmarks: arguments go in through it and results come back
// in it, so set_up() must run before the first call_game().
alignas(16) gm3::Ctx g_main;
constexpr uint32_t kPk = 0x00200000, kBuf = 0x00210000, kWrites = 1000;

// The order matters: clear() comes before the thread id and stack pointer are set, since it would
// wipe them.
void set_up() {
  gm3::guest_memory_init();
  gm3::kernel_tables_init();
  g_main.clear();
  g_main.thread_id = 1;
  gm3::init_main_thread(&g_main);
  g_main.set_sp(0x01F00000);
}

// Average nanoseconds to copy one packet's 16 * 1000 = 16000 bytes from host memory into the guest
// buffer the packet is built in; rounds must be above zero.
double memcpy_ns(int rounds) {
  std::vector<uint8_t> src(16 * kWrites, 0x5A);
  uint8_t* dst = gm3::guest_ram_ptr(kBuf);
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    // One source byte changes each round, wrapping to index 0 at round 16000, so that successive
    // copies are not of identical data.
    src[static_cast<size_t>(i) % src.size()] = static_cast<uint8_t>(i);
    std::memcpy(dst, src.data(), src.size());
    benchmark::DoNotOptimize(dst);
    benchmark::ClobberMemory();
  }
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - begin).count() / rounds;
}

void BM_GifPkAddGsADPacket(benchmark::State& state) {
  set_up();
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    gm3::work_share_open();  // each pass has a frame's share of work
    // Rewinds the packet to the start of its buffer; without this each pass would append another
    // 16000 bytes beyond the last.
    gm3::mem_write32(kPk + gm3::game::gif_packet::kCurrent, kBuf);
    for (uint32_t k = 0; k < kWrites; ++k) {
      // The arguments are set again for each call because a guest function may overwrite its
      // argument registers.
      g_main.set_a0(kPk);
      g_main.set_a1(0x3F);
      g_main.set_r64(gm3::kA2, k);
      gm3::call_game(&g_main, gm3::game::sceGifPkAddGsAD);
    }
    benchmark::ClobberMemory();
  }
  const auto end = std::chrono::steady_clock::now();
  // Nanoseconds for a whole pass of 1000 calls, the same unit as memcpy_ns: 32000 against 8000
  // would give a ratio of 4.
  const double packet = std::chrono::duration<double, std::nano>(end - begin).count() / state.iterations();
  const double copy = memcpy_ns(20000);
  state.counters["memcpy_ns"] = copy;
  state.counters["ratio_to_memcpy"] = packet / copy;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 16 * kWrites);
}
BENCHMARK(BM_GifPkAddGsADPacket);

void BM_GsSyncPathQuery(benchmark::State& state) {
  set_up();
  for (auto _ : state) {
    gm3::work_share_open();  // each pass has a frame's share of work
    g_main.set_a0(1);
    g_main.set_a1(0);
    gm3::call_game(&g_main, gm3::game::sceGsSyncPath);
    benchmark::DoNotOptimize(g_main.gpr[gm3::kV0]);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GsSyncPathQuery);

}  // namespace

BENCHMARK_MAIN();
