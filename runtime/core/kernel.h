// The EE kernel: guest threads, system calls, interrupts and the vsync tick.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"

namespace gm3 {

// A guest thread's entry returned to the sentinel return address: end that thread.
void exit_thread_on_return(Ctx* ctx);

// Advances time: when a vertical blank is due, raises its interrupts and runs the frame end.
void vsync_tick();

// Raises an INTC line / a DMAC channel interrupt.
void intc_raise(int line);
void dmac_raise(int channel);

// True while a guest interrupt handler runs.
bool in_interrupt();

// The context of the running guest thread (the main context for thread 1).
Ctx* current_thread_ctx();
// Blocks the calling guest thread until one more vertical blank has been performed.
void wait_vsync();
// The running thread waits as SleepThread does, without consuming a wake-up.
void sleep_current_thread();
// The spin point of a detected polling loop at guest address `site`.
void spin_point(Ctx* ctx, uint32_t site);
// Runs a guest function on the callback context; returns the low 32 bits of its v0.
uint32_t run_guest_callback(uint32_t fn, uint32_t gp, uint32_t a0, uint32_t a1, uint32_t a2);
// The count of performed vertical blanks.
uint64_t vsync_frame();

}  // namespace gm3
