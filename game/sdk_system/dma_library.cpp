// The DMA library: the controller's reset and environment, and start, wait, watch, pause and
// restart of the transfers of one channel, named by the address of its register block.
#include "game/libc/guest_bytes.h"
#include "game/sdk_system/graphics_library.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::game {

namespace {

using namespace dma_reg;

constexpr uint32_t kAddressUntouched = 0xFFFFFFFF;

uint32_t chcr(GuestAddr chan) { return mem_read32(chan + kChcr); }

void print_timeout(Ctx* ctx) {
  ctx->set_a0(kDmaTimeoutMessage);
  call_game(ctx, game::scePrintf);
}

void pause_channel(Ctx* ctx, GuestAddr chan) {
  ctx->set_a0(chan);
  call_game(ctx, game::sceDmaPause);
}

// The start of a transfer: the address through CheckAddress, the wait for the channel, then
// the address register (unless it reads all ones), QWC and last CHCR.
enum class AddressReg { kNone, kMadr, kTadr };
void start_transfer(Ctx* ctx, AddressReg which, uint32_t (*chcr_value)(uint32_t)) {
  const GuestAddr chan = ctx->a0();
  const uint32_t qwc = which == AddressReg::kMadr ? ctx->a2() : 0;  // chains take their counts from tags
  GuestFrame frame(ctx, 48, {kRa, kS0, kS1});
  uint32_t addr = 0;
  if (which != AddressReg::kNone) {
    ctx->set_a0(ctx->a1());
    call_game(ctx, game::CheckAddress);
    addr = ctx->v0();
  }
  ctx->set_a0(chan);
  call_game(ctx, game::WaitDma);
  if (which != AddressReg::kNone) {
    const uint32_t reg = which == AddressReg::kTadr ? kTadr : kMadr;
    if (mem_read32(chan + reg) != kAddressUntouched) mem_write32(chan + reg, addr);
  }
  mem_write32(chan + kQwc, qwc);
  mem_write32(chan + kChcr, chcr_value(chcr(chan)));
  frame.close();
}

// MADR below the watched address: MADR sign-extended, compared unsigned with the whole register.
bool madr_below(GuestAddr chan, uint64_t addr) {
  const uint64_t madr = static_cast<uint64_t>(static_cast<int64_t>(static_cast<int32_t>(mem_read32(chan + kMadr))));
  return madr < addr;
}

void copy_env(GuestAddr dst, GuestAddr src) {
  for (uint32_t k = 0; k < dma_env::kSize; ++k) mem_write8(dst + k, mem_read8(src + k));
}

}  // namespace

// a0 = address: the scratchpad (top four bits 7) in its DMA form, anything else unchanged.
void CheckAddress(Ctx* ctx) {
  const uint32_t a = ctx->a0();
  if (((a >> 28) & 0xF) == 7) ctx->set_v0((a & 0x0FFFFFFFu) | 0x80000000u);
  else ctx->set_r64(kV0, ctx->r64(kA0));
}

// memclr's count is its caller's (any 32-bit count): a stretch inside RAM or the scratchpad takes
// a unit each kClearBytesAUnit bytes before it is cleared (0.12-0.16 ns a byte over all memory
// after 00100000, the caches emptied first, loaded: bench/caller_counts_bench.cpp
// BM_StartupCopies), a byte elsewhere kClearSlowByteUnits (a write of no memory and its report),
// and the clear ends where the share cannot give them.
constexpr uint32_t kClearBytesAUnit = 4;
constexpr uint64_t kClearSlowByteUnits = 16;

// a0 = address, a1 = byte count.
void memclr(Ctx* ctx) {
  const uint32_t p = ctx->a0(), n = ctx->a1();
  uint32_t done = 0;
  while (done < n) {
    const uint32_t a = p + done, left = n - done;
    if (uint8_t* run = guest_fast_ptr(a)) {
      // The stretch inside RAM or the scratchpad at once, byte by byte elsewhere.
      const uint32_t room = a - kScratchpadBase < kScratchpadBytes ? kScratchpadBytes - (a - kScratchpadBase)
                                                                   : kGuestRamBytes - (a & 0x0FFFFFFFu);
      const uint32_t len = left < room ? left : room;
      if (!libc::take_bytes(len, kClearBytesAUnit, "memclr")) return;
      count_host_bytes(len);
      std::memset(run, 0, len);
      done += len;
    } else {
      if (!work_take(kClearSlowByteUnits, "memclr")) return;
      mem_write8(a, 0);
      ++done;
    }
  }
}

// One poll of a wait or a watch: CHCR or MADR read and tested. A channel's busy bit or address
// comes from the data (a register block anywhere in guest memory that nothing clears, a chain
// that never ends) and a watch's limit from the caller (any 32-bit count), so each poll takes
// from the frame's work share, at the units of a poll of the hardware waits (a register read and
// a spin point, 22 ns, bench/hardware_work_bench.cpp), more than these polls' read alone: the
// limit of 0x1000000 polls is 0.42 of a share. A share that cannot give a poll ends the wait as
// the limit does.
constexpr uint64_t kWatchPollUnits = 25;

// a0 = channel: polls CHCR until STR clears; past the poll limit (or once the frame's work share
// is spent) the channel is paused.
void WaitDma(Ctx* ctx) {
  const GuestAddr chan = ctx->a0();
  GuestFrame frame(ctx, 32, {kRa, kS0});
  int32_t n = 0xFFFFFF;
  while (chcr(chan) & kChcrStr) {
    if (n < 0 || !work_take(kWatchPollUnits, "WaitDma")) {
      print_timeout(ctx);
      pause_channel(ctx, chan);
      // A channel the pause cannot stop would keep the wait going for ever.
      if (chcr(chan) & kChcrStr) break;
    }
    --n;
  }
  frame.close();
}

// a0 = channel, a1 = address, a2 = poll limit (0 = 0x1000000): polls until MADR reaches the
// address; past the limit (or once the frame's work share is spent) the channel is paused and
// the wait ends.
void WatchDma(Ctx* ctx) {
  const GuestAddr chan = ctx->a0();
  const uint64_t addr = ctx->r64(kA1);
  GuestFrame frame(ctx, 32, {kRa, kS0, kS1});
  uint32_t n = ctx->a2() != 0 ? ctx->a2() : 0x1000000;
  --n;  // the count runs as a 32-bit signed word
  while (madr_below(chan, addr)) {
    if (static_cast<int32_t>(n) < 0 || !work_take(kWatchPollUnits, "WatchDma")) {
      print_timeout(ctx);
      pause_channel(ctx, chan);
      // A paused channel's MADR no longer moves: polling on could only hang.
      break;
    }
    --n;
  }
  frame.close();
}

// a0 = channel number: its register block, 0 for 10 and above.
void sceDmaGetChan(Ctx* ctx) {
  const uint32_t id = ctx->a0();
  ctx->set_v0(id < kChannels ? mem_read32(kDmaChannelTable + 4 * id) : 0);
}

// a0 = mode (1 enables the controller afterwards): clears the marked channels, the status
// and the environment; v0 = the earlier DMAE bit.
void sceDmaReset(Ctx* ctx) {
  const uint32_t mode = ctx->a0();
  GuestFrame frame(ctx, 64, {kRa, kS0, kS1});
  const uint32_t was_enabled = mem_read32(kDCtrl) & 1;
  for (uint32_t i = 0; i < kChannels; ++i) {
    if (mem_read32(kDmaResetFlags + 4 * i) == 0) continue;
    const GuestAddr b = mem_read32(kDmaChannelTable + 4 * i);
    for (uint32_t reg : {kSadr, kChcr, kTadr, kMadr, kAsr1, kAsr0}) mem_write32(b + reg, 0);
  }
  mem_write32(kDStat, 0xFF1F);
  mem_write32(kDStat, mem_read32(kDStat) & 0xFF1F0000);
  const GuestAddr env = frame.sp();
  ctx->set_a0(env);
  ctx->set_a1(dma_env::kSize);
  call_game(ctx, game::memclr);
  ctx->set_a0(env);
  call_game(ctx, game::sceDmaPutEnv);
  if (mode == 1) mem_write32(kDCtrl, mem_read32(kDCtrl) | 1);
  frame.close();
  ctx->set_v0(was_enabled);
}

// a0 = DmaEnv: 0, or -1 to -4 for a bad stall source, stall drain, MFIFO drain or release cycle
// (nothing written then).
void sceDmaPutEnv(Ctx* ctx) {
  const GuestAddr env = ctx->a0();
  static_cast<void>(mem_read32(kDCtrl));
  const uint32_t source = mem_read8(env + dma_env::kStallSource), drain = mem_read8(env + dma_env::kStallDrain),
                 mfifo = mem_read8(env + dma_env::kMfifoDrain), release = mem_read8(env + dma_env::kReleaseCycle);
  int32_t error = 0;
  if (source >= kChannels) error = -1;
  else if (drain >= kChannels) error = -2;
  else if (mfifo >= kChannels) error = -3;
  else if (release >= 7) error = -4;
  if (error != 0) {
    ctx->set_v0(static_cast<uint32_t>(error));
    return;
  }
  uint32_t ctrl = mem_read32(kDCtrl);
  ctrl = (ctrl & ~0x30u) | static_cast<uint32_t>(mem_read8(kDmaStsCodes + source)) << 4;
  ctrl = (ctrl & ~0xC0u) | static_cast<uint32_t>(mem_read8(kDmaStdCodes + drain)) << 6;
  ctrl = (ctrl & ~0xCu) | static_cast<uint32_t>(mem_read8(kDmaMfdCodes + mfifo)) << 2;
  if (release == 0) ctrl &= ~0x2u;
  else ctrl = ((ctrl | 0x2u) & ~0x300u) | (release - 1) << 8;  // bit 10 is left as it was
  mem_write32(kDCtrl, ctrl);
  mem_write32(kDPcr, static_cast<uint32_t>(mem_read16(env + dma_env::kChannelEnable)) << 16 |
                         mem_read16(env + dma_env::kPriorityControl));
  mem_write32(kDSqwc, static_cast<uint32_t>(mem_read16(env + dma_env::kTqwc)) << 16 | mem_read16(env + dma_env::kSqwc));
  mem_write32(kDRbor, mem_read32(env + dma_env::kRingBase));
  mem_write32(kDRbsr, mem_read32(env + dma_env::kRingMask));
  copy_env(kDmaEnvCopy, env);
  ctx->set_v0(0);
}

// a0 = destination: the last environment sceDmaPutEnv accepted; v0 = a0.
void sceDmaGetEnv(Ctx* ctx) {
  copy_env(ctx->a0(), kDmaEnvCopy);
  ctx->set_r64(kV0, ctx->r64(kA0));
}

// a0 = stall address; v0 = the previous one.
void sceDmaPutStallAddr(Ctx* ctx) {
  const uint32_t old = mem_read32(kDStadr);
  mem_write32(kDStadr, ctx->a0());
  ctx->set_v0(old);
}

// a0 = channel, a1 = first DMA tag: a source chain.
void sceDmaSend(Ctx* ctx) {
  start_transfer(ctx, AddressReg::kTadr, [](uint32_t c) { return (c & ~kChcrMod) | 0x105; });
}
// a0 = channel, a1 = source, a2 = quadwords.
void sceDmaSendN(Ctx* ctx) {
  start_transfer(ctx, AddressReg::kMadr, [](uint32_t c) { return (c & ~kChcrMod) | 0x101; });
}
void sceDmaSendI(Ctx* ctx) {
  start_transfer(ctx, AddressReg::kMadr, [](uint32_t c) { return (c & ~kChcrMod) | 0x109; });
}
// a0 = channel: a destination chain.
void sceDmaRecv(Ctx* ctx) {
  start_transfer(ctx, AddressReg::kNone, [](uint32_t c) { return (((c & ~kChcrMod) | 4) & ~kChcrDir) | 0x100; });
}
// a0 = channel, a1 = destination, a2 = quadwords.
void sceDmaRecvN(Ctx* ctx) {
  start_transfer(ctx, AddressReg::kMadr, [](uint32_t c) { return (c & ~(kChcrMod | kChcrDir)) | 0x100; });
}
void sceDmaRecvI(Ctx* ctx) {
  start_transfer(ctx, AddressReg::kMadr, [](uint32_t c) { return (((c & ~kChcrMod) | 8) & ~kChcrDir) | 0x100; });
}

// a0 = channel, a1 = mode (1 query), a2 = time-out (not used).
void sceDmaSync(Ctx* ctx) {
  const GuestAddr chan = ctx->a0();
  if (ctx->a1() == 1) {
    ctx->set_v0((chcr(chan) >> 8) & 1);
    return;
  }
  GuestFrame frame(ctx, 16, {kRa});
  call_game(ctx, game::WaitDma);
  frame.close();
  ctx->set_v0(0);
}

// a0 = channel, a1 = address, a2 = mode (1 query), a3 = poll limit.
void sceDmaWatch(Ctx* ctx) {
  const GuestAddr chan = ctx->a0();
  if (ctx->a2() == 1) {
    ctx->set_v0(madr_below(chan, ctx->r64(kA1)) ? 1 : 0);
    return;
  }
  GuestFrame frame(ctx, 16, {kRa});
  ctx->set_a2(ctx->a3());
  call_game(ctx, game::WatchDma);
  frame.close();
  ctx->set_v0(0);
}

// a0 = channel: STR cleared with every channel suspended around it; v0 = CHCR before.
void sceDmaPause(Ctx* ctx) {
  const GuestAddr chan = ctx->a0();
  GuestFrame frame(ctx, 32, {kRa, kS0});
  call_game(ctx, game::DIntr);
  const bool reenable = ctx->v0() != 0;
  const uint32_t enable = mem_read32(kDEnableR);
  if ((enable & kSuspendAll) == 0) mem_write32(kDEnableW, enable | kSuspendAll);
  const uint32_t old = chcr(chan);
  mem_write32(chan + kChcr, old & ~kChcrStr);
  mem_write32(kDEnableW, enable);
  if (reenable) call_game(ctx, game::EIntr);
  frame.close();
  ctx->set_v0(old);
}

// a0 = channel, a1 = the CHCR value to write; v0 = STR of the value it replaced.
void sceDmaRestart(Ctx* ctx) {
  const GuestAddr chan = ctx->a0();
  const uint32_t old = chcr(chan);
  mem_write32(chan + kChcr, ctx->a1());
  ctx->set_v0((old >> 8) & 1);
}

}  // namespace gm3::game
