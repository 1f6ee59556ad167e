// The library's own picture loop behind the raw 8-bit getters: headers are read until one
// picture has been output in display order or the sequence has ended. Each picture is decoded or
// skipped by its type's decode-mode word; frame pictures go one at a time, field pictures as
// pairs; at the end of the sequence the last reference picture is flushed out.
#include <cstdint>

#include "game/functions.h"
#include "game/movie_library/movie_library.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {
namespace {

using namespace mpeg_state;

// _getpic's dispatch of a header result: one code address per result 0-4.
constexpr GuestAddr kGetpicTable = 0x01931710;
constexpr int32_t kFrame = 3;

int32_t word(GuestAddr st, uint32_t field) { return static_cast<int32_t>(mem_read32(st + field)); }
void put(GuestAddr st, uint32_t field, int32_t v) { mem_write32(st + field, static_cast<uint32_t>(v)); }
void add(GuestAddr st, uint32_t field, int32_t n) { put(st, field, wrap_add(word(st, field), n)); }

// Each picture header read takes a start code's units, for the picture's dispatch (its decode or
// skip, its output) past the search's own; a spent share reads as a sequence end, as the search's
// own does.
int32_t next_header(Ctx* ctx, GuestAddr st) {
  if (!work_take(kMpegHeaderCodeUnits, "_getpic")) return 0;
  call_game_args(ctx, _nextHeader, st);
  return ctx->v0_s32();
}

bool decodes(int32_t count, int32_t mode) { return mode == -1 || count < mode; }

int32_t update_ref_image(Ctx* ctx, GuestAddr st, int32_t second_field) {
  call_game_args(ctx, _updateRefImage, st, second_field);
  return ctx->v0_s32();
}
bool dec_picture(Ctx* ctx, GuestAddr st) {
  call_game_args(ctx, _decPicture, st);
  return ctx->v0() != 0;
}

void first_handled(GuestAddr mp, GuestAddr st) {
  if (word(st, kOutputState) != 0) return;
  mem_write32(mp + mpeg_decoder::kFrameCount, 0);
  put(st, kOutputState, 1);
}

void output_frame(Ctx* ctx, GuestAddr st) {
  call_game_args(ctx, _outputFrame, st, word(st, kPictureNumber), word(st, kDecodedCount));
}

void count_frames(GuestAddr mp, GuestAddr st) {
  mem_write32(mp + mpeg_decoder::kFrameCount,
              static_cast<uint32_t>(wrap_sub(word(st, kPictureNumber), word(st, kFirstOutputIndex))));
}

// The action of a D picture (result 4): that of the result 0-3 whose code the table shares, if any.
int32_t d_picture_action() {
  const uint32_t code = mem_read32(kGetpicTable + 16);
  for (int32_t k = 0; k < 4; ++k) {
    if (mem_read32(kGetpicTable + 4 * static_cast<uint32_t>(k)) == code) return k;
  }
  mpeg_log_once(MpegGuard::kDPicture, "a D picture has no action of its own in the picture dispatch: passed over");
  return -1;
}

// The state of a decoder when both records lie in the game's memory, else 0: a decoder that was
// never created has no pictures to decode, skip or count.
GuestAddr present_state(GuestAddr mp) {
  if (!game_record_present(mp, mpeg_decoder::kBytes)) return 0;
  const GuestAddr st = mpeg_state_of(mp);
  return game_record_present(st, mpeg_state::kBytes) ? st : 0;
}

// The image buffer through the uncached segment, as the getters store it.
GuestAddr uncached(GuestAddr image) { return (image & 0x0FFFFFFFu) | 0x20000000u; }

}  // namespace

// a0 = decoder, a1 = image (64-byte aligned), a2 = capacity in macroblocks. v0 = _getpic's result.
void sceMpegGetPictureRAW8(Ctx* ctx) {
  const GuestAddr mp = ctx->a0(), image = ctx->a1();
  const int32_t count = ctx->s32(kA2);
  const GuestAddr st = mpeg_state_of(mp);
  // An absent decoder state: no picture, as _getpic answers.
  if (!game_record_present(st, mpeg_state::kBytes)) return ctx->set_v0(static_cast<uint32_t>(-1));
  mem_write32(st + kImageBuffer, uncached(image));
  put(st, kImageMbCount, count);
  put(st, kImageWidth, 0);
  put(st, kOutputMode, 0);
  put(st, kImageHeight, 0);
  call_game_args(ctx, _getpic, mp);
}

// a0 = decoder, a1 = image, a2 = width and a3 = height of the rectangle in macroblocks.
void sceMpegGetPictureRAW8xy(Ctx* ctx) {
  const GuestAddr mp = ctx->a0(), image = ctx->a1();
  const int32_t mb_width = ctx->s32(kA2), mb_height = ctx->s32(kA3);
  const GuestAddr st = mpeg_state_of(mp);
  if (!game_record_present(st, mpeg_state::kBytes)) return ctx->set_v0(static_cast<uint32_t>(-1));
  put(st, kImageHeight, wrap_mul(mb_height, 16));
  mem_write32(st + kImageBuffer, uncached(image));
  put(st, kImageMbCount, wrap_mul(mb_width, mb_height));
  put(st, kImageWidth, wrap_mul(mb_width, 16));
  put(st, kOutputMode, 0);
  call_game_args(ctx, _getpic, mp);
}

// a0 = decoder. v0 = 1 a picture was output or the sequence ended, -1 unaligned image buffer.
void _getpic(Ctx* ctx) {
  const GuestAddr mp = ctx->a0();
  const GuestAddr st = mpeg_state_of(mp);
  // An absent decoder state: no picture, as for an unusable image buffer.
  if (!game_record_present(st, mpeg_state::kBytes)) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  put(st, kSequenceEnded, 0);
  const uint32_t buffer = mem_read32(st + kImageBuffer);
  if ((buffer & 0x3F) != 0) {
    GuestFrame frame(ctx, 64);
    const char format[] = "mpeg: the image buffer %08x is not 64-byte aligned";
    guest_write_bytes(frame.sp(), format, sizeof format);
    call_game_args(ctx, _Error1, st, frame.sp(), buffer);
    frame.close();
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  put(st, kPictureOutput, 0);
  int32_t type = 1, result = 0;
  // Pictures read without one output: bounded far beyond any stream's run of skipped
  // pictures, after which the sequence ends as at its end code.
  constexpr int32_t kMaxHeaders = 4096;
  int32_t headers = 0;
  for (;;) {
    if (result == -1 && ++headers > kMaxHeaders) result = 0;  // a retry counts as a picture read
    if (result != -1) {
      do {
        type = ++headers > kMaxHeaders ? 0 : next_header(ctx, st);
      } while (type != 0 && word(st, kPictureStructure) != word(st, kFirstPictureStructure) &&
               word(st, kIsMpeg2) != 0);
      if (headers > kMaxHeaders)
        mpeg_log_once(MpegGuard::kHeaderBudget, "mpeg: no picture output within 4096 pictures; the sequence ends there");
    }
    const int32_t action = type == 4 ? d_picture_action() : type;
    switch (action) {
      case 0:
        call_game_args(ctx, _sceMpegFlush, mp);
        put(st, kSequenceEnded, 1);
        if (headers > kMaxHeaders) {
          ctx->set_v0(1);
          return;
        }
        break;
      case 1:
        put(st, kBPictureCount, 0);
        put(st, kPPictureCount, 0);
        put(st, kIPictureCount, 0);
        call_game_args(ctx, _decodeOrSkip, mp, 0, word(st, kDecodeModeI));
        result = ctx->v0_s32();
        add(st, kIPictureCount, 1);
        break;
      case 2:
        call_game_args(ctx, _decodeOrSkip, mp, word(st, kPPictureCount), word(st, kDecodeModeP));
        result = ctx->v0_s32();
        add(st, kPPictureCount, 1);
        break;
      case 3:
        call_game_args(ctx, _decodeOrSkip, mp, word(st, kBPictureCount), word(st, kDecodeModeB));
        result = ctx->v0_s32();
        add(st, kBPictureCount, 1);
        break;
      default: break;
    }
    if (word(st, kPictureOutput) != 0 || word(st, kSequenceEnded) != 0) {
      ctx->set_v0(1);
      return;
    }
  }
}

// a0 = decoder, a1 = count of the type, a2 = its decode-mode word.
void _decodeOrSkip(Ctx* ctx) {
  const GuestAddr st = mpeg_state_of(ctx->a0());
  call_game(ctx, word(st, kPictureStructure) == kFrame ? _decodeOrSkipFrame : _decodeOrSkipField);
}

// a0 = decoder, a1 = count, a2 = mode. v0 = 1 decoded; a skipped picture gives _updateRefImage's result.
void _decodeOrSkipFrame(Ctx* ctx) {
  const GuestAddr mp = ctx->a0();
  const int32_t count = ctx->s32(kA1), mode = ctx->s32(kA2);
  const GuestAddr st = present_state(mp);
  if (st == 0) return ctx->set_v0(0);  // nothing decoded
  int32_t result;
  if (decodes(count, mode)) {
    first_handled(mp, st);
    result = update_ref_image(ctx, st, 0) != 0 && dec_picture(ctx, st) ? 1 : 0;
  } else {
    result = update_ref_image(ctx, st, 0);
    call_game_args(ctx, _dispatchMpegCbNodata, mp);
  }
  output_frame(ctx, st);
  count_frames(mp, st);
  if (word(st, kSecondFieldPending) == 0) {
    add(st, kPictureNumber, 1);
    add(st, kDecodedCount, 1);
  }
  ctx->set_v0(static_cast<uint32_t>(result));
}

// a0 = decoder, a1 = count, a2 = mode. v0 = 1 the second field decoded, 0 not (or the sequence
// ended after the first), -1 the picture after the first field is not its second field.
void _decodeOrSkipField(Ctx* ctx) {
  const GuestAddr mp = ctx->a0();
  const int32_t count = ctx->s32(kA1), mode = ctx->s32(kA2);
  const GuestAddr st = present_state(mp);
  if (st == 0) return ctx->set_v0(0);  // nothing decoded
  put(st, kSecondFieldPending, 0);
  const bool decode = decodes(count, mode);
  first_handled(mp, st);
  if (update_ref_image(ctx, st, 0) != 0 && decode) dec_picture(ctx, st);
  put(st, kSecondFieldPending, 1);
  if (next_header(ctx, st) == 0) {
    call_game_args(ctx, _sceMpegFlush, mp);
    put(st, kSequenceEnded, 1);
    ctx->set_v0(0);
    return;
  }
  const int32_t expected = word(st, kFirstPictureStructure) == 1 ? 2 : 1;
  if (word(st, kPictureStructure) != expected) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  int32_t result = 0;
  if (update_ref_image(ctx, st, 1) != 0 && decode) result = dec_picture(ctx, st) ? 1 : 0;
  output_frame(ctx, st);
  put(st, kSecondFieldPending, 0);
  count_frames(mp, st);
  add(st, kPictureNumber, 1);
  add(st, kDecodedCount, 1);
  if (!decode) call_game_args(ctx, _dispatchMpegCbNodata, mp);
  ctx->set_v0(static_cast<uint32_t>(result));
}

// a0 = decoder. v0 = 1 when a picture was held (and _lastFrame ran), else 0.
void _sceMpegFlush(Ctx* ctx) {
  const GuestAddr mp = ctx->a0();
  const GuestAddr st = present_state(mp);
  if (st == 0 || word(st, kDecodedCount) == 0 || word(st, kOutputState) == 0) {
    ctx->set_v0(0);
    return;
  }
  call_game_args(ctx, _lastFrame, st);
  count_frames(mp, st);
  put(st, kDecodedCount, 0);
  ctx->set_v0(1);
}

// a0 = state: the newest reference picture out, unless a field pair was left incomplete.
void _lastFrame(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  if (!game_record_present(st, mpeg_state::kBytes)) return;  // no state: no picture held
  const int32_t last = wrap_sub(word(st, kPictureNumber), 1);
  if (word(st, kSecondFieldPending) != 0) {
    mpeg_report_text(ctx, st, "mpeg: the sequence ended inside a field pair");
  } else if (word(st, kPictureStructure) == kFrame) {
    call_game_args(ctx, _dispRefImage, st, mem_read32(st + ref_slot(kRowFrame, kSlotFuture)), last);
  } else {
    call_game_args(ctx, _dispRefImageField, st, mem_read32(st + ref_slot(kRowTop, kSlotFuture)),
                   mem_read32(st + ref_slot(kRowBottom, kSlotFuture)), last);
  }
  put(st, kSecondFieldPending, 0);
}

}  // namespace gm3::game
