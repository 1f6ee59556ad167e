// Timed sections: process-wide microsecond sums of host work by kind, with a per-thread
// nesting stack, for the slow-frame report and the game-speed line. Begin and end read the
// runtime's cycle counter (host_cycles), not the clock; the counts become microseconds when
// a total is read, at the counter's rate measured against host_time_us(). A thread's counts
// join the totals when its outermost open section closes.
#pragma once

#include <cstdint>

namespace gm3 {

enum class TimedSection : int {
  kPresent = 0,
  kRender,
  kSoundCpu,
  kSoundRpcWait,
  kSleep,
  kDisc,
  kAudioOut,
  kVu,
  kGsCommands,
  kCount,
};

void time_section_begin(TimedSection section);
void time_section_end();
// The same for a bracket that ends on the thread it began on: begin gives the thread's
// stack, end takes it back (one look-up of the thread's stack instead of two).
struct TimedSectionStack;
TimedSectionStack* time_section_begin_on(TimedSection section);
void time_section_end_on(TimedSectionStack* stack);
// Microseconds spent in a section since the start of the run.
uint64_t time_section_total_us(TimedSection section);
// The section's name in reports ("present", "render", ..., "GS commands").
const char* time_section_name(TimedSection section);

// Brackets a scope.
class TimedScope {
 public:
  explicit TimedScope(TimedSection section) : stack_(time_section_begin_on(section)) {}
  ~TimedScope() { time_section_end_on(stack_); }
  TimedScope(const TimedScope&) = delete;
  TimedScope& operator=(const TimedScope&) = delete;

 private:
  TimedSectionStack* stack_;
};

}  // namespace gm3
