/*
 * Runs the player's and the monsters' opening procedures one call at a time on a single door
 * record and compares what each call did. The doubles put their calls into lines; the event
 * doubles share the flags map, so a flag set by one step is seen by the next, and the animation
 * check takes its replies from the answers queue. A procedure's progress lives in the record's
 * cells, counts and states, which tests write directly to start in the middle of a sequence. Each
 * channel must be back at its resting values before a procedure is run anew.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "game/ai_framework/ai_data.h"
#include "game/animation/animation.h"
#include "game/doors/door_test_support.h"
#include "game/doors/doors.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/model_hierarchy/model_part.h"
#include "game/triggers/act_cmd.h"
#include "game/triggers/character.h"
#include "runtime/core/memory.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

// Door 4 of kBank (part 3, the scene behind in bank 9, hold flag 10 of the bank) with doubles
// that record the calls the opening procedures make.
class DoorOpeningTest : public test::DoorTest {
 protected:
  static constexpr GuestAddr kTable = 0x002A0000;
  void SetUp() override {
    DoorTest::SetUp();
    set_up_bank_state();
    All_table_TBL.set(kBank, kTable);
    // Bit 0 alone: the side bit (bit 1) and the other sound (bit 3) start clear.
    mem_write16(rec(0), 1);
    // Door 4, which gives events 504 for open, 604 for fully open and 704 for opening.
    mem_write8(rec(0) + 2, 4);
    // The player's opening and the camera channel have no wait pending at -1, while the monsters'
    // channel 3 is idle at 0.
    mem_write32(rec(0) + 4, 0xFFFFFFFFu);
    mem_write32(rec(0) + 8, 0xFFFFFFFFu);
    mem_write16(rec(0) + 56, 9);
    mem_write16(rec(0) + 58, 3);
    mem_write16(rec(0) + 62, 2);
    mem_write16(rec(0) + 64, 5);
    // Here and in the loop below, a source field holds its own offset in the record, so the number
    // in a recorded sound call tells which field was read.
    mem_write16(rec(0) + 74, 74);
    mem_write16(rec(0) + 78, 78);
    mem_write16(rec(0) + 80, 10);
    // Each kind has 8 bytes from +82: first a flag number, then its sound source. 0xFFFF is a flag
    // no test sets.
    for (uint32_t k = 0; k < 6; ++k) {
      mem_write16(rec(0) + 82 + 8 * k, 0xFFFF);
      mem_write16(rec(0) + 84 + 8 * k, static_cast<uint16_t>(84 + 8 * k));
    }
    test::put_guest_string(rec(0) + 46, "ROOM");
    // The waits of the player's channels go down by this tick interval, 50 a call; a play speed of
    // 100 leaves them unscaled.
    anim_play_slow = 100;
    gNextTicksInterval = 50;
    record("PlayerControlUpdate", 1);
    record("tkBri_DoorDraw", 1);
    record("WarpObject", 5);
    record("tkXDTrg_ActorProc_AnimRangeDoor", 8);
    record("SdSetParamSE", 5);
    record("SetPositionalParam_Mari", 1);
    record("tkXDTrg_ActorProc_ChangeCamera", 5);
    record("tkXDTrg_MonDraw", 1);
    record("ssTrigSetEnable", 4);
    record("asSceneAnimationStart", 8);
    // Returns 66 as the sound's number, so the later sound calls can be checked for passing on
    // that same number.
    doubles.stub("SSPlaySE", [this](Ctx* c, test::RecordedCall&) {
      lines.push_back("SSPlaySE " + std::to_string(c->a0()) + " " + std::to_string(c->s32(kA1)));
      c->set_v0(66);
    });
    // One answer per check, nonzero while the animation still plays. An empty queue says it is
    // over.
    doubles.stub("asCheckAnimationState_S", [this](Ctx* c, test::RecordedCall&) {
      lines.push_back("check");
      c->set_v0(answers.empty() ? 0 : answers.front());
      if (!answers.empty()) answers.pop_front();
    });
    // Setting and clearing go through one body that differs by name; name is captured by value
    // because the loop variable is gone when the double runs.
    for (const char* name : {"ssTrigRegisterEvent", "ssTrigRemoveEvent"}) {
      doubles.stub(name, [this, name](Ctx* c, test::RecordedCall&) {
        const bool set = std::string(name) == "ssTrigRegisterEvent";
        lines.push_back(std::string(set ? "set " : "clear ") + std::to_string(c->s32(kA0)));
        flags[c->s32(kA0)] = set ? 1 : 0;
      });
    }
    doubles.stub("ssTrigCheckEvent", [this](Ctx* c, test::RecordedCall&) {
      c->set_v0(flags.count(c->s32(kA0)) ? flags[c->s32(kA0)] : 0);
    });
  }
  // Clears the record first, so lines holds the calls of this one step only.
  uint32_t run(GuestFn fn) {
    lines.clear();
    call_game_args(&ctx, fn, kBank, rec(0));
    return ctx.v0();
  }
  // Read as signed, so that a channel with no wait shows as -1.
  int32_t cell(uint32_t k) const { return static_cast<int32_t>(mem_read32(rec(0) + 4 + 4 * k)); }
  uint8_t state(uint32_t k) const { return mem_read8(rec(0) + 40 + k); }
  static bool contains(const std::vector<std::string>& v, const std::string& s) {
    for (const std::string& l : v)
      if (l == s) return true;
    return false;
  }

  // Must be refilled by a test before each sequence it wants to keep playing.
  std::deque<uint32_t> answers;
  // Event states by number; one that was never set reads as 0.
  std::map<int32_t, uint32_t> flags;
};

// Six calls take the player through the door. Event 55 is set with control stopped in the first
// and cleared with control returned in the last. The fifth call does the sound, the flags and the
// animation together, because with the side bit the wait after the sound is 0.
TEST_F(DoorOpeningTest, ThePlayerOpensPassesAndGetsTheControlBack) {
  mem_write16(rec(0), 1 | 2);  // side bit
  mem_write16(kMbl + 6, 12);
  // 0x0150 is 336, but the animation gets 0x50 = 80.
  mem_write16(kMbl + 2, 0x0150);  // speed: its low byte counts
  flags[10] = 1;                  // the bank's hold flag +80
  // The first reply keeps the door moving in the fifth call, the second ends it in the sixth.
  answers = {1, 0};
  test::put_guest_string(0x01936E58, "mdoor_s");
  struct Frame {
    std::vector<std::string> calls;  // calls in order (a prefix of what is recorded)
    uint32_t result;
  };
  const std::string bank = std::to_string(kBank);
  const std::vector<Frame> frames = {
      {{"PlayerControlUpdate 1", "set 55", "set 504", "tkBri_DoorDraw 49", "WarpObject", "asSceneAnimationStart"}, 0},
      {{"tkXDTrg_ActorProc_ChangeCamera " + bank + " " + std::to_string(rec(0) + 46) + " 2 1 0",
        "ssTrigSetEnable 78 0 0 " + bank, "set 599"}, 0},
      {{"tkXDTrg_MonDraw 0"}, 0},
      {{}, 0},
      {{"SSPlaySE " + std::to_string(0x01936E38) + " 11", "set 210", "set 704",
        "tkXDTrg_ActorProc_AnimRangeDoor " + bank + " 3 0 10 80 0 0 9", "check"}, 0},
      {{"check", "set 604", "clear 55", "PlayerControlUpdate 0"}, 1},
  };
  std::vector<int32_t> cells;
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE(i + 1);
    EXPECT_EQ(run(tkXDTrg_ActorProc_MblOpn), frames[i].result);
    std::vector<std::string> got;
    // The warp and motion lines are cut down to their names; the next test looks at their
    // arguments.
    for (const std::string& l : lines) got.push_back(l.rfind("WarpObject", 0) == 0 || l.rfind("asScene", 0) == 0 ? l.substr(0, l.find(' ')) : l);
    EXPECT_EQ(got, frames[i].calls);
    cells.push_back(cell(0));
    if (i == 0) {
      EXPECT_EQ(mem_read16(rec(0) + 28), 1);  // the count holds 1, the wait started with 10
      EXPECT_NE(mem_read32(character_record(0) + 136) & (1u << 28), 0u);
    }
    if (i == 1) EXPECT_EQ(cell(1), 10);
  }
  // The wait of 10 is gone after one 50-tick call. The camera step then keeps the opening at -1
  // until it reports done in the third call, which starts a wait of 100; that runs 100, 50 and is
  // over in the fifth.
  EXPECT_EQ(cells, (std::vector<int32_t>{10, -1, 100, 50, -1, -1}));
  EXPECT_EQ(state(0), 0);
}

// Without the side bit the motion is the one named at 0x01936E60, looked up by its hash in the
// table of the door's bank. In the warp call, 5 is the record's field at +64 and 20 is the bank.
TEST_F(DoorOpeningTest, TheOpeningsMotionWarpAndEarlyEnds) {
  test::put_guest_string(0x01936E60, "mdoor_o");
  // Replaces the recording from SetUp, which leaves out the speed in f12 and the five stack
  // arguments.
  doubles.stub("asSceneAnimationStart", [this](Ctx* c, test::RecordedCall&) {
    std::string s = "anim " + std::to_string(c->r64(kA0));
    for (int r : {kA1, kA2, kA3, kT0, kT1, kT2, kT3}) s += " " + std::to_string(c->s32(r));
    s += "; " + std::to_string(c->f(12)) + ";";
    for (uint32_t i = 0; i < 5; ++i) s += " " + std::to_string(mem_read64(c->sp() + 8 * i));
    lines.push_back(s);
  });
  doubles.stub("WarpObject", [this](Ctx* c, test::RecordedCall&) {
    lines.push_back("warp '" + text_at(c->a0()) + "' " + std::to_string(c->s32(kA1)) + " " + std::to_string(c->s32(kA2)) +
                    " " + std::to_string(c->s32(kA3)) + " " + std::to_string(c->s32(kT0)));
  });
  run(tkXDTrg_ActorProc_MblOpn);
  test::put_guest_string(0x00192000, "mdoor_o");
  call_game_args(&ctx, ahGetHash, 0x00192000);
  const std::string key = std::to_string(ctx.r64(kV0));
  EXPECT_TRUE(contains(lines, "warp '' 1 0 5 20"));
  EXPECT_TRUE(contains(lines, "anim " + key + " " + std::to_string(kTable) + " 0 0 0 1 0 0; 1.000000; 0 0 0 2 0"));
  // Event 50: done at once with no call.
  mem_write8(rec(0) + 40, 0);
  // The run above left a wait of 10 in this cell; it is cleared so the next call really starts
  // from state 0.
  mem_write32(rec(0) + 4, 0xFFFFFFFFu);
  flags[50] = 1;
  EXPECT_EQ(run(tkXDTrg_ActorProc_MblOpn), 1u);
  EXPECT_TRUE(lines.empty());
  // The hold flag +80 clear: the opening ends after the camera change, control still stopped.
  flags = {};
  // State 2 with no wait left is the step right after the camera change, where the hold flag
  // decides whether the opening goes on.
  mem_write8(rec(0) + 40, 2);
  mem_write32(rec(0) + 4, 0xFFFFFFFFu);
  EXPECT_EQ(run(tkXDTrg_ActorProc_MblOpn), 1u);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(cell(0), -1);
  // State 5 holds without waiting.
  mem_write8(rec(0) + 40, 5);
  mem_write32(rec(0) + 4, 10);
  EXPECT_EQ(run(tkXDTrg_ActorProc_MblOpn), 0u);
  // Still 10: in this state the cell is not counted down at all.
  EXPECT_EQ(cell(0), 10);
  EXPECT_TRUE(lines.empty());
}

// The count is frames x 10 x 100 / play speed, cut to 16 bits. With the side bit, 12 comes to 10
// frames: 100 at speed 100, 200 at 50, and 333 at 30 with the remainder dropped.
TEST_F(DoorOpeningTest, PlayerWaitsScaleByThePlaySpeedIn16Bits) {
  struct Case {
    bool side;
    uint16_t frames;  // DTrgPraMbl +6 (side) or +4
    uint32_t slow;
    uint16_t count;
  };
  const Case cases[] = {
      {true, 12, 100, 100}, {true, 12, 50, 200}, {true, 12, 30, 333},
      {false, 12, 100, 50},                  // 12 - 6 - 1 = 5 frames
      {false, 3, 100, 65496},                // 3 - 6 - 1 wraps: 65532 x 10 = 655320 mod 65536
      {true, 12, 0, 0xFFFF},                 // a zero divisor as the console divides
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.count);
    mem_write16(rec(0), c.side ? 3 : 1);
    mem_write16(kMbl + (c.side ? 6 : 4), c.frames);
    anim_play_slow = c.slow;
    mem_write8(rec(0) + 40, 1);
    mem_write32(rec(0) + 4, 0xFFFFFFFFu);
    // A camera step that is done at once lets state 1 start the wait and move to state 2 within
    // one call.
    doubles.stub("tkXDTrg_ActorProc_MblCam", 1);
    run(tkXDTrg_ActorProc_MblOpn);
    EXPECT_EQ(mem_read16(rec(0) + 28), c.count);
    EXPECT_EQ(state(0), 2);
  }
  // The wait after the sound: 0 units with the side bit (ends in the same call), 50 without.
  flags[10] = 1;
  anim_play_slow = 100;
  for (const bool side : {true, false}) {
    mem_write16(rec(0), side ? 3 : 1);
    mem_write8(rec(0) + 40, 2);
    mem_write32(rec(0) + 4, 0xFFFFFFFFu);
    // Set anew for each side: with the side bit the reply is used at once in state 4, without it
    // the door waits in state 3 and never asks.
    answers = {1};
    run(tkXDTrg_ActorProc_MblOpn);
    EXPECT_EQ(mem_read16(rec(0) + 28), side ? 0 : 50);
    EXPECT_EQ(state(0), side ? 4 : 3);
  }
}

// The camera step waits in channel 1 and hides the monsters once that wait is over. The closing
// uses channel 2, and its preparing calls come only in state 0.
TEST_F(DoorOpeningTest, TheCameraProcedureAndTheClosingBehindThePlayer) {
  EXPECT_EQ(run(tkXDTrg_ActorProc_MblCam), 0u);
  EXPECT_EQ(cell(1), 10);
  EXPECT_EQ(mem_read16(rec(0) + 30), 1);
  mem_write32(rec(0) + 8, 0xFFFFFFFFu);  // the wait has run out
  EXPECT_EQ(run(tkXDTrg_ActorProc_MblCam), 1u);
  EXPECT_EQ(lines, (std::vector<std::string>{"tkXDTrg_MonDraw 0"}));
  EXPECT_EQ(state(1), 0);
  // Closing: a set kind flag holds the door; otherwise the common closing runs, 210 each call.
  doubles.stub("tkXDTrg_ActorProc_CmnClo", [this](Ctx* c, test::RecordedCall&) {
    lines.push_back("CmnClo");
    c->set_v0(answers.empty() ? 0 : answers.front());
    if (!answers.empty()) answers.pop_front();
  });
  // +98 is the flag field of kind 2, 82 + 8 x 2.
  mem_write16(rec(0) + 98, 12);
  flags[12] = 1;
  // The held door reports done after the preparing calls, without reaching the common closing. Its
  // state stays 0, which is why the next run makes the same calls again.
  EXPECT_EQ(run(tkXDTrg_ActorProc_MblClo), 1u);
  EXPECT_EQ(lines, (std::vector<std::string>{"tkXDTrg_MonDraw 1", "clear 599", "ssTrigSetEnable 78 1 0 20"}));
  flags[12] = 0;
  // 0x100 has a low byte of 0, so the second call still counts as unfinished and the third one
  // ends the closing.
  answers = {0, 0x100, 1};  // only the low byte of the result counts
  EXPECT_EQ(run(tkXDTrg_ActorProc_MblClo), 0u);
  EXPECT_EQ(lines, (std::vector<std::string>{"tkXDTrg_MonDraw 1", "clear 599", "ssTrigSetEnable 78 1 0 20", "CmnClo", "set 210"}));
  EXPECT_EQ(run(tkXDTrg_ActorProc_MblClo), 0u);
  EXPECT_EQ(run(tkXDTrg_ActorProc_MblClo), 1u);
  EXPECT_EQ(lines, (std::vector<std::string>{"CmnClo", "set 210"}));
  EXPECT_EQ(state(2), 0);
  EXPECT_EQ(cell(2), 0);
  // Unlike the player's waits, this one drops by 1 a call whatever the tick interval, from 2 to 1
  // here.
  mem_write32(rec(0) + 12, 2);  // a countdown of calls
  EXPECT_EQ(run(tkXDTrg_ActorProc_MblClo), 0u);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(cell(2), 1);
}

TEST_F(DoorOpeningTest, ChangeCameraSetsTheCameraSceneOnlyWhenItChanges) {
  // SetUp put a double in place of this procedure; it is removed so that the real one runs.
  remove_game_double(tkXDTrg_ActorProc_ChangeCamera);
  doubles.stub("asShadowAllDisable", [this](Ctx* c, test::RecordedCall&) {
    lines.push_back("asShadowAllDisable " + std::to_string(c->s32(kA0)));
  });
  doubles.stub("CamChange_S", [this](Ctx* c, test::RecordedCall&) {
    lines.push_back("CamChange_S " + std::to_string(c->s32(kA0)) + " " + std::to_string(c->s32(kA1)) + " " +
                    std::to_string(c->s32(kA2)) + " " + std::to_string(c->s32(kA3)));
  });
  test::put_guest_string(0x00193000, "roomXYZ");
  test::put_guest_string(0x00192000, "ROOM");
  call_game_args(&ctx, ahGetHash, 0x00192000);
  // Only the low 32 bits of the hash are kept as the room key.
  const uint64_t room = ctx.r64(kV0) & 0xFFFFFFFFu;
  idCameraScene = 3;
  haCameraRoom = 0x1111222233334444ull;
  lines.clear();
  // The last argument reaches CamChange_S as three tenths, rounded down: 1000 gives 300, and 7 in
  // the second call gives 2.
  call_game_args(&ctx, tkXDTrg_ActorProc_ChangeCamera, kBank, 0x00193000, 2, 1, 1000);
  EXPECT_EQ(lines, (std::vector<std::string>{"asShadowAllDisable 3", "CamChange_S 20 2 1 300"}));
  EXPECT_EQ(idCameraScene.get(), kBank);
  EXPECT_EQ(haCameraRoom.get(), room);  // the key of the first four characters in capitals
  // A marker: the camera scene is already kBank, so the second call must leave this value alone.
  // asShadowAllDisable gets 3 again although the camera scene is now 20, so that 3 is not taken
  // from idCameraScene.
  haCameraRoom = 5;
  lines.clear();
  call_game_args(&ctx, tkXDTrg_ActorProc_ChangeCamera, kBank, 0x00193000, 2, 1, 7);
  EXPECT_EQ(lines, (std::vector<std::string>{"asShadowAllDisable 3", "CamChange_S 20 2 1 2"}));
  EXPECT_EQ(haCameraRoom.get(), 5u);
}

TEST_F(DoorOpeningTest, MonDrawShowsOrHidesTheMonstersOfTheAiSlots) {
  test::LogCapture log;
  remove_game_double(tkXDTrg_MonDraw);
  const GuestAddr slots = add_symbol("ssAtkCharaList2", 18);
  // Slots 1 and 3 name records with a value at +252 and are drawn. Record 2 has none and is passed
  // over, 40 is outside the character records and is logged, and -1 is skipped without a log line.
  const int16_t list[9] = {1, 2, 40, -1, 3, 0, 0, 0, 0};
  for (uint32_t i = 0; i < 9; ++i) mem_write16(slots + 2 * i, static_cast<uint16_t>(list[i]));
  mem_write32(character_record(1) + 252, 0x1000);
  mem_write32(character_record(3) + 252, 0x2000);
  doubles.stub("ssAI_MonsterDraw", [this](Ctx* c, test::RecordedCall&) {
    lines.push_back("draw " + std::to_string(c->a0()) + " " + std::to_string(c->s32(kA1)));
  });
  record("MonsterAIUpdate", 1);
  const std::string r1 = std::to_string(character_record(1)), r3 = std::to_string(character_record(3));
  lines.clear();
  call_game_args(&ctx, tkXDTrg_MonDraw, 0);
  EXPECT_EQ(lines, (std::vector<std::string>{"draw " + r1 + " 0", "draw " + r3 + " 0", "MonsterAIUpdate 1", "set 202"}));
  EXPECT_EQ(log.count("AI slot names no character record"), 1);
  // With event 54 set, showing the monsters clears 202 and makes no MonsterAIUpdate call.
  flags[54] = 1;
  lines.clear();
  call_game_args(&ctx, tkXDTrg_MonDraw, 1);
  EXPECT_EQ(lines, (std::vector<std::string>{"draw " + r1 + " 1", "draw " + r3 + " 1", "clear 202"}));
  // Event 204 keeps the procedure to the two draw calls; 202 is not touched.
  flags[204] = 1;
  lines.clear();
  call_game_args(&ctx, tkXDTrg_MonDraw, 1);
  EXPECT_EQ(lines.size(), 2u);
}

// The second call only uses up the wait of 1, so the sound and animation start in the third. That
// call takes the answer 1 and stays in state 2; the fourth takes 0 and sets the fully open flag.
TEST_F(DoorOpeningTest, AMonsterOpeningRunsItsSequenceOverFourCalls) {
  answers = {1, 0};
  std::vector<uint32_t> results;
  for (int i = 0; i < 3; ++i) results.push_back(run(tkXDTrg_ActorProc_MgMOpn));
  EXPECT_EQ(results, (std::vector<uint32_t>{0, 0, 0}));
  EXPECT_EQ(flags[504], 1u);
  EXPECT_EQ(flags[704], 1u);
  EXPECT_EQ(flags[604], 0u);
  EXPECT_EQ(state(3), 2);
  EXPECT_EQ(cell(3), 0);
  EXPECT_EQ(run(tkXDTrg_ActorProc_MgMOpn), 1u);
  EXPECT_EQ(flags[604], 1u);
  EXPECT_EQ(state(3), 0);
  // Already fully open: the state-0 work, then done without sound or animation.
  flags = {{604, 1}};
  results.clear();
  bool sound = false;
  for (int i = 0; i < 3; ++i) {
    results.push_back(run(tkXDTrg_ActorProc_SdnOpn));
    for (const std::string& l : lines) sound = sound || l.rfind("SSPlaySE", 0) == 0;
  }
  EXPECT_EQ(results, (std::vector<uint32_t>{0, 0, 1}));
  EXPECT_FALSE(sound);
  EXPECT_EQ(flags[704], 0u);
  // The first call's work.
  flags = {};
  run(tkXDTrg_ActorProc_MgWOpn);
  // 49 is the character '1', the draw-only mode.
  EXPECT_EQ(lines, (std::vector<std::string>{"set 504", "tkBri_DoorDraw 49", "ssTrigSetEnable 78 1 0 20"}));
}

TEST_F(DoorOpeningTest, EachMemberPicksItsSpeedSoundAndSource) {
  // Each speed word holds its own offset, 4 x kind + 2 x side, so the speed in the result names
  // the word that was read.
  for (uint32_t b = 0; b < 24; b += 2) mem_write16(kMon + b, static_cast<uint16_t>(b));
  struct Row {
    const char* name;
    GuestFn fn;
    uint16_t bit1, bit3;
    int speed, se;
    GuestAddr bank_name;
    int source;
  };
  const GuestAddr door = 0x01936E38, axe = 0x01936E40, bru = 0x01936E48;
  // An Out member turns the side bit round. SdnOpnOut with bit 1 set works as side 0: speed word 4
  // x 2 = 8, effect 14 from the common set through bit 3, source field 100. AxeOpn with the same
  // bit works as side 1 and falls back from its own sounds to the common bank and source 74.
  const Row rows[] = {
      {"MgWOpn", tkXDTrg_ActorProc_MgWOpn, 0, 0, 20, 11, door, 124},
      {"MgWOpnOut", tkXDTrg_ActorProc_MgWOpnOut, 0, 0, 22, 11, door, 124},
      {"AxeOpn", tkXDTrg_ActorProc_AxeOpn, 0, 1, 12, 28, axe, 108},
      {"AxeOpn", tkXDTrg_ActorProc_AxeOpn, 1, 1, 14, 14, door, 74},
      {"AxeOpnOut", tkXDTrg_ActorProc_AxeOpnOut, 0, 0, 14, 11, door, 74},
      {"BruOpn", tkXDTrg_ActorProc_BruOpn, 0, 0, 4, 4, bru, 92},
      {"BruOpn", tkXDTrg_ActorProc_BruOpn, 0, 1, 4, 3, bru, 92},
      {"BruOpnOut", tkXDTrg_ActorProc_BruOpnOut, 1, 0, 4, 4, bru, 92},
      {"SdnOpnOut", tkXDTrg_ActorProc_SdnOpnOut, 1, 1, 8, 14, door, 100},
      {"MgMOpnOut", tkXDTrg_ActorProc_MgMOpnOut, 1, 0, 16, 11, door, 116},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(std::string(r.name) + " " + std::to_string(r.bit1) + std::to_string(r.bit3));
    mem_write16(rec(0), static_cast<uint16_t>(1 | r.bit1 << 1 | r.bit3 << 3));
    // Starts in state 1 with no wait in channel 3, so one call covers sound, flag and animation.
    mem_write8(rec(0) + 43, 1);
    mem_write32(rec(0) + 16, 0);
    flags = {};
    answers = {1};
    EXPECT_EQ(run(r.fn), 0u);
    const std::vector<std::string> expected = {
        "SSPlaySE " + std::to_string(r.bank_name) + " " + std::to_string(r.se),
        "SdSetParamSE 66 " + std::to_string(0xD0000) + " " + std::to_string(r.source) + " 20 " + std::to_string(0x018C8400),
        "SetPositionalParam_Mari 66", "set 704",
        "tkXDTrg_ActorProc_AnimRangeDoor 20 3 0 10 " + std::to_string(r.speed) + " 0 0 9", "check"};
    EXPECT_EQ(lines, expected);
  }
  // Only the low byte of the speed is handed on.
  for (const auto& [value, speed] : {std::pair<uint16_t, int>{300, 44}, {0xFF64, 100}}) {
    mem_write16(kMon + 20, value);
    // The answers are used up by now, so each pass runs to its end and sets 604. Left standing,
    // that flag would end the second pass before its animation.
    flags = {};
    mem_write16(rec(0), 1);
    mem_write8(rec(0) + 43, 1);
    run(tkXDTrg_ActorProc_MgWOpn);
    EXPECT_TRUE(contains(lines, "tkXDTrg_ActorProc_AnimRangeDoor 20 3 0 10 " + std::to_string(speed) + " 0 0 9"));
  }
}

TEST_F(DoorOpeningTest, OnlyAxeOpnAndBruOpnResetTheOtherChannels) {
  // Every channel but 3 is made busy. Channel 3 has to be at rest, since the reset belongs to
  // state 0 of the opening itself.
  const auto busy = [] {
    for (uint32_t k = 0; k < 6; ++k) {
      if (k == 3) continue;
      mem_write32(rec(0) + 4 + 4 * k, 7);
      mem_write8(rec(0) + 40 + k, 2);
    }
    mem_write32(rec(0) + 16, 0);
    mem_write8(rec(0) + 43, 0);
  };
  for (const GuestFn fn : {tkXDTrg_ActorProc_AxeOpn, tkXDTrg_ActorProc_BruOpn}) {
    busy();
    run(fn);
    // Channel 3 holds the one-call wait it has just started, and channel 4 keeps its 7 because the
    // reset leaves it out.
    const int32_t cells[6] = {-1, -1, 0, 1, 7, 0};
    for (uint32_t k = 0; k < 6; ++k) {
      EXPECT_EQ(cell(k), cells[k]) << k;
      EXPECT_EQ(state(k), k == 4 ? 2 : k == 3 ? 1 : 0) << k;
    }
  }
  for (const GuestFn fn : {tkXDTrg_ActorProc_AxeOpnOut, tkXDTrg_ActorProc_BruOpnOut, tkXDTrg_ActorProc_MgMOpn,
                           tkXDTrg_ActorProc_MgWOpn, tkXDTrg_ActorProc_SdnOpn}) {
    busy();
    run(fn);
    // Channel 3 is left out of the comparison: it moves on with the opening in every member.
    for (uint32_t k : {0u, 1u, 2u, 4u, 5u}) {
      EXPECT_EQ(cell(k), 7);
      EXPECT_EQ(state(k), 2);
    }
  }
}

}  // namespace
}  // namespace gm3::game
