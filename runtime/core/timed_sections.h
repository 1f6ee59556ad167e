// Timed sections: process-wide microsecond sums of host work by kind, with a per-thread
// nesting stack, for the slow-frame report and the game-speed line.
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
// Microseconds spent in a section since the start of the run.
uint64_t time_section_total_us(TimedSection section);
// The section's name in reports ("present", "render", ..., "GS commands").
const char* time_section_name(TimedSection section);

// Brackets a scope.
class TimedScope {
 public:
  explicit TimedScope(TimedSection section) { time_section_begin(section); }
  ~TimedScope() { time_section_end(); }
  TimedScope(const TimedScope&) = delete;
  TimedScope& operator=(const TimedScope&) = delete;
};

}  // namespace gm3
