// GS uploads of a 256x256 texture as a share of memcpy's speed on the same bytes, measured in
// one loop: each round times a few uploads and then a few memcpys of the same size, so a busy
// machine slows both alike and the share stays readable under load.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <vector>

#include "runtime/graphics/gs.h"

namespace {

using namespace gm3;

uint32_t bits_of(uint32_t psm) { return psm == kPsmCt32 ? 32 : psm == kPsmCt16 ? 16 : psm == kPsmT8 ? 8 : 4; }

void upload(uint32_t psm, const std::vector<uint8_t>& bytes) {
  gs_write_register(gsreg::kBitbltbuf, uint64_t{8192} << 32 | uint64_t{4} << 48 | uint64_t{psm} << 56);
  gs_write_register(gsreg::kTrxpos, 0);
  gs_write_register(gsreg::kTrxreg, 256 | uint64_t{256} << 32);
  gs_write_register(gsreg::kTrxdir, 0);
  gs_transfer_qwords(bytes.data(), static_cast<uint32_t>(bytes.size() / 16));
}

// Arguments: the format, and the widest instruction set (0 SSE2, 1 SSSE3, 2 AVX2).
void BM_UploadShareOfMemcpy(benchmark::State& state) {
  const uint32_t psm = static_cast<uint32_t>(state.range(0));
  gs_reset_for_tests();
  gs_transfer_limit_simd_for_tests(static_cast<int>(state.range(1)));
  std::vector<uint8_t> bytes(256 * 256 * bits_of(psm) / 8);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 131);
  std::vector<uint8_t> out(bytes.size());
  using Clock = std::chrono::steady_clock;
  double upload_s = 0, memcpy_s = 0;
  constexpr int kEach = 4;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    for (int k = 0; k < kEach; ++k) upload(psm, bytes);
    const auto t1 = Clock::now();
    for (int k = 0; k < kEach; ++k) {
      std::memcpy(out.data(), bytes.data(), bytes.size());
      benchmark::ClobberMemory();
    }
    const auto t2 = Clock::now();
    const double u = std::chrono::duration<double>(t1 - t0).count(), m = std::chrono::duration<double>(t2 - t1).count();
    upload_s += u;
    memcpy_s += m;
    state.SetIterationTime(u / kEach);
  }
  gs_transfer_limit_simd_for_tests(2);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  // Upload speed as a share of memcpy's (1.0: as fast as memcpy).
  state.counters["of_memcpy"] = upload_s > 0 ? memcpy_s / upload_s : 0;
}
BENCHMARK(BM_UploadShareOfMemcpy)
    ->Args({kPsmCt32, 2})->Args({kPsmCt16, 2})->Args({kPsmT8, 2})->Args({kPsmT4, 2})
    ->Args({kPsmT8, 1})->Args({kPsmT4, 1})->Args({kPsmT8, 0})->Args({kPsmT4, 0})
    ->UseManualTime();

}  // namespace

BENCHMARK_MAIN();
