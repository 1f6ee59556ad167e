// The group route search over the shapes scenes are built of (tests/support/route_grids.h):
// grids and ladders of groups with equal legs, between their ends and between the pair of
// groups that takes the most steps, and a damaged graph whose search reaches the step bound
// (13 groups that all neighbour each other at no cost). Each reports its steps (neighbour
// entries examined) and the time a step takes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "game/ai_framework/navigation.h"
#include "game/functions.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "tests/support/route_grids.h"

namespace {

constexpr int32_t kBank = 12;
constexpr uint32_t kStack = 0x01F00000;
const gm3::test::RouteGridLayout kAt{kBank,      0x00500000, 0x00500400, 0x00510000, 0x00800000,
                                     0x00900000, 0x00B10000, 0x00C00000, 0x00591000, 0x00591010};

gm3::Ctx fresh_ctx() {
  gm3::Ctx ctx;
  ctx.clear();
  ctx.set_sp(kStack);
  return ctx;
}

float search(gm3::Ctx* ctx, uint32_t start, uint32_t target) {
  gm3::call_game_args(ctx, gm3::game::ssAI_GrpRouteSearch, kAt.start_point, kAt.target_point,
                      static_cast<int32_t>(100 + start), static_cast<int32_t>(100 + target), kBank);
  return ctx->f(0);
}

// The steps of one search, and its time a step (the clock's, over every iteration).
void report(benchmark::State& state, uint64_t steps, double seconds) {
  state.counters["steps"] = static_cast<double>(steps);
  state.counters["ns_per_step"] =
      seconds * 1e9 / (static_cast<double>(steps) * static_cast<double>(state.iterations()));
}

double run(benchmark::State& state, uint32_t start, uint32_t target) {
  gm3::Ctx ctx = fresh_ctx();
  double seconds = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(search(&ctx, start, target));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  }
  return seconds;
}

void BM_RouteGrid(benchmark::State& state) {
  const auto rows = static_cast<uint32_t>(state.range(0)), columns = static_cast<uint32_t>(state.range(1));
  const auto start = static_cast<uint32_t>(state.range(2)), target = static_cast<uint32_t>(state.range(3));
  gm3::guest_memory_init();
  gm3::test::build_route_grid(kAt, rows, columns, 100, start, target);
  const double seconds = run(state, start, target);
  if (gm3::game::route_search_steps() > gm3::game::route_search_step_bound())
    state.SkipWithError("the search was abandoned");
  report(state, gm3::game::route_search_steps(), seconds);
}
BENCHMARK(BM_RouteGrid)
    ->ArgNames({"rows", "columns", "from", "to"})
    ->Args({10, 10, 0, 99})
    ->Args({10, 10, 84, 8})
    ->Args({3, 30, 0, 89})
    ->Args({3, 30, 40, 59})
    ->Args({2, 150, 0, 299})
    ->Args({2, 150, 37, 149})
    ->Unit(benchmark::kMillisecond);

// Every group of 13 neighbours every other, every leg 0: its search walks every simple path
// (about 10^9 steps), cut at the bound.
void BM_RouteSearchToItsBound(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  gm3::test::build_route_grid(kAt, 1, 13, 100, 0, 12);
  constexpr uint32_t kGroups = 13;
  for (uint32_t g = 0; g < kGroups; ++g) {
    const uint32_t rec = kAt.groups + gm3::game::pole_group::kBytes * g, list = kAt.lists + 32 * g;
    uint32_t n = 0;
    for (uint32_t k = 0; k < kGroups; ++k)
      if (k != g) gm3::mem_write16(list + 2 * n++, static_cast<uint16_t>(k));
    gm3::mem_write32(rec + gm3::game::pole_group::kNeighbours, list);
    gm3::mem_write8(rec + gm3::game::pole_group::kNeighbourCount, static_cast<uint8_t>(n));
    gm3::mem_write32(rec + gm3::game::pole_group::kLinkDistances, 0x00B20000);  // zeros
  }
  gm3::mem_write32(kAt.pole_table + gm3::game::pole_table::kPoleCount, 0);
  report(state, gm3::game::route_search_steps(), run(state, 0, 12));
}
BENCHMARK(BM_RouteSearchToItsBound)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
