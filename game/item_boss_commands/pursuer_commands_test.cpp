/*
 * Runs the pursuer, ghost, translucence and range commands against a small battle laid out in
 * guest memory, then checks the bytes they store and the calls they make. The fixture points the
 * battle record, brain, chain states and model parts at fixed addresses. Each test then sets the
 * fields its branch depends on, issues a command with text arguments and expects a result of 1,
 * even when the command declines to act. Refusals are checked through the log and through memory
 * that must stay as it was.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/panic_arrows/arrows.h"  // pSrcMPstock, pDstMPstock
#include "game/scene_commands/xcmd_test_support.h"
#include "game/triggers/character.h"
#include "runtime/core/memory.h"
#include "tests/support/guest_vectors.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using namespace boss_info;
using test::put_vec;
constexpr GuestAddr kBoss = 0x00400000, kBrain = 0x00410000, kStates1 = 0x00420000, kStates2 = 0x00420100;
constexpr GuestAddr kParts = 0x00780000, kArea = 0x00430000;
GuestAddr part(uint32_t n) { return model_parts::record(kParts, n); }
GuestAddr pursuer() { return character::record(32); }

// Shares one battle among the tests. The pursuer needs its brain word set, or the second phase
// logs and leaves the mode bytes alone, and the range command needs a valid player slot, here 0.
class PursuerTest : public test::XcmdTest {
 protected:
  void SetUp() override {
    XcmdTest::SetUp();
    pBossInfo = kBoss;
    pModelPartsHeader.set(kBank, kParts);
    Player_BankID = 0;
    mem_write32(pursuer() + character::kBrain, kBrain);
    mem_write32(kBoss + kChainBytes1, kStates1);
    mem_write32(kBoss + kChainBytes2, kStates2);
    // State bytes start at 1 so that a release, which writes 0, can be told from a byte left
    // alone.
    for (uint32_t i = 0; i < 8; ++i) {
      mem_write8(kStates1 + i, 1);
      mem_write8(kStates2 + i, 1);
    }
  }
  // The number is how many arguments each recorded line shows after the name, so "SSStopSE" lines
  // hold bank name, sound and tag.
  void record_second_phase_calls() {
    record("ssTrigRegisterEvent", 3);
    record("ssTrigRemoveEvent", 3);
    record("ssTrigSetVariable", 4);
    record("SSStopSE", 3);
  }
};

// Neither chain set is marked as attached, so both releases return at once: no event is removed
// and no sound is stopped. The flags word goes from 0x2000 to 4 because it is replaced whole, not
// merged.
TEST_F(PursuerTest, SecondPhaseWithoutChains) {
  mem_write32(kBoss + boss_info::kFlags, 0x2000);
  mem_write8(kBrain, 3);
  mem_write8(kBrain + 1, 4);
  mem_write8(kBrain + 385, 0xFF);
  record_second_phase_calls();
  EXPECT_EQ(command(tiXcmd_Orvane2th, {}, kBank), 1u);
  EXPECT_EQ(lines, (Lines{"ssTrigRegisterEvent 1374 1 0", "ssTrigSetVariable 82 -1 1 0", "ssTrigSetVariable 5 -1 1 0"}));
  EXPECT_EQ(mem_read32(pursuer() + character::kHp), 10u);
  EXPECT_EQ(mem_read8(kBrain), 1u);
  EXPECT_EQ(mem_read8(kBrain + 1), 0u);
  EXPECT_EQ(mem_read8(kBrain + 385), 0u);
  EXPECT_EQ(mem_read32(kBoss + boss_info::kFlags), 4u);
}

TEST_F(PursuerTest, SecondPhaseReleasesBothChainSets) {
  struct Case {
    uint8_t boss_count, player_count;
  };
  // The second case has sets marked as attached with a count of 0: no state byte is cleared, yet
  // the timers, events, sounds and attached marks are handled as usual.
  for (const Case& c : {Case{3, 2}, Case{0, 0}}) {
    mem_write8(kBoss + kChainSetSize1, c.boss_count);
    mem_write8(kBoss + kChainSetSize2, c.player_count);
    mem_write8(kBoss + kChainsAttached1, 1);
    // Any value but 0 counts as attached, hence 2 here against 1 above.
    mem_write8(kBoss + kChainsAttached2, 2);
    mem_write32(kBoss + kChainTimer1, 500);
    mem_write32(kBoss + kChainTimer2, 600);
    for (uint32_t i = 0; i < 8; ++i) {
      mem_write8(kStates1 + i, 1);
      mem_write8(kStates2 + i, 1);
    }
    record_second_phase_calls();
    EXPECT_EQ(command(tiXcmd_Orvane2th, {}, kBank), 1u);
    // The order matters: the phase's own event and variables come first, then the boss's set with
    // tag 1, then the player's with tag 2. Event 133 appears twice, once for each set released.
    Lines want = {"ssTrigRegisterEvent 1374 1 0", "ssTrigSetVariable 82 -1 1 0", "ssTrigSetVariable 5 -1 1 0"};
    for (int n = 60; n <= 69; ++n) want.push_back("ssTrigRemoveEvent " + std::to_string(n) + " 1 0");
    want.push_back("ssTrigRegisterEvent 133 1 0");
    want.push_back("SSStopSE " + std::to_string(0x01936C98) + " 15 1");
    want.push_back("SSStopSE " + std::to_string(0x01936CA0) + " 75 1");
    for (int n = 105; n <= 109; ++n) want.push_back("ssTrigRemoveEvent " + std::to_string(n) + " 1 0");
    want.push_back("ssTrigRegisterEvent 133 1 0");
    want.push_back("SSStopSE " + std::to_string(0x01936C98) + " 15 2");
    want.push_back("SSStopSE " + std::to_string(0x01936CA0) + " 75 2");
    EXPECT_EQ(lines, want);
    // Looking past the count catches an overrun: with 3 boss chains bytes 0 to 2 become 0 and byte
    // 3 stays 1.
    for (uint32_t i = 0; i < 4; ++i) {
      EXPECT_EQ(mem_read8(kStates1 + i), i < c.boss_count ? 0u : 1u) << i;
      EXPECT_EQ(mem_read8(kStates2 + i), i < c.player_count ? 0u : 1u) << i;
    }
    EXPECT_EQ(mem_read32(kBoss + kChainTimer1), 0u);
    EXPECT_EQ(mem_read32(kBoss + kChainTimer2), 0u);
    EXPECT_EQ(mem_read8(kBoss + kChainsAttached1), 0u);
    EXPECT_EQ(mem_read8(kBoss + kChainsAttached2), 0u);
  }
}

TEST_F(PursuerTest, CommandsOutsideABattleWriteNothing) {
  pBossInfo = 0;
  test::LogCapture log;
  EXPECT_EQ(command(tiXcmd_Orvane2th, {}, kBank), 1u);
  EXPECT_EQ(command(tiXcmd_GetBloodAttackObject, {"0", "3"}, kBank), 1u);
  EXPECT_EQ(log.count("no boss battle is running"), 2);
  EXPECT_EQ(mem_read32(pursuer() + character::kHp), 0u);
  // With a record address of 0, a stray write would land at the field's own offset, such as 304 or
  // 308, which this low range covers.
  for (GuestAddr a = 0; a < 512; a += 4) EXPECT_EQ(mem_read32(a), 0u) << a;
}

TEST_F(PursuerTest, AttackObjectAndGhostArea) {
  // Selector 5 shows that every value but 0 takes the position branch. The field not selected must
  // keep its 0.
  const std::pair<const char*, uint32_t> selectors[] = {{"0", kBloodAttackObj}, {"1", kBloodAttackPos}, {"5", kBloodAttackPos}};
  for (const auto& [sel, field] : selectors) {
    mem_write32(kBoss + kBloodAttackObj, 0);
    mem_write32(kBoss + kBloodAttackPos, 0);
    EXPECT_EQ(command(tiXcmd_GetBloodAttackObject, {sel, "3"}, kBank), 1u);
    EXPECT_EQ(mem_read32(kBoss + field), part(3) + (field == kBloodAttackPos ? 240 : 0)) << sel;
    EXPECT_EQ(mem_read32(kBoss + (field == kBloodAttackPos ? kBloodAttackObj : kBloodAttackPos)), 0u) << sel;
  }
  mem_write32(character::record(12) + character::kGhostPole, kArea);
  EXPECT_EQ(command(tiXcmd_SetPointForGhostArea, {"12", "250.5", "7"}, kBank), 1u);
  EXPECT_EQ(mem_read_f32(kArea + 4), 250.5f);
  // The centre is stored as the address of the part's world position, 240 bytes into its record,
  // not as a copy of the coordinates.
  EXPECT_EQ(mem_read32(kArea + 8), part(7) + 240);
  // A ghost without an area record, or no such character: nothing written.
  test::LogCapture log;
  EXPECT_EQ(command(tiXcmd_SetPointForGhostArea, {"13", "1", "7"}, kBank), 1u);
  EXPECT_EQ(command(tiXcmd_SetPointForGhostArea, {"35", "1", "7"}, kBank), 1u);
  EXPECT_EQ(log.count("nothing done"), 2);
  for (GuestAddr a = 0; a < 16; a += 4) EXPECT_EQ(mem_read32(a), 0u);
}

// An area word pointing into the kernel's low memory (or to the last bytes of RAM) names no
// area record: nothing is written there.
TEST_F(PursuerTest, AGhostAreaOutsideTheGamesMemoryIsNotWritten) {
  test::LogCapture log;
  // The record needs 12 bytes. The second address starts below 0x00100000 and ends above it; the
  // third starts inside RAM, but its last word would begin at 0x02000000, the end.
  for (const GuestAddr area : {0x00008000u, 0x000FFFF8u, 0x01FFFFF8u}) {
    mem_write32(character::record(12) + character::kGhostPole, area);
    mem_write32(area + 4, 0x11111111u);
    EXPECT_EQ(command(tiXcmd_SetPointForGhostArea, {"12", "250.5", "7"}, kBank), 1u);
    EXPECT_EQ(mem_read32(area + 4), 0x11111111u) << std::hex << area;
    // For the third address the centre word lies past RAM, so it is not read back.
    if (area + 8 < 0x02000000u) EXPECT_EQ(mem_read32(area + 8), 0u) << std::hex << area;
  }
  EXPECT_EQ(log.count("no area record"), 3);
}

TEST_F(PursuerTest, Translucence) {
  const GuestAddr c = character::record(7);
  EXPECT_EQ(command(tiXcmd___________Free1, {"7", "0.75"}, kBank), 1u);
  EXPECT_EQ(mem_read8(c + character::kTranslucenceMode), 1u);
  EXPECT_EQ(mem_read_f32(c + character::kTranslucenceOpacity), 0.75f);
  // A mode other than 0 or 1 shows that switching on overwrites whatever was there.
  mem_write8(c + character::kTranslucenceMode, 2);
  EXPECT_EQ(command(tiXcmd___________Free1, {"7", "0.5"}, kBank), 1u);
  EXPECT_EQ(mem_read8(c + character::kTranslucenceMode), 1u);
  EXPECT_EQ(command(tiXcmd___________Free2, {"7"}, kBank), 1u);
  EXPECT_EQ(mem_read8(c + character::kTranslucenceMode), 0u);
  EXPECT_EQ(mem_read_f32(c + character::kTranslucenceOpacity), 0.5f);
  // Slots outside 0..34 do nothing and read no amount.
  record("atoff", 1);
  for (const char* slot : {"35", "-1"}) {
    EXPECT_EQ(command(tiXcmd___________Free1, {slot, "0.25"}, kBank), 1u);
    EXPECT_TRUE(lines.empty()) << slot;
    EXPECT_EQ(command(tiXcmd___________Free2, {slot}, kBank), 1u);
  }
  for (GuestFn free : {tiXcmd___________Free0, tiXcmd___________Free3, tiXcmd___________Free4, tiXcmd___________Free5,
                       tiXcmd___________Free6})
    EXPECT_EQ(command(free, {"7", "1"}, kBank), 1u);
  // Neither the refused 0.25 nor the free commands' arguments reached slot 7.
  EXPECT_EQ(mem_read_f32(c + character::kTranslucenceOpacity), 0.5f);
}

TEST_F(PursuerTest, RangeOfTheArrowParts) {
  put_vec(part(2) + 240, 100, 0, 100, 1);
  put_vec(part(4) + 240, 100, 30, 140, 1);  // 50 from part 2
  struct Case {
    const char *i, *j;
    float x, y, z;
    bool event;
  };
  // The limit is inclusive. The first two players stand exactly 50 from part 2, the second by 30
  // and 40 along two axes, and 50.01 is outside. Naming one part twice gives a range of 0, met
  // only at the part itself.
  const Case cases[] = {{"2", "4", 100, 50, 100, true},  {"2", "4", 130, 40, 100, true},
                        {"2", "4", 100, 0, 150.01f, false}, {"2", "2", 100, 0, 100, true},
                        {"2", "2", 100, 0, 100.01f, false}};
  for (const Case& c : cases) {
    // The command only ever raises event 70, so it must be cleared before each case.
    set_event(70, false);
    pSrcMPstock = 0;
    pDstMPstock = 0;
    put_vec(character::record(0) + character::kPos, c.x, c.y, c.z, 1);
    EXPECT_EQ(command(tiXcmd_CheckRange, {c.i, c.j}, kBank), 1u);
    EXPECT_EQ(event(70), c.event) << c.j << " " << c.z;
    // Both arrow parts are stored before the distance test, so they are expected even when the
    // player is out of range.
    EXPECT_EQ(pSrcMPstock.get(), part(2));
    EXPECT_EQ(pDstMPstock.get(), part(static_cast<uint32_t>(std::stoi(c.j))));
  }
}

}  // namespace
}  // namespace gm3::game
