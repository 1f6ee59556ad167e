// VU1 interpreter speed: instruction pairs per second on a transform-and-kick loop (vertex
// transform, clipping flags, perspective divide, fixed-point output and one XGKICK per
// batch), on the decoded fast path and on the reference executor as the baseline of the run.
#include <benchmark/benchmark.h>

#include "runtime/core/memory.h"
#include "runtime/graphics/vu.h"
#include "runtime/graphics/vu_bench.h"

// The test encoder and the workload are shared with the tests.
#include "tests/support/vu_asm.cpp"
#include "tests/support/vu_programs.cpp"

namespace {

constexpr uint32_t kVerticesPerBatch = 48;

void run_batches(benchmark::State& state, bool reference) {
  gm3::guest_memory_init();
  gm3::vu_set_bench_mode(true);  // the packets stop at the hook: only the VU is measured
  gm3::vu_set_xgkick_hook(nullptr);
  gm3::vu_set_reference_executor_for_tests(reference);
  gm3::test::transform_and_kick_program().write(gm3::vu_micro_memory(1));
  gm3::test::transform_and_kick_data(gm3::vu_data_memory(1), kVerticesPerBatch, 1);
  gm3::VuUnit* u = gm3::vu_unit(1);
  const uint64_t before = u->pairs;
  for (auto _ : state) {
    gm3::vu_run_micro_at(1, 0);
    benchmark::DoNotOptimize(gm3::vu_data_memory(1)[513 * 16]);
  }
  state.SetItemsProcessed(static_cast<int64_t>(u->pairs - before));
  state.counters["pairs_per_batch"] = static_cast<double>(gm3::test::transform_and_kick_pairs(kVerticesPerBatch));
  gm3::vu_set_bench_mode(false);
}

void BM_VuTransformAndKickFast(benchmark::State& state) { run_batches(state, false); }
void BM_VuTransformAndKickReference(benchmark::State& state) { run_batches(state, true); }
BENCHMARK(BM_VuTransformAndKickFast);
BENCHMARK(BM_VuTransformAndKickReference);

}  // namespace

BENCHMARK_MAIN();
