// Extract unpacking a 1 MB output from one stream in 60-sector chunks, against the host's
// memcpy of the same output: the ratio is the cost of the decoder over a plain copy.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>

#include "game/file_loading/file_loading.h"
#include "game/functions.h"
#include "runtime/core/memory.h"
#include "bench/scattered_walks.h"

namespace {

using namespace gm3;
using Clock = std::chrono::steady_clock;

constexpr uint32_t kHeader = 0x00100000, kStream = 0x00200000, kOut = 0x00800000, kPos = 0x000F0000;
constexpr uint32_t kOutBytes = 1 << 20;
constexpr uint8_t kEscape = 0xE0;

void* (*volatile host_memcpy)(void*, const void*, size_t) = &std::memcpy;

// A stream of literals, byte and word runs, dictionary words and deltas, as a bank file's
// mixture of text, tables and floats gives.
std::string make_stream() {
  std::string s;
  size_t out = 0;
  for (uint32_t i = 0; out < kOutBytes; ++i) {
    switch (i % 6) {
      case 0: for (int k = 0; k < 12; ++k) s += static_cast<char>(0x20 + (i + k) % 90); out += 12; break;
      case 1: s += {static_cast<char>(kEscape), 1, 40, 0}; out += 40; break;
      case 2: s += {static_cast<char>(kEscape), static_cast<char>(11 + i % 200)}; out += 4; break;
      case 3: s += {static_cast<char>(kEscape), 4, 3}; out += 4; break;
      case 4: s += {static_cast<char>(kEscape), 3, 6, 0, 0, static_cast<char>(0x80), 0x3F}; out += 24; break;
      default: s += {static_cast<char>(kEscape), 0}; out += 1; break;
    }
  }
  return s;
}

void BM_ExtractAgainstMemcpy(benchmark::State& state) {
  guest_memory_init();
  namespace o = game::extract_op;
  namespace r = game::extract_resume;
  const uint32_t ops[5] = {o::kEscaped, o::kByteRun, o::kHalfRun, o::kWordRun, o::kDelta};
  const uint32_t resume[5] = {r::kLength2, r::kLength4, r::kLength5, r::kLength7, r::kLength3};
  for (uint32_t k = 0; k < 11; ++k) {
    mem_write32(game::kExtractOperationTable + 4 * k, k < 5 ? ops[k] : o::kDictionary);
    mem_write32(game::kExtractResumeTable + 4 * k, k < 5 ? resume[k] : r::kLength2b);
  }
  for (uint32_t k = 0; k < 2048; k += 4) mem_write32(kHeader + k, k * 0x9E3779B1u);
  mem_write8(kHeader + game::compressed_header::kEscape, kEscape);
  const std::string stream = make_stream();
  guest_write_bytes(kStream, stream.data(), stream.size());
  const uint32_t chunk = game::kExtBufSectors * game::kSectorBytes;
  Ctx ctx;
  ctx.clear();
  ctx.set_sp(0x01F00000);
  std::string host_out(kOutBytes + 64, '\0');
  const char* guest_out = reinterpret_cast<const char*>(guest_fast_ptr(kOut));
  double guest_s = 0, host_s = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    mem_write32(kPos, kOut);
    game::ExtBufTmpIdx.set(0);
    for (uint32_t at = 0; at < stream.size(); at += chunk) {
      const uint32_t n = std::min<uint32_t>(chunk, static_cast<uint32_t>(stream.size()) - at);
      game::invoke(&ctx, game::Extract, {kHeader, kStream + at, kStream + at + n, kPos});
    }
    benchmark::ClobberMemory();
    const auto t1 = Clock::now();
    host_memcpy(host_out.data(), guest_out, kOutBytes);
    benchmark::ClobberMemory();
    const auto t2 = Clock::now();
    guest_s += std::chrono::duration<double>(t1 - t0).count();
    host_s += std::chrono::duration<double>(t2 - t1).count();
  }
  state.counters["ratio_vs_memcpy"] = host_s > 0 ? guest_s / host_s : 0;
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * kOutBytes);
}
BENCHMARK(BM_ExtractAgainstMemcpy)->Unit(benchmark::kMillisecond);

// One full chunk (the extraction buffer's 122,880 bytes) of one kind of item, the caches emptied
// first: what an item and a run's element cost the share. Range 0: literals; 1: dictionary
// words; 2: extended dictionary words; 3: deltas; 4, 5, 6: byte, half and word runs of 255
// (ns_a_step of these is a step of the run: an element written, its item's cost spread over 255).
void BM_ExtractItems(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  constexpr uint32_t kChunkHeader = 0x00110000, kChunk = 0x00200000, kOutAt = 0x00300000, kPosCell = 0x00100000;
  const uint32_t chunk = game::kExtBufSectors * game::kSectorBytes;
  guest_memory_init();
  namespace o = game::extract_op;
  const uint32_t ops[7] = {o::kEscaped, o::kByteRun, o::kHalfRun, o::kWordRun, o::kDelta, o::kExtDictionary, o::kNothing};
  for (uint32_t k = 0; k < 11; ++k) mem_write32(game::kExtractOperationTable + 4 * k, k < 7 ? ops[k] : o::kDictionary);
  for (uint32_t k = 0; k < 2048; k += 4) mem_write32(kChunkHeader - 16 + k, k * 0x9E3779B1u);
  mem_write8(kChunkHeader + game::compressed_header::kEscape, kEscape);
  std::string item;
  uint64_t per_item = 1;
  switch (kind) {
    case 0: item = "A"; break;
    case 1: item = {static_cast<char>(kEscape), 20}; break;
    case 2: item = {static_cast<char>(kEscape), 5, 7}; break;
    case 3: item = {static_cast<char>(kEscape), 4, 3}; break;
    case 4: item = {static_cast<char>(kEscape), 1, static_cast<char>(255), 9}; per_item = 255; break;
    case 5: item = {static_cast<char>(kEscape), 2, static_cast<char>(255), 9, 8}; per_item = 255; break;
    default: item = {static_cast<char>(kEscape), 3, static_cast<char>(255), 9, 8, 7, 6}; per_item = 255; break;
  }
  std::string s;
  while (s.size() + item.size() <= chunk) s += item;
  guest_write_bytes(kChunk, s.data(), s.size());
  const uint64_t steps = s.size() / item.size() * per_item;
  game::extract_set_output_limit(0);
  bench::measure_walk(state, steps, 0x01F00000, [&](Ctx* ctx) {
    mem_write32(kPosCell, kOutAt);
    game::ExtBufTmpIdx.set(0);
    game::invoke(ctx, game::Extract, {kChunkHeader, kChunk, kChunk + static_cast<uint32_t>(s.size()), kPosCell});
  });
}
BENCHMARK(BM_ExtractItems)->DenseRange(0, 6)->Iterations(30)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
