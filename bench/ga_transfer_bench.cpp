// The copy of a packet into the library's scratchpad buffer, a quadword at a time, by where
// the packet lies: in RAM (the game's packets), or where the data names a place that is no
// memory, so that each quadword is read through the hardware's register map (the dearest).
//
// One 9-quadword draw-control packet through the 3D library's whole transfer path (copy to a
// scratchpad buffer, fromSPR into the MFIFO ring, VIF1's chain, DIRECT, the GIF, six GS
// register writes), against the same six writes made by gs_write_register (the baseline
// measured in the same run).
#include <benchmark/benchmark.h>

#include <chrono>

#include "bench/ga_bench_setup.h"
#include "game/functions.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/gs.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace gm3;

constexpr uint32_t kRing = 0x01AD8000, kPacket = 0x00300000, kStack = 0x00400000;
constexpr int kRepeats = 64;
constexpr uint32_t kFromSprMadr = 0x1000D010, kCurrentBuffer = 0x700000F0;

// The SDK calls the transfer path needs, as the DMA library does them.
void set_up(Ctx* ctx) {
  bench::ga_bench_set_up();
  ctx->clear();
  ctx->set_sp(kStack);
  for (uint32_t k = 0; k < 22; ++k) mem_write64(kStack + 8 * k, 0);
  mem_write64(kStack + 8 * 7, 1);  // ZTE
  mem_write64(kStack + 8 * 8, 1);  // ZTST always
  ctx->set_a0(kPacket);
  game::gaSetupDrawCtrlData(ctx);
  ctx->set_a0(kRing);
  ctx->set_a1(0x8000);
  game::gaBGT_Start(ctx);
}

void BM_DrawCtrlPacketThroughTheRing(benchmark::State& state) {
  Ctx ctx;
  set_up(&ctx);
  uint64_t values[6];
  for (int k = 0; k < 6; ++k) values[k] = mem_read64(kPacket + 48 + 16 * k);
  const uint32_t regs[6] = {0x1B, 0x47, 0x42, 0x4A, 0x14, 0x3B};
  double path_s = 0, direct_s = 0;
  for (auto _ : state) {
    gm3::work_share_open();  // each pass has a frame's share of work
    const auto t0 = Clock::now();
    for (int r = 0; r < kRepeats; ++r) {
      ctx.set_a0(kPacket);
      game::gaBGT_ExecDrawCtrlData_VIF1(&ctx);
    }
    const auto t1 = Clock::now();
    for (int r = 0; r < kRepeats; ++r) {
      for (int k = 0; k < 6; ++k) gs_write_register(regs[k], values[k]);
    }
    const auto t2 = Clock::now();
    const double p = std::chrono::duration<double>(t1 - t0).count();
    path_s += p;
    direct_s += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(p / kRepeats);
  }
  game::gaBGT_End(&ctx);
  remove_all_game_doubles();
  state.counters["ratio_to_gs_write_register"] = direct_s > 0 ? path_s / direct_s : 0;
}
BENCHMARK(BM_DrawCtrlPacketThroughTheRing)->UseManualTime()->Unit(benchmark::kNanosecond);

// ns a quadword copied by gaBGT_DmaSendN_fromSPR_VIF1 into a buffer in RAM (the channel's MADR
// names no record, so that nothing is sent after the copy).
void BM_PacketCopyQword(benchmark::State& state, uint32_t packet) {
  guest_memory_init();
  constexpr uint32_t kQwords = 16384, kBuffer = 0x00800000;
  Ctx ctx;
  ctx.clear();
  mem_write32(kFromSprMadr, 0);
  for (auto _ : state) {
    gm3::work_share_open();
    mem_write32(kCurrentBuffer, kBuffer);
    ctx.set_a0(packet);
    ctx.set_a1(kQwords);
    game::gaBGT_DmaSendN_fromSPR_VIF1(&ctx);
  }
  state.counters["s_per_item"] =
      benchmark::Counter(kQwords, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK_CAPTURE(BM_PacketCopyQword, from_ram, 0x00300000u);
BENCHMARK_CAPTURE(BM_PacketCopyQword, from_no_memory, 0xFACD4340u);
BENCHMARK_CAPTURE(BM_PacketCopyQword, from_registers, 0x10000000u);

}  // namespace

BENCHMARK_MAIN();
