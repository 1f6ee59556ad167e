// The IPU library: start-up of the image-processing unit, its wait, the pair that parks and
// resumes the two IPU DMA channels around the library's own use of the IPU, the channel-control
// writers, and the switch between MPEG-1 and MPEG-2 bit-stream syntax. sceMpegInit, the MPEG
// library's start-up, stops both channels and starts the IPU.
#include <cstdint>

#include "game/functions.h"
#include "game/movie_library/movie_library.h"
#include "runtime/core/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kSpinIpuWait = 0x0181A240;    // sceIpuSync's poll of IPU_CTRL
constexpr GuestAddr kSpinOutputFifo = 0x0181A008; // sceIpuStopDMA's poll of the output FIFO

void suspend_dma() { mem_write32(dma_reg::kDEnableW, mem_read32(dma_reg::kDEnableR) | dma_reg::kSuspend); }
void resume_dma() { mem_write32(dma_reg::kDEnableW, mem_read32(dma_reg::kDEnableR) & ~dma_reg::kSuspend); }

void wait_ipu(Ctx* ctx) {
  // IPU_CTRL reads 0 in this runtime (its busy bit and output FIFO count are never set:
  // runtime/core/memory.cpp), so this reads it once and makes no step: no take, one access,
  // below every judge's floor (8,192 accesses a stretch).
  while (static_cast<int32_t>(mem_read32(ipu_reg::kCtrl)) < 0 && work_take(kMpegPollUnits, "the movie library's hardware waits"))
    spin_point(ctx, kSpinIpuWait);
}

void ipu_command(Ctx* ctx, uint32_t word) {
  mem_write32(ipu_reg::kCmd, word);
  wait_ipu(ctx);
}

void fifo_write(GuestAddr from) {
  uint8_t q[16];
  mem_read128(from, q);
  mem_write128(ipu_reg::kInFifo, q);
}

// DIntr, all DMA suspended, one control word, resumed, then EIntr whatever the state before.
void set_chcr(Ctx* ctx, uint32_t chcr, uint32_t value) {
  call_game(ctx, DIntr);
  suspend_dma();
  mem_write32(chcr, value);
  resume_dma();
  call_game(ctx, EIntr);
}

}  // namespace

void sceMpegInit(Ctx* ctx) {
  const bool was_on = mpeg_interrupts_off(ctx);
  suspend_dma();
  mem_write32(dma_reg::kD3Chcr, mem_read32(dma_reg::kD3Chcr) & ~dma_reg::kChcrStart);
  mem_write32(dma_reg::kD4Chcr, mem_read32(dma_reg::kD4Chcr) & ~dma_reg::kChcrStart);
  resume_dma();
  if (was_on) call_game(ctx, EIntr);
  mem_write32(dma_reg::kD3Qwc, 0);
  mem_write32(dma_reg::kD4Qwc, 0);
  call_game(ctx, sceIpuInit);
}

// a0 = value.
void setD3_CHCR(Ctx* ctx) { set_chcr(ctx, dma_reg::kD3Chcr, ctx->a0()); }
void setD4_CHCR_01819FA0(Ctx* ctx) { set_chcr(ctx, dma_reg::kD4Chcr, ctx->a0()); }
void setD4_CHCR_0181A2A8(Ctx* ctx) { set_chcr(ctx, dma_reg::kD4Chcr, ctx->a0()); }

void sceIpuInit(Ctx* ctx) {
  call_game_args(ctx, setD4_CHCR_0181A2A8, 1);
  mem_write32(ipu_reg::kCtrl, ipu_reg::kCtrlReset);
  wait_ipu(ctx);
  ipu_command(ctx, ipu_reg::kBclr);
  for (uint32_t q = 0; q < 4; ++q) fifo_write(kIqval + 16 * q);
  for (uint32_t q = 0; q < 4; ++q) fifo_write(kIqval + 64);
  ipu_command(ctx, ipu_reg::kSetIqIntra);
  ipu_command(ctx, ipu_reg::kSetIqNonIntra);
  fifo_write(kVqval);
  fifo_write(kVqval + 16);
  ipu_command(ctx, ipu_reg::kSetVq);
  ipu_command(ctx, ipu_reg::kSetTh);
  mem_write32(ipu_reg::kCtrl, ipu_reg::kCtrlReset);
  wait_ipu(ctx);
  ipu_command(ctx, ipu_reg::kBclr);
}

// a0 = mode: 0 waits for the IPU, 1 asks once whether it is busy. v0 = 0, or the busy bit.
void sceIpuSync(Ctx* ctx) {
  const int32_t mode = ctx->s32(kA0);
  uint32_t result = 0;
  if (mode == 0) wait_ipu(ctx);
  else if (mode == 1) result = mem_read32(ipu_reg::kCtrl) >> 31;
  ctx->set_v0(result);
}

// a0 = IpuDmaSave. A save record that does not lie in the game's memory has nowhere to park
// the channels: they are left running.
void sceIpuStopDMA(Ctx* ctx) {
  const GuestAddr save = ctx->a0();
  if (!game_record_present(save, ipu_dma_save::kBytes)) return;
  call_game_args(ctx, setD4_CHCR_01819FA0, 1);
  using namespace ipu_dma_save;
  mem_write32(save + kD4Madr, mem_read32(dma_reg::kD4Madr));
  mem_write32(save + kD4Tadr, mem_read32(dma_reg::kD4Tadr));
  mem_write32(save + kD4Qwc, mem_read32(dma_reg::kD4Qwc));
  mem_write32(save + kD4Chcr, mem_read32(dma_reg::kD4Chcr));
  // IPU_CTRL reads 0 in this runtime (its busy bit and output FIFO count are never set:
  // runtime/core/memory.cpp), so this reads it once and makes no step: no take, one access,
  // below every judge's floor (8,192 accesses a stretch).
  while ((mem_read32(ipu_reg::kCtrl) & ipu_reg::kCtrlOfcMask) != 0 && work_take(kMpegPollUnits, "the movie library's hardware waits"))
    spin_point(ctx, kSpinOutputFifo);
  call_game_args(ctx, setD3_CHCR, 0);
  mem_write32(save + kD3Madr, mem_read32(dma_reg::kD3Madr));
  mem_write32(save + kD3Qwc, mem_read32(dma_reg::kD3Qwc));
  mem_write32(save + kD3Chcr, mem_read32(dma_reg::kD3Chcr));
  mem_write32(save + kIpuBp, mem_read32(ipu_reg::kBp));
  mem_write32(save + kIpuCtrl, mem_read32(ipu_reg::kCtrl));
}

// a0 = IpuDmaSave. The quadwords that sat inside the IPU when it stopped are sent again.
void sceIpuRestartDMA(Ctx* ctx) {
  const GuestAddr save = ctx->a0();
  using namespace ipu_dma_save;
  const uint32_t bp_word = mem_read32(save + kIpuBp);
  const uint32_t bp = bp_word & 0x7F, ifc = (bp_word >> 8) & 0xF, fp = (bp_word >> 16) & 0x3;
  const uint32_t d3_madr = mem_read32(save + kD3Madr), d3_qwc = mem_read32(save + kD3Qwc);
  if (d3_madr != 0 && d3_qwc != 0) {
    mem_write32(dma_reg::kD3Madr, d3_madr);
    mem_write32(dma_reg::kD3Qwc, d3_qwc);
    call_game_args(ctx, setD3_CHCR, mem_read32(save + kD3Chcr) | dma_reg::kChcrStart);
  }
  wait_ipu(ctx);
  ipu_command(ctx, bp);
  const uint32_t madr = mem_read32(save + kD4Madr) - 16 * (ifc + fp);
  const uint32_t qwc = mem_read32(save + kD4Qwc) + ifc + fp;
  if (madr != 0 && qwc != 0) {
    mem_write32(dma_reg::kD4Madr, madr);
    mem_write32(dma_reg::kD4Tadr, mem_read32(save + kD4Tadr));
    mem_write32(dma_reg::kD4Qwc, qwc);
    call_game_args(ctx, setD4_CHCR_01819FA0, mem_read32(save + kD4Chcr) | dma_reg::kChcrStart);
  }
}

// a0 = 1 for MPEG-1 bit-stream syntax, 0 for MPEG-2. No wait for the IPU.
void _ipuSetMPEG1(Ctx* ctx) {
  const uint32_t ctrl = mem_read32(ipu_reg::kCtrl) & ~ipu_reg::kCtrlMpeg1;
  mem_write32(ipu_reg::kCtrl, ctrl | (ctx->a0() << 23));
}

}  // namespace gm3::game
