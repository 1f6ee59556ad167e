#include <gtest/gtest.h>

#include <vector>

#include "game/camera/cam_record.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/ga/ga_view.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "game/secondary_motion/motion_test_vectors.h"
#include "game/secondary_motion/secondary_motion.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

constexpr uint32_t kBank = 10;
constexpr GuestAddr kTable = 0x00400000, kParts = 0x00420000, kList = 0x00440000, kRec = 0x00441000;
constexpr GuestAddr kPoints = 0x00442000, kRefs = 0x00443000, kRefRecords = 0x00444000, kSlotLists = 0x00446000;
constexpr GuestAddr kVertices = 0x00450000;

using namespace motion_test;

GuestAddr part(uint32_t n) { return model_parts::record(kParts, n); }
GuestAddr point(uint32_t i) { return kPoints + 16 * i; }

class LightBelts : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    reset_light_belt_reports_for_tests();
    pause_ = 0;
    All_table_TBL.set(kBank, kTable);
    pModelPartsHeader.set(kBank, kParts);
    mem_write16(kParts + model_parts::kPartCount, 8);
    mem_write32(kTable + bank_table::kLightBelts, kList);
    mem_write32(kList, kRec);
    mem_write32(kList + 4, 0);
    mem_write32(kRec + light_belt::kPointArray, kPoints);
    mem_write32(kRec + light_belt::kRefs, kRefs);
    mem_write16(kRec + light_belt::kRows, 3);
    for (uint32_t n = 0; n < 8; ++n) {
      unit(part(n) + model_part::kWorldMatrix);
      unit(part(n) + model_part::kBufferedL2W);
      unit(part(n) + model_part::kScaledL2V);
    }
    unit(Cam.addr(cam_record::kSceneCamera) + cam_record::kMatView);
    for (uint32_t f : {screen_rec::kSx, screen_rec::kSy, screen_rec::kD}) mem_write_f32(kScreen0 + f, 1.0f);
    const GuestAddr row = bank_info_row(kBank);
    mem_write32(row + kBankDrawn, 1);
    mem_write32(row + kBankKind, kBankKindScene);
    mem_write32(row + kBankRows, 1);
  }
  // Belt of n points on part a (and b), its mesh of 3 x n references; each reference has two
  // slots, the copy at kVertices + 0x800 + its own place.
  void belt(int32_t kind, uint32_t n, int32_t a, int32_t b = 0) {
    mem_write32(kRec + light_belt::kPartA, static_cast<uint32_t>(a));
    mem_write32(kRec + light_belt::kPartB, static_cast<uint32_t>(b));
    mem_write32(kRec + light_belt::kKind, static_cast<uint32_t>(kind));
    mem_write16(kRec + light_belt::kPoints, static_cast<uint16_t>(n));
    for (uint32_t e = 0; e < 3 * n; ++e) {
      const GuestAddr x = kRefRecords + 32 * e, slots = kSlotLists + 8 * e;
      mem_write32(kRefs + 4 * e, x);
      mem_write32(x + belt_vertex::kSlots, slots);
      mem_write32(x + belt_vertex::kSlotCount, 2);
      mem_write32(slots, vertex(e));
      mem_write32(slots + 4, copy(e));
    }
  }
  // The bank's belt list at `list`: `named` `times` over, then `last`, then its 0 word.
  static void long_list(GuestAddr list, GuestAddr named, uint32_t times, GuestAddr last) {
    for (uint32_t i = 0; i < times; ++i) mem_write32(list + 4 * i, named);
    mem_write32(list + 4 * times, last);
    mem_write32(list + 4 * (times + 1), 0);
    mem_write32(kTable + bank_table::kLightBelts, list);
  }
  static GuestAddr vertex(uint32_t e) { return kVertices + 16 * e; }
  static GuestAddr copy(uint32_t e) { return kVertices + 0x800 + 16 * e; }
  void update() { call_game(&ctx, tiLightBelt2Update); }
  test::GameDoubles doubles;
};

TEST_F(LightBelts, SetUpFillsTrailsAndTurnsSpanHandlesIntoThePartFrames) {
  put(part(1) + model_part::kWorldMatrix, {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 1, 2, 3, 1});
  struct Case {
    int32_t kind;
    V pos_a, pos_b, handle_a, handle_b;
  } cases[] = {
      {1, {1, 2, 3, 1}, {5, 2, 3, 1}, {0, -2, 0, 0}, {-2, 0, 0, 0}},
      {1, {1, 2, 3, 1}, {1, 2, 3, 7}, {0, 0, 0, 0}, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    belt(c.kind, 3, 1, 2);
    put(part(1) + model_part::kWorldPos, c.pos_a);
    put(part(2) + model_part::kWorldPos, c.pos_b);
    put(point(0), {9, 9, 9, 9});
    call_game_args(&ctx, tiLightBelt2Init, kBank);
    EXPECT_EQ(got(kRec + light_belt::kHandleA), c.handle_a);
    EXPECT_EQ(got(kRec + light_belt::kHandleB), c.handle_b);
    EXPECT_EQ(got(point(0)), (V{9, 9, 9, 9}));  // span points wait for the first update
  }
  belt(0, 3, 1);
  put(part(1) + model_part::kWorldPos, {1, 2, 3, 5});
  put(point(3), {6, 6, 6, 6});
  call_game_args(&ctx, tiLightBelt2Init, kBank);
  for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(got(point(i)), (V{1, 2, 3, 5})) << i;
  EXPECT_EQ(got(point(3)), (V{6, 6, 6, 6}));
}

TEST_F(LightBelts, RibbonSidesFaceTheCameraWithTheWidthsOfTheNextPoint) {
  doubles.stub("gaSetRotMatrixZ", [](Ctx* c, test::RecordedCall&) {
    const float s = c->a1() == 0x3FFC ? 1.0f : -1.0f;  // exact quarter and three-quarter turns
    put(c->a0(), {0, s, 0, 0, -s, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
  });
  belt(0, 3, 1);
  put(part(1) + model_part::kPrevWorldPos, {0, 0, 1, 1});
  put(point(0), {2, 0, 1, 1});
  put(point(1), {4, 0, 1, 1});
  const float widths[3][2] = {{0.1f, 0.2f}, {0.5f, 0.6f}, {0.9f, 0.3f}};
  for (uint32_t i = 0; i < 3; ++i) {
    mem_write_f32(kRefRecords + 32 * (3 + i) + belt_vertex::kWidthFirst, widths[i][0]);
    mem_write_f32(kRefRecords + 32 * (3 + i) + belt_vertex::kWidthSecond, widths[i][1]);
  }
  mem_write32(kRefRecords + 32 * 6 + belt_vertex::kSlotCount, 1);  // one slot: no copy
  update();
  EXPECT_EQ(doubles.args_of("gaSetRotMatrixZ", 2)[0][1], 0x3FFCu);
  EXPECT_EQ(doubles.args_of("gaSetRotMatrixZ", 2)[1][1], 0xBFF4u);
  const V centre[3] = {{0, 0, 1, 1}, {2, 0, 1, 1}, {4, 0, 1, 1}};
  const V first[3] = {{0, -0.5f, 1, 1}, {2, -0.9f, 1, 1}, {4, -0.9f, 1, 1}};
  const V second[3] = {{0, 0.6f, 1, 1}, {2, 0.3f, 1, 1}, {4, 0.3f, 1, 1}};
  for (uint32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(got(vertex(i)), first[i]) << i;
    EXPECT_EQ(got(vertex(3 + i)), centre[i]) << i;
    EXPECT_EQ(got(vertex(6 + i)), second[i]) << i;
    EXPECT_EQ(got(copy(3 + i)), centre[i]) << i;
  }
  EXPECT_EQ(got(copy(7)), second[1]);
  EXPECT_EQ(got(copy(6)), (V{0, 0, 0, 0}));
}

TEST_F(LightBelts, TrailShiftsOnePlaceAFrameAndKeepsMovingWhileTheAnchorIsOff) {
  belt(0, 4, 2);
  put(part(2) + model_part::kWorldPos, {1, 1, 1, 1});
  call_game_args(&ctx, tiLightBelt2Init, kBank);
  const V p{1, 1, 1, 1}, a{2, 0, 5, 1}, b{3, 0, 5, 1}, c{4, 0, 5, 1};
  mem_write32(part(2) + model_part::kFlags, model_part::kOffBit);
  const V frames[3][4] = {{a, p, p, p}, {b, a, p, p}, {c, b, a, p}};
  const V heads[3] = {a, b, c};
  for (uint32_t f = 0; f < 3; ++f) {
    put(part(2) + model_part::kPrevWorldPos, heads[f]);
    update();
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(got(point(i)), frames[f][i]) << f << " " << i;
  }
  for (uint32_t e = 0; e < 12; ++e) EXPECT_EQ(got(vertex(e)), (V{0, 0, 0, 0})) << e;  // mesh kept
  pause_ = 1;
  put(part(2) + model_part::kPrevWorldPos, {8, 8, 8, 8});
  update();
  EXPECT_EQ(got(point(0)), c);
}

TEST_F(LightBelts, SpanLaysItsPointsAlongTheCurveOfThePartsAndTheirHandles) {
  std::vector<V> controls;
  std::vector<std::pair<float, float>> st;
  doubles.stub("asGetBeziePosition", [&](Ctx* c, test::RecordedCall&) {
    const float s = c->f(12), t = c->f(13);
    st.emplace_back(s, t);
    V out(4, 0.0f);
    const float k[4] = {s * s * s, 3 * s * s * t, 3 * s * t * t, t * t * t};
    for (uint32_t j = 0; j < 4; ++j) {
      const V pj = got(c->a1() + 16 * j);
      if (controls.size() < 4) controls.push_back(pj);
      for (uint32_t f = 0; f < 4; ++f) out[f] += k[j] * pj[f];
    }
    put(c->a0(), out);
  });
  belt(1, 3, 3, 4);
  put(part(3) + model_part::kPrevWorldPos, {0, 0, 0, 1});
  put(part(4) + model_part::kPrevWorldPos, {4, 0, 0, 1});
  put(kRec + light_belt::kHandleA, {0, 2, 0, 0});
  put(kRec + light_belt::kHandleB, {0, 2, 0, 0});
  update();
  ASSERT_EQ(controls.size(), 4u);
  EXPECT_EQ(controls[0], (V{0, 0, 0, 1}));
  EXPECT_EQ(controls[1], (V{0, 2, 0, 0}));
  EXPECT_EQ(controls[2], (V{4, 2, 0, 0}));
  EXPECT_EQ(controls[3], (V{4, 0, 0, 1}));
  EXPECT_EQ(st, (std::vector<std::pair<float, float>>{{1.0f, 0.0f}, {0.5f, 0.5f}, {0.0f, 1.0f}}));
  EXPECT_EQ(got(point(1)), (V{2, 1.5f, 0, 1}));
  EXPECT_EQ(got(point(2)), (V{4, 0, 0, 1}));
  EXPECT_EQ(mem_read8(part(3) + model_part::kBuildFlags), 3u);
  EXPECT_EQ(mem_read8(part(4) + model_part::kBuildFlags), 3u);
  EXPECT_EQ(mem_read_f32(part(3) + model_part::kLocalMatrix + 60), 1.0f);
}

TEST_F(LightBelts, TypeOnePartsBorrowPartZeroInTheUpdateButNotInTheSetUp) {
  mem_write8(part(5) + model_part::kType, static_cast<uint8_t>(model_part::kTypePoint));
  belt(0, 2, 5);
  put(part(5) + model_part::kWorldPos, {5, 5, 5, 5});
  put(part(0) + model_part::kWorldPos, {7, 7, 7, 7});
  call_game_args(&ctx, tiLightBelt2Init, kBank);
  EXPECT_EQ(got(point(1)), (V{5, 5, 5, 5}));
  put(part(0) + model_part::kPrevWorldPos, {1, 2, 3, 1});
  put(part(5) + model_part::kPrevWorldPos, {9, 9, 9, 9});
  put(part(0) + model_part::kScaledL2V + 48, {0, 0, -1, 1});  // the back conversion: part 0's
  update();
  EXPECT_EQ(got(point(0)), (V{1, 2, 3, 1}));
  EXPECT_EQ(got(point(1)), (V{5, 5, 5, 5}));
  EXPECT_EQ(got(vertex(2)), (V{1, 2, 4, 1}));  // centre of point 0, view x inverse(part 0)
}

TEST_F(LightBelts, WalkSkipsUndrawnBehaviourAndStoppedBanksAndShortBelts) {
  belt(0, 2, 1);
  put(part(1) + model_part::kPrevWorldPos, {3, 3, 3, 3});
  auto moved = [&] {
    put(point(0), {0, 0, 0, 0});
    update();
    return got(point(0)) == V{3, 3, 3, 3};
  };
  EXPECT_TRUE(moved());
  const GuestAddr row = bank_info_row(kBank), before = bank_info_row(kBank - 1);
  mem_write32(row + kBankDrawn, 0);
  EXPECT_FALSE(moved());
  mem_write32(row + kBankDrawn, 1);
  mem_write32(row + kBankKind, kBankKindBehaviour);
  EXPECT_FALSE(moved());
  mem_write32(row + kBankKind, kBankKindScene);
  // A stopped bank of two rows just before: its rows are stepped over, so bank 10 is passed.
  mem_write32(before + kBankDrawn, 1);
  mem_write32(before + kBankRows, 2);
  mem_write32(before + kBankFlags, 0x4);
  EXPECT_FALSE(moved());
  mem_write32(before + kBankRows, 1);
  EXPECT_TRUE(moved());
  mem_write32(before + kBankRows, 0);  // a row count that would hold the walk: one step
  EXPECT_TRUE(moved());
  mem_write16(kRec + light_belt::kPoints, 1);
  EXPECT_FALSE(moved());
  mem_write16(kRec + light_belt::kPoints, 0);
  EXPECT_FALSE(moved());
}

TEST_F(LightBelts, AMeshOutsideGuestMemoryEndsTheBeltAfterItsPointsMoved) {
  belt(0, 2, 1);
  put(part(1) + model_part::kPrevWorldPos, {3, 3, 3, 3});
  mem_write32(kRefs + 4 * 4, 0xFFFFFFF0u);  // a reference of the second side row
  update();
  EXPECT_EQ(got(point(0)), (V{3, 3, 3, 3}));
  for (uint32_t e = 0; e < 6; ++e) EXPECT_EQ(got(vertex(e)), (V{0, 0, 0, 0})) << e;
  belt(0, 2, 1);
  mem_write32(kRefRecords + 32 * 4 + belt_vertex::kSlots, 0x01FFFFFCu);  // its slot list, two slots past the end
  update();
  for (uint32_t e = 0; e < 6; ++e) EXPECT_EQ(got(vertex(e)), (V{0, 0, 0, 0})) << e;
  mem_write32(kRec + light_belt::kPointArray, 0x7FFFFFF0u);
  update();  // no host fault
}

// A copy slot's vertex is checked as the copy is written: a copy outside guest memory is left
// and said once, the rest of the mesh is written as without it.
TEST_F(LightBelts, ACopyOutsideGuestMemoryIsLeftAndTheRestWritten) {
  belt(0, 2, 1);
  put(Cam.addr(cam_record::kSceneCamera) + cam_record::kMatView + 48, {1, 2, 0, 1});  // the view moves the points
  auto run = [&] {
    put(point(0), {1, 0, 4, 1});
    put(point(1), {3, 1, 5, 1});
    put(part(1) + model_part::kPrevWorldPos, {2, 1, 6, 1});
    for (uint32_t e = 0; e < 6; ++e) {
      put(vertex(e), {0, 0, 0, 0});
      put(copy(e), {0, 0, 0, 0});
    }
    update();
    std::vector<V> all;
    for (uint32_t e = 0; e < 6; ++e) {
      all.push_back(got(vertex(e)));
      all.push_back(got(copy(e)));
    }
    return all;
  };
  const std::vector<V> whole = run();
  mem_write32(kSlotLists + 8 * 4 + 4, 0xFFFFFFF0u);  // the copy slot of the second side row's first point
  test::LogCapture log;
  std::vector<V> cut = run();
  EXPECT_EQ(cut[9], (V{0, 0, 0, 0}));
  cut[9] = whole[9];
  EXPECT_EQ(cut, whole);
  EXPECT_NE(whole[0], (V{0, 0, 0, 0}));
  run();
  EXPECT_EQ(log.count("a vertex copy at FFFFFFF0 lies outside guest memory"), 1);
}

// A damaged mesh whose copy slot names another reference's slot count (the quadword from it):
// the ribbon's write puts a vertex's x (5.0, 0x40A00000 as a count) there before that reference
// is reached. The write copies no more slots than the mesh's check took for (two a reference,
// as they were then), not the billion the word now says; an undamaged mesh writes the same
// number.
TEST_F(LightBelts, ACopyOverALaterSlotCountWritesNoMoreSlotsThanTheCheckTookFor) {
  for (const bool damaged : {false, true}) {
    SCOPED_TRACE(damaged ? "the copy lands on a slot count" : "undamaged");
    belt(0, 2, 1);
    put(part(1) + model_part::kPrevWorldPos, {5, 0, 1, 1});  // the trail's head: the centre row's first vertex
    // The centre row's second reference, its slot count on a quadword's first word.
    const GuestAddr later = kRefRecords + 0x808;
    mem_write32(kRefs + 4 * 3, later);
    mem_write32(later + belt_vertex::kSlots, kSlotLists + 8 * 3);
    mem_write32(later + belt_vertex::kSlotCount, 2);
    if (damaged) mem_write32(kSlotLists + 8 * 2 + 4, later + belt_vertex::kSlotCount);
    const uint64_t before = light_belt_slots_written();
    work_share_open();
    update();
    EXPECT_EQ(light_belt_slots_written() - before, 12u);
    EXPECT_EQ(got(vertex(2)), (V{5, 0, 1, 1}));
    if (damaged) {
      EXPECT_EQ(mem_read32(later + belt_vertex::kSlotCount), 0x40A00000u);
      EXPECT_EQ(got(copy(3)), got(vertex(3)));  // the later reference's own copy is still made
    }
    EXPECT_FALSE(work_share_spent());
  }
}

// The belt list keeps no count and a vertex's slot count is a signed word: a list or a slot
// list longer than 65,536 entries is walked to its end.
TEST_F(LightBelts, LongBeltListsAndSlotListsAreWalkedToTheirEnd) {
  constexpr GuestAddr kLongList = 0x00600000, kOther = 0x00441800, kOtherPoints = 0x00448000;
  constexpr uint32_t kEntries = 65537;
  belt(0, 3, 1);
  mem_write32(kOther + light_belt::kPointArray, kOtherPoints);
  mem_write16(kOther + light_belt::kPoints, 2);
  mem_write32(kOther + light_belt::kPartA, 2);
  for (uint32_t i = 0; i < kEntries - 1; ++i) mem_write32(kLongList + 4 * i, kOther);
  mem_write32(kLongList + 4 * (kEntries - 1), kRec);
  mem_write32(kLongList + 4 * kEntries, 0);
  mem_write32(kTable + bank_table::kLightBelts, kLongList);
  put(part(1) + model_part::kWorldPos, {1, 2, 3, 1});
  call_game_args(&ctx, tiLightBelt2Init, kBank);
  EXPECT_EQ(got(point(2)), (V{1, 2, 3, 1}));  // the last belt of the list was set up

  mem_write32(kTable + bank_table::kLightBelts, kList);
  constexpr GuestAddr kLongSlots = 0x00700000, kLastCopy = 0x00441C00;
  const GuestAddr centre = kRefRecords + 32 * 3;  // centre row, point 0
  mem_write32(centre + belt_vertex::kSlots, kLongSlots);
  mem_write32(centre + belt_vertex::kSlotCount, kEntries);
  mem_write32(kLongSlots, vertex(3));
  for (uint32_t j = 1; j < kEntries - 1; ++j) mem_write32(kLongSlots + 4 * j, copy(3));
  mem_write32(kLongSlots + 4 * (kEntries - 1), kLastCopy);
  put(part(1) + model_part::kPrevWorldPos, {0, 0, 1, 1});
  put(point(0), {2, 0, 1, 1});
  put(point(1), {4, 0, 1, 1});
  update();
  EXPECT_EQ(got(vertex(3)), (V{0, 0, 1, 1}));
  EXPECT_EQ(got(kLastCopy), (V{0, 0, 1, 1}));  // the copy into the list's last slot
}

// A list may name one belt over and over: each naming moves its points again. 33 namings of a
// belt of 65,535 points (2,162,655 point moves in all) move it 33 places and the small belt
// after them moves too; the set-up of the same list fills every trail. A small share ends the
// update where it runs out, the same place every time: the namings after it and the small belt
// are left as they were.
TEST_F(LightBelts, ABeltNamedOverAndOverMovesEachTimeWhileTheShareLasts) {
  constexpr GuestAddr kLongList = 0x00600000, kBig = 0x00441800, kBigPoints = 0x00800000;
  constexpr uint32_t kBigCount = 65535, kTimes = 33;
  belt(0, 3, 1);
  mem_write32(kBig + light_belt::kPointArray, kBigPoints);
  mem_write16(kBig + light_belt::kPoints, static_cast<uint16_t>(kBigCount));
  mem_write32(kBig + light_belt::kPartA, 2);
  long_list(kLongList, kBig, kTimes, kRec);
  put(part(2) + model_part::kWorldPos, {9, 9, 9, 9});
  put(part(1) + model_part::kWorldPos, {1, 1, 1, 1});
  call_game_args(&ctx, tiLightBelt2Init, kBank);
  EXPECT_EQ(got(kBigPoints + 16 * (kBigCount - 1)), (V{9, 9, 9, 9}));
  EXPECT_EQ(got(point(2)), (V{1, 1, 1, 1}));

  put(part(2) + model_part::kPrevWorldPos, {7, 7, 7, 7});
  put(part(1) + model_part::kPrevWorldPos, {3, 3, 3, 3});
  // The marker: one place on at each move.
  auto moves = [&] {
    uint32_t at = 0;
    while (at < kBigCount && got(kBigPoints + 16 * at) != (V{5, 5, 5, 5})) ++at;
    return at;
  };
  put(kBigPoints, {5, 5, 5, 5});
  update();
  EXPECT_EQ(moves(), kTimes);
  EXPECT_EQ(got(kBigPoints + 16 * (kTimes - 1)), (V{7, 7, 7, 7}));
  EXPECT_EQ(got(point(0)), (V{3, 3, 3, 3}));

  std::vector<uint32_t> cuts;
  for (int frame = 0; frame < 2; ++frame) {
    for (uint32_t i = 0; i <= kTimes; ++i) put(kBigPoints + 16 * i, {0, 0, 0, 0});
    put(kBigPoints, {5, 5, 5, 5});
    put(point(0), {0, 0, 0, 0});
    work_share_open(1'000'000);
    update();
    cuts.push_back(moves());
    EXPECT_EQ(got(point(0)), (V{0, 0, 0, 0}));
  }
  EXPECT_GT(cuts[0], 0u);
  EXPECT_LT(cuts[0], kTimes);
  EXPECT_EQ(cuts[1], cuts[0]);
}

// A span belt's set-up is charged for its handles, turned by the inverses of its two parts'
// matrices, beside its list word: a list naming one span belt 100,000 times takes more from the
// frame's share than the same list naming a belt whose part lies outside memory (left), and a
// share between the two ends the set-up before the list's end, the span belt after the namings
// keeping its handles as they were.
TEST_F(LightBelts, SpanSetUpsNamedAgainAndAgainTakeTheirCostFromTheShare) {
  constexpr GuestAddr kLongList = 0x00600000, kLast = 0x00441800;
  constexpr uint32_t kTimes = 100'000;
  constexpr int32_t kNoPart = 0x00100000;  // its record far past memory's end
  auto set_up = [&](int32_t part_a) {
    guest_memory_init();
    SetUp();
    belt(1, 3, part_a, 2);
    for (uint32_t f : {light_belt::kPartA, light_belt::kPartB, light_belt::kKind}) mem_write32(kLast + f, 1 + (f == light_belt::kPartB));
    mem_write16(kLast + light_belt::kPoints, 3);
    long_list(kLongList, kRec, kTimes, kLast);
    put(part(1) + model_part::kWorldPos, {1, 2, 3, 1});
    put(part(2) + model_part::kWorldPos, {5, 2, 3, 1});
  };
  uint64_t taken[2] = {};
  for (const int32_t part_a : {kNoPart, 1}) {
    set_up(part_a);
    work_share_open();
    call_game_args(&ctx, tiLightBelt2Init, kBank);
    taken[part_a == 1] = kWorkShareUnits - work_share_left();
    EXPECT_EQ(got(kLast + light_belt::kHandleA), (V{2, 0, 0, 0}));
  }
  EXPECT_GT(taken[1], taken[0]);
  set_up(1);
  work_share_open((taken[0] + taken[1]) / 2);
  call_game_args(&ctx, tiLightBelt2Init, kBank);
  EXPECT_TRUE(work_share_spent());
  work_share_reset_for_tests();
  EXPECT_EQ(got(kLast + light_belt::kHandleA), (V{0, 0, 0, 0}));
  EXPECT_EQ(got(kRec + light_belt::kHandleA), (V{2, 0, 0, 0}));
}

// A ribbon's write is charged for its points (their centre and side vertices), for its
// references (each checked and written) and for the slots they fill, each beside the others:
// three meshes that fill the same 600 slots, from 600 references of one slot, 6 of 100 slots, and
// 600 of one slot over 200 points in place of 2, cost the share more to write (their anchor
// switched on against off) the more references and the more points they have.
TEST_F(LightBelts, ARibbonsPointsReferencesAndSlotsEachTakeTheirCost) {
  constexpr GuestAddr kMeshRefs = 0x00500000, kMeshRecords = 0x00510000, kMeshSlots = 0x00520000;
  constexpr GuestAddr kMeshVertices = 0x00580000;
  struct Mesh {
    const char* what;
    uint32_t points, rows, slots;
  };
  const Mesh meshes[] = {{"600 references of one slot", 2, 300, 1},
                         {"6 references of 100 slots", 2, 3, 100},
                         {"600 references of one slot over 200 points", 200, 3, 1}};
  uint64_t cost[3] = {};
  for (uint32_t m = 0; m < 3; ++m) {
    const Mesh& mesh = meshes[m];
    SCOPED_TRACE(mesh.what);
    uint64_t taken[2] = {};
    for (const bool on : {false, true}) {
      guest_memory_init();
      SetUp();
      belt(0, mesh.points, 1);
      mem_write16(kRec + light_belt::kRows, static_cast<uint16_t>(mesh.rows));
      mem_write32(kRec + light_belt::kRefs, kMeshRefs);
      for (uint32_t e = 0; e < mesh.points * mesh.rows; ++e) {
        const GuestAddr x = kMeshRecords + 32 * e, slots = kMeshSlots + 4 * mesh.slots * e;
        mem_write32(kMeshRefs + 4 * e, x);
        mem_write32(x + belt_vertex::kSlots, slots);
        mem_write32(x + belt_vertex::kSlotCount, mesh.slots);
        for (uint32_t j = 0; j < mesh.slots; ++j) mem_write32(slots + 4 * j, kMeshVertices + 16 * e);
      }
      mem_write32(part(1) + model_part::kFlags, on ? 0 : model_part::kOffBit);
      const uint64_t before = light_belt_slots_written();
      work_share_open();
      update();
      taken[on] = kWorkShareUnits - work_share_left();
      EXPECT_EQ(light_belt_slots_written() - before, on ? 600u : 0u);
    }
    cost[m] = taken[true] - taken[false];
  }
  EXPECT_GT(cost[0], cost[1]) << "the references";
  EXPECT_GT(cost[2], cost[0]) << "the points";
}

// A list that names one belt over and over writes its mesh each time: 8 namings of a belt whose
// six references have 65,536 slots each (3,145,728 slots in all), then a small belt of its own,
// are all written. A small share ends the update where it runs out, the same place every time,
// whole meshes before it and none after it: the small belt is left.
TEST_F(LightBelts, AMeshNamedOverAndOverIsWrittenEachTimeWhileTheShareLasts) {
  constexpr GuestAddr kLongList = 0x00600000, kLongSlots = 0x00700000, kSmall = 0x00441800;
  constexpr GuestAddr kSmallPoints = 0x00448000, kSmallRefs = 0x00449000, kSmallRecords = 0x0044A000;
  constexpr uint32_t kSlots = 65536, kTimes = 8;
  belt(0, 2, 1);
  mem_write32(kLongSlots, vertex(0));
  for (uint32_t j = 1; j < kSlots; ++j) mem_write32(kLongSlots + 4 * j, copy(0));
  for (uint32_t e = 0; e < 6; ++e) {
    mem_write32(kRefRecords + 32 * e + belt_vertex::kSlots, kLongSlots);
    mem_write32(kRefRecords + 32 * e + belt_vertex::kSlotCount, kSlots);
  }
  // The small belt: two points on part 2, six references of one slot each.
  mem_write32(kSmall + light_belt::kPartA, 2);
  mem_write16(kSmall + light_belt::kPoints, 2);
  mem_write16(kSmall + light_belt::kRows, 3);
  mem_write32(kSmall + light_belt::kPointArray, kSmallPoints);
  mem_write32(kSmall + light_belt::kRefs, kSmallRefs);
  for (uint32_t e = 0; e < 6; ++e) {
    const GuestAddr x = kSmallRecords + 32 * e;
    mem_write32(kSmallRefs + 4 * e, x);
    mem_write32(x + belt_vertex::kSlots, kSmallRecords + 0x400 + 4 * e);
    mem_write32(x + belt_vertex::kSlotCount, 1);
    mem_write32(kSmallRecords + 0x400 + 4 * e, kSmallRecords + 0x800 + 16 * e);
  }
  long_list(kLongList, kRec, kTimes, kSmall);
  put(part(2) + model_part::kPrevWorldPos, {7, 7, 7, 7});
  const GuestAddr small_copy = kSmallRecords + 0x800 + 16 * 1;
  uint64_t before = light_belt_slots_written();
  update();
  EXPECT_EQ(light_belt_slots_written() - before, uint64_t{kTimes} * 6u * kSlots + 6u);
  EXPECT_EQ(got(kSmallPoints), (V{7, 7, 7, 7}));
  EXPECT_NE(got(small_copy), (V{0, 0, 0, 0}));

  std::vector<uint64_t> cuts;
  for (int frame = 0; frame < 2; ++frame) {
    for (uint32_t e = 0; e < 6; ++e) put(kSmallRecords + 0x800 + 16 * e, {0, 0, 0, 0});
    before = light_belt_slots_written();
    work_share_open(20'000'000);
    update();
    cuts.push_back(light_belt_slots_written() - before);
    EXPECT_EQ(got(small_copy), (V{0, 0, 0, 0}));
  }
  EXPECT_GT(cuts[0], 0u);
  EXPECT_LT(cuts[0], uint64_t{kTimes} * 6u * kSlots);
  EXPECT_EQ(cuts[0] % (6u * kSlots), 0u);  // whole meshes only
  EXPECT_EQ(cuts[1], cuts[0]);
}

}  // namespace
}  // namespace gm3::game
