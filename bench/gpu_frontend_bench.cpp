// The GPU front end over a frame of 10,000 triangles: conversion, environment and palette
// lookups, page bookkeeping, binning, the batch flushes and the end of the frame. Reported as
// nanoseconds per triangle, as a ratio to copying the frame's finished records (the least any
// front end writes), and as heap allocations per frame once the lists are warm.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "runtime/gpu/renderer.h"
#include "runtime/graphics/display.h"

namespace {

std::atomic<uint64_t> g_allocations{0};

}  // namespace

// Every allocation of the program is counted. (GCC takes the free() of a pointer from this
// operator new for a mismatch.)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t n) {
  ++g_allocations;
  if (void* p = std::malloc(n ? n : 1)) return p;
  throw std::bad_alloc();
}
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace {

using namespace gm3;

constexpr int kTriangles = 10000;

struct Scene {
  std::vector<GsVertex> vertices;  // three per triangle
  std::vector<GpuEnv> envs;        // one per triangle
  uint32_t clut[256];
};

GsVertex vertex(float x, float y, uint32_t k) {
  GsVertex v{};
  v.x = x;
  v.y = y;
  v.z = 1000 + k;
  v.r = k & 255;
  v.g = (k * 3) & 255;
  v.b = (k * 7) & 255;
  v.a = 0x80;
  v.u = x * 0.5f;
  v.v = y * 0.5f;
  v.q = 1.0f;
  return v;
}

Scene make_scene() {
  Scene s;
  for (uint32_t i = 0; i < 256; ++i) s.clut[i] = i * 0x01010101u;
  GpuEnv plain{};
  plain.fbw = 10;
  plain.zbp = 150 * 32;
  plain.zpsm = 0x31;
  plain.flags = EF_ZTE | EF_IIP;
  plain.ztst = 2;
  GpuEnv textured = plain;
  textured.flags |= EF_TEX | EF_FST | EF_TCC;
  textured.tbp = 300 * 32;
  textured.tbw = 4;
  textured.tpsm = kPsmT8;
  textured.tw = 8;
  textured.th = 8;
  // Every 1,000th triangle samples the frame it draws into: a hazard and a flush.
  GpuEnv feedback = textured;
  feedback.tbp = 0;
  feedback.tpsm = kPsmCt32;
  for (int k = 0; k < kTriangles; ++k) {
    const float x = static_cast<float>((k * 37) % 600), y = static_cast<float>((k * 53) % 420);
    const float size = 6.0f + static_cast<float>(k % 5) * 5.0f;
    s.vertices.push_back(vertex(x + 0.25f, y + 0.5f, k));
    s.vertices.push_back(vertex(x + size, y + 1.0f, k + 1));
    s.vertices.push_back(vertex(x + 2.0f, y + size, k + 2));
    s.envs.push_back(k % 1000 == 999 ? feedback : (k & 1) ? textured : plain);
  }
  return s;
}

void queue_frame(const Scene& s) {
  for (int k = 0; k < kTriangles; ++k)
    gpu_queue_primitive(s.envs[k], s.clut, 42, 3, &s.vertices[static_cast<size_t>(k) * 3], 0, 0, 639, 447);
  DisplayDesc d{};
  d.fbw = 10;
  d.width = 640;
  d.height = 448;
  gpu_present_frame(d, nullptr);  // no backend: the frame is flushed and emptied
}

void BM_GpuQueuePrimitive(benchmark::State& state) {
  renderer_reset_for_tests();
  const Scene s = make_scene();
  queue_frame(s);  // warm: every list reaches its size
  const uint64_t before = g_allocations.load();
  for (auto _ : state) queue_frame(s);
  const double frames = static_cast<double>(state.iterations());
  state.counters["allocs_per_frame"] = static_cast<double>(g_allocations.load() - before) / frames;
  state.counters["ns_per_triangle"] =
      benchmark::Counter(frames * kTriangles, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTriangles);
}
BENCHMARK(BM_GpuQueuePrimitive)->Unit(benchmark::kMicrosecond);

// The baseline: copying 10,000 finished triangle records and their environments.
void BM_GpuRecordCopyBaseline(benchmark::State& state) {
  std::vector<GpuPrim> prims(kTriangles), out(kTriangles);
  std::vector<GpuEnv> envs(kTriangles), envs_out(kTriangles);
  for (auto _ : state) {
    std::memcpy(out.data(), prims.data(), prims.size() * sizeof(GpuPrim));
    std::memcpy(envs_out.data(), envs.data(), envs.size() * sizeof(GpuEnv));
    benchmark::ClobberMemory();
  }
  state.counters["ns_per_triangle"] = benchmark::Counter(static_cast<double>(state.iterations()) * kTriangles,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kTriangles);
}
BENCHMARK(BM_GpuRecordCopyBaseline)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
