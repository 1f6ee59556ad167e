// The cost of a step of the hit walks (the movement collision's and the attack check's) with
// their records scattered over guest memory: every word of a list names another record, the
// records lie in a shuffled order over most of main RAM, each on a model part of its own that
// lies elsewhere again, and the host's caches are emptied before each call, so that every step
// misses the cache as it would over a damaged list that the share has to cut. Each reports
// the nanoseconds of one step (ns_a_step) beside one copy of guest memory's 32 MiB on the host
// measured in the same run (ratio_to_32MiB_memcpy). The steps' units in the code are these
// figures, taken on the loaded machine, rounded up.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numeric>
#include <random>
#include <vector>

#include "bench/memcpy_baseline.h"
#include "game/attack_hits/attack_hits.h"
#include "game/collision/collision.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace g = gm3::game;
namespace hd = g::hit_data;
namespace ho = g::hit_object;
namespace obb = g::hit_obb;
namespace dmg = g::dmg_hit_data;
namespace atk = g::atk_hit_data;
using gm3::GuestAddr;
using gm3::mem_write16;
using gm3::mem_write32;
using gm3::mem_write8;
using gm3::mem_write_f32;

constexpr int32_t kBank = 20;
// Guest memory: the bank's parts (one for each record, 4,096 of 896 bytes), the lists, the
// records themselves over 19 MiB, then a few small records below the game's globals.
constexpr GuestAddr kPartsHeader = 0x00100000;
constexpr GuestAddr kParts = kPartsHeader + g::model_parts::kFirstRecord;
constexpr uint32_t kPartCount = 4096;
constexpr GuestAddr kList = 0x00480000;  // 131,072 words
constexpr uint32_t kListRoom = 131072;
constexpr GuestAddr kRecords = 0x00500000;
constexpr GuestAddr kRecordsEnd = 0x01800000;
constexpr GuestAddr kTable = 0x01800000;
constexpr GuestAddr kHit = 0x01801000;  // the scene's or the character's hit data
constexpr GuestAddr kCells = 0x01802000;  // cell arrays: 64 x 512 bytes
constexpr GuestAddr kSmall = 0x01820000;  // boxes, requests, vectors
constexpr GuestAddr kCharacterRecord = 0x01840000;
constexpr GuestAddr kFrames = 0x0182F000;  // the two box frame templates
constexpr GuestAddr kStackTop = 0x01900000;

void put_vec(GuestAddr a, float x, float y, float z, float w) {
  mem_write_f32(a, x);
  mem_write_f32(a + 4, y);
  mem_write_f32(a + 8, z);
  mem_write_f32(a + 12, w);
}
void identity(GuestAddr m, float tx = 0, float ty = 0, float tz = 0) {
  put_vec(m, 1, 0, 0, 0);
  put_vec(m + 16, 0, 1, 0, 0);
  put_vec(m + 32, 0, 0, 1, 0);
  put_vec(m + 48, tx, ty, tz, 1);
}
GuestAddr part(uint32_t n) { return kParts + g::model_parts::kRecordBytes * n; }

// Empties the host's caches of guest memory: 96 MiB of the host's own written and read.
void evict() {
  static std::vector<uint8_t> sink(96u << 20);
  for (size_t i = 0; i < sink.size(); i += 64) sink[i] = static_cast<uint8_t>(sink[i] + 1);
  benchmark::DoNotOptimize(sink.data());
}

// `n` record slots of `bytes` (16-aligned) over the records' area in a shuffled order, each
// on a part of its own (part index i % kPartCount) whose matrices move it.
std::vector<GuestAddr> scattered(uint32_t n, uint32_t bytes) {
  const uint32_t stride = (bytes + 63) & ~63u;
  const uint32_t slots = (kRecordsEnd - kRecords) / stride;
  std::vector<uint32_t> order(slots);
  std::iota(order.begin(), order.end(), 0u);
  std::mt19937 rng(12345);
  std::shuffle(order.begin(), order.end(), rng);
  std::vector<GuestAddr> at(n);
  for (uint32_t i = 0; i < n; ++i) at[i] = kRecords + stride * order[i % slots];
  return at;
}

// A bank of kPartCount switched-on parts, each a translation, with a grid of 8 x 8 cells of
// 1 unit from the origin.
void fresh_bank() {
  gm3::guest_memory_init();
  g::All_table_TBL.set(kBank, kTable);
  g::pModelPartsHeader.set(kBank, kPartsHeader);
  mem_write32(kTable + g::bank_table::kHitData, kHit);
  mem_write32(kTable + g::bank_table::kModelParts, kPartsHeader);
  mem_write16(kPartsHeader + g::model_parts::kPartCount, kPartCount);
  for (uint32_t n = 0; n < kPartCount; ++n) {
    identity(part(n) + g::model_part::kBufferedL2W, 0.5f, 0, 0.25f);
    identity(part(n) + g::model_part::kWorldMatrix, 1.0f, 0, 0.5f);
  }
  for (GuestAddr f : {kFrames, kFrames + 64}) {
    put_vec(f, 9, 9, 9, 9);
    put_vec(f + 16, 1, 0, 0, 0);
    put_vec(f + 32, 0, 1, 0, 0);
    put_vec(f + 48, 0, 0, 1, 0);
  }
  static const bool installed = [] {
    gm3::install_guest_tables({{kFrames, 64, 0, "@1876"}, {kFrames + 64, 64, 0, "@2073"}});
    return true;
  }();
  (void)installed;
  mem_write_f32(kHit + hd::kCellSizeX, 1.0f);
  mem_write_f32(kHit + hd::kCellSizeZ, 1.0f);
  const GuestAddr row = g::bank_info_row(kBank);
  mem_write32(row + g::kBankState, 1);
  mem_write32(row + g::kBankKind, g::kBankKindScene);
}

// A hit polygon: a triangle (the dearer shape: six shape rows) or a rectangle of `kind` on
// part `p`, spanning x and z from `lo` to `hi` at height 0, its normal up.
void polygon(GuestAddr h, int8_t kind, uint32_t p, bool triangle, float lo = 0.25f, float hi = 0.75f, uint32_t flags = 0) {
  for (uint32_t k = 0; k < 4; ++k) put_vec(h + ho::kLocalVertex + 16 * k, k & 1 ? hi : lo, 0, k & 2 ? hi : lo, 1);
  for (uint32_t k = 0; k < 4; ++k) put_vec(h + ho::kWorldVertex + 16 * k, k & 1 ? hi : lo, 0, k & 2 ? hi : lo, 1);
  put_vec(h + ho::kLocalNormal, 0, 1, 0, 0);
  put_vec(h + ho::kWorldNormal, 0, 1, 0, 0);
  for (uint32_t k = 0; k < 6; ++k) put_vec(h + ho::kLocalShape + 16 * k, 0.5f, 0, 0.5f, k < 3 ? 1.0f : 0.0f);
  for (uint32_t k = 0; k < 3; ++k) mem_write_f32(h + ho::kLocalShape + ho::kShapeSideHalf + 4 * k, 0.25f);
  mem_write32(h + ho::kFlags, flags | (triangle ? ho::kFlagTriangle : 0));
  mem_write16(h + ho::kPartIndex, static_cast<uint16_t>(p));
  mem_write8(h + ho::kKind, static_cast<uint8_t>(kind));
}

// Runs `call` once an iteration after `setup` and the cache's emptying, with a share that
// never runs out, reporting the ns of one of its `steps` steps.
void measure(benchmark::State& state, uint64_t steps, const std::function<void()>& setup,
             const std::function<void(gm3::Ctx*)>& call, uint64_t share = UINT64_MAX) {
  const double baseline = gm3::bench::memcpy_seconds();
  gm3::Ctx ctx;
  double seconds = 0;
  for (auto _ : state) {
    setup();
    evict();
    ctx.clear();
    ctx.set_sp(kStackTop);
    gm3::work_share_open(share);
    const auto t0 = Clock::now();
    call(&ctx);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    seconds += s;
    state.SetIterationTime(s);
  }
  gm3::work_share_open();
  const double runs = static_cast<double>(state.iterations());
  state.counters["ns_a_step"] = runs > 0 ? seconds * 1e9 / runs / static_cast<double>(steps) : 0;
  state.counters["ms_a_call"] = runs > 0 ? seconds * 1e3 / runs : 0;
  state.counters["ratio_to_32MiB_memcpy"] = runs > 0 && baseline > 0 ? seconds / runs / baseline : 0;
}

constexpr uint32_t kPolygons = 40000;

// ---- the scene's hit polygons: to the world, into the cells ---------------------------------------

// The objectList of kPolygons words naming as many scattered polygons, ended by its 0 word.
// shape 0: every polygon of kind 5, passed over (the word and the polygon's kind); 1: moving
// ones on switched-off parts (the part's switch too); 2: moving triangles, each brought to
// the world; 3: fixed triangles (the call with kind 3).
void object_list(int shape) {
  fresh_bank();
  const std::vector<GuestAddr> at = scattered(kPolygons, ho::kBytes);
  for (uint32_t i = 0; i < kPolygons; ++i) {
    const int8_t kind = shape == 0 ? 5 : shape == 3 ? ho::kKindFixed : ho::kKindMoving;
    polygon(at[i], kind, i % kPartCount, true);
    mem_write32(kList + 4 * i, at[i]);
  }
  mem_write32(kList + 4 * kPolygons, 0);
  mem_write32(kHit + hd::kObjectList, kList);
  if (shape == 1)
    for (uint32_t n = 0; n < kPartCount; ++n) mem_write32(part(n) + g::model_part::kFlags, g::model_part::kOffBit);
}

void BM_HitPolygonsToWorld(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  measure(state, kPolygons, [&] { object_list(shape); }, [&](gm3::Ctx* ctx) {
    gm3::call_game_args(ctx, g::ssTransHitDataL2W, kParts, kHit, shape == 3 ? ho::kKindFixed : ho::kKindMoving);
  });
}
BENCHMARK(BM_HitPolygonsToWorld)->DenseRange(0, 3)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

// The division: shape 0, 1 as above; 2: moving polygons each in one cell; 3: each over all 64
// cells, 255 entries to a cell (the first 255 polygons fill them: the others find them full).
// The cells' arrays hold 255 entries each.
void BM_HitPolygonsIntoCells(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const uint32_t n = shape == 3 ? 255 : kPolygons;
  measure(
      state, n,
      [&] {
        object_list(shape == 3 ? 2 : shape);
        if (shape == 3) {
          const std::vector<GuestAddr> at = scattered(kPolygons, ho::kBytes);
          for (uint32_t i = 0; i < n; ++i) polygon(at[i], ho::kKindMoving, i % kPartCount, true, -100.0f, 100.0f);
          mem_write32(kList + 4 * n, 0);
        }
        for (uint32_t c = 0; c < 64; ++c) mem_write32(kHit + hd::kDynamicCell + 4 * c, kCells + 512 * c);
      },
      [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::ssDivideHitDataToSpaceCell, kParts, kHit); });
}
BENCHMARK(BM_HitPolygonsIntoCells)->DenseRange(0, 3)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

// The objectList counted (the cells' indexes are checked against its length): 131,071 words
// naming one polygon, then the 0 word: a step is a word.
void BM_HitObjectListCounted(benchmark::State& state) {
  measure(
      state, kListRoom - 1,
      [] {
        fresh_bank();
        for (uint32_t i = 0; i + 1 < kListRoom; ++i) mem_write32(kList + 4 * i, kRecords);
        mem_write32(kList + 4 * (kListRoom - 1), 0);
        mem_write32(kHit + hd::kObjectList, kList);
        polygon(kRecords, ho::kKindFixed, 0, true, 0, 0, ho::kFlagNeverListed);
        // A character whose box covers no cell: the call counts the list and offers nothing.
        mem_write8(kCharacterRecord + g::character::kHitObb + obb::kCellCount, 0);
        mem_write32(kHit + hd::kCheckList, kSmall);
      },
      [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::ssAddHitDataToCheckList, kCharacterRecord, kParts, kHit, 1); });
}
BENCHMARK(BM_HitObjectListCounted)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

// The check list gathered over a box covering all 64 cells, each cell's 255 static and 255
// dynamic entries naming scattered polygons: shape 0, every polygon never listed (an offer
// refused by its flags); 1, every entry a polygon of its own (32,640 of them), so that each
// offer searches the whole list gathered before it.
void BM_CheckListGathered(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  constexpr uint32_t kOffers = 64 * 510;
  measure(
      state, kOffers,
      [&] {
        fresh_bank();
        const std::vector<GuestAddr> at = scattered(kOffers, ho::kBytes);
        for (uint32_t i = 0; i < kOffers; ++i) {
          polygon(at[i], ho::kKindFixed, i % kPartCount, true, 0, 0, shape == 0 ? ho::kFlagNeverListed : 0);
          mem_write32(kList + 4 * i, at[i]);
        }
        mem_write32(kList + 4 * kOffers, 0);
        mem_write32(kHit + hd::kObjectList, kList);
        mem_write32(kHit + hd::kCheckList, kList + 4 * (kOffers + 16));
        mem_write32(kHit + hd::kCheckCount, 0);
        const GuestAddr box = kCharacterRecord + g::character::kHitObb;
        for (uint32_t c = 0; c < 64; ++c) {
          mem_write8(box + obb::kCellList + c, static_cast<uint8_t>(c));
          for (uint32_t half = 0; half < 2; ++half) {
            const GuestAddr cell = kCells + 1024 * c + 512 * half;
            mem_write32(kHit + (half ? hd::kDynamicCell : hd::kStaticCell) + 4 * c, cell);
            mem_write8(kHit + (half ? hd::kDynamicCellCount : hd::kStaticCellCount) + c, 255);
            for (uint32_t j = 0; j < 255; ++j) mem_write16(cell + 2 * j, static_cast<uint16_t>(c * 510 + half * 255 + j));
          }
        }
        mem_write8(box + obb::kCellCount, 64);
      },
      [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::ssAddHitDataToCheckList, kCharacterRecord, kParts, kHit, 1); });
}
BENCHMARK(BM_CheckListGathered)->Arg(0)->Arg(1)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// A character's check list of 65,536 scattered polygons around the box's middle height (y =
// 1.5): shape 0, each facing away from the move (passed over); 1, a rectangle the box
// overlaps (box-tested, a contact); 2, a triangle whose sides lie far from the box but whose
// inside a box edge crosses (the sides' tests, then the crossing point and its corner angles).
// The first 64 contacts are recorded and the re-check narrows them.
void BM_CheckListTested(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  constexpr uint32_t kCount = 65536;
  measure(
      state, kCount,
      [&] {
        fresh_bank();
        const std::vector<GuestAddr> at = scattered(kCount, ho::kBytes);
        for (uint32_t i = 0; i < kCount; ++i) {
          const GuestAddr h = at[i];
          const bool triangle = shape == 2;
          polygon(h, ho::kKindFixed, i % kPartCount, triangle);
          put_vec(h + ho::kWorldNormal, 0, shape == 0 ? -1.0f : 1.0f, 0, 0);
          mem_write_f32(h + ho::kPlaneDist, 1.5f);
          const GuestAddr w = h + ho::kWorldShape;
          if (!triangle) {
            put_vec(w + ho::kShapeCenter, 0.5f, 1.5f, 0.5f, 1);
            put_vec(w + ho::kShapeAxisU, 1, 0, 0, 0);
            put_vec(w + ho::kShapeAxisV, 0, 0, 1, 0);
            mem_write_f32(w + ho::kShapeHalfU, 10.0f);
            mem_write_f32(w + ho::kShapeHalfV, 10.0f);
          } else {
            put_vec(h + ho::kWorldVertex, -100, 1.5f, -100, 1);
            put_vec(h + ho::kWorldVertex + 16, 100, 1.5f, -100, 1);
            put_vec(h + ho::kWorldVertex + 32, 0, 1.5f, 100, 1);
            const float far[3][3] = {{100, 1.5f, 0}, {-100, 1.5f, 0}, {0, 1.5f, 100}};
            for (uint32_t k = 0; k < 3; ++k) {
              put_vec(w + ho::kShapeSideCenter + 16 * k, far[k][0], far[k][1], far[k][2], 1);
              put_vec(w + ho::kShapeSideDir + 16 * k, 1, 0, 0, 0);
              mem_write_f32(w + ho::kShapeSideHalf + 4 * k, 1.0f);
            }
          }
          mem_write32(kList + 4 * i, h);
        }
        mem_write32(kHit + hd::kCheckList, kList);
        mem_write32(kHit + hd::kCheckCount, kCount);
        const GuestAddr box = kCharacterRecord + g::character::kHitObb;
        for (uint32_t k = 0; k < 8; ++k) put_vec(box + 16 * k, k & 1, 1.0f + (k >> 1 & 1), k >> 2, 1);
        put_vec(box + obb::kCenter, 0.5f, 1.5f, 0.5f, 1);
        put_vec(box + obb::kAxisX, 1, 0, 0, 0);
        put_vec(box + obb::kAxisY, 0, 1, 0, 0);
        put_vec(box + obb::kAxisZ, 0, 0, 1, 0);
        put_vec(box + obb::kHalfExtent, 0.5f, 0.5f, 0.5f, 0);
        put_vec(g::ssHitNPos, 0, -1, 0, 1);
        put_vec(g::ssHitBPos, 0, 0, 0, 1);
      },
      [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::ssHitCheckAllObject, kCharacterRecord, kHit, kSmall, 0); });
}
BENCHMARK(BM_CheckListTested)->DenseRange(0, 2)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// A line of sight along the grid's first row (its eight cells), each cell's 255 static and
// 255 dynamic entries naming rectangles of their own (4,080): shape 0, every polygon left out
// of the queries (the offer alone); 1, every polygon a candidate whose plane the segment
// crosses from its front outside the polygon (the crossing test with its four corner angles).
void BM_LineOfSight(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  constexpr uint32_t kOffers = 8 * 510;
  measure(
      state, kOffers,
      [&] {
        fresh_bank();
        const std::vector<GuestAddr> at = scattered(kOffers, ho::kBytes);
        for (uint32_t i = 0; i < kOffers; ++i) {
          polygon(at[i], ho::kKindFixed, i % kPartCount, false, 100.0f, 101.0f, shape == 0 ? ho::kFlagNoLineOfSight : 0);
          mem_write_f32(at[i] + ho::kPlaneDist, 0.5f);
          mem_write32(kList + 4 * i, at[i]);
        }
        mem_write32(kList + 4 * kOffers, 0);
        mem_write32(kHit + hd::kObjectList, kList);
        for (uint32_t c = 0; c < 8; ++c) {
          for (uint32_t half = 0; half < 2; ++half) {
            const GuestAddr cell = kCells + 1024 * c + 512 * half;
            mem_write32(kHit + (half ? hd::kDynamicCell : hd::kStaticCell) + 4 * c, cell);
            mem_write8(kHit + (half ? hd::kDynamicCellCount : hd::kStaticCellCount) + c, 255);
            for (uint32_t j = 0; j < 255; ++j) mem_write16(cell + 2 * j, static_cast<uint16_t>(c * 510 + half * 255 + j));
          }
        }
        // From (0.01, 1, 0.5) down to (7.99, 0, 0.5): through the row's eight cells, into every
        // polygon's plane y = 0.5 from above.
        put_vec(kSmall, 0.01f, 1.0f, 0.5f, 1);
        put_vec(kSmall + 16, 7.99f, 0.0f, 0.5f, 1);
      },
      [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::CheckLOS, kBank, kSmall); });
}
BENCHMARK(BM_LineOfSight)->Arg(0)->Arg(1)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

// The query itself, 100,000 times: a line of sight across the grid's diagonal, over the 64
// cells' walk, each cell holding one static entry naming one polygon left out of the queries
// (the grid's place, the cells' crossing tests, the found set); shape 0, every cell empty;
// shape 2, empty cells and a segment inside one.
void BM_LineOfSightQuery(benchmark::State& state) {
  const uint8_t entries = state.range(0) == 1 ? 1 : 0;
  constexpr uint32_t kQueries = 100000;
  measure(
      state, kQueries,
      [&] {
        fresh_bank();
        const std::vector<GuestAddr> at = scattered(1, ho::kBytes);
        polygon(at[0], ho::kKindFixed, 0, false, 100.0f, 101.0f, ho::kFlagNoLineOfSight);
        mem_write32(kList, at[0]);
        mem_write32(kList + 4, 0);
        mem_write32(kHit + hd::kObjectList, kList);
        for (uint32_t c = 0; c < 64; ++c) {
          const GuestAddr cell = kCells + 16 * c;
          mem_write32(kHit + hd::kStaticCell + 4 * c, cell);
          mem_write8(kHit + hd::kStaticCellCount + c, entries);
          mem_write16(cell, 0);
        }
        // Shape 2: a segment inside one cell.
        const float far = state.range(0) == 2 ? 0.9f : 7.98f;
        put_vec(kSmall, 0.01f, 1.0f, 0.02f, 1);
        put_vec(kSmall + 16, far + 0.01f, 0.0f, far, 1);
      },
      [](gm3::Ctx* ctx) {
        for (uint32_t i = 0; i < kQueries; ++i) gm3::call_game_args(ctx, g::CheckLOS, kBank, kSmall);
      });
}
BENCHMARK(BM_LineOfSightQuery)->Arg(0)->Arg(1)->Arg(2)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- the attack check -------------------------------------------------------------------------

// The scene's damage list of kPolygons words naming scattered polygons: group 0 every
// polygon of group 1 (passed over), 1 moving ones on switched-off parts (passed over after
// the part's switch), 2 moving triangles, 3 fixed triangles.
void damage_list(int group) {
  fresh_bank();
  const std::vector<GuestAddr> at = scattered(kPolygons, ho::kBytes);
  for (uint32_t i = 0; i < kPolygons; ++i) {
    polygon(at[i], static_cast<int8_t>(group == 0 ? 1 : group == 1 ? 2 : group), i % kPartCount, true);
    mem_write32(kList + 4 * i, at[i]);
  }
  mem_write32(kHit + hd::kDmgObjectList, kList);
  mem_write32(kHit + hd::kDmgObjectCount, kPolygons);
  if (group == 1)
    for (uint32_t n = 0; n < kPartCount; ++n) mem_write32(part(n) + g::model_part::kFlags, g::model_part::kOffBit);
}

void BM_DamagePolygonsToWorldScattered(benchmark::State& state) {
  const int group = static_cast<int>(state.range(0));
  measure(state, kPolygons, [&] { damage_list(group); }, [&](gm3::Ctx* ctx) {
    gm3::call_game_args(ctx, g::ssTransScnDmgHitDataL2W, kParts, kHit, static_cast<uint32_t>(group < 2 ? 2 : group));
  });
}
BENCHMARK(BM_DamagePolygonsToWorldScattered)->DenseRange(0, 3)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

// An attack box and scattered polygons: 1, moving ones on switched-off parts (passed over); 2,
// moving triangles whose plane the box straddles far from their sides and inside (every one
// box-tested to the crossing point and its corner angles, none struck); 3, fixed ones facing
// away from the attack's movement (passed over).
void BM_AttackToSceneScattered(benchmark::State& state) {
  const int group = static_cast<int>(state.range(0));
  constexpr GuestAddr kVolume = kSmall, kRequest = kSmall + 0x400;
  measure(
      state, kPolygons,
      [&] {
        damage_list(group);
        for (uint32_t k = 0; k < 8; ++k)
          put_vec(kVolume + 16 * k, 100.0f + (k & 1), -0.5f + (k >> 1 & 1), 100.0f + (k >> 2), 1);
        put_vec(kVolume + obb::kCenter, 100.5f, 0, 100.5f, 1);
        put_vec(kVolume + obb::kAxisX, 1, 0, 0, 0);
        put_vec(kVolume + obb::kAxisY, 0, 1, 0, 0);
        put_vec(kVolume + obb::kAxisZ, 0, 0, 1, 0);
        put_vec(kVolume + obb::kHalfExtent, 0.5f, 0.5f, 0.5f, 0);
        const std::vector<GuestAddr> at = scattered(kPolygons, ho::kBytes);
        for (uint32_t i = 0; i < kPolygons; ++i) {
          const GuestAddr w = at[i] + ho::kWorldShape;
          for (uint32_t k = 0; k < 3; ++k) {
            put_vec(w + ho::kShapeSideCenter + 16 * k, 0.5f, 0, 0.5f, 1);
            put_vec(w + ho::kShapeSideDir + 16 * k, 1, 0, 0, 0);
            mem_write_f32(w + ho::kShapeSideHalf + 4 * k, 0.5f);
          }
          mem_write_f32(at[i] + ho::kPlaneDist, 0.0f);
        }
        mem_write16(kRequest + g::attack_request::kSceneBank, kBank);
        put_vec(g::ssHitNPos, 0, 1, 0, 1);
        put_vec(g::ssHitBPos, 0, 0, 0, 1);
      },
      [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::ssHitCheckAttackToScn, kVolume, kHit, 0, kRequest); });
}
BENCHMARK(BM_AttackToSceneScattered)->DenseRange(1, 3)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

// Many characters' damage boxes: 160 character banks' hit data of 255 scattered boxes each
// (40,800 boxes), each bank's boxes to the world (arg 0), its whole-body box made (arg 1), or
// tested against an attack box that overlaps them all (arg 2, each hit recorded).
constexpr uint32_t kDamageBanks = 160;
void damage_boxes() {
  fresh_bank();
  const std::vector<GuestAddr> at = scattered(kDamageBanks * 255, dmg::kPart + 2);
  for (uint32_t b = 0; b < kDamageBanks; ++b) {
    const GuestAddr hit = kSmall + 0x1000 + 64 * b, body = kSmall + 0x4000 + 256 * b, list = kList + 1024 * b;
    mem_write32(hit + hd::kDamageVolumes, list);
    mem_write8(hit + hd::kDamageCount, 255);
    mem_write32(hit + hd::kWholeBodyBox, body);
    mem_write32(hit + hd::kCharHitInfoTable1, kCells + 0x8000 + 4096 * (b % 4));
    for (uint32_t i = 0; i < 255; ++i) {
      const GuestAddr box = at[b * 255 + i];
      mem_write32(list + 4 * i, box);
      for (uint32_t k = 0; k < 8; ++k)
        put_vec(box + 16 * k, k & 1 ? 1.0f : -1.0f, k & 2 ? 1.0f : -1.0f, k & 4 ? 1.0f : -1.0f, 1);
      put_vec(box + obb::kCenter, 0, 0, 0, 1);
      put_vec(box + obb::kAxisX, 1, 0, 0, 0);
      put_vec(box + obb::kAxisY, 0, 1, 0, 0);
      put_vec(box + obb::kAxisZ, 0, 0, 1, 0);
      put_vec(box + obb::kHalfExtent, 1, 1, 1, 0);
      std::memcpy(gm3::guest_ram_ptr(box + dmg::kWorldBox), gm3::guest_ram_ptr(box), 208);
      mem_write16(box + dmg::kPart, static_cast<uint16_t>((b * 255 + i) % kPartCount));
    }
  }
}
GuestAddr damage_hit(uint32_t b) { return kSmall + 0x1000 + 64 * b; }

void BM_DamageBoxes(benchmark::State& state) {
  const int what = static_cast<int>(state.range(0));
  constexpr GuestAddr kVolume = kSmall, kRequest = kSmall + 0x400, kAttacker = kSmall + 0x600;
  measure(
      state, uint64_t{kDamageBanks} * 255,
      [&] {
        damage_boxes();
        for (uint32_t k = 0; k < 8; ++k)
          put_vec(kVolume + 16 * k, k & 1 ? 1.0f : -1.0f, k & 2 ? 1.0f : -1.0f, k & 4 ? 1.0f : -1.0f, 1);
        put_vec(kVolume + obb::kCenter, 0, 0, 0, 1);
        put_vec(kVolume + obb::kAxisX, 1, 0, 0, 0);
        put_vec(kVolume + obb::kAxisY, 0, 1, 0, 0);
        put_vec(kVolume + obb::kAxisZ, 0, 0, 1, 0);
        put_vec(kVolume + obb::kHalfExtent, 1, 1, 1, 0);
        for (uint32_t b = 0; b < kDamageBanks; ++b) {
          const GuestAddr body = kSmall + 0x4000 + 256 * b;
          std::memcpy(gm3::guest_ram_ptr(body), gm3::guest_ram_ptr(kVolume), 208);
        }
        mem_write16(g::character::record(3) + g::character::kShapeBank, kBank);
        mem_write16(kRequest + g::attack_request::kTarget, 3);
        mem_write32(kAttacker + hd::kCharHitInfoTable0, kCells + 0xC000);
        mem_write8(kAttacker + hd::kAttackCount, 1);
      },
      [&](gm3::Ctx* ctx) {
        for (uint32_t b = 0; b < kDamageBanks; ++b) {
          if (what == 0) gm3::call_game_args(ctx, g::ssTransDmgHitDataL2W, kParts, damage_hit(b));
          else if (what == 1) gm3::call_game_args(ctx, g::ssHitMakeDamageOBB, damage_hit(b));
          else {
            mem_write32(damage_hit(b) + hd::kCharHitInfoCount1, 0);
            mem_write32(kAttacker + hd::kCharHitInfoCount0, 0);
            gm3::call_game_args(ctx, g::ssHitCheckAttack, kVolume, damage_hit(b), kRequest, kAttacker, 0);
          }
        }
      });
}
BENCHMARK(BM_DamageBoxes)->DenseRange(0, 2)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

// Sixteen attack volumes of 32,764 rows each (8,191 blocks of four, one array a volume, read in
// order): a block of four rows is the step. arg 0: the rows to the world
// (ssTransScnAtkHitDataL2W); 1: the plain box around them; 2: the swept box.
void BM_AttackVolumeRows(benchmark::State& state) {
  const int what = static_cast<int>(state.range(0));
  constexpr uint32_t kRows = 32764, kVolumes = 16;
  constexpr GuestAddr kVolumeRecords = kSmall;  // 16 x 256 bytes
  measure(
      state, uint64_t{kVolumes} * (kRows / 4),
      [&] {
        fresh_bank();
        for (uint32_t v = 0; v < kVolumes; ++v) {
          const GuestAddr volume = kVolumeRecords + 256 * v;
          const GuestAddr local = kRecords + v * 2 * 16 * kRows, world = local + 16 * kRows;
          for (uint32_t r = 0; r < kRows; ++r) {
            put_vec(local + 16 * r, static_cast<float>(r % 7), static_cast<float>(r % 5), static_cast<float>(r % 3), 1);
            put_vec(world + 16 * r, static_cast<float>(r % 7), static_cast<float>(r % 5), static_cast<float>(r % 3), 1);
          }
          mem_write32(volume + atk::kLocalRows, local);
          mem_write32(volume + atk::kWorldRows, world);
          mem_write16(volume + atk::kRowCount, kRows);
          mem_write16(volume + atk::kPart, static_cast<uint16_t>(v));
        }
        put_vec(g::ssHitNPos, 3, 2, 1, 1);
        put_vec(g::ssHitBPos, 0, 0, 0, 1);
      },
      [&](gm3::Ctx* ctx) {
        for (uint32_t v = 0; v < kVolumes; ++v) {
          const GuestAddr volume = kVolumeRecords + 256 * v;
          if (what == 0) gm3::call_game_args(ctx, g::ssTransScnAtkHitDataL2W, kParts, volume);
          else gm3::call_game_args(ctx, g::ssHitMakeAttackOBB, volume, what == 2 ? 1 : 0);
        }
      });
}
BENCHMARK(BM_AttackVolumeRows)->DenseRange(0, 2)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

// 160 characters' banks of 255 collision points each, every bank's point arrays in a place of
// their own and every point on a part of its own: arg 0, the points to the world; 1, the
// character's box built around them; 2, the points moved. A step is a point.
void BM_CharacterPoints(benchmark::State& state) {
  const int what = static_cast<int>(state.range(0));
  constexpr uint32_t kBanks = 160, kPoints = 255;
  measure(
      state, uint64_t{kBanks} * kPoints,
      [&] {
        fresh_bank();
        const std::vector<GuestAddr> at = scattered(kBanks * 3, 16 * 256);
        for (uint32_t b = 0; b < kBanks; ++b) {
          const GuestAddr hit = kSmall + 0x1000 + 64 * b, local = at[3 * b], world = at[3 * b + 1], index = at[3 * b + 2];
          mem_write32(hit + hd::kColLocal, local);
          mem_write32(hit + hd::kColWorld, world);
          mem_write32(hit + hd::kColPart, index);
          mem_write8(hit + hd::kColCount, kPoints);
          for (uint32_t i = 0; i < kPoints; ++i) {
            put_vec(local + 16 * i, static_cast<float>(i % 3), static_cast<float>(i % 5), static_cast<float>(i % 7), 1);
            put_vec(world + 16 * i, static_cast<float>(i % 3), static_cast<float>(i % 5), static_cast<float>(i % 7), 1);
            mem_write16(index + 2 * i, static_cast<uint16_t>((b * kPoints + i) * 7 % kPartCount));
          }
        }
        const GuestAddr c = kCharacterRecord;
        mem_write32(c + g::character::kFacing, 0x1234);
        put_vec(g::ssHitNPos, 1, 0.5f, 2, 1);
        put_vec(g::ssHitBPos, 0, 0, 0, 1);
        put_vec(kSmall + 0x800, 0.5f, 0.25f, 0.125f, 1);
      },
      [&](gm3::Ctx* ctx) {
        const GuestAddr yaw = kSmall + 0x900, pitch = kSmall + 0x904;
        for (uint32_t b = 0; b < kBanks; ++b) {
          const GuestAddr hit = kSmall + 0x1000 + 64 * b;
          if (what == 0) {
            gm3::call_game_args(ctx, g::ssTransColHitDataL2W, kParts, hit);
          } else if (what == 1) {
            mem_write32(yaw, 0xFFFFFFFFu);
            mem_write32(pitch, 0xFFFFFFFFu);
            gm3::call_game_args(ctx, g::ssMakeCharOBB, kCharacterRecord, hit, 1, yaw, pitch);
          } else {
            gm3::call_game_args(ctx, g::ssMoveAllHitObjCoordinate, hit, kSmall + 0x800);
          }
        }
      });
}
BENCHMARK(BM_CharacterPoints)->DenseRange(0, 2)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

// 160 characters' banks of 255 attack volumes each, scattered, none of the id asked for: the
// search looks at every volume (its id). A step is a volume.
void BM_AttackVolumeSearch(benchmark::State& state) {
  constexpr uint32_t kBanks = 160, kVolumes = 255;
  measure(
      state, uint64_t{kBanks} * kVolumes,
      [&] {
        fresh_bank();
        const std::vector<GuestAddr> at = scattered(kBanks * kVolumes, 224);
        for (uint32_t b = 0; b < kBanks; ++b) {
          const GuestAddr hit = kSmall + 0x1000 + 64 * b, list = kList + 1024 * b;
          mem_write32(hit + hd::kAttackVolumes, list);
          mem_write8(hit + hd::kAttackCount, kVolumes);
          for (uint32_t i = 0; i < kVolumes; ++i) {
            mem_write32(list + 4 * i, at[b * kVolumes + i]);
            mem_write8(at[b * kVolumes + i] + atk::kId, 3);
          }
        }
      },
      [&](gm3::Ctx* ctx) {
        for (uint32_t b = 0; b < kBanks; ++b) gm3::call_game_args(ctx, g::ssTransAtkHitDataL2W, kParts, kSmall + 0x1000 + 64 * b, 5);
      });
}
BENCHMARK(BM_AttackVolumeSearch)->Iterations(4)->UseManualTime()->Unit(benchmark::kMillisecond);

// ---- the damaged frames with the frame's share ----------------------------------------------
// Each frame of damaged data as the game meets it, with the frame's one share: the time of the
// frame's walks (ms_a_call) is what the share leaves of them.

// Four rooms whose object lists hold 3,500,000 words naming one moving polygon: each room's
// moving polygons to the world and into the cells, once a room.
void BM_FrameFourRoomsOfOneMovingPolygon(benchmark::State& state) {
  constexpr GuestAddr kLong = 0x00500000;
  constexpr uint32_t kLongWords = 3500000;
  constexpr GuestAddr kRoomHit = kSmall + 0x1000;  // four HitData of 704 bytes
  measure(
      state, 1,
      [] {
        fresh_bank();
        polygon(kSmall, ho::kKindMoving, 0, false);
        for (uint32_t i = 0; i < kLongWords; ++i) mem_write32(kLong + 4 * i, kSmall);
        mem_write32(kLong + 4 * kLongWords, 0);
        for (uint32_t r = 0; r < 4; ++r) {
          const GuestAddr hit = kRoomHit + 1024 * r;
          mem_write32(hit + hd::kObjectList, kLong);
          mem_write_f32(hit + hd::kCellSizeX, 1.0f);
          mem_write_f32(hit + hd::kCellSizeZ, 1.0f);
          for (uint32_t c = 0; c < 64; ++c) mem_write32(hit + hd::kDynamicCell + 4 * c, kCells + 512 * c);
        }
      },
      [](gm3::Ctx* ctx) {
        for (uint32_t r = 0; r < 4; ++r) {
          const GuestAddr hit = kRoomHit + 1024 * r;
          for (uint32_t c = 0; c < 64; ++c) mem_write8(hit + hd::kDynamicCellCount + c, 0);
          gm3::call_game_args(ctx, g::ssTransHitDataL2W, kParts, hit, ho::kKindMoving);
          gm3::call_game_args(ctx, g::ssDivideHitDataToSpaceCell, kParts, hit);
        }
      },
      gm3::kWorkShareUnits);
}
BENCHMARK(BM_FrameFourRoomsOfOneMovingPolygon)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

// 255 requests, each over nine targets whose 255 damage boxes are one box named again and
// again: each target's boxes to the world and its whole-body box, 585,225 boxes of each.
void BM_FrameDamageBoxesOf255Requests(benchmark::State& state) {
  constexpr GuestAddr kTarget = kSmall + 0x1000, kBody = kSmall + 0x1100, kBox = kSmall + 0x1200, kDamageList = kSmall + 0x1400;
  measure(
      state, 1,
      [] {
        fresh_bank();
        mem_write32(kTarget + hd::kDamageVolumes, kDamageList);
        mem_write8(kTarget + hd::kDamageCount, 255);
        mem_write32(kTarget + hd::kWholeBodyBox, kBody);
        for (uint32_t i = 0; i < 255; ++i) mem_write32(kDamageList + 4 * i, kBox);
        for (uint32_t k = 0; k < 8; ++k)
          put_vec(kBox + 16 * k, k & 1 ? 1.0f : -1.0f, k & 2 ? 1.0f : -1.0f, k & 4 ? 1.0f : -1.0f, 1);
        mem_write16(kBox + dmg::kPart, 0);
      },
      [](gm3::Ctx* ctx) {
        for (uint32_t request = 0; request < 255; ++request)
          for (uint32_t target = 0; target < 9; ++target) {
            gm3::call_game_args(ctx, g::ssTransDmgHitDataL2W, kParts, kTarget);
            gm3::call_game_args(ctx, g::ssHitMakeDamageOBB, kTarget);
          }
      },
      gm3::kWorkShareUnits);
}
BENCHMARK(BM_FrameDamageBoxesOf255Requests)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
