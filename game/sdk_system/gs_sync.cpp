// The graphics library's waits: one frame, the drain of every path into the GS, and the
// vertical-blank callback.
#include "game/sdk_system/graphics_library.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/kernel.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

int32_t inter_mode() { return static_cast<int16_t>(mem_read16(kGsGParam + gs_gparam::kInterMode)); }

// One path of the drain, in wait order.
struct PathWait {
  uint32_t bit;        // its bit in the query's answer
  uint32_t spin_pc;    // 0: the loop makes no spin-point call
  GuestAddr message;   // printed on time-out
};
constexpr PathWait kPaths[] = {
    {0x01, 0x018111BC, kSyncPathVif1DmaMessage}, {0x02, 0x018111FC, kSyncPathGifDmaMessage},
    {0x04, 0x0181124C, kSyncPathVif1StatMessage}, {0x08, 0, kSyncPathVu1Message},
    {0x10, 0x018112BC, kSyncPathGifStatMessage},
};

bool path_busy(Ctx* ctx, uint32_t bit) {
  switch (bit) {
    case 0x01: return (mem_read32(dma_reg::kD1Chcr) & dma_reg::kChcrStr) != 0;
    case 0x02: return (mem_read32(dma_reg::kD2Chcr) & dma_reg::kChcrStr) != 0;
    case 0x04: return (mem_read32(path_reg::kVif1Stat) & path_reg::kVif1StatBusy) != 0;
    case 0x08: return (vu0_cfc2(ctx, path_reg::kVuStatus) & path_reg::kVu1Running) != 0;
    default: return (mem_read32(path_reg::kGifStat) & path_reg::kGifStatBusy) != 0;
  }
}

// The registers printed after a time-out, in print order.
constexpr uint32_t kDumpRegisters[10] = {0x10009000, 0x10009030, 0x10009010, 0x10009020, 0x1000A000,
                                         0x1000A030, 0x1000A010, 0x1000A020, 0x10003C00, 0x10003020};

void print(Ctx* ctx, GuestAddr text, uint32_t argument) {
  ctx->set_a0(text);
  ctx->set_a1(argument);
  call_game(ctx, game::scePrintf);
}

}  // namespace

// a0 = mode (not used): waits for the next vertical blank; for interlaced output the result is
// the field then shown, else 1.
void sceGsSyncV(Ctx* ctx) {
  GuestFrame frame(ctx, 16, {kRa});
  const bool has_callback = mem_read32(kGsGParam + gs_gparam::kVsyncCallback) != 0;
  call_game(ctx, game::VSync);
  const uint32_t waited = ctx->v0();
  uint32_t result = 1;
  if (inter_mode() == 1) {
    const uint64_t field_source = has_callback ? waited : mem_read64(gs_priv::kCsr);
    result = static_cast<uint32_t>(field_source >> gs_priv::kCsrFieldShift) & 1;
  }
  frame.close();
  ctx->set_v0(result);
}

// a0 = mode (0 wait, other query), a1 = time-out (not used). A query answers the busy paths'
// bits at once; a wait drains VIF1 DMA, GIF DMA, VIF1, VU1 and the GIF in this order, with one
// poll limit over all five.
void sceGsSyncPath(Ctx* ctx) {
  if (ctx->a0() != 0) {
    uint32_t busy = 0;
    for (const PathWait& p : kPaths)
      if (path_busy(ctx, p.bit)) busy |= p.bit;
    ctx->set_v0(busy);
    return;
  }
  GuestFrame frame(ctx, 32, {kRa, kS0});
  uint32_t count = 0;
  for (const PathWait& p : kPaths) {
    bool timed_out = false;
    if (path_busy(ctx, p.bit)) {
      if (count > kGsPollLimit) {
        timed_out = true;
      } else {
        ++count;
        // bound: a fixed table's size (the library's kGsPollLimit polls of a call)
        while (path_busy(ctx, p.bit)) {
          if (p.spin_pc != 0) spin_point(ctx, p.spin_pc);
          if (count > kGsPollLimit) {
            timed_out = true;
            break;
          }
          ++count;
        }
      }
    }
    if (timed_out) {
      ctx->set_a0(p.message);
      call_game(ctx, game::scePrintf);
      for (int k = 0; k < 10; ++k) print(ctx, kSyncPathDumpFormats[k], mem_read32(kDumpRegisters[k]));
      frame.close();
      ctx->set_v0(static_cast<uint32_t>(-1));
      return;
    }
  }
  frame.close();
  ctx->set_v0(0);
}

// a0 = the new vertical-blank callback, 0 to remove it; the previous one is returned.
void sceGsSyncVCallback(Ctx* ctx) {
  const GuestAddr func = ctx->a0();
  GuestFrame frame(ctx, 32, {kRa, kS0});
  const uint32_t old = mem_read32(kGsGParam + gs_gparam::kVsyncCallback);
  auto remove_handler = [&] {
    ctx->set_a0(kIntcVblankStart);
    call_game(ctx, game::DisableIntc);
    ctx->set_a0(kIntcVblankStart);
    ctx->set_a1(mem_read32(kGsGParam + gs_gparam::kVsyncHandlerId));
    call_game(ctx, game::RemoveIntcHandler);
  };
  if (func == 0) {
    remove_handler();
    mem_write32(kGsGParam + gs_gparam::kVsyncCallback, 0);
    mem_write32(kGsGParam + gs_gparam::kVsyncHandlerId, 0);
  } else {
    if (old != 0) remove_handler();
    mem_write32(kGsGParam + gs_gparam::kVsyncCallback, func);
    ctx->set_a0(kIntcVblankStart);
    ctx->set_a1(func);
    ctx->set_a2(static_cast<uint32_t>(-1));
    call_game(ctx, game::AddIntcHandler);
    mem_write32(kGsGParam + gs_gparam::kVsyncHandlerId, ctx->v0());
    ctx->set_a0(kIntcVblankStart);
    call_game(ctx, game::EnableIntc);
  }
  frame.close();
  ctx->set_v0(old);
}

}  // namespace gm3::game
