// Around the decoding of one picture: the reference table moves on and the record the picture
// decodes into is chosen (is the picture decodable at all?); after it, the picture due in display
// order is output: its time stamps and flag word into the decoder record, its display parameters
// into the state, and its macroblocks into the caller's buffer, copied as they are through the
// scratchpad or converted to RGB by the IPU.
#include <algorithm>
#include <cstdint>
#include <string>

#include "game/functions.h"
#include "game/libc/libc.h"
#include "game/movie_library/movie_library.h"
#include "runtime/core/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {
namespace {

using namespace mpeg_state;
namespace rp = ref_picture;

constexpr GuestAddr kShowCount = 0x01906AE0;  // _showCount: 16 display durations in field periods
constexpr GuestAddr kMsgFrameInFieldPair = 0x019315B0, kMsgBadStructure = 0x019315D0;
constexpr GuestAddr kFmtOutputTooSmall = 0x019315F0;
constexpr GuestAddr kSpinCopy = 0x01816818;  // _cpr8's channel waits

constexpr int32_t kFrame = 3, kTopField = 1, kBottomField = 2;
constexpr int32_t kPictureP = 2, kPictureB = 3;
constexpr uint32_t kRaw8MacroblockBytes = 384;
// The scratchpad holds 42 macroblocks of a column at a time.
constexpr uint32_t kColumnPieceBytes = 42 * kRaw8MacroblockBytes;
// A column takes its cost from the frame's work share before it is copied: each piece through
// the scratchpad and out again (its transfers started and waited for) and each quadword of it
// copied twice. Measured (bench/movie_walks_bench.cpp BM_Raw8Columns): 89.6 to 90.1 ns a piece
// of one macroblock (24 quadwords), 1.26 to 1.28 us a whole piece of 42 (1,008 quadwords): 90 ns
// a piece and 1.2 ns a quadword. A share that cannot give a column leaves it and those after it
// as the image buffer held them.
constexpr uint64_t kColumnPieceUnits = 100;
constexpr uint64_t kColumnQwordUnits = 2;

int32_t word(GuestAddr st, uint32_t field) { return static_cast<int32_t>(mem_read32(st + field)); }
void put(GuestAddr st, uint32_t field, int32_t v) { mem_write32(st + field, static_cast<uint32_t>(v)); }
GuestAddr slot(GuestAddr st, uint32_t row, uint32_t which) { return mem_read32(st + ref_slot(row, which)); }
bool decoded(GuestAddr ref) { return word(ref, rp::kDecoded) != 0; }
// Records that do not lie in the game's memory are not written: a reference slot, state or
// decoder record that names none is an absent record.
bool state_present(GuestAddr st) { return game_record_present(st, mpeg_state::kBytes); }
bool ref_present(GuestAddr ref) { return game_record_present(ref, rp::kBytes); }
void put_present(GuestAddr at, uint64_t v) {
  if (game_record_present(at, 8)) mem_write64(at, v);
}

constexpr uint32_t kRows[3] = {kRowFrame, kRowTop, kRowBottom};

// The refTable row of a picture structure: 1 top, 2 bottom, 3 frame; -1 for any other.
int32_t row_of(int32_t structure) {
  switch (structure) {
    case kTopField: return static_cast<int32_t>(kRowTop);
    case kBottomField: return static_cast<int32_t>(kRowBottom);
    case kFrame: return static_cast<int32_t>(kRowFrame);
    default: return -1;
  }
}

void get_pts_dts_flags(Ctx* ctx, GuestAddr st, GuestAddr ref, GuestAddr pts, GuestAddr dts, GuestAddr flags) {
  call_game_args(ctx, _getPtsDtsFlags, st, ref, pts, dts, flags);
}

// The output of a decoded record: copied (RAW8) or converted, then marked.
void store(Ctx* ctx, GuestAddr st, GuestAddr ref) {
  if (word(st, kOutputMode) == 0) call_game_args(ctx, _cpr8, st, ref);
  else call_game_args(ctx, _csc_storeRefImage, st, ref);
}

bool size_ok(Ctx* ctx, GuestAddr st, GuestAddr ref) {
  call_game_args(ctx, _isOutSizeOK, st, ref);
  return ctx->v0() != 0;
}

// Only the scratchpad channels (8 and 9) are waited for here.
void wait_channel(Ctx* ctx, uint32_t chcr) {
  // A scratchpad channel's transfer ends inside the write that starts it, STR cleared on every
  // path, moved or cut (runtime/core/dma.cpp), so this reads STR clear once and makes no step:
  // no take, one access, below every judge's floor (8,192 accesses a stretch).
  while ((mem_read32(chcr) & dma_reg::kChcrStart) != 0 && work_take(kMpegPollUnits, "the movie library's hardware waits")) spin_point(ctx, kSpinCopy);
}

// One scratchpad transfer with interrupts off: SADR 0, MADR, QWC, CHCR.
void start_scratchpad(Ctx* ctx, uint32_t chcr, GuestAddr madr, uint32_t qwc, uint32_t start) {
  const bool were_on = mpeg_interrupts_off(ctx);
  mem_write32(chcr + 0x80, 0);
  mem_write32(chcr + 0x10, madr);
  mem_write32(chcr + 0x20, qwc);
  mem_write32(chcr, start);
  mpeg_interrupts_back(ctx, were_on);
}

// One column through the scratchpad: channel 9 in, channel 8 out, in pieces the scratchpad holds.
// False, nothing copied, when the share cannot give its pieces.
bool copy_column(Ctx* ctx, GuestAddr src, GuestAddr dst, uint32_t bytes) {
  const uint64_t pieces = bytes / kColumnPieceBytes + (bytes % kColumnPieceBytes != 0 ? 1 : 0);
  if (!work_take(pieces * kColumnPieceUnits + uint64_t{bytes / 16} * kColumnQwordUnits, "_cpr8")) return false;
  for (uint32_t done = 0; done < bytes;) {
    const uint32_t piece = std::min(bytes - done, kColumnPieceBytes);
    start_scratchpad(ctx, dma_reg::kD9Chcr, src + done, piece >> 4, 0x101);
    wait_channel(ctx, dma_reg::kD9Chcr);
    start_scratchpad(ctx, dma_reg::kD8Chcr, dst + done, piece >> 4, 0x100);
    wait_channel(ctx, dma_reg::kD8Chcr);
    // The start of channel 8 above leaves its QWC 0 on every path, moved or cut
    // (runtime/core/dma.cpp), so this reads it once and makes no step: no take, one access,
    // below every judge's floor (8,192 accesses a stretch).
    while (mem_read32(dma_reg::kD8Qwc) != 0 && work_take(kMpegPollUnits, "the movie library's hardware waits")) spin_point(ctx, kSpinCopy);
    done += piece;
  }
  return true;
}

}  // namespace

// a0 = state, a1 = 1 for the second field of a pair. v0 = 1 decode the picture, 0 skip it.
void _updateRefImage(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  const int32_t second_field = ctx->s32(kA1);
  // No state, or the sequence found no room for its frame buffers.
  if (!state_present(st) || mem_read32(st + kRefBuffers) == 0) {
    ctx->set_v0(0);
    return;
  }
  const int32_t ps = word(st, kPictureStructure), pct = word(st, kPictureCodingType);
  const int32_t needed = ps == kFrame ? 2 : 4;
  bool decode = false;
  if (pct == kPictureB) {
    for (uint32_t row : kRows) mem_write32(st + ref_slot(row, kSlotTarget), slot(st, row, kSlotBPicture));
    if (wrap_add(word(st, kIPictureCount), word(st, kPPictureCount)) >= needed) {
      put(st, kBrokenLinkOverride, 0);
      put(st, kBrokenLink, 0);
      put(st, kClosedGop, 0);
    }
    if ((word(st, kBrokenLinkOverride) != 0 || word(st, kBrokenLink) != 0) && word(st, kClosedGop) == 0) {
      for (uint32_t row : kRows) {
        if (const GuestAddr past = slot(st, row, kSlotPast); ref_present(past)) put(past, rp::kDecoded, 0);
      }
    }
    put(st, kBrokenLinkOverride, 0);
    put(st, kBrokenLink, 0);
    const bool closed = word(st, kClosedGop) != 0;
    if (ps == kFrame) {
      decode = (decoded(slot(st, kRowFrame, kSlotPast)) || closed) && decoded(slot(st, kRowFrame, kSlotFuture));
    } else {
      decode = ((decoded(slot(st, kRowTop, kSlotPast)) && decoded(slot(st, kRowBottom, kSlotPast))) || closed) &&
               decoded(slot(st, kRowTop, kSlotFuture)) && decoded(slot(st, kRowBottom, kSlotFuture));
    }
  } else {
    for (uint32_t row : kRows) {
      if (second_field == 0) {
        const GuestAddr past = slot(st, row, kSlotPast);
        mem_write32(st + ref_slot(row, kSlotPast), slot(st, row, kSlotFuture));
        mem_write32(st + ref_slot(row, kSlotFuture), past);
      }
      mem_write32(st + ref_slot(row, kSlotTarget), slot(st, row, kSlotFuture));
    }
    if (pct != kPictureP) {
      decode = true;
    } else if (ps == kFrame) {
      decode = decoded(slot(st, kRowFrame, kSlotPast));
    } else {
      const uint32_t opposite = ps == kTopField ? kRowBottom : kRowTop;
      decode = (second_field == 1 && decoded(slot(st, opposite, kSlotFuture))) ||
               (decoded(slot(st, kRowTop, kSlotPast)) && decoded(slot(st, kRowBottom, kSlotPast)));
    }
  }
  if (const int32_t row = row_of(ps); row >= 0 && ref_present(slot(st, static_cast<uint32_t>(row), kSlotTarget))) {
    const GuestAddr t = slot(st, static_cast<uint32_t>(row), kSlotTarget);
    put(t, rp::kDecoded, 0);
    mem_write64(t + rp::kPts, mem_read64(st + kPicturePts));
    mem_write64(t + rp::kDts, mem_read64(st + kPictureDts));
    const std::pair<uint32_t, uint32_t> copies[] = {
        {rp::kPictureCodingType, kPictureCodingType}, {rp::kPictureStructure, kPictureStructure},
        {rp::kProgressiveSequence, kProgressiveSequence}, {rp::kProgressiveFrame, kProgressiveFrame},
        {rp::kTopFieldFirst, kTopFieldFirst}, {rp::kRepeatFirstField, kRepeatFirstField},
        {rp::kDisplayHorizontalSize, kDisplayHorizontalSize}, {rp::kDisplayVerticalSize, kDisplayVerticalSize},
    };
    for (const auto& [to, from] : copies) mem_write32(t + to, mem_read32(st + from));
    for (uint32_t i = 0; i < 3; ++i) {
      mem_write32(t + rp::kCentreOffsets + 4 * i, mem_read32(st + kFrameCentreHorizontalOffset + 4 * i));
      mem_write32(t + rp::kCentreOffsets + 12 + 4 * i, mem_read32(st + kFrameCentreVerticalOffset + 4 * i));
    }
  }
  ctx->set_v0(decode ? 1 : 0);
}

// a0 = state. v0 = _pictureData0's result; the target record is complete when it is nonzero.
void _decPicture(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  if (!state_present(st)) return ctx->set_v0(0);  // no state: nothing decoded
  const int32_t ps = word(st, kPictureStructure);
  if (ps == kFrame && word(st, kSecondFieldPending) != 0) {
    mpeg_error(ctx, st, kMsgFrameInFieldPair);
    put(st, kSecondFieldPending, 0);
  }
  int32_t row = row_of(ps);
  if (row < 0) {
    row = static_cast<int32_t>(kRowFrame);
    mpeg_error(ctx, st, kMsgBadStructure);
  }
  const GuestAddr record = slot(st, static_cast<uint32_t>(row), kSlotTarget);
  if (!ref_present(record)) return ctx->set_v0(0);  // no record to decode the picture into
  call_game_args(ctx, _pictureData0, st);
  const int32_t r = ctx->v0_s32();
  if (r != 0) put(record, rp::kDecoded, 1);
  ctx->set_v0(static_cast<uint32_t>(r));
}

// a0 = state, a1 = pictureNumber, a2 = decodedCount: the picture due in display order.
void _outputFrame(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  const int32_t number = ctx->s32(kA1), count = ctx->s32(kA2);
  if (!state_present(st)) return;  // no state: no picture due
  if (count != 0) {
    const uint32_t which = word(st, kPictureCodingType) == kPictureB ? kSlotBPicture : kSlotPast;
    if (word(st, kPictureStructure) == kFrame) {
      call_game_args(ctx, _dispRefImage, st, slot(st, kRowFrame, which), wrap_sub(number, 1));
    } else {
      call_game_args(ctx, _dispRefImageField, st, slot(st, kRowTop, which), slot(st, kRowBottom, which),
                     wrap_sub(number, 1));
    }
  }
  if (word(st, kPtmSet) == 1) put(st, kPtmSet, 2);
}

// a0 = state, a1 = the frame record to output.
void _dispRefImage(Ctx* ctx) {
  const GuestAddr st = ctx->a0(), ref = ctx->a1();
  if (!state_present(st)) return;  // no state: nothing to output
  const GuestAddr d = mem_read32(st + kDecoder);
  get_pts_dts_flags(ctx, st, ref, d + mpeg_decoder::kPts, d + mpeg_decoder::kDts, d + mpeg_decoder::kFlags);
  mem_write32(st + kLastPtsLow, mem_read32(d + mpeg_decoder::kPts));
  const uint32_t index = static_cast<uint32_t>(mem_read64(d + mpeg_decoder::kFlags) >> 5) & 15;
  mem_write64(st + kLastShowCount,
              static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(mem_read32(kShowCount + 4 * index)))));
  mem_write32(st + kDispWidth, mem_read32(ref + rp::kDisplayHorizontalSize));
  mem_write32(st + kDispHeight, mem_read32(ref + rp::kDisplayVerticalSize));
  for (uint32_t i = 0; i < 6; ++i) mem_write32(st + kDispCentreOffsets + 4 * i, mem_read32(ref + rp::kCentreOffsets + 4 * i));
  if (!size_ok(ctx, st, ref) || word(ref, rp::kDecoded) != 1) return;
  store(ctx, st, ref);
  call_game_args(ctx, _markOutput, st);
}

// a0 = state, a1 = top-field record, a2 = bottom-field record: a field pair shown as one frame.
void _dispRefImageField(Ctx* ctx) {
  const GuestAddr st = ctx->a0(), top = ctx->a1(), bottom = ctx->a2();
  // No state or no top-field record (whose height the size check borrows): nothing to output.
  if (!state_present(st) || !ref_present(top)) return;
  const GuestAddr d = mem_read32(st + kDecoder);
  const bool bottom_last = word(st, kPictureStructure) == kBottomField;
  const GuestAddr first = bottom_last ? top : bottom, second = bottom_last ? bottom : top;
  const uint64_t tff = bottom_last ? 64 : 0;
  get_pts_dts_flags(ctx, st, first, d + mpeg_decoder::kPts, d + mpeg_decoder::kDts, d + mpeg_decoder::kFlags);
  mem_write64(st + kLastShowCount, 1);
  mem_write32(st + kLastPtsLow, mem_read32(d + mpeg_decoder::kPts));
  get_pts_dts_flags(ctx, st, second, d + mpeg_decoder::kPts2, d + mpeg_decoder::kDts2, d + mpeg_decoder::kFlags2);
  mem_write64(st + kLastShowCount, 1);
  mem_write32(st + kLastPtsLow, mem_read32(d + mpeg_decoder::kPts2));
  if (game_record_present(d, mpeg_decoder::kBytes)) {  // an absent decoder record has no flag words
    mem_write64(d + mpeg_decoder::kFlags, mem_read64(d + mpeg_decoder::kFlags) | tff);
    mem_write64(d + mpeg_decoder::kFlags2, mem_read64(d + mpeg_decoder::kFlags2) | tff);
  }
  mem_write32(st + kDispWidth, mem_read32(first + rp::kDisplayHorizontalSize));
  mem_write32(st + kDispHeight, mem_read32(first + rp::kDisplayVerticalSize));
  // A field carries its own offset in entry 0.
  mem_write32(st + kDispCentreOffsets + 0, mem_read32(first + rp::kCentreOffsets + 0));
  mem_write32(st + kDispCentreOffsets + 4, mem_read32(second + rp::kCentreOffsets + 0));
  mem_write32(st + kDispCentreOffsets + 12, mem_read32(first + rp::kCentreOffsets + 12));
  mem_write32(st + kDispCentreOffsets + 16, mem_read32(second + rp::kCentreOffsets + 12));
  // The output covers the frame memory of both fields, so the size check is made for both.
  const int32_t mb_height = word(top, rp::kMbHeight), height = word(top, rp::kHeight);
  put(top, rp::kMbHeight, wrap_mul(mb_height, 2));
  put(top, rp::kHeight, wrap_mul(height, 2));
  const bool ok = size_ok(ctx, st, top);
  put(top, rp::kHeight, height);
  if (ok && word(top, rp::kDecoded) == 1 && word(bottom, rp::kDecoded) == 1) {
    store(ctx, st, top);
    put(top, rp::kMbHeight, word(top, rp::kMbHeight) >> 1);
    call_game_args(ctx, _markOutput, st);
    return;
  }
  put(top, rp::kMbHeight, mb_height);
}

// a0 = state, a1 = ref, a2 = pts out (s64), a3 = dts out (s64), t0 = flags out (u64).
void _getPtsDtsFlags(Ctx* ctx) {
  const GuestAddr st = ctx->a0(), ref = ctx->a1(), pts_out = ctx->a2(), dts_out = ctx->a3(), flags_out = ctx->t0();
  // No state: no stamps; an output that does not lie in the game's memory is not written.
  if (!state_present(st)) return;
  int64_t pts = static_cast<int64_t>(mem_read64(ref + rp::kPts));
  const int32_t last = word(st, kLastPtsLow);
  if (word(st, kDefaultPtsGapSet) != 0 && pts < 0 && last >= 0) {
    const int64_t show = static_cast<int32_t>(mem_read32(st + kLastShowCount));
    const uint64_t gap = mem_read64(st + kDefaultPtsGap);
    const uint64_t odd = static_cast<uint64_t>(show & 1) * (gap & 1);
    const uint64_t half = odd * (mem_read32(st + kPtsOddCount) & 1);
    const uint64_t sum = ((gap * static_cast<uint64_t>(show)) >> 1) + half + static_cast<uint64_t>(last);
    pts = static_cast<int32_t>(static_cast<uint32_t>(sum));
    if (odd != 0) put(st, kPtsOddCount, wrap_add(word(st, kPtsOddCount), 1));
  }
  put_present(pts_out, static_cast<uint64_t>(pts));
  const int64_t ptm = static_cast<int64_t>(mem_read64(st + kPtm));
  if (word(st, kPtmSet) == 2 && ptm >= 0) {
    put_present(pts_out, static_cast<uint64_t>(ptm));
    put(st, kPtmSet, 0);
    mem_write64(st + kPtm, ~uint64_t{0});
  }
  put_present(dts_out, mem_read64(ref + rp::kDts));
  const uint64_t flags = uint64_t{mem_read32(ref + rp::kPictureCodingType)} |
                         uint64_t{mem_read32(ref + rp::kPictureStructure)} << 3 |
                         uint64_t{mem_read32(ref + rp::kRepeatFirstField)} << 5 |
                         uint64_t{mem_read32(ref + rp::kTopFieldFirst)} << 6 |
                         uint64_t{mem_read32(ref + rp::kProgressiveFrame)} << 7 |
                         uint64_t{mem_read32(ref + rp::kProgressiveSequence)} << 8;
  put_present(flags_out, flags);
}

// a0 = state, a1 = ref. v0 = 1 when the output buffer holds the picture.
void _isOutSizeOK(Ctx* ctx) {
  const GuestAddr st = ctx->a0(), ref = ctx->a1();
  const int32_t width = word(ref, rp::kWidth), height = word(ref, rp::kHeight);
  bool ok;
  if (word(st, kImageHeight) == 0) {
    ok = word(st, kImageMbCount) >= wrap_mul(word(ref, rp::kMbWidth), word(ref, rp::kMbHeight));
  } else {
    ok = word(st, kImageWidth) >= width && word(st, kImageHeight) >= height;
  }
  if (!ok) {
    ctx->set_a2(static_cast<uint32_t>(width));
    ctx->set_a3(static_cast<uint32_t>(height));
    libc::GuestArgs args(ctx, kA2);
    mpeg_report_text(ctx, st, libc::format_guest("_isOutSizeOK", kFmtOutputTooSmall, args));
  }
  ctx->set_v0(ok ? 1 : 0);
}

// a0 = state, a1 = ref: the picture's macroblocks unconverted into the image buffer, column by
// column through the scratchpad.
void _cpr8(Ctx* ctx) {
  const GuestAddr st = ctx->a0(), ref = ctx->a1();
  if (!state_present(st)) return;  // no state: no image buffer
  GuestAddr src = mem_read32(ref + rp::kImage) & 0x0FFFFFFFu;
  GuestAddr base = mem_read32(st + kImageBuffer) & 0x0FFFFFFFu;
  const int32_t image_height = word(st, kImageHeight), mb_height = word(ref, rp::kMbHeight);
  const bool halves = word(st, kPictureStructure) != kFrame && image_height != 0;
  const int32_t passes = halves ? 2 : 1;
  const uint32_t column = halves ? static_cast<uint32_t>(wrap_mul(384, mb_height >> 1))
                                 : static_cast<uint32_t>(wrap_mul(mb_height, 384));
  const uint32_t stride = halves ? static_cast<uint32_t>(wrap_mul(192, image_height >> 4))
                          : image_height == 0 ? column
                                              : static_cast<uint32_t>(wrap_mul(384, image_height >> 4));
  const int32_t columns = word(ref, rp::kMbWidth);
  if (columns <= 0 || column == 0) return;  // no macroblocks to copy
  // The picture's macroblocks and every column's place in the image buffer must lie in the
  // game's memory; otherwise nothing is copied (sizes in 64 bits, so that no product wraps).
  bool inside = game_record_present(src, column, static_cast<uint64_t>(columns) * static_cast<uint64_t>(passes));
  GuestAddr at = base;
  // bound: a fixed table's size (the two fields of a picture)
  for (int32_t pass = 0; pass < passes && inside; ++pass) {
    inside = game_record_present(at, uint64_t{stride} * static_cast<uint64_t>(columns - 1) + uint64_t{column});
    at += static_cast<uint32_t>(wrap_mul(word(st, kImageMbCount), 192));
  }
  if (!inside) {
    mpeg_log_once(MpegGuard::kRaw8Copy, "a picture or image buffer outside the game's memory is not copied");
    return;
  }
  // bound: a fixed table's size (the two fields of a picture)
  for (int32_t pass = 0; pass < passes; ++pass) {
    GuestAddr dst = base;
    for (int32_t x = 0; x < columns; ++x) {
      if (!copy_column(ctx, src, dst, column)) return;
      src += column;
      dst += stride;
    }
    base += static_cast<uint32_t>(wrap_mul(word(st, kImageMbCount), 192));
  }
}

// a0 = state: a picture was output (the first one fixes firstOutputIndex).
void _markOutput(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  if (!state_present(st)) return;
  if (word(st, kOutputState) != 2) {
    put(st, kOutputState, 2);
    put(st, kFirstOutputIndex, word(st, kPictureNumber));
  }
  put(st, kPictureOutput, 1);
}

}  // namespace gm3::game
