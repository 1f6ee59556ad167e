// What a stand-in for a callee costs in the call sweep: the seam's look-up of the double, the
// call's count against its budget, its take from the share and the judge's note of it, and the
// state words it answers with. The sweep takes kStandInUnits for each such call and the time
// judge excuses that many nanoseconds of it, so the cost measured here at its dearest (every
// call a function of its own, in a shuffled order, the host's caches emptied before each run)
// is what that constant must cover, and no more than it should excuse.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "bench/scattered_walks.h"
#include "runtime/core/ctx.h"
#include "runtime/core/work_share.h"
#include "tests/support/hostile_sweep.h"

namespace {

// Kind 0: one function's stand-in again and again (all of it in the caches); kind 1: every swept
// function's once, in a shuffled order, after the caches were emptied.
void BM_StandInCall(benchmark::State& state) {
  const bool scattered = state.range(0) != 0;
  gm3::test::sweep_install_doubles();
  std::vector<gm3::GuestFn> fns;
  for (const gm3::test::SweepRow& r : gm3::test::sweep_rows()) fns.push_back(r.fn);
  std::mt19937 rng(12345);
  std::shuffle(fns.begin(), fns.end(), rng);
  if (!scattered) fns.assign(fns.size(), fns.front());
  gm3::Ctx ctx;
  ctx.clear();
  ctx.set_sp(0x01F00000);
  double seconds = 0;
  for (auto _ : state) {
    gm3::work_share_open(gm3::kWorkShareUnits);
    if (scattered) gm3::bench::flush_caches();
    const auto t0 = std::chrono::steady_clock::now();
    gm3::test::sweep_call_stand_ins(&ctx, fns.data(), fns.size());
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    seconds += s;
    state.SetIterationTime(s);
  }
  gm3::test::sweep_remove_doubles();
  state.counters["calls"] = static_cast<double>(fns.size());
  state.counters["ns_per_call"] = seconds * 1e9 / (static_cast<double>(fns.size()) * static_cast<double>(state.iterations()));
}
// A walk's shape: one callee's stand-in called at each step of a walk whose step reads 8 lines
// scattered over 64 MiB of the host's memory (so that the seam's and the stand-in's lines are
// pushed out between calls as a walk's records push them); the same walk without the calls,
// timed in the same run, is taken off.
void BM_StandInCallInAWalk(benchmark::State& state) {
  gm3::test::sweep_install_doubles();
  const gm3::GuestFn fn = gm3::test::sweep_rows().front().fn;
  constexpr size_t kSteps = 20000, kLines = 8, kJunkLines = (size_t{64} << 20) / 64;
  static std::vector<uint8_t> junk(size_t{64} << 20);
  std::vector<uint32_t> at(kSteps * kLines);
  std::mt19937 rng(54321);
  for (uint32_t& a : at) a = static_cast<uint32_t>(rng() % kJunkLines) * 64u;
  gm3::Ctx ctx;
  ctx.clear();
  ctx.set_sp(0x01F00000);
  auto walk = [&](bool calls) {
    uint32_t sum = 0;
    for (size_t s = 0; s < kSteps; ++s) {
      for (size_t k = 0; k < kLines; ++k) sum += junk[at[s * kLines + k]];
      if (calls) gm3::test::sweep_call_stand_ins(&ctx, &fn, 1);
    }
    benchmark::DoNotOptimize(sum);
  };
  double with = 0, without = 0;
  for (auto _ : state) {
    gm3::work_share_open(gm3::kWorkShareUnits);
    gm3::bench::flush_caches();
    auto t0 = std::chrono::steady_clock::now();
    walk(false);
    without += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    gm3::bench::flush_caches();
    t0 = std::chrono::steady_clock::now();
    walk(true);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    with += s;
    state.SetIterationTime(s);
  }
  gm3::test::sweep_remove_doubles();
  state.counters["ns_per_call"] =
      (with - without) * 1e9 / (static_cast<double>(kSteps) * static_cast<double>(state.iterations()));
}
BENCHMARK(BM_StandInCallInAWalk)->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);

BENCHMARK(BM_StandInCall)->ArgName("scattered")->DenseRange(0, 1)->Iterations(20)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
