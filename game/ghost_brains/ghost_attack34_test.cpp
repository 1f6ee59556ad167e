/*
 * Runs ghost attack brains 3 and 4 and their change brains against emulated memory, then checks
 * the values they leave there and the calls they log. A test places ghost and player, picks a
 * motion and event flags, calls run and reads the log, which covers the latest run only. Memory is
 * kept between runs, so a cool-down or hold time left by one run steers the next unless the test
 * resets it or repeats SetUp. Many inputs sit right at a limit or just past it, because some
 * limits are strict and others inclusive.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "game/ghost_brains/ghost_fixture.h"

namespace gm3::game {
namespace {

using namespace ghost_test_names;

class GhostAttack34 : public test_ghost::GhostTest {
 protected:
  // Starts from an idle ghost with reach 200: motion 1 belongs to no attack phase, so both brains
  // take their idle path. Both cool-down lengths are 100 ticks.
  void SetUp() override {
    GhostTest::SetUp();
    ready_to_attack(200.0f);
    mem_write32(B + kCool1Length, 100);
    mem_write32(B + kCool2Length, 100);
    mem_write16(c_ + character::kCurrentMotion, 1);
  }
};

// The strict reach test comes before the cone test, so at 200.0 the cone is not even asked and
// only the turn is logged. At 199.99 the start is logged with the turn last, and state 1 is set at
// once. Brain 3 makes no random draw.
TEST_F(GhostAttack34, Brain3StartsOnlyStrictlyInsideItsReach) {
  for (float d : {200.0f, 199.99f}) {
    SetUp();
    player_at({0, 0, d, 1});
    run(tiBrain_Attack_Ghost3);
    Strings want;
    if (d < 200.0f) want = {"cone 8192", "se 1", "motion 0 6", "next 6 8 -1", "next 8 1 -1"};
    want.push_back("turn 0 0 1 0");
    EXPECT_EQ(lines(), want) << d;
    EXPECT_EQ(mem_read8(B + kCooldown), d < 200.0f ? 1 : 0);
    EXPECT_TRUE(lines_of("tnRand").empty());
  }
}

TEST_F(GhostAttack34, Brain3CountsItsCoolDownsStrictlyInIdleFrames) {
  player_at({0, 0, 100, 1});
  // A frame adds 16 ticks before the comparison: 84 + 16 = 100 is not above 100 and the state
  // stays, while 85 + 16 = 101 ends it. A started attack sets the state to 1 again, which is why
  // both starting cases expect 1 afterwards.
  struct Case {
    int8_t state;
    int32_t sum;
    int8_t after;
    bool start;
  } cases[] = {{1, 84, 1, false}, {1, 85, 1, true}, {2, 84, 2, false}, {2, 90, 1, true}};
  for (const Case& k : cases) {
    SetUp();
    player_at({0, 0, 100, 1});
    mem_write8(B + kCooldown, static_cast<uint8_t>(k.state));
    mem_write32(B + (k.state == 1 ? kCool1Ticks : kCool2Ticks), static_cast<uint32_t>(k.sum));
    run(tiBrain_Attack_Ghost3);
    EXPECT_EQ(static_cast<int8_t>(mem_read8(B + kCooldown)), k.after) << int{k.state} << " " << k.sum;
    EXPECT_EQ(lines_of("se 1").size(), k.start ? 1u : 0u) << int{k.state} << " " << k.sum;
  }
  // frames of the lunge count nothing
  mem_write8(B + kCooldown, 1);
  mem_write32(B + kCool1Ticks, 7);
  // Motion 12 leads to attack_phase instead of the idle step, so the sum of 7 survives three
  // frames.
  motion(12);
  player_at({0, 0, 100, 1});
  for (int i = 0; i < 3; ++i) run(tiBrain_Attack_Ghost3);
  EXPECT_EQ(s32(B + kCool1Ticks), 7);
}

TEST_F(GhostAttack34, Brain3IdleIsAtHome) {
  put_vec(B + kHome, {5, 0, 5, 1});
  put_vec(c_ + character::kPos, {0, 0, 0, 1});  // where a release left it
  // Outside the cone no attack starts, but the position is still written from the home point.
  in_cone = false;
  run(tiBrain_Attack_Ghost3);
  EXPECT_EQ(get_vec(c_ + character::kPos), (V4{5, 0, 5, 1}));
  // on the player: the turn gets the zero direction, and the lunge catches at catch distance 0
  put_vec(B + kHome, {0, 0, 0, 1});
  put_vec(c_ + character::kPos, {0, 0, 0, 1});
  run(tiBrain_Attack_Ghost3);
  EXPECT_EQ(lines_of("turn"), (Strings{"turn 0 0 0 0"}));
  motion(12);
  set_f(B + kCatchDist, 0.0f);
  run(tiBrain_Attack_Ghost3);
  EXPECT_EQ(lines_of("raise"), (Strings{"raise 76"}));
}

TEST_F(GhostAttack34, WindUpOrderOfTheCryByBrain) {
  // 24 is inside the lunge reach of 25. Requested motions are only logged and the current one
  // stays 6, so brain 4 meets the same wind-up.
  player_at({0, 0, 24, 1});
  motion(6);
  run(tiBrain_Attack_Ghost3);
  EXPECT_EQ(lines(), (Strings{"turn 0 0 1 1", "motion 0 12", "next 12 7 -1", "se 2", "mash"}));
  run(tiBrain_Attack_Ghost4);
  EXPECT_EQ(lines(), (Strings{"turn 0 0 1 1", "se 2", "motion 0 12", "next 12 7 -1", "mash"}));
  EXPECT_EQ(s32(B + kHoldTime), 0);
}

// A mash result of 1 drops the slot without a free call. The panic 6 call still follows the end of
// the hold, since hold makes it on every path.
TEST_F(GhostAttack34, HoldEndsByBrain) {
  motion(7);
  mash = {1};
  run(tiBrain_Attack_Ghost3);
  EXPECT_EQ(lines(), (Strings{"lock 0", "raise 76", "get 3", "clear 76", "motion 0 1", "raise 1374", "panic 6 30"}));
  EXPECT_EQ(s32(B + kMashSlot), -1);
  EXPECT_EQ(mem_read8(B + kCooldown), 1);
  // brain 4 on a time-out: the slot is freed before the end of the hold
  mem_write32(B + kMashSlot, 3);
  // Brain 3's release left state 1, on which brain 4 returns early, so it must be cleared for the
  // hold to be reached.
  mem_write8(B + kCooldown, 0);
  mem_write32(B + kHoldTime, 201);
  mash = {0};
  run(tiBrain_Attack_Ghost4);
  EXPECT_EQ(lines(), (Strings{"lock 0", "raise 76", "get 3", "free 3", "clear 76", "motion 0 10", "next 10 3 -1",
                              "panic 6 30"}));
  EXPECT_EQ(s32(B + kMashSlot), -1);
}

TEST_F(GhostAttack34, HoldChecksThePanicOnlyWhileTheHoldTimeIsZero) {
  motion(7);
  // The calm frame brings the hold time to 16, so the panic event set afterwards comes too late
  // for the grab.
  gNextTicksInterval = 16;
  run(tiBrain_Attack_Ghost4);  // calm first frame
  event(3, true);
  run(tiBrain_Attack_Ghost4);
  EXPECT_TRUE(lines_of("panic 7").empty());
  EXPECT_TRUE(lines_of("barrier").empty());
  // a frame of 0 ticks leaves the sum at 0: the first-frame test runs again
  mem_write32(B + kHoldTime, 0);
  gNextTicksInterval = 0;
  event(3, false);
  run(tiBrain_Attack_Ghost4);
  event(3, true);
  run(tiBrain_Attack_Ghost4);
  EXPECT_EQ(lines_of("panic 7"), (Strings{"panic 7 30"}));
}

TEST_F(GhostAttack34, Brain4DrawsEveryAllowedFrameAgainstItsChance) {
  // With chance 0 no draw from 0 to 15 is below it, yet a draw is still made on each frame inside
  // the reach and the cone.
  mem_write8(B + kChance, 0);
  player_at({0, 0, 100, 1});
  for (int32_t r = 0; r < 16; ++r) {
    draws = {r};
    run(tiBrain_Attack_Ghost4);
    EXPECT_EQ(lines_of("tnRand"), (Strings{"tnRand 16"}));
    EXPECT_TRUE(lines_of("se").empty());
  }
  in_cone = false;
  run(tiBrain_Attack_Ghost4);
  EXPECT_TRUE(lines_of("tnRand").empty());
  EXPECT_EQ(lines_of("turn").size(), 1u);
  // with option 4 and the player panicking the chance is 16
  in_cone = true;
  mem_write8(B + kOptions, kOptPanicBoost);
  event(3, true);
  // 15 < 16 starts the attack. Once the event is off, the chance is 0 again and the later draw of
  // 3 fails.
  draws = {15};
  run(tiBrain_Attack_Ghost4);
  EXPECT_EQ(lines_of("se"), (Strings{"se 1"}));
  EXPECT_EQ(lines_of("next 8"), (Strings{"next 8 3 -1"}));
  EXPECT_EQ(mem_read8(B + kCooldown), 0);  // the start leaves the cool-down alone
  event(3, false);
  draws = {3};
  run(tiBrain_Attack_Ghost4);
  EXPECT_TRUE(lines_of("se").empty());
}

TEST_F(GhostAttack34, Brain4AfterAnAttackOnlyFadesIn) {
  // 99.5 plus a step of 1.0 would pass 100, so this shows the cap too.
  set_f(c_ + kOpacity, 99.5f);
  mem_write8(B + kCooldown, 1);
  run(tiBrain_Attack_Ghost4);
  EXPECT_EQ(f(c_ + kOpacity), 100.0f);
  EXPECT_TRUE(lines(true).empty());
  // motion 8 sets that state and does nothing else
  mem_write8(B + kCooldown, 0);
  // A sum other than 0 is needed here to see the reset.
  mem_write32(B + kCool1Ticks, 40);
  motion(8);
  run(tiBrain_Attack_Ghost4);
  EXPECT_EQ(mem_read8(B + kCooldown), 1);
  EXPECT_EQ(s32(B + kCool1Ticks), 0);
  EXPECT_TRUE(lines().empty());
}

TEST_F(GhostAttack34, Brain4FollowsThePlayersHeightAndAimsFromTheNewOne) {
  mem_write8(B + kOptions, kOptNoFloor);
  set_f(test_ghost::kMoveU, 1.5f);
  put_vec(c_ + character::kPos, {0, 10, 0, 1});
  player_at({3, 14, 0, 1});
  in_cone = false;
  run(tiBrain_Attack_Ghost4);
  EXPECT_EQ(f(c_ + character::kPos + 4), 11.5f);
  EXPECT_TRUE(lines_of("los").empty());
  const auto turns = d_.calls_of("ssAI_CompCharaDir");
  ASSERT_EQ(turns.size(), 1u);
  // The ghost climbs from 10 to 11.5 before it aims, which leaves a rise of 14 - 11.5 = 2.5 over 3
  // sideways and a y part of about 0.64. Aiming from the old height would give 4 / 5 = 0.8.
  EXPECT_NEAR(as_float(turns[0].extra[1]), 2.5f / std::sqrt(9.0f + 6.25f), 1e-6);
  // without the option the floor is probed, not while the lunge plays
  mem_write8(B + kOptions, 0);
  run(tiBrain_Attack_Ghost4);
  EXPECT_EQ(lines_of("los").size(), 1u);
  motion(12);
  run(tiBrain_Attack_Ghost4);
  EXPECT_TRUE(lines_of("los").empty());
}

// ---- Change brains -----------------------------------------------------------------------

class GhostAttackChange34 : public GhostAttack34 {
 protected:
  // Meets both inclusive limits exactly: the ghost is 50 from the centre of an area of radius 50,
  // and 200 from the player with keep distance 200. State 2 does not block the keep test, so mode
  // 3 stays by default. Pole 9 differs from the stubbed answer 2, so a newly noted pole shows.
  void SetUp() override {
    GhostAttack34::SetUp();
    mem_write8(B + kMode, 3);
    set_f(B + kKeepDist, 200.0f);
    mem_write16(B + kCaught, 0);
    mem_write16(B + kPole, 9);
    mem_write8(B + kCooldown, 2);
    event(1373, true);
    poles({{0, 0, 0, 1}}, 1, 50.0f, test_ghost::kCentre);
    put_vec(test_ghost::kCentre, {0, 0, 0, 1});
    put_vec(c_ + character::kPos, {50, 0, 0, 1});
    player_at({50, 0, 200, 1});
    d_.stub("tiGetNearPole", 2);
  }
  // Makes character record 4 pass the monster test of brain 4's change: in play, drawn, with a
  // brain set and scene number 5.
  void monster_in_room() {
    const GuestAddr m = character::record(4);
    mem_write32(m + character::kCharFlags, character::kInPlay | character::kDrawn);
    mem_write32(m + character::kBrain, 0x00430000);
    mem_write16(m + character::kSceneNo, 5);
  }
};

// The monster would send brain 4 to mode 4, so mode 2 proves that the caught test comes first.
// Without a catch, brain 3 ignores the monster and keeps its mode.
TEST_F(GhostAttackChange34, CaughtGoesToTraceBeforeAnything) {
  monster_in_room();
  mem_write16(B + kCaught, 1);
  for (GuestFn fn : {tiBrain_ChgAttack_Ghost3, tiBrain_ChgAttack_Ghost4}) {
    mem_write8(B + kMode, 3);
    run(fn);
    EXPECT_EQ(mem_read8(B + kMode), 2);
    EXPECT_TRUE(d_.calls().empty());
  }
  mem_write16(B + kCaught, 0);
  mem_write8(B + kMode, 3);
  run(tiBrain_ChgAttack_Ghost3);
  EXPECT_EQ(mem_read8(B + kMode), 3);
}

TEST_F(GhostAttackChange34, Brain4WithdrawsNotingItsPole) {
  monster_in_room();
  run(tiBrain_ChgAttack_Ghost4);
  EXPECT_EQ(lines(), (Strings{"motion 0 10", "next 10 1 -1", "tiGetNearPole"}));
  EXPECT_EQ(mem_read8(B + kMode), 4);
  EXPECT_EQ(mem_read16(B + kPole), 2);
  SetUp();
  mem_write16(player_ + character::kSceneNo, 9);
  run(tiBrain_ChgAttack_Ghost4);
  EXPECT_EQ(mem_read8(B + kMode), 4);
}

TEST_F(GhostAttackChange34, Brain4KeepsAttackingInsideItsDistanceAndArea) {
  // In the second case the player moves along with the ghost, so the distance stays 200 and only
  // the area test fails.
  struct Case {
    V4 ghost, player;
    int8_t state;
    int16_t motion;
    bool e1373;
    uint8_t mode;
  } cases[] = {
      {{50, 0, 0, 1}, {50, 0, 200, 1}, 2, 1, true, 3},        // exactly at the keep distance, on the area's edge
      {{50.1f, 0, 0, 1}, {50.1f, 0, 200, 1}, 2, 1, true, 0},  // just outside the area
      {{50, 0, 0, 1}, {50, 0, 200.1f, 1}, 2, 1, true, 0},     // just beyond the keep distance
      {{50, 0, 0, 1}, {50, 0, 200, 1}, 1, 1, true, 0},        // cooling down after an attack
      {{50, 0, 0, 1}, {50, 0, 200, 1}, 2, 1, false, 0},
      {{50, 0, 0, 1}, {50, 0, 300, 1}, 2, 7, true, 3},        // busy: nothing, though far away
      {{50, 0, 0, 1}, {50, 0, 300, 1}, 2, 3, true, 0},        // motion 3 plays: not asked again
  };
  for (const Case& k : cases) {
    SetUp();
    put_vec(c_ + character::kPos, k.ghost);
    player_at(k.player);
    mem_write8(B + kCooldown, static_cast<uint8_t>(k.state));
    motion(k.motion);
    event(1373, k.e1373);
    run(tiBrain_ChgAttack_Ghost4);
    EXPECT_EQ(mem_read8(B + kMode), k.mode) << k.ghost.x << " " << k.player.z << " " << int{k.state} << " " << k.motion;
    if (k.mode == 0) {
      // A ghost already in motion 3 only notes its pole; otherwise the motion request comes first.
      EXPECT_EQ(lines(), k.motion == 3 ? (Strings{"tiGetNearPole"}) : (Strings{"motion 0 3", "tiGetNearPole"}));
      EXPECT_EQ(mem_read16(B + kPole), 2);
    } else {
      EXPECT_TRUE(lines().empty());
    }
  }
  // without a centre the area never sends it back
  SetUp();
  // The distance is still 200, so the keep test passes and the area alone decides.
  mem_write32(test_ghost::kPoleList + ghost_pole_list::kCentre, 0);
  put_vec(c_ + character::kPos, {5000, 0, 200, 1});
  player_at({5000, 0, 0, 1});
  run(tiBrain_ChgAttack_Ghost4);
  EXPECT_EQ(mem_read8(B + kMode), 3);
}

}  // namespace
}  // namespace gm3::game
