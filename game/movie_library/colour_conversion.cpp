// Colour conversion and the IPU's output DMA: a decoded picture's 8-bit macroblocks go into the
// IPU on channel 4 and come back as 32-bit RGB pixels on channel 3. A transfer longer than one
// channel moves (0xFFFF quadwords in, 1023 converted macroblocks out) is cut into chunks that two
// DMAC handlers continue from records on the waiting function's guest stack. The same channel 3
// carries one decoded macroblock into the scratchpad during picture decoding.
#include <cstdint>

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

constexpr GuestAddr kCh3dmaCscEntry = 0x01817248, kCh4dmaEntry = 0x01817548;
constexpr GuestAddr kMsgCscDmaFailed = 0x01931620;
// Spin sites: the entries of the functions whose loops poll.
constexpr GuestAddr kSpinStore = 0x01817618, kSpinCsc = 0x01817120, kSpinCsc2 = 0x01817388;

constexpr uint32_t kToIpuStart = 0x101, kFromIpuStart = 0x100;
constexpr uint32_t kMaxQwc = 0xFFFF;
constexpr uint32_t kMaxCscMacroblocks = 1023;
constexpr uint32_t kRgbMacroblockQwc = 64, kRaw8MacroblockQwc = 24;
constexpr uint32_t kCscChunkQwc = kMaxCscMacroblocks * kRgbMacroblockQwc;  // 0xFFC0
constexpr uint32_t kCscChunkBytes = 16 * kCscChunkQwc;                      // 0xFFC00
constexpr uint32_t kInputChunkBytes = 16 * kMaxQwc;                          // 0xFFFF0
constexpr uint32_t kCsc = 0x70000000u;
constexpr uint32_t kDStatChannel3 = 8, kDStatChannel4 = 16;
constexpr uint32_t kPhysical = 0x0FFFFFFFu, kScratchpadTarget = 0x80000000u;

// IpuInputChunks (8 bytes): the handler argument of _ch4dma.
namespace input_chunks {
constexpr uint32_t kRemainingQwc = 0, kNextAddress = 4;
}
// CscChunks (20 bytes): the handler argument of _ch3dmaCSC.
namespace csc_chunks {
constexpr uint32_t kChunksDone = 0, kError = 4, kMbCount = 8, kNextAddress = 12, kChunkCount = 16;
constexpr uint32_t kBytes = 20;
}
constexpr uint32_t kInputChunksBytes = 8;

int32_t s32_at(GuestAddr p) { return static_cast<int32_t>(mem_read32(p)); }

bool ipu_busy() { return (mem_read32(ipu_reg::kCtrl) & ipu_reg::kCtrlBusy) != 0; }
void wait_ipu(Ctx* ctx, GuestAddr site) {
  // IPU_CTRL reads 0 in this runtime (its busy bit and output FIFO count are never set:
  // runtime/core/memory.cpp), so this reads it once and makes no step: no take, one access,
  // below every judge's floor (8,192 accesses a stretch).
  while (ipu_busy() && work_take(kMpegPollUnits, "the movie library's hardware waits")) spin_point(ctx, site);
}

// The EI that ends a handler's normal path.
void enable_interrupts(Ctx* ctx) { ctx->cop0[kCop0Status] |= kStatusEIE; }

}  // namespace

// a0 = state, a1 = the RefPicture to convert into the state's image buffer.
void _csc_storeRefImage(Ctx* ctx) {
  const GuestAddr st = ctx->a0(), ref = ctx->a1();
  const int32_t n = wrap_mul(s32_at(ref + ref_picture::kMbWidth), s32_at(ref + ref_picture::kMbHeight));
  const GuestAddr image = mem_read32(ref + ref_picture::kImage);
  mpeg_dispatch_type(ctx, st, mpeg_callback::kStopDma);
  if ((mem_read32(ipu_reg::kCtrl) & ipu_reg::kCtrlError) != 0) mem_write32(ipu_reg::kCtrl, ipu_reg::kCtrlReset);
  wait_ipu(ctx, kSpinStore);
  call_game_args(ctx, _sendIpuCommand, st, ipu_reg::kBclr);
  wait_ipu(ctx, kSpinStore);

  const uint32_t total = static_cast<uint32_t>(n) * kRaw8MacroblockQwc;
  GuestFrame frame(ctx, 16);
  const GuestAddr chunks = frame.sp();
  mem_write32(chunks + input_chunks::kRemainingQwc, total);
  mem_write32(chunks + input_chunks::kNextAddress, image);
  const bool chunked = total > kMaxQwc;
  int32_t id = 0;
  if (!chunked) {
    mpeg_start_channel(ctx, dma_reg::kD4Chcr, image & kPhysical, total, kToIpuStart);
    mem_write32(chunks + input_chunks::kRemainingQwc, 0);
  } else {
    call_game_args(ctx, AddDmacHandler2, 4, kCh4dmaEntry, 0, chunks);
    id = ctx->v0_s32();
    mem_write32(dma_reg::kDStat, kDStatChannel4);
    call_game_args(ctx, EnableDmac, 4);
    // The record runs ahead of the first chunk before that chunk can complete.
    mem_write32(chunks + input_chunks::kRemainingQwc, total - kMaxQwc);
    mem_write32(chunks + input_chunks::kNextAddress, (image + kInputChunkBytes) & kPhysical);
    mpeg_start_channel(ctx, dma_reg::kD4Chcr, image, kMaxQwc, kToIpuStart);
  }

  const GuestAddr out = mem_read32(st + kImageBuffer);
  if (n < 1024) call_game_args(ctx, _doCSC, st, out, n);
  else call_game_args(ctx, _doCSC2, st, out, n);
  if (chunked) {
    call_game_args(ctx, DisableDmac, 4);
    call_game_args(ctx, RemoveDmacHandler, 4, id);
  }
  frame.close();
  mpeg_dispatch_type(ctx, st, mpeg_callback::kRestartDma);
}

// a0 = channel, a1 = IpuInputChunks. v0 = 1 when nothing remained to send, else 0.
void _ch4dma(Ctx* ctx) {
  const GuestAddr chunks = ctx->a1();
  mem_write32(dma_reg::kDStat, kDStatChannel4);
  // A record that does not lie in the game's memory names nothing more to send.
  if (!game_record_present(chunks, kInputChunksBytes)) {
    ctx->set_v0(1);
    return;
  }
  const uint32_t r = mem_read32(chunks + input_chunks::kRemainingQwc);
  if (r == 0) {
    ctx->set_v0(1);
    return;
  }
  const GuestAddr next = mem_read32(chunks + input_chunks::kNextAddress);
  mem_write32(dma_reg::kD4Madr, next);
  if (r <= kMaxQwc) {
    mem_write32(dma_reg::kD4Qwc, r);
    mem_write32(dma_reg::kD4Chcr, kToIpuStart);
    mem_write32(chunks + input_chunks::kRemainingQwc, 0);
  } else {
    mem_write32(dma_reg::kD4Qwc, kMaxQwc);
    mem_write32(dma_reg::kD4Chcr, kToIpuStart);
    mem_write32(chunks + input_chunks::kRemainingQwc, r - kMaxQwc);
    mem_write32(chunks + input_chunks::kNextAddress, (next + kInputChunkBytes) & kPhysical);
  }
  enable_interrupts(ctx);
  ctx->set_v0(0);
}

// a0 = state, a1 = output buffer, a2 = macroblocks (at most 1023): one command, one transfer.
void _doCSC(Ctx* ctx) {
  const GuestAddr st = ctx->a0(), out = ctx->a1();
  const int32_t count = ctx->s32(kA2);
  wait_ipu(ctx, kSpinCsc);
  mpeg_start_channel(ctx, dma_reg::kD3Chcr, out & kPhysical, static_cast<uint32_t>(wrap_mul(count, 64)),
                     kFromIpuStart);
  call_game_args(ctx, _sendIpuCommand, st, kCsc | static_cast<uint32_t>(count));
  mpeg_dispatch_type(ctx, st, mpeg_callback::kCscRunning);
  while ((mem_read32(dma_reg::kD3Chcr) & dma_reg::kChcrStart) != 0 && work_take(kMpegPollUnits, "the movie library's hardware waits"))
    spin_point(ctx, kSpinCsc);
  wait_ipu(ctx, kSpinCsc);
}

// a0 = state, a1 = output buffer, a2 = macroblocks (1024 and more): 1023-macroblock chunks that
// _ch3dmaCSC continues, the last one with the rest.
void _doCSC2(Ctx* ctx) {
  const GuestAddr st = ctx->a0(), out = ctx->a1();
  const int32_t count = ctx->s32(kA2);
  GuestFrame frame(ctx, 32);
  const GuestAddr chunks = frame.sp();
  mem_write32(chunks + csc_chunks::kChunksDone, 0);
  mem_write32(chunks + csc_chunks::kError, 0);
  mem_write32(chunks + csc_chunks::kMbCount, static_cast<uint32_t>(count));
  mem_write32(chunks + csc_chunks::kNextAddress, (out + kCscChunkBytes) & kPhysical);
  const int32_t chunk_count = wrap_add(count / static_cast<int32_t>(kMaxCscMacroblocks), 1);
  mem_write32(chunks + csc_chunks::kChunkCount, static_cast<uint32_t>(chunk_count));
  wait_ipu(ctx, kSpinCsc2);
  call_game_args(ctx, AddDmacHandler2, 3, kCh3dmaCscEntry, 0, chunks);
  const int32_t id = ctx->v0_s32();
  mem_write32(dma_reg::kDStat, kDStatChannel3);
  call_game_args(ctx, EnableDmac, 3);
  mpeg_start_channel(ctx, dma_reg::kD3Chcr, out & kPhysical, kCscChunkQwc, kFromIpuStart);
  mem_write32(ipu_reg::kCmd, kCsc | kMaxCscMacroblocks);
  mpeg_dispatch_type(ctx, st, mpeg_callback::kCscRunning);
  // A failed chunk starts no further one, so the wait ends on the error too. Only a running
  // channel 3 can complete a chunk: once it stands still with chunks left (no handler took its
  // completion), no further chunk comes and the output ended early.
  auto chunks_left = [&] {
    return s32_at(chunks + csc_chunks::kChunksDone) < s32_at(chunks + csc_chunks::kChunkCount) &&
           s32_at(chunks + csc_chunks::kError) == 0;
  };
  auto channel_running = [] { return (mem_read32(dma_reg::kD3Chcr) & dma_reg::kChcrStart) != 0; };
  while (chunks_left() && channel_running()) spin_point(ctx, kSpinCsc2);
  if (s32_at(chunks + csc_chunks::kError) != 0 || chunks_left()) mpeg_error(ctx, st, kMsgCscDmaFailed);
  wait_ipu(ctx, kSpinCsc2);
  call_game_args(ctx, DisableDmac, 3);
  call_game_args(ctx, RemoveDmacHandler, 3, id);
  frame.close();
}

// a0 = channel, a1 = CscChunks. v0 = 0.
void _ch3dmaCSC(Ctx* ctx) {
  const GuestAddr chunks = ctx->a1();
  mem_write32(dma_reg::kDStat, kDStatChannel3);
  // A record that does not lie in the game's memory belongs to no conversion: nothing started.
  if (!game_record_present(chunks, csc_chunks::kBytes)) {
    ctx->set_v0(0);
    return;
  }
  const int32_t k = wrap_add(s32_at(chunks + csc_chunks::kChunksDone), 1);
  mem_write32(chunks + csc_chunks::kChunksDone, static_cast<uint32_t>(k));
  ctx->set_v0(0);
  if (mem_read32(dma_reg::kD3Qwc) != 0 || (mem_read32(dma_reg::kD3Chcr) & dma_reg::kChcrStart) != 0) {
    mem_write32(chunks + csc_chunks::kError, 1);
    return;
  }
  const int32_t last = wrap_sub(s32_at(chunks + csc_chunks::kChunkCount), 1);
  const GuestAddr next = mem_read32(chunks + csc_chunks::kNextAddress);
  if (k < last) {
    mem_write32(dma_reg::kD3Madr, next);
    mem_write32(dma_reg::kD3Qwc, kCscChunkQwc);
    mem_write32(dma_reg::kD3Chcr, kFromIpuStart);
    mem_write32(ipu_reg::kCmd, kCsc | kMaxCscMacroblocks);
    mem_write32(chunks + csc_chunks::kNextAddress, (next + kCscChunkBytes) & kPhysical);
  } else if (k == last) {
    const int32_t rest =
        wrap_sub(s32_at(chunks + csc_chunks::kMbCount), wrap_mul(k, static_cast<int32_t>(kMaxCscMacroblocks)));
    mem_write32(chunks + csc_chunks::kMbCount, static_cast<uint32_t>(rest));
    mem_write32(dma_reg::kD3Madr, next);
    mem_write32(dma_reg::kD3Qwc, static_cast<uint32_t>(wrap_mul(rest, 64)));
    mem_write32(dma_reg::kD3Chcr, kFromIpuStart);
    mem_write32(ipu_reg::kCmd, kCsc | static_cast<uint32_t>(rest));
  }
  enable_interrupts(ctx);
}

// a0 = scratchpad destination, a1 = bytes: arms channel 3 for one decoded macroblock; no wait.
void receiveDataFromIPU(Ctx* ctx) {
  const GuestAddr dest = ctx->a0();
  const int32_t bytes = ctx->s32(kA1);
  mpeg_start_channel(ctx, dma_reg::kD3Chcr, (dest & kPhysical) | kScratchpadTarget, static_cast<uint32_t>(bytes >> 4),
                     kFromIpuStart);
}

}  // namespace gm3::game
