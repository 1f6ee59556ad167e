/*
 * Checks which motor calls the vibration commands make and with what levels, how the option moves
 * to and from variables, and when the wait on a brain record ends. The motor functions are
 * recorded in SetUp, so their calls appear in lines as text.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/item_boss_commands/effect_state.h"
#include "game/item_boss_commands/item_commands_fixture.h"
#include "game/triggers/character.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

class VibrationCommandTest : public test::ItemCommandTest {
 protected:
  void SetUp() override {
    ItemCommandTest::SetUp();
    record("tiVibrationOff", 1);
    record("tiVibrationOn", 4);
  }
};

TEST_F(VibrationCommandTest, StartStopsFirstThenStartsByTheArgumentCount) {
  global(6, 300);
  set_event(70, false, 0);
  struct Case {
    std::vector<std::string> args;
    Lines calls;
  };
  // Port 256 and small level 300 keep their low bytes, 0 and 44. The large level passes whole, as
  // variable 6 shows with 300. With two or seven arguments only the stop is made.
  const Case cases[] = {
      {{"0", "5", "1"}, {"tiVibrationOff 0", "tiVibrationOn 0 5 1 0"}},
      {{"256", "300", "7"}, {"tiVibrationOff 0", "tiVibrationOn 0 44 7 0"}},
      {{"1", "5", "9", "30"}, {"tiVibrationOff 1", "tiVibrationOn 1 5 9 30"}},
      {{"0", "70", "0", "6", "1"}, {"tiVibrationOff 0", "tiVibrationOn 0 0 300 0"}},
      {{"0", "70", "0", "6", "1", "12"}, {"tiVibrationOff 0", "tiVibrationOn 0 0 300 12"}},
      {{"0", "5"}, {"tiVibrationOff 0"}},
      {{"0", "5", "1", "2", "3", "4", "5"}, {"tiVibrationOff 0"}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(command(tiXcmd_VibrationStart, c.args), 1u);
    EXPECT_EQ(lines, c.calls) << c.args.size() << " arguments";
  }
  set_event(70, true, 0);
  // 65606 is 65536 + 70, so the flag tested is 70, and its set state becomes small level 1.
  command(tiXcmd_VibrationStart, {"0", "65606", "0", "6", "1"});
  EXPECT_EQ(lines, (Lines{"tiVibrationOff 0", "tiVibrationOn 0 1 300 0"}));

  // The flag is tested before the variable is read.
  record("ssTrigCheckEvent", 3, 1);
  // The recorded results differ, 1 and 2, so swapped levels would show in the last line.
  record("ssTrigGetVariable", 3, 2);
  command(tiXcmd_VibrationStart, {"0", "70", "0", "6", "1"});
  EXPECT_EQ(lines, (Lines{"tiVibrationOff 0", "ssTrigCheckEvent 70 0 20", "ssTrigGetVariable 6 1 20",
                          "tiVibrationOn 0 1 2 0"}));
}

TEST_F(VibrationCommandTest, EndAndTheOption) {
  EXPECT_EQ(command(tiXcmd_VibrationEnd, {"257"}), 1u);
  EXPECT_EQ(lines, (Lines{"tiVibrationOff 1"}));

  global(3, 0x101);
  fVibration = 0;
  EXPECT_EQ(command(tiXcmd_VibrationON_OFF, {"3", "1"}), 1u);
  EXPECT_EQ(fVibration.get(), 1u);
  EXPECT_EQ(lines, Lines{});
  // 0x100 is not zero but its low byte is, so the option goes off.
  global(3, 0x100);
  command(tiXcmd_VibrationON_OFF, {"3", "1"});
  EXPECT_EQ(fVibration.get(), 0u);

  fVibration = 1;
  // Starting at -1 proves the 1 was written; index 65540 reaches variable 4.
  local(4, -1);
  EXPECT_EQ(command(tiXcmd_VibrationCheckFlg, {"65540", "0"}), 1u);
  EXPECT_EQ(local(4), 1);
}

TEST_F(VibrationCommandTest, WaitUntilBrainFree) {
  const GuestAddr brain = character::record(7) + character::kBrain;
  mem_write32(brain, 0);
  EXPECT_EQ(command(tiXcmd_WaitUntilBrainFree, {"7"}), 1u);
  mem_write32(brain, 0x00400000);
  EXPECT_EQ(command(tiXcmd_WaitUntilBrainFree, {"7"}), 0u);
  // Asking again gives 0 again: the wait leaves the record as it is, and only clearing the word
  // ends it.
  EXPECT_EQ(command(tiXcmd_WaitUntilBrainFree, {"7"}), 0u);
  mem_write32(brain, 0);
  EXPECT_EQ(command(tiXcmd_WaitUntilBrainFree, {"7"}), 1u);
  test::LogCapture log;
  // 35 is not below character::kCount, so the command finishes with one note instead of reading
  // past the records.
  EXPECT_EQ(command(tiXcmd_WaitUntilBrainFree, {"35"}), 1u);
  EXPECT_EQ(log.count("no character 35"), 1);
}

TEST_F(VibrationCommandTest, CommandsWithoutBodiesFinish) {
  for (GuestFn fn : {tiXcmd_SetParaDefault, tiXcmd_StereoCheckFlg, tiXcmd_StereoON_OFF})
    EXPECT_EQ(command(fn, {"1", "2"}), 1u);
}

}  // namespace
}  // namespace gm3::game
