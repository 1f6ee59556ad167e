// The guest kernel library's hot calls: GetThreadId through its wrapper against the bare
// kernel entry measured in the same run, and one SyncDCache (the fixed 64-set line loop); and the
// RPC packet search over a table of most of memory with every slot in use (a step a record), and
// the RPC library's list walks over records scattered over memory (a step a record).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>

#include "bench/scattered_walks.h"
#include "game/sdk_system/kernel_library.h"
#include "game/sdk_system/sif_library.h"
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

// _sceRpcGetPacket over a table from 00100000 to 01900000 (below the library's state), every
// slot in use: the search looks at each of its 393,216 packets and finds none.
void BM_RpcGetPacket(benchmark::State& state) {
  set_up();
  constexpr uint32_t kTable = 0x00100000, kTableEnd = 0x01900000, kStack = 0x000F0000;
  constexpr uint32_t kCount = (kTableEnd - kTable) / gm3::game::sif_rpc_packet::kBytes;
  static_assert(kTableEnd <= gm3::game::kSifRpcState);
  gm3::mem_write32(gm3::game::kSifRpcState + gm3::game::sif_rpc_state::kPacketTable, kTable);
  gm3::mem_write32(gm3::game::kSifRpcState + gm3::game::sif_rpc_state::kPacketCount, kCount);
  for (uint32_t p = kTable; p < kTableEnd; p += gm3::game::sif_rpc_packet::kBytes)
    gm3::mem_write32(p + gm3::game::sif_rpc_packet::kSlot, gm3::game::kSifSlotTaken);
  gm3::bench::measure_walk(state, kCount, kStack, [](gm3::Ctx* ctx) {
    ctx->set_a0(gm3::game::kSifRpcState);
    gm3::call_game(ctx, gm3::game::_sceRpcGetPacket);
    if (ctx->v0() != 0) std::abort();
  });
}
BENCHMARK(BM_RpcGetPacket)->UseManualTime()->Unit(benchmark::kMillisecond);

// The RPC library's list walks over 100,000 records scattered over memory, the record looked for
// in none of them: range 0 sceSifRemoveRpc of a server from a queue's server list, 1 the server
// search _search_svdata over one queue's servers, 2 the same search over a list of queues that
// hold no servers. A step is a record.
void BM_RpcListWalks(benchmark::State& state) {
  namespace srv = gm3::game::sif_rpc_server;
  namespace queue = gm3::game::sif_rpc_queue;
  set_up();
  constexpr uint32_t kCount = 100000, kStride = 128, kStack = 0x000F0000, kQueue = 0x01F10000;
  constexpr uint32_t kAbsent = 0x01F20000;
  const int64_t which = state.range(0);
  const std::vector<uint32_t> at = gm3::bench::scattered(kCount, kStride);
  const uint32_t next = which == 2 ? queue::kNext : srv::kNext;
  for (uint32_t i = 0; i < kCount; ++i) {
    gm3::mem_write32(at[i] + next, i + 1 < kCount ? at[i + 1] : 0);
    gm3::mem_write32(at[i] + srv::kServerId, i);
  }
  gm3::mem_write32(gm3::game::kSifRpcState + gm3::game::sif_rpc_state::kFirstQueue, which == 2 ? at[0] : kQueue);
  gm3::mem_write32(kQueue + queue::kFirstServer, at[0]);
  gm3::bench::measure_walk(state, kCount, kStack, [which](gm3::Ctx* ctx) {
    if (which == 0) {
      ctx->set_a0(kAbsent);
      ctx->set_a1(kQueue);
      gm3::call_game(ctx, gm3::game::sceSifRemoveRpc);
    } else {
      ctx->set_a0(0xFFFFFFFFu);
      ctx->set_a1(gm3::game::kSifRpcState);
      gm3::call_game(ctx, gm3::game::_search_svdata);
    }
    if (ctx->v0() != 0) std::abort();
  });
}
BENCHMARK(BM_RpcListWalks)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
