#include "runtime/core/timed_sections.h"

#include <atomic>

#include "runtime/core/host_time.h"

namespace gm3 {
namespace {

constexpr int kMaxDepth = 32;

std::atomic<uint64_t> g_section_time[static_cast<int>(TimedSection::kCount)];

struct SectionStack {
  int32_t ids[kMaxDepth];
  int32_t depth = 0;
  int64_t last_us = 0;
};
thread_local SectionStack t_sections;

void charge_innermost(SectionStack& s, int64_t now) {
  if (s.depth >= 1 && s.depth <= kMaxDepth) {
    const int32_t id = s.ids[s.depth - 1];
    if (id < 0 || id >= static_cast<int32_t>(TimedSection::kCount)) return;
    g_section_time[id].fetch_add(static_cast<uint64_t>(now - s.last_us), std::memory_order_relaxed);
  }
}

}  // namespace

void time_section_begin(TimedSection section) {
  SectionStack& s = t_sections;
  const int64_t now = static_cast<int64_t>(host_time_us());
  charge_innermost(s, now);
  if (s.depth < kMaxDepth) s.ids[s.depth] = static_cast<int32_t>(section);
  ++s.depth;
  s.last_us = now;
}

void time_section_end() {
  SectionStack& s = t_sections;
  const int64_t now = static_cast<int64_t>(host_time_us());
  if (s.depth >= 1 && s.depth <= kMaxDepth) {
    charge_innermost(s, now);
    --s.depth;
  } else if (s.depth > kMaxDepth) {
    --s.depth;
  }
  s.last_us = now;
}

const char* time_section_name(TimedSection section) {
  static const char* const kNames[] = {"present", "render", "sound CPU", "sound RPC wait", "sleep",
                                       "disc",    "audio out", "VU",     "GS commands"};
  const int id = static_cast<int>(section);
  if (id < 0 || id >= static_cast<int>(TimedSection::kCount)) return "?";
  return kNames[id];
}

uint64_t time_section_total_us(TimedSection section) {
  const int id = static_cast<int>(section);
  if (id < 0 || id >= static_cast<int>(TimedSection::kCount)) return 0;
  return g_section_time[id].load(std::memory_order_relaxed);
}

}  // namespace gm3
