// The steps of the walks over a behaviour's tracks, of the executor, of the frame's animation
// history replay, of the strands, of the warp list and of the matrix-tree link, each measured
// over its dearest case (ns_a_step: what the constant beside the walk is rounded up from), and
// the worst that damaged data makes of a call of them now that they take from the frame's work
// share (ms_a_call, each iteration with a fresh share): the behaviour-wide starts over 32,767
// entries that all name the same 32,767 tracks, pose evaluations of blended rotations named by
// 32,767 entries, replays of a history filling memory with requests (of an empty behaviour, of
// UV tracks that all name one group of 32,767 objects, of a bank with 127 followers), strand
// records that all name one object, and the matrix-tree link of objects that all name one deep
// point part. The *Scattered benches measure each step over records scattered over memory in
// shuffled order with the host's caches overwritten before each call, every step missing the
// cache: each track kind of the executor's modes, key steps, run items and elements, group
// objects, replayed requests and followers, behaviour look-ups, seek bars, seat groups and
// motion schedules; strand records likewise (BM_StrawStep 4 to 6). The relocation of a
// behaviour called on its own (BM_RelocateBehaviour) also reports the units it takes against
// the time (units_per_ns, at or above 1 when its units are measured right); a file's
// relocation takes nothing and is bounded by its block instead (BM_RelocateFile by its steps,
// BM_RelocateFileBlock by the words of its block).
// Each also reports its ratio to one copy of guest memory's 32 MiB on the host, measured in the
// same run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "game/animation/animation.h"
#include "game/file_loading/relocation.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/trigger_state.h"
#include "bench/memcpy_baseline.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "game/strands/strands.h"
#include "game/strands/seek_bar.h"
#include "game/strands/seat_arrange.h"
#include "game/player_control/posture.h"
#include "game/file_loading/bank_info.h"
#include "game/file_loading/objects.h"
#include "game/utilities/utilities.h"
#include "game/triggers/character.h"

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
constexpr uint32_t kLpEAS = 0x01EC0000, kNum = 0x01EC0004, kIdx = 0x01EC0008, kConstVectorA = 0x01EC0010;
constexpr uint32_t kStackTop = 0x01F00000;

using gm3::bench::memcpy_seconds;

void fresh_memory() {
  gm3::guest_memory_init();
  gm3::install_guest_tables({{kLpEAS, 4, 0, "lpEAS"},
                             {kNum, 4, 0, "iEASnum"},
                             {kIdx, 4, 0, "iEASidx"},
                             {kConstVectorA, 16, 0, "const_vector_A"}});
  // The rotation math's tables: sines and cosines, arc cosines, the unit matrix, Kx Ky - Kw.
  for (uint32_t i = 0; i < 16384; ++i) {
    const double a = 2.0 * 3.14159265358979323846 * i / 16384.0;
    gm3::mem_write_f32(g::kGaSinCosTable + 8 * i, static_cast<float>(std::sin(a)));
    gm3::mem_write_f32(g::kGaSinCosTable + 8 * i + 4, static_cast<float>(std::cos(a)));
  }
  for (uint32_t i = 0; i < 4098; ++i) {
    const double v = i <= 4096 ? std::acos(i / 4096.0) * 65536.0 / (2.0 * 3.14159265358979323846) : 0.0;
    gm3::mem_write_f32(g::ah_acos_table.addr() + 4 * i, static_cast<float>(v));
  }
  for (uint32_t r = 0; r < 4; ++r) gm3::mem_write_f32(g::kMatUnit + 20 * r, 1.0f);
  const float k[4] = {0.5f, 0.25f, 0.0f, 0.5f};
  for (uint32_t i = 0; i < 4; ++i) gm3::mem_write_f32(kConstVectorA + 4 * i, k[i]);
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

// `count` tracks, each blending the UV of the 32,767 objects of group 0 (all object 0).
void uv_tracks_of_one_group(uint32_t count) {
  namespace ob = g::anim_object;
  behaviour(1, count, kSame);
  for (uint32_t k = 0; k < count; ++k) track(kSame + at::kBytes * k, g::value_type::kUv, 1, kKeys, 32, 1);
  gm3::mem_write32(kTable + g::bank_table::kObjectList0, kObjects);
  gm3::mem_write32(kTable + g::bank_table::kPatternGroups, kGroups);
  gm3::mem_write32(kTable + g::bank_table::kPatternObjects, kNumbers);
  gm3::mem_write32(kObjects, kObjects + 0x100);
  gm3::mem_write32(kObjects + 0x100 + ob::kDrawRecord, kObjects + 0x200);
  gm3::mem_write16(kGroups + 2, 32767);
}

// A cross-fade under way in the model-part table's header: R 5, D 1, L 10.
void blending() {
  gm3::mem_write32(kX + g::anim_header::kBlendRemaining, 5);
  gm3::mem_write32(kX + g::anim_header::kBlendDirection, 1);
  gm3::mem_write32(kX + g::anim_header::kBlendLength, 10);
}

void report(benchmark::State& state, double seconds, double baseline, double steps) {
  const double runs = static_cast<double>(state.iterations());
  state.counters["ms_a_call"] = runs > 0 ? seconds * 1e3 / runs : 0;
  state.counters["ratio_to_32MiB_memcpy"] = runs > 0 && baseline > 0 ? seconds / runs / baseline : 0;
  if (steps > 0) state.counters["ns_a_step"] = runs > 0 ? seconds * 1e9 / runs / steps : 0;
}

// Overwrites the host's caches (64 MB, twice the last level).
void evict_caches() {
  static std::vector<uint8_t> junk(64u << 20);
  for (size_t i = 0; i < junk.size(); i += 64) junk[i] = static_cast<uint8_t>(junk[i] + 1);
  benchmark::DoNotOptimize(junk.data());
}

// Slot addresses in shuffled order (a fixed seed).
std::vector<uint32_t> shuffled_slots(uint32_t base, uint32_t count, uint32_t bytes) {
  std::vector<uint32_t> v(count);
  for (uint32_t i = 0; i < count; ++i) v[i] = base + bytes * i;
  uint32_t x = 2463534242u;
  for (uint32_t i = count - 1; i > 0; --i) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    std::swap(v[i], v[x % (i + 1)]);
  }
  return v;
}

// Each call with a fresh work share, as each frame has; `steps` the steps of one call, for
// the cost of one.
template <typename Setup, typename Call>
void measure(benchmark::State& state, Setup setup, Call call, double steps = 0) {
  const double baseline = memcpy_seconds();
  fresh_memory();
  gm3::Ctx ctx;
  double seconds = 0;
  for (auto _ : state) {
    setup();
    ctx.clear();
    ctx.set_sp(kStackTop);
    gm3::work_share_open();
    const auto t0 = Clock::now();
    call(&ctx);
    const double s = std::chrono::duration<double>(Clock::now() - t0).count();
    seconds += s;
    state.SetIterationTime(s);
  }
  report(state, seconds, baseline, steps);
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
            uv_tracks_of_one_group(32767);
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
      [&](gm3::Ctx* ctx) { gm3::call_game(ctx, g::Execute_ExecuteAnimationHistory); },
      kind == kFollowers127 ? 127.0 * kEntries : double{kEntries});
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
      [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::LinkMatrixTree, kWords, kBig); }, double{kWordCount});
}
BENCHMARK(BM_LinkPointPartsNamedAgainAndAgain)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// A part of the link's passes: a table of 36,000 parts of level 0 and no objects, walked by the
// link's first pass, its count and its last pass.
void BM_LinkPartStep(benchmark::State& state) {
  constexpr uint32_t kBig = 0x00100000, kParts = 36000, kWords = 0x01D00000;
  measure(
      state,
      [&] {
        namespace mp = g::model_part;
        for (uint32_t n = 0; n < kParts; ++n) gm3::mem_write16(g::model_parts::record(kBig, n) + mp::kLevel, 0);
        gm3::mem_write16(g::model_parts::record(kBig, kParts) + mp::kLevel, 0xFFFF);
        for (uint32_t i = 0; i < 3; ++i) gm3::mem_write32(kWords + 4 * i, 0);
      },
      [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::LinkMatrixTree, kWords, kBig); }, 3.0 * kParts);
}
BENCHMARK(BM_LinkPartStep)->UseManualTime()->Unit(benchmark::kMillisecond);


// ---- The cost of one step ---------------------------------------------------------------------

constexpr uint32_t kStepEntries = 64, kStepTracks = 32767;

// The walk of kind 0-3 over the behaviour at kRecord: a start, a start from the top, a stop,
// a scene start.
void visit_walk(gm3::Ctx* ctx, int kind) {
  if (kind == 0) gm3::call_game_args(ctx, g::asBehaviorStartAnimation, kRecord, kX);
  if (kind == 1) gm3::call_game_args(ctx, g::asBehaviorStartAnimationFromTop, kRecord, kX, 1);
  if (kind == 2) gm3::call_game_args(ctx, g::asBehaviorStopAnimation, kRecord);
  if (kind == 3) {
    const int64_t slots[5] = {1, 0, 0, 1, 0};  // loop, not still, forward, a scene part, -
    ctx->set_sp(kStackTop - 64);
    for (uint32_t i = 0; i < 5; ++i) gm3::mem_write64(ctx->sp() + 8 * i, static_cast<uint64_t>(slots[i]));
    ctx->set_r64(gm3::kA0, 0);
    ctx->set_a1(kTable);
    ctx->set_a2(0);
    ctx->set_a3(10);
    ctx->set_r32(gm3::kT0, 1);
    ctx->set_r32(gm3::kT1, 1);
    ctx->set_r32(gm3::kT2, 0);
    ctx->set_r64(gm3::kT3, 0);
    ctx->set_f(12, 1.0f);
    gm3::call_game(ctx, g::asSceneAnimationStart);
  }
}

// The behaviour walks: 64 entries naming the same 32,767 tracks, visited by a start, a start
// from the top, a stop, and a scene start that picks every track.
void BM_WalkVisit(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  measure(
      state,
      [&] {
        behaviour(kStepEntries, kStepTracks, kSame);
        for (uint32_t e = 0; e < kStepEntries; ++e) gm3::mem_write16(g::behavior::binding(kRecord, e) + g::behavior::kPartNo, 1);
        for (uint32_t k = 0; k < kStepTracks; ++k) track(kSame + at::kBytes * k, g::value_type::kRotation, 0, kKeys, 32, 3);
        gm3::mem_write32(kTable + g::bank_table::kBehavior, kRecord);
      },
      [&](gm3::Ctx* ctx) { visit_walk(ctx, kind); },
      double{kStepEntries} * kStepTracks);
}
BENCHMARK(BM_WalkVisit)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same visits over tracks scattered over memory: 64 entries, each naming its own 12,288
// tracks (26 MB of them, from kArray on), the host's caches overwritten before each call, so
// that each visit finds its track out of the cache as a big real behaviour's do.
constexpr uint32_t kScatteredTracks = 12288;
void BM_WalkVisitScattered(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  static_assert(kArray + uint64_t{kStepEntries} * kScatteredTracks * at::kBytes <= kSame);
  measure(
      state,
      [&] {
        gm3::mem_write16(kRecord + g::behavior::kBindingCount, static_cast<uint16_t>(kStepEntries));
        for (uint32_t e = 0; e < kStepEntries; ++e) {
          const uint32_t b = g::behavior::binding(kRecord, e);
          const uint32_t tracks = kArray + e * kScatteredTracks * at::kBytes;
          gm3::mem_write16(b + g::behavior::kPartNo, 1);
          gm3::mem_write16(b + g::behavior::kTrackCount, static_cast<uint16_t>(kScatteredTracks));
          gm3::mem_write32(b + g::behavior::kTracks, tracks);
          for (uint32_t k = 0; k < kScatteredTracks; ++k)
            track(tracks + at::kBytes * k, g::value_type::kRotation, 0, kKeys, 32, 3);
        }
        gm3::mem_write32(kTable + g::bank_table::kBehavior, kRecord);
        evict_caches();
      },
      [&](gm3::Ctx* ctx) { visit_walk(ctx, kind); },
      double{kStepEntries} * kScatteredTracks);
}
BENCHMARK(BM_WalkVisitScattered)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(4);

// The executor's track visits: stopped tracks (0); playing rotations blended from the present
// pose (1), the same on the positioning part with its matrix wanted (2), evaluated in the
// combined mode with the run byte too (3); and the worst call, 32,767 entries naming the tracks
// of the second kind, cut where the share is spent (4).
void BM_ExecutorTrack(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const uint32_t entries = kind == 0 ? kStepEntries : kind == 4 ? 32767 : 1;
  measure(
      state,
      [&] {
        behaviour(entries, kStepTracks, kSame);
        for (uint32_t k = 0; k < kStepTracks; ++k) {
          const uint32_t t = kSame + at::kBytes * k;
          track(t, g::value_type::kRotation, kind == 0 ? at::kStopped : at::kPlaying, kKeys, 16, 2);
          gm3::mem_write8(t + at::kRate, 100);
          gm3::mem_write32(t + at::kStop, 10);
          gm3::mem_write32(t + at::kPosition, 50);
          gm3::mem_write8(t + at::kMode, at::kModeLoop);
        }
        for (uint32_t key = 1; key <= 2; ++key) {
          const uint32_t k = kKeys + 16 * key;
          gm3::mem_write32(k + at::kKeyTime, key == 1 ? 0 : 10);
          gm3::mem_write16(k + at::kKeyValue + 6, key == 1 ? 0x4000 : 0x2D41);
          gm3::mem_write16(k + at::kKeyValue + 0, key == 1 ? 0 : 0x2D41);
        }
        gm3::mem_write64(g::model_parts::record(kX, 0) + g::model_part::kNameKey,
                         kind == 2 ? g::PositioningPartKey : 0);
        blending();
        gm3::mem_write32(kLpEAS, 0);
      },
      [&](gm3::Ctx* ctx) {
        const uint32_t out = kind == 2 ? kStackTop + 0x100 : 0;
        gm3::call_game_args(ctx, g::ExecuteAnimation, kRecord, kTable, out, 1, kind == 3 ? 1 : 0, 0, 0);
        gm3::mem_write32(kLpEAS, 0);
      },
      static_cast<double>(entries) * kStepTracks);
}
BENCHMARK(BM_ExecutorTrack)->DenseRange(0, 4)->UseManualTime()->Unit(benchmark::kMillisecond);

// A key search step: 64 tracks that all search the same 65,535 keys (65,533 steps each), named
// by one entry (1) or by 32,767 entries (32767: every track ends at its first evaluation, so the
// later entries only visit them).
void BM_KeySearchStep(benchmark::State& state) {
  constexpr uint32_t kKeyCount = 65535, kKeyBytes = 8;
  const auto entries = static_cast<uint32_t>(state.range(0));
  measure(
      state,
      [&] {
        behaviour(entries, 64, kTracks);
        for (uint32_t k = 0; k < 64; ++k) {
          const uint32_t t = kTracks + at::kBytes * k;
          track(t, g::value_type::kNumber, at::kPlaying, kSame, kKeyBytes, kKeyCount);
          gm3::mem_write8(t + at::kRate, 0);
          gm3::mem_write32(t + at::kStop, 500);
        }
        gm3::mem_write32(kSame + kKeyBytes * kKeyCount + at::kKeyTime, 1000);
        gm3::mem_write32(kLpEAS, 0);
      },
      [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::ExecuteAnimation, kRecord, kTable, 0, 1, 0, 0, 0); },
      64.0 * (kKeyCount - 2));
}
BENCHMARK(BM_KeySearchStep)->Arg(1)->Arg(32767)->UseManualTime()->Unit(benchmark::kMillisecond);

// The run items of 64 blended vertex tracks: 1,000 items of no element each (0), 16 items of
// 4,096 packed positions each (1) and of 4,096 alphas each (2). Steps: items (0), elements.
void BM_RunStep(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const uint32_t items = kind == 0 ? 1000 : 16, count = kind == 0 ? 0 : 4096;
  namespace re = g::run_entry;
  namespace ob = g::anim_object;
  measure(
      state,
      [&] {
        const int type = kind == 2 ? g::value_type::kAlpha : g::value_type::kVertices;
        behaviour(1, 64, kTracks);
        for (uint32_t k = 0; k < 64; ++k) track(kTracks + at::kBytes * k, type, at::kPlaying, kSame, items, 1);
        for (uint32_t i = 0; i < items; ++i) {
          const uint32_t item = kSame + re::kBytes * i;
          gm3::mem_write32(item + re::kShare, 1);
          gm3::mem_write32(item + re::kArray, kNumbers);
          gm3::mem_write32(item + re::kCount, count);
          gm3::mem_write32(item + re::kObject, 0);
          gm3::mem_write16(item + re::kNumber, 50);
        }
        gm3::mem_write32(kTable + g::bank_table::kObjectList0, kObjects);
        gm3::mem_write32(kObjects, kObjects + 0x100);
        gm3::mem_write32(kObjects + 0x100 + ob::kDrawRecord, kObjects + 0x200);
        gm3::mem_write32(kObjects + 0x200 + ob::kVertices, kFollowers);
        gm3::mem_write32(kObjects + 0x200 + ob::kColours, kFollowers);
        blending();
      },
      [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::EA_010, kRecord, kTable); },
      64.0 * items * (kind == 0 ? 1 : count));
}
BENCHMARK(BM_RunStep)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond);

// The objects of a group: 16 blended UV tracks over one group of 32,767 objects.
void BM_GroupObjectStep(benchmark::State& state) {
  measure(
      state,
      [&] {
        uv_tracks_of_one_group(16);
        blending();
      },
      [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::EA_010, kRecord, kTable); }, 16.0 * 32767);
}
BENCHMARK(BM_GroupObjectStep)->UseManualTime()->Unit(benchmark::kMillisecond);

// Strands: 2,000 twisted records of one object of 256 vertices whose vertices each name their
// own palette entry (0), all entry 0 (1), and records of an empty skin list (2); and the worst
// call, 32,767 records of the first kind, cut where the share is spent (3). Kinds 4 to 6 are
// kinds 0 to 2 over 1,000 records scattered over memory: each record's two parts, skin list,
// object, source, reference and output arrays of its own in shuffled slots, the caches
// overwritten before each call.
void BM_StrawStep(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const bool scattered = kind >= 4;
  const int shape = scattered ? kind - 4 : kind;
  const uint32_t kRecords = kind == 3 ? 32767 : scattered ? 1000 : 2000;
  constexpr uint32_t kVerts = 256;
  constexpr uint32_t kInfo = kTracks, kList = kTracks + 0x100, kObj = kTracks + 0x200, kPalette = 0x01D00000;
  constexpr uint32_t kSrc = 0x01D10000, kRefs = 0x01D20000, kOut = 0x01D30000, kStrawRecords = 0x01D40000;
  constexpr uint32_t kScatterX = 0x00100000, kSlotBase = 0x00400000, kSlotBytes = 0x4000;  // 16 KB a record
  namespace mp = g::model_part;
  bool built = false;
  measure(
      state,
      [&] {
        if (scattered && built) {
          evict_caches();
          return;
        }
        built = true;
        g::SkinWork = kPalette;
        auto put = [](uint32_t a, std::initializer_list<float> v) {
          uint32_t i = 0;
          for (float f : v) gm3::mem_write_f32(a + 4 * i++, f);
        };
        for (uint32_t i = 0; i < 4; ++i)
          for (uint32_t j = 0; j < 4; ++j) gm3::mem_write_f32(0x019399B0 + 16 * i + 4 * j, i == j ? 1.0f : 0.0f);
        const uint32_t x = scattered ? kScatterX : kX;
        const uint32_t parts = scattered ? 2 * kRecords + 1 : 3;
        const std::vector<uint32_t> order = shuffled_slots(1, parts - 1, 1);  // part numbers 1 ..
        const std::vector<uint32_t> slots = shuffled_slots(kSlotBase, kRecords, kSlotBytes);
        for (uint32_t n = 1; n < parts; ++n) {
          const uint32_t pa = g::model_parts::record(x, n) + mp::kBufferedL2W;
          if (n % 2 == 1) put(pa, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
          else put(pa, {0.5f, 0, -0.8660254f, 0, 0, 1, 0, 0, 0.8660254f, 0, 0.5f, 0, 0, 100, 0, 1});
          put(g::model_parts::record(x, n) + mp::kRefPoint, {0, 0, 0, 1});
        }
        gm3::mem_write32(kInfo + g::straw_info::kRecords, kStrawRecords);
        gm3::mem_write16(kInfo + g::straw_info::kCount, kRecords);
        // One skin list, object and arrays (at `list`, `obj`, `src`, `refs`, `out`).
        auto skin = [&](uint32_t list, uint32_t obj, uint32_t src, uint32_t refs, uint32_t out) {
          gm3::mem_write32(list + g::straw_skin::kObject, obj);
          gm3::mem_write32(list + g::straw_skin::kPositions, src);
          gm3::mem_write32(list + g::straw_skin::kNormals, src);
          gm3::mem_write32(list + g::straw_skin::kRefs, refs);
          gm3::mem_write32(list + g::straw_skin::kBytes, 0);
          gm3::mem_write16(obj + g::ga_object::kVertexCount, kVerts);
          gm3::mem_write32(obj + g::ga_object::kVertices, out);
          gm3::mem_write32(obj + g::ga_object::kNormals, out + 0x1000);
          for (uint32_t j = 0; j < kVerts; ++j) {
            put(src + 16 * j, {1, static_cast<float>(j % 100), 0.5f, 1});
            gm3::mem_write8(refs + 4 * j + g::straw_vertex::kCode, static_cast<uint8_t>(shape == 1 ? 0x80 : j));
            gm3::mem_write8(refs + 4 * j + g::straw_vertex::kWeight, 0x7F);
          }
        };
        if (!scattered) skin(kList, kObj, kSrc, kRefs, kOut);
        for (uint32_t i = 0; i < kRecords; ++i) {
          const uint32_t r = kStrawRecords + g::straw_data::kBytes * i;
          const uint32_t slot = slots[i];
          // A slot: the list at +0, the object at +0x40, the source at +0x100, the references
          // at +0x1100, the output (positions, then normals 4 KB on) at +0x1500.
          const uint32_t list = scattered ? slot : kList;
          if (scattered) skin(slot, slot + 0x40, slot + 0x100, slot + 0x1100, slot + 0x1500);
          gm3::mem_write16(r + g::straw_data::kPartA, static_cast<uint16_t>((scattered ? order[2 * i] : 1) | g::straw_data::kTwist));
          gm3::mem_write16(r + g::straw_data::kPartB, static_cast<uint16_t>(scattered ? order[2 * i + 1] : 2));
          gm3::mem_write_f32(r + g::straw_data::kHandle, 40);
          gm3::mem_write_f32(r + g::straw_data::kRest, 100);
          gm3::mem_write32(r + g::straw_data::kSkins, shape == 2 ? list + g::straw_skin::kBytes : list);
        }
        if (scattered) evict_caches();
      },
      [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::asMakeStraw, kInfo, scattered ? kScatterX : kX); },
      static_cast<double>(kRecords) * (shape == 2 ? 1 : kVerts));
}
BENCHMARK(BM_StrawStep)->DenseRange(0, 6)->UseManualTime()->Unit(benchmark::kMillisecond);

// The warp list: 100,000 character warps (the character shown, its positioning and matrix tree
// made, its room looked up) and part warps, run by mode 1; and the worst call, 500,000 character
// warps, cut where the share is spent (2).
void BM_WarpRecordStep(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const int32_t kRecords = kind == 2 ? 500000 : 100000;
  const uint32_t kList = kind == 2 ? 0x00200000 : 0x01000000;
  measure(
      state,
      [&] {
        g::pModelPartsHeader.set(0, kX);
        for (uint32_t p = 0; p < 3; ++p) gm3::mem_write16(g::model_parts::record(kX, p) + g::model_part::kLevel, p == 2 ? 0xFFFF : 0);
        const uint32_t chr = g::character_record(0);
        gm3::mem_write16(chr + g::kCharShapeBank, 0);
        for (int32_t i = 0; i < kRecords; ++i) {
          const uint32_t r = kList + g::kWarpCommandBytes * static_cast<uint32_t>(i);
          for (uint32_t w = 0; w < g::kWarpCommandBytes; w += 4) gm3::mem_write32(r + w, 0);
          gm3::mem_write16(r + g::kWarpKind, kind == 1 ? 0 : 1);
          gm3::mem_write16(r + g::kWarpWho, 0);
          gm3::mem_write16(r + g::kWarpBank, 0);
          gm3::mem_write32(r + g::kWarpPointIndex, 1);
        }
        g::lpWC = kList;
        g::iWCnum = kRecords;
        g::iWCcnt = kRecords;
      },
      [&](gm3::Ctx* ctx) {
        ctx->set_a0(1);
        gm3::call_game(ctx, g::asWarpObjectBody);
      },
      static_cast<double>(kRecords));
}
BENCHMARK(BM_WarpRecordStep)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);


// ---- Each track kind over records scattered over memory ------------------------------------
// 8,192 bindings of one track each, every track, its keys and its model part at their own place
// in 26 MB of guest memory (in shuffled order), and the host's caches overwritten before each
// call: every step misses the cache, as a behaviour whose records lie all over memory makes it.
// ns_a_step is the cost of one track, its visit included.

constexpr uint32_t kScatterParts = 0x00100000;   // model-part table of 8,192 parts (7.3 MB)
constexpr uint32_t kScatterRecord = 0x00900000;  // BehaviorRecord of 8,192 bindings
constexpr uint32_t kScatterSlots = 0x00A00000;   // 1 KB slots up to kSame: tracks, keys
constexpr uint32_t kScatterSlotCount = (kSame - kScatterSlots) / 1024;
constexpr uint32_t kScatterTracks = 8192;

struct TrackKind {
  const char* name;
  int mode;  // 0 pose (EA_100), 1 run (EA_010), 2 positioning (EA_001), 3 pose with the positioning matrix
  int type;
  bool blend;
  int8_t state;
};
constexpr TrackKind kTrackKinds[] = {
    {"pose_visit_stopped", 0, g::value_type::kRotation, true, at::kStopped},
    {"pose_rotation", 0, g::value_type::kRotation, false, at::kPlaying},
    {"pose_rotation_blended", 0, g::value_type::kRotation, true, at::kPlaying},
    {"pose_translation", 0, g::value_type::kTranslation, false, at::kPlaying},
    {"pose_translation_blended", 0, g::value_type::kTranslation, true, at::kPlaying},
    {"pose_scale_blended", 0, g::value_type::kScale, true, at::kPlaying},
    {"pose_value_type_evaluated", 0, g::value_type::kVector, true, at::kPlaying},
    {"run_visit_stopped", 1, g::value_type::kVector, true, at::kStopped},
    {"run_vector", 1, g::value_type::kVector, false, at::kPlaying},
    {"run_vector_blended", 1, g::value_type::kVector, true, at::kPlaying},
    {"run_float14_blended", 1, g::value_type::kFloat14, true, at::kPlaying},
    {"run_number_blended", 1, g::value_type::kNumber, true, at::kPlaying},
    {"run_float9_blended", 1, g::value_type::kFloat9, true, at::kPlaying},
    {"positioning_rotation", 2, g::value_type::kRotation, false, at::kPlaying},
    {"positioning_translation", 2, g::value_type::kTranslation, false, at::kPlaying},
    {"pose_rotation_blended_positioned", 3, g::value_type::kRotation, true, at::kPlaying},
};

// The scattered behaviour of one kind: binding i names part parts[i] and one track in its own
// slot, whose three keys (key 0 and keys 1, 2 at times 0 and 10) lie in another; the tracks
// play at position 50, between their keys.
void scattered_behaviour(const TrackKind& k) {
  namespace mp = g::model_part;
  const std::vector<uint32_t> slots = shuffled_slots(kScatterSlots, kScatterSlotCount, 1024);
  const std::vector<uint32_t> parts = shuffled_slots(0, kScatterTracks, 1);
  gm3::mem_write32(kTable + g::bank_table::kModelParts, kScatterParts);
  gm3::mem_write16(kScatterParts + g::model_parts::kPartCount, kScatterTracks);
  gm3::mem_write16(kScatterRecord + g::behavior::kBindingCount, kScatterTracks);
  constexpr uint32_t kKeyBytes = 32;
  for (uint32_t i = 0; i < kScatterTracks; ++i) {
    const uint32_t b = g::behavior::binding(kScatterRecord, i);
    const uint32_t t = slots[2 * i], keys = slots[2 * i + 1];
    gm3::mem_write16(b + g::behavior::kPartNo, static_cast<uint16_t>(parts[i]));
    gm3::mem_write16(b + g::behavior::kTrackCount, 1);
    gm3::mem_write32(b + g::behavior::kTracks, t);
    const uint32_t p = g::model_parts::record(kScatterParts, parts[i]);
    gm3::mem_write64(p + mp::kNameKey, k.mode >= 2 ? g::PositioningPartKey : 0);
    for (uint32_t r = 0; r < 4; ++r) gm3::mem_write_f32(p + mp::kLocalMatrix + 20 * r, 1.0f);
    for (uint32_t r = 0; r < 4; ++r) gm3::mem_write_f32(p + mp::kPreMatrix + 20 * r, 1.0f);
    track(t, k.type, static_cast<uint8_t>(k.state), keys, kKeyBytes | (4u << at::kFractionShift), 2);
    gm3::mem_write8(t + at::kRate, 1);
    gm3::mem_write32(t + at::kStop, 10);
    gm3::mem_write32(t + at::kPosition, 50);
    gm3::mem_write8(t + at::kMode, at::kModeLoop);
    for (uint32_t key = 0; key <= 2; ++key) {
      const uint32_t a = keys + kKeyBytes * key;
      gm3::mem_write32(a + at::kKeyTime, key == 2 ? 10 : 0);
      // A quarter turn about z between the keys, and some packed values for the other kinds.
      gm3::mem_write16(a + at::kKeyValue + 0, key == 2 ? 0x2D41 : 0x0100);
      gm3::mem_write16(a + at::kKeyValue + 2, 0x0200);
      gm3::mem_write16(a + at::kKeyValue + 4, key == 2 ? 0x2D41 : 0x0300);
      gm3::mem_write16(a + at::kKeyValue + 6, key == 2 ? 0x2D41 : 0x4000);
    }
  }
  gm3::mem_write32(kScatterParts + g::anim_header::kBlendRemaining, k.blend ? 5 : 0);
  gm3::mem_write32(kScatterParts + g::anim_header::kBlendDirection, 1);
  gm3::mem_write32(kScatterParts + g::anim_header::kBlendLength, 10);
}

void BM_TrackKindScattered(benchmark::State& state) {
  const TrackKind& k = kTrackKinds[state.range(0)];
  state.SetLabel(k.name);
  bool built = false;
  measure(
      state,
      [&] {
        if (!built) scattered_behaviour(k);
        built = true;
        // The positions back where they were, then the caches overwritten.
        for (uint32_t i = 0; i < kScatterTracks; ++i) {
          const uint32_t t = gm3::mem_read32(g::behavior::binding(kScatterRecord, i) + g::behavior::kTracks);
          gm3::mem_write32(t + at::kPosition, 50);
          gm3::mem_write8(t + at::kState, static_cast<uint8_t>(k.state));
        }
        gm3::mem_write32(kScatterParts + g::anim_header::kBlendRemaining, k.blend ? 5 : 0);
        gm3::mem_write32(kLpEAS, 0);
        evict_caches();
      },
      [&](gm3::Ctx* ctx) {
        const uint32_t out = k.mode >= 2 ? kStackTop + 0x100 : 0;
        if (k.mode == 1) {
          gm3::call_game_args(ctx, g::EA_010, kScatterRecord, kTable);
        } else {
          gm3::call_game_args(ctx, g::ExecuteAnimation, kScatterRecord, kTable, out, k.mode == 2 ? 0 : 1, 0,
                              k.mode == 2 ? 1 : 0, 0);
        }
        gm3::mem_write32(kLpEAS, 0);
      },
      double{kScatterTracks});
}
BENCHMARK(BM_TrackKindScattered)
    ->DenseRange(0, static_cast<int>(std::size(kTrackKinds)) - 1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A behaviour of 32,767 bindings that each name nothing a pose mode can play: no tracks (arg
// 0), tracks outside game memory (1), a model part past the table's count (2, the skip said in
// the log) and a part whose record leaves game memory (3); each mode walks them all. ns_a_step
// is the cost of one binding passed over (the dearest of the modes and kinds: the binding's
// visit that each takes first).
void BM_BindingPassedOver(benchmark::State& state) {
  const int64_t kind = state.range(0);
  const int64_t mode = state.range(1);  // 0 pose (EA_100), 1 run (EA_010), 2 positioning (EA_001), 3 combined
  constexpr uint32_t kBindings = 32767;
  bool built = false;
  measure(
      state,
      [&] {
        if (!built) {
          gm3::mem_write32(kTable + g::bank_table::kModelParts, kX);
          gm3::mem_write16(kX + g::model_parts::kPartCount, kind == 3 ? 0x7FFF : 2);
          gm3::mem_write16(kRecord + g::behavior::kBindingCount, static_cast<uint16_t>(kBindings));
          for (uint32_t e = 0; e < kBindings; ++e) {
            const uint32_t b = g::behavior::binding(kRecord, e);
            gm3::mem_write16(b + g::behavior::kPartNo, static_cast<uint16_t>(kind == 2 ? 5 : kind == 3 ? 0x7000 : 0));
            gm3::mem_write16(b + g::behavior::kTrackCount, static_cast<uint16_t>(kind == 0 ? 0 : 1));
            gm3::mem_write32(b + g::behavior::kTracks, kind == 1 ? 0x02100000u : kTracks);
          }
        }
        built = true;
        evict_caches();
      },
      [&](gm3::Ctx* ctx) {
        if (mode == 0) gm3::call_game_args(ctx, g::EA_100, kRecord, kTable, 0, 0);
        if (mode == 1) gm3::call_game_args(ctx, g::EA_010, kRecord, kTable);
        if (mode == 2) gm3::call_game_args(ctx, g::EA_001, kRecord, kTable, kStackTop + 0x100);
        if (mode == 3) gm3::call_game_args(ctx, g::ExecuteAnimation, kRecord, kTable, 0, 1, 1, 0, 0);
      },
      double{kBindings});
}
BENCHMARK(BM_BindingPassedOver)
    ->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2, 3}})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

// A key copied whole by a track evaluated at a key's time: one track of a type with no blend of
// its own whose keys are 8 MB (2^21 words), key 0 in main RAM and the key copied from main RAM
// (arg 0) or from the hardware registers (arg 1, each word through the slow path). ns_a_step is
// the cost of a word.
void BM_WholeKeyCopy(benchmark::State& state) {
  constexpr uint32_t kWords = 1u << 21, kKey0 = 0x00400000;
  const uint32_t from = state.range(0) == 0 ? 0x00C00000u : 0x10000000u;
  measure(
      state,
      [&] {
        behaviour(1, 1, kTracks);
        track(kTracks, g::value_type::kFloat14, at::kPlaying, kKey0, 4 * kWords, 2);
        gm3::mem_write32(kTracks + at::kStop, 0);
        gm3::mem_write32(kTracks + at::kPosition, 0);
        // Key 1 (the one copied) at `from`: key 0 plus the key size names it.
        gm3::mem_write32(kTracks + at::kKey0, from - 4 * kWords);
        evict_caches();
      },
      [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::InterpolateAnimationKey, kTracks, 0); }, double{kWords});
}
BENCHMARK(BM_WholeKeyCopy)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A key search over scattered keys: one track searching 65,535 keys of `stride` bytes each
// (every step on its own cache line; 96 and 384 bytes, the latter the keys filling memory),
// the caches overwritten first.
void BM_KeySearchStepScattered(benchmark::State& state) {
  constexpr uint32_t kKeyCount = 65535, kKeys0 = 0x00100000;
  const auto stride = static_cast<uint32_t>(state.range(0));
  bool built = false;
  measure(
      state,
      [&] {
        if (!built) {
          behaviour(1, 1, kTracks);
          track(kTracks, g::value_type::kNumber, at::kPlaying, kKeys0, stride, kKeyCount);
          gm3::mem_write8(kTracks + at::kRate, 0);
          gm3::mem_write32(kTracks + at::kStop, 500);
          for (uint32_t k = 0; k <= kKeyCount; ++k) gm3::mem_write32(kKeys0 + stride * k + at::kKeyTime, 0);
          gm3::mem_write32(kKeys0 + stride * kKeyCount + at::kKeyTime, 1000);
          built = true;
        }
        gm3::mem_write8(kTracks + at::kState, at::kPlaying);
        gm3::mem_write32(kLpEAS, 0);
        evict_caches();
      },
      [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::ExecuteAnimation, kRecord, kTable, 0, 1, 0, 0, 0); },
      double{kKeyCount - 2});
}
BENCHMARK(BM_KeySearchStepScattered)->Arg(96)->Arg(384)->UseManualTime()->Unit(benchmark::kMillisecond);

// Run items over scattered objects: 64 blended vertex tracks of one item each, every item with
// its own source array and its own object (4,096 packed positions (0), or alphas (1), each),
// objects and tracks in shuffled slots, the caches overwritten first; and one track of 4,096
// items of no element, each of its own object in shuffled slots (2). Steps: elements (items).
void BM_RunStepScattered(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const uint32_t kItems = kind == 2 ? 4096 : 64, kCount = kind == 2 ? 0 : 4096;
  constexpr uint32_t kObjTable = 0x00100000, kSlots = 0x00200000, kArrays = 0x00400000;  // arrays: 128 KB each
  namespace re = g::run_entry;
  namespace ob = g::anim_object;
  bool built = false;
  measure(
      state,
      [&] {
        if (!built) {
          const int type = kind == 1 ? g::value_type::kAlpha : g::value_type::kVertices;
          const std::vector<uint32_t> slots = shuffled_slots(kSlots, 4 * kItems, kind == 2 ? 256 : 1024);
          behaviour(1, kind == 2 ? 1 : kItems, kTracks);
          if (kind == 2) track(kTracks, type, at::kPlaying, 0x01800000, kItems, 1);
          gm3::mem_write32(kTable + g::bank_table::kObjectList0, kObjTable);
          for (uint32_t i = 0; i < kItems; ++i) {
            const uint32_t key = kind == 2 ? 0x01800000 + re::kBytes * i : slots[4 * i];
            const uint32_t qel = slots[4 * i + 1], ga = slots[4 * i + 2];
            if (kind != 2) track(kTracks + at::kBytes * i, type, at::kPlaying, key, 1, 1);
            gm3::mem_write32(key + re::kShare, 1);
            gm3::mem_write32(key + re::kArray, kArrays + 0x40000 * (i % 32) + (i / 32) * 0x20000);
            gm3::mem_write32(key + re::kCount, kCount);
            gm3::mem_write32(key + re::kObject, i);
            gm3::mem_write16(key + re::kNumber, 50);
            gm3::mem_write32(kObjTable + 4 * i, qel);
            gm3::mem_write32(qel + ob::kDrawRecord, ga);
            const uint32_t dest = 0x01000000 + 0x10000 * i;  // 64 KB each
            gm3::mem_write32(ga + ob::kVertices, dest);
            gm3::mem_write32(ga + ob::kColours, dest);
          }
          blending();
          built = true;
        }
        evict_caches();
      },
      [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::EA_010, kRecord, kTable); },
      kind == 2 ? static_cast<double>(kItems) : static_cast<double>(kItems) * kCount);
}
BENCHMARK(BM_RunStepScattered)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond);

// A group of 32,767 objects of their own, each QelPs2Object and GAobject in a shuffled slot,
// blended by one UV track (0), set by one pattern track (1) or by one UV track without a blend
// (2), the caches overwritten first.
void BM_GroupObjectStepScattered(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  constexpr uint32_t kCount = 32767, kObjTable = 0x00100000, kSlots = 0x00200000;
  namespace ob = g::anim_object;
  bool built = false;
  measure(
      state,
      [&] {
        if (!built) {
          const std::vector<uint32_t> slots = shuffled_slots(kSlots, 2 * kCount, 256);
          behaviour(1, 1, kTracks);
          track(kTracks, kind == 1 ? g::value_type::kPattern : g::value_type::kUv, at::kPlaying, kKeys, 32, 1);
          gm3::mem_write16(kKeys + g::value_key::kUvGroup, 0);
          gm3::mem_write16(kKeys + g::value_key::kPatternGroup, 0);
          gm3::mem_write32(kTable + g::bank_table::kObjectList0, kObjTable);
          gm3::mem_write32(kTable + g::bank_table::kPatternGroups, kGroups);
          gm3::mem_write32(kTable + g::bank_table::kPatternObjects, kNumbers);
          gm3::mem_write32(kTable + g::bank_table::kPatternWords, kFollowers);
          gm3::mem_write16(kGroups + 2, kCount);
          for (uint32_t n = 0; n < kCount; ++n) {
            gm3::mem_write16(kNumbers + 2 * n, static_cast<uint16_t>(n));
            const uint32_t qel = slots[2 * n], ga = slots[2 * n + 1];
            gm3::mem_write32(kObjTable + 4 * n, qel);
            gm3::mem_write32(qel + ob::kDrawRecord, ga);
            gm3::mem_write32(qel + ob::kPatternWord, ga + 128);
          }
          if (kind != 2) blending();
          built = true;
        }
        evict_caches();
      },
      [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::EA_010, kRecord, kTable); }, double{kCount});
}
BENCHMARK(BM_GroupObjectStepScattered)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond);

// A history of 65,536 requests (512 with followers), each of its own empty behaviour and its own bank (table and
// model-part table in shuffled slots), of banks with 127 followers of their own naming parts
// spread over a table of 20,000 parts (1), the caches overwritten first. Steps: requests (0),
// followers (1).
void BM_ReplayStepScattered(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  const uint32_t kRequests = kind == 0 ? 65536 : 512;
  constexpr uint32_t kHistory = 0x00100000, kSlots = 0x00200000, kBigX = 0x00400000, kBigParts = 20000;
  constexpr uint32_t kFollowerArrays = 0x01600000;
  namespace he = g::history_entry;
  namespace fl = g::follower;
  bool built = false;
  measure(
      state,
      [&] {
        if (!built) {
          const std::vector<uint32_t> slots = shuffled_slots(kSlots, 3 * kRequests, kind == 0 ? 128 : 1024);
          const std::vector<uint32_t> parts = shuffled_slots(0, kBigParts, 1);
          gm3::mem_write16(kBigX + g::model_parts::kPartCount, kBigParts);
          uint32_t next_part = 0;
          for (uint32_t n = 0; n < kRequests; ++n) {
            const uint32_t e = kHistory + he::kBytes * n;
            const uint32_t record = slots[3 * n], table = slots[3 * n + 1], x = slots[3 * n + 2];
            gm3::mem_write32(e + he::kBehavior, record);
            gm3::mem_write32(e + he::kBankTable, table);
            gm3::mem_write32(e + he::kSignedRemaining, 5);
            gm3::mem_write32(e + he::kLength, 10);
            gm3::mem_write16(record + g::behavior::kBindingCount, 0);
            if (kind == 0) {
              gm3::mem_write32(table + g::bank_table::kModelParts, x);
              continue;
            }
            // The follower list in the third slot, its followers in an array of the request's own.
            gm3::mem_write64(record + g::behavior::kNameKey, g::kFollowerBehaviorKey);
            gm3::mem_write32(table + g::bank_table::kModelParts, kBigX);
            gm3::mem_write32(table + g::bank_table::kFollowers, x);
            gm3::mem_write32(x + fl::kListArray, kFollowerArrays + 127 * fl::kBytes * n);
            gm3::mem_write8(x + fl::kListCount, 127);
            for (uint32_t k = 0; k < 127; ++k) {
              const uint32_t f = kFollowerArrays + 127 * fl::kBytes * n + fl::kBytes * k;
              const uint32_t part = parts[next_part++ % kBigParts];
              gm3::mem_write16(f + fl::kPartNo, static_cast<uint16_t>(part));
              gm3::mem_write32(g::model_parts::record(kBigX, part) + g::model_part::kBufferedScaleX, 0x3F800000);
            }
          }
          built = true;
        }
        gm3::mem_write32(kLpEAS, kHistory);
        gm3::mem_write32(kNum, kRequests);
        gm3::mem_write32(kIdx, kRequests);
        evict_caches();
      },
      [&](gm3::Ctx* ctx) { gm3::call_game(ctx, g::Execute_ExecuteAnimationHistory); },
      kind == 0 ? static_cast<double>(kRequests) : 127.0 * kRequests);
}
BENCHMARK(BM_ReplayStepScattered)->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kMillisecond);

// The behaviour look-up: a list of 2,000,000 entries, each naming its own record in a shuffled
// 8-byte slot over 16 MB, none of the key asked, the caches overwritten first.
void BM_FindBehaviorStepScattered(benchmark::State& state) {
  constexpr uint32_t kEntries = 2000000, kData = 0x00100000, kRecords = 0x00A00000;
  bool built = false;
  measure(
      state,
      [&] {
        if (!built) {
          const std::vector<uint32_t> slots = shuffled_slots(kRecords, kEntries, 8);
          for (uint32_t i = 0; i < kEntries; ++i) {
            gm3::mem_write32(kData + g::behavior::kBankBehaviorList + 4 * i, slots[i]);
            gm3::mem_write64(slots[i], i);
          }
          gm3::mem_write32(kData + g::behavior::kBankBehaviorList + 4 * kEntries, 0);
          built = true;
        }
        evict_caches();
      },
      [&](gm3::Ctx* ctx) {
        ctx->set_a0(kData);
        ctx->set_r64(gm3::kA1, ~0ull);
        gm3::call_game(ctx, g::asFindBehavior);
      },
      double{kEntries});
}
BENCHMARK(BM_FindBehaviorStepScattered)->UseManualTime()->Unit(benchmark::kMillisecond);

// The seek bars of a scene bank: 16,384 bars of no track (0) and one bar of 65,535 tracks
// (1), each bar's record and its bar part in shuffled slots, its slider a part of the bank, the
// scene's behaviour empty; the caches overwritten first. Steps: bars (0), tracks (1).
void BM_SeekBarStepScattered(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  constexpr int32_t kBank = 10;
  constexpr uint32_t kParts = 16384, kTrackCount = 65535;
  const uint32_t kBars = kind == 0 ? 16384 : 1;
  constexpr uint32_t kBarX = 0x00100000, kBarSlots = 0x00F00000, kSet = 0x01D00000, kBarTracks = 0x01D10000;
  namespace sb = g::seek_bar;
  namespace sbt = g::seek_bar_track;
  namespace mp = g::model_part;
  bool built = false;
  measure(
      state,
      [&] {
        if (!built) {
          built = true;
          gm3::mem_write32(g::bank_info_row(kBank) + g::kBankState, 1);
          gm3::mem_write32(g::bank_info_row(kBank) + g::kBankKind, g::kBankKindScene);
          g::All_table_TBL.set(kBank, kTable);
          g::pModelPartsHeader.set(kBank, kBarX);
          gm3::mem_write32(kTable + g::bank_table::kSeekBarSet, kSet);
          gm3::mem_write32(kTable + g::bank_table::kBehavior, kRecord);
          gm3::mem_write16(kRecord + g::behavior::kBindingCount, 0);
          gm3::mem_write16(kBarX + g::model_parts::kPartCount, kParts);
          gm3::mem_write32(kSet + g::seek_bar_set::kCount, kBars);
          gm3::mem_write32(kSet + g::seek_bar_set::kBars, kBarSlots);
          const std::vector<uint32_t> parts = shuffled_slots(0, kParts, 1);
          for (uint32_t j = 0; j < kBars; ++j) {
            const uint32_t bar = kBarSlots + sb::kBytes * j;
            const uint32_t part = g::model_parts::record(kBarX, parts[j]);
            for (uint32_t r = 0; r < 4; ++r) gm3::mem_write_f32(part + mp::kWorldMatrix + 20 * r, 1.0f);
            gm3::mem_write_f32(bar + sb::kEndA + 12, 1.0f);
            gm3::mem_write_f32(bar + sb::kEndB + 0, 100.0f);
            gm3::mem_write_f32(bar + sb::kEndB + 12, 1.0f);
            gm3::mem_write16(bar + sb::kBarPart, static_cast<uint16_t>(parts[j]));
            gm3::mem_write16(bar + sb::kSliderCharacter, static_cast<uint16_t>(sb::kSliderInBank));
            gm3::mem_write16(bar + sb::kSliderPart, static_cast<uint16_t>(parts[(j + 1) % kParts]));
            gm3::mem_write16(bar + sb::kTrackCount, kind == 0 ? 0 : kTrackCount);
            gm3::mem_write32(bar + sb::kTracks, kBarTracks);
          }
          for (uint32_t i = 0; i < kTrackCount; ++i) {
            const uint32_t t = kBarTracks + sbt::kBytes * i;
            gm3::mem_write16(t + sbt::kKind, 2);
            gm3::mem_write32(t + sbt::kValueA, 0);
            gm3::mem_write32(t + sbt::kValueB, 100);
          }
        }
        evict_caches();
      },
      [&](gm3::Ctx* ctx) {
        ctx->set_a0(kBank);
        gm3::call_game(ctx, g::asSeekBarAnimation);
      },
      kind == 0 ? static_cast<double>(kBars) : double{kTrackCount});
}
BENCHMARK(BM_SeekBarStepScattered)->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

// The player's two motion schedules, each of 3,000,000 entries of no frame reached (a schedule
// without its end word over 24 MB), walked by the motion adder; the caches overwritten first.
// Steps: entries.
void BM_ScheduleEntryStep(benchmark::State& state) {
  constexpr uint32_t kEntries = 3000000, kList = 0x00100000;
  bool built = false;
  measure(
      state,
      [&] {
        if (!built) {
          built = true;
          const uint32_t c = g::character_record(0);
          gm3::mem_write8(c + g::character::kSlotNo, 0);
          gm3::mem_write16(c + g::character::kCurrentMotion, 0);
          gm3::mem_write16(c + g::character::kShapeBank, 0xFFFF);
          gm3::mem_write32(g::player::kMotionSchedules, kList);
          gm3::mem_write32(g::player::kMotionSchedules + 4, kList);
          for (uint32_t i = 0; i < kEntries; ++i) gm3::mem_write32(kList + 8 * i, 0x7FFFFFFF);
          gm3::mem_write32(kList + 8 * kEntries, 0xFFFFFFFF);
        }
        evict_caches();
      },
      [&](gm3::Ctx* ctx) {
        ctx->set_a0(g::character_record(0));
        gm3::call_game(ctx, g::asMotionAdderByNowMotion);
      },
      2.0 * kEntries);
}
BENCHMARK(BM_ScheduleEntryStep)->UseManualTime()->Unit(benchmark::kMillisecond);

// The seat arrangement of a scene bank: 1,024 groups, each with a grid of its own (256 x 16
// bytes) and 255 entries of their own in a shuffled slot, placed on parts spread over a table
// of 8,192 parts; the frame's marking of groups of no grid and no entry (0, steps: groups), of
// grids and no entry (1, steps: 16 grid bytes) and of grids and entries (2, steps: entries),
// and the set-up's placing (3, steps: entries); the caches overwritten first.
void BM_SeatStepScattered(benchmark::State& state) {
  const int kind = static_cast<int>(state.range(0));
  constexpr int32_t kBank = 12;
  constexpr uint32_t kGroups = 1024, kEntries = 255, kParts = 8192;
  const uint16_t kCells = kind == 0 ? 0 : 256;
  constexpr uint32_t kInfo = 0x01D00000, kGroupArray = 0x01D10000, kSlots = 0x00100000, kSeatX = 0x01000000;
  namespace sg = g::seat_group;
  namespace se = g::seat_entry;
  bool built = false;
  measure(
      state,
      [&] {
        if (!built) {
          built = true;
          gm3::mem_write32(g::bank_info_row(kBank) + g::kBankState, 1);
          g::All_table_TBL.set(kBank, kTable);
          g::idCurrentScene = kBank;
          gm3::mem_write32(kTable + g::bank_table::kSeatArrange, kInfo);
          gm3::mem_write32(kTable + g::bank_table::kModelParts, kSeatX);
          gm3::mem_write16(kSeatX + g::model_parts::kPartCount, kParts);
          gm3::mem_write32(kInfo + g::seat_arrange::kGroupCount, kGroups);
          gm3::mem_write32(kInfo + g::seat_arrange::kGroups, kGroupArray);
          const std::vector<uint32_t> slots = shuffled_slots(kSlots, kGroups, 0x2000);  // 8 KB: grid, entries
          const std::vector<uint32_t> parts = shuffled_slots(0, kParts, 1);
          uint32_t next = 0;
          for (uint32_t gi = 0; gi < kGroups; ++gi) {
            const uint32_t group = kGroupArray + sg::kBytes * gi, slot = slots[gi];
            gm3::mem_write32(group + sg::kGrid, slot);
            gm3::mem_write32(group + sg::kEntries, slot + 16 * kCells);
            gm3::mem_write16(group + sg::kAnchorPart, static_cast<uint16_t>(parts[next++ % kParts]));
            gm3::mem_write8(group + sg::kRowWidth, 64);
            gm3::mem_write16(group + sg::kGridSize, kCells);
            gm3::mem_write8(group + sg::kEntryCount, kind <= 1 ? 0 : kEntries);
            for (uint32_t e = 0; e < kEntries; ++e) {
              const uint32_t entry = slot + 16 * kCells + se::kBytes * e;
              gm3::mem_write16(entry + se::kPart, static_cast<uint16_t>(parts[next++ % kParts]));
              gm3::mem_write8(entry + se::kCellX, static_cast<uint8_t>(e % 60));
              gm3::mem_write8(entry + se::kCellY, static_cast<uint8_t>(e % 60));
              gm3::mem_write8(entry + se::kSecondFlag, 1);
            }
          }
        }
        evict_caches();
      },
      [&](gm3::Ctx* ctx) {
        ctx->set_a0(kBank);
        gm3::call_game(ctx, kind == 3 ? g::asSeatArrange_Init : g::asSeatArrange_FlameInit);
      },
      kind == 0 ? double{kGroups} : kind == 1 ? double{kGroups} * kCells : double{kGroups} * kEntries);
}
BENCHMARK(BM_SeatStepScattered)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

// As measure, each call taking from its fresh share: also the units taken against the time (at
// or above 1 when the walk's units a step are measured right).
template <typename Setup, typename Call>
void measure_taken(benchmark::State& state, Setup setup, Call call, double steps) {
  uint64_t units = 0;
  measure(
      state, setup,
      [&](gm3::Ctx* ctx) {
        call(ctx);
        units += gm3::kWorkShareUnits - gm3::work_share_left();
      },
      steps);
  const double ns = state.counters["ns_a_step"].value * steps * static_cast<double>(state.iterations());
  state.counters["units_per_ns"] = ns > 0 ? static_cast<double>(units) / ns : 0;
}

// The relocation of a behaviour (ahRelocateBehavior, links moved by 0 so that each run walks the
// same records) over its dearest shapes. Shape 0: 64 groups that all name one array of 64
// tracks, which all name one run of 4,096 keys (a step a key). Shapes 1 to 3: 32,767 groups
// (the most a behaviour has), each naming a track of its own at a place of its own over 8 MiB
// in shuffled order (shape 1: with a run of one key of its own at a place of its own over
// another 8 MiB; shape 2: with no keys) or no track (shape 3), the caches overwritten before
// each call (a step a group).
void BM_RelocateBehaviour(benchmark::State& state) {
  namespace bh = g::behaviour;
  const int shape = static_cast<int>(state.range(0));
  constexpr uint32_t kHeader = 0x00200000, kTrackSlots = 0x00400000, kKeySlots = 0x00C00000;
  constexpr uint32_t kSameTracks = 64, kSameKeys = 4096, kMostGroups = 32767;
  const uint32_t groups = shape == 0 ? 64 : kMostGroups;
  // A track of one round of `run` keys at `keys`, each of size 1.
  auto track = [](uint32_t t, uint32_t keys, uint32_t run) {
    gm3::mem_write32(t + bh::kTrackKeys, keys);
    gm3::mem_write32(t + bh::kTrackW, run);
    gm3::mem_write8(t + bh::kTrackType, static_cast<uint8_t>(bh::kType62));
    gm3::mem_write16(t + bh::kTrackKeyCount, 0);
    for (uint32_t k = 0; k < run && keys != 0; ++k) {
      gm3::mem_write32(keys + bh::kKeyBytes * k + bh::kKeySize, 1);
      gm3::mem_write32(keys + bh::kKeyBytes * k + bh::kKeyLink, keys);
    }
  };
  bool built = false;
  measure_taken(
      state,
      [&] {
        if (!built) {
          built = true;
          gm3::mem_write16(kHeader + bh::kGroupCount, static_cast<uint16_t>(groups));
          const std::vector<uint32_t> tracks = shuffled_slots(kTrackSlots, 0x00800000 / 32, 32);
          const std::vector<uint32_t> keys = shuffled_slots(kKeySlots, 0x00800000 / 32, 32);
          for (uint32_t gi = 0; gi < groups; ++gi) {
            const uint32_t group = kHeader + bh::kGroups + bh::kGroupBytes * gi;
            gm3::mem_write16(group + bh::kGroupTrackCount, static_cast<uint16_t>(shape == 0 ? kSameTracks : shape == 3 ? 0 : 1));
            gm3::mem_write32(group + bh::kGroupTracks, shape == 0 ? kTrackSlots : tracks[gi]);
            if (shape == 1 || shape == 2) track(tracks[gi], shape == 1 ? keys[gi] : 0, 1);
          }
          for (uint32_t t = 0; shape == 0 && t < kSameTracks; ++t)
            track(kTrackSlots + bh::kTrackBytes * t, kKeySlots, kSameKeys);
        }
        evict_caches();
      },
      [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::ahRelocateBehavior, kHeader, 0, 0); },
      shape == 0 ? double(groups) * kSameTracks * kSameKeys : double(groups));
}
BENCHMARK(BM_RelocateBehaviour)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The relocation of an object file (ahRelocateFileObject, which takes nothing from the share)
// over the dearest shapes of its walks, the file's image laid again and the caches overwritten
// before each call. Shape 0: a link
// array of 3 million words (a word a step); shape 1: a terminated array of 300,000 records of
// six links one after another (a record a step); shape 2: a list of 200,000 entries, each to a
// record of two links at a place of its own over 20 MiB in shuffled order (an entry a step);
// shape 3: a list of 40,000 emitters, each its object, draw record, emitter record and shared
// record at places of their own (an emitter a step); shape 4: a cell table of 100,000 cells,
// each naming its record and that record's two arrays of one link at places of their own (a
// cell a step).
void BM_RelocateFile(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  constexpr uint32_t kBlock = 0x00200000, kStored = 0x00A00000, kT = kBlock + g::object_file::kDataTable;
  constexpr uint32_t kRun = kBlock + 0x1000, kSlots = kBlock + 0x00100000, kEnd = kBlock + 0x01500000;
  auto link = [](uint32_t at, uint32_t target) { gm3::mem_write32(at, target - kBlock + kStored); };
  const uint32_t n = shape == 0 ? 3000000 : shape == 1 ? 300000 : shape == 2 ? 200000 : shape == 3 ? 40000 : 100000;
  std::vector<uint8_t> image;
  measure(
      state,
      [&] {
        if (image.empty()) {
          gm3::mem_write32(kBlock + g::object_file::kTag, g::object_file::kTagShpe);
          gm3::mem_write32(kBlock + g::object_file::kStoredBase, kStored);
          if (shape == 0) {
            link(kT + 72, kRun);
            gm3::mem_write32(kT + 20, n);
            for (uint32_t i = 0; i < n; ++i) link(kRun + 4 * i, kRun);
          } else if (shape == 1) {
            link(kT + 116, kRun);
            for (uint32_t i = 0; i < n; ++i)
              for (uint32_t o = 16; o <= 36; o += 4) link(kRun + 40 * i + o, kRun);
            gm3::mem_write32(kRun + 40 * n, 0xFFFFFFFFu);
          } else {
            const uint32_t per = shape == 3 ? 4 : shape == 4 ? 3 : 1;
            const uint32_t slot = shape == 3 ? 128 : 64;  // room for a draw record, or for a smaller record
            const std::vector<uint32_t> slots = shuffled_slots(kSlots, (kEnd - kSlots) / slot, slot);
            for (uint32_t i = 0; i < n; ++i) {
              const uint32_t* r = &slots.at(per * i + per - 1) - (per - 1);
              if (shape == 2) {
                link(kRun + 4 * i, r[0]);
                link(r[0] + 16, r[0]);
                link(r[0] + 20, r[0]);
              } else if (shape == 3) {
                link(kRun + 4 * i, r[0]);  // the object: its draw record and emitter record
                link(r[0] + 0, r[1]);
                link(r[0] + 12, r[2]);
                for (uint32_t o : {4u, 8u, 20u, 24u, 28u, 32u, 36u}) link(r[0] + o, r[0]);
                for (uint32_t o : {80u, 96u, 100u, 104u, 108u}) link(r[1] + o, r[1]);
                link(r[2] + 44, r[3]);  // the emitter record: its shared record
                for (uint32_t o : {48u, 52u, 56u, 60u}) link(r[2] + o, r[2]);
                link(r[3] + 8, r[3]);
              } else {
                link(kRun + 4 * i, r[0]);  // the cell: its record and the record's two arrays
                link(r[0] + 0, r[1]);
                link(r[0] + 4, r[2]);
                gm3::mem_write32(r[0] + 8, 1);
                link(r[1], r[1]);
                link(r[2], r[2]);
              }
            }
            if (shape == 2) link(kT + 36, kRun);
            if (shape == 3) link(kT + 88, kRun);
            if (shape == 4) {
              const uint32_t c = kRun - 0x40, list = kRun - 0x20;
              gm3::mem_write16(c + 4, 1000);
              gm3::mem_write16(c + 6, static_cast<uint16_t>(n / 1000));  // n cells
              link(c + 16, kRun);
              link(list, c);
              link(kT + 104, list);  // the cell tables
            }
          }
          image.assign(gm3::guest_ram_ptr(kBlock), gm3::guest_ram_ptr(kBlock) + (kEnd - kBlock));
        } else {
          gm3::guest_write_bytes(kBlock, image.data(), image.size());
        }
        evict_caches();
      },
      [&](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::ahRelocateFileObject, kBlock, 0); },
      double(n));
}
BENCHMARK(BM_RelocateFile)->DenseRange(0, 4)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// A file's relocation meets each word of its block once, so its dearest shapes are those that
// name records met before again and again, each step a word of the block: ns_a_step is the
// time for each word of the block (24 MiB and 64 KiB), what bounds a relocation of any block. Shape 0: a
// link array of 2 million words naming 1 million records of one link each, 16 bytes apart over
// 16 MiB, each record twice in shuffled order (a step that meets a record met before, at a place
// of its own); shape 1: an object list of 6 million entries, all one object, and the second
// object list the same list; shape 2: a cell table of 6 million cells, all one record.
void BM_RelocateFileBlock(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  constexpr uint32_t kBlock = 0x00200000, kStored = 0x00A00000, kT = kBlock + g::object_file::kDataTable;
  constexpr uint32_t kRun = kBlock + 0x1000, kBytes = 0x01810000;
  constexpr uint32_t kRecords = 1u << 20, kRecordsAt = kRun + 0x00800000, kMany = 6'000'000;
  auto link = [](uint32_t at, uint32_t target) { gm3::mem_write32(at, target - kBlock + kStored); };
  std::vector<uint8_t> image;
  measure(
      state,
      [&] {
        if (image.empty()) {
          gm3::mem_write32(kBlock + g::object_file::kTag, g::object_file::kTagShpe);
          gm3::mem_write32(kBlock + g::object_file::kStoredBase, kStored);
          if (shape == 0) {
            std::vector<uint32_t> named = shuffled_slots(kRecordsAt, kRecords, 16);
            const std::vector<uint32_t> again = shuffled_slots(kRecordsAt, kRecords, 16);
            named.insert(named.end(), again.begin(), again.end());
            link(kT + 52, kRun);
            gm3::mem_write32(kT + 60, static_cast<uint32_t>(named.size()));
            for (uint32_t i = 0; i < named.size(); ++i) {
              link(kRun + 4 * i, named[i]);
              link(named[i], named[i]);
            }
          } else if (shape == 1) {
            const uint32_t o = kBlock + kBytes - 0x100;
            for (uint32_t i = 0; i < kMany; ++i) link(kRun + 4 * i, o);
            link(kT + 24, kRun);
            link(kT + 28, kRun);
            for (uint32_t f : {0u, 4u, 20u, 24u}) link(o + f, o);
          } else {
            const uint32_t c = kRun - 0x40, list = kRun - 0x20, x = kBlock + kBytes - 0x100;
            gm3::mem_write16(c + 4, 6000);
            gm3::mem_write16(c + 6, kMany / 6000);
            link(c + 16, kRun);
            link(list, c);
            link(kT + 104, list);
            for (uint32_t i = 0; i < kMany; ++i) link(kRun + 4 * i, x);
            link(x + 0, x);
            link(x + 4, x);
            gm3::mem_write32(x + 8, 0x7FFFFFFF);
          }
          image.assign(gm3::guest_ram_ptr(kBlock), gm3::guest_ram_ptr(kBlock) + kBytes);
        } else {
          gm3::guest_write_bytes(kBlock, image.data(), image.size());
        }
        evict_caches();
      },
      [&](gm3::Ctx* ctx) { g::relocate_file_object(ctx, kBlock, 0, kBytes, "BLOCK.BIN"); },
      double(kBytes / 4));
}
BENCHMARK(BM_RelocateFileBlock)->DenseRange(0, 2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

BENCHMARK_MAIN();
