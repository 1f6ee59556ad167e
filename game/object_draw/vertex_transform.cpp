// The vertex transforms to local view: an object's vertex data goes through two VU0 micro
// programs four vertices (one group) at a time, and the result registers of every run become
// four transformed-vertex records behind the block's DMA tag and UNPACK code. The routines
// compute nothing themselves; what matters is the order in which they load VU0 registers,
// start programs and store results, since the programs see the registers in that state.
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/ga/ga_types.h"
#include "game/object_draw/redraw_records.h"
#include "game/object_draw/work_areas.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

using namespace object_draw;

constexpr uint32_t kGroupBytes = 0x40;       // four vertex quadwords
constexpr uint32_t kRecordsOffset = 0x20;    // the records follow the tag and the VIF codes
constexpr uint32_t kTinyW = 0x29E12E13;      // 1.0e-13, the w of vf3
constexpr uint32_t kCntTag = 0x10000000;     // DMA tag ID cnt
constexpr uint32_t kUnpackV4_32 = 0x6C000000;

struct Bank {
  int input;         // first input register
  uint32_t program;  // byte address of the micro program
  int result;        // first result register
  uint32_t offset;   // where this bank's group lies from p (billboards in flight: 0 or 0x40)
};

struct Variant {
  bool clip_flags;  // the clip-flag forms: 0x700002CC, vf1-vf3, two groups in flight, vi13 per store
  bool billboard;   // two input quadwords per group, vf8/vf9 the billboard constants
  Bank even, odd;
};

constexpr Variant kClipFlags{true, false, {8, 0x3C8, 24, 0}, {12, 0x508, 28, 0x40}};
constexpr Variant kClipFlagsBillboard{true, true, {10, 0x748, 24, 0}, {12, 0x890, 28, 0x40}};
constexpr Variant kPlain{false, false, {12, 0x6C8, 28, 0}, {8, 0x648, 24, 0}};
constexpr Variant kPlainBillboard{false, true, {12, 0xA40, 28, 0}, {10, 0x9D8, 24, 0}};

void load_qword(Ctx* ctx, int reg, GuestAddr a) { ctx->vf[reg] = load_fvector(a); }

void load_group(Ctx* ctx, const Variant& v, const Bank& bank, GuestAddr p) {
  const GuestAddr at = p + bank.offset;
  const int quadwords = v.billboard ? 2 : 4;
  for (int k = 0; k < quadwords; ++k) load_qword(ctx, bank.input + k, at + 16 * k);
}

void store_results(Ctx* ctx, const Bank& bank, GuestAddr out) {
  for (int k = 0; k < 4; ++k) store_fvector(out - kGroupBytes + 16 * k, ctx->vf[bank.result + k]);
}

void transform(Ctx* ctx, const Variant& v) {
  const GuestAddr object = ctx->a0();
  const GuestAddr block = ctx->a2();
  const uint32_t n = mem_read32(object + ga_object::kVertexCount);
  GuestAddr p = mem_read32(object + ga_object::kVertices);
  const GuestAddr matrix = mem_read32(object + ga_object::kMatrix);
  GuestAddr out = block + kRecordsOffset;
  const GuestAddr end = out + 16 * n;
  const GuestAddr stop = out + ((16 * n + 0x30) & 0xFFFC0);
  // A count that the UNPACK code cannot carry is no vertex list, and a block that cannot hold
  // the header and every group's records is no block: nothing is transformed or written.
  if (n > kMaxVertices) {
    note_bad_object(BadObject::kVertexCount);
    return;
  }
  if (!game_record_present(block, uint64_t{kRecordsOffset} + (stop - out))) {
    note_bad_object(BadObject::kVertexBlock);
    return;
  }

  mem_write32(kVertexEnd, end);
  if (v.clip_flags) mem_write32(kViewCentreW, kTinyW);
  if (v.clip_flags || !v.billboard)
    vu0_ctc2(ctx, 3, 0);
  else
    vu0_ctc2(ctx, 13, n);
  for (int r = 0; r < 4; ++r) load_qword(ctx, 4 + r, matrix + 16 * r);
  if (v.billboard) {
    load_qword(ctx, 8, kBillboardConst0);
    load_qword(ctx, 9, kBillboardConst1);
  }
  if (v.clip_flags) {
    load_qword(ctx, 1, kGuardScale);
    load_qword(ctx, 2, kGuardOffset);
    load_qword(ctx, 3, kViewCentre);
  }

  // A count whose groups come to nothing (0, or a multiple of 0x10000) would never meet the
  // stop address: such an object gets its header and no records.
  if (stop != out) {
    if (v.clip_flags) {
      // Two groups in flight: a group's results are stored once the next-but-one is loaded.
      load_group(ctx, v, v.even, p);
      vu0_call_micro(ctx, v.even.program);
      load_group(ctx, v, v.odd, p);
      vu0_call_micro(ctx, v.odd.program);
      p += 2 * kGroupBytes;
      // bound: a byte count (the vertex count, refused past the UNPACK code's 255)
      for (;;) {
        load_group(ctx, v, v.even, p);
        out += kGroupBytes;
        vu0_ctc2(ctx, 13, p);
        store_results(ctx, v.even, out);
        vu0_call_micro(ctx, v.even.program);
        if (out == stop) break;
        load_group(ctx, v, v.odd, p);
        out += kGroupBytes;
        vu0_ctc2(ctx, 13, p);
        store_results(ctx, v.odd, out);
        vu0_call_micro(ctx, v.odd.program);
        p += 2 * kGroupBytes;
        if (out == stop) break;
      }
    } else {
      // One group ahead: a group's results are stored after the next group's program ran.
      load_group(ctx, v, v.even, p);
      vu0_call_micro(ctx, v.even.program);
      p += kGroupBytes;
      // bound: a byte count (the vertex count, refused past the UNPACK code's 255)
      for (;;) {
        load_group(ctx, v, v.odd, p);
        vu0_call_micro(ctx, v.odd.program);
        out += kGroupBytes;
        store_results(ctx, v.even, out);
        p += kGroupBytes;
        if (out == stop) break;
        load_group(ctx, v, v.even, p);
        vu0_call_micro(ctx, v.even.program);
        out += kGroupBytes;
        store_results(ctx, v.odd, out);
        p += kGroupBytes;
        if (out == stop) break;
      }
    }
  }

  mem_write32(block, kCntTag + n + 1);
  store_fvector(block + 0x10, VuVec{});
  mem_write32(block + 0x1C, kUnpackV4_32 | n << 16);
}

}  // namespace

void gaDrawObject_VertexLocalViewWithClippingFlagSet(Ctx* ctx) { transform(ctx, kClipFlags); }
void gaDrawObject_VertexLocalView(Ctx* ctx) { transform(ctx, kPlain); }
void gaDrawObject_VertexLocalViewWithClippingFlagSet_Billboard(Ctx* ctx) { transform(ctx, kClipFlagsBillboard); }
void gaDrawObject_VertexLocalView_Billboard(Ctx* ctx) { transform(ctx, kPlainBillboard); }

}  // namespace gm3::game
