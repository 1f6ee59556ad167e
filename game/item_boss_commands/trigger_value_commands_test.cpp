#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/item_boss_commands/item_commands_fixture.h"
#include "game/main/life_cycle.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/character.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();
constexpr GuestAddr kTable = 0x00520000;

// The recorded asSceneAnimationStart calls as "a0 a1 a2 a3 t0 t1 t2 t3 | f12 | five stack words".
class SceneAnimationCallTest : public test::ItemCommandTest {
 protected:
  void SetUp() override {
    ItemCommandTest::SetUp();
    All_table_TBL.set(kBank, kTable);
    doubles.stub("asSceneAnimationStart", [this](Ctx* c, test::RecordedCall&) {
      std::string s = std::to_string(c->r64(kA0));
      for (int r : {kA1, kA2, kA3, kT0, kT1, kT2, kT3}) s += " " + std::to_string(c->s32(r));
      s += " | " + std::to_string(c->f(12)) + " |";
      for (uint32_t k = 0; k < 5; ++k) s += " " + std::to_string(mem_read64(c->sp() + 8 * k));
      lines.push_back(s);
      c->set_v0(0);
    });
  }
  static std::string call(int32_t end, int32_t part, const char* groups) {
    return "0 " + std::to_string(kTable) + " -1 " + std::to_string(end) + " " + std::to_string(part) + " " + groups +
           " | 1.000000 | 0 1 0 1 0";
  }
};

class TriggerValueTest : public SceneAnimationCallTest {};

TEST_F(TriggerValueTest, CompareVariableIsThreeWayAndSigned) {
  struct Case {
    std::vector<std::string> args;
    int32_t outcome;
  };
  global(3, -1);
  global(4, 0);
  global(5, kMax);
  global(6, kMin);
  const Case cases[] = {
      {{"10", "1", "5", "2", "7", "2"}, 2}, {{"10", "1", "7", "2", "5", "2"}, 1}, {{"10", "1", "7", "2", "7", "2"}, 0},
      {{"10", "1", "3", "3", "4", "1"}, 2}, {{"10", "1", "5", "1", "6", "7"}, 1}, {{"10", "1", "3", "1", "-1", "2"}, 0},
  };
  for (const Case& c : cases) {
    global(10, 99);
    EXPECT_EQ(command(tiXcmd_CompareVariable, c.args), 1u);
    EXPECT_EQ(global(10), c.outcome) << c.args[2] << "/" << c.args[3] << " vs " << c.args[4] << "/" << c.args[5];
  }
  // A before B, each kind read before its number.
  record("ssTrigGetVariable", 3, 0);
  record("ssTrigSetVariable", 4);
  command(tiXcmd_CompareVariable, {"65546", "0", "3", "3", "4", "0"});
  EXPECT_EQ(lines, (Lines{"ssTrigGetVariable 3 3 20", "ssTrigGetVariable 4 0 20", "ssTrigSetVariable 10 0 0 20"}));
}

TEST_F(TriggerValueTest, CompareVar2LeavesTheFlagEqualToTheRelation) {
  game_texts({{"CompareVar2_Equal", "=="}, {"CompareVar2_NotEqual", "!="}, {"CompareVar2_Greater", ">"},
              {"CompareVar2_GreaterOrEqual", ">="}, {"CompareVar2_Less", "<"}, {"CompareVar2_LessOrEqual", "<="}});
  struct Case {
    int32_t a, b;
    const char* op;
    bool flag;
  };
  const Case cases[] = {
      {4, 4, "==", true}, {4, 4, "!=", false}, {4, 4, ">=", true}, {4, 4, ">", false}, {4, 4, "<=", true},
      {4, 4, "<", false}, {-1, 0, "<", true}, {kMax, kMin, ">", true}, {3, 4, "==", false}, {3, 4, "!=", true},
  };
  for (const Case& c : cases) {
    for (bool before : {false, true}) {
      global(1, c.a);
      local(2, c.b);
      set_event(500, before);
      EXPECT_EQ(command(tiXcmd_CompareVar2, {"500", "1", "1", "1", "2", "0", c.op}), 1u);
      EXPECT_EQ(event(500), c.flag) << c.a << " " << c.op << " " << c.b;
    }
  }
  for (bool before : {false, true}) {
    set_event(500, before);
    command(tiXcmd_CompareVar2, {"500", "1", "1", "1", "2", "0", "=>"});
    EXPECT_EQ(event(500), before);
  }
}

TEST_F(TriggerValueTest, AddSubtractAndCopyWrap) {
  struct Case {
    GuestFn fn;
    int32_t before;
    const char* amount;
    int32_t after;
  };
  for (const Case& c : {Case{tiXcmd_AddVariable, kMax, "1", kMin}, Case{tiXcmd_SubVariable, kMin, "1", kMax},
                        Case{tiXcmd_AddVariable, 5, "-7", -2}, Case{tiXcmd_SubVariable, 5, "-7", 12}}) {
    local(9, c.before);
    EXPECT_EQ(command(c.fn, {"9", "0", c.amount}), 1u);
    EXPECT_EQ(local(9), c.after);
  }
  local(9, 1234);
  global(200, -5);
  EXPECT_EQ(command(tiXcmd_CopyVariable, {"200", "1", "9", "0"}), 1u);
  EXPECT_EQ(global(200), 1234);
  EXPECT_EQ(local(9), 1234);
  command(tiXcmd_CopyVariable, {"9", "0", "9", "0"});
  EXPECT_EQ(local(9), 1234);
}

TEST_F(TriggerValueTest, SkipToVariableRunsThePartToTenTimesTheVariable) {
  struct Case {
    int32_t v;
    const char* part;
    const char* group;
    Lines calls;
  };
  const Case cases[] = {
      {3, "4", "0", {call(30, 4, "1 0 0")}},
      {-2, "4", "1", {call(-20, 4, "0 1 0")}},
      {214748365, "65539", "2", {call(-2147483646, 3, "0 0 1")}},
      {3, "4", "5", {}},
      {3, "4", "-1", {}},
  };
  for (const Case& c : cases) {
    global(12, c.v);
    EXPECT_EQ(command(tiXcmd_SceneAnimationSkipToVariable, {c.part, "12", "1", c.group}), 1u);
    EXPECT_EQ(lines, c.calls) << c.v << " group " << c.group;
  }
  record("ssTrigGetVariable", 3, 0);
  command(tiXcmd_SceneAnimationSkipToVariable, {"4", "12", "1", "5"});
  EXPECT_EQ(lines, (Lines{"ssTrigGetVariable 12 1 20"}));
}

TEST_F(TriggerValueTest, SetResetRequestsTheEndOfTheGame) {
  fReset = 0;
  EXPECT_EQ(command(tiXcmd_SetReset, {}), 1u);
  EXPECT_EQ(static_cast<uint32_t>(fReset), 1u);
}

class LifeCommandTest : public SceneAnimationCallTest {
 protected:
  void SetUp() override {
    SceneAnimationCallTest::SetUp();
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
  for (const Case& c : {Case{37, 120, 300}, Case{120, 120, 1000}, Case{0, 120, 0}, Case{5, 0, -10}, Case{0, 0, -10},
                        Case{-5, 0, 0}, Case{1, 3, 330}}) {
    life(0, c.hp, c.max);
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
  Player_BankID = 35;
  set_event(40, true, 0);
  command(tiXcmd_CheckLife, {"40", "0"});
  EXPECT_TRUE(event(40, 0));
  EXPECT_EQ(log.count("Player_BankID 35"), 1);
}

TEST_F(LifeCommandTest, CharacterDataByKeyword) {
  game_texts({{"GetCharaData_Hp", "HP"}, {"GetCharaData_MaxHp", "MAX_HP"}});
  life(34, 17, 90);
  struct Case {
    const char* chara;
    const char* keyword;
    int32_t result;
  };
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
