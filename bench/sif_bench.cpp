// An EE-to-IOP RPC call with 64 bytes each way to an idle server thread, against a plain
// call_guest of a guest function (the ratio), and the IOP cycles one call costs; and a SIF DMA
// list's descriptor on its dearest shape: a small copy from a place of guest memory to one of the
// IOP's, both scattered (ns a descriptor, `s_per_item`).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "runtime/core/hle.h"

#include "runtime/core/ctx.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/host_time.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/iop/iop.h"
#include "runtime/iop/iop_machine.h"
#include "tests/support/r3000_asm.h"

namespace {

namespace r3k = gm3::test::r3k;

constexpr uint32_t kSid = 0x7E570001, kQueue = 0x3000, kBuffer = 0x4000, kServerFn = 0x6000, kCode = 0x7000;
constexpr uint32_t kSend = 0x00200000, kRecv = 0x00210000;

// Host time that keeps pace with the IOP, so that waiting never sleeps.
uint64_t paced_clock() { return 1000 + gm3::iop_cycle_now() * 1000 / gm3::kIopCyclesPerMs; }

void put(uint32_t at, std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) {
    gm3::iop_write_u32(at, w);
    at += 4;
  }
}

void call_export(const char* lib, int index, std::initializer_list<uint32_t> args, std::initializer_list<uint32_t> stack) {
  gm3::IopRegs r{};
  int k = 0;
  for (uint32_t a : args) r.gpr[gm3::kIopA0 + k++] = a;
  r.gpr[gm3::kIopSp] = 0x1E000;
  uint32_t at = 0x1E010;
  for (uint32_t w : stack) {
    gm3::iop_write_u32(at, w);
    at += 4;
  }
  gm3::iop_export(static_cast<uint32_t>(gm3::iop_find_export(lib, index))).handler(r);
}

double run_rpc(benchmark::State& state, uint64_t* cycles_out) {
  gm3::iop_reset_for_tests();
  gm3::guest_memory_init();
  gm3::host_time_set_source_for_tests(paced_clock);
  gm3::iop_init();
  // The server function answers with its buffer; thread 1 waits in sceSifRpcLoop.
  put(kServerFn, {r3k::jr(r3k::ra), r3k::addu(r3k::v0, r3k::a1, r3k::zero)});
  const uint32_t loop = static_cast<uint32_t>(gm3::iop_find_export("sifcmd", 22));
  put(kCode, {r3k::lui(r3k::a0, kQueue >> 16), r3k::ori(r3k::a0, r3k::a0, kQueue & 0xFFFF), r3k::jal(kCode + 0x100),
              r3k::nop(), r3k::j(kCode + 8), r3k::nop()});
  put(kCode + 0x100, {r3k::hle(loop)});
  call_export("sifcmd", 17, {0x3100, kSid, kServerFn, kBuffer}, {0, 0, kQueue});
  call_export("sifcmd", 19, {kQueue, 1}, {});
  gm3::IopThread& t = gm3::g_iop.threads[1];
  t = gm3::IopThread{};
  t.in_use = 1;
  t.status = gm3::kIopReady;
  t.priority = 20;
  t.regs.pc = kCode;
  t.regs.next_pc = kCode + 4;
  t.regs.gpr[gm3::kIopSp] = 0x1F000;
  t.regs.gpr[gm3::kIopRa] = gm3::kIopReturnThread;
  gm3::iop_call_rpc(kSid, 0, kSend, 64, kRecv, 64);  // the thread reaches its loop

  const uint64_t start_cycle = gm3::iop_cycle_now();
  int64_t calls = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    benchmark::DoNotOptimize(gm3::iop_call_rpc(kSid, 1, kSend, 64, kRecv, 64));
    ++calls;
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  *cycles_out = calls ? (gm3::iop_cycle_now() - start_cycle) / static_cast<uint64_t>(calls) : 0;
  gm3::host_time_set_source_for_tests(nullptr);
  gm3::iop_reset_for_tests();
  return calls ? ns / static_cast<double>(calls) : 0.0;
}

void guest_leaf(gm3::Ctx* ctx) { ctx->set_v0(ctx->a0() + 1); }

double run_call_guest() {
  gm3::install_guest_function_table({{0x00100000, &guest_leaf, "guest_leaf"}});
  alignas(16) gm3::Ctx ctx;
  ctx.clear();
  constexpr int kCalls = 1 << 20;
  const auto start = std::chrono::steady_clock::now();
  for (int k = 0; k < kCalls; ++k) {
    ctx.set_a0(static_cast<uint32_t>(k));
    gm3::call_guest(&ctx, 0x00100000);
    benchmark::DoNotOptimize(ctx.gpr[gm3::kV0]);
  }
  const double ns = std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count();
  gm3::install_guest_function_table({});
  return ns / kCalls;
}

void BM_SifCallIdleServer64BytesEachWay(benchmark::State& state) {
  uint64_t cycles = 0;
  const double rpc_ns = run_rpc(state, &cycles);
  const double call_ns = run_call_guest();
  state.counters["iop_cycles_per_call"] = static_cast<double>(cycles);
  state.counters["x_call_guest"] = call_ns > 0 ? rpc_ns / call_ns : 0.0;
}
BENCHMARK(BM_SifCallIdleServer64BytesEachWay)->Unit(benchmark::kMicrosecond);

// 100,000 descriptors, each a copy of `bytes` from a 256-byte slot of guest memory to one of IOP
// memory, the slots in shuffled orders (each copy misses the caches on both sides).
void run_dma_list(benchmark::State& state, uint32_t bytes) {
  gm3::guest_memory_init();
  gm3::iop_reset_for_tests();
  gm3::g_iop_run.enabled = true;
  constexpr uint32_t kDescriptors = 100000, kList = 0x00100000;
  constexpr uint32_t kEeSlots = (0x01F00000 - 0x00300000) / 256, kIopSlots = 0x001F0000 / 256;
  std::mt19937 rng(7);
  std::vector<uint32_t> ee(kEeSlots);
  std::iota(ee.begin(), ee.end(), 0u);
  std::shuffle(ee.begin(), ee.end(), rng);
  for (uint32_t k = 0; k < kDescriptors; ++k) {
    const uint32_t d = kList + 16 * k;
    gm3::mem_write32(d, 0x00300000 + 256 * ee[k % kEeSlots]);
    gm3::mem_write32(d + 4, 256 * static_cast<uint32_t>(rng() % kIopSlots));
    gm3::mem_write32(d + 8, bytes);
    gm3::mem_write32(d + 12, 0);
  }
  gm3::Ctx ctx{};
  for (auto _ : state) {
    gm3::work_share_open();
    ctx.set_a0(kList);
    ctx.set_a1(kDescriptors);
    gm3::hle_sceSifSetDma(&ctx);
  }
  gm3::g_iop_run.enabled = false;
  state.counters["s_per_item"] =
      benchmark::Counter(kDescriptors, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
void BM_SifDmaListDescriptorScattered(benchmark::State& state) { run_dma_list(state, 16); }
void BM_SifDmaListDescriptorNoCopy(benchmark::State& state) { run_dma_list(state, 0); }
BENCHMARK(BM_SifDmaListDescriptorScattered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SifDmaListDescriptorNoCopy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
