// The 3D library's transfer path as it lies in guest memory and in the console's registers:
// the DMA, VIF, GIF and timer registers it writes and polls, its DMA environment, the
// scratchpad's packet area and buffers, the layout of its fixed GS packets, and the globals
// of the frame wait. Every game folder names these from here.
#pragma once

#include <cstdint>

#include "game/animation/data_symbol.h"
#include "game/ga/ga_timers.h"
#include "game/main/entry.h"  // bgt_ringbuffer, ga_disp (kGaDisp) and the frame-buffer words
#include "runtime/core/ctx.h"
#include "runtime/core/guest_global.h"

namespace gm3::game {

// ---- Registers ------------------------------------------------------------------------

namespace ga_reg {
// Channel register blocks as sceDmaGetChan returns them, and the offsets inside one.
constexpr uint32_t kVif0Chan = 0x10008000, kVif1Chan = 0x10009000, kGifChan = 0x1000A000,
                   kFromSprChan = 0x1000D000, kToSprChan = 0x1000D400;
constexpr uint32_t kChcr = 0x00, kMadr = 0x10, kQwc = 0x20, kTadr = 0x30, kSadr = 0x80;
constexpr uint32_t kD1Chcr = kVif1Chan + kChcr, kD1Madr = kVif1Chan + kMadr, kD1Qwc = kVif1Chan + kQwc,
                   kD1Tadr = kVif1Chan + kTadr;
constexpr uint32_t kD2Chcr = kGifChan + kChcr;
constexpr uint32_t kD8Chcr = kFromSprChan + kChcr, kD8Madr = kFromSprChan + kMadr,
                   kD8Qwc = kFromSprChan + kQwc, kD8Sadr = kFromSprChan + kSadr;
// CHCR bits.
constexpr uint32_t kChcrDir = 0x1, kChcrModMask = 0xC, kChcrChain = 0x4, kChcrTte = 0x40, kChcrStr = 0x100;
// The controller.
constexpr uint32_t kDCtrl = 0x1000E000, kDRbsr = 0x1000E040, kDRbor = 0x1000E050;
constexpr uint32_t kDEnableW = 0x1000F590;
constexpr uint32_t kDEnableSuspend = 0x10000;
constexpr uint32_t kDCtrlRele = 0x2, kDCtrlRcyc = 0x700;
// VIF and GIF status, VIF1's mark.
constexpr uint32_t kVif0Stat = 0x10003800, kVif1Stat = 0x10003C00, kVif1Mark = 0x10003C30, kGifStat = 0x10003020;
constexpr uint32_t kVif0StatVew = 0x8;  // VU0 running
constexpr uint32_t kVif0StatBusy = 0x0F000007, kVif1StatBusy = 0x1F00000F, kVif1StatRingBusy = 0x01F0300F;
constexpr uint32_t kGifStatBusy = 0x1F000C00;
// Timer 1 and the GS CSR.
constexpr uint32_t kT1Count = 0x10000800, kT1Mode = 0x10000810;
constexpr uint32_t kT1ModeMeter = 0x82;  // CLKS = bus / 256, CUE
constexpr uint32_t kGsCsr = 0x12001000;
constexpr uint32_t kCsrField = 1u << 13;
}  // namespace ga_reg

// A scratchpad address in the two DMA forms the library writes.
constexpr uint32_t kScratchpad = 0x70000000;
// The library calls' form: (a - 0x70000000) | 0x80000000 for a >= 0x70000000 (unsigned).
constexpr uint32_t ga_library_dma_address(uint32_t a) { return a >= kScratchpad ? (a - kScratchpad) | 0x80000000u : a; }
// The direct VIF1 senders' form: a + 0x10000000 for 0x70000000 <= a (signed).
constexpr uint32_t ga_vif1_dma_address(uint32_t a) {
  return static_cast<int32_t>(a) >= static_cast<int32_t>(kScratchpad) ? a + 0x10000000u : a;
}

// Limit of the VIF1 and GIF waits, in reads.
constexpr uint32_t kGaDmaWaitReads = 0x4000000;

// ---- DmaEnv -----------------------------------------------------------------------------

// The DMA controller environment that sceDmaPutEnv reads (20 bytes).
namespace ga_dma_env_field {
constexpr uint32_t kStallSource = 0, kStallDrain = 1, kMfifoDrain = 2, kReleaseCycle = 3;  // bytes
constexpr uint32_t kExpress = 4, kNotify = 6, kSkipQwc = 8, kTransferQwc = 10;              // halfwords
constexpr uint32_t kRingBase = 12, kRingMask = 16;                                           // words
constexpr uint32_t kSize = 20;
}  // namespace ga_dma_env_field

// ---- Globals by symbol ------------------------------------------------------------------

inline constexpr DataSymbol ga_dma_env{"ga_dma_env"};
inline constexpr DataSymbol dmaVif0{"dmaVif0"};
inline constexpr DataSymbol dmaVif1{"dmaVif1"};
inline constexpr DataSymbol dmafromSPR{"dmafromSPR"};
inline constexpr DataSymbol dmatoSPR{"dmatoSPR"};
inline constexpr DataSymbol dmaGIF{"dmaGIF"};
inline constexpr DataSymbol vifcode_init_VIF0{"vifcode_init_VIF0"};  // 1 quadword
inline constexpr DataSymbol vifcode_init_VIF1{"vifcode_init_VIF1"};  // 4 quadwords
inline constexpr DataSymbol vifcode_flush{"vifcode_flush"};          // 1 quadword
inline constexpr DataSymbol vifcode_flushe{"vifcode_flushe"};        // 1 quadword
inline constexpr DataSymbol ga_range_timer{"ga_range_timer"};
inline constexpr DataSymbol cpu_time_count{"cpu_time_count"};
inline constexpr DataSymbol gs_time_count{"gs_time_count"};

// The frame wait's words.
// ga_main_timer and ga_down_timer: game/ga/ga_timers.h.
inline constexpr GuestGlobal<int32_t> wait_vsync_state{0x0192E790};
// The display environment (GsDispEnv) ga_disp: PMODE, SMODE2, DISPFB, DISPLAY, BGCOLOR.
constexpr uint32_t kDispEnvPmode = 0, kDispEnvSmode2 = 8, kDispEnvDispfb = 16, kDispEnvDisplay = 24,
                   kDispEnvBgcolor = 32, kDispEnvSize = 40;
constexpr uint64_t kDispfbFbpMask = 0x1FF;
// The polling loop of the frame wait.
constexpr uint32_t kGaWaitVSyncLoop = 0x018A879C;

// ---- Scratchpad: the BGT packet area ------------------------------------------------------

constexpr GuestAddr kGaCurrentBuffer = 0x700000F0;  // word: the current packet buffer
constexpr GuestAddr kGaShortPacket = 0x70000800;    // packets built in place
constexpr GuestAddr kGaPacketBufferA = 0x70000A00;
constexpr GuestAddr kGaPacketBufferB = 0x70001800;

// ---- ga GS packet -------------------------------------------------------------------------

// Quadword 0: cnt tag with QWC n + 2, marker 0xEEEE0000 + kind in bits 64-95; quadword 1: three
// NOPs and DIRECT n + 1; quadword 2: PACKED A+D GIF tag of NLOOP n; then n A+D pairs.
namespace ga_packet {
constexpr uint64_t kCntTag = 0x10000000;
constexpr uint64_t kMarker = 0xEEEE0000;
constexpr uint32_t kDirect = 0x50000000;
constexpr uint64_t kGifTagEop = 0x1000000000008000ull;  // NREG 1, EOP
constexpr uint64_t kGifRegsAd = 0xE;
constexpr uint32_t kHeaderQwords = 3;
constexpr uint32_t kFirstPair = 48;
constexpr uint32_t kKindGsInit = 0, kKindDBuffer = 1, kKindDrawCtrl = 3, kKindFog = 5, kKindTBuffer = 6;
// The A+D pair k: data at +0, register number at +8.
constexpr uint32_t pair(uint32_t k) { return kFirstPair + 16 * k; }
// Sizes in quadwords.
constexpr uint32_t kGsInitQwords = 7, kDBufferQwords = 8, kDrawCtrlQwords = 9, kFogQwords = 4, kTBufferQwords = 8;
// The double-buffer packet's patched words.
constexpr uint32_t kDBufferFrame = pair(0), kDBufferZbuf = pair(1);
// The fog record: the packet, then three floats; 80 bytes.
constexpr uint32_t kFogParam0 = 64, kFogParam1 = 68, kFogParam2 = 72, kFogRecordBytes = 80;
}  // namespace ga_packet

// GS register numbers of the library's packets.
namespace ga_gs {
constexpr uint32_t kPrmode = 0x1B, kPrmodecont = 0x1A, kScanmsk = 0x22, kColclamp = 0x46, kPabe = 0x49;
constexpr uint32_t kFrame1 = 0x4C, kZbuf1 = 0x4E, kScissor1 = 0x40, kXyoffset1 = 0x18, kDthe = 0x45;
constexpr uint32_t kTest1 = 0x47, kAlpha1 = 0x42, kFba1 = 0x4A, kTex11 = 0x14, kTexa = 0x3B, kFogcol = 0x3D;
constexpr uint32_t kTex01 = 0x06, kClamp1 = 0x08, kMiptbp11 = 0x34, kMiptbp21 = 0x36, kTexflush = 0x3F;
constexpr uint32_t kBitbltbuf = 0x50, kTrxpos = 0x51, kTrxreg = 0x52, kTrxdir = 0x53;
}  // namespace ga_gs

// ---- Waits on the hardware ---------------------------------------------------------------------

// Waits while STR of the CHCR word at `chcr` is set, calling spin_point at `site` each poll, as
// the library's unlimited waits do. No wait on the hardware waits for ever: each poll takes its
// cost from the frame's work share, and the wait ends, said once for `routine`, once the share is
// spent or once a whole vertical blank has passed with the channel still started. The runtime
// ends each transfer inside the write that starts it (a memory FIFO drain waits for data that
// only a later write brings), so between two polls nothing running can end a transfer; only the
// guest's interrupt handlers and other threads, which the spin point runs, can restart or stop a
// channel, and a vertical blank gives them their turn.
void ga_wait_channel(Ctx* ctx, uint32_t chcr, uint32_t site, const char* routine);
// A polling wait that nothing running can end: over once a whole vertical blank has passed since
// it was first seen so.
struct GaStalledWait {
  uint64_t since = UINT64_MAX;
  uint64_t polled = UINT64_MAX;  // the frame of the last poll
  bool over();
};
// One poll of such a wait: false (said once for `routine`) once it is over or the frame's share
// cannot give the poll's units, and the console's frame end of each blank that passed since the
// poll before (its spin point sleeps to the blank a few thousand polls on, so a stalled wait's
// two blanks cost about as much as its polls: 2,000 polls and two blanks 75 us, 4,000 polls and
// two blanks 107 us, the device sweep's waits at a load of 45 on 15 cores).
bool ga_wait_goes_on(GaStalledWait& stalled, const char* routine);
// Units of one poll of a wait on the hardware (a register read and a spin point, 22 ns,
// bench/hardware_work_bench.cpp).
constexpr uint64_t kGaPollUnits = 25;

// ---- The fromSPR send -------------------------------------------------------------------------

// Units of one quadword of a packet copied into the current scratchpad buffer by
// gaBGT_DmaSendN_fromSPR_VIF1. The buffer is game memory; the packet may lie anywhere the data
// names, and one that is no memory is read through the hardware's register map a word at a time:
// 29-34 ns a quadword there against 2.4 ns from RAM (bench/ga_transfer_bench.cpp,
// BM_PacketCopyQword).
constexpr uint64_t kGaCopyQwordUnits = 35;

// Starts a fromSPR transfer of qwc quadwords from the scratchpad into the MFIFO ring, as every
// sender of the library and of the object drawing does: waits while the channel is busy
// (spin_point at busy_pc), writes D8_SADR = sadr (the DMA form of a scratchpad address) and
// D8_QWC, waits until the ring is empty or has strictly more than 16 x qwc bytes free
// (spin_point at room_pc, D_RBSR read only when the ring is not empty), then sets CHCR's start
// bit keeping its other bits. It does not wait for the transfer to end. The ring gets room only
// from VIF1 reading it, which happens only inside a fromSPR transfer: a ring that has no room
// with the channel idle (its drain stopped on a damaged packet) never gets any, and the wait
// ends, said once, with the ring drained as a finished frame leaves it (read position = write
// position); so does a wait whose polls spent the frame's share.
void ga_fromspr_send(Ctx* ctx, uint32_t sadr, uint32_t qwc, uint32_t busy_pc, uint32_t room_pc);

}  // namespace gm3::game
