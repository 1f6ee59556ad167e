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
// The GS replay tool, which runs no vsync tick, counts its replayed frames here.
void set_vsync_frame(uint32_t frame);

// The kernel entry of the SYSCALL instruction: call number in v1, arguments in a0-a3 and
// t0, the SYSCALL's guest address in pc; the result goes to v0.
extern "C" void gm3_ee_syscall(Ctx* ctx);
inline void ee_syscall(Ctx* ctx) { gm3_ee_syscall(ctx); }

// Creates the kernel tables (threads, semaphores, handlers, alarms, the polling-loop sleep
// map). Run by module initialisation before the program's main; tests run it again to
// start from fresh tables.
void kernel_tables_init();
// Makes the calling host thread guest thread 1 on `main_ctx` and sets the first vsync due time.
void init_main_thread(Ctx* main_ctx);

// The bodies of CreateThread and StartThread (a0 = ThreadParam / a0 = id, a1 = argument).
void create_thread(Ctx* ctx);
void start_thread(Ctx* ctx);
// Gives the processor to the most urgent eligible thread; returns when the caller runs again.
void schedule();
// Switches only when a thread made ready since the last check is more urgent than the running one.
void preempt_check();
// While no guest thread is eligible: sleeps towards the next tick and runs the tick.
void idle_until_tick();

// Tests: `hook` runs each time the kernel idles because no guest thread can run (the caller
// waits on something no thread will give, or has ended its own thread); nullptr removes it.
void kernel_set_idle_hook_for_tests(void (*hook)());

// The start of a game frame: the running thread becomes the frame thread and has a fresh work
// share (runtime/core/work_share.h), which it keeps across the runs of other threads; all runs
// of the other threads in the frame take from a second fresh share (opened afresh besides at
// each vertical blank the guest waits for).
void open_frame_work_share();

// The index of the running guest thread.
int current_thread_id();
// Host time (microseconds) at which the next vertical blank is due.
uint64_t next_vsync_due_us();

// Diagnostics written to the log by the frame end's watchdog and reports.
void dump_threads();
void dump_polling_loops();
void dump_kernel_state();

}  // namespace gm3
