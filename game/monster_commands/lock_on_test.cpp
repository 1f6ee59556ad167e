/*
 * Runs the lock-on command against hand-built guest memory and checks the two things it leaves
 * behind, global variable 4 and the locker's facing word. The fixture fills the AI slots, marks
 * the locker drawn and replaces the heading routine with a stub that records each vector it is
 * asked about. Tests then show and place characters or register parts, and run the command through
 * one helper. State carries over between calls within a test, so later checks often depend on
 * earlier placements.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <string>
#include <vector>

#include "game/ai_framework/ai_data.h"
#include "game/file_loading/bank_info.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/monster_commands/monster_commands.h"
#include "game/scene_commands/xcmd_test_support.h"
#include "game/triggers/character.h"
#include "tests/support/guest_vectors.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kSlots = 0x00198800;  // ssAtkCharaList2
constexpr GuestAddr kParts = 0x00500000;
constexpr int32_t kPartBank = 40;

// The locking character 0 stands at the origin; the AI slots hold characters 2..10.
class LockOnTest : public test::XcmdTest {
 protected:
  void SetUp() override {
    XcmdTest::SetUp();
    install_guest_tables({{kSlots, 18, 0, "ssAtkCharaList2"}});
    for (uint32_t s = 0; s < 9; ++s) mem_write16(kSlots + 2 * s, static_cast<uint16_t>(2 + s));
    show(0, character::kDrawn);
    // The facing 1234 and the variable's 99 are marker values, so a test can tell a result that
    // was written from one left alone.
    mem_write32(character::record(0) + character::kFacing, 1234);
    GlobalVariable.set(4, 99);
    // ssRadianByO stands in: the heading atan2(x, z) of the vector.
    doubles.stub("ssRadianByO", [this](Ctx* c, test::RecordedCall&) {
      const double x = mem_read_f32(c->a0()), z = mem_read_f32(c->a0() + 8);
      asked.push_back({static_cast<float>(x), static_cast<float>(z)});
      // A preset angle is not used up: it answers each later call until the test clears the list.
      c->set_v0_64(std::bit_cast<uint64_t>(radians.empty() ? std::atan2(x, z) : radians.front()));
    });
  }
  void TearDown() override {
    install_guest_tables({});
    XcmdTest::TearDown();
  }
  static void show(uint32_t n, uint32_t flags) { mem_write32(character::record(n) + character::kCharFlags, flags); }
  static void place(uint32_t n, float x, float y, float z) {
    test::put_vec(character::record(n) + character::kPos, x, y, z, 1.0f);
  }
  // Sets up everything a part needs to qualify, including its bank's drawn word, so a test can
  // then break one condition at a time.
  static void target_part(uint32_t entry, uint32_t part, float x, float y, float z, bool off = false) {
    mem_write16(monster_commands::kAttackTargetStack + 4 * entry, kPartBank);
    mem_write16(monster_commands::kAttackTargetStack + 4 * entry + 2, static_cast<uint16_t>(part));
    pModelPartsHeader.set(kPartBank, kParts);
    mem_write32(bank_info_row(kPartBank) + kBankDrawn, 1);
    const GuestAddr p = model_parts::record(kParts, part);
    test::put_vec(p + model_part::kWorldPos, x, y, z, 1.0f);
    mem_write32(p + model_part::kFlags, off ? 1u : 0u);
  }
  int32_t lock() {
    EXPECT_EQ(command(ssXcmd_LockToTargChara, {"0", "4"}, 0), 1u);
    return GlobalVariable.get(4);
  }
  uint32_t facing() const { return mem_read32(character::record(0) + character::kFacing); }

  struct Asked {
    float x, z;
  };
  std::vector<Asked> asked;
  std::vector<double> radians;
};

TEST_F(LockOnTest, NearestMonsterWithinFiveHundredUnits) {
  show(3, character::kDrawn);
  place(3, 300.0f, 0.0f, 400.0f);  // 250000.0 exactly
  // Slightly above a quarter turn, so that dropping the fraction still gives 16384 and not 16383.
  radians = {1.5707964};
  EXPECT_EQ(lock(), 3);
  EXPECT_EQ(facing(), 65536u - 16384u);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].x, 300.0f);
  EXPECT_EQ(asked[0].z, 400.0f);

  place(3, 300.0f, 0.0f, 400.01f);  // just past reach: the variable -1, the facing kept
  EXPECT_EQ(lock(), -1);
  EXPECT_EQ(facing(), 49152u);
  // Only 40 units away on the ground, but 499 squared plus 40 squared is 250601, just over the
  // limit.
  place(3, 0.0f, 499.0f, 40.0f);  // height counts
  EXPECT_EQ(lock(), -1);
}

TEST_F(LockOnTest, CandidateRulesAndTies) {
  struct Case {
    const char* what;
    bool wide;
    std::vector<uint32_t> drawn, held;  // held: flag bit 28 as well
    int32_t chosen;
  };
  const Case cases[] = {
      {"lower slot wins a tie", false, {5, 4}, {}, 4},
      {"bit 28 keeps one out", false, {4, 5}, {4}, 5},
      {"not drawn", false, {}, {}, -1},
      {"event 154 leaves character 6 out", true, {6, 7}, {}, 7},
      {"event 154 takes bit 28", true, {4}, {4}, 4},
      {"character 6 without 154", false, {6}, {}, 6},
  };
  for (const Case& c : cases) {
    for (uint32_t n = 2; n < 11; ++n) {
      show(n, 0);
      place(n, 100.0f, 0.0f, 0.0f);
    }
    // Character 7 is farther off than the others, 22500 against 10000 squared, so it can win over
    // a drawn character 6 only if 6 is left out.
    place(7, 0.0f, 0.0f, 150.0f);
    for (uint32_t n : c.drawn) show(n, character::kDrawn);
    for (uint32_t n : c.held) show(n, character::kDrawn | (1u << 28));
    set_event(154, c.wide);
    EXPECT_EQ(lock(), c.chosen) << c.what;
  }
}

TEST_F(LockOnTest, WideLockHasNoLimitButTenThousandUnits) {
  set_event(154, true);
  show(3, character::kDrawn);
  place(3, 0.0f, 0.0f, 9999.0f);
  EXPECT_EQ(lock(), 3);
  place(3, 0.0f, 0.0f, 10000.0f);  // 100000000.0: never taken
  EXPECT_EQ(lock(), -1);
}

TEST_F(LockOnTest, RegisteredPartsTurnTheLockerButReportNoCharacter) {
  show(3, character::kDrawn);
  place(3, 0.0f, 0.0f, 200.0f);
  // At 100 units the part beats the monster at 200, so the locker turns to the part and the
  // variable reads -1.
  target_part(1, 5, 0.0f, 0.0f, -100.0f);
  radians = {3.141592653589793};
  EXPECT_EQ(lock(), -1);
  EXPECT_EQ(facing(), 65536u - 32768u);
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].z, -100.0f);

  target_part(1, 5, 0.0f, 0.0f, 200.0f);  // equal distance: the monster wins
  radians = {};
  EXPECT_EQ(lock(), 3);
  EXPECT_EQ(facing(), 65536u);  // angle 0 stores 65536

  // At 10 units this part would win if it counted, so getting character 3 shows that it was
  // skipped. The same holds for the two cases below.
  target_part(1, 5, 0.0f, 0.0f, 10.0f, /*off=*/true);  // switched off
  EXPECT_EQ(lock(), 3);
  target_part(1, 5, 0.0f, 0.0f, 10.0f);
  mem_write32(bank_info_row(kPartBank) + kBankDrawn, 0);  // bank not drawn
  EXPECT_EQ(lock(), 3);
  mem_write32(bank_info_row(kPartBank) + kBankDrawn, 1);
  // The drawn word is set back first, leaving the bank number as the only reason to skip the
  // entry.
  mem_write16(monster_commands::kAttackTargetStack + 4 * 1, 86);  // outside the bank table
  EXPECT_EQ(lock(), 3);
}

TEST_F(LockOnTest, LockerMustBeDrawnAndLockable) {
  show(3, character::kDrawn);
  place(3, 0.0f, 0.0f, 100.0f);
  for (uint32_t flags : {0u, character::kDrawn | (1u << 28)}) {
    show(0, flags);
    EXPECT_EQ(lock(), -1);
    EXPECT_EQ(facing(), 1234u);
  }
  show(0, character::kDrawn);
  // Character 35 lies outside the table, yet the variable is still written: 65540 is 0x10004,
  // whose low 16 bits are 4.
  EXPECT_EQ(command(ssXcmd_LockToTargChara, {"35", "65540"}, 0), 1u);  // variable 4 by 16 bits
  EXPECT_EQ(GlobalVariable.get(4), -1);
  mem_write16(kSlots, static_cast<uint16_t>(-1));  // a stray slot is passed over
  // Character 2 is drawn but no slot names it any more, so the scan has to go on past the stray
  // slot to reach character 3.
  show(2, character::kDrawn);
  EXPECT_EQ(lock(), 3);
}

}  // namespace
}  // namespace gm3::game
