// The library's IPU command layer and bit-stream reader. The stream lives in the IPU's input
// FIFO and the IPU's bit-stream pointer is the only position; the state caches the 32 bits at
// that pointer (bitWindow), how many of them are valid, and whether the copy may be stale.
#include <cstdint>

#include "game/functions.h"
#include "game/movie_decoding/movie_decoding.h"
#include "game/movie_library/movie_library.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using namespace mpeg_state;

constexpr uint32_t kFdec = 0x40000000u;
constexpr uint32_t kFdecCode = 4;
constexpr uint32_t kBusyOrError = ipu_reg::kCtrlBusy | ipu_reg::kCtrlError;

LogOnce g_start_code_given_up_said;
// The start-code search takes its cost from the frame's work share a byte at a time (the look at
// the next 24 bits and the skip of one byte, kMpegStreamByteUnits). A spent share ends the search
// where it stands, as one that gives up.

int32_t word(GuestAddr st, uint32_t field) { return static_cast<int32_t>(mem_read32(st + field)); }

void fdec(GuestAddr st, uint32_t n) {
  mem_write32(ipu_reg::kCmd, kFdec | n);
  mem_write32(st + kIpuDirty, mem_read32(kIsDirty + 4 * kFdecCode));
}

}  // namespace

bool mpeg_state_present(GuestAddr st) { return game_record_present(st, kBytes); }

uint32_t ipu_dirty_entry(uint32_t code) { return mem_read32(kIsDirty + 4 * code); }

bool ipu_failed_poll(Ctx* ctx, GuestAddr st, uint32_t* passes) {
  // An IPU that stays busy (no input ever comes, or the registers say so) keeps the wait going:
  // each poll takes its units, and a share that cannot give one ends the wait.
  if (!work_take(kMpegPollUnits, "the movie library's IPU wait")) return false;
  if (*passes < kIpuPollsPerNodata - 1) {
    ++*passes;
    return true;
  }
  call_game_args(ctx, _dispatchMpegCbNodata, mem_read32(st + kDecoder));
  *passes = 0;
  return true;
}

void ipu_ctrl_wait(Ctx* ctx, GuestAddr st) {
  if ((mem_read32(ipu_reg::kCtrl) & kBusyOrError) != ipu_reg::kCtrlBusy) return;
  uint32_t passes = 0;
  while (ipu_failed_poll(ctx, st, &passes) && (mem_read32(ipu_reg::kCtrl) & kBusyOrError) == ipu_reg::kCtrlBusy) {
  }
}

uint64_t ipu_result_wait(Ctx* ctx, GuestAddr st) {
  uint64_t r = mem_read64(ipu_reg::kCmd);
  uint32_t passes = 0;
  while ((r >> 63) != 0 && (mem_read32(ipu_reg::kCtrl) & ipu_reg::kCtrlError) == 0) {
    if (!ipu_failed_poll(ctx, st, &passes)) break;
    r = mem_read64(ipu_reg::kCmd);
  }
  return r;
}

void ipu_refresh_window_from_top(GuestAddr st) {
  const uint64_t top = mem_read64(ipu_reg::kTop);
  const uint32_t bp = mem_read32(ipu_reg::kBp);
  mem_write32(st + kBitWindow, static_cast<uint32_t>(top));
  mem_write32(st + kBitWindowValid, (top >> 63) == 0 ? 32u : (32u - (bp & 31)) & 31);
}

// a0 = state, a1 = command word.
void _sendIpuCommand(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  const uint32_t command = ctx->a1();
  if (!mpeg_state_present(st)) return;  // no decoder: no command
  mem_write32(ipu_reg::kCmd, command);
  mem_write32(st + kIpuDirty, ipu_dirty_entry(command >> 28));
}

// a0 = state.
void _waitIpuIdle(Ctx* ctx) { ipu_ctrl_wait(ctx, ctx->a0()); }

// a0 = state. v0 = the last 64-bit IPU_CMD value read.
void _waitIpuIdle64(Ctx* ctx) { ctx->set_v0_64(ipu_result_wait(ctx, ctx->a0())); }

// a0 = state, a1 = bits (1 to 32; 0 gives the whole window). v0 = the next bits, not consumed.
void _peepBit(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  const int32_t n = ctx->s32(kA1);
  if (!mpeg_state_present(st)) return ctx->set_v0(0);  // no decoder: no bits
  if (word(st, kIpuDirty) != 0 || word(st, kBitWindowValid) < n) {
    ipu_ctrl_wait(ctx, st);
    fdec(st, 0);
    mem_write32(st + kBitWindow, static_cast<uint32_t>(ipu_result_wait(ctx, st)));
    mem_write32(st + kBitWindowValid, 32);
  }
  ctx->set_v0(mem_read32(st + kBitWindow) >> ((32u - static_cast<uint32_t>(n)) & 31));
}

// a0 = state, a1 = bits to skip.
void _flushBuf(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  const uint32_t n = ctx->a1();
  if (!mpeg_state_present(st)) return;  // no decoder: nothing skipped
  ipu_ctrl_wait(ctx, st);
  fdec(st, n);
  const uint64_t r = ipu_result_wait(ctx, st);
  mem_write32(st + kBitWindowValid, 32);
  mem_write32(st + kBitWindow, static_cast<uint32_t>(r));
}

// a0 = state, a1 = bits (1 to 32; 0 gives the whole window, consuming nothing). v0 = the bits.
void _nextBit(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  const int32_t n = ctx->s32(kA1);
  if (!mpeg_state_present(st)) return ctx->set_v0(0);  // no decoder: no bits
  ipu_ctrl_wait(ctx, st);
  if (word(st, kIpuDirty) != 0 || word(st, kBitWindowValid) < n) {
    fdec(st, 0);
    mem_write32(st + kBitWindow, static_cast<uint32_t>(ipu_result_wait(ctx, st)));
  }
  mem_write32(st + kBitWindowValid, 32);
  const uint32_t value = mem_read32(st + kBitWindow) >> ((32u - static_cast<uint32_t>(n)) & 31);
  fdec(st, static_cast<uint32_t>(n));
  mem_write32(st + kBitWindow, static_cast<uint32_t>(ipu_result_wait(ctx, st)));
  ctx->set_v0(value);
}

// a0 = state. Afterwards the next 32 bits are a start code, its 0x000001 prefix not consumed.
void _nextStartCode(Ctx* ctx) {
  const GuestAddr st = ctx->a0();
  call_game_args(ctx, _waitIpuIdle, st);
  const uint32_t align = (0u - mem_read32(ipu_reg::kBp)) & 7;
  if (align != 0) call_game_args(ctx, _flushBuf, st, align);
  // Each skip passes one byte of the stream, and a stream has a start code within the bytes
  // one picture can hold. The bits the IPU answers must go on from those before them: a window
  // that does not (the register image answers FDEC with its own command word) is no stream,
  // and the search ends there too.
  auto give_up = [&](const char* why) {
    if (g_start_code_given_up_said.first()) log_printf("mpeg: %s: the start-code search gives up", why);
    mpeg_set_start_code_given_up(st, true);
  };
  for (uint32_t skipped = 0;; ++skipped) {
    call_game_args(ctx, _peepBit, st, 24);
    if (ctx->v0() == 0x000001) {
      mpeg_set_start_code_given_up(st, false);
      return;
    }
    if (skipped == kStreamBytesBetweenPictures) return give_up("no start code within the bytes of a picture");
    if (!work_take(kMpegStreamByteUnits, "_nextStartCode")) return give_up("the frame's work share is spent");
    // The look left at least 24 valid bits; after the skip, those past its first byte lead.
    const uint32_t window = mem_read32(st + kBitWindow);
    const int32_t valid = word(st, kBitWindowValid);
    const uint32_t kept = (valid < 32 ? static_cast<uint32_t>(valid) : 32u) - 8;
    call_game_args(ctx, _flushBuf, st, 8);
    if (kept >= 16 && kept <= 24 && (mem_read32(st + kBitWindow) >> (32 - kept)) != ((window << 8) >> (32 - kept)))
      return give_up("the IPU shows no stream");
  }
}

int32_t mpeg_next_bits(Ctx* ctx, GuestAddr st, int32_t n) {
  call_game_args(ctx, _nextBit, st, n);
  return ctx->v0_s32();
}

void mpeg_setiq_from_stream(Ctx* ctx, GuestAddr st, uint32_t command) {
  call_game_args(ctx, _waitIpuIdle, st);
  call_game_args(ctx, _sendIpuCommand, st, command);
  call_game_args(ctx, _waitIpuIdle, st);
}

void movie_decoding_reset_for_tests() {
  g_start_code_given_up_said.reset();
  motion_compensation_reset_for_tests();
  picture_data_reset_for_tests();
  prediction_reset_for_tests();
}

}  // namespace gm3::game
