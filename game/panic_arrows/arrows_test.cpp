/*
 * Checks the bow functions by writing arrow records, model parts and hit lists straight into guest
 * memory, calling a function through the call context, and reading back its result registers and
 * the memory it changed. Most cases lay out a bow with make_bow and then alter only the field
 * under test, so an expected value usually traces back to a number written there. Calls that would
 * leave the arrow code, such as freeing memory or registering an event, are stubbed and their
 * arguments inspected. The record states drive nearly everything: 2 is ready, 3 and 4 are on the
 * bow, 5 and 6 have left it.
 */
#include <gtest/gtest.h>

#include <vector>

#include "game/functions.h"
#include "game/main/heap.h"
#include "game/model_hierarchy/model_part.h"
#include "game/panic_arrows/arrow_fixture.h"
#include "game/panic_arrows/arrows.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/angle_tables.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_vectors.h"

namespace gm3::game {
namespace {

using test::put_vec;
// Gives a host vector so that one EXPECT_EQ compares all components; n = 3 leaves w out of the
// comparison.
std::vector<float> vec(GuestAddr at, int n = 4) { return test::read_vec(at, n); }
using namespace test_arrows;


class ArrowTest : public test::GuestCallTest {
 protected:

  // count records in the given states, arrow part 2i, aim part 2i + 1.
  void make_bow(std::vector<uint8_t> states) {
    mem_write8(kArrowInfo + arrow_info::kInUse, 1);
    mem_write8(kArrowInfo + arrow_info::kBank, kArrowBank);
    mem_write8(kArrowInfo + arrow_info::kCount, static_cast<uint8_t>(states.size()));
    mem_write32(kArrowInfo + arrow_info::kRecords, kRecordsAt);
    for (uint32_t i = 0; i < states.size(); ++i) {
      const GuestAddr r = rec(i);
      mem_write8(r + arrow::kState, states[i]);
      // Levels start at 10, outside the game's 0 to 5, so a returned level names its record: 12
      // can only be record 2.
      mem_write8(r + arrow::kLevel, static_cast<uint8_t>(10 + i));
      mem_write16(r + arrow::kArrowPart, static_cast<uint16_t>(2 * i));
      mem_write16(r + arrow::kAimPart, static_cast<uint16_t>(2 * i + 1));
      // Nonzero ticks and frames make a reset to 0 visible, and equally show when a record was
      // left alone.
      mem_write32(r + arrow::kStateTicks, 77);
      mem_write16(r + arrow::kStateFrames, 9);
    }
    // The code finds parts through this bank entry, so it must name the same table that the
    // arrow_part helper below reads.
    pModelPartsHeader.set(kArrowBank, kArrowParts);
  }
  // Takes a part number and hides the three-argument arrow_part of arrows.h inside the fixture.
  // Record i owns parts 2i (arrow) and 2i + 1 (aim), so record 2 uses parts 4 and 5.
  static GuestAddr arrow_part(uint32_t n) { return model_parts::record(kArrowParts, n); }

  // Returns v0 as signed so that -1 compares directly; tests expecting a record address cast it
  // back to GuestAddr. Results in f0 need ctx.f(0) instead.
  int32_t call(GuestFn fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0) {
    call_game_args(&ctx, fn, a0, a1, a2);
    return ctx.v0_s32();
  }
};

TEST_F(ArrowTest, CurrentArrowIsTheFirstOnTheBow) {
  make_bow({2, 2, 3, 6});
  EXPECT_EQ(call(asGetTheArrowLevel), 12);  // record 2's level
  mem_write8(rec(2) + arrow::kState, 5);    // leaves the bow: no current arrow at once
  EXPECT_EQ(call(asGetTheArrowLevel), -1);
  // Drawn counts as on the bow just like nocked, so record 3 becomes the current arrow and answers
  // 10 + 3.
  mem_write8(rec(3) + arrow::kState, 4);
  EXPECT_EQ(call(asGetTheArrowLevel), 13);

  mem_write8(kArrowInfo + arrow_info::kInUse, 0);
  EXPECT_EQ(call(asGetTheArrowLevel), -1);
  // A stale 9.0 in f0 proves that the zero is written even when there is no arrow; comparing bits
  // also rules out -0.0.
  ctx.set_f(0, 9.0f);
  call_game(&ctx, asGetTheArrowRad);
  EXPECT_EQ(float_bits(ctx.f(0)), 0u);
}

TEST_F(ArrowTest, ArrowRadTurnsTheArrowToKindThreeFromOneHalf) {
  struct Case {
    float dir_y;
    float product;
    uint8_t kind;
  };
  // The reference set below is the y axis, so the product equals dir_y and the 0.6 in x adds
  // nothing. 0.49999997 is the float just below 0.5 and pins the threshold as inclusive: 0.5
  // changes the kind, its neighbour does not.
  const Case cases[] = {{0.5f, 0.5f, 3}, {0.49999997f, 0.49999997f, 1}, {0.8f, 0.8f, 3}, {-0.5f, -0.5f, 1}};
  for (const Case& c : cases) {
    make_bow({2, 2, 3, 6});
    put_vec(kArrowRadReference, 0.0f, 1.0f, 0.0f, 0.0f);
    put_vec(rec(2) + arrow::kDir, 0.6f, c.dir_y, 0.0f, 1.0f);
    // Set again for each case, because a case that reaches the threshold leaves kind 3 behind.
    mem_write8(rec(2) + arrow::kKind, 1);
    call_game(&ctx, asGetTheArrowRad);
    EXPECT_EQ(ctx.f(0), c.product) << c.dir_y;
    EXPECT_EQ(mem_read8(rec(2) + arrow::kKind), c.kind) << c.dir_y;
    EXPECT_EQ(mem_read8(rec(3) + arrow::kKind), 0u);
  }
}

TEST_F(ArrowTest, RecordsInTheKernelsMemoryHoldNoCurrentArrow) {
  make_bow({2, 2, 3, 6});
  // The record placed here is nocked and points exactly along the reference, so if it were
  // accepted the product would be 1.0 and its kind would turn to 3. The zero results therefore
  // come from the address check alone.
  constexpr GuestAddr kLow = 0x100;
  mem_write32(kArrowInfo + arrow_info::kRecords, kLow);
  mem_write8(kLow + arrow::kState, 3);
  put_vec(kArrowRadReference, 0.0f, 1.0f, 0.0f, 0.0f);
  put_vec(kLow + arrow::kDir, 0.0f, 1.0f, 0.0f, 1.0f);
  call_game(&ctx, asGetTheArrowRad);
  EXPECT_EQ(float_bits(ctx.f(0)), 0u);
  EXPECT_EQ(mem_read8(kLow + arrow::kKind), 0u);
  EXPECT_EQ(call(asGetTheArrowLevel), -1);
}

TEST_F(ArrowTest, ChangeStateMovesTheFirstDifferingArrowOnTheBow) {
  struct Case {
    const char* what;
    std::vector<uint8_t> states;
    int32_t wanted;
    int32_t index;
    std::vector<uint8_t> after;
  };
  // In "drawing", record 0 is already in state 4 and is skipped, so record 1 moves. In "flying",
  // record 0 is passed over because state 5 is not on the bow. "asking" returns index 1 but writes
  // nothing.
  const Case cases[] = {
      {"asking", {2, 3, 2}, 1, 1, {2, 3, 2}},
      {"drawing", {4, 3, 2}, 4, 1, {4, 4, 2}},
      {"nothing on the bow", {2, 5, 6}, 4, -1, {2, 5, 6}},
      {"all already there", {4, 4}, 4, -1, {4, 4}},
      {"flying", {5, 3}, 5, 1, {5, 5}},
  };
  for (const Case& c : cases) {
    make_bow(c.states);
    EXPECT_EQ(call(asChangeTheArrowState, static_cast<uint32_t>(c.wanted)), c.index) << c.what;
    for (uint32_t i = 0; i < c.after.size(); ++i) {
      EXPECT_EQ(mem_read8(rec(i) + arrow::kState), c.after[i]) << c.what << " " << i;
      // Ticks and frames restart only on the record that moved. Asking with 1 changes none, and an
      // index of -1 matches no i.
      const bool changed = c.wanted != 1 && static_cast<int32_t>(i) == c.index;
      EXPECT_EQ(mem_read32(rec(i) + arrow::kStateTicks), changed ? 0u : 77u) << c.what << " " << i;
      EXPECT_EQ(mem_read16(rec(i) + arrow::kStateFrames), changed ? 0u : 9u) << c.what << " " << i;
    }
  }
  // The record is nocked, so the -1 comes from the cleared in-use byte and not from the states.
  make_bow({3});
  mem_write8(kArrowInfo + arrow_info::kInUse, 0);
  EXPECT_EQ(call(asChangeTheArrowState, 1), -1);
}

TEST_F(ArrowTest, UseArrowShiftsTheWholeListAndCountsDown) {
  const uint32_t lists[2][3] = {{1, 2, 1}, {0, 0, 0}};
  // The first pass holds three arrows, the second fills all 50 entries with 100 to 149, so a shift
  // that stopped short would show.
  for (int full = 0; full < 2; ++full) {
    guest_memory_init();
    for (uint32_t i = 0; i < kArrowListEntries; ++i)
      mem_write32(kArrowList + 4 * i, full ? 100 + i : (i < 3 ? lists[0][i] : 0));
    // Offset 4 is the count word of kind 1, the kind passed to asUseArrow below.
    mem_write32(kArrowData + 4, full ? 0 : 5);
    test::GameDoubles doubles;
    doubles.stub("ssTrigRegisterEvent");
    call(asUseArrow, 1);
    // Each entry takes its successor's value: with the full list, entry 0 becomes 101 and entry 48
    // becomes 149. Entry 49 has no successor and must be zero.
    for (uint32_t i = 0; i < kArrowListEntries - 1; ++i) {
      const uint32_t expected = full ? 101 + i : (i < 2 ? lists[0][i + 1] : 0);
      EXPECT_EQ(mem_read32(kArrowList + 4 * i), expected) << full << " " << i;
    }
    EXPECT_EQ(mem_read32(kArrowList + 4 * 49), 0u);
    // The count has no floor: 5 drops to 4, but 0 wraps to 0xFFFFFFFF, which reads as -1.
    EXPECT_EQ(static_cast<int32_t>(mem_read32(kArrowData + 4)), full ? -1 : 4);
    EXPECT_EQ(mem_read32(kArrowData), 0u);
    ASSERT_EQ(doubles.calls().size(), 1u);
    EXPECT_EQ(doubles.calls()[0].a[0], 273u);
    EXPECT_EQ(doubles.calls()[0].a[1], 1u);
    EXPECT_EQ(doubles.calls()[0].a[2], 0u);
  }
}

TEST_F(ArrowTest, UseArrowOfAKindWithoutACountLowersNoWordButStillShiftsAndTells) {
  test::GameDoubles doubles;
  doubles.stub("ssTrigRegisterEvent");
  // A kind whose count word would lie in the kernel's memory, one past the counts, and -1.
  const int32_t into_low = static_cast<int32_t>((0x100u - kArrowData) / 4u);
  for (int32_t kind : {into_low, 3, -1}) {
    // Four words are filled, one more than there are counts, so a write for kind 3 would also be
    // noticed.
    for (uint32_t k = 0; k < 4; ++k) mem_write32(kArrowData + 4 * k, 10 + k);
    mem_write32(kArrowList, 2);
    mem_write32(kArrowList + 4, 1);
    doubles.clear_calls();
    call(asUseArrow, static_cast<uint32_t>(kind));
    EXPECT_EQ(mem_read32(kArrowList), 1u) << kind;
    for (uint32_t k = 0; k < 4; ++k) EXPECT_EQ(mem_read32(kArrowData + 4 * k), 10 + k) << kind << " " << k;
    EXPECT_EQ(mem_read32(0x100), 0u) << kind;
    EXPECT_EQ(doubles.calls().size(), 1u) << kind;
  }
}

TEST_F(ArrowTest, AttackedArrowFollowsTheHitToTheArrowRecord) {
  constexpr GuestAddr kVolume = 0x00790000, kOther = 0x00790100;
  constexpr GuestAddr kObjectA = 0x00791000, kObjectB = 0x00791400;
  // Builds the chain the search follows: struck volume, hit entry, attack object, part number at
  // offset 218, then the record with that arrow id. kOther leads through object A and id 41 to
  // record 1; kVolume leads through object B and id 7 to record 3.
  auto setup = [&](int32_t count) {
    make_bow({2, 2, 2, 5});
    for (uint32_t i = 0; i < 4; ++i) mem_write16(rec(i) + arrow::kArrowId, static_cast<uint16_t>(i == 3 ? 7 : 40 + i));
    All_table_TBL.set(kArrowBank, kHitHeader);
    mem_write32(kHitHeader + bank_table::kHitData, kHitData);
    mem_write32(kHitData + 688, static_cast<uint32_t>(count));
    mem_write32(kHitData + 692, kAtkHits);
    mem_write32(kAtkHits + 16, kObjectA);
    mem_write32(kAtkHits + 24, kOther);
    mem_write32(kAtkHits + 32 + 16, kObjectB);
    mem_write32(kAtkHits + 32 + 24, kVolume);
    mem_write16(kObjectA + 218, 41);
    mem_write16(kObjectB + 218, 7);
  };
  setup(2);
  EXPECT_EQ(static_cast<GuestAddr>(call(asAttackedArrowInformation, kVolume)), rec(3));
  EXPECT_EQ(static_cast<GuestAddr>(call(asAttackedArrowInformation, kOther)), rec(1));
  EXPECT_EQ(call(asAttackedArrowInformation, 0x00790200), 0);
  setup(1);  // the matching entry lies past the count
  EXPECT_EQ(call(asAttackedArrowInformation, kVolume), 0);
  setup(0);
  EXPECT_EQ(call(asAttackedArrowInformation, kOther), 0);
  setup(-3);
  EXPECT_EQ(call(asAttackedArrowInformation, kOther), 0);
  setup(2);
  // With no hit data the answer must be 0 before any count or entry is read.
  mem_write32(kHitHeader + bank_table::kHitData, 0);
  EXPECT_EQ(call(asAttackedArrowInformation, kVolume), 0);
  setup(2);
  mem_write8(kArrowInfo + arrow_info::kBank, 86);
  EXPECT_EQ(call(asAttackedArrowInformation, kVolume), 0);
  // The count is a signed word: an entry past the first 65,536 is found too.
  setup(65536 + 2);
  // 65,538 entries of 32 bytes take just over 2 MB, so the long list gets an area of its own. Only
  // entry 65,537 names the volume; a count cut to 16 bits would be 2 and never reach it.
  constexpr GuestAddr kLongList = 0x01000000;
  mem_write32(kHitData + 692, kLongList);
  mem_write32(kLongList + 32 * 65537 + 16, kObjectB);
  mem_write32(kLongList + 32 * 65537 + 24, kVolume);
  EXPECT_EQ(static_cast<GuestAddr>(call(asAttackedArrowInformation, kVolume)), rec(3));
  // Each entry looked at takes its cost from the frame's work share: a share that ends before
  // the striking entry ends the search there, no arrow found; one unit more reaches it.
  for (const bool reaches : {false, true}) {
    SCOPED_TRACE(reaches);
    // At 4 units an entry, 65,538 entries cost 262,152 units. One unit less leaves only 3 for the
    // last entry, which is the one that matches.
    work_share_open(65538 * 4 - (reaches ? 0 : 1));
    EXPECT_EQ(static_cast<GuestAddr>(call(asAttackedArrowInformation, kVolume)), reaches ? rec(3) : 0u);
    EXPECT_EQ(work_share_spent(), !reaches);
    work_share_open();
  }

  // asArrowInformation matches the id's low 16 bits and ignores the bow's state.
  setup(2);
  mem_write8(kArrowInfo + arrow_info::kInUse, 0);
  // 0x10007 keeps only 7 in its low 16 bits, which is record 3's id.
  EXPECT_EQ(static_cast<GuestAddr>(call(asArrowInformation, 0x10007)), rec(3));
  EXPECT_EQ(call(asArrowInformation, 8), 0);
}

TEST_F(ArrowTest, ShotSetUpNocksTheFirstReadyArrowAtTheBow) {
  make_bow({3, 5, 2, 2});
  make_player(10.0f, 20.0f, 30.0f, 0.0f, 0.0f, 0.0f);
  mem_write32(character::record(0) + character::kFacing, 0);
  mem_write16(character::record(0) + character::kCurrentMotion, 0);
  mem_write8(rec(2) + arrow::kLevel, 4);
  // Each argument carries extra high bits that must be dropped: the record is expected to hold
  // kind 3, speed 1 and damage 2.
  EXPECT_EQ(call(asShootArrowSetting, 0x103, 0x201, 0x302), 2);
  const GuestAddr r = rec(2);
  EXPECT_EQ(mem_read8(r + arrow::kState), 3u);
  EXPECT_EQ(mem_read8(r + arrow::kKind), 3u);
  EXPECT_EQ(mem_read16(r + arrow::kSpeed), 1u);
  EXPECT_EQ(mem_read16(r + arrow::kDamage), 2u);
  EXPECT_EQ(mem_read8(r + arrow::kLevel), 0u);
  EXPECT_EQ(mem_read32(r + arrow::kStateTicks), 0u);
  EXPECT_EQ(mem_read16(r + arrow::kStateFrames), 0u);
  EXPECT_EQ(vec(r + arrow::kDir), (std::vector<float>{0.0f, 0.0f, 1.0f, 1.0f}));
  // Record 2's aim part lies kAimDistance along the direction from the bow: 30 + 2000 = 2030 in z.
  // Its arrow part is hidden by kHiddenY while x and z stay at the bow.
  EXPECT_EQ(vec(arrow_part(5) + model_part::kOffset, 3), (std::vector<float>{10.0f, 20.0f, 2030.0f}));
  EXPECT_EQ(mem_read8(arrow_part(5) + model_part::kBuildFlags), 1u);
  EXPECT_EQ(vec(arrow_part(4) + model_part::kOffset), (std::vector<float>{10.0f, -1.0e8f, 30.0f, 1.0f}));
  EXPECT_EQ(mem_read8(arrow_part(4) + model_part::kBuildFlags), 3u);
  EXPECT_EQ(mem_read8(rec(3) + arrow::kState), 2u);  // the next ready one stays

  // Nothing ready, or no arrows: -1 and nothing changes.
  make_bow({3, 5, 6});
  EXPECT_EQ(call(asShootArrowSetting, 0, 1, 1), -1);
  EXPECT_EQ(mem_read8(rec(0) + arrow::kLevel), 10u);
  make_bow({2});
  mem_write8(kArrowInfo + arrow_info::kInUse, 0);
  EXPECT_EQ(call(asShootArrowSetting, 0, 1, 1), -1);
  EXPECT_EQ(mem_read8(rec(0) + arrow::kState), 2u);
}

TEST_F(ArrowTest, AimFollowsTheDrawReferenceOnlyWhileDrawing) {
  struct Case {
    int16_t motion;
    uint32_t facing;
    std::vector<float> dir;
  };
  // Motions 53 to 55 aim from the bow at z 30 to the draw reference at z 26, giving -z whatever
  // the facing. 52 and 56 sit just outside that range and use the facing, where 0x10000 counts as
  // 0 and gives +z.
  const Case cases[] = {
      {54, 0x4000, {0.0f, 0.0f, -1.0f, 1.0f}},  // the two bow parts, whatever the facing
      {53, 0, {0.0f, 0.0f, -1.0f, 1.0f}},
      {55, 0x8000, {0.0f, 0.0f, -1.0f, 1.0f}},
      {56, 0x10000, {0.0f, 0.0f, 1.0f, 1.0f}},  // the facing's low 16 bits
      {52, 0, {0.0f, 0.0f, 1.0f, 1.0f}},
  };
  for (const Case& c : cases) {
    guest_memory_init();
    make_bow({3});
    make_player(10.0f, 20.0f, 30.0f, 10.0f, 20.0f, 26.0f);
    mem_write16(character::record(0) + character::kCurrentMotion, static_cast<uint16_t>(c.motion));
    mem_write32(character::record(0) + character::kFacing, c.facing);
    call(asAdjustArrowDirection, rec(0), 1);
    EXPECT_EQ(vec(rec(0) + arrow::kDir), c.dir) << c.motion;
    EXPECT_EQ(vec(rec(0) + arrow::kPos), (std::vector<float>{10.0f, 20.0f, 30.0f, 1.0f})) << c.motion;
    EXPECT_EQ(vec(arrow_part(0) + model_part::kOffset), (std::vector<float>{10.0f, 20.0f, 30.0f, 1.0f}));
    EXPECT_EQ(mem_read8(arrow_part(0) + model_part::kBuildFlags), 3u);
    // The aim point follows the chosen direction: z is -1970 while drawing and 2030 otherwise.
    EXPECT_EQ(mem_read_f32(arrow_part(1) + model_part::kOffset + 8), 30.0f + 2000.0f * c.dir[2]) << c.motion;
  }
  // Facing a quarter turn: the y rotation's third row (-sin, 0, cos).
  guest_memory_init();
  test::fill_exact_sincos_table();
  make_bow({3});
  make_player(0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f);
  // 0x4000 is a quarter of the 0x10000 turn, so sine is 1 and cosine 0, and the direction becomes
  // -x.
  mem_write32(character::record(0) + character::kFacing, 0x4000);
  call(asAdjustArrowDirection, rec(0), 0);
  EXPECT_EQ(mem_read_f32(rec(0) + arrow::kDir), -1.0f);
  EXPECT_NEAR(mem_read_f32(rec(0) + arrow::kDir + 8), 0.0f, 1e-6f);
  EXPECT_EQ(mem_read8(arrow_part(0) + model_part::kBuildFlags), 0u);  // place 0: the arrow stays
}

TEST_F(ArrowTest, WithoutABowPartTheShotAnswersNoButStaysNocked) {
  make_bow({2, 2});
  make_player(1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f);
  mem_write64(model_parts::record(kPlayerParts, 0) + model_part::kNameKey, 0x1234);  // no bow
  put_vec(rec(0) + arrow::kDir, 0.25f, 0.5f, 0.75f, 1.0f);
  EXPECT_EQ(call(asShootArrowSetting, 1, 1, 1), -1);
  // The answer -1 does not mean that nothing changed: the record is already nocked and has its
  // kind, while its direction and part flags stay untouched.
  EXPECT_EQ(mem_read8(rec(0) + arrow::kState), 3u);
  EXPECT_EQ(mem_read8(rec(0) + arrow::kKind), 1u);
  EXPECT_EQ(vec(rec(0) + arrow::kDir), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
  EXPECT_EQ(mem_read8(arrow_part(0) + model_part::kBuildFlags), 0u);

  // An arrow bank without a model-part table: answers no, nothing is placed or aimed.
  make_bow({2});
  make_player(1.0f, 2.0f, 3.0f, 0.0f, 0.0f, 0.0f);
  pModelPartsHeader.set(kArrowBank, 0);
  EXPECT_EQ(call(asShootArrowSetting, 0, 1, 1), -1);
  EXPECT_EQ(mem_read8(rec(0) + arrow::kState), 3u);
  call(asAdjustArrowDirection, rec(0), 1);
  // make_bow does not write the direction, so these are still the values put there before the
  // first shot.
  EXPECT_EQ(vec(rec(0) + arrow::kDir), (std::vector<float>{0.25f, 0.5f, 0.75f, 1.0f}));
}

TEST_F(ArrowTest, DestroyFreesTheRecordsThroughTheirField) {
  make_bow({2, 2});
  test::GameDoubles doubles;
  doubles.stub("_QelFree");
  call_game(&ctx, asDestroyArrowInfo);
  ASSERT_EQ(doubles.calls().size(), 1u);
  EXPECT_EQ(doubles.calls()[0].a[0], kHeapJunc);
  // The free call receives the address of the pointer field, not the records' address stored in
  // it.
  EXPECT_EQ(doubles.calls()[0].a[1], 0x0193CEA0u + 20);
  for (uint32_t f : {arrow_info::kInUse, arrow_info::kBank, arrow_info::kCount}) EXPECT_EQ(mem_read8(kArrowInfo + f), 0u);
  EXPECT_EQ(mem_read32(kArrowInfo + arrow_info::kRecords), 0u);
  call_game(&ctx, asDestroyArrowInfo);  // no records: nothing to free
  EXPECT_EQ(doubles.calls().size(), 1u);

  // Init only clears the fields, so using it on a bow that owns records drops their pointer
  // without releasing them; asDestroyArrowInfo is the call that frees.
  make_bow({2});
  call_game(&ctx, asInitArrowInfo);  // frees nothing
  EXPECT_EQ(doubles.calls().size(), 1u);
  EXPECT_EQ(mem_read32(kArrowInfo + arrow_info::kRecords), 0u);
  EXPECT_EQ(mem_read8(kArrowInfo + arrow_info::kCount), 0u);
}

}  // namespace
}  // namespace gm3::game
