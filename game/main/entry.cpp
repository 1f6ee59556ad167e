// The game's start code (ENTRYPOINT, _exit, _root) and main's start-up: the graphics and
// DMA resets, the 3D library's start, two clear frames, the display and the IOP side.
#include "game/main/entry.h"

#include "game/functions.h"
#include "game/libc/guest_bytes.h"
#include "game/main/game_state.h"
#include "game/main/life_cycle.h"
#include "game/main/main_loop.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/core/support.h"

namespace gm3::game {
namespace {

// A SYSCALL instruction of the start code at guest address pc.
void syscall_at(Ctx* ctx, int32_t number, uint32_t pc) {
  ctx->set_v1(static_cast<uint32_t>(number));
  ctx->pc = pc;
  ee_syscall(ctx);
}

constexpr int kCop0Status = 12;
constexpr uint32_t kStatusEie = 0x10000;  // the R5900's master interrupt enable

}  // namespace

void ENTRYPOINT(Ctx* ctx) {
  for (int r = 1; r <= 25; ++r) ctx->gpr[r] = Reg128{};
  for (int r = 28; r <= 31; ++r) ctx->gpr[r] = Reg128{};
  ctx->hi = ctx->hi1 = ctx->lo = ctx->lo1 = 0;
  ctx->sa = 0;
  for (uint32_t& f : ctx->fpr) f = 0;
  ctx->fpu_acc = float_bits(0.0f + 0.0f);
  ctx->fcr31 = 0;

  // The compare comes before the step, so the quadword at the end address is cleared too. The
  // clear is fixed work and runs whole; its take says what it costs (a fill's bytes).
  (void)libc::take_bytes(kBssEnd - kBssStart + 16, libc::kFillBytesAUnit, "ENTRYPOINT");
  static const uint8_t kZero[16] = {};
  for (uint32_t addr = kBssStart;; addr += 16) {
    mem_write128(addr & ~15u, kZero);
    if (!(addr < kBssEnd)) break;
  }

  ctx->set_a0(kGameGp);
  ctx->set_a1(kMainStackBase);
  ctx->set_a2(kMainStackBytes);
  ctx->set_a3(kArgumentArea);
  ctx->set_r32(kT0, 0x018101D0);  // _root
  ctx->set_gp(kGameGp);
  syscall_at(ctx, 60, 0x01810178);
  ctx->set_sp(ctx->v0());
  ctx->set_a0(kBssEnd);
  ctx->set_a1(kKernelHeapBytes);
  syscall_at(ctx, 61, 0x01810194);
  call_game(ctx, _InitSys, 0x018101A0);
  ctx->set_a0(0);
  call_game(ctx, FlushCache, 0x018101A8);
  ctx->cop0[kCop0Status] |= kStatusEie;
  ctx->set_a0(mem_read32(kArgumentArea));
  ctx->set_a1(kArgumentArea + 4);
  call_game(ctx, main, 0x018101C0);
  ctx->set_a0(ctx->v0());
  call_game(ctx, Exit);  // a jump: Exit does not return
}

void _exit(Ctx* ctx) {
  ctx->set_a0(0);
  call_game(ctx, Exit);
}

void _root(Ctx* ctx) {
  syscall_at(ctx, 35, 0x018101D4);
  call_guest_thunk(ctx, 0x018101E0);
}

void main(Ctx* ctx) {
  const uint32_t caller_sp = ctx->sp();
  const uint32_t sp = caller_sp - kMainFrameBytes;
  ctx->set_sp(sp);
  mem_write64(sp + 32, ctx->r64(kRa));
  mem_write128(sp + 16, ctx->gpr[kS1].ub);
  mem_write128(sp + 0, ctx->gpr[kS0].ub);
  const uint32_t argv = ctx->a1();
  ctx->set_r32(kS0, argv);
  gArgc = ctx->a0();
  gArgv = argv;

  call_game(ctx, sceGsResetPath);
  call_game_args(ctx, sceDmaReset, 1);
  ctx->set_a0(0);  // full reset
  ctx->set_a1(1);  // interlaced
  ctx->set_a2(2);  // video mode
  ctx->set_a3(1);  // frame mode
  call_game(ctx, sceGsResetGraph);
  call_game(ctx, gaDmaInit);
  call_game(ctx, gaVifInit);
  call_game_args(ctx, gaSetupGSInitData, kGsInit);
  call_game(ctx, hle_return_zero, 0x01839D6C);  // a library call whose body is the return-0 stub
  call_game_args(ctx, FlushCache, 0);
  bgt_ringbuffer = kBgtRingBase;
  ctx->set_a0(bgt_ringbuffer);
  ctx->set_a1(kBgtRingBytes);
  call_game(ctx, gaBGT_Start);
  call_game_args(ctx, gaBGT_ExecGSInitData_VIF1, kGsInit);
  call_game(ctx, gaBGT_End);
  ga_disp_fbuf_address = 0;
  ga_draw_fbuf_address = 0x38000;
  ga_zbuf_address = 0x70000;
  call_game(ctx, gaInitInterrupt);
  call_game(ctx, gaInitMeter);
  call_game(ctx, FirstInitialization);
  mem_write64(kDrawComFrameClear + 56, 0x3F80000080000000ull);  // black, alpha 0x80, Q 1.0

  // Two frames that only clear the screen: the buffer swap of each V-sync wait clears both.
  for (uint32_t frame = 0; frame < 2; ++frame) {
    ctx->set_r32(kS1, frame);
    call_game_args(ctx, FlushCache, 0);
    ctx->set_a0(bgt_ringbuffer);
    ctx->set_a1(kBgtRingBytes);
    call_game(ctx, gaBGT_Start);
    call_game_args(ctx, gaBGT_ExecDBufferData_VIF1, kDrawBufferFrameClear);
    call_game_args(ctx, gaBGT_ExecDrawCtrlData_VIF1, kDrawCtrlFrameClear);
    call_game_args(ctx, gaBGT_ExecDrawCommandData_VIF1, kDrawComFrameClear);
    call_game(ctx, gaBGT_End);
    call_game(ctx, gaInitDrawObject);
    call_game_args(ctx, gaWaitVSync, 0);
  }

  // 512 x 448 interlaced from word 0 through read circuit 2, on black.
  mem_write64(kGaDisp + 0, 2);                       // PMODE
  mem_write64(kGaDisp + 8, 1);                       // SMODE2
  mem_write64(kGaDisp + 16, 0x1000);                 // DISPFB
  mem_write64(kGaDisp + 24, 0x001BF9FF0203227Cull);  // DISPLAY
  mem_write64(kGaDisp + 32, 0);                      // BGCOLOR
  call_game_args(ctx, sceGsPutDispEnv, kGaDisp);
  call_game_args(ctx, IOPInit, ctx->r32(kS0));
  call_game(ctx, guest_nop, 0x01839EB4);  // a function with an empty body
  call_game(ctx, game_init);

  run_game_loop(ctx);

  // Only a chain or state table naming an address outside main ends up here: main returns.
  ctx->set_r64(kRa, mem_read64(sp + 32));
  mem_read128(sp + 16, ctx->gpr[kS1].ub);
  mem_read128(sp + 0, ctx->gpr[kS0].ub);
  ctx->set_sp(caller_sp);
}

}  // namespace gm3::game
