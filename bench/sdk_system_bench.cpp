// The guest kernel library's hot calls: GetThreadId through its wrapper against the bare
// kernel entry measured in the same run, and one SyncDCache (the fixed 64-set line loop).
#include <benchmark/benchmark.h>

#include <chrono>

#include "game/sdk_system/kernel_library.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/kernel.h"
#include "runtime/core/memory.h"

namespace {

alignas(16) gm3::Ctx g_main;

void set_up() {
  gm3::guest_memory_init();
  gm3::kernel_tables_init();
  g_main.clear();
  g_main.thread_id = 1;
  gm3::init_main_thread(&g_main);
  g_main.set_sp(0x01F00000);
  gm3::install_guest_tables({{0x01820000, 16, 1, "GetThreadId"}, {0x01820010, 16, 1, "SyncDCache"}});
}

double direct_syscall_ns(int rounds) {
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) {
    g_main.set_r64(gm3::kV1, 47);
    g_main.pc = 0x01820004;
    gm3::ee_syscall(&g_main);
    benchmark::DoNotOptimize(g_main.gpr[gm3::kV0]);
  }
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - begin).count() / rounds;
}

void BM_GetThreadIdThroughItsWrapper(benchmark::State& state) {
  set_up();
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    gm3::call_game(&g_main, gm3::game::GetThreadId);
    benchmark::DoNotOptimize(g_main.gpr[gm3::kV0]);
  }
  const auto end = std::chrono::steady_clock::now();
  const double wrapper = std::chrono::duration<double, std::nano>(end - begin).count() / state.iterations();
  const double direct = direct_syscall_ns(1000000);
  state.counters["direct_ns"] = direct;
  state.counters["ratio_to_direct"] = wrapper / direct;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GetThreadIdThroughItsWrapper);

void BM_SyncDCache(benchmark::State& state) {
  set_up();
  gm3::cop0_write(&g_main, gm3::game::kCop0Status, gm3::game::kStatusEIE);
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) {
    g_main.set_a0(0x00345678);
    g_main.set_a1(0x00349000);
    gm3::call_game(&g_main, gm3::game::SyncDCache);
  }
  const auto end = std::chrono::steady_clock::now();
  state.counters["ns_per_call"] = std::chrono::duration<double, std::nano>(end - begin).count() / state.iterations();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SyncDCache);

}  // namespace

BENCHMARK_MAIN();
