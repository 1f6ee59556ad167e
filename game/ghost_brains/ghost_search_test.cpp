/*
 * Drives the three search brain steps one frame at a time against a scripted ghost and checks the
 * resulting guest memory and the log of game calls. A test writes the brain record and the ghost's
 * motion or position, queues the numbers tnRand is to hand out, runs a step, then compares
 * targets, timers and calls in order. A frame adds 16 ticks, so the expected sums depend on it.
 * The queued draws must follow the order in which the step asks for them, since one queue serves
 * the decision, the wander angle and the timer interval.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/ghost_brains/ghost_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using namespace ghost_test_names;

class GhostSearch : public test_ghost::GhostTest {
 protected:
  void SetUp() override {
    GhostTest::SetUp();
    wandering();
    // Written after the base set-up and wandering(), so this turn step stands whatever they leave
    // in the record.
    mem_write32(B + kTurnStep, 400);
  }
  // Ghost 1 at the origin with its target and decision timer.
  void ghost1(V4 target, int32_t ticks, int32_t interval, uint8_t step = 1) {
    put_vec(B + kTarget, target);
    mem_write32(B + kDecideTicks, static_cast<uint32_t>(ticks));
    mem_write32(B + kDecideInterval, static_cast<uint32_t>(interval));
    mem_write8(B + kStep, step);
  }
};

TEST_F(GhostSearch, Ghost1DrawsWhenTheTimerIsDueOrTheTargetIsWithin10) {
  struct Case {
    int32_t ticks;     // before the frame's 16
    float target_z;
    Strings draws;
  } cases[] = {
      {584, 100, {"tnRand 16"}},             // 600 >= 600
      {583, 100, {}},                        // 599
      {0, 10.0f, {}},                        // exactly 10.0 away: no decision
      {0, 9.99f, {"tnRand 16"}},
      {584, 9.99f, {"tnRand 16", "tnRand 16"}},  // both: two draws, the second counts
  };
  for (const Case& k : cases) {
    ghost1({0, 0, k.target_z, 1}, k.ticks, 600);
    draws = {99, 99};  // neither draw decides anything
    run(tiBrain_Search_Ghost1);
    EXPECT_EQ(lines_of("tnRand"), k.draws) << k.ticks << " " << k.target_z;
    // A draw that decides nothing leaves the timer running instead of restarting it.
    EXPECT_EQ(s32(B + kDecideTicks), k.ticks + 16);
  }
  // the second draw is the one that counts: 99 then 0 wanders
  ghost1({0, 0, 5, 1}, 584, 600);
  // In order: the timer's draw, the distance's draw, the wander angle and the interval. Were the
  // first draw the one that counted, 99 would end the decision and no tnRand 360 would follow.
  draws = {99, 0, 0, 0};
  run(tiBrain_Search_Ghost1);
  EXPECT_EQ(lines_of("tnRand"), (Strings{"tnRand 16", "tnRand 16", "tnRand 360", "tnRand 3"}));
}

TEST_F(GhostSearch, Ghost1DecisionWandersOrHeadsForThePlayer) {
  put_vec(player_ + character::kPos, {0, 0, -40, 1});
  put_vec(test_ghost::kWanderHeading, {0, 0, 1, 0});
  struct Case {
    int32_t k, interval_draw;
    int32_t step, interval;
  } cases[] = {{11, 0, 1, 600}, {12, 1, 2, 900}, {15, 2, 2, 1200}, {0, 2, 1, 1200}};
  for (const Case& k : cases) {
    ghost1({0, 0, 100, 1}, 700, 600, 0);
    // Any motion that is neither 3 nor a busy one will do here: it lets the brain run and makes
    // the request for motion 3 show up in the log.
    mem_write16(c_ + character::kCurrentMotion, 5);
    draws = {k.k, 0, k.interval_draw};
    // Heading for the player needs no wander angle, so the interval draw comes second in the queue
    // rather than third.
    if (k.step == 2) draws = {k.k, k.interval_draw};
    run(tiBrain_Search_Ghost1);
    EXPECT_EQ(mem_read8(B + kStep), k.step) << k.k;
    EXPECT_EQ(s32(B + kDecideInterval), k.interval) << k.k;
    EXPECT_EQ(s32(B + kDecideTicks), 0);
    if (k.step == 1) {
      EXPECT_EQ(lines(), (Strings{"tnRand 16", "tnRand 360", "rot 0", "motion 0 3", "tnRand 3", "turn 0 0 1 0"}));
      // The wander target lies 30 from the ghost along the turned heading; the other branch copies
      // the player's position.
      EXPECT_EQ(get_vec(B + kTarget), (V4{0, 0, 30, 1}));
    } else {
      EXPECT_EQ(lines(), (Strings{"tnRand 16", "tnRand 3", "motion 0 3", "turn 0 0 -1 0"}));
      EXPECT_EQ(get_vec(B + kTarget), (V4{0, 0, -40, 1}));
    }
  }
}

TEST_F(GhostSearch, Ghost1WanderNeverTurnsBackFromTheOldWay) {
  // the turned heading points away from the old target: the new target lies on the old way
  put_vec(test_ghost::kWanderHeading, {0, 0, -1, 0});
  // The old target is at z 100 and the turned heading is (0, 0, -1), so an unreversed wander would
  // put the target at z -30. The expected z of 30 shows the heading flipped.
  ghost1({0, 0, 100, 1}, 700, 600);
  draws = {3, 0, 0};
  run(tiBrain_Search_Ghost1);
  EXPECT_EQ(get_vec(B + kTarget), (V4{0, 0, 30, 1}));
  EXPECT_EQ(lines_of("turn"), (Strings{"turn 0 0 1 0"}));
  EXPECT_TRUE(lines_of("motion").empty());  // motion 3 plays already
}

TEST_F(GhostSearch, Ghost1GoesHomeUnderEvent1372SteeringTheOldWayThisFrame) {
  event(1372, true);
  put_vec(B + kHome, {100, 0, 0, 1});
  ghost1({0, 0, 100, 1}, 700, 600, 0);
  // A 3 would mean wandering in the plain case; under the event it leads home with no angle or
  // interval draw.
  draws = {3};
  run(tiBrain_Search_Ghost1);
  EXPECT_EQ(get_vec(B + kTarget), (V4{100, 0, 0, 1}));
  EXPECT_EQ(mem_read8(B + kStep), 3);
  // The turn still points along z to the old target, not along x to home: the direction is taken
  // before the target is replaced.
  EXPECT_EQ(lines(), (Strings{"tnRand 16", "turn 0 0 1 0"}));
  EXPECT_EQ(s32(B + kDecideTicks), 716);  // the timer keeps counting
}

TEST_F(GhostSearch, Ghost1OnlyFadesInWhileABusyMotionPlays) {
  set_f(c_ + kOpacity, 50.0f);
  // The timer is long due, so an unchanged 700 afterwards shows that the busy motion stops the
  // step before it counts ticks.
  ghost1({0, 0, 100, 1}, 700, 600);
  mem_write16(c_ + character::kCurrentMotion, 7);
  run(tiBrain_Search_Ghost1);
  EXPECT_TRUE(lines().empty());
  EXPECT_EQ(f(c_ + kOpacity), 51.0f);
  EXPECT_EQ(s32(B + kDecideTicks), 700);
  // with no table read from the code the fixed set holds the brain: 11 and 16 are outside it
  for (int16_t m : {11, 16}) {
    mem_write16(c_ + character::kCurrentMotion, static_cast<uint16_t>(m));
    // The undecided 99 leaves the timer above 600, so the second motion finds a decision due as
    // well.
    draws = {99};
    run(tiBrain_Search_Ghost1);
    EXPECT_EQ(lines_of("tnRand"), (Strings{"tnRand 16"})) << m;
  }
}

TEST_F(GhostSearch, Ghost1SteersOnlyInSteps1To3AndCallsOutLast) {
  for (uint8_t step : {0, 1, 3, 4}) {
    // With 16 ticks of 600 and a target 100 away no decision falls due, which leaves only steering
    // and the voice in the log.
    ghost1({0, 0, 100, 1}, 0, 600, step);
    mem_write32(B + kVoiceTicks, 99990);
    draws = {0};
    run(tiBrain_Search_Ghost1);
    Strings want;
    if (step >= 1 && step <= 3) want.push_back("turn 0 0 1 0");
    // The voice does not depend on the step number, and its own tnRand 2 for the next gap closes
    // the frame.
    want.insert(want.end(), {"se 0", "volume 127", "tnRand 2"});
    EXPECT_EQ(lines(), want) << int{step};
  }
}

TEST_F(GhostSearch, Ghost2OnlyFadesInByItsStep) {
  set_f(c_ + kOpacity, 90.0f);
  // 90 + 25 = 115 is cut to the full opacity of 100, while 101, already above it, is not pulled
  // down.
  set_f(B + kFadeStep, 25.0f);
  run(tiBrain_Search_Ghost2);
  EXPECT_EQ(f(c_ + kOpacity), 100.0f);
  set_f(c_ + kOpacity, 101.0f);
  run(tiBrain_Search_Ghost2);
  EXPECT_EQ(f(c_ + kOpacity), 101.0f);
  EXPECT_TRUE(lines().empty());
}

// In order, the index goes up by one and wraps at the count. At random, the rows fit (pole + draw)
// mod count with the draw taken from tnRand(count - 2): pole 3 of 4 with a draw of 1 gives 0. A
// single pole needs no draw.
TEST_F(GhostSearch, Ghost3TakesTheNextPoleInOrderOrAtRandom) {
  struct Case {
    int32_t count;
    uint8_t options;
    int16_t pole;
    std::vector<int32_t> draw;
    int16_t want;
    Strings draws;
  } cases[] = {
      {4, 0, 3, {}, 0, {}},
      {4, 0, 1, {}, 2, {}},
      {4, kOptRandomPoles, 3, {0}, 3, {"tnRand 2"}},
      {4, kOptRandomPoles, 3, {1}, 0, {"tnRand 2"}},
      {3, kOptRandomPoles, 2, {0}, 2, {"tnRand 1"}},
      {2, kOptRandomPoles, 0, {}, 1, {"tnRand 0"}},  // tnRand(0) gives -1: one back, taken mod 2
      {2, kOptRandomPoles, 1, {}, 0, {"tnRand 0"}},
      {1, kOptRandomPoles, 0, {}, 0, {}},
  };
  for (const Case& k : cases) {
    std::vector<V4> at;
    // Four poles are laid out whatever the case's count, so a step that ignored the count would
    // move on to a real pole and fail the comparison.
    for (int32_t i = 0; i < 4; ++i) at.push_back({0, 0, 20.0f * static_cast<float>(i + 1), 1});
    poles(at, k.count);
    mem_write8(B + kOptions, k.options);
    mem_write16(B + kPole, static_cast<uint16_t>(k.pole));
    put_vec(c_ + character::kPos, at[static_cast<uint32_t>(k.pole)]);  // on the pole
    draws.assign(k.draw.begin(), k.draw.end());
    run(tiBrain_Search_Ghost3);
    EXPECT_EQ(static_cast<int16_t>(mem_read16(B + kPole)), k.want) << k.count << " " << k.pole;
    EXPECT_EQ(lines_of("tnRand"), k.draws) << k.count << " " << k.pole;
    EXPECT_EQ(lines_of("turn").size(), 1u);
  }
}

TEST_F(GhostSearch, Ghost3SteersToThePoleAndFollowsItsHeight) {
  poles({{0, 10, 100, 1}, {0, 0, 0, 1}});
  mem_write8(B + kOptions, kOptNoFloor);
  // The pole is 10 up, so each run climbs by this limit: 1.5 in the first, then 3.0 and 4.5 in the
  // two motion runs below.
  set_f(test_ghost::kMoveU, 1.5f);
  mem_write16(B + kPole, 0);
  run(tiBrain_Search_Ghost3);
  EXPECT_EQ(f(c_ + character::kPos + 4), 1.5f);
  EXPECT_TRUE(lines_of("los").empty());
  EXPECT_EQ(mem_read16(B + kPole), 0);  // 100 away: not reached
  ASSERT_EQ(lines_of("turn").size(), 1u);
  // during motion 14 or 15 the height still follows, nothing else runs
  for (int16_t m : {14, 15}) {
    mem_write16(c_ + character::kCurrentMotion, static_cast<uint16_t>(m));
    set_f(c_ + kOpacity, 10.0f);
    // Far past any normal gap, so the missing sound shows that the voice is skipped and not merely
    // waiting.
    mem_write32(B + kVoiceTicks, 99990);
    run(tiBrain_Search_Ghost3);
    EXPECT_TRUE(lines_of("turn").empty());
    EXPECT_TRUE(lines_of("se").empty());
    EXPECT_EQ(f(c_ + kOpacity), 11.0f);
  }
  EXPECT_EQ(f(c_ + character::kPos + 4), 4.5f);
}

TEST_F(GhostSearch, Ghost3WithoutAReadablePoleKeepsItsPlace) {
  test::LogCapture log;
  set_f(c_ + kOpacity, 10.0f);
  // A null list and an address outside guest RAM must both leave the pole index alone.
  for (GuestAddr list : {0u, 0x0A000000u}) {
    mem_write32(c_ + character::kGhostPole, list);
    mem_write16(B + kPole, 2);
    run(tiBrain_Search_Ghost3);
    EXPECT_EQ(lines_of("turn").size(), 0u);
    EXPECT_EQ(mem_read16(B + kPole), 2);
  }
  EXPECT_EQ(f(c_ + kOpacity), 12.0f);  // the fade-in still runs
  // a pole index outside the list is read as pole 0; a zero count leaves the list unusable
  poles({{0, 0, 10, 1}, {0, 0, 500, 1}});
  mem_write16(B + kPole, 7);
  run(tiBrain_Search_Ghost3);
  // Index 7 was taken as pole 0, which is near enough to count as reached, so the step moved on to
  // 1.
  EXPECT_EQ(mem_read16(B + kPole), 1);
  mem_write32(test_ghost::kPoleList + ghost_pole_list::kCount, 0);
  mem_write16(B + kPole, 0);
  run(tiBrain_Search_Ghost3);
  EXPECT_EQ(lines_of("turn").size(), 0u);
  EXPECT_EQ(mem_read16(B + kPole), 0);
}

}  // namespace
}  // namespace gm3::game
