// gaDrawObject_SetNear: the triangles that cross the near plane are cut at z = near, their
// front parts queued for the re-draw as one or two triangles, and the queue is filtered by
// the display rotation test of the game's VU0 micro programs.
#include <cstring>

#include "game/functions.h"
#include "game/file_loading/objects.h"
#include "game/object_draw/redraw_records.h"
#include "game/object_draw/work_areas.h"
#include "runtime/core/memory.h"
#include "runtime/core/support.h"

namespace gm3::game {

using namespace object_draw;
using namespace object_draw::redraw_vu;

namespace {

constexpr uint32_t kRotationTestA = 0x0B08;  // vf4-vf6 in, vi3 out
constexpr uint32_t kRotationTestB = 0x0AA8;  // vf1-vf3 in, vi2 out
constexpr uint32_t kShown = 0x80;
constexpr uint32_t kViewNear = 40;  // f32 of the view parameter block
constexpr uint32_t kStaging[3] = {kViewCentre, kStaging1, kStaging2};

// The four bytes of a colour entry as signed integers, one per lane.
void widen_colour(uint32_t word, uint32_t out[4]) {
  for (int j = 0; j < 4; ++j) out[j] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(word >> (8 * j))));
}

}  // namespace

namespace object_draw {
// Through the staging quadwords into vf20 + i, then VITOF0: the colour of the corner at k.
void redraw_load_colour(Ctx* ctx, uint32_t colours, uint32_t k, int i) {
  uint32_t lanes[4];
  widen_colour(mem_read32(colours + (k >> 2)), lanes);
  for (int j = 0; j < 4; ++j) mem_write32(kStaging[i] + 4 * j, lanes[j]);
  load(ctx, 20 + i, kStaging[i]);
  vu0_itof0(ctx, kXyzw, 20 + i, 20 + i);
}
}  // namespace object_draw

namespace {

// The six VU0 steps of one attribute of a cut: the two differences from the corner held
// fixed, then the two interpolations from it. base is the corner's vf for P0 (vf5, vf10, ...).
enum class Cut { kTwoBehind, kOneBehind };
void cut_attribute(Ctx* ctx, Cut kind, int mask, int base, bool colour) {
  const int p0 = base, p1 = base + 1, p2 = base + 2;
  const int from = kind == Cut::kTwoBehind ? p0 : p2;  // the corner the cuts start at
  if (kind == Cut::kTwoBehind) {
    vu0_sub(ctx, mask, 3, p0, whole(ctx, p1));
    vu0_sub(ctx, mask, 4, p0, whole(ctx, p2));
  } else {
    vu0_sub(ctx, mask, 3, p0, whole(ctx, p2));
    vu0_sub(ctx, mask, 4, p1, whole(ctx, p2));
  }
  if (colour) vu0_mula_masked(ctx, mask, from, bc(ctx, 0, 3).f);
  else vu0_adda_masked(ctx, mask, from, whole(ctx, 0));
  if (kind == Cut::kTwoBehind) {
    msub(ctx, mask, base + 3, 3, bc(ctx, 2, 0).f);
    msub(ctx, mask, base + 4, 4, bc(ctx, 2, 1).f);
  } else {
    vu0_madd(ctx, mask, base + 3, 3, bc(ctx, 2, 0).f);
    vu0_madd(ctx, mask, base + 4, 4, bc(ctx, 2, 1).f);
  }
}

void normalise_cut_normals(Ctx* ctx) {
  vu0_mul(ctx, kXyz, 3, 13, whole(ctx, 13));
  vu0_mul(ctx, kXyz, 4, 14, whole(ctx, 14));
  add(ctx, kX, 3, 3, bc(ctx, 3, 1).f);
  add(ctx, kX, 4, 4, bc(ctx, 4, 1).f);
  add(ctx, kX, 3, 3, bc(ctx, 3, 2).f);
  add(ctx, kX, 4, 4, bc(ctx, 4, 2).f);
  vu0_rsqrt(ctx, ctx->vf[0].f[3], ctx->vf[3].f[0]);
  vu0_mul(ctx, kXyz, 13, 13, Vu0Bc(ctx->q).f);
  vu0_rsqrt(ctx, ctx->vf[0].f[3], ctx->vf[4].f[0]);
  vu0_mul(ctx, kXyz, 14, 14, Vu0Bc(ctx->q).f);
}

void cut(Ctx* ctx, Cut kind, bool normals) {
  if (kind == Cut::kTwoBehind) {
    vu0_sub(ctx, kZ, 2, 5, whole(ctx, 1));
    vu0_sub(ctx, kXyz, 3, 5, whole(ctx, 6));
    vu0_sub(ctx, kXyz, 4, 5, whole(ctx, 7));
  } else {
    vu0_sub(ctx, kZ, 2, 1, whole(ctx, 7));
    vu0_sub(ctx, kXyz, 3, 5, whole(ctx, 7));
    vu0_sub(ctx, kXyz, 4, 6, whole(ctx, 7));
  }
  vu0_div(ctx, ctx->vf[2].f[2], ctx->vf[3].f[2]);
  add(ctx, kX, 2, 0, Vu0Bc(ctx->q).f);
  vu0_div(ctx, ctx->vf[2].f[2], ctx->vf[4].f[2]);
  add(ctx, kY, 2, 0, Vu0Bc(ctx->q).f);
  // Position: the differences are already in vf3 and vf4.
  vu0_adda_masked(ctx, kXyz, kind == Cut::kTwoBehind ? 5 : 7, whole(ctx, 0));
  if (kind == Cut::kTwoBehind) {
    msub(ctx, kXyz, 8, 3, bc(ctx, 2, 0).f);
    msub(ctx, kXyz, 9, 4, bc(ctx, 2, 1).f);
  } else {
    vu0_madd(ctx, kXyz, 8, 3, bc(ctx, 2, 0).f);
    vu0_madd(ctx, kXyz, 9, 4, bc(ctx, 2, 1).f);
  }
  if (normals) {
    cut_attribute(ctx, kind, kXyz, 10, false);
    normalise_cut_normals(ctx);
  }
  cut_attribute(ctx, kind, kXy, 15, false);
  cut_attribute(ctx, kind, kXyzw, 20, true);
}

// Block n of the triangle at t5: position, normal, texture coordinate and colour registers.
void write_block(const Ctx* ctx, uint32_t at, int position, int normal, int tex, int colour) {
  store(ctx, position, at + redraw_vertex::kPosition);
  store(ctx, normal, at + redraw_vertex::kNormal);
  store(ctx, tex, at + redraw_vertex::kTexCoord);
  store(ctx, colour, at + redraw_vertex::kColour);
}

void write_record(uint32_t at, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t attr) {
  mem_write32(at + redraw_index::kCorner0, c0);
  mem_write32(at + redraw_index::kCorner1, c1);
  mem_write32(at + redraw_index::kCorner2, c2);
  mem_write32(at + redraw_index::kWord, attr);
}

// The three corner positions of the record into vf(first) .. vf(first + 2).
void load_corners(Ctx* ctx, const Reg128& record, int first) {
  for (int k = 0; k < 3; ++k) load(ctx, first + k, record.uw[k]);
}

}  // namespace

void gaDrawObject_SetNear(Ctx* ctx) {
  load_split_array_bases(ctx, kNeardivIndexFill);
  const uint32_t a0 = ctx->a0();
  const uint32_t list_end = ctx->r32(kA2);
  const uint32_t attributes = ctx->r32(kT0), positions = ctx->r32(kT1), normals = ctx->r32(kT2),
                 texcoords = ctx->r32(kT3), colours = ctx->r32(kT4);

  const uint32_t near_bits = mem_read32(mem_read32(kViewBlock) + kViewNear);
  mem_write32(kNearDistance, near_bits);
  load(ctx, 1, kViewCentre);
  ctx->fpr[1] = near_bits;
  const float near = bits_float(near_bits);

  uint32_t blocks = kRedrawVertexWork, records = kRedrawIndexWork;
  bool full = false;
  // bound: a fixed table's size (the near-plane list's 64 records)
  for (uint32_t rec = kNeardivIndexWork; rec != list_end && rec < kNeardivIndexWork + kSplitListBytes; rec += 8) {
    uint32_t k[3];
    bool behind[3];
    for (int i = 0; i < 3; ++i) {
      k[i] = static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(mem_read16(rec + 2 * i))));
      ctx->fpr[2 + i] = mem_read32(positions + k[i] + 8);
      behind[i] = near >= ctx->f(2 + i);  // ordered: a NaN z is in front
    }
    const int n_behind = behind[0] + behind[1] + behind[2];
    if (n_behind == 3) continue;
    // P0 as the record index of the first rotated corner.
    int first = 0;
    if (n_behind == 1) first = behind[0] ? 1 : behind[1] ? 2 : 0;
    if (n_behind == 2) first = !behind[0] ? 0 : !behind[1] ? 1 : 2;
    const uint32_t vertex_bytes = (n_behind == 1 ? 4 : 3) * redraw_vertex::kBytes;
    const uint32_t index_bytes = (n_behind == 1 ? 2 : 1) * redraw_index::kBytes;
    if (blocks + vertex_bytes > kRedrawVertexWork + kRedrawVertexBytes ||
        records + index_bytes > kRedrawIndexWork + kRedrawIndexBytes) {
      full = true;
      continue;
    }
    int order[3];
    for (int i = 0; i < 3; ++i) order[i] = (first + i) % 3;

    for (int i = 0; i < 3; ++i) load(ctx, 5 + i, positions + k[order[i]]);
    if (normals != 0)
      for (int i = 0; i < 3; ++i) load(ctx, 10 + i, normals + k[order[i]]);
    for (int j = 0; j < 3; ++j) mem_write64(kStaging[j], mem_read64(texcoords + (k[j] >> 1)));
    for (int i = 0; i < 3; ++i) load(ctx, 15 + i, kStaging[order[i]]);
    for (int i = 0; i < 3; ++i) redraw_load_colour(ctx, colours, k[order[i]], i);

    if (n_behind == 0) {
      for (int i = 0; i < 3; ++i) write_block(ctx, blocks + 64 * i, 5 + i, 10 + i, 15 + i, 20 + i);
    } else if (n_behind == 2) {
      cut(ctx, Cut::kTwoBehind, normals != 0);
      write_block(ctx, blocks, 5, 10, 15, 20);
      write_block(ctx, blocks + 64, 8, 13, 18, 23);
      write_block(ctx, blocks + 128, 9, 14, 19, 24);
    } else {
      cut(ctx, Cut::kOneBehind, normals != 0);
      write_block(ctx, blocks, 5, 10, 15, 20);
      write_block(ctx, blocks + 64, 6, 11, 16, 21);
      write_block(ctx, blocks + 128, 8, 13, 18, 23);
      write_block(ctx, blocks + 192, 9, 14, 19, 24);
    }
    const uint32_t attr = attributes + static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(mem_read16(rec + 6))));
    ctx->set_r32(kS5, attr);
    write_record(records, blocks, blocks + 64, blocks + 128, attr);
    if (n_behind == 1) write_record(records + 16, blocks + 64, blocks + 192, blocks + 128, attr);
    blocks += vertex_bytes;
    records += index_bytes;
  }
  if (full) redraw_note_queue_full();

  ctx->set_r32(kT5, blocks);
  mem_write32(kRedrawVertexFill, blocks);
  if (records == kRedrawIndexWork) {
    mem_write32(kRedrawVertexFill, kRedrawVertexWork);
    mem_write32(kRedrawIndexFill, kRedrawIndexWork);
    return;
  }
  const uint8_t flags = mem_read8(a0 + ga_object::kFlags);
  if (flags & ga_object::kFlagRotateTestOff) {
    mem_write32(kRedrawIndexFill, records);
    return;
  }

  // The display rotation test, pipelined over two register sets. The end record only gives
  // the last start something to test; it is written where it fits before the vertex queue.
  Reg128 end_record;
  for (uint32_t& w : end_record.uw) w = redraw_index::kEndRecordWord;
  const uint32_t end_slot = records;
  if (end_slot + redraw_index::kBytes <= kRedrawIndexWork + kRedrawIndexBytes) {
    for (int j = 0; j < 4; ++j) mem_write32(end_slot + 4 * j, end_record.uw[j]);
  }
  const uint32_t test_end = end_slot + redraw_index::kBytes;
  const uint32_t want = kShown ^ ((flags & ga_object::kFlagRotateReverse) << 7);
  ctx->set_r32(kT8, want);
  const auto take = [&](uint32_t at, Reg128* r) {
    if (at == end_slot) *r = end_record;
    else mem_read128(at, r->ub);
  };
  uint32_t cursor = kRedrawIndexWork, kept = kRedrawIndexWork;
  take(cursor, &ctx->gpr[kS0]);
  load_corners(ctx, ctx->gpr[kS0], 4);
  cursor += 16;
  vu0_call_micro(ctx, kRotationTestA);
  // bound: a fixed table's size (the re-draw index queue's 128 records and the end record)
  for (;;) {
    take(cursor, &ctx->gpr[kT7]);
    load_corners(ctx, ctx->gpr[kT7], 1);
    cursor += 16;
    uint32_t result = vu0_cfc2(ctx, 3);
    vu0_call_micro(ctx, kRotationTestB);
    if (result == want) {
      mem_write128(kept, ctx->gpr[kS0].ub);
      kept += 16;
    }
    if (cursor == test_end) break;
    take(cursor, &ctx->gpr[kS0]);
    load_corners(ctx, ctx->gpr[kS0], 4);
    cursor += 16;
    result = vu0_cfc2(ctx, 2);
    vu0_call_micro(ctx, kRotationTestA);
    if (result == want) {
      mem_write128(kept, ctx->gpr[kT7].ub);
      kept += 16;
    }
    if (cursor == test_end) break;
  }
  ctx->set_r32(kA2, test_end);
  ctx->set_r32(kT6, cursor);
  ctx->set_v1(kept);
  mem_write32(kRedrawIndexFill, kept);
}

}  // namespace gm3::game
