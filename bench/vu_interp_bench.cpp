// VU1 interpreter speed: instruction pairs per second on a transform-and-kick loop (vertex
// transform, clipping flags, perspective divide, fixed-point output and one XGKICK per
// batch), on the decoded fast path and on the reference executor as the baseline of the run.
// Also the VU work bound of one transfer at the real pair limit, against one second.
#include <benchmark/benchmark.h>

#include <vector>

#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/vif.h"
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
    gm3::work_share_open();  // each pass has a frame's share of work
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

// One VIF0 transfer of 1,000 MSCALs of a program that never ends (a branch to itself): the
// transfer's shared bound stops it after kVuTransferLimitFactor x kVuPairLimit pairs. The
// counter of_second is the transfer's time as a share of one second (the aim: well below 1).
void BM_Vif0TransferOf1000EndlessPrograms(benchmark::State& state) {
  using namespace gm3::test::vuasm;
  gm3::guest_memory_init();
  gm3::vif_reset_for_tests();
  VuProgram().add(unop(), b(-1)).add(unop(), lnop()).write(gm3::vu_micro_memory(0));
  const std::vector<uint32_t> stream(1000, 0x14u << 24);  // MSCAL 0
  const uint64_t before = gm3::vu_pairs_executed(0);
  for (auto _ : state) {
    gm3::work_share_open();  // each pass has a frame's share of work
    gm3::vif_dma_transfer(0, stream.data(), static_cast<uint32_t>(stream.size() / 4));
  }
  const double transfers = static_cast<double>(state.iterations());
  state.counters["pairs_per_transfer"] = static_cast<double>(gm3::vu_pairs_executed(0) - before) / transfers;
  state.counters["of_second"] = benchmark::Counter(transfers, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Vif0TransferOf1000EndlessPrograms)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(3);

}  // namespace

BENCHMARK_MAIN();
