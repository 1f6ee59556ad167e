// The EE kernel's hot paths: a guest thread switch (A to B and back) measured against a bare
// Boost.Context switch pair in the same run, and a system-call round trip.
#include <benchmark/benchmark.h>

#include <boost/context/detail/fcontext.hpp>
#include <chrono>
#include <cstdlib>
#include <vector>

#include "runtime/core/dispatcher.h"
#include "runtime/core/kernel.h"
#include "runtime/core/memory.h"

namespace {

namespace fc = boost::context::detail;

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

void set_up_two_threads() {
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
}

// A bare fcontext ping-pong: the floor under any fiber switch.
void bare_partner(fc::transfer_t t) {
  for (;;) t = fc::jump_fcontext(t.fctx, nullptr);
}

double bare_switch_pair_ns(int rounds) {
  std::vector<char> stack(256 * 1024);
  fc::fcontext_t partner = fc::make_fcontext(stack.data() + stack.size(), stack.size(), &bare_partner);
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < rounds; ++i) partner = fc::jump_fcontext(partner, nullptr).fctx;
  const auto end = std::chrono::steady_clock::now();
  return std::chrono::duration<double, std::nano>(end - begin).count() / rounds;
}

void BM_GuestThreadSwitchThereAndBack(benchmark::State& state) {
  set_up_two_threads();
  const auto begin = std::chrono::steady_clock::now();
  for (auto _ : state) sys(&g_main, 43, 5);  // A rotates to B, B rotates back to A
  const auto end = std::chrono::steady_clock::now();
  const double guest = std::chrono::duration<double, std::nano>(end - begin).count() / state.iterations();
  const double bare = bare_switch_pair_ns(1000000);
  state.counters["bare_pair_ns"] = bare;
  state.counters["ratio_to_bare"] = guest / bare;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_GuestThreadSwitchThereAndBack);

void BM_BareBoostContextSwitchPair(benchmark::State& state) {
  std::vector<char> stack(256 * 1024);
  fc::fcontext_t partner = fc::make_fcontext(stack.data() + stack.size(), stack.size(), &bare_partner);
  for (auto _ : state) partner = fc::jump_fcontext(partner, nullptr).fctx;
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BareBoostContextSwitchPair);

void BM_SyscallRoundTrip(benchmark::State& state) {
  set_up_two_threads();
  for (auto _ : state) benchmark::DoNotOptimize(sys(&g_main, 47));  // GetThreadId
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SyscallRoundTrip);

}  // namespace

BENCHMARK_MAIN();
