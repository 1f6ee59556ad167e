#include "tests/support/ga_fixture.h"

#include "game/functions.h"
#include "runtime/core/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/graphics/gif.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/vif.h"

namespace gm3::test {

namespace {
constexpr uint32_t kChannelBlocks[10] = {0x10008000, 0x10009000, 0x1000A000, 0x1000B000, 0x1000B400,
                                         0x1000C000, 0x1000C400, 0x1000C800, 0x1000D000, 0x1000D400};
constexpr uint32_t kDCtrl = 0x1000E000, kDStat = 0x1000E010, kDPcr = 0x1000E020, kDSqwc = 0x1000E030,
                   kDRbsr = 0x1000E040, kDRbor = 0x1000E050;

// Turns a scratchpad address into the form the DMA address registers take, where bit 31 selects
// the scratchpad: 0x70001230 becomes 0x80001230, and 0x00201000 stays as it is.
uint32_t library_address(uint32_t a) { return (a >> 28) == 7 ? (a & 0x0FFFFFFF) | 0x80000000u : a; }

// Loops while the channel's start bit (0x100) is set, so that a new transfer does not overwrite
// the registers of one still running.
void wait_idle(Ctx* ctx, uint32_t chan) {
  while (mem_read32(chan) & 0x100) spin_point(ctx, 0x01800000);
}
}  // namespace

void install_ga_symbols(std::vector<GuestSymbol> extra) {
  using namespace ga_symbols;
  std::vector<GuestSymbol> symbols = {
      {kGaDmaEnv, 20, 0, "ga_dma_env"},          {kDmaVif0, 4, 0, "dmaVif0"},
      {kDmaVif1, 4, 0, "dmaVif1"},               {kDmafromSPR, 4, 0, "dmafromSPR"},
      {kDmatoSPR, 4, 0, "dmatoSPR"},             {kDmaGIF, 4, 0, "dmaGIF"},
      {kVifcodeInitVif0, 16, 0, "vifcode_init_VIF0"}, {kVifcodeInitVif1, 64, 0, "vifcode_init_VIF1"},
      {kVifcodeFlush, 16, 0, "vifcode_flush"},   {kVifcodeFlushe, 16, 0, "vifcode_flushe"},
      {kGaRangeTimer, 4, 0, "ga_range_timer"},   {kCpuTimeCount, 4, 0, "cpu_time_count"},
      {kGsTimeCount, 4, 0, "gs_time_count"},     {kGaVsyncCallBack, 64, 1, "gaVsyncCallBack"},
  };
  for (const GuestSymbol& s : extra) symbols.push_back(s);
  // Extras may fall anywhere, and gaVsyncCallBack, listed last above, has the lowest built-in
  // address, so the list is put in address order here.
  std::sort(symbols.begin(), symbols.end(),
            [](const GuestSymbol& a, const GuestSymbol& b) { return a.guest_addr < b.guest_addr; });
  install_guest_tables(std::move(symbols));
}

void stub_ga_sdk(GameDoubles& doubles) {
  doubles.stub("sceDmaReset", [](Ctx*, RecordedCall&) {
    for (uint32_t chan : kChannelBlocks) {
      for (uint32_t off : {0x00u, 0x10u, 0x20u, 0x30u, 0x40u, 0x50u, 0x80u}) mem_write32(chan + off, 0);
    }
    mem_write32(kDStat, mem_read32(kDStat));  // clears the status bits
    mem_write32(kDCtrl, 1);
    mem_write32(kDPcr, 0);
    mem_write32(kDSqwc, 0);
    mem_write32(kDRbsr, 0);
    mem_write32(kDRbor, 0);
  });
  doubles.stub("sceDmaGetChan", [](Ctx* c, RecordedCall&) {
    const uint32_t n = c->a0();
    c->set_v0(n < 10 ? kChannelBlocks[n] : 0);
  });
  doubles.stub("sceDmaPutEnv", [](Ctx* c, RecordedCall& call) {
    const uint32_t e = c->a0();
    const uint32_t sts = mem_read8(e + 0), std_ = mem_read8(e + 1), mfd = mem_read8(e + 2), rcyc = mem_read8(e + 3);
    // Recorded before the checks, so a rejected environment still leaves its values in the call.
    call.extra = {mfd, mem_read32(e + 12), mem_read32(e + 16), mem_read16(e + 8), mem_read16(e + 10)};
    if (sts >= 10) { c->set_v0(static_cast<uint32_t>(-1)); return; }
    if (std_ >= 10) { c->set_v0(static_cast<uint32_t>(-2)); return; }
    if (mfd >= 10) { c->set_v0(static_cast<uint32_t>(-3)); return; }
    if (rcyc >= 7) { c->set_v0(static_cast<uint32_t>(-4)); return; }
    // D_CTRL can name VIF1 (channel 1) or the GIF (channel 2) as the MFIFO drain, as 2 and 3; any
    // other channel below 10 selects none.
    const uint32_t mfd_field = mfd == 1 ? 2 : mfd == 2 ? 3 : 0;
    // Bits 1 to 10 are rebuilt and the DMA enable in bit 0 is kept: from 1, an mfd of 2 and an
    // rcyc of 3 give 1 | 0xC | 0x202 = 0x20F.
    uint32_t ctrl = mem_read32(kDCtrl) & ~0x7FEu;
    ctrl |= mfd_field << 2;
    if (rcyc != 0) ctrl |= 0x2 | ((rcyc - 1) << 8);
    mem_write32(kDCtrl, ctrl);
    mem_write32(kDPcr, mem_read16(e + 4) | static_cast<uint32_t>(mem_read16(e + 6)) << 16);
    mem_write32(kDSqwc, (mem_read16(e + 8) & 0xFF) | (mem_read16(e + 10) & 0xFFu) << 16);
    mem_write32(kDRbor, mem_read32(e + 12));
    mem_write32(kDRbsr, mem_read32(e + 16));
    c->set_v0(0);
  });
  doubles.stub("sceDmaSend", [](Ctx* c, RecordedCall&) {
    const uint32_t chan = c->a0();
    wait_idle(c, chan);
    if (mem_read32(chan + 0x30) != 0xFFFFFFFFu) mem_write32(chan + 0x30, library_address(c->a1()));
    mem_write32(chan + 0x20, 0);
    // Written last, because the start bit sets the transfer going. 0x105 is start, chain mode and
    // from memory; with the count at zero, the channel begins by reading the tag at its tag
    // address.
    mem_write32(chan, (mem_read32(chan) & ~0xCu) | 0x105);
  });
  // Builds the double for a send of a2 quadwords from memory; mode 0x101 is burst and 0x109
  // interleave.
  auto normal = [](uint32_t mode) {
    return [mode](Ctx* c, RecordedCall&) {
      const uint32_t chan = c->a0();
      wait_idle(c, chan);
      if (mem_read32(chan + 0x10) != 0xFFFFFFFFu) mem_write32(chan + 0x10, library_address(c->a1()));
      mem_write32(chan + 0x20, c->a2());
      mem_write32(chan, (mem_read32(chan) & ~0xCu) | mode);
    };
  };
  doubles.stub("sceDmaSendN", normal(0x101));
  doubles.stub("sceDmaSendI", normal(0x109));
  doubles.stub("sceDmaRecvI", [](Ctx* c, RecordedCall&) {
    const uint32_t chan = c->a0();
    wait_idle(c, chan);
    mem_write32(chan + 0x10, library_address(c->a1()));
    mem_write32(chan + 0x20, c->a2());
    // Bit 0 is cleared too, as the direction bit must be 0 for a transfer into memory.
    mem_write32(chan, (mem_read32(chan) & ~0xDu) | 0x108);
  });
  doubles.stub("sceGsSyncV", [](Ctx* c, RecordedCall&) {
    wait_vsync();
    c->set_v0((gs_priv_read64(0x12001000) >> 13) & 1);
  });
  doubles.stub("sceGsSyncVCallback", [](Ctx* c, RecordedCall&) {
    // The syscalls work on a copy, which keeps their arguments and results out of the caller's
    // registers. A null callback makes no syscall, so a handler added earlier is not removed.
    Ctx k = *c;
    if (c->a0() != 0) {
      guest_syscall(&k, 16, 2, c->a0(), 0, 0);  // AddIntcHandler
      guest_syscall(&k, 20, 2);                  // EnableIntc
    }
    c->set_v0(0);
  });
  doubles.stub("sceGsPutDispEnv", [](Ctx* c, RecordedCall& call) {
    const uint32_t env = c->a0();
    for (uint32_t k = 0; k < 5; ++k) call.extra.push_back(mem_read64(env + 8 * k));
    gs_priv_write64(0x12000000, mem_read64(env + 0));   // PMODE
    gs_priv_write64(0x12000020, mem_read64(env + 8));   // SMODE2
    gs_priv_write64(0x12000090, mem_read64(env + 16));  // DISPFB2
    gs_priv_write64(0x120000A0, mem_read64(env + 24));  // DISPLAY2
    gs_priv_write64(0x120000E0, mem_read64(env + 32));  // BGCOLOR
  });
}

void GaTest::SetUp() {
  KernelTest::SetUp();
  vif_reset_for_tests();
  gif_reset_paths_for_tests();
  gs_reset_for_tests();
  install_ga_symbols();
  stub_ga_sdk(doubles);
}

void GaTest::TearDown() {
  gs_reset_for_tests();
  KernelTest::TearDown();
}

// The reset comes first because it zeroes the channels' registers and turns DMA on.
void GaTest::start_dma() {
  call_game(&main_ctx, game::sceDmaReset);
  call_game(&main_ctx, game::gaDmaInit);
  call_game(&main_ctx, game::gaVifInit);
}

}  // namespace gm3::test
