/*
 * Checks the door closing procedures by the calls they make and the record fields they leave
 * behind. The fixture lays one door record in guest memory and stands in for the animation, event
 * and sound functions, so that each call adds a text line to a shared log. A run empties that log
 * and calls one procedure once, which is one frame of the game; record, queued animation answers
 * and event flags carry over between runs. A test therefore sets states and flags first, runs, and
 * then compares result, log and record.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "game/doors/door_test_support.h"
#include "game/doors/doors.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

// Door 4 of kBank: part 3, the scene behind in bank 9, the closing sound at part 6.
class DoorClosingTest : public test::DoorTest {
 protected:
  static constexpr GuestAddr kTable = 0x00290000, kParts = 0x00291000, kT9 = 0x00294000;
  void SetUp() override {
    DoorTest::SetUp();
    door_record_set_up();
    All_table_TBL.set(kBank, kTable);
    All_table_TBL.set(9, kT9);
    // The word at 44 of a bank's table leads to its model parts; door_part_key follows it to find
    // the key that names the door part in the scene behind.
    mem_write32(kTable + 44, kParts);
    // Part 3's name key: part records are 896 bytes apart and the key lies 8 bytes into a record,
    // so the first key is at 72.
    mem_write64(kParts + 72 + 896 * 3, 0xABCDEF0123ull);
    record("ssTrigRemoveEvent", 3);
    // Recorded, not run, so a closing range shows as one line whatever the scenes do.
    // AnimToFrameDoor is not replaced here, which lets the shutting test follow it down to
    // asSceneAnimationStart.
    record("tkXDTrg_ActorProc_AnimRangeDoor", 8);
    record("SdSetParamSE", 5);
    record("SetPositionalParam_Mari", 1);
    record("tkBri_DoorDraw", 1);
    doubles.stub("SSPlaySE", [this](Ctx* c, test::RecordedCall&) {
      lines.push_back("SSPlaySE " + std::to_string(c->a0()) + " " + std::to_string(c->s32(kA1)) + " " +
                      std::to_string(c->s32(kA2)));
      c->set_v0(handle);
    });
    doubles.stub("asCheckAnimationState_S", [this](Ctx* c, test::RecordedCall&) {
      std::string s = "check " + std::to_string(c->r64(kA0));
      for (int r : {kA1, kA2, kA3, kT0, kT1, kT2, kT3}) s += " " + std::to_string(c->s32(r));
      lines.push_back(s);
      // Each check takes one queued answer, 1 meaning still playing. An empty queue answers 0, so
      // a sequence without answers runs through all its remaining ranges in one call.
      c->set_v0(answers.empty() ? 0 : answers.front());
      if (!answers.empty()) answers.pop_front();
    });
    doubles.stub("ssTrigCheckEvent", [this](Ctx* c, test::RecordedCall&) {
      lines.push_back("test " + std::to_string(c->s32(kA0)) + " " + std::to_string(c->s32(kA1)));
      // A flag missing from the map answers 0. Removing an event is only logged and never changes
      // the map, so a flag stays set until the test itself replaces it.
      c->set_v0(flags.count(c->s32(kA0)) ? flags[c->s32(kA0)] : 0);
    });
    doubles.stub("ssTrigSetEnable", [this](Ctx* c, test::RecordedCall&) {
      lines.push_back("enable " + std::to_string(c->s32(kA0)) + " " + std::to_string(c->s32(kA1)) + " " +
                      std::to_string(c->s32(kA2)) + " " + std::to_string(c->s32(kA3)));
    });
  }
  void door_record_set_up() {
    // Bit 3 of this word picks the closing sound; with 1 it is clear and the sound is 12.
    mem_write16(rec(0), 1);
    // The door number is added to the flag bases: door 4 has 504 for open, 604 for full and 704
    // for opening.
    mem_write8(rec(0) + 2, 4);
    mem_write16(rec(0) + 56, 9);
    mem_write16(rec(0) + 58, 3);
    // In order: the part enabled while the door is open, the part enabled while it is not opening,
    // and the part enabled while it is.
    mem_write16(rec(0) + 60, 21), mem_write16(rec(0) + 66, 22), mem_write16(rec(0) + 68, 23);
    mem_write16(rec(0) + 70, 6);
    mem_write16(rec(0) + 80, 10);
    // Read as a signed halfword this is -1, a monster kind without a flag, which monster_close
    // passes over without a test.
    for (uint32_t k = 0; k < 6; ++k) mem_write16(rec(0) + 82 + 8 * k, 0xFFFF);
  }
  uint32_t run(GuestFn fn) {
    lines.clear();
    call_game_args(&ctx, fn, kBank, rec(0));
    return ctx.v0();
  }
  // The wait cell of channel k, a frame countdown. Channel 4 is the monsters' closing and channel
  // 5 the common closing, at offsets 20 and 24.
  int32_t cell(uint32_t k) const { return static_cast<int32_t>(mem_read32(rec(0) + 4 + 4 * k)); }
  uint8_t state(uint32_t k) const { return mem_read8(rec(0) + 40 + k); }
  // The line of one range call: bank 20, part 3, the range and its speed, then the two play bits
  // and bank 9 behind the door.
  std::string range(int start, int end, int speed) const {
    return "tkXDTrg_ActorProc_AnimRangeDoor 20 3 " + std::to_string(start) + " " + std::to_string(end) + " " +
           std::to_string(speed) + " 0 1 9";
  }
  std::string check() const { return "check 0 " + std::to_string(kTable) + " 3 1 0 0 1 0"; }
  // The calls of the last step in their order. The open flag goes only after the last range has
  // stopped, and the 48 is the character '0'. The handle is read when this is called, so a test
  // must set it beforehand.
  std::vector<std::string> finish(int se) const {
    return {check(), "SSPlaySE " + std::to_string(0x01936E38) + " " + std::to_string(se) + " 1",
            "SdSetParamSE " + std::to_string(handle) + " " + std::to_string(0xD0000) + " 6 20 " + std::to_string(0x018C8400),
            "SetPositionalParam_Mari " + std::to_string(handle), "ssTrigRemoveEvent 504 1 20", "tkBri_DoorDraw 48"};
  }

  std::deque<uint32_t> answers;
  std::map<int32_t, uint32_t> flags;
  uint32_t handle = 77;
};

TEST_F(DoorClosingTest, CommonCloseSwingsTheDoorShutInThreeRanges) {
  // One answer per check, spread over five frames as 1 | 1 | 0 1 | 0 1 | 0. A 0 starts the next
  // range within the same frame, and that range is checked at once, hence two answers in frames
  // three and four.
  answers = {1, 1, 0, 1, 0, 1, 0};
  struct Frame {
    std::vector<std::string> calls;
    uint32_t result;
    uint8_t state;
  };
  const std::vector<Frame> frames = {
      {{"ssTrigRemoveEvent 604 1 20", "ssTrigRemoveEvent 704 1 20", range(10, 5, 200), check()}, 0, 1},
      {{check()}, 0, 1},
      {{check(), range(5, 2, 80), check()}, 0, 2},
      {{check(), range(2, 0, 30), check()}, 0, 3},
      {finish(12), 1, 0},
  };
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(run(tkXDTrg_ActorProc_CmnClo), frames[i].result);
    EXPECT_EQ(lines, frames[i].calls);
    EXPECT_EQ(state(5), frames[i].state);
    EXPECT_EQ(cell(5), 0);
  }
}

TEST_F(DoorClosingTest, CommonCloseSoundStateAndWaitCases) {
  // The second sound with flag bit 3; an answer of 2 counts as stopped; handle 0 still finishes.
  mem_write16(rec(0), 9);
  // State 3 is the wait for the last range, so a single stopped answer finishes the sequence.
  mem_write8(rec(0) + 45, 3);
  answers = {2};
  handle = 0;
  EXPECT_EQ(run(tkXDTrg_ActorProc_CmnClo), 1u);
  EXPECT_EQ(lines, finish(15));
  // A wait cell only counts down.
  mem_write32(rec(0) + 24, 2);
  // Stays queued through both waiting frames, since the countdown returns before any check; the
  // third run uses it and stops in the first range.
  answers = {1};
  EXPECT_EQ(run(tkXDTrg_ActorProc_CmnClo), 0u);
  EXPECT_EQ(run(tkXDTrg_ActorProc_CmnClo), 0u);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(cell(5), 0);
  EXPECT_EQ(run(tkXDTrg_ActorProc_CmnClo), 0u);
  EXPECT_EQ(lines.front(), "ssTrigRemoveEvent 604 1 20");
  // A state past the sequence: nothing, every frame.
  mem_write8(rec(0) + 45, 4);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(run(tkXDTrg_ActorProc_CmnClo), 0u);
    EXPECT_TRUE(lines.empty());
  }
  EXPECT_EQ(state(5), 4);
}

TEST_F(DoorClosingTest, AMonsterClosesOnlyAnOpenUnheldDoor) {
  mem_write16(rec(0) + 90, 11);  // kind 1's flag: Bru's own, never tested
  mem_write16(rec(0) + 82, 12);  // kind 0's flag
  struct Row {
    std::map<int32_t, uint32_t> set;
    std::vector<std::string> tests;
    uint32_t result;
    uint8_t state;
  };
  // The tests end at the first one that settles the matter: not open, not opening, held, or
  // another kind's flag set. In the fourth row only Bru's own flag 11 is set, so closing begins;
  // kinds 2 to 5 hold -1 and leave no line.
  const Row rows[] = {
      {{}, {"test 504 1"}, 1, 0},
      {{{504, 1}}, {"test 504 1", "test 704 1"}, 1, 0},
      {{{504, 1}, {704, 1}, {10, 1}}, {"test 504 1", "test 704 1", "test 10 0"}, 1, 0},
      {{{504, 1}, {704, 1}, {11, 1}}, {"test 504 1", "test 704 1", "test 10 0", "test 12 0"}, 0, 1},
      {{{504, 1}, {704, 1}, {12, 1}}, {"test 504 1", "test 704 1", "test 10 0", "test 12 0"}, 1, 0},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.tests.size());
    mem_write8(rec(0) + 44, 0);
    // The common state must be reset as well, or a row after the closing one would not begin with
    // the removal of flag 604.
    mem_write8(rec(0) + 45, 0);
    flags = r.set;
    // Keeps the first range playing, so a closing that begins returns 0 and leaves the monster
    // channel in state 1.
    answers = {1};
    EXPECT_EQ(run(tkXDTrg_ActorProc_BruClo), r.result);
    std::vector<std::string> tests;
    bool closing = false;
    for (const std::string& l : lines) {
      if (l.rfind("test", 0) == 0) tests.push_back(l);
      if (l == "ssTrigRemoveEvent 604 1 20") closing = true;
    }
    EXPECT_EQ(tests, r.tests);
    EXPECT_EQ(state(4), r.state);
    EXPECT_EQ(closing, r.state == 1);
  }
  // In state 1 the procedure returns the closing sequence's result and then rests.
  mem_write8(rec(0) + 44, 1);
  // With the monster channel in state 1 the flags are not tested again, so the log holds the
  // closing sequence alone.
  mem_write8(rec(0) + 45, 3);
  answers = {0};
  EXPECT_EQ(run(tkXDTrg_ActorProc_BruClo), 1u);
  EXPECT_EQ(lines, finish(12));
  EXPECT_EQ(state(4), 0);
  // A wait cell counts down first; a state past 1 returns 0 untouched.
  mem_write32(rec(0) + 20, 3);
  // The cell belongs to the channel and not to a kind: MgW counts down the same one Bru uses, 3 to
  // 0, and returns 0 even on the frame that reaches 0.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(run(tkXDTrg_ActorProc_MgWClo), 0u);
  EXPECT_TRUE(lines.empty());
  mem_write8(rec(0) + 44, 2);
  EXPECT_EQ(run(tkXDTrg_ActorProc_SdnClo), 0u);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(state(4), 2);
}

TEST_F(DoorClosingTest, TheOwnKindIsSkippedForEachMonster) {
  flags = {{504, 1}, {704, 1}};
  const GuestFn procs[] = {tkXDTrg_ActorProc_BruClo, tkXDTrg_ActorProc_SdnClo, tkXDTrg_ActorProc_AxeClo,
                           tkXDTrg_ActorProc_MgMClo, tkXDTrg_ActorProc_MgWClo};
  for (uint32_t k = 0; k < 6; ++k) mem_write16(rec(0) + 82 + 8 * k, static_cast<uint16_t>(30 + k));
  for (uint32_t k = 1; k <= 5; ++k) {
    // Only the monster channel is reset. The common sequence stays in state 1 after the first
    // kind, which does not matter because the flag tests come before it.
    mem_write8(rec(0) + 44, 0);
    answers = {1};
    run(procs[k - 1]);
    std::vector<std::string> tests;
    for (const std::string& l : lines)
      if (l.rfind("test", 0) == 0 && l.back() == '0') tests.push_back(l);
    std::vector<std::string> expected = {"test 10 0"};
    for (uint32_t o = 0; o < 6; ++o)
      if (o != k) expected.push_back("test " + std::to_string(30 + o) + " 0");
    EXPECT_EQ(tests, expected) << k;
  }
}

TEST_F(DoorClosingTest, ShuttingPutsTheDoorBackToClosedAtOnce) {
  // Logs the register arguments, the speed and the five 64-bit words passed on the stack, which
  // must be read during the call while the caller's frame still stands.
  doubles.stub("asSceneAnimationStart", [this](Ctx* c, test::RecordedCall&) {
    std::string s = "anim " + std::to_string(c->r64(kA0));
    for (int r : {kA1, kA2, kA3, kT0, kT1, kT2, kT3}) s += " " + std::to_string(c->s32(r));
    s += "; " + std::to_string(c->f(12)) + ";";
    for (uint32_t i = 0; i < 5; ++i) s += " " + std::to_string(mem_read64(c->sp() + 8 * i));
    lines.push_back(s);
  });
  mem_write16(rec(0) + 56, 9);
  // Fills all six channels with nonzero values, so that what the shutting clears can be told from
  // what it leaves.
  for (uint32_t k = 0; k < 6; ++k) {
    mem_write32(rec(0) + 4 + 4 * k, 5);
    mem_write16(rec(0) + 28 + 2 * k, 6);
    mem_write8(rec(0) + 40 + k, 2);
  }
  EXPECT_EQ(run(tkXDTrg_ActorProc_Sht), 1u);
  EXPECT_EQ(lines, (std::vector<std::string>{"ssTrigRemoveEvent 504 1 20", "ssTrigRemoveEvent 604 1 20",
                                             "ssTrigRemoveEvent 704 1 20",
                                             "anim 0 " + std::to_string(kTable) + " -1 0 3 1 0 0; 1.000000; 0 1 0 1 0",
                                             "anim " + std::to_string(0xABCDEF0123ull) + " " + std::to_string(kT9) +
                                                 " -1 0 0 1 0 0; 1.000000; 0 1 0 1 0"}));
  for (uint32_t k = 0; k < 6; ++k) {
    // Channels 3 to 5, from the monsters' opening to the common closing, are put to rest; 0 to 2
    // keep their wait and state.
    EXPECT_EQ(cell(k), k < 3 ? 5 : 0);
    EXPECT_EQ(state(k), k < 3 ? 2 : 0);
    EXPECT_EQ(mem_read16(rec(0) + 28 + 2 * k), 6);
  }
  // Bank -1 means no scene behind the door: three flag removals and one animation make four lines.
  mem_write16(rec(0) + 56, 0xFFFF);
  run(tkXDTrg_ActorProc_Sht);
  EXPECT_EQ(lines.size(), 4u);  // the door's own part only
}

TEST_F(DoorClosingTest, PartSwitchingFollowsTheDoorFlagsEveryFrame) {
  struct Row {
    uint32_t open, opening;
    std::vector<std::string> enables;
  };
  const Row rows[] = {
      {0, 0, {"enable 22 1 0 20", "enable 23 0 0 20", "enable 21 0 0 20"}},
      {0, 1, {"enable 22 0 0 20", "enable 23 1 0 20", "enable 21 0 0 20"}},
      {1, 0, {"enable 22 1 0 20", "enable 23 0 0 20", "enable 21 1 0 20"}},
      {1, 1, {"enable 22 0 0 20", "enable 23 1 0 20", "enable 21 1 0 20"}},
  };
  for (const Row& r : rows) {
    flags = {{504, r.open}, {704, r.opening}};
    // The second pass must repeat the same three calls, as the procedure keeps no state and does
    // not look for a change.
    for (int frame = 0; frame < 2; ++frame) {
      EXPECT_EQ(run(tkXDTrg_ActorProc_HitPtl), 0u);
      std::vector<std::string> enables;
      for (const std::string& l : lines)
        if (l.rfind("enable", 0) == 0) enables.push_back(l);
      EXPECT_EQ(enables, r.enables) << r.open << r.opening;
    }
  }
}

// A door record word naming no place in the game's memory (0, a small offset, the kernel's
// memory) is no door: each action ends at once (1) and writes nothing; the lookup finds none.
TEST_F(DoorClosingTest, ADoorRecordOutsideTheGamesMemoryIsNoDoor) {
  const GuestFn actions[] = {tkXDTrg_ActorProc_CmnClo, tkXDTrg_ActorProc_BruClo, tkXDTrg_ActorProc_Sht,
                             tkXDTrg_ActorProc_MblOpn, tkXDTrg_ActorProc_MblCam, tkXDTrg_ActorProc_MblClo,
                             tkXDTrg_ActorProc_BruOpn, tkXDTrg_ActorProc_AxeOpnOut};
  for (const GuestAddr absent : {0u, 0x40u, 0x000FFF00u}) {
    // Cleared first, so that any nonzero word found afterwards was written by the action. The last
    // address covers the 256 bytes just below 0x00100000.
    for (uint32_t a = 0; a < 256; a += 4) mem_write32(absent + a, 0);
    for (GuestFn fn : actions) {
      lines.clear();
      call_game_args(&ctx, fn, kBank, absent);
      EXPECT_EQ(ctx.v0(), 1u) << std::hex << absent;
      EXPECT_TRUE(lines.empty()) << std::hex << absent;
      for (uint32_t a = 0; a < 256; a += 4) EXPECT_EQ(mem_read32(absent + a), 0u) << std::hex << absent + a;
    }
    call_game_args(&ctx, tkXDTrg_ActorGetDoorPara, 4, absent);
    EXPECT_EQ(ctx.v0(), 0u) << std::hex << absent;
  }
}

}  // namespace
}  // namespace gm3::game
