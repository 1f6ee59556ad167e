// The picture-data layer: a picture's slices and macroblocks. Every macroblock header field is
// read through VDEC and the bit reader; the coefficients of a coded macroblock go to one BDEC
// whose output channel 3 moves into the current macroblock buffer's scratchpad area. Each
// macroblock, coded or skipped, is then set up for motion compensation, and the one before it
// (in the other buffer) is finished meanwhile.
#include <cstdint>

#include "game/functions.h"
#include "game/movie_decoding/movie_decoding.h"
#include "game/movie_library/movie_library.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/mpeg2.h"
#include "runtime/core/work_share.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {
namespace {

using namespace mpeg_state;
namespace mb = macroblock_buffer;

constexpr GuestAddr kMsgBdecError = 0x019313F8, kMsgBadIncrement = 0x01931418, kMsgPictureData = 0x01931450,
                    kMsgNotSlice = 0x01931470, kMsgBadFirstIncrement = 0x01931498, kMsgSkipInI = 0x019314D8,
                    kMsgBadMacroblockType = 0x01931508;
constexpr GuestAddr kSpinLastFetch = 0x01814688;  // _pictureData0's wait for channel 9

constexpr int32_t kStuffing = 34, kEscape = 35;
constexpr uint32_t kFirstSliceCode = 0x00000101, kLastSliceCode = 0x000001AF;
constexpr uint32_t kBdec = 0x20000000u;
constexpr uint32_t kCoefficientBytes = 768;
constexpr uint32_t kIntra = 1, kPattern = 2, kBackward = 4, kForward = 8, kQuant = 0x10;
constexpr int32_t kFrame = 3, kBottomField = 2;
constexpr int32_t kPictureI = 1, kPictureP = 2;
// A macroblock address increment reads at most this many codes (stuffing, escapes, the
// increment itself).
constexpr uint32_t kMaxIncrementCodes = 4096;
LogOnce g_increment_budget_said;

// The slice variables in _slice0's frame.
namespace slice_vars {
constexpr uint32_t kPmv = 0x00;          // 8 words
constexpr uint32_t kFieldSelect = 0x20;  // 4 words
constexpr uint32_t kDmvector = 0x30;     // 2 words
constexpr uint32_t kMacroblockType = 0x38, kMotionType = 0x3C, kDctType = 0x40;
constexpr uint32_t kMacroblockAddress = 0x44, kRemainingIncrement = 0x48;
constexpr uint32_t kBytes = 0x50;
}  // namespace slice_vars

int32_t word(GuestAddr st, uint32_t field) { return static_cast<int32_t>(mem_read32(st + field)); }
void put(GuestAddr st, uint32_t field, int32_t v) { mem_write32(st + field, static_cast<uint32_t>(v)); }
int32_t s32_at(GuestAddr p) { return static_cast<int32_t>(mem_read32(p)); }
void put_at(GuestAddr p, int32_t v) { mem_write32(p, static_cast<uint32_t>(v)); }

GuestAddr current_buffer(GuestAddr st) { return st + kMbBuffers + mb::kBytes * (mem_read32(st + kMbBufferIndex) & 1); }

int32_t result_of(Ctx* ctx) { return ctx->v0_s32(); }

int32_t vdec(Ctx* ctx, GuestAddr st, uint32_t table) {
  call_game_args(ctx, _ipuVdec, st, table);
  return ctx->v0_s32();
}
int32_t peep(Ctx* ctx, GuestAddr st, int32_t n) {
  call_game_args(ctx, _peepBit, st, n);
  return ctx->v0_s32();
}

void zero_words(GuestAddr at, std::initializer_list<uint32_t> indexes) {
  for (uint32_t i : indexes) mem_write32(at + 4 * i, 0);
}

// Prediction from the frame, or in a field picture from the field of the same parity: the
// first (and with both_selects the second) field select.
void same_parity_prediction(GuestAddr st, GuestAddr motion_type, GuestAddr field_select, bool both_selects) {
  if (word(st, kPictureStructure) == kFrame) {
    put_at(motion_type, 2);
    return;
  }
  put_at(motion_type, 1);
  const int32_t parity = word(st, kPictureStructure) == kBottomField ? 1 : 0;
  put_at(field_select, parity);
  if (both_selects) put_at(field_select + 4, parity);
}

struct VectorShape {
  int32_t count, format, dual;  // format: 0 field, 1 frame
};
VectorShape vector_shape(int32_t structure, int32_t motion) {
  if (structure == kFrame) {
    switch (motion) {
      case 1: return {2, 0, 0};
      case 2: return {1, 1, 0};
      case 3: return {1, 0, 1};
      default: return {1, 0, 0};
    }
  }
  switch (motion) {
    case 2: return {2, 0, 0};
    case 3: return {1, 0, 1};
    default: return {1, 0, 0};
  }
}

// _motionVectors with its ninth to eleventh arguments in the outgoing argument slots.
void motion_vectors(Ctx* ctx, GuestAddr st, GuestAddr pmv, GuestAddr dmv, GuestAddr select, int32_t s,
                    const VectorShape& shape, int32_t r_h, int32_t r_v, int32_t dual, int32_t field_in_frame) {
  GuestFrame frame(ctx, 32);
  const int32_t stacked[3] = {r_v, dual, field_in_frame};
  for (uint32_t i = 0; i < 3; ++i) mem_write64(frame.sp() + 8 * i, static_cast<uint64_t>(static_cast<int64_t>(stacked[i])));
  call_game_args(ctx, _motionVectors, st, pmv, dmv, select, s, shape.count, shape.format, r_h);
  frame.close();
}

}  // namespace

void picture_data_reset_for_tests() { g_increment_budget_said.reset(); }

// a0 = state. v0 = 1 when the picture was decoded, 0 when it failed.
void _pictureData0(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  if (!mpeg_state_present(st)) return ctx->set_v0(0);  // no decoder: the picture failed
  put(st, kMbBufferIndex, 0);
  // Neither buffer holds a macroblock of this picture yet: motion compensation gives each its
  // output as it sets it up, and a buffer without one is not finished.
  for (uint32_t k = 0; k < 2; ++k) mem_write32(st + kMbBuffers + mb::kBytes * k + mb::kOutput, 0);
  int32_t count = wrap_mul(word(st, kMbWidth), word(st, kMbHeight));
  if (word(st, kPictureStructure) != kFrame) count >>= 1;
  // Each slice takes a start code's units (its header and first increment read), its
  // macroblocks their own; a share that cannot give the next slice fails the picture there.
  int32_t r = 0;
  do {
    if (!work_take(kMpegHeaderCodeUnits, "_pictureData0")) {
      r = 2;
      break;
    }
    call_game_args(ctx, _slice0, st, count);
    r = result_of(ctx);
  } while (r == 1 || r == 3);
  call_game_args(ctx, _waitIpuIdle, st);
  call_game_args(ctx, _waitBdecOut, st);
  if (result_of(ctx) == 0) r = 2;
  // A scratchpad channel's transfer ends inside the write that starts it, STR cleared on every
  // path, moved or cut (runtime/core/dma.cpp), so this reads STR clear once and makes no step:
  // no take, one access, below every judge's floor (8,192 accesses a stretch).
  while ((mem_read32(dma_reg::kD9Chcr) & dma_reg::kChcrStart) != 0 && work_take(kMpegPollUnits, "_pictureData0"))
    spin_point(ctx, kSpinLastFetch);
  if (r == 0) call_game_args(ctx, _doMC, st, word(st, kMbBufferIndex) == 0 ? 1 : 0);
  if (r == 2) mpeg_error(ctx, st, kMsgPictureData);
  ctx->set_v0(r == 0 ? 1 : 0);
}

// a0 = state, a1 = macroblocks of the picture. v0 = 0 picture complete, 1 or 3 next slice
// (3: a start code ended this one), 2 error.
void _slice0(Ctx* ctx) {
  namespace sv = slice_vars;
  const GuestAddr st = ctx->a0();
  const int32_t count = ctx->s32(kA1);
  if (!mpeg_state_present(st)) return ctx->set_v0(2);  // no decoder: an error
  GuestFrame frame(ctx, sv::kBytes);
  const GuestAddr vars = frame.sp();
  for (uint32_t off = 0; off < sv::kBytes; off += 4) mem_write32(vars + off, 0);
  const GuestAddr pmv = vars + sv::kPmv, select = vars + sv::kFieldSelect, dmv = vars + sv::kDmvector;
  const GuestAddr address = vars + sv::kMacroblockAddress, remaining = vars + sv::kRemainingIncrement;
  const GuestAddr type = vars + sv::kMacroblockType, motion = vars + sv::kMotionType, dct = vars + sv::kDctType;

  auto finish = [&](int32_t r, bool clear_vdec_zero) {
    if (clear_vdec_zero) put(st, kVdecZero, 0);
    frame.close();
    ctx->set_v0(static_cast<uint32_t>(r));
  };

  call_game_args(ctx, _sliceA0, st, count, address, remaining, pmv);
  if (const int32_t r = result_of(ctx); r != 0) return finish(r, false);
  put(st, kVdecZero, 0);
  for (;;) {
    if (s32_at(address) >= count) return finish(0, false);
    // Each macroblock takes the units of one the runtime's decoder decodes; a share that cannot
    // give the next fails the slice there.
    if (!work_take(kMpegMacroblockUnits, "_slice0")) return finish(2, true);
    mem_write32(current_buffer(st) + mb::kNoResidual, 0);
    call_game_args(ctx, _waitBdecOut, st);
    if (result_of(ctx) == 0) return finish(2, false);
    if (s32_at(remaining) == 0) {
      if (peep(ctx, st, 23) == 0) return finish(3, true);
      if (word(st, kVdecZero) != 0) return finish(3, true);
      call_game_args(ctx, _mbAddressIncrement, st);
      put_at(remaining, result_of(ctx));
      if (word(st, kVdecZero) != 0) return finish(1, true);
    }
    if (s32_at(remaining) == 1) {
      call_game_args(ctx, _decMB0, st, type, motion, dct, pmv, select, dmv);
      if (result_of(ctx) == 0) return finish(1, true);
    } else {
      call_game_args(ctx, _skipMB0, st, pmv, motion, select, type);
      if (result_of(ctx) == 0) return finish(2, true);
    }
    call_game_args(ctx, _motionComp0, st, s32_at(address), s32_at(remaining), s32_at(type), s32_at(motion), pmv,
                   select, dmv);
    if (result_of(ctx) == 0) return finish(2, true);
    if (s32_at(address) != 0) call_game_args(ctx, _doMC, st, word(st, kMbBufferIndex) ^ 1);
    put_at(address, wrap_add(s32_at(address), 1));
    put(st, kMbBufferIndex, word(st, kMbBufferIndex) ^ 1);
    put_at(remaining, wrap_sub(s32_at(remaining), 1));
  }
}

// a0 = state, a1 = macroblocks (not used), a2 = &macroblockAddress, a3 = &remainingIncrement,
// t0 = pmv. v0 = 0 started, 1 bad first increment, 2 no slice start code.
void _sliceA0(Ctx* ctx) {
  const GuestAddr st = ctx->a0(), address = ctx->a2(), remaining = ctx->a3(), pmv = ctx->t0();
  // The state and the slice's variables it starts must lie in the game's memory.
  if (!mpeg_state_present(st) || !game_record_present(address) || !game_record_present(remaining) ||
      !game_record_present(pmv, 32))
    return ctx->set_v0(2);
  put(st, kVdecZero, 0);
  call_game_args(ctx, _nextStartCode, st);
  const uint32_t code = static_cast<uint32_t>(peep(ctx, st, 32));
  if (code < kFirstSliceCode || code > kLastSliceCode) {
    call_game_args(ctx, _Error1, st, kMsgNotSlice, code);
    ctx->set_v0(2);
    return;
  }
  call_game_args(ctx, _flushBuf, st, 32);
  call_game_args(ctx, _sliceB, st);
  const int32_t extension = result_of(ctx);
  call_game_args(ctx, _mbAddressIncrement, st);
  const int32_t increment = result_of(ctx);
  if (word(st, kVdecZero) != 0) {
    mpeg_error(ctx, st, kMsgBadFirstIncrement);
    ctx->set_v0(1);
    return;
  }
  const int32_t row = wrap_sub(wrap_add(wrap_shl(extension, 7), static_cast<int32_t>(code & 0xFF)), 1);
  put_at(address, wrap_sub(wrap_add(wrap_mul(word(st, kMbWidth), row), increment), 1));
  put_at(remaining, 1);
  put(st, kDcReset, 1);
  for (uint32_t i = 0; i < 8; ++i) mem_write32(pmv + 4 * i, 0);
  ctx->set_v0(0);
}

// a0 = state. The rest of the slice header; v0 = 0 (the vertical position extension).
void _sliceB(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  if (!mpeg_state_present(st)) return ctx->set_v0(0);  // no decoder: nothing read
  put(st, kQuantiserScaleCode, mpeg_next_bits(ctx, st, 5));
  if (mpeg_next_bits(ctx, st, 1) == 1) {
    mpeg_next_bits(ctx, st, 1);  // intra_slice
    call_game_args(ctx, _flushBuf, st, 7);
    call_game_args(ctx, _extrainfo, st);
  }
  ctx->set_v0(0);
}

// a0 = state. v0 = macroblock_address_increment, or 1 with vdecZero set after an invalid code.
void _mbAddressIncrement(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  if (!mpeg_state_present(st)) return ctx->set_v0(1);  // no decoder: as after an invalid code
  int32_t sum = 0;
  for (uint32_t codes = 0;; ++codes) {
    if (codes == kMaxIncrementCodes) {
      // More stuffing and escapes than any picture's macroblocks need: an invalid increment.
      if (g_increment_budget_said.first()) {
        log_printf("mpeg: a macroblock address increment longer than %u codes is taken as invalid", kMaxIncrementCodes);
      }
      put(st, kVdecZero, 1);
      return ctx->set_v0(1);
    }
    if (!work_take(kMpegStreamByteUnits, "_mbAddressIncrement")) {  // as after an invalid code
      put(st, kVdecZero, 1);
      return ctx->set_v0(1);
    }
    const int32_t v = vdec(ctx, st, kVdecAddressIncrement);
    if (v == kStuffing) continue;
    if (v == kEscape) {
      sum = wrap_add(sum, 33);
      continue;
    }
    if (v == 0) {
      const int32_t b = peep(ctx, st, 11);
      if (word(st, kIsMpeg2) != 0 && b == 0x00F) {
        call_game_args(ctx, _flushBuf, st, 11);
        continue;
      }
      call_game_args(ctx, _Error1, st, kMsgBadIncrement, 0);
      put(st, kVdecZero, 1);
      ctx->set_v0(1);
      return;
    }
    ctx->set_v0(static_cast<uint32_t>(wrap_add(sum, v)));
    return;
  }
}

// a0 = state, a1 = pmv, a2 = &motionType, a3 = fieldSelect, t0 = &macroblockType.
// v0 = 1, or 0 for a skipped macroblock in an I picture.
void _skipMB0(Ctx* ctx) {
  const GuestAddr st = ctx->a0(), pmv = ctx->a1(), motion = ctx->a2(), select = ctx->a3(), type = ctx->t0();
  // The state and the slice's variables must lie in the game's memory: without them the
  // macroblock fails as in an I picture.
  if (!mpeg_state_present(st) || !game_record_present(pmv, 32) || !game_record_present(motion) ||
      !game_record_present(select, 8) || !game_record_present(type))
    return ctx->set_v0(0);
  mem_write32(current_buffer(st) + mb::kNoResidual, 1);
  put(st, kDcReset, 1);
  if (word(st, kPictureCodingType) == kPictureP) zero_words(pmv, {0, 1, 4, 5});
  same_parity_prediction(st, motion, select, true);
  int32_t result = 1;
  if (word(st, kPictureCodingType) == kPictureI) {
    mpeg_error(ctx, st, kMsgSkipInI);
    result = 0;
  }
  put_at(type, s32_at(type) & ~static_cast<int32_t>(kIntra));
  ctx->set_v0(static_cast<uint32_t>(result));
}

// a0 = state, a1 = &macroblockType, a2 = &motionType, a3 = &dctType, t0 = pmv, t1 = fieldSelect,
// t2 = dmvector. v0 = 1, or 0 to abandon the slice.
void _decMB0(Ctx* ctx) {
  const GuestAddr st = ctx->a0(), type_at = ctx->a1(), motion = ctx->a2(), dct = ctx->a3();
  const GuestAddr pmv = ctx->t0(), select = ctx->t1(), dmv = ctx->t2();
  // The state and the slice's variables must lie in the game's memory: without them the slice
  // is abandoned.
  if (!mpeg_state_present(st) || !game_record_present(type_at) || !game_record_present(motion) ||
      !game_record_present(dct) || !game_record_present(pmv, 32) || !game_record_present(select, 16) ||
      !game_record_present(dmv, 8))
    return ctx->set_v0(0);
  const int32_t structure = word(st, kPictureStructure);
  const bool concealment = word(st, kConcealmentMotionVectors) != 0;
  const bool frame_pred_frame_dct = word(st, kFramePredFrameDct) != 0;
  mem_write32(ipu_reg::kCtrl, (mem_read32(ipu_reg::kCtrl) & 0xF8FFFFFFu) |
                                  (static_cast<uint32_t>(word(st, kPictureCodingType)) << 24));
  const int32_t t = vdec(ctx, st, kVdecMacroblockType);
  put_at(type_at, t);
  if (t == 0) {
    mpeg_error(ctx, st, kMsgBadMacroblockType);
    put(st, kVdecZero, 1);
    ctx->set_v0(0);
    return;
  }
  const bool intra = (t & kIntra) != 0;
  if ((t & (kForward | kBackward)) != 0) {
    put_at(motion, structure != kFrame || !frame_pred_frame_dct ? mpeg_next_bits(ctx, st, 2) : 2);
  } else if (intra && concealment) {
    put_at(motion, structure == kFrame ? 2 : 1);
  }
  const VectorShape shape = vector_shape(structure, s32_at(motion));
  const int32_t field_in_frame = shape.format == 0 && structure == kFrame ? 1 : 0;

  if (structure == kFrame && !frame_pred_frame_dct && (t & (kIntra | kPattern)) != 0) {
    put_at(dct, mpeg_next_bits(ctx, st, 1));
  } else {
    put_at(dct, 0);
  }
  if ((t & kQuant) != 0) put(st, kQuantiserScaleCode, mpeg_next_bits(ctx, st, 5));

  const bool mpeg2 = word(st, kIsMpeg2) != 0;
  if ((t & kForward) != 0 || (intra && concealment)) {
    if (mpeg2) {
      motion_vectors(ctx, st, pmv, dmv, select, 0, shape, wrap_sub(word(st, kFCode), 1),
                     wrap_sub(word(st, kFCode + 4), 1), shape.dual, field_in_frame);
    } else {
      const int32_t r = wrap_sub(word(st, kForwardFCode), 1);
      call_game_args(ctx, _motionVector, st, pmv, dmv, r, r, 0, 0, word(st, kFullPelForwardVector));
    }
  }
  if (word(st, kVdecZero) != 0) {
    ctx->set_v0(0);
    return;
  }
  if ((t & kBackward) != 0) {
    if (mpeg2) {
      motion_vectors(ctx, st, pmv, dmv, select, 1, shape, wrap_sub(word(st, kFCode + 8), 1),
                     wrap_sub(word(st, kFCode + 12), 1), 0, field_in_frame);
    } else {
      const int32_t r = wrap_sub(word(st, kBackwardFCode), 1);
      call_game_args(ctx, _motionVector, st, pmv + 8, dmv, r, r, 0, 0, word(st, kFullPelBackwardVector));
    }
    if (word(st, kVdecZero) != 0) {
      ctx->set_v0(0);
      return;
    }
  }
  if (intra && concealment) call_game_args(ctx, _flushBuf, st, 1);

  const GuestAddr buffer = current_buffer(st);
  if ((t & (kIntra | kPattern)) == 0) {
    mem_write32(buffer + mb::kNoResidual, 1);
  } else {
    call_game_args(ctx, receiveDataFromIPU, mem_read32(buffer + mb::kCoefficients) & 0x0FFFFFFFu, kCoefficientBytes);
    call_game_args(ctx, _waitIpuIdle, st);
    const uint32_t command = kBdec | (static_cast<uint32_t>(t & kIntra) << 27) |
                             static_cast<uint32_t>(wrap_shl(word(st, kDcReset), 26)) |
                             static_cast<uint32_t>(wrap_shl(s32_at(dct), 25)) |
                             static_cast<uint32_t>(wrap_shl(word(st, kQuantiserScaleCode), 16));
    call_game_args(ctx, _sendIpuCommand, st, command);
  }
  put(st, kDcReset, 0);
  if (!intra) put(st, kDcReset, 1);
  if (intra && !concealment) {
    for (uint32_t i = 0; i < 8; ++i) mem_write32(pmv + 4 * i, 0);
  }
  if (word(st, kPictureCodingType) == kPictureP && (t & (kIntra | kForward)) == 0) {
    zero_words(pmv, {0, 1, 4, 5});
    same_parity_prediction(st, motion, select, false);
  }
  ctx->set_v0(1);
}

// a0 = state. Waits for the last BDEC's output; v0 = 1, or 0 after an IPU error or an output
// that stopped short (the IPU reset and channel 3 stopped).
void _waitBdecOut(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  if (!mpeg_state_present(st)) return ctx->set_v0(0);  // no decoder: as after an error
  auto error = [] { return (mem_read32(ipu_reg::kCtrl) & ipu_reg::kCtrlError) != 0; };
  call_game_args(ctx, _waitIpuIdle, st);
  // Only a running channel 3 moves the output: once it stands still with quadwords left, no
  // more of the macroblock comes and its decode has failed as on an IPU error.
  bool stopped_short = false;
  if (mem_read32(dma_reg::kD3Qwc) != 0 && !error()) {
    for (;;) {
      // A channel that never moves its output keeps the wait going: a share that cannot give
      // the next poll ends it as an output that stopped short.
      if (!work_take(kMpegPollUnits, "_waitBdecOut")) {
        stopped_short = true;
        break;
      }
      if (mem_read32(dma_reg::kD4Qwc) == 0 && (mem_read32(dma_reg::kD4Chcr) & dma_reg::kChcrStart) == 0) {
        mpeg_dispatch_type(ctx, st, mpeg_callback::kNodata);
      }
      if (mem_read32(dma_reg::kD3Qwc) == 0 || error()) break;
      if ((mem_read32(dma_reg::kD3Chcr) & dma_reg::kChcrStart) == 0) {
        stopped_short = true;
        break;
      }
    }
  }
  ipu_refresh_window_from_top(st);
  if (!error() && !stopped_short) {
    ctx->set_v0(1);
    return;
  }
  mpeg_error(ctx, st, kMsgBdecError);
  mpeg_dispatch_type(ctx, st, mpeg_callback::kStopDma);
  mem_write32(ipu_reg::kCtrl, ipu_reg::kCtrlReset);
  mpeg_dispatch_type(ctx, st, mpeg_callback::kRestartDma);
  const bool were_on = mpeg_interrupts_off(ctx);
  mem_write32(dma_reg::kDEnableW, mem_read32(dma_reg::kDEnableR) | dma_reg::kSuspend);
  mem_write32(dma_reg::kD3Chcr, 0);
  mem_write32(dma_reg::kDEnableW, mem_read32(dma_reg::kDEnableR) & ~dma_reg::kSuspend);
  mpeg_interrupts_back(ctx, were_on);
  mem_write32(dma_reg::kD3Qwc, 0);
  ctx->set_v0(0);
}

}  // namespace gm3::game
