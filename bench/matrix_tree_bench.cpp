// The two matrix-tree rebuilds that run for every animated bank every frame, over a 120-part
// table: BMT_20 with a change request at the root (every part refreshed) and BMT_01 (view
// matrices of every part), each against 120 plain host 4 x 4 float products in the same run;
// and the mirror and depth-of-field view rebuilds over a table of memory's worth of parts.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>

#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace mp = gm3::game::model_part;

constexpr uint32_t kParts = 120;
constexpr uint32_t kTable = 0x01010000, kObjects = 0x01008000, kCam = 0x01400000;
constexpr int32_t kBank = 9;

float element(uint32_t n, uint32_t e) { return 0.25f + 0.001f * static_cast<float>((n * 16 + e) * 37 % 1000); }

void set_up() {
  gm3::guest_memory_init();
  gm3::install_guest_tables({{kCam, 7 * 448, 0, "Cam"}});
  for (uint32_t e = 0; e < 16; ++e) gm3::mem_write_f32(kCam + 6 * 448 + 4 * e, element(999, e));
  for (uint32_t n = 0; n < kParts; ++n) {
    const uint32_t p = gm3::game::model_parts::record(kTable, n);
    gm3::mem_write16(p + mp::kLevel, static_cast<uint16_t>(n == 0 ? 0 : 1 + (n - 1) % 4));
    for (uint32_t e = 0; e < 16; ++e) {
      gm3::mem_write_f32(p + mp::kLocalMatrixSource + 4 * e, element(n, e));
      gm3::mem_write_f32(p + mp::kPreMatrixSource + 4 * e, element(n + 500, e));
    }
    for (uint32_t e = 0; e < 4; ++e) {
      gm3::mem_write_f32(p + mp::kScaleSource + 4 * e, 1.0f + 0.5f * static_cast<float>(e));
      gm3::mem_write_f32(p + mp::kRefPoint + 4 * e, e == 3 ? 1.0f : element(n, e));
    }
  }
  gm3::mem_write16(gm3::game::model_parts::record(kTable, kParts) + mp::kLevel, 0xFFFF);
  gm3::mem_write16(kTable + gm3::game::model_parts::kPartCount, kParts);
  gm3::game::pModelPartsHeader.set(kBank, kTable);
  gm3::Ctx ctx;
  ctx.clear();
  ctx.set_sp(0x01F00000);
  gm3::call_game_args(&ctx, gm3::game::InitMatrixTree, kTable);
  gm3::call_game_args(&ctx, gm3::game::LinkMatrixTree, kObjects, kTable);  // no objects
  for (uint32_t n = 0; n < kParts; ++n) gm3::mem_write_f32(gm3::game::model_parts::record(kTable, n) + mp::kViewMarker, 0.0f);
}

__attribute__((noinline)) void host_products(float (*out)[16], const float (*a)[16], const float* b) {
  for (uint32_t k = 0; k < kParts; ++k)
    for (int i = 0; i < 4; ++i)
      for (int j = 0; j < 4; ++j) {
        float acc = a[k][4 * i] * b[j];
        acc = acc + a[k][4 * i + 1] * b[4 + j];
        acc = acc + a[k][4 * i + 2] * b[8 + j];
        out[k][4 * i + j] = acc + a[k][4 * i + 3] * b[12 + j];
      }
}

void run(benchmark::State& state, uint32_t world, uint32_t view) {
  set_up();
  static float a[kParts][16], b[16], out[kParts][16];
  for (uint32_t k = 0; k < kParts; ++k)
    for (uint32_t e = 0; e < 16; ++e) a[k][e] = element(k, e);
  for (uint32_t e = 0; e < 16; ++e) b[e] = element(7, e);
  gm3::Ctx ctx;
  ctx.clear();
  ctx.set_sp(0x01F00000);
  const uint32_t root = gm3::game::model_parts::record(kTable, 0);
  double game_s = 0, host_s = 0;
  for (auto _ : state) {
    gm3::mem_write8(root + mp::kBuildFlags, mp::kChangeRequest);
    const auto t0 = Clock::now();
    gm3::call_game_args(&ctx, gm3::game::BuildMatrixTree, kBank, world, view);
    const auto t1 = Clock::now();
    host_products(out, a, b);
    benchmark::DoNotOptimize(out);
    const auto t2 = Clock::now();
    const double g = std::chrono::duration<double>(t1 - t0).count();
    game_s += g;
    host_s += std::chrono::duration<double>(t2 - t1).count();
    state.SetIterationTime(g / kParts);  // per part
  }
  state.counters["ratio_to_host_products"] = host_s > 0 ? game_s / host_s : 0;
  gm3::install_guest_tables({});
}

void BM_SelectiveRebuildFromTheRoot(benchmark::State& state) { run(state, 2, 0); }
void BM_ViewRebuild(benchmark::State& state) { run(state, 0, 1); }
BENCHMARK(BM_SelectiveRebuildFromTheRoot)->UseManualTime()->Unit(benchmark::kNanosecond);
BENCHMARK(BM_ViewRebuild)->UseManualTime()->Unit(benchmark::kNanosecond);

// The mirror and depth-of-field rebuilds of every part's view matrices over a table of 23 MiB
// of parts (kind 0: asBuildMirrorMatrixTree, three matrix products a part; 1:
// asBuildMirrorMatrixTreeBack and 2: asBuildDOFMatrixTree, two; 3: asBuildDOFMatrixTree over
// parts it passes over, of type point); the time a part takes and the units taken
// from the frame's work share against the time (at or above 1 when the cost a part is measured
// right).
void BM_ViewMatricesOfAFullTable(benchmark::State& state) {
  gm3::guest_memory_init();
  constexpr uint32_t kBigTable = 0x00100000;
  constexpr uint32_t kBigParts = (0x01800000 - kBigTable - gm3::game::model_parts::kFirstRecord) / gm3::game::model_parts::kRecordBytes - 1;
  for (uint32_t n = 0; n < kBigParts; ++n) {
    const uint32_t p = gm3::game::model_parts::record(kBigTable, n);
    gm3::mem_write16(p + mp::kLevel, 1);
    gm3::mem_write8(p + mp::kType, static_cast<uint8_t>(state.range(0) == 3 ? mp::kTypePoint : 0));
    for (uint32_t e = 0; e < 16; ++e) gm3::mem_write_f32(p + mp::kBufferedL2W + 4 * e, element(n, e));
  }
  gm3::mem_write16(gm3::game::model_parts::record(kBigTable, kBigParts) + mp::kLevel, 0xFFFF);
  const gm3::GuestFn builds[] = {gm3::game::asBuildMirrorMatrixTree, gm3::game::asBuildMirrorMatrixTreeBack,
                                 gm3::game::asBuildDOFMatrixTree, gm3::game::asBuildDOFMatrixTree};
  const gm3::GuestFn build = builds[state.range(0)];
  gm3::Ctx ctx;
  ctx.clear();
  ctx.set_sp(0x01F00000);
  double seconds = 0;
  uint64_t units = 0;
  for (auto _ : state) {
    gm3::work_share_open();
    const auto t0 = Clock::now();
    gm3::call_game_args(&ctx, build, kBigTable);
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    units += gm3::kWorkShareUnits - gm3::work_share_left();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["ms_per_call"] = seconds * 1e3 / runs;
  state.counters["ns_per_part"] = seconds * 1e9 / (runs * kBigParts);
  state.counters["units_per_ns"] = static_cast<double>(units) / (seconds * 1e9);
}
BENCHMARK(BM_ViewMatricesOfAFullTable)->ArgName("kind")->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// The builds that run per live bank and shown character every frame, and the set-up's and the
// double buffer's copies, over a table of 23 MiB of parts (levels 0, 1, 2, 3, 4, 1, 2, ...,
// linked): kind 0 the main walk with its view pass (world 1, view 1) and a change request at
// the root, so that every part is refreshed; 1 BMT_20 likewise; 2 BMT_01; 3
// asCopyDoubleBufferL2W; 4 asCopyDoubleBufferL2V; 5 InitMatrixTree. The time a part takes and
// the units taken from the frame's work share against the time (at or above 1 when the cost a
// part is measured right).
void BM_BuildsOfAFullTable(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::install_guest_tables({{kCam, 7 * 448, 0, "Cam"}});
  constexpr uint32_t kBigTable = 0x00100000;
  constexpr uint32_t kBigParts = (0x01800000 - kBigTable - gm3::game::model_parts::kFirstRecord) / gm3::game::model_parts::kRecordBytes - 1;
  for (uint32_t n = 0; n < kBigParts; ++n) {
    const uint32_t p = gm3::game::model_parts::record(kBigTable, n);
    gm3::mem_write16(p + mp::kLevel, static_cast<uint16_t>(n == 0 ? 0 : 1 + (n - 1) % 4));
    for (uint32_t e = 0; e < 16; ++e) {
      gm3::mem_write_f32(p + mp::kLocalMatrixSource + 4 * e, element(n, e));
      gm3::mem_write_f32(p + mp::kPreMatrixSource + 4 * e, element(n + 500, e));
    }
    for (uint32_t e = 0; e < 4; ++e) {
      gm3::mem_write_f32(p + mp::kScaleSource + 4 * e, 1.0f + 0.5f * static_cast<float>(e));
      gm3::mem_write_f32(p + mp::kRefPoint + 4 * e, e == 3 ? 1.0f : element(n, e));
    }
  }
  gm3::mem_write16(gm3::game::model_parts::record(kBigTable, kBigParts) + mp::kLevel, 0xFFFF);
  gm3::mem_write16(kBigTable + gm3::game::model_parts::kPartCount, 0xFFFF);
  gm3::game::pModelPartsHeader.set(kBank, kBigTable);
  gm3::Ctx ctx;
  ctx.clear();
  ctx.set_sp(0x01F00000);
  gm3::call_game_args(&ctx, gm3::game::InitMatrixTree, kBigTable);
  gm3::call_game_args(&ctx, gm3::game::LinkMatrixTree, 0x01C00000, kBigTable);  // no objects
  for (uint32_t n = 0; n < kBigParts; ++n)
    gm3::mem_write_f32(gm3::game::model_parts::record(kBigTable, n) + mp::kViewMarker, 0.0f);
  const int kind = static_cast<int>(state.range(0));
  const uint32_t root = gm3::game::model_parts::record(kBigTable, 0);
  double seconds = 0;
  uint64_t units = 0;
  for (auto _ : state) {
    gm3::mem_write8(root + mp::kBuildFlags, mp::kChangeRequest);
    gm3::work_share_open();
    const auto t0 = Clock::now();
    switch (kind) {
      case 0: gm3::call_game_args(&ctx, gm3::game::BuildMatrixTree, kBank, 1, 1); break;
      case 1: gm3::call_game_args(&ctx, gm3::game::BuildMatrixTree, kBank, 2, 0); break;
      case 2: gm3::call_game_args(&ctx, gm3::game::BuildMatrixTree, kBank, 0, 1); break;
      case 3: gm3::call_game_args(&ctx, gm3::game::asCopyDoubleBufferL2W, kBigTable); break;
      case 4: gm3::call_game_args(&ctx, gm3::game::asCopyDoubleBufferL2V, kBigTable, 0); break;
      default: gm3::call_game_args(&ctx, gm3::game::InitMatrixTree, kBigTable); break;
    }
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    units += gm3::kWorkShareUnits - gm3::work_share_left();
  }
  gm3::install_guest_tables({});
  const double runs = static_cast<double>(state.iterations());
  state.counters["ms_per_call"] = seconds * 1e3 / runs;
  state.counters["ns_per_part"] = seconds * 1e9 / (runs * kBigParts);
  state.counters["units_per_ns"] = static_cast<double>(units) / (seconds * 1e9);
}
BENCHMARK(BM_BuildsOfAFullTable)->ArgName("kind")->DenseRange(0, 5)->Unit(benchmark::kMillisecond);

// asEnumMirror over a table of 23 MiB of parts, all switched off, and a mirror table of 25,000
// entries that name parts all over it (each entry's part out of the cache), so that no mirror is
// found: the time an entry takes (the table's count included) and units against time.
// (25,000 entries of 80 bytes: the 2 MiB past the table.)
void BM_MirrorSearch(benchmark::State& state) {
  gm3::guest_memory_init();
  constexpr uint32_t kBigTable = 0x00100000, kData = 0x01A80000, kMirrors = 0x01800000;
  constexpr uint32_t kBigParts = (0x01800000 - kBigTable - gm3::game::model_parts::kFirstRecord) / gm3::game::model_parts::kRecordBytes - 1;
  constexpr uint32_t kEntries = 25000;
  gm3::install_guest_tables({{0x01B00000, 4, 0, "mrr_pActvMirrorMO"},
                             {0x01B00010, 4, 0, "mrr_pActvMirrorMP"},
                             {0x01B00020, 16, 0, "vPVbk"},
                             {0x01B00030, 16, 0, "vPPbk"}});
  for (uint32_t n = 0; n < kBigParts; ++n) {
    const uint32_t p = gm3::game::model_parts::record(kBigTable, n);
    gm3::mem_write16(p + mp::kLevel, 1);
    gm3::mem_write32(p + mp::kFlags, mp::kOffBit);
  }
  gm3::mem_write16(gm3::game::model_parts::record(kBigTable, kBigParts) + mp::kLevel, 0xFFFF);
  gm3::mem_write32(kData + gm3::game::bank_table::kModelParts, kBigTable);
  gm3::mem_write32(kData + gm3::game::bank_table::kMirrorTable, kData + 0x100);
  gm3::mem_write32(kData + 0x100, kMirrors);
  gm3::mem_write32(kData + 0x104, kEntries);
  for (uint32_t i = 0; i < kEntries; ++i) gm3::mem_write32(kMirrors + 80 * i, (i * 7919u) % kBigParts);
  gm3::Ctx ctx;
  ctx.clear();
  ctx.set_sp(0x01F00000);
  double seconds = 0;
  uint64_t units = 0;
  for (auto _ : state) {
    gm3::work_share_open();
    const auto t0 = Clock::now();
    gm3::call_game_args(&ctx, gm3::game::asEnumMirror, kData);
    seconds += std::chrono::duration<double>(Clock::now() - t0).count();
    units += gm3::kWorkShareUnits - gm3::work_share_left();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["ms_per_call"] = seconds * 1e3 / runs;
  state.counters["ns_per_entry"] = seconds * 1e9 / (runs * kEntries);
  gm3::install_guest_tables({});
  state.counters["units_per_ns"] = static_cast<double>(units) / (seconds * 1e9);
}
BENCHMARK(BM_MirrorSearch)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
