// The group route search over the shapes scenes are built of (tests/support/route_grids.h):
// grids and ladders of groups with equal legs, between their ends and between the pair of
// groups that takes the most steps, their poles the gates of the two ends or a gate on every
// border; and damaged graphs whose search reaches a bound (13 groups that all neighbour each
// other at no cost: among no poles, among 32,768 poles none of them the target's gate, or with
// lists of 255 entries). Each reports its steps (neighbour entries examined), the pole records
// and list positions its lookups walked, the time a step takes and the time of one search.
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

// The steps and lookups of one search, its time a step and its time (the clock's, over every
// iteration).
void report(benchmark::State& state, double seconds) {
  const uint64_t steps = gm3::game::route_search_steps();
  const double runs = static_cast<double>(state.iterations());
  state.counters["steps"] = static_cast<double>(steps);
  state.counters["lookups"] = static_cast<double>(gm3::game::route_search_lookups());
  state.counters["poles"] = static_cast<double>(gm3::game::route_search_pole_records());
  state.counters["positions"] = static_cast<double>(gm3::game::route_search_list_positions());
  state.counters["ns_per_step"] = seconds * 1e9 / (static_cast<double>(steps) * runs);
  state.counters["ms_per_search"] = seconds * 1e3 / runs;
}
void skip_if_abandoned(benchmark::State& state) {
  if (gm3::game::route_search_steps() > gm3::game::route_search_step_bound() ||
      gm3::game::route_search_lookups() > gm3::game::route_search_lookup_bound())
    state.SkipWithError("the search was abandoned");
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
  gm3::test::build_route_grid(kAt, rows, columns, 100, start, target, state.range(4) != 0);
  const double seconds = run(state, start, target);
  skip_if_abandoned(state);
  report(state, seconds);
}
BENCHMARK(BM_RouteGrid)
    ->ArgNames({"rows", "columns", "from", "to", "every_gate"})
    ->ArgsProduct({{10}, {10}, {0}, {99}, {0, 1}})
    ->ArgsProduct({{10}, {10}, {84}, {8}, {0, 1}})
    ->ArgsProduct({{3}, {30}, {0}, {89}, {0, 1}})
    ->ArgsProduct({{3}, {30}, {40}, {59}, {0, 1}})
    ->ArgsProduct({{2}, {150}, {0}, {299}, {0, 1}})
    ->ArgsProduct({{2}, {150}, {37}, {149}, {0, 1}})
    ->Unit(benchmark::kMillisecond);

// Every group of 13 neighbours every other, every leg 0: its search walks every simple path
// (about 10^9 steps), cut at a bound. Damaged as a bank can be:
//   kind 0: no poles: the step bound cuts it;
//   kind 1: 32,768 poles, each a gate of the target's group paired with itself, so that every
//           lookup of the target's gate walks them all, reading each one's pair;
//   kind 2: each group's list of 255 entries, 243 of them naming the next group, the rest the
//           others: every lookup of the group a route enters from reads past the 243.
void BM_RouteSearchToItsBound(benchmark::State& state) {
  namespace pg = gm3::game::pole_group;
  namespace pl = gm3::game::pole;
  const int64_t kind = state.range(0);
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  gm3::test::build_route_grid(kAt, 1, 13, 100, 0, 12);
  constexpr uint32_t kGroups = 13;
  for (uint32_t g = 0; g < kGroups; ++g) {
    const uint32_t rec = kAt.groups + pg::kBytes * g, list = kAt.lists + 512 * g;
    uint32_t n = 0;
    if (kind == 2)
      while (n < 243) gm3::mem_write16(list + 2 * n++, static_cast<uint16_t>((g + 1) % kGroups));
    for (uint32_t k = 0; k < kGroups; ++k)
      if (k != g) gm3::mem_write16(list + 2 * n++, static_cast<uint16_t>(k));
    gm3::mem_write32(rec + pg::kNeighbours, list);
    gm3::mem_write8(rec + pg::kNeighbourCount, static_cast<uint8_t>(n));
    gm3::mem_write32(rec + pg::kLinkDistances, 0x00B20000);  // zeros
  }
  const uint32_t poles = kind == 1 ? 32768 : 0;
  for (uint32_t id = 0; id < poles; ++id) {
    const uint32_t p = kAt.poles + pl::kBytes * id;
    gm3::mem_write16(p + pl::kPairId, static_cast<uint16_t>(id));
    gm3::mem_write16(p + pl::kGroupId, 112);
    gm3::mem_write8(p + pl::kFlags, pl::kGroupLink);
  }
  gm3::mem_write32(kAt.pole_table + gm3::game::pole_table::kPoleCount, poles);
  report(state, run(state, 0, 12));
}
BENCHMARK(BM_RouteSearchToItsBound)->ArgName("kind")->DenseRange(0, 2)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
