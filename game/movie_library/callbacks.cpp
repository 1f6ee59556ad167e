// Callbacks and errors: the library talks back to its application only through the callbacks
// registered per type in the state, and reports every error through _Error, which hands the
// message to the error callback or, when none can be called, prints it (never both).
#include <algorithm>
#include <cstdint>
#include <string>

#include "game/functions.h"
#include "game/libc/libc.h"
#include "game/movie_library/movie_library.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"

namespace gm3::game {

int32_t mpeg_call_indirect(Ctx* ctx, GuestAddr fn, uint32_t a0, uint32_t a1, uint32_t a2, const char* who,
                           int32_t no_code) {
  ctx->set_a0(a0);
  ctx->set_a1(a1);
  ctx->set_a2(a2);
  if (!call_guest_from_data(ctx, fn, who)) return no_code;
  return ctx->v0_s32();
}

void mpeg_error(Ctx* ctx, GuestAddr st, GuestAddr message) { call_game_args(ctx, _Error, st, message); }

void mpeg_report_text(Ctx* ctx, GuestAddr st, std::string text) {
  if (text.size() > kMpegMessageBytes - 1) text.resize(kMpegMessageBytes - 1);
  GuestFrame frame(ctx, kMpegMessageBytes);
  guest_write_bytes(frame.sp(), text.c_str(), text.size() + 1);
  call_game_args(ctx, _Error, st, frame.sp());
  frame.close();
}

void mpeg_dispatch_type(Ctx* ctx, GuestAddr st, uint32_t type) {
  GuestFrame frame(ctx, 16);
  mem_write32(frame.sp() + mpeg_callback::kType, type);
  call_game_args(ctx, _dispatchMpegCallback, mem_read32(st + mpeg_state::kDecoder), frame.sp());
  frame.close();
}

bool mpeg_interrupts_off(Ctx* ctx) {
  call_game(ctx, DIntr);
  return ctx->v0() != 0;
}

void mpeg_interrupts_back(Ctx* ctx, bool were_on) {
  if (were_on) call_game(ctx, EIntr);
}

void mpeg_start_channel(Ctx* ctx, uint32_t chcr_reg, GuestAddr madr, uint32_t qwc, uint32_t chcr) {
  const bool were_on = mpeg_interrupts_off(ctx);
  mem_write32(chcr_reg + 0x10, madr);
  mem_write32(chcr_reg + 0x20, qwc);
  mem_write32(chcr_reg, chcr);
  mpeg_interrupts_back(ctx, were_on);
}

// a0 = mp, a1 = record. v0 = the callback's result, 0 when nothing was called.
void _dispatchMpegCallback(Ctx* ctx) {
  const GuestAddr mp = ctx->a0(), record = ctx->a1();
  const GuestAddr st = mp != 0 ? mpeg_state_of(mp) : 0;
  if (st == 0) {
    ctx->set_v0(0);
    return;
  }
  const uint32_t type = mem_read32(record + mpeg_callback::kType);
  const GuestAddr entry = st + mpeg_state::kCallbacks + 8 * type;
  const GuestAddr func = mem_read32(entry + mpeg_callback::kEntryFunc);
  if (func == 0) {
    ctx->set_v0(0);
    return;
  }
  mpeg_call_indirect(ctx, func, mp, record, mem_read32(entry + mpeg_callback::kEntryData), "_dispatchMpegCallback");
}

// a0 = mp. v0 = the no-data callback's result, 0 when none is registered.
void _dispatchMpegCbNodata(Ctx* ctx) {
  const GuestAddr mp = ctx->a0();
  GuestFrame frame(ctx, 16);
  mem_write32(frame.sp() + mpeg_callback::kType, mpeg_callback::kNodata);
  call_game_args(ctx, _dispatchMpegCallback, mp, frame.sp());
  frame.close();
}

// a0 = state, a1 = message.
void _Error(Ctx* ctx) {
  const GuestAddr st = ctx->a0(), message = ctx->a1();
  const GuestAddr mp = mem_read32(st + mpeg_state::kDecoder);
  const bool callable =
      mp != 0 && st != 0 && mem_read32(st + mpeg_state::callback_entry(mpeg_callback::kError)) != 0;
  if (callable) {
    GuestFrame frame(ctx, 16);
    mem_write32(frame.sp() + mpeg_callback::kType, mpeg_callback::kError);
    mem_write32(frame.sp() + mpeg_callback::kMessage, message);
    call_game_args(ctx, _dispatchMpegCallback, mp, frame.sp());
    frame.close();
    return;
  }
  call_game_args(ctx, scePrintf, kMpegErrorFormat, message);
}

// a0 = state, a1 = printf format, a2-a3 and t0-t3 = its arguments. The message is cut to the
// 255 characters that the 256-byte buffer holds with its NUL.
void _Error1(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  libc::GuestArgs args(ctx, kA2);
  mpeg_report_text(ctx, st, libc::format_guest("_Error1", ctx->a1(), args));
}

// a0 = message: printed with the library's one-argument format.
void _ErrMessage(Ctx* ctx) { call_game_args(ctx, scePrintf, kMpegErrorFormat, ctx->a0()); }

// The default DMA callbacks (a0 = mp): park and resume the IPU's two channels in the state.
void _defStopDMA(Ctx* ctx) {
  call_game_args(ctx, sceIpuStopDMA, mpeg_state_of(ctx->a0()) + mpeg_state::kIpuDmaSave);
}
void _defRestartDMA(Ctx* ctx) {
  call_game_args(ctx, sceIpuRestartDMA, mpeg_state_of(ctx->a0()) + mpeg_state::kIpuDmaSave);
}

}  // namespace gm3::game
