/*
 * Runs the variable commands on argument texts and checks the number returned, the variables or
 * flags left behind and, where calls are recorded, their order and arguments. State is seeded
 * through global, local and set_event before command runs, then read back through the same
 * helpers. A recorded function gives the fixed result passed to record instead of doing its work,
 * so those checks come after the ones that need real variables.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/item_boss_commands/item_commands_fixture.h"
#include "game/main/life_cycle.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max(), kMin = std::numeric_limits<int32_t>::min();

class TriggerValueTest : public test::SceneAnimationCallTest {};

TEST_F(TriggerValueTest, CompareVariableIsThreeWayAndSigned) {
  struct Case {
    std::vector<std::string> args;
    int32_t outcome;
  };
  global(3, -1);
  global(4, 0);
  global(5, kMax);
  global(6, kMin);
  // Kind 2 compares the numbers themselves, so 5 against 7 gives 2. Kinds 3 and 7 reach the same
  // globals as scope 1. kMax against kMin must give 1, although their wrapped difference is -1.
  const Case cases[] = {
      {{"10", "1", "5", "2", "7", "2"}, 2}, {{"10", "1", "7", "2", "5", "2"}, 1}, {{"10", "1", "7", "2", "7", "2"}, 0},
      {{"10", "1", "3", "3", "4", "1"}, 2}, {{"10", "1", "5", "1", "6", "7"}, 1}, {{"10", "1", "3", "1", "-1", "2"}, 0},
  };
  for (const Case& c : cases) {
    // 99 is none of the three outcomes, so a command that stores nothing fails.
    global(10, 99);
    EXPECT_EQ(command(tiXcmd_CompareVariable, c.args), 1u);
    EXPECT_EQ(global(10), c.outcome) << c.args[2] << "/" << c.args[3] << " vs " << c.args[4] << "/" << c.args[5];
  }
  // A before B, each kind read before its number.
  record("ssTrigGetVariable", 3, 0);
  record("ssTrigSetVariable", 4);
  // 65546 is 65536 + 10, and the set call gets 10. Both recorded reads give 0, so the stored
  // outcome is 0.
  command(tiXcmd_CompareVariable, {"65546", "0", "3", "3", "4", "0"});
  EXPECT_EQ(lines, (Lines{"ssTrigGetVariable 3 3 20", "ssTrigGetVariable 4 0 20", "ssTrigSetVariable 10 0 0 20"}));
}

TEST_F(TriggerValueTest, CompareVar2LeavesTheFlagEqualToTheRelation) {
  // The order must be that of kRelations, because the index of the matched text picks the
  // relation: ">=" is index 3.
  keyword_texts(command_values::compare_operators(), {"==", "!=", ">", ">=", "<", "<="});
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
    // Starting from both states shows that the command clears the flag as well as sets it.
    for (bool before : {false, true}) {
      global(1, c.a);
      local(2, c.b);
      set_event(500, before);
      EXPECT_EQ(command(tiXcmd_CompareVar2, {"500", "1", "1", "1", "2", "0", c.op}), 1u);
      EXPECT_EQ(event(500), c.flag) << c.a << " " << c.op << " " << c.b;
    }
  }
  // "=>" matches no operator text, so either starting state must survive.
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
  // 214748365 x 10 is 2147483650, which wraps to -2147483646; part 65539 keeps its low 16 bits, 3.
  // Groups 5 and -1 start nothing.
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
  // The variable is read before the group is checked, so a refused group still makes this one
  // call.
  record("ssTrigGetVariable", 3, 0);
  command(tiXcmd_SceneAnimationSkipToVariable, {"4", "12", "1", "5"});
  EXPECT_EQ(lines, (Lines{"ssTrigGetVariable 12 1 20"}));
}

TEST_F(TriggerValueTest, SetResetRequestsTheEndOfTheGame) {
  fReset = 0;
  EXPECT_EQ(command(tiXcmd_SetReset, {}), 1u);
  EXPECT_EQ(static_cast<uint32_t>(fReset), 1u);
}

}  // namespace
}  // namespace gm3::game
