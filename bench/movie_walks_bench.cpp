// The movie folder's walks whose length comes from guest data, each taking from the frame's work
// share: the output ring's slots created, the input ring's time-stamp table cleared, searched
// and trimmed, the mono fold of the sound's units, a text paste's rows, and the decoder thread's
// wait for the display; the player's waits for the loaders before a movie; and the movie
// library's: a system header's stream entries, the decoder's start-code search, a picture's
// extra information, the demultiplexer's packets and a picture's columns copied out through
// the scratchpad.
// BM_InputRingResetTags measures a ring's block tags, no more than the 2 KiB blocks guest memory
// holds, taken for before the first is written.
//
// The walks run their dearest real shape (a table of a million entries, 24 MiB, each entry out
// of the cache) and report the nanoseconds of one step and the units taken against the time (at
// or above 1 when the step's units are measured right).
//
// The movie decoder thread's wait for the display to release the pictures left in the output
// ring (AA_videoDecMain after its decode loop): a ring that keeps two pictures and a display
// that shows but never releases, so the wait runs its 120 frames out, a spin point a round. The
// clock is the bench's own (a read `step` us on, a sleep its time on, as the call sweep's), so
// every round and every frame end is processor time alone. Arg 0: 16 us a read (about a
// thousand rounds a frame, the rounds' cost), Arg 1: 8 ms a read (two rounds a frame, the frame
// ends' cost), Arg 2: as Arg 0 with a 640 x 448 picture shown at each frame end. Counters:
// processor ns per round, rounds and frames per wait, and the units the wait took against its
// processor time (at or above 1 when the units are measured right).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "game/functions.h"
#include "game/movie/movie.h"
#include "game/movie_decoding/movie_decoding.h"
#include "game/movie_library/movie_library.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/ctx.h"
#include "runtime/core/hle.h"
#include "runtime/core/host_time.h"
#include "runtime/core/kernel.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "bench/scattered_walks.h"
#include "bench/shown_display.h"
#include "tests/support/scripted_ipu.h"

namespace {

namespace g = gm3::game;
constexpr uint32_t kStack = 0x01F00000;

uint64_t g_clock_us = 0;
uint64_t g_step_us = 16;
uint64_t g_reads = 0;
uint64_t clock_read() {
  ++g_reads;
  return g_clock_us += g_step_us;
}
void clock_sleep(uint32_t us) { g_clock_us += us; }

int64_t thread_ns() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

void nothing(gm3::Ctx*) {}
// The decode loop's end as a stream that ended leaves it: two pictures in the ring's two slots.
void two_pictures_left(gm3::Ctx* ctx) {
  gm3::mem_write32(g::kVoBuf + g::vo_buf::kCount, 2);
  gm3::mem_write32(g::kVoBuf + g::vo_buf::kSize, 2);
  gm3::mem_write32(g::kVoBuf + g::vo_buf::kTags, g::kVoBufTag);
  ctx->set_v0(1);
}

constexpr uint32_t kTable = 0x00100000;     // a million 24-byte entries or tags, to 0x017E3600
constexpr uint32_t kEntries = 1'000'000;
constexpr uint32_t kRing = 0x01F80000;      // the input ring's record
constexpr uint32_t kRingData = 0x00100000;  // its data size: 1 MiB

// Runs `call` as measure_walk does, `setup` first outside the time (the table as the walk
// finds it).
template <typename Setup, typename Call>
void measure(benchmark::State& state, uint64_t steps, Setup setup, Call call) {
  alignas(16) gm3::Ctx ctx;
  double seconds = 0;
  uint64_t units = 0;
  for (auto _ : state) {
    state.PauseTiming();
    setup();
    gm3::bench::flush_caches();
    ctx.clear();
    ctx.set_sp(kStack);
    state.ResumeTiming();
    gm3::work_share_open(gm3::kWorkShareUnits);
    const auto t0 = std::chrono::steady_clock::now();
    call(&ctx);
    const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    seconds += sec;
    units += gm3::kWorkShareUnits - gm3::work_share_left();
    state.SetIterationTime(sec);
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["ns_a_step"] = seconds * 1e9 / (static_cast<double>(steps) * runs);
  state.counters["units_per_ns"] = static_cast<double>(units) / (seconds * 1e9);
  state.counters["ms_a_call"] = seconds * 1e3 / runs;
}

void set_bank() {
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  for (auto fn : {&g::WaitSema, &g::SignalSema, &g::DIntr, &g::EIntr}) gm3::install_game_double(fn, &nothing);
}

// The input ring's record over the table, `count` stamps held.
void input_ring(int32_t count) {
  namespace vb = g::vi_buf;
  for (uint32_t k = 0; k < vb::kBytes; k += 4) gm3::mem_write32(kRing + k, 0);
  gm3::mem_write32(kRing + vb::kDataSize, kRingData);
  gm3::mem_write32(kRing + vb::kTsTable, kTable);
  gm3::mem_write32(kRing + vb::kNTs, kEntries);
  gm3::mem_write32(kRing + vb::kTsCount, static_cast<uint32_t>(count));
}

// Every stamp of the table `len` bytes long from the ring's start.
void stamps(int32_t len) {
  for (uint32_t i = 0; i < kEntries; ++i) {
    const uint32_t e = kTable + g::video_ts::kBytes * i;
    gm3::mem_write64(e + g::video_ts::kPts, i);
    gm3::mem_write64(e + g::video_ts::kDts, i);
    gm3::mem_write32(e + g::video_ts::kPos, 0);
    gm3::mem_write32(e + g::video_ts::kLen, static_cast<uint32_t>(len));
  }
}

// AA_voBufCreate of a ring of a million slots.
void BM_OutputRingCreate(benchmark::State& state) {
  set_bank();
  measure(state, kEntries, [] {}, [](gm3::Ctx* ctx) {
    gm3::call_game_args(ctx, g::AA_voBufCreate, g::kVoBuf, 0x01E00000, kTable, kEntries);
  });
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_OutputRingCreate)->UseManualTime()->Unit(benchmark::kMillisecond);

// AA_TestRead of a paste of 65,535 rows (the 16-bit height's largest), every row below the text
// layer: each row's own work, the layer's word read and checked and the cursor moved past it.
void BM_TextPasteRows(benchmark::State& state) {
  set_bank();
  static constexpr uint32_t kLayer = 0x00400000, kText = 0x00500000, kRows = 0xFFFF;
  const uint16_t header[] = {0, 0, 1, 0, 0, 448, 2, kRows};  // picture 0, kind 1 (a paste), x, y, width, height
  for (uint32_t k = 0; k < 8; ++k) gm3::mem_write16(kText + 2 * k, header[k]);
  measure(state, kRows, [] {
    g::AA_MoiveMojiFB = kLayer;
    g::AA_MojiData = kText;
  }, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::AA_TestRead, g::AA_MojiData.addr(), 0); });
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_TextPasteRows)->UseManualTime()->Unit(benchmark::kMillisecond);

// AA_viBufReset of a ring whose table holds a million entries (and no blocks).
void BM_InputRingReset(benchmark::State& state) {
  set_bank();
  measure(state, kEntries, [] { input_ring(0); }, [](gm3::Ctx* ctx) {
    gm3::call_game_args(ctx, g::AA_viBufReset, kRing);
  });
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_InputRingReset)->UseManualTime()->Unit(benchmark::kMillisecond);

// AA_viBufReset of a ring of the most blocks guest memory holds (15,000 of 2 KiB, 30 MiB), its
// time-stamp table empty: the block tags the reset writes, taken for before the first is written.
void BM_InputRingResetTags(benchmark::State& state) {
  set_bank();
  constexpr uint32_t kBlocks = 15000, kBlockData = 0x00100000, kBlockTags = 0x01E80000;
  measure(state, kBlocks,
          [] {
            input_ring(0);
            gm3::mem_write32(kRing + g::vi_buf::kNTs, 0);
            gm3::mem_write32(kRing + g::vi_buf::kData, kBlockData);
            gm3::mem_write32(kRing + g::vi_buf::kTag, kBlockTags | 0x20000000u);
            gm3::mem_write32(kRing + g::vi_buf::kN, kBlocks);
          },
          [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::AA_viBufReset, kRing); });
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_InputRingResetTags)->UseManualTime()->Iterations(50)->Unit(benchmark::kMillisecond);

// AA_viBufGetTs over a million stamps, none of which covers the data entering the IPU.
void BM_InputRingGetTs(benchmark::State& state) {
  set_bank();
  stamps(0);
  measure(state, kEntries, [] { input_ring(kEntries); }, [](gm3::Ctx* ctx) {
    gm3::call_game_args(ctx, g::AA_viBufGetTs, kRing, 0x01E00000);
  });
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_InputRingGetTs)->UseManualTime()->Unit(benchmark::kMillisecond);

// AA_viBufModifyPts over a million stamps, each of which the new packet's byte overlaps: every
// one is trimmed.
void BM_InputRingModifyPts(benchmark::State& state) {
  set_bank();
  constexpr uint32_t kNew = 0x01E00000;
  gm3::mem_write32(kNew + g::video_ts::kPos, 0);
  gm3::mem_write32(kNew + g::video_ts::kLen, 1);
  measure(state, kEntries, [] { input_ring(kEntries); stamps(1000); }, [](gm3::Ctx* ctx) {
    gm3::call_game_args(ctx, g::AA_viBufModifyPts, kRing, kNew);
  });
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_InputRingModifyPts)->UseManualTime()->Unit(benchmark::kMillisecond);

// AA_MonSoart over 30,000 units of 1 KiB (30 MiB).
void BM_MonoFold(benchmark::State& state) {
  set_bank();
  constexpr uint32_t kUnits = 30000;
  measure(state, kUnits, [] {}, [](gm3::Ctx* ctx) {
    gm3::call_game_args(ctx, g::AA_MonSoart, kTable, kUnits * 1024);
  });
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_MonoFold)->UseManualTime()->Unit(benchmark::kMillisecond);

// A decoder record at `mp` and its state at `st`, cleared, reading `stream` through a fresh
// scripted IPU.
void fresh_decoder(uint32_t mp, uint32_t st, std::unique_ptr<gm3::test::ScriptedIpu>& ipu,
                   const std::vector<uint8_t>& stream) {
  for (uint32_t k = 0; k < g::mpeg_state::kBytes; k += 4) gm3::mem_write32(st + k, 0);
  for (uint32_t code : {0u, 2u, 5u, 7u}) gm3::mem_write32(g::kIsDirty + 4 * code, 1);
  gm3::mem_write32(mp + g::mpeg_decoder::kState, st);
  gm3::mem_write32(st + g::mpeg_state::kDecoder, mp);
  ipu.reset();
  ipu = std::make_unique<gm3::test::ScriptedIpu>(stream);
}

// _nextHeader over a stream of 100,000 start codes before its sequence end, the IPU a scripted
// one and the callees real: Arg 0 user-data codes back to back (each found, read and passed),
// Arg 1 groups of pictures (each one's header read too, the dearest a code's step).
void BM_NextHeaderCodes(benchmark::State& state) {
  set_bank();
  constexpr uint32_t kMp = 0x00080000, kSt = 0x00100000;
  constexpr uint64_t kCodes = 100'000;
  const bool groups = state.range(0) == 1;
  std::vector<uint8_t> stream;
  for (uint64_t i = 0; i < kCodes; ++i) {
    for (uint8_t b : {0x00, 0x00, 0x01}) stream.push_back(b);
    stream.push_back(groups ? 0xB8 : 0xB2);
    if (groups) for (uint8_t b : {0x00, 0x00, 0x00, 0x00}) stream.push_back(b);  // time code, closed, broken
  }
  for (uint8_t b : {0x00, 0x00, 0x01, 0xB7, 0, 0, 0, 0}) stream.push_back(b);
  std::unique_ptr<gm3::test::ScriptedIpu> ipu;
  measure(state, kCodes, [&] {
    fresh_decoder(kMp, kSt, ipu, stream);
  }, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::_nextHeader, kSt); });
  ipu.reset();
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_NextHeaderCodes)->Arg(0)->Arg(1)->UseManualTime()->Iterations(20)->Unit(benchmark::kMillisecond);

void BM_MovieReleaseWait(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  gm3::host_time_set_source_for_tests(&clock_read);
  gm3::host_sleep_set_for_tests(&clock_sleep);
  g_step_us = state.range(0) == 1 ? 8000 : 16;
  if (state.range(0) == 2) gm3::bench::show_640x448_display();
  for (auto fn : {&g::AA_viBufReset, &g::AA_voBufReset, &g::AA_viBufAddDMA}) gm3::install_game_double(fn, &nothing);
  gm3::install_game_double(&g::AA_decBs0, &two_pictures_left);
  g::AA_isCountVblank = 1;  // the display shows: the thread spins, it does not yield
  alignas(16) gm3::Ctx ctx;
  uint64_t rounds = 0, frames = 0, units = 0;
  int64_t ns = 0;
  for (auto _ : state) {
    state.PauseTiming();
    gm3::work_share_open();
    ctx.clear();
    ctx.set_sp(kStack);
    const uint64_t r0 = g_reads, f0 = gm3::vsync_frame(), u0 = gm3::work_share_taken_total();
    const int64_t t0 = thread_ns();
    state.ResumeTiming();
    gm3::call_game_args(&ctx, g::AA_videoDecMain, g::kVideoDec);
    state.PauseTiming();
    ns += thread_ns() - t0;
    rounds += g_reads - r0;
    frames += gm3::vsync_frame() - f0;
    units += gm3::work_share_taken_total() - u0;
    state.ResumeTiming();
  }
  gm3::remove_all_game_doubles();
  gm3::host_time_set_source_for_tests(nullptr);
  gm3::host_sleep_set_for_tests(nullptr);
  gm3::gs_priv_write64(0x12000000, 0);
  const double its = static_cast<double>(state.iterations());
  state.counters["rounds"] = static_cast<double>(rounds) / its;
  state.counters["frames"] = static_cast<double>(frames) / its;
  state.counters["ns_per_round"] = static_cast<double>(ns) / static_cast<double>(rounds);
  state.counters["units_per_ns"] = static_cast<double>(units) / static_cast<double>(ns);
}
BENCHMARK(BM_MovieReleaseWait)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

// _system_header of the most stream entries its 16-bit length allows (21,843), the reader over
// a ring of set bits: each entry's first bit looked at and its 24 bits read past.
void BM_SystemHeaderEntries(benchmark::State& state) {
  set_bank();
  constexpr uint32_t kReader = 0x01F80000, kOut = 0x01F80100, kStream = 0x00100000, kRingBytes = 0x00100000;
  for (uint32_t k = 0; k < kRingBytes; k += 4) gm3::mem_write32(kStream + k, 0xFFFFFFFFu);
  constexpr uint32_t kEntriesMost = (0xFFFF - 6) / 3;
  measure(state, kEntriesMost, [&] {
    alignas(16) gm3::Ctx init;
    init.clear();
    init.set_sp(kStack);
    gm3::call_game_args(&init, g::_sysbitInit, kReader, kStream, kStream, kRingBytes);
  }, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::_system_header, kReader, kOut); });
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_SystemHeaderEntries)->UseManualTime()->Unit(benchmark::kMillisecond);

// _nextStartCode over a mebibyte of stuffing before its start code, the IPU a scripted one: each
// byte's look at 24 bits and its skip, an FDEC command each.
void BM_StartCodeSearch(benchmark::State& state) {
  set_bank();
  constexpr uint32_t kMp = 0x00080000, kSt = 0x00100000;
  constexpr size_t kStuffing = size_t{1} << 20;
  std::vector<uint8_t> stream(kStuffing, 0x00);
  for (uint8_t b : {0x00, 0x00, 0x01, 0xB3, 0, 0, 0, 0}) stream.push_back(b);
  std::unique_ptr<gm3::test::ScriptedIpu> ipu;
  measure(state, kStuffing, [&] {
    fresh_decoder(kMp, kSt, ipu, stream);
  }, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::_nextStartCode, kSt); });
  ipu.reset();
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_StartCodeSearch)->UseManualTime()->Unit(benchmark::kMillisecond);

// _extrainfo over a mebibyte of set bits before its 0 bit, the IPU a scripted one: each byte's
// extra bit read (an FDEC of one bit) and its byte flushed (an FDEC of eight), two commands
// waited for a byte.
void BM_ExtraInformationBytes(benchmark::State& state) {
  set_bank();
  constexpr uint32_t kMp = 0x00080000, kSt = 0x00100000;
  constexpr size_t kBytes = size_t{1} << 20;
  std::vector<uint8_t> stream(kBytes, 0xFF);
  for (int k = 0; k < 8; ++k) stream.push_back(0x00);  // the 0 bit, and the 32 bits a read looks at
  std::unique_ptr<gm3::test::ScriptedIpu> ipu;
  measure(state, kBytes * 8 / 9, [&] {
    fresh_decoder(kMp, kSt, ipu, stream);
  }, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::_extrainfo, kSt); });
  ipu.reset();
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_ExtraInformationBytes)->UseManualTime()->Iterations(10)->Unit(benchmark::kMillisecond);

// sceMpegDemuxPss over a mebibyte of video packets, each with its PTS and DTS and no payload,
// the decoder's 64 stream callbacks matching none of them: each packet's header parsed and its
// stream looked up through the whole table, the dearest step of the demultiplexer's walk.
void BM_DemuxPackets(benchmark::State& state) {
  set_bank();
  constexpr uint32_t kMp = 0x00080000, kSt = 0x00090000, kTable = 0x000A0000, kStream = 0x00100000;
  const uint8_t packet[] = {0x00, 0x00, 0x01, 0xE0, 0x00, 0x0D, 0x80, 0xC0, 0x0A,
                            0x31, 0x00, 0x01, 0x00, 0x01, 0x11, 0x00, 0x01, 0x00, 0x01};
  constexpr uint32_t kPackets = (1u << 20) / sizeof packet;
  for (uint32_t i = 0; i < kPackets; ++i)
    for (uint32_t k = 0; k < sizeof packet; ++k) gm3::mem_write8(kStream + i * sizeof packet + k, packet[k]);
  const uint32_t bytes = kPackets * static_cast<uint32_t>(sizeof packet);
  for (uint32_t k = 0; k < 8; ++k) gm3::mem_write8(kStream + bytes + k, k < 3 ? (k == 2 ? 1 : 0) : (k == 3 ? 0xB9 : 0));
  namespace sce = g::stream_callback_entry;
  measure(state, kPackets, [&] {
    for (uint32_t k = 0; k < g::mpeg_state::kBytes; k += 4) gm3::mem_write32(kSt + k, 0);
    gm3::mem_write32(kMp + g::mpeg_decoder::kState, kSt);
    gm3::mem_write32(kSt + g::mpeg_state::kStreamCallbackTable, kTable);
    gm3::mem_write32(kSt + g::mpeg_state::kStreamCallbackCount, sce::kEntries);
    for (uint32_t i = 0; i < sce::kEntries; ++i) {
      const uint32_t e = kTable + i * sce::kBytes;
      gm3::mem_write64(e + sce::kId, 0x0000000100000000ull + i);
      gm3::mem_write64(e + sce::kMask, 0);
      gm3::mem_write32(e + sce::kFunc, 0);
      gm3::mem_write32(e + sce::kData, 0);
    }
  }, [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::sceMpegDemuxPss, kMp, kStream, bytes + 4); });
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_DemuxPackets)->UseManualTime()->Unit(benchmark::kMillisecond);

// _cpr8 of a picture's columns through the scratchpad into the image buffer: Arg 0 columns of
// one macroblock (20,000 of them, a piece a column: the fixed work the dearest), Arg 1 columns
// of 42 (500 of them, each a whole piece of 16,128 bytes: the copy the dearest). Counter
// ns_a_step: ns a piece.
void BM_Raw8Columns(benchmark::State& state) {
  set_bank();
  constexpr uint32_t kSt = 0x01E00000, kRef = 0x01E02000, kSrc = 0x00100000, kDst = 0x00A00000;
  const bool whole = state.range(0) == 1;
  const uint32_t mb_height = whole ? 42 : 1, columns = whole ? 500 : 20'000;
  measure(state, columns, [&] {
    for (uint32_t k = 0; k < g::mpeg_state::kBytes; k += 4) gm3::mem_write32(kSt + k, 0);
    gm3::mem_write32(kSt + g::mpeg_state::kImageBuffer, kDst);
    gm3::mem_write32(kSt + g::mpeg_state::kPictureStructure, 3);
    gm3::mem_write32(kSt + g::mpeg_state::kImageMbCount, columns * mb_height);
    for (uint32_t k = 0; k < g::ref_picture::kBytes; k += 4) gm3::mem_write32(kRef + k, 0);
    gm3::mem_write32(kRef + g::ref_picture::kImage, kSrc);
    gm3::mem_write32(kRef + g::ref_picture::kMbWidth, columns);
    gm3::mem_write32(kRef + g::ref_picture::kMbHeight, mb_height);
  }, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::_cpr8, kSt, kRef); });
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_Raw8Columns)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// AA_movie's wait for the loaders before its work memory is chosen: a loader busy for a million
// steps, the loaders, the sound server and the blank doubles that do nothing (their work is
// theirs), then no work memory, so the call ends after the wait.
uint64_t g_busy_steps = 0;
void BM_MovieLoadWait(benchmark::State& state) {
  set_bank();
  constexpr uint64_t kSteps = 1'000'000;
  for (auto fn : {&g::FlProc, &g::FileSoundServer, &g::sceGsSyncV, &g::PlayMovieReturnLoad})
    gm3::install_game_double(fn, &nothing);
  gm3::install_game_double(&g::IsFSLoading, [](gm3::Ctx* ctx) { ctx->set_v0(g_busy_steps > 0 ? (--g_busy_steps, 1u) : 0u); });
  gm3::install_game_double(&g::IsMltLoading, [](gm3::Ctx* ctx) { ctx->set_v0(0); });
  gm3::install_game_double(&g::AA_MemoryMapSet, [](gm3::Ctx* ctx) { ctx->set_v0(1); });
  measure(state, kSteps, [] { g_busy_steps = kSteps; }, [](gm3::Ctx* ctx) {
    gm3::call_game_args(ctx, g::AA_movie, 0x01E00000);
  });
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_MovieLoadWait)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
