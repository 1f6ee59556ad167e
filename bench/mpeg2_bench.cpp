// The MPEG-2 decoder on a 640 x 448 movie of four seconds (the committed one-second stream
// four times over), single-threaded. When ffmpeg is installed, its own single-threaded
// decoding of the same stream is timed in the same run and the ratio is printed: ffmpeg's user
// time against the processor time our decoding took (the mean of the iterations).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ctime>
#include <string>
#include <vector>

#include "runtime/core/ctx.h"
#include "runtime/core/hle.h"
#include "runtime/core/host_time.h"
#include "runtime/core/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/core/mpeg2.h"
#include "runtime/core/work_share.h"
#include "bench/shown_display.h"
#include "tests/support/mpeg2_stream_writer.h"

#ifndef GM3_SOURCE_DIR
#define GM3_SOURCE_DIR "."
#endif

namespace {

constexpr int kRepeats = 4;

const std::vector<uint8_t>& movie() {
  static const std::vector<uint8_t> bytes = [] {
    const char* env = std::getenv("GM3_MPEG2_BENCH_STREAM");
    const std::string path = env ? env : std::string(GM3_SOURCE_DIR) + "/tests/data/mpeg2/bench_640x448.m2v";
    std::ifstream f(path, std::ios::binary);
    const std::vector<uint8_t> one((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    if (one.empty()) std::fprintf(stderr, "mpeg2_bench: cannot read %s\n", path.c_str());
    std::vector<uint8_t> all;
    for (int i = 0; i < kRepeats; ++i) all.insert(all.end(), one.begin(), one.end());
    const uint8_t end_codes[] = {0, 0, 1, 0xB7, 0, 0, 1, 0xB7};
    all.insert(all.end(), end_codes, end_codes + sizeof end_codes);
    return all;
  }();
  return bytes;
}

// Decodes the whole movie, fed as 2 KB transfers like the game's DMA; returns the pictures.
int decode_all(gm3::Mpeg2Decoder* dec, gm3::DecodedPicture* pic) {
  const std::vector<uint8_t>& s = movie();
  gm3::mpeg2_init(dec);
  gm3::work_share_open();  // the decoding takes its macroblocks from the frame's share
  int pictures = 0;
  for (size_t off = 0; off < s.size(); off += 2048) {
    gm3::mpeg2_append(dec, s.data() + off, std::min<size_t>(2048, s.size() - off));
    while (gm3::mpeg2_next_picture(dec, pic)) ++pictures;
  }
  return pictures;
}

// The processor time of this thread, in seconds (ffmpeg's figure is its user time, so a busy
// machine that takes the processor away from either does not count). Windows: wall time.
double thread_seconds() {
#if defined(_WIN32)
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
#else
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
#endif
}

double g_our_seconds = 0;  // per decode of the stream, mean of the iterations
double g_our_best = 0;     // the fastest iteration
int g_pictures = 0;

void BM_Mpeg2Decode640x448(benchmark::State& state) {
  gm3::Mpeg2Decoder dec;
  gm3::DecodedPicture pic;
  double total = 0, best = 0;
  int64_t runs = 0;
  for (auto _ : state) {
    const double t0 = thread_seconds();
    g_pictures = decode_all(&dec, &pic);
    const double t = thread_seconds() - t0;
    total += t;
    if (runs == 0 || t < best) best = t;
    ++runs;
    benchmark::DoNotOptimize(pic.luma.data());
  }
  g_our_seconds = total / static_cast<double>(runs);
  g_our_best = best;
  state.counters["pictures"] = g_pictures;
  state.counters["fps"] = g_pictures / g_our_seconds;
  state.SetBytesProcessed(static_cast<int64_t>(movie().size()) * state.iterations());
}
BENCHMARK(BM_Mpeg2Decode640x448)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// ---- The units of the decoding --------------------------------------------------------------
// Seconds per item (shown with its unit prefix: 4.2n = 4.2 ns).
void per_item(benchmark::State& state, double items_per_pass) {
  state.counters["s_per_item"] = benchmark::Counter(
      items_per_pass, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

using gm3::test::BitWriter;

constexpr int kWidth = 720, kHeight = 576, kMbWidth = 45, kMbHeight = 36;

// I pictures of 720 x 576 with every macroblock intra and every block holding all 64
// coefficients, the 63 AC ones as escapes (the longest code); `slices` false: no slices at
// all (the picture is its fill).
std::vector<uint8_t> intra_stream(int pictures, bool slices) {
  return gm3::test::intra_escape_stream(kWidth, kHeight, pictures, slices,
                                        [](int k, int b) { return static_cast<uint32_t>((k * 5 + b) % 23 + 1); });
}

// Every macroblock of every slice decoded: per macroblock (the pictures' fill and copy out
// included, which the picture's own units cover besides).
void BM_Mpeg2IntraMacroblocks(benchmark::State& state) {
  const std::vector<uint8_t> s = intra_stream(4, true);
  gm3::Mpeg2Decoder dec;
  gm3::DecodedPicture pic;
  for (auto _ : state) {
    gm3::mpeg2_init(&dec);
    gm3::work_share_open();
    gm3::mpeg2_append(&dec, s.data(), s.size());
    while (gm3::mpeg2_next_picture(&dec, &pic)) benchmark::DoNotOptimize(pic.luma.data());
  }
  per_item(state, 4.0 * kMbWidth * kMbHeight);
}
BENCHMARK(BM_Mpeg2IntraMacroblocks)->Unit(benchmark::kMillisecond);

// Units that decode nothing, per unit: slices of five bytes that hold no macroblock, as many
// as a 1920 x 1088 picture can hold (Arg 0), or extensions outside any picture (Arg 1).
void BM_Mpeg2EmptySlices(benchmark::State& state) {
  const bool in_picture = state.range(0) == 0;
  const int units = in_picture ? 1900000 : 1000000;
  gm3::test::BitWriter w;
  gm3::test::sequence_header(w, 1920, 1088);
  if (in_picture) gm3::test::picture_header(w, 1);
  for (int k = 0; k < units; ++k) {
    w.start(in_picture ? 0x01 : 0xB5);
    w.bits(0x10, 8);
  }
  gm3::test::picture_header(w, 1);
  gm3::test::picture_header(w, 1);
  gm3::Mpeg2Decoder dec;
  gm3::DecodedPicture pic;
  for (auto _ : state) {
    gm3::mpeg2_init(&dec);
    gm3::work_share_open();
    gm3::mpeg2_append(&dec, w.out.data(), w.out.size());
    while (gm3::mpeg2_next_picture(&dec, &pic)) benchmark::DoNotOptimize(pic.luma.data());
  }
  per_item(state, double(units));
}
BENCHMARK(BM_Mpeg2EmptySlices)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// Pictures without slices through the movie library's picture request: the fill, the copy
// out, the conversion to RGBA and the game's buffer written, per macroblock of the picture.
void BM_Mpeg2PictureDelivered(benchmark::State& state) {
  constexpr uint32_t kRecord = 0x00200000, kImage = 0x00300000;
  constexpr int kPictures = 64;
  gm3::guest_memory_init();
  const std::vector<uint8_t> s = intra_stream(kPictures + 2, false);
  alignas(16) gm3::Ctx ctx;
  for (auto _ : state) {
    state.PauseTiming();
    gm3::hle_reset_mpeg_for_tests();
    gm3::Mpeg2Decoder* dec = gm3::mpeg_decoder_for(kRecord);
    gm3::mpeg2_append(dec, s.data(), s.size());
    gm3::work_share_open();
    state.ResumeTiming();
    for (int k = 0; k < kPictures; ++k) {
      ctx.clear();
      ctx.set_sp(0x01F00000);
      ctx.set_a0(kRecord);
      ctx.set_a1(kImage);
      ctx.set_a2(kMbWidth * kMbHeight);
      gm3::hle_sceMpegGetPicture(&ctx);
    }
  }
  per_item(state, double(kPictures) * kMbWidth * kMbHeight);
}
BENCHMARK(BM_Mpeg2PictureDelivered)->Unit(benchmark::kMillisecond);

// The no-data wait of a picture request: a decoder with no input and no callback waits out its
// frames, a round a host sleep. The clock is the bench's own (a read 16 us on, a sleep its time
// on, as the call sweep's), so every round and every frame that passes is processor time alone.
// Arg 0: rounds of 300 us (about 56 a frame), Arg 1: rounds of 8 ms (two a frame), the frame
// ends a larger part of the rounds; Arg 2 shows a 640 x 448 picture at each frame end (Arg 0 and
// 1 show none). Counters: processor ns per round, rounds and frames per wait.
uint64_t g_wait_clock_us = 0;
uint64_t g_wait_sleep_us = 0;
uint64_t g_wait_rounds = 0;
uint64_t wait_clock_read() { return g_wait_clock_us += 16; }
void wait_clock_sleep(uint32_t us) {
  g_wait_clock_us += g_wait_sleep_us != 0 ? g_wait_sleep_us : us;
  ++g_wait_rounds;
}

void BM_MpegNoDataWait(benchmark::State& state) {
  constexpr uint32_t kRecord = 0x00200000, kImage = 0x00300000;
  gm3::guest_memory_init();
  gm3::host_time_set_source_for_tests(&wait_clock_read);
  gm3::host_sleep_set_for_tests(&wait_clock_sleep);
  g_wait_sleep_us = state.range(0) == 1 ? 8000 : 0;
  if (state.range(0) == 2) gm3::bench::show_640x448_display();
  alignas(16) gm3::Ctx ctx;
  uint64_t rounds = 0, frames = 0;
  for (auto _ : state) {
    state.PauseTiming();
    gm3::hle_reset_mpeg_for_tests();
    gm3::work_share_open();
    ctx.clear();
    ctx.set_sp(0x01F00000);
    ctx.set_a0(kRecord);
    ctx.set_a1(kImage);
    ctx.set_a2(1);
    const uint64_t r0 = g_wait_rounds, f0 = gm3::vsync_frame();
    state.ResumeTiming();
    gm3::hle_sceMpegGetPicture(&ctx);
    rounds += g_wait_rounds - r0;
    frames += gm3::vsync_frame() - f0;
  }
  gm3::host_time_set_source_for_tests(nullptr);
  gm3::host_sleep_set_for_tests(nullptr);
  gm3::gs_priv_write64(0x12000000, 0);
  const double its = static_cast<double>(state.iterations());
  state.counters["rounds"] = static_cast<double>(rounds) / its;
  state.counters["frames"] = static_cast<double>(frames) / its;
  per_item(state, static_cast<double>(rounds) / its);
}
BENCHMARK(BM_MpegNoDataWait)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// ffmpeg's user time for the same stream (best of three), or a negative value without ffmpeg.
double ffmpeg_seconds() {
  if (std::system("ffmpeg -hide_banner -version >/dev/null 2>&1") != 0) return -1;
  const std::filesystem::path dir = std::filesystem::temp_directory_path();
  const std::string in = (dir / "gm3_mpeg2_bench.m2v").string();
  const std::string log = (dir / "gm3_mpeg2_bench.log").string();
  {
    std::ofstream f(in, std::ios::binary);
    f.write(reinterpret_cast<const char*>(movie().data()), static_cast<std::streamsize>(movie().size()));
  }
  double best = -1;
  for (int i = 0; i < 3; ++i) {
    const std::string cmd = "ffmpeg -hide_banner -nostdin -threads 1 -benchmark -i " + in +
                            " -threads 1 -f null - >" + log + " 2>&1";
    if (std::system(cmd.c_str()) != 0) break;
    std::ifstream f(log);
    const std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    const size_t p = text.find("utime=");
    if (p == std::string::npos) break;
    const double t = std::atof(text.c_str() + p + 6);
    if (best < 0 || t < best) best = t;
  }
  std::filesystem::remove(in);
  std::filesystem::remove(log);
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_our_seconds > 0) {
    std::printf("mpeg2: %d pictures of 640x448 in %.1f ms (%.0f pictures/s; fastest run %.1f ms)\n", g_pictures,
                g_our_seconds * 1000, g_pictures / g_our_seconds, g_our_best * 1000);
    const double ff = ffmpeg_seconds();
    if (ff < 0) {
      std::printf("mpeg2: ffmpeg is not installed; no comparison\n");
    } else {
      std::printf("mpeg2: ffmpeg -threads 1 decodes the same stream in %.1f ms (user time)\n", ff * 1000);
      std::printf("mpeg2: our speed is %.2f x ffmpeg's (aim: at least 1.0)\n", ff / g_our_seconds);
    }
  }
  return 0;
}
