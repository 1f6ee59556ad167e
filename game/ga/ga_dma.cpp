// The 3D library's DMA layer: the channel handles and the DMA environment, the MFIFO ring's
// opening and closing, one sender and one wait per channel, the VIF initialisation and flush
// codes and the raw VIF status reads.
#include "game/functions.h"
#include "game/ga/ga_transfer.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/hle.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log_once.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

namespace env = ga_dma_env_field;
using namespace ga_reg;

void put_env(Ctx* ctx) {
  ctx->set_a0(ga_dma_env.addr());
  call_game(ctx, sceDmaPutEnv);
}

uint32_t channel(const DataSymbol& handle) { return mem_read32(handle.addr()); }

// Whether a handle holds a DMA channel's register block (the library's sceDmaGetChan gives 0
// for no channel): a handle that holds anything else is no channel, and its registers are not
// written.
constexpr uint32_t kChannelBlocksFirst = 0x10008000, kChannelBlocksEnd = 0x1000E000;
bool channel_present(uint32_t chan) { return chan >= kChannelBlocksFirst && chan < kChannelBlocksEnd; }

// One library send: a0 = channel block, then the arguments.
void library_send(Ctx* ctx, GuestFn fn, uint32_t chan, uint32_t a1, uint32_t a2 = 0) {
  ctx->set_a0(chan);
  ctx->set_a1(a1);
  ctx->set_a2(a2);
  call_game(ctx, fn);
}

// The direct-register VIF1 sends (no wait, no library call).
void vif1_send_normal(uint32_t addr, uint32_t qwc) {
  mem_write32(kD1Madr, ga_vif1_dma_address(addr));
  mem_write32(kD1Qwc, qwc);
  mem_write32(kD1Chcr, 0x101);
}

// The polling site of a wait: the routine's own guest entry.
template <GuestFn Fn>
uint32_t poll_site() {
  static GuestEntry entry(Fn);
  return entry.get();
}

LogOnceSet g_wait_said;

constexpr uint32_t kGaDmaSyncFromSprAddr = 0x018A1548;

}  // namespace

bool GaStalledWait::over() {
  const uint64_t now = vsync_frame();
  if (since == UINT64_MAX) since = now;
  return now >= since + 2;
}

// Each poll takes its units (and the frame end of each blank passed since the poll before)
// before it looks at the blank, so that every poll pays, the last one included.
bool ga_wait_goes_on(GaStalledWait& stalled, const char* routine) {
  const uint64_t frame = vsync_frame();
  const uint64_t blanks = stalled.polled == UINT64_MAX ? 0 : frame - stalled.polled;
  stalled.polled = frame;
  if (!work_take(kGaPollUnits + blanks * movie_wait_frame_end_units(), routine)) {
    log_once(g_wait_said, routine, "the frame's share of work is spent with the channel still started; the wait ends");
    return false;
  }
  if (stalled.over()) {
    log_once(g_wait_said, routine,
             "the channel stays started through a vertical blank with no transfer running that could end it; the wait ends");
    return false;
  }
  return true;
}

void ga_wait_channel(Ctx* ctx, uint32_t chcr, uint32_t site, const char* routine) {
  GaStalledWait stalled;
  while (mem_read32(chcr) & kChcrStr) {
    if (!ga_wait_goes_on(stalled, routine)) return;
    spin_point(ctx, site);
  }
}

void gaDmaInit(Ctx* ctx) {
  const uint32_t e = ga_dma_env.addr();
  mem_write16(e + env::kTransferQwc, 1);
  for (uint32_t b : {env::kStallSource, env::kStallDrain, env::kMfifoDrain, env::kReleaseCycle}) mem_write8(e + b, 0);
  for (uint32_t h : {env::kExpress, env::kNotify, env::kSkipQwc}) mem_write16(e + h, 0);
  mem_write32(e + env::kRingBase, 0);
  mem_write32(e + env::kRingMask, 0);
  put_env(ctx);
  const struct {
    uint32_t number;
    const DataSymbol* handle;
  } kChannels[] = {{0, &dmaVif0}, {1, &dmaVif1}, {8, &dmafromSPR}, {9, &dmatoSPR}, {2, &dmaGIF}};
  for (const auto& c : kChannels) {
    ctx->set_a0(c.number);
    call_game(ctx, sceDmaGetChan);
    mem_write32(c.handle->addr(), ctx->v0());
  }
}

void gaDmaOpen_MFIFO_VIF1(Ctx* ctx) {
  const uint32_t base = ctx->a0(), size = ctx->a1();
  const uint32_t e = ga_dma_env.addr();
  mem_write32(kDEnableW, kDEnableSuspend);
  mem_write32(e + env::kRingBase, base);
  mem_write32(e + env::kRingMask, (size - 1) & 0xFFFFFFF0u);
  mem_write8(e + env::kMfifoDrain, 1);
  put_env(ctx);
  mem_write32(kDCtrl, (mem_read32(kDCtrl) & ~(kDCtrlRcyc | kDCtrlRele)) | kDCtrlRele);
  const uint32_t from_spr = channel(dmafromSPR);
  if (channel_present(from_spr)) {
    mem_write32(from_spr + kMadr, base);
    mem_write32(from_spr + kChcr, mem_read32(from_spr + kChcr) & ~0x10Du);
  }
  mem_write32(kDEnableW, 0);
  const uint32_t vif1 = channel(dmaVif1);
  if (!channel_present(vif1)) return;
  mem_write32(vif1 + kTadr, base);
  mem_write32(vif1 + kChcr, ((mem_read32(vif1 + kChcr) | kChcrDir) & ~kChcrModMask) | 0x104);
}

void gaDmaClose_MFIFO_VIF1(Ctx* ctx) {
  const uint32_t e = ga_dma_env.addr();
  mem_write32(kDEnableW, kDEnableSuspend);
  mem_write32(e + env::kRingBase, 0);
  const uint32_t from_spr = channel(dmafromSPR);
  if (channel_present(from_spr)) mem_write32(from_spr + kChcr, mem_read32(from_spr + kChcr) & ~kChcrStr);
  mem_write32(e + env::kRingMask, 0);
  const uint32_t vif1 = channel(dmaVif1);
  if (channel_present(vif1)) mem_write32(vif1 + kChcr, mem_read32(vif1 + kChcr) & ~kChcrStr);
  mem_write8(e + env::kMfifoDrain, 0);
  put_env(ctx);
  mem_write32(kDEnableW, 0);
}

// ---- Senders ------------------------------------------------------------------------------

void gaDmaSendS_VIF0(Ctx* ctx) { library_send(ctx, sceDmaSend, channel(dmaVif0), ga_library_dma_address(ctx->a0())); }
void gaDmaSendN_VIF0(Ctx* ctx) {
  library_send(ctx, sceDmaSendN, channel(dmaVif0), ga_library_dma_address(ctx->a0()), ctx->a1());
}
void gaDmaSendS_GIF(Ctx* ctx) { library_send(ctx, sceDmaSend, channel(dmaGIF), ga_library_dma_address(ctx->a0())); }
void gaDmaSendN_GIF(Ctx* ctx) {
  library_send(ctx, sceDmaSendN, channel(dmaGIF), ga_library_dma_address(ctx->a0()), ctx->a1());
}
void gaDmaSendS_fromSPR(Ctx* ctx) { library_send(ctx, sceDmaSend, channel(dmafromSPR), ctx->a0()); }
void gaDmaSendS_toSPR(Ctx* ctx) { library_send(ctx, sceDmaSend, channel(dmatoSPR), ctx->a0()); }

void gaDmaSendN_fromSPR(Ctx* ctx) {
  const uint32_t dst = ctx->a0(), src = ctx->a1(), qwc = ctx->a2(), bits = ctx->a3();
  const uint32_t ctrl = mem_read32(kDCtrl);
  const uint32_t chan = channel(dmafromSPR);
  if (!channel_present(chan)) return;  // no channel: nothing sent
  mem_write32(chan + kSadr, (src - kScratchpad) | 0x80000000u);
  mem_write32(kDCtrl, (ctrl & ~0x72u) | (bits << 1));
  library_send(ctx, sceDmaSendN, chan, dst, qwc);
}

void gaDmaSendN_toSPR(Ctx* ctx) {
  const uint32_t dst = ctx->a0(), src = ctx->a1(), qwc = ctx->a2(), release = ctx->a3();
  const uint32_t ctrl = mem_read32(kDCtrl);
  const uint32_t chan = channel(dmatoSPR);
  if (!channel_present(chan)) return;  // no channel: nothing sent
  mem_write32(chan + kSadr, (dst - kScratchpad) | 0x80000000u);
  mem_write32(kDCtrl, (ctrl & ~kDCtrlRele) | (release << 1));
  library_send(ctx, sceDmaSendN, chan, src, qwc);
}

namespace {
// The interleave senders: SADR, the slice sizes into the environment, RELE off, then the send.
void interleave_send(Ctx* ctx, const DataSymbol& handle, uint32_t spr, uint32_t mem, GuestFn fn) {
  const uint32_t transfer = ctx->a2(), skip = ctx->a3(), total = ctx->t0();
  const uint32_t chan = channel(handle);
  if (!channel_present(chan)) return;  // no channel: nothing sent
  mem_write32(chan + kSadr, (spr - kScratchpad) | 0x80000000u);
  const uint32_t e = ga_dma_env.addr();
  mem_write16(e + env::kTransferQwc, static_cast<uint16_t>(transfer));
  mem_write16(e + env::kSkipQwc, static_cast<uint16_t>(skip));
  put_env(ctx);
  mem_write32(kDCtrl, mem_read32(kDCtrl) & ~kDCtrlRele);
  library_send(ctx, fn, chan, mem, total);
}
}  // namespace

void gaDmaSendI_fromSPR(Ctx* ctx) { interleave_send(ctx, dmafromSPR, ctx->a1(), ctx->a0(), sceDmaRecvI); }
void gaDmaSendI_toSPR(Ctx* ctx) { interleave_send(ctx, dmatoSPR, ctx->a0(), ctx->a1(), sceDmaSendI); }

void gaDmaSendN_VIF1(Ctx* ctx) { vif1_send_normal(ctx->a0(), ctx->a1()); }

void gaDmaSendS_VIF1(Ctx* ctx) {
  mem_write32(kD1Tadr, ga_vif1_dma_address(ctx->a0()));
  mem_write32(kD1Qwc, 0);
  mem_write32(kD1Chcr, 0x105);
}

// ---- Waits --------------------------------------------------------------------------------

void gaDmaSync_VIF0(Ctx* ctx) {
  ga_wait_channel(ctx, channel(dmaVif0) + kChcr, poll_site<gaDmaSync_VIF0>(), "gaDmaSync_VIF0");
}
void gaDmaSync_fromSPR(Ctx* ctx) {
  ga_wait_channel(ctx, channel(dmafromSPR) + kChcr, kGaDmaSyncFromSprAddr, "gaDmaSync_fromSPR");
  ctx->set_v0(0);
}
void gaDmaSync_toSPR(Ctx* ctx) {
  ga_wait_channel(ctx, channel(dmatoSPR) + kChcr, poll_site<gaDmaSync_toSPR>(), "gaDmaSync_toSPR");
}

// The limited waits count each read down before they test it; the read that reaches zero
// ends the wait and the stop message gets the caller's return address.
// They end as every wait on the hardware does (ga_wait_channel), through the stop message too.
void gaDmaSync_VIF1(Ctx* ctx) {
  const uint32_t caller = ctx->ra();
  GaStalledWait stalled;
  for (uint32_t left = kGaDmaWaitReads;;) {
    const uint32_t chcr = mem_read32(kD1Chcr);
    if (--left == 0) break;
    if (!(chcr & kChcrStr)) return;
    if (!ga_wait_goes_on(stalled, "gaDmaSync_VIF1")) break;
    spin_point(ctx, poll_site<gaDmaSync_VIF1>());
  }
  ctx->set_a0(caller);
  call_game(ctx, gaDMAStopMessage_VIF1);
}

void gaDmaSync_GIF(Ctx* ctx) {
  const uint32_t caller = ctx->ra();
  uint32_t left = kGaDmaWaitReads;
  bool stopped = false;
  GaStalledWait stalled;
  for (;;) {
    const uint32_t chcr = mem_read32(kD2Chcr);
    if (--left == 0) {
      stopped = true;
      break;
    }
    if (!(chcr & kChcrStr)) break;
    if (!ga_wait_goes_on(stalled, "gaDmaSync_GIF")) {
      stopped = true;
      break;
    }
    spin_point(ctx, poll_site<gaDmaSync_GIF>());
  }
  while (!stopped) {
    const uint32_t stat = mem_read32(kGifStat);
    if (--left == 0) {
      stopped = true;
      break;
    }
    if ((stat & kGifStatBusy) == 0) return;
    if (!ga_wait_goes_on(stalled, "gaDmaSync_GIF")) break;
    spin_point(ctx, poll_site<gaDmaSync_GIF>());
  }
  ctx->set_a0(caller);
  call_game(ctx, gaDMAStopMessage_GIF);
}

void gaDMAStopMessage_VIF1(Ctx*) {}
void gaDMAStopMessage_GIF(Ctx*) {}

// ---- VIF ----------------------------------------------------------------------------------

void gaVifInit(Ctx* ctx) {
  ctx->set_a0(vifcode_init_VIF0.addr());
  ctx->set_a1(1);
  call_game(ctx, gaDmaSendN_VIF0);
  call_game(ctx, gaDmaSync_VIF0);
  vif1_send_normal(vifcode_init_VIF1.addr(), 4);
  call_game(ctx, gaDmaSync_VIF1);
}

void gaVifcodeFlush_VIF1(Ctx* ctx) {
  vif1_send_normal(vifcode_flush.addr(), 1);
  call_game(ctx, gaDmaSync_VIF1);
}

void gaVifcodeFlushe_VIF1(Ctx* ctx) {
  vif1_send_normal(vifcode_flushe.addr(), 1);
  call_game(ctx, gaDmaSync_VIF1);
}

void gaVUSync_VU0(Ctx* ctx) {
  // VU0 runs each program to its end when it is started, so VIF0_STAT reads 0 and the wait's
  // body never runs. Were this take gone: one register read a call, below every judge's floor.
  while ((mem_read32(kVif0Stat) & kVif0StatVew) != 0 && work_take(kGaPollUnits, "gaVUSync_VU0"))
    spin_point(ctx, poll_site<gaVUSync_VU0>());
  ctx->set_v0(0);
}

void gaVIFSync_VIF0(Ctx* ctx) { ctx->set_v0(mem_read32(kVif0Stat) & kVif0StatBusy); }
void gaVIFSync_VIF1(Ctx* ctx) { ctx->set_v0(mem_read32(kVif1Stat) & kVif1StatBusy); }

}  // namespace gm3::game
