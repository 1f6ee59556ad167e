// The load wait (FSMltLoadEndWaitAll through its runtime wrapper), whose steps each take their
// own work from the frame's work share: Arg 0 the stream player's passes, a stream stuck in its
// opening phase for the wrapper's 600; Arg 1 the file server's steps, a loader busy for a million
// of them. The callees (the stream player, the loaders, the file server's pumps and the blank)
// are doubles that do nothing: their work is theirs. Counters: ns a step and the units taken
// against the time (at or above 1 when the step's units are measured right).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "game/functions.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/ctx.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/core/wrappers.h"
#include "bench/scattered_walks.h"

namespace {

namespace g = gm3::game;
constexpr uint32_t kStack = 0x01F00000;
constexpr uint32_t kGp = 0x0193F5F0;

void nothing(gm3::Ctx*) {}
uint64_t g_busy_steps = 0;

void BM_LoadWait(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  const bool passes = state.range(0) == 0;
  const uint64_t steps = passes ? gm3::kLoadWaitStreamPasses : 1'000'000;
  gm3::set_wrapped_body_for_tests(gm3::WrappedBody::kSdPlayADSProc, &nothing);
  for (auto fn : {&g::FlProc, &g::FSMltLoadProc, &g::FSLoadProc, &g::sceGsSyncV}) gm3::install_game_double(fn, &nothing);
  gm3::install_game_double(&g::IsFSLoading, [](gm3::Ctx* ctx) { ctx->set_v0(g_busy_steps > 0 ? (--g_busy_steps, 1u) : 0u); });
  gm3::install_game_double(&g::FsIsQueExisting, [](gm3::Ctx* ctx) { ctx->set_v0(0); });
  alignas(16) gm3::Ctx ctx;
  double seconds = 0;
  uint64_t units = 0;
  for (auto _ : state) {
    state.PauseTiming();
    gm3::mem_write32(kGp + gm3::kGpADSOpenSync, passes ? 1 : 0);
    gm3::mem_write32(kGp + gm3::kGpSdADSPhase, 3);
    g_busy_steps = passes ? 0 : steps;
    gm3::bench::flush_caches();
    ctx.clear();
    ctx.set_sp(kStack);
    ctx.set_gp(kGp);
    state.ResumeTiming();
    gm3::work_share_open(gm3::kWorkShareUnits);
    const auto t0 = std::chrono::steady_clock::now();
    gm3::hle_FSMltLoadEndWaitAll(&ctx);
    const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    seconds += sec;
    units += gm3::kWorkShareUnits - gm3::work_share_left();
    state.SetIterationTime(sec);
  }
  gm3::remove_all_game_doubles();
  gm3::set_wrapped_body_for_tests(gm3::WrappedBody::kSdPlayADSProc, nullptr);
  const double runs = static_cast<double>(state.iterations());
  state.counters["ns_a_step"] = seconds * 1e9 / (static_cast<double>(steps) * runs);
  state.counters["units_per_ns"] = static_cast<double>(units) / (seconds * 1e9);
}
BENCHMARK(BM_LoadWait)->Arg(0)->Arg(1)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
