// The walks of the trigger pass, the detector areas and the ghosts' nearest pole over the worst
// shapes damaged data can give them, each cut where the frame's work share is spent: the detector
// tree walk over child lists that all name one list of 65,535 entries, or that lie outside main
// RAM (the detector proceeds a double), a detector's 255 actor starts, a condition list of 16
// million bytes, the actor pass over tables that all name one table of 65,535 records (idle, or
// every list advanced by a double), the delayed-enable rings, a shape search over a list of 4
// million words, a detector's 255 operands, a convex solid of 500,000 faces and a pole list of 4
// million poles, and a bank's set-up over its 65,535 detectors, actors, variables or event
// flags. Each reports the time a step takes and the units it took from the share against its time
// (at or above 1 when the walk's cost a step is measured right).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <random>
#include <utility>
#include <vector>

#include "game/camera/cam_record.h"
#include "game/collision/collision.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/ghost_brains/ghost_brain.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "game/triggers/scene_shapes.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "bench/scattered_walks.h"

namespace {

namespace g = gm3::game;
constexpr uint32_t kStack = 0x01F00000;
constexpr uint32_t kBank = 7;

gm3::Ctx fresh_ctx() {
  gm3::Ctx ctx;
  ctx.clear();
  ctx.set_sp(kStack);
  return ctx;
}

void set_bank(uint32_t b) {
  const uint32_t row = g::bank_info::row(b);
  gm3::mem_write32(row + g::bank_info::kState, 1);
  gm3::mem_write32(row + g::bank_info::kRows, 1);
  gm3::mem_write32(row + g::bank_info::kKind, 1);
  gm3::mem_write32(row + g::bank_info::kDrawn, 1);
  gm3::mem_write32(row + g::bank_info::kFlags, 0);
}

// Runs `call` once an iteration in a fresh share of `share` units; reports the time of one call,
// of a step (`steps` a call, when given) and the units taken against the time.
template <typename Call>
void measure(benchmark::State& state, uint64_t share, uint64_t steps, Call call) {
  gm3::Ctx ctx = fresh_ctx();
  double seconds = 0;
  uint64_t units = 0;
  for (auto _ : state) {
    gm3::work_share_open(share);
    const auto t0 = std::chrono::steady_clock::now();
    call(&ctx);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    units += share - gm3::work_share_left();
  }
  const double runs = static_cast<double>(state.iterations());
  state.counters["ms_per_call"] = seconds * 1e3 / runs;
  if (steps != 0) state.counters["ns_per_step"] = seconds * 1e9 / (static_cast<double>(steps) * runs);
  state.counters["units_per_ns"] = static_cast<double>(units) / (seconds * 1e9);
}

// 32,768 detectors that hold, their child lists all one list of 65,535 entries naming them in
// turn: each entry read and passed over as a detector met already (2^31 of them), cut by the
// share (kind 0); or the root list names them in turn and their child lists all lie outside
// main RAM, each entry read through the slow path (kind 1).
void BM_DetectorTree(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  constexpr uint32_t kDetectors = 0x8000;
  constexpr uint32_t kWorkArea = 0x00700000, kList = 0x00900000, kOutside = 0x50000000;
  const bool outside = state.range(0) != 0;
  g::DetWork.set(kBank, kWorkArea);
  gm3::mem_write16(g::trig_work_of(kBank) + g::trig_work::kNumDetectors, static_cast<uint16_t>(kDetectors));
  for (uint32_t n = 0; n < kDetectors; ++n) {
    const uint32_t d = kWorkArea + g::detector_work::kBytes * n;
    gm3::mem_write8(d + g::detector_work::kState, 1);
    gm3::mem_write32(d + g::detector_work::kChildList, outside ? kOutside : kList);
    gm3::mem_write16(d + g::detector_work::kNumChildren, 0xFFFF);
  }
  for (uint32_t k = 0; k < 0xFFFF; ++k) {
    const uint16_t det = static_cast<uint16_t>(k % kDetectors);
    gm3::mem_write8(kList + 2 * k, static_cast<uint8_t>(det));
    gm3::mem_write8(kList + 2 * k + 1, static_cast<uint8_t>(det >> 8));
  }
  gm3::install_game_double(&g::ssTrigProceedDetector, [](gm3::Ctx* c) { c->set_v0(0); });
  measure(state, gm3::kWorkShareUnits, 0, [outside](gm3::Ctx* ctx) {
    gm3::call_game_args(ctx, g::ssTrigProcDetRecur, outside ? kDetectors : 1, kList, kBank);
  });
  gm3::remove_game_double(&g::ssTrigProceedDetector);
}
BENCHMARK(BM_DetectorTree)->ArgName("outside")->DenseRange(0, 1)->Iterations(2)->Unit(benchmark::kMillisecond);

// The actor starts of one detector's 255 actors (each list rewound), 4,096 times.
void BM_DetectorActorStarts(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  constexpr uint32_t kWorkArea = 0x00700000, kActors = 0x00A00000, kData = 0x00900000, kCalls = 4096;
  g::DetWork.set(kBank, kWorkArea);
  g::DetData.set(kBank, kData);
  g::ActWork.set(kBank, kActors);
  gm3::mem_write16(g::trig_work_of(kBank) + g::trig_work::kNumDetectors, 1);
  gm3::mem_write16(g::trig_work_of(kBank) + g::trig_work::kNumActors, 255);
  gm3::mem_write8(kWorkArea + g::detector_work::kNumActors, 255);
  gm3::mem_write32(kWorkArea + g::detector_work::kActorOffset, 0);
  for (uint32_t k = 0; k < 255; ++k) gm3::mem_write8(kData + 1 + 2 * k, static_cast<uint8_t>(k));
  measure(state, gm3::kWorkShareUnits, uint64_t{kCalls} * 255, [](gm3::Ctx* ctx) {
    for (uint32_t n = 0; n < kCalls; ++n) gm3::call_game_args(ctx, g::ssTrigRunActors, 0, 1, kBank);
  });
}
BENCHMARK(BM_DetectorActorStarts)->Unit(benchmark::kMillisecond);

// A detector's condition list of 16 million bytes that name no type before its end.
void BM_ConditionList(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  constexpr uint32_t kWorkArea = 0x00700000, kData = 0x00800000, kBytes = 0x01000000;
  g::DetData.set(kBank, kData);
  gm3::mem_write8(kWorkArea + g::detector_work::kNumConds, 1);
  gm3::mem_write32(kWorkArea + g::detector_work::kCondOffset, 0);
  for (uint32_t k = 1; k <= kBytes; ++k) gm3::mem_write8(kData + k, 9);
  gm3::mem_write8(kData + kBytes + 1, 254);
  measure(state, gm3::kWorkShareUnits, kBytes, [](gm3::Ctx* ctx) {
    gm3::call_game_args(ctx, g::ssTrigCheckConditions, kWorkArea, kBank);
  });
}
BENCHMARK(BM_ConditionList)->Unit(benchmark::kMillisecond);

// 80 banks whose actor tables all name one table of 65,535 records: idle records (kind 0),
// every record's two lists advanced by a double (kind 1), or by the interpreter, each list's
// one command a wait of 100 frames that goes on waiting (kind 2: each step is a record read
// and its two lists advanced, each advance the interpreter's call and its one command).
void BM_ActorPass(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  const int64_t kind = state.range(0);
  constexpr uint32_t kTable = 0x00A00000, kRecords = 0xFFFF, kBanks = 80;
  constexpr uint32_t kSection = 0x00400000, kListOffset = 0x10;
  const uint8_t wait[] = {1, 0xBC, 0x02, 100, 0, 0, 0, 0xFE, 0xFF};  // its count, then 700: 100 frames
  gm3::guest_write_bytes(kSection + kListOffset, wait, sizeof(wait));
  g::anim_play_slow.set(100);
  for (uint32_t n = 0; n < kRecords; ++n) {
    const uint32_t a = kTable + g::actor_work::kBytes * n;
    gm3::mem_write32(a + g::actor_work::kRunFlags, kind != 0 ? 3 : 0);
    gm3::mem_write16(a + g::actor_work::kActDetector, 0);
    gm3::mem_write16(a + g::actor_work::kDeactDetector, 0);
    for (const uint32_t list : {g::actor_work::kActivate, g::actor_work::kDeactivate}) {
      gm3::mem_write32(a + list + g::act_cmd_state::kListOffset, kListOffset);
      gm3::mem_write32(a + list + g::act_cmd_state::kCursor, kind == 3 ? 0x40000000u + 4 * n : kListOffset + 1);
      gm3::mem_write32(a + list + g::act_cmd_state::kWaitCell, 0xFFFFFFFFu);
    }
  }
  for (uint32_t b = 6; b < 6 + kBanks; ++b) {
    set_bank(b);
    g::ActData.set(b, kSection);
    g::ActWork.set(b, kTable);
    gm3::mem_write16(g::trig_work_of(b) + g::trig_work::kNumActors, static_cast<uint16_t>(kRecords));
  }
  if (kind < 2) gm3::install_game_double(&g::ssTrigProceedActor, [](gm3::Ctx*) {});
  // Kind 3: the first bank's pass ends every list and rewinds it (the table is one), so each
  // call starts them again where they were; its steps are that bank's lists, two a record (the
  // other banks' records are idle).
  const uint64_t steps = kind == 3 ? uint64_t{2} * kRecords : uint64_t{kBanks} * kRecords;
  measure(state, gm3::kWorkShareUnits, steps, [kind](gm3::Ctx* ctx) {
    if (kind == 3)
      for (uint32_t n = 0; n < kRecords; ++n) {
        const uint32_t a = kTable + g::actor_work::kBytes * n;
        gm3::mem_write32(a + g::actor_work::kRunFlags, 3);
        for (const uint32_t list : {g::actor_work::kActivate, g::actor_work::kDeactivate})
          gm3::mem_write32(a + list + g::act_cmd_state::kCursor, 0x40000000u + 4 * n);
      }
    gm3::call_game(ctx, g::Trigger_main);
  });
  if (kind < 2) gm3::remove_game_double(&g::ssTrigProceedActor);
}
BENCHMARK(BM_ActorPass)->ArgName("running")->DenseRange(0, 3)->Iterations(3)->Unit(benchmark::kMillisecond);

// The actor pass's dearest shape: 6 banks of 3,500 actors, every actor's two lists running, each
// list's one command a wait of 100 frames that goes on waiting, each list at a place of its own
// in the actor section, scattered over 16 MiB, the host's caches emptied before each call: each
// record read and its two lists advanced by the interpreter, each list's commands out of the cache.
void BM_ActorPassScattered(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  constexpr uint32_t kTables = 0x00100000, kBanks = 6, kActors = 3500;
  constexpr uint32_t kSection = gm3::bench::kScatteredRecords;
  const uint8_t wait[] = {1, 0xBC, 0x02, 100, 0, 0, 0, 0xFE, 0xFF};  // its count, then 700: 100 frames
  g::anim_play_slow.set(100);
  const std::vector<uint32_t> at = gm3::bench::scattered(2 * kBanks * kActors, 64);
  for (uint32_t k = 0; k < at.size(); ++k) gm3::guest_write_bytes(at[k], wait, sizeof(wait));
  for (uint32_t b = 6; b < 6 + kBanks; ++b) {
    set_bank(b);
    const uint32_t table = kTables + (b - 6) * kActors * g::actor_work::kBytes;
    g::ActData.set(b, kSection);
    g::ActWork.set(b, table);
    gm3::mem_write16(g::trig_work_of(b) + g::trig_work::kNumActors, static_cast<uint16_t>(kActors));
  }
  for (uint32_t b = 0; b < kBanks; ++b)
    for (uint32_t n = 0; n < kActors; ++n) {
      const uint32_t a = kTables + (b * kActors + n) * g::actor_work::kBytes;
      gm3::mem_write32(a + g::actor_work::kRunFlags, 3);
      for (uint32_t m = 0; m < 2; ++m) {
        const uint32_t list = a + (m == 0 ? g::actor_work::kActivate : g::actor_work::kDeactivate);
        const uint32_t offset = at[2 * (b * kActors + n) + m] - kSection;
        gm3::mem_write32(list + g::act_cmd_state::kListOffset, offset);
        gm3::mem_write32(list + g::act_cmd_state::kCursor, offset + 1);
        gm3::mem_write32(list + g::act_cmd_state::kWaitCell, 0xFFFFFFFFu);
      }
    }
  // Each call's lists go on waiting (100 frames, more than the calls).
  gm3::bench::measure_walk(state, uint64_t{2} * kBanks * kActors, kStack,
                           [](gm3::Ctx* ctx) { gm3::call_game(ctx, g::Trigger_main); });
}
BENCHMARK(BM_ActorPassScattered)->Iterations(8)->UseManualTime()->Unit(benchmark::kMillisecond);

// 20 banks' delayed-enable rings of 65,535 requests, each counting down (kind 0) or due (kind 1:
// applied and popped).
void BM_DelayedEnables(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  const bool due = state.range(0) != 0;
  constexpr uint32_t kBanks = 20, kSize = 0xFFFF;
  for (uint32_t b = 6; b < 6 + kBanks; ++b) {
    set_bank(b);
    const uint32_t ring = 0x00400000 + 0x40000 * (b - 6);
    g::DlyEnaWork.set(b, ring);
    g::numMaxDECount.set(b, kSize);
    for (uint32_t i = 0; i < kSize; ++i) gm3::mem_write8(ring + g::delay_enable_req::kBytes * i + g::delay_enable_req::kCountdown, due ? 0 : 200);
  }
  measure(state, gm3::kWorkShareUnits, uint64_t{kBanks} * (kSize - 1), [](gm3::Ctx* ctx) {
    for (uint32_t b = 6; b < 6 + kBanks; ++b) {
      g::ssDERingFront.set(b, 1);
      g::ssDERingRear.set(b, 0);
    }
    gm3::call_game(ctx, g::Trigger_main);
  });
}
BENCHMARK(BM_DelayedEnables)->ArgName("due")->DenseRange(0, 1)->Iterations(3)->Unit(benchmark::kMillisecond);

// Area tests over one bank: kind 0, a box test whose shape search walks a list of 4 million
// words naming another part's shape; kind 1, a detector's 255 operands naming a part the bank
// lacks; kind 2, a convex solid of 500,000 faces the character stands behind.
void BM_DetectorAreas(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  const int64_t kind = state.range(0);
  constexpr uint32_t kParts = 0x00300000, kTable = 0x00310000, kList = 0x00400000, kShape = 0x00320000;
  constexpr uint32_t kMatrix = 0x00330000, kFaces = 0x00800000, kVertices = 0x00340000;
  constexpr uint32_t kDetData = 0x00350000, kDetWork = 0x00360000;
  constexpr uint32_t kWords = 4000000, kFaceCount = 500000;
  g::pModelPartsHeader.set(kBank, kParts);
  gm3::mem_write16(kParts + g::model_parts::kPartCount, 1);
  g::All_table_TBL.set(kBank, kTable);
  gm3::mem_write32(kTable + g::bank_table::kDetectorShapes, kList);
  for (uint32_t k = 0; k < 4; ++k) gm3::mem_write_f32(kMatrix + 20 * k, 1.0f);
  gm3::mem_write32(kShape + g::detector_shape::kMatrix, kMatrix);
  gm3::mem_write16(kShape + g::detector_shape::kPartNo, static_cast<uint16_t>(kind == 2 ? 0 : 99));
  gm3::mem_write32(kShape + g::detector_shape::kFaceCount, kFaceCount);
  gm3::mem_write32(kShape + g::detector_shape::kFaces, kFaces);
  gm3::mem_write32(kShape + g::detector_shape::kVertices, kVertices);
  gm3::mem_write_f32(kVertices, 10.0f);
  gm3::mem_write_f32(kVertices + 12, 1.0f);
  for (uint32_t f = 0; f < kFaceCount; ++f) gm3::mem_write_f32(kFaces + g::detector_face::kBytes * f, 1.0f);
  const uint32_t words = kind == 0 ? kWords : 1;
  for (uint32_t i = 0; i < words; ++i) gm3::mem_write32(kList + 4 * i, kShape);
  // The game's jump table of the area kinds, as the executable holds it.
  const uint32_t bodies[] = {0x018D861C, 0x018D8690, 0x018D8708, 0x018D8780, 0x018D87F0, 0x018D8868};
  for (uint32_t k = 0; k < 6; ++k) gm3::mem_write32(0x019369B0 + 4 * k, bodies[k]);
  // The detector: box, character 0, 255 operands naming part 1.
  g::DetData.set(kBank, kDetData);
  g::DetWork.set(kBank, kDetWork);
  gm3::mem_write16(g::trig_work_of(kBank) + g::trig_work::kNumDetectors, 1);
  gm3::mem_write32(kDetWork + g::detector_work::kModeOffset, 0);
  gm3::mem_write8(kDetData + 1, 0);
  gm3::mem_write8(kDetData + 2, 0);
  gm3::mem_write8(kDetData + 3, 255);
  for (uint32_t i = 0; i < 255; ++i) gm3::mem_write16(kDetData + 4 + 2 * i, 1);
  const uint64_t steps[] = {kWords, 255, kFaceCount};
  measure(state, gm3::kWorkShareUnits, steps[kind], [kind](gm3::Ctx* ctx) {
    switch (kind) {
      case 0: gm3::call_game_args(ctx, g::CheckAxisAlignedBounds, kBank, 0, 0); break;
      case 1: gm3::call_game_args(ctx, g::ssTrigCheckDetector, 0, kBank); break;
      default: gm3::call_game_args(ctx, g::CheckInsidePlanes, kBank, 0, 0); break;
    }
  });
}
BENCHMARK(BM_DetectorAreas)->ArgName("kind")->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// Trigger_init of a bank whose 16-bit counts are all 65,535 over its dearest shape: kind 0, its
// detectors, each record's four offsets naming places of their own scattered over 16 MiB (its
// mode, condition and actor counts, its child list's count, each read out of the cache); kind
// 1, its actors, their two command lists' counts scattered the same way; kind 2, its event
// flags (8,192 bytes, a step a flag byte's eighth); kind 3, its variables. The heap is a double that hands out
// blocks in a row.
void BM_TriggerSetup(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  const int64_t kind = state.range(0);
  constexpr uint32_t kTable = 0x00600000, kHead = 0x00600100, kOther = 0x00600200, kSection = 0x00700000;
  constexpr uint32_t kCount = 0xFFFF, kBlocks = 0x00100000;
  g::All_table_TBL.set(kBank, kTable);
  gm3::mem_write32(kTable + g::bank_table::kTriggerData, kHead);
  gm3::mem_write32(kHead + g::trigger_data::kOtherSection, kOther);
  gm3::mem_write32(kHead + g::trigger_data::kDetectorSection, kSection);
  gm3::mem_write32(kHead + g::trigger_data::kActorSection, kSection);
  // The other section: a word, then the counts of detectors, actors, flags, variables, delayed
  // enables and roots, 16 bits each.
  for (uint32_t k = 0; k < 5; ++k) gm3::mem_write16(kOther + 4 + 2 * k, static_cast<uint16_t>(k == kind ? kCount : 0));
  const uint32_t fields = kind == 0 ? 4 : kind == 1 ? 2 : 0;
  const std::vector<uint32_t> places = gm3::bench::scattered(fields * kCount, 16);
  for (uint32_t i = 0; i < fields * kCount; ++i) {
    gm3::mem_write32(kSection + 4 * i, places[i] - kSection);  // the record's offsets, in a row from the section's start
    gm3::mem_write16(places[i], 7);
  }
  static uint32_t next = kBlocks;
  gm3::install_game_double(&g::_QelAlloc, [](gm3::Ctx* c) {
    c->set_v0(next);
    next = (next + c->a1() + 15) & ~15u;
  });
  gm3::install_game_double(&g::_QelFree, [](gm3::Ctx*) {});
  gm3::bench::measure_walk(state, kCount, kStack, [](gm3::Ctx* ctx) {
    next = kBlocks;
    gm3::call_game_args(ctx, g::Trigger_init, kBank);
  });
  gm3::remove_game_double(&g::_QelAlloc);
  gm3::remove_game_double(&g::_QelFree);
}
BENCHMARK(BM_TriggerSetup)->ArgName("kind")->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond);

// A ghost's pole list of 4 million poles naming one vector.
void BM_NearestPole(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  constexpr uint32_t kList = 0x00300000, kArray = 0x00400000, kVector = 0x00310000, kPoint = 0x00320000;
  constexpr uint32_t kPoles = 4000000;
  gm3::mem_write32(kList + g::ghost_pole_list::kCount, kPoles);
  gm3::mem_write32(kList + g::ghost_pole_list::kPoles, kArray);
  for (uint32_t i = 0; i < kPoles; ++i) gm3::mem_write32(kArray + 4 * i, kVector);
  gm3::mem_write_f32(kVector, 3.0f);
  gm3::mem_write_f32(kVector + 12, 1.0f);
  gm3::mem_write_f32(kPoint + 12, 1.0f);
  measure(state, gm3::kWorkShareUnits, kPoles, [](gm3::Ctx* ctx) {
    gm3::call_game_args(ctx, g::tiGetNearPole, kPoint, kList);
  });
}
BENCHMARK(BM_NearestPole)->Unit(benchmark::kMillisecond);

// A ghost's pole list of 2 million poles, each naming its own vector at a place of its own over
// 13 MiB: every pole read misses the caches.
void BM_NearestPoleScattered(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  constexpr uint32_t kList = 0x00200000, kArray = 0x00300000, kPoint = 0x00210000;
  constexpr uint32_t kVectors = 0x00B00000, kVectorSlots = (0x01800000 - kVectors) / 16;
  constexpr uint32_t kPoles = 2000000;
  gm3::mem_write32(kList + g::ghost_pole_list::kCount, kPoles);
  gm3::mem_write32(kList + g::ghost_pole_list::kPoles, kArray);
  uint64_t x = 0x9E3779B97F4A7C15ull;
  for (uint32_t i = 0; i < kPoles; ++i) {
    x = x * 6364136223846793005ull + 1442695040888963407ull;
    const uint32_t v = kVectors + 16 * static_cast<uint32_t>((x >> 33) % kVectorSlots);
    gm3::mem_write32(kArray + 4 * i, v);
    gm3::mem_write_f32(v, 3.0f + static_cast<float>(i & 7));
    gm3::mem_write_f32(v + 12, 1.0f);
  }
  gm3::mem_write_f32(kPoint + 12, 1.0f);
  measure(state, gm3::kWorkShareUnits, kPoles, [](gm3::Ctx* ctx) {
    gm3::call_game_args(ctx, g::tiGetNearPole, kPoint, kList);
  });
}
BENCHMARK(BM_NearestPoleScattered)->Unit(benchmark::kMillisecond);

// A camera view of an angle fade: the viewer's position and direction from the scene camera's
// view matrix (the inverse of its rotation), a million times.
void BM_CameraView(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  constexpr uint32_t kMatrix = 0x00200000, kPos = 0x00210000, kDir = 0x00210010;
  constexpr uint32_t kViews = 1000000;
  const float m[16] = {0.8f, 0, -0.6f, 0, 0, 1, 0, 0, 0.6f, 0, 0.8f, 0, 10, -20, 30, 1};
  for (uint32_t k = 0; k < 16; ++k) gm3::mem_write_f32(kMatrix + 4 * k, m[k]);
  measure(state, gm3::kWorkShareUnits, kViews, [](gm3::Ctx* ctx) {
    for (uint32_t i = 0; i < kViews; ++i) gm3::call_game_args(ctx, g::asViewMatrix2PosRUF, kMatrix, kPos, 0, 0, kDir);
  });
}
BENCHMARK(BM_CameraView)->Unit(benchmark::kMillisecond);

// A fade bank (bank 10) of eight parts at full alpha whose reference list at kRefs names part 3,
// the table word at `list_field` naming its fade list at kList, of kEntries entries.
constexpr uint32_t kFadeBank = 10, kRefs = 0x00440000, kList = 0x00800000, kEntries = 200000;
void fade_bank_set_up(uint32_t list_field) {
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  constexpr uint32_t kTable = 0x00400000, kColours = 0x00410000, kParts = 0x00420000;
  g::All_table_TBL.set(kFadeBank, kTable);
  g::pModelPartsHeader.set(kFadeBank, kParts);
  gm3::mem_write16(kParts + g::model_parts::kPartCount, 8);
  gm3::mem_write32(kTable + g::bank_table::kPartColours, kColours);
  for (uint32_t n = 0; n < 8; ++n) gm3::mem_write_f32(kColours + 16 * n + 12, 128.0f);
  gm3::mem_write8(g::model_parts::record(kParts, 8) + g::model_part::kType, 0xFF);
  gm3::mem_write32(kRefs, 3);
  gm3::mem_write32(kRefs + 4, 0xFFFFFFFFu);
  gm3::mem_write32(kTable + list_field, kList);
}

// A bank's distance fade list of 200,000 entries at the camera, each measured to the bank's
// part 3 (shape 1; shape 0, no reference list): the walk of an entry and of its one source.
void BM_DistanceFadeEntries(benchmark::State& state) {
  const bool refs = state.range(0) != 0;
  constexpr uint32_t kBytes = 40;
  fade_bank_set_up(g::bank_table::kDistanceFades);
  for (uint32_t i = 0; i < kEntries; ++i) {
    const uint32_t e = kList + kBytes * i;
    gm3::mem_write32(e, 2);
    gm3::mem_write32(e + 16, refs ? 0x1 | 0x20000 : 0x1);
    gm3::mem_write32(e + 36, refs ? kRefs : 0);
  }
  gm3::mem_write32(kList + kBytes * kEntries, 0xFFFFFFFFu);
  measure(state, gm3::kWorkShareUnits, kEntries, [](gm3::Ctx* ctx) {
    gm3::call_game_args(ctx, g::DistanceAttenuationUpdate, kFadeBank, 0);
  });
}
BENCHMARK(BM_DistanceFadeEntries)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A bank's angle fade list of 200,000 entries seen from the camera, each measured to the bank's
// part 3 (shape 1; shape 0, no reference list): the walk of an entry, its camera view and its
// target step.
void BM_AngleFadeEntries(benchmark::State& state) {
  const bool refs = state.range(0) != 0;
  constexpr uint32_t kBytes = 36;
  fade_bank_set_up(g::bank_table::kAngleFades);
  for (uint32_t i = 0; i < kEntries; ++i) {
    const uint32_t e = kList + kBytes * i;
    gm3::mem_write32(e, 2);
    gm3::mem_write32(e + 16, refs ? 0x1 | 0x20000 : 0x1);
    gm3::mem_write32(e + 32, refs ? kRefs : 0);
  }
  gm3::mem_write32(kList + kBytes * kEntries, 0xFFFFFFFFu);
  measure(state, gm3::kWorkShareUnits, kEntries, [](gm3::Ctx* ctx) {
    gm3::call_game_args(ctx, g::AngleAttenuationUpdate, kFadeBank, 0);
  });
}
BENCHMARK(BM_AngleFadeEntries)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

// A bank's angle fade list of 64 entries seen from the camera, each measured to one reference list
// of 3,000 switched-on parts of a table of 3,000 named in a shuffled order, each part's position its
// own: the list found once for the update, then each reference's measure, its way from the camera
// made a unit, its inner product with the view's direction and its arc cosine (steps: entries x
// references).
void BM_AngleFadeMeasures(benchmark::State& state) {
  constexpr uint32_t kBytes = 36, kMeasured = 64, kParts = 3000;
  constexpr uint32_t kRefList = 0x00460000, kEntryList = 0x00480000, kTable = gm3::bench::kScatteredRecords;
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  g::All_table_TBL.set(kFadeBank, 0x00400000);
  g::pModelPartsHeader.set(kFadeBank, kTable);
  gm3::mem_write16(kTable + g::model_parts::kPartCount, kParts);
  std::mt19937 rng(2027);
  std::uniform_real_distribution<float> coordinate(-50.0f, 50.0f);
  for (uint32_t n = 0; n < kParts; ++n)
    gm3::bench::put_vec(g::model_parts::record(kTable, n) + g::model_part::kWorldPos, coordinate(rng), coordinate(rng),
                        coordinate(rng), 1);
  const uint32_t view = g::Cam.addr(g::cam_record::kSceneCamera) + g::cam_record::kMatView;
  for (uint32_t i = 0; i < 4; ++i) gm3::bench::put_vec(view + 16 * i, i == 0, i == 1, i == 2, i == 3);
  std::vector<uint32_t> order(kParts);
  std::iota(order.begin(), order.end(), 0u);
  std::shuffle(order.begin(), order.end(), rng);
  for (uint32_t i = 0; i < kParts; ++i) gm3::mem_write32(kRefList + 4 * i, order[i]);
  gm3::mem_write32(kRefList + 4 * kParts, 0xFFFFFFFFu);
  for (uint32_t i = 0; i < kMeasured; ++i) {
    const uint32_t e = kEntryList + kBytes * i;
    gm3::mem_write32(e, 0);
    gm3::mem_write32(e + 16, 0x1 | 0x20000);
    gm3::mem_write32(e + 32, kRefList);
  }
  gm3::mem_write32(kEntryList + kBytes * kMeasured, 0xFFFFFFFFu);
  gm3::mem_write32(0x00400000 + g::bank_table::kAngleFades, kEntryList);
  gm3::bench::measure_walk(state, uint64_t{kMeasured} * kParts, kStack,
                           [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::AngleAttenuationUpdate, kFadeBank, 0); });
}
BENCHMARK(BM_AngleFadeMeasures)->UseManualTime()->Unit(benchmark::kMillisecond);

// The character lists of the fades over their dearest shapes: a list of a million 16-byte items
// naming a character that does not take part, each read and passed over, as an angle fade's
// viewers (shape 0) and as a distance fade's character references (shape 4); shape 1, the viewer
// list naming a character that takes part, with no reference list (each item a view: the
// character's position and turn, its target step); 20,000 angle entries with no viewer list,
// every character taking part (shape 2: each entry a view from each character) or none (shape 3:
// each character looked at and passed over).
void BM_FadeCharacterLists(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  constexpr uint32_t kItemsAt = 0x00C00000, kItems = 1000000, kAllEntries = 20000;
  const bool distance = shape == 4, all = shape == 2 || shape == 3, taking = shape == 1 || shape == 2;
  const uint32_t bytes = distance ? 40 : 36;
  fade_bank_set_up(distance ? g::bank_table::kDistanceFades : g::bank_table::kAngleFades);
  for (uint32_t n = 0; n < g::character::kCount; ++n)
    gm3::mem_write32(g::character::record(n) + g::character::kCharFlags, taking ? 0xC0000000u : 0);
  const uint32_t entries = all ? kAllEntries : 1;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint32_t e = kList + bytes * i;
    gm3::mem_write32(e, 2);
    if (distance) {
      gm3::mem_write32(e + 16, 0x1 | 0x10000);
      gm3::mem_write32(e + 32, kItemsAt);
    } else {
      gm3::mem_write32(e + 16, 0x2);
      gm3::mem_write32(e + 24, all ? 0 : kItemsAt);
    }
  }
  gm3::mem_write32(kList + bytes * entries, 0xFFFFFFFFu);
  for (uint32_t i = 0; i < kItems; ++i) gm3::mem_write32(kItemsAt + 16 * i, 4);
  gm3::mem_write32(kItemsAt + 16 * kItems, 0xFFFFFFFFu);
  const uint64_t steps = all ? uint64_t{kAllEntries} * g::character::kCount : kItems;
  measure(state, gm3::kWorkShareUnits, steps, [distance](gm3::Ctx* ctx) {
    gm3::call_game_args(ctx, distance ? g::DistanceAttenuationUpdate : g::AngleAttenuationUpdate, kFadeBank, 0);
  });
}
BENCHMARK(BM_FadeCharacterLists)->DenseRange(0, 4)->Unit(benchmark::kMillisecond);

// A bank's line-of-sight fade list of 200,000 entries at the camera, each tested to the bank's
// part 3: shape 0, against every drawn scene bank (none drawn: the bank rows' walk); shape 1,
// against its own occluders (a bank with no hit data); shape 2, against its own occluders with
// every query finding its 255 hits, hit records scattered over memory in shuffled order and no
// occluder list (each hit's part looked at and passed over; 20,000 entries).
void BM_LosFadeEntries(benchmark::State& state) {
  const int shape = static_cast<int>(state.range(0));
  const bool occluders = shape != 0, hits = shape == 2;
  constexpr uint32_t kBytes = 40;
  const uint32_t entries = hits ? 20000 : kEntries;
  fade_bank_set_up(g::bank_table::kLosFades);
  for (uint32_t i = 0; i < entries; ++i) {
    const uint32_t e = kList + kBytes * i;
    gm3::mem_write32(e, 2);
    gm3::mem_write32(e + 12, 0x1 | 0x20000 | (occluders ? 0x80000000u : 0));
    gm3::mem_write32(e + 36, kRefs);
  }
  gm3::mem_write32(kList + kBytes * entries, 0xFFFFFFFFu);
  // 32,768 hit records of 512 bytes from 0x00A00000 (16 MiB, past the host's caches), named in
  // a shuffled order, 255 a query.
  constexpr uint32_t kHits = 0x00A00000, kHitCount = 32768, kHitStride = 512;
  std::vector<uint32_t> order(kHitCount);
  uint32_t x = 2463534242u;
  for (uint32_t k = 0; k < kHitCount; ++k) order[k] = k;
  for (uint32_t k = kHitCount - 1; k > 0; --k) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    std::swap(order[k], order[x % (k + 1)]);
  }
  for (uint32_t k = 0; k < kHitCount; ++k)
    gm3::mem_write16(kHits + kHitStride * k + g::hit_object::kPartIndex, 5);
  uint32_t next = 0;
  if (hits)
    gm3::install_game_double(&g::CheckLOS_Multi, [&](gm3::Ctx* c) {
      const uint32_t query = c->a1();
      for (uint32_t i = 0; i < g::los_query::kMultiEntries; ++i)
        gm3::mem_write32(query + g::los_query::kMultiList + 4 * i, kHits + kHitStride * order[next++ % kHitCount]);
      gm3::mem_write32(query + g::los_query::kMultiCount, g::los_query::kMultiEntries);
      c->set_v0(1);
    });
  const uint64_t steps = hits ? uint64_t{entries} * g::los_query::kMultiEntries : entries;
  measure(state, gm3::kWorkShareUnits, steps, [](gm3::Ctx* ctx) {
    gm3::call_game_args(ctx, g::LosHitFadeUpdate, kFadeBank, 0);
  });
  if (hits) gm3::remove_game_double(&g::CheckLOS_Multi);
}
BENCHMARK(BM_LosFadeEntries)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

// A line-of-sight fade list of 20,000 entries at the camera, each line tested against 80 drawn
// banks (banks 6 .. 85): scene banks with no hit data (shape 0: each bank's row read and CheckLOS
// finding nothing to walk), or shape banks (shape 1: each row's kind and length read), the line's
// own cost apart (steps: entries x banks).
void BM_LosFadeBanks(benchmark::State& state) {
  constexpr uint32_t kBytes = 40, kLines = 20000, kBanks = 80, kShapeKind = 2;
  const uint32_t kind = state.range(0) == 0 ? static_cast<uint32_t>(g::kBankKindScene) : kShapeKind;
  fade_bank_set_up(g::bank_table::kLosFades);
  for (uint32_t b = 6; b < 6 + kBanks; ++b) {
    const uint32_t row = g::bank_info_row(static_cast<int32_t>(b));
    gm3::mem_write32(row + g::kBankDrawn, 1);
    gm3::mem_write32(row + g::kBankKind, kind);
    gm3::mem_write32(row + g::kBankRows, 1);
  }
  for (uint32_t i = 0; i < kLines; ++i) {
    const uint32_t e = kList + kBytes * i;
    gm3::mem_write32(e, 2);
    gm3::mem_write32(e + 12, 0x1 | 0x20000);
    gm3::mem_write32(e + 36, kRefs);
  }
  gm3::mem_write32(kList + kBytes * kLines, 0xFFFFFFFFu);
  measure(state, gm3::kWorkShareUnits, uint64_t{kLines} * kBanks, [](gm3::Ctx* ctx) {
    gm3::call_game_args(ctx, g::LosHitFadeUpdate, kFadeBank, 0);
  });
}
BENCHMARK(BM_LosFadeBanks)->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// A line-of-sight fade's sources at their dearest: kSourceEntries entries, each with the one list
// of 16,384 part sources naming the parts of a table of 16,384 (14.7 MiB) in a shuffled order,
// every part's record out of the cache; shape 0 with an empty reference list, shape 1 with no
// reference at all. Each source's target step finds no line to test: the source's word, the
// step's call, its query's frame and the source copied into it (steps: entries x sources).
void BM_LosFadeSources(benchmark::State& state) {
  const bool empty_list = state.range(0) == 0;
  constexpr uint32_t kBytes = 40, kSources = 16384, kSourceEntries = 8;
  constexpr uint32_t kSourceList = 0x00460000, kNoRefs = 0x00470000, kEntryList = 0x00480000, kTable = gm3::bench::kScatteredRecords;
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  g::All_table_TBL.set(kFadeBank, 0x00400000);
  g::pModelPartsHeader.set(kFadeBank, kTable);
  gm3::mem_write16(kTable + g::model_parts::kPartCount, kSources);
  std::vector<uint32_t> order(kSources);
  std::iota(order.begin(), order.end(), 0u);
  std::shuffle(order.begin(), order.end(), std::mt19937(2027));
  for (uint32_t i = 0; i < kSources; ++i) gm3::mem_write32(kSourceList + 4 * i, order[i]);
  gm3::mem_write32(kSourceList + 4 * kSources, 0xFFFFFFFFu);
  gm3::mem_write32(kNoRefs, 0xFFFFFFFFu);
  for (uint32_t i = 0; i < kSourceEntries; ++i) {
    const uint32_t e = kEntryList + kBytes * i;
    gm3::mem_write32(e, 0);
    gm3::mem_write32(e + 12, 0x4 | (empty_list ? 0x20000 : 0));
    gm3::mem_write32(e + 28, kSourceList);
    gm3::mem_write32(e + 36, kNoRefs);
  }
  gm3::mem_write32(kEntryList + kBytes * kSourceEntries, 0xFFFFFFFFu);
  gm3::mem_write32(0x00400000 + g::bank_table::kLosFades, kEntryList);
  gm3::bench::measure_walk(state, uint64_t{kSourceEntries} * kSources, kStack,
                           [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::LosHitFadeUpdate, kFadeBank, 0); });
}
BENCHMARK(BM_LosFadeSources)->DenseRange(0, 1)->UseManualTime()->Unit(benchmark::kMillisecond);

// A line-of-sight fade's listed parts at their dearest: one entry at the camera whose reference
// list names every part of a table of 16,384 (14.7 MiB) in a shuffled order, every part switched
// off and its record out of the cache: each word read, its part found in the table and its enable
// bit tested (steps: the list's words).
void BM_LosFadeListedParts(benchmark::State& state) {
  constexpr uint32_t kBytes = 40, kParts = 16384;
  constexpr uint32_t kRefList = 0x00460000, kEntryList = 0x00480000, kTable = gm3::bench::kScatteredRecords;
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  g::All_table_TBL.set(kFadeBank, 0x00400000);
  g::pModelPartsHeader.set(kFadeBank, kTable);
  gm3::mem_write16(kTable + g::model_parts::kPartCount, kParts);
  for (uint32_t n = 0; n < kParts; ++n)
    gm3::mem_write32(g::model_parts::record(kTable, n) + g::model_part::kFlags, g::model_part::kOffBit);
  std::vector<uint32_t> order(kParts);
  std::iota(order.begin(), order.end(), 0u);
  std::shuffle(order.begin(), order.end(), std::mt19937(2027));
  for (uint32_t i = 0; i < kParts; ++i) gm3::mem_write32(kRefList + 4 * i, order[i]);
  gm3::mem_write32(kRefList + 4 * kParts, 0xFFFFFFFFu);
  gm3::mem_write32(kEntryList, 0);
  gm3::mem_write32(kEntryList + 12, 0x1 | 0x20000);
  gm3::mem_write32(kEntryList + 36, kRefList);
  gm3::mem_write32(kEntryList + kBytes, 0xFFFFFFFFu);
  gm3::mem_write32(0x00400000 + g::bank_table::kLosFades, kEntryList);
  gm3::bench::measure_walk(state, kParts, kStack,
                           [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::LosHitFadeUpdate, kFadeBank, 0); });
}
BENCHMARK(BM_LosFadeListedParts)->UseManualTime()->Unit(benchmark::kMillisecond);

// The action-command interpreter over its dearest commands, the list's records out of the
// cache: shape 0, a list of 4 million no-op commands (1600, 2 bytes each: read, looked up and
// passed over); shape 1, 16 MiB of commands stepped over inside a block whose test failed (an
// unknown opcode is its 2 bytes); shape 2, a list of 1,000,000 run-actor commands each naming
// one of 4,096 actors scattered over the actor table whose own list is only its end (each
// command a list started, run and closed); shape 3, actor 0's list of 1,000,000 run-actor
// commands naming actor 0 itself, each refused as running already and said in the log (to
// /dev/null). Steps: the commands of the outer list.
void BM_ActorCommands(benchmark::State& state) {
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  const int shape = static_cast<int>(state.range(0));
  constexpr uint32_t kData = 0x00800000, kActors = 0x00400000, kState = 0x01E00000, kEndAt = 0x017F0000;
  constexpr uint32_t kActorCount = 4096;
  set_bank(kBank);
  g::ActData.set(kBank, kData);
  g::ActWork.set(kBank, kActors);
  gm3::mem_write16(g::trig_work_of(kBank) + g::trig_work::kNumActors, kActorCount);
  uint32_t commands = 0;
  uint32_t at = kData + 1;
  auto op = [&](uint16_t x) {
    gm3::mem_write8(at, static_cast<uint8_t>(x));
    gm3::mem_write8(at + 1, static_cast<uint8_t>(x >> 8));
    at += 2;
  };
  if (shape == 0) {
    commands = 4000000;
    for (uint32_t i = 0; i < commands; ++i) op(1600);
  } else if (shape == 1) {
    // 1000, a failed random test (1103 0), then 8 million unknown opcodes stepped over.
    op(1000);
    op(1103);
    gm3::mem_write8(at++, 0);
    commands = 8000000;
    for (uint32_t i = 0; i < commands; ++i) op(7);
    op(1001);
  } else if (shape == 3) {
    commands = 1000000;
    for (uint32_t i = 0; i < commands; ++i) {
      op(1200);
      gm3::mem_write8(at, 0);
      gm3::mem_write8(at + 1, 0);
      gm3::mem_write8(at + 2, 1);
      at += 3;
    }
    gm3::mem_write32(kActors + g::actor_work::kActivate + g::act_cmd_state::kListOffset, 0);
  } else {
    commands = 1000000;
    std::vector<uint32_t> order(kActorCount);
    for (uint32_t k = 0; k < kActorCount; ++k) order[k] = k;
    uint32_t x = 2463534242u;
    for (uint32_t k = kActorCount - 1; k > 0; --k) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      std::swap(order[k], order[x % (k + 1)]);
    }
    for (uint32_t i = 0; i < commands; ++i) {
      op(1200);
      const uint32_t actor = 1 + order[i % kActorCount] % (kActorCount - 1);
      gm3::mem_write8(at, static_cast<uint8_t>(actor));
      gm3::mem_write8(at + 1, static_cast<uint8_t>(actor >> 8));
      gm3::mem_write8(at + 2, 1);
      at += 3;
    }
    // Every other actor's activation list starts at the list end placed past the outer list.
    const uint32_t end_offset = kEndAt - kData;
    gm3::mem_write8(kEndAt + 1, 0xFE);
    gm3::mem_write8(kEndAt + 2, 0xFF);
    for (uint32_t n = 1; n < kActorCount; ++n)
      gm3::mem_write32(kActors + g::actor_work::kBytes * n + g::actor_work::kActivate + g::act_cmd_state::kListOffset,
                       end_offset);
  }
  op(0xFFFE);
  gm3::install_game_double(&g::ssTrigCheckRandom, [](gm3::Ctx* c) { c->set_v0(0); });
  measure(state, gm3::kWorkShareUnits, commands, [shape](gm3::Ctx* ctx) {
    if (shape == 3) {  // actor 0's own list, started and run
      gm3::mem_write32(kState, 0xFFFFFFFFu);
      gm3::call_game_args(ctx, g::ssTrigExecuteActor, kState, 0, 1, kBank);
      return;
    }
    gm3::mem_write32(kState + g::act_cmd_state::kCursor, 1);
    gm3::mem_write8(kState + g::act_cmd_state::kBlockDepth, 0);
    gm3::mem_write32(kState + g::act_cmd_state::kWaitCell, 0xFFFFFFFFu);
    gm3::call_game_args(ctx, g::ssTrigExecuteActCmd, kState, kBank);
  });
  gm3::remove_game_double(&g::ssTrigCheckRandom);
}
BENCHMARK(BM_ActorCommands)->DenseRange(0, 3)->Iterations(2)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
