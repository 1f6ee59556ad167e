// Sequential reading of a disc file through the CD replacement, against fread of the same
// bytes from the same image in the same chunks, as a ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "runtime/core/ctx.h"
#include "runtime/core/disc.h"
#include "runtime/core/hle.h"
#include "runtime/core/memory.h"
#include "tests/support/iso_builder.h"

namespace {

constexpr uint32_t kFileBytes = 16u << 20;
constexpr uint32_t kChunkSectors = 32;  // 64 KB per read, as a streaming loader reads
constexpr uint32_t kFileLsn = 20;
constexpr uint32_t kGuestBuffer = 0x00400000;

std::string make_image() {
  gm3::test::IsoBuilder iso;
  iso.set_root(18, 2048);
  iso.directory(18, 18, {gm3::test::IsoBuilder::record(kFileLsn, kFileBytes, false, "BIG.BIN;1")});
  std::string data(kFileBytes, '\0');
  std::mt19937 rng(1);
  for (char& c : data) c = static_cast<char>(rng());
  iso.put_bytes(kFileLsn, 0, data);
  const std::string path = (std::filesystem::temp_directory_path() / "gm3_disc_bench.iso").string();
  iso.save(path);
  return path;
}

using Clock = std::chrono::steady_clock;

void BM_CdReadAgainstFread(benchmark::State& state) {
  const std::string path = make_image();
  gm3::guest_memory_init();
  if (!gm3::disc_open(path)) {
    state.SkipWithError("cannot open the image");
    return;
  }
  FILE* f = std::fopen(path.c_str(), "rb");
  std::vector<uint8_t> host(kChunkSectors * gm3::kDiscSectorBytes);
  gm3::Ctx ctx;
  ctx.clear();
  double cd_seconds = 0, fread_seconds = 0;
  const uint32_t sectors = kFileBytes / gm3::kDiscSectorBytes;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (uint32_t s = 0; s < sectors; s += kChunkSectors) {
      ctx.set_a0(kFileLsn + s);
      ctx.set_a1(kChunkSectors);
      ctx.set_a2(kGuestBuffer);
      gm3::hle_sceCdRead(&ctx);
    }
    const auto t1 = Clock::now();
    std::fseek(f, static_cast<long>(kFileLsn * gm3::kDiscSectorBytes), SEEK_SET);
    for (uint32_t s = 0; s < sectors; s += kChunkSectors) {
      benchmark::DoNotOptimize(std::fread(host.data(), 1, host.size(), f));
    }
    const auto t2 = Clock::now();
    const double cd = std::chrono::duration<double>(t1 - t0).count();
    cd_seconds += cd;
    fread_seconds += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(cd);
  }
  std::fclose(f);
  gm3::disc_close();
  std::filesystem::remove(path);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kFileBytes);
  state.counters["ratio_to_fread"] = fread_seconds > 0 ? cd_seconds / fread_seconds : 0;
}
BENCHMARK(BM_CdReadAgainstFread)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
