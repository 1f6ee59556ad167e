// The wait for one file (FSMltLoadEndWaitFile, a name given), each of whose rounds takes its own
// work from the frame's work share: its dearest round looks for the name among 86 loaded banks
// of one row each and then along a queue of 20 requests, the last of them the file's. The
// name comparisons (the C library's, which takes for itself), the file server's pump, the
// blank and the vibration timer are doubles that do nothing: their work is theirs. The tables
// are the game's own, in place; the caches are emptied before each run. Counters: ns a round
// and the units taken against the time (at or above 1 when the round's units are measured
// right).
#include <benchmark/benchmark.h>

#include <cstdint>

#include "bench/scattered_walks.h"
#include "game/file_loading/bank_info.h"
#include "game/file_loading/file_loading.h"
#include "game/functions.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/ctx.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace {

namespace g = gm3::game;
constexpr uint32_t kStack = 0x01F00000;
constexpr uint32_t kName = 0x00100000;
constexpr uint64_t kRounds = 200'000;
uint64_t g_rounds_left = 0;

void nothing(gm3::Ctx*) {}

void BM_LoadWaitFile(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  // Every name differs but the last queued request's.
  gm3::install_game_double(&g::strcmp, [](gm3::Ctx* ctx) {
    ctx->set_v0(ctx->a0() == g::que_entry(g::kFQueEntries - 1) + g::mlt_entry::kName ? 0u : 1u);
  });
  for (auto fn : {&g::sceGsSyncV, &g::tiVibrationTimer, &g::fs_error}) gm3::install_game_double(fn, &nothing);
  // The pump: after the rounds the file's request leaves the queue (the wait ends, reported).
  gm3::install_game_double(&g::FileSoundServer, [](gm3::Ctx*) {
    if (--g_rounds_left == 0)
      gm3::mem_write8(g::que_entry(g::kFQueEntries - 1) + g::mlt_entry::kName, 0);
  });
  gm3::bench::measure_walk(state, kRounds, kStack, [&](gm3::Ctx* ctx) {
    for (int32_t r = 0; r < g::kBankInfoRowCount; ++r) {
      gm3::mem_write32(g::bank_info_row(r) + g::kBankState, 1);
      gm3::mem_write32(g::bank_info_row(r) + g::kBankRows, 1);
      gm3::mem_write8(g::bank_info_row(r) + g::kBankName, 'B');
    }
    for (uint32_t i = 0; i < g::kFQueEntries; ++i) gm3::mem_write8(g::que_entry(i) + g::mlt_entry::kName, 'Q');
    gm3::mem_write8(kName, 'F');
    g_rounds_left = kRounds;
    ctx->set_a0(static_cast<uint32_t>(-1));
    ctx->set_a1(kName);
    g::FSMltLoadEndWaitFile(ctx);
  });
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_LoadWaitFile)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
