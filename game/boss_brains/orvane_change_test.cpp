/*
 * These tests run the three ORVANE change brains against a simulated battle record, boss and
 * player, then check the mode, step, mark and flags left behind and the game calls made on the
 * way. Each case writes the battle record first, because the brains decide from its flag word and
 * countdown, and passes the mode, step, mark and motion to the run. The recorded calls matter as
 * much as the fields: an empty list proves that a brain returned before it touched the scripts.
 * One further fixture swaps the doubled selector for the real one, to check that the approach
 * change and the selector agree.
 */
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "game/boss_brains/boss_change_fixture.h"
#include "game/functions.h"
#include "runtime/core/memory.h"
#include "tests/support/guest_vectors.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using namespace test_boss;
using Said = std::vector<std::string>;

// The masks are spelled by bit position, so bit 21 is 1 << 21 = 0x200000. Bit 8 is the held charge
// and bit 21 its spent mark.
constexpr uint32_t kBit8 = 0x100, kBit19 = 0x80000, kBit21 = 0x200000, kBit23 = 0x800000;

class OrvaneChangeTest : public BossBattleTest {
 protected:
  void SetUp() override {
    BossBattleTest::SetUp();
    set_up_boss(32);
  }
  // Overwrites the whole flag word, so nothing carries over from the case before. The pending
  // damage starts at 40 because the hand-over has to zero it; starting at 0 would let that check
  // pass without the write.
  void battle(uint32_t flag_word, int32_t charge) {
    mem_write32(kBattle + boss_info::kFlags, flag_word);
    mem_write32(kBattle + boss_info::kCountdown, static_cast<uint32_t>(charge));
    mem_write32(kBattle + boss_info::kPendingDamage, 40);
  }
  // The hand-over to the approach: +132 0, step 0, mode 1, bit 19 cleared.
  void expect_back_in_approach() {
    EXPECT_EQ(mode(), 1);
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(battle_word(boss_info::kPendingDamage), 0);
    EXPECT_EQ(flags() & kBit19, 0u);
  }
};

TEST_F(OrvaneChangeTest, TraceWaitsForTheMoveToEndThenSpendsARunOutCharge) {
  // Not over yet, or the charge-up or the release still plays: nothing.
  for (const auto& [mark, motion] : std::vector<std::pair<int8_t, int16_t>>{{0, 1}, {1, 1}, {-1, 26}, {-1, 7}}) {
    // The charge has already run out at -5, so a brain that missed its early return would zero the
    // countdown and raise the event.
    battle(kBit8 | kBit19, -5);
    run(tiBrain_ChgTrace_BOSS_ORVANE, 2, 6, mark, motion);
    EXPECT_TRUE(doubles.calls().empty()) << int(mark) << " " << motion;
    EXPECT_EQ(mode(), 2);
    EXPECT_EQ(battle_word(boss_info::kCountdown), -5);
    EXPECT_EQ(flags(), kBit8 | kBit19);
  }
  struct Case {
    int32_t charge;
    int32_t charge_after;
    bool released;
  };
  // Zero is the boundary: 0 and -5 both count as run out, while 5 keeps its value and bit 8. The
  // boss returns to the approach in all three cases.
  for (const Case& c : {Case{-5, 0, true}, Case{0, 0, true}, Case{5, 5, false}}) {
    battle(kBit8 | kBit19 | kBit21, c.charge);
    run(tiBrain_ChgTrace_BOSS_ORVANE, 2, 6, -1, 1);
    expect_back_in_approach();
    EXPECT_EQ(battle_word(boss_info::kCountdown), c.charge_after) << c.charge;
    EXPECT_EQ((flags() & kBit8) == 0, c.released) << c.charge;
    EXPECT_NE(flags() & kBit21, 0u);  // the trace change leaves the spent mark alone
    if (c.released) {
      EXPECT_EQ(said(), (Said{"event+ 1374"}));
      EXPECT_EQ(doubles.calls()[0].extra[0], 2u);  // the event before the hand-over
    } else {
      EXPECT_TRUE(doubles.calls().empty());
    }
  }
}

TEST_F(OrvaneChangeTest, AttackMarksTheChargeSpentInBusyMotionsAndReleasesItWhenFree) {
  // Busy (motion 11 counts): only the mark, when the charge ran out.
  struct Busy {
    int16_t motion;
    uint32_t flag_word;
    int32_t charge;
    bool marked;
  };
  // Each row isolates one condition. Charge 0 with bit 8 is marked, charge 1 is not yet run out,
  // and a countdown of 0 without bit 8 is no charge at all.
  for (const Busy& c : {Busy{11, kBit8, 0, true}, Busy{30, kBit8, -3, true}, Busy{8, kBit8, 1, false},
                        Busy{12, 0, 0, false}}) {
    battle(c.flag_word, c.charge);
    run(tiBrain_ChgAttack_BOSS_ORVANE, 3, 2, 0, c.motion);
    EXPECT_EQ((flags() & kBit21) != 0, c.marked) << c.motion;
    EXPECT_EQ(mode(), 3);
    EXPECT_EQ(battle_word(boss_info::kCountdown), c.charge);
    EXPECT_TRUE(doubles.calls().empty());
  }
  // Free with the mark: the release, and with the move still on (+385 1) the mode stays.
  battle(kBit8 | kBit21 | kBit19, -2);
  // The release does not depend on the mark, but the return to the approach needs a mark of 0 or
  // less. With mark 1 only bits 8 and 21 go, and bit 19 stays.
  run(tiBrain_ChgAttack_BOSS_ORVANE, 3, 2, 1, 1);
  EXPECT_EQ(said(), (Said{"event+ 1374"}));
  EXPECT_EQ(battle_word(boss_info::kCountdown), 0);
  EXPECT_EQ(flags(), kBit19);
  EXPECT_EQ(mode(), 3);
  EXPECT_EQ(step(), 2);
  // Move over (0 or -1): back to the approach, without a release when unmarked.
  for (int8_t m : {int8_t{0}, int8_t{-1}}) {
    // The countdown is below zero but bit 21 is not set. The attack change releases on the spent
    // mark alone, unlike the trace change, which reads the countdown itself, so bit 8 survives
    // here.
    battle(kBit8 | kBit19, -2);
    run(tiBrain_ChgAttack_BOSS_ORVANE, 3, 2, m, 1);
    expect_back_in_approach();
    EXPECT_TRUE(doubles.calls().empty());
    EXPECT_EQ(flags(), kBit8);
  }
}

TEST_F(OrvaneChangeTest, ApproachWaitsWhileThePlayerIsDownStepThreeOrABusyMotion) {
  // A spent charge is waiting, so either early return, if it came after the release, would show up
  // as an event and cleared bits.
  battle(kBit8 | kBit21, 0);
  mem_write32(player + character::kHp, 0);
  run(tiBrain_ChgApproach_BOSS_ORVANE, 1, 2, 5, 1);
  // Health is restored so that step 3 is the only reason left for the next run to stop.
  mem_write32(player + character::kHp, 100);
  run(tiBrain_ChgApproach_BOSS_ORVANE, 1, 3, 5, 1);
  EXPECT_TRUE(doubles.calls().empty());
  EXPECT_EQ(flags(), kBit8 | kBit21);
  EXPECT_EQ(mode(), 1);
  EXPECT_EQ(mark(), 5);
  // A busy motion only marks a run-out charge.
  battle(kBit8, 0);
  run(tiBrain_ChgApproach_BOSS_ORVANE, 1, 2, 5, 25);
  EXPECT_TRUE(doubles.calls().empty());
  EXPECT_EQ(flags(), kBit8 | kBit21);
  EXPECT_EQ(mode(), 1);
}

TEST_F(OrvaneChangeTest, ApproachStepEightTestsTheFacing) {
  struct Case {
    uint32_t flag_word;
    int32_t var82;
    float distance;
    float dot;
    uint8_t mode_after, step_after;
    uint32_t flags_after;
  };
  const Case cases[] = {
      {0, -1, 90.0f, 0.05f, 1, 8, 0},                 // exactly 0.05: not in front
      {0, -1, 90.0f, 0.0501f, 3, 8, 0},               // in front: attack, the step kept
      {0, -1, 900.0f, 0.0501f, 3, 8, 0},              // at any distance
      {kBit23, 14, 99.0f, 0.6f, 3, 8, kBit23},        // scripted approach, close and facing
      {kBit23, 4, 99.0f, 0.6f, 3, 8, kBit23},
      {kBit23, 14, 100.0f, 0.6f, 1, 8, kBit23},       // 100.0 is not close
      {kBit23, 14, 99.0f, 0.5f, 1, 8, kBit23},        // 0.5 is not facing
      {kBit23, 0, 10.0f, 0.9f, 1, 0, 0},              // another missile state: the step reset
  };
  for (const Case& c : cases) {
    battle(c.flag_word, 10);
    var82 = c.var82;
    dot = c.dot;
    // The player stands straight along z, so the distance in the row is what the 100.0 limit is
    // compared with.
    test::put_vec(player + character::kPos, 0.0f, 0.0f, c.distance, 1.0f);
    run(tiBrain_ChgApproach_BOSS_ORVANE, 1, 8, 5, 1);
    const std::string what = std::to_string(c.distance) + " " + std::to_string(c.dot) + " " + std::to_string(c.var82);
    EXPECT_EQ(mode(), c.mode_after) << what;
    EXPECT_EQ(step(), c.step_after) << what;
    // A hand-over zeroes the mark; when the boss stays in the approach, the 5 given to the run
    // remains, even where the step is reset.
    EXPECT_EQ(mark(), c.mode_after == 3 ? 0 : 5) << what;
    EXPECT_EQ(flags(), c.flags_after) << what;
    // Variable 82 is read only when bit 23 is set, and only after the facing and the dot have been
    // computed.
    EXPECT_EQ(said(), c.flag_word == 0 ? (Said{"facing", "dot"}) : (Said{"facing", "dot", "var 82"})) << what;
  }
  // The dot of the unit way to the player and the facing the game reports.
  const test::RecordedCall product = doubles.calls_of("gaInnerProductXYZ").at(0);
  EXPECT_EQ(product.a[1], doubles.calls_of("tiGetCharaDirection").at(0).a[0]);
  EXPECT_EQ(doubles.calls_of("tiGetCharaDirection").at(0).a[1], boss);
  // Scaled to unit length, the way to the player is (0, 0, 1) at every distance in the table.
  EXPECT_EQ(product.extra, (std::vector<uint64_t>{0, 0, float_bits(1.0f)}));
}

TEST_F(OrvaneChangeTest, ApproachOtherStepsAskTheSelector) {
  struct Case {
    uint8_t step;
    int32_t selector;
    Said calls;
    uint8_t mode_after;
  };
  // Step 6 goes to the trace without asking the selector. Any other step here follows the answer:
  // 0 gives the attack (3), 1 the trace (2).
  const Case cases[] = {{6, 1, {}, 2}, {2, 0, {"select"}, 3}, {2, 1, {"select"}, 2}, {7, 0, {"select"}, 3}};
  for (const Case& c : cases) {
    battle(kBit19, 10);
    selector = c.selector;
    run(tiBrain_ChgApproach_BOSS_ORVANE, 1, c.step, 5, 1);
    EXPECT_EQ(said(), c.calls) << int(c.step);
    EXPECT_EQ(mode(), c.mode_after) << int(c.step);
    EXPECT_EQ(mark(), 0);
    EXPECT_EQ(step(), c.step);
    EXPECT_EQ(flags(), kBit19);
  }
  // A spent charge is released first, then the hand-over.
  battle(kBit8 | kBit21, -1);
  selector = 0;
  run(tiBrain_ChgApproach_BOSS_ORVANE, 1, 2, 5, 1);
  EXPECT_EQ(said(), (Said{"event+ 1374", "select"}));
  EXPECT_EQ(flags(), 0u);
  EXPECT_EQ(mode(), 3);
}

class OrvaneOwnSelectorTest : public BossBattleTest {
 protected:
  void SetUp() override {
    BossBattleTest::SetUp();
    set_up_boss(32, /*real_selector=*/true);
  }
};

// The threshold lies between 2 and 3 chains. At 3 the selector itself changes the step to 7, the
// one the trace brain reads as the special move, and the hand-over must leave that step alone.
TEST_F(OrvaneOwnSelectorTest, ThreeChainsSendThePursuerToItsSpecialMove) {
  for (const auto& [chains, mode_after, step_after] :
       std::vector<std::tuple<uint8_t, uint8_t, uint8_t>>{{2, 3, 2}, {3, 2, 7}}) {
    mem_write8(kBattle + boss_info::kSlot, 32);
    mem_write8(kBattle + boss_info::kChainsAttached2, chains);
    run(tiBrain_ChgApproach_BOSS_ORVANE, 1, 2, 5, 1);
    EXPECT_EQ(mode(), mode_after) << int(chains);
    EXPECT_EQ(step(), step_after) << int(chains);
    EXPECT_EQ(said(), chains >= 3 ? (Said{"event+ 110"}) : (Said{})) << int(chains);
  }
}

TEST_F(OrvaneChangeTest, NoBattleRecordOrNoSelectorIsSaidOnceAndChangesNothingUnsafe) {
  test::LogCapture log;
  for (GuestAddr bad : {0u, 0x40000000u}) {
    pBossInfo = bad;
    for (GuestFn fn : {tiBrain_ChgTrace_BOSS_ORVANE, tiBrain_ChgAttack_BOSS_ORVANE, tiBrain_ChgApproach_BOSS_ORVANE}) {
      run(fn, 1, 2, -1, 1);
      EXPECT_TRUE(doubles.calls().empty());
      EXPECT_EQ(mode(), 1);
    }
  }
  // Two bad addresses through three brains make six failed lookups, yet the message appears once.
  EXPECT_EQ(log.count("names no battle record"), 1);
  pBossInfo = kBattle;
  // A kind outside the six selectors, or an entry that is no game function: no special move.
  for (const auto& [kind, entry] : std::vector<std::pair<int32_t, uint32_t>>{{6, kSelectorEntry}, {-1, kSelectorEntry},
                                                                            {kKind, 0x01871EB4}}) {
    mem_write32(kBattle + boss_info::kSpecialModeIndex, static_cast<uint32_t>(kind));
    mem_write32(kTiSelSpecialMode + 4 * kKind, entry);
    // An answer of 1 would send the boss to the trace, so ending in mode 3 shows the selector was
    // never consulted.
    selector = 1;
    run(tiBrain_ChgApproach_BOSS_ORVANE, 1, 2, 5, 1);
    EXPECT_TRUE(doubles.calls().empty());
    EXPECT_EQ(mode(), 3);
  }
  // Kinds 6 and -1 both fail the range check and share a single message; the bad table entry has
  // its own.
  EXPECT_EQ(log.count("has no special-mode selector"), 1);
  EXPECT_EQ(log.count("is no game function"), 1);
}

}  // namespace
}  // namespace gm3::game
