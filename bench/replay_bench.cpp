// Replay speed of the shipped demo recording (frames per second, one worker and eight), and
// the cost of a 640 x 448 PNG frame dump against writing the same raw bytes to the same disk.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/display.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/gs_record.h"
#include "runtime/graphics/png_writer.h"
#include "runtime/graphics/raster.h"

namespace {

using namespace gm3;
namespace fs = std::filesystem;

const std::string& scratch_dir() {
  static const std::string dir = [] {
    const fs::path p = fs::temp_directory_path() / "gm3_replay_bench";
    fs::create_directories(p);
    return p.string();
  }();
  return dir;
}

void BM_ReplayDemo(benchmark::State& state) {
  guest_memory_init();
  gs_reset_for_tests();
  display_reset_for_tests();
  const std::string log = scratch_dir() + "/log.txt";
  log_set_file_for_tests(log.c_str());
  raster_set_workers_for_tests(static_cast<int>(state.range(0)));
  const std::string demo = std::string(GM3_SOURCE_DIR) + "/tests/data/demo.gsrec";
  const std::string out = scratch_dir() + "/hashes.txt";
  int64_t frames = 0;
  for (auto _ : state) {
    gm3::work_share_open();  // each pass has a frame's share of work
    if (run_gs_replay(demo, out) != 0) {
      state.SkipWithError("the demo recording does not open");
      break;
    }
    frames += 4;
  }
  raster_set_workers_for_tests(0);
  log_set_file_for_tests("gm3_log.txt");
  state.counters["frames/s"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReplayDemo)->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond)->UseRealTime();

// A frame dump (PNG) and the raw pixels written to the same folder; the counter is the
// PNG's time over the raw write's.
void BM_PngAgainstRawWrite(benchmark::State& state) {
  constexpr uint32_t kW = 640, kH = 448;
  std::vector<uint32_t> px(kW * kH);
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint32_t>(i * 2654435761u) | 0xFF000000u;
  const std::string png = scratch_dir() + "/frame.png", raw = scratch_dir() + "/frame.raw";
  double png_s = 0, raw_s = 0;
  using Clock = std::chrono::steady_clock;
  for (auto _ : state) {
    gm3::work_share_open();  // each pass has a frame's share of work
    const auto t0 = Clock::now();
    write_png(png, px.data(), kW, kH);
    const auto t1 = Clock::now();
    if (std::FILE* f = std::fopen(raw.c_str(), "wb")) {
      std::fwrite(px.data(), 4, px.size(), f);
      std::fclose(f);
    }
    const auto t2 = Clock::now();
    png_s += std::chrono::duration<double>(t1 - t0).count();
    raw_s += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count());
  }
  state.counters["png/raw"] = raw_s > 0 ? png_s / raw_s : 0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kW * kH * 3);
}
BENCHMARK(BM_PngAgainstRawWrite)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
