// The CRC-32 of the installer and the save import over 4 MiB chunks (the launcher's copy
// chunk), against memcpy of the same bytes in the same run: MiB/s and the ratio of times.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "runtime/core/crc32.h"

namespace {

constexpr size_t kChunk = size_t(4) << 20;

void BM_Crc32AgainstMemcpy(benchmark::State& state) {
  std::vector<uint8_t> src(kChunk), dst(kChunk);
  std::mt19937 rng(1);
  for (uint8_t& b : src) b = static_cast<uint8_t>(rng());
  double crc_seconds = 0, copy_seconds = 0;
  uint32_t crc = 0;
  for (auto _ : state) {
    const auto t0 = std::chrono::steady_clock::now();
    crc = gm3::crc32_update(crc, src.data(), src.size());
    benchmark::DoNotOptimize(crc);
    const auto t1 = std::chrono::steady_clock::now();
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
    const auto t2 = std::chrono::steady_clock::now();
    crc_seconds += std::chrono::duration<double>(t1 - t0).count();
    copy_seconds += std::chrono::duration<double>(t2 - t1).count();
  }
  const double mib = static_cast<double>(state.iterations()) * kChunk / (1024.0 * 1024.0);
  state.counters["crc_MiB_per_s"] = crc_seconds > 0 ? mib / crc_seconds : 0;
  state.counters["memcpy_MiB_per_s"] = copy_seconds > 0 ? mib / copy_seconds : 0;
  state.counters["ratio_to_memcpy"] = copy_seconds > 0 ? crc_seconds / copy_seconds : 0;
}
BENCHMARK(BM_Crc32AgainstMemcpy)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
