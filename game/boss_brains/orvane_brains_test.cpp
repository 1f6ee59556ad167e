// The final pursuer's Trace and Attack brains.
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "game/boss_brains/boss_change_fixture.h"
#include "game/functions.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "tests/support/guest_vectors.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using namespace test_boss;
using Said = std::vector<std::string>;

// Four distinct addresses, so that bank_of can tell from a recorded argument which sound bank was
// used.
constexpr GuestAddr kBankA = 0x00500000, kBankB = 0x00500010, kBankC = 0x00500020, kBankD = 0x00500030;
constexpr GuestAddr kList0 = 0x00500100, kList1 = 0x00500200, kReference = 0x00500300, kMissileRecord = 0x00501000;
constexpr GuestAddr kMotionTable = 0x00510000;
// The bits are spelled out rather than taken from boss_info, so a changed flag constant shows up
// as a failure. In these tests bit 7 goes with the hold, 8 with the countdown, 9 with the barred
// grab, 11 with the spent hit, 25 with the follow-up sound and 27 with the reference point.
constexpr uint32_t kBit6 = 0x40, kBit7 = 0x80, kBit8 = 0x100, kBit9 = 0x200, kBit11 = 0x800, kBit16 = 0x10000,
                   kBit19 = 0x80000, kBit21 = 0x200000, kBit23 = 0x800000, kBit25 = 0x2000000, kBit27 = 0x8000000;
// Motion numbers planted in the parameter table; "follow 8 21" in an expectation therefore means
// the hit follow-up, "follow 8 3" the neutral one.
constexpr int16_t kNeutral = 3, kHitFollow = 21;

// An address that is none of the four becomes "?", which matches no expected string.
std::string bank_of(uint32_t a) {
  return a == kBankA ? "A" : a == kBankB ? "B" : a == kBankC ? "C" : a == kBankD ? "D" : "?";
}

// Runs the brains against stubbed guest functions. A test sets the fields at the bottom and the
// records in guest memory, calls run with a step, a mark and a motion as its last three arguments,
// then compares the recorded calls and the fields written. The stubs read the fields through this,
// so a change takes effect on the next run.
class OrvaneBrainTest : public BossBattleTest {
 protected:
  void SetUp() override {
    BossBattleTest::SetUp();
    // Gives the four bank symbols an address; play and stop pass that address on, and the stubs
    // record it.
    install_guest_tables({{kBankA, 6, 0, "@3718"}, {kBankB, 7, 0, "@3719"}, {kBankC, 7, 0, "@3720"},
                          {kBankD, 7, 0, "@3721"}});
    set_up_boss(32);
    // One frame is 16 ticks, the unit behind the timer values expected below.
    gNextTicksInterval = 16;
    mem_write16(kBrain + brain::kMotions, kNeutral);
    // Parameter motions are 16-bit, so entry 8 (kHitFollowUp) lies 16 bytes in.
    mem_write16(kBrain + brain::kMotions + 16, kHitFollow);
    mem_write32(kBrain + brain::kTurnStep, 500);
    mem_write32(kBattle + boss_info::kChainBytes1, kList0);
    mem_write32(kBattle + boss_info::kChainBytes2, kList1);
    mem_write32(kBattle + boss_info::kBloodAttackPos, kReference);
    mem_write32(kBattle + boss_info::kBloodAttackObj, kMissileRecord);
    mem_write32(player + character::kMotionInfo, kMotionTable);
    // Only 100 below the maximum, so the hold's heal of 120 has to be capped.
    mem_write32(boss + character::kHp, 900);
    mem_write32(boss + character::kMaxHp, 1000);
    // Each table entry gets its own cone width, 1000 + k, so a "cone" call shows which entry the
    // brain read.
    for (uint32_t k = 0; k < 7; ++k) mem_write16(brain_attack::entry(kBrain, k) + 16, static_cast<uint16_t>(1000 + k));
    stub_more();
  }
  // Replaces the symbol table with an empty one, since the bank symbols are globals that outlive
  // the test.
  void TearDown() override { install_guest_tables({}); }

  void stub_more() {
    // A stub without a body only records its call.
    doubles.stub("ssAI_CompCharaDir");
    doubles.stub("tiCalcPlayerHitPoint");
    doubles.stub("asChangeMaribelMortionByDamaging");
    doubles.stub("SSStopSE");
    doubles.stub("tiSetChainFlag");
    doubles.stub("asMaribelLockedByAnything");
    doubles.stub("ControllerClatteringFree");
    // The block is copied during the call because it sits in a stack frame that is released
    // afterwards. The slot returned is 3.
    doubles.stub("ControllerClatteringSet", [this](Ctx* c, test::RecordedCall& call) {
      for (uint32_t k = 0; k < 16; k += 4) call.extra.push_back(mem_read32(c->a0() + k));
      c->set_v0(3);
    });
    doubles.stub("ControllerClatteringGet", [this](Ctx* c, test::RecordedCall&) { c->set_v0(static_cast<uint32_t>(mash)); });
    // Takes the draws in order and gives 0 when none are left, so a test that does not care about
    // a draw gets the lowest one.
    doubles.stub("tnRand", [this](Ctx* c, test::RecordedCall&) {
      int32_t r = 0;
      if (!draws.empty()) {
        r = draws.front();
        draws.pop_front();
      }
      c->set_v0(static_cast<uint32_t>(r));
    });
    doubles.stub("tiCalcHPRate", [this](Ctx* c, test::RecordedCall&) { c->set_f(0, rate); });
    doubles.stub("ssAI_IsDownPlaying", [this](Ctx* c, test::RecordedCall&) { c->set_v0(down ? 1 : 0); });
    // Answers by the cone width asked for; a width missing from the map counts as outside.
    doubles.stub("ssAI_IsTrgWithinAngle", [this](Ctx* c, test::RecordedCall&) {
      const auto it = cone.find(c->a2());
      c->set_v0(it != cone.end() && it->second ? 1 : 0);
    });
    // Records the distance passed in float register 12 and writes the three rates through the
    // pointers in the first three arguments.
    doubles.stub("tiCalcOrvaneAttackRate", [this](Ctx* c, test::RecordedCall& call) {
      call.extra.push_back(float_bits(c->f(12)));
      mem_write32(c->a0(), static_cast<uint32_t>(rates[0]));
      mem_write32(c->a1(), static_cast<uint32_t>(rates[1]));
      mem_write32(c->a2(), static_cast<uint32_t>(rates[2]));
    });
  }

  // The calls in a short form, with the ORVANE brains' own callees.
  Said calls() const {
    // Starts from the base fixture's strings and overwrites by index, so it relies on said()
    // giving one string for each recorded call, in the same order.
    Said out = said();
    const auto& all = doubles.calls();
    for (size_t k = 0; k < all.size(); ++k) {
      const test::RecordedCall& r = all[k];
      const int32_t a0 = static_cast<int32_t>(r.a[0]), a1 = static_cast<int32_t>(r.a[1]),
                    a2 = static_cast<int32_t>(r.a[2]);
      // Names not listed below keep the base form. The clattering calls drop their 20-letter
      // prefix, so ControllerClatteringSet reads "Set".
      std::string& s = out[k];
      if (r.name == "SSPlaySE") s = "se " + bank_of(r.a[0]) + " " + std::to_string(a1) + " " + std::to_string(a2);
      else if (r.name == "SSStopSE") s = "stop " + bank_of(r.a[0]) + " " + std::to_string(a1) + " " + std::to_string(a2);
      else if (r.name == "ssAI_CompCharaDir") s = "turn";
      else if (r.name == "tiCalcPlayerHitPoint") s = "hit " + std::to_string(a0);
      else if (r.name == "tiSetChainFlag") s = "chain " + std::to_string(a0) + " " + std::to_string(a1) + " " + std::to_string(a2);
      else if (r.name == "asMaribelLockedByAnything") s = "lock " + std::to_string(a0);
      else if (r.name == "asChangeMaribelMortionByDamaging") s = "damaged";
      else if (r.name == "tnRand") s = "rand " + std::to_string(a0);
      else if (r.name == "ssAI_IsTrgWithinAngle") s = "cone " + std::to_string(a2);
      else if (r.name == "ssAI_IsDownPlaying") s = "down?";
      else if (r.name == "tiCalcHPRate") s = "rate";
      else if (r.name == "tiCalcOrvaneAttackRate") s = "rates";
      else if (r.name.rfind("ControllerClattering", 0) == 0) s = r.name.substr(20);
    }
    return out;
  }
  // Only the motion requests and follow-ups.
  Said motions() const {
    // Used where the order of sounds, draws and cone tests does not matter to the case.
    Said out;
    for (const std::string& s : calls())
      if (s.rfind("motion", 0) == 0 || s.rfind("follow", 0) == 0) out.push_back(s);
    return out;
  }
  // Replaces the whole flag word, so no flag carries over from an earlier case.
  void battle(uint32_t flag_word) { mem_write32(kBattle + boss_info::kFlags, flag_word); }
  GuestAddr entry(uint32_t k) const { return brain_attack::entry(kBrain, k); }
  int32_t hp_of_boss() const { return static_cast<int32_t>(mem_read32(boss + character::kHp)); }
  // Puts the player on the z axis, so that z is the distance the brain should find.
  void at_distance(float z) { test::put_vec(player + character::kPos, 0.0f, 0.0f, z, 1.0f); }

  // Results for tnRand, used from the front.
  std::deque<int32_t> draws;
  float rate = 1.0f;
  bool down = false;
  std::map<uint32_t, bool> cone;  // by cone width: in the cone
  int32_t rates[3] = {0, 0, 0};
  // The state ControllerClatteringGet reports: 0 keeps the hold going, 1 leads to motion 15, 2 to
  // the throw.
  int32_t mash = 0;
};

// ---- Trace --------------------------------------------------------------------------------

TEST_F(OrvaneBrainTest, SpecialMoveTurnsUntilFacingThenStarts) {
  // Just under the facing limit of 0.95 the boss only turns; exactly 0.95 starts the move.
  dot = 0.9499f;
  run(tiBrain_Trace_BOSS_ORVANE, 2, 7, 0, 1);
  EXPECT_EQ(calls(), (Said{"facing", "dot", "turn"}));
  const test::RecordedCall turn = doubles.calls_of("ssAI_CompCharaDir").at(0);
  EXPECT_EQ(turn.a[0], boss);
  // The turn must use the same guest vector that went into the dot product, not a second copy.
  EXPECT_EQ(turn.a[1], doubles.calls_of("gaInnerProductXYZ").at(0).a[0]);
  EXPECT_EQ(turn.a[2], 500u);
  EXPECT_EQ(turn.a[3], 1u);
  EXPECT_EQ(mark(), 0);
  dot = 0.95f;
  run(tiBrain_Trace_BOSS_ORVANE, 2, 7, 0, 1);
  EXPECT_EQ(calls(), (Said{"facing", "dot", "motion 11", "se B 19 992"}));
  EXPECT_EQ(mark(), 1);
  // The handle of the starting sound is kept in the brain record, unlike that of the charge-up.
  EXPECT_EQ(mem_read32(kBrain + brain::kWork632), 0x55u);
}

TEST_F(OrvaneBrainTest, SpecialMoveWaitsForVariable84ThenDealsTheFatalHit) {
  // Value 0 is raised to 1 and read again; 3 is left as it is. Neither ends the move, so the mark
  // stays 1 until the variable reaches 4.
  vars[84] = 0;
  run(tiBrain_Trace_BOSS_ORVANE, 2, 7, 1, 11);
  EXPECT_EQ(calls(), (Said{"var 84", "var 84 = 1", "var 84"}));
  vars[84] = 3;
  run(tiBrain_Trace_BOSS_ORVANE, 2, 7, 1, 11);
  EXPECT_EQ(calls(), (Said{"var 84", "var 84"}));
  EXPECT_EQ(vars[84], 3);
  EXPECT_EQ(mark(), 1);
  // The same ending with a set of two chains and with an empty one. With size 0 no chain flag is
  // touched and the list bytes must survive, while the attached count and timer are reset in both.
  for (uint8_t chains : {uint8_t{2}, uint8_t{0}}) {
    vars[84] = 4;
    mem_write8(kBattle + boss_info::kChainsAttached2, 3);
    mem_write32(kBattle + boss_info::kChainTimer2, 77);
    mem_write8(kBattle + boss_info::kChainSetSize2, chains);
    mem_write16(kList1, 0x0101);
    run(tiBrain_Trace_BOSS_ORVANE, 2, 7, 1, 11);
    Said expected{"var 84", "var 84"};
    for (int k = 0; k < chains; ++k) expected.push_back("chain " + std::to_string(k) + " 0 1");
    // The order is part of the check: the chains go first, then variable 84 is closed, and the
    // neutral motion is requested last.
    for (const char* s : {"var 84 = -1", "hit 10000", "damaged", "stop A 27 1", "stop D 75 2", "event- 110", "motion 3"})
      expected.push_back(s);
    EXPECT_EQ(calls(), expected) << int(chains);
    // Both list bytes are read as one 16-bit word, so 0 means that each of them was cleared.
    EXPECT_EQ(mem_read16(kList1), chains == 2 ? 0 : 0x0101);
    EXPECT_EQ(mem_read8(kBattle + boss_info::kChainsAttached2), 0);
    EXPECT_EQ(battle_word(boss_info::kChainTimer2), 0);
    EXPECT_EQ(doubles.calls_of("asChangeMaribelMortionByDamaging").at(0).a[0], character::record(32) + character::kPos);
    EXPECT_EQ(doubles.calls_of("tiCalcPlayerHitPoint").at(0).a[1], boss);
    EXPECT_EQ(mark(), -1);
  }
}

TEST_F(OrvaneBrainTest, ChargeUpStartsThenReleasesOncePastItsGoal) {
  // A nonzero start value shows that the timer is reset when the charge-up begins.
  mem_write32(kBattle + boss_info::kBattleTimer, 30);
  run(tiBrain_Trace_BOSS_ORVANE, 2, 6, 0, 1);
  EXPECT_EQ(calls(), (Said{"se A 6 1", "motion 7"}));
  EXPECT_EQ(battle_word(boss_info::kBattleTimer), 0);
  EXPECT_EQ(mark(), 1);
  EXPECT_EQ(flags(), kBit19);
  EXPECT_EQ(mem_read32(kBrain + brain::kWork632), 0u);  // that handle is not kept
  // At 50 of 50 nothing happens; the release needs the timer strictly past the limit, as 51 is.
  mem_write32(kBattle + boss_info::kBattleLimit, 50);
  mem_write32(kBattle + boss_info::kBattleTimer, 50);
  run(tiBrain_Trace_BOSS_ORVANE, 2, 6, 1, 7);
  EXPECT_TRUE(calls().empty());
  mem_write32(kBattle + boss_info::kBattleTimer, 51);
  mem_write8(kBattle + boss_info::kChainSetSize1, 1);
  mem_write8(kBattle + boss_info::kChainsAttached1, 1);
  mem_write32(kBattle + boss_info::kChainTimer1, 5);
  mem_write8(kList0, 1);
  run(tiBrain_Trace_BOSS_ORVANE, 2, 6, 1, 7);
  // The release sounds and the new motion come before the chain is cleared and the bank C sound is
  // stopped.
  EXPECT_EQ(calls(), (Said{"se B 16 992", "se A 7 1", "motion 26", "follow 26 3", "chain 0 0 0", "stop C 15 1"}));
  EXPECT_EQ(mem_read8(kList0), 0);
  EXPECT_EQ(mem_read8(kBattle + boss_info::kChainsAttached1), 0);
  EXPECT_EQ(battle_word(boss_info::kChainTimer1), 0);
  EXPECT_EQ(mark(), -1);
  // Other steps and states: nothing.
  for (const auto& [s, m] : std::vector<std::pair<uint8_t, int8_t>>{{2, 0}, {6, -1}, {7, -1}, {7, 2}}) {
    run(tiBrain_Trace_BOSS_ORVANE, 2, s, m, 1);
    EXPECT_TRUE(calls().empty()) << int(s);
  }
}

TEST_F(OrvaneBrainTest, ChainListOutsideGuestMemoryIsNotWritten) {
  test::LogCapture log;
  vars[84] = 4;
  // An address that fails the guest memory check, with two chains in the set.
  mem_write32(kBattle + boss_info::kChainBytes2, 0x41000000);
  mem_write8(kBattle + boss_info::kChainSetSize2, 2);
  run(tiBrain_Trace_BOSS_ORVANE, 2, 7, 1, 11);
  // The flags of both chains are still cleared and the move still ends; only the list bytes are
  // skipped.
  EXPECT_EQ(doubles.calls_of("tiSetChainFlag").size(), 2u);
  EXPECT_EQ(mark(), -1);
  // One message for the whole list, not one for each byte.
  EXPECT_EQ(log.count("is not in the game's memory"), 1);
}

// ---- Attack: the choice --------------------------------------------------------------------

TEST_F(OrvaneBrainTest, PreparedAttackOfStepEight) {
  // Here event is the single event that reads as set, and -1 means none.
  struct Case {
    uint32_t flag_word;
    int32_t event;
    Said motions;
    uint32_t flags_after;
  };
  // Bit 6 alone starts the heavy strike; with bit 23 the grab comes instead. Event 73 stops the
  // grab, yet bits 23 and 6 are still cleared and the mark still becomes 1.
  const Case cases[] = {
      {kBit6, -1, {"motion 10", "follow 10 3"}, kBit6},
      {kBit23 | kBit6, -1, {"motion 12", "follow 12 27", "follow 27 13"}, 0},
      {kBit23 | kBit6, 73, {}, 0},
  };
  for (const Case& c : cases) {
    battle(c.flag_word);
    event_set = c.event;
    // The 99 shows which path resets the timer of entry 0: only the heavy strike does.
    mem_write32(entry(0), 99);
    mem_write32(kBattle + boss_info::kPendingDamage, 40);
    run(tiBrain_Attack_BOSS_ORVANE, 3, 8, 0, 1);
    EXPECT_EQ(motions(), c.motions);
    EXPECT_EQ(flags(), c.flags_after);
    EXPECT_EQ(mark(), 1);
    EXPECT_EQ(step(), 0);
    EXPECT_EQ(mem_read32(entry(0)), c.flag_word == kBit6 ? 0u : 99u);
    EXPECT_EQ(battle_word(boss_info::kPendingDamage), 40);  // not written in step 8
    EXPECT_TRUE(doubles.calls_of("ssAI_IsTrgWithinAngle").empty());
  }
}

TEST_F(OrvaneBrainTest, CloseChoiceOnlyAgainstAPlayerWhoIsDown) {
  // Just inside close range; 100.0 already belongs to the choice at range.
  at_distance(99.9f);
  draws = {9};
  // The draw is made even though a player who is up gives the boss nothing to choose.
  run(tiBrain_Attack_BOSS_ORVANE, 3, 2, 0, 11);  // motion 11 is not busy here
  EXPECT_EQ(calls(), (Said{"rand 16", "down?"}));
  EXPECT_EQ(mark(), 0);
  EXPECT_EQ(flags(), 0u);
  struct Case {
    bool down;
    int8_t motion_mark;  // byte +30 of her motion's entry
    uint32_t flag_word;
    int32_t event;
    std::map<uint32_t, bool> cone;
    Said motions;
    int8_t mark_after;
    uint32_t flags_after;
  };
  // The widths name the moves: 1006 belongs to motion 30, 1004 to the grab and 1005 to motion 29.
  // Motion 29 gets its turn only when the grab is barred by bit 9 or by event 1372 or 73. Bit 6
  // stops motion 29 in the last case but not the grab in the second.
  const Case cases[] = {
      {true, 0, kBit11, -1, {{1006, true}}, {"motion 30", "follow 30 3"}, 1, 0},
      {false, 4, kBit11 | kBit6, -1, {{1004, true}}, {"motion 12", "follow 12 27", "follow 27 13"}, 1, 0},
      {true, 0, kBit11, -1, {{1005, true}}, {}, 0, kBit11},  // the grab's cone fails: no fall-through
      {true, 0, kBit9 | kBit11, -1, {{1005, true}}, {"motion 29", "follow 29 3"}, 1, kBit9 | kBit19},
      {true, 0, kBit11, 1372, {{1005, true}}, {"motion 29", "follow 29 3"}, 1, kBit19},
      {true, 0, kBit11, 73, {{1005, true}}, {"motion 29", "follow 29 3"}, 1, kBit19},
      {true, 0, kBit9 | kBit6, -1, {{1005, true}}, {}, 0, kBit9 | kBit6},
  };
  for (const Case& c : cases) {
    down = c.down;
    // Motion table entries are 48 bytes, and the player is put in motion 5 below, so this is byte
    // +30 of her entry. The value 4 makes her a target for the grab even when the down check says
    // no.
    mem_write8(kMotionTable + 48 * 5 + 30, static_cast<uint8_t>(c.motion_mark));
    mem_write16(player + character::kCurrentMotion, 5);
    battle(c.flag_word);
    event_set = c.event;
    cone = c.cone;
    mem_write16(entry(5) + 20, 33);
    // 0xFFF0 is -16 as a signed 16-bit value, and the pending damage must come out as -16, not
    // 65520.
    mem_write16(entry(6) + 20, 0xFFF0);
    // Both timers start at 9, so a 0 afterwards proves that the chosen strike reset its own entry.
    mem_write32(entry(5), 9);
    mem_write32(entry(6), 9);
    run(tiBrain_Attack_BOSS_ORVANE, 3, 2, 0, 1);
    EXPECT_EQ(motions(), c.motions) << c.flag_word << " " << c.event;
    EXPECT_EQ(mark(), c.mark_after);
    EXPECT_EQ(flags(), c.flags_after) << c.flag_word << " " << c.event;
    if (!c.motions.empty() && c.motions[0] == "motion 30") {
      EXPECT_EQ(battle_word(boss_info::kPendingDamage), -16);
      EXPECT_EQ(mem_read32(entry(6)), 0u);
    }
    if (!c.motions.empty() && c.motions[0] == "motion 29") {
      EXPECT_EQ(battle_word(boss_info::kPendingDamage), 33);
      EXPECT_EQ(mem_read32(entry(5)), 0u);
    }
  }
  // Entry 6's cone width is read as signed.
  mem_write16(entry(6) + 16, 0x8000);
  down = true;
  battle(0);
  run(tiBrain_Attack_BOSS_ORVANE, 3, 2, 0, 1);
  // Sign extension turns 0x8000 into 0xFFFF8000; an unsigned read would pass 0x00008000.
  EXPECT_EQ(doubles.calls_of("ssAI_IsTrgWithinAngle").at(0).a[2], 0xFFFF8000u);
}

TEST_F(OrvaneBrainTest, RangeChoiceByTheRates) {
  // The rates act as rising bounds for the draw from 16: below 5 a strike, 5 to 9 the heavy
  // strike, 10 and 11 the missile, 12 and up nothing.
  rates[0] = 5;
  rates[1] = 10;
  rates[2] = 12;
  cone = {{1000, true}, {1001, true}, {1002, true}, {1005, true}};
  at_distance(100.0f);  // 100.0 is at range
  struct Case {
    int32_t r;
    int32_t r2;
    Said motions;
  };
  // At distance 100 the second draw splits at 4: 3 gives motion 8 and 4 gives motion 29.
  const Case cases[] = {{4, 3, {"motion 8", "follow 8 3"}},
                        {4, 4, {"motion 29", "follow 29 3"}},
                        {5, 0, {"motion 10", "follow 10 3"}},
                        {11, 0, {"motion 9", "follow 9 3"}},
                        {12, 0, {}}};
  for (const Case& c : cases) {
    battle(0);
    draws = {c.r, c.r2};
    // 516 is kRangeCooldown. The 5 must become 0 when an attack starts and stay when none does.
    mem_write32(kBrain + 516, 5);
    run(tiBrain_Attack_BOSS_ORVANE, 3, 2, 0, 1);
    EXPECT_EQ(motions(), c.motions) << c.r << " " << c.r2;
    // The second draw is made only when the first one falls in the strike range, below 5.
    EXPECT_EQ(doubles.calls_of("tnRand").size(), c.r < 5 ? 2u : 1u);
    EXPECT_EQ(mark(), c.motions.empty() ? 0 : 1);
    EXPECT_EQ((flags() & kBit6) != 0, !c.motions.empty());
    EXPECT_EQ(mem_read32(kBrain + 516), c.motions.empty() ? 5u : 0u);
  }
  EXPECT_EQ(doubles.calls_of("tiCalcOrvaneAttackRate").at(0).extra[0], float_bits(100.0f));
  // The bound of the second draw by distance: below 200 4, below 300 12, else 16.
  struct Band {
    float d;
    int32_t r2;
    int32_t motion;
  };
  // Each pair sits on either side of its bound. At 300 the bound of 16 is above the largest draw,
  // so 15 still gives motion 8.
  for (const Band& c : {Band{150.0f, 3, 8}, Band{150.0f, 4, 29}, Band{250.0f, 11, 8}, Band{250.0f, 12, 29},
                        Band{300.0f, 15, 8}}) {
    at_distance(c.d);
    battle(0);
    draws = {0, c.r2};
    run(tiBrain_Attack_BOSS_ORVANE, 3, 2, 0, 1);
    EXPECT_EQ(motions().at(0), "motion " + std::to_string(c.motion)) << c.d << " " << c.r2;
  }
  // Variable 82 above 0 turns the missile into the heavy strike.
  at_distance(500.0f);
  var82 = 1;
  battle(0);
  // With these rates 11 would be the missile, as in the cases above.
  draws = {11};
  run(tiBrain_Attack_BOSS_ORVANE, 3, 2, 0, 1);
  EXPECT_EQ(motions(), (Said{"motion 10", "follow 10 3"}));
  // Refused by the cone: nothing started, no cool-down.
  cone = {};
  battle(0);
  // A draw of 5 picks the heavy strike, but the empty cone map refuses it.
  draws = {5};
  run(tiBrain_Attack_BOSS_ORVANE, 3, 2, 0, 1);
  EXPECT_TRUE(motions().empty());
  EXPECT_EQ(flags(), 0u);
  // The player down: nothing chosen at range. The mark left by step 8 still starts the cool-down.
  down = true;
  cone = {{1000, true}};
  draws = {5};
  mem_write32(kBrain + 516, 5);
  // The motion is 1 and the mark is already 1, so this frame only does the work that follows a
  // started attack: bit 6 goes on and the cool-down count returns to 0.
  run(tiBrain_Attack_BOSS_ORVANE, 3, 0, 1, 1);
  EXPECT_TRUE(motions().empty());
  EXPECT_EQ(flags(), kBit6);
  EXPECT_EQ(mem_read32(kBrain + 516), 0u);
  // Cool-down on: nothing at all after the draw.
  run(tiBrain_Attack_BOSS_ORVANE, 3, 0, 1, 1);
  EXPECT_EQ(calls(), (Said{"rand 16"}));
}

TEST_F(OrvaneBrainTest, ReferencePointNearnessSetsBit27) {
  // The radius of the reference point. It is exclusive: 99 away is near, 100 is not.
  mem_write_f32(kBattle + boss_info::kWork312, 100.0f);
  at_distance(500.0f);
  for (const auto& [e, near] : std::vector<std::pair<float, bool>>{{99.0f, true}, {100.0f, false}}) {
    test::put_vec(kReference, 0.0f, 0.0f, 500.0f - e, 1.0f);
    // The flag starts opposite to the expected result, so the test sees it both set and cleared.
    battle(near ? 0 : kBit27);
    // All three rates are 0 here, so a draw of 15 starts no attack that could change the flags.
    draws = {15};
    run(tiBrain_Attack_BOSS_ORVANE, 3, 2, 0, 1);
    EXPECT_EQ((flags() & kBit27) != 0, near) << e;
  }
}

// ---- Attack: the motions -------------------------------------------------------------------

TEST_F(OrvaneBrainTest, HeavyStrikePicksItsVariantAndPlaysItsSoundOnce) {
  struct Case {
    uint32_t flag_word;
    int32_t event;
    float rate;
    int32_t draw;
    int32_t variant;
  };
  // Without bit 8, event 11 alone decides between 1 and 0. With bit 8 and a rate of 0.4 the draw
  // decides, 4 giving 1 and 5 giving 2. At 0.6 the event decides again, between 2 and 1.
  for (const Case& c : {Case{0, 11, 1.0f, 0, 1}, Case{0, -1, 1.0f, 0, 0}, Case{kBit8, -1, 0.4f, 4, 1},
                        Case{kBit8, -1, 0.4f, 5, 2}, Case{kBit8, 11, 0.6f, 0, 2}, Case{kBit8, -1, 0.6f, 0, 1}}) {
    // The extra bit 0x100000 is set in each case and must be gone afterwards.
    battle(c.flag_word | 0x100000);
    event_set = c.event;
    rate = c.rate;
    draws = {c.draw};
    // From 0 the timer reaches only 16 on this frame, far from 251, so bit 25 is still set when
    // the flags are read.
    mem_write32(entry(0), 0);
    run(tiBrain_Attack_BOSS_ORVANE, 3, 0, 1, 10);
    EXPECT_EQ(vars[86], c.variant) << c.flag_word << " " << c.rate << " " << c.draw;
    EXPECT_EQ(vars[8], -1);
    EXPECT_EQ(flags(), c.flag_word | kBit25);
    EXPECT_EQ(mark(), -1);
    // The random draw belongs to the countdown at or below half health only; the other cases must
    // leave it unused.
    EXPECT_EQ(doubles.calls_of("tnRand").size(), c.flag_word != 0 && c.rate <= 0.5f ? 1u : 0u);
  }
  // Sound 17 on the first frame the timer reaches 251 (frame 16 at 16 ticks a frame).
  battle(kBit25 | kBit16 | kBit8);
  mem_write32(entry(0), 0);
  mem_write32(entry(0) + 4, 100);
  // The mark is -1 throughout, so the sound does not depend on it. Frame 15 gives 240 and frame 16
  // gives 256; frame 17 shows that it does not repeat.
  for (int frame = 1; frame <= 17; ++frame) {
    run(tiBrain_Attack_BOSS_ORVANE, 3, 0, -1, 10);
    const bool sound = !doubles.calls_of("SSPlaySE").empty();
    EXPECT_EQ(sound, frame == 16) << frame;
    // With a turn time of 100 the boss turns for six frames (6 * 16 = 96) and stops at the seventh
    // (112).
    EXPECT_EQ(doubles.calls_of("ssAI_CompCharaDir").size(), frame * 16 < 100 ? 1u : 0u) << frame;
  }
  // Bits 25 and 16 go together with the sound; the countdown bit stays.
  EXPECT_EQ(flags(), kBit8);
}

TEST_F(OrvaneBrainTest, MissileIsAimedAndHandedToTheScripts) {
  // The 0.5 in w shows that the target's w is set to 1 and not copied from her position.
  test::put_vec(player + character::kPos, 0.0f, 0.0f, 0.0f, 0.5f);
  struct Case {
    float rate;
    int32_t r;
    std::vector<float> target;
  };
  // The draws straddle the limits, 14 above half health and 8 at exactly half: the lower one aims
  // at her, the other 100 ahead and 10 up.
  for (const Case& c : {Case{0.6f, 13, {0, 0, 0, 1}}, Case{0.6f, 14, {0, 10, 100, 1}}, Case{0.5f, 7, {0, 0, 0, 1}},
                        Case{0.5f, 8, {0, 10, 100, 1}}}) {
    rate = c.rate;
    draws = {c.r};
    battle(kBit8);
    mem_write8(kMissileRecord + 3, 0);
    run(tiBrain_Attack_BOSS_ORVANE, 3, 0, 1, 9);
    EXPECT_EQ(test::read_vec(kMissileRecord + 688), c.target) << c.rate << " " << c.r;
    EXPECT_EQ(mem_read8(kMissileRecord + 3), 3);
    EXPECT_EQ(var82, 1);
    EXPECT_EQ(mark(), -1);
  }
  EXPECT_EQ(doubles.calls_of("tiGetCharaDirection").at(0).a[1], player);
  // These are the calls of the last case. The rate and the draw come before her direction, which
  // is asked for only when the shot leads.
  EXPECT_EQ(calls(), (Said{"rate", "rand 16", "facing", "var 82 = 1", "se B 15 992", "event- 70"}));
  // Charged and near the reference point: variable 82 = 11, bit 27 cleared.
  battle(kBit8 | kBit27);
  run(tiBrain_Attack_BOSS_ORVANE, 3, 0, 1, 9);
  EXPECT_EQ(var82, 11);
  EXPECT_EQ(flags(), kBit8);
  // Only on the first frame.
  run(tiBrain_Attack_BOSS_ORVANE, 3, 0, -1, 9);
  // A mark of -1 means the missile has been sent, so not even the health rate is read.
  EXPECT_TRUE(calls().empty());
}

TEST_F(OrvaneBrainTest, CatchNeedsTheReachAndTheCone) {
  struct Case {
    float d;
    float rate;
    bool in_cone;
    Said calls;
    int8_t mark_after;
  };
  // 130.0 is within reach and 130.1 is not, and beyond reach no cone call appears. A rate of 0.6
  // plays sound 10, and 0.61 plays sound 14.
  const Case cases[] = {
      {130.0f, 0.6f, true, {"cone 16380", "rate", "se B 10 992", "lock 512"}, 2},
      {130.0f, 0.61f, true, {"cone 16380", "rate", "se B 14 992", "lock 512"}, 2},
      {130.1f, 0.6f, true, {"motion 24", "follow 24 3"}, -1},
      {100.0f, 0.6f, false, {"cone 16380", "motion 24", "follow 24 3"}, -1},
  };
  for (const Case& c : cases) {
    at_distance(c.d);
    rate = c.rate;
    cone = {{16380, c.in_cone}};
    run(tiBrain_Attack_BOSS_ORVANE, 3, 0, 1, 27);
    EXPECT_EQ(calls(), c.calls) << c.d << " " << c.rate;
    EXPECT_EQ(mark(), c.mark_after);
  }
  // Once the mark is 2, distance and cone are no longer tested and only the lock is repeated.
  run(tiBrain_Attack_BOSS_ORVANE, 3, 0, 2, 27);
  EXPECT_EQ(calls(), (Said{"lock 512"}));
}

TEST_F(OrvaneBrainTest, HoldDrainsHealsAndEndsByTheMashingTest) {
  // Entry 4 serves the hold: 60 is the damage of each frame, 90 the hold time handed to the
  // mashing test.
  mem_write16(entry(4) + 20, 60);
  mem_write8(entry(4) + 25, 90);
  // Bit 21 must be cleared when the hold begins, and bit 7 set in its place.
  battle(kBit21);
  run(tiBrain_Attack_BOSS_ORVANE, 3, 0, 2, 13);
  EXPECT_EQ(calls(), (Said{"lock 512", "hit 60", "Set", "se A 1 1"}));
  EXPECT_EQ(doubles.calls_of("ControllerClatteringSet").at(0).extra,
            (std::vector<uint64_t>{90, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}));
  EXPECT_EQ(hp_of_boss(), 1000);  // 900 + 120, held at the maximum
  EXPECT_EQ(flags(), kBit7);
  // The slot number returned by the stub is kept for the later frames.
  EXPECT_EQ(mem_read32(kBrain + brain::kWork628), 3u);
  EXPECT_EQ(battle_word(boss_info::kChargeInput), 0);
  // Later frames: the test is read.
  struct Case {
    int32_t player_hp;
    int32_t state;
    Said tail;
    uint32_t flags_after;
    int32_t charge_after;
  };
  // The player's hit points outrank the state: at -1 even state 2 gives the down throw, without
  // charge. "Free" appears only with state 0. States 1 and 2 with a living player both earn the
  // charge, but only 2 changes the lock.
  const Case cases[] = {
      {10, 0, {}, kBit7, 0},
      {0, 0, {}, kBit7, 0},  // 0 hit points: the hold goes on
      {-1, 0, {"Free", "lock 515", "motion 14", "stop A 1 1"}, kBit9, 0},
      {-1, 2, {"lock 515", "motion 14", "stop A 1 1"}, kBit9, 0},
      {10, 1, {"motion 15", "stop A 1 1"}, kBit9 | kBit8, 1800},
      {10, 2, {"lock 516", "motion 14", "stop A 1 1"}, kBit9 | kBit8, 1800},
  };
  for (const Case& c : cases) {
    // With bit 7 already set, the run takes the path of a later frame and reads the slot instead
    // of opening one.
    battle(kBit7);
    mem_write32(kBattle + boss_info::kChargeInput, 100);
    mem_write32(kBattle + boss_info::kCountdown, 0);
    mem_write32(kBattle + boss_info::kSlamTicks, 50);
    mem_write32(kBrain + brain::kWork628, 3);
    mem_write32(entry(4), 9);
    mem_write32(player + character::kHp, static_cast<uint32_t>(c.player_hp));
    mash = c.state;
    run(tiBrain_Attack_BOSS_ORVANE, 3, 0, 2, 13);
    Said expected{"lock 512", "hit 60", "Get"};
    expected.insert(expected.end(), c.tail.begin(), c.tail.end());
    EXPECT_EQ(calls(), expected) << c.player_hp << " " << c.state;
    EXPECT_EQ(flags(), c.flags_after) << c.player_hp << " " << c.state;
    // The frame's 16 ticks are added before the state is read, so each ending counts its own frame
    // too.
    EXPECT_EQ(battle_word(boss_info::kChargeInput), 116);
    EXPECT_EQ(battle_word(boss_info::kCountdown), c.charge_after);
    const bool ended = !c.tail.empty();
    EXPECT_EQ(static_cast<int32_t>(mem_read32(kBrain + brain::kWork628)), ended ? -1 : 3);
    // The timer of entry 4 goes from 9 to 0 only when the hold ends.
    EXPECT_EQ(mem_read32(entry(4)), ended ? 0u : 9u);
    // Only the throw after state 2 restarts the slam count; the other cases leave the 50.
    EXPECT_EQ(battle_word(boss_info::kSlamTicks), c.state == 2 && c.player_hp >= 0 ? 0 : 50);
  }
  // No slot held: only the drain, the heal and the count.
  battle(kBit7);
  mem_write32(kBrain + brain::kWork628, static_cast<uint32_t>(-1));
  run(tiBrain_Attack_BOSS_ORVANE, 3, 0, 2, 13);
  EXPECT_EQ(calls(), (Said{"lock 512", "hit 60"}));
}

TEST_F(OrvaneBrainTest, ThrowDealsItsHitAtTwoHundredSeventySixTicks) {
  // 259 + 16 = 275 is one tick short; 260 + 16 = 276 just reaches the limit.
  for (const auto& [before, hit] : std::vector<std::pair<int32_t, bool>>{{259, false}, {260, true}}) {
    mem_write32(kBattle + boss_info::kSlamTicks, static_cast<uint32_t>(before));
    run(tiBrain_Attack_BOSS_ORVANE, 3, 4, 2, 14);
    EXPECT_EQ(battle_word(boss_info::kSlamTicks), before + 16);
    EXPECT_EQ(calls(), hit ? (Said{"hit 20", "follow 14 3"}) : (Said{"follow 14 3"})) << before;
    EXPECT_EQ(mark(), hit ? -1 : 2);
    // The step starts at 4 and returns to 0 whether or not the hit lands.
    EXPECT_EQ(step(), 0);
  }
  run(tiBrain_Attack_BOSS_ORVANE, 3, 4, -1, 14);
  // With the mark at -1 the count stays at 276 and no second hit comes, yet the follow-up is still
  // set on each frame.
  EXPECT_EQ(battle_word(boss_info::kSlamTicks), 276);
  EXPECT_EQ(calls(), (Said{"follow 14 3"}));
}

TEST_F(OrvaneBrainTest, StrikesTurnForTheirTimeAndTakeTheHitFollowUpOnce) {
  // The hit stays landed for the whole test, so in the third case only bit 11 holds back another
  // follow-up.
  mem_write32(boss + character::kAttackLanded, 1);
  struct Case {
    int16_t motion;
    uint32_t flag_word;
    int32_t draw;
    Said calls;
    uint32_t flags_after;
  };
  // Motion 8 takes the hit follow-up on a draw of 4 and the neutral one on 5, and spends the hit
  // either way. Motion 30 takes it without a draw and plays no sound here.
  const Case cases[] = {
      {8, 0, 4, {"turn", "rand 10", "follow 8 21", "se B 11 992"}, kBit25 | kBit11},
      {8, 0, 5, {"turn", "rand 10", "follow 8 3", "se B 11 992"}, kBit11},
      {29, kBit11, 0, {"turn", "se A 25 992"}, kBit11},
      {30, 0, 0, {"turn", "follow 30 21"}, kBit25 | kBit11},
  };
  for (const Case& c : cases) {
    battle(c.flag_word);
    draws = {c.draw};
    // Entries 1, 5 and 6 belong to motions 8, 29 and 30. With a turn time of 20, the first frame
    // at 16 ticks still turns.
    for (uint32_t k : {1u, 5u, 6u}) {
      mem_write32(entry(k), 0);
      mem_write32(entry(k) + 4, 20);
    }
    run(tiBrain_Attack_BOSS_ORVANE, 3, 0, 1, c.motion);
    EXPECT_EQ(calls(), c.calls) << c.motion << " " << c.draw;
    EXPECT_EQ(flags(), c.flags_after) << c.motion;
    EXPECT_EQ(mark(), -1);
  }
  // The second frame: the timer passes the turn time, the mark is -1, no sound.
  mem_write32(entry(5), 16);
  run(tiBrain_Attack_BOSS_ORVANE, 3, 0, -1, 29);
  EXPECT_TRUE(calls().empty());
  // The timer keeps running after the turning has stopped: 16 + 16 = 32.
  EXPECT_EQ(mem_read32(entry(5)), 32u);
}

TEST_F(OrvaneBrainTest, FollowUpMotionPlaysItsSoundAndEndsTheMove) {
  battle(kBit25);
  mem_write32(kBattle + boss_info::kBarTimer, 44);
  run(tiBrain_Attack_BOSS_ORVANE, 3, 5, 1, 28);
  EXPECT_EQ(calls(), (Said{"se A 31 992", "follow 28 3"}));
  // Bit 25 is used up by the sound, and bit 1, which bars the special move, takes its place.
  EXPECT_EQ(flags(), 0x2u);
  EXPECT_EQ(battle_word(boss_info::kBarTimer), 0);
  EXPECT_EQ(mark(), -1);
  EXPECT_EQ(step(), 0);
  // Motion 15 ends the move in the same way, but the code plays no sound for it.
  run(tiBrain_Attack_BOSS_ORVANE, 3, 5, 2, 15);
  EXPECT_EQ(calls(), (Said{"follow 15 3"}));
  EXPECT_EQ(mark(), -1);
  // The missed grab needs no work of its own while it plays, and the wind-up, motion 12, only
  // turns to the player.
  run(tiBrain_Attack_BOSS_ORVANE, 3, 5, 1, 24);
  EXPECT_TRUE(calls().empty());
  run(tiBrain_Attack_BOSS_ORVANE, 3, 5, 1, 12);
  EXPECT_EQ(calls(), (Said{"turn"}));
}

}  // namespace
}  // namespace gm3::game
