// The shadow volume stock: the side quads of a bank's shadow volume, handed in one at a time
// as plus or minus quads, become the bank's shadow volume list. Two quads of one class share
// a record of eight vertices; one left over at the finish gets a record of four. Each record
// is a GAobject copied from the volume template, with its own positions and flat normals.
#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/model_hierarchy/model_part.h"
#include "game/shadows/shadows.h"
#include "runtime/core/call_seam.h"

namespace gm3::game {

namespace {
using namespace fsteps;
namespace vw = shadow_volume_work;
namespace vl = shadow_volume_list;

// The template record and the blocks that records of one size share.
constexpr GuestAddr kTemplate = 0x01937BA0;  // ShadowVolume1_object
struct Size {
  GuestAddr normal_head, index_data, tex_st, colour;
  uint32_t index_count, vertices;
};
constexpr Size kSingle{0x01937B80, 0x01937A90, 0x019379C0, 0x01937A40, 2, 4};
constexpr Size kPair{0x01937B90, 0x01937AB0, 0x019379F0, 0x01937A60, 4, 8};

constexpr GuestAddr aligned(GuestAddr a) { return a & ~0xFu; }
void copy_quadword(GuestAddr to, GuestAddr from) {
  uint8_t q[16];
  mem_read128(aligned(from), q);
  mem_write128(aligned(to), q);
}
void copy_quad(GuestAddr to, GuestAddr from) {
  for (uint32_t k = 0; k < vl::kQuadBytes; k += 16) copy_quadword(to + k, from + k);
}

// The flat normal of a quad: e2 x e0 with e0 = p0 - p1 and e2 = p2 - p1, scaled to unit
// length by the vector unit's reciprocal square root (a degenerate quad stays 0); w is
// p2.w - p1.w, not scaled.
Vec quad_normal(GuestAddr quad) {
  const Vec p0 = load_vec(aligned(quad)), p1 = load_vec(aligned(quad + 16)), p2 = load_vec(aligned(quad + 32));
  const Vec e0{fsub(p0.x, p1.x), fsub(p0.y, p1.y), fsub(p0.z, p1.z), fsub(p0.w, p1.w)};
  const Vec e2{fsub(p2.x, p1.x), fsub(p2.y, p1.y), fsub(p2.z, p1.z), fsub(p2.w, p1.w)};
  const Vec n{fsub(fmul(e2.y, e0.z), fmul(e2.z, e0.y)), fsub(fmul(e2.z, e0.x), fmul(e2.x, e0.z)),
              fsub(fmul(e2.x, e0.y), fmul(e2.y, e0.x)), e2.w};
  const float s = fadd(fadd(fmul(n.x, n.x), fmul(n.y, n.y)), fmul(n.z, n.z));
  const float q = ps2_rsqrt(1.0f, s);
  return {fmul(n.x, q), fmul(n.y, q), fmul(n.z, q), n.w};
}

// One quad's normal four times from `normals` and its corners from `positions`.
void put_quad(GuestAddr quad, GuestAddr positions, GuestAddr normals) {
  const Vec n = quad_normal(quad);
  for (uint32_t k = 0; k < 4; ++k) store_vec(aligned(normals + 16 * k), n);
  copy_quad(positions, quad);
}

// Writes a record at the cursors from the pending quads (one, or two for a pair) and, unless
// it is the last minus single, moves the cursors on and marks the end of the list.
void write_record(Ctx* ctx, GuestAddr pending, uint8_t kind) {
  const bool pair = kind == vl::kPlusPair || kind == vl::kMinusPair;
  const Size& size = pair ? kPair : kSingle;
  const GuestAddr r = lpGA.get(), p = lpSVWP.get(), n = lpSVWN.get();
  // The cursors name a record slot, a position slot and a normal slot of the bank's work
  // areas; a cursor outside the game's memory (none, or a damaged work block) has no slot.
  if (!game_record_present(r, vl::kRecordBytes) || !game_record_present(p, vl::kPositionSlotBytes) ||
      !game_record_present(n, vl::kNormalSlotBytes)) {
    shadows::say_once("asStockShadowVolume", "a bank without shadow volume work areas stocks no records");
    return;
  }
  call_game_args(ctx, gaCopyObject2, r, kTemplate);
  copy_quadword(n, size.normal_head);
  mem_write32(r + vl::kIndexCount, size.index_count);
  mem_write32(r + vl::kVertexCount, size.vertices);
  mem_write32(r + vl::kIndexData, size.index_data);
  mem_write32(r + vl::kPositions, p);
  mem_write32(r + vl::kNormals, n);
  mem_write32(r + vl::kTexSt, size.tex_st);
  mem_write32(r + vl::kColours, size.colour);
  mem_write8(r + vl::kKind, kind);
  put_quad(pending, p, n + 16);
  if (pair) put_quad(pending + vl::kQuadBytes, p + vl::kQuadBytes, n + 16 + vl::kQuadBytes);
  if (kind == vl::kMinusSingle) return;
  lpGA = r + vl::kRecordBytes;
  lpSVWN = n + vl::kNormalSlotBytes;
  lpSVWP = p + vl::kPositionSlotBytes;
  if (game_record_present(r + vl::kRecordBytes + vl::kKind, 1)) mem_write8(r + vl::kRecordBytes + vl::kKind, vl::kEnd);
}

void stock(Ctx* ctx, GuestAddr quad, const GuestGlobal<int32_t>& count, GuestAddr pending, uint8_t pair_kind) {
  const int32_t c = count.get();
  // The count is 0 or 1 between calls; a damaged one is taken modulo 2 so that the quad
  // stays inside the class's two slots.
  const uint32_t slot = static_cast<uint32_t>(c) & 1u;
  copy_quad(pending + vl::kQuadBytes * slot, quad);
  if (slot == 0) {
    count = 1;
    return;
  }
  count = 0;
  write_record(ctx, pending, pair_kind);
}
}  // namespace

// a0 = bank, a1 = quad (four FVector corners), a2 = mode: 0 begin, +1 plus quad, -1 minus
// quad, 2 finish.
void asStockShadowVolume(Ctx* ctx) {
  const int32_t bank = ctx->s32(kA0);
  if (bank < 0) return;
  const int32_t mode = ctx->s32(kA2);
  if (mode == vl::kFinish) {
    if (iPcnt.get() != 0) write_record(ctx, gMP, vl::kPlusSingle);
    if (iMcnt.get() != 0) write_record(ctx, gMM, vl::kMinusSingle);
  } else if (mode == vl::kMinus) {
    stock(ctx, ctx->a1(), iMcnt, gMM, vl::kMinusPair);
  } else if (mode == vl::kPlus) {
    stock(ctx, ctx->a1(), iPcnt, gMP, vl::kPlusPair);
  } else if (mode == vl::kBegin) {
    if (!shadows::usable_bank("asStockShadowVolume", bank)) return;
    // A bank without its data table or work block has no areas: the cursors are none.
    const GuestAddr table = All_table_TBL.get(static_cast<uint32_t>(bank));
    const GuestAddr work = table != 0 ? mem_read32(table + bank_table::kShadowVolumeWork) : 0;
    iPcnt = 0;
    iMcnt = 0;
    lpGA = work != 0 ? mem_read32(work + vw::kRecords) : 0;
    lpSVWP = work != 0 ? mem_read32(work + vw::kPositions) : 0;
    lpSVWN = work != 0 ? mem_read32(work + vw::kNormals) : 0;
  }
}

}  // namespace gm3::game
