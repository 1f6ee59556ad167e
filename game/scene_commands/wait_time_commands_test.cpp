/*
 * Checks the commands that hold a script and those that deal with game time. Most tests set the
 * game state directly, run a command once per imagined frame and read its result with the state it
 * left, where 0 means hold and 1 means go on. For the time stop, recorded doubles of the update
 * functions show which parts of the game were told to stop. The last test runs a frame wait inside
 * an action list, to show that a 0 really keeps the list from going on.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/main/life_cycle.h"
#include "game/scene_commands/xcmd_test_support.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "tests/support/act_list.h"
#include "tests/support/file_server_double.h"

namespace gm3::game {
namespace {


class WaitTimeTest : public test::XcmdTest {
 protected:
  void SetUp() override {
    XcmdTest::SetUp();
    set_up_bank_state();
    texts({{"TimeSet_Backup", ""}});
  }
};

TEST_F(WaitTimeTest, MovieWaitHoldsThroughTheSkipFramesAfterARequestedMovie) {
  // Without a request the command returns 1 at once and leaves the end byte alone.
  MovieEndCheck = 1;
  EXPECT_EQ(command(wideXcmd_MovieWait, {}), 1u);  // no request
  EXPECT_EQ(MovieEndCheck.get(), 1u);
  MoviePlayCheck = 1;
  MovieEndCheck = 0;
  SkipMain = 0;
  EXPECT_EQ(command(wideXcmd_MovieWait, {}), 0u);  // not ended yet
  MovieEndCheck = 1;
  std::vector<uint32_t> results;
  for (uint32_t skip : {4u, 3u, 2u, 1u, 0u}) {
    SkipMain = skip;
    results.push_back(command(wideXcmd_MovieWait, {}));
    // Both bytes must stay set while the skip frames run: losing the request byte would release
    // the script early, and losing the end byte would make it wait for another end.
    if (skip != 0) EXPECT_EQ(MoviePlayCheck.get() + MovieEndCheck.get(), 2u);
  }
  EXPECT_EQ(results, (std::vector<uint32_t>{0, 0, 0, 0, 1}));
  EXPECT_EQ(MoviePlayCheck.get(), 0u);
  EXPECT_EQ(MovieEndCheck.get(), 0u);
  SkipMain = 2;
  EXPECT_EQ(command(wideXcmd_SkipWait, {}), 0u);
  SkipMain = 0;
  EXPECT_EQ(command(wideXcmd_SkipWait, {}), 1u);
}

TEST_F(WaitTimeTest, FrameWaitCountsTheVariableDown) {
  // The stored values run 2, 1, 0, -1, and the release comes when the new value is below 0. A
  // start of 3 therefore holds three calls and lets the fourth through.
  local(5, 3);
  std::vector<uint32_t> results;
  for (int k = 0; k < 4; ++k) results.push_back(command(wideXcmd_FrameWait, {"5", "0"}, kBank));
  EXPECT_EQ(results, (std::vector<uint32_t>{0, 0, 0, 1}));
  EXPECT_EQ(local(5), -1);
  // A variable that is already negative releases at once, yet is still counted down and stored.
  GlobalVariable.set(200, -5);
  EXPECT_EQ(command(wideXcmd_FrameWait, {"200", "1"}, kBank), 1u);
  EXPECT_EQ(GlobalVariable.get(200), -6);
  GlobalVariable.set(200, 0);
  EXPECT_EQ(command(wideXcmd_FrameWait, {"200", "1"}, kBank), 1u);
}

TEST_F(WaitTimeTest, LoadWaitMatchesAPrefixOfASceneBanksName) {
  test::FileServerDouble fs(doubles);
  fs.hold(6, "ZZ00", 2);
  fs.hold(9, "1A04.BNK");
  // Row 3 lies below the first scene bank, 6, so the search for "2B" must not find it.
  fs.hold(3, "2B00");
  struct Case {
    const char* name;
    uint32_t found;
  } cases[] = {{"1a", 1}, {"1A04", 1}, {"1a04.bnk", 1}, {"1A05", 0}, {"2B", 0}, {"ZZ", 1}, {"1A04.BNKX", 0}};
  // The given name's length sets how many bytes are compared, after upper-casing: "1a" matches on
  // two, while "1A04.BNKX" differs at its ninth.
  for (const Case& c : cases) EXPECT_EQ(command(tnXcmd_LoadWait, {c.name}), c.found) << c.name;
  EXPECT_EQ(test::FileServerDouble::text(arg_text(0)), "1A04.BNKX");  // the argument itself is left as written
  // A used row whose count is 0 still steps on.
  mem_write32(bank_info::row(6) + bank_info::kRows, 0);
  // With row 7 unused, the walk has to step from row 6 by one and pass over it to reach row 9. A
  // step of 0 would stay on row 6 for ever.
  mem_write32(bank_info::row(7) + bank_info::kState, 0);
  EXPECT_EQ(command(tnXcmd_LoadWait, {"1A"}), 1u);
  // Taken as it is, -4 would send the walk back from row 6 to row 2.
  mem_write32(bank_info::row(6) + bank_info::kRows, static_cast<uint32_t>(-4));
  EXPECT_EQ(command(tnXcmd_LoadWait, {"1A"}), 1u);
}

TEST_F(WaitTimeTest, TimeStopRefusesWhilePausedThenStopsByItsFlagWord) {
  for (const char* name : {"ssMenuUpdate", "PlayerControlUpdate", "MonsterAIUpdate", "asMothPause"}) record(name, 1);
  // Mode 1 leaves the flag word as it was, here 0, so no stop bit is acted on.
  EXPECT_EQ(command(tnXcmd_TimeStop, {"1"}), 1u);  // nothing stopped before: nothing to repeat
  EXPECT_TRUE(lines.empty());
  struct Refusal {
    uint32_t pause, reservation, stop_flags;
  } refusals[] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 4}};
  // Each condition refuses by itself. The flag word still being 0 shows that the refusal comes
  // before mode 0 writes it.
  for (const Refusal& r : refusals) {
    pause_ = r.pause;
    pause_reservation = r.reservation;
    TrgCharStopFlag = r.stop_flags;
    EXPECT_EQ(command(tnXcmd_TimeStop, {"0", "5"}), 0u);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(time_stop_flag.get(), 0u);
  }
  pause_ = 0;
  pause_reservation = 0;
  // Bits 0 and 1 do not refuse; the menu's bit 2 is the one tested.
  TrgCharStopFlag = 3;
  EXPECT_EQ(command(tnXcmd_TimeStop, {"0", "5"}), 1u);
  // 1 + 2 + 8: pause, player and menu. The monsters' bit 4 is left out, so neither monster call
  // appears in the lines below.
  EXPECT_EQ(time_stop_flag.get(), 11u);
  EXPECT_EQ(time_stop_fream.get(), 5u);
  EXPECT_EQ(pause_.get(), 1u);
  EXPECT_EQ(pause_reservation.get(), 1u);
  EXPECT_EQ(lines, (Lines{"PlayerControlUpdate 1", "ssMenuUpdate 1"}));
  // A mode other than 0 repeats the flag word in force: here one with the monsters.
  pause_ = 0;
  pause_reservation = 0;
  time_stop_flag = 4 | 8;
  // Event 56 holds back the menu update although the menu's bit is set in the flag word.
  call_game_args(&ctx, ssTrigRegisterEvent, 56, 1, 0);
  EXPECT_EQ(command(tnXcmd_TimeStop, {"1", "9"}), 1u);
  // The second argument is stored in mode 0 alone, so the 9 is dropped.
  EXPECT_EQ(time_stop_fream.get(), 5u);
  EXPECT_EQ(lines, (Lines{"MonsterAIUpdate 1", "asMothPause 1"}));
  EXPECT_TRUE(event(202));
  EXPECT_EQ(pause_.get(), 0u);
}

TEST_F(WaitTimeTest, TimeSetWritesThePlayTimesDigits) {
  struct Case {
    uint32_t time;
    std::vector<int32_t> digits;  // seconds units first
  } cases[] = {
      {10'799'969, {8, 5, 9, 5, 9, 9, 0}},
      {10'799'970, {9, 5, 9, 5, 9, 9, 9}},
      {108'000u * 123u, {9, 5, 9, 5, 9, 9, 9}},
      {0xFFFFFFF0u, {9, 5, 9, 5, 9, 9, 9}},  // unsigned: no negative time
      {1'799, {9, 5, 0, 0, 0, 0, 0}},
      {0, {0, 0, 0, 0, 0, 0, 0}},
      {108'000u * 12u + 1'800u * 34u + 30u * 56u + 29u, {6, 5, 4, 3, 2, 1, 0}},
  };
  // 10,799,969 ticks at 30 a second are 99:59:58 and 29 ticks, and the odd ticks are dropped. One
  // tick more reaches the limit, where the fixed digits take over and the last one jumps from 0 to
  // 9.
  for (const Case& c : cases) {
    progress_time = c.time;
    // Variables 1..7, the first given as 65537 (16 bits count).
    EXPECT_EQ(command(tnXcmd_TimeSet, {"12", "65537", "2", "3", "4", "5", "6", "7"}, kBank), 1u);
    std::vector<int32_t> got;
    for (uint32_t k = 1; k <= 7; ++k) got.push_back(local(k));
    EXPECT_EQ(got, c.digits) << c.time;
    // The backup keeps the raw tick count, even where the digits are capped.
    EXPECT_EQ(mem_read32(TimeSet_Backup.addr()), c.time);
    EXPECT_TRUE(event(12, 0));
  }
}

// The waits as the interpreter runs them: a result 0 runs the command again next frame.
class WaitThroughInterpreterTest : public test::ActListTest {};

TEST_F(WaitThroughInterpreterTest, FrameWaitHoldsTheListForItsFrames) {
  constexpr GuestAddr kEntry = 0x01F80000;  // a guest address for the command
  install_guest_tables({{kEntry, 16, 1, "wideXcmd_FrameWait"}});
  ssXcmd_functions.set(3, kEntry);
  GlobalVariable.set(40, 2);
  // This call belongs to the op placed after the wait, so its appearance shows that the list went
  // on.
  record("ssTrigScreenBlurEnd");
  test::ActBytes texts;
  texts.text("40").text("1");
  write_list(test::ActBytes{}
                 .op(1300)
                 .w(static_cast<uint16_t>(texts.size()))
                 .b(3)
                 .b(2)
                 .then(texts)
                 .op(1405)
                 .op(0xFFFE));
  // Variable 2: held for two frames, released in the third, where the list goes on.
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(run(), 0u) << k;
    EXPECT_TRUE(doubles.names().empty()) << k;
  }
  // The third run takes the variable from 0 to -1; the wait returns 1 and the rest of the list
  // runs in that same call.
  EXPECT_NE(run(), 0u);
  EXPECT_EQ(doubles.names(), std::vector<std::string>{"ssTrigScreenBlurEnd"});
  EXPECT_EQ(GlobalVariable.get(40), -1);
  install_guest_tables({});
}

}  // namespace
}  // namespace gm3::game
