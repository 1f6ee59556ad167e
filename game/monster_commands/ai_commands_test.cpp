/*
 * Runs the monster AI script commands with text arguments, as a script would, and checks what they
 * leave in game memory, variables, events and recorded calls. A base fixture plants brain records
 * for chosen characters; one derived fixture loads a small executable to read the chase modes from
 * its code, the other records the calls that stop and resume control. A command's result is 1 when
 * the script may go on and 0 when the command is to run again. Before many checks the value under
 * test is set to something else, so that a command which writes nothing is noticed.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "game/ai_framework/ai_data.h"
#include "game/ai_framework/brain_info.h"
#include "game/ai_framework/navigation.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "game/monster_commands/monster_commands.h"
#include "game/panic_arrows/panic.h"
#include "game/scene_commands/xcmd_test_support.h"
#include "game/triggers/character.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/executable.h"
#include "runtime/core/work_share.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

// Brain records lie 0x400 bytes apart from here, so character 5 has its record at 0x00501400. The
// address must lie in the game's memory, or the commands take the character as having no brain.
constexpr GuestAddr kBrainAt = 0x00500000;
constexpr uint32_t kMonster = 5;

class MonsterAiCommandTest : public test::XcmdTest {
 protected:
  void SetUp() override {
    XcmdTest::SetUp();
    set_up_bank_state();
  }
  // Character `n` with a brain in `mode` (and the brain's search time 100).
  static GuestAddr give_brain(uint32_t n, uint8_t mode) {
    const GuestAddr brain = kBrainAt + 0x400 * n;
    mem_write32(character::record(n) + character::kBrain, brain);
    mem_write8(brain + brain::kMode, mode);
    mem_write32(brain + brain::kSearchFrames, 100);
    return brain;
  }
  static int32_t search_time(GuestAddr brain) { return static_cast<int32_t>(mem_read32(brain + brain::kSearchFrames)); }
  // atoi stands in natively and counts its calls.
  void count_atoi() {
    // Each argument read as a number costs one call, so the count shows which arguments a command
    // looked at before it returned.
    doubles.stub("atoi", [this](Ctx* c, test::RecordedCall&) {
      ++atoi_calls;
      c->set_v0(static_cast<uint32_t>(std::atoi(test::guest_bytes(c->a0(), 32).c_str())));
    });
  }
  // Adds up over commands; a test sets it to 0 before the command it measures.
  int atoi_calls = 0;
};

// The operand is the count times 30, so "2" stands for 60 frames: 100 becomes 60, 160, 40, 6000 or
// 1 by the five operators.
TEST_F(MonsterAiCommandTest, ReturnTimerByOperatorInFramesOfThirty) {
  struct Case {
    const char* op;
    const char* count;
    int32_t old, now;
    int atois;
  };
  // Division truncates toward zero, so -125 / 60 gives -2. Division by 0 gives -1 for an old value
  // of 0 or more and 1 for a negative one. Of "+7" only the first character counts, giving 100 +
  // 30. With "x" the command leaves before it reads the count, hence one atoi call. The last
  // product, 100000 x 3000000, wraps at 32 bits to -647710720, which the unsigned expression in
  // the table reproduces.
  const Case cases[] = {
      {"=", "2", 100, 60, 2},    {"+", "2", 100, 160, 2},  {"-", "2", 100, 40, 2},
      {"*", "2", 100, 6000, 2},  {"/", "2", 100, 1, 2},    {"/", "0", 100, -1, 2},
      {"/", "0", 0, -1, 2},      {"/", "0", -5, 1, 2},     {"/", "2", -125, -2, 2},
      {"+7", "1", 100, 130, 2},  {"x", "2", 100, 100, 1},  {"", "2", 100, 100, 1},
      {"*", "100000", 100000, static_cast<int32_t>(100000u * 3000000u), 2},
  };
  for (const Case& c : cases) {
    // A new record for each case; its search time of 100 is then replaced by the case's own old
    // value.
    const GuestAddr brain = give_brain(kMonster, 1);
    mem_write32(brain + brain::kSearchFrames, static_cast<uint32_t>(c.old));
    count_atoi();
    atoi_calls = 0;
    EXPECT_EQ(command(ssXcmd_SetMonReturnTimer, {"5", c.op, c.count}), 1u);
    EXPECT_EQ(search_time(brain), c.now) << c.op << " " << c.count << " from " << c.old;
    EXPECT_EQ(atoi_calls, c.atois) << c.op;
  }
  // No brain, or a character outside the table: nothing, the count not read.
  mem_write32(character::record(kMonster) + character::kBrain, 0);
  atoi_calls = 0;
  EXPECT_EQ(command(ssXcmd_SetMonReturnTimer, {"5", "=", "2"}), 1u);
  // Only the character number was read: without a brain the command is done before the operator
  // and the count matter.
  EXPECT_EQ(atoi_calls, 1);
  EXPECT_EQ(command(ssXcmd_SetMonReturnTimer, {"35", "=", "2"}), 1u);
}

TEST_F(MonsterAiCommandTest, BrainQueriesAnswerNoBrainForMissingOrStrayCharacters) {
  // Character 3 gets mode 4, and character 4 mode 0, the search mode. Character 6 is left without
  // a brain.
  give_brain(3, 4);
  give_brain(4, 0);
  EXPECT_EQ(command(ssXcmd_GetMonAImode, {"3", "7"}), 1u);
  EXPECT_EQ(local(7), 4);
  // 65543 is 0x10007, and its low 16 bits are 7.
  EXPECT_EQ(command(ssXcmd_GetMonAImode, {"6", "65543"}), 1u);  // no brain; variable 7 by 16 bits
  EXPECT_EQ(local(7), -1);
  // Variable 7 already holds -1 from the check before, so it is moved to 9 to show that the next
  // command writes it.
  local(7, 9);
  EXPECT_EQ(command(ssXcmd_GetMonAImode, {"40", "7"}), 1u);
  EXPECT_EQ(local(7), -1);

  struct Case {
    GuestFn fn;
    std::vector<std::string> args;
    bool set;
  };
  // Makes "0" the matching player argument and "1" the one that does not match.
  Player_BankID = 0;
  // Modes 1 and 3 count as chasing and 2 does not, so these three characters cover both answers
  // with the same player.
  give_brain(8, 1);
  give_brain(9, 3);
  give_brain(10, 2);
  const Case cases[] = {
      {ssXcmd_IsMonAI_SearchMode, {"4", "12"}, true},    {ssXcmd_IsMonAI_SearchMode, {"3", "12"}, false},
      {ssXcmd_IsMonAI_SearchMode, {"6", "12"}, false},   {ssXcmd_IsMonAI_SearchMode, {"-1", "12"}, false},
      {ssXcmd_GetChaseAIState, {"8", "0", "12"}, true},  {ssXcmd_GetChaseAIState, {"9", "0", "12"}, true},
      {ssXcmd_GetChaseAIState, {"9", "1", "12"}, false}, {ssXcmd_GetChaseAIState, {"10", "0", "12"}, false},
      {ssXcmd_GetChaseAIState, {"6", "0", "12"}, false}, {ssXcmd_GetChaseAIState, {"99", "0", "12"}, false},
  };
  for (const Case& c : cases) {
    // The event starts as the opposite of the expected answer, so both setting and clearing have
    // to be done by the command.
    set_event(12, !c.set, 0);
    EXPECT_EQ(command(c.fn, c.args), 1u);
    EXPECT_EQ(event(12, 0), c.set) << c.args[0];
  }
}

TEST_F(MonsterAiCommandTest, ABrainWordNamingNoRecordOfTheGameIsNoBrain) {
  // The kernel's memory below the game, a field offset from 0, and the end of main RAM.
  for (const GuestAddr word : {0x00000010u, 0x000FFFF0u, 0x01FFFF00u}) {
    mem_write32(character::record(6) + character::kBrain, word);
    // The byte that a forced search mode would set to 0 if the word were taken as a record; it
    // must read the same afterwards.
    const uint8_t low_before = mem_read8(word + brain::kMode);
    local(7, 9);
    EXPECT_EQ(command(ssXcmd_GetMonAImode, {"6", "7"}), 1u);
    EXPECT_EQ(local(7), -1) << std::hex << word;
    // The command still answers 1: a stray brain word makes it do nothing, and the script is not
    // held up.
    EXPECT_EQ(command(ssXcmd_ForceIntoSearchMode, {"6"}), 1u);
    EXPECT_EQ(mem_read8(word + brain::kMode), low_before) << std::hex << word;
  }
}

TEST_F(MonsterAiCommandTest, GroupNumbersAreKeptAndTested) {
  struct SetCase {
    int16_t before;
    const char* group;
    int16_t after;
  };
  // Only a group of exactly -1 is replaced, and by the low 8 bits: 300 - 256 = 44, and -1 becomes
  // 255. Groups 7 and -2 stay as they are.
  const SetCase sets[] = {{-1, "300", 44}, {-1, "-1", 255}, {7, "3", 7}, {-2, "3", -2}};
  for (const SetCase& c : sets) {
    mem_write16(character::record(kMonster) + character::kGroupNo, static_cast<uint16_t>(c.before));
    EXPECT_EQ(command(test_ssXcmd_SetGroupID, {"5", c.group}), 1u);
    EXPECT_EQ(static_cast<int16_t>(mem_read16(character::record(kMonster) + character::kGroupNo)), c.after) << c.group;
  }
  EXPECT_EQ(command(test_ssXcmd_SetGroupID, {"35", "3"}), 1u);

  struct StayCase {
    int16_t group;
    std::vector<std::string> args;
    bool set;
    int32_t scope;
  };
  // Arguments from the fourth on are the groups, so at least four are needed for a match. The
  // group is read as signed 16 bits, which lets a listed "-1" match a character without a group.
  const StayCase stays[] = {
      {-1, {"5", "12", "0"}, false, 0},           // three arguments: always cleared
      {-1, {"5", "12", "0", "3", "-1"}, true, 0},  // -1 listed on a -1 character
      {4, {"5", "12", "0", "3", "5"}, false, 0},
      {4, {"5", "12", "1", "4"}, true, 1},         // scope 1: the global event
      {4, {"77", "12", "0", "4"}, false, 0},       // a stray character stays nowhere
  };
  for (const StayCase& c : stays) {
    mem_write16(character::record(kMonster) + character::kGroupNo, static_cast<uint16_t>(c.group));
    // Set in the scope the case names, so a command that wrote to the other scope would leave this
    // event unchanged and fail the check.
    set_event(12, !c.set, c.scope);
    EXPECT_EQ(command(ssXcmd_StayGroup, c.args), 1u);
    EXPECT_EQ(event(12, c.scope), c.set) << c.args.size() << " " << c.args.back();
  }
}

TEST_F(MonsterAiCommandTest, HideAttackPolesAreMarkedByTheirPart) {
  constexpr GuestAddr kHeader = 0x00400000, kTable = 0x00401000, kPoles = 0x00402000;
  // The command goes from the bank's header to its pole table and from there to the pole array;
  // each of the three addresses has to be in place for a pole to be found.
  All_table_TBL.set(kBank, kHeader);
  mem_write32(kHeader + bank_table::kPoles, kTable);
  mem_write32(kTable + pole_table::kPoles, kPoles);
  mem_write32(kTable + pole_table::kPoleCount, 3);
  const int16_t parts[] = {5, 6, 5, 5};  // the fourth lies past the count
  const uint8_t flags[] = {0x20, 0x01, 0x02, 0x00};
  for (uint32_t i = 0; i < 4; ++i) {
    mem_write16(kPoles + pole::kBytes * i + pole::kModelPartIndex, static_cast<uint16_t>(parts[i]));
    mem_write8(kPoles + pole::kBytes * i + pole::kFlags, flags[i]);
  }
  EXPECT_EQ(command(ssXcmd_SetHideAttackPole, {"5"}), 1u);
  // Bit 0 is added and the other bits are kept: 0x20 becomes 0x21 and 0x02 becomes 0x03. The
  // second pole is on part 6 and keeps its 0x01; the fourth is on part 5 but past the count of 3.
  const uint8_t after[] = {0x21, 0x01, 0x03, 0x00};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(mem_read8(kPoles + pole::kBytes * i + pole::kFlags), after[i]) << i;
  // A bank without a pole table: nothing.
  mem_write32(kHeader + bank_table::kPoles, 0);
  EXPECT_EQ(command(ssXcmd_SetHideAttackPole, {"6"}), 1u);
  EXPECT_EQ(mem_read8(kPoles + pole::kBytes * 1 + pole::kFlags), 0x01u);
}

// The walk covers the table's s32 pole count: a pole after 70,000 others is marked; a count past
// the end of the game's memory ends there.
TEST_F(MonsterAiCommandTest, EveryPoleOfTheCountIsMarked) {
  constexpr GuestAddr kHeader = 0x00400000, kTable = 0x00401000, kPoles = 0x00800000;
  // More than 16 bits can hold: a count cut to 16 bits would be 4465 and the walk would end long
  // before the last pole.
  constexpr uint32_t kMany = 70001;
  All_table_TBL.set(kBank, kHeader);
  mem_write32(kHeader + bank_table::kPoles, kTable);
  mem_write32(kTable + pole_table::kPoles, kPoles);
  mem_write32(kTable + pole_table::kPoleCount, kMany);
  const GuestAddr last = kPoles + pole::kBytes * (kMany - 1);
  mem_write16(last + pole::kModelPartIndex, 5);
  EXPECT_EQ(command(ssXcmd_SetHideAttackPole, {"5"}), 1u);
  EXPECT_EQ(mem_read8(last + pole::kFlags), 0x01u);
  EXPECT_EQ(mem_read8(kPoles + pole::kFlags), 0x00u);  // part 0
  // Each pole takes its cost from the frame's work share: a share a unit short of the walk's
  // ends it before the last pole, the poles before marked.
  const GuestAddr second = kPoles + pole::kBytes;
  mem_write16(second + pole::kModelPartIndex, 5);
  // The first pass measures what the whole walk costs under a full share. The second gives exactly
  // that amount and must still reach the last pole; the third gives one unit less and must stop
  // before it.
  uint64_t whole = 0;
  for (const int pass : {0, 1, 2}) {
    SCOPED_TRACE(pass);
    // Both flags are cleared in each pass, since a mark left by the pass before would hide a walk
    // that ended early.
    mem_write8(last + pole::kFlags, 0);
    mem_write8(second + pole::kFlags, 0);
    const uint64_t given = pass == 0 ? kWorkShareUnits : whole - (pass == 2 ? 1 : 0);
    work_share_open(given);
    EXPECT_EQ(command(ssXcmd_SetHideAttackPole, {"5"}), 1u);
    if (pass == 0) whole = given - work_share_left();
    EXPECT_EQ(work_share_spent(), pass == 2);
    EXPECT_EQ(mem_read8(second + pole::kFlags), 0x01u);
    EXPECT_EQ(mem_read8(last + pole::kFlags), pass == 2 ? 0x00u : 0x01u);
    // Opens the usual share again, so that the next pass and the commands after the loop are not
    // cut short by this one.
    work_share_open();
  }
  // The walk takes 9 units a pole, at least 630009 for the 70001 poles.
  EXPECT_GE(whole, uint64_t{kMany} * 9);
  // A count of 2^31 - 1 over an array that ends with the game's memory: its last pole is marked.
  const GuestAddr near_end = kGuestRamBytes - 2 * pole::kBytes;
  mem_write32(kTable + pole_table::kPoles, near_end);
  mem_write32(kTable + pole_table::kPoleCount, 0x7FFFFFFF);
  mem_write16(near_end + pole::kBytes + pole::kModelPartIndex, 5);
  EXPECT_EQ(command(ssXcmd_SetHideAttackPole, {"5"}), 1u);
  EXPECT_EQ(mem_read8(near_end + pole::kBytes + pole::kFlags), 0x01u);
}

// A pole array in the kernel's low memory holds no poles: no flag is set there.
TEST_F(MonsterAiCommandTest, APoleArrayOutsideTheGamesMemoryIsNotMarked) {
  constexpr GuestAddr kHeader = 0x00400000, kTable = 0x00401000;
  All_table_TBL.set(kBank, kHeader);
  mem_write32(kHeader + bank_table::kPoles, kTable);
  mem_write32(kTable + pole_table::kPoleCount, 4);
  for (const GuestAddr poles : {0x00000040u, 0x00004000u, 0x000FFF00u}) {
    mem_write32(kTable + pole_table::kPoles, poles);
    for (uint32_t i = 0; i < 4; ++i) {
      // Each record is given the matching part, so the address alone keeps it from being marked; a
      // mark would turn 0x10 into 0x11.
      mem_write16(poles + pole::kBytes * i + pole::kModelPartIndex, 5);
      mem_write8(poles + pole::kBytes * i + pole::kFlags, 0x10);
    }
    EXPECT_EQ(command(ssXcmd_SetHideAttackPole, {"5"}), 1u);
    for (uint32_t i = 0; i < 4; ++i)
      EXPECT_EQ(mem_read8(poles + pole::kBytes * i + pole::kFlags), 0x10u) << std::hex << poles << " " << i;
  }
}

TEST_F(MonsterAiCommandTest, TimersAndBrainCallsGoToTheAi) {
  // Counts are scaled differently: 3 x 30 = 90 for the advantageous time, but 4 x 300 = 1200 and 7
  // x 300 = 2100 for the other two timers.
  EXPECT_EQ(command(ssXcmd_SetAdvantageousTime, {"3"}), 1u);
  EXPECT_EQ(AdvantageousTimeTime.get(), 90);
  EXPECT_TRUE(event(153));
  EXPECT_EQ(command(ssXcmd_SetNoReactionTimer, {"4"}), 1u);
  EXPECT_EQ(ssNoReactionTimer.get(), 1200);
  EXPECT_EQ(command(ssXcmd_SetAppearanceTimer, {"7"}), 1u);
  EXPECT_EQ(AppearanceTimer.get(), 2100);

  record("ssAI_MonsterDraw", 2);
  record("ssAI_BrainEnd", 2);
  // ssXcmd_ForceIntoSearchMode finds the initialiser by brain type, so slot 2 of the table gets an
  // address and the brain below gets type 2. The double registered further down answers the call.
  mem_write32(ssAI_BrainInit.addr() + 4 * 2, 0x01860D00);
  // Mode 3 and start motion 11 differ from the expected 0 and 23, so the line written by the
  // initialiser shows whether both were changed before it ran.
  const GuestAddr brain = give_brain(kMonster, 3);
  mem_write8(brain + brain::kBrainType, 2);
  mem_write16(brain + brain::kStartMotion, 11);
  mem_write16(brain + brain::kSearchMotion, 23);
  const std::string chr = std::to_string(character::record(kMonster));
  // A function with a known address stands at the brain type's initialiser.
  doubles.stub("ssAI_IsDoorOpenPlaying", [&](Ctx* c, test::RecordedCall&) {
    // The mode and the start motion are set before the initialiser runs.
    lines.push_back("init " + std::to_string(c->s32(kA0)) + " mode " + std::to_string(mem_read8(brain + brain::kMode)) +
                    " motion " + std::to_string(mem_read16(brain + brain::kStartMotion)));
  });
  // The calls column holds the exact lines a command must cause; an empty list means that it must
  // reach none of the recorded functions, as for a stray character or one without a brain.
  struct Case {
    GuestFn fn;
    std::vector<std::string> args;
    Lines calls;
  };
  const Case cases[] = {
      {ssXcmd_MonsterSetDraw, {"5", "1"}, {"ssAI_MonsterDraw " + chr + " 1"}},
      {ssXcmd_MonsterSetDraw, {"35", "1"}, {}},
      {ssXcmd_ForceIntoSearchMode, {"5"}, {"init " + chr + " mode 0 motion 23"}},
      {ssXcmd_ForceIntoSearchMode, {"6"}, {}},
      {test_ssXcmd_BrainEnd, {"6"}, {}},
      {test_ssXcmd_BrainEnd, {"5"}, {"ssAI_BrainEnd " + chr + " 0"}},
      {test_ssXcmd_BrainEnd, {"-3"}, {}},
      {test_ssXcmd_BrainSet, {"5"}, {}},
      {test_ssXcmd_BrainSet2, {"5"}, {}},
      {test_ssXcmd_BrainSet3, {"5"}, {}},
      {test_ssXcmd_ChangeGroupID, {"5", "3"}, {}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(command(c.fn, c.args), 1u) << c.args[0];
    EXPECT_EQ(lines, c.calls) << c.args[0];
  }
  EXPECT_EQ(static_cast<int16_t>(mem_read16(character::record(kMonster) + character::kGroupNo)), 0);  // no-ops
}

#ifdef GM3_CHASE_MODES_ELF
// The chase command's actions by mode as the fixture's code has them (its source lists the modes
// out of order): 0 six counts, 1 four, 2 ten, 3 the flag cleared, 4 four, 5 eight.
class ChaseModesTest : public MonsterAiCommandTest {
 protected:
  void SetUp() override {
    MonsterAiCommandTest::SetUp();
    load();
  }
  // The derived actions and the installed symbols are global and outlive the test, so they are
  // emptied here before the base fixture is taken down.
  void TearDown() override {
    monster_commands::reset_chase_modes();
    install_guest_tables({});
    MonsterAiCommandTest::TearDown();
  }
  // Brings in the fixture's code and symbols together. The tests that patch the code call it again
  // to start from the unpatched image.
  void load() {
    exe_ = load_game_executable(GM3_CHASE_MODES_ELF);
    ASSERT_TRUE(exe_.ok);
    install_guest_tables(exe_.symbols);
  }
  // The name must be among the symbols load() installed, since the lookup's result is used
  // directly.
  static GuestAddr code_of(const char* name) { return find_guest_symbol_by_name(name)->guest_addr; }
  // Runs the command on a monster in `mode` (-1: no brain): the timer and the chase flag after it.
  std::pair<int32_t, bool> chase(int32_t mode) {
    // 77 is not a multiple of 300, so it cannot be mistaken for a timer set by one of the modes.
    // The event starts set without a brain and clear with one, the opposite of what the command
    // first does to it.
    AppearanceTimer = 77;
    set_event(203, mode < 0);
    if (mode < 0)
      mem_write32(character::record(kMonster) + character::kBrain, 0);
    else
      give_brain(kMonster, static_cast<uint8_t>(mode));
    EXPECT_EQ(command(ssXcmd_SetChaseFlagAndTimer, {"5"}), 1u);
    return {static_cast<int32_t>(AppearanceTimer.get()), event(203)};
  }
  LoadedExecutable exe_;
};

TEST_F(ChaseModesTest, EachModeRunsTheActionItsTableSelects) {
  // The command uses the actions stored by this call; without it each mode would only set the
  // flag.
  ASSERT_TRUE(monster_commands::derive_chase_modes());
  struct Case {
    int32_t mode;  // -1: no brain
    int32_t timer;
    bool chase;
  };
  // The timer is the mode's count times 300: 6 gives 1800, 4 gives 1200, 10 gives 3000 and 8 gives
  // 2400. Mode 3 sets the flag and clears it again, leaving 77. Modes 6 and 7 lie past the six
  // table entries, so the flag is set and the timer stays.
  const Case cases[] = {{0, 1800, true}, {1, 1200, true}, {2, 3000, true}, {3, 77, false}, {4, 1200, true},
                        {5, 2400, true}, {6, 77, true},   {7, 77, true},   {-1, 77, false}};
  for (const Case& c : cases) {
    const auto [timer, flag] = chase(c.mode);
    EXPECT_EQ(timer, c.timer) << c.mode;
    EXPECT_EQ(flag, c.chase) << c.mode;
  }
}

// Each case spoils one thing the derivation checks. It must then refuse the whole table with its
// own message, not keep the modes that could still be read.
TEST_F(ChaseModesTest, CodeNotAsTheCommandHasItReadsNothingAndOnlyTheFlagIsSet) {
  const GuestAddr fn = code_of("ssXcmd_SetChaseFlagAndTimer");
  struct Case {
    const char* what;
    GuestAddr at;     // 0: the jump through the table
    uint32_t word;
    const char* said;
  };
  GuestAddr li8 = 0;
  // Looks through the function's first 0x200 bytes, one 4-byte instruction at a time, for the
  // place where the count 8 is loaded; the first match is kept and is patched to 9 below.
  for (GuestAddr a = fn; a < fn + 0x200 && li8 == 0; a += 4)
    if (mem_read32(a) == 0x24040008u) li8 = a;  // li a0,8
  ASSERT_NE(li8, 0u);
  // The table holds one 4-byte word per mode, so offset 8 is the word of mode 2 and offset 4 that
  // of mode 1. A count of 9 still reads as one clear action and is refused only when the six are
  // compared as a set.
  const Case cases[] = {
      {"a count changed", li8, 0x24040009u, "the modes do not run the command's six actions"},
      {"a table word outside the function", 0x01936C70 + 8, 0x01800000u, "a table word lies outside the function"},
      {"a mode's block that does two things", 0x01936C70 + 4, fn + 0x40, "the block does not set the timer"},
      {"the switch's jump gone", 0, 0, "no jump through the mode table"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Undoes the patch of the case before; otherwise its fault would be met first and the wrong
    // message logged.
    load();
    if (c.at != 0) {
      mem_write32(c.at, c.word);
    } else {
      for (GuestAddr a = fn; a < fn + 0x200; a += 4)
        if (mem_read32(a) == 0x00400008u) mem_write32(a, 0);  // jr v0 -> nop
    }
    test::LogCapture log;
    EXPECT_FALSE(monster_commands::derive_chase_modes());
    EXPECT_EQ(log.count("ssXcmd_SetChaseFlagAndTimer: the modes' actions are not read from the code"), 1) << log.text();
    EXPECT_EQ(log.count(c.said), 1) << log.text();
    // The game goes on: the flag is set, the timer left as it was, said once.
    for (int32_t mode : {0, 3, 5}) {
      const auto [timer, flag] = chase(mode);
      EXPECT_EQ(timer, 77) << mode;
      EXPECT_TRUE(flag) << mode;
    }
    // One line comes from the failed derivation and one from the first of the three commands. The
    // next two are silent, and each derivation allows the command's line once more.
    EXPECT_EQ(log.count("the chase flag is set and nothing else changes"), 2) << log.text();
  }
  // An executable without symbols names neither the command nor the timer's setter.
  install_guest_tables({});
  test::LogCapture log;
  EXPECT_FALSE(monster_commands::derive_chase_modes());
  EXPECT_EQ(log.count("ssXcmd_SetChaseFlagAndTimer: the executable does not name this function's code"), 1);
}
#endif

class AllControlStopTest : public MonsterAiCommandTest {
 protected:
  void SetUp() override {
    MonsterAiCommandTest::SetUp();
    // These functions are replaced by recorders that note the name and one argument, so the tests
    // see the switches thrown without running the real updates.
    for (const char* name : {"MonsterAIUpdate", "ssMenuUpdate", "PlayerControlUpdate", "asMothPause"}) record(name, 1);
    record("asCharacterMortionChangeRequest", 3);
  }
  // Bank 3 is the default because bank 0 does not wait on event 73, which the second test checks
  // on its own.
  uint32_t run(std::vector<std::string> args, int32_t bank = 3) { return command(ssXcmd_SetAllControlDisable, args, bank); }
  // The order is part of the check, as the lines are compared in the order in which the calls
  // came.
  const Lines stop_all = {"MonsterAIUpdate 1", "ssMenuUpdate 1", "PlayerControlUpdate 1", "asMothPause 1"};
};

TEST_F(AllControlStopTest, StopFinishesOnTheNextFrameWithTheMotion) {
  // The first call stops everything and answers 0, so the script runs the command again on the
  // next frame.
  EXPECT_EQ(run({"0", "12"}), 0u);
  EXPECT_EQ(lines, stop_all);
  EXPECT_EQ(ControlDisableflag.get(), 1u);
  EXPECT_TRUE(event(202));
  // Event 73 is clear, so the second call queues motion 12, puts the progress back to 0 and is
  // done.
  EXPECT_EQ(run({"0", "12"}), 1u);
  EXPECT_EQ(lines, Lines{"asCharacterMortionChangeRequest 0 0 12"});
  EXPECT_EQ(ControlDisableflag.get(), 0u);
  EXPECT_TRUE(event(202));  // what stopped stays stopped
  // Without the motion argument (or with a third) no motion is queued.
  EXPECT_EQ(run({"0"}), 0u);
  EXPECT_EQ(run({"0"}), 1u);
  EXPECT_EQ(lines, Lines{});
  // The motion is taken only when there are exactly two arguments, so a third one switches it off.
  EXPECT_EQ(run({"0", "12", "1"}), 0u);
  EXPECT_EQ(run({"0", "12", "1"}), 1u);
  EXPECT_EQ(lines, Lines{});
}

TEST_F(AllControlStopTest, EventSeventyThreeLetsTheMonstersRunWhileItWaits) {
  set_event(73, true);
  EXPECT_EQ(run({"0"}), 0u);
  EXPECT_EQ(lines, stop_all);
  // The second call finds progress 1 with event 73 set: monsters, countdown and asMothPause run
  // again, while the menu and the player stay stopped.
  EXPECT_EQ(run({"0"}), 0u);
  EXPECT_EQ(lines, (Lines{"MonsterAIUpdate 0", "asMothPause 0"}));
  EXPECT_EQ(ControlDisableflag.get(), 2u);
  EXPECT_FALSE(event(202));
  EXPECT_EQ(run({"0"}), 0u);  // already waiting
  // Progress 2 records that the monsters were already released, so waiting on sends no further
  // calls.
  EXPECT_EQ(lines, Lines{});
  set_event(73, false);
  EXPECT_EQ(run({"0"}), 1u);
  EXPECT_EQ(ControlDisableflag.get(), 0u);

  // From bank 0 the wait ends at once and the flag keeps its value.
  set_event(73, true);
  // The first call from bank 0 still stops everything; only the second differs, being done
  // although event 73 is set and leaving progress at 1 with nothing released.
  EXPECT_EQ(run({"0"}, 0), 0u);
  EXPECT_EQ(run({"0"}, 0), 1u);
  EXPECT_EQ(lines, Lines{});
  EXPECT_EQ(ControlDisableflag.get(), 1u);
}

TEST_F(AllControlStopTest, HoldOffEventsKeepTheirSwitches) {
  for (uint32_t e : {54u, 55u, 56u, 204u}) set_event(e, true);
  // Set beforehand so that the resume can show it leaves the countdown alone: with event 204 set,
  // event 202 must not be cleared.
  set_event(202, true);
  EXPECT_EQ(run({"1"}), 1u);
  // asMothPause has no hold-off event, so it is the one call left when all four are set.
  EXPECT_EQ(lines, Lines{"asMothPause 0"});
  EXPECT_TRUE(event(202));
  EXPECT_EQ(run({"0"}), 0u);
  EXPECT_EQ(lines, Lines{"asMothPause 1"});

  for (uint32_t e : {54u, 55u, 56u, 204u}) set_event(e, false);
  // Starts from the waiting state to show that a resume acts the same whatever the progress is.
  // The mode -1 is a resume too, as only 0 stops.
  ControlDisableflag = 2;
  EXPECT_EQ(run({"-1"}), 1u);
  EXPECT_EQ(lines, (Lines{"MonsterAIUpdate 0", "ssMenuUpdate 0", "PlayerControlUpdate 0", "asMothPause 0"}));
  EXPECT_FALSE(event(202));
  EXPECT_EQ(ControlDisableflag.get(), 2u);  // a resume leaves the flag
  EXPECT_EQ(run({"0"}), 1u);                // so the next stop goes straight to its end
  EXPECT_EQ(lines, Lines{});
}

}  // namespace
}  // namespace gm3::game
