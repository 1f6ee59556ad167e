/*
 * Runs the approach brains and their change brains on a ghost laid out in guest memory, then
 * checks the fields they write and the calls they make, in order. A test sets timers, weights,
 * positions and events first, queues the random numbers in `draws` where a decision needs them,
 * runs one brain and reads back opacity, step, target or mode. Since draws are taken in queue
 * order, the expected call lines also fix the order of a brain's steps. Cases that loop over both
 * change brains call SetUp again, because a run leaves mode, timers and cool-down changed.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/ghost_brains/ghost_fixture.h"

namespace gm3::game {
namespace {

using namespace ghost_test_names;

// The wander heading points down negative z while the goals lie on positive z. An undrawn turn
// (angle 0) therefore gives a negative inner product with the goal, and the brain wanders along
// the goal vector instead.
class GhostApproach : public test_ghost::GhostTest {
 protected:
  void SetUp() override {
    GhostTest::SetUp();
    wandering();
    put_vec(test_ghost::kWanderHeading, {0, 0, -1, 0});
  }
  // Puts the decision timer, its interval, the step and the target in place together, since a
  // decision overwrites all four.
  void decision(int32_t ticks, int32_t interval, uint8_t step, V4 goal) {
    mem_write32(B + kDecideTicks, static_cast<uint32_t>(ticks));
    mem_write32(B + kDecideInterval, static_cast<uint32_t>(interval));
    mem_write8(B + kStep, step);
    put_vec(B + kTarget, goal);
  }
};

// The decision is overdue (700 against 600), yet the timer stays at 700: the busy test returns
// before ticks are added, but after the fade. The last step is cut from 100.5 to 100.
TEST_F(GhostApproach, Ghost1FadesInEvenWhileItsMotionHoldsIt) {
  set_f(c_ + kOpacity, 97.5f);
  mem_write16(c_ + character::kCurrentMotion, 7);
  decision(700, 600, 1, {0, 0, 50, 1});
  std::vector<float> seen;
  for (int i = 0; i < 3; ++i) {
    run(tiBrain_Approach_Ghost1);
    seen.push_back(f(c_ + kOpacity));
  }
  EXPECT_EQ(seen, (std::vector<float>{98.5f, 99.5f, 100.0f}));
  EXPECT_TRUE(lines(true).empty());
  EXPECT_EQ(s32(B + kDecideTicks), 700);
}

TEST_F(GhostApproach, Ghost1DecidesWhenTheTimerReachesTheInterval) {
  for (int32_t before : {590, 589}) {  // 590 + 10 = 600 decides, 599 does not
    gNextTicksInterval = 10;
    decision(before, 600, 1, {0, 0, 50, 1});
    draws = {0, 0, 0};
    run(tiBrain_Approach_Ghost1);
    EXPECT_EQ(lines_of("tnRand 16").size(), before == 590 ? 1u : 0u) << before;
  }
}

// A chase needs r >= 16 - (a + b). With 5 + 3 the threshold is 8, so 7 wanders and 8 chases; with
// 0 + 0 it is 16, which a draw of 0 to 15 never reaches; with 10 + 6 it is 0, so even 0 chases.
TEST_F(GhostApproach, Ghost1ChaseOrWanderByTheWeights) {
  put_vec(player_ + character::kPos, {5, 0, 7, 1});
  struct Case {
    uint8_t a, b;
    int32_t r;
    bool chase;
  } cases[] = {{5, 3, 7, false}, {5, 3, 8, true}, {0, 0, 15, false}, {10, 6, 0, true}};
  for (const Case& k : cases) {
    mem_write8(B + kChaseWeightA, k.a);
    mem_write8(B + kChaseWeightB, k.b);
    decision(600, 600, 1, {0, 0, 50, 1});
    draws = {k.r, 0, 0};
    run(tiBrain_Approach_Ghost1);
    EXPECT_EQ(mem_read8(B + kStep), k.chase ? 2 : 1) << int{k.a} << "+" << int{k.b} << " r " << k.r;
    EXPECT_EQ(get_vec(B + kTarget), k.chase ? (V4{5, 0, 7, 1}) : (V4{0, 0, 30, 1}));
  }
  // the chase interval from the draw
  for (int32_t i = 0; i < 3; ++i) {
    // Weight B is still 6 from the last case, so the threshold is below zero and the first draw of
    // 0 chases. The second draw gives (i * 15 + 30) * 20, that is 600, 900 or 1200.
    mem_write8(B + kChaseWeightA, 16);
    decision(600, 600, 1, {0, 0, 50, 1});
    draws = {0, i};
    run(tiBrain_Approach_Ghost1);
    EXPECT_EQ(s32(B + kDecideInterval), 600 + 300 * i);
    EXPECT_EQ(s32(B + kDecideTicks), 0);
  }
}

// In step 0 the goal is not normalised, so length 2 times the wander distance of 30 lands at 60;
// from step 1 the unit vector lands at 30. Step 0 also skips the floor probe and the turn.
TEST_F(GhostApproach, Ghost1WanderFromStep0KeepsTheGoalVectorsLength) {
  // w (0,0,-1) points away from g (0,0,2): g replaces it, unscaled in step 0
  decision(600, 600, 0, {0, 0, 2, 1});
  draws = {0, 0, 0};
  run(tiBrain_Approach_Ghost1);
  EXPECT_EQ(get_vec(B + kTarget), (V4{0, 0, 60, 1}));
  EXPECT_EQ(lines(true), (Strings{"tnRand 16", "tnRand 360", "rot 0", "tnRand 3", "motion 0 2", "next 2 3 -1"}));
  EXPECT_EQ(mem_read8(B + kStep), 1);
  // from step 1 the goal vector is unit length; motion 2 is not asked for
  decision(600, 600, 1, {0, 0, 2, 1});
  draws = {0, 0, 0};
  run(tiBrain_Approach_Ghost1);
  EXPECT_EQ(get_vec(B + kTarget), (V4{0, 0, 30, 1}));
  EXPECT_TRUE(lines_of("motion").empty());
  EXPECT_EQ(lines_of("turn"), (Strings{"turn 0 0 1 0"}));
  EXPECT_EQ(lines_of("los").size(), 1u);
}

// The voice comes after the decision, so its draw is the third: 3 picks the chase, the first 1 the
// interval, the second 1 the voice interval of 700.
TEST_F(GhostApproach, Ghost1ChaseFromStep0StartsMotion2AndDrawsInOrder) {
  mem_write8(B + kChaseWeightA, 16);
  decision(600, 600, 0, {0, 0, 2, 1});
  mem_write32(B + kVoiceTicks, 99990);
  draws = {3, 1, 1};
  run(tiBrain_Approach_Ghost1);
  EXPECT_EQ(lines(), (Strings{"tnRand 16", "tnRand 3", "motion 0 2", "next 2 3 -1", "se 0", "volume 127", "tnRand 2"}));
  EXPECT_EQ(s32(B + kVoiceInterval), 700);
}

TEST_F(GhostApproach, Ghost2TurnsStraightToThePlayerAndCallsAtItsDistance) {
  put_vec(player_ + character::kPos, {3, 0, 4, 1});
  mem_write32(B + kVoiceTicks, 99990);
  mem_write8(B + kOptions, kOptNoFloor);
  run(tiBrain_Approach_Ghost2);
  EXPECT_EQ(lines(true), (Strings{"turn 0.6 0 0.8 0", "se 0", "volume 126", "tnRand 2"}));
  // with floor following the probe comes first and the direction is taken after the move
  mem_write8(B + kOptions, 0);
  floor_hit = true;
  floor_y = -1.0f;
  // The floor drops the ghost to y -1, exactly where the player is, so the direction is zero.
  // Taken before the move it would have pointed down.
  put_vec(player_ + character::kPos, {0, -1, 0, 1});
  put_vec(c_ + character::kPos, {0, 0, 0, 1});
  run(tiBrain_Approach_Ghost2);
  EXPECT_EQ(f(c_ + character::kPos + 4), -1.0f);
  EXPECT_EQ(lines(true), (Strings{"los 200 -500", "turn 0 0 0 0"}));
}

// The unchanged voice timer shows that the early return also skips the voice, not just the turn.
TEST_F(GhostApproach, Ghost2OnlyFadesWhileFindingOrReturning) {
  for (int16_t m : {14, 15}) {
    set_f(c_ + kOpacity, 50.0f);
    mem_write16(c_ + character::kCurrentMotion, static_cast<uint16_t>(m));
    mem_write32(B + kVoiceTicks, 100000);
    run(tiBrain_Approach_Ghost2);
    EXPECT_TRUE(lines(true).empty());
    EXPECT_EQ(f(c_ + kOpacity), 51.0f);
    EXPECT_EQ(s32(B + kVoiceTicks), 100000);
  }
}

// ---- Change brains -----------------------------------------------------------------------

class GhostApproachChange : public test_ghost::GhostTest {
 protected:
  // The starting values differ from what a hand-over to Search writes (cool-down 2 against 1,
  // ticks 44 against 0, pole 9 against the stub's 1), so a field left alone can be told from one
  // written.
  void SetUp() override {
    GhostTest::SetUp();
    mem_write8(B + kMode, 1);
    set_f(B + kAttackDist, 100.0f);
    set_f(B + kWanderDist, 300.0f);
    mem_write8(B + kStep, 2);
    mem_write32(B + kDecideTicks, 5);
    mem_write32(B + kDecideInterval, 900);
    mem_write32(B + kCool1Ticks, 44);
    mem_write8(B + kCooldown, 2);
    mem_write16(B + kPole, 9);
    mem_write16(c_ + character::kCurrentMotion, 1);
    event(1373, true);
    poles({{0, 0, 1000, 1}, {0, 0, 0, 1}});
    d_.stub("tiGetNearPole", 1);
  }
  void at(float z) { put_vec(c_ + character::kPos, {0, 0, z, 1}); }
  // Brain 1 clears the step and sets the decision timer to its interval of 900, which makes a
  // decision due; brain 2 leaves both and notes the pole instead.
  void expect_search(GuestFn fn, bool ghost1) {
    EXPECT_EQ(mem_read8(B + kMode), 0);
    EXPECT_EQ(mem_read8(B + kCooldown), 1);
    EXPECT_EQ(s32(B + kCool1Ticks), 0);
    EXPECT_EQ(mem_read8(B + kStep), ghost1 ? 0 : 2);
    EXPECT_EQ(s32(B + kDecideTicks), ghost1 ? 900 : 5);
    EXPECT_EQ(mem_read16(B + kPole), ghost1 ? 9 : 1);
    (void)fn;
  }
};

// Both comparisons are strict: exactly 100 does not attack and exactly 300 does not give up.
TEST_F(GhostApproachChange, AttackInsideTheAttackDistanceStayWithinTheGiveUpDistance) {
  struct Case {
    float d;
    uint8_t mode;
  } cases[] = {{99.9f, 3}, {100.0f, 1}, {300.0f, 1}, {300.1f, 0}};
  for (GuestFn fn : {tiBrain_ChgApproach_Ghost1, tiBrain_ChgApproach_Ghost2}) {
    const bool ghost1 = fn == tiBrain_ChgApproach_Ghost1;
    for (const Case& k : cases) {
      SetUp();
      at(k.d);
      run(fn);
      EXPECT_EQ(mem_read8(B + kMode), k.mode) << ghost1 << " " << k.d;
      if (k.mode == 3) {
        EXPECT_EQ(mem_read8(B + kCooldown), 0);
        EXPECT_EQ(lines_of("motion"), ghost1 ? Strings{"motion 0 3"} : Strings{});
      } else if (k.mode == 0) {
        expect_search(fn, ghost1);
        EXPECT_EQ(lines_of("tiGetNearPole").size(), ghost1 ? 0u : 1u);
      } else {
        EXPECT_TRUE(lines_of("motion").empty());
      }
    }
  }
}

// At 350 both tests hold, so the order decides: brain 1 tests the attack distance first and
// attacks, brain 2 tests the give-up distance first and searches.
TEST_F(GhostApproachChange, AttackDistanceBeyondTheGiveUpDistance) {
  set_f(B + kAttackDist, 400.0f);
  at(350.0f);
  run(tiBrain_ChgApproach_Ghost1);
  EXPECT_EQ(mem_read8(B + kMode), 3);
  SetUp();
  set_f(B + kAttackDist, 400.0f);
  at(350.0f);
  run(tiBrain_ChgApproach_Ghost2);
  EXPECT_EQ(mem_read8(B + kMode), 0);
}

// At distance 50 the ghost would attack, so each case has one reason to let it go: event 1373
// unset, no hit points, or event 1372 set.
TEST_F(GhostApproachChange, TheSceneOrTheReachLetsTheGhostGo) {
  struct Case {
    bool e1373, e1372;
    int32_t hp;
  } cases[] = {{false, false, 1}, {true, false, 0}, {true, true, 1}};
  for (const Case& k : cases) {
    for (GuestFn fn : {tiBrain_ChgApproach_Ghost1, tiBrain_ChgApproach_Ghost2}) {
      SetUp();
      at(50.0f);
      event(1373, k.e1373);
      event(1372, k.e1372);
      mem_write32(player_ + character::kHp, static_cast<uint32_t>(k.hp));
      run(fn);
      // event 1372 plays no part for brain 2
      const bool ghost1 = fn == tiBrain_ChgApproach_Ghost1;
      const bool search = ghost1 || !k.e1372;
      EXPECT_EQ(mem_read8(B + kMode), search ? 0 : 3) << ghost1 << " " << k.e1373 << k.e1372 << k.hp;
      if (search) expect_search(fn, ghost1);
    }
  }
}

TEST_F(GhostApproachChange, MonsterOrOtherRoomSendsBrain1HomeAndBrain2ToItsPoles) {
  // a monster in the room: both withdraw; brain 2 notes its pole
  const GuestAddr m = character::record(3);
  mem_write32(m + character::kCharFlags, character::kInPlay | character::kDrawn);
  mem_write32(m + character::kBrain, 0x00430000);
  mem_write16(m + character::kSceneNo, 5);
  at(50.0f);
  run(tiBrain_ChgApproach_Ghost1);
  EXPECT_EQ(lines(), (Strings{"motion 0 10", "next 10 1 -1"}));
  EXPECT_EQ(mem_read8(B + kMode), 4);
  mem_write8(B + kMode, 1);
  run(tiBrain_ChgApproach_Ghost2);
  EXPECT_EQ(lines(), (Strings{"motion 0 10", "next 10 1 -1", "tiGetNearPole"}));
  EXPECT_EQ(mem_read8(B + kMode), 4);
  EXPECT_EQ(mem_read16(B + kPole), 1);
  EXPECT_EQ(d_.calls_of("tiGetNearPole")[0].a[0], c_ + character::kPos);
  EXPECT_EQ(d_.calls_of("tiGetNearPole")[0].a[1], test_ghost::kPoleList);
  // Without a brain the record no longer counts as a monster. Brain 1 returns for either cause, so
  // the monster has to go before the room test can show anything.
  mem_write32(m + character::kBrain, 0);
  // the player in another room: brain 1 returns, brain 2 searches again
  mem_write16(player_ + character::kSceneNo, 8);
  mem_write8(B + kMode, 1);
  run(tiBrain_ChgApproach_Ghost1);
  EXPECT_EQ(mem_read8(B + kMode), 4);
  SetUp();
  mem_write16(player_ + character::kSceneNo, 8);
  at(50.0f);
  run(tiBrain_ChgApproach_Ghost2);
  expect_search(tiBrain_ChgApproach_Ghost2, false);
}

// The player stands about 1 from the ghost, well inside the attack distance, so only the area of
// 50 around the origin decides; its edge counts as inside.
TEST_F(GhostApproachChange, Brain2KeepsToItsAreaAndAnUnreadablePoleListKeepsThePole) {
  poles({{0, 0, 1000, 1}}, 1, 50.0f, test_ghost::kCentre);
  put_vec(test_ghost::kCentre, {0, 0, 0, 1});
  put_vec(player_ + character::kPos, {51, 0, 0, 1});
  for (float x : {50.0f, 50.1f}) {
    mem_write8(B + kMode, 1);
    put_vec(c_ + character::kPos, {x, 0, 0, 1});
    run(tiBrain_ChgApproach_Ghost2);
    EXPECT_EQ(mem_read8(B + kMode), x == 50.0f ? 3 : 0) << x;
  }
  // the real nearest-pole search on a list that cannot be read leaves +62 as it was
  d_.stub("tiGetNearPole", [](Ctx* c, test::RecordedCall&) { tiGetNearPole(c); });
  mem_write32(c_ + character::kGhostPole, 0);
  mem_write16(B + kPole, 4);
  mem_write8(B + kMode, 1);
  // The other room forces the hand-over to Search, which is where brain 2 asks for the nearest
  // pole; the mode still changes when that search finds no list.
  mem_write16(player_ + character::kSceneNo, 8);
  run(tiBrain_ChgApproach_Ghost2);
  EXPECT_EQ(mem_read8(B + kMode), 0);
  EXPECT_EQ(mem_read16(B + kPole), 4);
}

TEST_F(GhostApproachChange, Motion3PlayingIsNotAskedForAgainAndTheModeIsWrittenLast) {
  mem_write16(c_ + character::kCurrentMotion, 3);
  at(300.1f);
  run(tiBrain_ChgApproach_Ghost1);
  EXPECT_TRUE(lines_of("motion").empty());
  SetUp();
  at(300.1f);
  // Starts at a value no mode here uses, so a motion request that never came would fail the check.
  // Seeing 1 in the stub shows that the request precedes the mode write.
  uint8_t mode_seen = 0xFF;
  d_.stub("asCharacterMortionChangeRequest", [&](Ctx*, test::RecordedCall&) { mode_seen = mem_read8(B + kMode); });
  run(tiBrain_ChgApproach_Ghost2);
  EXPECT_EQ(mode_seen, 1);
  EXPECT_EQ(mem_read8(B + kMode), 0);
}

}  // namespace
}  // namespace gm3::game
