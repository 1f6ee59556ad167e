/*
 * Runs the positioning functions on a small model laid out by hand in guest memory. The part
 * search, tree build and buffer copy are replaced by recording doubles, so a test reads results
 * from the root's matrix, the character record and the recorded calls. Each test fills a character
 * record, calls one entry point and often changes a field and calls again, so later steps build on
 * the state left by earlier ones. The last tests lay a table of 30,000 parts and limit the walk by
 * the work share; they open a whole share again once they have spent one.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "tests/support/hang_alarm.h"
#include "game/functions.h"
#include "game/model_hierarchy/matrix_steps.h"
#include "game/player_control/motion_info.h"
#include "tests/support/angle_tables.h"
#include "tests/support/frame_judges.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

using namespace player;
namespace mp = model_part;

constexpr GuestAddr kTable = 0x01960000;
constexpr GuestAddr kBankData = 0x01964000;
constexpr GuestAddr kParts = 0x01968000;
constexpr int16_t kBank = 7;
// The part records start 64 bytes into the table and are 896 bytes each, so the root is record 0
// and the pivot record 1.
constexpr GuestAddr kRoot = kParts + 64;
constexpr GuestAddr kPivot = kParts + 64 + 896;
constexpr GuestAddr kFloor = 0x01970000, kWall = 0x01970400;

// Gives each test bank 7 with a five-record model and no character in play; a test adds its own
// characters through character().
class Positioning : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    All_table_TBL.set(kBank, kBankData);
    mem_write32(kBankData + bank_table::kMotionInfo, kTable);
    // The same parts are reachable by two routes and both must be set: the reset and the buffer
    // copy go through the bank data, the two positioning calls through pModelPartsHeader.
    mem_write32(kBankData + bank_table::kModelParts, kParts);
    pModelPartsHeader.set(kBank, kParts);
    test::fill_exact_sincos_table();
    // The levels run 0, 1, 2, 1, -1, which gives the rotation walk parts to skip, parts to turn
    // and an end.
    mem_write16(kRoot + mp::kLevel, 0);
    mem_write16(kPivot + mp::kLevel, 1);
    mem_write16(kPivot + 896 + mp::kLevel, 2);
    mem_write16(kPivot + 2 * 896 + mp::kLevel, 1);
    mem_write16(kPivot + 3 * 896 + mp::kLevel, 0xFFFF);
    // The double reads pivot_ at call time, so a test can take the pivot away after SetUp. The key
    // is kept in extra as a whole 64-bit value.
    doubles_.stub("asFindModelParts", [this](Ctx* c, test::RecordedCall& call) {
      call.extra.push_back(c->r64(kA1));
      c->set_v0(pivot_ ? kPivot : 0);
    });
    doubles_.stub("BuildMatrixTree");
    doubles_.stub("asCopyDoubleBufferL2W");
    // Marks all slots free, so that only records made by character() can be picked.
    for (uint32_t n = 0; n < character::kCount; ++n) mem_write8(character::record(n) + chr::kSlotNo, 0xFF);
  }
  // Fills what the checks ask for: a slot number other than -1, a bank and a motion table. The
  // current motion is left to the tests that need one.
  GuestAddr character(uint32_t n, uint32_t flags) {
    const GuestAddr r = character::record(n);
    mem_write8(r + chr::kSlotNo, static_cast<uint8_t>(n));
    mem_write16(r + chr::kShapeBank, static_cast<uint16_t>(kBank));
    mem_write32(r + chr::kCharFlags, flags);
    mem_write32(r + chr::kMotionInfo, kTable);
    return r;
  }
  static mh::Vec vec(GuestAddr a) { return mh::load_vec(a); }
  // A table of `parts` level-1 parts from `first`, their local matrices the unit one, and its
  // ending part.
  static void lay_level_one_parts(GuestAddr first, uint32_t parts) {
    for (uint32_t n = 0; n < parts; ++n) {
      const GuestAddr p = first + model_parts::kRecordBytes * n;
      mem_write16(p + mp::kLevel, 1);
      mh::store_unit_matrix(p + mp::kLocalMatrix);
    }
    // The walk stops at a negative level; 0xFFFF reads as -1 in the record just after the last
    // part.
    mem_write16(first + model_parts::kRecordBytes * parts + mp::kLevel, 0xFFFF);
  }

  test::GameDoubles doubles_;
  bool pivot_ = true;
};

void expect_near(const mh::Vec& v, float x, float y, float z, float w) {
  EXPECT_NEAR(v.x, x, 1e-3f);
  EXPECT_NEAR(v.y, y, 1e-3f);
  EXPECT_NEAR(v.z, z, 1e-3f);
  EXPECT_NEAR(v.w, w, 1e-6f);
}

// The expected lists are in record order, since the loop walks the slots upwards.
TEST_F(Positioning, SelectsRecordsByThePlayerControlledBit) {
  doubles_.stub("as1CharacterPositioning");
  character(1, chr::kInPlay | chr::kPlayerControlled);
  character(2, chr::kInPlay);
  character(3, chr::kPlayerControlled);  // not active
  // Records 4 and 5 have flags that would pass, so the free slot number alone must keep them out.
  mem_write32(character::record(4) + chr::kCharFlags, chr::kInPlay | chr::kPlayerControlled);  // free slot
  mem_write32(character::record(5) + chr::kCharFlags, chr::kInPlay);                          // free slot
  struct Case { uint32_t a1, a2; std::vector<uint32_t> positioned; };
  for (const Case& c : {Case{0, 1, {1}}, Case{1, 0, {2}}, Case{1, 1, {1, 2}}, Case{0, 0, {}}}) {
    doubles_.clear_calls();
    call_game_args(&ctx, asCharacterPositioning, character::kBase, c.a1, c.a2);
    std::vector<uint32_t> got;
    for (const auto& call : doubles_.calls_of("as1CharacterPositioning")) got.push_back(call.a[0]);
    std::vector<uint32_t> want;
    for (uint32_t n : c.positioned) want.push_back(character::record(n));
    EXPECT_EQ(got, want) << c.a1 << c.a2;
  }
}

// Follows one model through a quarter turn, a turn cancelled by the reference yaw and a wrapped
// difference.
TEST_F(Positioning, ModelTurnsAboutThePivotWhichLandsOnThePosition) {
  const GuestAddr r = character(0, chr::kInPlay | chr::kDrawn);
  mh::store_vec(kPivot + mp::kLocalMatrix + 48, {0.0f, 90.0f, 10.0f, 1.0f});
  mh::store_vec(r + chr::kPos, {100.0f, 0.0f, 0.0f, 1.0f});
  // 16384 of 65536 units is a quarter turn.
  mem_write32(r + chr::kFacing, 16384);
  call_game_args(&ctx, as1CharacterPositioning, r);
  EXPECT_EQ(doubles_.calls_of("asFindModelParts").at(0).extra.at(0), 0x74DDA77D0CBCF0C2ull);
  const mh::Vec t = vec(kRoot + mp::kLocalMatrix + 48);
  expect_near(t, 110.0f, -90.0f, 0.0f, 1.0f);
  // The pivot's origin in the world: its local translation through the root's matrix.
  const mh::Vec origin = mh::transform(vec(kPivot + mp::kLocalMatrix + 48), kRoot + mp::kLocalMatrix);
  expect_near(origin, 100.0f, 0.0f, 0.0f, 1.0f);
  EXPECT_EQ(mem_read8(kRoot + mp::kBuildFlags) & 1, 1);
  ASSERT_EQ(doubles_.calls_of("BuildMatrixTree").size(), 1u);
  EXPECT_EQ(doubles_.calls_of("BuildMatrixTree")[0].a[0], static_cast<uint32_t>(kBank));
  EXPECT_EQ(doubles_.calls_of("BuildMatrixTree")[0].a[1], 2u);
  EXPECT_EQ(doubles_.calls_of("asCopyDoubleBufferL2W").at(0).a[0], kParts);

  // The root's yaw reference turns the model back: rotY - rootYaw = 0 leaves no turn.
  mem_write32(r + chr::kRootYaw, 16384);
  call_game_args(&ctx, as1CharacterPositioning, r);
  // With no turn the root is the position less the pivot's offset: (100, 0, 0) - (0, 90, 10) =
  // (100, -90, -10).
  expect_near(vec(kRoot + mp::kLocalMatrix + 48), 100.0f, -90.0f, -10.0f, 1.0f);

  // The difference wraps as a 32-bit word: 0x80000000 - 1 is 0x7FFFFFFF, a turn of -1/65536.
  mem_write32(r + chr::kFacing, 0x80000000u);
  mem_write32(r + chr::kRootYaw, 1);
  call_game_args(&ctx, as1CharacterPositioning, r);
  const mh::Vec turned = vec(kRoot + mp::kLocalMatrix + 48);
  // A turn of one unit moves the 10-unit offset by about 10 * 6.283 / 65536 = 0.001, hence the
  // wider tolerance.
  EXPECT_NEAR(turned.x, 100.0f, 0.01f);
  EXPECT_NEAR(turned.z, -10.0f, 0.01f);
}

TEST_F(Positioning, WithoutAPivotTheRootTakesThePositionAndTheRebuildFlags) {
  pivot_ = false;
  // Bit 25 asks for the alternate rebuild; the checks below expect bank -7 once and the bit gone
  // afterwards.
  const GuestAddr r = character(0, chr::kInPlay | chr::kDrawn | (1u << 25));
  mh::store_vec(r + chr::kPos, {5.0f, 6.0f, 7.0f, 1.0f});
  mem_write32(r + chr::kFacing, 0);
  call_game_args(&ctx, as1CharacterPositioning, r);
  expect_near(vec(kRoot + mp::kLocalMatrix + 48), 5.0f, 6.0f, 7.0f, 1.0f);
  expect_near(vec(kRoot + mp::kLocalMatrix), 1.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(doubles_.calls_of("BuildMatrixTree").at(0).a[0], static_cast<uint32_t>(-kBank));
  EXPECT_EQ(mem_read32(r + chr::kCharFlags) & (1u << 25), 0u);

  struct Case { uint32_t flags, prev_flags; bool copied; };
  // The copy needs the drawn bit in the current flags and bit 30 clear in the previous ones. The
  // first row meets both, and each of the others breaks one.
  for (const Case& c : {Case{chr::kInPlay | chr::kDrawn, 0, true}, Case{chr::kInPlay, 0, false},
                        Case{chr::kInPlay | chr::kDrawn, 1u << 30, false}}) {
    doubles_.clear_calls();
    mem_write32(r + chr::kCharFlags, c.flags);
    mem_write32(r + chr::kPrevCharFlags, c.prev_flags);
    call_game_args(&ctx, as1CharacterPositioning, r);
    EXPECT_EQ(doubles_.calls_of("BuildMatrixTree").at(0).a[0], static_cast<uint32_t>(kBank));
    EXPECT_EQ(doubles_.calls_of("asCopyDoubleBufferL2W").size(), c.copied ? 1u : 0u) << c.flags << " " << c.prev_flags;
  }
  pModelPartsHeader.set(kBank, 0);
  doubles_.clear_calls();
  call_game_args(&ctx, as1CharacterPositioning, r);
  // With no part table the function returns before the part search, so not even that double is
  // called.
  EXPECT_TRUE(doubles_.calls().empty());
}

// Each row goes through the delta call, so the veto and its effect on the root are checked
// together. In the second row the plain wall hides the stairway floor, in the fourth a stairway
// wall counts for nothing without a floor, and in the fifth class 2 is refused whatever it
// touches.
TEST_F(Positioning, StairwayRefusesTheDeltaAndPutsThePlayerBack) {
  struct Case { int8_t cls; bool wall, wall_stair, floor, floor_stair; bool stair; };
  const Case cases[] = {
      {1, true, true, true, false, true},   {3, true, false, true, true, false},
      {1, false, false, true, true, true},  {3, true, true, false, false, false},
      {2, true, true, true, true, false},   {1, false, false, false, false, false},
  };
  const GuestAddr r = character(0, chr::kInPlay | chr::kPlayerControlled);
  // Motion 2 makes the check read entry 2 of the motion table, the one whose kSubKind each case
  // rewrites.
  mem_write16(r + chr::kCurrentMotion, 2);
  const GuestAddr delta = 0x01971000;
  // The w of 9 must not reach the root, whose w is expected to stay 1.
  mh::store_vec(delta, {1.0f, 2.0f, 3.0f, 9.0f});
  for (const Case& c : cases) {
    doubles_.clear_calls();
    mem_write8(kTable + 2 * mi::kBytes + mi::kSubKind, static_cast<uint8_t>(c.cls));
    // The plain wall has the neighbouring bit set, so a test for any nonzero attribute would fail
    // here.
    mem_write32(kWall + 404, c.wall_stair ? 0x00100000u : 0x00200000u);
    mem_write32(kFloor + 404, c.floor_stair ? 0x00100000u : 0u);
    mem_write32(r + chr::kWallContact, c.wall ? kWall : 0);
    mem_write32(r + chr::kFloorContact, c.floor ? kFloor : 0);
    mh::store_vec(r + chr::kPos, {50.0f, 0.0f, 0.0f, 1.0f});
    mh::store_vec(r + chr::kPrevPos, {40.0f, 0.0f, 0.0f, 1.0f});
    // The root starts at zero in each case, so it ends at (1, 2, 3) exactly when the delta was let
    // through.
    mh::store_vec(kRoot + mp::kLocalMatrix + 48, {0.0f, 0.0f, 0.0f, 1.0f});
    call_game_args(&ctx, asCharacterPositioningOnlyDeltaPos, kBank, delta);
    EXPECT_EQ(vec(r + chr::kPos).x, c.stair ? 40.0f : 50.0f) << int(c.cls) << c.wall << c.wall_stair << c.floor << c.floor_stair;
    expect_near(vec(kRoot + mp::kLocalMatrix + 48), c.stair ? 0.0f : 1.0f, c.stair ? 0.0f : 2.0f, c.stair ? 0.0f : 3.0f, 1.0f);
    EXPECT_EQ(doubles_.calls_of("BuildMatrixTree").size(), c.stair ? 0u : 1u);
  }
}

// Runs the reset three times on one record: with a flag word of 1, with 0, and with no behaviour
// found.
TEST_F(Positioning, NewMainMotionRebasesYawAndTurnsTheMarkedParts) {
  const GuestAddr r = character(0, chr::kInPlay);
  mem_write16(r + chr::kCurrentMotion, 3);
  mem_write64(kTable + 3 * mi::kBytes + mi::kBehavior, 0xBEEF);
  doubles_.stub("asFindBehaviorByCharacter", 0x00A00000);
  mh::store_vec(kPivot + mp::kRefPoint, {0.0f, 0.0f, 1.0f, 1.0f});
  // Captured by reference, so the later assignment changes what the same double writes.
  uint32_t flag_word = 0x00000001;
  doubles_.stub("ExecuteAnimation", [&flag_word](Ctx* c, test::RecordedCall& call) {
    const GuestAddr m = c->a2();
    call.extra = {c->a1(), c->a3(), c->r32(kT0), c->r32(kT1), c->r32(kT2)};
    // A start pose turned by a quarter: rows (0,0,-1) (0,1,0) (1,0,0), translated by (4,5,6).
    mh::store_vec(m, {0.0f, 0.0f, -1.0f, 0.0f});
    mh::store_vec(m + 16, {0.0f, 1.0f, 0.0f, 0.0f});
    mh::store_vec(m + 32, {1.0f, 0.0f, 0.0f, 0.0f});
    mh::store_vec(m + 48, {4.0f, 5.0f, 6.0f, 0.0f});
    // Must follow the row store above, which puts 0 into this same element: m + 60 is the w of row
    // 3.
    mem_write32(m + 60, flag_word);
  });
  doubles_.stub("asRadianByO", [](Ctx* c, test::RecordedCall& call) {
    // Records the second float of the vector passed in; a value of 1.0 shows that row 1 was handed
    // over.
    call.extra = {mem_read32(c->a0() + 4)};
    // -pi/2 comes out as +16384 because the conversion negates it.
    c->set_f(0, -1.5707964f);
  });
  // A marked part (level 1) with an identity local matrix.
  const GuestAddr marked = kPivot, unmarked = kPivot + 896;
  for (GuestAddr p : {marked, unmarked}) mh::store_unit_matrix(p + mp::kLocalMatrix);
  // A nonzero old yaw shows that the parts turn by the difference, 16384 - 100 = 16284, and not by
  // the new yaw.
  mem_write32(r + chr::kRootYaw, 100);
  call_game_args(&ctx, asResetCharacterPosition, r);

  const auto ea = doubles_.calls_of("ExecuteAnimation").at(0);
  EXPECT_EQ(ea.a[0], 0x00A00000u);
  EXPECT_EQ(ea.extra, (std::vector<uint64_t>{kBankData, 0, 0, 1, 0}));
  EXPECT_EQ(doubles_.calls_of("asRadianByO").at(0).extra.at(0), float_bits(1.0f));
  EXPECT_EQ(doubles_.calls_of("asRadianByO").at(0).a[1], 1u);
  EXPECT_EQ(static_cast<int32_t>(mem_read32(r + chr::kRootYaw)), 16384);
  // rootPos = the pivot's reference point through the pose, w forced to 1.0 by the flag word.
  expect_near(vec(r + chr::kRootPos), 5.0f, 5.0f, 6.0f, 1.0f);
  // The marked part turned by 16384 - 100; the others stay.
  mh::Vec row0 = vec(marked + mp::kLocalMatrix);
  // 16284 units are about 1.561 radians, so the cosine is near 0.0096, which the tolerance tells
  // from the 0 of a full quarter turn. Absolute values are compared, so the direction of the turn
  // is not checked here.
  const float a = static_cast<float>(16284) * 6.2831855f / 65536.0f;
  EXPECT_NEAR(std::fabs(row0.x), std::fabs(std::cos(a)), 1e-3f);
  EXPECT_NEAR(std::fabs(row0.z), std::fabs(std::sin(a)), 1e-3f);
  EXPECT_EQ(mem_read8(marked + mp::kBuildFlags) & 1, 1);
  expect_near(vec(unmarked + mp::kLocalMatrix), 1.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(mem_read8(unmarked + mp::kBuildFlags) & 1, 0);

  // A flag word of 0: yaw and rootPos x, y, z stay; w is 1.0 anyway.
  flag_word = 0;
  // The stored w is 0, so the 1.0 expected afterwards can only come from the reset's last write.
  mh::store_vec(r + chr::kRootPos, {7.0f, 8.0f, 9.0f, 0.0f});
  call_game_args(&ctx, asResetCharacterPosition, r);
  EXPECT_EQ(static_cast<int32_t>(mem_read32(r + chr::kRootYaw)), 16384);
  expect_near(vec(r + chr::kRootPos), 7.0f, 8.0f, 9.0f, 1.0f);

  // No behaviour: only w.
  doubles_.stub("asFindBehaviorByCharacter", 0);
  doubles_.clear_calls();
  // Clears w again, since the call before has set it to 1.0.
  mem_write32(r + chr::kRootPos + 12, 0);
  call_game_args(&ctx, asResetCharacterPosition, r);
  EXPECT_TRUE(doubles_.calls_of("ExecuteAnimation").empty());
  EXPECT_EQ(mem_read_f32(r + chr::kRootPos + 12), 1.0f);
}

TEST_F(Positioning, RotationOfNoModelDoesNothingAndAWildWalkStops) {
  // A null first part returns before a matrix is built; the test asks only that the call comes
  // back.
  call_game_args(&ctx, asResetCharacterRotation, 0, 0, 16384);
  // A walk that never meets a negative level ends at the end of guest memory.
  const GuestAddr first = 0x01FFF000;
  mem_write16(first, 1);
  mh::store_unit_matrix(first + mp::kLocalMatrix);
  call_game_args(&ctx, asResetCharacterRotation, 0, first, 16384);
  // The first part was turned before the walk stopped, and that turn stays.
  EXPECT_NEAR(mem_read_f32(first + mp::kLocalMatrix), 0.0f, 1e-6f);
}

// The rotation reset takes each part from the frame's share: a table of 30,000 level-1 parts
// ends inside a small share, the parts past the cut left as they are; with a share whole, every
// part turns.
TEST_F(Positioning, ARotationResetOfThousandsOfPartsEndsInsideTheShare) {
  // 30,000 records of 896 bytes end at 0x01BA2800, below 0x02000000 but across the fixture's own
  // tables. That does no harm here, because the reset is handed the first part directly and reads
  // none of them.
  constexpr GuestAddr kFirst = 0x00200000;
  constexpr uint32_t kParts = 30000;
  auto lay = [&] { lay_level_one_parts(kFirst, kParts); };
  lay();
  const GuestAddr last = kFirst + model_parts::kRecordBytes * (kParts - 1);
  {
    test::HangAlarm alarm(std::chrono::seconds(60), "asResetCharacterRotation over 30,000 parts");
    // At 50 units for a level-1 part, 100,000 units pay for at most 2,000 of the 30,000 parts.
    work_share_open(100'000);
    call_game_args(&ctx, asResetCharacterRotation, 0, kFirst, 16384);
  }
  EXPECT_TRUE(work_share_spent());
  EXPECT_NEAR(mem_read_f32(kFirst + mp::kLocalMatrix), 0.0f, 1e-6f);  // turned a quarter
  // The exact comparison holds because an untouched unit matrix still has its original 1.0.
  EXPECT_EQ(mem_read_f32(last + mp::kLocalMatrix), 1.0f);              // past the cut
  work_share_open();
  // The parts before the cut are already turned and a reset adds to what is there, so the table is
  // laid afresh.
  lay();
  call_game_args(&ctx, asResetCharacterRotation, 0, kFirst, 16384);
  // The whole table costs 30,000 * 50 = 1,500,000 units, which a whole share must cover with
  // something left.
  EXPECT_FALSE(work_share_spent());
  EXPECT_NEAR(mem_read_f32(last + mp::kLocalMatrix), 0.0f, 1e-6f);
}

// A frame of rotation resets over one table of 30,000 level-1 parts (characters that all name
// it), until the share is spent: each part and each turn take their cost as they go, the resets
// after the share's end turn nothing, and the judges of the measuring build find no work the
// takes do not pay for.
class HostileSweepPositioning : public Positioning {};

TEST_F(HostileSweepPositioning, RotationResetsOfOneHugeTableEndWithinTheShare) {
  GM3_SKIP_UNLESS_MEASURING_BUILD();
  constexpr GuestAddr kFirst = 0x00200000;
  constexpr uint32_t kParts = 30000, kResets = 1000;
  lay_level_one_parts(kFirst, kParts);
  work_share_open();
  {
    test::FrameJudged judged;
    // 1,000 resets would cost 1,500,000,000 units if all were paid in full; the share is expected
    // to run out before that.
    for (uint32_t r = 0; r < kResets; ++r) call_game_args(&ctx, asResetCharacterRotation, 0, kFirst, 4);
    EXPECT_EQ(judged.finding(), "");
  }
  EXPECT_TRUE(work_share_spent());
  // Opens a whole share again, so that what runs next does not start with a spent one.
  work_share_open();
}

}  // namespace
}  // namespace gm3::game
