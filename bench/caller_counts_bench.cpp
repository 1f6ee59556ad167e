// The copies, fills, compares and runs whose length is the caller's count, each over the largest
// it can be given (the rest of guest memory, or the longest run the code allows), the caches
// emptied first: the nanoseconds of one step (a byte, a copied unit, an element) and the units
// the work share took against the time (at or above 1 when the step's units are measured right).
// The console write sends its bytes down a pipe that a thread of the bench drains, as a program
// whose output is read by another does.
#include <benchmark/benchmark.h>

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>

#include "bench/scattered_walks.h"
#include "game/functions.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/hle.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace {

namespace g = gm3::game;
using gm3::bench::measure_walk;

constexpr uint32_t kStack = 0x000F0000;
constexpr uint32_t kFrom = 0x00100000;                   // the start of the large ranges
constexpr uint32_t kHalf = (gm3::kGuestRamBytes - kFrom) / 2;  // half of the memory after it, 15.5 MB
constexpr uint32_t kWeights = 0x000E0000;

void fresh_memory() {
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  std::mt19937 rng(7);
  auto* p = gm3::guest_fast_ptr(kFrom);
  for (uint32_t i = 0; i < gm3::kGuestRamBytes - kFrom; i += 4) {
    const uint32_t w = rng();
    std::memcpy(p + i, &w, 4);
  }
}

// range 0: memset from kFrom to the end of memory; 1: memcpy of half of it to the other half;
// 2: memmove of the same bytes 16 bytes up (overlapping, copied from the top down); 3: memcmp of
// the two halves, equal but for their last bytes. A step is a byte.
void BM_LibcMemory(benchmark::State& state) {
  fresh_memory();
  const int64_t which = state.range(0);
  if (which == 3) {
    std::memcpy(gm3::guest_fast_ptr(kFrom + kHalf), gm3::guest_fast_ptr(kFrom), kHalf - 1);
    gm3::mem_write8(kFrom + kHalf - 1, 1);
    gm3::mem_write8(kFrom + 2 * kHalf - 1, 2);
  }
  const uint64_t steps = which == 0 ? gm3::kGuestRamBytes - kFrom : kHalf;
  measure_walk(state, steps, kStack, [which](gm3::Ctx* ctx) {
    switch (which) {
      case 0: gm3::call_game_args(ctx, g::memset, kFrom, 0x5A, 0xFFFFFFFFu); break;
      case 1: gm3::call_game_args(ctx, g::memcpy, kFrom + kHalf, kFrom, kHalf); break;
      case 2: gm3::call_game_args(ctx, g::memmove, kFrom + 16, kFrom, kHalf); break;
      default: gm3::call_game_args(ctx, g::memcmp, kFrom, kFrom + kHalf, kHalf); break;
    }
    benchmark::DoNotOptimize(ctx->gpr[gm3::kV0].ud[0]);
  });
}
BENCHMARK(BM_LibcMemory)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond);

// gaMemCopy32 (range 0), gaMemCopy64 (1), gaMemCopy128 (2) of half of the memory after kFrom to
// the other half, upwards (arg 0) or, the destination above the source, downwards (arg 1); a
// step is a copied unit.
void BM_GaBlockCopy(benchmark::State& state) {
  fresh_memory();
  const int64_t width = state.range(0);
  const bool down = state.range(1) != 0;
  const uint32_t unit = 4u << width;
  const uint32_t count = kHalf / unit;
  const gm3::GuestFn fn = width == 0 ? g::gaMemCopy32 : width == 1 ? g::gaMemCopy64 : g::gaMemCopy128;
  const uint32_t low = kFrom, high = kFrom + count * unit;
  measure_walk(state, count, kStack, [=](gm3::Ctx* ctx) {
    gm3::call_game_args(ctx, fn, down ? high : low, down ? low : high, count);
  });
}
BENCHMARK(BM_GaBlockCopy)->ArgsProduct({{0, 1, 2}, {0, 1}})->UseManualTime()->Unit(benchmark::kMillisecond);

// gaMemFill8 from one byte past kFrom (its head, pairs and tail) to the end of memory; a step is a
// byte.
void BM_GaMemFill8(benchmark::State& state) {
  fresh_memory();
  const uint32_t bytes = gm3::kGuestRamBytes - kFrom - 1;
  measure_walk(state, bytes, kStack, [=](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::gaMemFill8, kFrom + 1, 0x33, bytes); });
}
BENCHMARK(BM_GaMemFill8)->UseManualTime()->Unit(benchmark::kMillisecond);

// asMemCopy128c (range 0) and asMemCopy128c_nw (1, no quadword holding the marker: each copied)
// of half of the memory after kFrom to the other half; a step is a quadword.
void BM_AnimQuadwordCopy(benchmark::State& state) {
  fresh_memory();
  const bool nw = state.range(0) != 0;
  const uint32_t count = kHalf / 16;
  measure_walk(state, count, kStack, [=](gm3::Ctx* ctx) {
    ctx->set_f(12, -12345.0f);
    gm3::call_game_args(ctx, nw ? g::asMemCopy128c_nw : g::asMemCopy128c, kFrom + 16 * count, kFrom, count);
  });
}
BENCHMARK(BM_AnimQuadwordCopy)->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same copies (range 0: asMemCopy128c, 1: asMemCopy128c_nw) from a source a wrong pointer puts
// off plain memory, each quadword read through the slow paths, into the memory after kFrom
// (range 1): 0, unmapped space, as many quadwords as the destination holds; 1, the EE registers
// and on (the registers' image with the timers and the VIFs' registers, then unmapped space, the
// VU memory windows and the GS's registers) as many; 2, the EE registers' image alone; 3, the VU
// memory windows alone. A step is a quadword.
void BM_AnimQuadwordCopyOffPlainMemory(benchmark::State& state) {
  fresh_memory();
  const bool nw = state.range(0) != 0;
  struct Source {
    uint32_t from, quadwords;
  };
  constexpr uint32_t kRoom = (gm3::kGuestRamBytes - kFrom) / 16;
  constexpr Source kSources[] = {{0x40000000, kRoom}, {0x10000000, kRoom}, {0x10000000, 0x1000}, {0x11000000, 0x1000}};
  const Source s = kSources[state.range(1)];
  measure_walk(state, s.quadwords, kStack, [=](gm3::Ctx* ctx) {
    ctx->set_f(12, -12345.0f);
    gm3::call_game_args(ctx, nw ? g::asMemCopy128c_nw : g::asMemCopy128c, kFrom, s.from, s.quadwords);
  });
}
BENCHMARK(BM_AnimQuadwordCopyOffPlainMemory)
    ->ArgsProduct({{0, 1}, {0, 1, 2, 3}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// gaContApplyMatrix over the most vectors a half of the memory after kFrom holds, a general
// matrix; a step is a vector.
void BM_GaContApplyMatrix(benchmark::State& state) {
  fresh_memory();
  const uint32_t count = kHalf / 16;
  for (uint32_t i = 0; i < 16; ++i) gm3::mem_write_f32(kWeights + 4 * i, 0.5f + static_cast<float>(i));
  for (uint32_t i = 0; i < 4 * count; ++i) gm3::mem_write_f32(kFrom + 4 * i, static_cast<float>(i % 977) - 400.0f);
  measure_walk(state, count, kStack, [=](gm3::Ctx* ctx) {
    gm3::call_game_args(ctx, g::gaContApplyMatrix, kFrom + 16 * count, kWeights, kFrom, count);
  });
}
BENCHMARK(BM_GaContApplyMatrix)->UseManualTime()->Unit(benchmark::kMillisecond);

// The packed key runs over the half the longest run they take (2^19 elements, three arrays of quadwords filling most of memory), each array apart, keys
// that differ (so every element is interpolated) and no element marked; a step is an element.
struct Run {
  gm3::GuestFn fn;
  uint32_t out_stride, a_stride, b_stride;
  bool interpolates;  // (out, a, b, weights, t0 = count, t1 = n); else (out, zip, count, n)
};
const Run kRuns[] = {
    {g::asContInterpolateZipNormal_XYZ, 6, 6, 6, true},
    {g::asContInterpolateGA_VECTORZipNormal_XYZ0, 16, 16, 6, true},
    {g::asContInterpolateZipTrans_XYZ, 6, 6, 6, true},
    {g::asContInterpolateGA_VECTORZipTrans_XYZ1, 16, 16, 6, true},
    {g::asContInterpolateGA_VECTORZipTrans_XYZ1_nw, 16, 16, 6, true},
    {g::asContInterpolateVector, 16, 16, 16, true},
    {g::asContInterpolateVector_nw, 16, 16, 16, true},
    {g::asContZipTrans2Trans_XYZ1, 16, 6, 0, false},
    {g::asContZipTrans2Trans_XYZ1_nw, 16, 6, 0, false},
    {g::asContZipNormal2Normal_XYZ0, 16, 6, 0, false},
};
constexpr uint32_t kRunElements = 1u << 19;

void BM_PackedKeyRun(benchmark::State& state) {
  fresh_memory();
  const Run& r = kRuns[state.range(0)];
  const uint32_t a = kFrom, b = a + r.a_stride * kRunElements, out = b + 16 * kRunElements;
  gm3::mem_write_f32(kWeights, 0.25f);
  gm3::mem_write_f32(kWeights + 4, 0.75f);
  // Keys of small values (no NaNs from the random words): A and B differ everywhere.
  std::mt19937 rng(3);
  std::uniform_real_distribution<float> v(-100.0f, 100.0f);
  for (uint32_t i = 0; i < 16 * kRunElements / 4; ++i) {
    if (r.a_stride == 16) gm3::mem_write_f32(a + 4 * i, v(rng));
    if (r.b_stride == 16) gm3::mem_write_f32(b + 4 * i, v(rng));
  }
  measure_walk(state, kRunElements, kStack, [&](gm3::Ctx* ctx) {
    ctx->set_f(12, -12345.0f);
    if (r.interpolates) {
      gm3::call_game_args(ctx, r.fn, out, a, b, kWeights, kRunElements, 8, 0x7FFF);
    } else {
      gm3::call_game_args(ctx, r.fn, out, a, kRunElements, 8, 0x7FFF);
    }
  });
}
BENCHMARK(BM_PackedKeyRun)->DenseRange(0, 9)->UseManualTime()->Unit(benchmark::kMillisecond);

// The start-up library's copies and search: range 0 kCopy of half of the memory after kFrom to
// the other half (a step a byte), 1 the word copy (kCopy_01823698, a step a word), 2 the word
// search kFindAddress for a word absent from it to its end (a step a word), 3 memclr of it (a
// step a byte); through the slow paths, the VU memory windows at 11000000 (64 KiB): 4 kCopy of
// them to themselves 16 KiB on, 5 the word copy the same, 6 the search of them.
void BM_StartupCopies(benchmark::State& state) {
  fresh_memory();
  const int64_t which = state.range(0);
  constexpr uint32_t kWindow = 0x11000000, kWindowHalf = 0x8000;
  const uint64_t steps = which == 0   ? kHalf
                         : which == 1 ? kHalf / 4
                         : which == 2 ? (gm3::kGuestRamBytes - kFrom) / 4
                         : which == 3 ? gm3::kGuestRamBytes - kFrom
                         : which == 4 ? kWindowHalf
                                      : kWindowHalf / 4;
  if (which == 2)
    for (uint32_t a = kFrom; a < gm3::kGuestRamBytes; a += 4)
      if (gm3::mem_read32(a) == 0x5A5A5A5Au) gm3::mem_write32(a, 0);
  measure_walk(state, steps, kStack, [which](gm3::Ctx* ctx) {
    switch (which) {
      case 0: gm3::call_game_args(ctx, g::kCopy, kFrom + kHalf, kFrom, kHalf); break;
      case 1: gm3::call_game_args(ctx, g::kCopy_01823698, kFrom + kHalf, kFrom, kHalf); break;
      case 2: gm3::call_game_args(ctx, g::kFindAddress, kFrom, gm3::kGuestRamBytes, 0x5A5A5A5Au); break;
      case 3: gm3::call_game_args(ctx, g::memclr, kFrom, gm3::kGuestRamBytes - kFrom); break;
      case 4: gm3::call_game_args(ctx, g::kCopy, kWindow + kWindowHalf, kWindow, kWindowHalf); break;
      case 5: gm3::call_game_args(ctx, g::kCopy_01823698, kWindow + kWindowHalf, kWindow, kWindowHalf); break;
      default: gm3::call_game_args(ctx, g::kFindAddress, kWindow, kWindow + 2 * kWindowHalf, 0x5A5A5A5Au); break;
    }
  });
}
BENCHMARK(BM_StartupCopies)->DenseRange(0, 6)->UseManualTime()->Unit(benchmark::kMillisecond);

int make_pipe(int fds[2]) {
#ifdef _WIN32
  return _pipe(fds, 1 << 16, _O_BINARY);
#else
  return pipe(fds);
#endif
}

// sceWrite to the console of the memory after kFrom to its end, the console a pipe that a thread
// drains; a step is a byte.
void BM_ConsoleWrite(benchmark::State& state) {
  fresh_memory();
  std::fflush(stdout);
  const int saved = dup(1);
  int fds[2];
  if (make_pipe(fds) != 0) return state.SkipWithError("no pipe");
  dup2(fds[1], 1);
  close(fds[1]);
  std::thread drain([fd = fds[0]] {
    static char buf[1 << 16];
    while (read(fd, buf, sizeof buf) > 0) {
    }
  });
  const uint32_t bytes = gm3::kGuestRamBytes - kFrom;
  measure_walk(state, bytes, kStack, [=](gm3::Ctx* ctx) {
    ctx->set_a0(1);
    ctx->set_a1(kFrom);
    ctx->set_a2(bytes);
    gm3::hle_sceWrite(ctx);
  });
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  drain.join();
  close(fds[0]);
}
BENCHMARK(BM_ConsoleWrite)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
