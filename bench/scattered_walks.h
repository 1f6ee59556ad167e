// What the walk benches share: records scattered over guest memory in a shuffled order (every
// step out of the cache), the host's caches emptied before each run, and the measure of one
// call in a fresh work share: the nanoseconds of one step and the units it took against the time
// (at or above 1 when the step's units are measured right).
#pragma once

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "runtime/core/ctx.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace gm3::bench {

// A vector of four floats into guest memory at `a`.
inline void put_vec(uint32_t a, float x, float y, float z, float w) {
  mem_write_f32(a, x);
  mem_write_f32(a + 4, y);
  mem_write_f32(a + 8, z);
  mem_write_f32(a + 12, w);
}

// The records' room: below the game's globals.
inline constexpr uint32_t kScatteredRecords = 0x00800000, kScatteredRecordsEnd = 0x01800000;

// n record addresses of `stride` bytes over the records' room, in a shuffled order.
inline std::vector<uint32_t> scattered(uint32_t n, uint32_t stride) {
  const uint32_t room = (kScatteredRecordsEnd - kScatteredRecords) / stride;
  std::vector<uint32_t> slots(room);
  std::iota(slots.begin(), slots.end(), 0u);
  std::mt19937 rng(12345);
  std::shuffle(slots.begin(), slots.end(), rng);
  std::vector<uint32_t> out(n);
  for (uint32_t i = 0; i < n; ++i) out[i] = kScatteredRecords + stride * slots[i];  // n <= room: each record once
  return out;
}

// Empties the host's caches of guest memory: a pass over a buffer larger than the last level.
inline void flush_caches() {
  static std::vector<uint8_t> junk(64u << 20);
  for (size_t i = 0; i < junk.size(); i += 64) junk[i] = static_cast<uint8_t>(junk[i] + 1);
  benchmark::DoNotOptimize(junk.data());
}

// Runs call on a fresh context (its stack at `stack`) in a fresh share, the caches emptied
// first, and reports the time of one of its `steps`, the units taken a nanosecond and a call's
// milliseconds (the iteration's time is the call's, for benches of manual time).
template <typename Call>
void measure_walk(benchmark::State& state, uint64_t steps, uint32_t stack, Call call) {
  Ctx ctx;
  double seconds = 0;
  uint64_t units = 0;
  for (auto _ : state) {
    state.PauseTiming();
    flush_caches();
    ctx.clear();
    ctx.set_sp(stack);
    state.ResumeTiming();
    work_share_open(kWorkShareUnits);
    const auto t0 = std::chrono::steady_clock::now();
    call(&ctx);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    seconds += s;
    units += kWorkShareUnits - work_share_left();
    state.SetIterationTime(s);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["ns_a_step"] = seconds * 1e9 / (static_cast<double>(steps) * runs);
  state.counters["units_per_ns"] = static_cast<double>(units) / (seconds * 1e9);
  state.counters["ms_a_call"] = seconds * 1e3 / runs;
}

}  // namespace gm3::bench
