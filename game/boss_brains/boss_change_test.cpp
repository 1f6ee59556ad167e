// The change brains of the AXE, SELDRAN and BRUK bosses.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/boss_brains/boss_change_fixture.h"
#include "game/functions.h"
#include "runtime/core/memory.h"
#include "tests/support/guest_vectors.h"

namespace gm3::game {
namespace {

using namespace test_boss;
using Said = std::vector<std::string>;

// Bit 3 is the flag the AXE's special hand-over sets, and bit 19 the one its trace clears when it
// ends. Bit 12 lets SELDRAN attack at once, and bit 5 marks BRUK's last trace motion.
constexpr uint32_t kBit3 = 0x8, kBit5 = 0x20, kBit12 = 0x1000, kBit19 = 0x80000;
constexpr uint32_t kAxe = 4, kSeldran = 3, kBruk = 2;
// These are the values use() writes as parameter motions 0 and 3. They come back in the expected
// calls, as in "follow 74 3" and "follow 19 8".
constexpr int16_t kNeutral = 3, kTraceMotion = 8;  // B +576, B +582

// Each busy field holds one motion that must keep that brain from acting; for the AXE, 68 and 88
// are the last entries of its two lists.
struct Boss {
  const char* name;
  uint32_t slot;
  GuestFn trace, attack, approach;
  int16_t attack_busy, approach_busy;
};
const Boss kBosses[] = {
    {"AXE", kAxe, tiBrain_ChgTrace_BOSS_AXE, tiBrain_ChgAttack_BOSS_AXE, tiBrain_ChgApproach_BOSS_AXE, 68, 88},
    {"SELDRAN", kSeldran, tiBrain_ChgTrace_BOSS_SELDRAN, tiBrain_ChgAttack_BOSS_SELDRAN,
     tiBrain_ChgApproach_BOSS_SELDRAN, 58, 74},
    {"BRUK", kBruk, tiBrain_ChgTrace_BOSS_BRUK, tiBrain_ChgAttack_BOSS_BRUK, tiBrain_ChgApproach_BOSS_BRUK, 29, 81},
};

class BossChangeTest : public BossBattleTest {
 protected:
  void SetUp() override {
    BossBattleTest::SetUp();
    use(kBosses[0]);
  }
  // The battle fields start nonzero so that a clear shows. The flag word and the answers selector,
  // blocked and event_set are left as they were, so a test that switches bosses carries them over.
  void use(const Boss& b) {
    set_up_boss(b.slot);
    mem_write16(kBrain + brain::kMotions, kNeutral);
    mem_write16(kBrain + brain::kMotions + 6, kTraceMotion);
    mem_write32(kBattle + boss_info::kPendingDamage, 40);
    mem_write32(kBattle + boss_info::kArrowHits, 7);
    mem_write8(kBattle + boss_info::kAttackCounter, 4);
    mem_write32(kBattle + boss_info::kAvoidWork, 0x1234);
    mem_write32(kBattle + boss_info::kBattleTimer, 99);
  }
  // The boss stands at the origin, so z is also the distance between the two.
  void at_distance(float z) { test::put_vec(player + character::kPos, 0.0f, 0.0f, z, 1.0f); }
};

// In the mode numbers used by these tests, 1 is the approach, 2 the Trace and 3 the attack.
TEST_F(BossChangeTest, AxeTraceReturnsToTheApproachOnceTheMoveIsOver) {
  // The mark is already -1 here, so the busy motion alone must hold the mode; the run after the
  // loop tests the mark alone.
  for (int16_t busy : {65, 64, 55, 47, 43}) {
    run(tiBrain_ChgTrace_BOSS_AXE, 2, 4, -1, busy);
    EXPECT_EQ(mode(), 2) << busy;
  }
  run(tiBrain_ChgTrace_BOSS_AXE, 2, 4, 0, 1);
  EXPECT_EQ(mode(), 2);
  // Bit 3 is set as a witness: the end may clear bit 19 but must leave the other flags.
  mem_write32(kBattle + boss_info::kFlags, kBit19 | kBit3);
  run(tiBrain_ChgTrace_BOSS_AXE, 2, 4, -1, 1);
  EXPECT_EQ(mode(), 1);
  EXPECT_EQ(step(), 0);
  EXPECT_EQ(flags(), kBit3);
  EXPECT_EQ(battle_word(boss_info::kAvoidWork), 0);
  EXPECT_EQ(battle_word(boss_info::kPendingDamage), 0);
  EXPECT_TRUE(doubles.calls().empty());
}

TEST_F(BossChangeTest, SeldranTraceEndsAtOnceWhenThePlayerIsDown) {
  use(kBosses[1]);
  mem_write32(player + character::kHp, 0);
  // A mark of 5 would hold the mode with the player standing, so only the hp of 0 can bring this
  // end about.
  run(tiBrain_ChgTrace_BOSS_SELDRAN, 2, 4, 5, 62);
  EXPECT_EQ(mode(), 1);
  EXPECT_EQ(step(), 0);
  EXPECT_EQ(battle_word(boss_info::kPendingDamage), 0);
  EXPECT_EQ(battle_word(boss_info::kArrowHits), 7);  // the selector's counters kept
  EXPECT_EQ(mem_read8(kBattle + boss_info::kAttackCounter), 4);
  // Player standing: the mark and the busy motions hold it; the end clears the counters.
  mem_write32(player + character::kHp, 1);
  run(tiBrain_ChgTrace_BOSS_SELDRAN, 2, 4, -1, 61);
  run(tiBrain_ChgTrace_BOSS_SELDRAN, 2, 4, 0, 1);
  EXPECT_EQ(mode(), 2);
  run(tiBrain_ChgTrace_BOSS_SELDRAN, 2, 4, -1, 1);
  EXPECT_EQ(mode(), 1);
  EXPECT_EQ(step(), 0);
  EXPECT_EQ(battle_word(boss_info::kArrowHits), 0);
  EXPECT_EQ(mem_read8(kBattle + boss_info::kAttackCounter), 0);
}

TEST_F(BossChangeTest, BrukTraceMarksTheLastMotionThenRestoresItsValue) {
  use(kBosses[2]);
  mem_write32(kBattle + boss_info::kFlags, kBit19);
  // The two values differ so that the copy shows: the end must bring back 9 from the reset field.
  mem_write8(kBattle + boss_info::kChainResistance, 4);
  mem_write8(kBattle + boss_info::kChainResistanceReset, 9);
  run(tiBrain_ChgTrace_BOSS_BRUK, 2, 4, 1, 64);  // the first motion: nothing yet
  EXPECT_EQ(mark(), 1);
  EXPECT_EQ(flags(), kBit19);
  mem_write8(kBrain + brain::kAttackIndex, 1);
  run(tiBrain_ChgTrace_BOSS_BRUK, 2, 4, 1, 74);
  EXPECT_EQ(mark(), 2);
  EXPECT_EQ(flags(), kBit19 | kBit5);
  EXPECT_EQ(mode(), 2);
  run(tiBrain_ChgTrace_BOSS_BRUK, 2, 4, 2, 80);
  EXPECT_EQ(mode(), 1);
  EXPECT_EQ(step(), 0);
  EXPECT_EQ(flags(), 0u);
  EXPECT_EQ(mem_read8(kBattle + boss_info::kChainResistance), 9);
  EXPECT_EQ(battle_word(boss_info::kBattleTimer), 0);
  EXPECT_EQ(battle_word(boss_info::kArrowHits), 0);
  // BRUK's trace end leaves the pending damage alone, so it cannot go through back_to_approach,
  // which would clear it.
  EXPECT_EQ(battle_word(boss_info::kPendingDamage), 40);
  EXPECT_TRUE(doubles.calls().empty());
}

TEST_F(BossChangeTest, AttackEndsInTheApproachOutsideBusyMotionsWithTheMarkAtMostZero) {
  for (const Boss& b : kBosses) {
    use(b);
    run(b.attack, 3, 4, 0, b.attack_busy);
    EXPECT_EQ(mode(), 3) << b.name;
    run(b.attack, 3, 4, 1, 1);
    EXPECT_EQ(mode(), 3) << b.name;
    // The attack is held only by a mark above 0, so 0 ends it as well as -1; the AXE's trace needs
    // exactly -1.
    for (int8_t m : {int8_t{0}, int8_t{-1}}) {
      // The first pass has cleared the pending damage, so it is set again for the second.
      mem_write32(kBattle + boss_info::kPendingDamage, 40);
      run(b.attack, 3, 4, m, 1);
      EXPECT_EQ(mode(), 1) << b.name;
      EXPECT_EQ(step(), b.slot == kBruk ? 4 : 0) << b.name;  // BRUK keeps its step
      EXPECT_EQ(battle_word(boss_info::kPendingDamage), 0) << b.name;
    }
    EXPECT_TRUE(doubles.calls().empty());
  }
}

TEST_F(BossChangeTest, ApproachGuardHoldsEveryBoss) {
  for (const Boss& b : kBosses) {
    use(b);
    // A near player and a selector that answers 1 make both hand-overs possible, so each guard
    // below must stop the brain by itself.
    at_distance(10.0f);
    selector = 1;
    struct Guard {
      int32_t hp;
      uint8_t step;
      int16_t motion;
    };
    // Each case breaks one condition: the player's hp, step 3, step 5, then a busy motion. Step 2
    // and motion 1 hold nothing back.
    for (const Guard& g : {Guard{0, 2, 1}, Guard{100, 3, 1}, Guard{100, 5, 1}, Guard{100, 2, b.approach_busy}}) {
      mem_write32(player + character::kHp, static_cast<uint32_t>(g.hp));
      run(b.approach, 1, g.step, 7, g.motion);
      // No recorded call at all means the guards come before the selector and the sight test.
      EXPECT_TRUE(doubles.calls().empty()) << b.name << " " << int(g.step);
      EXPECT_EQ(mode(), 1);
      EXPECT_EQ(step(), g.step);
      // The hand-overs tested here write 0 or 1, so a 7 that remains proves that none took place.
      EXPECT_EQ(mark(), 7);
    }
  }
  // SELDRAN's motion 41 only resets the step.
  use(kBosses[1]);
  run(tiBrain_ChgApproach_BOSS_SELDRAN, 1, 4, 7, 41);
  EXPECT_TRUE(doubles.calls().empty());
  EXPECT_EQ(step(), 0);
  EXPECT_EQ(mode(), 1);
}

TEST_F(BossChangeTest, NormalHandOverNeedsASightLineAndTheBossesReach) {
  struct Case {
    uint32_t boss;
    uint8_t step;
    float distance;
    bool flying;
    bool attacks;
  };
  // The limits are strict, so the AXE attacks at 99.9 and not at 100.0. SELDRAN's reach depends on
  // the step: 300.0 is near enough at step 2 but not at step 4.
  const Case cases[] = {
      {0, 4, 99.9f, false, true},    {0, 4, 100.0f, false, false}, {0, 4, 150.0f, false, false},
      {0, 4, 50.0f, true, false},    {1, 2, 300.0f, false, true},  {1, 4, 300.0f, false, false},
      {1, 4, 200.0f, false, true},   {1, 2, 999.9f, false, true},  {1, 2, 1000.1f, false, false},
      {2, 4, 249.9f, false, true},   {2, 4, 250.01f, false, false},
      // The length is 1 / (1 / sqrt(s)) by VU0's reciprocal root: 250.0 away measures
      // 249.99998, inside BRUK's reach (100.0 and 200.0 measure exactly).
      {2, 4, 250.0f, false, true},
  };
  for (const Case& c : cases) {
    const Boss& b = kBosses[c.boss];
    use(b);
    at_distance(c.distance);
    axe_flying = c.flying;
    run(b.approach, 1, c.step, 7, 1);
    const std::string what = std::string(b.name) + " " + std::to_string(c.distance);
    EXPECT_EQ(mode(), c.attacks ? 3 : 1) << what;
    EXPECT_EQ(mark(), c.attacks ? 0 : 7) << what;
    EXPECT_EQ(step(), c.step) << what;
    Said expected{"select", "los"};
    // The axe is asked about only after the distance test has passed, because the condition stops
    // at its first false part: the call appears at 99.9 and 50.0 but not at 100.0.
    if (c.boss == 0 && c.distance < 100.0f) expected.push_back("axe?");
    EXPECT_EQ(said(), expected) << what;
  }
  // The line runs from 30 above the boss to 30 above the player; a wall holds the attack.
  use(kBosses[2]);
  at_distance(90.0f);
  run(tiBrain_ChgApproach_BOSS_BRUK, 1, 4, 7, 1);
  EXPECT_EQ(sight_line(), (std::vector<float>{0, 30, 0, 1, 0, 30, 90, 1}));
  // The first argument is the room, the 12 that set_up_boss stores as the boss's scene number.
  EXPECT_EQ(doubles.calls_of("CheckLOS").at(0).a[0], 12u);
  blocked = {1};
  mem_write8(kBrain + brain::kMode, 1);
  run(tiBrain_ChgApproach_BOSS_BRUK, 1, 4, 7, 1);
  EXPECT_EQ(mode(), 1);
}

TEST_F(BossChangeTest, AxeSpecialRemembersThePlayerAndStepsToAFreePoint) {
  test::put_vec(player + character::kPos, 5.0f, 1.0f, 40.0f, 1.0f);
  struct Case {
    uint8_t step;
    int32_t selector;
    int32_t event;
    float dot;
    std::vector<int> blocked;
    Said calls;
    int8_t mark_after;
    // A value of 0 stands for a case that makes no probe, and the sight line is then not checked.
    float probe_z;  // z of the probe's end point
  };
  // Step 6 enters the special move without asking the selector. The boss faces +z: a dot of 0 or
  // less probes forward to z 150 and requests motion 8, while 0.3 probes back to z -150 and takes
  // the about-turn first. Event 11 or a blocked probe gives mark 1, so the Trace starts with the
  // aim instead of the charge.
  const Case cases[] = {
      {6, 0, 11, 1.0f, {}, {"event? 11"}, 1, 0},
      {2, 1, 11, 1.0f, {}, {"select", "event? 11"}, 1, 0},
      {6, 0, -1, 0.0f, {}, {"event? 11", "facing", "dot", "los", "motion 8"}, 0, 150.0f},
      {6, 0, -1, 0.3f, {}, {"event? 11", "facing", "dot", "los", "motion 19", "follow 19 8"}, 0, -150.0f},
      {6, 0, -1, -0.3f, {1}, {"event? 11", "facing", "dot", "los"}, 1, 150.0f},
  };
  for (const Case& c : cases) {
    mem_write32(kBattle + boss_info::kFlags, 0);
    selector = c.selector;
    event_set = c.event;
    // The dot is answered by the double and not computed from the positions, so each case picks
    // its side whatever the player's place.
    dot = c.dot;
    blocked = c.blocked;
    run(tiBrain_ChgApproach_BOSS_AXE, 1, c.step, 7, 1);
    EXPECT_EQ(said(), c.calls) << int(c.step) << " " << c.dot;
    EXPECT_EQ(mode(), 2);
    EXPECT_EQ(mark(), c.mark_after);
    // A hand-over writes the mark and the mode only, so step 6 is still there when the Trace
    // begins.
    EXPECT_EQ(step(), c.step);
    EXPECT_EQ(flags(), kBit3);
    EXPECT_EQ(test::read_vec(kBattle + boss_info::kPlayerPoint), (std::vector<float>{5, 1, 40, 1}));
    if (c.probe_z != 0) {
      EXPECT_EQ(sight_line(), (std::vector<float>{0, 30, 0, 1, 0, 30, c.probe_z, 1})) << c.dot;
    }
  }
  // The dot is of the unit way to the player and the facing.
  EXPECT_EQ(doubles.calls_of("gaInnerProductXYZ").at(0).a[1], doubles.calls_of("tiGetCharaDirection").at(0).a[0]);
}

TEST_F(BossChangeTest, SelectorTakesPrecedenceOverAPlayerInReach) {
  // At 50 with a clear line the AXE would attack, so mode 2 can only come from the selector.
  at_distance(50.0f);
  selector = 1;
  event_set = 11;
  run(tiBrain_ChgApproach_BOSS_AXE, 1, 4, 7, 1);
  EXPECT_EQ(mode(), 2);
  use(kBosses[1]);
  at_distance(50.0f);
  run(tiBrain_ChgApproach_BOSS_SELDRAN, 1, 4, 7, 1);
  // The list has no "los": SELDRAN's special move starts without a sight test.
  EXPECT_EQ(said(), (Said{"select", "motion 8"}));
  EXPECT_EQ(mode(), 2);
  EXPECT_EQ(mark(), 0);
  EXPECT_EQ(step(), 4);
}

TEST_F(BossChangeTest, SeldranBitTwelveAttacksThroughWalls) {
  use(kBosses[1]);
  mem_write32(kBattle + boss_info::kFlags, kBit12);
  // The wall, the selector's answer and a distance of 5000 would each lead away from a normal
  // attack, so mode 3 shows that the bit is tested before them.
  blocked = {1};
  selector = 1;
  at_distance(5000.0f);
  run(tiBrain_ChgApproach_BOSS_SELDRAN, 1, 4, 7, 1);
  EXPECT_TRUE(doubles.calls().empty());
  EXPECT_EQ(mode(), 3);
  EXPECT_EQ(mark(), 0);
  EXPECT_EQ(flags(), kBit12);
  // Not while the player is down.
  mem_write32(player + character::kHp, 0);
  // run() writes mode 1 again first, so the check shows that the hp guard comes before bit 12.
  run(tiBrain_ChgApproach_BOSS_SELDRAN, 1, 4, 7, 1);
  EXPECT_EQ(mode(), 1);
}

TEST_F(BossChangeTest, BrukSpecialHalvesItsValueAndPlaysItsMove) {
  use(kBosses[2]);
  mem_write8(kBattle + boss_info::kChainResistance, 9);
  mem_write8(kBattle + boss_info::kChainResistanceReset, 1);
  selector = 1;
  run(tiBrain_ChgApproach_BOSS_BRUK, 1, 4, 7, 1);
  // The moves are chained: 64 is requested, 74 is queued after it, and the neutral motion 3 after
  // that.
  EXPECT_EQ(said(), (Said{"select", "se 11", "motion 64", "follow 64 74", "follow 74 3"}));
  const auto se = doubles.calls_of("SSPlaySE").at(0);
  EXPECT_EQ(se.a[0], 0x01934108u);
  EXPECT_EQ(se.a[2], 992u);
  EXPECT_EQ(mem_read32(kBrain + brain::kWork632), 0x55u);
  // The half is a whole number, 9 / 2 = 4. The old 9 replaces the 1 in the reset field, from where
  // the end of BRUK's trace restores it.
  EXPECT_EQ(mem_read8(kBattle + boss_info::kChainResistance), 4);
  EXPECT_EQ(mem_read8(kBattle + boss_info::kChainResistanceReset), 9);
  EXPECT_EQ(mode(), 2);
  // Mark 1 stands for the first motion of the move; BRUK's trace brain raises it to 2 when motion
  // 74 plays.
  EXPECT_EQ(mark(), 1);
  EXPECT_EQ(step(), 4);
  EXPECT_EQ(flags(), kBit19);
  // No sound started: the handle 0 is kept all the same.
  se_handle = 0;
  // This double was given a number instead of a function that reads se_handle at the call, so it
  // is stubbed again for the new answer.
  doubles.stub("SSPlaySE", 0);
  run(tiBrain_ChgApproach_BOSS_BRUK, 1, 4, 7, 1);
  EXPECT_EQ(mem_read32(kBrain + brain::kWork632), 0u);
}

}  // namespace
}  // namespace gm3::game
