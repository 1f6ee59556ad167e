// The headers between the pictures of the video stream: the search for the next header, group
// of pictures, picture header, extra information, and the extensions and user data that follow
// a header, each extension handed to its parser by its identifier.
#include <cstdint>

#include "game/functions.h"
#include "game/movie_decoding/movie_decoding.h"
#include "game/movie_library/movie_library.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using namespace mpeg_state;

constexpr uint32_t kPictureStartCode = 0x100, kUserDataStartCode = 0x1B2, kSequenceHeaderCode = 0x1B3,
                   kExtensionStartCode = 0x1B5, kSequenceEndCode = 0x1B7, kGroupStartCode = 0x1B8;
constexpr GuestAddr kExtensionParsers = 0x01931528;  // 11 guest functions by identifier
constexpr uint32_t kExtensionIds = 11;
constexpr GuestAddr kMsgChromaIntraMatrix = 0x01931558;
constexpr GuestAddr kMsgChromaNonIntraMatrix = 0x01931580;
// The search for the next header takes its cost from the frame's work share a start code at a
// time (kMpegHeaderCodeUnits), and so do the extensions and user data after a header. A spent
// share ends the search as a sequence end does, and the extensions where they stand.

int32_t bits(Ctx* ctx, GuestAddr st, int32_t n) { return mpeg_next_bits(ctx, st, n); }
int32_t word(GuestAddr st, uint32_t field) { return static_cast<int32_t>(mem_read32(st + field)); }
void put(GuestAddr st, uint32_t field, int32_t v) { mem_write32(st + field, static_cast<uint32_t>(v)); }

// One field of IPU_CTRL, its own read, modify and write.
void set_ctrl_field(uint32_t mask, int32_t value, uint32_t shift) {
  mem_write32(ipu_reg::kCtrl, (mem_read32(ipu_reg::kCtrl) & mask) | (static_cast<uint32_t>(value) << shift));
}

// Each start code takes four bytes of the stream, so no more of them lie between two pictures
// than a quarter of the bytes there: past them a search ends as at a sequence end (v0 0, said
// once).
bool start_codes_spent(Ctx* ctx, uint32_t searched) {
  constexpr uint32_t kMaxStartCodes = kStreamBytesBetweenPictures / 4;
  if (searched < kMaxStartCodes) return false;
  mpeg_log_once(MpegGuard::kHeaderBudget, "mpeg: more start codes than the bytes of a picture hold; the sequence ends there");
  ctx->set_v0(0);
  return true;
}

}  // namespace

// a0 = state. v0 = the picture_coding_type of the picture just parsed, 0 at a sequence end
// (or when the stream holds no start code to find).
void _nextHeader(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  if (!mpeg_state_present(st)) return ctx->set_v0(0);  // no decoder: as at a sequence end
  for (uint32_t searched = 0;; ++searched) {
    if (start_codes_spent(ctx, searched)) return;
    if (!work_take(kMpegHeaderCodeUnits, "_nextHeader")) return ctx->set_v0(0);  // the rest of the stream left unread
    call_game_args(ctx, _nextStartCode, st);
    if (mpeg_start_code_given_up(st)) {
      ctx->set_v0(0);
      return;
    }
    const uint32_t code = static_cast<uint32_t>(bits(ctx, st, 32));
    if (code == kSequenceHeaderCode) {
      call_game_args(ctx, _sequenceHeader, st);
    } else if (code > kSequenceHeaderCode) {
      if (code == kSequenceEndCode) {
        ctx->set_v0(0);
        return;
      }
      if (code == kGroupStartCode) call_game_args(ctx, _groupOfPicturesHeader, st);
    } else if (code == kPictureStartCode) {
      call_game_args(ctx, _pictureHeader, st);
      GuestFrame frame(ctx, 32);
      const GuestAddr record = frame.sp();
      mem_write32(record + mpeg_callback::kType, mpeg_callback::kTimeStamp);
      mem_write64(record + mpeg_callback::kPts, ~0ull);
      mem_write64(record + mpeg_callback::kDts, ~0ull);
      call_game_args(ctx, _dispatchMpegCallback, mem_read32(st + kDecoder), record);
      mem_write64(st + kPicturePts, mem_read64(record + mpeg_callback::kPts));
      mem_write64(st + kPictureDts, mem_read64(record + mpeg_callback::kDts));
      frame.close();
      ctx->set_v0(mem_read32(st + kPictureCodingType));
      return;
    }
  }
}

// a0 = state.
void _groupOfPicturesHeader(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  if (!mpeg_state_present(st)) return;  // no decoder: nothing read
  put(st, kBrokenLinkOverride, 0);
  put(st, kGopStart, 1);
  mem_write32(st + kDisplayIndexBase, mem_read32(st + kDisplayIndexMax) + 1);
  for (int32_t n : {1, 5, 6, 1, 6, 6}) bits(ctx, st, n);  // the time code
  put(st, kClosedGop, bits(ctx, st, 1));
  put(st, kBrokenLink, bits(ctx, st, 1));
  call_game_args(ctx, _extensionAndUserData, st);
}

// a0 = state.
void _pictureHeader(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  if (!mpeg_state_present(st)) return;  // no decoder: nothing read
  const int32_t temporal_reference = bits(ctx, st, 10);
  put(st, kPictureCodingType, bits(ctx, st, 3));
  bits(ctx, st, 16);
  const int32_t type = word(st, kPictureCodingType);
  if (type == 2 || type == 3) {
    put(st, kFullPelForwardVector, bits(ctx, st, 1));
    put(st, kForwardFCode, bits(ctx, st, 3));
  }
  if (type == 3) {
    put(st, kFullPelBackwardVector, bits(ctx, st, 1));
    put(st, kBackwardFCode, bits(ctx, st, 3));
  }
  call_game_args(ctx, _extrainfo, st);
  call_game_args(ctx, _extensionAndUserData, st);
  call_game_args(ctx, _updateTempTackData, st, temporal_reference);
}

// a0 = state: extra_bit and extra_information bytes until a 0 bit. A stream of set bits would
// never end: each byte passed takes its units, and a spent share leaves the rest unread.
void _extrainfo(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  while (bits(ctx, st, 1) != 0) {
    if (!work_take(kMpegExtraInformationByteUnits, "_extrainfo")) return;
    call_game_args(ctx, _flushBuf, st, 8);
  }
}

// a0 = state. Returns at the first start code that is neither an extension nor user data,
// leaving it unconsumed.
void _extensionAndUserData(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  for (uint32_t searched = 0;; ++searched) {
    if (start_codes_spent(ctx, searched)) return;
    if (!work_take(kMpegHeaderCodeUnits, "_extensionAndUserData")) return;  // the rest left unread
    call_game_args(ctx, _nextStartCode, st);
    if (mpeg_start_code_given_up(st)) return;
    call_game_args(ctx, _peepBit, st, 32);
    const uint32_t code = ctx->v0();
    if (code == kExtensionStartCode) {
      call_game_args(ctx, _flushBuf, st, 32);
      uint32_t id = static_cast<uint32_t>(bits(ctx, st, 4));
      if (id >= kExtensionIds) id = 0;
      ctx->set_a0(st);
      call_guest_from_data(ctx, mem_read32(kExtensionParsers + 4 * id), "_extensionAndUserData");
    } else if (code == kUserDataStartCode) {
      call_game_args(ctx, _flushBuf, st, 32);
    } else {
      return;
    }
  }
}

// a0 = state, a1 = temporal_reference.
void _updateTempTackData(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  const int32_t temporal_reference = ctx->s32(kA1);
  if (!mpeg_state_present(st)) return;  // no decoder
  if (word(st, kPictureCodingType) != 3 && temporal_reference != 0) put(st, kGopStart, 0);
  const int32_t index = static_cast<int32_t>(mem_read32(st + kDisplayIndexBase) + static_cast<uint32_t>(temporal_reference));
  put(st, kDisplayIndex, index);
  if (word(st, kDisplayIndexMax) < index) put(st, kDisplayIndexMax, index);
}

// a0 = state (identifier 8 consumed).
void _pictureCodingExtension(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  if (!mpeg_state_present(st)) return;  // no decoder: nothing read
  for (uint32_t k = 0; k < 4; ++k) put(st, kFCode + 4 * k, bits(ctx, st, 4));
  set_ctrl_field(0xFFFCFFFF, bits(ctx, st, 2), 16);
  put(st, kPictureStructure, bits(ctx, st, 2));
  if (word(st, kFirstPictureStructure) == 0) put(st, kFirstPictureStructure, word(st, kPictureStructure));
  put(st, kTopFieldFirst, bits(ctx, st, 1));
  put(st, kFramePredFrameDct, bits(ctx, st, 1));
  put(st, kConcealmentMotionVectors, bits(ctx, st, 1));
  set_ctrl_field(0xFFBFFFFF, bits(ctx, st, 1), 22);
  set_ctrl_field(0xFFDFFFFF, bits(ctx, st, 1), 21);
  set_ctrl_field(0xFFEFFFFF, bits(ctx, st, 1), 20);
  put(st, kRepeatFirstField, bits(ctx, st, 1));
  bits(ctx, st, 1);
  put(st, kProgressiveFrame, bits(ctx, st, 1));
  if (bits(ctx, st, 1) == 1) {
    for (int32_t n : {1, 3, 1, 7, 8}) bits(ctx, st, n);
  }
}

// a0 = state (identifier 3 consumed).
void _quantMatrixExtension(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  if (!mpeg_state_present(st)) return;  // no decoder: nothing read
  put(st, kLoadIntraQuantiserMatrix, bits(ctx, st, 1));
  if (word(st, kLoadIntraQuantiserMatrix) == 1) mpeg_setiq_from_stream(ctx, st, ipu_reg::kSetIqIntra);
  put(st, kLoadNonIntraQuantiserMatrix, bits(ctx, st, 1));
  if (word(st, kLoadNonIntraQuantiserMatrix) == 1) mpeg_setiq_from_stream(ctx, st, ipu_reg::kSetIqNonIntra);
  if (bits(ctx, st, 1) == 1) mpeg_error(ctx, st, kMsgChromaIntraMatrix);
  if (bits(ctx, st, 1) == 1) mpeg_error(ctx, st, kMsgChromaNonIntraMatrix);
}

// a0 = state (identifier 7 consumed).
void _pictureDisplayExtension(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  if (!mpeg_state_present(st)) return;  // no decoder: nothing read
  const bool rff = word(st, kRepeatFirstField) == 1;
  int32_t pairs;
  if (word(st, kProgressiveSequence) == 1) pairs = rff ? (word(st, kTopFieldFirst) == 1 ? 3 : 2) : 1;
  else pairs = word(st, kPictureStructure) != 3 ? 1 : rff ? 3 : 2;
  // bound: a fixed table's size (the three frame centre offsets of the state)
  for (int32_t i = 0; i < pairs; ++i) {
    mem_write32(st + kFrameCentreHorizontalOffset + 4 * i, static_cast<uint32_t>(bits(ctx, st, 16)) & 0xFFFF);
    bits(ctx, st, 1);
    mem_write32(st + kFrameCentreVerticalOffset + 4 * i, static_cast<uint32_t>(bits(ctx, st, 16)) & 0xFFFF);
    bits(ctx, st, 1);
  }
}

// a0 = state (identifier 4 consumed): read and dropped.
void _copyrightExtension(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  for (int32_t n : {1, 8, 1, 7, 1, 20, 1, 22, 1, 22}) bits(ctx, st, n);
}

}  // namespace gm3::game
