// The walks of the lights, the light belts and the 3D library that take their cost from the
// frame's work share, each over its worst shape (one record named again and again, counts at
// their width's largest value), with the real callees and micro programs of the game's length.
// Each reports its time a step (ns_per_step), the figure its constant beside the walk rounds up.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "bench/ga_bench_setup.h"
#include "bench/scattered_walks.h"
#include "game/camera/cam_record.h"
#include "game/file_loading/bank_info.h"
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/ga/ga_texture.h"
#include "game/ga/ga_view.h"
#include "game/lighting_draw_order/lighting_draw_order.h"
#include "game/main/game_state.h"
#include "game/main/main_loop.h"
#include "game/model_hierarchy/model_part.h"
#include "game/screen_effects/part_blur.h"
#include "game/secondary_motion/secondary_motion.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/vu.h"
#include "tests/support/cont_mul_routines.h"
#include "tests/support/vu_asm.h"

namespace {

using namespace gm3;
using namespace gm3::game;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kStack = 0x01F00000;

Ctx fresh_ctx() {
  Ctx ctx;
  ctx.clear();
  ctx.set_sp(kStack);
  return ctx;
}

// Times fn over the iterations, a fresh share before each, and reports the time of one step.
template <typename Fn>
void time_steps(benchmark::State& state, double steps, Fn fn) {
  double seconds = 0;
  for (auto _ : state) {
    work_share_open();
    const auto t0 = Clock::now();
    fn();
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    if (work_share_spent()) state.SkipWithError("the share was spent");
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["ns_per_step"] = seconds * 1e9 / (steps * runs);
  state.counters["ms_per_call"] = seconds * 1e3 / runs;
}

// Times one call over its damaged worst with the frame's whole share, a fresh share before each:
// the call's time and whether the share ended it.
template <typename Fn>
void time_worst(benchmark::State& state, Fn fn) {
  double seconds = 0, spent = 0;
  for (auto _ : state) {
    work_share_open();
    const auto t0 = Clock::now();
    fn();
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    spent += work_share_spent() ? 1 : 0;
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["ms_per_call"] = seconds * 1e3 / runs;
  state.counters["share_spent"] = spent / runs;
}

// ---- Lighting ---------------------------------------------------------------------------------

constexpr int32_t kBank = 10, kRoom = 30;
constexpr uint32_t kChar = 4;
constexpr GuestAddr kTables = 0x00400000, kPartTables = 0x00800000, kWorks = 0x00C00000;
constexpr GuestAddr kPairs = 0x01000000, kHeapBlocks = 0x01800000;

GuestAddr table(int32_t b) { return kTables + 0x1000u * static_cast<uint32_t>(b); }
GuestAddr data(int32_t b) { return table(b) + 0x100; }
GuestAddr sets(int32_t b) { return table(b) + 0x400; }
GuestAddr list_at(int32_t b) { return table(b) + 0x800; }
GuestAddr parts(int32_t b) { return kPartTables + 0x10000u * static_cast<uint32_t>(b); }

// Bank b of 32 parts, all lights, each lit part's work its own; set 0 has four nearest slots
// over a list of `candidates` parts (none: no list).
void light_bank(int32_t b, uint32_t candidates) {
  All_table_TBL.set(static_cast<uint32_t>(b), table(b));
  mem_write32(table(b) + kBankLightData, data(b));
  mem_write32(data(b) + bank_light_data::kPairs, kPairs);
  mem_write32(data(b) + bank_light_data::kSets, sets(b));
  pModelPartsHeader.set(static_cast<uint32_t>(b), parts(b));
  mem_write16(parts(b) + model_parts::kPartCount, 32);
  for (uint32_t m = 0; m < 32; ++m) {
    const GuestAddr rec = model_parts::record(parts(b), m);
    mem_write32(rec + model_part::kDrawWord, kWorks + 0x10000u * static_cast<uint32_t>(b) + 0x200 * m);
    for (uint32_t k = 0; k < 4; ++k) {
      mem_write_f32(rec + model_part::kExtraVector + 4 * k, 1.0f + static_cast<float>(m));
      mem_write_f32(rec + model_part::kLightVector + 4 * k, k == 3 ? 0.01f : static_cast<float>(m));
    }
  }
  mem_write32(bank_info_row(b) + kBankKind, kBankKindScene);
  mem_write32(bank_info_row(b) + kBankDrawn, 1);
  const GuestAddr t = sets(b);
  for (uint32_t i = 0; i < 4; ++i) mem_write16(t + object_light_set::kDir + 2 * i, static_cast<uint16_t>(i));
  for (uint32_t i = 0; i < 4; ++i)
    mem_write16(t + object_light_set::kPoint + 2 * i, static_cast<uint16_t>(candidates ? -2 : 5));
  mem_write32(t + object_light_set::kList, candidates ? list_at(b) : object_light_set::kNoList);
  mem_write16(list_at(b), static_cast<uint16_t>(candidates));
  for (uint32_t j = 0; j < candidates; ++j) mem_write16(list_at(b) + 2 + 2 * j, static_cast<uint16_t>(j % 32));
  mem_write32(data(b) + bank_light_data::kRoomLights, list_at(b));
  mem_write32(data(b) + bank_light_data::kDefaultDirect, table(b) + 0xE00);
  for (uint32_t i = 0; i < 4; ++i) mem_write16(table(b) + 0xE00 + 2 * i, static_cast<uint16_t>(i));
}

// `count` pairs naming part `part` with set 0, then the list's end.
void name_one_part(uint32_t count, int16_t part) {
  for (uint32_t k = 0; k < count; ++k) {
    mem_write16(kPairs + 4 * k, static_cast<uint16_t>(part));
    mem_write16(kPairs + 4 * k + 2, 0);
  }
  mem_write16(kPairs + 4 * count, static_cast<uint16_t>(obj_light_pair::kEnd));
}

// The nearest-light search's two measure programs, eight fields a light as the game's are.
void light_programs() {
  using namespace test::vuasm;
  for (const uint32_t entry : {0x240u, 0x2A0u}) {
    VuProgram p;
    const uint32_t fields[4] = {X, Y, Z, W};
    for (uint32_t j = 0; j < 8; ++j) p.add(uvec(kSub, fields[j % 4], 16 + j / 4, 8 + j, 1), lnop());
    p.end();
    p.write(vu_micro_memory(0), entry);
  }
}

void light_set_up() {
  guest_memory_init();
  vu_state_init();
  light_programs();
  uint32_t next = kHeapBlocks;
  install_game_double(&game::_QelAlloc, [next](Ctx* c) mutable {
    c->set_v0(next);
    next = next + ((c->a1() + 63) & ~63u) >= kHeapBlocks + 0x100000 ? kHeapBlocks : next + ((c->a1() + 63) & ~63u);
  });
  install_game_double(&game::_QelFree, [](Ctx* c) { mem_write32(c->a1(), 0); });
}

constexpr uint32_t kLitParts = 4096;

// Args: candidates. One part named kLitParts times: each time a lit part.
void BM_SceneLitPart(benchmark::State& state) {
  light_set_up();
  light_bank(kBank, static_cast<uint32_t>(state.range(0)));
  name_one_part(kLitParts, 2);
  Ctx ctx = fresh_ctx();
  time_steps(state, kLitParts, [&] { call_game_args(&ctx, SceneLightSet, static_cast<uint32_t>(kBank)); });
  remove_all_game_doubles();
}
BENCHMARK(BM_SceneLitPart)->Arg(0)->Arg(255)->Unit(benchmark::kMillisecond);

// Pairs naming a part past the table: both passes step over each without lighting it.
void BM_ScenePairStep(benchmark::State& state) {
  constexpr uint32_t kSteps = 1u << 20;
  light_set_up();
  light_bank(kBank, 255);
  name_one_part(kSteps, 50);
  Ctx ctx = fresh_ctx();
  time_steps(state, 2.0 * kSteps, [&] { call_game_args(&ctx, SceneLightSet, static_cast<uint32_t>(kBank)); });
  remove_all_game_doubles();
}
BENCHMARK(BM_ScenePairStep)->Unit(benchmark::kMillisecond);

// Args: room lights, player mode (character 0 in a room that asks for it).
void BM_CharLitPart(benchmark::State& state) {
  light_set_up();
  light_bank(kBank, static_cast<uint32_t>(state.range(0)));
  light_bank(kRoom, static_cast<uint32_t>(state.range(0)));
  name_one_part(kLitParts, 2);
  const uint32_t c = state.range(1) ? 0 : kChar;
  mem_write16(character::record(c) + character::kShapeBank, kBank);
  mem_write16(character::record(c) + character::kSceneNo, kRoom);
  mem_write8(kActressLightFlag + kRoom, state.range(1) ? 1 : 0);
  Ctx ctx = fresh_ctx();
  time_steps(state, kLitParts, [&] { call_game_args(&ctx, CharLightSet, c); });
  remove_all_game_doubles();
}
BENCHMARK(BM_CharLitPart)->Args({0, 0})->Args({255, 0})->Args({255, 1})->Unit(benchmark::kMillisecond);

// The worst pair lists: 2^20 pairs naming one part of 255 candidates (arg 0: scene, 1: a
// character), and 2^21 pairs naming a part past the table (arg 2).
void BM_LightWorst(benchmark::State& state) {
  light_set_up();
  light_bank(kBank, 255);
  light_bank(kRoom, 255);
  name_one_part(1u << 20, 2);
  mem_write32(data(kBank) + bank_light_data::kPairs, state.range(0) == 2 ? 0x00F00000 : kPairs);
  if (state.range(0) == 2) {
    for (uint32_t k = 0; k < (1u << 21); ++k) mem_write32(0x00F00000 + 4 * k, 50);
    mem_write16(0x00F00000 + (4u << 21), static_cast<uint16_t>(obj_light_pair::kEnd));
  }
  mem_write16(character::record(kChar) + character::kShapeBank, kBank);
  mem_write16(character::record(kChar) + character::kSceneNo, kRoom);
  Ctx ctx = fresh_ctx();
  time_worst(state, [&] {
    if (state.range(0) == 1) call_game_args(&ctx, CharLightSet, kChar);
    else call_game_args(&ctx, SceneLightSet, static_cast<uint32_t>(kBank));
  });
  remove_all_game_doubles();
}
BENCHMARK(BM_LightWorst)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- Light belts ------------------------------------------------------------------------------

constexpr uint32_t kBeltBank = 10;
constexpr GuestAddr kBeltTable = 0x00400000, kBeltParts = 0x00420000, kBeltList = 0x00600000, kBelt = 0x00441000;
constexpr GuestAddr kBeltPoints = 0x00800000, kBeltRefs = 0x00A00000, kBeltRefRecords = 0x00C00000;
constexpr GuestAddr kSlotLists = 0x00E00000, kVertices = 0x01000000;

void unit_matrix(GuestAddr m) {
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t c = 0; c < 4; ++c) mem_write_f32(m + 16 * r + 4 * c, r == c ? 1.0f : 0.0f);
}

// The scene camera and screen of a unit view, and the belts' bank drawn as a scene of one row
// whose light belt list is `list`.
void drawn_belt_bank(GuestAddr list) {
  unit_matrix(Cam.addr(cam_record::kSceneCamera) + cam_record::kMatView);
  for (uint32_t f : {screen_rec::kSx, screen_rec::kSy, screen_rec::kD}) mem_write_f32(kScreen0 + f, 1.0f);
  const GuestAddr row = bank_info_row(static_cast<int32_t>(kBeltBank));
  mem_write32(row + kBankDrawn, 1);
  mem_write32(row + kBankKind, kBankKindScene);
  mem_write32(row + kBankRows, 1);
  mem_write32(kBeltTable + bank_table::kLightBelts, list);
}

// A belt of n points and `rows` rows of one slot list of `slots` each (0: no mesh written, the
// anchor off), named `times` times by the bank's list.
void belt_set_up(uint32_t kind, uint32_t n, uint32_t rows, uint32_t slots, uint32_t times) {
  guest_memory_init();
  vu_state_init();
  pause_ = 0;
  All_table_TBL.set(kBeltBank, kBeltTable);
  pModelPartsHeader.set(kBeltBank, kBeltParts);
  mem_write16(kBeltParts + model_parts::kPartCount, 8);
  for (uint32_t p = 0; p < 8; ++p) {
    const GuestAddr rec = model_parts::record(kBeltParts, p);
    unit_matrix(rec + model_part::kWorldMatrix);
    unit_matrix(rec + model_part::kBufferedL2W);
    unit_matrix(rec + model_part::kScaledL2V);
    mem_write_f32(rec + model_part::kPrevWorldPos + 8, 10.0f + static_cast<float>(p));
  }
  drawn_belt_bank(kBeltList);
  for (uint32_t i = 0; i < times; ++i) mem_write32(kBeltList + 4 * i, kBelt);
  mem_write32(kBeltList + 4 * times, 0);
  mem_write32(kBelt + light_belt::kKind, kind);
  mem_write32(kBelt + light_belt::kPartA, 1);
  mem_write32(kBelt + light_belt::kPartB, 2);
  mem_write16(kBelt + light_belt::kPoints, static_cast<uint16_t>(n));
  mem_write16(kBelt + light_belt::kRows, static_cast<uint16_t>(rows));
  mem_write32(kBelt + light_belt::kPointArray, kBeltPoints);
  mem_write32(kBelt + light_belt::kRefs, kBeltRefs);
  for (uint32_t i = 0; i < n; ++i) mem_write_f32(kBeltPoints + 16 * i + 8, 5.0f + static_cast<float>(i));
  const uint32_t entries = (rows > 3 ? rows : 3) * n;
  for (uint32_t e = 0; slots != 0 && e < entries; ++e) {
    const GuestAddr x = kBeltRefRecords + 32 * (e % 4096);
    mem_write32(kBeltRefs + 4 * e, x);
  }
  for (uint32_t e = 0; slots != 0 && e < 4096; ++e) {
    const GuestAddr x = kBeltRefRecords + 32 * e;
    mem_write32(x + belt_vertex::kSlots, kSlotLists);
    mem_write32(x + belt_vertex::kSlotCount, slots);
    mem_write_f32(x + belt_vertex::kWidthFirst, 1.0f);
    mem_write_f32(x + belt_vertex::kWidthSecond, 1.0f);
  }
  for (uint32_t j = 0; j < slots; ++j) mem_write32(kSlotLists + 4 * j, kVertices + 16 * (j % 4096));
  install_game_double(&game::ssTrigCheckEnable, [slots](Ctx* c) { c->set_v0(slots != 0 ? 1 : 0); });
}

// Args: kind (0 trail, 1 span), points, rows, slots a reference, times named.
void BM_BeltUpdate(benchmark::State& state) {
  const auto kind = static_cast<uint32_t>(state.range(0)), n = static_cast<uint32_t>(state.range(1));
  const auto rows = static_cast<uint32_t>(state.range(2)), slots = static_cast<uint32_t>(state.range(3));
  const auto times = static_cast<uint32_t>(state.range(4));
  belt_set_up(kind, n, rows, slots, times);
  Ctx ctx = fresh_ctx();
  const double steps = static_cast<double>(times) * (slots ? static_cast<double>(rows) * n * slots : n);
  time_steps(state, steps, [&] { call_game(&ctx, tiLightBelt2Update); });
  remove_all_game_doubles();
}
BENCHMARK(BM_BeltUpdate)
    ->Args({0, 1, 0, 0, 1 << 22})       // list entries of a belt too short to move
    ->Args({0, 2, 0, 0, 1 << 20})       // belts of two points
    ->Args({0, 65535, 0, 0, 64})        // trail points
    ->Args({1, 65535, 0, 0, 16})        // span points
    ->Args({0, 65535, 3, 1, 16})        // ribbons: a slot a reference
    // ribbons of twice the references: 1,431 units a point, 93.8 M a naming, so a frame's share
    // holds ten namings of the longest such ribbon (sixteen would spend it half way)
    ->Args({0, 65535, 6, 1, 10})
    ->Args({0, 2, 3, 65536, 64})        // slots
    ->Unit(benchmark::kMillisecond);

// Args: kind, points, times named.
void BM_BeltInit(benchmark::State& state) {
  const auto kind = static_cast<uint32_t>(state.range(0)), n = static_cast<uint32_t>(state.range(1));
  const auto times = static_cast<uint32_t>(state.range(2));
  belt_set_up(kind, n, 0, 0, times);
  Ctx ctx = fresh_ctx();
  time_steps(state, static_cast<double>(times) * (kind == 0 ? n : 1), [&] {
    call_game_args(&ctx, tiLightBelt2Init, kBeltBank);
  });
  remove_all_game_doubles();
}
BENCHMARK(BM_BeltInit)->Args({0, 65535, 64})->Args({1, 2, 1 << 20})->Unit(benchmark::kMillisecond);

// Belts scattered over the records' room, the caches emptied before each run: every belt, its
// points, its anchor part (of a table of 3,000, drawn at random) and every reference, slot list
// and vertex of its mesh a record of its own, as a scene's many belts lie. Arg: 0 belts of one
// point (the list's entry and the belt's first read); 1 trail belts of two points, their anchors
// off (the belt moved, no ribbon); 2 span belts of two points so; 3 trail belts of two points
// whose ribbons (three rows, a slot a reference) are written; 4 the same, each reference of 64
// slots. ns_a_step is the time of a belt.
constexpr uint32_t kScatteredParts = 3000;
constexpr GuestAddr kScatteredPartTable = 0x00100000, kScatteredBeltList = 0x00500000;
void BM_BeltUpdateScattered(benchmark::State& state) {
  const int64_t shape = state.range(0);
  const uint32_t belts = shape == 0 ? 40000 : shape <= 2 ? 12000 : shape == 3 ? 2000 : 100;
  const uint32_t slots = shape == 4 ? 64 : 1;
  guest_memory_init();
  vu_state_init();
  pause_ = 0;
  const std::vector<uint32_t> cells = bench::scattered(65536, 256);
  size_t next = 0;
  auto take = [&] { return cells.at(next++); };
  All_table_TBL.set(kBeltBank, kBeltTable);
  pModelPartsHeader.set(kBeltBank, kScatteredPartTable);
  mem_write16(kScatteredPartTable + model_parts::kPartCount, kScatteredParts);
  for (uint32_t p = 0; p < kScatteredParts; ++p) {
    const GuestAddr rec = model_parts::record(kScatteredPartTable, p);
    mem_write32(rec + model_part::kFlags, shape >= 3 ? 0 : model_part::kOffBit);
    unit_matrix(rec + model_part::kBufferedL2W);
    unit_matrix(rec + model_part::kScaledL2V);
    mem_write_f32(rec + model_part::kScaledL2V + 56, 4.0f);
  }
  drawn_belt_bank(kScatteredBeltList);
  std::mt19937 rng(777);
  for (uint32_t i = 0; i < belts; ++i) {
    const GuestAddr rec = take();
    mem_write32(kScatteredBeltList + 4 * i, rec);
    const uint32_t n = shape == 0 ? 1 : 2;
    mem_write16(rec + light_belt::kPoints, static_cast<uint16_t>(n));
    if (shape == 0) continue;
    mem_write32(rec + light_belt::kKind, shape == 2 ? 1 : 0);
    mem_write32(rec + light_belt::kPartA, rng() % kScatteredParts);
    mem_write32(rec + light_belt::kPartB, rng() % kScatteredParts);
    mem_write16(rec + light_belt::kRows, 3);
    mem_write32(rec + light_belt::kPointArray, take());
    if (shape < 3) continue;
    const GuestAddr refs = take();
    mem_write32(rec + light_belt::kRefs, refs);
    for (uint32_t e = 0; e < 3 * n; ++e) {
      const GuestAddr x = take(), list = take();
      mem_write32(refs + 4 * e, x);
      mem_write32(x + belt_vertex::kSlots, list);
      mem_write32(x + belt_vertex::kSlotCount, slots);
      mem_write_f32(x + belt_vertex::kWidthFirst, 1.0f);
      mem_write_f32(x + belt_vertex::kWidthSecond, 1.0f);
      for (uint32_t j = 0; j < slots; ++j) {
        const GuestAddr v = take();
        mem_write_f32(v + 8, 5.0f);
        mem_write32(list + 4 * j, v);
      }
    }
  }
  mem_write32(kScatteredBeltList + 4 * belts, 0);
  bench::measure_walk(state, belts, kStack, [](Ctx* ctx) { call_game(ctx, tiLightBelt2Update); });
}
BENCHMARK(BM_BeltUpdateScattered)->DenseRange(0, 4)->UseManualTime()->Unit(benchmark::kMillisecond);

// The worst belt lists: one belt named 2^20 times: a span of 65,535 points (arg 0), a trail of
// 65,535 points and three rows of one slot (arg 1), two points and references of 65,536 slots
// (arg 2); the set-up of 2^20 namings of a trail of 65,535 points (arg 3).
void BM_BeltWorst(benchmark::State& state) {
  const int64_t shape = state.range(0);
  constexpr uint32_t kTimes = 1u << 20;
  if (shape == 0) belt_set_up(1, 65535, 0, 0, kTimes);
  if (shape == 1) belt_set_up(0, 65535, 3, 1, kTimes);
  if (shape == 2) belt_set_up(0, 2, 3, 65536, kTimes);
  if (shape == 3) belt_set_up(0, 65535, 0, 0, kTimes);
  Ctx ctx = fresh_ctx();
  time_worst(state, [&] {
    if (shape == 3) call_game_args(&ctx, tiLightBelt2Init, kBeltBank);
    else call_game(&ctx, tiLightBelt2Update);
  });
  remove_all_game_doubles();
}
BENCHMARK(BM_BeltWorst)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- CLUT uploads -----------------------------------------------------------------------------

constexpr GuestAddr kT = 0x00300000, kAttr = 0x00300400, kClutList = 0x00310000, kRing = 0x01AD8000;

// The ring open and a texture whose list names one CLUT of w x h `cluts` times.
void clut_set_up(Ctx* ctx, uint32_t cluts, uint32_t w, uint32_t h) {
  bench::ga_bench_set_up();
  *ctx = fresh_ctx();
  ctx->set_a0(kRing);
  ctx->set_a1(0x8000);
  game::gaBGT_Start(ctx);
  namespace ta = tex_attr;
  mem_write32(kAttr + ta::kWidth, 64);
  mem_write32(kAttr + ta::kHeight, 64);
  mem_write32(kAttr + ta::kTw, 6);
  mem_write32(kAttr + ta::kTh, 6);
  mem_write32(kAttr + ta::kPsm, 0x14);
  mem_write32(kAttr + ta::kTopLevel, 0xFFFFFFFFu);
  mem_write32(kAttr + ta::kQelClutCount, cluts);
  mem_write32(kAttr + ta::kQelClutList, kClutList);
  for (uint32_t k = 0; k < cluts; ++k) mem_write32(kClutList + 4 * k, 0x00600000);
  for (uint32_t k = 0; k < 4; ++k) mem_write64(kStack + 8 * k, 0);
  call_game_args(ctx, qelSetupTBufferData, kT, kAttr, 0x1000, 0x2000, 0);
  mem_write32(kT + tbuffer::kQelClutWidth, w);
  mem_write32(kT + tbuffer::kQelClutHeight, h);
}

// Args: CLUT width, height, CLUTs (all one image), whether a step is a quadword.
void BM_ClutUpload(benchmark::State& state) {
  const auto cluts = static_cast<uint32_t>(state.range(2));
  Ctx ctx;
  clut_set_up(&ctx, cluts, static_cast<uint32_t>(state.range(0)), static_cast<uint32_t>(state.range(1)));
  const double qwords = static_cast<double>(state.range(0) * state.range(1)) / 4;
  time_steps(state, state.range(3) ? cluts * qwords : cluts, [&] {
    call_game_args(&ctx, qelBGT_LoadGSTexClutData_VIF1, kT);
  });
  state.counters["qwords_a_clut"] = qwords;
  remove_all_game_doubles();
}
BENCHMARK(BM_ClutUpload)
    ->Args({2, 2, 100000, 0})      // one-quadword CLUTs: a step is an upload
    ->Args({256, 511, 64, 1})      // CLUTs of a whole transfer: a step is a quadword
    ->Unit(benchmark::kMillisecond);

// The worst CLUT lists: 2^21 namings of a one-quadword CLUT (arg 0) and of a CLUT of a whole
// transfer (arg 1).
void BM_ClutWorst(benchmark::State& state) {
  Ctx ctx;
  clut_set_up(&ctx, 1u << 21, state.range(0) ? 256 : 2, state.range(0) ? 511 : 2);
  time_worst(state, [&] { call_game_args(&ctx, qelBGT_LoadGSTexClutData_VIF1, kT); });
  remove_all_game_doubles();
}
BENCHMARK(BM_ClutWorst)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(3);

// ---- VU0 batches ------------------------------------------------------------------------------

void BM_ContMulEntry(benchmark::State& state) {
  constexpr GuestAddr kTable = 0x00200000, kOuts = 0x00400000, kA = 0x00100000, kB = 0x00100100;
  constexpr uint32_t kEntries = 1u << 20;
  guest_memory_init();
  vu_state_init();
  test::write_cont_mul_routines();
  for (uint32_t k = 0; k < kEntries; ++k) {
    mem_write32(kTable + 12 * k, kOuts + 64 * (k % 4096));
    mem_write32(kTable + 12 * k + 4, kA);
    mem_write32(kTable + 12 * k + 8, kB);
  }
  Ctx ctx = fresh_ctx();
  time_steps(state, kEntries, [&] { call_game_args(&ctx, gaContMulMatrix, kTable, kEntries); });
}
BENCHMARK(BM_ContMulEntry)->Unit(benchmark::kMillisecond);

// gaProjectScreen's three programs: a perspective step over the two points in flight.
void project_programs() {
  using namespace test::vuasm;
  for (const uint32_t entry : {0x100u, 0x140u, 0x1C0u}) {
    VuProgram p;
    p.add(uavec(kMul, XYZW, 4, 8), lnop()).add(uvec(kMadd, XYZW, 12, 5, 9), lnop());
    p.add(uvec(kMul, XYZW, 13, 16, 10), lnop()).add(uvec(kAdd, XYZW, 14, 17, 11), lnop());
    p.add(uvec(kAdd, XYZW, 15, 18, 12), lnop());
    p.end();
    p.write(vu_micro_memory(0), entry);
  }
}

void BM_ProjectPair(benchmark::State& state) {
  constexpr GuestAddr kOut = 0x00200000, kIn = 0x00400000, kMatrix = 0x00100000;
  constexpr uint32_t kCount = 65534;
  guest_memory_init();
  vu_state_init();
  project_programs();
  unit_matrix(kMatrix);
  for (uint32_t k = 0; k < kCount + 4; ++k) mem_write_f32(kIn + 16 * k, static_cast<float>(k));
  Ctx ctx = fresh_ctx();
  time_steps(state, kCount / 2.0, [&] { call_game_args(&ctx, gaProjectScreen, kOut, kMatrix, kIn, kCount); });
}
BENCHMARK(BM_ProjectPair)->Unit(benchmark::kMillisecond);

// The worst VU0 batches: a table to memory's end of routines of the game's length (arg 0) and of
// routines that never end (arg 1); 65,534 points of programs that never end (arg 2).
void BM_VuWorst(benchmark::State& state) {
  constexpr GuestAddr kTable = 0x00200000, kA = 0x00100000, kB = 0x00100100;
  guest_memory_init();
  vu_state_init();
  test::write_cont_mul_routines();
  if (state.range(0) != 0) {
    using namespace test::vuasm;
    VuProgram endless;
    for (uint32_t k = 0; k < kVu0MemBytes / 8; ++k) endless.add(unop(), lnop());
    endless.write(vu_micro_memory(0), 0);
  }
  const uint32_t entries = (kGuestRamBytes - 0x00300000 - kTable) / 12;
  for (uint32_t k = 0; k < entries; ++k) {
    mem_write32(kTable + 12 * k, 0x00110000 + 64 * (k % 1024));
    mem_write32(kTable + 12 * k + 4, kA);
    mem_write32(kTable + 12 * k + 8, kB);
  }
  Ctx ctx = fresh_ctx();
  time_worst(state, [&] {
    if (state.range(0) == 2) call_game_args(&ctx, gaProjectScreen, 0x00200000, kA, 0x00800000, 65534);
    else call_game_args(&ctx, gaContMulMatrix, kTable, entries);
  });
}
BENCHMARK(BM_VuWorst)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->Iterations(3);

// gaSearchNearLight4 over its largest search, 8,191 batches of eight positions against 255
// lights: arg 0, with a measure program of eight pairs; arg 1, with the programs' bound of VU
// work spent at the first pair, so that the time is the host's side of the search alone (a
// light's step: its vector, the program's start, the eight keys sorted in).
void BM_NearLightSearch(benchmark::State& state) {
  using namespace test::vuasm;
  constexpr GuestAddr kOut = 0x00200000, kPos = 0x00300000, kLights = 0x00400000;
  constexpr uint32_t kPositions = 8191 * 8, kLightCount = 255;
  guest_memory_init();
  vu_state_init();
  VuProgram p;
  const uint32_t fields[4] = {X, Y, Z, W};
  for (uint32_t j = 0; j < 8; ++j) p.add(uvec(kAdd, fields[j % 4], 16 + j / 4, 8 + j, 1), lnop());
  p.end();
  p.write(vu_micro_memory(0), 0x240);
  p.write(vu_micro_memory(0), 0x2A0);
  for (uint32_t k = 0; k < kPositions; ++k) mem_write_f32(kPos + 16 * k, static_cast<float>(k % 97));
  for (uint32_t k = 0; k < kLightCount; ++k) mem_write_f32(kLights + 16 * k, static_cast<float>(k % 31));
  if (state.range(0) != 0) vu_set_pair_limit_for_tests(1);
  Ctx ctx = fresh_ctx();
  time_steps(state, 8191.0 * kLightCount, [&] {
    ctx.set_r32(kT0, kLightCount);
    call_game_args(&ctx, gaSearchNearLight4, kOut, kPos, kPositions, kLights, kLightCount);
  });
  vu_set_pair_limit_for_tests(0);
}
BENCHMARK(BM_NearLightSearch)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Iterations(5);

// ---- Draw order ------------------------------------------------------------------------------

// The alpha objects' merge sort over its dearest shape: 1,048,576 entries (12 MiB) of keys in a
// shuffled order, the scratch list beside it. A step is one entry of one level of the merge
// (n x ceil(log2 n) steps a sort), the figure its constant rounds up.
void BM_AlphaSortStep(benchmark::State& state) {
  guest_memory_init();
  constexpr uint32_t kN = 1u << 20, kList = 0x00200000, kScratch = 0x00E00000;
  pCam2objBuff = kScratch;
  Ctx ctx = fresh_ctx();
  std::vector<uint32_t> keys(kN);
  uint32_t x = 88172645u;
  for (uint32_t& k : keys) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    k = x % 1000000u;
  }
  double seconds = 0;
  for (auto _ : state) {
    for (uint32_t i = 0; i < kN; ++i) {
      const uint32_t e = kList + cam2obj::kBytes * i;
      mem_write32(e + cam2obj::kSrcIdx, i);
      mem_write32(e + cam2obj::kId, i);
      mem_write_f32(e + cam2obj::kDistSq, static_cast<float>(keys[i]));
    }
    work_share_open();
    const auto t0 = Clock::now();
    call_game_args(&ctx, SortAlphaObjects, kN, kList);
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["ns_per_step"] = seconds * 1e9 / (static_cast<double>(kN) * 20 * runs);
  state.counters["ms_per_call"] = seconds * 1e3 / runs;
  state.counters["units_per_ns"] = static_cast<double>(kWorkShareUnits - work_share_left()) / (seconds / runs * 1e9);
}
BENCHMARK(BM_AlphaSortStep)->Unit(benchmark::kMillisecond)->Iterations(5);

// The blur sort's match over its dearest shape: a bank of 499 objects (a draw row's most) and
// 47 live part-blur slots whose records lie scattered over 16 MiB, each naming object -1, so
// that every sorted object's search passes every slot and meets no record. Each run times the
// call with the 47 slots and with none (the same sort), the caches emptied before each: a step
// is one slot of one object's search (499 x 47 of them between the two), the figure its
// constant rounds up.
void BM_BlurMatchStep(benchmark::State& state) {
  constexpr uint32_t kBlurBank = 12, kObjects = kSortRowObjects, kSlots = part_blur::kRowEntries;
  constexpr GuestAddr kParts = 0x00200000, kObjs = 0x00300000, kTable = 0x00400000, kList = 0x00401000;
  constexpr GuestAddr kOut = 0x00470000, kBlocks = 0x01800000;
  guest_memory_init();
  uint32_t next = kBlocks;
  install_game_double(&game::_QelAlloc, [next](Ctx* c) mutable {
    c->set_v0(next);
    next = next == kBlocks ? kBlocks + 0x2000 : kBlocks;
  });
  install_game_double(&game::_QelFree, [](Ctx* c) { mem_write32(c->a1(), 0); });
  All_table_TBL.set(kBlurBank, kTable);
  mem_write32(kTable + bank_table::kObjectList1, kList);
  pModelPartsHeader.set(kBlurBank, kParts);
  mem_write16(kParts + model_parts::kPartCount, static_cast<uint16_t>(kObjects));
  bench::put_vec(kCameraPos, 0, 0, 0, 1);
  uint32_t x = 88172645u;
  for (uint32_t i = 0; i < kObjects; ++i) {
    const GuestAddr o = kObjs + 0x100 * i;
    mem_write32(kList + 4 * i, o);
    mem_write32(o + qel_object::kPartIndex, i);
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    bench::put_vec(model_parts::record(kParts, i) + model_part::kWorldPos, static_cast<float>(x % 100000u), 0, 0, 1);
  }
  mem_write32(kList + 4 * kObjects, 0);
  const std::vector<uint32_t> records = bench::scattered(kSlots, blur_draw_obj::kBytes);
  const GuestAddr slots = part_blur_row(1, kBlurBank);
  for (uint32_t j = 0; j < kSlots; ++j) {
    mem_write32(slots + 4 * j, records[j]);
    mem_write32(records[j] + blur_draw_obj::kObjIndex, 0xFFFFFFFFu);
  }
  Ctx ctx = fresh_ctx();
  double with = 0, without = 0;
  uint64_t units = 0;
  for (auto _ : state) {
    for (const uint32_t m : {0u, kSlots}) {
      NumPartBlurObj.set(part_blur_count_index(1, kBlurBank), static_cast<uint8_t>(m));
      bench::flush_caches();
      ctx.clear();
      ctx.set_sp(kStack);
      work_share_open();
      const auto t0 = Clock::now();
      call_game_args(&ctx, objSortWithBlurIdx, kBlurBank, kObjects + 1, kOut);
      (m ? with : without) += std::chrono::duration<double>(Clock::now() - t0).count();
      if (m) units += kWorkShareUnits - work_share_left();
    }
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["ns_per_step"] = (with - without) * 1e9 / (double{kObjects} * kSlots * runs);
  state.counters["us_per_call"] = with * 1e6 / runs;
  state.counters["us_without_slots"] = without * 1e6 / runs;
  state.counters["units_per_ns"] = static_cast<double>(units) / (with * 1e9);
  remove_all_game_doubles();
}
BENCHMARK(BM_BlurMatchStep)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
