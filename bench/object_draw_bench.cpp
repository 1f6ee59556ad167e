// A lit object of 255 vertices and 256 polygons drawn through gaBGT_DrawObject (clipped path,
// with stand-ins for the vertex transform, index rebuild and reference table that copy
// prepared blocks) and through gaBGT_DrawObject_NoClippingCheck2, all the way through the
// ring, VIF1 and stand-ins of the VU1 programs. Reported: ns per object, and the native share
// (all but the VU interpreter's and the GS commands' time) against the VU interpreter's time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <initializer_list>
#include <vector>

#include "bench/ga_bench_setup.h"
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/object_draw/work_areas.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "runtime/core/timed_sections.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/gif.h"
#include "runtime/graphics/gs.h"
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

void BM_LitObjectClipped(benchmark::State& state) { run(state, game::gaBGT_DrawObject); }
void BM_LitObjectUnclipped(benchmark::State& state) { run(state, game::gaBGT_DrawObject_NoClippingCheck2); }
BENCHMARK(BM_LitObjectClipped)->UseManualTime()->Unit(benchmark::kNanosecond);
BENCHMARK(BM_LitObjectUnclipped)->UseManualTime()->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
