// Motion-compensation set-up: for each macroblock the prediction blocks are worked out from the
// motion vectors (frame, field, 16x8 or dual prime, forward, backward or both), and one channel-9
// chain copies the 2 x 2 reference macroblocks of every block into the buffer's scratchpad area,
// where the prediction variants read them one macroblock later.
#include <algorithm>
#include <cstdint>
#include <iterator>

#include "game/functions.h"
#include "game/movie_decoding/movie_decoding.h"
#include "game/movie_library/movie_library.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {
namespace {

using namespace mpeg_state;
namespace mb = macroblock_buffer;
namespace pb = prediction_block;

constexpr GuestAddr kErrMotionType = 0x01931358, kErrFrameMotionType = 0x01931380,
                    kErrFieldMotionType = 0x019313A0, kErrBackwardFieldMotionType = 0x019313C0;
constexpr GuestAddr kRix = 0x01906A78, kRi0 = 0x01906A98;
constexpr GuestAddr kSprtagdata = 0x01944B40;  // _sprtagdata.24: the chain of the current fetch
constexpr GuestAddr kSpinReferenceFetch = 0x01812460;
constexpr int32_t kMacroblockBytes = 384;
constexpr uint32_t kColumnQwc = 48, kMacroblockQwc = 24;
constexpr uint32_t kTagRef = 0x30000000u, kTagRefe = 0x00000000u;

int32_t s32_at(GuestAddr p) { return static_cast<int32_t>(mem_read32(p)); }
void put(GuestAddr p, uint32_t v) { mem_write32(p, v); }
void put_s32(GuestAddr p, int32_t v) { mem_write32(p, static_cast<uint32_t>(v)); }

GuestAddr buffer_of(GuestAddr st) { return st + kMbBuffers + mb::kBytes * (mem_read32(st + kMbBufferIndex) & 1); }

// Where a block's group lies in its reference picture, kept beside the buffer for the fetch:
// a group that reaches beyond the picture is fetched macroblock by macroblock, edge-clamped.
struct GroupSource {
  GuestAddr state = 0, left = 0, image = 0;
  int32_t mb_width = 0, mb_height = 0, column = 0, row = 0;
};
GroupSource g_sources[2][mb::kMaxBlocks];

GroupSource* source_slot(GuestAddr st, uint32_t k) {
  return &g_sources[mem_read32(st + kMbBufferIndex) & 1][k];
}

// The rows a block reads from the upper macroblocks of its group and from the lower ones.
void split(int32_t h, int32_t o, int32_t v, int32_t n, int32_t f, int32_t* top, int32_t* bottom) {
  if (wrap_add(wrap_add(wrap_shl(h, f), o), v) <= n) {
    *top = h;
    *bottom = 0;
  } else {
    *top = wrap_sub(wrap_sub(n >> f, o >> f), v);
    *bottom = wrap_sub(h, *top);
  }
}

void write_block(GuestAddr rec, GuestAddr dest, int32_t offset, int32_t top, int32_t bottom, int32_t stride,
                 GuestAddr left) {
  put(rec + pb::kDest, dest);
  put_s32(rec + pb::kByteOffset, offset);
  put_s32(rec + pb::kTopRows, top);
  put_s32(rec + pb::kBottomRows, bottom);
  put_s32(rec + pb::kSrcStride, stride);
  put(rec + pb::kSrcLeft, left);
  put(rec + pb::kSrcRight, left + 768);
}

// _getRef0 with its ninth to twelfth arguments in the outgoing argument slots.
struct RefCall {
  GuestAddr ref;
  int32_t source_field, dest_field, row_offset, rows, mvx, mvy, field_mode, average;
};
void get_ref0(Ctx* ctx, GuestAddr st, int32_t x, int32_t y, const RefCall& c) {
  GuestFrame frame(ctx, 32);
  const int32_t stacked[4] = {c.mvx, c.mvy, c.field_mode, c.average};
  for (uint32_t i = 0; i < 4; ++i) mem_write64(frame.sp() + 8 * i, static_cast<uint64_t>(static_cast<int64_t>(stacked[i])));
  call_game_args(ctx, _getRef0, st, c.ref, c.source_field, c.dest_field, c.row_offset, c.rows, x, y);
  frame.close();
}

void dual_prime(Ctx* ctx, GuestAddr st, GuestAddr dmvector, int32_t mvx, int32_t mvy, int32_t dual[4]) {
  GuestFrame frame(ctx, 16);
  for (uint32_t i = 0; i < 4; ++i) put(frame.sp() + 4 * i, 0);
  call_game_args(ctx, _dualPrimeVector, st, frame.sp(), dmvector, mvx, mvy);
  for (uint32_t i = 0; i < 4; ++i) dual[i] = s32_at(frame.sp() + 4 * i);
  frame.close();
}

void error1(Ctx* ctx, GuestAddr st, GuestAddr message, int32_t value) {
  call_game_args(ctx, _Error1, st, message, value);
}

void wait_channel9(Ctx* ctx, bool spin) {
  // A scratchpad channel's transfer ends inside the write that starts it, STR cleared on every
  // path, moved or cut (runtime/core/dma.cpp), so this reads STR clear once and makes no step:
  // no take, one access, below every judge's floor (8,192 accesses a stretch).
  while ((mem_read32(dma_reg::kD9Chcr) & dma_reg::kChcrStart) != 0 && work_take(kMpegPollUnits, "the movie library's hardware waits")) {
    if (spin) spin_point(ctx, kSpinReferenceFetch);
  }
}

}  // namespace

void motion_compensation_reset_for_tests() {
  for (auto& buffer : g_sources) std::fill(std::begin(buffer), std::end(buffer), GroupSource{});
}

// a0 = state, a1 = macroblock address, a2 = address increment, a3 = macroblock type,
// t0 = motion type, t1 = pmv, t2 = fieldSelect, t3 = dmvector. v0 = 1, or 0 for a bad motion type.
void _motionComp0(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  const int32_t address = ctx->s32(kA1), type = ctx->s32(kA3), motion = ctx->s32(kT0);
  const GuestAddr pmv = ctx->t1(), select = ctx->t2(), dmv = ctx->t3();
  if (!mpeg_state_present(st)) return ctx->set_v0(0);  // no decoder: the macroblock fails
  const int32_t width = s32_at(st + kMbWidth);
  int32_t row = 0, column = address;  // a width of 0 never comes with a macroblock
  if (width == -1) {
    row = wrap_sub(0, address);
    column = 0;
  } else if (width != 0) {
    row = address / width;
    column = address % width;
  }
  const GuestAddr b = buffer_of(st);
  if ((type & 1) == 0) {
    if (motion < 1 || motion > 3) {
      error1(ctx, st, kErrMotionType, motion);
      put(st + kVdecZero, 1);
      ctx->set_v0(0);
      return;
    }
    call_game_args(ctx, _getAllRefs, st, wrap_mul(16, column), wrap_mul(16, row), type, motion, pmv, select, dmv);
    wait_channel9(ctx, true);
    call_game_args(ctx, dmaRefImage, st);
    put(b + mb::kPredicted, 1);
  } else {
    wait_channel9(ctx, false);
    put(b + mb::kPredicted, 0);
  }
  put_s32(b + mb::kIntra, type & 1);
  const int32_t structure = s32_at(st + kPictureStructure);
  const uint32_t table_row = structure == 3 ? kRowFrame : structure == 2 ? kRowBottom : kRowTop;
  const GuestAddr target = mem_read32(st + ref_slot(table_row, kSlotTarget));
  if (!game_record_present(target, ref_picture::kBytes)) {
    // No picture to decode into: the buffer is left without an output, so that it is not
    // finished, and the macroblock fails.
    put(b + mb::kOutput, 0);
    return ctx->set_v0(0);
  }
  const int32_t mb_height = s32_at(target + ref_picture::kMbHeight);
  put(b + mb::kOutput, mem_read32(target + ref_picture::kImage) +
                           static_cast<uint32_t>(wrap_mul(kMacroblockBytes, wrap_add(wrap_mul(column, mb_height), row))));
  ctx->set_v0(1);
}

// a0 = state, a1 = x, a2 = y, a3 = macroblock type, t0 = motion type, t1 = pmv, t2 = fieldSelect,
// t3 = dmvector.
void _getAllRefs(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  const int32_t x = ctx->s32(kA1), y = ctx->s32(kA2), type = ctx->s32(kA3), motion = ctx->s32(kT0);
  const GuestAddr pmv_at = ctx->t1(), select_at = ctx->t2(), dmv = ctx->t3();
  if (!mpeg_state_present(st)) return;  // no decoder: no blocks
  auto pmv = [&](uint32_t i) { return s32_at(pmv_at + 4 * i); };
  auto select = [&](uint32_t i) { return s32_at(select_at + 4 * i); };
  put(buffer_of(st) + mb::kBlockCount, 0);
  const bool forward = (type & 8) != 0, backward = (type & 4) != 0;
  const bool p_picture = s32_at(st + kPictureCodingType) == 2;
  const bool forward_runs = forward || p_picture;
  const int32_t average = forward_runs ? 1 : 0;
  auto ref = [&](GuestAddr rec, int32_t sf, int32_t df, int32_t ro, int32_t rows, int32_t mvx, int32_t mvy,
                 int32_t fm, int32_t avg) { get_ref0(ctx, st, x, y, RefCall{rec, sf, df, ro, rows, mvx, mvy, fm, avg}); };
  int32_t dual[4] = {};
  const int32_t structure = s32_at(st + kPictureStructure);
  if (structure == 3) {
    const GuestAddr past = mem_read32(st + ref_slot(kRowFrame, kSlotPast));
    const GuestAddr future = mem_read32(st + ref_slot(kRowFrame, kSlotFuture));
    if (forward_runs) {
      if (!forward || motion == 2) {
        ref(past, 0, 0, 0, 16, pmv(0), pmv(1), 0, 0);
      } else if (motion == 1) {
        ref(past, select(0), 0, 0, 8, pmv(0), pmv(1) >> 1, 1, 0);
        ref(past, select(2), 1, 0, 8, pmv(4), pmv(5) >> 1, 1, 0);
      } else if (motion == 3) {
        dual_prime(ctx, st, dmv, pmv(0), pmv(1) >> 1, dual);
        ref(past, 0, 0, 0, 8, pmv(0), pmv(1) >> 1, 1, 0);
        ref(past, 1, 0, 0, 8, dual[0], dual[1], 1, 1);
        ref(past, 1, 1, 0, 8, pmv(0), pmv(1) >> 1, 1, 0);
        ref(past, 0, 1, 0, 8, dual[2], dual[3], 1, 1);
      } else {
        error1(ctx, st, kErrFrameMotionType, motion);
      }
    }
    if (backward) {
      if (motion == 2) {
        ref(future, 0, 0, 0, 16, pmv(2), pmv(3), 0, average);
      } else {
        ref(future, select(1), 0, 0, 8, pmv(2), pmv(3) >> 1, 1, average);
        ref(future, select(3), 1, 0, 8, pmv(6), pmv(7) >> 1, 1, average);
      }
    }
    return;
  }
  const uint32_t cur = structure == 2 ? 1 : 0;
  const bool second_field = s32_at(st + kSecondFieldPending) != 0;
  auto slot = [&](uint32_t parity, uint32_t which) {
    return mem_read32(st + ref_slot(parity != 0 ? kRowBottom : kRowTop, which));
  };
  auto forward_ref = [&](int32_t field_select) {
    const uint32_t p = field_select != 0 ? 1 : 0;
    return slot(p, p_picture && second_field && p != cur ? kSlotFuture : kSlotPast);
  };
  auto backward_ref = [&](int32_t field_select) { return slot(field_select != 0 ? 1 : 0, kSlotFuture); };
  if (forward_runs) {
    if (!forward || motion == 1) {
      ref(forward_ref(select(0)), 0, 0, 0, 16, pmv(0), pmv(1), 0, 0);
    } else if (motion == 2) {
      ref(forward_ref(select(0)), 0, 0, 0, 8, pmv(0), pmv(1), 0, 0);
      ref(forward_ref(select(2)), 0, 0, 8, 8, pmv(4), pmv(5), 0, 0);
    } else if (motion == 3) {
      dual_prime(ctx, st, dmv, pmv(0), pmv(1), dual);
      ref(slot(cur, kSlotPast), 0, 0, 0, 16, pmv(0), pmv(1), 0, 0);
      ref(slot(1 - cur, second_field ? kSlotFuture : kSlotPast), 0, 0, 0, 16, dual[0], dual[1], 0, 1);
    } else {
      error1(ctx, st, kErrFieldMotionType, motion);
    }
  }
  if (backward) {
    if (motion == 1) {
      ref(backward_ref(select(1)), 0, 0, 0, 16, pmv(2), pmv(3), 0, average);
    } else if (motion == 2) {
      ref(backward_ref(select(1)), 0, 0, 0, 8, pmv(2), pmv(3), 0, average);
      ref(backward_ref(select(3)), 0, 0, 8, 8, pmv(6), pmv(7), 0, average);
    } else {
      error1(ctx, st, kErrBackwardFieldMotionType, motion);
    }
  }
}

// a0 = state, a1 = reference picture, a2 = source field, a3 = destination field, t0 = row offset,
// t1 = rows, t2 = x, t3 = y; on the caller's stack: mvx, mvy, field mode, average.
void _getRef0(Ctx* ctx) {
  const GuestAddr st = ctx->a0(), ref = ctx->a1();
  const int32_t source_field = ctx->s32(kA2), dest_field = ctx->s32(kA3), row_offset = ctx->s32(kT0),
                rows = ctx->s32(kT1), x = ctx->s32(kT2), y = ctx->s32(kT3);
  const GuestAddr args = ctx->sp();
  const int32_t mvx = s32_at(args), mvy = s32_at(args + 8), field_mode = s32_at(args + 16) & 1,
                average = s32_at(args + 24) & 1;
  // No state, or no reference picture record to read the block from: no block.
  if (!mpeg_state_present(st) || !game_record_present(ref, ref_picture::kBytes)) return;
  const GuestAddr b = buffer_of(st);
  const int32_t k = s32_at(b + mb::kBlockCount);
  if (k < 0 || k >= static_cast<int32_t>(mb::kMaxBlocks)) {
    mpeg_log_once(MpegGuard::kPredictionBlocks, "a macroblock with more than four prediction blocks uses four");
    return;
  }
  const uint32_t j = static_cast<uint32_t>(k);
  const int32_t m = field_mode != 0 ? 2 : 1;
  const GuestAddr work = mem_read32(st + kScratchpadWork);
  // Luma.
  const int32_t xs = wrap_add(x, mvx >> 1), ys = wrap_add(wrap_add(wrap_add(y, row_offset), source_field), wrap_mul(m, mvy >> 1));
  const int32_t hx = mvx & 1, vy = mvy & 1;
  const int32_t c = xs >> 4, r = ys >> 4, xo = xs & 15, yo = ys & 15;
  const GuestAddr image = mem_read32(ref + ref_picture::kImage);
  const int32_t mb_height = s32_at(ref + ref_picture::kMbHeight);
  const GuestAddr left = image + static_cast<uint32_t>(wrap_mul(kMacroblockBytes, wrap_add(wrap_mul(c, mb_height), r)));
  put(b + mb::kRefSourceLeft + 4 * j, left);
  put(b + mb::kRefSourceRight + 4 * j, left + static_cast<uint32_t>(wrap_mul(kMacroblockBytes, mb_height)));
  *source_slot(st, j) = GroupSource{st, left, image, s32_at(ref + ref_picture::kMbWidth), mb_height, c, r};
  put(b + mb::kLumaVariant + 4 * j, mem_read32(kRix + 4 * static_cast<uint32_t>(4 * average + 2 * hx + vy)));
  const GuestAddr group = mem_read32(b + mb::kRefArea) + kMpegRefGroupBytes * j;
  int32_t top = 0, bottom = 0;
  split(rows, yo, vy, 16, field_mode, &top, &bottom);
  write_block(b + mb::kLumaBlock + pb::kBytes * j, work + static_cast<uint32_t>(wrap_mul(32, wrap_add(row_offset, dest_field))), xo,
              top, bottom, 16 << field_mode, group + 16 * static_cast<uint32_t>(yo));
  // Chroma: the vector halved toward zero (4:2:0).
  const int32_t cx = mvx / 2, cy = mvy / 2;
  const int32_t chx = cx & 1, cvy = cy & 1;
  const int32_t xc = wrap_add(x >> 1, cx >> 1);
  const int32_t yc = wrap_add(wrap_add(wrap_add(y >> 1, source_field), row_offset >> 1), wrap_mul(m, cy >> 1));
  const int32_t cc = xc >> 3, cr = yc >> 3, xco = xc & 7, yco = yc & 7;
  put(b + mb::kChromaVariant + 4 * j, mem_read32(kRi0 + 4 * static_cast<uint32_t>(4 * average + 2 * chx + cvy)));
  split(rows >> 1, yco, cvy, 8, field_mode, &top, &bottom);
  const int32_t step = wrap_add(wrap_shl(wrap_sub(cc, c), 1), wrap_sub(cr, r));
  write_block(b + mb::kChromaBlock + pb::kBytes * j,
              work + 512 + static_cast<uint32_t>(wrap_mul(16, wrap_add(row_offset >> 1, dest_field))), xco, top, bottom,
              8 << field_mode, group + static_cast<uint32_t>(wrap_mul(kMacroblockBytes, step)) + 256 + 8 * static_cast<uint32_t>(yco));
  put_s32(b + mb::kBlockCount, k + 1);
}

// a0 = state, a1 = out (four s32), a2 = dmvector, a3 = mvx, t0 = mvy (the field vector).
void _dualPrimeVector(Ctx* ctx) {
  const GuestAddr st = ctx->a0(), out = ctx->a1(), dmv = ctx->a2();
  const int32_t mv[2] = {ctx->s32(kA3), ctx->s32(kT0)};
  // The state, the dmvector pair and the four words out must lie in the game's memory.
  if (!mpeg_state_present(st) || !game_record_present(dmv, 8) || !game_record_present(out, 16)) return;
  const int32_t d[2] = {s32_at(dmv), s32_at(dmv + 4)};
  auto derived = [&](uint32_t t, int32_t k, int32_t e) {
    return wrap_add(wrap_add((wrap_add(wrap_mul(mv[t], k), mv[t] > 0 ? 1 : 0)) >> 1, d[t]), e);
  };
  const int32_t structure = s32_at(st + kPictureStructure);
  if (structure == 3) {
    const bool tff = s32_at(st + kTopFieldFirst) != 0;
    const int32_t k0 = tff ? 1 : 3, k1 = tff ? 3 : 1;
    put_s32(out, derived(0, k0, 0));
    put_s32(out + 4, derived(1, k0, -1));
    put_s32(out + 8, derived(0, k1, 0));
    put_s32(out + 12, derived(1, k1, 1));
    return;
  }
  put_s32(out, derived(0, 1, 0));
  put_s32(out + 4, derived(1, 1, structure == 1 ? -1 : 1));
}

// a0 = state. Starts the channel-9 chain that copies every block's reference group into the
// buffer's scratchpad area.
void dmaRefImage(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  const GuestAddr b = buffer_of(st);
  const int32_t count = std::clamp<int32_t>(s32_at(b + mb::kBlockCount), 0, static_cast<int32_t>(mb::kMaxBlocks));
  const GuestAddr tags = 0x20000000u | (kSprtagdata & 0x0FFFFFFFu);
  uint32_t tag = 0;
  auto write_tag = [&](uint32_t qwc, GuestAddr addr, bool last) {
    put(tags + 16 * tag, (last ? kTagRefe : kTagRef) | qwc);
    put(tags + 16 * tag + 4, addr & 0x0FFFFFFFu);
    ++tag;
  };
  for (uint32_t j = 0; static_cast<int32_t>(j) < count; ++j) {
    const bool last = static_cast<int32_t>(j) + 1 == count;
    const GuestAddr left = mem_read32(b + mb::kRefSourceLeft + 4 * j);
    const GroupSource& s = *source_slot(st, j);
    const bool known = s.state == st && s.left == left;
    const bool inside = s.column >= 0 && s.row >= 0 && int64_t{s.column} + 1 < s.mb_width &&
                        int64_t{s.row} + 1 < s.mb_height;
    if (!known || inside) {
      write_tag(kColumnQwc, left, false);
      write_tag(kColumnQwc, mem_read32(b + mb::kRefSourceRight + 4 * j), last);
      continue;
    }
    // Part of the group lies outside the picture: each macroblock from the nearest one inside.
    mpeg_log_once(MpegGuard::kReferenceEdge, "a reference group beyond its picture is fetched with its edge repeated");
    for (int32_t dc = 0; dc < 2; ++dc) {
      for (int32_t dr = 0; dr < 2; ++dr) {
        const int32_t cc = std::clamp(wrap_add(s.column, dc), 0, std::max(s.mb_width, 1) - 1);
        const int32_t rr = std::clamp(wrap_add(s.row, dr), 0, std::max(s.mb_height, 1) - 1);
        const GuestAddr at = s.image + static_cast<uint32_t>(wrap_mul(kMacroblockBytes, wrap_add(wrap_mul(cc, s.mb_height), rr)));
        write_tag(kMacroblockQwc, at, last && dc == 1 && dr == 1);
      }
    }
  }
  call_game(ctx, DIntr);
  const uint32_t enabled = ctx->v0();
  put(dma_reg::kD9Sadr, mem_read32(b + mb::kRefArea));
  put(dma_reg::kD9Tadr, kSprtagdata);
  put(dma_reg::kD9Qwc, 0);
  put(dma_reg::kD9Chcr, 0x105);
  if (enabled != 0) call_game(ctx, EIntr);
}

}  // namespace gm3::game
