// The re-draw path's second half: trans_for_gs projects and lights the re-draw queue into
// GS records, the drivers walk the GS triangles (drop, cut at the guard band, or write as
// PACKED GIF data), and the output routines close the packet and hand it to VIF1 with one or
// two REF tags through the fromSPR channel.
#include <cstring>

#include "game/functions.h"
#include "game/file_loading/objects.h"
#include "game/ga/ga_transfer.h"
#include "game/object_draw/redraw_records.h"
#include "game/object_draw/work_areas.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/support.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

using namespace object_draw;
using namespace object_draw::redraw_vu;

namespace object_draw {

namespace {
LogOnce g_queue_full_logged;
}  // namespace

void redraw_note_queue_full() {
  if (!g_queue_full_logged.first()) return;
  log_printf("object draw: re-draw queue full, triangles dropped");
}

void redraw_object_done() { g_queue_full_logged.reset(); }

namespace {
LogOnce g_bad_object_logged[static_cast<int>(BadObject::kCount)];
constexpr const char* kBadObjectText[static_cast<int>(BadObject::kCount)] = {
    "an object's vertex count is above 255; its vertices are not transformed",
    "an object's vertex block does not fit in guest memory; nothing written",
    "an object's polygon count is above 1024; the polygons after the 1024th are left out",
    "an object's index block does not fit in guest memory; no polygon kept",
    "the re-draw triangle list runs past its work area; the walk ends there",
    "the re-draw packet position lies outside its work area; the packet restarts at the area's start",
};
}  // namespace

void note_bad_object(BadObject what) {
  if (!g_bad_object_logged[static_cast<int>(what)].first()) return;
  log_printf("object draw: %s", kBadObjectText[static_cast<int>(what)]);
}

void reset_object_draw_reports_for_tests() {
  for (LogOnce& b : g_bad_object_logged) b.reset();
  g_queue_full_logged.reset();
}

namespace redraw_vu {
void load(Ctx* ctx, int reg, uint32_t addr) {
  uint8_t q[16];
  mem_read128(addr & ~15u, q);
  std::memcpy(&ctx->vf[reg], q, 16);
}
void store(const Ctx* ctx, int reg, uint32_t addr) {
  uint8_t q[16];
  std::memcpy(q, &ctx->vf[reg], 16);
  mem_write128(addr & ~15u, q);
}
}  // namespace redraw_vu

}  // namespace object_draw

namespace {

constexpr int kCop0Status = 12;
constexpr uint32_t kStatusEie = 1u << 16;

// Driver return addresses and polling sites.
constexpr uint32_t kDriver0AfterTrans = 0x0189F740, kDriver0Loop = 0x0189F838;
constexpr uint32_t kDriver1AfterTrans = 0x0189F86C, kDriver1Loop = 0x0189F980;
struct OutputSites {
  uint32_t gif_template;
  uint32_t idle_pc, busy_pc, room_pc;
  const char* routine;
};
constexpr OutputSites kOutput0{kGifTemplate, 0x018A0144, 0x018A0218, 0x018A024C, "gaDrawObject_Redraw_Polygon_Output"};
constexpr OutputSites kOutput1{kGifTemplateAd, 0x018A02B8, 0x018A038C, 0x018A03C0, "gaDrawObject1_Redraw_Polygon_Output"};

void read_qword(uint32_t addr, Reg128* r) { mem_read128(addr & ~15u, r->ub); }
void write_qword(uint32_t addr, const Reg128& r) { mem_write128(addr & ~15u, r.ub); }

// ---- trans_for_gs ---------------------------------------------------------------------------

// The four directional and four point lights of one vertex (the colour ends in vf7).
void light_vertex(Ctx* ctx, uint32_t v, uint32_t a0, uint32_t normal_matrix, uint32_t lights) {
  load(ctx, 1, v + redraw_vertex::kNormal);  // L1
  load(ctx, 2, normal_matrix);
  load(ctx, 3, normal_matrix + 16);
  load(ctx, 4, normal_matrix + 32);
  load(ctx, 14, v + redraw_vertex::kPosition);
  load(ctx, 25, lights + 64);
  load(ctx, 26, lights + 80);
  load(ctx, 27, lights + 96);
  vu0_mula_masked(ctx, kXyz, 2, bc(ctx, 1, 0).f);  // L2
  vu0_madda_masked(ctx, kXyz, 3, bc(ctx, 1, 1).f);
  vu0_madd(ctx, kXyz, 15, 4, bc(ctx, 1, 2).f);
  vu0_sub(ctx, kXyzw, 25, 25, bc(ctx, 14, 0).f);  // L3
  vu0_sub(ctx, kXyzw, 26, 26, bc(ctx, 14, 1).f);
  vu0_sub(ctx, kXyzw, 27, 27, bc(ctx, 14, 2).f);
  vu0_mul(ctx, kXyzw, 1, 24, bc(ctx, 15, 0).f);  // L4
  vu0_mul(ctx, kXyzw, 2, 24, bc(ctx, 15, 1).f);
  vu0_mul(ctx, kXyzw, 3, 24, bc(ctx, 15, 2).f);
  add(ctx, kXyzw, 4, 31, bc(ctx, 15, 0).f);
  add(ctx, kXyzw, 5, 31, bc(ctx, 15, 1).f);
  add(ctx, kXyzw, 6, 31, bc(ctx, 15, 2).f);
  vu0_mul(ctx, kXyzw, 25, 25, whole(ctx, 28));  // L5
  vu0_mul(ctx, kXyzw, 26, 26, whole(ctx, 28));
  vu0_mul(ctx, kXyzw, 27, 27, whole(ctx, 28));
  vu0_mula_masked(ctx, kXyzw, 25, whole(ctx, 25));  // L6
  vu0_madda_masked(ctx, kXyzw, 26, whole(ctx, 26));
  vu0_madd(ctx, kXyzw, 7, 27, whole(ctx, 27));
  ctx->cop0[kCop0Status] &= ~kStatusEie;  // L7
  for (int k = 0; k < 4; ++k) {
    vu0_rsqrt(ctx, ctx->vf[0].f[3], ctx->vf[7].f[k]);
    add(ctx, 8 >> k, 12, 31, Vu0Bc(ctx->q).f);
  }
  ctx->cop0[kCop0Status] |= kStatusEie;
  vu0_mula_masked(ctx, kXyzw, 21, whole(ctx, 1));  // L8
  vu0_madda_masked(ctx, kXyzw, 22, whole(ctx, 2));
  vu0_madd(ctx, kXyzw, 9, 23, whole(ctx, 3));
  vu0_mula_masked(ctx, kXyzw, 25, whole(ctx, 4));  // L9
  vu0_madda_masked(ctx, kXyzw, 26, whole(ctx, 5));
  vu0_madd(ctx, kXyzw, 10, 27, whole(ctx, 6));
  vu0_max(ctx, kXyzw, 9, 9, whole(ctx, 31));  // L10
  vu0_max(ctx, kXyzw, 10, 10, whole(ctx, 31));
  load(ctx, 11, v + redraw_vertex::kColour);  // L11
  suba(ctx, kXyzw, 31, whole(ctx, 10));       // L12
  vu0_madd(ctx, kXyzw, 10, 10, whole(ctx, 12));
  vu0_max(ctx, kXyzw, 10, 10, bc(ctx, 31, 3).f);
  for (int k = 0; k < 8; ++k) load(ctx, 1 + k, lights + 128 + 16 * k);  // L13
  vu0_adda_masked(ctx, kXyzw, 20, whole(ctx, 11));  // L14
  for (int k = 0; k < 4; ++k) vu0_madda_masked(ctx, kXyzw, 1 + k, bc(ctx, 9, k).f);
  for (int k = 0; k < 3; ++k) vu0_madda_masked(ctx, kXyzw, 5 + k, bc(ctx, 10, k).f);
  vu0_madd(ctx, kXyzw, 7, 8, bc(ctx, 10, 3).f);

  // L15: the highlight of directional light 0 into alpha.
  ctx->set_r32(kT6, mem_read32(a0 + ga_object::kSpecular));
  if (ctx->r32(kT6) == 0) return;
  add(ctx, kX, 2, 0, bc(ctx, 0, 3).f);
  ctx->gpr[kT6].ud[0] = 0xFFFFFFFFC0000000ull;
  std::memcpy(&ctx->vf[3], &ctx->gpr[kT6], 16);
  vu0_sub(ctx, kX, 4, 0, bc(ctx, 24, 0).f);
  vu0_mul(ctx, kW, 4, 30, bc(ctx, 4, 0).f);
  suba(ctx, kX, 0, bc(ctx, 21, 0).f);
  suba(ctx, kY, 0, bc(ctx, 22, 0).f);
  suba(ctx, kZ, 0, bc(ctx, 23, 0).f);
  vu0_madd(ctx, kXyz, 5, 0, bc(ctx, 0, 0).f);
  vu0_mul(ctx, kXyz, 1, 14, whole(ctx, 14));
  vu0_mula_masked(ctx, kX, 2, bc(ctx, 1, 0).f);
  vu0_madda_masked(ctx, kX, 2, bc(ctx, 1, 1).f);
  vu0_madd(ctx, kX, 1, 2, bc(ctx, 1, 2).f);
  vu0_rsqrt(ctx, ctx->vf[0].f[3], ctx->vf[1].f[0]);
  vu0_mul(ctx, kXyz, 14, 14, Vu0Bc(ctx->q).f);
  vu0_mul(ctx, kXyz, 1, 14, whole(ctx, 15));
  vu0_mula_masked(ctx, kX, 3, bc(ctx, 1, 0).f);
  vu0_madda_masked(ctx, kX, 3, bc(ctx, 1, 1).f);
  vu0_madd(ctx, kX, 1, 3, bc(ctx, 1, 2).f);
  vu0_adda_masked(ctx, kXyz, 14, whole(ctx, 0));
  vu0_madd(ctx, kXyz, 15, 15, bc(ctx, 1, 0).f);
  vu0_mul(ctx, kXyz, 15, 15, whole(ctx, 5));
  vu0_mula_masked(ctx, kX, 2, bc(ctx, 15, 0).f);
  vu0_madda_masked(ctx, kX, 2, bc(ctx, 15, 1).f);
  vu0_madd(ctx, kX, 15, 2, bc(ctx, 15, 2).f);
  vu0_max(ctx, kX, 15, 15, bc(ctx, 0, 0).f);
  vu0_mul(ctx, kX, 15, 15, bc(ctx, 15, 0).f);
  vu0_mul(ctx, kX, 15, 15, bc(ctx, 15, 0).f);
  vu0_mul(ctx, kW, 7, 4, bc(ctx, 15, 0).f);
}

// C1-C11: position, texture coordinates, fog and clip code of the vertex at v into the GS
// record at out; the colour arrives in vf7.
void project_vertex(Ctx* ctx, uint32_t v, uint32_t out) {
  load(ctx, 1, v + redraw_vertex::kPosition);  // C1
  load(ctx, 2, v + redraw_vertex::kTexCoord);
  ctx->vf[2].f[2] = ctx->vf[0].f[3];
  vu0_max(ctx, kXyzw, 7, 7, bc(ctx, 0, 2).f);  // C2
  vu0_mini(ctx, kXyzw, 7, 7, bc(ctx, 29, 2).f);
  add(ctx, kXy, 2, 2, whole(ctx, 30));  // C3
  vu0_mul(ctx, kXyz, 4, 1, whole(ctx, 1));  // C4
  vu0_adda_masked(ctx, kW, 29, bc(ctx, 4, 0).f);
  vu0_madda_masked(ctx, kW, 0, bc(ctx, 4, 1).f);
  vu0_madd(ctx, kW, 4, 0, bc(ctx, 4, 2).f);
  vu0_div(ctx, ctx->vf[18].f[3], ctx->vf[1].f[2]);  // C5
  ctx->vf[1].f[2] = ctx->vf[0].f[3];
  vu0_mul(ctx, kXyzw, 5, 16, whole(ctx, 1));  // C6
  vu0_adda_masked(ctx, kXyz, 17, whole(ctx, 31));
  vu0_mul(ctx, kXyz, 6, 2, Vu0Bc(ctx->q).f);  // C7
  vu0_madd(ctx, kXyz, 5, 5, Vu0Bc(ctx->q).f);
  vu0_div(ctx, ctx->vf[29].f[1], ctx->vf[4].f[3]);  // C8
  add(ctx, kW, 5, 17, Vu0Bc(ctx->q).f);
  load(ctx, 3, v + redraw_vertex::kPosition);  // C9
  load(ctx, 1, kGuardScale);
  load(ctx, 2, kGuardOffset);
  vu0_mul(ctx, kXy, 3, 3, whole(ctx, 1));
  vu0_mul(ctx, kXy, 3, 3, bc(ctx, 6, 2).f);
  add(ctx, kXy, 3, 3, whole(ctx, 2));
  clip(ctx, 3, 2);  // C10
  store(ctx, 5, out + gs_vertex::kXyzf);  // C11
  store(ctx, 6, out + gs_vertex::kStq);
  store(ctx, 7, out + gs_vertex::kRgba);
  store(ctx, 3, out + gs_vertex::kGuard);
  ctx->set_r32(kT6, vu0_cfc2(ctx, kVuClip) & gs_vertex::kClipMask);
  mem_write32(out + gs_vertex::kClipCode, ctx->r32(kT6));
}

// What one step of trans_for_gs's loops costs on the optimised build, the caches emptied before
// each walk of a full area (bench/object_draw_bench.cpp BM_TransForGs), rounded up with room for
// a loaded machine: a lit vertex (its lights, highlight and projection) 481 ns, one rebased
// triangle 22 ns.
constexpr uint64_t kTransVertexUnits = 640;
constexpr uint64_t kTransTriangleUnits = 32;

// How many records of `bytes` a do-while from `start` walks when it ends at `fill` or at the
// area's end: the fill word met on the records' grid, else the whole area (at least one).
uint32_t records_walked(uint32_t start, uint32_t fill, uint32_t area_bytes, uint32_t bytes) {
  const uint32_t used = fill - start;
  return used != 0 && used <= area_bytes && used % bytes == 0 ? used / bytes : area_bytes / bytes;
}

}  // namespace

void trans_for_gs(Ctx* ctx) {
  const uint32_t a0 = ctx->a0();
  const uint32_t lit = ctx->a1() & ga_object::kFlagLit;
  ctx->set_r32(kA1, lit);
  const uint32_t vertex_end = mem_read32(kRedrawVertexFill);
  uint32_t normal_matrix = 0, lights = 0;
  if (lit) {
    normal_matrix = mem_read32(a0 + ga_object::kParams);
    lights = mem_read32(a0 + ga_object::kLightPacket) + 16;
    ctx->set_r32(kT1, normal_matrix);
    ctx->set_r32(kT2, lights);
  }
  ctx->set_r64(kT6, mem_read64(a0 + ga_object::kScreenOffsets));
  ctx->set_r64(kT7, mem_read64(a0 + ga_object::kTextureOffsets));
  mem_write64(kScreenOffsetHigh, ctx->r64(kT6));
  mem_write64(kTextureOffsets, ctx->r64(kT7));
  const uint32_t ambient = mem_read32(a0 + ga_object::kAmbient);
  ctx->set_r32(kS2, ambient);
  load(ctx, 20, ambient);
  if (lit) {
    load(ctx, 21, lights + 0);
    load(ctx, 22, lights + 16);
    load(ctx, 23, lights + 32);
    load(ctx, 24, lights + 48);
    load(ctx, 28, lights + 112);
  }
  load(ctx, 29, kFogConstants);
  load(ctx, 30, kTextureOffsets);
  if (lit) load(ctx, 1, a0 + ga_object::kSpecular);
  load(ctx, 16, kScreenScale);
  load(ctx, 17, kScreenOffset);
  load(ctx, 18, kChainCounts);
  vu0_mul(ctx, kXyzw, 31, 31, bc(ctx, 0, 0).f);
  add(ctx, kW, 17, 17, bc(ctx, 29, 0).f);
  for (int k = 0; k < 4; ++k) add(ctx, kW, 17, 17, bc(ctx, 17, 3).f);
  if (lit) vu0_mul(ctx, kW, 30, 0, bc(ctx, 1, 0).f);

  // The vertex loop: body first, then the end test; never past the queue's end. It runs whole
  // (the drivers read every record it makes). Were this take gone: at most the queue's 256
  // records of 28 accesses (a lit vertex's 17 quadwords of its record, normal matrix and lights
  // and its highlight word; its projection's 5 reads and 5 writes), 7,168 accesses and 123 us
  // (481 ns a lit vertex) a call, below every judge's floor (8,192 accesses a stretch, 32,768 a
  // call; 4,000,000 units a call). With the triangles' walk the call passes the stretch's floor,
  // so each walk takes for itself.
  (void)work_take(records_walked(kRedrawVertexWork, vertex_end, kRedrawVertexBytes, redraw_vertex::kBytes),
                  kTransVertexUnits, "trans_for_gs");
  uint32_t v = kRedrawVertexWork, out = kRedrawGsVertexWork;
  // bound: a fixed table's size (the re-draw vertex queue's 256 records, taken for above)
  do {
    if (lit) {
      light_vertex(ctx, v, a0, normal_matrix, lights);
    } else {
      load(ctx, 11, v + redraw_vertex::kColour);
      add(ctx, kXyzw, 7, 20, whole(ctx, 11));
    }
    project_vertex(ctx, v, out);
    v += redraw_vertex::kBytes;
    out += gs_vertex::kBytes;
  } while (v != vertex_end && v < kRedrawVertexWork + kRedrawVertexBytes);
  mem_write32(kRedrawGsVertexFill, out);

  // The triangles, rebased onto the GS records; the fourth word as it stands.
  const uint32_t index_end = mem_read32(kRedrawIndexFill);
  // Were this take gone: at most the queue's 128 records of 8 accesses (4 words read, 4
  // written), 1,024 accesses and 3 us (22 ns a triangle) a call, below every judge's floor
  // (8,192 accesses a stretch, 32,768 a call; 4,000,000 units a call).
  (void)work_take(records_walked(kRedrawIndexWork, index_end, kRedrawIndexBytes, redraw_index::kBytes),
                  kTransTriangleUnits, "trans_for_gs");
  uint32_t in = kRedrawIndexWork, tri = kRedrawGsIndexWork;
  uint32_t words[4] = {};
  // bound: a fixed table's size (the re-draw index queue's 128 records, taken for above)
  do {
    for (int k = 0; k < 4; ++k) words[k] = mem_read32(in + 4 * k);
    in += redraw_index::kBytes;
    for (int k = 0; k < 3; ++k) words[k] += gs_vertex::kRebase;
    for (int k = 0; k < 4; ++k) mem_write32(tri + 4 * k, words[k]);
    tri += redraw_index::kBytes;
  } while (in != index_end && in < kRedrawIndexWork + kRedrawIndexBytes);
  mem_write32(kRedrawGsIndexFill, tri);

  ctx->set_r32(kA2, kRedrawVertexWork);
  ctx->set_r32(kT0, kRedrawGsVertexWork);
  ctx->set_r32(kA3, index_end);
  ctx->set_r32(kT3, in);
  ctx->set_r32(kT4, tri);
  ctx->set_r32(kT5, gs_vertex::kRebase);
  ctx->set_r32(kT6, words[0]);
  ctx->set_r32(kT7, words[1]);
  ctx->set_r32(kS0, words[2]);
  ctx->set_r32(kS1, words[3]);
}

// ---- The subdivision --------------------------------------------------------------------------

void gaDrawObject_Redraw_Polygon_DivSub(Ctx* ctx) {
  const uint32_t codes[3] = {ctx->a3(), ctx->t0(), ctx->t1()};
  const uint32_t corners[3] = {ctx->r32(kT4), ctx->r32(kT5), ctx->r32(kT6)};
  const uint32_t any = ctx->t2();

  // The line: Y' below, Y' above, X' below, else X' above.
  struct Line {
    uint32_t bit;
    int lane;    // X' (0) or Y' (1)
    int bound;   // redraw_clip_bounds .x (0) or .y (1)
    uint32_t mask;
    uint32_t two_inside, one_inside;  // continuations
  };
  static constexpr Line kLines[4] = {
      {gs_vertex::kClipYBelow, 1, 0, 7, 0x0189FE10, 0x0189FF84},
      {gs_vertex::kClipYAbove, 1, 1, 3, 0x0189FE48, 0x0189FFBC},
      {gs_vertex::kClipXBelow, 0, 0, 1, 0x0189FE80, 0x0189FFF4},
      {gs_vertex::kClipXAbove, 0, 1, 0, 0x0189FEB8, 0x018A002C},
  };
  const Line* line = &kLines[3];
  for (int k = 0; k < 3; ++k) {
    if (any & kLines[k].bit) {
      line = &kLines[k];
      break;
    }
  }
  const bool a = codes[0] & line->bit, b = codes[1] & line->bit, c = codes[2] & line->bit;
  // (V1, V2, V3) as a rotation of the corners, and the kind of split.
  int first;
  bool two_inside;
  if (!a && !b) first = 0, two_inside = true;
  else if (!a && c) first = 0, two_inside = false;
  else if (!a) first = 2, two_inside = true;
  else if (b) first = 2, two_inside = false;
  else if (c) first = 1, two_inside = false;
  else first = 1, two_inside = true;
  const uint32_t v1 = corners[first], v2 = corners[(first + 1) % 3], v3 = corners[(first + 2) % 3];

  const uint32_t n1 = mem_read32(kRedrawGsVertexFill), n2 = n1 + gs_vertex::kBytes;
  const uint32_t records = two_inside ? 2 : 1;
  uint32_t a1 = ctx->a1();
  // Each pointer is compared with the room left below its area's end, so that a pointer just
  // below 2^32 cannot wrap past the test.
  if (n1 > kRedrawGsVertexWork + kRedrawGsVertexBytes - 2 * gs_vertex::kBytes || n1 < kRedrawGsVertexWork ||
      a1 > kRedrawGsIndexWork + kRedrawGsIndexBytes - records * redraw_index::kBytes || a1 < kRedrawGsIndexWork) {
    redraw_note_queue_full();  // left unsplit: the triangle is dropped
    return;
  }

  ctx->set_r32(kT3, ctx->t1() & line->bit);
  ctx->set_r32(kS2, two_inside ? line->two_inside : line->one_inside);
  const uint32_t vs[3] = {v1, v2, v3};
  for (int k = 0; k < 3; ++k)
    for (int q = 0; q < 4; ++q) load(ctx, 5 + k + 5 * q, vs[k] + 16 * q);
  const uint32_t word = mem_read32(ctx->r32(kS5) + redraw_index::kWord);
  ctx->set_r32(kS0, word);
  ctx->set_r32(kS1, n1);
  const auto put = [&](uint32_t x, uint32_t y, uint32_t z) {
    mem_write32(a1 + redraw_index::kCorner0, x);
    mem_write32(a1 + redraw_index::kCorner1, y);
    mem_write32(a1 + redraw_index::kCorner2, z);
    mem_write32(a1 + redraw_index::kWord, word);
    a1 += redraw_index::kBytes;
  };
  if (two_inside) {
    put(v1, v2, n1);
    put(v2, n2, n1);
  } else {
    put(v1, n1, n2);
  }
  ctx->set_r32(kA1, a1);

  // R is the outside vertex of a two-inside split, the inside one of a one-inside split;
  // quadword q of vertex Vi is in vf(5 + 5q + i - 1).
  const int r = two_inside ? 2 : 0, p = two_inside ? 0 : 1, pp = two_inside ? 1 : 2;
  const int lane = line->lane;
  load(ctx, 25, kRedrawClipBounds);
  vu0_sub(ctx, 8 >> lane, 1, 20 + r, bc(ctx, 25, line->bound).f);
  vu0_sub(ctx, kXy, 2, 20 + r, whole(ctx, 20 + p));
  vu0_sub(ctx, kXy, 3, 20 + r, whole(ctx, 20 + pp));
  vu0_div(ctx, ctx->vf[1].f[lane], ctx->vf[2].f[lane]);
  add(ctx, kX, 4, 0, Vu0Bc(ctx->q).f);
  vu0_div(ctx, ctx->vf[1].f[lane], ctx->vf[3].f[lane]);
  add(ctx, kY, 4, 0, Vu0Bc(ctx->q).f);
  ctx->set_r32(kS7, line->mask);

  vu0_mula_masked(ctx, kXy, 20 + r, bc(ctx, 0, 3).f);
  msub(ctx, kXy, 23, 2, bc(ctx, 4, 0).f);
  msub(ctx, kXy, 24, 3, bc(ctx, 4, 1).f);
  static constexpr int kQuadMasks[3] = {kXyzw, kXyz, kXyzw};
  for (int q = 0; q < 3; ++q) {
    const int base = 5 + 5 * q, mask = kQuadMasks[q];
    vu0_sub(ctx, mask, 2, base + r, whole(ctx, base + p));
    vu0_sub(ctx, mask, 3, base + r, whole(ctx, base + pp));
    vu0_mula_masked(ctx, mask, base + r, bc(ctx, 0, 3).f);
    msub(ctx, mask, base + 3, 2, bc(ctx, 4, 0).f);
    msub(ctx, mask, base + 4, 3, bc(ctx, 4, 1).f);
  }

  for (int k = 0; k < 2; ++k) {
    const uint32_t at = n1 + k * gs_vertex::kBytes;
    clip(ctx, 23 + k, 25);
    for (int q = 0; q < 4; ++q) store(ctx, 8 + k + 5 * q, at + 16 * q);
    ctx->set_r32(kA3, vu0_cfc2(ctx, kVuClip) & line->mask);
    mem_write32(at + gs_vertex::kClipCode, ctx->a3());
  }
  ctx->set_r32(kS1, n1 + 2 * gs_vertex::kBytes);
  mem_write32(kRedrawGsVertexFill, n1 + 2 * gs_vertex::kBytes);
}

// ---- The drivers and their output ---------------------------------------------------------------

namespace {

// The shared tail of both output routines: back to the driver's caller.
void redraw_tail(Ctx* ctx) { ctx->set_ra(ctx->r32(kT8)); }

// Closes the packet from v1 to s3 holding s6 triangles and sends it with its REF tags.
void redraw_output(Ctx* ctx, const OutputSites& sites) {
  const uint32_t end = ctx->r32(kS3), count = ctx->r32(kS6);
  uint32_t packet = ctx->v1();
  mem_write32(kRedrawPacketFill, end);
  // A packet address that is no record of the game (a null or garbage v1) is no packet: as
  // with no triangles, nothing is closed or sent.
  if (count == 0 || !game_record_present(packet, gs_packet::kData)) {
    redraw_tail(ctx);
    return;
  }
  const uint32_t n = (end - packet - gs_packet::kData) >> 4;
  ctx->set_r32(kS4, n);
  write_qword(packet, Reg128{});
  mem_write32(packet + 12, gs_packet::kDirect + n);
  Reg128 tag;
  read_qword(sites.gif_template, &tag);
  write_qword(packet + gs_packet::kGifTag, tag);
  mem_write16(packet + gs_packet::kGifTag, static_cast<uint16_t>(count | gs_packet::kEop));

  // The wait for the fromSPR channel to be idle: each poll takes its cost, and a channel that
  // nothing running can stop ends the wait.
  ga_wait_channel(ctx, ga_reg::kD8Chcr, sites.idle_pc, sites.routine);
  const uint32_t attr = mem_read32(kAttrPacket);
  uint32_t tags;
  packet &= gs_packet::kTagAddrMask;
  if (attr == 0) {
    mem_write32(kRedrawTagArea, gs_packet::kRefQwc + n);
    mem_write32(kRedrawTagArea + 4, packet);
    tags = 1;
  } else {
    const uint32_t qwc = mem_read16(attr);
    const bool scratchpad = static_cast<int32_t>(attr - kScratchpad) >= 0;
    mem_write32(kRedrawTagArea, qwc | gs_packet::kRefTag);
    mem_write32(kRedrawTagArea + 4, attr + (scratchpad ? 0x10000010u : 16u));
    mem_write32(kRedrawTagArea + 16, gs_packet::kRefQwc + n);
    mem_write32(kRedrawTagArea + 20, packet);
    tags = 2;
  }
  ctx->set_r32(kV1, packet);
  ctx->set_r32(kT4, tags);
  ctx->set_r32(kA3, 0x80000000u);
  ctx->set_r32(kT3, kRedrawTagAreaDma);
  ga_fromspr_send(ctx, kRedrawTagAreaDma, tags, sites.busy_pc, sites.room_pc);
  redraw_tail(ctx);
}

// One step of the walk over the GS triangle list, taken by the walk itself at each entry, so that
// a list whose end the draw did not set (a damaged fill word: up to the area's 1,024 entries)
// pays for each entry it walks. The callers' object_redraw_units pays for the queued triangles'
// cuts and sends, not for this. Nanoseconds of the optimised build, measured on the dearest step
// that is not cut (three clip codes 0, with the A+D quadwords), its vertex records and A+D
// quadwords scattered over 16 MiB and each across two cache lines (bench/object_draw_bench.cpp,
// BM_RedrawWalkStep, at loads of 6-13 on 15 cores): 235-245 ns without, 245-270 with the A+D
// quadwords, rounded up with room for a loaded machine.
constexpr uint64_t kWalkStepUnits = 400;

// The walk of both drivers; with_ad puts the triangle's three A+D quadwords first.
void redraw_polygons(Ctx* ctx, bool with_ad) {
  ctx->set_r64(kT8, ctx->r64(kRa));
  const uint32_t queue_end = mem_read32(kRedrawIndexFill);
  ctx->set_r32(kA1, queue_end);
  ctx->set_r32(kA2, kRedrawIndexWork);
  if (queue_end == kRedrawIndexWork) {
    redraw_tail(ctx);
    redraw_object_done();
    return;
  }
  ctx->set_r32(kA1, mem_read8(ctx->a0() + ga_object::kFlags));
  call_game(ctx, trans_for_gs, with_ad ? kDriver1AfterTrans : kDriver0AfterTrans);

  ctx->set_r32(kA1, mem_read32(kRedrawGsIndexFill));
  uint32_t cursor = kRedrawGsIndexWork;
  uint32_t packet = mem_read32(kRedrawPacketFill);
  if (static_cast<int32_t>(kRedrawPacketLimit - packet) <= 0) packet = kRedrawPacketStart;
  // A position outside the packet area is none of its packets: the packet starts the area again.
  if (packet < kRedrawPacketStart || packet >= kRedrawPacketLimit) {
    note_bad_object(BadObject::kPacketFill);
    packet = kRedrawPacketStart;
  }
  uint32_t out = packet + gs_packet::kData, count = 0;
  const uint32_t loop = with_ad ? kDriver1Loop : kDriver0Loop;
  const uint32_t step = with_ad ? gs_packet::kTriangleAdBytes : gs_packet::kTriangleBytes;
  const char* const routine = with_ad ? "gaDrawObject1_Redraw_Polygon" : "gaDrawObject_Redraw_Polygon";
  ctx->set_ra(loop);
  do {
    // Where the share gives no more steps the walk ends, and what it made so far is sent.
    if (!work_take(kWalkStepUnits, routine)) break;
    const uint32_t v[3] = {mem_read32(cursor), mem_read32(cursor + 4), mem_read32(cursor + 8)};
    ctx->set_r32(kT4, v[0]);
    ctx->set_r32(kT5, v[1]);
    ctx->set_r32(kT6, v[2]);
    const uint32_t c0 = mem_read32(v[0] + gs_vertex::kClipCode), c1 = mem_read32(v[1] + gs_vertex::kClipCode),
                   c2 = mem_read32(v[2] + gs_vertex::kClipCode);
    ctx->set_r32(kA3, c0);
    ctx->set_r32(kT0, c1);
    ctx->set_r32(kT1, c2);
    if ((c0 & c1 & c2 & gs_vertex::kClipMask) == 0) {
      ctx->set_r32(kT2, c0 | c1 | c2);
      if (ctx->t2() != 0) {
        ctx->set_r32(kS3, out);
        ctx->set_r32(kS5, cursor);
        ctx->set_r32(kS6, count);
        ctx->set_v1(packet);
        call_game(ctx, gaDrawObject_Redraw_Polygon_DivSub, loop);
      } else if (out + step > gs_packet::kAreaEnd) {
        redraw_note_queue_full();  // no room left in the packet area
      } else {
        if (with_ad) {
          const uint32_t ad = mem_read32(cursor + redraw_index::kWord);
          ctx->set_r32(kT7, ad);
          for (int k = 0; k < 3; ++k) {
            const int reg = k == 0 ? kA3 : k == 1 ? kT0 : kT1;
            read_qword(ad + 16 * k, &ctx->gpr[reg]);
            write_qword(out + 16 * k, ctx->gpr[reg]);
          }
          out += 48;
        }
        for (int k = 0; k < 3; ++k) {
          load(ctx, 2, v[k] + gs_vertex::kRgba);
          load(ctx, 3, v[k] + gs_vertex::kXyzf);
          load(ctx, 1, v[k] + gs_vertex::kStq);
          vu0_ftoi0(ctx, kXyzw, 2, 2);
          vu0_ftoi0(ctx, kXyzw, 3, 3);
          store(ctx, 1, out + 48 * k);
          store(ctx, 2, out + 48 * k + 16);
          store(ctx, 3, out + 48 * k + 32);
        }
        out += 144;
        ++count;
      }
    }
    cursor += redraw_index::kBytes;
    // The list's end grows as cuts append to it, but never past the work area: an end that is
    // not met there (off the 16-byte grid, or beyond the area) ends the walk at the area's end.
    if (cursor != ctx->a1() && cursor >= kRedrawGsIndexWork + kRedrawGsIndexBytes) {
      note_bad_object(BadObject::kGsIndexWalk);
      break;
    }
  } while (cursor != ctx->a1());
  ctx->set_r32(kS3, out);
  ctx->set_r32(kS5, cursor);
  ctx->set_r32(kS6, count);
  ctx->set_v1(packet);
  call_game(ctx, with_ad ? gaDrawObject1_Redraw_Polygon_Output : gaDrawObject_Redraw_Polygon_Output);
  redraw_object_done();
}

}  // namespace

void gaDrawObject_Redraw_Polygon(Ctx* ctx) { redraw_polygons(ctx, false); }
void gaDrawObject1_Redraw_Polygon(Ctx* ctx) { redraw_polygons(ctx, true); }
void gaDrawObject_Redraw_Polygon_Output(Ctx* ctx) { redraw_output(ctx, kOutput0); }
void gaDrawObject1_Redraw_Polygon_Output(Ctx* ctx) { redraw_output(ctx, kOutput1); }
void gaDrawObject_Redraw_Polygon_Output_018A0260(Ctx* ctx) { redraw_tail(ctx); }
void gaDrawObject1_Redraw_Polygon_Output_018A03D4(Ctx* ctx) { redraw_tail(ctx); }

}  // namespace gm3::game
