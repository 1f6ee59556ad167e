// The units the hardware's work takes from the frame's work share, each step on its dearest real
// shape: a VU pair (a block-run loop, the transform-and-kick batch and pairs that stall on the
// divider one by one) and a program's start, a DMA chain's tag scattered over guest RAM (each tag
// a cache miss), VIF commands (MSCAL of a short program, STROW, UNPACK vectors in filling mode),
// GIF PACKED quadwords into the GS, a GS primitive's set-up (small textured triangles) and a
// poll of a wait on the hardware. Each reports seconds per item (`s_per_item`); the baseline of
// the run is a memcpy of 16 KB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "runtime/core/dma.h"
#include "runtime/core/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/gif.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/raster.h"
#include "runtime/graphics/vif.h"
#include "runtime/graphics/vu.h"
// The test encoder, shared with the tests.
#include "tests/support/vu_asm.cpp"

namespace {

using namespace gm3::test::vuasm;

// Seconds per item (shown with its unit prefix: 4.2n = 4.2 ns).
void per_item(benchmark::State& state, double items_per_pass) {
  state.counters["s_per_item"] = benchmark::Counter(
      items_per_pass, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_Memcpy16KBaseline(benchmark::State& state) {
  std::vector<uint8_t> a(16384, 1), b(16384);
  for (auto _ : state) {
    std::memcpy(b.data(), a.data(), a.size());
    benchmark::DoNotOptimize(b.data());
    benchmark::ClobberMemory();
  }
  per_item(state, 1);
}
BENCHMARK(BM_Memcpy16KBaseline);

// ---- VU pairs ------------------------------------------------------------------------------

constexpr uint64_t kPairsPerRun = 200000;

// An endless program run to a lowered pair limit: ns a pair.
void run_endless(benchmark::State& state, const VuProgram& program, int unit) {
  gm3::guest_memory_init();
  gm3::vif_reset_for_tests();
  program.write(gm3::vu_micro_memory(unit));
  gm3::vu_set_pair_limit_for_tests(kPairsPerRun);
  for (auto _ : state) {
    gm3::work_share_open();
    gm3::vu_run_micro_at(unit, 0);
  }
  gm3::vu_set_pair_limit_for_tests(0);
  per_item(state, static_cast<double>(kPairsPerRun));
}

// A branch to itself: the decoded blocks' fastest loop.
void BM_VuPairBranchLoop(benchmark::State& state) {
  run_endless(state, VuProgram().add(unop(), b(-1)).add(unop(), lnop()), 1);
}
BENCHMARK(BM_VuPairBranchLoop);

// Each pair waits on the one before (a divide and its WAITQ, a product read at once, an
// elementary function and WAITP): the pairs run one at a time through the pipeline's checks.
void BM_VuPairStallingLoop(benchmark::State& state) {
  VuProgram p;
  p.add(uvec(kMul, XYZW, 3, 1, 2), div(1, FX, 2, FY));
  p.add(uvec(kAdd, XYZW, 4, 3, 3), waitq());
  p.add(uq(kMul, XYZW, 5, 4), efu(0x7D, 5, FX));  // EATAN
  p.add(uvec(kMadd, XYZW, 6, 5, 4), waitp());
  p.add(clip(6, 5), b(-5));
  p.add(uvec(kSub, XYZW, 1, 6, 3), lnop());
  run_endless(state, p, 1);
}
BENCHMARK(BM_VuPairStallingLoop);

// The start of a program: MSCALs over VIF1 of a program of two pairs (the E pair and the one
// after it), ns a program.
void BM_VuProgramStart(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::vif_reset_for_tests();
  VuProgram().add(e(unop()), lnop()).add(unop(), lnop()).write(gm3::vu_micro_memory(1));
  const std::vector<uint32_t> stream(4096, 0x14u << 24);  // MSCAL 0
  for (auto _ : state) {
    gm3::work_share_open();
    gm3::vif_dma_transfer(1, stream.data(), static_cast<uint32_t>(stream.size() / 4));
  }
  per_item(state, static_cast<double>(stream.size()));
}
BENCHMARK(BM_VuProgramStart);

// A frame of 16 objects whose packets each upload an endless program (MPG) and start it (MSCAL)
// over VIF1, in one frame's share: the frame's time (before the programs took from the share,
// each send ran the pair limit: 16 sends 3.99 s).
void BM_FrameOf16EndlessObjectPrograms(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::vif_reset_for_tests();
  VuProgram endless;
  endless.add(unop(), b(-1)).add(unop(), lnop());
  std::vector<uint32_t> s = {0x4A000000u | 2u << 16};  // MPG of 2 pairs at 0
  for (uint64_t pair : endless.pairs) {
    s.push_back(static_cast<uint32_t>(pair));
    s.push_back(static_cast<uint32_t>(pair >> 32));
  }
  s.push_back(0x14u << 24);  // MSCAL 0
  while (s.size() % 4) s.push_back(0);
  uint64_t pairs = 0;
  for (auto _ : state) {
    gm3::work_share_open();
    const uint64_t before = gm3::vu_pairs_executed(1);
    for (int object = 0; object < 16; ++object) gm3::vif_dma_transfer(1, s.data(), static_cast<uint32_t>(s.size() / 4));
    pairs = gm3::vu_pairs_executed(1) - before;
  }
  state.counters["pairs_per_frame"] = static_cast<double>(pairs);
}
BENCHMARK(BM_FrameOf16EndlessObjectPrograms)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(2);

// ---- DMA tags ------------------------------------------------------------------------------

// A VIF1 chain of NEXT tags at quadwords scattered over guest RAM (each carrying `qwc`
// quadwords of VIF NOPs), ended by an END tag: ns a tag.
void run_chain(benchmark::State& state, uint32_t qwc) {
  gm3::guest_memory_init();
  gm3::vif_reset_for_tests();
  constexpr uint32_t kTags = 100000;
  constexpr uint32_t kFirst = 0x00100000, kSlots = (0x01F00000 - kFirst) / 256;
  std::vector<uint32_t> slots(kSlots);
  std::iota(slots.begin(), slots.end(), 0u);
  std::mt19937 rng(7);
  std::shuffle(slots.begin(), slots.end(), rng);
  auto at = [&](uint32_t k) { return kFirst + 256 * slots[k]; };
  for (uint32_t k = 0; k < kTags; ++k) {
    const uint64_t id = k + 1 == kTags ? 7 : 2;
    const uint64_t next = k + 1 == kTags ? 0 : at(k + 1);
    gm3::mem_write64(at(k), qwc | id << 28 | next << 32);
    gm3::mem_write64(at(k) + 8, 0);
    for (uint32_t q = 0; q < qwc; ++q) {
      gm3::mem_write64(at(k) + 16 + 16 * q, 0);
      gm3::mem_write64(at(k) + 24 + 16 * q, 0);
    }
  }
  for (auto _ : state) {
    gm3::work_share_open();
    gm3::mem_write32(0x10009030, at(0));   // D1_TADR
    gm3::mem_write32(0x10009020, 0);       // D1_QWC
    gm3::mem_write32(0x10009000, 0x105);   // chain, from memory, start
  }
  per_item(state, kTags);
}
void BM_DmaChainTagScattered(benchmark::State& state) { run_chain(state, 0); }
void BM_DmaChainTagScatteredWithData(benchmark::State& state) { run_chain(state, 8); }
BENCHMARK(BM_DmaChainTagScattered)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DmaChainTagScatteredWithData)->Unit(benchmark::kMillisecond);

// ---- VIF commands --------------------------------------------------------------------------

void run_vif(benchmark::State& state, const std::vector<uint32_t>& stream, double items) {
  for (auto _ : state) {
    gm3::work_share_open();
    gm3::vif_dma_transfer(1, stream.data(), static_cast<uint32_t>(stream.size() / 4));
  }
  per_item(state, items);
}

// STROW with its four words: ns a command.
void BM_VifStrow(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::vif_reset_for_tests();
  std::vector<uint32_t> s;
  for (int k = 0; k < 4096; ++k) s.insert(s.end(), {0x30000000u, 1u, 2u, 3u, 4u, 0u, 0u, 0u});
  run_vif(state, s, 4096);
}
BENCHMARK(BM_VifStrow);

// UNPACK V4-32, masked, in difference mode and filling (CL 1, WL 4): the per-field path, three
// of four vectors fill vectors. 256 vectors a command: ns a vector.
void BM_VifUnpackFillingVector(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::vif_reset_for_tests();
  std::vector<uint32_t> s = {0x01000401u, 0x20000000u, 0x1B1B1B1Bu, 0x05000002u};  // STCYCL 1,4; STMASK; STMOD 2
  for (int c = 0; c < 64; ++c) {
    s.push_back(0x7C000000u);  // UNPACK V4-32 masked, NUM 0 (256), address 0
    for (int k = 0; k < 64 * 4; ++k) s.push_back(static_cast<uint32_t>(k));
  }
  while (s.size() % 4) s.push_back(0);
  run_vif(state, s, 64 * 256);
}
BENCHMARK(BM_VifUnpackFillingVector);

// ---- GIF and GS ----------------------------------------------------------------------------

// PACKED A+D quadwords to RGBAQ, into the GS: ns a quadword.
void BM_GifPackedAdQword(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::gs_reset_for_tests();
  std::vector<uint8_t> bytes;
  auto add = [&](uint64_t lo, uint64_t hi) {
    bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&lo), reinterpret_cast<uint8_t*>(&lo) + 8);
    bytes.insert(bytes.end(), reinterpret_cast<uint8_t*>(&hi), reinterpret_cast<uint8_t*>(&hi) + 8);
  };
  constexpr uint32_t kLoops = 1023;
  add(kLoops | 1ull << 15 | 1ull << 60, 0xE);
  for (uint32_t i = 0; i < kLoops; ++i) add(0x80808080ull + i, 0x01);
  for (auto _ : state) {
    gm3::work_share_open();
    gm3::gif_path_transfer(3, bytes.data(), kLoops + 1);
  }
  per_item(state, kLoops + 1);
}
BENCHMARK(BM_GifPackedAdQword);

// Small textured, bilinear, blended triangles (a few pixels each) at places scattered over the
// frame, the main thread drawing: ns a primitive, set-up and all.
void BM_GsSmallTexturedTriangle(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::gs_reset_for_tests();
  gm3::raster_set_workers_for_tests(0);
  const auto w = [](uint32_t a, uint64_t v) { gm3::gs_write_register(a, v); };
  w(gm3::gsreg::kFrame1, 0 | 10ull << 16);
  w(gm3::gsreg::kScissor1, 639ull << 16 | 447ull << 48);
  w(gm3::gsreg::kTex0_1, 0x2000 | 4ull << 14 | 6ull << 26 | 6ull << 30 | 1ull << 34);
  w(gm3::gsreg::kTex1_1, 1 << 5);
  w(gm3::gsreg::kAlpha1, 0 | 1 << 2 | 0 << 4 | 1 << 6);
  w(gm3::gsreg::kTest1, 1 << 16 | 2 << 17);
  w(gm3::gsreg::kZbuf1, 320);
  w(gm3::gsreg::kPrim, 3 | 1 << 3 | 1 << 4 | 1 << 6);
  constexpr int kTriangles = 3000;
  std::mt19937 rng(11);
  std::vector<uint64_t> xy(3 * kTriangles);
  for (int k = 0; k < kTriangles; ++k) {
    const uint32_t x = rng() % 620, y = rng() % 430;
    const uint32_t dx[3] = {0, 4, 0}, dy[3] = {0, 0, 4};
    for (int v = 0; v < 3; ++v) xy[3 * k + v] = ((x + dx[v]) << 4) | uint64_t{(y + dy[v]) << 4} << 16 | 0x1000ull << 32;
  }
  for (auto _ : state) {
    gm3::work_share_open();
    for (uint64_t v : xy) {
      w(gm3::gsreg::kRgbaq, 0x50607080ull | 0x3F800000ull << 32);
      w(gm3::gsreg::kSt, 0x3F000000ull | 0x3F000000ull << 32);
      w(gm3::gsreg::kXyz2, v);
    }
    gm3::wait_rasteriser_idle();
  }
  per_item(state, kTriangles);
}
BENCHMARK(BM_GsSmallTexturedTriangle)->Unit(benchmark::kMillisecond);

// ---- A poll of a wait on the hardware -----------------------------------------------------

// A register read and the spin point, as each poll of the channel waits makes (the spin point's
// sleeps towards the next vertical blank left out: they are time, not work): ns a poll.
void BM_WaitPoll(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::Ctx ctx{};
  uint32_t site = 0x00100000;
  uint64_t reads = 0;
  for (auto _ : state) {
    reads += gm3::mem_read32(0x10008000) & 0x100;
    gm3::spin_point(&ctx, site);
    site ^= 8;  // not the same loop twice in a row: no sleep
  }
  benchmark::DoNotOptimize(reads);
  per_item(state, 1);
}
BENCHMARK(BM_WaitPoll);

}  // namespace

BENCHMARK_MAIN();
