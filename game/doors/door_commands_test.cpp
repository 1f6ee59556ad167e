/*
 * Runs the door script commands on guest memory and checks the value each leaves in v0 together
 * with the flags, wait cells and character fields it writes. Most cases pass their arguments as
 * texts, so parsing and count checks are exercised along with the effect. The delay tests need
 * running_actor first, because it supplies the current-actor record, the ActorWork array and the
 * actor count from which wideXcmd_Delay finds its cell. A delay keeps its progress in that cell
 * between calls, so the order of calls within a test matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "game/doors/door_test_support.h"
#include "game/doors/doors.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/main/life_cycle.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

class DoorCommandsTest : public test::DoorTest {
 protected:
  static constexpr GuestAddr kActors = 0x002B0000;
  // These two values fix the numbers in the timed delay tests: value 3 at play speed 100 loads 3 x
  // 1000 / 100 = 30, and each later call takes 5 off.
  void SetUp() override {
    DoorTest::SetUp();
    set_up_bank_state();
    anim_play_slow = 100;
    gNextTicksInterval = 5;
  }
  // The running actor: actor 2 of bank 30 in `mode`, whose ActorWork array has 4 actors.
  void running_actor(int32_t mode) {
    // Fills the record as wideXcmd_Delay reads it back: the mode as a word at 0, the actor at 4
    // and the bank at 6, both halfwords.
    doubles.stub("ssTrigGetCurActInfo", [mode](Ctx* c, test::RecordedCall&) {
      mem_write32(c->a0(), static_cast<uint32_t>(mode));
      mem_write16(c->a0() + 4, 2);
      mem_write16(c->a0() + 6, 30);
    });
    ActWork.set(30, kActors);
    mem_write16(trig_work_of(30) + trig_work::kNumActors, 4);
  }
  // Offsets are literals, so a change of the game's layout constants shows up as a failure. Actor
  // 2 starts at 80; its cell is at 0x002B0060 in mode 1 and 0x002B0070 in mode 2.
  GuestAddr delay_cell(int32_t mode) const { return kActors + 40 * 2 + (mode == 1 ? 16 : 32); }
  int32_t cell_value(int32_t mode) const { return static_cast<int32_t>(mem_read32(delay_cell(mode))); }
  // The marker 0xABCD put in v0 beforehand reveals a text that gives no type, since v0 then comes
  // back unchanged.
  uint32_t type_of(const std::string& text) {
    test::put_guest_string(0x00193000, text);
    ctx.set_v0(0xABCD);
    call_game_args(&ctx, tkXcmd_GetValueType, 0x00193000);
    return ctx.v0();
  }
};

TEST_F(DoorCommandsTest, ValueTypesReadTheFirstCharacterOnly) {
  const std::pair<const char*, uint32_t> cases[] = {{"t9", 0}, {"T", 0}, {"0", 0}, {"g", 1}, {"1", 1},
                                                    {"G7", 1}, {"2x", 2}, {"N", 2}, {"n", 2}};
  for (const auto& [text, type] : cases) EXPECT_EQ(type_of(text), type) << text;
  EXPECT_EQ(type_of("x"), 0xABCDu);  // no result of its own
  // Through the callers: the caption flag's number as its scope, the delay's global variable.
  OMAKE_FLAG = 2;
  EXPECT_EQ(command(tkXcmd_CaptionFlag, {"0", "x", "g"}), 1u);
  EXPECT_TRUE(event(0, 0));
  // Here the fallback scope is 197, and the flag is still expected among the scope 1 events.
  EXPECT_EQ(command(tkXcmd_CaptionFlag, {"197", "x", "g"}), 1u);
  EXPECT_TRUE(event(197, 1));
  running_actor(1);
  GlobalVariable.set(7, 0);
  // The local variable of the same number holds 100, so a fallback to the bank's variables would
  // leave the delay unfinished on this call.
  local(7, 100);
  EXPECT_EQ(command(wideXcmd_Delay, {"7", "x", "1"}), 1u);  // global 7 = 0: done at once
}

TEST_F(DoorCommandsTest, CaptionFlagMovesBit1OfTheBonusFlags) {
  struct Case {
    std::vector<std::string> args;
    bool flag_before;
    uint32_t omake_before;
    bool flag_after;
    uint32_t omake_after;
  };
  // Two arguments load the flag from bit 1: 0x0D has it clear, so the event is removed. Storing
  // changes that bit alone: 0x0F becomes 0x0D and 0x04 becomes 0x06. An unknown direction or a
  // wrong count leaves both sides as they were.
  const Case cases[] = {
      {{"197", "1"}, false, 0x02, true, 0x02},       {{"197", "1"}, true, 0x0D, false, 0x0D},
      {{"197", "g", "G"}, false, 0x03, true, 0x03},  {{"197", "1", "0"}, true, 0x00, false, 0x00},
      {{"197", "1", "s"}, false, 0x0F, false, 0x0D}, {{"197", "1", "S"}, true, 0x00, true, 0x02},
      {{"197", "1", "1"}, true, 0x04, true, 0x06},   {{"197", "1", "x"}, false, 0x02, false, 0x02},
      {{"197"}, false, 0x02, false, 0x02},           {{"197", "1", "g", "x"}, false, 0x02, false, 0x02},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    set_event(197, c.flag_before);
    OMAKE_FLAG = c.omake_before;
    EXPECT_EQ(command(tkXcmd_CaptionFlag, c.args), 1u);
    EXPECT_EQ(event(197), c.flag_after);
    EXPECT_EQ(OMAKE_FLAG.get(), c.omake_after);
  }
}

TEST_F(DoorCommandsTest, DelayInFramesCountsTheCallsOnTheListsCell) {
  running_actor(1);
  // Gives the number of the call that finished the delay, or 0 when the limit was reached first.
  const auto calls_until_done = [this](const std::string& value, int limit, std::vector<int32_t>* cells) {
    for (int i = 1; i <= limit; ++i) {
      const uint32_t r = command(wideXcmd_Delay, {value, "n", "1"});
      if (cells) cells->push_back(cell_value(1));
      if (r == 1) return i;
    }
    return 0;
  };
  mem_write32(delay_cell(1), 0xFFFFFFFFu);
  EXPECT_EQ(calls_until_done("0", 5, nullptr), 1);
  std::vector<int32_t> cells;
  // A delay of N frames finishes on call N + 1, because the count has to exceed the value: 1 and 2
  // are stored, then 3 > 2 ends it and resets the cell to -1.
  EXPECT_EQ(calls_until_done("2", 5, &cells), 3);
  EXPECT_EQ(cells, (std::vector<int32_t>{1, 2, -1}));
  EXPECT_EQ(calls_until_done("-1", 20, nullptr), 0);  // compared unsigned: never
  // A count left in the cell is carried on, not restarted: 5 + 1 is already past 2.
  mem_write32(delay_cell(1), 5);
  EXPECT_EQ(calls_until_done("2", 1, nullptr), 1);
  EXPECT_EQ(cell_value(1), -1);
  // A cell at the largest count counts on as an unsigned number: past any positive delay.
  mem_write32(delay_cell(1), 0x7FFFFFFF);
  EXPECT_EQ(calls_until_done("2", 1, nullptr), 1);
  EXPECT_EQ(cell_value(1), -1);
  mem_write32(delay_cell(1), 0x7FFFFFFF);
  EXPECT_EQ(calls_until_done("-1", 1, nullptr), 0);
  EXPECT_EQ(mem_read32(delay_cell(1)), 0x80000000u);
  // The value from a variable of the command's bank.
  local(3, 1);
  // The cell still holds 0x80000000, which reads as negative, so counting starts afresh at 1. That
  // is not past the value 1; the second call's 2 is.
  EXPECT_EQ(command(wideXcmd_Delay, {"3", "t", "1"}, kBank), 0u);
  EXPECT_EQ(command(wideXcmd_Delay, {"3", "t", "1"}, kBank), 1u);
}

TEST_F(DoorCommandsTest, DelayInTimeScalesByThePlaySpeed) {
  struct Case {
    const char* value;
    uint32_t slow;
    int32_t first_cell;  // the count loaded by the first call (-1: done at once)
  };
  // The product wraps at 32 bits before the division: 4294968 x 1000 leaves 704, and 704 / 100 is
  // 7. For -1 it leaves 4294966296, giving 42949662.
  const Case cases[] = {{"3", 100, 30}, {"3", 50, 60}, {"0", 100, -1}, {"4294968", 100, 7}, {"-1", 100, 42949662}};
  running_actor(2);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value);
    anim_play_slow = c.slow;
    // Resetting the cell makes each case load its own count instead of continuing the previous
    // one.
    mem_write32(delay_cell(2), 0xFFFFFFFFu);
    const uint32_t r = command(wideXcmd_Delay, {c.value, "2", "0"});
    EXPECT_EQ(cell_value(2), c.first_cell);
    EXPECT_EQ(r, c.first_cell == -1 ? 1u : 0u);
  }
  anim_play_slow = 100;
  mem_write32(delay_cell(2), 0xFFFFFFFFu);
  int calls = 0;
  for (uint32_t r = 0; r == 0 && calls < 20; ++calls) r = command(wideXcmd_Delay, {"3", "2", "0"});
  EXPECT_EQ(calls, 7);  // 30, 25, ... 0
  EXPECT_EQ(mem_read32(delay_cell(1)), 0u);  // the other list's cell is not used
}

TEST_F(DoorCommandsTest, DelayWithoutARunningActorsCellEndsAtOnce) {
  test::LogCapture log;
  running_actor(3);
  EXPECT_EQ(command(wideXcmd_Delay, {"5", "2", "1"}), 1u);
  running_actor(1);
  mem_write16(trig_work_of(30) + trig_work::kNumActors, 2);  // actor 2 is past the bank's actors
  EXPECT_EQ(command(wideXcmd_Delay, {"5", "2", "1"}), 1u);
  // The actor count is put back so that only the zero ActorWork address can end the next delay.
  mem_write16(trig_work_of(30) + trig_work::kNumActors, 4);
  ActWork.set(30, 0);
  EXPECT_EQ(command(wideXcmd_Delay, {"5", "2", "1"}), 1u);
  // Three delays end through the same guard, yet its message is expected once.
  EXPECT_EQ(log.count("no running actor's command list"), 1);
}

// An ActorWork array whose cell would lie in the kernel's low memory (or wrap round to it) is
// no list: the delay, in frames or in time, ends at once and nothing is written there.
TEST_F(DoorCommandsTest, DelayWithACellOutsideTheGamesMemoryEndsAtOnce) {
  // The cells fall at 0xA0, at 0x10 after wrapping past the top of the address space, and at
  // 0x000FFF60.
  for (const GuestAddr work : {0x00000040u, 0xFFFFFFB0u, 0x000FFF00u}) {
    SCOPED_TRACE(work);
    const GuestAddr cell = work + 40 * 2 + 16;
    running_actor(1);
    ActWork.set(30, work);
    mem_write32(cell, 0x11111111u);
    EXPECT_EQ(command(wideXcmd_Delay, {"5", "2", "1"}), 1u);
    EXPECT_EQ(command(wideXcmd_Delay, {"5", "2", "0"}), 1u);
    EXPECT_EQ(mem_read32(cell), 0x11111111u);
  }
}

TEST_F(DoorCommandsTest, WaitUntilHoldsWhileTheComparisonHolds) {
  struct Case {
    std::string a, op, b;
    uint32_t result;
  };
  // Operator characters are gathered as bits, so "=<" equals "<=". Pairs that form no comparison
  // return the count of characters read: 2 for "<>", 1 for "!", 0 for an empty text. Only two
  // characters are read, so "<=>" acts as "<=".
  const Case cases[] = {
      {"3", ">", "5", 1},  {"7", ">", "5", 0},  {"5", ">=", "5", 0}, {"5", "=<", "5", 0}, {"6", "<=", "5", 1},
      {"5", "!=", "5", 1}, {"5", "==", "5", 0}, {"5", "=", "6", 1},  {"-1", "<", "0", 0}, {"4", "<>", "5", 2},
      {"4", "!", "5", 1},  {"4", "", "5", 0},   {"4", "<=>", "5", 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(command(tkXcmd_WaitUntil, {c.a, "n", c.op, c.b, "n"}), c.result) << c.a << c.op << c.b;
}

TEST_F(DoorCommandsTest, WaitUntilOperandTypes) {
  // At most two characters are examined, in either order, and unknown ones are skipped. Without a
  // scope letter the scope is 1, an "n" stops the scan as a number, and the "v" in "xxv" is not
  // reached.
  const std::pair<const char*, std::string> cases[] = {
      {"vg", "variable 1"}, {"vt", "variable 0"}, {"ft", "flag 0"}, {"f", "flag 1"},     {"tv", "variable 0"},
      {"nv", "number"},     {"xv", "variable 1"}, {"xxv", "number"}, {"", "number"},     {"VT", "variable 0"},
  };
  doubles.stub("ssTrigGetVariable", [this](Ctx* c, test::RecordedCall&) {
    lines.push_back("variable " + std::to_string(c->s32(kA1)));
    c->set_v0(9);
  });
  doubles.stub("ssTrigCheckEvent", [this](Ctx* c, test::RecordedCall&) {
    lines.push_back("flag " + std::to_string(c->s32(kA1)));
    c->set_v0(4);  // any set flag reads as 1
  });
  for (const auto& [type, read] : cases) {
    SCOPED_TRACE(type);
    const uint32_t r = command(tkXcmd_WaitUntil, {"3", type, "==", "0", "n"});
    // The number operand B makes no lookup, so the list holds at most the one made for A.
    EXPECT_EQ(lines, read == "number" ? std::vector<std::string>{} : std::vector<std::string>{read});
    const int32_t a = read == "number" ? 3 : read.rfind("flag", 0) == 0 ? 1 : 9;
    EXPECT_EQ(r, a == 0 ? 0u : 1u);
  }
  EXPECT_EQ(command(tkXcmd_WaitUntil, {"1", "f", "=="}), 1u);  // B missing: an empty text, the number 0
}

TEST_F(DoorCommandsTest, CharacterSceneChangeByTheArgumentCount) {
  test::LogCapture log;
  const GuestAddr chr = character_record(4);
  // Values that no accepted case writes, so a rejected command can be told from one that stores
  // key 0 and bank -1.
  const auto reset = [chr] {
    mem_write64(chr + 144, 0x77);
    mem_write16(chr + 160, 55);
  };
  test::put_guest_string(0x00192000, "R502");
  call_game_args(&ctx, ahGetHash, 0x00192000);
  const uint64_t key = ctx.r64(kV0);
  struct Case {
    std::vector<std::string> args;
    uint64_t key;
    int16_t bank;
  };
  // One argument clears the room, two look the bank up, and three take the bank as given. Four
  // arguments, or character 40, change nothing.
  const Case cases[] = {
      {{"4"}, 0, -1},
      {{"4", "R502"}, key, -1},  // no loaded bank holds the room
      {{"4", "R502", "81"}, key, 81},
      {{"4", "R502", "81", "x"}, 0x77, 55},
      {{"40", "R502"}, 0x77, 55},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args.size());
    reset();
    EXPECT_EQ(command(tkXcmd_CharSceneChange, c.args), 1u);
    EXPECT_EQ(mem_read64(chr + 144), c.key);
    EXPECT_EQ(static_cast<int16_t>(mem_read16(chr + 160)), c.bank);
  }
  EXPECT_EQ(log.count("character index names no record"), 1);
  bank(44, "R502xx");
  // The bank search compares room names only for rows of kind 1, and "R502xx" is expected to yield
  // the same key as "R502".
  mem_write32(bank_info::row(44) + bank_info::kKind, 1);
  reset();
  command(tkXcmd_CharSceneChange, {"4", "R502"});
  EXPECT_EQ(static_cast<int16_t>(mem_read16(chr + 160)), 44);
  EXPECT_EQ(command(tkXcmd_AiSoundPosition, {}), 1u);
}

}  // namespace
}  // namespace gm3::game
