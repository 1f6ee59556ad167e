#include <chrono>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/secondary_motion/pendulum_test_chain.h"
#include "game/triggers/character.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/log_capture.h"
#include "tests/support/hang_alarm.h"

namespace gm3::game {
namespace {

using namespace pendulum_test;

constexpr GuestAddr kChains = 0x00600000, kTables = 0x00610000;
constexpr int32_t kGlobalTicks = 11, kSceneTicks = 22;

// One chain per bank b at kChains + 0x100 b, its data table at kTables + 0x400 b; the solvers,
// the reset, the normals and the part test doubled.
class PendulumUpdate : public PendulumTest {
 protected:
  void SetUp() override {
    PendulumTest::SetUp();
    for (uint32_t b = 0; b < kBankCount; ++b) {
      const GuestAddr table = kTables + 0x400 * b;
      All_table_TBL.set(b, table);
      mem_write32(table + bank_table::kPendulums, table + 0x200);
      mem_write32(table + 0x200, chain_of(b));
    }
    gGlobalNextTicksInterval = kGlobalTicks;
    gNextTicksInterval = kSceneTicks;
    pause_ = 0;
    doubles.clear_calls();
  }
  static GuestAddr chain_of(uint32_t b) { return kChains + 0x100 * b; }
  void bank(int32_t b, int32_t drawn, int32_t kind, int32_t rows, uint32_t flags = 0) {
    const GuestAddr row = bank_info_row(b);
    mem_write32(row + kBankDrawn, static_cast<uint32_t>(drawn));
    mem_write32(row + kBankKind, static_cast<uint32_t>(kind));
    mem_write32(row + kBankRows, static_cast<uint32_t>(rows));
    mem_write32(row + kBankFlags, flags);
  }
  void double_callees(uint32_t enabled = 1) {
    for (const char* name : {"tiCalc_HurikoOPEN", "tiCalc_HurikoCLOSED", "tiGetNewNormalData", "tiHurikoReset"}) {
      doubles.stub(name);
    }
    doubles.stub("ssTrigCheckEnable", enabled);
  }
  test::GameDoubles doubles;
};

TEST_F(PendulumUpdate, BanksZeroToFiveMoveWhilePausedTheHeldSceneBanksNot) {
  struct Case {
    uint32_t pause;
    std::vector<test::Words> solved;
  };
  const test::Words c0{chain_of(0), 0, kGlobalTicks}, c3{chain_of(3), 3, kGlobalTicks}, c8{chain_of(8), 8, kSceneTicks};
  const Case cases[] = {{0, {c0, c3, c8}}, {1, {c0, c3}}, {2, {c0, c3, c8}}, {3, {c0, c3, c8}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pause);
    guest_memory_init();
    SetUp();
    double_callees();
    bank(0, 1, 1, 1);
    bank(1, 0, 1, 1);
    bank(2, 1, kBankKindBehaviour, 1);
    bank(3, 1, 1, 3, kBankFlagForceAnim1);  // rows 3 to 5; banks 0-5 are never held
    bank(6, 1, 1, 2, kBankFlagForceAnim1);  // held; rows 6 and 7
    bank(7, 1, 1, 1);
    bank(8, 1, 1, 1);
    pause_ = c.pause;
    call_game(&ctx, tiHurikoUpdate);
    EXPECT_EQ(doubles.args_of("tiCalc_HurikoOPEN", 3), c.solved);
    EXPECT_EQ(doubles.args_of("tiGetNewNormalData", 1).size(), c.solved.size());
  }
}

TEST_F(PendulumUpdate, TheResetHandShake) {
  struct Case {
    uint32_t flags;
    uint32_t enabled;
    uint32_t scene_after;
    std::vector<std::string> scene_calls;
    uint32_t first_after;
    std::vector<std::string> first_calls;
  };
  const std::string check = "ssTrigCheckEnable", reset = "tiHurikoReset", open = "tiCalc_HurikoOPEN";
  const std::string closed = "tiCalc_HurikoCLOSED", normals = "tiGetNewNormalData";
  const Case cases[] = {
      {0x4, 1, 0x8, {check}, 0x8, {check, open, normals}},
      {0x8, 1, 0x0, {check, reset, open, normals}, 0x0, {check, reset, open, normals}},
      {0xC, 1, 0x8, {check, reset}, 0x8, {check, reset, open, normals}},
      {0x8, 0, 0xC, {check}, 0xC, {check}},
      {0x1, 1, 0x1, {check, closed, normals}, 0x1, {check, closed, normals}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags);
    for (const int32_t b : {8, 0}) {
      guest_memory_init();
      SetUp();
      double_callees(c.enabled);
      bank(b, 1, 1, 1);
      mem_write32(chain_of(b) + hc::kFlags, c.flags);
      mem_write32(chain_of(b) + hc::kAnchorPart, 0x10007);
      call_game(&ctx, tiHurikoUpdate);
      EXPECT_EQ(mem_read32(chain_of(b) + hc::kFlags), b == 0 ? c.first_after : c.scene_after) << b;
      EXPECT_EQ(doubles.names(), b == 0 ? c.first_calls : c.scene_calls) << b;
      EXPECT_EQ(doubles.calls()[0].args(2), (test::Words{7, static_cast<uint32_t>(b)}));
    }
  }
}

TEST_F(PendulumUpdate, ScriptResetRequestsByPartBankOrCharacter) {
  constexpr uint32_t kOther = kChains + 0x80;
  mem_write32(kTables + 0x400 * 9 + 0x204, kOther);
  mem_write32(chain_of(9) + hc::kAnchorPart, 0x10007);
  mem_write32(kOther + hc::kAnchorPart, 3);
  auto request = [&](int32_t n, uint32_t part, uint32_t by_character) {
    mem_write32(chain_of(9) + hc::kFlags, 0);
    mem_write32(kOther + hc::kFlags, 0);
    call_game_args(&ctx, tiHurikoReset_On, n, part, by_character);
    return test::Words{mem_read32(chain_of(9) + hc::kFlags), mem_read32(kOther + hc::kFlags)};
  };
  EXPECT_EQ(request(9, 7, 0), (test::Words{0, 0}));  // all 32 bits must match
  EXPECT_EQ(request(9, 0x10007, 0), (test::Words{4, 0}));
  EXPECT_EQ(request(9, 3, 0), (test::Words{0, 4}));
  EXPECT_EQ(request(9, 0, 0), (test::Words{4, 4}));
  mem_write16(character_record(12) + kCharShapeBank, 9);
  EXPECT_EQ(request(12, 0, 1), (test::Words{4, 4}));
  // A character without a bank, a bank without a data table: nothing, said once.
  mem_write16(character_record(13) + kCharShapeBank, 0xFFFF);
  All_table_TBL.set(20, 0);
  test::LogCapture log;
  EXPECT_EQ(request(13, 0, 1), (test::Words{0, 0}));
  call_game_args(&ctx, tiHurikoReset_On, 20, 0, 0);
  call_game_args(&ctx, tiHurikoReset_On, 40, 0, 1);
  EXPECT_EQ(log.count("no data table"), 1);
  EXPECT_EQ(log.count("who does not exist"), 1);
}

// A set-up chain through its first frames: requested, pending, reset and solved, then solved;
// a node at rest under its root stays there.
TEST_F(PendulumTest, ASetUpChainIsResetAtItsSecondFrameAndHangsStill) {
  for (GuestAddr sag : {0x019389F0u, kOpenSag, kClosedSag, kResetSag}) put(sag, {0, -1, 0, 0});
  chain(1, 2, 0, 2);
  put(pos(0, 0), {0, 0, 0, 1});
  put(pos(0, 1), {0, -1, 0, 1});
  mem_write_f32(node(0, 1) + hn::kRestLength, 1);
  mem_write_f32(kChain + hc::kTargetGain, 0.5f);
  mem_write_f32(kChain + hc::kForceDivisor, 1);
  mem_write_f32(kChain + hc::kVelocityRetention, 0.5f);
  translation(part(0) + model_part::kBufferedL2W, 0, 7, 0);
  const GuestAddr row = bank_info_row(kBank);
  mem_write32(row + kBankDrawn, 1);
  mem_write32(row + kBankKind, kBankKindScene);
  mem_write32(row + kBankRows, 1);
  gGlobalNextTicksInterval = 5;
  gNextTicksInterval = 5;
  pause_ = 0;
  ctx.set_a0(kBank);
  call_game(&ctx, tiHurikoInit);
  std::vector<uint32_t> flags;
  for (int frame = 0; frame < 3; ++frame) {
    call_game(&ctx, tiHurikoUpdate);
    flags.push_back(mem_read32(kChain + hc::kFlags));
  }
  EXPECT_EQ(flags, (std::vector<uint32_t>{hc::kResetPending, 0, 0}));
  EXPECT_EQ(got(pos(0, 1)), (V{0, -1, 0, 1}));
  EXPECT_EQ(got(pos(0, 1, 1)), (V{0, -1, 0, 1}));
  EXPECT_EQ(got(node(0, 1) + hn::kWorldPos), (V{0, 6, 0, 1}));
  EXPECT_EQ(got(node(0, 1) + hn::kVelocity, 3), (V{0, 0, 0}));
}

class PendulumReset : public PendulumTest {
 protected:
  void SetUp() override {
    PendulumTest::SetUp();
    put(kResetSag, {0, -1, 0, 0});
    chain(1, 2, 0, 2);
    put(pos(0, 0), {0, 0, 0, 1});
    put(node(0, 0) + hn::kWorldPos, {0, 0, 0, 1});
    put(pos(0, 1), {0, -1, 0, 1});
    mem_write_f32(node(0, 1) + hn::kRestLength, 1);
    put(node(0, 1) + hn::kRestOffset, {0.5f, 0, 0, 0});
    put(node(0, 1) + hn::kVelocity, {3, 3, 3, 3});
    put(node(0, 1) + hn::kLastDisplacement, {4, 4, 4, 4});
    mem_write32(node(0, 1) + hn::kPrevLink, pos(0, 0));
  }
};

TEST_F(PendulumReset, RebuildsTheRestPoseAroundThePartsMatrix) {
  struct Case {
    V row0, row1, world, part_space;
  } cases[] = {
      {{1, 0, 0, 0}, {0, 1, 0, 0}, {0.5f, 9, 0, 1}, {0.5f, -1, 0, 1}},
      {{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 9.5f, 0, 1}, {-0.5f, 0, 0, 1}},
  };
  for (const Case& c : cases) {
    guest_memory_init();
    SetUp();
    const GuestAddr m = part(0) + model_part::kBufferedL2W;
    put(m, c.row0);
    put(m + 16, c.row1);
    put(m + 48, {0, 10, 0, 1});
    call_game_args(&ctx, tiHurikoReset, kBank, kChain);
    EXPECT_EQ(got(node(0, 1) + hn::kWorldPos), c.world);
    EXPECT_EQ(got(pos(0, 1)), c.part_space);
    EXPECT_EQ(got(pos(0, 1, 1)), c.part_space);
    EXPECT_EQ(got(pos(0, 0)), (V{0, 0, 0, 1}));
    EXPECT_EQ(got(node(0, 1) + hn::kVelocity), (V{0, 0, 0, 1}));
    EXPECT_EQ(got(node(0, 1) + hn::kLastDisplacement), (V{0, 0, 0, 1}));
  }
}

// A node's copies are as many as its s32 copyCount says: each of 5,000 duplicated vertices
// receives the new position.
TEST_F(PendulumReset, EveryCopyOfANodeWithThousandsIsWritten) {
  constexpr GuestAddr kList = 0x00800000, kCopyVectors = 0x00900000;
  constexpr uint32_t kMany = 5000;
  mem_write32(kList, pos(0, 1));
  for (uint32_t k = 1; k < kMany; ++k) mem_write32(kList + 4 * k, kCopyVectors + 16 * k);
  mem_write32(node(0, 1) + hn::kPositionList, kList);
  mem_write32(node(0, 1) + hn::kCopyCount, kMany);
  put(part(0) + model_part::kBufferedL2W + 48, {0, 10, 0, 1});
  call_game_args(&ctx, tiHurikoReset, kBank, kChain);
  EXPECT_EQ(got(pos(0, 1)), (V{0.5f, -1, 0, 1}));
  for (const uint32_t k : {1u, 4096u, kMany - 1}) EXPECT_EQ(got(kCopyVectors + 16 * k), (V{0.5f, -1, 0, 1})) << k;
}

// A damaged grid whose first free node's copy lands on the next node's copyCount: the copy puts
// the node's x (0.5, 0x3F000000 as a count) there before that node is reached. The way back into
// part space copies no more duplicates than the grid's check took for (four in all: one for each
// of the first two nodes, two for the third), not the billion the word now says: the third
// node's long list is written up to there only.
TEST_F(PendulumReset, ACopyOverALaterNodesCountCopiesNoMoreThanTheCheckTookFor) {
  constexpr GuestAddr kLongList = 0x00800000, kCopyVectors = 0x00900000;
  constexpr GuestAddr kThird = kNodes + 0x1008;  // its copyCount on a quadword's first word
  constexpr uint32_t kMany = 100'000;
  chain(1, 3, 0, 2);
  mem_write32(kNodeTable + 4 * 2, kThird);
  mem_write32(kThird + hn::kNormalList, kLists + 0x8000 + 32 * 2);
  mem_write_f32(kThird + hn::kRestLength, 1);
  mem_write32(kThird + hn::kPrevLink, pos(0, 1));
  mem_write32(kLongList, pos(0, 2));
  for (uint32_t k = 1; k < kMany; ++k) mem_write32(kLongList + 4 * k, kCopyVectors + 16 * k);
  mem_write32(kThird + hn::kPositionList, kLongList);
  mem_write32(kThird + hn::kCopyCount, 3);
  mem_write32(kLists + 32 * 1 + 4, kThird + hn::kCopyCount);  // node (0, 1)'s copy
  work_share_open();
  call_game_args(&ctx, tiHurikoReset, kBank, kChain);
  EXPECT_EQ(mem_read32(kThird + hn::kCopyCount), 0x3F000000u);
  EXPECT_EQ(got(pos(0, 1)), (V{0.5f, -1, 0, 1}));
  EXPECT_EQ(got(pos(0, 2)), (V{0.5f, -2, 0, 1}));
  for (const uint32_t k : {1u, 2u, 3u}) EXPECT_EQ(got(kCopyVectors + 16 * k), (V{0.5f, -2, 0, 1})) << k;
  for (const uint32_t k : {4u, 5u, kMany - 1}) EXPECT_EQ(got(kCopyVectors + 16 * k), (V{0, 0, 0, 0})) << k;
  EXPECT_FALSE(work_share_spent());
}

// The reset's grid takes its cost before it is read: a share a unit short of the whole leaves
// the chain as it was, the whole share rebuilds the rest pose as an open share does.
TEST_F(PendulumReset, AShareThatCannotPayForTheGridLeavesTheChainAsItWas) {
  put(part(0) + model_part::kBufferedL2W + 48, {0, 10, 0, 1});
  work_share_open(kWorkShareUnits);
  call_game_args(&ctx, tiHurikoReset, kBank, kChain);
  const uint64_t whole = kWorkShareUnits - work_share_left();
  ASSERT_GT(whole, 0u);
  const V rebuilt = got(pos(0, 1));
  for (const uint64_t units : {uint64_t{1}, whole - 1, whole}) {
    SCOPED_TRACE(units);
    guest_memory_init();
    SetUp();
    put(part(0) + model_part::kBufferedL2W + 48, {0, 10, 0, 1});
    work_share_open(units);
    call_game_args(&ctx, tiHurikoReset, kBank, kChain);
    EXPECT_EQ(work_share_spent(), units < whole);
    work_share_reset_for_tests();
    EXPECT_EQ(got(pos(0, 1)), units < whole ? (V{0, -1, 0, 1}) : rebuilt);
    EXPECT_EQ(got(node(0, 1) + hn::kVelocity), units < whole ? (V{3, 3, 3, 3}) : (V{0, 0, 0, 1}));
  }
}

class PendulumNormals : public PendulumTest {
 protected:
  // Every normal starts as a sentinel.
  void grid(uint32_t s, uint32_t n, uint32_t flags) {
    chain(s, n, 0, 2);
    mem_write32(kChain + hc::kFlags, flags);
    for (uint32_t j = 0; j < s * n; ++j) {
      for (uint32_t k = 0; k < 2; ++k) put(normal_at(j, k), {9, 9, 9, 9});
    }
  }
  void renew() { call_game_args(&ctx, tiGetNewNormalData, kChain); }
};

TEST_F(PendulumNormals, CrossOfTheEdgesToTheParentAndItsNeighbourInEveryCopy) {
  grid(2, 2, 0);
  put(pos(0, 1), {0, -1, 0, 1});
  put(pos(1, 0), {1, 0, 0, 1});
  put(pos(1, 1), {1, -1, 0, 1});
  renew();
  EXPECT_EQ(got(nrm(0, 1)), (V{0, 0, -1, 0}));
  EXPECT_EQ(got(nrm(0, 1, 1)), (V{0, 0, -1, 0}));
  EXPECT_EQ(got(nrm(0, 0)), (V{9, 9, 9, 9}));  // roots keep theirs
  // The last strand of an open strip pairs with the strand before and itself.
  EXPECT_EQ(got(nrm(1, 1)), (V{0, 0, -1, 0}));
}

TEST_F(PendulumNormals, TheLastStrandPairsBackOpenAndWrapsClosed) {
  struct Case {
    uint32_t strands, flags;
    V last;
  } cases[] = {
      // Open, three strands: strands 1 and 2. Closed: strand 0 twice, a zero cross product.
      {3, 0, {0.57735f, -0.57735f, 0.57735f, 0}},
      {3, hc::kClosed, {0, 0, 0, 0}},
      {1, 0, {9, 9, 9, 9}},            // no second strand
      {2, hc::kClosed, {9, 9, 9, 9}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.strands * 10 + c.flags);
    guest_memory_init();
    SetUp();
    grid(c.strands, 2, c.flags);
    const V roots[3] = {{0, 0, 0, 1}, {1, 0, 0, 1}, {0, 0, 1, 1}};
    for (uint32_t s = 0; s < c.strands; ++s) {
      put(pos(s, 0), roots[s]);
      put(pos(s, 1), {0, -1, 0, 1});
    }
    renew();
    expect_near(got(nrm(c.strands - 1, 1)), c.last, 1e-5f, "last strand");
  }
}

// The grid's nodes take their cost from the frame's share before it is read, and each node's
// copies theirs before they are written: a share that cannot pay for the grid leaves every
// normal, one a unit short of the whole leaves the last node's copy as it was.
TEST_F(PendulumNormals, TheShareEndsTheNormalsWhereItStands) {
  auto set_up = [&] {
    grid(2, 2, 0);
    put(pos(0, 1), {0, -1, 0, 1});
    put(pos(1, 0), {1, 0, 0, 1});
    put(pos(1, 1), {1, -1, 0, 1});
  };
  set_up();
  work_share_open(kWorkShareUnits);
  renew();
  const uint64_t whole = kWorkShareUnits - work_share_left();
  ASSERT_GT(whole, 0u);
  EXPECT_EQ(got(nrm(1, 1, 1)), (V{0, 0, -1, 0}));
  struct Case {
    uint64_t units;
    V first, last, last_copy;
  } cases[] = {
      {1, {9, 9, 9, 9}, {9, 9, 9, 9}, {9, 9, 9, 9}},
      {whole - 1, {0, 0, -1, 0}, {0, 0, -1, 0}, {9, 9, 9, 9}},
      {whole, {0, 0, -1, 0}, {0, 0, -1, 0}, {0, 0, -1, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.units);
    set_up();
    work_share_open(c.units);
    renew();
    EXPECT_EQ(work_share_spent(), c.units < whole);
    work_share_reset_for_tests();
    EXPECT_EQ(got(nrm(0, 1)), c.first);
    EXPECT_EQ(got(nrm(1, 1)), c.last);
    EXPECT_EQ(got(nrm(1, 1, 1)), c.last_copy);
  }
}

// A root's lists are as long as its count says, and their check takes its cost: a share that
// pays for the grid's nodes but not for the check of a root's 5,000 entries leaves every normal
// as it was; the whole share renews them.
TEST_F(PendulumNormals, TheCheckOfANodesLongListsTakesItsCost) {
  constexpr GuestAddr kLongLists = 0x00800000, kLongVectors = 0x00900000;
  constexpr uint32_t kMany = 5000;
  auto set_up = [&] {
    grid(2, 2, 0);
    put(pos(0, 1), {0, -1, 0, 1});
    put(pos(1, 0), {1, 0, 0, 1});
    put(pos(1, 1), {1, -1, 0, 1});
    for (uint32_t k = 0; k < kMany; ++k) {
      mem_write32(kLongLists + 4 * k, k == 0 ? pos(0, 0) : kLongVectors + 16 * k);
      mem_write32(kLongLists + 4 * (kMany + k), k == 0 ? nrm(0, 0) : kLongVectors + 16 * (kMany + k));
    }
    mem_write32(node(0, 0) + hn::kPositionList, kLongLists);
    mem_write32(node(0, 0) + hn::kNormalList, kLongLists + 4 * kMany);
    mem_write32(node(0, 0) + hn::kCopyCount, kMany);
  };
  set_up();
  work_share_open(kWorkShareUnits);
  renew();
  const uint64_t whole = kWorkShareUnits - work_share_left();
  EXPECT_EQ(got(nrm(0, 1)), (V{0, 0, -1, 0}));
  // The check of the root's 4,999 entries past its first is most of the whole.
  set_up();
  work_share_open(whole / 2);
  renew();
  EXPECT_TRUE(work_share_spent());
  work_share_reset_for_tests();
  EXPECT_EQ(got(nrm(0, 1)), (V{9, 9, 9, 9}));
  EXPECT_EQ(got(nrm(1, 1)), (V{9, 9, 9, 9}));
}

// A chain list that names one chain again and again, and a second bank whose table names the
// same list: the chain moves once a frame. A share that runs out inside the list leaves the
// chains past it where they are until the next frame.
TEST_F(PendulumUpdate, AChainNamedAgainMovesOnceAFrameAndTheShareEndsTheList) {
  double_callees();
  bank(0, 1, 1, 1);
  bank(1, 1, 1, 1);
  constexpr GuestAddr kList = 0x00700000;
  constexpr uint32_t kRepeats = 5000;
  for (uint32_t i = 0; i < kRepeats; ++i) mem_write32(kList + 4 * i, chain_of(0));
  mem_write32(kList + 4 * kRepeats, chain_of(1));
  mem_write32(kList + 4 * kRepeats + 4, 0);
  for (uint32_t b : {0u, 1u}) mem_write32(All_table_TBL.get(b) + bank_table::kPendulums, kList);
  call_game(&ctx, tiHurikoUpdate);
  const test::Words c0{chain_of(0), 0, kGlobalTicks}, c1{chain_of(1), 0, kGlobalTicks};
  EXPECT_EQ(doubles.args_of("tiCalc_HurikoOPEN", 3), (std::vector<test::Words>{c0, c1}));

  doubles.clear_calls();
  work_share_open(20'000);  // spent inside the list's words
  call_game(&ctx, tiHurikoUpdate);
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(doubles.args_of("tiCalc_HurikoOPEN", 3), (std::vector<test::Words>{c0}));
  work_share_open();
  doubles.clear_calls();
  call_game(&ctx, tiHurikoUpdate);  // the next frame has its share again
  EXPECT_EQ(doubles.args_of("tiCalc_HurikoOPEN", 3), (std::vector<test::Words>{c0, c1}));
}

// A reset request's walk of a chain list takes from the frame's share: a list of millions of
// words naming one chain ends inside a small share.
TEST_F(PendulumUpdate, AResetRequestOverAListOfMillionsOfWordsEndsInsideTheShare) {
  bank(0, 1, 1, 1);
  constexpr GuestAddr kList = 0x00700000;
  constexpr uint32_t kWords = 4'000'000;
  for (uint32_t i = 0; i < kWords; ++i) mem_write32(kList + 4 * i, chain_of(0));
  mem_write32(kList + 4 * kWords, 0);
  mem_write32(All_table_TBL.get(0) + bank_table::kPendulums, kList);
  mem_write32(chain_of(0) + hc::kFlags, 0);
  {
    test::HangAlarm alarm(std::chrono::seconds(60), "tiHurikoReset_On over a long chain list");
    work_share_open(100'000);
    call_game_args(&ctx, tiHurikoReset_On, 0, 0, 0);
  }
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(mem_read32(chain_of(0) + hc::kFlags), hc::kResetRequest);  // the first words served
  work_share_open();
}

}  // namespace
}  // namespace gm3::game
