// The walks of the surface maps, the alpha fades, the texture-file sets, the pendulum update and
// the scene set-up over the shapes damaged data can give them, each taking from the frame's work
// share: lists of millions of words that name two records in turn (each word read and found among
// the records met already) and lists of many distinct records, each fully worked with its callees
// real. Each reports the time a step takes and the units it took from the share against its time
// (at or above 1 when the walk's cost a step is measured right).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <random>
#include <vector>

#include "game/env_effects/env_effects.h"
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "game/secondary_motion/pendulum.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "bench/scattered_walks.h"

namespace {

namespace g = gm3::game;
constexpr uint32_t kStack = 0x01F00000;
constexpr uint32_t kTable = 0x00200000, kParts = 0x00210000, kList = 0x00800000;
constexpr uint32_t kRecords = 0x00400000;  // the records the lists name

gm3::Ctx fresh_ctx() {
  gm3::Ctx ctx;
  ctx.clear();
  ctx.set_sp(kStack);
  return ctx;
}

// Bank 0 drawn, its data table and a part table of three parts, part 2 switched on.
void set_bank() {
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  const uint32_t row = g::bank_info_row(0);
  gm3::mem_write32(row + g::kBankDrawn, 1);
  gm3::mem_write32(row + g::kBankKind, 1);
  gm3::mem_write32(row + g::kBankRows, 1);
  g::All_table_TBL.set(0, kTable);
  g::pModelPartsHeader.set(0, kParts);
  gm3::mem_write16(kParts + g::model_parts::kPartCount, 3);
}

template <typename Call>
void measure(benchmark::State& state, uint64_t steps, Call call) {
  gm3::Ctx ctx = fresh_ctx();
  double seconds = 0;
  uint64_t units = 0;
  for (auto _ : state) {
    gm3::work_share_open(gm3::kWorkShareUnits);
    const auto t0 = std::chrono::steady_clock::now();
    call(&ctx);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    units += gm3::kWorkShareUnits - gm3::work_share_left();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["ms_per_call"] = seconds * 1e3 / runs;
  if (steps != 0) state.counters["ns_per_step"] = seconds * 1e9 / (static_cast<double>(steps) * runs);
  state.counters["units_per_ns"] = static_cast<double>(units) / (seconds * 1e9);
}

// Writes `n` words that name a and b in turn.
void two_in_turn(uint32_t list, uint32_t n, uint32_t a, uint32_t b) {
  for (uint32_t i = 0; i < n; ++i) gm3::mem_write32(list + 4 * i, i % 2 == 0 ? a : b);
}

// kind 0: a bump list of 4 million entries naming two objects in turn; kind 1: 65,534 distinct
// entries, each an object on switched-on part 2 whose offsets are made.
void BM_BumpList(benchmark::State& state) {
  set_bank();
  const bool distinct = state.range(0) != 0;
  const uint32_t n = distinct ? 65534 : 4000000;
  constexpr uint32_t kObjects = 0x00300000, kObject = kRecords, kGa = kRecords + 0x100, kTex = kRecords + 0x200;
  constexpr uint32_t kRef = kRecords + 0x300;
  gm3::mem_write32(kTable + g::bank_table::kBumpIndexes, kList);
  gm3::mem_write32(kTable + g::bank_table::kObjectList0, kObjects);
  for (uint32_t i = 0; i < 65536; ++i) gm3::mem_write32(kObjects + 4 * i, kObject);
  for (uint32_t i = 0; i < n; ++i) gm3::mem_write16(kList + 2 * i, static_cast<uint16_t>(distinct ? i : i % 2));
  gm3::mem_write16(kList + 2 * n, 0xFFFF);
  gm3::mem_write32(kObject + g::qel_ps2_object::kDrawRecord, kGa);
  gm3::mem_write32(kObject + g::qel_ps2_object::kTexBufferParams, kTex);
  gm3::mem_write32(kObject + g::qel_ps2_object::kPartNumber, 2);
  const uint32_t part = g::model_parts::record(kParts, 2);
  gm3::mem_write32(part + g::model_part::kDrawWord, kRef);
  gm3::mem_write_f32(part + g::model_part::kWorldPos, 3.0f);
  gm3::mem_write16(part + g::model_part::kBumpHeight, 10);
  measure(state, n, [](gm3::Ctx* ctx) { gm3::call_game(ctx, g::tiBumpSTValueUpdate); });
}
BENCHMARK(BM_BumpList)->ArgName("distinct")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// kind 0: a refraction list of 4 million words naming two objects in turn (each on a switched-off
// part); kind 1: 65,536 distinct objects on part 2 of no vertices; kind 2: the same of 255
// vertices each.
void BM_RefractionList(benchmark::State& state) {
  set_bank();
  const int64_t kind = state.range(0);
  const uint32_t n = kind == 0 ? 4000000 : 65536;
  constexpr uint32_t kGa = 0x00300000, kPositions = 0x00301000, kNormals = 0x00302000, kSt = 0x00303000;
  gm3::mem_write32(kTable + g::bank_table::kObjectList2, kList);
  gm3::mem_write32(g::model_parts::record(kParts, 1) + g::model_part::kFlags, g::model_part::kOffBit);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t o = kRecords + 16 * (kind == 0 ? i % 2 : i);
    gm3::mem_write32(kList + 4 * i, o);
    if (kind == 0 && i >= 2) continue;
    gm3::mem_write32(o + g::qel_ps2_object::kDrawRecord, kGa);
    gm3::mem_write32(o + g::qel_ps2_object::kPartNumber, kind == 0 ? 1 : 2);
  }
  gm3::mem_write32(kList + 4 * n, 0);
  gm3::mem_write32(kGa + g::ga_object::kVertexCount, kind == 2 ? 255 : 0);
  gm3::mem_write32(kGa + g::ga_object::kVertices, kPositions);
  gm3::mem_write32(kGa + g::ga_object::kNormals, kNormals - 16);
  gm3::mem_write32(kGa + g::ga_object::kTexCoords, kSt - 16);
  for (uint32_t v = 0; v < 255; ++v) {
    gm3::mem_write_f32(kPositions + 16 * v + 8, 5.0f + static_cast<float>(v));
    gm3::mem_write_f32(kPositions + 16 * v + 12, 1.0f);
    gm3::mem_write_f32(kNormals + 16 * v + 8, -1.0f);
  }
  const uint32_t part = g::model_parts::record(kParts, 2);
  for (uint32_t k = 0; k < 4; ++k) {
    gm3::mem_write_f32(part + g::model_part::kBufferedL2W + 20 * k, 1.0f);
    gm3::mem_write_f32(part + g::model_part::kScaledL2V + 20 * k, 1.0f);
  }
  measure(state, n, [](gm3::Ctx* ctx) { gm3::call_game(ctx, g::tiRefractionMapUpdate); });
}
BENCHMARK(BM_RefractionList)->ArgName("kind")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The bump and refraction lists' dearest shapes: kSurfaceObjects distinct objects scattered over
// 16 MiB with their draw records (and a bump object's texture buffer record), each of a part
// drawn at random of kSurfaceParts switched-on parts (a part read each, out of the cache as the
// object is), the host's caches emptied before each call. A bump entry's object: the entry and
// its object slot read, the part's enable test, its reference point and position, the offsets
// made and written; a refraction word's object: the word read and looked up, the part's enable
// test, its matrix inverted, the eye carried into the object's space and its draw record found
// to hold no vertex.
constexpr uint32_t kSurfaceObjects = 30000, kSurfaceParts = 2000;
constexpr uint32_t kSurfaceObjectSlots = 0x01800000, kSurfaceList = 0x01840000, kBumpReference = 0x01880000;
static_assert(kParts + g::model_parts::kFirstRecord + g::model_parts::kRecordBytes * kSurfaceParts <= kRecords);

void surface_parts() {
  gm3::mem_write16(kParts + g::model_parts::kPartCount, kSurfaceParts);
  for (uint32_t p = 0; p < kSurfaceParts; ++p) {
    const uint32_t part = g::model_parts::record(kParts, p);
    gm3::mem_write32(part + g::model_part::kDrawWord, kBumpReference);
    gm3::mem_write16(part + g::model_part::kBumpHeight, 10);
    gm3::bench::put_vec(part + g::model_part::kWorldPos, 1, 2, 3, 1);
    for (uint32_t k = 0; k < 4; ++k) gm3::mem_write_f32(part + g::model_part::kBufferedL2W + 20 * k, 1.0f);
  }
}

void BM_BumpListScattered(benchmark::State& state) {
  set_bank();
  surface_parts();
  const std::vector<uint32_t> at = gm3::bench::scattered(3 * kSurfaceObjects, 128);
  std::mt19937 rng(7);
  gm3::mem_write32(kTable + g::bank_table::kBumpIndexes, kSurfaceList);
  gm3::mem_write32(kTable + g::bank_table::kObjectList0, kSurfaceObjectSlots);
  std::vector<uint16_t> order(kSurfaceObjects);
  for (uint32_t i = 0; i < kSurfaceObjects; ++i) order[i] = static_cast<uint16_t>(i);
  std::shuffle(order.begin(), order.end(), rng);
  for (uint32_t i = 0; i < kSurfaceObjects; ++i) {
    const uint32_t o = at[3 * i], ga = at[3 * i + 1], tex = at[3 * i + 2];
    gm3::mem_write32(o + g::qel_ps2_object::kDrawRecord, ga);
    gm3::mem_write32(o + g::qel_ps2_object::kTexBufferParams, tex);
    gm3::mem_write32(o + g::qel_ps2_object::kPartNumber, static_cast<uint32_t>(rng() % kSurfaceParts));
    gm3::mem_write32(tex + g::tbuffer_record::kClampMinU, 64);
    gm3::mem_write32(tex + g::tbuffer_record::kClampMinV, 64);
    gm3::mem_write32(kSurfaceObjectSlots + 4 * i, o);
    gm3::mem_write16(kSurfaceList + 2 * i, order[i]);
  }
  gm3::mem_write16(kSurfaceList + 2 * kSurfaceObjects, 0xFFFF);
  gm3::bench::measure_walk(state, kSurfaceObjects, kStack, [](gm3::Ctx* ctx) { gm3::call_game(ctx, g::tiBumpSTValueUpdate); });
}
BENCHMARK(BM_BumpListScattered)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_RefractionListScattered(benchmark::State& state) {
  set_bank();
  surface_parts();
  const std::vector<uint32_t> at = gm3::bench::scattered(2 * kSurfaceObjects, 128);
  std::mt19937 rng(7);
  gm3::mem_write32(kTable + g::bank_table::kObjectList2, kSurfaceList);
  for (uint32_t i = 0; i < kSurfaceObjects; ++i) {
    const uint32_t o = at[2 * i], ga = at[2 * i + 1];
    gm3::mem_write32(o + g::qel_ps2_object::kDrawRecord, ga);
    gm3::mem_write32(o + g::qel_ps2_object::kPartNumber, static_cast<uint32_t>(rng() % kSurfaceParts));
    for (uint32_t block : {g::ga_object::kVertices, g::ga_object::kNormals, g::ga_object::kTexCoords})
      gm3::mem_write32(ga + block, ga);
    gm3::mem_write32(kSurfaceList + 4 * i, o);
  }
  gm3::mem_write32(kSurfaceList + 4 * kSurfaceObjects, 0);
  gm3::bench::measure_walk(state, kSurfaceObjects, kStack, [](gm3::Ctx* ctx) { gm3::call_game(ctx, g::tiRefractionMapUpdate); });
}
BENCHMARK(BM_RefractionListScattered)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

// A distance fade of part 0 with `flags` whose list at entry word `list_word` holds 4 million
// part numbers, `part(i)` the i-th.
template <typename Part>
void fade_bank(uint32_t flags, uint32_t list_word, uint32_t n, Part part) {
  set_bank();
  constexpr uint32_t kEntries = 0x00300000, kColours = 0x00310000;
  gm3::mem_write32(kTable + g::bank_table::kDistanceFades, kEntries);
  gm3::mem_write32(kTable + g::bank_table::kPartColours, kColours);
  gm3::mem_write32(kEntries, 0);
  gm3::mem_write_f32(kEntries + 4, 300.0f);
  gm3::mem_write_f32(kEntries + 8, 100.0f);
  gm3::mem_write_f32(kEntries + 12, 128.0f);
  gm3::mem_write32(kEntries + 16, flags);
  gm3::mem_write32(kEntries + list_word, kList);
  gm3::mem_write32(kEntries + 40, 0xFFFFFFFFu);
  for (uint32_t i = 0; i < n; ++i) gm3::mem_write32(kList + 4 * i, part(i));
  gm3::mem_write32(kList + 4 * n, 0xFFFFFFFFu);
}

// The camera to a part reference list naming parts 1 and 2 in turn, both switched on: every
// word a measure (the real one).
void BM_FadeMeasures(benchmark::State& state) {
  constexpr uint32_t n = 4000000;
  fade_bank(0x1 | 0x20000, 36, n, [](uint32_t i) { return 1 + i % 2; });
  measure(state, n, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::DistanceAttenuationUpdate, 0, 0); });
}
BENCHMARK(BM_FadeMeasures)->Unit(benchmark::kMillisecond);

// A part source list naming switched-off part 1: each word read and passed over.
void BM_FadeListWords(benchmark::State& state) {
  constexpr uint32_t n = 4000000;
  fade_bank(0x4, 28, n, [](uint32_t) { return 1u; });
  gm3::mem_write32(g::model_parts::record(kParts, 1) + g::model_part::kFlags, g::model_part::kOffBit);
  measure(state, n, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::DistanceAttenuationUpdate, 0, 0); });
}
BENCHMARK(BM_FadeListWords)->Unit(benchmark::kMillisecond);

// A character reference list of 1,000,000 items naming a part of character 0, who is shown, by
// a key its bank's part table lacks: each item's part searched for (the real search).
void BM_FadeNamedParts(benchmark::State& state) {
  constexpr uint32_t n = 1000000, kItems = kList;
  fade_bank(0x1 | 0x10000, 32, 0, [](uint32_t) { return 0u; });
  gm3::mem_write32(kTable + g::bank_table::kModelParts, kParts);
  const uint32_t chr = g::character::record(0);
  gm3::mem_write32(chr + g::character::kCharFlags, 0xC0000000u);
  gm3::mem_write16(chr + g::character::kShapeBank, 0);
  for (uint32_t i = 0; i < n; ++i) {
    gm3::mem_write32(kItems + 16 * i, 0);
    gm3::mem_write64(kItems + 16 * i + 8, 0x123456789ABCDEF0ull);
  }
  gm3::mem_write32(kItems + 16 * n, 0xFFFFFFFFu);
  measure(state, n, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::DistanceAttenuationUpdate, 0, 0); });
}
BENCHMARK(BM_FadeNamedParts)->Unit(benchmark::kMillisecond);

// kind 0: a set array of 1.5 million sets whose id lists are the tails of one list of as many
// other ids (cut by the share); kind 1: one set whose id list holds 4 million other ids.
void BM_TexFileSetSearch(benchmark::State& state) {
  set_bank();
  const bool long_ids = state.range(0) != 0;
  constexpr uint32_t kHeader = 0x00300000, kSets = 0x00400000, kIds = kList;
  const uint32_t sets = long_ids ? 1 : 1500000, ids = long_ids ? 4000000 : 1;
  gm3::mem_write32(kTable + g::bank_table::kTexFileSets, kHeader);
  gm3::mem_write32(kHeader + g::tex_file_header::kSets, kSets);
  for (uint32_t s = 0; s < sets; ++s) gm3::mem_write32(kSets + g::tex_file_set::kBytes * s, kIds + 4 * s);
  for (uint32_t i = 0; i < (long_ids ? ids : sets + 1); ++i) gm3::mem_write32(kIds + 4 * i, 7);
  gm3::mem_write32(kIds + 4 * (long_ids ? ids : sets + 1), 0xFFFFFFFFu);
  measure(state, long_ids ? ids : sets, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::TexFileSetPage, 0, 9, 0); });
}
BENCHMARK(BM_TexFileSetSearch)->ArgName("long_ids")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// A file-page set of a ring of 20,000 buffers and as many pages: every page of the window
// cancelled and loaded, the file server's queue calls doubles that find it full.
void BM_TexFileRingLoads(benchmark::State& state) {
  set_bank();
  constexpr uint32_t kHeader = 0x00300000, kSets = 0x00300100, kIds = 0x00300200, kPages = 0x00300300;
  constexpr uint32_t kBuffers = 0x00300400, kSlots = kList, kNames = 0x00500000, n = 20000;
  gm3::mem_write32(kTable + g::bank_table::kTexFileSets, kHeader);
  gm3::mem_write32(kHeader + g::tex_file_header::kSets, kSets);
  gm3::mem_write32(kHeader + g::tex_file_header::kPages, kPages);
  gm3::mem_write32(kHeader + g::tex_file_header::kBuffers, kBuffers);
  gm3::mem_write32(kSets + g::tex_file_set::kIds, kIds);
  gm3::mem_write32(kIds, 9);
  gm3::mem_write32(kIds + 4, 0xFFFFFFFFu);
  gm3::mem_write32(kPages + g::tex_file_list::kCount, n);
  gm3::mem_write32(kPages + g::tex_file_list::kArray, kNames);
  gm3::mem_write32(kBuffers + g::tex_file_list::kCount, n);
  gm3::mem_write32(kBuffers + g::tex_file_list::kArray, kSlots);
  for (uint32_t i = 0; i < n; ++i) {
    gm3::mem_write32(kNames + 4 * i, 0x00300500);
    gm3::mem_write32(kSlots + g::tex_file_slot::kBytes * i, 0xFFFFFFFFu);
  }
  gm3::guest_write_bytes(0x00300500, "PAGE.TM2", 9);
  gm3::install_game_double(&g::FSLoad, [](gm3::Ctx* c) { c->set_v0(0xFFFFFFFFu); });
  gm3::install_game_double(&g::FSLoadCancelQue, [](gm3::Ctx*) {});
  gm3::install_game_double(&g::FSLoadEndWait, [](gm3::Ctx*) {});
  measure(state, n, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::TexFileSetPage, 0, 9, 0); });
  gm3::remove_game_double(&g::FSLoad);
  gm3::remove_game_double(&g::FSLoadCancelQue);
  gm3::remove_game_double(&g::FSLoadEndWait);
}
BENCHMARK(BM_TexFileRingLoads)->Unit(benchmark::kMillisecond);

// kind 0: a chain list of 4 million words naming two chains in turn; kind 1: 80,000 distinct
// chains, their anchor part switched off (the enable test real).
void BM_PendulumChainList(benchmark::State& state) {
  set_bank();
  const bool distinct = state.range(0) != 0;
  const uint32_t n = distinct ? 80000 : 4000000;
  gm3::mem_write32(kTable + g::bank_table::kPendulums, kList);
  gm3::mem_write32(g::model_parts::record(kParts, 1) + g::model_part::kFlags, g::model_part::kOffBit);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t chain = kRecords + 48 * (distinct ? i : i % 2);
    gm3::mem_write32(kList + 4 * i, chain);
    gm3::mem_write32(chain + g::huriko_chain::kAnchorPart, 1);
  }
  gm3::mem_write32(kList + 4 * n, 0);
  measure(state, n, [](gm3::Ctx* ctx) { gm3::call_game(ctx, g::tiHurikoUpdate); });
}
BENCHMARK(BM_PendulumChainList)->ArgName("distinct")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// The same list's dearest shape: 40,000 chains scattered over 16 MiB, each anchored on one of
// 2,000 switched-off parts (a part read each, out of the cache as the chain is), the host's caches
// emptied before each call: each chain's word, its look-up among the chains met, its enable test
// and its reset request.
void BM_PendulumChainListScattered(benchmark::State& state) {
  set_bank();
  constexpr uint32_t n = 40000, kPartCount = 2000;
  constexpr uint32_t kChainList = kRecords;
  gm3::mem_write32(kTable + g::bank_table::kPendulums, kChainList);
  gm3::mem_write16(kParts + g::model_parts::kPartCount, kPartCount);
  for (uint32_t p = 0; p < kPartCount; ++p)
    gm3::mem_write32(g::model_parts::record(kParts, p) + g::model_part::kFlags, g::model_part::kOffBit);
  const std::vector<uint32_t> at = gm3::bench::scattered(n, 64);
  std::mt19937 rng(7);
  for (uint32_t i = 0; i < n; ++i) {
    gm3::mem_write32(kChainList + 4 * i, at[i]);
    gm3::mem_write32(at[i] + g::huriko_chain::kAnchorPart, static_cast<uint32_t>(rng() % kPartCount));
  }
  gm3::mem_write32(kChainList + 4 * n, 0);
  // Each call's chains take the same path: their parts off, each request set again.
  gm3::bench::measure_walk(state, n, kStack, [](gm3::Ctx* ctx) { gm3::call_game(ctx, g::tiHurikoUpdate); });
}
BENCHMARK(BM_PendulumChainListScattered)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

// The scene set-up's object packets, its other callees doubles: kind 0, an object list of 4
// million words naming two objects in turn; kind 1, 100,000 distinct objects, each with its
// texture-buffer and draw-control packets built (the real builders); kind 2, 10,000 distinct
// objects each in a cell of its own scattered over 16 MiB, with its own texture parameters and
// attributes (a 256 x 256 image of 32-bit texels and three smaller levels), texture buffer
// record, draw-control parameters and packet: every object's records out of the cache.
void BM_SceneObjectPackets(benchmark::State& state) {
  set_bank();
  const bool distinct = state.range(0) != 0;
  const uint32_t n = state.range(0) == 2 ? 10000 : distinct ? 100000 : 4000000;
  constexpr uint32_t kTex = 0x00300000, kCtrl = 0x00300100, kPackets = 0x01000000;
  if (state.range(0) == 2) {
    constexpr uint32_t kOwnList = 0x00500000;
    gm3::mem_write32(kTable + g::bank_table::kObjectList1, kOwnList);
    const std::vector<uint32_t> cells = gm3::bench::scattered(n, 1024);
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t o = cells[i], tex = o + 64, attr = o + 128;
      gm3::mem_write32(kOwnList + 4 * i, o);
      gm3::mem_write32(o + g::qel_ps2_object::kDrawCtrlParams, o + 512);
      gm3::mem_write32(o + g::qel_ps2_object::kTexBufferParams, tex);
      gm3::mem_write32(o + g::qel_ps2_object::kTexBufferPacket, o + 256);
      gm3::mem_write32(o + g::qel_ps2_object::kDrawCtrlPacket, o + 768);
      gm3::mem_write32(tex, attr);
      const uint32_t a[] = {256, 256, 8, 8, 0, 3};
      for (uint32_t k = 0; k < 6; ++k) gm3::mem_write32(attr + 4 * k, a[k]);
      for (uint32_t k = 0; k < 4; ++k) gm3::mem_write32(attr + 28 + 4 * k, 0x00100000 + 0x40000 * k);
      for (uint32_t k = 0; k < 29; ++k) gm3::mem_write32(o + 512 + 4 * k, k & 1);
    }
    gm3::mem_write32(kOwnList + 4 * n, 0);
  }
  if (state.range(0) != 2) gm3::mem_write32(kTable + g::bank_table::kObjectList1, kList);
  for (uint32_t i = 0; i < n && state.range(0) != 2; ++i) {
    const uint32_t o = kRecords + 32 * (distinct ? i : i % 2);
    gm3::mem_write32(kList + 4 * i, o);
    if (!distinct && i >= 2) continue;
    gm3::mem_write32(o + g::qel_ps2_object::kTexBufferParams, kTex);
    gm3::mem_write32(o + g::qel_ps2_object::kDrawCtrlParams, kCtrl);
    gm3::mem_write32(o + g::qel_ps2_object::kTexBufferPacket, kPackets);
    gm3::mem_write32(o + g::qel_ps2_object::kDrawCtrlPacket, kPackets + 0x400);
  }
  if (state.range(0) != 2) gm3::mem_write32(kList + 4 * n, 0);
  const gm3::GuestFn others[] = {g::Trigger_init, g::gaSetupFogCtrlData, g::gaSet3dlibStruct, g::InitMatrixTree,
                                 g::LinkMatrixTree, g::BuildMatrixTree, g::ssParticleInit, g::ssSetAmbColorToAllObj,
                                 g::tiHurikoInit, g::tiParticleInit, g::tiLensFlaresInit, g::asShadowDrawing_Init,
                                 g::asSeatArrange_Init, g::AmbientAlphaInit, g::InitTriggerDetectorShape,
                                 g::TexFileSetInit, g::tiWindInit, g::tiLightBelt2Init, g::asSeekBarInitializeForX};
  for (gm3::GuestFn fn : others) gm3::install_game_double(fn, [](gm3::Ctx*) {});
  // Kind 2 empties the host's caches before each call.
  if (state.range(0) == 2) gm3::bench::measure_walk(state, n, kStack, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::scene_init, 0); });
  else measure(state, n, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::scene_init, 0); });
  for (gm3::GuestFn fn : others) gm3::remove_game_double(fn);
}
BENCHMARK(BM_SceneObjectPackets)->ArgName("distinct")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// The scene set-up's colour pointing (ssSetAmbColorToAllObj): a list of 300,000 distinct
// objects, each with its draw record, scattered over 19 MiB (each entry's list word, object and
// draw record out of the cache).
void BM_AmbientColourPointing(benchmark::State& state) {
  set_bank();
  constexpr uint32_t n = 300000;
  constexpr uint32_t kObjects = 0x00C00000, kStride = 64;
  gm3::mem_write32(kTable + g::bank_table::kObjectList1, kList);
  gm3::mem_write32(kTable + g::bank_table::kPartColours, 0x00300000);
  for (uint32_t i = 0; i < n; ++i) {
    // Objects in an order that jumps over memory: entry i names object (i * 7919) mod n.
    const uint32_t o = kObjects + kStride * ((i * 7919u) % n);
    gm3::mem_write32(kList + 4 * i, o);
    gm3::mem_write32(o + g::qel_ps2_object::kDrawRecord, o + 32);
    gm3::mem_write32(o + g::qel_ps2_object::kTextureId, i % 64);
  }
  gm3::mem_write32(kList + 4 * n, 0);
  measure(state, n, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::ssSetAmbColorToAllObj, 0); });
}
BENCHMARK(BM_AmbientColourPointing)->Unit(benchmark::kMillisecond);

// The scene alpha pass over its dearest shape: every bank drawn (state 1, one row), each with
// its colour animation running and every data table naming one part table of 24,000 parts (21
// MiB, as much as memory holds below the game's state) and one colour table: each part's colours stepped and
// its alpha reset, bank after bank. The three fades find no lists.
void BM_SceneAlphaParts(benchmark::State& state) {
  set_bank();
  constexpr uint32_t kPartCount = 24000, kColours = 0x00300000, kAlphaParts = 0x00400000;
  gm3::mem_write32(kTable + g::bank_table::kPartColours, kColours);
  for (uint32_t b = 0; b < g::kBankCount; ++b) {
    const uint32_t row = g::bank_info_row(b);
    gm3::mem_write32(row + g::kBankState, 1);
    gm3::mem_write32(row + g::kBankDrawn, 1);
    gm3::mem_write32(row + g::kBankKind, 1);
    gm3::mem_write32(row + g::kBankRows, 1);
    g::All_table_TBL.set(b, kTable);
    g::pModelPartsHeader.set(b, kAlphaParts);
    const uint32_t rec = g::kSceneAlphaAnim + g::scene_alpha::kBytes * b;
    gm3::mem_write32(rec + g::scene_alpha::kActive, 1);
    gm3::mem_write32(rec + g::scene_alpha::kFrames, 1000000);
  }
  gm3::mem_write8(g::model_parts::record(kAlphaParts, kPartCount) + g::model_part::kType, 0xFF);
  measure(state, uint64_t{kPartCount} * g::kBankCount, [](gm3::Ctx* ctx) { gm3::call_game(ctx, g::AmbientAlphaUpdate); });
}
BENCHMARK(BM_SceneAlphaParts)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
