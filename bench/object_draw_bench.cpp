// A lit object of 255 vertices and 256 polygons drawn through gaBGT_DrawObject (clipped path,
// with stand-ins for the vertex transform, index rebuild and reference table that copy
// prepared blocks) and through gaBGT_DrawObject_NoClippingCheck2, all the way through the
// ring, VIF1 and stand-ins of the VU1 programs. Reported: ns per object, and the native share
// (all but the VU interpreter's and the GS commands' time) against the VU interpreter's time.
// The scattered benches report too the units a draw takes: the walk's (object_draw_units, the
// processor's side) and the hardware's, taken while the draw runs (its own fromSPR transfer
// drains the ring through VIF1, so the VU1 programs and the GS run inside the call).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "bench/ga_bench_setup.h"
#include "bench/scattered_walks.h"
#include "game/file_loading/objects.h"
#include "game/ga/ga_transfer.h"
#include "game/functions.h"
#include "game/main/bank_draw.h"
#include "game/main/draw_calls.h"
#include "game/object_draw/draw_cost.h"
#include "game/object_draw/work_areas.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "runtime/core/log.h"
#include "runtime/core/timed_sections.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/gif.h"
#include "runtime/graphics/gs.h"
#include "tests/support/bank_fixture.h"
#include "tests/support/object_draw_programs.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace gm3;
using namespace gm3::game::object_draw;
namespace ga_object = gm3::game::ga_object;

constexpr uint32_t kRing = 0x01AD8000;
constexpr uint32_t kObject = 0x00200000, kAmbient = 0x00201000, kParams = 0x00201100, kLights = 0x00201300,
                   kMatrix = 0x00201200, kNormals = 0x00210000, kTexCoords = 0x00220000, kColours = 0x00230000,
                   kPositions = 0x00240000, kPolygons = 0x00250000, kAttr = 0x00260000;
constexpr uint32_t kVertices = 255, kPolygonCount = 256;
constexpr int kRepeats = 32;

void discard_register(uint32_t, uint64_t) {}
void discard_qword(const uint8_t*) {}
const GifOutput kDiscard = {&discard_register, &discard_qword};

void put_words(uint32_t at, std::initializer_list<uint32_t> words) {
  for (uint32_t w : words) {
    mem_write32(at, w);
    at += 4;
  }
}
uint32_t unpack(uint32_t vn, uint32_t vl, uint32_t num, uint32_t addr) {
  return 0x60000000u | (vn << 26) | (vl << 24) | (num & 0xFF) << 16 | addr;
}

std::vector<uint8_t> g_vertex_block, g_index_block;

void transform(Ctx* c) {
  guest_write_bytes(c->a2(), g_vertex_block.data(), g_vertex_block.size());
  mem_write32(kVertexEnd, c->a2() + static_cast<uint32_t>(g_vertex_block.size()));
}
void rebuild(Ctx* c) {
  guest_write_bytes(c->a2(), g_index_block.data(), g_index_block.size());
  mem_write32(kIndexCount, kPolygonCount);
  mem_write32(kCloseBlock, c->a2() + static_cast<uint32_t>(g_index_block.size()));
}
void reference_table(Ctx*) { mem_write32(kVertexRefCount, 16); }
void nothing(Ctx*) {}

void set_up(Ctx* ctx) {
  bench::ga_bench_set_up();
  install_game_double(&game::gaDrawObject_VertexLocalViewWithClippingFlagSet, &transform);
  install_game_double(&game::gaDrawObject_RemakeIndexWithClippingCheck, &rebuild);
  install_game_double(&game::gaDrawObject_MakeVertexReferenceTable, &reference_table);
  install_game_double(&game::gaDrawObject_SetBig, &nothing);
  install_game_double(&game::gaDrawObject_Redraw_Polygon, &nothing);
  ctx->clear();
  ctx->set_a0(kRing);
  ctx->set_a1(0x8000);
  game::gaBGT_Start(ctx);
  gif_set_output(&kDiscard);
  test::load_object_draw_vu1_programs();

  // The 3D library's constants and the object.
  mem_write64(kGifTemplate, 0x9001C00000008000ull);
  mem_write64(kGifTemplate + 8, 0x0000000412412412ull);
  put_words(kVifConst120, {0x11000000, 0x17000000, 0x10000000, 0});
  put_words(kVifConst130, {0x10000000, 0x17000000, 0x10000000, 0});
  put_words(kVifConst170, {0, 0, 0, 0x17000000});
  put_words(kVifConst180, {0, 0, 0, 0x1400000A});
  const uint32_t fields[][2] = {
      {ga_object::kAmbient, kAmbient},     {ga_object::kLightPacket, kLights},  {ga_object::kParams, kParams},
      {ga_object::kMatrix, kMatrix},       {ga_object::kNormals, kNormals},    {ga_object::kTexCoords, kTexCoords},
      {ga_object::kColours, kColours},     {ga_object::kVertices, kPositions}, {ga_object::kPolygons, kPolygons},
      {ga_object::kVertexCount, kVertices}, {ga_object::kPolygonCount, kPolygonCount}};
  for (const auto& f : fields) mem_write32(kObject + f[0], f[1]);
  mem_write8(kObject + ga_object::kFlags, 0x10);
  put_words(kNormals, {0, 0, 0, unpack(3, 0, kVertices, 0x200)});
  put_words(kTexCoords, {0, 0, 0, unpack(1, 0, kVertices, 0x240)});
  put_words(kColours, {0, 0, 0, unpack(3, 2, kVertices, 0x280)});
  put_words(kLights, {0, 0, 0, unpack(3, 0, 16, 0x300)});
  mem_write16(kAttr, 2);
  put_words(kAttr + 16, {0, 0, 0, unpack(3, 0, 1, test::kObjectDrawVuAttr)});
  for (uint32_t k = 0; k < kVertices; ++k) put_words(kPositions + 16 * k, {0x100 + k, 0x200 + k, 0x1000 * k, 0});
  for (uint32_t k = 0; k <= kPolygonCount; ++k) {
    const uint32_t c0 = k % kVertices, c1 = (k + 1) % kVertices, c2 = (k + 5) % kVertices;
    put_words(kPolygons + 8 * k, {16 * c0 | (16 * c1) << 16, 16 * c2 | 0x40u << 16});
  }
  // The blocks the clipped path's stand-ins copy.
  g_vertex_block.assign(32 + 16 * kVertices, 0);
  g_index_block.assign(32 + 8 * kPolygonCount, 0);
  // cnt tag, then [NOP, NOP, NOP, UNPACK], then the records.
  const uint32_t vertex_head[8] = {0x10000000u + kVertices + 1, 0, 0, 0, 0, 0, 0, unpack(3, 0, kVertices, 0)};
  std::memcpy(g_vertex_block.data(), vertex_head, 32);
  for (uint32_t k = 0; k < kVertices; ++k) mem_read128(kPositions + 16 * k, &g_vertex_block[32 + 16 * k]);
  const uint32_t index_head[8] = {0x10000000u + ((kPolygonCount + 1) >> 1) + 1, 0, 0, 0, 0, 0, 0,
                                  unpack(3, 1, kPolygonCount, 0x17F)};
  std::memcpy(g_index_block.data(), index_head, 32);
  guest_read_bytes(kPolygons, &g_index_block[32], 8 * kPolygonCount);
}

void run(benchmark::State& state, GuestFn entry) {
  Ctx ctx;
  set_up(&ctx);
  double total_s = 0;
  uint64_t vu_us = 0, gs_us = 0, objects = 0;
  for (auto _ : state) {
    gm3::work_share_open();  // each pass has a frame's share of work
    const uint64_t vu0 = time_section_total_us(TimedSection::kVu), gs0 = time_section_total_us(TimedSection::kGsCommands);
    const auto t0 = Clock::now();
    for (int r = 0; r < kRepeats; ++r) {
      ctx.set_a0(kObject);
      ctx.set_a1(kAttr);
      ctx.set_ra(0x01812344);
      entry(&ctx);
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    vu_us += time_section_total_us(TimedSection::kVu) - vu0;
    gs_us += time_section_total_us(TimedSection::kGsCommands) - gs0;
    total_s += s;
    objects += kRepeats;
    state.SetIterationTime(s / kRepeats);
  }
  gif_set_output(nullptr);
  remove_all_game_doubles();
  const double n = objects ? static_cast<double>(objects) : 1;
  const double vu_ns = static_cast<double>(vu_us) * 1e3 / n;
  const double gs_ns = static_cast<double>(gs_us) * 1e3 / n;
  const double total_ns = total_s * 1e9 / n;
  const double native_ns = total_ns - vu_ns - gs_ns;
  state.counters["vu_ns"] = vu_ns;
  state.counters["gs_ns"] = gs_ns;
  state.counters["native_ns"] = native_ns;
  state.counters["native_to_vu"] = vu_ns > 0 ? native_ns / vu_ns : 0;
}

// ---- Objects scattered over memory ---------------------------------------------------------
// Distinct objects of one shape, each with its own arrays, laid out one after another over
// 20 MiB of guest memory and drawn in turn, so that every draw finds its records out of the
// cache, as the objects of a big list are. The clipped path's stand-ins copy the object's own
// positions and polygons (not a prepared block). Arguments: path (0 clipped, 1 unclipped),
// vertices, polygons, light set-up (flags 0x00 none, 0x08 one, 0x10 two).
constexpr uint32_t kScatterBase = 0x00400000, kScatterEnd = 0x01800000;
constexpr uint32_t kScatterObjects = 1024;

void scattered_transform(Ctx* c) {
  const uint32_t object = c->a0();
  const uint32_t n = mem_read32(object + ga_object::kVertexCount);
  const uint32_t head[8] = {0x10000000u + n + 1, 0, 0, 0, 0, 0, 0, unpack(3, 0, n, 0)};
  for (uint32_t k = 0; k < 8; ++k) mem_write32(c->a2() + 4 * k, head[k]);
  std::vector<uint8_t> records(16 * n);
  guest_read_bytes(mem_read32(object + ga_object::kVertices), records.data(), records.size());
  guest_write_bytes(c->a2() + 32, records.data(), records.size());
  mem_write32(kVertexEnd, c->a2() + 32 + 16 * n);
}
void scattered_rebuild(Ctx* c) {
  const uint32_t object = c->a0();
  const uint32_t n = mem_read32(object + ga_object::kPolygonCount);
  const uint32_t head[8] = {0x10000000u + ((n + 1) >> 1) + 1, 0, 0, 0, 0, 0, 0, unpack(3, 1, n, 0x17F)};
  for (uint32_t k = 0; k < 8; ++k) mem_write32(c->a2() + 4 * k, head[k]);
  std::vector<uint8_t> records(8 * n);
  guest_read_bytes(mem_read32(object + ga_object::kPolygons), records.data(), records.size());
  guest_write_bytes(c->a2() + 32, records.data(), records.size());
  mem_write32(kIndexCount, n);
  mem_write32(kCloseBlock, c->a2() + 32 + 8 * ((n + 1) & ~1u));
}

uint32_t scatter_stride(uint32_t vertices, uint32_t polygons) {
  const uint32_t bytes = 0x400 + 3 * (16 + 16 * vertices) + 16 * vertices + 8 * (polygons + 1);
  return (bytes + 0xFFF) & ~0xFFFu;
}

// Lays out the objects; returns their count.
uint32_t scatter_objects(uint32_t vertices, uint32_t polygons, uint32_t light) {
  const uint32_t stride = scatter_stride(vertices, polygons);
  const uint32_t count = std::min(kScatterObjects, (kScatterEnd - kScatterBase) / stride);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t o = kScatterBase + i * stride;
    const uint32_t ambient = o + 0x80, params = o + 0x90, lights = o + 0xC0, matrix = o + 0x1D0;
    const uint32_t normals = o + 0x400, tex = normals + 16 + 16 * vertices, colours = tex + 16 + 16 * vertices,
                   positions = colours + 16 + 16 * vertices, polys = positions + 16 * vertices;
    const uint32_t fields[][2] = {
        {ga_object::kAmbient, ambient},      {ga_object::kLightPacket, lights}, {ga_object::kParams, params},
        {ga_object::kMatrix, matrix},        {ga_object::kNormals, normals},    {ga_object::kTexCoords, tex},
        {ga_object::kColours, colours},      {ga_object::kVertices, positions}, {ga_object::kPolygons, polys},
        {ga_object::kVertexCount, vertices}, {ga_object::kPolygonCount, polygons}};
    for (const auto& f : fields) mem_write32(o + f[0], f[1]);
    mem_write8(o + ga_object::kFlags, static_cast<uint8_t>(light));
    put_words(normals, {0, 0, 0, unpack(3, 0, vertices, 0x200)});
    put_words(tex, {0, 0, 0, unpack(1, 0, vertices, 0x240)});
    put_words(colours, {0, 0, 0, unpack(3, 2, vertices, 0x280)});
    put_words(lights, {0, 0, 0, unpack(3, 0, 16, 0x300)});
    for (uint32_t k = 0; k < vertices; ++k) put_words(positions + 16 * k, {0x100 + k, 0x200 + k, 0x1000 * k, 0});
    for (uint32_t k = 0; k <= polygons; ++k) {
      const uint32_t c0 = k % vertices, c1 = (k + 1) % vertices, c2 = (k + 5) % vertices;
      put_words(polys + 8 * k, {16 * c0 | (16 * c1) << 16, 16 * c2 | 0x40u << 16});
    }
  }
  return count;
}

// With `processor_only`, the ring's write point is cleared before each draw, so that the send
// starts no transfer: the time is the processor's side alone (the game code's transform, index
// rebuild, chain set-up and the copies), the part no hardware charge covers.
void scattered_objects(benchmark::State& state, bool processor_only) {
  const bool clipped = state.range(0) == 0;
  const uint32_t vertices = static_cast<uint32_t>(state.range(1)), polygons = static_cast<uint32_t>(state.range(2));
  const uint32_t light = static_cast<uint32_t>(state.range(3));
  Ctx ctx;
  set_up(&ctx);
  install_game_double(&game::gaDrawObject_VertexLocalViewWithClippingFlagSet, &scattered_transform);
  install_game_double(&game::gaDrawObject_RemakeIndexWithClippingCheck, &scattered_rebuild);
  const uint32_t count = scatter_objects(vertices, polygons, light);
  const uint32_t stride = scatter_stride(vertices, polygons);
  const GuestFn entry = clipped ? game::gaBGT_DrawObject : game::gaBGT_DrawObject_NoClippingCheck2;
  double total_s = 0;
  uint64_t vu_us = 0, gs_us = 0, objects = 0, hardware_units = 0;
  for (auto _ : state) {
    work_share_open();  // the hardware's charges for this pass come from a fresh share
    const uint64_t vu0 = time_section_total_us(TimedSection::kVu), gs0 = time_section_total_us(TimedSection::kGsCommands);
    const uint64_t left0 = work_share_left();
    const auto t0 = Clock::now();
    for (uint32_t i = 0; i < count; ++i) {
      if (processor_only) mem_write32(game::ga_reg::kD8Madr, 0);
      ctx.set_a0(kScatterBase + i * stride);
      ctx.set_a1(kAttr);
      ctx.set_ra(0x01812344);
      entry(&ctx);
    }
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    hardware_units += left0 - work_share_left();
    vu_us += time_section_total_us(TimedSection::kVu) - vu0;
    gs_us += time_section_total_us(TimedSection::kGsCommands) - gs0;
    total_s += s;
    objects += count;
    state.SetIterationTime(s);
  }
  gif_set_output(nullptr);
  remove_all_game_doubles();
  const double n = objects ? static_cast<double>(objects) : 1;
  state.counters["vu_ns"] = static_cast<double>(vu_us) * 1e3 / n;
  state.counters["gs_ns"] = static_cast<double>(gs_us) * 1e3 / n;
  state.counters["object_ns"] = total_s * 1e9 / n;
  state.counters["native_ns"] = total_s * 1e9 / n - state.counters["vu_ns"] - state.counters["gs_ns"];
  // What the draw takes from the share: the walk's charge (object_draw_units, taken by the walk
  // that hands the object over) and what the hardware charged while the draw ran.
  const double walk_units = static_cast<double>(game::object_draw_units(kScatterBase));
  const double hw_units = static_cast<double>(hardware_units) / n;
  state.counters["walk_units"] = walk_units;
  state.counters["hw_units"] = hw_units;
  state.counters["units_per_ns"] = (walk_units + hw_units) / (total_s * 1e9 / n);
}
void BM_ScatteredObjects(benchmark::State& state) { scattered_objects(state, false); }
void BM_ScatteredObjectsProcessorSide(benchmark::State& state) { scattered_objects(state, true); }
BENCHMARK(BM_ScatteredObjects)
    ->ArgNames({"unclipped", "vertices", "polygons", "light"})
    ->ArgsProduct({{0, 1}, {1, 255}, {1, 256}, {0x00, 0x08, 0x10}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScatteredObjectsProcessorSide)
    ->ArgNames({"unclipped", "vertices", "polygons", "light"})
    ->ArgsProduct({{0, 1}, {1, 255}, {1, 256}, {0x00, 0x08, 0x10}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// ---- Through the per-bank draw routine ----------------------------------------------------
constexpr uint32_t kBank = 20;
constexpr uint32_t kBankArena = 0x01800000;
constexpr uint32_t kListAt = 0x01000000;

void answer(Ctx* c, uint32_t v) { c->set_v0(v); }
void scene_bank(Ctx* c) { answer(c, 1); }
void no_blur(Ctx* c) { answer(c, 0); }
void inside(Ctx* c) { answer(c, 0); }
void crossing(Ctx* c) { answer(c, 1); }

// main_rtn's bank set-up stood in for; the object walk, its gates and sends and the draws real.
void bank_doubles(bool clipped) {
  install_game_double(&game::asCheckBankType, &scene_bank);
  install_game_double(&game::ssGetNumBlurDrawObjForScene, &no_blur);
  install_game_double(&game::gaObjectClippingCheck, clipped ? &crossing : &inside);
  for (GuestFn fn : {game::asViewMatrix2PosRUF, game::gaSetupFogCtrlData, game::gaSet3dlibStruct, game::tnInit3dlibWork,
                     game::gaBGT_ExecFogCtrlData_VIF1})
    install_game_double(fn, &nothing);
}

// One call over the bank's list with a fresh share: its seconds, and the units it took.
double call_main_rtn(Ctx* ctx, uint64_t* units) {
  game::ALLobject.set(kBank, kListAt);
  work_share_open();
  const auto t0 = Clock::now();
  call_game_args(ctx, game::main_rtn, kBank, 0, 0, 0, 0, 0x01700000);
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  *units += kWorkShareUnits - work_share_left();
  return s;
}

// The list of the reviews: one lit object of 255 vertices and 256 polygons named 100,000 times,
// drawn by main_rtn with the whole share (clipped or not). Reported: the call's time (the
// share is spent after about a second of it) and the objects drawn.
void BM_ListNamingOneLargeObject(benchmark::State& state) {
  const bool clipped = state.range(0) == 0;
  Ctx ctx;
  set_up(&ctx);
  ctx.set_sp(0x01F00000);
  log_set_file_for_tests("/dev/null");
  test::BankBuilder b(kBank, kBankArena);
  auto o = b.object(0, 0, 0, true);  // untextured, no draw control of its own
  mem_write32(o.rec + game::qel_ps2_object::kDrawRecord, kObject);
  constexpr uint32_t kNamed = 100000;
  for (uint32_t k = 0; k < kNamed; ++k) mem_write32(kListAt + 4 * k, o.rec);
  mem_write32(kListAt + 4 * kNamed, 0);
  // One draw of the object alone: the units its hardware work takes (the VU1 programs, the GS's
  // drawing, the chain's DMA, VIF and GIF work), besides the walk's entry and draw charges.
  work_share_open();
  const uint64_t left0 = work_share_left();
  ctx.set_a0(kObject);
  ctx.set_a1(kAttr);
  ctx.set_ra(0x01812344);
  (clipped ? game::gaBGT_DrawObject : game::gaBGT_DrawObject_NoClippingCheck2)(&ctx);
  const uint64_t hardware_units = left0 - work_share_left();
  bank_doubles(clipped);
  double seconds = 0;
  uint64_t units = 0;
  for (auto _ : state) {
    const double s = call_main_rtn(&ctx, &units);
    seconds += s;
    state.SetIterationTime(s);
  }
  gif_set_output(nullptr);
  remove_all_game_doubles();
  const double runs = static_cast<double>(state.iterations());
  state.counters["ms_per_call"] = seconds * 1e3 / runs;
  state.counters["units_per_ns"] = static_cast<double>(units) / (seconds * 1e9);
  const double each = static_cast<double>(game::kDrawEntryUnits + game::object_draw_units(kObject) + hardware_units);
  state.counters["hw_units_an_object"] = static_cast<double>(hardware_units);
  state.counters["objects_drawn"] = static_cast<double>(units) / runs / each;
  state.counters["us_an_object"] = seconds * 1e6 / runs / (static_cast<double>(units) / runs / each);
}
BENCHMARK(BM_ListNamingOneLargeObject)->ArgName("unclipped")->DenseRange(0, 1)->Iterations(2)->UseManualTime()->Unit(benchmark::kMillisecond);

// The entries of a list of distinct objects scattered over memory whose draws are stood in for:
// what an entry costs before its draw (its records, the gates, the clipping check's call and the
// draw-control send of a key of its own). Reported: ns an entry and units against time.
void BM_ListEntriesScattered(benchmark::State& state) {
  Ctx ctx;
  set_up(&ctx);
  ctx.set_sp(0x01F00000);
  test::BankBuilder b(kBank, kBankArena);
  const uint32_t count = scatter_objects(1, 1, 0);
  const uint32_t stride = scatter_stride(1, 1);
  for (uint32_t i = 0; i < count; ++i) {
    // The object's QelPs2Object and draw-control packet sit in its own block, past its arrays.
    const uint32_t o = kScatterBase + i * stride;
    const uint32_t rec = o + 0x300, params = o + 0x340, packet = o + 0x3C0;
    mem_write32(rec + game::qel_ps2_object::kDrawRecord, o);
    mem_write32(rec + game::qel_ps2_object::kDrawCtrlParams, params);
    mem_write32(rec + game::qel_ps2_object::kTexBufferParams, 0);
    mem_write32(rec + game::qel_ps2_object::kDrawCtrlPacket, packet);
    mem_write32(rec + game::qel_object::kPartIndex, i % test::BankBuilder::kParts);
    mem_write32(kListAt + 4 * i, rec);
    // A draw-control packet as the scene's set-up builds it (the ghost's modes).
    ctx.set_sp(0x01F00000);
    game::call_with_slots(&ctx, game::gaSetupDrawCtrlData, packet,
                          {1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 0, 3, 0, 0, 1, 2, 2, 2, 2, 0, 0, 0, 1, 2, 1, 1, 0, 0, 0});
  }
  mem_write32(kListAt + 4 * count, 0);
  bank_doubles(true);
  install_game_double(&game::gaBGT_DrawObject, &nothing);
  double seconds = 0;
  uint64_t units = 0;
  const bool processor_only = state.range(0) != 0;
  for (auto _ : state) {
    // Processor only: the ring's write point cleared, so that the draw-control sends start no
    // transfer (the hardware's work, which charges its own units, left out).
    if (processor_only) mem_write32(game::ga_reg::kD8Madr, 0);
    const double s = call_main_rtn(&ctx, &units);
    seconds += s;
    state.SetIterationTime(s);
  }
  gif_set_output(nullptr);
  remove_all_game_doubles();
  const double entries = static_cast<double>(state.iterations()) * count;
  state.counters["entry_ns"] = seconds * 1e9 / entries;
  state.counters["units_per_ns"] = static_cast<double>(units - static_cast<uint64_t>(entries) * game::object_draw_units(kScatterBase)) /
                                   (seconds * 1e9);
}
BENCHMARK(BM_ListEntriesScattered)->ArgName("processor_only")->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kMillisecond);

// get_draw_obj over a list of memory's worth of words (the share large enough for all), read
// directly (mirror 0) or through the uncached mirror (1) or kseg0 (2).
void BM_CountListWords(benchmark::State& state) {
  guest_memory_init();
  constexpr uint32_t kWords = (0x01F00000 - kListAt) / 4;
  for (uint32_t k = 0; k < kWords; ++k) mem_write32(kListAt + 4 * k, 0x00100000 + 4 * k);
  const uint32_t mirrors[] = {0, 0x20000000, 0x80000000};
  game::ALLobject.set(kBank, kListAt | mirrors[state.range(0)]);
  Ctx ctx;
  ctx.clear();
  double seconds = 0;
  uint64_t units = 0;
  for (auto _ : state) {
    work_share_open();
    const auto t0 = Clock::now();
    call_game_args(&ctx, game::get_draw_obj, kBank);
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    units += kWorkShareUnits - work_share_left();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["ns_per_word"] = seconds * 1e9 / (runs * kWords);
  state.counters["units_per_ns"] = static_cast<double>(units) / (seconds * 1e9);
}
BENCHMARK(BM_CountListWords)->ArgName("mirror")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// ---- The clipped path's re-draw ------------------------------------------------------------
void put_f32s(uint32_t at, std::initializer_list<float> values) {
  for (float v : values) {
    mem_write_f32(at, v);
    at += 4;
  }
}

// The re-draw of a full queue (128 triangles, the queue's room) of triangles that cross the
// guard band: kind 0 across one line (X' 0.25, 0.25, 0.75), kind 1 across four (corners far
// outside on every side), each cut into its pieces by the subdivision and sent. Reported: ns a
// queued triangle.
// The re-draw's view and object (unlit), shared by the re-draw benches.
void redraw_set_up(Ctx& ctx) {
  set_up(&ctx);
  remove_all_game_doubles();
  bench::ga_bench_set_up();
  ctx.clear();
  ctx.set_a0(kRing);
  ctx.set_a1(0x8000);
  install_game_double(&game::sceDmaPutEnv, &bench::ga_bench_put_env);
  game::gaBGT_Start(&ctx);
  gif_set_output(&kDiscard);
  put_f32s(kGuardScale, {0.0625f, 0.0625f, 0, 0});
  put_f32s(kGuardOffset, {0, 0, 0, 0.5f});
  put_f32s(kScreenScale, {16, 16, 4096, 0});
  put_f32s(kScreenOffset, {32768, 32768, 7, 7});
  put_f32s(kChainCounts + 12, {2});
  mem_write64(kGifTemplate, 0x9001C00000008000ull);
  mem_write64(kGifTemplate + 8, 0x0000000412412412ull);
  mem_write64(kGifTemplateAd, 0xC001C00000008000ull);
  mem_write64(kGifTemplateAd + 8, 0x0000412412412EEEull);
  put_f32s(kFogConstants, {0, 0, 255, 1});
  put_f32s(kRedrawClipBounds, {-0.5f, 0.5f, 0, 0.5f});
  mem_write32(kAttrPacket, 0);
  mem_write8(kObject + ga_object::kFlags, 0);
  mem_write32(kObject + ga_object::kAmbient, kAmbient);
  mem_write32(kObject + ga_object::kLightPacket, kLights);
  mem_write32(kObject + ga_object::kParams, kParams);
}
void BM_RedrawQueue(benchmark::State& state) {
  Ctx ctx;
  redraw_set_up(ctx);
  const bool wide = (state.range(0) & 1) != 0, processor_only = (state.range(0) & 2) != 0;
  constexpr uint32_t kQueued = kRedrawIndexBytes / 16;
  double seconds = 0;
  uint64_t hardware_units = 0;
  for (auto _ : state) {
    work_share_open();
    if (processor_only) mem_write32(game::ga_reg::kD8Madr, 0);  // the sends start no transfer
    mem_write32(kRedrawPacketFill, kRedrawPacketStart);
    mem_write32(kRedrawIndexFill, kRedrawIndexWork);
    mem_write32(kRedrawVertexFill, kRedrawVertexWork);
    for (uint32_t t = 0; t < kQueued; ++t) {
      const uint32_t v = kRedrawVertexWork + 64 * 3 * (t % 85);
      const float corners[3][3] = {{4, 0, 2}, {4, 4, 2}, {12, 0, 2}};
      const float far[3][3] = {{-40, -40, 2}, {40, -40, 2}, {0, 40, 2}};
      for (uint32_t k = 0; k < 3; ++k) {
        const float* c = wide ? far[k] : corners[k];
        put_f32s(v + 64 * k, {c[0], c[1], c[2], 0});
        put_f32s(v + 64 * k + 32, {0, 0, 0, 0});
        put_f32s(v + 64 * k + 48, {10, 20, 30, 40});
      }
      const uint32_t at = kRedrawIndexWork + 16 * t;
      mem_write32(at, v);
      mem_write32(at + 4, v + 64);
      mem_write32(at + 8, v + 128);
      mem_write32(at + 12, 0);
    }
    mem_write32(kRedrawIndexFill, kRedrawIndexWork + 16 * kQueued);
    mem_write32(kRedrawVertexFill, kRedrawVertexWork + 64 * 3 * 85);
    ctx.set_a0(kObject);
    ctx.set_r32(kT9, game::kScratchpad);
    const uint64_t left0 = work_share_left();
    const auto t0 = Clock::now();
    call_game(&ctx, game::gaDrawObject_Redraw_Polygon, 0x018A320C);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    hardware_units += left0 - work_share_left();
    seconds += s;
    state.SetIterationTime(s);
  }
  gif_set_output(nullptr);
  remove_all_game_doubles();
  const double queued = static_cast<double>(state.iterations()) * kQueued;
  state.counters["ns_per_queued"] = seconds * 1e9 / queued;
  // The units the re-draw's sends took (the hardware's work and the copies) besides the walk's.
  state.counters["hw_units_per_queued"] = static_cast<double>(hardware_units) / queued;
}
// Arguments: 1 wide (across all four guard lines), 2 the processor's side only.
BENCHMARK(BM_RedrawQueue)->ArgName("wide_processor")->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMicrosecond);

// trans_for_gs on its dearest shapes, the caches emptied before each call: argument 0 a lit
// object with a highlight and a full vertex area (256 vertices, every light on), one triangle;
// argument 1 a full triangle area (128) and one unlit vertex. Reported: ns a vertex / triangle.
void BM_TransForGs(benchmark::State& state) {
  const bool triangles = state.range(0) != 0;
  Ctx setup;
  redraw_set_up(setup);
  remove_all_game_doubles();
  const uint32_t lights = kLights + 16;
  for (uint32_t k = 0; k < 16; ++k) {
    const float f = 0.5f + 0.125f * static_cast<float>(k);
    put_f32s(lights + 16 * k, {f, -f, 0.75f, 1});
  }
  put_f32s(kParams, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0});  // the normal matrix
  put_f32s(kAmbient, {8, 8, 8, 0});
  mem_write_f32(kObject + ga_object::kSpecular, -2.0f);
  constexpr uint32_t kVertexRecords = kRedrawVertexBytes / 64, kTriangles = kRedrawIndexBytes / 16;
  for (uint32_t k = 0; k < kVertexRecords; ++k) {
    const uint32_t v = kRedrawVertexWork + 64 * k;
    const float d = static_cast<float>(k % 16) * 0.25f;
    put_f32s(v, {4 + d, -2 + d, 2 + d, 0});
    put_f32s(v + 16, {0.25f, 0.5f, -0.8f, 0});  // normal
    put_f32s(v + 32, {0.25f, 0.5f, 0, 0});
    put_f32s(v + 48, {10, 20, 30, 40});
  }
  for (uint32_t t = 0; t < kTriangles; ++t) {
    const uint32_t at = kRedrawIndexWork + 16 * t;
    put_words(at, {kRedrawVertexWork, kRedrawVertexWork, kRedrawVertexWork, 0});
  }
  const uint32_t vertices = triangles ? 1 : kVertexRecords, queued = triangles ? kTriangles : 1;
  bench::measure_walk(state, triangles ? kTriangles : kVertexRecords, 0x01F00000, [&](Ctx* ctx) {
    mem_write32(kRedrawVertexFill, kRedrawVertexWork + 64 * vertices);
    mem_write32(kRedrawIndexFill, kRedrawIndexWork + 16 * queued);
    ctx->set_a0(kObject);
    ctx->set_a1(triangles ? 0 : ga_object::kFlagLit);
    call_game(ctx, game::trans_for_gs, 0x0189F740);
  });
  gif_set_output(nullptr);
}
BENCHMARK(BM_TransForGs)->ArgName("triangles")->DenseRange(0, 1)->Iterations(300)->UseManualTime()->Unit(benchmark::kMicrosecond);

// The drivers' walk over a full GS triangle list (the area's 1,024 entries) of triangles that
// are not cut (three clip codes 0, no subdivision), each written into the packet; argument 1 the
// driver with the A+D quadwords. Every entry names three vertex records and an A+D block of its
// own, shuffled over the scattered records' room (16 MiB) and each placed across two cache lines,
// the caches emptied before each walk. trans_for_gs is stood in for (the list is laid out here)
// and so is the output (its send is the hardware's work, charged by itself). Reported: ns an entry.
void do_nothing_but_return(Ctx* c) { c->set_ra(c->r32(kT8)); }
void BM_RedrawWalkStep(benchmark::State& state) {
  const bool with_ad = state.range(0) != 0;
  bench::ga_bench_set_up();
  remove_all_game_doubles();
  install_game_double(&game::trans_for_gs, &nothing);
  install_game_double(&game::gaDrawObject_Redraw_Polygon_Output, &do_nothing_but_return);
  install_game_double(&game::gaDrawObject1_Redraw_Polygon_Output, &do_nothing_but_return);
  constexpr uint32_t kEntries = kRedrawGsIndexBytes / 16;
  // 128-byte slots: a vertex record at +48 spans two 64-byte lines, as does an A+D block at +32.
  const std::vector<uint32_t> slots = bench::scattered(4 * kEntries, 128);
  for (uint32_t e = 0; e < kEntries; ++e) {
    const uint32_t at = kRedrawGsIndexWork + 16 * e;
    for (uint32_t k = 0; k < 3; ++k) {
      const uint32_t v = slots[4 * e + k] + 48;
      bench::put_vec(v + 0, 32768.5f + k, 32768.25f, 4096, 1);  // XYZF
      bench::put_vec(v + 16, 0.25f, 0.5f, 1, 0);                // STQ
      bench::put_vec(v + 32, 10, 20, 30, 40);                   // RGBA
      bench::put_vec(v + 48, 0.25f, 0.25f, 2, 0);               // guard-band position
      mem_write32(v + 60, 0);                                   // clip code: inside
      mem_write32(at + 4 * k, v);
    }
    const uint32_t ad = slots[4 * e + 3] + 32;
    for (uint32_t q = 0; q < 3; ++q) {
      mem_write64(ad + 16 * q, 0x100 + q);
      mem_write64(ad + 16 * q + 8, 0x3F);
    }
    mem_write32(at + 12, ad);
  }
  mem_write8(kObject + ga_object::kFlags, 0);
  bench::measure_walk(state, kEntries, 0x01F00000, [&](Ctx* ctx) {
    mem_write32(kRedrawIndexFill, kRedrawIndexWork + 16);  // a queue that is not empty
    mem_write32(kRedrawGsIndexFill, kRedrawGsIndexWork + kRedrawGsIndexBytes);
    mem_write32(kRedrawPacketFill, kRedrawPacketStart);
    ctx->set_a0(kObject);
    ctx->set_r32(kT9, game::kScratchpad);
    call_game(ctx, with_ad ? game::gaDrawObject1_Redraw_Polygon : game::gaDrawObject_Redraw_Polygon, 0x018A320C);
  });
  remove_all_game_doubles();
}
BENCHMARK(BM_RedrawWalkStep)->ArgName("with_ad")->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kMicrosecond);

void BM_LitObjectClipped(benchmark::State& state) { run(state, game::gaBGT_DrawObject); }
void BM_LitObjectUnclipped(benchmark::State& state) { run(state, game::gaBGT_DrawObject_NoClippingCheck2); }
BENCHMARK(BM_LitObjectClipped)->UseManualTime()->Unit(benchmark::kNanosecond);
BENCHMARK(BM_LitObjectUnclipped)->UseManualTime()->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
