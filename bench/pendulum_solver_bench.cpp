// The pendulum chain solver's walk over its node grid (tiCalc_HurikoOPEN) and the reset's
// (tiHurikoReset), which take their cost from the frame's work share: every node of one chain,
// and every test of a free node or a segment's midpoint against the chain's shapes. The chain's nodes are scattered over guest
// memory in a shuffled order (every node and every neighbour it is tied to out of the cache),
// and the bench reports the nanoseconds of one node and the units taken against the time (at or
// above 1 when the units are right); with shapes, also the nanoseconds of one node-shape test.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "game/animation/animation.h"
#include "game/env_effects/env_effects.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/secondary_motion/pendulum.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "bench/scattered_walks.h"

namespace {

namespace g = gm3::game;
namespace hc = g::huriko_chain;
namespace hn = g::huriko_node;
namespace hs = g::huriko_shape;
using gm3::bench::put_vec;
using gm3::bench::scattered;

constexpr uint32_t kStack = 0x01F00000;
constexpr uint32_t kParts = 0x00210000, kChain = 0x00200400, kNodeTable = 0x00500000;
constexpr uint32_t kShapeList = 0x00200800;
constexpr uint32_t kStrands = 100, kCount = 300, kCells = kStrands * kCount;


void identity(uint32_t m) {
  for (uint32_t r = 0; r < 4; ++r) put_vec(m + 16 * r, r == 0, r == 1, r == 2, r == 3);
}

// A node at its slot: its position list at +112 and its normal list at +128, its position at
// +144 and its normal at +160.
uint32_t position_of(uint32_t slot) { return slot + 144; }

// One chain of bank 0 of 100 strands of 300 nodes, springs, a step limit, the wind and the
// segment pass on, each node at a random place of its own over 16 MiB, and `extra` more slots
// scattered with them (the nodes' slots first).
std::vector<uint32_t> lay_out_chain(uint32_t extra) {
  gm3::guest_memory_init();
  gm3::log_set_file_for_tests("/dev/null");
  g::pModelPartsHeader.set(0, kParts);
  gm3::mem_write16(kParts + g::model_parts::kPartCount, 3);
  for (uint32_t n = 0; n < 3; ++n) {
    identity(g::model_parts::record(kParts, n) + g::model_part::kWorldMatrix);
    identity(g::model_parts::record(kParts, n) + g::model_part::kBufferedL2W);
  }
  put_vec(g::kOpenSag, 0, -1, 0, 0);
  g::gGlobalNextTicksInterval = 10;
  g::WindList.set(0, 0);

  gm3::mem_write32(kChain + hc::kAnchorPart, 1);
  gm3::mem_write16(kChain + hc::kStrandCount, kStrands);
  gm3::mem_write16(kChain + hc::kNodeCount, kCount);
  gm3::mem_write32(kChain + hc::kNodeTable, kNodeTable);
  gm3::mem_write32(kChain + hc::kFlags, hc::kSprings | hc::kSegmentPass | hc::kWind);
  gm3::mem_write_f32(kChain + hc::kDragCoef, 0.5f);
  gm3::mem_write_f32(kChain + hc::kForceDivisor, 2.0f);
  gm3::mem_write_f32(kChain + hc::kTargetGain, 0.25f);
  gm3::mem_write_f32(kChain + hc::kSpringStiffness, 0.5f);
  gm3::mem_write_f32(kChain + hc::kVelocityRetention, 0.5f);
  gm3::mem_write_f32(kChain + hc::kStepLimit, 0.01f);

  const std::vector<uint32_t> slots = scattered(kCells + extra, 256);
  auto slot = [&](uint32_t s, uint32_t i) { return slots[s * kCount + i]; };
  for (uint32_t s = 0; s < kStrands; ++s) {
    for (uint32_t i = 0; i < kCount; ++i) {
      const uint32_t node = slot(s, i), at = position_of(node);
      gm3::mem_write32(kNodeTable + 4 * (s * kCount + i), node);
      gm3::mem_write32(node + hn::kPositionList, node + 112);
      gm3::mem_write32(node + hn::kNormalList, node + 128);
      gm3::mem_write32(node + hn::kCopyCount, 1);
      gm3::mem_write32(node + 112, at);
      gm3::mem_write32(node + 128, node + 160);
      put_vec(at, static_cast<float>(s), -static_cast<float>(i), 0, 1);
      put_vec(node + 160, 0, 0, 1, 0);
      put_vec(node + hn::kWorldPos, static_cast<float>(s), -static_cast<float>(i), -1, 1);
      put_vec(node + hn::kRestOffset, 0, -0.5f, 0, 0);
      for (uint32_t f : {hn::kRestLength, hn::kNextRestLength, hn::kLeftRestLength, hn::kRightRestLength})
        gm3::mem_write_f32(node + f, 1);
      if (i == 0) continue;
      gm3::mem_write32(node + hn::kPrevLink, position_of(slot(s, i - 1)));
      gm3::mem_write32(node + hn::kNextLink, position_of(slot(s, i + 1 < kCount ? i + 1 : i)));
      gm3::mem_write32(node + hn::kLeftLink, position_of(slot(s > 0 ? s - 1 : s, i)));
      gm3::mem_write32(node + hn::kRightLink, position_of(slot(s + 1 < kStrands ? s + 1 : s, i)));
    }
  }
  return slots;
}

// tiCalc_HurikoOPEN of that chain; shapes 0: no shape; shapes 100: 50 capsules and 50 faces,
// enabled, each at a random place of its own, which every free node and segment midpoint hits
// (each test pushes it: capsules of growing radius round one axis, faces of one plane).
void BM_PendulumSolve(benchmark::State& state) {
  const uint32_t shapes = static_cast<uint32_t>(state.range(0));
  const std::vector<uint32_t> slots = lay_out_chain(3 * shapes);

  // Shape k, its source vectors and its enable word each in a slot of their own.
  gm3::mem_write32(kChain + hc::kHitShapes, shapes ? kShapeList : 0);
  const uint32_t matrix = g::model_parts::record(kParts, 1) + g::model_part::kBufferedL2W;
  for (uint32_t k = 0; k < shapes; ++k) {
    const uint32_t rec = slots[kCells + 3 * k], source = slots[kCells + 3 * k + 1], enable = slots[kCells + 3 * k + 2];
    const bool face = k % 2 == 1;
    gm3::mem_write32(kShapeList + 4 * k, rec);
    gm3::mem_write16(rec + hs::kKind, face ? hs::kFace : 1);
    gm3::mem_write32(rec + hs::kEnableWord, enable);
    gm3::mem_write32(enable, 0);
    gm3::mem_write32(rec + hs::kMatrix, matrix);
    gm3::mem_write32(rec + hs::kSource, source);
    gm3::mem_write32(rec + hs::kNormalSource, face ? source + 16 : 0);
    if (face) {
      put_vec(rec + hs::kWorldA, 0, 0, 5, 1);  // the plane z = 5, every point behind it
      put_vec(rec + hs::kWorldB, 0, 0, 1, 0);
    } else {
      put_vec(rec + hs::kWorldA, 0, 0, -1e6f, 1);  // the z axis, every point inside the next one
      put_vec(rec + hs::kWorldB, 0, 0, 1e6f, 1);
      gm3::mem_write_f32(source + hs::kCapsuleRadius, 1000.0f + static_cast<float>(k));
    }
  }
  gm3::mem_write32(kShapeList + 4 * shapes, 0);

  gm3::bench::measure_walk(state, kCells, kStack,
                           [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::tiCalc_HurikoOPEN, kChain, 0, 5); });
  // A free node's test and a segment midpoint's, each against every shape (the node's own work
  // counted in: an upper bound).
  const uint64_t tests = uint64_t{kStrands * (kCount - 1) + (kStrands - 1) * (kCount - 1)} * shapes;
  if (tests != 0) state.counters["ns_a_test"] = state.counters["ns_a_step"] * kCells / static_cast<double>(tests);
}
BENCHMARK(BM_PendulumSolve)->ArgName("shapes")->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond);

// tiHurikoReset of the same chain: every node into the world and its rest pose there, then back
// into part space (a step is a node).
void BM_PendulumReset(benchmark::State& state) {
  (void)lay_out_chain(0);
  gm3::bench::measure_walk(state, kCells, kStack,
                           [](gm3::Ctx* ctx) { gm3::call_game_args(ctx, g::tiHurikoReset, 0, kChain); });
}
BENCHMARK(BM_PendulumReset)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
