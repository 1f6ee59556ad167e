// The worst that damaged data can make of the walks over a behaviour's tracks and of the frame's
// animation history replay, each at the bound that cuts it (guest memory's worth of the records
// it goes over): the behaviour-wide starts over 32,767 entries that all name the same 32,767
// tracks, a pose evaluation whose every track searches the same 65,535 keys, and replays of a
// history filling memory with requests (of an empty behaviour, of UV tracks that all name one
// group of 32,767 objects, of a bank with 127 followers), and the matrix-tree link of objects
// that all name one deep point part. Each reports the milliseconds of one
// call and its ratio to one copy of guest memory's 32 MiB on the host, measured in the same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <vector>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace g = gm3::game;
namespace at = gm3::game::anim_track;

constexpr uint32_t kArray = 0x00100000;     // the history, up to kTable
constexpr uint32_t kSame = 0x01C00000;      // the one array of tracks or keys everything names
constexpr uint32_t kTable = 0x01E00000;     // BankDataTable
constexpr uint32_t kX = 0x01E01000;         // model-part table
constexpr uint32_t kRecord = 0x01E10000;    // BehaviorRecord, 32,767 entries at most
constexpr uint32_t kTracks = 0x01E50000;    // a few distinct tracks
constexpr uint32_t kKeys = 0x01E60000;      // key 0 of the UV tracks
constexpr uint32_t kObjects = 0x01E70000;   // object list, QelPs2Object, GAobject
constexpr uint32_t kGroups = 0x01E71000;
constexpr uint32_t kNumbers = 0x01E80000;   // 32,767 zeros
constexpr uint32_t kFollowers = 0x01EA0000; // list at +0, followers from +0x100
constexpr uint32_t kLpEAS = 0x01EC0000, kNum = 0x01EC0004, kIdx = 0x01EC0008;
constexpr uint32_t kStackTop = 0x01F00000;

double memcpy_seconds() {
  std::vector<uint8_t> a(gm3::kGuestRamBytes, 1), b(gm3::kGuestRamBytes);
  const auto t0 = Clock::now();
  std::memcpy(b.data(), a.data(), a.size());
  benchmark::DoNotOptimize(b.data());
  return std::chrono::duration<double>(Clock::now() - t0).count();
}

void fresh_memory() {
  gm3::guest_memory_init();
  gm3::install_guest_tables({{kLpEAS, 4, 0, "lpEAS"}, {kNum, 4, 0, "iEASnum"}, {kIdx, 4, 0, "iEASidx"}});
  g::anim_play_slow = 100;
  g::gGlobalNextTicksInterval = 2;
  gm3::mem_write32(kTable + g::bank_table::kModelParts, kX);
  gm3::mem_write16(kX + g::model_parts::kPartCount, 2);
}

// The behaviour: `entries` entries of part 0, each naming `count` tracks at `tracks`.
void behaviour(uint32_t entries, uint32_t count, uint32_t tracks) {
  gm3::mem_write16(kRecord + g::behavior::kBindingCount, static_cast<uint16_t>(entries));
  for (uint32_t e = 0; e < entries; ++e) {
    const uint32_t b = g::behavior::binding(kRecord, e);
    gm3::mem_write16(b + g::behavior::kPartNo, 0);
    gm3::mem_write16(b + g::behavior::kTrackCount, static_cast<uint16_t>(count));
    gm3::mem_write32(b + g::behavior::kTracks, tracks);
  }
}

void track(uint32_t t, int type, uint8_t state, uint32_t key0, uint32_t packed, uint16_t keys) {
  gm3::mem_write32(t + at::kKey0, key0);
  gm3::mem_write32(t + at::kPacked, packed);
  gm3::mem_write8(t + at::kType, static_cast<uint8_t>(type));
  gm3::mem_write8(t + at::kState, state);
  gm3::mem_write16(t + at::kKeyCount, keys);
}

void report(benchmark::State& state, double seconds, double baseline) {
  const double runs = static_cast<double>(state.iterations());
  state.counters["ms_a_call"] = runs > 0 ? seconds * 1e3 / runs : 0;
  state.counters["ratio_to_32MiB_memcpy"] = runs > 0 && baseline > 0 ? seconds / runs / baseline : 0;
}

template <typename Setup, typename Call>
void measure(benchmark::State& state, Setup setup, Call call) {
  const double baseline = memcpy_seconds();
  fresh_memory();
  gm3::Ctx ctx;
  double seconds = 0;
  for (auto _ : state) {
    setup();
    ctx.clear();
    ctx.set_sp(kStackTop);
    const auto t0 = Clock::now();
    call(&ctx);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    seconds += s;
    state.SetIterationTime(s);
  }
  report(state, seconds, baseline);
  gm3::install_guest_tables({});
}

// 32,767 entries naming the same 32,767 tracks: the walk starts 2^20 of them.
void BM_BehaviourStartSameTracks(benchmark::State& state) {
  const bool from_top = state.range(0) != 0;
  bool built = false;
  measure(
      state,
      [&] {
        if (built) return;
        behaviour(32767, 32767, kSame);
        for (uint32_t k = 0; k < 32767; ++k) track(kSame + at::kBytes * k, g::value_type::kRotation, 0, kKeys, 32, 3);
        built = true;
      },
      [&](gm3::Ctx* ctx) {
        gm3::call_game_args(ctx, from_top ? g::asBehaviorStartAnimationFromTop : g::asBehaviorStartAnimation, kRecord,
                            kX, 1);
      });
}
BENCHMARK(BM_BehaviourStartSameTracks)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A pose evaluation of 32,767 entries naming the same 64 tracks that all search the same 65,535
// keys of 8 bytes, every key at time 0 but the last: each search steps over 65,533 keys until
// memory's worth of keys is stepped over.
void BM_PoseKeySearchSameKeys(benchmark::State& state) {
  constexpr uint32_t kKeyCount = 65535, kKeyBytes = 8;
  measure(
      state,
      [&] {
        behaviour(32767, 64, kTracks);
        for (uint32_t k = 0; k < 64; ++k) {
          const uint32_t t = kTracks + at::kBytes * k;
          track(t, g::value_type::kNumber, at::kPlaying, kSame, kKeyBytes, kKeyCount);
          gm3::mem_write8(t + at::kRate, 0);
          gm3::mem_write32(t + at::kStop, 500);
        }
        gm3::mem_write32(kSame + kKeyBytes * kKeyCount + at::kKeyTime, 1000);
        gm3::mem_write32(kLpEAS, 0);
      },
      [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::ExecuteAnimation, kRecord, kTable, 0, 1, 0, 0, 0); });
}
BENCHMARK(BM_PoseKeySearchSameKeys)->UseManualTime()->Unit(benchmark::kMillisecond);

enum Replay { kEmptyBehaviour, kSameUvGroup, kFollowers127 };

// A history of requests from kArray up to kTable (1,835,008 entries of 16 bytes) that all name
// the same behaviour and bank.
void BM_ReplayFullHistory(benchmark::State& state) {
  const auto kind = static_cast<Replay>(state.range(0));
  constexpr uint32_t kEntries = (kTable - kArray) / g::history_entry::kBytes;
  bool built = false;
  measure(
      state,
      [&] {
        if (!built) {
          built = true;
          namespace he = g::history_entry;
          for (uint32_t n = 0; n < kEntries; ++n) {
            const uint32_t e = kArray + he::kBytes * n;
            gm3::mem_write32(e + he::kBehavior, kRecord);
            gm3::mem_write32(e + he::kBankTable, kTable);
            gm3::mem_write32(e + he::kSignedRemaining, kind == kSameUvGroup ? 5 : 0);
            gm3::mem_write32(e + he::kLength, 10);
          }
          if (kind == kEmptyBehaviour) behaviour(0, 0, kTracks);
          if (kind == kSameUvGroup) {
            // 32,767 tracks, each blending the UV of the 32,767 objects of group 0 (all object 0).
            namespace ob = g::anim_object;
            behaviour(1, 32767, kSame);
            for (uint32_t k = 0; k < 32767; ++k) track(kSame + at::kBytes * k, g::value_type::kUv, 1, kKeys, 32, 1);
            gm3::mem_write32(kTable + g::bank_table::kObjectList0, kObjects);
            gm3::mem_write32(kTable + g::bank_table::kPatternGroups, kGroups);
            gm3::mem_write32(kTable + g::bank_table::kPatternObjects, kNumbers);
            gm3::mem_write32(kObjects, kObjects + 0x100);
            gm3::mem_write32(kObjects + 0x100 + ob::kDrawRecord, kObjects + 0x200);
            gm3::mem_write16(kGroups + 2, 32767);
          }
          if (kind == kFollowers127) {
            namespace fl = g::follower;
            behaviour(0, 0, kTracks);
            gm3::mem_write64(kRecord + g::behavior::kNameKey, g::kFollowerBehaviorKey);
            gm3::mem_write32(kTable + g::bank_table::kFollowers, kFollowers);
            gm3::mem_write32(kFollowers + fl::kListArray, kFollowers + 0x100);
            gm3::mem_write8(kFollowers + fl::kListCount, 127);
            gm3::mem_write32(g::model_parts::record(kX, 1) + g::model_part::kBufferedScaleX, 0x3F800000);
            for (uint32_t k = 0; k < 127; ++k)
              gm3::mem_write16(kFollowers + 0x100 + fl::kBytes * k + fl::kPartNo, 1);
          }
        }
        gm3::mem_write32(kLpEAS, kArray);
        gm3::mem_write32(kNum, kEntries);
        gm3::mem_write32(kIdx, kEntries);
      },
      [&](gm3::Ctx* ctx) { gm3::call_game(ctx, g::Execute_ExecuteAnimationHistory); });
}
BENCHMARK(BM_ReplayFullHistory)
    ->Arg(kEmptyBehaviour)
    ->Arg(kSameUvGroup)
    ->Arg(kFollowers127)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

// The matrix-tree link of a table of 16,000 point parts of level 1 whose 3,932,160 object
// words (from the table's end to kTable) all name the last part, whose parent is record 0.
void BM_LinkPointPartsNamedAgainAndAgain(benchmark::State& state) {
  constexpr uint32_t kBig = 0x00100000, kParts = 16000, kWords = 0x00F00000, kObject = 0x01E70000;
  constexpr uint32_t kWordCount = (kTable - kWords) / 4;
  measure(
      state,
      [&] {
        namespace mp = g::model_part;
        for (uint32_t n = 0; n < kParts; ++n) {
          gm3::mem_write16(g::model_parts::record(kBig, n) + mp::kLevel, 1);
          gm3::mem_write8(g::model_parts::record(kBig, n) + mp::kType, mp::kTypePoint);
        }
        gm3::mem_write16(g::model_parts::record(kBig, kParts) + mp::kLevel, 0xFFFF);
        gm3::mem_write32(kObject + g::qel_object::kDrawRecord, kObject + 0x100);
        gm3::mem_write32(kObject + g::qel_object::kPartIndex, kParts - 1);
        for (uint32_t i = 0; i < kWordCount; ++i) gm3::mem_write32(kWords + 4 * i, kObject);
      },
      [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::LinkMatrixTree, kWords, kBig); });
}
BENCHMARK(BM_LinkPointPartsNamedAgainAndAgain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
