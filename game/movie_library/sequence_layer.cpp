// The sequence layer: the sequence header and its extensions, the quantiser matrices loaded into
// the IPU, and the set-up of a sequence: the picture size in macroblocks, the three frame
// buffers taken from the work area and the nine reference-picture records over them.
#include <cstdint>
#include <string>

#include "game/functions.h"
#include "game/movie_decoding/movie_decoding.h"
#include "game/movie_library/movie_library.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using namespace mpeg_state;

constexpr GuestAddr kDefIqm = 0x01906BC0;   // _defIQM
constexpr GuestAddr kDefNiqm = 0x01906C00;  // _defNIQM
constexpr int32_t kMaxVerticalSize = 2800;
constexpr uint32_t kFrameBufferAlign = 64;

int32_t bits(Ctx* ctx, GuestAddr st, int32_t n) { return mpeg_next_bits(ctx, st, n); }
int32_t word(GuestAddr st, uint32_t field) { return static_cast<int32_t>(mem_read32(st + field)); }
void put(GuestAddr st, uint32_t field, int32_t v) { mem_write32(st + field, static_cast<uint32_t>(v)); }
// A state or a reference record that does not lie in the game's memory is no record: nothing of
// it is read from the stream or written.
bool state_present(GuestAddr st) { return game_record_present(st, kBytes); }
bool ref_present(GuestAddr r) { return game_record_present(r, ref_picture::kBytes); }

// The library's messages are game data the program does not place; the report carries our own
// wording.
void report(Ctx* ctx, GuestAddr st, const char* text) { mpeg_report_text(ctx, st, text); }

// A matrix from the stream (the IPU reads it itself) or the default one through channel 4.
void load_matrix(Ctx* ctx, GuestAddr st, int32_t loaded, uint32_t command, GuestAddr table) {
  if (loaded == 0) call_game_args(ctx, _setDefaultQM, st, command, table);
  else mpeg_setiq_from_stream(ctx, st, command);
}

}  // namespace

// a0 = state (the start code consumed).
void _sequenceHeader(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  if (!state_present(st)) return;
  put(st, kFirstPictureStructure, 0);
  const uint32_t size = static_cast<uint32_t>(bits(ctx, st, 32));
  put(st, kHorizontalSize, static_cast<int32_t>(size >> 20));
  put(st, kVerticalSize, static_cast<int32_t>((size >> 8) & 0xFFF));
  if (word(st, kVerticalSize) > kMaxVerticalSize) report(ctx, st, "mpeg: vertical size over 2800");
  const uint32_t rate = static_cast<uint32_t>(bits(ctx, st, 30));
  put(st, kBitRate, static_cast<int32_t>(rate >> 12));
  put(st, kVbvBufferSize, static_cast<int32_t>((rate >> 1) & 0x3FF));
  put(st, kLoadIntraQuantiserMatrix, bits(ctx, st, 1));
  load_matrix(ctx, st, word(st, kLoadIntraQuantiserMatrix), ipu_reg::kSetIqIntra, kDefIqm);
  put(st, kLoadNonIntraQuantiserMatrix, bits(ctx, st, 1));
  load_matrix(ctx, st, word(st, kLoadNonIntraQuantiserMatrix), ipu_reg::kSetIqNonIntra, kDefNiqm);
  call_game_args(ctx, _extensionAndUserData, st);
  call_game_args(ctx, _initSeq, mem_read32(st + kDecoder));
}

// a0 = state, a1 = SETIQ word, a2 = the 64-byte matrix.
void _setDefaultQM(Ctx* ctx) {
  const GuestAddr st = ctx->a0(), table = ctx->a2();
  const uint32_t command = ctx->a1();
  mpeg_dispatch_type(ctx, st, mpeg_callback::kStopDma);
  call_game_args(ctx, _waitIpuIdle, st);
  mem_write32(ipu_reg::kCmd, ipu_reg::kBclr);
  call_game_args(ctx, _waitIpuIdle, st);
  mpeg_start_channel(ctx, dma_reg::kD4Chcr, table & 0x0FFFFFFFu, 4, 0x101);
  call_game_args(ctx, _sendIpuCommand, st, command);
  call_game_args(ctx, _waitIpuIdle, st);
  mpeg_dispatch_type(ctx, st, mpeg_callback::kRestartDma);
}

// a0 = decoder record.
void _initSeq(Ctx* ctx) {
  const GuestAddr mp = ctx->a0();
  // No decoder record, or one whose state is not in the game's memory: no sequence to set up.
  if (!game_record_present(mp, mpeg_decoder::kBytes)) return;
  const GuestAddr st = mpeg_state_of(mp);
  if (!state_present(st)) return;
  const bool mpeg2 = word(st, kIsMpeg2) != 0;
  if (!mpeg2) {
    put(st, kPictureStructure, 3);
    put(st, kFramePredFrameDct, 1);
    put(st, kMatrixCoefficients, 5);
    put(st, kProgressiveSequence, 1);
    put(st, kChromaFormat, 1);
    put(st, kProgressiveFrame, 1);
  }
  const uint32_t h = mem_read32(st + kHorizontalSize), v = mem_read32(st + kVerticalSize);
  put(st, kMbWidth, static_cast<int32_t>(h + 15) >> 4);
  if (mpeg2 && word(st, kProgressiveSequence) == 0) put(st, kMbHeight, 2 * (static_cast<int32_t>(v + 31) >> 5));
  else put(st, kMbHeight, static_cast<int32_t>(v + 15) >> 4);
  const uint32_t w_px = mem_read32(st + kMbWidth) * 16, h_px = mem_read32(st + kMbHeight) * 16;
  if (w_px == mem_read32(mp + mpeg_decoder::kWidth) && h_px == mem_read32(mp + mpeg_decoder::kHeight)) return;
  mem_write32(mp + mpeg_decoder::kHeight, h_px);
  mem_write32(mp + mpeg_decoder::kWidth, w_px);
  call_game_args(ctx, _alalcFree, st + kAllocator);
  const uint64_t bytes64 = static_cast<uint64_t>(w_px) * h_px * 384;
  bool ok = bytes64 <= 0xFFFFFFFFull;
  const uint32_t bytes = static_cast<uint32_t>(bytes64 >> 8);
  for (uint32_t k = 0; k < 3; ++k) mem_write32(st + kRefBuffers + 4 * k, 0);
  // bound: a fixed table's size (the three reference buffers)
  for (uint32_t k = 0; k < 3 && ok; ++k) {
    call_game_args(ctx, _alalcAlloc, st, st + kAllocator, bytes, kFrameBufferAlign);
    mem_write32(st + kRefBuffers + 4 * k, ctx->v0());
    ok = ctx->v0() != 0;
  }
  // Without all three buffers the sequence is not decoded: decoding would write through 0.
  // The nine records no longer hold a picture of this sequence, so none of them is shown.
  if (!ok) {
    mpeg_log_once(MpegGuard::kFrameBuffers, "the frame buffers of a sequence do not fit the work area");
    for (uint32_t k = 0; k < 3; ++k) mem_write32(st + kRefBuffers + 4 * k, 0);
    for (uint32_t k = 0; k < 3; ++k) mem_write32(st + kRefFrames + k * ref_picture::kBytes + ref_picture::kDecoded, 0);
    for (uint32_t k = 0; k < 6; ++k) mem_write32(st + kRefFields + k * ref_picture::kBytes + ref_picture::kDecoded, 0);
    call_game_args(ctx, _alalcFree, st + kAllocator);
    mem_write32(mp + mpeg_decoder::kWidth, 0);
    mem_write32(mp + mpeg_decoder::kHeight, 0);
    return;
  }
  // Fourteen arguments: the ninth to the fourteenth in the outgoing stack slots.
  GuestFrame frame(ctx, 48);
  const GuestAddr slots = frame.sp();
  mem_write64(slots + 0, st + kRefFields + 5 * ref_picture::kBytes);
  for (uint32_t k = 0; k < 3; ++k) mem_write64(slots + 8 + 8 * k, mem_read32(st + kRefBuffers + 4 * k));
  mem_write64(slots + 32, w_px);
  mem_write64(slots + 40, h_px);
  auto frame_rec = [&](uint32_t k) { return st + kRefFrames + k * ref_picture::kBytes; };
  auto field_rec = [&](uint32_t k) { return st + kRefFields + k * ref_picture::kBytes; };
  call_game_args(ctx, _initRefImages, frame_rec(0), frame_rec(1), frame_rec(2), field_rec(0), field_rec(1),
                 field_rec(2), field_rec(3), field_rec(4));
  frame.close();
  for (uint32_t k = 0; k < 3; ++k) call_game_args(ctx, _RefImageInit, frame_rec(k), w_px, h_px);
  for (uint32_t k = 0; k < 6; ++k) call_game_args(ctx, _RefImageInit, field_rec(k), w_px, h_px >> 1);
}

// a0-a3, t0-t3 = eight records; on the stack: the ninth, the three buffers, width, height.
void _initRefImages(Ctx* ctx) {
  const GuestAddr args = ctx->sp();
  const GuestAddr rec[9] = {ctx->a0(), ctx->a1(), ctx->a2(), ctx->a3(), ctx->t0(), ctx->t1(), ctx->t2(),
                            ctx->t3(), mem_read32(args)};
  const GuestAddr buf[3] = {mem_read32(args + 8), mem_read32(args + 16), mem_read32(args + 24)};
  const int32_t width = static_cast<int32_t>(mem_read32(args + 32)), height = static_cast<int32_t>(mem_read32(args + 40));
  const int32_t area = static_cast<int32_t>(static_cast<uint32_t>(width) * static_cast<uint32_t>(height));
  const uint32_t half = static_cast<uint32_t>(area / 512) * 384;
  auto uncached = [](uint32_t x) { return (x & 0x0FFFFFFFu) | 0x20000000u; };
  auto set_image = [&](GuestAddr r, uint32_t image) {
    if (ref_present(r)) mem_write32(r + ref_picture::kImage, uncached(image));
  };
  for (uint32_t k = 0; k < 3; ++k) {
    set_image(rec[k], buf[k]);
    set_image(rec[3 + k], buf[k]);
    set_image(rec[6 + k], buf[k] + half);
  }
}

// a0 = record, a1 = width, a2 = height. v0 = 1 (0 for an absent record, not written).
void _RefImageInit(Ctx* ctx) {
  const GuestAddr r = ctx->a0();
  if (!ref_present(r)) return ctx->set_v0(0);
  const int32_t w = ctx->s32(kA1), h = ctx->s32(kA2);
  mem_write32(r + ref_picture::kMbWidth, static_cast<uint32_t>(w >> 4));
  mem_write32(r + ref_picture::kMbHeight, static_cast<uint32_t>(h >> 4));
  mem_write32(r + ref_picture::kWidth, static_cast<uint32_t>(w));
  mem_write32(r + ref_picture::kHeight, static_cast<uint32_t>(h));
  ctx->set_v0(1);
}

// a0 = state (the extension identifier consumed).
void _sequenceExtension(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  if (!state_present(st)) return;
  put(st, kIsMpeg2, 1);
  call_game_args(ctx, _ipuSetMPEG1, 0);
  const uint32_t v = static_cast<uint32_t>(bits(ctx, st, 28));
  const uint32_t profile = (v >> 20) & 0xFF, progressive = (v >> 19) & 1, chroma = (v >> 17) & 3;
  const uint32_t h_ext = (v >> 15) & 3, v_ext = (v >> 13) & 3, rate_ext = (v >> 1) & 0xFFF;
  put(st, kChromaFormat, static_cast<int32_t>(chroma));
  if (chroma != 1) report(ctx, st, "mpeg: chroma format other than 4:2:0");
  put(st, kProgressiveSequence, static_cast<int32_t>(progressive));
  const uint32_t vbv_ext = (static_cast<uint32_t>(bits(ctx, st, 16)) >> 8) & 0xFF;
  if (profile != 0x48 && profile != 0x58 && profile != 0x44) report(ctx, st, "mpeg: unsupported profile and level");
  put(st, kHorizontalSize, static_cast<int32_t>((h_ext << 12) | (mem_read32(st + kHorizontalSize) & 0xFFF)));
  put(st, kVerticalSize, static_cast<int32_t>((v_ext << 12) | (mem_read32(st + kVerticalSize) & 0xFFF)));
  mem_write32(st + kBitRate, mem_read32(st + kBitRate) + (rate_ext << 18));
  mem_write32(st + kVbvBufferSize, mem_read32(st + kVbvBufferSize) + (vbv_ext << 10));
}

// a0 = state.
void _sequenceDisplayExtension(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  if (!state_present(st)) return;
  bits(ctx, st, 3);
  if (bits(ctx, st, 1) == 1) {
    bits(ctx, st, 8);
    bits(ctx, st, 8);
    put(st, kMatrixCoefficients, bits(ctx, st, 8));
  }
  put(st, kDisplayHorizontalSize, bits(ctx, st, 14));
  bits(ctx, st, 1);
  put(st, kDisplayVerticalSize, bits(ctx, st, 14));
}

// The extensions the library does not support: reported, their bits left to the next search.
void _sequenceScalableExtension(Ctx* ctx) { report(ctx, ctx->a0(), "mpeg: sequence scalable extension not supported"); }
void _unknown_extension(Ctx* ctx) { report(ctx, ctx->a0(), "mpeg: unknown extension"); }
void _pictureSpatialScalableExtension(Ctx* ctx) {
  report(ctx, ctx->a0(), "mpeg: picture spatial scalable extension not supported");
}
void _pictureTemporalScalableExtension(Ctx* ctx) {
  report(ctx, ctx->a0(), "mpeg: picture temporal scalable extension not supported");
}

}  // namespace gm3::game
