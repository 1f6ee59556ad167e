// The IOP's interpreter and time loop: IOP cycles run per host second on a compiled loop,
// reported as a multiple of the IOP's real speed (36,864,000 cycles a second), and the cost
// of a catch-up while every thread waits.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "runtime/core/host_time.h"
#include "runtime/iop/iop.h"
#include "runtime/iop/iop_machine.h"
#ifdef GM3_IOP_ARITH_ELF
#include "tests/support/iop_program.h"
#endif

namespace {

#ifdef GM3_IOP_ARITH_ELF
void BM_IopInterpreterCompiledLoop(benchmark::State& state) {
  gm3::iop_reset_for_tests();
  const gm3::test::IopProgram program = gm3::test::load_iop_program(GM3_IOP_ARITH_ELF);
  if (!program.ok || !program.symbols.count("t_loop")) {
    state.SkipWithError("the compiled loop is missing");
    return;
  }
  gm3::g_iop.nested_stack_base = 0x1F8000;
  const uint32_t entry = program.symbols.at("t_loop");
  const uint64_t start = gm3::iop_cycle_now();
  for (auto _ : state) benchmark::DoNotOptimize(gm3::iop_nested_call(entry, 10000, 0));
  const double cycles = static_cast<double>(gm3::iop_cycle_now() - start);
  state.counters["iop_cycles_per_s"] = benchmark::Counter(cycles, benchmark::Counter::kIsRate);
  state.counters["x_real_time"] = benchmark::Counter(cycles / 36864000.0, benchmark::Counter::kIsRate);
  gm3::iop_reset_for_tests();
}
BENCHMARK(BM_IopInterpreterCompiledLoop)->Unit(benchmark::kMillisecond);
#endif

uint64_t g_clock_us = 0;
uint64_t bench_clock() { return g_clock_us; }

// Sixteen threads asleep; each catch-up covers one more millisecond of host time, which
// holds one or two SPU2 ticks.
void BM_IopCatchUpAllThreadsWaiting(benchmark::State& state) {
  gm3::iop_reset_for_tests();
  g_clock_us = 1000;
  gm3::host_time_set_source_for_tests(bench_clock);
  gm3::iop_init_machine();
  for (int id = 1; id <= 16; ++id) {
    gm3::IopThread& t = gm3::g_iop.threads[id];
    t.in_use = 1;
    t.status = gm3::kIopWaiting;
    t.wait_kind = gm3::kIopWaitSleep;
  }
  for (auto _ : state) {
    g_clock_us += 1000;
    gm3::iop_catch_up();
  }
  benchmark::DoNotOptimize(gm3::iop_cycle_now());
  gm3::host_time_set_source_for_tests(nullptr);
  gm3::iop_reset_for_tests();
}
BENCHMARK(BM_IopCatchUpAllThreadsWaiting)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
