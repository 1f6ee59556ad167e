#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "game/env_effects/env_effects.h"
#include "game/functions.h"
#include "game/secondary_motion/pendulum_test_chain.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/frame_judges.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using namespace pendulum_test;

constexpr GuestAddr kWind = 0x00490000;
const GuestFn kSolvers[] = {tiCalc_HurikoOPEN, tiCalc_HurikoCLOSED};

V bits(uint32_t x, uint32_t y, uint32_t z) { return {bits_float(x), bits_float(y), bits_float(z)}; }

// One free node under a root at the origin, as the chain update leaves it: the node's world
// position is where it lies, no motion, retention and divisor 1, no gain.
class PendulumSolver : public PendulumTest {
 public:
  void SetUp() override {
    PendulumTest::SetUp();
    put(kOpenSag, {0, -1, 0, 0});
    put(kClosedSag, {0, -1, 0, 0});
    gGlobalNextTicksInterval = 10;
    WindList.set(0, 0);
  }
  // Strand s of a one- or two-strand chain: root at (x, 0), node at p, rest length 1, linked
  // as the set-up links them.
  void strand(uint32_t s, float x, const V& p) {
    put(pos(s, 0), {x, 0, 0, 1});
    put(node(s, 0) + hn::kWorldPos, {x, 0, 0, 1});
    put(pos(s, 1), p);
    put(node(s, 1) + hn::kWorldPos, p);
    const GuestAddr n = node(s, 1);
    for (uint32_t f : {hn::kRestLength, hn::kNextRestLength, hn::kLeftRestLength, hn::kRightRestLength}) {
      mem_write_f32(n + f, 1);
    }
    mem_write32(n + hn::kPrevLink, pos(s, 0));
    mem_write32(n + hn::kLeftLink, pos((s + strands - 1) % strands, 1));
    mem_write32(n + hn::kRightLink, pos((s + 1) % strands, 1));
  }
  // Two strands of one free node each, on either side of the axis, nothing damped.
  void two_strands() {
    chain(2, 2);
    strand(0, 1, {1, -1, 0, 1});
    strand(1, -1, {-1, -1, 0, 1});
    mem_write_f32(kChain + hc::kForceDivisor, 1);
    mem_write_f32(kChain + hc::kVelocityRetention, 1);
  }
  void one_node(const V& p) {
    chain(1, 2);
    strand(0, 0, p);
    mem_write_f32(kChain + hc::kForceDivisor, 1);
    mem_write_f32(kChain + hc::kVelocityRetention, 1);
  }
  void drag() {
    one_node({0, -1, 0, 1});
    put(node(0, 1) + hn::kWorldPos, {0, -1, -1, 1});
    put(nrm(0, 1), {0, 0, 1, 0});
    mem_write_f32(kChain + hc::kDragCoef, 0.5f);
    mem_write_f32(kChain + hc::kForceDivisor, 2);
    mem_write_f32(kChain + hc::kVelocityRetention, 0.5f);
  }
  void wind() {
    mem_write32(kChain + hc::kFlags, hc::kWind);
    WindList.set(0, kWind);
    mem_write32(kWind + wind_data::kBank, kBank);
    put(kWind + wind_data::kForce, {0, 0, 1, 0});
  }
  void limit(float l) {
    one_node({3, 3, 0, 1});
    gGlobalNextTicksInterval = 5;
    mem_write_f32(kChain + hc::kTargetGain, 1);
    mem_write_f32(kChain + hc::kStepLimit, l);
  }
  void solve(GuestFn fn, int32_t ticks = 10) { call_game_args(&ctx, fn, kChain, kBank, ticks); }
  V velocity(uint32_t s = 0) const { return got(node(s, 1) + hn::kVelocity, 3); }
  V at(uint32_t s = 0) const { return got(pos(s, 1), 3); }
  // The chain's own shape list: face k at Q with normal n (w 0), on part 1.
  void face(uint32_t k, const V& q, const V& n) {
    const GuestAddr s = shape(k, hs::kFace, 1, {}, {});
    put(s + hs::kWorldA, q);
    put(s + hs::kWorldB, n);
    mem_write32(kChain + hc::kHitShapes, kShapeList);
  }
};

TEST_F(PendulumSolver, OneNodeUnderPullDragWindAndLimit) {
  struct Case {
    const char* name;
    void (*set)(PendulumSolver&);
    int32_t ticks;
    V velocity, at;
  };
  const Case cases[] = {
      {"pull", [](PendulumSolver& t) { t.one_node({0.5f, -1, 0, 1}); mem_write_f32(kChain + hc::kTargetGain, -0.25f); },
       10, {-0.5f, 0, 0}, bits(0x3E785B43, 0xBF785B43, 0)},
      {"pull, a2 aside", [](PendulumSolver& t) { t.one_node({0.5f, -1, 0, 1}); mem_write_f32(kChain + hc::kTargetGain, -0.25f); },
       -40, {-0.5f, 0, 0}, bits(0x3E785B43, 0xBF785B43, 0)},
      {"no ticks", [](PendulumSolver& t) {
         t.one_node({0.5f, -1, 0, 1});
         mem_write_f32(kChain + hc::kTargetGain, -0.25f);
         gGlobalNextTicksInterval = -5;
       }, 10, {0, 0, 0}, bits(0x3EE4F92E, 0xBF64F92E, 0)},
      {"drag", [](PendulumSolver& t) { t.drag(); }, 10, {0, 0, -0.375f}, bits(0, 0xBF6FB345, 0xBEB3C674)},
      {"wind, a2 300", [](PendulumSolver& t) { t.drag(); t.wind(); }, 300, {0, 0, -0.25f}, {}},
      {"wind, a2 150", [](PendulumSolver& t) { t.drag(); t.wind(); }, 150, {0, 0, -0.3125f}, {}},
      {"wind off", [](PendulumSolver& t) { t.drag(); t.wind(); mem_write32(kChain + hc::kFlags, 0); }, 300, {0, 0, -0.375f}, {}},
      {"limit 2", [](PendulumSolver& t) { t.limit(2); }, 10, bits(0x3F99999A, 0x3FCCCCCD, 0), {}},
      {"limit 5", [](PendulumSolver& t) { t.limit(5); }, 10, {3, 4, 0}, {}},
      {"no limit", [](PendulumSolver& t) { t.limit(0); }, 10, {3, 4, 0}, {}},
  };
  for (GuestFn fn : kSolvers) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      guest_memory_init();
      SetUp();
      c.set(*this);
      solve(fn, c.ticks);
      EXPECT_EQ(velocity(), c.velocity);
      if (!c.at.empty()) {
        EXPECT_EQ(at(), c.at);
      }
    }
  }
}

TEST_F(PendulumSolver, SideSpringsStopAtTheEdgesOfAnOpenChainOnly) {
  for (GuestFn fn : kSolvers) {
    guest_memory_init();
    SetUp();
    chain(2, 2);
    strand(0, 1, {1, -1, 0, 1});
    strand(1, -1, {-1, -1, 0, 1});
    mem_write32(kChain + hc::kFlags, hc::kSprings | (fn == tiCalc_HurikoCLOSED ? hc::kClosed : 0));
    mem_write_f32(kChain + hc::kSpringStiffness, 0.5f);
    mem_write_f32(kChain + hc::kForceDivisor, 1);
    mem_write_f32(kChain + hc::kVelocityRetention, 1);
    solve(fn);
    EXPECT_EQ(velocity(0), fn == tiCalc_HurikoOPEN ? V({-0.5f, 0, 0}) : V({-1, 0, 0}));
  }
}

TEST_F(PendulumSolver, ContactsStopTheNodeAndTheSeamPushesAOneStrandRingTwice) {
  for (GuestFn fn : kSolvers) {
    guest_memory_init();
    SetUp();
    one_node({0, -1, 0, 1});
    face(0, {0, 0, 0, 1}, {1, 0, 0, 0});
    face(1, {0, -0.5f, 0, 1}, {-1, 1, 0, 0});
    mem_write32(kChain + hc::kFlags, hc::kSegmentPass);
    solve(fn);
    EXPECT_EQ(at(), fn == tiCalc_HurikoOPEN ? V({-0.5f, -0.5f, 0}) : V({0.5f, -0.5f, 0}));
    EXPECT_EQ(got(node(0, 1) + hn::kVelocity), (V{0, 0, 0, 1}));
    EXPECT_EQ(mem_read32(node(0, 1) + hn::kContactWord), 1u);
  }
}

TEST_F(PendulumSolver, SegmentsBetweenNeighbouringStrandsMoveBothEnds) {
  for (GuestFn fn : kSolvers) {
    guest_memory_init();
    SetUp();
    two_strands();
    face(0, {}, {});
    mem_write32(kChain + hc::kFlags, hc::kSegmentPass | (fn == tiCalc_HurikoCLOSED ? hc::kClosed : 0));
    test::GameDoubles doubles;
    doubles.stub("tiCheckHit_Face", [](Ctx* c, test::RecordedCall&) {
      // Only the midpoints (x 0, between the strands) touch: pushed up by 1.
      const bool touch = mem_read_f32(c->a0()) == 0.0f;
      if (touch) mem_write_f32(c->a0() + 4, mem_read_f32(c->a0() + 4) + 1);
      c->set_v0(touch ? 0x101 : 0);
    });
    solve(fn);
    // Open: one segment (0, 1). Closed: the seam (1, 0) first, then (0, 1): both moved twice.
    const float y = fn == tiCalc_HurikoOPEN ? 0 : 1;
    EXPECT_EQ(at(0), (V{1, y, 0}));
    EXPECT_EQ(at(1), (V{-1, y, 0}));
    EXPECT_EQ(velocity(0), (V{0, 0, 0}));  // the segment pass leaves the motion alone
    EXPECT_EQ(mem_read32(node(0, 1) + hn::kContactWord), 0u);
  }
}

TEST_F(PendulumSolver, ShapesOfTheChainAreGatheredCapsulesFirstFiftyOfAKind) {
  one_node({0, -1, 0, 1});
  mem_write32(kChain + hc::kHitShapes, kShapeList);
  shape(0, hs::kFace, 2, {}, {});
  mem_write32(part(2) + model_part::kFlags, 1);  // switched off: left out
  for (uint32_t k = 1; k <= 52; ++k) shape(k, hs::kFace, 1, {}, {});
  shape(53, 1, 1, {}, {}, 1);
  shape(54, 7, 1, {}, {}, 1);
  test::GameDoubles doubles;
  doubles.stub("tiCheckHit_Face", 0);
  doubles.stub("tiCheckHit_Capsule", 0);
  test::LogCapture log;
  solve(tiCalc_HurikoOPEN);
  std::vector<std::string> expected(2, "tiCheckHit_Capsule");
  expected.resize(52, "tiCheckHit_Face");
  EXPECT_EQ(doubles.names(), expected);
  EXPECT_EQ(doubles.calls()[2].a[1], kShapes + hs::kBytes * 1);
  EXPECT_EQ(hFace.get(49), kShapes + hs::kBytes * 50);
  EXPECT_EQ(log.count("more than 50 shapes"), 1);
}

// The shape list runs to its 0 word, past the 50 a kind the working lists keep, each word taking
// its cost from the frame's work share: a list that names one capsule 2,000,000 times, then a
// face, ends where the share is spent, the capsule gathered and no face; with a whole share the
// face after them is gathered too and the point is tested against it.
TEST_F(PendulumSolver, AShapeListNamingOneCapsuleAgainAndAgainEndsWithTheFramesShare) {
  one_node({0, -1, 0, 1});
  constexpr GuestAddr kLong = 0x00800000;
  constexpr uint32_t kNamings = 2'000'000;
  shape(0, 1, 1, {}, {}, 1);
  shape(1, hs::kFace, 1, {}, {});
  const GuestAddr capsule = mem_read32(kShapeList), face = mem_read32(kShapeList + 4);
  for (uint32_t i = 0; i < kNamings; ++i) mem_write32(kLong + 4 * i, capsule);
  mem_write32(kLong + 4 * kNamings, face);
  mem_write32(kLong + 4 * (kNamings + 1), 0);
  mem_write32(kChain + hc::kHitShapes, kLong);
  test::GameDoubles doubles;
  doubles.stub("tiCheckHit_Face", 0);
  doubles.stub("tiCheckHit_Capsule", 0);
  hFace.set(0, 0);
  work_share_open(1'000'000);
  solve(tiCalc_HurikoOPEN);
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(hCapsule.get(0), capsule);
  EXPECT_EQ(hFace.get(0), 0u);
  work_share_open();
  doubles.clear_calls();
  solve(tiCalc_HurikoOPEN);
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(hCapsule.get(49), capsule);
  EXPECT_EQ(hFace.get(0), face);
  EXPECT_EQ(doubles.calls_of("tiCheckHit_Face").size(), 1u);
}

// The grid's nodes take their cost from the frame's share before the grid is read, and the
// tests of the free nodes and segments against the gathered shapes theirs before the walk: a
// share that cannot pay for the grid, or pays for it and the shape list but not for the tests,
// leaves every node where it was, its motion and contact word too; the whole share moves them
// as before.
TEST_F(PendulumSolver, AShareThatCannotPayForTheGridLeavesEveryNodeWhereItWas) {
  // The node records and their position and normal vectors, every copy's room.
  auto nodes = [] {
    std::vector<uint8_t> bytes(hn::kBytes * 4 + 0x8000 + 16 * kCopies * 4);
    guest_read_bytes(kNodes, bytes.data(), hn::kBytes * 4);
    guest_read_bytes(kVectors, bytes.data() + hn::kBytes * 4, 0x8000 + 16 * kCopies * 4);
    return bytes;
  };
  for (const GuestFn fn : kSolvers) {
    for (const bool shapes : {false, true}) {
      SCOPED_TRACE(std::string(fn == tiCalc_HurikoOPEN ? "open" : "closed") + (shapes ? ", a face" : ", no shape"));
      auto set_up = [&] {
        guest_memory_init();
        SetUp();
        two_strands();
        mem_write_f32(kChain + hc::kSpringStiffness, 0.5f);
        mem_write32(kChain + hc::kFlags,
                    hc::kSprings | hc::kSegmentPass | (fn == tiCalc_HurikoCLOSED ? hc::kClosed : 0));
        if (shapes) face(0, {0, 0, 0, 1}, {1, 0, 0, 0});  // strand 1's node lies behind it
      };
      set_up();
      const std::vector<uint8_t> before = nodes();
      work_share_open(kWorkShareUnits);
      solve(fn);
      const uint64_t whole = kWorkShareUnits - work_share_left();
      const std::vector<uint8_t> moved = nodes();
      ASSERT_NE(moved, before);
      if (shapes) {
        EXPECT_EQ(mem_read32(node(1, 1) + hn::kContactWord), 1u);
      }
      const struct Case {
        uint64_t units;
        bool moves;
      } cases[] = {{1, false}, {whole - 1, false}, {whole, true}};
      for (const Case& c : cases) {
        SCOPED_TRACE(c.units);
        set_up();
        work_share_open(c.units);
        solve(fn);
        EXPECT_EQ(work_share_spent(), !c.moves);
        work_share_reset_for_tests();
        EXPECT_TRUE(nodes() == (c.moves ? moved : before));
      }
    }
  }
}

// Every free node and segment is tested against every gathered shape, and the tests take their
// cost beside the shape list's words: the chain with its 20 faces switched on takes more from the
// frame's share than with them switched off, and a share between the two leaves the nodes where
// they were.
TEST_F(PendulumSolver, TheTestsAgainstTheGatheredShapesTakeTheirCost) {
  constexpr uint32_t kFaces = 20;
  for (const GuestFn fn : kSolvers) {
    SCOPED_TRACE(fn == tiCalc_HurikoOPEN ? "open" : "closed");
    auto set_up = [&](bool on) {
      guest_memory_init();
      SetUp();
      two_strands();
      mem_write32(kChain + hc::kFlags, hc::kSegmentPass | (fn == tiCalc_HurikoCLOSED ? hc::kClosed : 0));
      for (uint32_t k = 0; k < kFaces; ++k) face(k, {0, 10, 0, 1}, {0, 1, 0, 0});
      mem_write32(part(1) + model_part::kFlags, on ? 0 : model_part::kOffBit);
    };
    uint64_t taken[2] = {};
    for (const bool on : {false, true}) {
      set_up(on);
      work_share_open();
      solve(fn);
      taken[on] = kWorkShareUnits - work_share_left();
      EXPECT_EQ(at(0), on ? V({1, 10, 0}) : V({1, -1, 0}));  // pushed onto the faces' plane
    }
    EXPECT_GT(taken[true], taken[false]);
    set_up(true);
    work_share_open((taken[false] + taken[true]) / 2);
    solve(fn);
    EXPECT_TRUE(work_share_spent());
    work_share_reset_for_tests();
    EXPECT_EQ(at(0), (V{1, -1, 0}));
  }
}

// A chain of 65,535 strands of no nodes reads its first root's place for every strand on the
// way back into part space: the strands take their cost, and a share that cannot pay for them
// leaves the root where it was. The walk stays within what the solver's takes allow by the
// measuring build's count of accesses, the open solver's and the closed one's alike.
TEST_F(PendulumSolver, StrandsOfNoNodesTakeTheirCost) {
  for (const GuestFn fn : kSolvers) {
    auto set_up = [&] {
      guest_memory_init();
      SetUp();
      strands_of_no_nodes();
      put(pos(0, 0), {9, 9, 9, 9});
      put(node(0, 0) + hn::kWorldPos, {1, 2, 3, 1});
    };
    set_up();
    work_share_open(kWorkShareUnits);
    {
      test::FrameJudged judged;
      solve(fn);
      EXPECT_EQ(judged.finding(), "") << (fn == tiCalc_HurikoOPEN ? "open" : "closed");
    }
    const uint64_t whole = kWorkShareUnits - work_share_left();
    ASSERT_GT(whole, 0u);
    for (const uint64_t units : {whole - 1, whole}) {
      SCOPED_TRACE(units);
      set_up();
      work_share_open(units);
      solve(fn);
      work_share_reset_for_tests();
      EXPECT_EQ(got(pos(0, 0)), units == whole ? V({1, 2, 3, 1}) : V({9, 9, 9, 9}));
    }
  }
}

// The walk over the grid is what the nodes' take paid for, though the shape list's words take
// theirs between that take and the walk: a chain of 400 nodes whose shape list names shapes that
// are all switched off (so no test is taken for) moves its nodes within what the takes allow, by
// the measuring build's count of accesses.
TEST_F(PendulumSolver, TheGridsWalkIsPaidForByItsNodesThoughTheShapeListTakesBetween) {
  if (!kCountGuestAccesses) GTEST_SKIP() << "the count of accesses judges only in the measuring build";
  constexpr uint32_t kStrands = 20, kNodesAStrand = 20, kOffShapes = 3;
  for (const GuestFn fn : kSolvers) {
    for (const uint32_t shapes : {0u, kOffShapes}) {
      SCOPED_TRACE(std::string(fn == tiCalc_HurikoOPEN ? "open" : "closed") + ", " + std::to_string(shapes) +
                   " shapes switched off");
      guest_memory_init();
      SetUp();
      chain(kStrands, kNodesAStrand);
      mem_write32(kChain + hc::kFlags, hc::kSprings | hc::kSegmentPass | (fn == tiCalc_HurikoCLOSED ? hc::kClosed : 0));
      mem_write_f32(kChain + hc::kForceDivisor, 1);
      mem_write_f32(kChain + hc::kVelocityRetention, 1);
      for (uint32_t s = 0; s < kStrands; ++s) {
        for (uint32_t i = 1; i < kNodesAStrand; ++i) {
          mem_write_f32(node(s, i) + hn::kRestLength, 1);
          mem_write32(node(s, i) + hn::kPrevLink, pos(s, i - 1));
          mem_write32(node(s, i) + hn::kNextLink, pos(s, i));
          mem_write32(node(s, i) + hn::kLeftLink, pos(s, i));
          mem_write32(node(s, i) + hn::kRightLink, pos(s, i));
        }
      }
      for (uint32_t k = 0; k < shapes; ++k) shape(k, hs::kFace, 2, {}, {});
      mem_write32(part(2) + model_part::kFlags, model_part::kOffBit);
      mem_write32(kChain + hc::kHitShapes, shapes != 0 ? kShapeList : 0);
      work_share_open();
      const uint64_t accesses = guest_access_count();
      test::FrameJudged judged;
      solve(fn);
      EXPECT_EQ(judged.finding(), "");
      EXPECT_GT(guest_access_count() - accesses, kStretchFloor) << "a walk the stretch's floor alone lets by";
    }
  }
}

TEST_F(PendulumSolver, PositionsGoBackIntoPartSpaceWithTheirCopies) {
  chain(1, 2, 0, 3);
  mem_write_f32(kChain + hc::kForceDivisor, 1);
  mem_write_f32(kChain + hc::kVelocityRetention, 1);
  translation(part(0) + model_part::kBufferedL2W, 5, 0, 0);
  put(pos(0, 0), {0, 0, 0, 1});
  put(node(0, 0) + hn::kWorldPos, {0, 0, 0, 1});
  put(pos(0, 1), {0, -1, 0, 1});
  put(node(0, 1) + hn::kWorldPos, {5, -1, 0, 1});  // where the part carried it last frame
  mem_write_f32(node(0, 1) + hn::kRestLength, 1);
  mem_write32(node(0, 1) + hn::kPrevLink, pos(0, 0));
  solve(tiCalc_HurikoCLOSED);
  EXPECT_EQ(got(pos(0, 0)), (V{0, 0, 0, 1}));  // the root from its saved position
  EXPECT_EQ(got(node(0, 1) + hn::kWorldPos), (V{5, -1, 0, 1}));
  for (uint32_t k = 0; k < 3; ++k) EXPECT_EQ(got(pos(0, 1, k)), (V{0, -1, 0, 1})) << k;
  EXPECT_EQ(got(pos(0, 1, 3)), (V{0, 0, 0, 0}));
}

TEST_F(PendulumSolver, ChainsLeadingOutsideMemoryAreLeft) {
  one_node({0.5f, -1, 0, 1});
  mem_write32(node(0, 1) + hn::kNormalList, 0x40000000);
  test::LogCapture log;
  solve(tiCalc_HurikoOPEN);
  solve(tiCalc_HurikoCLOSED);
  EXPECT_EQ(at(), (V{0.5f, -1, 0}));
  EXPECT_EQ(log.count("node grid leaves guest memory"), 1);
}

// A damaged grid whose free node's position vector is its own position list: the step writes
// the node's new place over the list's words, so the vector the list names afterwards is
// whatever the floats' bits make. What no longer names a node or vector of the game's memory is
// passed over: nothing is written into the kernel's memory or past memory's end.
TEST_F(PendulumSolver, AStepThatWritesOverItsOwnListsWritesOnlyTheGamesMemory) {
  for (const GuestFn fn : kSolvers) {
    one_node({0, -1, 0, 1});
    mem_write32(kLists + 32 * 1, kLists + 32 * 1);
    const std::vector<uint8_t> before = test::kernel_memory();
    const uint32_t unmapped = unmapped_access_count();
    solve(fn);
    EXPECT_TRUE(test::kernel_memory() == before);
    EXPECT_EQ(unmapped_access_count(), unmapped);
  }
}

}  // namespace
}  // namespace gm3::game
