// The background music: chase music over frames, the timed stream change, the branch verdicts,
// the branch scene logic and the sequence calls by name.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/main/life_cycle.h"
#include "game/main/main_loop.h"
#include "game/sound/game_sound.h"
#include "game/sound/sound_data.h"
#include "game/sound/sound_test_support.h"
#include "game/triggers/trigger_state.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_strings.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;
using Words = std::vector<uint32_t>;

// Runs the real music functions against guest memory: the fixture writes the texts, flags,
// variables and scene rows they read, and the doubles record the sound calls they make. Tests can
// thus check the order and arguments of calls without a sound driver.
class Music : public test::SoundTest {
 protected:
  void SetUp() override {
    SoundTest::SetUp();
    // The two-character starts of the stage texts differ from one another, so a test shows which
    // text was matched. Q1XA and Q1XB share their first three characters and can be told apart
    // only by the four-character compare.
    test::put_guest_string(kTextBranch1Stage, "M1STAGE");
    test::put_guest_string(kTextChase12, "CHASE12");
    test::put_guest_string(kTextBankEffect27, "SE_B27");
    const std::pair<DataSymbol*, const char*> texts[] = {
        {&kTextChase34, "CHASE34"}, {&kText67, "C3A"},      {&kText69, "D3A"},     {&kText70, "A2A"},
        {&kText72, "B2ST"},         {&kText68, "E4A"},      {&kText71, "F4A"},     {&kText73, "G5A"},
        {&kText74, "H4A"},          {&kText1472, "Q1XA"},   {&kText1473, "Q1XB"},  {&kText1474, "1A04"},
        {&kTextBank380, "SE380"},   {&kTextBank372, "SE372"}, {&kText1627, "P1"},  {&kText1628, "P2"},
        {&kText1629, "P3"},         {&kTextTimedStream, "TIMED1"}, {&kTextStreamAfter14, "AFTER1"},
        {&kTextStreamAfter5, "AFTER5"},
    };
    for (const auto& [sym, text] : texts) test::put_guest_string(sym->addr(), text);
  }
  void event(uint32_t n, bool on = true) {
    // Flags are packed eight to a byte. Event 201 is bit 1 of byte 25, since 25 * 8 + 1 = 201.
    const GuestAddr at = GlobalEventFlag.addr(n >> 3);
    const uint8_t bit = static_cast<uint8_t>(1u << (n & 7));
    mem_write8(at, on ? (mem_read8(at) | bit) : (mem_read8(at) & ~bit));
  }
  void var(uint32_t n, int32_t v) { GlobalVariable.set(n, v); }
  // The sound calls of the doubles, without the trigger-state reads.
  static Names sound_calls(const test::GameDoubles& d) {
    Names out;
    for (const auto& c : d.calls()) out.push_back(c.name);
    return out;
  }
  static void stub_music(test::GameDoubles& d) {
    // SSPlaySQ and SSStopSQ are replaced too, so no verdict or hook runs and gPlayingStageBGM
    // changes only where the music logic writes it directly. Branches 1 to 3 keep their real scene
    // logic.
    for (const char* n : {"SSPlaySQ", "SSPlaySQ2", "SSStopSQ", "SdVolumeSQ", "SdStopSQAll", "SdSetEffect", "SSStopSE",
                          "SSPlaySE", "SSPlayADS", "SdStopStream", "SdStopSEAll", "Branch4BGMProc", "Branch5BGMProc"})
      d.stub(n);
  }
  void scene(const char* code, uint32_t bank = 20) {
    const GuestAddr row = bank_info::row(bank);
    // Scene tracking ignores a row unless both words are 1, and the default bank 20 lies inside
    // its range of 6 to 85.
    test::put_guest_string(row + bank_info::kName, code);
    mem_write32(row + bank_info::kState, 1);
    mem_write32(row + bank_info::kDrawn, 1);
    idCurrentScene = static_cast<int32_t>(bank);
  }
};

// Follows one chase from start to end frame by frame, then uses a table for the restart rules of
// each branch, and finally checks the states that hold or drop the chase logic.
TEST_F(Music, ChaseMusicStartsOnceAndEndsFifteenQuietFramesLater) {
  test::GameDoubles d;
  stub_music(d);
  var(29, 1);
  // In branch 1 this variable is the restart volume, so the 70 must reappear in the SSPlaySQ call
  // after the chase.
  var(38, 70);
  event(201);
  run(SSBGMProc);
  EXPECT_EQ(sound_calls(d), (Names{"SSPlaySQ2"}));
  EXPECT_EQ((Words{d.calls()[0].a[0], d.calls()[0].a[1]}), (Words{kTextChase12, 127}));
  EXPECT_EQ((Words{uint32_t(gPlayingChaseBGM.get()), uint32_t(gChaseStopDelay.get())}), (Words{1, 15}));
  d.clear_calls();
  // The event is still set, but the chase state is already 1, so the second frame returns before
  // it plays anything.
  run(SSBGMProc);
  EXPECT_TRUE(d.calls().empty());
  event(201, false);
  // Fourteen quiet frames take the delay from 15 to 1 without a call. The frame after the loop
  // brings it to 0.
  for (int k = 14; k >= 1; --k) {
    run(SSBGMProc);
    EXPECT_EQ(gChaseStopDelay.get(), k);
  }
  EXPECT_TRUE(d.calls().empty());
  run(SSBGMProc);
  // The chase sequence has to stop before the stage music is requested again.
  EXPECT_EQ(sound_calls(d), (Names{"SSStopSQ", "SSPlaySQ"}));
  EXPECT_EQ((Words{d.calls()[0].a[0], d.calls()[0].a[1]}), (Words{kTextChase12, 1}));
  EXPECT_EQ((Words{d.calls()[1].a[0], d.calls()[1].a[1]}), (Words{kTextBranch1Stage, 70}));
  EXPECT_EQ(gPlayingChaseBGM.get(), 0);

  struct Case {
    int32_t branch, restart, no_chase, stage;
    Names calls;
    GuestAddr restarted;
    int32_t chase_after;
  };
  // The stage column is the code recorded before the chase. In branch 3, code 5 brings back @69
  // and code 4 brings back @67, while branch 2 restarts nothing even with a restart volume set.
  const Case cases[] = {
      {1, 0, 0, 0, {"SSStopSQ"}, 0, 0},               // variable 38 = 0: no restart
      {1, 70, 1, 0, {"SSStopSQ"}, 0, 0},              // variable 77: no restart
      {3, 0, 0, 5, {"SSStopSQ", "SSPlaySQ"}, kText69.addr(), 0},
      {3, 0, 0, 4, {"SSStopSQ", "SSPlaySQ"}, kText67.addr(), 0},
      {4, 0, 0, 7, {"SSStopSQ", "SSPlaySQ"}, kText71.addr(), 0},
      {2, 70, 0, 3, {"SSStopSQ"}, 0, 0},
      {5, 0, 0, 9, {"SSPlaySQ"}, kText73.addr(), 5},  // branch 5 keeps its chase state
      {5, 0, 0, 8, {}, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.branch);
    d.clear_calls();
    var(29, c.branch);
    var(38, c.restart);
    var(77, c.no_chase);
    gPlayingStageBGM = c.stage;
    gPlayingChaseBGM = c.branch;
    // With 1 left, a single quiet frame ends the delay, so each case needs one run.
    gChaseStopDelay = 1;
    run(SSBGMProc);
    EXPECT_EQ(sound_calls(d), c.calls);
    // The restart is the last call of its frame, after any stop.
    if (c.restarted != 0) EXPECT_EQ(d.calls().back().a[0], c.restarted);
    EXPECT_EQ(gPlayingChaseBGM.get(), c.chase_after);
  }

  // Variable 77 in a chase frame ends the chase state without a stop; branch 5 starts nothing.
  d.clear_calls();
  // Event 212 is the second of the two chase events, and either one is enough.
  event(212);
  var(29, 3);
  var(77, 1);
  gPlayingChaseBGM = 3;
  run(SSBGMProc);
  EXPECT_TRUE(d.calls().empty());
  EXPECT_EQ(gPlayingChaseBGM.get(), 0);
  var(77, 0);
  var(29, 5);
  // Branch 5 has no chase sequence, yet a chase frame still loads the delay, so 3 turns into 15.
  gChaseStopDelay = 3;
  run(SSBGMProc);
  EXPECT_TRUE(d.calls().empty());
  EXPECT_EQ(gChaseStopDelay.get(), 15);
  // Events 150 and 73 hold the chase logic; a memory-card load holds all of step 4.
  gChaseStopDelay = 3;
  // Event 212 is still set here. If event 150 did not hold the logic back, this frame would load
  // 15 again instead of leaving 3.
  event(150);
  run(SSBGMProc);
  event(150, false);
  MC_NOW_LOADING = 1;
  run(SSBGMProc);
  EXPECT_EQ(gChaseStopDelay.get(), 3);
}

// Arms the countdown with each variable, lets it run out under several branches, and then checks
// the frames after the boss event.
TEST_F(Music, TheTimedStreamChangeArmsCountsDownAndReplacesTheStream) {
  test::GameDoubles d;
  stub_music(d);
  event(154);
  var(29, 5);
  // The compare skips the first character of the stream name, so the X plays no part and TIMED1 is
  // what matches.
  test::put_guest_string(gPlayADS.addr(), "XTIMED1");
  var(83, 1);
  run(SSBGMProc);
  EXPECT_EQ(gPlayTbreak.get(), 660);
  // Arming stops three effects and starts nothing; the second of them is number 27, which the end
  // of the countdown plays again.
  ASSERT_EQ(sound_calls(d), (Names{"SSStopSE", "SSStopSE", "SSStopSE"}));
  EXPECT_EQ((Words{d.calls()[1].a[0], d.calls()[1].a[1], d.calls()[1].a[2]}), (Words{kTextBankEffect27, 27, 0}));
  // Variable 83 would win over 84, so it is cleared first. The count also goes back to 0, because
  // a running countdown is not armed anew.
  var(83, 0);
  var(84, 1);
  gPlayTbreak = 0;
  run(SSBGMProc);
  EXPECT_EQ(gPlayTbreak.get(), 900);

  const GuestAddr boss = 0x00700000;
  pBossInfo = boss;
  // This byte of the boss record decides whether effect 27 plays when the time is up.
  mem_write8(boss + 147, 1);
  struct Case {
    int32_t branch;
    Names calls;
    GuestAddr stream;
  };
  // Branch 7 has no replacement stream, but it still stops the old one and plays the effect.
  const Case cases[] = {
      {5, {"SdStopStream", "SSPlaySE", "SSPlayADS"}, kTextStreamAfter5.addr()},
      {2, {"SdStopStream", "SSPlaySE", "SSPlayADS"}, kTextStreamAfter14.addr()},
      {7, {"SdStopStream", "SSPlaySE"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.branch);
    d.clear_calls();
    var(29, c.branch);
    // One frame takes the count to 0 and runs the change. Variable 84 is still 1, but arming is
    // only tried in a frame that begins at 0.
    gPlayTbreak = 1;
    run(SSBGMProc);
    EXPECT_EQ(sound_calls(d), c.calls);
    // The end of the countdown stops the stream with argument 0, while the boss event further down
    // uses 1.
    EXPECT_EQ(d.calls()[0].a[0], 0u);
    EXPECT_EQ((Words{d.calls()[1].a[0], d.calls()[1].a[1], d.calls()[1].a[2]}), (Words{kTextBankEffect27, 27, 1}));
    if (c.stream != 0)
      EXPECT_EQ((Words{d.calls()[2].a[0], d.calls()[2].a[1], d.calls()[2].a[2]}), (Words{c.stream, 255, 1}));
    EXPECT_EQ(gPlayTbreak.get(), 0);
  }
  // No boss record: no effect 27, said once.
  test::LogCapture log;
  // The branch is still 7 from the last case, so without the effect only the stream stop remains.
  pBossInfo = 0;
  d.clear_calls();
  gPlayTbreak = 1;
  run(SSBGMProc);
  EXPECT_EQ(sound_calls(d), (Names{"SdStopStream"}));
  EXPECT_EQ(log.count("without a boss record"), 1);

  // Event 73: the stream of a listed prefix stops, the one-off effect plays once.
  d.clear_calls();
  // Two characters are compared, so P2XYZ matches the text P2.
  test::put_guest_string(gPlayADS.addr(), "P2XYZ");
  event(73);
  run(SSBGMProc);
  run(SSBGMProc);
  // The stream stop repeats in each frame with the event, hence two calls for two frames, while
  // gBossMariDead holds effect 59 to one.
  EXPECT_EQ(d.calls_of("SdStopStream").size(), 2u);
  EXPECT_EQ(d.calls_of("SdStopStream")[0].a[0], 1u);
  ASSERT_EQ(d.calls_of("SSPlaySE").size(), 1u);
  EXPECT_EQ((Words{d.calls_of("SSPlaySE")[0].a[0], d.calls_of("SSPlaySE")[0].a[1]}), (Words{kTextBank372.addr(), 59}));
  EXPECT_EQ(gBossMariDead.get(), 1);
}

// Calls the verdict functions directly with a name in guest memory. Each case sets the events and
// the chase state that the functions read.
TEST_F(Music, BranchVerdictsFollowTheirRules) {
  // This scene differs from the 1A04 of @1474, so event 954 refuses the stage music in the table
  // below.
  scene("1A05");
  struct Case {
    uint32_t branch;
    const char* name;
    Words events;
    int32_t chase;
    int32_t verdict;
  };
  // In branch 1, event 945 lets Q1XA99 through although 959 is set, and Q1XC matches no stage
  // text, so even a chase does not refuse it. The lower-case d3a shows that verdicts compare case
  // and fall back to 99.
  const Case cases[] = {
      {1, "OTHER", {}, 1, 1},           {1, "M1X", {}, 0, 1},            {1, "M1X", {}, 1, 0},
      {1, "Q1XA99", {945, 959}, 0, 1},  {1, "Q1XC", {}, 1, 1},           {1, "Q1XB", {954}, 0, 0},
      {1, "M1", {954}, 0, 0},           {1, "M1", {959}, 0, 0},          {1, "M1", {957}, 0, 0},
      {2, "A2A1", {}, 0, 2},            {2, "B2X", {}, 0, 3},            {2, "B2X", {}, 1, 0},
      {2, "M1", {}, 1, 99},             {3, "C3A", {}, 0, 4},            {3, "D3", {}, 0, 5},
      {3, "D3A", {}, 2, 0},             {3, "d3a", {}, 0, 99},
  };
  static constexpr GuestFn kVerdicts[3] = {Branch1SSPlaySQ, Branch2SSPlaySQ, Branch3SSPlaySQ};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.branch << " " << c.name);
    // Flags stay in guest memory from case to case, so the ones under test are cleared before the
    // case sets its own.
    for (uint32_t e : {945u, 954u, 957u, 959u}) event(e, false);
    for (uint32_t e : c.events) event(e);
    gPlayingChaseBGM = c.chase;
    test::put_guest_string(0x00600000, c.name);
    EXPECT_EQ(run_s32(kVerdicts[c.branch - 1], {0x00600000}), c.verdict);
  }
  // Event 954 in the scene of @1474 does not refuse.
  scene("1A04");
  gPlayingChaseBGM = 0;
  // Event 945 would accept the name before the scene is looked at, and 957 or 959 would refuse it
  // afterwards; all three must be off to test 954 alone.
  for (uint32_t e : {945u, 957u, 959u}) event(e, false);
  event(954);
  EXPECT_EQ(run_s32(Branch1SSPlaySQ, {kTextBranch1Stage}), 1);
  // Branch 2's stop hook forgets the stage music of @72 (five characters).
  gPlayingStageBGM = 3;
  // The fifth character is 9 against the NUL that ends B2ST, so the code stays 3. The stop itself
  // is allowed all the same.
  test::put_guest_string(0x00600000, "B2ST9");
  EXPECT_EQ(run(Branch2SSStopSQ, {0x00600000}), 1u);
  EXPECT_EQ(gPlayingStageBGM.get(), 3);
  // Both texts end after four characters, which makes them equal within the five compared.
  test::put_guest_string(0x00600000, "B2ST");
  run(Branch2SSStopSQ, {0x00600000});
  EXPECT_EQ(gPlayingStageBGM.get(), 0);
}

// Drives scene changes through SSBGMProc, so the tracking of the current and previous scene is
// tested together with the branch logic.
TEST_F(Music, SceneLogicRunsOncePerChangeInOrderOfItsRows) {
  test::GameDoubles d;
  stub_music(d);
  var(29, 1);
  // With this previous scene, 1B01 counts as the first scene and starts the music; reached from
  // another scene it would only set a volume.
  gBfoScene = kSceneBefore;
  scene("1B01");
  run(SSBGMProc);
  ASSERT_EQ(sound_calls(d), (Names{"SSPlaySQ"}));
  EXPECT_EQ((Words{d.calls()[0].a[0], d.calls()[0].a[1]}), (Words{kTextBranch1Stage, 100}));
  EXPECT_EQ(gBfoScene.get(), scene_code("1B01"));
  d.clear_calls();
  run(SSBGMProc);  // the same scene: nothing
  scene("1B04");
  run(SSBGMProc);
  // Going from 1B01 to 1B04 raises the volume of the running sequence and starts nothing.
  ASSERT_EQ(sound_calls(d), (Names{"SdVolumeSQ"}));
  EXPECT_EQ((Words{d.calls()[0].a[0], d.calls()[0].a[1], d.calls()[0].a[2]}), (Words{kTextBranch1Stage, 127, 1}));

  // A scene not loaded or not drawn keeps the old code; outside branches 1-5 the code still follows.
  d.clear_calls();
  scene("1B01");
  // This has to follow scene(), which sets the drawn word to 1.
  mem_write32(bank_info::row(20) + bank_info::kDrawn, 0);
  run(SSBGMProc);
  EXPECT_EQ(gNowScene.get(), scene_code("1B04"));
  // Branch 9 has no scene logic, but the previous scene must still advance, or a later branch
  // would see a stale change.
  var(29, 9);
  scene("9Z99");
  run(SSBGMProc);
  EXPECT_EQ(gBfoScene.get(), scene_code("9Z99"));
  EXPECT_TRUE(d.calls().empty());
  var(29, 4);
  scene("4A01");
  run(SSBGMProc);
  // The argument 1 tells the procedure that the scene has changed.
  EXPECT_EQ(d.calls_of("Branch4BGMProc").at(0).a[0], 1u);

  struct Case {
    int32_t branch;
    const char* prev;
    const char* now;
    Words events;
    int32_t stage;
    Names calls;
  };
  // Equal previous and current scenes stand for a frame without a change, where event 996 starts
  // @69 unless code 5 says it is already recorded. Going from 2A01 to 0A17 shows the stop ahead of
  // the play.
  const Case cases[] = {
      {2, "Bxxx", "0A17", {}, 2, {"SdStopSQAll"}},
      {2, "Bxxx", "0A17", {1427}, 2, {"SSPlaySQ"}},
      {2, "Bxxx", "2A02", {}, 0, {}},
      {2, "2A01", "0A17", {1427}, 2, {"SSStopSQ", "SSPlaySQ"}},
      {2, "0A17", "2A01", {}, 3, {"SSPlaySQ"}},
      {2, "0A17", "2A01", {1427}, 3, {"SSStopSQ"}},
      {2, "2B05", "2D01", {}, 0, {"SdSetEffect"}},
      {3, "3D03", "3D03", {996}, 0, {"SSPlaySQ"}},
      {3, "3D03", "3D03", {996}, 5, {}},
      {3, "3D03", "3D03", {996, 982}, 0, {}},
      {3, "3C01", "3F01", {}, 0, {"SdSetEffect", "SSStopSQ", "SSPlaySQ"}},
      {3, "3C01", "3D03", {982}, 0, {"SdSetEffect", "SSStopSQ"}},
      {3, "Bxxx", "3E01", {}, 0, {"SdSetEffect", "SSPlaySQ"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.branch << " " << c.prev << " -> " << c.now);
    for (uint32_t e : {1427u, 996u, 982u, 943u}) event(e, false);
    for (uint32_t e : c.events) event(e);
    var(29, c.branch);
    gPlayingStageBGM = c.stage;
    // These nonzero words make the clearing in scene 2D01 visible, in both the playing and the
    // saved block.
    mem_write32(gPlaySESp1.addr() + 8, 5);
    mem_write32(gSavePlaySESp1.addr() + 8, 5);
    // Four characters without a NUL fill the word exactly as scene_code lays it out.
    guest_write_bytes(gBfoScene.addr(), c.prev, 4);
    scene(c.now);
    d.clear_calls();
    run(SSBGMProc);
    EXPECT_EQ(sound_calls(d), c.calls);
    if (std::string(c.now) == "2D01") {
      EXPECT_EQ((Words{mem_read32(gPlaySESp1.addr() + 8), mem_read32(gSavePlaySESp1.addr() + 8)}), (Words{0, 0}));
      EXPECT_EQ((Words{d.calls()[0].a[0], d.calls()[0].a[1], d.calls()[0].a[2]}), (Words{1, 0, 0}));
    }
  }
}

// Only the driver calls and printf are replaced here, so the name search, the verdicts and the
// stop hooks all run for real.
TEST_F(Music, SequencesByNameAskTheBranchAndTheTable) {
  const char* names[3] = {"A2A", "CHASE12", "D3A"};
  for (uint32_t i = 0; i < 3; ++i) {
    test::put_guest_string(0x00610000 + 16 * i, names[i]);
    // Records are 20 bytes long and begin with a pointer to the name. The three values that follow
    // depend on the record number, so a value read from the wrong record or field would show.
    const GuestAddr r = gFileSQ.addr() + 20 * i;
    mem_write32(r, 0x00610000 + 16 * i);
    mem_write32(r + 4, 40 + i);
    mem_write32(r + 8, 50 + i);
    mem_write32(r + 12, 60 + i);
  }
  // The search upper-cases its argument, so this name finds CHASE12 in record 1.
  test::put_guest_string(0x00600000, "chase12");
  EXPECT_EQ(run_s32(SSFindSQSPU2, {0x00600000}), 1);
  test::put_guest_string(0x00600100, "D3A");
  EXPECT_EQ(run_s32(SSFindSQSPU2, {0x00600100}), 2);
  test::put_guest_string(0x00600200, "NONE");
  EXPECT_EQ(run_s32(SSFindSQSPU2, {0x00600200}), -1);

  test::GameDoubles d;
  d.stub("SdPlaySQ").stub("printf").stub("SdStopSQ").stub("SdVolumeSQ");
  run(SSPlaySQ2, {0x00600000, 90});
  const auto p = d.calls_of("SdPlaySQ").at(0);
  // Record 1 supplies 41, 51 and 61. The name passed on is the caller's own lower-case text, not
  // the copy used for the search.
  EXPECT_EQ((Words{p.a[0], p.a[1], p.a[2], p.a[3], p.t[0], p.t[1], p.t[2]}),
            (Words{kTextSoundDataFile.addr(), 0x00600000, 41, 90, 0, 51, 61}));
  run(SSPlaySQ2, {0x00600200, 90});
  EXPECT_EQ((Words{d.calls_of("printf").at(0).a[0], d.calls_of("printf").at(0).a[1]}),
            (Words{kTextUnknownSequence.addr(), 0x00600200}));

  // The verdict's code is kept even for a name the table lacks; 99 keeps the code; branch 7 plays nothing.
  struct Case {
    int32_t branch;
    GuestAddr name;
    int32_t stage_after;
    size_t plays;
  };
  test::put_guest_string(0x00600300, "B2X");  // branch 2 code 3, not in the table
  // The cases build on each other: code 3 from the first survives verdict 99 in the second and the
  // refusal in branch 7, until D3A stores 5.
  const Case cases[] = {{2, 0x00600300, 3, 0}, {2, 0x00600000, 3, 1}, {7, 0x00610000, 3, 0}, {3, 0x00600100, 5, 1}};
  gPlayingStageBGM = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.branch);
    d.clear_calls();
    GlobalVariable.set(29, c.branch);
    run(SSPlaySQ, {c.name, 80});
    EXPECT_EQ(gPlayingStageBGM.get(), c.stage_after);
    EXPECT_EQ(d.calls_of("SdPlaySQ").size(), c.plays);
  }
  // A stop with a fade lowers to 0 first; outside branches 1-5 nothing stops.
  d.clear_calls();
  // The stop hook of branch 3 allows any name, so what follows depends on the fade argument alone.
  GlobalVariable.set(29, 3);
  run(SSStopSQ, {0x00600100, 1});
  EXPECT_EQ(d.names(), (Names{"SdVolumeSQ", "SdStopSQ"}));
  EXPECT_EQ((Words{d.calls()[0].a[0], d.calls()[0].a[1], d.calls()[0].a[2]}), (Words{0x00600100, 0, 1}));
  d.clear_calls();
  run(SSStopSQ, {0x00600100, 0});
  GlobalVariable.set(29, 0);
  run(SSStopSQ, {0x00600100, 1});
  // Two requests leave one call: fade 0 skips the volume step, and branch 0 stops nothing at all.
  EXPECT_EQ(d.names(), (Names{"SdStopSQ"}));
  EXPECT_EQ(run(SSVolumeAdjustSQ, {5, 77}), 77u);
}

// Each case fills the music state with nonzero values, so that every reset by BranchSELoad can be
// seen.
TEST_F(Music, ALoadedGameGetsItsBranchBanksAndACleanMusicState) {
  struct Case {
    int32_t branch;
    GuestAddr own;
  };
  const Case cases[] = {{1, kTextBranch1Bank}, {2, kTextBranch2Bank}, {3, kTextMonsterBankB.addr()},
                        {4, kTextBranch4Bank.addr()}, {5, kTextBankEffect27}, {0, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.branch);
    test::GameDoubles d;
    // Only the bank loads are replaced. The variable is set by the real call, which is why
    // variable 77 can be read back below.
    d.stub("SSLoadSE");
    GlobalVariable.set(29, c.branch);
    GlobalVariable.set(77, 1);
    gPlayTbreak = 5;
    gBossMariDead = 1;
    gPlayMidiDemoVol = 9;
    test::put_guest_string(gPlayMidiDemo.addr(), "BGM");
    // A load must leave the previous scene alone, so this value is expected back unchanged.
    gBfoScene = 0x1234;
    run(BranchSELoad);
    Words loads;
    for (const auto& call : d.calls_of("SSLoadSE")) loads.push_back(call.a[0]);
    // The order counts: the two shared banks come first, and branch 0 adds none of its own.
    Words want{kTextBank372.addr(), kTextBankCommon.addr()};
    if (c.own != 0) want.push_back(c.own);
    EXPECT_EQ(loads, want);
    EXPECT_EQ(GlobalVariable.get(77), 0);
    EXPECT_EQ((Words{uint32_t(gPlayTbreak.get()), uint32_t(gBossMariDead.get()), uint32_t(gPlayMidiDemoVol.get()),
                     mem_read8(gPlayMidiDemo.addr()), gBfoScene.get()}),
              (Words{0, 0, 0, 0, 0x1234}));
  }
}

}  // namespace
}  // namespace gm3::game
