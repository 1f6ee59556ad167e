/*
 * Runs the arrow script commands against emulated game memory and checks the return value, the
 * arrow's position and the part matrices they leave. The fixture gives the calling bank, a parent
 * model and an arrow model their own part tables, and replaces the rotation builder with a double,
 * so matrix results depend on values the test picks. Each test writes variables, events and part
 * records, runs a command by its script arguments, then reads the same memory back. Several tests
 * run a command repeatedly, because its result depends on the flags, directions or positions left
 * by the call before.
 */
#include <gtest/gtest.h>

#include <bit>
#include <string>
#include <vector>

#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/monster_commands/monster_commands.h"
#include "game/scene_commands/xcmd_test_support.h"
#include "game/triggers/character.h"
#include "tests/support/guest_vectors.h"

namespace gm3::game {
namespace {

using test::put_vec;
std::vector<float> vec(GuestAddr at, int n = 4) { return test::read_vec(at, n); }

// The directions sit at +16 and +32, one 16-byte vector each, so the flags at +0 and +4 are
// followed by a gap.
constexpr GuestAddr kState = 0x00198800;  // flag0, flag1, lastTargDir0, lastTargDir1
constexpr GuestAddr kOwnParts = 0x00500000, kParentParts = 0x00540000, kArrowParts = 0x00580000;
constexpr int32_t kParentBank = 41, kArrowBank = 42;
constexpr GuestAddr kPathTurn = 0x0193A920;

void put_matrix(GuestAddr at, const std::vector<float>& m) {
  for (uint32_t i = 0; i < 16; ++i) mem_write_f32(at + 4 * i, m[i]);
}
std::vector<float> matrix(GuestAddr at) { return vec(at, 16); }
// The entries differ so that multiplication order shows: with diag(1, 2, 3, 1) on the right the
// second row becomes 4, 10, 18, on the left 8, 10, 12.
const std::vector<float> kM = {1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 1};

class ArrowCommandTest : public test::XcmdTest {
 protected:
  void SetUp() override {
    XcmdTest::SetUp();
    set_up_bank_state();
    install_guest_tables({{kState, 4, 0, "flag0"},
                          {kState + 4, 4, 0, "flag1"},
                          {kState + 16, 16, 0, "lastTargDir0"},
                          {kState + 32, 16, 0, "lastTargDir1"}});
    pModelPartsHeader.set(kBank, kOwnParts);
    mem_write16(kOwnParts + model_parts::kPartCount, 8);
    // The hit-record test writes its hit-data pointer into the bank table placed at this address.
    All_table_TBL.set(kBank, 0x00600000);
    pModelPartsHeader.set(kParentBank, kParentParts);
    pModelPartsHeader.set(kArrowBank, kArrowParts);
    // The three arrows share one bank, so the same part record serves whichever of them a command
    // names.
    for (uint32_t a : {11u, 12u, 13u}) mem_write16(character::record(a) + character::kShapeBank, kArrowBank);
    mem_write16(character::record(5) + character::kShapeBank, kParentBank);
    // The rotation builder stands in: it records its axis and angle and writes `turn`.
    doubles.stub("asMakeRotMatrixByQuartanion", [this](Ctx* c, test::RecordedCall& r) {
      // The axis is kept as raw float bits in extra[0] to extra[2], which is why tests convert it
      // with bits_float; extra[3] is the angle.
      r.extra = {mem_read32(c->a1()), mem_read32(c->a1() + 4), mem_read32(c->a1() + 8), c->a2()};
      put_matrix(c->a0(), turn);
    });
  }
  void TearDown() override {
    install_guest_tables({});
    XcmdTest::TearDown();
  }
  static GuestAddr part(GuestAddr table, uint32_t n) { return model_parts::record(table, n); }
  static std::vector<float> pos(uint32_t chr) { return vec(character::record(chr) + character::kPos); }
  // Read when the double is called, so a test can change it between commands; the identity leaves
  // a part's matrix as it was.
  std::vector<float> turn = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
};

TEST_F(ArrowCommandTest, RotMaxIdGoesToTheGlobalVariableByItsLowBits) {
  // 65576 is 65536 + 40, so its low 16 bits select variable 40.
  EXPECT_EQ(command(ssXcmd_SetArwRotMaxID, {"5", "65576"}), 1u);
  EXPECT_EQ(GlobalVariable.get(40), 5);
  EXPECT_EQ(command(ssXcmd_SetArwRotMaxID, {"-7", "40"}), 1u);
  EXPECT_EQ(GlobalVariable.get(40), -7);
}

TEST_F(ArrowCommandTest, StartPositionHeldWhileTheHoldVariableIsUp) {
  GlobalVariable.set(21, 11);  // the arrow character
  put_vec(part(kOwnParts, 3) + model_part::kWorldPos, 5.0f, 6.0f, 7.0f, 1.0f);
  put_vec(part(kOwnParts, 3) + 384, 0.0f, 0.0f, 1.0f, 0.0f);
  // A marker value: it must survive the call made with the hold variable at 0, which ends before
  // the arrow is touched.
  mem_write32(character::record(11) + character::kFacing, 77);
  std::vector<uint32_t> asked;
  doubles.stub("ssRadianByO", [&](Ctx* c, test::RecordedCall&) {
    // Keeping the address shows that the command passes the part's own direction row, once per
    // held call.
    asked.push_back(c->a0());
    c->set_v0_64(std::bit_cast<uint64_t>(0.0));
  });
  GlobalVariable.set(22, 0);
  EXPECT_EQ(command(ssXcmd_ArrowSetStartPos, {"21", "3", "22"}), 1u);
  EXPECT_EQ(pos(11), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_EQ(mem_read32(character::record(11) + character::kFacing), 77u);
  GlobalVariable.set(22, 1);
  for (int frame = 0; frame < 2; ++frame) {
    EXPECT_EQ(command(ssXcmd_ArrowSetStartPos, {"21", "3", "22"}), 0u);
    EXPECT_EQ(pos(11), (std::vector<float>{5, 6, 7, 1}));
    EXPECT_EQ(mem_read32(character::record(11) + character::kFacing), 65536u);  // angle 0
  }
  EXPECT_EQ(asked, (std::vector<uint32_t>{part(kOwnParts, 3) + 384, part(kOwnParts, 3) + 384}));
  // A stray arrow character: nothing, and the command ends.
  GlobalVariable.set(21, 35);
  // The hold variable is still 1 here, so the result 1 comes from the failed character lookup and
  // not from the hold check.
  EXPECT_EQ(command(ssXcmd_ArrowSetStartPos, {"21", "3", "22"}), 1u);
}

TEST_F(ArrowCommandTest, ChildFollowsTheParentPartAndTurnsWithIt) {
  local(1, 5);  // parent character
  local(2, 3);  // its part
  const GuestAddr parent = part(kParentParts, 3), turned = part(kArrowParts, 2);
  put_vec(parent + model_part::kWorldPos, 1.0f, 2.0f, 3.0f, 1.0f);
  // Length 2 and w 0.5: normalising must give (1, 0, 0) and leave w alone.
  put_vec(parent + 384, 2.0f, 0.0f, 0.0f, 0.5f);
  put_matrix(turned + model_part::kLocalMatrix, kM);
  set_event(9, true, 0);
  const std::vector<std::string> args = {"1", "2", "11", "9", "2"};

  // First call: the direction recorded, nothing turned.
  EXPECT_EQ(command(ssXcmd_ArrowSetChild, args), 0u);
  EXPECT_EQ(mem_read32(kState), 1u);
  EXPECT_EQ(vec(kState + 16), (std::vector<float>{1, 0, 0, 0.5f}));
  EXPECT_EQ(matrix(turned + model_part::kLocalMatrix), kM);
  EXPECT_EQ(pos(11), (std::vector<float>{1, 2, 3, 1}));
  EXPECT_TRUE(doubles.calls_of("asMakeRotMatrixByQuartanion").empty());

  // The parent did not turn: angle 0.
  EXPECT_EQ(command(ssXcmd_ArrowSetChild, args), 0u);
  auto q = doubles.calls_of("asMakeRotMatrixByQuartanion");
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].extra[3], 0u);
  EXPECT_EQ(matrix(turned + model_part::kLocalMatrix), kM);

  // A quarter turn from +x to +z: axis c x l = (0, 1, 0), and the part's matrix times R.
  put_vec(parent + 384, 0.0f, 0.0f, 3.0f, 0.5f);
  // Not a true rotation: doubling makes the product visible. The last row turning from 10, 11, 12
  // into 20, 22, 24 also proves that the part's matrix is the left factor.
  turn = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  doubles.clear_calls();
  EXPECT_EQ(command(ssXcmd_ArrowSetChild, args), 0u);
  q = doubles.calls_of("asMakeRotMatrixByQuartanion");
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(bits_float(static_cast<uint32_t>(q[0].extra[1])), 1.0f);
  EXPECT_EQ(bits_float(static_cast<uint32_t>(q[0].extra[0])), 0.0f);
  // A quarter turn is 0x4000, so a full circle is 0x10000 angle units.
  EXPECT_EQ(q[0].extra[3], 0x4000u);
  EXPECT_EQ(matrix(turned + model_part::kLocalMatrix),
            (std::vector<float>{2, 4, 6, 0, 8, 10, 12, 0, 14, 16, 18, 0, 20, 22, 24, 1}));
  EXPECT_EQ(vec(kState + 16), (std::vector<float>{0, 0, 1, 0.5f}));

  // The event clear: placed once more, then the attachment ends.
  put_vec(parent + model_part::kWorldPos, 4.0f, 5.0f, 6.0f, 1.0f);
  set_event(9, false, 0);
  // The position is copied before the event is checked, so even the ending call moves the arrow.
  // Clearing the flag makes a later call record a fresh direction instead of turning from the old
  // one.
  EXPECT_EQ(command(ssXcmd_ArrowSetChild, args), 1u);
  EXPECT_EQ(pos(11), (std::vector<float>{4, 5, 6, 1}));
  EXPECT_EQ(mem_read32(kState), 0u);

  // Character 12 keeps its own slot; 13 has none and is only placed.
  set_event(9, true, 0);
  EXPECT_EQ(command(ssXcmd_ArrowSetChild, {"1", "2", "12", "9", "2"}), 0u);
  EXPECT_EQ(mem_read32(kState + 4), 1u);
  EXPECT_EQ(mem_read32(kState), 0u);
  doubles.clear_calls();
  EXPECT_EQ(command(ssXcmd_ArrowSetChild, {"1", "2", "13", "9", "2"}), 0u);
  EXPECT_EQ(pos(13), (std::vector<float>{4, 5, 6, 1}));
  set_event(9, false, 0);
  EXPECT_EQ(command(ssXcmd_ArrowSetChild, {"1", "2", "13", "9", "2"}), 1u);
  EXPECT_TRUE(doubles.calls_of("asMakeRotMatrixByQuartanion").empty());
  // Ending the command for 13 clears no flag, so the attachment of 12 is still held.
  EXPECT_EQ(mem_read32(kState + 4), 1u);
}

TEST_F(ArrowCommandTest, PathSteersAtMostFourHundredUnitsAndAdvances) {
  constexpr uint32_t kTarget = 3;
  GlobalVariable.set(30, kTarget);
  const GuestAddr p = part(kArrowParts, 1);
  put_matrix(p + model_part::kLocalMatrix, kM);
  // The row is negated to get the flight direction, hence -1 for an arrow flying along +z.
  put_vec(p + 384, 0.0f, 0.0f, -1.0f, 1.0f);  // flies along +z
  put_matrix(kPathTurn, {1, 0, 0, 0, 0, 2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1});
  put_vec(character::record(11) + character::kPos, 10.0f, 0.0f, 0.0f, 1.0f);
  put_vec(character::record(kTarget) + 400, 10.0f, 0.0f, 100.0f, 1.0f);  // straight ahead
  std::vector<float> cosines;
  uint32_t angle = 0;
  doubles.stub("ahAcos", [&](Ctx* c, test::RecordedCall&) {
    // The cosine is recorded but the returned angle is chosen by the test, so the limit can be
    // tried without placing the target to match.
    cosines.push_back(c->f(12));
    c->set_v0(angle);
  });
  EXPECT_EQ(command(ssXcmd_SetArrowPath, {"11", "30", "1"}), 1u);
  EXPECT_EQ(cosines, std::vector<float>{1.0f});
  EXPECT_EQ(pos(11), (std::vector<float>{10, 0, 60, 1}));
  EXPECT_EQ(matrix(p + model_part::kLocalMatrix),  // M x (R x L) with R the identity
            (std::vector<float>{1, 4, 9, 0, 4, 10, 18, 0, 7, 16, 27, 0, 10, 22, 36, 1}));

  // Far off to the side: the angle 401 is held at 400, and the flight turns by R.
  for (uint32_t asked : {401u, 400u, 399u}) {
    angle = asked;
    turn = {0, 0, -1, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 0, 1};
    // Only the position needs resetting: the command does not write the direction row, so each
    // pass starts along +z again.
    put_vec(character::record(11) + character::kPos, 0.0f, 0.0f, 0.0f, 1.0f);
    doubles.clear_calls();
    EXPECT_EQ(command(ssXcmd_SetArrowPath, {"11", "30", "1"}), 1u);
    const auto q = doubles.calls_of("asMakeRotMatrixByQuartanion");
    ASSERT_EQ(q.size(), 1u);
    EXPECT_EQ(q[0].extra[3], asked > 400 ? 400u : asked);
    // The step uses the turned direction: 60 x (1, 0, 0) from the origin.
    EXPECT_EQ(pos(11), (std::vector<float>{60, 0, 0, 1}));  // d (0, 0, 1, 1) x R = (1, 0, 0, 1)
  }

  // Path 2: no steering, position - 60 x the part's direction.
  put_vec(character::record(11) + character::kPos, 1.0f, 2.0f, 3.0f, 1.0f);
  put_vec(p + 384, 0.5f, 0.0f, 0.0f, 0.25f);
  put_matrix(p + model_part::kLocalMatrix, kM);
  doubles.clear_calls();
  EXPECT_EQ(command(ssXcmd_SetArrowPath2, {"11", "1"}), 1u);
  // The direction is (-0.5, 0, 0), so x is 1 - 30 = -29; w is taken from the direction row, not
  // from the old position.
  EXPECT_EQ(pos(11), (std::vector<float>{-29, 2, 3, 0.25f}));
  EXPECT_EQ(matrix(p + model_part::kLocalMatrix), kM);
  EXPECT_TRUE(doubles.calls().empty());
}

TEST_F(ArrowCommandTest, HitPositionFromTheBanksHitRecords) {
  constexpr GuestAddr kHits = 0x00610000, kRecords = 0x00620000;
  mem_write32(0x00600000 + bank_table::kHitData, kHits);
  mem_write32(kHits + 32, kRecords);
  // Records are 32 bytes long, so offset 64 is record 2, the index that bank variable 3 holds.
  put_vec(kRecords + 64, 7.0f, 8.0f, 9.0f, 1.0f);
  local(3, 2);
  EXPECT_EQ(command(ssXcmd_ArrowSetHitPos, {"12", "3"}), 1u);
  EXPECT_EQ(pos(12), (std::vector<float>{7, 8, 9, 1}));
  mem_write32(kHits + 32, 0);  // no hit records: nothing
  // Zeroed so that a copy would show, since the old record still lies in memory and only the
  // pointer to it is gone.
  put_vec(character::record(12) + character::kPos, 0.0f, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(command(ssXcmd_ArrowSetHitPos, {"12", "3"}), 1u);
  EXPECT_EQ(pos(12), (std::vector<float>{0, 0, 0, 0}));
}

}  // namespace
}  // namespace gm3::game
