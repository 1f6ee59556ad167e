// The walks the counting sweep found taking nothing, each now taking from the frame's work
// share: the halfword copy of the animation code, the reset request of the pendulum chains, the
// rotation reset of a character's parts, the object lists of a part blur's start, a one-frame
// blur's snapshots, the part blurs' per-frame update, the card checks' stable reading, the
// monster distance stack's copy and search, the vaseline's draw of its diamonds and the LZSS
// unpacking of a texture page. Each runs its dearest real
// shape with the records it names scattered over guest memory in a shuffled
// order (every step out of the cache), and reports the nanoseconds of one step and the units
// taken against the time (at or above 1 when the step's units are measured right).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <numeric>
#include <random>
#include <vector>

#include "game/file_loading/bank_info.h"
#include "game/file_loading/objects.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/main/life_cycle.h"
#include "game/model_hierarchy/model_part.h"
#include "game/screen_effects/part_blur.h"
#include "game/screen_effects/particles_2d.h"
#include "game/secondary_motion/pendulum.h"
#include "game/triggers/trigger_state.h"
#include "game/utilities/utilities.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "bench/scattered_walks.h"

namespace {

namespace g = gm3::game;
constexpr uint32_t kStack = 0x01F00000;
constexpr uint32_t kTable = 0x00200000, kParts = 0x00210000, kList = 0x00300000;
constexpr uint32_t kRecords = gm3::bench::kScatteredRecords;
using gm3::bench::scattered;

void set_bank() {
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  g::All_table_TBL.set(0, kTable);
  g::pModelPartsHeader.set(0, kParts);
  gm3::mem_write16(kParts + g::model_parts::kPartCount, 3);
}

template <typename Call>
void measure(benchmark::State& state, uint64_t steps, Call call) {
  gm3::bench::measure_walk(state, steps, kStack, call);
}

// asMemCopy16c over 12 MiB: 6 million halfwords.
void BM_HalfwordCopy(benchmark::State& state) {
  set_bank();
  constexpr uint32_t n = 6u << 20;
  measure(state, n, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::asMemCopy16c, kRecords + 0xC00000, kRecords, n); });
}
BENCHMARK(BM_HalfwordCopy)->Unit(benchmark::kMillisecond);

// tiHurikoReset_On of every chain: a chain list of 250,000 distinct chains scattered over 16 MiB.
void BM_PendulumResetRequest(benchmark::State& state) {
  set_bank();
  constexpr uint32_t n = 250000;
  gm3::mem_write32(kTable + g::bank_table::kPendulums, kList);
  const std::vector<uint32_t> chains = scattered(n, 64);
  for (uint32_t i = 0; i < n; ++i) {
    gm3::mem_write32(kList + 4 * i, chains[i]);
    gm3::mem_write32(chains[i] + g::huriko_chain::kAnchorPart, 1);
  }
  gm3::mem_write32(kList + 4 * n, 0);
  measure(state, n, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::tiHurikoReset_On, 0, 1, 0); });
}
BENCHMARK(BM_PendulumResetRequest)->Unit(benchmark::kMillisecond);

// asResetCharacterRotation over a part table of 20,000 parts, every one of level 1 (each turned).
void BM_ResetCharacterRotation(benchmark::State& state) {
  set_bank();
  constexpr uint32_t n = 20000;
  const uint32_t first = kRecords;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t p = first + g::model_parts::kRecordBytes * i;
    gm3::mem_write16(p + g::model_part::kLevel, 1);
  }
  gm3::mem_write16(first + g::model_parts::kRecordBytes * n + g::model_part::kLevel, 0xFFFF);
  measure(state, n, [first](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::asResetCharacterRotation, 0, first, 16384); });
}
BENCHMARK(BM_ResetCharacterRotation)->Unit(benchmark::kMillisecond);

// A chain of `strands` strands of `count` nodes for the normals' pass, the nodes `stride` bytes
// apart scattered over 16 MiB, each with its position and normal lists of `copies` entries at
// +112 and +176 and every vector at a place of its own from +240 on (16 bytes each).
constexpr uint32_t kNormalsChain = kTable + 0x400, kNormalsNodeTable = 0x00500000;
void normals_chain(uint32_t strands, uint32_t count, uint32_t copies, uint32_t stride) {
  namespace hc = g::huriko_chain;
  namespace hn = g::huriko_node;
  const uint32_t cells = strands * count;
  const std::vector<uint32_t> slots = scattered(cells, stride);
  gm3::mem_write16(kNormalsChain + hc::kStrandCount, static_cast<uint16_t>(strands));
  gm3::mem_write16(kNormalsChain + hc::kNodeCount, static_cast<uint16_t>(count));
  gm3::mem_write32(kNormalsChain + hc::kNodeTable, kNormalsNodeTable);
  for (uint32_t j = 0; j < cells; ++j) {
    const uint32_t node = slots[j];
    gm3::mem_write32(kNormalsNodeTable + 4 * j, node);
    gm3::mem_write32(node + hn::kPositionList, node + 112);
    gm3::mem_write32(node + hn::kNormalList, node + 176);
    gm3::mem_write32(node + hn::kCopyCount, copies);
    for (uint32_t k = 0; k < copies; ++k) {
      gm3::mem_write32(node + 112 + 4 * k, node + 240 + 16 * k);
      gm3::mem_write32(node + 176 + 4 * k, node + 240 + 16 * (copies + k));
      gm3::mem_write_f32(node + 240 + 16 * k, static_cast<float>(j % 7));
    }
  }
}

// tiGetNewNormalData over one chain of 150 strands of 200 nodes, each node's lists of `copies`
// entries: copies 1, a node's step; copies 8, seven copies more a node.
void BM_PendulumNormals(benchmark::State& state) {
  set_bank();
  constexpr uint32_t strands = 150, count = 200;
  normals_chain(strands, count, static_cast<uint32_t>(state.range(0)), 512);
  measure(state, strands * count, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::tiGetNewNormalData, kNormalsChain); });
}
BENCHMARK(BM_PendulumNormals)->ArgName("copies")->Arg(1)->Arg(8)->Unit(benchmark::kMillisecond);

// The grid check of tiGetNewNormalData alone: one chain of 20,000 strands of one node each (every
// node a root, which keeps its normal), each node's lists of 16 entries: the check of a list
// entry beyond each node's first, both lists (a step is an entry).
void BM_PendulumGridCheck(benchmark::State& state) {
  set_bank();
  constexpr uint32_t strands = 20000, copies = 16;
  normals_chain(strands, 1, copies, 768);
  measure(state, uint64_t{strands} * (copies - 1),
          [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::tiGetNewNormalData, kNormalsChain); });
}
BENCHMARK(BM_PendulumGridCheck)->Unit(benchmark::kMillisecond);

// A chain's way back into part space after its step (the open solve) and after a reset: one
// chain of two-node strands (10,000 of them, or 500 of long lists), each node's lists of
// `copies` entries, every free node's position copied into its duplicates (a step is a node).
void BM_PendulumCopiesBack(benchmark::State& state) {
  namespace hn = g::huriko_node;
  set_bank();
  const uint32_t copies = static_cast<uint32_t>(state.range(1));
  const uint32_t strands = copies > 16 ? 500 : 10000;
  if (copies <= 16) {
    normals_chain(strands, 2, copies, 768);
  } else {
    // Long lists: the two lists after the node's fields, then the vectors.
    constexpr uint32_t kLists = 256;
    normals_chain(strands, 2, 1, kLists + 40 * copies);
    for (uint32_t j = 0; j < 2 * strands; ++j) {
      const uint32_t node = gm3::mem_read32(kNormalsNodeTable + 4 * j);
      const uint32_t positions = node + kLists, normals = positions + 4 * copies, vectors = normals + 4 * copies;
      gm3::mem_write32(node + hn::kPositionList, positions);
      gm3::mem_write32(node + hn::kNormalList, normals);
      gm3::mem_write32(node + hn::kCopyCount, copies);
      for (uint32_t k = 0; k < copies; ++k) {
        gm3::mem_write32(positions + 4 * k, vectors + 16 * k);
        gm3::mem_write32(normals + 4 * k, vectors + 16 * (copies + k));
        gm3::mem_write_f32(vectors + 16 * k, static_cast<float>(j % 7));
      }
    }
  }
  gm3::mem_write32(kNormalsChain + g::huriko_chain::kAnchorPart, 1);
  const bool reset = state.range(0) != 0;
  measure(state, uint64_t{strands} * 2, [reset](gm3::Ctx* ctx) {
    if (reset) {
      gm3::call_game_args(ctx, g::tiHurikoReset, 0, kNormalsChain);
    } else {
      gm3::call_game_args(ctx, g::tiCalc_HurikoOPEN, kNormalsChain, 0, 1);
    }
  });
}
BENCHMARK(BM_PendulumCopiesBack)
    ->ArgNames({"reset", "copies"})
    ->ArgsProduct({{0, 1}, {1, 16, 200}})
    ->Unit(benchmark::kMillisecond);

// The hit shapes' placing over a bank's list of 50,000 faces, each shape, its enable word, its
// part's matrix, its plane point and its normal at places of their own over 16 MiB: every entry
// checked and its shape placed (a step is a shape); arg 1 every shape's part switched off, each
// entry checked only.
void BM_PendulumShapesPlaced(benchmark::State& state) {
  namespace hs = g::huriko_shape;
  const bool off = state.range(0) != 0;
  set_bank();
  constexpr uint32_t kShapes = 50000;
  const uint32_t row = g::bank_info_row(0);
  gm3::mem_write32(row + g::kBankDrawn, 1);
  gm3::mem_write32(row + g::kBankRows, 1);
  gm3::mem_write32(row + g::kBankKind, static_cast<uint32_t>(g::kBankKindScene));
  gm3::mem_write32(kTable + g::bank_table::kHitShapes, kList);
  const std::vector<uint32_t> slots = scattered(5 * kShapes, 64);
  for (uint32_t k = 0; k < kShapes; ++k) {
    const uint32_t shape = slots[5 * k], enable = slots[5 * k + 1], m = slots[5 * k + 2];
    const uint32_t point = slots[5 * k + 3], normal = slots[5 * k + 4];
    gm3::mem_write16(shape + hs::kKind, hs::kFace);
    gm3::mem_write32(shape + hs::kEnableWord, enable);
    gm3::mem_write32(shape + hs::kMatrix, m);
    gm3::mem_write32(shape + hs::kSource, point);
    gm3::mem_write32(shape + hs::kNormalSource, normal);
    gm3::mem_write32(enable, off ? g::model_part::kOffBit : 0);
    for (uint32_t r = 0; r < 4; ++r) gm3::bench::put_vec(m + 16 * r, r == 0, r == 1, r == 2, r == 3);
    gm3::bench::put_vec(point, 0, -1, 0, 1);
    gm3::bench::put_vec(normal, 0, 1, 0, 0);
    gm3::mem_write32(kList + 4 * k, shape);
  }
  gm3::mem_write32(kList + 4 * kShapes, 0);
  measure(state, kShapes, [](gm3::Ctx* ctx) { g::tiHurikoHitUpdate(ctx); });
}
BENCHMARK(BM_PendulumShapesPlaced)->ArgName("off")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// ssSetAmbientColor of a bank whose colour table holds 1,000,000 entries (16 MiB in a row).
void BM_AmbientTableSet(benchmark::State& state) {
  set_bank();
  constexpr uint32_t n = 1000000;
  gm3::mem_write32(kTable + g::bank_table::kPartColours, kRecords);
  gm3::mem_write32(kTable + g::bank_table::kBaseObjectCount, n);
  measure(state, n, [](gm3::Ctx* ctx) {
    for (int k = 0; k < 4; ++k) ctx->fpr[12 + k] = 0x3F000000u;
    gm3::call_game_args(ctx, g::ssSetAmbientColor, 0);
  });
}
BENCHMARK(BM_AmbientTableSet)->Unit(benchmark::kMillisecond);

// ssPartMotionBlurStart over object lists of 250,000 distinct objects each, scattered over
// 16 MiB, every one on the blurred part (the lists walked and counted, then no room for so many: the
// start's walk alone).
void BM_PartBlurStartLists(benchmark::State& state) {
  set_bank();
  constexpr uint32_t n = 250000;
  const std::vector<uint32_t> objects = scattered(2 * n, 32);
  for (uint32_t l = 0; l < 2; ++l) {
    const uint32_t list = kList + 0x200000 * l;
    gm3::mem_write32(kTable + g::bank_table::kObjectList0 + 4 * l, list);
    for (uint32_t i = 0; i < n; ++i) {
      gm3::mem_write32(list + 4 * i, objects[l * n + i]);
      gm3::mem_write32(objects[l * n + i] + g::qel_object::kPartIndex, 1);
    }
    gm3::mem_write32(list + 4 * n, 0);
  }
  measure(state, 2 * n, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::ssPartMotionBlurStart, 1, 4, 0, 0); });
}
BENCHMARK(BM_PartBlurStartLists)->Unit(benchmark::kMillisecond);

// tiOneFrameMotionBlurUpdate of a blur of 64 draw objects, each with a trail of 255 snapshots
// (the 8-bit length's largest) and its object and draw record scattered over 16 MiB: every
// snapshot's two interpolated matrices written and its object and draw record copied.
void BM_PartBlurOneFrameUpdate(benchmark::State& state) {
  namespace pbo = g::part_blur_object;
  namespace bdo = g::blur_draw_obj;
  set_bank();
  constexpr uint32_t n = 64, len = 255, kBlur = 0x00220000, kObjs = 0x00230000, kTrails = 0x00250000;
  gm3::mem_write32(kBlur + pbo::kPartColor, kBlur + 0x100);
  gm3::mem_write16(kBlur + pbo::kPartNo, 1);
  gm3::mem_write8(kBlur + pbo::kTrailLen, len);
  gm3::mem_write8(kBlur + pbo::kNumDrawObjs, n);
  gm3::mem_write32(kBlur + pbo::kDrawObjs, kObjs);
  const std::vector<uint32_t> records = scattered(2 * n, 256);
  for (uint32_t j = 0; j < n; ++j) {
    const uint32_t e = kObjs + bdo::kBytes * j;
    gm3::mem_write32(e + bdo::kObject, records[j]);
    gm3::mem_write32(records[j] + g::qel_ps2_object::kDrawRecord, records[n + j]);
    gm3::mem_write32(e + bdo::kTrail, kTrails + g::blur_trail_entry::kBytes * len * j);
  }
  measure(state, uint64_t{n} * len,
          [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::tiOneFrameMotionBlurUpdate, 0, kBlur); });
}
BENCHMARK(BM_PartBlurOneFrameUpdate)->Unit(benchmark::kMillisecond);

// ssPartMotionBlurAllEnd of a bank's one one-frame blur of 255 draw objects (the 8-bit count's
// largest), each object's record, draw record and draw-control block scattered over 16 MiB: every
// object's ambient given back and its 120-byte block copied back. gaSetupDrawCtrlData, which takes
// for itself, and the frees do nothing here.
void BM_PartBlurOneFrameRelease(benchmark::State& state) {
  namespace pbo = g::part_blur_object;
  namespace bdo = g::blur_draw_obj;
  set_bank();
  constexpr uint32_t n = 255, kBlur = 0x00220000, kObjs = 0x00230000;
  gm3::install_game_double(&g::gaSetupDrawCtrlData, [](gm3::Ctx*) {});
  gm3::install_game_double(&g::_QelFree, [](gm3::Ctx*) {});
  gm3::mem_write8(kBlur + pbo::kBlurMode, pbo::kOneFrame);
  gm3::mem_write32(kBlur + pbo::kPartColor, kBlur + 0x100);
  gm3::mem_write8(kBlur + pbo::kNumDrawObjs, n);
  gm3::mem_write32(kBlur + pbo::kDrawObjs, kObjs);
  const std::vector<uint32_t> records = scattered(3 * n, 256);
  for (uint32_t j = 0; j < n; ++j) {
    gm3::mem_write32(kObjs + bdo::kBytes * j + bdo::kObject, records[j]);
    gm3::mem_write32(records[j] + g::qel_ps2_object::kDrawRecord, records[n + j]);
    gm3::mem_write32(records[j] + g::qel_ps2_object::kDrawCtrlParams, records[2 * n + j]);
    gm3::mem_write32(records[j] + g::qel_ps2_object::kDrawCtrlPacket, records[2 * n + j] + 128);
  }
  measure(state, n, [](gm3::Ctx* ctx) {
    gm3::mem_write32(g::part_blur_max_row(0), kBlur);  // the ending empties the row
    gm3::mem_write32(g::part_blur_max_row(0) + 4, 0);
    gm3::call_game_args(ctx, g::ssPartMotionBlurAllEnd, 0);
  });
  gm3::remove_game_double(&g::gaSetupDrawCtrlData);
  gm3::remove_game_double(&g::_QelFree);
}
BENCHMARK(BM_PartBlurOneFrameRelease)->UseManualTime()->Unit(benchmark::kMicrosecond);

// ssPartMotionBlurUpdate over all 86 banks drawn, one row each, every bank's row of 15 trail
// blurs full, the blur records scattered over 16 MiB: a blur's visit (its slot and mode read,
// its two updates called). The updates do nothing here: their own work is not the visit's.
void BM_PartBlurUpdateVisits(benchmark::State& state) {
  namespace pbo = g::part_blur_object;
  set_bank();
  constexpr uint32_t blurs = g::part_blur::kMaxRowWords - 1, n = g::part_blur::kBanks * blurs;
  gm3::install_game_double(&g::ssPartMotionBlurPush_Back, [](gm3::Ctx*) {});
  gm3::install_game_double(&g::ssPartMotionBlurUpdateAlpha, [](gm3::Ctx*) {});
  g::pause_ = 0;
  const std::vector<uint32_t> records = scattered(n, 256);
  for (uint32_t b = 0; b < g::part_blur::kBanks; ++b) {
    const uint32_t row = g::bank_info_row(static_cast<int32_t>(b));
    gm3::mem_write32(row + g::kBankDrawn, 1);
    gm3::mem_write32(row + g::kBankRows, 1);
    gm3::mem_write32(row + g::kBankKind, g::kBankKindScene);
    for (uint32_t i = 0; i < blurs; ++i) {
      gm3::mem_write32(g::part_blur_max_row(b) + 4 * i, records[b * blurs + i]);
      gm3::mem_write8(records[b * blurs + i] + pbo::kBlurMode, 0);
    }
    gm3::mem_write32(g::part_blur_max_row(b) + 4 * blurs, 0);
  }
  measure(state, n, [](gm3::Ctx* ctx) { gm3::call_game(ctx, g::ssPartMotionBlurUpdate); });
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_PartBlurUpdateVisits)->Unit(benchmark::kMicrosecond);

// mc_check over a card whose type reads 1, 2, 1, 2, ... for 100,000 rounds (never settling),
// then 2: a reading's round (the query, its sync and the frame's wait called, the value and
// result words read and compared). The card library's calls and the wait only answer here:
// their own work is not the round's.
void BM_CardStableReading(benchmark::State& state) {
  set_bank();
  constexpr uint32_t rounds = 100000;
  static uint32_t asked = 0;
  g::mcSlot_ID = 0;
  gm3::install_game_double(&g::sceMcGetInfo, [](gm3::Ctx* c) {
    gm3::mem_write32(c->a2(), ++asked < rounds ? 1 + (asked & 1) : 2);
    c->set_v0(0);
  });
  gm3::install_game_double(&g::sceMcSync, [](gm3::Ctx* c) {
    gm3::mem_write32(c->a2(), 0);
    c->set_v0(1);
  });
  gm3::install_game_double(&g::sceGsSyncV, [](gm3::Ctx* c) { c->set_v0(1); });
  measure(state, rounds, [](gm3::Ctx* ctx) {
    asked = 0;
    gm3::call_game(ctx, g::mc_check);
  });
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_CardStableReading)->Unit(benchmark::kMillisecond);

// tiHurikoInit: kind 0, a chain list of 30,000 distinct chains scattered over 16 MiB, each a
// lone root (the chain's record, anchor and matrix inverse: a chain's step); kind 1, one chain
// of 150 strands of 200 nodes, the nodes scattered (a node's step).
void BM_PendulumSetUp(benchmark::State& state) {
  namespace hc = g::huriko_chain;
  namespace hn = g::huriko_node;
  set_bank();
  const bool nodes = state.range(0) != 0;
  const uint32_t chains_n = nodes ? 1 : 30000, strands = nodes ? 150 : 1, count = nodes ? 200 : 1;
  const uint32_t cells = strands * count;
  gm3::mem_write32(kTable + g::bank_table::kPendulums, kList);
  gm3::mem_write32(kTable + g::bank_table::kHitShapes, 0);
  const std::vector<uint32_t> slots = scattered(chains_n + cells, 512);
  constexpr uint32_t kNodeTables = 0x00500000;
  // A node at its slot: its position list of one entry at +112 and its vector at +128.
  auto node_at = [](uint32_t node) {
    gm3::mem_write32(node + hn::kPositionList, node + 112);
    gm3::mem_write32(node + hn::kCopyCount, 1);
    gm3::mem_write32(node + 112, node + 128);
    gm3::mem_write_f32(node + hn::kRestLength, 1.0f);
  };
  for (uint32_t c = 0; c < chains_n; ++c) {
    const uint32_t chain = slots[c];
    gm3::mem_write32(kList + 4 * c, chain);
    gm3::mem_write32(chain + hc::kAnchorPart, 1);
    gm3::mem_write16(chain + hc::kStrandCount, static_cast<uint16_t>(strands));
    gm3::mem_write16(chain + hc::kNodeCount, static_cast<uint16_t>(count));
    // The lone root's table word at +48 and the root at +64 of the chain's slot.
    const uint32_t table = nodes ? kNodeTables : chain + 48;
    gm3::mem_write32(chain + hc::kNodeTable, table);
    for (uint32_t j = 0; j < cells; ++j) {
      const uint32_t node = nodes ? slots[chains_n + j] : chain + 64;
      gm3::mem_write32(table + 4 * j, node);
      node_at(node);
    }
  }
  gm3::mem_write32(kList + 4 * chains_n, 0);
  measure(state, nodes ? cells : chains_n, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::tiHurikoInit, 0); });
}
BENCHMARK(BM_PendulumSetUp)->ArgName("nodes")->DenseRange(0, 1)->Unit(benchmark::kMillisecond);

// The monster distance stack of the panic services (its block, capacity and count are game
// words at these addresses) over a million entries, the largest a frame could see many times
// over: op 0's push onto a full stack, the whole stack copied into the bigger block (the heap's
// allocation and release doubled: the copy alone), and op 2's search for the nearest over
// distances that each come nearer (every entry a new nearest).
constexpr uint32_t kStackBlockWord = 0x01944978, kStackCapacityWord = 0x0194497C, kStackCountWord = 0x01944980;
constexpr uint32_t kStackEntries = 1000000;
constexpr uint32_t kStackOld = kRecords, kStackGrown = kRecords + 0x00800000, kStackIn = 0x00300000;

void full_stack() {
  gm3::mem_write32(kStackBlockWord, kStackOld);
  gm3::mem_write32(kStackCapacityWord, kStackEntries);
  gm3::mem_write32(kStackCountWord, kStackEntries);
}

void BM_DistanceStackGrowth(benchmark::State& state) {
  set_bank();
  for (uint32_t i = 0; i < kStackEntries; ++i) gm3::mem_write32(kStackOld + 8 * i, i);
  gm3::install_game_double(&g::_QelAlloc, [](gm3::Ctx* c) { c->set_v0(kStackGrown); });
  gm3::install_game_double(&g::_QelFree, [](gm3::Ctx*) {});
  measure(state, kStackEntries, [](gm3::Ctx* ctx) {
    full_stack();
    gm3::call_game_args(ctx, g::asMonsterDistanceStack_inPanic, 0, kStackIn, kStackIn + 4);
  });
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_DistanceStackGrowth)->Unit(benchmark::kMillisecond);

void BM_DistanceStackSearch(benchmark::State& state) {
  set_bank();
  for (uint32_t i = 0; i < kStackEntries; ++i) {
    gm3::mem_write32(kStackOld + 8 * i, i);
    gm3::mem_write_f32(kStackOld + 8 * i + 4, static_cast<float>(kStackEntries - i));
  }
  full_stack();
  measure(state, kStackEntries, [](gm3::Ctx* ctx) {
    gm3::call_game_args(ctx, g::asMonsterDistanceStack_inPanic, 2, kStackIn, kStackIn + 4);
  });
}
BENCHMARK(BM_DistanceStackSearch)->Unit(benchmark::kMillisecond);

// ssBGT_VaselineDrawDiamond of the most diamonds its signed 16-bit count draws (32,767), the
// packets' transfer a double that does nothing (its work is its own): the draw's own step.
void BM_VaselineDrawStep(benchmark::State& state) {
  set_bank();
  constexpr uint32_t n = 32767;
  g::ss2DpData = kRecords;
  gm3::mem_write16(g::p2d::kInfo + g::p2d::kCapacity, n);
  gm3::install_game_double(&g::gaBGT_ExecDrawCommandData_VIF1, [](gm3::Ctx*) {});
  measure(state, n, [](gm3::Ctx* ctx) { gm3::call_game(ctx, g::ssBGT_VaselineDrawDiamond); });
  gm3::remove_all_game_doubles();
}
BENCHMARK(BM_VaselineDrawStep)->Unit(benchmark::kMillisecond);

// tnSlideThawing of a page of 1 MiB of items of one kind through the real tn_getc and tn_putc:
// literals (arg 0), or references of the most bytes (18) from random places of the ring (arg 1,
// 8.5 MiB out). An item's step, its share of its flag byte's read with it.
void BM_LzssItem(benchmark::State& state) {
  set_bank();
  const bool references = state.range(0) != 0;
  constexpr uint32_t kFile = 0x00100000;
  const uint32_t groups = (1u << 20) / (references ? 17 : 9);
  std::mt19937 rng(7);
  uint32_t at = kFile + g::kLzssStreamStart;
  for (uint32_t k = 0; k < groups; ++k) {
    gm3::mem_write8(at++, references ? 0x00 : 0xFF);  // eight items of the kind
    for (int i = 0; i < 8; ++i) {
      const uint32_t p = rng() & (g::kLzssRingBytes - 1);
      gm3::mem_write8(at++, static_cast<uint8_t>(p));
      if (references) gm3::mem_write8(at++, static_cast<uint8_t>((p >> 4 & 0xF0u) | 0x0Fu));
    }
  }
  gm3::mem_write32(kFile + g::kLzssEndOffset, at - kFile);
  measure(state, uint64_t{groups} * 8, [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::tnSlideThawing, kFile, kRecords); });
}
BENCHMARK(BM_LzssItem)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
