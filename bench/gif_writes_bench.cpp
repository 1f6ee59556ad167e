// The units a GIF register write takes (kGifWriteUnits, kGifKickWriteUnits), on each shape the
// game's packets give a write, into the GS: A+D quadwords of the draw environment, PACKED vertex
// data, REGLIST halves and IMAGE quadwords handed to the GS (its own pixel stores take the GS's
// units) on path 3, packets of 16 quadwords scattered over 30 MB of guest RAM and sent in a
// shuffled order, so that each packet's data comes from memory; and A+D and PACKED kicks on
// path 1 from VU1 data memory. Each reports seconds per write (`s_per_item`).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <random>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/gif.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/vu.h"

namespace {

void per_item(benchmark::State& state, double items_per_pass) {
  state.counters["s_per_item"] = benchmark::Counter(
      items_per_pass, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

constexpr uint32_t kArena = 0x00100000, kArenaBytes = 30u << 20;  // guest RAM past the kernel's

// `count` packets of the same length laid out at shuffled places of the arena; `fill` writes
// packet k's quadwords at a host pointer.
struct Packets {
  std::vector<uint8_t*> at;
  uint32_t qwc = 0;
};
template <typename Fill>
Packets lay_out(uint32_t qwc, Fill fill) {
  gm3::guest_memory_init();
  gm3::gs_reset_for_tests();
  Packets p;
  p.qwc = qwc;
  const uint32_t slots = kArenaBytes / (16 * qwc);
  std::vector<uint32_t> order(slots);
  std::iota(order.begin(), order.end(), 0u);
  std::shuffle(order.begin(), order.end(), std::mt19937(5));
  for (uint32_t k = 0; k < slots; ++k) {
    uint8_t* host = gm3::guest_ram_ptr(kArena + 16 * qwc * order[k]);
    fill(host, k);
    p.at.push_back(host);
  }
  return p;
}

inline void put(uint8_t* q, uint64_t lo, uint64_t hi) {
  std::memcpy(q, &lo, 8);
  std::memcpy(q + 8, &hi, 8);
}

inline uint64_t tag(uint32_t nloop, uint32_t flg, uint32_t nreg) {
  return nloop | 1ull << 15 | uint64_t{flg} << 58 | uint64_t{nreg & 15} << 60;
}

void send_path3(benchmark::State& state, const Packets& p, double writes_per_packet) {
  for (auto _ : state) {
    gm3::work_share_open();
    for (uint8_t* host : p.at) gm3::gif_path_transfer(3, host, p.qwc);
  }
  per_item(state, writes_per_packet * static_cast<double>(p.at.size()));
}

// The registers of the game's draw-control and texture packets that only store their value.
constexpr uint32_t kEnvironment[] = {
    gm3::gsreg::kFrame1, gm3::gsreg::kZbuf1,   gm3::gsreg::kTest1,      gm3::gsreg::kAlpha1,
    gm3::gsreg::kXyoffset1, gm3::gsreg::kScissor1, gm3::gsreg::kPrmodecont, gm3::gsreg::kColclamp,
    gm3::gsreg::kDthe,   gm3::gsreg::kFba1,    gm3::gsreg::kTex1_1,     gm3::gsreg::kClamp1,
    gm3::gsreg::kFogcol, gm3::gsreg::kTexflush, gm3::gsreg::kTexa,      gm3::gsreg::kPabe,
};
constexpr uint32_t kLoops = 15;  // a tag and 15 A+D quadwords: 256 bytes a packet

// PACKED A+D, a packet of one tag and 15 writes over the draw environment.
void BM_GifWriteAdPath3(benchmark::State& state) {
  const Packets p = lay_out(1 + kLoops, [](uint8_t* q, uint32_t k) {
    put(q, tag(kLoops, 0, 1), 0xE);
    for (uint32_t i = 0; i < kLoops; ++i) put(q + 16 * (1 + i), k + i, kEnvironment[(k + i) & 15]);
  });
  send_path3(state, p, 1 + kLoops);
}
BENCHMARK(BM_GifWriteAdPath3);

// PACKED vertex data without drawing: ST, RGBAQ, UV and FOG, four loops a packet.
void BM_GifWritePackedPath3(benchmark::State& state) {
  constexpr uint32_t kVertexLoops = 4, kRegs = 4;
  const Packets p = lay_out(1 + kVertexLoops * kRegs, [](uint8_t* q, uint32_t k) {
    put(q, tag(kVertexLoops, 0, kRegs), 0xA312);  // ST RGBAQ UV FOG
    for (uint32_t i = 0; i < kVertexLoops * kRegs; ++i) put(q + 16 * (1 + i), k * 0x01010101ull + i, 0x3F800000ull + i);
  });
  send_path3(state, p, 1 + kVertexLoops * kRegs);
}
BENCHMARK(BM_GifWritePackedPath3);

// REGLIST of 16 registers that only store their value, 8 quadwords of two halves.
void BM_GifWriteReglistPath3(benchmark::State& state) {
  const Packets p = lay_out(1 + 8, [](uint8_t* q, uint32_t k) {
    put(q, tag(1, 1, 0), 0x0BA983210BA98321ull);  // no TEX0 (its CLUT load) and no vertex (drawing): the GS's
    for (uint32_t i = 0; i < 8; ++i) put(q + 16 * (1 + i), k + 2 * i, k + 2 * i + 1);
  });
  send_path3(state, p, 1 + 16);
}
BENCHMARK(BM_GifWriteReglistPath3);

// IMAGE quadwords handed to the GS with no transfer open (its pixel stores are its own).
void BM_GifWriteImagePath3(benchmark::State& state) {
  const Packets p = lay_out(1 + kLoops, [](uint8_t* q, uint32_t k) {
    put(q, tag(kLoops, 2, 0), 0);
    for (uint32_t i = 0; i < kLoops; ++i) put(q + 16 * (1 + i), k + i, i);
  });
  send_path3(state, p, 1 + kLoops);
}
BENCHMARK(BM_GifWriteImagePath3);

// XGKICKs of A+D packets over the draw environment from VU1 data memory, one after another over
// the memory (the packets in data memory are cached: the kick reads what a program wrote).
void BM_GifWriteAdKick(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::gs_reset_for_tests();
  uint8_t* mem = gm3::vu_data_memory(1);
  constexpr uint32_t kPackets = 1024 / (1 + kLoops);
  for (uint32_t k = 0; k < kPackets; ++k) {
    uint8_t* q = mem + 256 * k;
    put(q, tag(kLoops, 0, 1), 0xE);
    for (uint32_t i = 0; i < kLoops; ++i) put(q + 16 * (1 + i), k + i, kEnvironment[(k + i) & 15]);
  }
  for (auto _ : state) {
    gm3::work_share_open();
    for (uint32_t k = 0; k < kPackets; ++k) gm3::vu1_xgkick(mem, 256 * k);
  }
  per_item(state, kPackets * (1 + kLoops));
}
BENCHMARK(BM_GifWriteAdKick);

// XGKICKs of PACKED ST RGBAQ UV FOG loops: the kick's batched runs of writes.
void BM_GifWritePackedKick(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::gs_reset_for_tests();
  uint8_t* mem = gm3::vu_data_memory(1);
  constexpr uint32_t kPackets = 1024 / 16, kVertexLoops = 15 / 4;
  for (uint32_t k = 0; k < kPackets; ++k) {
    uint8_t* q = mem + 256 * k;
    put(q, tag(kVertexLoops, 0, 4), 0xA312);
    for (uint32_t i = 0; i < 4 * kVertexLoops; ++i) put(q + 16 * (1 + i), k * 0x01010101ull + i, 0x3F800000ull + i);
  }
  for (auto _ : state) {
    gm3::work_share_open();
    for (uint32_t k = 0; k < kPackets; ++k) gm3::vu1_xgkick(mem, 256 * k);
  }
  per_item(state, kPackets * (1 + 4 * kVertexLoops));
}
BENCHMARK(BM_GifWritePackedKick);

}  // namespace

BENCHMARK_MAIN();
