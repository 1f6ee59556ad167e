/*
 * Waits and sleeps return at once without blocking, raised interrupts are dropped and the frame
 * number stays 0.
 */
#include "runtime/core/dispatcher.h"
#include "runtime/core/kernel.h"

namespace gm3 {
void exit_thread_on_return(Ctx*) { guest_function_not_built("exit_thread_on_return"); }
void vsync_tick() {}
void intc_raise(int) {}
void dmac_raise(int) {}
bool in_interrupt() { return false; }
// Null here means no current thread, so callers must test it before use.
Ctx* current_thread_ctx() { return nullptr; }
void wait_vsync() {}
void sleep_current_thread() {}
void spin_point(Ctx*, uint32_t) {}
// The callback is not run; the result looks like one that returned 0.
uint32_t run_guest_callback(uint32_t, uint32_t, uint32_t, uint32_t, uint32_t) { return 0; }
uint64_t vsync_frame() { return 0; }
}  // namespace gm3

#include "runtime/core/timed_sections.h"

namespace gm3 {
void time_section_begin(TimedSection) {}
void time_section_end() {}
uint64_t time_section_total_us(TimedSection) { return 0; }
}  // namespace gm3
