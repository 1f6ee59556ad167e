#include "runtime/core/dispatcher.h"
#include "runtime/core/kernel.h"

namespace gm3 {
void exit_thread_on_return(Ctx*) { guest_function_not_built("exit_thread_on_return"); }
void vsync_tick() {}
void intc_raise(int) {}
void dmac_raise(int) {}
bool in_interrupt() { return false; }
}  // namespace gm3

#include "runtime/core/timed_sections.h"

namespace gm3 {
void time_section_begin(TimedSection) {}
void time_section_end() {}
}  // namespace gm3
