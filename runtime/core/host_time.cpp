#include "runtime/core/host_time.h"

#include <chrono>

namespace gm3 {
namespace {

HostClockFn g_test_source = nullptr;

uint64_t steady_us() {
  using namespace std::chrono;
  return static_cast<uint64_t>(duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count());
}

}  // namespace

uint64_t host_time_us() {
  if (g_test_source) return g_test_source();
  static const uint64_t base = steady_us();
  return steady_us() - base;
}

void host_time_set_source_for_tests(HostClockFn source) { g_test_source = source; }

}  // namespace gm3
