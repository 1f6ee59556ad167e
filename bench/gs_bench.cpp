// GS uploads against memcpy of the same bytes, and the software rasteriser's cost per pixel
// of full-screen passes, with one worker and with several (scaling).
#include <benchmark/benchmark.h>
#include <immintrin.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "runtime/core/work_share.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/raster.h"

namespace {

using namespace gm3;

void w(uint32_t a, uint64_t v) { gs_write_register(a, v); }

size_t pixel_bits(uint32_t psm) {
  switch (psm) {
    case kPsmCt32: case kPsmZ32: return 32;
    case kPsmCt24: case kPsmZ24: return 24;
    case kPsmCt16: case kPsmCt16S: case kPsmZ16: case kPsmZ16S: return 16;
    case kPsmT8: case kPsmT8H: return 8;
    default: return 4;
  }
}

std::vector<uint8_t> texture_bytes(uint32_t psm) {
  const size_t bits = pixel_bits(psm);
  std::vector<uint8_t> b(256 * 256 * bits / 8);
  for (size_t i = 0; i < b.size(); ++i) b[i] = static_cast<uint8_t>(i * 131);
  return b;
}

// Textures go to 2 MB, clear of the 640x448 frame at 0 (which ends at 1.1 MB): a texture
// inside the frame would make every textured triangle wait for the drawing before it.
constexpr uint32_t kTextureBlock = 8192;

void upload(uint32_t psm, const std::vector<uint8_t>& bytes) {
  w(gsreg::kBitbltbuf, uint64_t{kTextureBlock} << 32 | uint64_t{4} << 48 | uint64_t{psm} << 56);
  w(gsreg::kTrxpos, 0);
  w(gsreg::kTrxreg, 256 | uint64_t{256} << 32);
  w(gsreg::kTrxdir, 0);
  gs_transfer_qwords(bytes.data(), static_cast<uint32_t>(bytes.size() / 16));
}

void BM_Upload(benchmark::State& state) {
  const uint32_t psm = static_cast<uint32_t>(state.range(0));
  gs_reset_for_tests();
  const std::vector<uint8_t> bytes = texture_bytes(psm);
  for (auto _ : state) {
    gm3::work_share_open();  // each pass has a frame's share of work
    upload(psm, bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_Upload)->Arg(kPsmCt32)->Arg(kPsmCt16)->Arg(kPsmT8)->Arg(kPsmT4);

// The baseline of the uploads: memcpy of the same bytes.
void BM_UploadMemcpyBaseline(benchmark::State& state) {
  const std::vector<uint8_t> bytes = texture_bytes(static_cast<uint32_t>(state.range(0)));
  std::vector<uint8_t> out(bytes.size());
  for (auto _ : state) {
    gm3::work_share_open();  // each pass has a frame's share of work
    std::memcpy(out.data(), bytes.data(), bytes.size());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
}
BENCHMARK(BM_UploadMemcpyBaseline)->Arg(kPsmCt32)->Arg(kPsmCt16)->Arg(kPsmT8)->Arg(kPsmT4);

// The local-memory bytes an upload of 256x256 pixels writes: the formats that replace part
// of each word (24-bit, 8H, 4HL, 4HH) write 32-bit words.
size_t layout_bytes(uint32_t psm) {
  const bool wide = psm == kPsmCt24 || psm == kPsmZ24 || psm == kPsmT8H || psm == kPsmT4HL || psm == kPsmT4HH;
  return 256 * 256 * (wide ? 32 : pixel_bits(psm)) / 8;
}

// A read-and-rewrite pass over n bytes (a multiple of 32): each word keeps its top byte and
// takes new low bits, in memory order, 32 bytes at a time where the processor has AVX2.
__attribute__((target("avx2"))) void rewrite_avx2(uint8_t* p, size_t n, uint32_t v) {
  const __m256i keep = _mm256_set1_epi32(static_cast<int>(0xFF000000u)), add = _mm256_set1_epi32(static_cast<int>(v & 0xFFFFFF));
  for (size_t i = 0; i < n; i += 32) {
    __m256i* q = reinterpret_cast<__m256i*>(p + i);
    _mm256_storeu_si256(q, _mm256_or_si256(_mm256_and_si256(_mm256_loadu_si256(q), keep), add));
  }
}
void rewrite_sse2(uint8_t* p, size_t n, uint32_t v) {
  const __m128i keep = _mm_set1_epi32(static_cast<int>(0xFF000000u)), add = _mm_set1_epi32(static_cast<int>(v & 0xFFFFFF));
  for (size_t i = 0; i < n; i += 16) {
    __m128i* q = reinterpret_cast<__m128i*>(p + i);
    _mm_storeu_si128(q, _mm_or_si128(_mm_and_si128(_mm_loadu_si128(q), keep), add));
  }
}

// Uploads as a share of memcpy's speed on the same bytes, measured in one loop: each round
// times a few uploads, then a few memcpys of the same size, then a few read-and-rewrite
// passes over the local-memory bytes the upload writes, so a busy machine slows all alike and
// the shares stay readable under load.
// Arguments: the format, and the widest instruction set (0 SSE2, 1 SSSE3, 2 AVX2, 3 AVX-512).
void BM_UploadShareOfMemcpy(benchmark::State& state) {
  const uint32_t psm = static_cast<uint32_t>(state.range(0));
  gs_reset_for_tests();
  const int level = static_cast<int>(state.range(1));
  if (gs_transfer_limit_simd_for_tests(level) < level) {
    gs_transfer_limit_simd_for_tests(3);
    state.SkipWithError("the processor lacks this instruction set");
    return;
  }
  const std::vector<uint8_t> bytes = texture_bytes(psm);
  std::vector<uint8_t> out(bytes.size());
  uint8_t* const dest = reinterpret_cast<uint8_t*>(gs_local_memory) + size_t{kTextureBlock} * 256;
  const size_t dest_bytes = layout_bytes(psm);
  void (*const rewrite)(uint8_t*, size_t, uint32_t) = __builtin_cpu_supports("avx2") ? rewrite_avx2 : rewrite_sse2;
  using Clock = std::chrono::steady_clock;
  double upload_s = 0, memcpy_s = 0, rewrite_s = 0;
  constexpr int kEach = 4;
  for (auto _ : state) {
    gm3::work_share_open();  // each pass has a frame's share of work
    const auto t0 = Clock::now();
    for (int k = 0; k < kEach; ++k) upload(psm, bytes);
    const auto t1 = Clock::now();
    for (int k = 0; k < kEach; ++k) {
      std::memcpy(out.data(), bytes.data(), bytes.size());
      benchmark::ClobberMemory();
    }
    const auto t2 = Clock::now();
    for (int k = 0; k < kEach; ++k) {
      rewrite(dest, dest_bytes, static_cast<uint32_t>(k));
      benchmark::ClobberMemory();
    }
    const auto t3 = Clock::now();
    const double u = std::chrono::duration<double>(t1 - t0).count(), m = std::chrono::duration<double>(t2 - t1).count();
    upload_s += u;
    memcpy_s += m;
    rewrite_s += std::chrono::duration<double>(t3 - t2).count();
    state.SetIterationTime(u / kEach);
  }
  gs_transfer_limit_simd_for_tests(3);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
  // Upload speed as a share of memcpy's (1.0: as fast as memcpy).
  state.counters["of_memcpy"] = upload_s > 0 ? memcpy_s / upload_s : 0;
  // Upload speed as a share of one read-and-rewrite pass over the local-memory bytes it
  // writes (1.0: as fast as that pass; for the formats that keep bits of each word, the
  // upload must at least read and rewrite those bytes).
  state.counters["of_rewrite"] = upload_s > 0 ? rewrite_s / upload_s : 0;
}
BENCHMARK(BM_UploadShareOfMemcpy)
    ->Args({kPsmCt32, 2})->Args({kPsmCt16, 2})->Args({kPsmT8, 2})->Args({kPsmT4, 2})
    ->Args({kPsmT8, 1})->Args({kPsmT4, 1})->Args({kPsmT8, 0})->Args({kPsmT4, 0})
    ->Args({kPsmCt24, 2})->Args({kPsmZ24, 2})->Args({kPsmZ16, 2})->Args({kPsmZ16S, 2})
    ->Args({kPsmT8H, 2})->Args({kPsmT4HL, 2})->Args({kPsmT4HH, 2})
    ->Args({kPsmCt24, 0})->Args({kPsmT8H, 0})->Args({kPsmT4HL, 0})->Args({kPsmT4HH, 0})
    ->Args({kPsmCt24, 3})->Args({kPsmZ24, 3})->Args({kPsmT8H, 3})->Args({kPsmT4HL, 3})->Args({kPsmT4HH, 3})
    ->UseManualTime();

// 0 flat, 1 Gouraud, 2 textured bilinear blended (q the same at every vertex), 3 the same
// with a q that differs per vertex (a division per pixel), 4 one textured bilinear blended
// sprite, 5 one textured nearest sprite without blending, 6 kind 2 with the depth test GEQUAL
// on PSMZ32 (every pixel passes and writes its depth), 7 kind 2 sampled nearest, 8 kind 2
// with fog (the fog value differs per vertex).
void set_up_scene(int kind) {
  gs_reset_for_tests();
  w(gsreg::kFrame1, 0 | 10ull << 16);
  w(gsreg::kScissor1, 639ull << 16 | 447ull << 48);
  w(gsreg::kColclamp, 1);
  w(gsreg::kPrmodecont, 1);
  if (kind >= 2) {
    upload(kPsmCt32, texture_bytes(kPsmCt32));
    w(gsreg::kTex0_1, kTextureBlock | 4ull << 14 | 8ull << 26 | 8ull << 30 | 1ull << 34);
    w(gsreg::kTex1_1, 1 << 5);
    w(gsreg::kAlpha1, 0 | 1 << 2 | 0 << 4 | 1 << 6);
  }
  if (kind == 6) {
    w(gsreg::kTest1, 1 << 16 | 2 << 17);
    w(gsreg::kZbuf1, 320);  // PSMZ32 at page 320 (2.5 MB), clear of the frame and the texture
  }
  if (kind == 5 || kind == 7) w(gsreg::kTex1_1, 0);
  if (kind == 8) w(gsreg::kFogcol, 0x30u | 0x50u << 8 | 0x70u << 16);
}

void full_screen_sprite(int kind) {
  w(gsreg::kPrim, 6 | 1 << 4 | (kind == 4 ? 1 << 6 : 0));
  for (int v = 0; v < 2; ++v) {
    const float x = v ? 640.0f : 0.0f, y = v ? 448.0f : 0.0f;
    uint32_t s, t, q;
    const float fs = x / 640.0f * 3.0f, ft = y / 448.0f * 2.0f, fq = 1.0f;
    std::memcpy(&s, &fs, 4);
    std::memcpy(&t, &ft, 4);
    std::memcpy(&q, &fq, 4);
    w(gsreg::kRgbaq, 0x80u | 0x70u << 8 | 0x60u << 16 | 0x50ull << 24 | uint64_t{q} << 32);
    w(gsreg::kSt, s | uint64_t{t} << 32);
    w(gsreg::kXyz2, static_cast<uint32_t>(x * 16) | uint64_t{static_cast<uint32_t>(y * 16)} << 16);
  }
  wait_rasteriser_idle();
}

void full_screen(int kind) {
  if (kind == 4 || kind == 5) {
    full_screen_sprite(kind);
    return;
  }
  const uint64_t prim = 3 | (kind >= 1 ? 1 << 3 : 0) | (kind >= 2 ? (1 << 4) | (1 << 6) : 0) | (kind == 8 ? 1 << 5 : 0);
  w(gsreg::kPrim, prim);
  const float xs[4] = {0, 640, 0, 640}, ys[4] = {0, 0, 448, 448};
  const int order[6] = {0, 1, 2, 1, 3, 2};
  for (int k = 0; k < 6; ++k) {
    const int v = order[k];
    const float q = kind == 3 ? 1.0f + 0.25f * static_cast<float>(v) : 1.0f;
    uint32_t qb;
    std::memcpy(&qb, &q, 4);
    w(gsreg::kRgbaq, (v * 60u) | (255u - v * 60u) << 8 | 0x80u << 16 | 0x60ull << 24 | uint64_t{qb} << 32);
    uint32_t s, t;
    const float fs = xs[v] / 640.0f * 3.0f * q, ft = ys[v] / 448.0f * 2.0f * q;
    std::memcpy(&s, &fs, 4);
    std::memcpy(&t, &ft, 4);
    w(gsreg::kSt, s | uint64_t{t} << 32);
    const uint64_t z = 0x10000u + static_cast<uint32_t>(v) * 0x1000u;
    if (kind == 8) {
      const uint64_t fog = 40u + static_cast<uint32_t>(v) * 60u;
      w(gsreg::kXyzf2, static_cast<uint32_t>(xs[v] * 16) | uint64_t{static_cast<uint32_t>(ys[v] * 16)} << 16 | z << 32 | fog << 56);
    } else {
      w(gsreg::kXyz2, static_cast<uint32_t>(xs[v] * 16) | uint64_t{static_cast<uint32_t>(ys[v] * 16)} << 16 | z << 32);
    }
  }
  wait_rasteriser_idle();
}

void BM_FullScreen(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const int workers = static_cast<int>(state.range(1));
  set_up_scene(kind);
  raster_set_workers_for_tests(workers);
  for (auto _ : state) {
    gm3::work_share_open();  // each pass has a frame's share of work
    full_screen(kind);
  }
  raster_set_workers_for_tests(0);
  const double pixels = 640.0 * 448.0;
  // Seconds per pixel (shown with its unit prefix, e.g. 3.2n = 3.2 ns).
  state.counters["s_per_pixel"] =
      benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
// One worker (the main thread draws): flat, Gouraud, textured bilinear blended (fixed and
// varying q), with the depth test, sampled nearest.
BENCHMARK(BM_FullScreen)->Args({0, 1})->Args({1, 1})->Args({2, 1})->Args({3, 1})->Args({6, 1})->Args({7, 1})->UseRealTime()->Unit(benchmark::kMillisecond);
// Scaling of the textured and the flat scene.
BENCHMARK(BM_FullScreen)->Args({2, 2})->Args({2, 4})->Args({2, 8})->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullScreen)->Args({0, 2})->Args({0, 4})->Args({0, 8})->UseRealTime()->Unit(benchmark::kMillisecond);
// One worker: textured sprites, bilinear blended and nearest.
BENCHMARK(BM_FullScreen)->Args({4, 1})->Args({5, 1})->UseRealTime()->Unit(benchmark::kMillisecond);
// One worker: the textured scene with fog.
BENCHMARK(BM_FullScreen)->Args({8, 1})->UseRealTime()->Unit(benchmark::kMillisecond);

// One frame after the workers have gone to sleep (a game draws a frame every 16.7 ms, and the
// workers block between frames): the cost of waking them comes into each frame. The time is
// the frame's alone, from its first primitive to the end of the drawing.
void BM_FullScreenAfterIdle(benchmark::State& state) {
  const int workers = static_cast<int>(state.range(0));
  set_up_scene(2);
  raster_set_workers_for_tests(workers);
  full_screen(2);
  for (auto _ : state) {
    gm3::work_share_open();  // each pass has a frame's share of work
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
    const auto t0 = std::chrono::steady_clock::now();
    full_screen(2);
    state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  raster_set_workers_for_tests(0);
}
BENCHMARK(BM_FullScreenAfterIdle)->Arg(1)->Arg(2)->Arg(4)->Arg(8)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
