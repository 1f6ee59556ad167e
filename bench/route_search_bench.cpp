// The group route search over the shapes scenes are built of (tests/support/route_grids.h):
// grids and ladders of groups with equal legs, between their ends and between the pair of
// groups that takes the most steps, their poles the gates of the two ends or a gate on every
// border (and 16,000 ordinary poles ahead of them); damaged graphs whose search runs to the end
// of the frame's work share; and the walks over a bank's poles, groups and portals. Each reports
// its steps or records, the time a step takes, the time of one call and the units it took from
// the share against that time (at or above 1 when its costs a step are measured right).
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
#include "runtime/core/work_share.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/scene_shapes.h"
#include "game/triggers/trigger_state.h"
#include "tests/support/route_grids.h"
#include "bench/scattered_walks.h"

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

// The steps and lookups of one search, its time a step, its time (the clock's, over every
// iteration) and the units it took from the frame's work share against its time: at or above 1
// when the search's costs a step are measured right.
void report(benchmark::State& state, double seconds, uint64_t units) {
  const uint64_t steps = gm3::game::route_search_steps();
  const double runs = static_cast<double>(state.iterations());
  state.counters["steps"] = static_cast<double>(steps);
  state.counters["poles"] = static_cast<double>(gm3::game::route_search_pole_records());
  state.counters["positions"] = static_cast<double>(gm3::game::route_search_list_positions());
  state.counters["ns_per_step"] = seconds * 1e9 / (static_cast<double>(steps) * runs);
  state.counters["ms_per_search"] = seconds * 1e3 / runs;
  state.counters["units_per_ns"] = static_cast<double>(units) / (seconds * 1e9);
}

// Runs the search once an iteration, each in a fresh frame's share; the seconds and the units
// taken over all of them.
double run(benchmark::State& state, uint32_t start, uint32_t target, uint64_t& units) {
  gm3::Ctx ctx = fresh_ctx();
  double seconds = 0;
  units = 0;
  for (auto _ : state) {
    gm3::work_share_open();
    const auto t0 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(search(&ctx, start, target));
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    units += gm3::kWorkShareUnits - gm3::work_share_left();
  }
  return seconds;
}

void BM_RouteGrid(benchmark::State& state) {
  const auto rows = static_cast<uint32_t>(state.range(0)), columns = static_cast<uint32_t>(state.range(1));
  const auto start = static_cast<uint32_t>(state.range(2)), target = static_cast<uint32_t>(state.range(3));
  gm3::guest_memory_init();
  gm3::test::RouteGridLayout at = kAt;
  at.poles = 0x01000000;  // room for 16,000 ordinary poles ahead of the gates
  gm3::test::build_route_grid(at, rows, columns, 100, start, target, state.range(4) != 0,
                              static_cast<uint32_t>(state.range(5)));
  uint64_t units = 0;
  const double seconds = run(state, start, target, units);
  if (gm3::work_share_spent()) state.SkipWithError("the search was cut");
  report(state, seconds, units);
}
BENCHMARK(BM_RouteGrid)
    ->ArgNames({"rows", "columns", "from", "to", "every_gate", "ordinary"})
    ->ArgsProduct({{10}, {10}, {0}, {99}, {0, 1}, {0}})
    ->ArgsProduct({{10}, {10}, {84}, {8}, {0, 1}, {0}})
    ->ArgsProduct({{3}, {30}, {0}, {89}, {0, 1}, {0}})
    ->ArgsProduct({{3}, {30}, {40}, {59}, {0, 1}, {0}})
    ->ArgsProduct({{3}, {30}, {40}, {59}, {1}, {16000}})
    ->ArgsProduct({{2}, {150}, {0}, {299}, {0, 1}, {0}})
    ->ArgsProduct({{2}, {150}, {37}, {149}, {0, 1}, {0}})
    ->Unit(benchmark::kMillisecond);

// Damaged graphs whose search has no end in any time, each cut where the frame's share is spent
// (a search of a second or so):
//   kind 0: 13 groups that all neighbour each other, every leg 0, no poles: plain steps;
//   kind 1: the same among 32,768 poles, each a gate of the target's group paired with itself
//           (found once, in the search's gate table);
//   kind 2: the same with lists of 255 entries, 243 of them naming the next group, the rest the
//           others: every look for the group a route enters from reads past the 243;
//   kind 3: 12 groups, every leg 0, no poles, the lists of groups 0 to 10 of 255 entries, the
//           group before, the next group 4 times, then the target: nearly every step goes into
//           the target, its two legs through gates.
void BM_RouteSearchToTheShare(benchmark::State& state) {
  namespace pg = gm3::game::pole_group;
  namespace pl = gm3::game::pole;
  const int64_t kind = state.range(0);
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  const uint32_t groups = kind == 3 ? 12 : 13;
  gm3::test::build_route_grid(kAt, 1, groups, 100, 0, groups - 1);
  for (uint32_t g = 0; g < groups; ++g) {
    const uint32_t rec = kAt.groups + pg::kBytes * g, list = kAt.lists + 512 * g;
    uint32_t n = 0;
    if (kind == 3) {
      if (g + 1 < groups) {
        if (g > 0) gm3::mem_write16(list + 2 * n++, static_cast<uint16_t>(g - 1));
        for (int k = 0; k < 4; ++k) gm3::mem_write16(list + 2 * n++, static_cast<uint16_t>(g + 1));
        while (n < 255) gm3::mem_write16(list + 2 * n++, static_cast<uint16_t>(groups - 1));
      }
    } else {
      if (kind == 2)
        while (n < 243) gm3::mem_write16(list + 2 * n++, static_cast<uint16_t>((g + 1) % groups));
      for (uint32_t k = 0; k < groups; ++k)
        if (k != g) gm3::mem_write16(list + 2 * n++, static_cast<uint16_t>(k));
    }
    gm3::mem_write32(rec + pg::kNeighbours, list);
    gm3::mem_write8(rec + pg::kNeighbourCount, static_cast<uint8_t>(n));
    gm3::mem_write32(rec + pg::kLinkDistances, 0x00B20000);  // zeros
  }
  const uint32_t poles = kind == 1 ? 32768 : 0;
  for (uint32_t id = 0; id < poles; ++id) {
    const uint32_t p = kAt.poles + pl::kBytes * id;
    gm3::mem_write16(p + pl::kPairId, static_cast<uint16_t>(id));
    gm3::mem_write16(p + pl::kGroupId, static_cast<uint16_t>(100 + groups - 1));
    gm3::mem_write8(p + pl::kFlags, pl::kGroupLink);
  }
  gm3::mem_write32(kAt.pole_table + gm3::game::pole_table::kPoleCount, poles);
  uint64_t units = 0;
  const double seconds = run(state, 0, groups - 1, units);
  report(state, seconds, units);
}
BENCHMARK(BM_RouteSearchToTheShare)->ArgName("kind")->DenseRange(0, 3)->Iterations(1)->Unit(benchmark::kSecond);

// The walks over a bank's poles, groups and portals, each over its worst shape, with the units
// they took against their time:
//   kind 0: a gate lookup (ssAI_GetGLinkPolID) among 32,768 gates none of them towards the group;
//   kind 1: the route search's gate table over the same poles;
//   kind 2: the conversion of 32,768 poles into world space (ssAI_TransAllPoleData);
//   kind 3: ssAI_IsNextGroup over 65,536 groups of id a, each naming one list of 255 entries;
//   kind 4: ssAI_SceneInit over a portal list of 100,000 entries naming one portal;
//   kind 5: the reset of 500,000 groups (ssAI_GRS_InitParam);
//   kind 6: 1,000,000 pushes at the front of the route deque, as the search's route is put there.
void BM_PoleWalks(benchmark::State& state) {
  namespace pg = gm3::game::pole_group;
  namespace pl = gm3::game::pole;
  const int64_t kind = state.range(0);
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  gm3::test::build_route_grid(kAt, 1, 2, 100, 0, 1);
  constexpr uint32_t kPoles = 32768, kGroups = 65536, kPortals = 100000;
  for (uint32_t id = 0; id < kPoles; ++id) {
    const uint32_t p = kAt.poles + pl::kBytes * id;
    gm3::mem_write16(p + pl::kPairId, static_cast<uint16_t>(id));
    gm3::mem_write16(p + pl::kGroupId, 101);
    gm3::mem_write8(p + pl::kFlags, pl::kGroupLink);
  }
  gm3::mem_write32(kAt.pole_table + gm3::game::pole_table::kPoleCount, kPoles);
  // Model parts for the conversions: every pole and the portal on part 0.
  constexpr uint32_t kParts = 0x01400000, kPortal = 0x01500000, kList = 0x01600000;
  gm3::game::pModelPartsHeader.set(kBank, kParts);
  gm3::mem_write16(kParts + gm3::game::model_parts::kPartCount, 1);
  const uint32_t part = gm3::game::model_parts::record(kParts, 0);
  gm3::mem_write32(part + gm3::game::model_part::kParentMatrix, part + gm3::game::model_part::kWorldMatrix);
  for (uint32_t k = 0; k < 4; ++k)
    gm3::mem_write_f32(part + gm3::game::model_part::kWorldMatrix + 20 * k, 1.0f);
  const uint32_t row = gm3::game::bank_info::row(kBank);
  gm3::mem_write32(row + gm3::game::bank_info::kState, 1);
  gm3::mem_write32(row + gm3::game::bank_info::kRows, 1);
  gm3::mem_write32(row + gm3::game::bank_info::kKind, 1);
  if (kind == 3) {
    gm3::mem_write32(kAt.pole_table + gm3::game::pole_table::kGroupCount, kGroups + 1);
    for (uint32_t k = 0; k < 255; ++k) gm3::mem_write16(kAt.lists + 2 * k, 0);
    for (uint32_t g = 0; g < kGroups; ++g) {
      const uint32_t rec = kAt.groups + pg::kBytes * g;
      gm3::mem_write32(rec + pg::kNeighbours, kAt.lists);
      gm3::mem_write8(rec + pg::kNeighbourCount, 255);
      gm3::mem_write16(rec + pg::kGroupId, 5);
    }
  }
  gm3::mem_write16(kPortal + gm3::game::group_portal::kPartNo, 0);
  for (uint32_t i = 0; i < kPortals; ++i) gm3::mem_write32(kList + 4 * i, kPortal);
  gm3::mem_write32(kList + 4 * kPortals, 0);
  gm3::mem_write32(kAt.data_table + gm3::game::bank_table::kGroupPortals, kind == 4 ? kList : 0x01700000);
  if (kind >= 5) gm3::mem_write32(kAt.pole_table + gm3::game::pole_table::kGroupCount, 500000);
  const uint64_t records[] = {kPoles, kPoles, kPoles, uint64_t{kGroups} * 256, kPortals, 500000, 1000000};
  gm3::Ctx ctx = fresh_ctx();
  double seconds = 0;
  uint64_t units = 0;
  for (auto _ : state) {
    gm3::work_share_open();
    const auto t0 = std::chrono::steady_clock::now();
    switch (kind) {
      case 0: gm3::call_game_args(&ctx, gm3::game::ssAI_GetGLinkPolID, 101, 102, kBank); break;
      case 1:
        gm3::game::open_gate_table(kBank);
        gm3::game::close_gate_table();
        break;
      case 2: gm3::call_game_args(&ctx, gm3::game::ssAI_TransAllPoleData, kBank); break;
      case 3: gm3::call_game_args(&ctx, gm3::game::ssAI_IsNextGroup, 5, 6, kBank); break;
      case 4: gm3::call_game_args(&ctx, gm3::game::ssAI_SceneInit, kBank); break;
      case 5: gm3::call_game_args(&ctx, gm3::game::ssAI_GRS_InitParam, kBank); break;
      default:
        for (uint32_t k = 0; k < 1000000; ++k) gm3::call_game_args(&ctx, gm3::game::ssAI_GRS_PushFront, 7, kBank);
        break;
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    units += gm3::kWorkShareUnits - gm3::work_share_left();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["ns_per_record"] = seconds * 1e9 / (static_cast<double>(records[kind]) * runs);
  state.counters["units_per_ns"] = static_cast<double>(units) / (seconds * 1e9);
}
BENCHMARK(BM_PoleWalks)->ArgName("kind")->DenseRange(0, 6)->Unit(benchmark::kMillisecond);

// The same walks over 18 MiB of records (from 6 MiB up to the game's globals), with the units
// they took against their time, so that the time of a walk the share cuts is its share over
// that ratio:
//   kind 0: ssAI_IsNextGroup over 943,718 group records, each of id a naming one list of 255
//           entries;
//   kind 1: ssAI_SceneInit over a portal list of 4.7 million words naming one portal.
void BM_PoleWalksToTheShare(benchmark::State& state) {
  namespace pg = gm3::game::pole_group;
  const int64_t kind = state.range(0);
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  gm3::test::build_route_grid(kAt, 1, 2, 100, 0, 1);
  constexpr uint32_t kFrom = 0x00600000, kList = 0x00580000, kParts = 0x00560000, kPortal = 0x00590000;
  constexpr uint32_t kTo = 0x01800000;
  const uint32_t records = (kTo - kFrom) / (kind == 0 ? pg::kBytes : 4);
  if (kind == 0) {
    gm3::mem_write32(kAt.pole_table + gm3::game::pole_table::kGroups, kFrom);
    gm3::mem_write32(kAt.pole_table + gm3::game::pole_table::kGroupCount, records);
    for (uint32_t k = 0; k < 255; ++k) gm3::mem_write16(kList + 2 * k, 0);
    for (uint32_t g = 0; g < records; ++g) {
      const uint32_t rec = kFrom + pg::kBytes * g;
      gm3::mem_write32(rec + pg::kNeighbours, kList);
      gm3::mem_write8(rec + pg::kNeighbourCount, 255);
      gm3::mem_write16(rec + pg::kGroupId, 5);
    }
  } else {
    gm3::game::pModelPartsHeader.set(kBank, kParts);
    gm3::mem_write16(kParts + gm3::game::model_parts::kPartCount, 1);
    const uint32_t part = gm3::game::model_parts::record(kParts, 0);
    gm3::mem_write32(part + gm3::game::model_part::kParentMatrix, part + gm3::game::model_part::kWorldMatrix);
    const uint32_t row = gm3::game::bank_info::row(kBank);
    gm3::mem_write32(row + gm3::game::bank_info::kState, 1);
    gm3::mem_write32(row + gm3::game::bank_info::kRows, 1);
    gm3::mem_write32(row + gm3::game::bank_info::kKind, 1);
    gm3::mem_write32(kAt.pole_table + gm3::game::pole_table::kPoleCount, 0);
    for (uint32_t i = 0; i + 1 < records; ++i) gm3::mem_write32(kFrom + 4 * i, kPortal);
    gm3::mem_write32(kFrom + 4 * (records - 1), 0);
    gm3::mem_write32(kAt.data_table + gm3::game::bank_table::kGroupPortals, kFrom);
  }
  gm3::Ctx ctx = fresh_ctx();
  double seconds = 0;
  uint64_t units = 0;
  for (auto _ : state) {
    gm3::work_share_open();
    const auto t0 = std::chrono::steady_clock::now();
    if (kind == 0) gm3::call_game_args(&ctx, gm3::game::ssAI_IsNextGroup, 5, 6, kBank);
    else gm3::call_game_args(&ctx, gm3::game::ssAI_SceneInit, kBank);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    units += gm3::kWorkShareUnits - gm3::work_share_left();
  }
  state.counters["ms_per_call"] = seconds * 1e3 / static_cast<double>(state.iterations());
  state.counters["units_per_ns"] = static_cast<double>(units) / (seconds * 1e9);
}
BENCHMARK(BM_PoleWalksToTheShare)->ArgName("kind")->DenseRange(0, 1)->Iterations(1)->Unit(benchmark::kMillisecond);

// A search from one end to the other of a corridor of 30,000 groups (a grid of one row), the
// caches emptied before each search: each group's two entries examined, the one ahead crossed,
// then the route pushed back from the target. The groups' neighbour lists and crossing matrices
//   kind 0: each in a cell of its own scattered over memory (every group's list and matrix a miss);
//   kind 1: the lists so, the matrix one for all;
//   kind 2: the matrices so, the lists one after another as the grid lays them;
//   kind 3: neither (the lists one after another, one matrix).
// Reports the time a group takes and the units taken against the time.
void BM_RouteCorridorScattered(benchmark::State& state) {
  namespace pg = gm3::game::pole_group;
  const int64_t kind = state.range(0);
  constexpr uint32_t kGroups = 30000;
  const gm3::test::RouteGridLayout at{kBank,      0x00100000, 0x00100400, 0x00110000, 0x00200000,
                                      0x00300000, 0x00350000, 0x00360000, 0x00380000, 0x00380010};
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  gm3::test::build_route_grid(at, 1, kGroups, 100, 0, kGroups - 1);
  const std::vector<uint32_t> cells = gm3::bench::scattered(2 * kGroups, 128);
  for (uint32_t g = 0; g < kGroups; ++g) {
    const uint32_t rec = at.groups + pg::kBytes * g;
    const uint32_t count = gm3::mem_read8(rec + pg::kNeighbourCount);
    if (kind == 0 || kind == 1) {
      for (uint32_t k = 0; k < count; ++k)
        gm3::mem_write16(cells[2 * g] + 2 * k, gm3::mem_read16(gm3::mem_read32(rec + pg::kNeighbours) + 2 * k));
      gm3::mem_write32(rec + pg::kNeighbours, cells[2 * g]);
    }
    if (kind == 0 || kind == 2) {
      for (uint32_t k = 0; k < count * count; ++k) gm3::mem_write_f32(cells[2 * g + 1] + 4 * k, 1.0f);
      gm3::mem_write32(rec + pg::kLinkDistances, cells[2 * g + 1]);
    }
  }
  gm3::bench::measure_walk(state, kGroups, kStack, [&](gm3::Ctx* ctx) {
    gm3::call_game_args(ctx, gm3::game::ssAI_GrpRouteSearch, at.start_point, at.target_point, 100,
                        100 + kGroups - 1, kBank);
  });
  if (gm3::work_share_spent()) state.SkipWithError("the search was cut");
}
BENCHMARK(BM_RouteCorridorScattered)->ArgName("kind")->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
