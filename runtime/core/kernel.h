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

}  // namespace gm3
