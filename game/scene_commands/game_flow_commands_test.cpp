/*
 * Runs the game-flow script commands one at a time with text arguments and checks what they leave
 * in guest memory and which game functions they call. Those functions are replaced by doubles,
 * which either note their call as a text line in `lines` or run a small lambda that also picks the
 * result. `lines` is compared after a command without being cleared by the test, so an expectation
 * holds the calls of the latest command only. Events, variables and bank rows persist within a
 * test, so many steps build on the state left by the step before.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/main/life_cycle.h"
#include "game/scene_commands/xcmd_test_support.h"
#include "game/triggers/act_cmd.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "tests/support/file_server_double.h"

namespace gm3::game {
namespace {


class GameFlowTest : public test::XcmdTest {
 protected:
  void SetUp() override {
    XcmdTest::SetUp();
    set_up_bank_state();
  }
};

// Text that is no number counts as 0. Zero passes 1 to the four functions and sets event 202; a
// nonzero number passes 0 and clears it. Event 56 holds back ssMenuUpdate, 55 PlayerControlUpdate,
// 54 MonsterAIUpdate alone, 599 both MonsterAIUpdate and asMothPause as well as the event 202
// change, and 204 only that change.
TEST_F(GameFlowTest, AllControlSwitchesEachShieldedByItsOwnFlag) {
  for (const char* name : {"ssMenuUpdate", "PlayerControlUpdate", "MonsterAIUpdate", "asMothPause"}) record(name, 1);
  struct Case {
    const char* s;
    std::vector<int32_t> shields;
    Lines calls;
    // The starting value is the opposite of what an unshielded command would write, so a shielded
    // case shows as no change.
    bool mark_before, mark_after;  // event 202
  } cases[] = {
      {"x", {}, {"ssMenuUpdate 1", "PlayerControlUpdate 1", "MonsterAIUpdate 1", "asMothPause 1"}, false, true},
      {"0", {}, {"ssMenuUpdate 1", "PlayerControlUpdate 1", "MonsterAIUpdate 1", "asMothPause 1"}, false, true},
      {"7", {}, {"ssMenuUpdate 0", "PlayerControlUpdate 0", "MonsterAIUpdate 0", "asMothPause 0"}, true, false},
      {"0", {599}, {"ssMenuUpdate 1", "PlayerControlUpdate 1"}, false, false},
      {"1", {599}, {"ssMenuUpdate 0", "PlayerControlUpdate 0"}, true, true},
      {"0", {54}, {"ssMenuUpdate 1", "PlayerControlUpdate 1", "asMothPause 1"}, false, true},
      {"0", {56}, {"PlayerControlUpdate 1", "MonsterAIUpdate 1", "asMothPause 1"}, false, true},
      {"0", {55}, {"ssMenuUpdate 1", "MonsterAIUpdate 1", "asMothPause 1"}, false, true},
      {"0", {204}, {"ssMenuUpdate 1", "PlayerControlUpdate 1", "MonsterAIUpdate 1", "asMothPause 1"}, false, false},
  };
  for (const Case& c : cases) {
    // Events outlive a case, so the shields of the case before must be cleared first.
    for (int32_t n : {56, 55, 599, 54, 204}) set_event(n, false);
    for (int32_t n : c.shields) set_event(n, true);
    set_event(202, c.mark_before);
    EXPECT_EQ(command(tnXcmd_SetAllControlDisableCamera, {c.s}), 1u);
    EXPECT_EQ(lines, c.calls) << c.s << " shield " << (c.shields.empty() ? 0 : c.shields[0]);
    EXPECT_EQ(event(202), c.mark_after) << c.s;
  }
}

// The arguments name local variable 1 for the error number and local variable 4 for the answer.
// The command returns 0 while the stubbed machine returns 0, and each time stores mcErr_ID less
// one: 7 gives 6, 3 gives 2.
TEST_F(GameFlowTest, AutoLoadHandsTheAnswerOverOnceAndRunsUntilTheMachineEnds) {
  std::vector<uint32_t> answers_seen;
  std::vector<uint32_t> results = {0, 0, 1};
  doubles.stub("MemorycardAutoLoad", [&](Ctx* c, test::RecordedCall&) {
    answers_seen.push_back(c->a0());
    // The answer is pushed first, so the count less one indexes this call's result; `results`
    // needs an entry for each call.
    c->set_v0(results[answers_seen.size() - 1]);
  });
  local(4, 2);
  local(1, 1234);
  const std::vector<std::string> args = {"1", "0", "x", "x", "4", "0"};
  mcErr_ID = 7;
  EXPECT_EQ(command(tnXcmd_AutoLoad, args, kBank), 0u);
  // The machine was given 2 and the variable is left at 0, so the same answer is not handed over
  // again. Further down 3 leaves 1, while a plain 1 stays as it is.
  EXPECT_EQ(local(4), 0);
  EXPECT_EQ(local(1), 6);
  local(4, 1);  // the script's next answer
  mcErr_ID = 3;
  EXPECT_EQ(command(tnXcmd_AutoLoad, args, kBank), 0u);
  EXPECT_EQ(local(4), 1);
  EXPECT_EQ(local(1), 2);
  mcErr_ID = 50;
  EXPECT_EQ(command(tnXcmd_AutoLoad, args, kBank), 1u);
  EXPECT_EQ(local(1), 2);  // not written once it has ended
  EXPECT_EQ(answers_seen, (std::vector<uint32_t>{2, 1, 1}));
  local(4, 3);
  // Both vectors restart together, because the stub indexes one by the length of the other.
  results = {0};
  answers_seen.clear();
  command(tnXcmd_AutoLoad, args, kBank);
  EXPECT_EQ(answers_seen, std::vector<uint32_t>{3});
  EXPECT_EQ(local(4), 1);
  record("MemorycardAutoLoadInit", 0);
  EXPECT_EQ(command(tnXcmd_AutoLoadInit, {}), 1u);
  EXPECT_EQ(lines, Lines{"MemorycardAutoLoadInit"});
}

TEST_F(GameFlowTest, ContinueByExactKeywordElseTheStateIsKeptWithEvent157) {
  test::put_guest_string(0x01936F70, "CONT");
  test::put_guest_string(0x01936F78, "GO");
  std::vector<bool> during;
  // Event 157 is sampled inside the call, since it is clear again by the time the command returns.
  doubles.stub("ContinueBackupSet", [&](Ctx*, test::RecordedCall&) { during.push_back(event(157)); });
  for (const char* keyword : {"CONT", "GO"}) {
    load_continue = 0;
    EXPECT_EQ(command(tnXcmd_Continue, {keyword}), 1u);
    EXPECT_EQ(load_continue.get(), 1u) << keyword;
  }
  EXPECT_TRUE(during.empty());
  load_continue = 0;
  // The match is case-sensitive, so lower case takes the backup path and leaves load_continue at
  // 0.
  command(tnXcmd_Continue, {"cont"});
  EXPECT_EQ(load_continue.get(), 0u);
  EXPECT_EQ(during, std::vector<bool>{true});
  EXPECT_FALSE(event(157));
  set_event(157, true);
  command(tnXcmd_Continue, {"X"});
  EXPECT_TRUE(event(157));  // set before: stays set
  EXPECT_EQ(during.size(), 2u);
}

// A demo's position in SkipFlagTbl is its bit in SkipEventFlag: demo 7 is at index 1, so its bit
// is 0x02. The first check finds the bit clear, sets it and reports 0; the next finds it set and
// reports 1. With exactly two arguments the event named second follows that report.
TEST_F(GameFlowTest, DemoSkipCheckBySeenBeforeBit) {
  SkipFlagTbl.set(0, 40);
  SkipFlagTbl.set(1, 7);
  SkipFlagTbl.set(2, -1);
  set_event(9, true, 0);
  // A value the command never reports, so the 0 below proves a write.
  DEMO_SKIP_SET = 5;
  EXPECT_EQ(command(wideXcmd_DemoSkipCheck, {"7", "9"}, kBank), 1u);
  EXPECT_EQ(SkipEventFlag.get(0), 0x02);
  EXPECT_EQ(DEMO_SKIP_SET.get(), 0u);
  EXPECT_FALSE(event(9, 0));
  command(wideXcmd_DemoSkipCheck, {"7", "9"}, kBank);
  EXPECT_EQ(DEMO_SKIP_SET.get(), 1u);
  EXPECT_TRUE(event(9, 0));
  set_event(9, false, 0);
  command(wideXcmd_DemoSkipCheck, {"7", "9", "x"}, kBank);  // no flag at three arguments
  EXPECT_EQ(DEMO_SKIP_SET.get(), 1u);
  EXPECT_FALSE(event(9, 0));
  // Demo 40 is at index 0 and not yet seen: 0x02 gains 0x01 and the report falls back to 0.
  command(wideXcmd_DemoSkipCheck, {"40"}, kBank);
  EXPECT_EQ(SkipEventFlag.get(0), 0x03);
  EXPECT_EQ(DEMO_SKIP_SET.get(), 0u);
  // A demo the table does not list: nothing changes.
  set_event(9, true, 0);
  command(wideXcmd_DemoSkipCheck, {"99", "9"}, kBank);
  EXPECT_EQ(DEMO_SKIP_SET.get(), 0u);
  EXPECT_TRUE(event(9, 0));
  EXPECT_EQ(SkipEventFlag.get(0), 0x03);
}

class BankFlowTest : public GameFlowTest {
 protected:
  void SetUp() override {
    GameFlowTest::SetUp();
    texts({{"@1233", "BACK"}, {"@1234", "nothing kept"}, {"@1235", "bank 2 empty"}, {"@1916", "debug %x"}});
    // Written by hand rather than with `record`, because one argument is the address of a name
    // that must be read as text.
    doubles.stub("TrgGLBLSceneDraw", [this](Ctx* c, test::RecordedCall&) {
      lines.push_back("TrgGLBLSceneDraw " + std::to_string(c->a0()) + " " + test::FileServerDouble::text(c->a1()) + " " +
                      std::to_string(c->a2()));
    });
    doubles.stub("TrgGLBLSceneLoad", [this](Ctx* c, test::RecordedCall&) {
      lines.push_back("TrgGLBLSceneLoad " + test::FileServerDouble::text(c->a0()) + " " + std::to_string(c->a1()));
    });
    doubles.stub("printf", [this](Ctx* c, test::RecordedCall&) {
      lines.push_back("printf " + test::FileServerDouble::text(c->a0()));
    });
    record("FSMltLoadEndWaitFile", 2);
    record("SceneEndBank", 2);
  }
  // Built on the base fixture's doubles, which are constructed before this member and destroyed
  // after it.
  test::FileServerDouble fs{doubles};
};

TEST_F(BankFlowTest, GlobalFreeByNumber) {
  fs.hold(3, "ROOMS.BNK", 1, 0);
  EXPECT_EQ(command(wideXcmd_GlobalFree, {"3"}), 1u);
  EXPECT_EQ(lines, Lines{"SceneEndBank 3 1"});
  mem_write32(bank_info::row(3) + bank_info::kDrawn, 1);
  command(wideXcmd_GlobalFree, {"3"});
  // A drawn bank has its drawing switched off before it is ended. The name passed is the first
  // four characters, ROOMS.BNK giving ROOM.
  EXPECT_EQ(lines, (Lines{"TrgGLBLSceneDraw 0 ROOM 3", "SceneEndBank 3 1"}));
  for (const char* n : {"4", "86", "-1"}) {
    command(wideXcmd_GlobalFree, {n});
    EXPECT_TRUE(lines.empty()) << n;
  }
}

// OUT waits for bank 2's loading even when the bank turns out empty, then keeps its name and ends
// it. BACK loads the kept name into bank 2 and clears it, so one OUT serves one BACK.
TEST_F(BankFlowTest, ReadChengeMsgTakesBank2OutAndBringsItBack) {
  command(wideXcmd_ReadChengeMsg, {"BACK"});
  EXPECT_EQ(lines, Lines{"printf nothing kept"});
  command(wideXcmd_ReadChengeMsg, {"OUT"});
  EXPECT_EQ(lines, (Lines{"FSMltLoadEndWaitFile 2 0", "printf bank 2 empty"}));
  fs.hold(2, "MSGA.BNK", 1, 0);
  mem_write32(bank_info::row(2) + bank_info::kDrawn, 1);
  command(wideXcmd_ReadChengeMsg, {"OUT"});
  EXPECT_EQ(lines, (Lines{"FSMltLoadEndWaitFile 2 0", "TrgGLBLSceneDraw 0 MSGA 2", "SceneEndBank 2 1"}));
  EXPECT_EQ(test::FileServerDouble::text(kBackupFilename), "MSGA");
  command(wideXcmd_ReadChengeMsg, {"BACK"});  // bank 2 still drawn: nothing
  EXPECT_TRUE(lines.empty());
  // The doubles only note their calls, so the row stays held and drawn until the test changes it.
  mem_write32(bank_info::row(2) + bank_info::kDrawn, 0);
  command(wideXcmd_ReadChengeMsg, {"BACK"});
  EXPECT_EQ(lines, Lines{"TrgGLBLSceneLoad MSGA 2"});
  EXPECT_EQ(mem_read8(kBackupFilename), 0u);
  command(wideXcmd_ReadChengeMsg, {"OUT"});  // undrawn: ended without the draw switch
  EXPECT_EQ(lines, (Lines{"FSMltLoadEndWaitFile 2 0", "SceneEndBank 2 1"}));
}

TEST_F(BankFlowTest, SmallFlowCommands) {
  GlobalVariable.set(76, 0x1203);
  EXPECT_EQ(command(wideXcmd_TitleStart, {}), 1u);
  EXPECT_EQ(TITLE_SELECT_NUM.get(), 0x03);
  OMAKE_FLAG = 4;
  command(wideXcmd_CinemaTheaterSet, {});
  EXPECT_EQ(OMAKE_FLAG.get(), 5u);
  EXPECT_TRUE(event(167));
  command(tnCurrentSceneSet, {"12"});
  EXPECT_EQ(idCurrentScene.get(), 12);
  EXPECT_EQ(idCameraScene.get(), 12);
  command(tnCurrentSceneSet, {"86"});
  EXPECT_EQ(idCurrentScene.get(), 12);
  // Captured by reference, so each later assignment changes what the stub answers.
  int32_t area = 0;
  doubles.stub("GetAreaNumber", [&](Ctx* c, test::RecordedCall&) {
    EXPECT_EQ(c->a0(), 0u);
    c->set_v0(static_cast<uint32_t>(area));
  });
  // The second argument picks the variable's home, 1 global and 0 the bank's local. The value
  // stored is the area less one, so area 0 gives -1 and area 5 gives 4; a negative area leaves the
  // variable alone.
  command(tnXcmd_ScneName, {"30", "1"});
  EXPECT_EQ(GlobalVariable.get(30), -1);
  area = 5;
  command(tnXcmd_ScneName, {"3", "0"}, kBank);
  EXPECT_EQ(local(3), 4);
  area = -1;
  command(tnXcmd_ScneName, {"3", "0"}, kBank);
  EXPECT_EQ(local(3), 4);
  // Replaces the fixture's stub to check the second argument too: the trailing 1 means printf was
  // given the address of the argument list.
  doubles.stub("printf", [this](Ctx* c, test::RecordedCall&) {
    lines.push_back(test::FileServerDouble::text(c->a0()) + " " + std::to_string(c->a1() == kArgv));
  });
  EXPECT_EQ(command(wideXcmd_DebugPrint, {"x"}), 1u);
  EXPECT_EQ(lines, Lines{"debug %x 1"});
  record("GAME_OVER_END", 1);
  record("BRANCH_CLEAR", 0);
  command(wideXcmd_GameOver, {"2"});
  EXPECT_EQ(lines, Lines{"GAME_OVER_END 2"});
  command(wideXcmd_BranchClear, {});
  EXPECT_EQ(lines, Lines{"BRANCH_CLEAR"});
}

}  // namespace
}  // namespace gm3::game
