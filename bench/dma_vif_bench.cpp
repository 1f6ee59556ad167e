// UNPACK and GIF PACKED throughput, each against memcpy of the same bytes in the same run.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/gif.h"
#include "runtime/graphics/vif.h"

namespace {

constexpr uint32_t kDataBytes = 16 * 1024;

// A VIF stream of UNPACKs (NUM 0xFF... in 256-vector pieces) carrying 16 KB of data.
std::vector<uint32_t> unpack_stream(uint32_t vn, uint32_t vl) {
  const uint32_t bits = (vn + 1) * (32 >> vl);
  const uint32_t words_per_cmd = (256 * bits + 31) / 32;
  std::vector<uint32_t> s;
  uint32_t sent = 0;
  uint32_t seed = 1;
  while (sent < kDataBytes) {
    s.push_back(0x60000000u | (vn << 26) | (vl << 24) | 0);  // NUM 0 = 256 vectors at address 0
    for (uint32_t i = 0; i < words_per_cmd; ++i) s.push_back(seed = seed * 1664525u + 1013904223u);
    sent += 4 * words_per_cmd;
  }
  while (s.size() % 4) s.push_back(0);
  return s;
}

void run_unpack(benchmark::State& state, uint32_t vn, uint32_t vl) {
  gm3::guest_memory_init();
  gm3::vif_reset_for_tests();
  const std::vector<uint32_t> s = unpack_stream(vn, vl);
  for (auto _ : state) {
    gm3::work_share_open();  // each pass has a frame's share of work
    gm3::vif_dma_transfer(1, s.data(), static_cast<uint32_t>(s.size() / 4));
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataBytes);
}

void BM_UnpackV4_32(benchmark::State& state) { run_unpack(state, 3, 0); }
void BM_UnpackV3_16(benchmark::State& state) { run_unpack(state, 2, 1); }

// The baseline: 16 KB copied with memcpy.
void BM_Memcpy16K(benchmark::State& state) {
  std::vector<uint8_t> src(kDataBytes, 1), dst(kDataBytes);
  for (auto _ : state) {
    gm3::work_share_open();  // each pass has a frame's share of work
    std::memcpy(dst.data(), src.data(), kDataBytes);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kDataBytes);
}

uint64_t g_count = 0;
void count_register(uint32_t, uint64_t value) { g_count += value; }
void count_qword(const uint8_t*) { ++g_count; }
const gm3::GifOutput kCounting = {&count_register, &count_qword};

// PACKED packets of RGBAQ, ST, XYZ2 triples into a counting stand-in, 16 KB per pass.
void BM_GifPacked(benchmark::State& state) {
  gm3::gif_set_output(&kCounting);
  std::vector<uint8_t> bytes;
  auto add = [&](uint64_t lo, uint64_t hi) {
    bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&lo), reinterpret_cast<uint8_t*>(&lo) + 8);
    bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&hi), reinterpret_cast<uint8_t*>(&hi) + 8);
  };
  const uint32_t loops = (kDataBytes / 16 - 1) / 3;
  add(loops | 1ull << 15 | 3ull << 60, 0x512);
  for (uint32_t i = 0; i < loops; ++i) {
    add(0x0000008000000080ull, 0x0000008000000080ull);
    add(0x3F0000003F000000ull, 0x3F800000ull);
    add(0x0000100000001000ull | i, 0x12345678ull);
  }
  while (bytes.size() < kDataBytes) add(0, 0);
  for (auto _ : state) {
    gm3::work_share_open();  // each pass has a frame's share of work
    gm3::gif_path_transfer(3, bytes.data(), 1 + 3 * loops);
    gm3::gif_path_state(3).active = 0;
  }
  benchmark::DoNotOptimize(g_count);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 16 * (1 + 3 * loops));
  gm3::gif_set_output(nullptr);
}

BENCHMARK(BM_Memcpy16K);
BENCHMARK(BM_UnpackV4_32);
BENCHMARK(BM_UnpackV3_16);
BENCHMARK(BM_GifPacked);

}  // namespace

// Ratios against the memcpy baseline, printed after the table.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  struct Collect : benchmark::ConsoleReporter {
    std::vector<std::pair<std::string, double>> rates;
    void ReportRuns(const std::vector<Run>& runs) override {
      ConsoleReporter::ReportRuns(runs);
      for (const Run& r : runs) {
        const auto it = r.counters.find("bytes_per_second");
        if (it != r.counters.end()) rates.emplace_back(r.benchmark_name(), it->second.value);
      }
    }
  } reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  double base = 0;
  for (const auto& [name, rate] : reporter.rates)
    if (name.rfind("BM_Memcpy16K", 0) == 0) base = rate;
  if (base > 0) {
    for (const auto& [name, rate] : reporter.rates) std::printf("%-20s %.3f x memcpy\n", name.c_str(), rate / base);
  }
  benchmark::Shutdown();
  return 0;
}
