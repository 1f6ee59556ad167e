/*
 * Checks the life and state commands against character records, trigger variables and events
 * written by hand, with the console's arithmetic as the main concern. Division by zero, saturation
 * and 32-bit wrapping have fixed expected results here, so replacing the console's float or
 * integer steps with plain C++ operators would show up. Calls into other game functions are
 * recorded as text lines and compared in order.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/item_boss_commands/item_commands_fixture.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

// The ends to which the float to integer conversion saturates.
constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();

class LifeCommandTest : public test::SceneAnimationCallTest {
 protected:
  void SetUp() override {
    test::SceneAnimationCallTest::SetUp();
    // The player number is shared state that several tests change, so each test starts from
    // character 0.
    Player_BankID = 0;
  }
  static void life(uint32_t n, int32_t hp, int32_t max) {
    mem_write32(character::record(n) + character::kHp, static_cast<uint32_t>(hp));
    mem_write32(character::record(n) + character::kMaxHp, static_cast<uint32_t>(max));
  }
};

TEST_F(LifeCommandTest, StatusBarFrameIsTenTimesThePercentLeft) {
  struct Case {
    int32_t hp, max, end;
  };
  // 37 of 120 is 30.83 percent, cut to 30, so the frame is 300. A maximum of 0 makes the division
  // give the largest float, which converts to INT_MAX; times 10 in 32 bits that wraps to -10. With
  // -5 points it is INT_MIN, which wraps to 0.
  for (const Case& c : {Case{37, 120, 300}, Case{120, 120, 1000}, Case{0, 120, 0}, Case{5, 0, -10}, Case{0, 0, -10},
                        Case{-5, 0, 0}, Case{1, 3, 330}}) {
    life(0, c.hp, c.max);
    // 65543 is 65536 + 7: only the low 16 bits name the part.
    EXPECT_EQ(command(tiXcmd_SetStatusBar, {"65543"}), 1u);
    EXPECT_EQ(lines, (Lines{call(c.end, 7, "1 0 0")})) << c.hp << "/" << c.max;
  }
  // Record 0 whoever the player is.
  Player_BankID = 3;
  life(0, 60, 120);
  life(3, 1, 120);
  command(tiXcmd_SetStatusBar, {"7"});
  EXPECT_EQ(lines, (Lines{call(500, 7, "1 0 0")}));
  command(tiXcmd_GetMaribelLife, {"8", "1"});
  EXPECT_EQ(global(8), 60);
}

TEST_F(LifeCommandTest, CheckLifeTestsThePlayersRecord) {
  struct Case {
    int32_t player, hp0, hp3;
    bool flag;
  };
  // The other record would give the opposite answer in each case, so reading the wrong character
  // fails. Negative points count as none left.
  for (const Case& c : {Case{0, 0, 50, true}, Case{0, 1, 0, false}, Case{0, -3, 50, true}, Case{3, 50, 0, true},
                        Case{3, 0, 1, false}}) {
    Player_BankID = c.player;
    life(0, c.hp0, 100);
    life(3, c.hp3, 100);
    set_event(40, !c.flag, 0);
    EXPECT_EQ(command(tiXcmd_CheckLife, {"40", "0"}), 1u);
    EXPECT_EQ(event(40, 0), c.flag) << "player " << c.player;
  }
  test::LogCapture log;
  // 35 is the first number past the records; the flag set beforehand must stay set.
  Player_BankID = 35;
  set_event(40, true, 0);
  command(tiXcmd_CheckLife, {"40", "0"});
  EXPECT_TRUE(event(40, 0));
  EXPECT_EQ(log.count("Player_BankID 35"), 1);
}

TEST_F(LifeCommandTest, CharacterDataByKeyword) {
  keyword_texts(command_values::chara_data_keywords(), {"HP", "MAX_HP"});
  life(34, 17, 90);
  struct Case {
    const char* chara;
    const char* keyword;
    int32_t result;
  };
  // Keywords match by exact case, and 34 is the last valid character. The -9 stays wherever
  // nothing may be written.
  for (const Case& c : {Case{"34", "HP", 17}, Case{"34", "MAX_HP", 90}, Case{"34", "hp", -9}, Case{"35", "HP", -9},
                        Case{"-1", "MAX_HP", -9}}) {
    local(2, -9);
    EXPECT_EQ(command(wideXcmd_GetCharaData, {c.chara, "2", "0", c.keyword}), 1u);
    EXPECT_EQ(local(2), c.result) << c.chara << " " << c.keyword;
  }
}

TEST_F(LifeCommandTest, RateUnderTheConsolesFloatRules) {
  struct Case {
    std::vector<std::string> abc;  // value, type for A, B, C
    int32_t result;
  };
  global(1, 1000);
  local(1, 37);
  // A result cut to 0 becomes 1 whenever A is not 0, even for A = -1 or C = 0. Dividing by 0 gives
  // the largest float with the sign of both operands, so 5 / -0 ends at INT_MIN; 0 / 0 gives
  // INT_MAX, but times C = 0 it is 0 again.
  const Case cases[] = {
      {{"37", "2", "120", "2", "100", "2"}, 30},
      {{"1", "0", "120", "2", "100", "2"}, 30},  // bank variable 1 = 37
      {{"1", "2", "1", "1", "1", "2"}, 1},       // global variable 1 = 1000: 0.001 -> 0 -> 1
      {{"0", "2", "1000", "2", "1", "2"}, 0},
      {{"-1", "2", "1000", "2", "1", "2"}, 1},
      {{"5", "2", "0", "2", "1", "2"}, kMax},
      {{"-5", "2", "0", "2", "1", "2"}, kMin},
      {{"5", "2", "-0", "2", "1", "2"}, kMin},
      {{"0", "2", "0", "2", "1", "2"}, kMax},
      {{"0", "2", "0", "2", "0", "2"}, 0},
      {{"5", "2", "7", "2", "0", "2"}, 1},
      {{"2.5", "2", "1", "2", "4", "2"}, 10},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = {"3", "1"};
    args.insert(args.end(), c.abc.begin(), c.abc.end());
    EXPECT_EQ(command(wideXcmd_GetRate, args), 1u);
    EXPECT_EQ(global(3), c.result) << c.abc[0] << " / " << c.abc[2] << " x " << c.abc[4];
  }
  // C first, then A, then B.
  record("ssTrigGetVariable", 3, 1);
  command(wideXcmd_GetRate, {"3", "1", "5", "0", "6", "1", "7", "0"});
  EXPECT_EQ(lines, (Lines{"ssTrigGetVariable 7 0 20", "ssTrigGetVariable 5 0 20", "ssTrigGetVariable 6 1 20"}));
}

TEST_F(LifeCommandTest, DigitByTheConsolesIntegerDivision) {
  struct Case {
    int32_t x;
    const char* d;
    int32_t digit;
  };
  // 4725 / 100 is 47, whose last digit is 7. Division by 0 leaves a quotient of -1 or 1, so the
  // digit is 1 for either sign. INT_MIN / -1 stays INT_MIN, which has no positive counterpart,
  // hence -8.
  for (const Case& c : {Case{4725, "1", 5}, Case{4725, "10", 2}, Case{4725, "100", 7}, Case{4725, "1000", 4},
                        Case{4725, "10000", 0}, Case{-4725, "10", 2}, Case{4725, "0", 1}, Case{-7, "0", 1},
                        Case{kMin, "-1", -8}}) {
    global(4, c.x);
    EXPECT_EQ(command(wideXcmd_GetNumberOfBeam, {"5", "0", "4", "1", c.d}), 1u);
    EXPECT_EQ(local(5), c.digit) << c.x << " / " << c.d;
  }
}

TEST_F(LifeCommandTest, PlayerCharacterMarkAndCurrentScene) {
  record("asSetCharacterIdentity", 2);
  EXPECT_EQ(command(tiXcmd_SetPlayerChara, {"4"}), 1u);
  EXPECT_EQ(lines, (Lines{"asSetCharacterIdentity " + std::to_string(character::record(4)) + " 1"}));
  // A number past the records must not reach asSetCharacterIdentity at all.
  command(tiXcmd_SetPlayerChara, {"35"});
  EXPECT_EQ(lines, Lines{});

  idCurrentScene = kBank;
  set_event(41, false);
  command(tiXcmd_CheckCurrentScene, {"41", "1"});
  EXPECT_TRUE(event(41));
  idCurrentScene = kBank + 1;
  command(tiXcmd_CheckCurrentScene, {"41", "1"});
  EXPECT_FALSE(event(41));
}

}  // namespace
}  // namespace gm3::game
