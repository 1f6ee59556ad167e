// The BGT transfer path: packets go from one of two scratchpad buffers by fromSPR into the
// MFIFO ring that VIF1 drains in chain mode. The frame bracket, the send, VIF1 marks, the
// queue routines of the library's fixed packets and two GS register value builders.
#include "game/functions.h"
#include "game/ga/ga_transfer.h"
#include "game/ga/ga_types.h"
#include "runtime/core/dma.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log_once.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using namespace ga_reg;

constexpr uint32_t kGaBgtSendAddr = 0x018A17F8;

LogOnceSet g_said;

// Whether the fromSPR copy of qwc quadwords lands in game memory: in the ring when the memory
// FIFO is on (every position D_RBOR | (MADR & D_RBSR) can take), else from MADR on (a DMA
// address with bit 31 names the scratchpad, always inside it).
bool copy_lands_in_game_memory(uint32_t qwc) {
  if (mem_read32(kDCtrl) & 0xC) {
    const uint32_t rbor = mem_read32(kDRbor) & ~0xFu, last = rbor | mem_read32(kDRbsr) | 0xFu;
    return (rbor & 0x80000000u) != 0 || game_record_present(rbor, uint64_t{last} - rbor + 1);
  }
  const uint32_t madr = mem_read32(kD8Madr);
  return (madr & 0x80000000u) != 0 || game_record_present(madr, 16, qwc & 0xFFFF);
}

// The ring as a finished frame leaves it: drained, the read position at the write position.
void drain_ring() { mem_write32(kD1Tadr, mem_read32(kD8Madr)); }

void send(Ctx* ctx, uint32_t packet, uint32_t qwc) {
  ctx->set_a0(packet);
  ctx->set_a1(qwc);
  call_game(ctx, gaBGT_DmaSendN_fromSPR_VIF1);
}

void copy_qwords(uint32_t dst, uint32_t src, uint32_t count) {
  uint8_t q[16];
  for (uint32_t k = 0; k < count; ++k) {
    mem_read128(qword_address(src + 16 * k), q);
    mem_write128(qword_address(dst + 16 * k), q);
  }
}

}  // namespace

void ga_fromspr_send(Ctx* ctx, uint32_t sadr, uint32_t qwc, uint32_t busy_pc, uint32_t room_pc) {
  ga_wait_channel(ctx, kD8Chcr, busy_pc, "gaBGT_DmaSendN_fromSPR_VIF1");
  // The channel writes at MADR, the ring's write point once the ring is open; a MADR that is
  // no record of the game (no ring was opened) would copy the packet over the kernel's low
  // memory: nothing is started.
  if (!game_record_present(mem_read32(kD8Madr), 16) || !copy_lands_in_game_memory(qwc)) return;
  mem_write32(kD8Sadr, sadr);
  mem_write32(kD8Qwc, qwc);
  GaStalledWait stalled;
  for (;;) {
    const uint32_t w = mem_read32(kD8Madr), r = mem_read32(kD1Tadr);
    if (w == r) break;
    const uint32_t free = mem_read32(kDRbsr) & (r - w);
    if (static_cast<int32_t>(free - 16 * qwc) > 0) break;
    // Room comes only from the drain, which runs inside a fromSPR transfer or when an interrupt
    // handler or another thread restarts VIF1.
    const bool copying = (mem_read32(kD8Chcr) & kChcrStr) && dma_wait_can_end(kD8Chcr);
    if ((!copying && stalled.over()) || !work_take(kGaPollUnits, "gaBGT_DmaSendN_fromSPR_VIF1")) {
      log_once(g_said, "gaBGT_DmaSendN_fromSPR_VIF1",
               "the MFIFO ring has no room and its drain has stopped; what it held unread is dropped");
      drain_ring();
      break;
    }
    spin_point(ctx, room_pc);
  }
  mem_write32(kD8Chcr, mem_read32(kD8Chcr) | kChcrStr);
}

void gaBGT_DmaSendN_fromSPR_VIF1(Ctx* ctx) {
  uint32_t packet = ctx->a0();
  const uint32_t qwc = ctx->a1();
  if (static_cast<int32_t>(packet - kScratchpad) < 0) {
    // The count is the caller's (at most 224 in the game). Quadwords past the end of the
    // buffer's memory land nowhere: the copy ends there, and takes its units from the frame's share.
    const uint32_t buffer = mem_read32(kGaCurrentBuffer);
    const uint32_t copied = static_cast<uint32_t>(game_records_present(qword_address(buffer), 16, qwc));
    if (copied < qwc) log_once(g_said, "gaBGT_DmaSendN_fromSPR_VIF1", "a packet longer than the scratchpad holds is copied to its end");
    if (!work_take(copied, kGaCopyQwordUnits, "gaBGT_DmaSendN_fromSPR_VIF1")) return;
    copy_qwords(buffer, packet, copied);
    packet = buffer;
    mem_write32(kGaCurrentBuffer, buffer == kGaPacketBufferA ? kGaPacketBufferB : kGaPacketBufferA);
  }
  ga_fromspr_send(ctx, packet + 0x10000000u, qwc, kGaBgtSendAddr, kGaBgtSendAddr);
}

void gaBGT_Start(Ctx* ctx) {
  mem_write32(kGaCurrentBuffer, kGaPacketBufferA);
  call_game(ctx, gaDmaOpen_MFIFO_VIF1);  // a0, a1 as given
}

void gaBGT_Status(Ctx* ctx) {
  const uint32_t stat = mem_read32(kVif1Stat);
  const uint32_t w = mem_read32(kD8Madr);
  const uint32_t r = mem_read32(kD1Tadr);
  ctx->set_v0((stat & kVif1StatRingBusy) != 0 || r != w ? 1 : 0);
}

void gaBGT_Sync(Ctx* ctx) {
  call_game(ctx, gaDmaSync_fromSPR);
  mem_write64(kGaShortPacket, 0x30000000);  // ref, QWC 0, ADDR 0
  mem_write64(kGaShortPacket + 8, 0);
  send(ctx, kGaShortPacket, 1);
  call_game(ctx, gaDmaSync_fromSPR);
  // The status changes only while a fromSPR transfer moves the ring (the copy and the drain it
  // runs), and the waits above saw the channel's transfer end: nothing polled here could change
  // it. A ring still busy holds what a stopped drain left (a packet whose tags ended the chain
  // early): it never drains.
  call_game(ctx, gaBGT_Status);
  if (ctx->v0() == 0) return;
  log_once(g_said, "gaBGT_Sync", "the MFIFO ring stays busy with no transfer running that could drain it; the frame's ring ends drained");
  drain_ring();
}

void gaBGT_End(Ctx* ctx) {
  call_game(ctx, gaBGT_Sync);
  call_game(ctx, gaDmaClose_MFIFO_VIF1);
}

void gaBGT_PutMark_VIF1(Ctx* ctx) {
  const uint32_t mark = ctx->a0();
  call_game(ctx, gaDmaSync_fromSPR);
  mem_write64(kGaShortPacket, ga_packet::kCntTag | 1);
  mem_write64(kGaShortPacket + 8, ga_packet::kMarker);
  mem_write32(kGaShortPacket + 16, 0);
  mem_write32(kGaShortPacket + 20, 0);
  mem_write32(kGaShortPacket + 24, 0);
  mem_write32(kGaShortPacket + 28, 0x07000000u | (mark & 0xFFFF));
  send(ctx, kGaShortPacket, 2);
}

void gaPutMark_VIF1(Ctx* ctx) { mem_write32(kVif1Mark, ctx->a0()); }
void gaGetMark_VIF1(Ctx* ctx) { ctx->set_v0(mem_read32(kVif1Mark)); }

// ---- Queue routines -----------------------------------------------------------------------

void gaBGT_ExecGSInitData_VIF1(Ctx* ctx) { send(ctx, ctx->a0(), ga_packet::kGsInitQwords); }

void gaBGT_ExecDBufferData_VIF1(Ctx* ctx) {
  const uint32_t packet = ctx->a0();
  // A packet address that is no record of the game is no packet: nothing patched, nothing sent.
  if (!game_record_present(packet, 16, ga_packet::kDBufferQwords)) return;
  const uint32_t frame = packet + ga_packet::kDBufferFrame, zbuf = packet + ga_packet::kDBufferZbuf;
  mem_write64(frame, (mem_read64(frame) & ~0xFFFFull) | (ga_draw_fbuf_address.get() >> 11));
  mem_write64(zbuf, (mem_read64(zbuf) & ~0xFFFFull) | (ga_zbuf_address.get() >> 11));
  send(ctx, packet, ga_packet::kDBufferQwords);
}

void gaBGT_ExecDrawCtrlData_VIF1(Ctx* ctx) { send(ctx, ctx->a0(), ga_packet::kDrawCtrlQwords); }
void gaBGT_ExecFogCtrlData_VIF1(Ctx* ctx) { send(ctx, ctx->a0(), ga_packet::kFogQwords); }
void gaBGT_ExecTBufferData_VIF1(Ctx* ctx) { send(ctx, ctx->a0(), ga_packet::kTBufferQwords); }
void qelBGT_ExecTBufferData_VIF1(Ctx* ctx) { send(ctx, ctx->a0(), ga_packet::kTBufferQwords); }

void gaBGT_ExecDrawCommandData_VIF1(Ctx* ctx) {
  const uint32_t packet = ctx->a0();
  send(ctx, packet, static_cast<uint32_t>(mem_read16(packet)) + 1);
}

// ---- GS register values ---------------------------------------------------------------------

void DR_ST(Ctx* ctx) {
  ctx->set_v0_64(static_cast<uint64_t>(ctx->fpr[13]) << 32 | ctx->fpr[12]);
}
void DR_Q(Ctx* ctx) { ctx->set_v0_64(ctx->fpr[12]); }

}  // namespace gm3::game
