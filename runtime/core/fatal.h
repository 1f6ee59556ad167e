// The end of the process after a fatal message: output flushed, the registered hooks run
// (the profiler's sampler stops touching the main thread), then abnormal termination.
#pragma once

namespace gm3 {

[[noreturn]] void fatal_abort();
// A function run by fatal_abort before the process ends (at most eight are kept).
void on_fatal_abort(void (*hook)());

}  // namespace gm3
