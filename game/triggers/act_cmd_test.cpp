#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/triggers/act_cmd.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/host/mods.h"
#include "tests/support/act_list.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using test::ActBytes;
using Names = std::vector<std::string>;

// Two commands without operands whose calls show which ran.
constexpr uint16_t kC = 1405;  // ssTrigScreenBlurEnd
constexpr uint16_t kD = 1407;  // ssTrigHazyScreenEnd
const char* const kCName = "ssTrigScreenBlurEnd";
const char* const kDName = "ssTrigHazyScreenEnd";

ActBytes op(uint16_t x) { return ActBytes{}.op(x); }
ActBytes event_test(uint8_t expected) { return ActBytes{}.op(1101).w(77).b(0).b(expected); }

class ActCmdTest : public test::ActListTest {
 protected:
  void SetUp() override {
    ActListTest::SetUp();
    record(kCName);
    record(kDName);
  }
};

// ---- Blocks and conditions ------------------------------------------------------------------

struct BlockCase {
  const char* name;
  ActBytes list;
  uint32_t event;  // ssTrigCheckEvent's result
  Names calls;
  uint32_t cursor;  // after the run, from the first command
  uint32_t depth;
  uint8_t start_depth = 0;  // blockDepth when the run begins (a list resumed inside blocks)
};

TEST_F(ActCmdTest, BlocksAndConditionsRunOrStepOverTheirCommands) {
  const auto cd_case = [](uint8_t expected) {
    return ActBytes{}.op(1000).then(event_test(expected)).op(kC).op(1002).op(kD).op(1001).op(0xFFFE);
  };
  const std::vector<BlockCase> cases = {
      {"only the end", op(0xFFFE), 0, {}, 2, 0},
      {"flag set, expected 1: C stepped over, D runs", cd_case(1), 1, {"ssTrigCheckEvent", kDName}, 18, 0},
      {"flag set, expected 2: C runs, D stepped over", cd_case(2), 1, {"ssTrigCheckEvent", kCName}, 18, 0},
      {"the low byte of the result counts", cd_case(2), 0x101, {"ssTrigCheckEvent", kCName}, 18, 0},
      {"expected 0 never holds", cd_case(0), 0xFF, {"ssTrigCheckEvent", kDName}, 18, 0},
      {"a nested block inside the skipped part keeps the depth",
       ActBytes{}.op(1000).then(event_test(2)).op(1000).op(kC).op(1001).op(kC).op(1002).op(kD).op(1001).op(0xFFFE), 0,
       {"ssTrigCheckEvent", kDName}, 24, 0},
      {"a second 1002 switches back to skipping",
       ActBytes{}.op(1000).then(event_test(2)).op(kC).op(1002).op(kD).op(1002).op(kC).op(1001).op(kD).op(0xFFFE), 0,
       {"ssTrigCheckEvent", kDName, kDName}, 24, 0},
      {"a 1002 of an inner skipped block does not switch",
       ActBytes{}.op(1000).then(event_test(2)).op(1000).op(1002).op(kC).op(1001).op(1002).op(kD).op(1001).op(0xFFFE), 0,
       {"ssTrigCheckEvent", kDName}, 24, 0},
      {"a failed condition at depth 0 has no effect", ActBytes{}.then(event_test(2)).op(kC).op(0xFFFE), 0,
       {"ssTrigCheckEvent", kCName}, 10, 0},
      {"1003 while skipping does nothing",
       ActBytes{}.op(1000).then(event_test(2)).op(1003).op(1001).op(kC).op(0xFFFE), 0, {"ssTrigCheckEvent", kCName},
       16, 0},
      {"0xFFFE while skipping ends the list",
       ActBytes{}.op(1000).then(event_test(2)).op(0xFFFE).op(kC).op(1001), 0, {"ssTrigCheckEvent"}, 10, 1},
      {"1003 ends the list", ActBytes{}.op(kC).op(1003).op(kD).op(0xFFFE), 0, {kCName}, 4, 0},
      {"a second condition after a failed one is not tested",
       ActBytes{}.op(1000).then(event_test(2)).op(1100).w(3).b(1).op(kC).op(1001).op(kD).op(0xFFFE), 0,
       {"ssTrigCheckEvent", kDName}, 21, 0},
      {"1001 without 1000 wraps the depth", ActBytes{}.op(1001).op(0xFFFE), 0, {}, 4, 255},
      {"resumed inside two blocks", ActBytes{}.then(event_test(2)).op(kC).op(1001).op(kD).op(1001).op(kC).op(0xFFFE), 0,
       {"ssTrigCheckEvent", kDName, kCName}, 18, 0, 2},
      {"an unknown opcode, 1600 and 1601 take two bytes", ActBytes{}.op(7).op(1600).op(1601).op(kC).op(0xFFFE), 0,
       {kCName}, 10, 0},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    doubles.clear_calls();
    record("ssTrigCheckEvent", c.event);
    record("ssTrigCheckEnable", 0);
    write_list(c.list);
    start();
    mem_write8(kState + act_cmd_state::kBlockDepth, c.start_depth);
    EXPECT_EQ(run(), 1u);
    EXPECT_EQ(doubles.names(), c.calls);
    EXPECT_EQ(cursor(), c.cursor);
    EXPECT_EQ(block_depth(), c.depth);
  }
}

TEST_F(ActCmdTest, ConditionsCallTheirTestsWithTheirOperands) {
  struct Case {
    const char* name;
    ActBytes test;
    const char* callee;
    uint32_t result;
    std::vector<uint32_t> args;
    bool holds;
  };
  const std::vector<Case> cases = {
      {"enable switch", ActBytes{}.op(1100).w(0x1234).b(2), "ssTrigCheckEnable", 1, {0x1234, kBank}, true},
      {"enable switch fails", ActBytes{}.op(1100).w(5).b(2), "ssTrigCheckEnable", 0, {5, kBank}, false},
      {"event flag", ActBytes{}.op(1101).w(300).b(1).b(1), "ssTrigCheckEvent", 0, {300, 1, kBank}, true},
      {"variable", ActBytes{}.op(1102).w(12).d(0xFFFFFFFE).b(1).b(4), "ssTrigCheckVariable", 1,
       {12, 0xFFFFFFFE, 1, 4, kBank}, true},
      {"variable fails", ActBytes{}.op(1102).w(12).d(3).b(0).b(4), "ssTrigCheckVariable", 0, {12, 3, 0, 4, kBank}, false},
      {"random", ActBytes{}.op(1103).b(40), "ssTrigCheckRandom", 1, {40}, true},
      {"random fails", ActBytes{}.op(1103).b(40), "ssTrigCheckRandom", 0, {40}, false},
      {"scene drawn", ActBytes{}.op(1104).d(0x44434241).b(2), "ssTrigCheckSceneDraw", 1, {0x44434241}, true},
      {"scene not drawn", ActBytes{}.op(1104).d(0x44434241).b(2), "ssTrigCheckSceneDraw", 0, {0x44434241}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    doubles.clear_calls();
    record(c.callee, c.result);
    write_list(ActBytes{}.op(1000).then(c.test).op(kC).op(1001).op(0xFFFE));
    start();
    EXPECT_EQ(run(), 1u);
    ASSERT_EQ(doubles.names(), (c.holds ? Names{c.callee, kCName} : Names{c.callee}));
    const auto& call = doubles.calls()[0];
    for (size_t k = 0; k < c.args.size(); ++k) {
      EXPECT_EQ(k < 4 ? call.a[k] : call.t[k - 4], c.args[k]) << "argument " << k + 1;
    }
  }
}

// The expected byte is read after the test: a test that moves the cursor moves where it is read.
TEST_F(ActCmdTest, TheExpectedByteIsReadAfterTheTest) {
  write_list(ActBytes{}.op(1000).op(1100).w(3).b(9).b(1).op(kC).op(1001).op(0xFFFE));
  doubles.stub("ssTrigCheckEnable", [](Ctx* c, test::RecordedCall&) {
    mem_write32(kState, mem_read32(kState) + 1);  // over the 9: the 1 is the expected byte
    c->set_v0(0);
  });
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(doubles.names(), (Names{"ssTrigCheckEnable", kCName}));
}

// ---- Waits ---------------------------------------------------------------------------------

TEST_F(ActCmdTest, WaitingCommandsRewindByTheirWholeCommand) {
  struct Case {
    const char* name;
    ActBytes command;
    const char* callee;
    uint32_t waiting, finished;  // the callee's results
    std::vector<uint32_t> args;
    uint32_t size;  // of the whole command
  };
  const uint32_t cell = kState + act_cmd_state::kWaitCell;
  const std::vector<Case> cases = {
      {"pause", ActBytes{}.op(5).b(0), "PauseUpdate", 0x100, 1, {0xFFFFFFFF}, 3},
      {"wait frames", ActBytes{}.op(700).d(3), "ssTrigWaitByAnimFrame", 0, 1, {cell, 3}, 6},
      {"wait for animation", ActBytes{}.op(701).q(0x1122334455667788ull).w(7).b(0x80).b(1).b(2).b(3).b(4),
       "asCheckAnimationState_S", 1, 0, {0x55667788, 0x00200000, 7, 0xFFFFFF80, 1, 2, 3, 4}, 17},
      {"run actor", ActBytes{}.op(1200).w(4).b(2), "ssTrigExecuteActor", 0, 1, {cell, 4, 2, kBank}, 5},
  };
  All_table_TBL.set(kBank, 0x00200000);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write_list(ActBytes{}.op(kC).then(c.command).op(kD).op(0xFFFE));
    start();
    doubles.clear_calls();
    record(c.callee, c.waiting);
    EXPECT_EQ(run(), 0u);
    EXPECT_EQ(cursor(), 2u);  // at the waiting command's opcode
    EXPECT_EQ(doubles.names(), (Names{kCName, c.callee}));
    const auto& call = doubles.calls()[1];
    for (size_t k = 0; k < c.args.size(); ++k) {
      EXPECT_EQ(k < 4 ? call.a[k] : call.t[k - 4], c.args[k]) << "argument " << k + 1;
    }
    doubles.clear_calls();
    record(c.callee, c.finished);
    EXPECT_EQ(run(), 1u);
    EXPECT_EQ(doubles.names(), (Names{c.callee, kDName}));
    EXPECT_EQ(cursor(), 2 + c.size + 4);
  }
}

TEST_F(ActCmdTest, WaitKeyArrivesWholeInOneRegister) {
  All_table_TBL.set(kBank, 0x00200000);
  record("asCheckAnimationState_S", 0);
  write_list(ActBytes{}.op(701).q(0x8122334455667788ull).w(7).b(1).b(1).b(2).b(3).b(4).op(0xFFFE));
  EXPECT_EQ(run(), 1u);
  ASSERT_EQ(doubles.calls().size(), 1u);
  EXPECT_EQ(doubles.calls()[0].extra[test::act_rec::kRegs], 0x8122334455667788ull);
}

TEST_F(ActCmdTest, WaitFramesScalesByTheSlowMotionRate) {
  struct Case {
    uint32_t frames, slow;
    int32_t kind;
    const char* callee;
    uint32_t count;
  };
  const std::vector<Case> cases = {
      {3, 100, 1, "ssTrigWaitByAnimFrame", 3},
      {3, 50, 2, "ssTrigWaitByAnimFrame", 6},
      {3, 0, 1, "ssTrigWaitByAnimFrame", 0xFFFFFFFF},
      {3, 100, 0, "ssTrigWaitByAnimFrameForGlobal", 3},
      {0x03000000, 100, 1, "ssTrigWaitByAnimFrame", 0x03000000u * 100u / 100u},  // 32-bit product
      {0xFFFFFFFF, 3, 1, "ssTrigWaitByAnimFrame", (0xFFFFFFFFu * 100u) / 3u},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frames);
    anim_play_slow = c.slow;
    set_kind(kBank, c.kind);
    doubles.clear_calls();
    record("ssTrigWaitByAnimFrame", 0);
    record("ssTrigWaitByAnimFrameForGlobal", 0);
    write_list(ActBytes{}.op(700).d(c.frames).op(0xFFFE));
    start();
    EXPECT_EQ(run(), 0u);
    ASSERT_EQ(doubles.names(), Names{c.callee});
    EXPECT_EQ(doubles.calls()[0].a[1], c.count);
  }
}

// The real countdown: 3 frames at the global tick step 1 wait, then the list goes on in the
// same call.
TEST_F(ActCmdTest, WaitFramesCountsDownOnTheStatesCell) {
  gNextTicksInterval = 1;
  write_list(ActBytes{}.op(700).d(3).op(kC).op(0xFFFE));
  int waited = 0;
  while (run() == 0) {
    ++waited;
    EXPECT_EQ(cursor(), 0u);
    ASSERT_LT(waited, 1000);
  }
  EXPECT_EQ(waited, 3);
  EXPECT_EQ(wait_cell(), 0xFFFFFFFFu);
  EXPECT_EQ(doubles.names(), Names{kCName});
}

// ---- Script commands -------------------------------------------------------------------------

ActBytes script(uint8_t index, const std::vector<std::string>& texts) {
  ActBytes t;
  for (const auto& s : texts) t.text(s);
  return ActBytes{}.op(1300).w(static_cast<uint16_t>(t.size())).b(index).b(static_cast<uint8_t>(texts.size())).then(t);
}

std::vector<std::string> argv_texts(uint32_t argc, GuestAddr argv) {
  std::vector<std::string> out;
  for (uint32_t i = 0; i < argc; ++i) {
    std::string s;
    for (GuestAddr p = mem_read32(argv + 4 * i); mem_read8(p) != 0; ++p) s.push_back(static_cast<char>(mem_read8(p)));
    out.push_back(s);
  }
  return out;
}

TEST_F(ActCmdTest, ScriptCommandGetsItsTextsAndWaitsOnALowByteZero) {
  // Entry 17 of the table: the guest address of a function the test stands a double in for.
  constexpr uint32_t kHandler = 0x01886730;  // CamSetNowDOFLevel's entry
  install_guest_tables({});
  ssXcmd_functions.set(17, kHandler);
  std::vector<std::string> seen;
  uint32_t result = 0x100;
  doubles.stub("CamSetNowDOFLevel", [&](Ctx* c, test::RecordedCall& call) {
    seen = argv_texts(c->a0(), c->a1());
    call.extra.push_back(c->a1() - c->sp());  // argv lies on the interpreter's frame
    call.extra.push_back(c->v0());            // entered with its own address in v0
    c->set_v0(result);
  });
  const ActBytes command = script(17, {"door", "", "open"});
  write_list(ActBytes{}.then(command).op(kC).op(0xFFFE));
  EXPECT_EQ(run(), 0u);
  EXPECT_EQ(cursor(), 0u);
  EXPECT_EQ(seen, (std::vector<std::string>{"door", "", "open"}));
  ASSERT_EQ(doubles.calls_of("CamSetNowDOFLevel").size(), 1u);
  const auto call = doubles.calls_of("CamSetNowDOFLevel")[0];
  EXPECT_EQ(call.a[0], 3u);
  EXPECT_EQ(call.a[2], static_cast<uint32_t>(kBank));
  EXPECT_LT(call.a[1], kStackTop);
  EXPECT_GE(call.a[1], kStackTop - act_frame::kBytes - 16);
  EXPECT_EQ(mem_read32(call.a[1]), kSection + kStart + 6);  // the text inside the list
  EXPECT_EQ(call.extra.at(1), kHandler);

  result = 2;
  doubles.clear_calls();
  EXPECT_EQ(run(), 2u);
  EXPECT_EQ(cursor(), command.size() + 4);
  EXPECT_EQ(doubles.names(), (Names{"CamSetNowDOFLevel", kCName}));
}

TEST_F(ActCmdTest, ScriptCommandWithoutTexts) {
  install_guest_tables({});
  ssXcmd_functions.set(0, 0x01886730);
  record("CamSetNowDOFLevel", 1);
  write_list(script(0, {}).op(0xFFFE));
  EXPECT_EQ(run(), 1u);
  ASSERT_EQ(doubles.calls().size(), 1u);
  EXPECT_EQ(doubles.calls()[0].a[0], 0u);
  EXPECT_EQ(cursor(), 8u);
}

// A mod's script command, reached through its trampoline in the table.
TEST_F(ActCmdTest, ScriptCommandIntoAModCommand) {
  reset_mod_host_for_tests();
  std::vector<std::string> seen;
  bool finished = false;
  ASSERT_TRUE(add_script_command(0, [&](const std::vector<std::string>& args) {
    seen = args;
    return finished;
  }));
  ssXcmd_functions.set(40, mod_trampoline_address(0));
  const ActBytes command = script(40, {"door", "open"});
  write_list(ActBytes{}.then(command).op(kC).op(0xFFFE));
  EXPECT_EQ(run(), 0u);
  EXPECT_EQ(cursor(), 0u);
  EXPECT_EQ(seen, (std::vector<std::string>{"door", "open"}));
  EXPECT_TRUE(doubles.names().empty());
  finished = true;
  seen.clear();
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(seen, (std::vector<std::string>{"door", "open"}));
  EXPECT_EQ(doubles.names(), Names{kCName});
  EXPECT_EQ(cursor(), command.size() + 4);
  reset_mod_host_for_tests();
}

// A slot that names no code (the table overwritten) runs nothing, said once: the command is
// over, since nothing is left to wait for, and the list runs on to its end.
TEST_F(ActCmdTest, ScriptCommandSlotThatNamesNoCodeRunsNothingAndFinishes) {
  reset_dispatcher_reports_for_tests();
  test::LogCapture log;
  ssXcmd_functions.set(3, 0x00000040);
  const ActBytes command = script(3, {"x"});
  write_list(ActBytes{}.then(command).op(0xFFFE));
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(cursor(), command.size() + 2);
  EXPECT_EQ(log.count("ssTrigExecuteActCmd: game data names 00000040, where no code starts; that call is left out"), 1)
      << log.text();
  reset_dispatcher_reports_for_tests();
}

// ---- Stepping over -------------------------------------------------------------------------

// Every opcode inside a false block: stepped over by its exact size (filled with bytes that
// read as 0xFFFE wherever a wrong size would land on an even offset), calling nothing.
TEST_F(ActCmdTest, EverySkippedOpcodeStepsOverItsOperandsExactly) {
  const std::vector<std::pair<uint16_t, uint32_t>> sizes = {
      {1, 4},     {2, 16},    {3, 1},     {4, 1},     {5, 1},     {6, 1},     {100, 3},   {101, 2},   {102, 15},
      {103, 4},   {200, 4},   {300, 11},  {302, 3},   {303, 1},   {500, 15},  {501, 36},  {502, 32},  {503, 6},
      {504, 3},   {700, 4},   {701, 15},  {800, 9},   {801, 11},  {802, 13},  {900, 7},   {1003, 0},  {1100, 3},
      {1101, 4},  {1102, 8},  {1103, 1},  {1104, 5},  {1200, 3},  {1201, 3},  {1400, 4},  {1401, 3},  {1402, 5},
      {1403, 2},  {1404, 1},  {1405, 0},  {1406, 3},  {1407, 0},  {1408, 16}, {1409, 0},  {1410, 14}, {1411, 0},
      {1412, 2},  {1413, 0},  {1414, 1},  {1415, 2},  {1416, 1},  {1500, 10}, {1501, 1},  {1502, 1},  {1503, 1},
      {1600, 0},  {1601, 0},  {1603, 0},  {1700, 10}, {1701, 10}, {1702, 11}, {1703, 8},  {1704, 2},  {7, 0},
  };
  std::vector<std::pair<std::string, ActBytes>> commands;
  for (const auto& [opcode, size] : sizes) {
    ActBytes c = op(opcode);
    for (uint32_t k = 0; k < size; ++k) c.b(k % 2 == 0 ? 0xFE : 0xFF);
    commands.emplace_back(std::to_string(opcode), c);
  }
  commands.emplace_back("301 by scene", ActBytes{}.op(301).w(0xFFFF).b(0xFE).b(0xFF).b(0xFE).b(0xFF));
  commands.emplace_back("301 by key", ActBytes{}.op(301).w(7).fill(16, 0xFE));
  commands.emplace_back("1300", script(2, {"ab", "cde"}));
  commands.emplace_back("1602", ActBytes{}.op(1602).b(4).b(2).text("mov").text("t").w(0xFFFE));
  record("ssTrigCheckEvent", 0);
  for (const auto& [name, command] : commands) {
    SCOPED_TRACE(name);
    doubles.clear_calls();
    write_list(ActBytes{}.op(1000).then(event_test(2)).then(command).op(1002).op(kD).op(1001).op(0xFFFE));
    start();
    mem_write32(kState + act_cmd_state::kWaitCell, 0x55);
    EXPECT_EQ(run(), 1u);
    EXPECT_EQ(doubles.names(), (Names{"ssTrigCheckEvent", kDName}));
    EXPECT_EQ(cursor(), 2 + 6 + command.size() + 8);
    EXPECT_EQ(wait_cell(), 0x55u);
  }
}

// ---- Guards ---------------------------------------------------------------------------------

// A run never stops after a number of commands: a list of 70,000 commands that do nothing
// (well past the 65,536th) runs its later commands and ends at its end in one call.
TEST_F(ActCmdTest, ALongListRunsToItsEnd) {
  constexpr GuestAddr kLongSection = 0x00400003;
  constexpr uint32_t kNoOps = 70000;
  ActData.set(kBank, kLongSection);
  ActBytes list;
  for (uint32_t i = 0; i < kNoOps; ++i) list.op(1600);
  list.op(kC).op(kD).op(0xFFFE);
  guest_write_bytes(kLongSection + kStart, list.v.data(), list.v.size());
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(doubles.names(), (Names{kCName, kDName}));
  EXPECT_EQ(cursor(), 2 * kNoOps + 6);
}

// A list without its end runs to where it leaves the game's memory and ends there, each of its
// commands taken once.
TEST_F(ActCmdTest, AListWithoutAnEndEndsWhereTheGamesMemoryEnds) {
  constexpr uint32_t kCommands = 1000;
  const GuestAddr section = 0x02000000u - kStart - 2 * kCommands;
  ActData.set(kBank, section);
  ActBytes list;
  for (uint32_t i = 0; i + 1 < kCommands; ++i) list.op(1600);
  list.op(kC);
  guest_write_bytes(section + kStart, list.v.data(), list.v.size());
  test::LogCapture log;
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(doubles.names(), (Names{kCName}));
  EXPECT_EQ(cursor(), 2 * kCommands);
  EXPECT_EQ(log.count("runs out of the game's memory"), 1);
}

// Saying where a damaged list ends takes its cost from the share as a command does: a share
// that cannot give it leaves the list waiting there, nothing said, and the next frame's says it
// and ends the list (so that a pass over millions of such lists ends where its share does).
TEST_F(ActCmdTest, TheMessageOfAListPastTheGamesMemoryTakesItsCost) {
  ActData.set(kBank, 0x02000000u - kStart);
  start();
  test::LogCapture log;
  work_share_open(100);
  EXPECT_EQ(run(), 0u);
  EXPECT_EQ(log.count("runs out of the game's memory"), 0);
  EXPECT_EQ(cursor(), 0u);
  work_share_open();
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(log.count("runs out of the game's memory"), 1);
  EXPECT_GT(kWorkShareUnits - work_share_left(), 100u);
  work_share_open();
}

// A run that a callee sends back to a command it has taken would run round for ever: it ends
// there, each command taken once.
TEST_F(ActCmdTest, ARunSentBackToACommandItTookEndsThere) {
  doubles.stub(kDName, [](Ctx*, test::RecordedCall&) { mem_write32(kState, kStart); });
  write_list(op(kC).op(kD).op(kC));
  test::LogCapture log;
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(doubles.names(), (Names{kCName, kDName}));
  EXPECT_EQ(log.count("comes back to its command"), 1);
}

// A run the share stops waits where it stood and goes on in the next frame; one stopped inside a
// part it steps over (a failed test's block) goes back to the test, so that the part is stepped
// over again and never run: in every case the commands outside the part run once each, those in
// it never, and the list ends at its end with its blocks closed.
TEST_F(ActCmdTest, ARunTheShareStopsGoesOnInTheNextFrameAndKeepsItsSkip) {
  // kC, `before` no-ops, a block whose test fails around 1,000 no-ops and kD, then kC.
  const auto list_of = [](int before) {
    ActBytes list;
    list.op(kC);
    for (int i = 0; i < before; ++i) list.op(1600);
    list.op(1000).then(event_test(2));
    for (int i = 0; i < 1000; ++i) list.op(1600);
    list.op(kD).op(1001).op(kC).op(0xFFFE);
    return list;
  };
  struct Case {
    const char* what;
    int before;
    uint64_t share;  // 22 units a command
    Names calls;
    int frames;
  };
  const Case cases[] = {
      {"a whole share", 800, kWorkShareUnits, {kCName, "ssTrigCheckEvent", kCName}, 1},
      {"stopped inside the part stepped over", 800, 30000, {kCName, "ssTrigCheckEvent", "ssTrigCheckEvent", kCName}, 2},
      {"stopped before the test, then inside the part", 1500, 23000,
       {kCName, "ssTrigCheckEvent", "ssTrigCheckEvent", kCName}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    doubles.clear_calls();
    record("ssTrigCheckEvent", 0);
    const ActBytes list = list_of(c.before);
    write_list(list);
    start();
    int frames = 0;
    uint32_t done = 0;
    while (done == 0 && frames < 100) {
      work_share_open(c.share);
      done = run();
      ++frames;
    }
    EXPECT_EQ(done, 1u);
    EXPECT_EQ(frames, c.frames);
    EXPECT_EQ(doubles.names(), c.calls);
    EXPECT_EQ(cursor(), list.v.size());
    EXPECT_EQ(block_depth(), 0u);
  }
  work_share_open();
}

TEST_F(ActCmdTest, ABankWithoutActorSectionEndsAtOnce) {
  ActData.set(kBank, 0);
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(run(86), 1u);
  EXPECT_EQ(cursor(), 0u);
}

}  // namespace
}  // namespace gm3::game
