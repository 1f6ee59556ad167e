// The platform-neutral half of the sampling profiler: the shared sample list, the 30-second
// rule and the report line.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>

#include "runtime/core/fatal.h"
#include "runtime/core/host_time.h"
#include "runtime/core/log.h"
#include "runtime/host/profiler.h"

namespace gm3 {
namespace {

// The test in profiler_report is <=, so this sits one microsecond under 30 s: 29,999,999 µs after
// the last report is still silent, 30,000,000 µs reports.
constexpr uint64_t kReportIntervalUs = 29999999;
constexpr size_t kReportEntries = 15;
// Includes the terminating zero, so snprintf keeps at most 159 characters; a 400-character name
// loses its percentage and its semicolon.
constexpr size_t kEntryBytes = 160;

std::atomic<bool> g_running{false};
uint64_t g_last_report_us = 0;
ProfilerResolver g_resolver = nullptr;

// Allocated once and never freed, like the list below, so both stay usable if a sampler thread
// still runs while static objects are destroyed at exit.
std::mutex& samples_mutex() {
  static std::mutex* m = new std::mutex();
  return *m;
}
std::vector<uint64_t>& shared_samples() {
  static std::vector<uint64_t>* v = new std::vector<uint64_t>();
  return *v;
}

}  // namespace

namespace profiler_detail {
void deliver_batch(std::vector<uint64_t>& batch) {
  std::lock_guard<std::mutex> lock(samples_mutex());
  auto& shared = shared_samples();
  shared.insert(shared.end(), batch.begin(), batch.end());
  batch.clear();
}
}  // namespace profiler_detail

std::string profiler_format_report(const std::vector<uint64_t>& samples, ProfilerResolver resolve) {
  if (samples.empty()) return {};
  std::map<uint64_t, ProfiledName> cache;
  std::map<std::string, int> counts;
  for (uint64_t address : samples) {
    auto it = cache.find(address);
    if (it == cache.end()) it = cache.emplace(address, resolve(address)).first;
    // Counting by name joins samples from different instructions of one function; the cache only
    // holds resolve to one call per distinct address.
    ++counts[it->second.name];
  }
  std::vector<std::pair<int, std::string>> ranked;
  ranked.reserve(counts.size());
  for (const auto& [name, count] : counts) ranked.emplace_back(count, name);
  // The map yields names in sorted order and the sort is stable, so names with equal counts stay
  // in that order.
  std::stable_sort(ranked.begin(), ranked.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  const double total = static_cast<double>(samples.size());
  std::string line = "profile (main thread, " + std::to_string(samples.size()) + " samples):";
  for (size_t i = 0; i < ranked.size() && i < kReportEntries; ++i) {
    char entry[kEntryBytes];
    std::snprintf(entry, sizeof entry, " %s %.1f%%;", ranked[i].second.c_str(), ranked[i].first * 100.0 / total);
    line += entry;
  }
  return line;
}

void start_profiler() {
  if (std::getenv("GM3_NOPROFILE")) return;
  if (g_running.load()) return;
  static bool prepared = false;  // a tool that stops its profiler may start it again
  // Setup and handlers are done once, so a restart goes on sampling the thread that made the first
  // start.
  if (!prepared) {
    prepared = true;
    profiler_detail::platform_prepare();
    std::atexit(&stop_profiler);
    on_fatal_abort(&stop_profiler);
  }
  g_resolver = &profiler_detail::platform_resolve;
  g_running.exchange(true);
  g_last_report_us = host_time_us();
  profiler_detail::platform_start_sampler();
}

void stop_profiler() {
  // The exchange lets one caller through, so the exit handler, the abort handler and a direct call
  // may follow one another.
  if (!g_running.exchange(false)) return;
  profiler_detail::platform_stop_sampler();
}

void profiler_report() {
  if (!g_running.load()) return;
  const uint64_t now = host_time_us();
  if (now - g_last_report_us <= kReportIntervalUs) return;
  std::vector<uint64_t> samples;
  {
    std::lock_guard<std::mutex> lock(samples_mutex());
    // The swap keeps the lock short: names are resolved and the line is built after it, while the
    // sampler can deliver new batches.
    samples.swap(shared_samples());
  }
  // Set before the empty check, so an interval without samples also begins a new 30 s wait.
  g_last_report_us = now;
  if (samples.empty()) return;
  log_printf("%s", profiler_format_report(samples, g_resolver).c_str());
}

void profiler_start_for_tests(ProfilerResolver resolve) {
  {
    std::lock_guard<std::mutex> lock(samples_mutex());
    shared_samples().clear();
  }
  g_resolver = resolve;
  g_running.exchange(true);
  g_last_report_us = host_time_us();
}

size_t profiler_pending_samples() {
  std::lock_guard<std::mutex> lock(samples_mutex());
  return shared_samples().size();
}

void profiler_add_samples_for_tests(const std::vector<uint64_t>& samples) {
  std::vector<uint64_t> batch = samples;
  profiler_detail::deliver_batch(batch);
}

}  // namespace gm3
