// The trigger engine's walks on their dearest shapes, the caches emptied before each run.
//
// A detector's shape search: a bank's list of 100,000 words, each naming a
// shape record of its own scattered over memory, none of the part asked for, so that the box test
// of part 0 reads every word and every shape's part, each shape a miss of the caches (emptied
// before each run). A step is a word of the list; ns_a_step is what the search's take a word
// must pay for, units_per_ns at or above 1 when it does (so for each bench below).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdint>
#include <chrono>
#include <cstdlib>
#include <random>
#include <vector>

#include "bench/scattered_walks.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "game/triggers/scene_shapes.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace {

namespace g = gm3::game;

void BM_DetectorShapeSearchScattered(benchmark::State& state) {
  gm3::guest_memory_init();
  constexpr uint32_t kBank = 10, kParts = 0x00300000, kTable = 0x00310000, kList = 0x00400000;
  constexpr uint32_t kWords = 100000, kStride = 64, kStack = 0x01F00000;
  g::pModelPartsHeader.set(kBank, kParts);
  gm3::mem_write16(kParts + g::model_parts::kPartCount, 1);
  g::All_table_TBL.set(kBank, kTable);
  gm3::mem_write32(kTable + g::bank_table::kDetectorShapes, kList);
  const std::vector<uint32_t> shapes = gm3::bench::scattered(kWords, kStride);
  for (uint32_t i = 0; i < kWords; ++i) {
    gm3::mem_write16(shapes[i] + g::detector_shape::kPartNo, 99);
    gm3::mem_write32(kList + 4 * i, shapes[i]);
  }
  gm3::mem_write32(kList + 4 * kWords, 0);
  gm3::bench::measure_walk(state, kWords, kStack, [](gm3::Ctx* ctx) {
    gm3::call_game_args(ctx, g::CheckAxisAlignedBounds, kBank, 0, 0);
    if (ctx->v0() != 0) std::abort();
  });
}
BENCHMARK(BM_DetectorShapeSearchScattered)->UseManualTime()->Unit(benchmark::kMillisecond);

// A detector's conditions: 200 groups, each one condition of the enable type whose 255 items each
// name a switched-off part of a table of 16,384 (14.7 MiB) in a shuffled order, none holding, then
// the group's end. A step is an item: read, its part found and its switch looked at.
void BM_ConditionItemsScattered(benchmark::State& state) {
  gm3::guest_memory_init();
  constexpr uint32_t kBank = 10, kParts = 0x00400000, kSection = 0x01300000, kDet = 0x01380000;
  constexpr uint32_t kPartCount = 16384, kGroups = 200, kItems = 255, kStack = 0x01F00000;
  g::pModelPartsHeader.set(kBank, kParts);
  gm3::mem_write16(kParts + g::model_parts::kPartCount, static_cast<uint16_t>(kPartCount));
  for (uint32_t n = 0; n < kPartCount; ++n)
    gm3::mem_write32(g::model_parts::record(kParts, n) + g::model_part::kFlags, g::model_part::kOffBit);
  g::DetData.set(kBank, kSection);
  gm3::mem_write8(kDet + g::detector_work::kNumConds, 1);
  gm3::mem_write32(kDet + g::detector_work::kCondOffset, 0);
  std::mt19937 rng(12345);
  uint32_t at = kSection + 1;
  const auto byte = [&at](uint32_t b) { gm3::mem_write8(at++, static_cast<uint8_t>(b)); };
  for (uint32_t group = 0; group < kGroups; ++group) {
    for (uint32_t b : {2u, 0u, 1u, kItems}) byte(b);
    for (uint32_t i = 0; i < kItems; ++i) {
      const uint32_t part = rng() % kPartCount;
      byte(part & 0xFF);
      byte(part >> 8);
    }
    byte(253);
  }
  byte(254);
  gm3::bench::measure_walk(state, uint64_t{kGroups} * kItems, kStack, [](gm3::Ctx* ctx) {
    gm3::call_game_args(ctx, g::ssTrigCheckConditions, kDet, kBank);
    if (ctx->v0() != 0) std::abort();
  });
}
BENCHMARK(BM_ConditionItemsScattered)->UseManualTime()->Unit(benchmark::kMillisecond);

// 1,000 actors' lists whose cursors stand past the game's memory, each at a place of its own drawn
// afresh for each run, run in turn: each run ends at once and says where in a line of a log file
// of its own. A step is a list.
void BM_ListsRunOutSaid(benchmark::State& state) {
  gm3::guest_memory_init();
  char path[] = "/tmp/gm3_lists_run_out_XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) std::abort();
  close(fd);
  gm3::log_set_file_for_tests(path);
  constexpr uint32_t kBank = 10, kSection = 0x00400000, kStates = 0x00500000, kLists = 1000;
  g::ActData.set(kBank, kSection);
  std::mt19937 rng(12345);
  gm3::Ctx ctx;
  double seconds = 0;
  uint64_t units = 0;
  for (auto _ : state) {
    state.PauseTiming();
    for (uint32_t i = 0; i < kLists; ++i) {
      const uint32_t s = kStates + g::act_cmd_state::kBytes * i;
      gm3::mem_write32(s + g::act_cmd_state::kCursor, 0x02000000u + rng() % 0x0D000000u);
      gm3::mem_write8(s + g::act_cmd_state::kBlockDepth, 0);
      gm3::mem_write32(s + g::act_cmd_state::kWaitCell, 0xFFFFFFFFu);
    }
    gm3::bench::flush_caches();
    ctx.clear();
    ctx.set_sp(0x01F00000);
    state.ResumeTiming();
    gm3::work_share_open(gm3::kWorkShareUnits);
    const auto t0 = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < kLists; ++i)
      gm3::call_game_args(&ctx, g::ssTrigExecuteActCmd, kStates + g::act_cmd_state::kBytes * i, kBank);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    seconds += s;
    units += gm3::kWorkShareUnits - gm3::work_share_left();
    state.SetIterationTime(s);
  }
  gm3::log_set_file_for_tests("/dev/null");
  unlink(path);
  const double runs = static_cast<double>(state.iterations());
  state.counters["ns_a_step"] = seconds * 1e9 / (kLists * runs);
  state.counters["units_per_ns"] = static_cast<double>(units) / (seconds * 1e9);
}
BENCHMARK(BM_ListsRunOutSaid)->UseManualTime()->Unit(benchmark::kMillisecond);

// A character's portal checks over its room's list of 100,000 words, each naming a record of its
// own scattered over memory: range 0, scene portals of no room key; 1, group portals on parts
// switched off of a table of 3,000. A step is a word: read and its record looked at, none tested.
void BM_PortalWordsScattered(benchmark::State& state) {
  gm3::guest_memory_init();
  const bool groups = state.range(0) != 0;
  constexpr uint32_t kBank = 10, kParts = 0x00100000, kTable = 0x00400000, kList = 0x00410000;
  constexpr uint32_t kWords = 100000, kStride = 256, kPartCount = 3000, kStack = 0x01F00000;
  g::pModelPartsHeader.set(kBank, kParts);
  gm3::mem_write16(kParts + g::model_parts::kPartCount, static_cast<uint16_t>(kPartCount));
  for (uint32_t n = 0; n < kPartCount; ++n)
    gm3::mem_write32(g::model_parts::record(kParts, n) + g::model_part::kFlags, g::model_part::kOffBit);
  g::All_table_TBL.set(kBank, kTable);
  gm3::mem_write32(kTable + (groups ? g::bank_table::kGroupPortals : g::bank_table::kDetectorShapes), kList);
  gm3::mem_write16(g::character::record(0) + g::character::kSceneNo, kBank);
  const std::vector<uint32_t> records = gm3::bench::scattered(kWords, kStride);
  std::mt19937 rng(12345);
  for (uint32_t i = 0; i < kWords; ++i) {
    if (groups) gm3::mem_write16(records[i] + g::group_portal::kPartNo, static_cast<uint16_t>(rng() % kPartCount));
    gm3::mem_write32(kList + 4 * i, records[i]);
  }
  gm3::mem_write32(kList + 4 * kWords, 0);
  gm3::bench::measure_walk(state, kWords, kStack, [groups](gm3::Ctx* ctx) {
    gm3::call_game_args(ctx, groups ? g::ssGrpPortalCheck : g::ssScnPortalCheck, g::character::record(0));
  });
}
BENCHMARK(BM_PortalWordsScattered)->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
