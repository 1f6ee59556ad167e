// The index rebuilds: an object's polygon list becomes the index block of its chain. Each
// polygon is judged by the AND of its corners' clip bits (left in the transformed-vertex
// records by the vertex transform) and by the display rotation test of a VU0 micro program;
// kept polygons go to the index block as vertex numbers and mark their corners used, those
// that need the re-draw path go unchanged to the near-plane or the large-polygon list.
#include <cstring>

#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/ga/ga_types.h"
#include "game/object_draw/redraw_records.h"
#include "game/object_draw/work_areas.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

using namespace object_draw;

constexpr uint32_t kRecordBytes = 8;
constexpr uint32_t kRecordsOffset = 32;  // index records and transformed-vertex records alike
constexpr uint32_t kClipBits = 12;       // u16 in a transformed-vertex record
constexpr uint32_t kUsedMark = 14;       // u8
constexpr uint8_t kUsed = 0xFF;
constexpr uint32_t kNearPlane = 0x20;
constexpr uint32_t kFrustumSides = 0x3C0;
constexpr uint64_t kHalfwordLow12 = 0x0FFF0FFF0FFF0FFFull;

// Every halfword of a polygon record shifted right by 4: corner byte offsets become vertex
// numbers, the attribute offset the attribute-block number.
constexpr uint64_t to_index_record(uint64_t record) { return (record >> 4) & kHalfwordLow12; }

uint32_t clip_bits(GuestAddr corner) { return mem_read16(corner + kClipBits); }

// The two set-aside lists hold 64 records each; what does not fit is dropped, with one log
// line per object.
struct SplitLists {
  GuestAddr object;
  LogOnce reported;

  void append(uint32_t fill_word, GuestAddr list, uint64_t record) {
    const GuestAddr fill = mem_read32(fill_word);
    if (fill - list >= kSplitListBytes) {
      if (reported.first())
        log_printf("object draw: object %08X: more than 64 split polygons, the rest dropped", object);
      return;
    }
    mem_write64(fill, record);
    mem_write32(fill_word, fill + kRecordBytes);
  }
};

// The set-up the three routines share.
struct Setup {
  uint32_t flags;   // byte 0
  uint32_t n;       // polygon count
  GuestAddr list;   // t0
  GuestAddr first;  // a3: the first index record
  GuestAddr t1;     // the first transformed-vertex record
};

Setup set_up(Ctx* ctx) {
  const GuestAddr object = ctx->a0();
  Setup s;
  s.flags = mem_read8(object + ga_object::kFlags);
  const GuestAddr vertex_block = mem_read32(kVertexBlock);
  s.n = mem_read32(object + ga_object::kPolygonCount);
  s.list = mem_read32(object + ga_object::kPolygons);
  s.first = ctx->a2() + kRecordsOffset;
  s.t1 = vertex_block + kRecordsOffset;
  // A polygon list ends at the walk's budget.
  if (s.n > kPolygonWalkBudget) {
    note_bad_object(BadObject::kPolygonCount);
    s.n = kPolygonWalkBudget;
  }
  return s;
}

// Whether the index block at a2 can hold its header and the records (and the end word or the
// 64-byte blocks) of n polygons; when it cannot, no polygon is kept and nothing but the
// object's index count (0) is written.
bool index_block_present(Ctx* ctx, uint32_t n) {
  const uint64_t bytes = kRecordsOffset + uint64_t{kRecordBytes} * n + 64;
  if (game_record_present(ctx->a2(), bytes)) return true;
  note_bad_object(BadObject::kIndexBlock);
  mem_write32(kIndexCount, 0);
  ctx->set_a1(0);
  ctx->set_a3(ctx->a2() + kRecordsOffset);
  return false;
}

// A used mark goes only into a vertex record that is there.
void mark_used(GuestAddr corner) {
  if (game_record_present(corner + kUsedMark, 1)) mem_write8(corner + kUsedMark, kUsed);
}

// The index block's frame around its k records, a3 the address just past them.
void finish(Ctx* ctx, uint32_t k, GuestAddr a3, bool zero_word) {
  const GuestAddr block = ctx->a2();
  if (zero_word) mem_write64(a3, 0);
  mem_write32(kIndexCount, k);
  mem_write32(block, 0x10000001 + ((k + 1) >> 1));
  store_fvector(block + 16, VuVec{});
  mem_write32(block + 28, k << 16 | 0x6D00017F);
  mem_write32(kCloseBlock, (a3 + 8) & 0xFFFFFFF0u);
  ctx->set_a1(k);
  ctx->set_a3(a3);
}

// One polygon of the clipping variants as loaded: its corners and their clip bits.
struct Polygon {
  GuestAddr c[3];
  uint32_t bits[3];
  uint32_t all() const { return bits[0] & bits[1] & bits[2]; }
  uint32_t any() const { return bits[0] | bits[1] | bits[2]; }
};

// The register set of a polygon at an even or odd position of the list.
struct TriangleSet {
  int first_reg;
  uint32_t program;
  int result;
};
constexpr TriangleSet kEvenTriangle{4, 0xB08, 3}, kOddTriangle{1, 0xAA8, 2};

Polygon load_polygon(Ctx* ctx, GuestAddr record, GuestAddr t1, const TriangleSet* set) {
  Polygon p;
  for (int k = 0; k < 3; ++k) p.c[k] = t1 + mem_read16(record + 2 * k);
  if (set != nullptr)
    for (int k = 0; k < 3; ++k) ctx->vf[set->first_reg + k] = load_fvector(p.c[k]);
  for (int k = 0; k < 3; ++k) p.bits[k] = clip_bits(p.c[k]);
  return p;
}

void remake_with_clipping(Ctx* ctx, bool near) {
  const Setup s = set_up(ctx);
  if (!index_block_present(ctx, s.n)) return;
  const bool tested = (s.flags & ga_object::kFlagRotateTestOff) == 0;
  const uint32_t f = tested ? 0x7F0 ^ ((s.flags & ga_object::kFlagRotateReverse) << 10) : 0x3F0;
  SplitLists lists{ctx->a0()};
  GuestAddr t0 = s.list;
  GuestAddr a3 = s.first;
  uint32_t k = 0;
  // Records 0 .. n-1 are judged; record n is loaded (and tested) but never judged. A count
  // of 0 judges nothing (the list end would never be met).
  const uint32_t judged = s.n & 0x1FFFFFFF;
  if (judged != 0) {
    if (tested) vu0_ctc2(ctx, 13, s.t1);
    const TriangleSet* set = tested ? &kEvenTriangle : nullptr;
    Polygon current = load_polygon(ctx, t0, s.t1, set);
    if (tested) vu0_call_micro(ctx, kEvenTriangle.program);
    t0 += kRecordBytes;
    bool current_even = true;  // polygon 0 takes the even set
    // bound: a fixed table's size (kPolygonWalkBudget polygons: a count past them ends the walk)
    for (uint32_t i = 0; i < judged; ++i) {
      const TriangleSet& cur_set = current_even ? kEvenTriangle : kOddTriangle;
      const TriangleSet& next_set = current_even ? kOddTriangle : kEvenTriangle;
      const Polygon next = load_polygon(ctx, t0, s.t1, tested ? &next_set : nullptr);
      uint32_t c = current.all();
      if (tested) {
        const uint32_t r = vu0_cfc2(ctx, cur_set.result) & 0xFFFF;
        vu0_call_micro(ctx, next_set.program);
        c |= r << 3;
      }
      t0 += kRecordBytes;
      const uint64_t record = mem_read64(t0 - 2 * kRecordBytes);
      if (c == f) {
        for (int m = 0; m < 3; ++m) mark_used(current.c[m]);
        mem_write64(a3, to_index_record(record));
        ++k;
        a3 += kRecordBytes;
      } else if (near && (current.any() & kNearPlane) == 0) {
        // wholly outside the near plane: dropped
      } else if (near && (c & kNearPlane) == 0) {
        lists.append(kNeardivIndexFill, kNeardivIndexWork, record);
      } else if ((c | kFrustumSides) == f) {
        lists.append(kBigdivIndexFill, kBigdivIndexWork, record);
      }
      current = next;
      current_even = !current_even;
    }
  }
  finish(ctx, k, a3, true);
}

// gaDrawObject_RemakeIndex's pair of polygons: staged as four zero-extended lanes each.
struct PairSet {
  int first_reg;
  uint32_t program;
  int result_first, result_second;
};
constexpr PairSet kEvenPair{27, 0xB68, 4, 5}, kOddPair{25, 0xC18, 2, 3};

void stage_pair(Ctx* ctx, GuestAddr t0, const PairSet& set) {
  for (uint32_t r = 0; r < 2; ++r) {
    const uint64_t index = to_index_record(mem_read64(t0 + kRecordBytes * r));
    VuVec lanes;
    for (int h = 0; h < 4; ++h) lanes.u[h] = static_cast<uint32_t>(index >> (16 * h)) & 0xFFFF;
    const GuestAddr staging = r == 0 ? kViewCentre : kStaging1;
    store_fvector(staging, lanes);
    ctx->vf[set.first_reg + r] = load_fvector(staging);
  }
}

void remake_plain(Ctx* ctx) {
  const Setup s = set_up(ctx);
  if (!index_block_present(ctx, s.n)) return;
  GuestAddr t0 = s.list;
  GuestAddr a3 = s.first;
  if ((s.flags & ga_object::kFlagRotateTestOff) != 0) {
    // The whole list in 64-byte blocks, so up to seven records past it come along.
    const uint32_t blocks = ((8 * s.n + 56) & 0xFFC0) / 64;
    // bound: a 16-bit count (the block count is masked to 16 bits, at most 1,023 blocks)
    for (uint32_t b = 0; b < blocks; ++b) {
      for (uint32_t q = 0; q < 4; ++q) {
        VuVec v = load_fvector(t0 + 16 * q);
        for (int h = 0; h < 2; ++h) {
          uint64_t d;
          std::memcpy(&d, &v.u[2 * h], 8);
          d = to_index_record(d);
          std::memcpy(&v.u[2 * h], &d, 8);
        }
        store_fvector(a3 + 16 * q, v);
      }
      t0 += 64;
      a3 += 64;
    }
    finish(ctx, s.n, s.first + 8 * s.n, false);
    return;
  }
  const uint32_t f = 0x80 ^ ((s.flags & ga_object::kFlagRotateReverse) << 7);
  uint32_t k = 0;
  // floor((n + 1) / 2) pairs are judged; the two after them are handed to VU0 only.
  const uint32_t pairs = ((8 * s.n + 8) & 0xFFFFFFF0u) / 16;
  if (pairs != 0) {
    vu0_ctc2(ctx, 13, s.t1);
    stage_pair(ctx, t0, kEvenPair);
    vu0_call_micro(ctx, kEvenPair.program);
    t0 += 16;
    stage_pair(ctx, t0, kOddPair);
    vu0_call_micro(ctx, kOddPair.program);
    t0 += 16;
    // bound: a fixed table's size (kPolygonWalkBudget polygons: a count past them ends the walk)
    for (uint32_t j = 0; j < pairs; ++j) {
      const PairSet& set = j % 2 == 0 ? kEvenPair : kOddPair;
      stage_pair(ctx, t0, set);
      t0 += 16;
      const uint32_t results[2] = {vu0_cfc2(ctx, set.result_first) & 0xFFFF,
                                   vu0_cfc2(ctx, set.result_second) & 0xFFFF};
      vu0_call_micro(ctx, set.program);
      for (uint32_t r = 0; r < 2; ++r) {
        if (results[r] != f) continue;
        const GuestAddr record = t0 - 48 + kRecordBytes * r;
        mem_write64(a3, to_index_record(mem_read64(record)));
        ++k;
        a3 += kRecordBytes;
        for (uint32_t m = 0; m < 3; ++m) mark_used(s.t1 + mem_read16(record + 2 * m));
      }
    }
  }
  finish(ctx, k, a3, true);
}

}  // namespace

void gaDrawObject_RemakeIndexWithClippingCheck(Ctx* ctx) { remake_with_clipping(ctx, false); }
void gaDrawObject_RemakeIndexWithClippingCheck_WithNear(Ctx* ctx) { remake_with_clipping(ctx, true); }
void gaDrawObject_RemakeIndex(Ctx* ctx) { remake_plain(ctx); }

}  // namespace gm3::game
