// The IOP's interpreter and time loop: IOP cycles run per host second on a compiled loop,
// reported as a multiple of the IOP's real speed (36,864,000 cycles a second), the cost of a
// catch-up while every thread waits, and what an instruction of the dearest shapes costs
// against the units the IOP's code takes from the work share for it.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <utility>
#include <vector>

#include "runtime/core/host_time.h"
#include "runtime/core/work_share.h"
#include "runtime/iop/iop.h"
#include "runtime/iop/iop_machine.h"
#include "tests/support/r3000_asm.h"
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
  for (auto _ : state) {
    gm3::work_share_open();  // each run has a share: the IOP's code takes its cost from it
    benchmark::DoNotOptimize(gm3::iop_nested_call(entry, 10000, 0));
  }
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
  gm3::iop_init();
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

using namespace gm3::test::r3k;

void put(uint32_t addr, std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) {
    gm3::iop_write_u32(addr, w);
    addr += 4;
  }
}

uint32_t export_id(const char* lib, int index) { return static_cast<uint32_t>(gm3::iop_find_export(lib, index)); }

double run_ns(uint32_t entry, uint32_t a0) {
  const auto begin = std::chrono::steady_clock::now();
  benchmark::DoNotOptimize(gm3::iop_nested_call(entry, a0, 0));
  return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin).count();
}

// A loop whose body calls a native export through its import stub (jal, slot, the trap),
// against the same loop with three plain instructions in their place.
void BM_IopKernelCallAgainstPlainInstruction(benchmark::State& state) {
  gm3::iop_reset_for_tests();
  gm3::iop_init();
  const uint32_t stub = 0x3000;
  put(stub, {hle(export_id("thbase", 43)), nop()});  // GetSystemTimeLow
  // a0 rounds; six instructions a round.
  put(0x1000, {addu(s0, ra, zero), jal(stub), nop(), addiu(a0, a0, -1), bne(a0, zero, -4), nop(), jr(s0), nop()});
  put(0x2000, {addiu(t1, t1, 1), addiu(t1, t1, 1), addiu(t1, t1, 1), addiu(a0, a0, -1), bne(a0, zero, -5), nop(),
               jr(ra), nop()});
  constexpr uint32_t kRounds = 100000;
  double call_ns = 0, plain_ns = 0;
  for (auto _ : state) {
    gm3::work_share_open();
    call_ns += run_ns(0x1000, kRounds);
    plain_ns += run_ns(0x2000, kRounds);
  }
  const double rounds = static_cast<double>(state.iterations()) * kRounds;
  const double instruction_ns = plain_ns / (rounds * 6);
  const double kernel_call_ns = (call_ns - plain_ns) / rounds + 3 * instruction_ns;
  state.counters["instruction_ns"] = instruction_ns;
  state.counters["kernel_call_ns"] = kernel_call_ns;
  state.counters["call_vs_instruction"] = kernel_call_ns / instruction_ns;
  gm3::iop_reset_for_tests();
}
BENCHMARK(BM_IopKernelCallAgainstPlainInstruction)->Unit(benchmark::kMillisecond);

// Two IOP threads hand a semaphore back and forth; each round counts at IOP address 0x100.
void BM_IopSemaphorePingPong(benchmark::State& state) {
  gm3::iop_reset_for_tests();
  gm3::iop_init();
  const uint32_t wait = 0x3000, signal = 0x3008;
  put(wait, {hle(export_id("thsemap", 8)), nop()});
  put(signal, {hle(export_id("thsemap", 6)), nop()});
  for (int t = 0; t < 2; ++t) {
    const uint32_t code = 0x1000 + 0x100 * t;
    const int32_t mine = 1 + t, other = 2 - t;
    put(code, {addiu(a0, zero, mine), jal(wait), nop(), lw(t0, 0x100, zero), addiu(t0, t0, 1), sw(t0, 0x100, zero),
               addiu(a0, zero, other), jal(signal), nop(), j(code), nop()});
    gm3::IopThread& th = gm3::g_iop.threads[1 + t];
    th.in_use = 1;
    th.status = gm3::kIopReady;
    th.priority = 10;
    th.regs.pc = code;
    th.regs.next_pc = code + 4;
    th.regs.gpr[sp] = 0x1F000 - 0x1000 * t;
    th.ready_stamp = ++gm3::g_iop.ready_counter;
  }
  gm3::g_iop.semas[1].in_use = gm3::g_iop.semas[2].in_use = 1;
  gm3::g_iop.semas[1].count = 1;
  for (auto _ : state) {
    gm3::work_share_open();
    gm3::iop_run_until(gm3::iop_cycle_now() + 36864);
  }
  state.counters["switches_per_s"] =
      benchmark::Counter(static_cast<double>(gm3::iop_read_u32(0x100)), benchmark::Counter::kIsRate);
  gm3::iop_reset_for_tests();
}
BENCHMARK(BM_IopSemaphorePingPong)->Unit(benchmark::kMicrosecond);

// The dearest shapes of IOP instructions, each a loop of five instructions a round run as a
// nested call: a load that follows a chain of records scattered over the whole 2 MB of IOP RAM
// (each a cache miss) with a store into the record, and a read of an SPU2 register (the routed
// slow path into the chip). ns_per_instruction against the units the share is charged for one
// (units_per_instruction; a unit is a nanosecond of the optimised build): the charge must not
// be below the cost.
void run_shape(benchmark::State& state, const std::initializer_list<uint32_t>& body) {
  gm3::iop_reset_for_tests();
  gm3::iop_init();
  gm3::work_share_reset_for_tests();
  constexpr uint32_t kCode = 0x1000, kRecords = 0x20000, kRecordBytes = 64;
  constexpr uint32_t kCount = (0x200000 - kRecords) / kRecordBytes;
  // One cycle through every record in a scattered order.
  std::vector<uint32_t> order(kCount);
  for (uint32_t k = 0; k < kCount; ++k) order[k] = k;
  uint64_t seed = 0x9E3779B97F4A7C15ull;
  for (uint32_t k = kCount - 1; k > 0; --k) {
    seed = seed * 6364136223846793005ull + 1442695040888963407ull;
    std::swap(order[k], order[static_cast<uint32_t>(seed >> 33) % (k + 1)]);
  }
  for (uint32_t k = 0; k < kCount; ++k)
    gm3::iop_write_u32(kRecords + order[k] * kRecordBytes, kRecords + order[(k + 1) % kCount] * kRecordBytes);
  put(kCode, body);
  constexpr uint32_t kRounds = 200000;
  double ns = 0;
  for (auto _ : state) {
    gm3::work_share_open();
    const auto begin = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(gm3::iop_nested_call(kCode, kRecords, kRounds));
    ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin).count();
  }
  const double instructions = static_cast<double>(state.iterations()) * kRounds * 5;
  state.counters["ns_per_instruction"] = ns / instructions;
  state.counters["units_per_instruction"] = static_cast<double>(gm3::kIopUnitsPerInstruction);
  gm3::iop_reset_for_tests();
}

// a0 = the first record; the rounds come in gp (the nested call's third argument).
void BM_IopInstructionScatteredLoadAndStore(benchmark::State& state) {
  run_shape(state, {addu(t0, gp, zero), lw(a0, 0, a0), sw(t0, 4, a0), addiu(t0, t0, -1), bne(t0, zero, -4),
                    nop(), jr(ra), nop()});
}
BENCHMARK(BM_IopInstructionScatteredLoadAndStore)->Unit(benchmark::kMillisecond);

void BM_IopInstructionSpu2RegisterRead(benchmark::State& state) {
  run_shape(state, {addu(t0, gp, zero), lui(s1, 0xBF90), lhu(t1, 0x344, s1), lhu(t2, 0x7C2, s1), addiu(t0, t0, -1),
                    bne(t0, zero, -4), nop(), jr(ra), nop()});
}
BENCHMARK(BM_IopInstructionSpu2RegisterRead)->Unit(benchmark::kMillisecond);

// A kernel call's walk over IOP memory a byte at a time at its dearest: memcpy from the SPU2's
// window on (its register reads, then space that nothing answers) to space that nothing
// answers (each byte a routed write, past the bound of addresses said). ns_per_byte against the units a byte of the
// walk takes (units_per_byte): the charge must not be below the cost.
void BM_IopKernelCallByteWalk(benchmark::State& state) {
  gm3::iop_reset_for_tests();
  gm3::iop_init();
  gm3::work_share_reset_for_tests();
  const int32_t memcpy_id = gm3::iop_find_export("sysclib", 12);
  if (memcpy_id < 0) {
    state.SkipWithError("no memcpy export");
    return;
  }
  constexpr uint32_t kBytes = 1 << 20;
  double ns = 0;
  uint32_t round = 0;
  for (auto _ : state) {
    gm3::work_share_open();
    gm3::IopRegs regs{};
    regs.gpr[gm3::kIopA0] = 0x10000000u + (round++ % 64) * kBytes;  // fresh addresses each round
    regs.gpr[gm3::kIopA1] = 0x1F900000u;
    regs.gpr[gm3::kIopA2] = kBytes;
    const auto begin = std::chrono::steady_clock::now();
    gm3::iop_export(static_cast<uint32_t>(memcpy_id)).handler(regs);
    ns += std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - begin).count();
  }
  state.counters["ns_per_byte"] = ns / (static_cast<double>(state.iterations()) * kBytes);
  state.counters["units_per_byte"] = static_cast<double>(gm3::kIopUnitsPerWalkByte);
  gm3::iop_reset_for_tests();
}
BENCHMARK(BM_IopKernelCallByteWalk)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
