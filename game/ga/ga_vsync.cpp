// The 3D library's timing: the V-blank callback and its counters, the frame wait that flips
// the two frame buffers, the timer-1 meters and a fixed busy wait.
#include "game/functions.h"
#include "game/ga/ga_transfer.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/core/wrappers.h"

namespace gm3::game {

using namespace ga_reg;

void gaInitInterrupt(Ctx* ctx) {
  ga_main_timer = 0;
  ga_down_timer = 0;
  static GuestEntry callback(&gaVsyncCallBack);
  ctx->set_a0(callback.get());
  call_game(ctx, sceGsSyncVCallback);  // its result (the previous callback) stays in v0
}

void gaVsyncCallBack(Ctx* ctx) {
  if (wait_vsync_state.get() == 1) {
    mem_write32(kT1Count, 0);
    wait_vsync_state = 0;
  } else {
    ga_down_timer = ga_down_timer.get() + 1;
  }
  ga_main_timer = ga_main_timer.get() + 1;
  ctx->set_v0(0);
}

// The body behind the runtime's frame wrapper hle_gaWaitVSync.
void gaWaitVSyncBody(Ctx* ctx) {
  const uint32_t field = (mem_read64(kGsCsr) & kCsrField) ? 1 : 0;
  wait_vsync_state = 1;
  // The blank's callback ends the wait. Each poll takes its units (a word read and a spin point,
  // as a poll of a channel's wait), so that a wait that no callback ends is paid for: the blanks
  // it waits through give the frame a fresh share, and a share spent within one console frame
  // ends the wait there, as if the blank had come.
  while (wait_vsync_state.get() != 0) {
    if (!work_take(kGaPollUnits, "gaWaitVSync")) {
      static LogOnce said;
      if (said.first()) log_printf("gaWaitVSync: the frame's share of work is spent before the blank; the wait ends");
      break;
    }
    spin_point(ctx, kGaWaitVSyncLoop);
  }
  const uint32_t drawn = ga_draw_fbuf_address.get(), shown = ga_disp_fbuf_address.get();
  const uint32_t dispfb = kGaDisp + kDispEnvDispfb;
  mem_write64(dispfb, (mem_read64(dispfb) & ~kDispfbFbpMask) | (drawn >> 11));
  ga_draw_fbuf_address = shown;
  ga_disp_fbuf_address = drawn;
  ctx->set_a0(kGaDisp);
  call_game(ctx, sceGsPutDispEnv);
  ctx->set_v0(field);
}

void gaInitMeter(Ctx* ctx) {
  mem_write32(kT1Mode, kT1ModeMeter);
  const uint32_t range = ga_range_timer.addr();
  mem_write32(range, 0);
  ctx->set_a0(0);
  call_game(ctx, sceGsSyncV);
  mem_write32(kT1Count, 0);
  ctx->set_a0(0);
  call_game(ctx, sceGsSyncV);
  mem_write32(range, mem_read32(kT1Count));
}

void gaStartMeter(Ctx*) { mem_write32(kT1Count, 0); }
void gaEndCpuMeter(Ctx*) { mem_write32(cpu_time_count.addr(), mem_read32(kT1Count)); }
void gaEndGSMeter(Ctx*) { mem_write32(gs_time_count.addr(), mem_read32(kT1Count)); }
void gaGetCpuTimer(Ctx* ctx) { ctx->set_v0(mem_read32(kT1Count)); }

void gaGetEEcoreTimer(Ctx* ctx) {
  ctx->set_a0(9);  // COP0 Count
  call_game(ctx, GetCop0);
}

void wait(Ctx* ctx) {
  constexpr int kOuter = 500, kInner = 10000;
  for (int i = 0; i < kOuter; ++i) {
    for (int j = 0; j < kInner; ++j) asm volatile("");  // an empty pass the compiler keeps
  }
  ctx->set_v0(0);
}

}  // namespace gm3::game
