/*
 * Runs the attack brains 1 and 2 and their change brains one frame at a time against scripted
 * replies, then checks the call log and the ghost's memory. The fixture's mash, draws, kekkai,
 * event and in_cone supply the replies; run executes one brain, and lines() then shows the calls
 * of that run alone, in order. Motion requests are logged without taking effect, so a test sets
 * the current motion itself to enter a phase: 6 wind-up, 12 or 13 lunge, 7 hold. Tables call SetUp
 * for a fresh row, because state left by one row would alter the next.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/ghost_brains/ghost_fixture.h"
#include "game/main/game_state.h"

namespace gm3::game {
namespace {

using namespace ghost_test_names;

// The state in which both brains wait and decide: step 0, nobody caught, motion 0. TrgCharStopFlag
// is a global outside the ghost's record and a catch sets a bit in it, so it is cleared here too.
class GhostAttack : public test_ghost::GhostTest {
 protected:
  void SetUp() override {
    GhostTest::SetUp();
    ready_to_attack(300.0f);
    mem_write8(B + kStep, 0);
    mem_write16(B + kCaught, 0);
    mem_write16(c_ + character::kCurrentMotion, 0);
    TrgCharStopFlag = 0;
  }
};

TEST_F(GhostAttack, Brain1DecidesBetweenItsNearLimitAndItsReach) {
  // In the log, cone 8192 is the width from +144, an eighth of a turn or 45 degrees, and turn
  // lists the unit vector x, y, z and then the flag. A draw succeeds when it is below the chance:
  // 3 starts the attack, 4 does not. A failed draw and a player outside the cone both start
  // cool-down 2, while a started attack leaves the state at 0.
  struct Case {
    float d;
    bool cone;
    std::vector<int32_t> draw;
    Strings want;
    int8_t state;
  } cases[] = {
      {100.0f, true, {}, {}, 0},
      {300.0f, true, {}, {"turn 0 0 1 0"}, 0},
      {150.0f, true, {3}, {"cone 8192", "tnRand 16", "se 1", "motion 0 6", "next 6 8 -1", "next 8 3 -1"}, 0},
      {150.0f, true, {4}, {"cone 8192", "tnRand 16"}, 2},
      {250.0f, false, {}, {"cone 8192", "turn 0 0 1 0"}, 2},
  };
  for (const Case& k : cases) {
    SetUp();
    player_at({0, 0, k.d, 1});
    in_cone = k.cone;
    // 77 is a marker: starting cool-down 2 zeroes its tick sum, so a surviving 77 shows that it
    // did not start.
    mem_write32(B + kCool2Ticks, 77);
    draws.assign(k.draw.begin(), k.draw.end());
    run(tiBrain_Attack_Ghost1);
    EXPECT_EQ(lines(), k.want) << k.d;
    EXPECT_EQ(static_cast<int8_t>(mem_read8(B + kCooldown)), k.state) << k.d;
    EXPECT_EQ(s32(B + kCool2Ticks), k.state == 2 ? 0 : 77);
  }
  // lines() leaves the floor probes out, so they are asked for by name. The log still belongs to
  // the last row, the ghost waiting at 250.0.
  EXPECT_EQ(lines_of("los").size(), 1u);  // the floor is followed while waiting
}

TEST_F(GhostAttack, PanicBoostMakesEveryDecisionInTheConeSucceed) {
  player_at({0, 0, 150, 1});
  // A stored chance of 0 could never succeed, so the success of draw 15 out of 16 must come from
  // the chance of 16 that the option and event 3 give together.
  mem_write8(B + kChance, 0);
  mem_write8(B + kOptions, kOptPanicBoost);
  event(3, true);
  draws = {15};
  run(tiBrain_Attack_Ghost1);
  EXPECT_EQ(lines_of("se"), (Strings{"se 1"}));
  // without the option event 3 is not asked and the chance is +156
  mem_write8(B + kOptions, 0);
  // Draw 0 is the lowest and still misses, as 0 < 0 is false; the miss shows as cool-down state 2.
  draws = {0};
  run(tiBrain_Attack_Ghost1);
  EXPECT_TRUE(lines_of("se").empty());
  EXPECT_EQ(mem_read8(B + kCooldown), 2);
}

TEST_F(GhostAttack, WindUpStartsTheLungeOnlyWithinReachOfTheReachablePlayer) {
  // The distance limit is strict, 24.9 starting the lunge and 25.0 not, and a player with kHp 0 is
  // not reachable. Both brains share this phase, so both run every row.
  struct Case {
    float d;
    int32_t hp;
    bool lunge;
  } cases[] = {{24.9f, 1, true}, {25.0f, 1, false}, {24.9f, 0, false}};
  for (GuestFn fn : {tiBrain_Attack_Ghost1, tiBrain_Attack_Ghost2}) {
    for (const Case& k : cases) {
      SetUp();
      motion(6);
      player_at({0, 0, k.d, 1});
      mem_write32(player_ + character::kHp, static_cast<uint32_t>(k.hp));
      // 55 marks an untouched hold time. A lunge start must write 0, or the hold that follows
      // would begin with old ticks and end early.
      mem_write32(B + kHoldTime, 55);
      run(fn);
      Strings want = {"turn 0 0 1 1"};
      if (k.lunge) want.insert(want.end(), {"motion 0 12", "next 12 7 -1", "se 2", "mash"});
      EXPECT_EQ(lines(), want) << k.d << " " << k.hp;
      EXPECT_EQ(s32(B + kHoldTime), k.lunge ? 0 : 55);
      // Without a lunge no mashing test was opened, so there is no recorded call to index below.
      if (!k.lunge) continue;
      // The slot returned by the mashing call has to land in +628, because the hold reads the
      // test's state through it.
      EXPECT_EQ(mem_read32(B + kMashSlot), mash_slot);
      EXPECT_EQ(d_.calls_of("ControllerClatteringSet")[0].extra,
                (std::vector<uint64_t>{0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}));
    }
  }
}

TEST_F(GhostAttack, LungeCatchesWithinTheCatchDistanceOrStepsTowardsThePlayer) {
  motion(12);
  player_at({0, 0, 10, 1});
  run(tiBrain_Attack_Ghost1);
  EXPECT_EQ(lines(), (Strings{"turn 0 0 1 1", "raise 76"}));
  EXPECT_EQ(get_vec(c_ + character::kPos), (V4{0, 0, 10, 1}));
  EXPECT_TRUE(lines_of("los").empty());  // no floor following during the lunge
  put_vec(c_ + character::kPos, {0, 0, 0, 7});
  // At 30 the player is too far to be caught, so the ghost goes 5 along u = (1, 0, 0), from x 0 to
  // x 5, and its w of 7 is left alone.
  player_at({30, 0, 0, 1});
  // Motion 13 must take the same path as motion 12.
  motion(13);
  run(tiBrain_Attack_Ghost1);
  EXPECT_EQ(lines(), (Strings{"turn 1 0 0 1"}));
  EXPECT_EQ(get_vec(c_ + character::kPos), (V4{5, 0, 0, 7}));
}

TEST_F(GhostAttack, HoldRunsUntilTheLimitIsPassed) {
  motion(7);
  put_vec(c_ + character::kPos, {1, 2, 3, 1});
  player_at({0, 0, 5, 1});
  // The limit is compared before the frame's 16 ticks are added: 200 > 200 is false, so the hold
  // goes on and 216 is stored for the next frame.
  mem_write32(B + kHoldTime, 200);
  mash = {2};
  run(tiBrain_Attack_Ghost1);
  EXPECT_EQ(lines(), (Strings{"lock 0", "raise 76", "get 3", "panic 6 30"}));
  EXPECT_EQ(s32(B + kHoldTime), 216);
  EXPECT_EQ(get_vec(c_ + character::kPos), (V4{0, 0, 5, 1}));
  // 216 > 200: the release frees the slot and keeps where the ghost stood
  put_vec(c_ + character::kPos, {1, 2, 3, 1});
  run(tiBrain_Attack_Ghost1);
  EXPECT_EQ(lines(), (Strings{"lock 0", "raise 76", "get 3", "clear 76", "free 3", "motion 0 10", "next 10 3 -1",
                              "panic 6 30"}));
  // The hold end is the ghost's own position from before this frame moves it onto the player, so
  // the copy has to come earlier than that move; afterwards it would read {0, 0, 5, 1}.
  EXPECT_EQ(get_vec(B + kHoldEnd), (V4{1, 2, 3, 1}));
  EXPECT_EQ(s32(B + kMashSlot), -1);
  EXPECT_EQ(mem_read8(B + kCooldown), 1);
  EXPECT_EQ(s32(B + kCool1Ticks), 0);
  // a hold frame with no slot passes -1 on
  run(tiBrain_Attack_Ghost1);
  EXPECT_EQ(lines_of("get"), (Strings{"get -1"}));
}

TEST_F(GhostAttack, HoldEndsWhenThePlayerReachesTheGoal) {
  motion(7);
  put_vec(c_ + character::kPos, {1, 2, 3, 1});
  mem_write32(B + kHoldTime, 16);
  // State 1 is the goal. The test is already over, so the slot becomes -1 without the free call
  // that a time-out makes.
  mash = {1};
  run(tiBrain_Attack_Ghost1);
  EXPECT_EQ(lines(), (Strings{"lock 0", "raise 76", "get 3", "clear 76", "motion 0 10", "next 10 3 -1", "panic 6 30"}));
  EXPECT_EQ(s32(B + kMashSlot), -1);
  EXPECT_EQ(get_vec(B + kHoldEnd), (V4{1, 2, 3, 1}));
}

TEST_F(GhostAttack, FirstHoldFrameWhilePanickingCatchesUnlessWardedOff) {
  // mash holds two replies: the first is read by the hold, the second when the slot is given up,
  // where 0 is still running and gets freed and 2 does not. With event 30 already set the barrier
  // is not called; otherwise its result 0 releases the player and 1 lets the ghost catch.
  struct Case {
    std::vector<int32_t> mash;
    uint32_t barrier;
    bool e30;
    Strings middle;
    bool caught;
  } cases[] = {
      {{0, 0}, 1, false, {"get 3", "free 3", "clear 76", "barrier", "raise 99"}, true},
      {{0, 0}, 0, false, {"get 3", "free 3", "clear 76", "barrier", "motion 0 10", "next 10 3 -1"}, false},
      {{0, 2}, 1, false, {"get 3", "clear 76", "barrier", "raise 99"}, true},
      {{0, 0}, 1, true, {"get 3", "free 3", "clear 76", "motion 0 10", "next 10 3 -1"}, false},
  };
  for (const Case& k : cases) {
    SetUp();
    motion(7);
    event(3, true);
    event(30, k.e30);
    // The nines are a marker: neither a catch nor a warded release stores a hold end, unlike brain
    // 1's goal and time-out.
    put_vec(B + kHoldEnd, {9, 9, 9, 9});
    mash.assign(k.mash.begin(), k.mash.end());
    kekkai = k.barrier;
    run(tiBrain_Attack_Ghost1);
    Strings want = {"lock 0", "raise 76", "get 3", "panic 7 30"};
    want.insert(want.end(), k.middle.begin(), k.middle.end());
    want.push_back("panic 6 30");
    EXPECT_EQ(lines(), want) << k.barrier << k.e30;
    EXPECT_EQ(s32(B + kMashSlot), -1);
    // A catch sets +608 and bit 4 of the stop flag and leaves the cool-down at 0. A warded release
    // sets neither and starts cool-down 1.
    EXPECT_EQ(mem_read16(B + kCaught), k.caught ? 1 : 0);
    EXPECT_EQ(TrgCharStopFlag.get() & 4u, k.caught ? 4u : 0u);
    EXPECT_EQ(mem_read8(B + kCooldown), k.caught ? 0 : 1);
    EXPECT_EQ(get_vec(B + kHoldEnd), (V4{9, 9, 9, 9}));
  }
}

TEST_F(GhostAttack, Brain2WaitsAtHomeDecidingInTheConeOrNearby) {
  // Below 50.0 brain 2 decides even when the player is outside the cone; from 50.0 on it needs the
  // cone. A player outside the cone starts no cool-down here, unlike in brain 1.
  struct Case {
    float d;
    bool cone;
    Strings want;
  } cases[] = {
      {49.9f, false, {"cone 8192", "tnRand 16", "se 1", "motion 0 6", "next 6 8 -1", "next 8 1 -1"}},
      {50.0f, false, {"cone 8192", "turn 0 0 1 0"}},
      {200.0f, true, {"cone 8192", "tnRand 16", "se 1", "motion 0 6", "next 6 8 -1", "next 8 1 -1", "turn 0 0 1 0"}},
  };
  for (const Case& k : cases) {
    SetUp();
    put_vec(B + kHome, {0, 5, 0, 1});
    put_vec(c_ + character::kPos, {0, 5, 0, 1});
    player_at({0, 5, k.d, 1});
    in_cone = k.cone;
    draws = {0};
    run(tiBrain_Attack_Ghost2);
    EXPECT_EQ(lines(), k.want) << k.d;
    // The row with two lines is the one without an attack. Brain 2 opens cool-down 1 as soon as
    // the attack starts, not when it ends.
    EXPECT_EQ(mem_read8(B + kCooldown), k.want.size() > 2 ? 1 : 0) << k.d;
  }
  // pinned to the home point while +1 is 0
  put_vec(c_ + character::kPos, {7, 7, 7, 1});
  run(tiBrain_Attack_Ghost2);
  EXPECT_EQ(get_vec(c_ + character::kPos), (V4{0, 5, 0, 1}));
}

TEST_F(GhostAttack, Brain2CountsItsCoolDownOnlyWhileWaiting) {
  player_at({0, 0, 100, 1});
  mem_write8(B + kCooldown, 1);
  mem_write32(B + kCool1Ticks, 90);
  mem_write32(B + kCool1Length, 100);
  draws = {0};
  run(tiBrain_Attack_Ghost2);  // 106 > 100: ends, and decides in the same frame
  EXPECT_EQ(lines_of("tnRand"), (Strings{"tnRand 16"}));
  // three waiting frames and two frames of motion 8
  mem_write8(B + kCooldown, 1);
  mem_write32(B + kCool1Ticks, 0);
  mem_write32(B + kCool1Length, 100000);
  // Three frames of motion 0 count 3 x 16 = 48 ticks, where all five would give 80. The length of
  // 100000 keeps the cool-down from ending inside the loop.
  for (int16_t m : {0, 8, 0, 8, 0}) {
    motion(m);
    run(tiBrain_Attack_Ghost2);
  }
  EXPECT_EQ(s32(B + kCool1Ticks), 48);
}

TEST_F(GhostAttack, Brain2VanishesAfterItsAttack) {
  motion(10);
  set_f(c_ + kOpacity, 3.0f);
  std::vector<float> seen;
  // The fade step is 2.0: 3 falls to 1, then 1 - 2 = -1 is clamped to 0.
  for (int i = 0; i < 2; ++i) {
    run(tiBrain_Attack_Ghost2);
    seen.push_back(f(c_ + kOpacity));
  }
  EXPECT_EQ(seen, (std::vector<float>{1.0f, 0.0f}));
  EXPECT_EQ(mem_read8(B + kStep), 1);
  EXPECT_EQ(f(B + kFadeOutStep), 2.0f);
  // waiting and vanishing: only a result below 0 brings it home
  motion(1);
  player_at({0, 0, 1000, 1});
  put_vec(B + kHome, {4, 4, 4, 1});
  put_vec(c_ + character::kPos, {1, 1, 1, 1});
  set_f(c_ + kOpacity, 4.0f);
  seen.clear();
  std::vector<int> steps;
  // 4 - 2 = 2, then 2 - 2 = 0, which is not below 0 and keeps step 1. The third frame computes -2,
  // clamps it to 0 and sets step 0.
  for (int i = 0; i < 3; ++i) {
    run(tiBrain_Attack_Ghost2);
    seen.push_back(f(c_ + kOpacity));
    steps.push_back(mem_read8(B + kStep));
  }
  EXPECT_EQ(seen, (std::vector<float>{2.0f, 0.0f, 0.0f}));
  EXPECT_EQ(steps, (std::vector<int>{1, 1, 0}));
  // Step was still 1 when the third frame began, so the ghost has not moved yet; the next frame
  // starts with step 0 and pins it to its home.
  EXPECT_EQ(get_vec(c_ + character::kPos), (V4{1, 1, 1, 1}));
  run(tiBrain_Attack_Ghost2);
  EXPECT_EQ(get_vec(c_ + character::kPos), (V4{4, 4, 4, 1}));
}

TEST_F(GhostAttack, Brain2ReleaseWaitsAndVanishes) {
  motion(7);
  // Brain 2 leaves the marker alone, as it goes back to its home point and stores no hold end.
  put_vec(B + kHoldEnd, {9, 9, 9, 9});
  mash = {1};
  run(tiBrain_Attack_Ghost2);
  EXPECT_EQ(lines(), (Strings{"lock 0", "raise 76", "get 3", "clear 76", "motion 0 10", "next 10 1 -1", "panic 6 30"}));
  EXPECT_EQ(mem_read8(B + kStep), 1);
  EXPECT_EQ(f(B + kFadeOutStep), 2.0f);
  EXPECT_EQ(mem_read8(B + kCooldown), 1);
  EXPECT_EQ(get_vec(B + kHoldEnd), (V4{9, 9, 9, 9}));
}

// ---- Change brains -----------------------------------------------------------------------

class GhostAttackChange : public GhostAttack {
 protected:
  // SetUp is virtual, so rows that call it again get this state too. Step 2 and the unequal 5 and
  // 900 are chosen so that a reset of the step or a refill of the decision ticks can be seen.
  void SetUp() override {
    GhostAttack::SetUp();
    mem_write8(B + kMode, 3);
    set_f(B + kKeepDist, 200.0f);
    mem_write16(c_ + character::kCurrentMotion, 1);
    mem_write32(B + kDecideTicks, 5);
    mem_write32(B + kDecideInterval, 900);
    mem_write8(B + kStep, 2);
    event(1373, true);
  }
};

// The catch is tested ahead of everything else: a monster is set up as well, yet the mode becomes
// 2 and no game call at all is made.
TEST_F(GhostAttackChange, CaughtGoesToTraceAndNothingElse) {
  const GuestAddr m = character::record(2);
  mem_write32(m + character::kCharFlags, character::kInPlay | character::kDrawn);
  mem_write32(m + character::kBrain, 0x00430000);
  mem_write16(m + character::kSceneNo, 5);
  mem_write16(B + kCaught, 1);
  for (GuestFn fn : {tiBrain_ChgAttack_Ghost1, tiBrain_ChgAttack_Ghost2}) {
    mem_write8(B + kMode, 3);
    run(fn);
    EXPECT_EQ(mem_read8(B + kMode), 2);
    EXPECT_TRUE(d_.calls().empty());
  }
}

// Two decisions run in one frame and the later one wins. With the player in room 6 the ghost is
// first sent to Return with motion 10; at 250.0, beyond the keep distance of 200.0, Approach then
// overwrites the mode with 1 and requests motion 3. At 150.0 the second decision changes nothing
// and mode 4 stands.
TEST_F(GhostAttackChange, Brain1ReturnsThenStillDecides) {
  mem_write16(player_ + character::kSceneNo, 6);
  player_at({0, 0, 250, 1});
  run(tiBrain_ChgAttack_Ghost1);
  EXPECT_EQ(lines(), (Strings{"motion 0 10", "next 10 1 -1", "motion 0 3"}));
  EXPECT_EQ(mem_read8(B + kMode), 1);
  player_at({0, 0, 150, 1});
  mem_write8(B + kMode, 3);
  run(tiBrain_ChgAttack_Ghost1);
  EXPECT_EQ(mem_read8(B + kMode), 4);
  // busy: the room test still runs, nothing after it
  motion(7);
  player_at({0, 0, 1000, 1});
  mem_write8(B + kMode, 3);
  run(tiBrain_ChgAttack_Ghost1);
  EXPECT_EQ(mem_read8(B + kMode), 4);
  EXPECT_EQ(lines(), (Strings{"motion 0 10", "next 10 1 -1"}));
}

TEST_F(GhostAttackChange, Brain1StaysNearOnlyWhileTheAttackIsOpen) {
  // 200.0 equals the keep distance and is not yet too far, so the state and the events decide.
  // Attack stays with cool-down 0, event 1372 clear and 1373 set; changing one of the three leads
  // to Search.
  struct Case {
    int8_t state;
    bool e1372, e1373;
    uint8_t mode;
  } cases[] = {{0, false, true, 3}, {2, false, true, 0}, {1, false, true, 0}, {0, true, true, 0}, {0, false, false, 0}};
  for (const Case& k : cases) {
    SetUp();
    player_at({0, 0, 200, 1});
    mem_write8(B + kCooldown, static_cast<uint8_t>(k.state));
    event(1372, k.e1372);
    event(1373, k.e1373);
    run(tiBrain_ChgAttack_Ghost1);
    EXPECT_EQ(mem_read8(B + kMode), k.mode) << int{k.state} << k.e1372 << k.e1373;
    if (k.mode == 0) {
      EXPECT_EQ(mem_read8(B + kStep), 0);
      // The tick sum is filled from 5 to the whole interval, so Search does not begin with a fresh
      // wait.
      EXPECT_EQ(s32(B + kDecideTicks), 900);
      EXPECT_EQ(lines(), (Strings{"motion 0 3"}));
    } else {
      EXPECT_TRUE(lines().empty());
    }
  }
}

TEST_F(GhostAttackChange, Brain2GoesBackToSearchWhenItsEventIsCleared) {
  // Record 30 goes by event 1373 and record 29 by event 1372, each ignoring the other's event.
  // Record 31 stays in Attack with both clear.
  struct Case {
    int32_t record;
    bool e1372, e1373;
    bool search;
  } cases[] = {{30, true, false, true}, {30, false, true, false}, {29, false, true, true}, {29, true, false, false},
               {31, false, false, false}};
  uint8_t mode_seen = 0xFF;
  for (const Case& k : cases) {
    SetUp();
    c_ = monster(k.record);
    mem_write8(B + kMode, 3);
    mem_write16(c_ + character::kCurrentMotion, 1);
    put_vec(c_ + character::kPos, {0, 0, 500, 1});
    event(1372, k.e1372);
    event(1373, k.e1373);
    mode_seen = 0xFF;
    // The stub reads the mode at the moment of the motion request. It shows that Search is written
    // first, which memory read after the run could not tell.
    d_.stub("asCharacterMortionChangeRequest", [&](Ctx*, test::RecordedCall&) { mode_seen = mem_read8(B + kMode); });
    run(tiBrain_ChgAttack_Ghost2);
    EXPECT_EQ(mem_read8(B + kMode), k.search ? 0 : 3) << k.record;
    EXPECT_EQ(lines(), k.search ? (Strings{"motion 0 15", "next 15 1 -1", "se 0", "volume 63"}) : Strings{});
    if (k.search) {
      EXPECT_EQ(mode_seen, 0);
    }
  }
  // a voice that did not start leaves handle 0
  se_handle = 0;
  c_ = monster(30);
  mem_write32(B + kSeHandle, 5);
  event(1373, false);
  run(tiBrain_ChgAttack_Ghost2);
  EXPECT_EQ(mem_read32(B + kSeHandle), 0u);
}

}  // namespace
}  // namespace gm3::game
