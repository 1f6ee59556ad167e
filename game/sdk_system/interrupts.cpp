// Critical sections and cache maintenance: the master interrupt enable bit (EIE) of the
// calling context's COP0 Status, the guarded mask calls, and the data-cache range operations.
// Status is an image per context: interrupts are delivered at the runtime's own points
// whatever it holds, so these calls keep the library's bookkeeping, not the machine's order.
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

uint32_t status_eie(Ctx* ctx) { return cop0_read(ctx, kCop0Status) & kStatusEIE; }

// EnableIntc and its three siblings: the kernel call with EIE cleared around it when it was set.
void guarded_mask_call(Ctx* ctx, int32_t number, uint32_t syscall_pc) {
  GuestFrame frame(ctx, 48, {kS0, kS1, kRa});
  ctx->set_r64(kS1, ctx->r64(kA0));
  ctx->set_r64(kS0, status_eie(ctx));
  if (ctx->r64(kS0) != 0) call_game(ctx, game::DIntr);
  ctx->set_r64(kA0, ctx->r64(kS1));
  kernel_call(ctx, number, syscall_pc);
  ctx->set_r64(kS1, ctx->r64(kV0));
  // A switch to another thread inside the call comes back to this thread's own context.
  if (ctx->r64(kS0) != 0) call_game(ctx, game::EIntr);
  ctx->set_r64(kV0, ctx->r64(kS1));
  frame.close();
}

// The interrupt-context forms never touch Status.
void interrupt_context_call(Ctx* ctx, GuestFn wrapper) {
  GuestFrame frame(ctx, 16, {kRa});
  call_game(ctx, wrapper);
  frame.close();
}

// The line loop of _sceSDC and _sceIDC: every set of both ways of the 8 KB data cache, each
// line's address from its tag. No cache is emulated, so the write-back or invalidation of a
// line inside [a0, a1] has nothing to do; the tag reads stay.
void dcache_line_loop(Ctx* ctx) {
  ctx->set_a3(0xFFFFF000u);
  const uint32_t tag_mask = ctx->a3();
  for (uint32_t set = 0; set < 4096; set += 64) {
    for (int way = 0; way < 2; ++way) {
      const uint32_t line = (cop0_read(ctx, kCop0TagLo) & tag_mask) + set;
      static_cast<void>(line);  // the line's cache operation when a0 <= line <= a1
    }
  }
  ctx->set_a2(4096);
}

// SyncDCache and InvalidDCache: the line loop over whole lines with EIE cleared around it.
void dcache_range(Ctx* ctx, GuestFn line_loop) {
  GuestFrame frame(ctx, 64, {kS0, kS1, kS2, kRa});
  ctx->set_r64(kS2, ctx->r64(kA0));
  ctx->set_r64(kS1, ctx->r64(kA1));
  ctx->set_r64(kS0, status_eie(ctx));
  if (ctx->r64(kS0) != 0) call_game(ctx, game::DIntr);
  ctx->set_r64(kA0, ctx->r64(kS2) & ~uint64_t{63});
  ctx->set_r64(kA1, ctx->r64(kS1) & ~uint64_t{63});
  call_game(ctx, line_loop);
  const bool reenable = ctx->r64(kS0) != 0;
  frame.close();
  if (reenable) call_game(ctx, game::EIntr);  // leaves through EIntr
}

}  // namespace

// v0 = 1 when EIE was set (it is clear now), else 0; a0 holds the same.
void DIntr(Ctx* ctx) {
  uint32_t status = cop0_read(ctx, kCop0Status);
  const uint32_t was = status & kStatusEIE;
  ctx->set_v1(was);
  const uint32_t result = was != 0 ? 1 : 0;
  ctx->set_a0(result);
  if (was == 0) {
    ctx->set_v0(0);
    return;
  }
  // The write takes at once here, so the read-back passes once; a pass again is a poll.
  do {
    cop0_write(ctx, kCop0Status, status & ~kStatusEIE);
    status = cop0_read(ctx, kCop0Status);
  } while ((status & kStatusEIE) &&
           iop_wait_goes_on(kIopPollUnits, "DIntr", "with the interrupt enable still set; the wait ends"));
  ctx->set_v0(result);
}

// v0 = 1 when EIE was already set, else 0; EIE is set afterwards.
void EIntr(Ctx* ctx) {
  const uint32_t status = cop0_read(ctx, kCop0Status);
  cop0_write(ctx, kCop0Status, status | kStatusEIE);
  ctx->set_v0((status & kStatusEIE) != 0 ? 1 : 0);
}

void EnableIntc(Ctx* ctx) { guarded_mask_call(ctx, 20, SDK_SYSCALL_PC(_EnableIntc)); }
void DisableIntc(Ctx* ctx) { guarded_mask_call(ctx, 21, SDK_SYSCALL_PC(_DisableIntc)); }
void EnableDmac(Ctx* ctx) { guarded_mask_call(ctx, 22, SDK_SYSCALL_PC(_EnableDmac)); }
void DisableDmac(Ctx* ctx) { guarded_mask_call(ctx, 23, SDK_SYSCALL_PC(_DisableDmac)); }

void iEnableIntc(Ctx* ctx) {
  GuestFrame frame(ctx, 16, {kRa});
  kernel_call(ctx, -26, SDK_SYSCALL_PC(_iEnableIntc));
  frame.close();
}
void iDisableIntc(Ctx* ctx) { interrupt_context_call(ctx, game::_iDisableIntc); }
void iEnableDmac(Ctx* ctx) { interrupt_context_call(ctx, game::_iEnableDmac); }
void iDisableDmac(Ctx* ctx) { interrupt_context_call(ctx, game::_iDisableDmac); }

// 1 when Status bit 0 is clear. Nothing here sets that bit, so it answers 1 everywhere.
void QueryIntrContext(Ctx* ctx) { ctx->set_v0(~cop0_read(ctx, kCop0Status) & kStatusIE); }

void _sceSDC(Ctx* ctx) { dcache_line_loop(ctx); }
void _sceIDC(Ctx* ctx) { dcache_line_loop(ctx); }

void SyncDCache(Ctx* ctx) { dcache_range(ctx, game::_sceSDC); }
void InvalidDCache(Ctx* ctx) { dcache_range(ctx, game::_sceIDC); }

// The interrupt-context forms: whole lines, straight into the line loop, Status untouched.
namespace {
void dcache_range_in_interrupt(Ctx* ctx) {
  ctx->set_v0(static_cast<uint32_t>(-64));
  ctx->set_r64(kA0, ctx->r64(kA0) & ctx->r64(kV0));
  ctx->set_r64(kA1, ctx->r64(kA1) & ctx->r64(kV0));
  dcache_line_loop(ctx);
}
}  // namespace
void iSyncDCache(Ctx* ctx) { dcache_range_in_interrupt(ctx); }
void iInvalidDCache(Ctx* ctx) { dcache_range_in_interrupt(ctx); }

}  // namespace gm3::game
