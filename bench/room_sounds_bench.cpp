// The room-entry start of a bank's sound objects over its worst shape for a record passed over:
// an array of 18 MiB of records (no record of id 0) of no automatic start. Reports the time a
// record takes and the units taken from the share against the time (at or above 1 when the
// walk's cost a record is measured right). (A started record's callees need the game's sound
// symbols, which only the tests' sound fixture gives.)
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace {

namespace g = gm3::game;
constexpr uint32_t kStack = 0x01F00000;
constexpr int32_t kBank = 20;
constexpr uint32_t kTable = 0x00500000, kList = 0x00501000, kObjs = 0x00600000;

void BM_RoomSoundsStart(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  g::All_table_TBL.set(kBank, kTable);
  gm3::mem_write32(kTable + 84, kList);
  gm3::mem_write32(kList + 4, kObjs);
  const uint32_t records = (0x01800000 - kObjs) / 40;  // up to the executable's image
  for (uint32_t k = 0; k < records; ++k) {
    const uint32_t r = kObjs + 40 * k;
    gm3::mem_write32(r, 7);
    gm3::mem_write32(r + 4, 3);
    gm3::mem_write32(r + 8, 0);
  }
  gm3::Ctx ctx;
  ctx.clear();
  ctx.set_sp(kStack);
  double seconds = 0;
  uint64_t units = 0, steps = 0;
  for (auto _ : state) {
    gm3::work_share_open();
    const auto t0 = std::chrono::steady_clock::now();
    ctx.set_a0(static_cast<uint32_t>(kBank));
    gm3::call_game(&ctx, g::SSAutoStartSoundRoomIn);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    units += gm3::kWorkShareUnits - gm3::work_share_left();
    steps += records;
  }
  state.counters["ms_per_call"] = seconds * 1e3 / static_cast<double>(state.iterations());
  state.counters["ns_per_record"] = seconds * 1e9 / static_cast<double>(steps);
  state.counters["units_per_ns"] = static_cast<double>(units) / (seconds * 1e9);
}
BENCHMARK(BM_RoomSoundsStart)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
