// The records of the re-draw path: the re-draw queue that the near-plane splitting and the
// large-polygon set-up fill (gaDivRedrawVertex, gaDivRedrawIndex), the projected records that
// trans_for_gs and the subdivision write (gaDivRedrawGsVertex, gaDivRedrawGsIndex), the re-draw
// GS packet, and the few VU0 steps these routines share.
#pragma once

#include <cstdint>

#include "game/file_loading/objects.h"
#include "game/object_draw/work_areas.h"
#include "runtime/core/memory.h"
#include "runtime/core/ctx.h"
#include "runtime/core/support.h"

namespace gm3::game::object_draw {

// gaDivRedrawVertex: 64 bytes in ga_div_redraw_vertex_work.
namespace redraw_vertex {
constexpr uint32_t kPosition = 0;   // x, y, z; word 3 of the transformed vertex (copies only)
constexpr uint32_t kNormal = 16;    // x, y, z
constexpr uint32_t kTexCoord = 32;  // s, t (z, w: staging leftovers)
constexpr uint32_t kColour = 48;    // r, g, b, a as f32
constexpr uint32_t kBytes = 64;
constexpr uint32_t kCapacity = kRedrawVertexBytes / kBytes;  // 256
}  // namespace redraw_vertex

// gaDivRedrawIndex and gaDivRedrawGsIndex: three vertex addresses and a per-triangle word.
namespace redraw_index {
constexpr uint32_t kCorner0 = 0, kCorner1 = 4, kCorner2 = 8, kWord = 12;
constexpr uint32_t kBytes = 16;
constexpr uint32_t kCapacity = kRedrawIndexBytes / kBytes;      // 128
constexpr uint32_t kGsCapacity = kRedrawGsIndexBytes / kBytes;  // 1024
// The end record of the display rotation test.
constexpr uint32_t kEndRecordWord = 0x70000000;
}  // namespace redraw_index

// gaDivRedrawGsVertex: 64 bytes in ga_div_redraw_gsvertex_work.
namespace gs_vertex {
constexpr uint32_t kXyzf = 0;       // X, Y, Z, F as f32
constexpr uint32_t kStq = 16;       // S*Q, T*Q, Q
constexpr uint32_t kRgba = 32;      // R, G, B, A as f32
constexpr uint32_t kGuard = 48;     // X', Y', view z
constexpr uint32_t kClipCode = 60;  // bits 0-3: X' above, X' below, Y' above, Y' below
constexpr uint32_t kBytes = 64;
constexpr uint32_t kCapacity = kRedrawGsVertexBytes / kBytes;  // 2048
constexpr uint32_t kClipXAbove = 1, kClipXBelow = 2, kClipYAbove = 4, kClipYBelow = 8, kClipMask = 0xF;
// A re-draw vertex's GS record lies this far below it.
constexpr uint32_t kRebase = kRedrawGsVertexWork - kRedrawVertexWork;  // -0x20800
}  // namespace gs_vertex

// The re-draw GS packet: VIF NOPs and DIRECT, the GIF tag, then the triangle records.
namespace gs_packet {
constexpr uint32_t kGifTag = 16;
constexpr uint32_t kData = 32;
constexpr uint32_t kDirect = 0x50000001;  // + n: the GIF tag and n quadwords
constexpr uint32_t kEop = 0x8000;
constexpr uint32_t kRefTag = 0x30000000;
constexpr uint32_t kRefQwc = 0x30000002;  // + n: the VIF quadword, the tag and n quadwords
constexpr uint32_t kTagAddrMask = 0x0FFFFFFF;
constexpr uint32_t kTriangleBytes = 144;     // ST, RGBAQ, XYZF2 for three vertices
constexpr uint32_t kTriangleAdBytes = 192;   // three A+D quadwords first
constexpr uint32_t kAreaEnd = kUncached + kRedrawGsPacketWork + kRedrawGsPacketBytes;  // 0x21A07E40
}  // namespace gs_packet

// The colour entry of the corner at byte offset k (colours = the block's first entry),
// widened to four signed integers through staging quadword i, into vf(20 + i) as floats.
void redraw_load_colour(Ctx* ctx, uint32_t colours, uint32_t k, int i);

// The limit of an object's vertex count (the UNPACK code's NUM field): a count above it is no
// valid object. A polygon list holds at most 256 polygons (a limit of the game's data); a count
// above kPolygonWalkBudget, four times that, is no valid object and is walked that far only.
constexpr uint32_t kMaxVertices = 255;
constexpr uint32_t kPolygonWalkBudget = 1024;
// Object data that runs past its limit or past guest memory: one log line per kind of fault.
enum class BadObject { kVertexCount, kVertexBlock, kPolygonCount, kIndexBlock, kGsIndexWalk, kPacketFill, kCount };
void note_bad_object(BadObject what);
void reset_object_draw_reports_for_tests();

// The one line the capacity bounds of the re-draw path log, once per object.
void redraw_note_queue_full();
// The end of an object's re-draw: the next overflow logs again.
void redraw_object_done();

namespace redraw_vu {
constexpr int kX = 8, kY = 4, kZ = 2, kW = 1, kXy = 12, kXyz = 14, kXyzw = 15;
inline Vu0Bc bc(const Ctx* ctx, int reg, int field) { return Vu0Bc(ctx->vf[reg].f[field]); }
inline const float* whole(const Ctx* ctx, int reg) { return ctx->vf[reg].f; }
// vd = ACC - vs * op; ACC = vs - op.
inline void msub(Ctx* ctx, int mask, int d, int s, const float op[4]) {
  const VuVec a = ctx->vf[s], acc = ctx->vu_acc;
  vu0_detail::store(ctx, &ctx->vf[d], mask, [&](int k) {
    return vu0_detail::difference(acc.f[k], bits_float(vu0_detail::product(a.f[k], op[k])));
  });
}
inline void suba(Ctx* ctx, int mask, int s, const float op[4]) {
  const VuVec a = ctx->vf[s];
  vu0_detail::store(ctx, &ctx->vu_acc, mask, [&](int k) { return vu0_detail::difference(a.f[k], op[k]); });
}
inline void add(Ctx* ctx, int mask, int d, int s, const float op[4]) {
  const VuVec a = ctx->vf[s];
  vu0_detail::store(ctx, &ctx->vf[d], mask, [&](int k) { return vu0_detail::sum(a.f[k], op[k]); });
}
// VCLIPw.xyz fs, ft: x, y, z against |ft.w|, strictly; the judgement enters the clip flags.
inline void clip(Ctx* ctx, int fs, int ft) {
  const float w = ctx->vf[ft].f[3] < 0 ? -ctx->vf[ft].f[3] : ctx->vf[ft].f[3];
  uint32_t j = 0;
  for (int k = 0; k < 3; ++k) {
    const float v = ctx->vf[fs].f[k];
    if (v > w) j |= 1u << (2 * k);
    if (v < -w) j |= 2u << (2 * k);
  }
  ctx->vi[kVuClip] = ((ctx->vi[kVuClip] << 6) | j) & 0xFFFFFF;
}
// LQC2 and SQC2.
void load(Ctx* ctx, int reg, uint32_t addr);
void store(const Ctx* ctx, int reg, uint32_t addr);
}  // namespace redraw_vu

// The start of SetNear and SetBig: a2 = the end of their polygon list (the fill word given),
// t0-t4 = the object's attribute blocks, transformed-vertex records, normal entries (0 when
// it has none), texture coordinates and colours, each array's first entry.
inline void load_split_array_bases(Ctx* ctx, uint32_t list_fill_word) {
  const uint32_t a0 = ctx->a0();
  ctx->set_r32(kA2, mem_read32(list_fill_word));
  const uint32_t normal_block = mem_read32(a0 + ga_object::kNormals);
  ctx->set_r32(kT0, mem_read32(a0 + ga_object::kAttributes) + 16);
  ctx->set_r32(kT1, mem_read32(kVertexBlock) + 32);
  ctx->set_r32(kT2, normal_block != 0 ? normal_block + 16 : 0);
  ctx->set_r32(kT3, mem_read32(a0 + ga_object::kTexCoords) + 16);
  ctx->set_r32(kT4, mem_read32(a0 + ga_object::kColours) + 16);
}

}  // namespace gm3::game::object_draw
