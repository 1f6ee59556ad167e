// A heavy frame of the recompiled game itself: main's frame, in its fixed order, over the
// busy scene of tests/support/heavy_frame_scene.h with the GS rasteriser off. The scene fills
// up over its first hundred or so frames (about 24,000 guest calls a frame at first, 33,000 once
// everyone is about), so the frames are warmed up until the calls a frame have settled, and
// then a fixed number of frames is timed: the figures compare from run to run. Reported:
// frame_us (median wall time of one frame's game code on this core), frame_share_pct (that
// time against the console's 16,683 us frame), calls_per_frame (calls through the seam),
// gs_bytes_per_frame (the GIF output, counted and not hashed in the timed frames),
// guest_accesses_per_frame (loads and stores through the guest-memory helpers; only in a
// build configured with GM3_COUNT_GUEST_ACCESSES=ON), units_per_frame and max_units_per_frame
// (what the frames took from their work shares: the mean and the dearest of the timed frames),
// warm_up_frames (the frames run before the timed ones), and the callees the frame passed over.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "runtime/core/call_seam.h"
#include "runtime/core/ctx.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/raster.h"
#include "tests/support/heavy_frame_scene.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr double kConsoleFrameUs = 16683.0;
// The start-up's six frames without drawing and two that draw, as the determinism test runs.
constexpr int kStartUpFrames = 8;
// The warm-up goes on in windows of frames until a window's calls a frame lie within 1 % of the
// window's before (at most kMaxWarmUpFrames frames in all).
constexpr int kWindowFrames = 10;
constexpr double kSteadyShare = 0.01;
constexpr int kMaxWarmUpFrames = 600;
// The frames timed, always this many.
constexpr int kTimedFrames = 200;

// Runs frames until the calls a frame have settled; the frames run, or -1 when main returned.
int warm_up_until_steady(gm3::Ctx* ctx, int frames_run) {
  double before = -1.0;
  while (frames_run < kMaxWarmUpFrames) {
    const uint64_t calls0 = gm3::seam_calls_counted();
    for (int f = 0; f < kWindowFrames; ++f, ++frames_run)
      if (!gm3::test::heavy_frame_run(ctx)) return -1;
    const double per_frame = static_cast<double>(gm3::seam_calls_counted() - calls0) / kWindowFrames;
    if (before > 0 && per_frame >= before * (1.0 - kSteadyShare) && per_frame <= before * (1.0 + kSteadyShare)) break;
    before = per_frame;
  }
  return frames_run;
}

// Argument 1: the GS draws every frame from set-up on (the software rasteriser on this thread),
// its work in the frame's figures; prims_per_frame counts what it drew, and a measuring build
// adds gs_accesses_per_frame (the GS's local-memory accesses).
void BM_HeavyGameFrame(benchmark::State& state) {
  const bool gs_drawn = state.range(0) != 0;
  gm3::Ctx ctx;
  gm3::test::heavy_frame_set_up(&ctx);
  if (gs_drawn) {
    gm3::raster_set_workers_for_tests(0);
    gm3::test::heavy_frame_draw_gs();
  }
  for (int f = 0; f < kStartUpFrames; ++f) gm3::test::heavy_frame_run(&ctx);
  if (!gs_drawn) {
    // The determinism test's figures after the same frames.
    state.counters["memory_crc"] = static_cast<double>(gm3::test::heavy_frame_memory_crc());
    state.counters["gs_crc"] = static_cast<double>(gm3::test::heavy_frame_gs_crc());
    gm3::test::heavy_frame_hash_gs(false);
  }
  const int warm_up = warm_up_until_steady(&ctx, kStartUpFrames);
  if (warm_up < 0) {
    state.SkipWithError("main returned during the warm-up");
    gm3::test::heavy_frame_tear_down();
    return;
  }
  state.counters["warm_up_frames"] = warm_up;
  const uint64_t gs_bytes0 = gm3::test::heavy_frame_gs_bytes();
  std::vector<double> frame_us;
  uint64_t units = 0, max_units = 0;
  const uint64_t calls0 = gm3::seam_calls_counted();
  const uint64_t accesses0 = gm3::guest_access_count();
  const uint64_t gs_accesses0 = gm3::gs_local_access_count();
  const uint64_t prims0 = gm3::gs_state().prims_drawn;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    const bool go_on = gm3::test::heavy_frame_run(&ctx);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    const uint64_t taken = gm3::kWorkShareUnits - gm3::work_share_left();
    units += taken;
    max_units = std::max(max_units, taken);
    if (!go_on) {
      state.SkipWithError("main returned");
      break;
    }
    frame_us.push_back(s * 1e6);
    state.SetIterationTime(s);
  }
  const double frames = frame_us.empty() ? 1.0 : static_cast<double>(frame_us.size());
  const double calls = static_cast<double>(gm3::seam_calls_counted() - calls0) / frames;
  const double accesses = static_cast<double>(gm3::guest_access_count() - accesses0) / frames;
  const double gs_bytes = static_cast<double>(gm3::test::heavy_frame_gs_bytes() - gs_bytes0) / frames;
  const double gs_accesses = static_cast<double>(gm3::gs_local_access_count() - gs_accesses0) / frames;
  const double prims = static_cast<double>(gm3::gs_state().prims_drawn - prims0) / frames;
  std::string skipped;
  for (const std::string& name : gm3::test::heavy_frame_skipped()) skipped += (skipped.empty() ? "" : ",") + name;
  gm3::test::heavy_frame_tear_down();
  double median = 0;
  if (!frame_us.empty()) {
    std::nth_element(frame_us.begin(), frame_us.begin() + static_cast<long long>(frame_us.size() / 2), frame_us.end());
    median = frame_us[frame_us.size() / 2];
  }
  state.counters["frame_us"] = median;
  state.counters["frame_share_pct"] = 100.0 * median / kConsoleFrameUs;
  state.counters["calls_per_frame"] = calls;
  state.counters["units_per_frame"] = static_cast<double>(units) / frames;
  state.counters["max_units_per_frame"] = static_cast<double>(max_units);
  // Only a measuring build counts (GM3_COUNT_GUEST_ACCESSES); its frame_us includes the count.
  if constexpr (gm3::kCountGuestAccesses) state.counters["guest_accesses_per_frame"] = accesses;
  if (gs_drawn) {
    state.counters["prims_per_frame"] = prims;
    if constexpr (gm3::kCountGuestAccesses) state.counters["gs_accesses_per_frame"] = gs_accesses;
  } else {
    state.counters["gs_bytes_per_frame"] = gs_bytes;
  }
  state.SetLabel("passed over: " + (skipped.empty() ? std::string("none") : skipped));
}
BENCHMARK(BM_HeavyGameFrame)->Arg(0)->Arg(1)->UseManualTime()->Iterations(kTimedFrames)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
