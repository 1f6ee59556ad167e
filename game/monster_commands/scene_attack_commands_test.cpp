#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/monster_commands/monster_commands.h"
#include "game/model_hierarchy/model_part.h"
#include "game/scene_commands/xcmd_test_support.h"
#include "game/triggers/character.h"
#include "tests/support/guest_vectors.h"
#include "runtime/core/work_share.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kHeader = 0x00400000, kHits = 0x00401000;
constexpr GuestAddr kStruck = 0x00402000, kDamageList = 0x00403000, kAttackList = 0x00404000;
constexpr GuestAddr kObjects = 0x00410000;  // 0x400 apart

// The calling bank's hit data: struck-object records, damage objects and attack objects.
class SceneAttackTest : public test::XcmdTest {
 protected:
  void SetUp() override {
    XcmdTest::SetUp();
    set_up_bank_state();
    All_table_TBL.set(kBank, kHeader);
    mem_write32(kHeader + bank_table::kHitData, kHits);
    mem_write32(kHits + 700, kStruck);
    mem_write32(kHits + 680, kDamageList);
    mem_write32(kHits + 672, kAttackList);
  }
  static GuestAddr object(uint32_t n) { return kObjects + 0x400 * n; }
  // Struck record i: damage object of `part`, struck by an attack of `kind` with `motion`.
  static void struck(uint32_t i, int16_t part, uint8_t kind, int16_t motion) {
    const GuestAddr e = kStruck + 32 * i;
    mem_write32(e + 16, object(i));
    mem_write16(object(i) + 408, static_cast<uint16_t>(part));
    mem_write8(e + 24, kind);
    mem_write16(e + 22, static_cast<uint16_t>(motion));
    test::put_vec(e, 1.0f + i, 2.0f, 3.0f, 1.0f);
    mem_write32(kHits + 696, i + 1);
  }
};

TEST_F(SceneAttackTest, AttackMotionOfTheFirstStruckRecord) {
  struck(0, 4, 1, 22);
  struck(1, 5, 0, 33);
  struck(2, 5, 0, 44);
  struck(3, -1, 0, 55);
  struct Case {
    const char* part;
    int32_t motion;
  };
  const Case cases[] = {{"5", 33}, {"65541", 33}, {"4", -1}, {"6", -1}, {"-1", -1}};
  for (const Case& c : cases) {
    local(2, 0);
    EXPECT_EQ(command(ssXcmd_GetAttackMotionID, {c.part, "2"}), 1u);
    EXPECT_EQ(local(2), c.motion) << c.part;
  }

  lines.clear();
  record("asWarpSceneObject", 3);
  EXPECT_EQ(command(ssXcmd_ObjectSetHitPos, {"5", "6"}), 1u);
  EXPECT_EQ(lines, Lines{"asWarpSceneObject " + std::to_string(kHeader) + " 6 " + std::to_string(kStruck + 32)});
  EXPECT_EQ(command(ssXcmd_ObjectSetHitPos, {"9", "6"}), 1u);
  EXPECT_EQ(lines, Lines{});
}

TEST_F(SceneAttackTest, DurabilityOfTheFirstDamageObjectOfThePart) {
  const int16_t parts[] = {2, 3, -1, 3};
  const int8_t durabilities[] = {100, -3, 7, 50};
  for (uint32_t i = 0; i < 4; ++i) {
    mem_write32(kDamageList + 4 * i, object(20 + i));
    mem_write16(object(20 + i) + 408, static_cast<uint16_t>(parts[i]));
    mem_write8(object(20 + i) + 414, static_cast<uint8_t>(durabilities[i]));
  }
  mem_write32(kHits + 684, 4);
  struct Case {
    const char* part;
    int32_t durability;
  };
  const Case cases[] = {{"3", -3}, {"-1", 7}, {"65535", -1}, {"9", -1}};
  for (const Case& c : cases) {
    local(2, 0);
    EXPECT_EQ(command(ssXcmd_SetDurabilityToVar, {c.part, "2"}), 1u);
    EXPECT_EQ(local(2), c.durability) << c.part;
  }
}

// The searches of the damage objects and of the struck records take a word's units each from
// the frame's share: a share that ends before the word of the part leaves the variable as it
// is, one that reaches it answers.
TEST_F(SceneAttackTest, TheShareEndsTheSearchesOfTheDamageObjectsAndTheStruckRecords) {
  constexpr uint64_t kWord = monster_commands::kAttackObjectWordUnits;
  for (uint32_t i = 0; i < 4; ++i) {
    mem_write32(kDamageList + 4 * i, object(20 + i));
    mem_write16(object(20 + i) + 408, static_cast<uint16_t>(i == 3 ? 6 : 1));
    mem_write8(object(20 + i) + 414, 44);
    struck(i, static_cast<int16_t>(i == 3 ? 6 : 1), 0, 70);
  }
  // What a command takes besides its search (its arguments read): a search of empty lists.
  mem_write32(kHits + 684, 0);
  mem_write32(kHits + 696, 0);
  work_share_open(kWorkShareUnits);
  EXPECT_EQ(command(ssXcmd_SetDurabilityToVar, {"6", "2"}), 1u);
  const uint64_t besides = kWorkShareUnits - work_share_left();
  mem_write32(kHits + 684, 4);
  mem_write32(kHits + 696, 4);
  struct Case {
    GuestFn fn;
    uint64_t words;  // the words the share pays for
    int32_t value;   // the variable after the command: 0 where it was left
  };
  const Case cases[] = {
      {ssXcmd_SetDurabilityToVar, 3, 0}, {ssXcmd_SetDurabilityToVar, 4, 44},
      {ssXcmd_GetAttackMotionID, 3, 0}, {ssXcmd_GetAttackMotionID, 4, 70},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.words);
    local(2, 0);
    work_share_open(besides + c.words * kWord);
    EXPECT_EQ(command(c.fn, {"6", "2"}), 1u);
    EXPECT_EQ(work_share_spent(), c.words < 4);
    work_share_reset_for_tests();
    EXPECT_EQ(local(2), c.value);
  }
  // A struck record the share does not reach moves no part.
  record("asWarpSceneObject", 3);
  lines.clear();
  work_share_open(besides + 3 * kWord);
  EXPECT_EQ(command(ssXcmd_ObjectSetHitPos, {"6", "6"}), 1u);
  work_share_reset_for_tests();
  EXPECT_EQ(lines, Lines{});
}

TEST_F(SceneAttackTest, SceneAttackLooksUpItsObjectOnceAndAttacksEveryFrame) {
  const int16_t parts[] = {9, 8, 7, 7};
  for (uint32_t i = 0; i < 4; ++i) {
    mem_write32(kAttackList + 4 * i, object(40 + i));
    mem_write16(object(40 + i) + 218, static_cast<uint16_t>(parts[i]));
  }
  mem_write32(kHits + 676, 4);
  mem_write16(character::record(0) + character::kSceneNo, 9);
  record("ssHitAddAttackRequest", 8);
  const std::vector<std::string> args = {"3", "7", "0", "12", "257", "5", "40"};
  const Lines request = {"ssHitAddAttackRequest 2 20 1 12 0 1 40 9"};

  EXPECT_EQ(command(ssXcmd_ScnAtkRequest, args), 1u);  // event clear: done at once
  EXPECT_EQ(lines, Lines{});

  set_event(3, true, 0);
  local(5, -1);
  EXPECT_EQ(command(ssXcmd_ScnAtkRequest, args), 0u);
  EXPECT_EQ(lines, request);
  EXPECT_EQ(local(5), 2);
  // Later calls take the cached index; the room follows the target.
  mem_write16(object(42) + 218, 1);
  mem_write16(character::record(0) + character::kSceneNo, 11);
  EXPECT_EQ(command(ssXcmd_ScnAtkRequest, args), 0u);
  EXPECT_EQ(lines, Lines{"ssHitAddAttackRequest 2 20 1 12 0 1 40 11"});
  // A cached index outside the list is looked up again (now entry 3).
  local(5, 9);
  EXPECT_EQ(command(ssXcmd_ScnAtkRequest, args), 0u);
  EXPECT_EQ(lines, Lines{"ssHitAddAttackRequest 3 20 1 12 0 1 40 11"});
  EXPECT_EQ(local(5), 3);
  // No object of the part: no request, the variable stays, run again.
  local(5, -1);
  EXPECT_EQ(command(ssXcmd_ScnAtkRequest, {"3", "6", "0", "12", "257", "5", "40"}), 0u);
  EXPECT_EQ(lines, Lines{});
  EXPECT_EQ(local(5), -1);
  // A stray target ends the attack.
  EXPECT_EQ(command(ssXcmd_ScnAtkRequest, {"3", "7", "35", "12", "257", "5", "40"}), 1u);
  EXPECT_EQ(lines, Lines{});
}

TEST_F(SceneAttackTest, Test3WaitsForTheBankEvent) {
  set_event(6, true, 0);
  EXPECT_EQ(command(ssXcmd_test3, {"6"}), 0u);
  EXPECT_EQ(command(ssXcmd_test3, {"6"}), 0u);
  set_event(6, false, 0);
  EXPECT_EQ(command(ssXcmd_test3, {"6"}), 1u);
}

}  // namespace
}  // namespace gm3::game
