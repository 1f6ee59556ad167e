// The sampling profiler: a host thread that samples the main thread's instruction address
// about once a millisecond; the samples are named by the program's symbols and the most
// frequent names are logged in one line at most once per 30 seconds.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gm3 {

// Starts sampling the calling thread (once per process); nothing with GM3_NOPROFILE set.
void start_profiler();
// Logs the report when the profiler runs and more than 30 s passed since the last report.
void profiler_report();
// Stops the sampler and waits until it no longer touches the main thread. Runs by itself at
// process exit (a sampler that suspends or signals the main thread while it exits can leave
// the process hanging) and before every direct end of the process.
void stop_profiler();

// The name a sample address resolves to, and where that function (or module) starts.
struct ProfiledName {
  uint64_t start = 0;
  std::string name;
};
using ProfilerResolver = ProfiledName (*)(uint64_t address);

// The report line for a list of samples (empty for no samples).
std::string profiler_format_report(const std::vector<uint64_t>& samples, ProfilerResolver resolve);

// Tests: run the report logic without a sampler thread, on samples given by the test.
void profiler_start_for_tests(ProfilerResolver resolve);
void profiler_add_samples_for_tests(const std::vector<uint64_t>& samples);
// Samples delivered by the sampler and not yet reported.
size_t profiler_pending_samples();

namespace profiler_detail {
// The platform's half, in profiler_win32.cpp / profiler_posix.cpp.
// Prepares sampling of the calling thread and the symbol service; logs "profiler: no symbols"
// when symbols are unavailable.
void platform_prepare();
// Starts the sampler thread, which hands batches to deliver_batch.
void platform_start_sampler();
// Asks the sampler to stop and waits (briefly) until it has.
void platform_stop_sampler();
// Names an address through the program's symbols, else its module, else "?".
ProfiledName platform_resolve(uint64_t address);
// Appends a sampler batch to the shared sample list.
void deliver_batch(std::vector<uint64_t>& batch);
}  // namespace profiler_detail

}  // namespace gm3
