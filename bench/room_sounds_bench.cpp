// The room-entry start of a bank's sound objects over its worst shape for a record passed over:
// an array of 18 MiB of records (no record of id 0) of no automatic start. Reports the time a
// record takes and the units taken from the share against the time (at or above 1 when the
// walk's cost a record is measured right). (A started record's callees need the game's sound
// symbols, which only the tests' sound fixture gives.)
//
// BM_SoundLoadWaitRound measures a round of the sound banks' load waits (0 the wait for one
// sound-effect bank by its handle, 1 the wait for all of them, 2 the sequences' wait) over a
// load whose state word changes every frame (damaged data), which its watch never ends: the
// frame's steps are stand-ins that do nothing but the stand-in of the sound step, which moves the
// state between two loading states. Each call runs until its share of 2^22 units is spent.
// Reports the time a round takes and the units taken against the time. BM_SoundStatusPoll
// measures a poll of the driver's stream status that is never answered.
#include <benchmark/benchmark.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/sound/sound_data.h"
#include "game/sound/sound_driver.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"

namespace {

namespace g = gm3::game;
constexpr uint32_t kStack = 0x01F00000;
constexpr int32_t kBank = 20;
constexpr uint32_t kTable = 0x00500000, kList = 0x00501000, kObjs = 0x00600000;

void BM_RoomSoundsStart(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  g::All_table_TBL.set(kBank, kTable);
  gm3::mem_write32(kTable + 84, kList);
  gm3::mem_write32(kList + 4, kObjs);
  const uint32_t records = (0x01800000 - kObjs) / 40;  // up to the executable's image
  for (uint32_t k = 0; k < records; ++k) {
    const uint32_t r = kObjs + 40 * k;
    gm3::mem_write32(r, 7);
    gm3::mem_write32(r + 4, 3);
    gm3::mem_write32(r + 8, 0);
  }
  gm3::Ctx ctx;
  ctx.clear();
  ctx.set_sp(kStack);
  double seconds = 0;
  uint64_t units = 0, steps = 0;
  for (auto _ : state) {
    gm3::work_share_open();
    const auto t0 = std::chrono::steady_clock::now();
    ctx.set_a0(static_cast<uint32_t>(kBank));
    gm3::call_game(&ctx, g::SSAutoStartSoundRoomIn);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    units += gm3::kWorkShareUnits - gm3::work_share_left();
    steps += records;
  }
  state.counters["ms_per_call"] = seconds * 1e3 / static_cast<double>(state.iterations());
  state.counters["ns_per_record"] = seconds * 1e9 / static_cast<double>(steps);
  state.counters["units_per_ns"] = static_cast<double>(units) / (seconds * 1e9);
}
BENCHMARK(BM_RoomSoundsStart)->Unit(benchmark::kMillisecond);

constexpr uint32_t kSequenceRecords = 0x01D00000;  // gSQLd, where the bench's table places it
constexpr uint64_t kWaitShare = uint64_t{1} << 22;

void nothing(gm3::Ctx*) {}

void BM_SoundLoadWaitRound(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  const int wait = static_cast<int>(state.range(0));
  gm3::install_guest_tables({{kSequenceRecords, 896, 0, "gSQLd"}});
  // The load: record 0 in use, in state 1 of its loader (for the sequences: its name set, in
  // state 2); the sound step swaps it with the next state.
  const uint32_t r = wait == 2 ? g::sq_load_slot(0) : g::se_load_record(0);
  const uint32_t first = wait == 2 ? 2 : 1;
  const uint32_t handle = 7;
  uint64_t rounds = 0;
  gm3::install_game_double(&g::FlProc, &nothing);
  gm3::install_game_double(&g::sceGsSyncV, &nothing);
  gm3::install_game_double(&g::SdProc, [&](gm3::Ctx*) {
    gm3::mem_write32(r + g::se_load::kState, gm3::mem_read32(r + g::se_load::kState) ^ 3u);
    ++rounds;
  });
  alignas(16) gm3::Ctx ctx;
  double seconds = 0;
  uint64_t units = 0;
  const gm3::GuestFn fn = wait == 0 ? g::SdLoadSEEndWait : wait == 1 ? g::SdLoadSEEndWaitAll : g::SdLoadSQEndWaitAll;
  for (auto _ : state) {
    state.PauseTiming();
    ctx.clear();
    ctx.set_sp(kStack);
    ctx.set_a0(handle);
    if (wait == 2) {
      gm3::mem_write8(r + g::sq_load::kName, 'A');
    } else {
      gm3::mem_write32(r + g::se_load::kHandle, handle);
    }
    gm3::mem_write32(r + g::se_load::kState, first);
    gm3::work_share_open(kWaitShare);
    const uint64_t u0 = gm3::work_share_taken_total();
    state.ResumeTiming();
    const auto t0 = std::chrono::steady_clock::now();
    gm3::call_game(&ctx, fn);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    units += gm3::work_share_taken_total() - u0;
  }
  gm3::remove_all_game_doubles();
  gm3::install_guest_tables({});
  state.counters["rounds"] = static_cast<double>(rounds) / static_cast<double>(state.iterations());
  state.counters["ns_per_round"] = seconds * 1e9 / static_cast<double>(rounds);
  state.counters["units_per_ns"] = static_cast<double>(units) / (seconds * 1e9);
}
BENCHMARK(BM_SoundLoadWaitRound)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);

double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A poll of the driver's stream status whose set-up bit never comes, through the game's own
// polling entry: the game's whole count of polls in a fresh share.
void BM_SoundStatusPoll(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  alignas(16) gm3::Ctx ctx;
  ctx.clear();
  ctx.set_sp(kStack);
  double seconds = 0;
  uint64_t units = 0, polls = 0;
  for (auto _ : state) {
    gm3::work_share_open();
    const uint64_t u0 = gm3::work_share_taken_total();
    const double t0 = thread_seconds();
    const g::StatusPolls made = g::poll_status("the bench's poll", [&ctx] {
      return (gm3::mem_read32(g::ee_stat_address(&ctx) + g::ee_stat::kStreamStatus) & g::ee_stat::kStreamSetUpDone) != 0;
    });
    seconds += thread_seconds() - t0;
    units += gm3::work_share_taken_total() - u0;
    polls += static_cast<uint64_t>(made.polls);
  }
  // Processor time: the polling entry also lets the clock pass for the I/O processor to answer.
  state.counters["cpu_ns_per_poll"] = seconds * 1e9 / static_cast<double>(polls);
  state.counters["units_per_cpu_ns"] = static_cast<double>(units) / (seconds * 1e9);
}
BENCHMARK(BM_SoundStatusPoll)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
