// The game's memcpy and strlen on 4 KB of guest memory, against the host's memcpy and strlen
// of the same bytes: the ratio is the cost of going through guest memory and the call. And the
// game's own byte walks over a text (a name hashed, a name's case changed in place) over their
// dearest shape, a text with no terminator that runs to the end of guest memory, the caches
// emptied first: the nanoseconds of one byte and the units the work share took against the time.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>

#include "bench/scattered_walks.h"
#include "game/functions.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"

namespace {

constexpr uint32_t kBytes = 4096;
constexpr uint32_t kSrc = 0x00100001;  // unaligned, as game texts often are
constexpr uint32_t kDst = 0x00200803;
constexpr int kRounds = 256;

using Clock = std::chrono::steady_clock;

double seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The host library's own routines, called as such (a copy of constant size between known
// addresses would otherwise be inlined as a different copy loop).
void* (*volatile host_memcpy)(void*, const void*, size_t) = &std::memcpy;
size_t (*volatile host_strlen)(const char*) = &std::strlen;

void BM_GuestMemcpy4K(benchmark::State& state) {
  gm3::guest_memory_init();
  for (uint32_t i = 0; i < kBytes; ++i) gm3::mem_write8(kSrc + i, static_cast<uint8_t>(i * 13 + 1));
  gm3::Ctx ctx;
  ctx.clear();
  char* host_src = reinterpret_cast<char*>(gm3::guest_fast_ptr(kSrc));
  char* host_dst = reinterpret_cast<char*>(gm3::guest_fast_ptr(kDst));
  double guest_s = 0, host_s = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int r = 0; r < kRounds; ++r) {
      ctx.set_a0(kDst);
      ctx.set_a1(kSrc);
      ctx.set_a2(kBytes);
      gm3::call_game(&ctx, gm3::game::memcpy);
      benchmark::ClobberMemory();
    }
    const auto t1 = Clock::now();
    for (int r = 0; r < kRounds; ++r) {
      host_memcpy(host_dst, host_src, kBytes);
      benchmark::ClobberMemory();
    }
    const auto t2 = Clock::now();
    guest_s += seconds(t0, t1);
    host_s += seconds(t1, t2);
    state.SetIterationTime(seconds(t0, t1));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kRounds * kBytes);
  state.counters["ratio_to_host_memcpy"] = host_s > 0 ? guest_s / host_s : 0;
}
BENCHMARK(BM_GuestMemcpy4K)->UseManualTime();

void BM_GuestStrlen4K(benchmark::State& state) {
  gm3::guest_memory_init();
  for (uint32_t i = 0; i < kBytes; ++i) gm3::mem_write8(kSrc + i, static_cast<uint8_t>('a' + i % 26));
  gm3::mem_write8(kSrc + kBytes, 0);
  gm3::Ctx ctx;
  ctx.clear();
  const char* host_text = reinterpret_cast<const char*>(gm3::guest_fast_ptr(kSrc));
  double guest_s = 0, host_s = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int r = 0; r < kRounds; ++r) {
      ctx.set_a0(kSrc);
      gm3::call_game(&ctx, gm3::game::strlen);
      benchmark::DoNotOptimize(ctx.gpr[gm3::kV0].ud[0]);
    }
    const auto t1 = Clock::now();
    for (int r = 0; r < kRounds; ++r) {
      benchmark::DoNotOptimize(host_text);
      benchmark::DoNotOptimize(host_strlen(host_text));
    }
    const auto t2 = Clock::now();
    guest_s += seconds(t0, t1);
    host_s += seconds(t1, t2);
    state.SetIterationTime(seconds(t0, t1));
  }
  state.SetBytesProcessed(int64_t(state.iterations()) * kRounds * kBytes);
  state.counters["ratio_to_host_strlen"] = host_s > 0 ? guest_s / host_s : 0;
}
BENCHMARK(BM_GuestStrlen4K)->UseManualTime();

// A text of lower-case letters from kText to the end of guest memory, no 0 byte in it.
constexpr uint32_t kText = 0x00100000, kTextStack = 0x000F0000, kScanFormat = 0x000E0000;
void fill_unterminated_text() {
  gm3::guest_memory_init();
  std::memset(gm3::guest_fast_ptr(kText), 'a', gm3::kGuestRamBytes - kText);
}

// range 0: ahGetHash; 1: the case change, upper-casing and lower-casing by turns so that every
// run writes every byte.
void BM_TextWalkUnterminated(benchmark::State& state) {
  fill_unterminated_text();
  bool upper = true;
  const bool hash = state.range(0) == 0;
  gm3::bench::measure_walk(state, gm3::kGuestRamBytes - kText, kTextStack, [&](gm3::Ctx* ctx) {
    ctx->set_a0(kText);
    if (hash) {
      gm3::call_game(ctx, gm3::game::ahGetHash);
    } else {
      gm3::call_game(ctx, upper ? gm3::game::UpperCase : gm3::game::LowerCase);
      upper = !upper;
    }
    benchmark::DoNotOptimize(ctx->gpr[gm3::kV0].ud[0]);
  });
}
BENCHMARK(BM_TextWalkUnterminated)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The C library's text walks over the same text: strlen (range 0), strcmp of the text with
// itself (1, both texts read to the end), strchr for a byte it does not hold (2) and strcpy of
// the text 16 bytes down (3: its scan and its copy); atoi (4), atoff (5) and sscanf's "%s" (6,
// each byte stored) of a text of digits.
void BM_LibcTextUnterminated(benchmark::State& state) {
  fill_unterminated_text();
  const int64_t which = state.range(0);
  if (which >= 4) std::memset(gm3::guest_fast_ptr(kText), '1', gm3::kGuestRamBytes - kText);
  std::memcpy(gm3::guest_fast_ptr(kScanFormat), "%s", 3);
  gm3::bench::measure_walk(state, gm3::kGuestRamBytes - kText, kTextStack, [&](gm3::Ctx* ctx) {
    ctx->set_a0(kText);
    ctx->set_a1(which == 2 ? 'z' : which == 3 ? kText + 16 : which == 6 ? kScanFormat : kText);
    ctx->set_a2(kText);
    gm3::call_game(ctx, which == 0   ? gm3::game::strlen
                        : which == 1 ? gm3::game::strcmp
                        : which == 2 ? gm3::game::strchr
                        : which == 3 ? gm3::game::strcpy
                        : which == 4 ? gm3::game::atoi
                        : which == 5 ? gm3::game::atoff
                                     : gm3::game::sscanf);
    benchmark::DoNotOptimize(ctx->gpr[gm3::kV0].ud[0]);
  });
}
BENCHMARK(BM_LibcTextUnterminated)->Arg(0)->Arg(1)->Arg(2)->Arg(3)->Arg(4)->Arg(5)->Arg(6)->UseManualTime()->Unit(benchmark::kMillisecond);

// strncpy of an empty text with the largest count: its zero fill from kText to the end of guest
// memory, the caches emptied first: ns_a_step is the cost of a byte filled.
void BM_StrncpyFillToMemoryEnd(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::mem_write8(kScanFormat, 0);
  const uint32_t bytes = gm3::kGuestRamBytes - kText;
  gm3::Ctx ctx;
  double seconds = 0;
  uint64_t units = 0;
  for (auto _ : state) {
    state.PauseTiming();
    gm3::bench::flush_caches();
    ctx.clear();
    ctx.set_sp(kTextStack);
    ctx.set_a0(kText);
    ctx.set_a1(kScanFormat);
    ctx.set_a2(0xFFFFFFFFu);
    state.ResumeTiming();
    gm3::work_share_open(gm3::kWorkShareUnits);
    const auto t0 = std::chrono::steady_clock::now();
    gm3::call_game(&ctx, gm3::game::strncpy);
    const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    seconds += s;
    units += gm3::kWorkShareUnits - gm3::work_share_left();
    state.SetIterationTime(s);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["ns_a_step"] = seconds * 1e9 / (static_cast<double>(bytes) * runs);
  state.counters["units_per_ns"] = static_cast<double>(units) / (seconds * 1e9);
  state.counters["ms_a_call"] = seconds * 1e3 / runs;
}
BENCHMARK(BM_StrncpyFillToMemoryEnd)->UseManualTime()->Unit(benchmark::kMillisecond);

// sprintf over the text with no terminator: as its format, every byte a plain character copied
// (range 0), and as the text of a "%s" (1); the output stored at the text's own start, cut at
// memory's end: ns_a_step is the cost of a byte of the format or the text, read and written.
void BM_FormatUnterminated(benchmark::State& state) {
  fill_unterminated_text();
  const bool as_text = state.range(0) == 1;
  std::memcpy(gm3::guest_fast_ptr(kScanFormat), "%s", 3);
  gm3::bench::measure_walk(state, gm3::kGuestRamBytes - kText, kTextStack, [&](gm3::Ctx* ctx) {
    ctx->set_a0(kText);
    ctx->set_a1(as_text ? kScanFormat : kText);
    ctx->set_a2(kText);
    gm3::call_game(ctx, gm3::game::sprintf);
    benchmark::DoNotOptimize(ctx->gpr[gm3::kV0].ud[0]);
  });
}
BENCHMARK(BM_FormatUnterminated)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A %g of the largest precision, whose digits are made twice (its e form, then its f form) and
// whose fraction's zeros are dropped again: 256 conversions "%.65535g" of one value each (0, 1.0:
// one character out; 1, the largest double: its 309 integer digits; 2, the least denormal, its e
// form only), the values in the registers and on the stack. ns_a_step is the cost of a digit of
// the 2 * 65535 a conversion takes for.
void BM_FormatDroppedDigits(benchmark::State& state) {
  gm3::guest_memory_init();
  constexpr uint32_t kConversions = 256, kOut = 0x00300000;
  const double values[] = {1.0, 1.7976931348623157e308, 4.9e-324};
  uint64_t bits;
  std::memcpy(&bits, &values[state.range(0)], 8);
  std::string format;
  for (uint32_t k = 0; k < kConversions; ++k) format += "%.65535g";
  std::memcpy(gm3::guest_fast_ptr(kText), format.c_str(), format.size() + 1);
  for (uint32_t k = 0; k < kConversions; ++k) gm3::mem_write64(kTextStack + 8 * k, bits);
  gm3::bench::measure_walk(state, uint64_t{kConversions} * 2 * 65535, kTextStack, [&](gm3::Ctx* ctx) {
    for (int r = gm3::kA2; r <= gm3::kT3; ++r) ctx->set_r64(r, bits);
    ctx->set_a0(kOut);
    ctx->set_a1(kText);
    gm3::call_game(ctx, gm3::game::sprintf);
    benchmark::DoNotOptimize(ctx->gpr[gm3::kV0].ud[0]);
  });
}
BENCHMARK(BM_FormatDroppedDigits)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond);

// The C library's blocks through the slow paths, byte by byte: 64 KiB (the slow paths' reach)
// from the VU memory windows at 11000000 (their micro and data memories), every byte nonzero:
// 0, memset of the window; 1, memcpy of the window to main memory; 2, memcmp of the window
// with a copy of it; 3, strlen of the window (no zero byte in its reach). ns_a_step is the cost
// of a byte.
void BM_LibcSlowRange(benchmark::State& state) {
  gm3::guest_memory_init();
  constexpr uint32_t kWindow = 0x11000000, kReach = 0x10000, kCopy = 0x00300000;
  const int shape = static_cast<int>(state.range(0));
  // Every shape leaves the bytes as they were (the fill writes what is there).
  for (uint32_t i = 0; i < kReach; ++i) gm3::mem_write8(kWindow + i, 0x5A);
  std::memset(gm3::guest_fast_ptr(kCopy), 0x5A, kReach);
  gm3::bench::measure_walk(state, kReach, kTextStack, [&](gm3::Ctx* ctx) {
    switch (shape) {
      case 0: gm3::call_game_args(ctx, gm3::game::memset, kWindow, 0x5A, kReach); break;
      case 1: gm3::call_game_args(ctx, gm3::game::memcpy, kCopy, kWindow, kReach); break;
      case 2: gm3::call_game_args(ctx, gm3::game::memcmp, kWindow, kCopy, kReach); break;
      default: gm3::call_game_args(ctx, gm3::game::strlen, kWindow); break;
    }
    benchmark::DoNotOptimize(ctx->gpr[gm3::kV0].ud[0]);
  });
}
BENCHMARK(BM_LibcSlowRange)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
