// The EE kernel's hot paths: a guest thread switch (A to B and back) measured against a bare
// switch pair of the platform's fibers in the same run (Boost.Context's fcontext on Linux,
// SwitchToFiber on Windows; the runtime's Linux fibers switch by a routine of their own), and
// a system-call round trip.
#include <benchmark/benchmark.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <boost/context/detail/fcontext.hpp>
#endif
#include <chrono>
#include <cstdlib>
#include <vector>

#include "runtime/core/dispatcher.h"
#include "runtime/core/fiber.h"
#include "runtime/core/host_time.h"
#include "runtime/core/kernel.h"
#include "runtime/core/memory.h"

namespace {

int32_t sys(gm3::Ctx* ctx, int32_t n, uint32_t a0 = 0, uint32_t a1 = 0) {
  ctx->set_r32(gm3::kV1, static_cast<uint32_t>(n));
  ctx->set_a0(a0);
  ctx->set_a1(a1);
  gm3::ee_syscall(ctx);
  return ctx->v0_s32();
}

// Thread B: hands the processor back at once, forever.
void thread_b(gm3::Ctx* ctx) {
  for (;;) sys(ctx, 43, 5);
}

alignas(16) gm3::Ctx g_main;

// Threads A (the main thread) and B at priority 5, and `others` more threads at priority 10
// that were created and never started (they stay in the table the scheduler looks at).
void set_up_two_threads(int others = 0) {
  gm3::guest_memory_init();
  gm3::kernel_tables_init();
  g_main.clear();
  g_main.thread_id = 1;
  gm3::init_main_thread(&g_main);
  gm3::install_guest_function_table({{0x00100000, &thread_b, "thread_b"}});
  const uint32_t param = 0x00200000;
  const uint32_t words[9] = {0, 0x00100000, 0x00800000, 0x4000, 0, 5, 0, 0, 0};
  for (int i = 0; i < 9; ++i) gm3::mem_write32(param + 4 * i, words[i]);
  sys(&g_main, 41, 0, 5);
  const int32_t b = sys(&g_main, 32, param);
  sys(&g_main, 34, static_cast<uint32_t>(b));
  gm3::mem_write32(param + 20, 10);
  for (int i = 0; i < others; ++i) sys(&g_main, 32, param);
}

// A bare ping-pong of two fibers: the floor under any fiber switch.
#ifdef _WIN32
class BarePair {
 public:
  BarePair() {
    gm3::host_fiber_of_thread();  // the thread becomes a fiber the runtime's way
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"  // GetCurrentFiber reads the thread information block
    main_ = GetCurrentFiber();
#pragma GCC diagnostic pop
    partner_ = CreateFiberEx(0, 256 * 1024, FIBER_FLAG_FLOAT_SWITCH, &partner, this);
  }
  ~BarePair() { DeleteFiber(partner_); }
  void switch_pair() { SwitchToFiber(partner_); }

 private:
  static void WINAPI partner(void* self) {
    for (;;) SwitchToFiber(static_cast<BarePair*>(self)->main_);
  }
  void* main_ = nullptr;
  void* partner_ = nullptr;
};
#else
namespace fc = boost::context::detail;
class BarePair {
 public:
  BarePair() : stack_(256 * 1024), partner_(fc::make_fcontext(stack_.data() + stack_.size(), stack_.size(), &partner)) {}
  void switch_pair() { partner_ = fc::jump_fcontext(partner_, nullptr).fctx; }

 private:
  static void partner(fc::transfer_t t) {
    for (;;) t = fc::jump_fcontext(t.fctx, nullptr);
  }
  std::vector<char> stack_;
  fc::fcontext_t partner_;
};
#endif

// A->B->A against a bare fiber pair, in alternating batches of kBatch each, so that a busy
// moment of the machine slows both alike and the ratio stays the code's.
void BM_GuestThreadSwitchThereAndBack(benchmark::State& state) {
  set_up_two_threads();
  BarePair pair;
  using Clock = std::chrono::steady_clock;
  constexpr int kBatch = 1000;
  double guest_s = 0, bare_s = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int i = 0; i < kBatch; ++i) sys(&g_main, 43, 5);  // A rotates to B, B rotates back to A
    const auto t1 = Clock::now();
    for (int i = 0; i < kBatch; ++i) pair.switch_pair();
    const auto t2 = Clock::now();
    const double guest = std::chrono::duration<double>(t1 - t0).count();
    guest_s += guest;
    bare_s += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(guest);
  }
  const double switches = static_cast<double>(state.iterations()) * kBatch;
  state.counters["guest_ns"] = guest_s * 1e9 / switches;
  state.counters["bare_pair_ns"] = bare_s * 1e9 / switches;
  state.counters["ratio_to_bare"] = bare_s > 0 ? guest_s / bare_s : 0;
  // The deadline watch's lead at the end: every system call in it reads the clock.
  state.counters["lead_us"] = static_cast<double>(gm3::host_deadline_lead_us());
  state.SetItemsProcessed(state.iterations() * kBatch);
}
BENCHMARK(BM_GuestThreadSwitchThereAndBack)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The same switch with 30 more threads in the table, as a game has.
void BM_GuestThreadSwitchAmongManyThreads(benchmark::State& state) {
  set_up_two_threads(static_cast<int>(state.range(0)));
  for (auto _ : state) sys(&g_main, 43, 5);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GuestThreadSwitchAmongManyThreads)->Arg(30);

void BM_BareFiberSwitchPair(benchmark::State& state) {
  BarePair pair;
  for (auto _ : state) pair.switch_pair();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareFiberSwitchPair);

// A rotation that finds no other thread of the caller's priority: the rotation's own work
// without the switch.
void BM_RotationWithoutSwitch(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::kernel_tables_init();
  g_main.clear();
  g_main.thread_id = 1;
  gm3::init_main_thread(&g_main);
  for (auto _ : state) sys(&g_main, 43, 0);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_RotationWithoutSwitch);

void BM_SyscallRoundTrip(benchmark::State& state) {
  set_up_two_threads();
  for (auto _ : state) benchmark::DoNotOptimize(sys(&g_main, 47));  // GetThreadId
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SyscallRoundTrip);

}  // namespace

BENCHMARK_MAIN();
