// The baseline the walk benches report against: one copy of guest memory's worth of bytes, in
// seconds, measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "runtime/core/memory.h"

namespace gm3::bench {

inline double memcpy_seconds() {
  std::vector<uint8_t> a(kGuestRamBytes, 1), b(kGuestRamBytes);
  const auto t0 = std::chrono::steady_clock::now();
  std::memcpy(b.data(), a.data(), a.size());
  benchmark::DoNotOptimize(b.data());
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

}  // namespace gm3::bench
