/*
 * Checks the script commands that copy variables, compute with them and set a flag by chance. Each
 * test puts trigger state in place, runs a command with argument texts and reads the variables or
 * flags back. Arithmetic goes through one helper that passes both operands as plain numbers, while
 * the other tests vary operand modes, scopes and index widths. The random draw is made repeatable
 * by setting its seed first.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/scene_commands/xcmd_test_support.h"
#include "game/triggers/trigger_state.h"
#include "game/utilities/utilities.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {


class VariableCommandsTest : public test::XcmdTest {
 protected:
  void SetUp() override {
    XcmdTest::SetUp();
    set_up_bank_state();
  }
  static void global(uint32_t i, int32_t v) { GlobalVariable.set(i, v); }
  static int32_t global(uint32_t i) { return GlobalVariable.get(i); }
  // a op b with both as numbers, into global variable 9.
  int32_t calc(int32_t a, const char* op, int32_t b) {
    // No case expects 0x5A5A, so a command that wrote nothing fails here instead of passing on the
    // previous case's result.
    global(9, 0x5A5A);
    EXPECT_EQ(command(wideXcmd_VariableCal, {"9", "1", std::to_string(a), "2", std::to_string(b), "2", op}, kBank), 1u);
    return global(9);
  }
};

// Division truncates toward zero: -7 / 2 gives -3 and leaves -1. Dividing by 0 gives -1 for the
// dividend 7 and 1 for -7, with the dividend as remainder. Products keep their low 32 bits, so
// 65536 * 65536 is 0.
TEST_F(VariableCommandsTest, ArithmeticAsTheConsoleComputesIt) {
  struct Case {
    int32_t a;
    const char* op;
    int32_t b, result;
  } cases[] = {
      {5, "+", 1, 6},
      {1, "<", 33, 2},  // shifts by b & 31
      {1, "<", 31, INT_MIN},
      {-8, ">", 1, -4},  // arithmetic
      {-1, ">", 63, -1},
      {0x7FFFFFFF, "+", 1, INT_MIN},
      {INT_MIN, "-", 1, INT_MAX},
      {7, "/", 0, -1},
      {-7, "/", 0, 1},
      {7, "%", 0, 7},
      {-7, "%", 0, -7},
      {-7, "/", 2, -3},
      {-7, "%", 2, -1},
      {7, "%", -2, 1},
      {INT_MIN, "/", -1, INT_MIN},
      {INT_MIN, "%", -1, 0},
      {65536, "*", 65536, 0},
      {-3, "*", 5, -15},
      {12, "|", 3, 15},
      {12, "&", 6, 4},
      {5, "+=", 2, 7},  // the first character decides
      {5, "-x", 2, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(calc(c.a, c.op, c.b), c.result) << c.a << " " << c.op << " " << c.b;
}

TEST_F(VariableCommandsTest, OperandsByModeAndTheDestinationByScope) {
  global(5, 41);
  // Variable 5 is operand and destination at once; it is read as 41 before 42 is stored.
  command(wideXcmd_VariableCal, {"5", "1", "5", "1", "1", "2", "+"}, kBank);
  EXPECT_EQ(global(5), 42);
  local(3, 100);
  global(3, 7);
  command(wideXcmd_VariableCal, {"4", "0", "3", "0", "3", "1", "-"}, kBank);  // bank's 3 - global 3
  EXPECT_EQ(local(4), 93);
  // Operand indexes as 16 bits: 65539 is variable 3.
  command(wideXcmd_VariableCal, {"4", "0", "65539", "0", "2", "2", "*"}, kBank);
  // 65539 & 0xFFFF is 3, and the bank's variable 3 still holds 100.
  EXPECT_EQ(local(4), 200);
  // Destination scope: any non-zero value is global.
  command(wideXcmd_VariableCal, {"6", "7", "10", "2", "1", "2", "+"}, kBank);
  EXPECT_EQ(global(6), 11);
  // Texts that are no numbers: mode 0, operand variable 0.
  local(0, 12);
  // Both "x" texts read as 0, so the operand is the bank's variable 0: 12 + 1 = 13.
  command(wideXcmd_VariableCal, {"7", "0", "x", "x", "1", "2", "+"}, kBank);
  EXPECT_EQ(local(7), 13);
}

TEST_F(VariableCommandsTest, ChosenAnswersForAnUnknownModeOrOperator) {
  global(9, 50);
  // The sum is still stored with the unknown operand as 0: 0 + 4 = 4.
  command(wideXcmd_VariableCal, {"9", "1", "3", "5", "4", "2", "+"}, kBank);  // mode 5 reads as 0
  EXPECT_EQ(global(9), 4);
  // An unknown operator returns before the store but still reports 1 to the script.
  command(wideXcmd_VariableCal, {"9", "1", "3", "2", "4", "2", "^"}, kBank);
  EXPECT_EQ(global(9), 4);  // unchanged
}

TEST_F(VariableCommandsTest, CopyBetweenScopes) {
  global(200, -9);
  EXPECT_EQ(command(wideXcmd_Variable_Copy, {"2", "0", "200", "1"}, kBank), 1u);
  EXPECT_EQ(local(2), -9);
  local(31, 77);
  command(wideXcmd_Variable_Copy, {"0", "1", "31", "0"}, kBank);
  EXPECT_EQ(global(0), 77);
  command(wideXcmd_Variable_Copy, {"65537", "1", "2", "0"}, kBank);  // the write takes 16 bits
  EXPECT_EQ(global(1), -9);
}

TEST_F(VariableCommandsTest, ProbabilityDrawsOnceFromTheSharedSeed) {
  // Seed 0: bytes swapped 0, x 5 + 0x19283765 = 422066021, which leaves 21 in 100.
  struct Case {
    const char* threshold;
    bool set;
  } cases[] = {{"21", true}, {"20", false}, {"-1", true}, {"99", true}, {"65556", false}};
  // The draw is 21 each time and the compare is inclusive, so "21" sets the flag and "20" clears
  // it. Thresholds are cut to 16 bits: "-1" becomes 65535 and sets it, "65556" becomes 20 and
  // clears it.
  for (const Case& c : cases) {
    tnRandSeed = 0;
    for (int32_t scope : {0, 1}) {
      // Flag 33 of the selected set starts opposite to the expected answer.
      call_game_args(&ctx, c.set ? ssTrigRemoveEvent : ssTrigRegisterEvent, 33, scope, kBank);
      tnRandSeed = 0;
      EXPECT_EQ(command(tnXcmd_Probability, {c.threshold, "33", std::to_string(scope)}, kBank), 1u);
      EXPECT_EQ(event(33, scope), c.set) << c.threshold << " scope " << scope;
      // The seed after exactly one draw; a second draw inside the command would leave another
      // value.
      EXPECT_EQ(tnRandSeed.get(), 422066021u);
    }
  }
  command(tnXcmd_Probability, {"50", "33", "1"}, kBank);
  EXPECT_NE(tnRandSeed.get(), 422066021u);  // each call advances it
}

}  // namespace
}  // namespace gm3::game
