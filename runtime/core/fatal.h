// The end of the process after a fatal message: output flushed, the registered hooks run
// (the profiler's sampler stops touching the main thread), then abnormal termination.
#pragma once

namespace gm3 {

[[noreturn]] void fatal_abort();
// A function run by fatal_abort before the process ends (at most eight are kept).
void on_fatal_abort(void (*hook)());

// The end of the process after a clear error of the user's files that has been said (the game
// executable lacks what the game needs): output flushed, the fatal_abort hooks run and then the
// hooks registered here (the start-up marker of a start that had not completed goes), and the
// process ends with exit code 1. Nothing crashed: the next start is a normal one.
[[noreturn]] void end_with_error();
// A function run by end_with_error before the process ends (at most eight are kept).
void on_error_end(void (*hook)());

}  // namespace gm3
