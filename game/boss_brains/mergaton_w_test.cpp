// The brains of the female boss of the pair: her change brains, her Attack brain (reach,
// strikes, the chain into the vanish, the end of her special attack) and her vanish (the move,
// the special attack's start, hiding, showing again and facing the player).
#include <gtest/gtest.h>

#include <deque>
#include <map>
#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "game/boss_brains/boss_change_fixture.h"
#include "game/boss_common/boss_sounds.h"
#include "game/functions.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/frame_judges.h"
#include "tests/support/guest_vectors.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using namespace test_boss;
using Said = std::vector<std::string>;

constexpr uint32_t kSlot = 6;
constexpr GuestAddr kWarpList = 0x00520000, kWarpPoints = 0x00520100;
constexpr uint16_t kCone0 = 1000, kCone1 = 1100, kCone3 = 1300;
constexpr int16_t kNeutral = 7;
constexpr uint32_t kBit11 = 0x800, kBit16 = 0x10000, kBit17 = 0x20000;
constexpr int32_t kTicks = 16;

// BossInfo fields she uses.
constexpr uint32_t kStay = 32, kHidden = 40, kHideLength = 56, kLimits = 72, kLimitIndex = 108, kValue = 112,
                   kSpecialCount = 116, kWarpCount = 196, kVanishes = 200, kLastWarp = 204, kPlayerAt = 288,
                   kWarpListField = 316;

class MergatonWTest : public BossBattleTest {
 protected:
  void SetUp() override {
    BossBattleTest::SetUp();
    set_up_boss(kSlot);
    gNextTicksInterval = kTicks;
    mem_write16(kBrain + brain::kMotions + 6, kNeutral);
    mem_write32(kBrain + brain::kTurnStep, 500);
    mem_write16(entry(0) + 16, kCone0);
    mem_write16(entry(1) + 16, kCone1);
    mem_write16(entry(3) + 16, kCone3);
    for (uint32_t k = 0; k < 4; ++k) {
      mem_write16(entry(k) + 20, static_cast<uint16_t>(0x8000 + k));  // attack values, widened unsigned
      mem_write32(entry(k) + 4, 48);                                  // turn limits
    }
    mem_write32(kBattle + kLimitIndex, 2);
    mem_write32(kBattle + kLimits + 8, 300);  // the stay limit index 2 picks
    mem_write32(kBattle + kStay, 0);
    mem_write32(boss + character::kHp, 200);
    mem_write32(boss + character::kMaxHp, 300);
    mem_write32(boss + character::kCharFlags, character::kInPlay | character::kDrawn);
    stub_more();
  }

  void stub_more() {
    doubles.stub("tnRand", [this](Ctx* c, test::RecordedCall&) {
      int32_t r = c->s32(kA0) - 1;  // with no draw queued: the highest
      if (!draws.empty()) {
        r = draws.front();
        draws.pop_front();
      }
      c->set_v0(static_cast<uint32_t>(r));
    });
    doubles.stub("ssAI_IsTrgWithinAngle", [this](Ctx* c, test::RecordedCall& call) {
      for (uint32_t k = 0; k < 16; k += 4) call.extra.push_back(mem_read32(c->a0() + k));
      c->set_v0(cone[c->a2()] ? 1 : 0);
    });
    doubles.stub("ssAI_IsDownPlaying", [this](Ctx* c, test::RecordedCall&) { c->set_v0(down ? 1 : 0); });
    doubles.stub("ssAI_IsBendPlaying", [this](Ctx* c, test::RecordedCall&) { c->set_v0(bend ? 1 : 0); });
    doubles.stub("tiAvoidObject", [this](Ctx* c, test::RecordedCall&) {
      test::put_vec(c->a0(), 0.0f, 0.0f, -1.0f, 0.0f);  // a detour
      c->set_v0(avoided);
    });
    doubles.stub("ssAI_CompCharaDir", [](Ctx* c, test::RecordedCall& call) {
      for (uint32_t k = 0; k < 16; k += 4) call.extra.push_back(mem_read32(c->a1() + k));
    });
    doubles.stub("tiCalcHPRate", [this](Ctx* c, test::RecordedCall&) { c->set_f(0, rate); });
    doubles.stub("TrgCharacterDraw", [](Ctx* c, test::RecordedCall&) {
      const GuestAddr chr = character::record(c->a1());
      const uint32_t bits = character::kInPlay | character::kDrawn, word = mem_read32(chr + character::kCharFlags);
      mem_write32(chr + character::kCharFlags, c->a0() != 0 ? word | bits : word & ~bits);
    });
    doubles.stub("gaSetRotMatrixY", [](Ctx* c, test::RecordedCall&) {
      for (uint32_t r = 0; r < 4; ++r)
        test::put_vec(c->a0() + 16 * r, r == 0 ? 1.0f : 0.0f, r == 1 ? 1.0f : 0.0f, r == 2 ? 1.0f : 0.0f,
                      r == 3 ? 1.0f : 0.0f);
    });
    doubles.stub("tiGetDegFromVec", [this](Ctx* c, test::RecordedCall& call) {
      for (uint32_t k = 0; k < 16; k += 4) call.extra.push_back(mem_read32(c->a0() + k));
      c->set_f(0, degrees);
    });
  }

  GuestAddr entry(uint32_t k) const { return brain_attack::entry(kBrain, k); }
  void frame(int16_t motion, int8_t step) { run(tiBrain_Attack_BOSS_MERGATON_W, 3, 0, step, motion); }

  // The calls in a short form, with her own callees.
  Said calls() const {
    Said out = said();
    const auto& all = doubles.calls();
    for (size_t k = 0; k < all.size(); ++k) {
      const test::RecordedCall& r = all[k];
      std::string& s = out[k];
      const auto num = [&](int j) { return std::to_string(static_cast<int32_t>(r.a[j])); };
      if (r.name == "tnRand") s = "rand " + num(0);
      else if (r.name == "ssAI_IsTrgWithinAngle") s = "cone " + num(2);
      else if (r.name == "ssAI_IsDownPlaying") s = "down?";
      else if (r.name == "ssAI_IsBendPlaying") s = "bend?";
      else if (r.name == "tiAvoidObject") s = "avoid";
      else if (r.name == "ssAI_CompCharaDir") s = "turn " + num(3);
      else if (r.name == "tiCalcHPRate") s = "rate";
      else if (r.name == "TrgCharacterDraw") s = "draw " + num(0);
      else if (r.name == "gaSetRotMatrixY") s = "rot " + num(1);
      else if (r.name == "tiGetDegFromVec") s = "deg";
      else if (r.name == "SSPlaySE") s = "se " + std::string(r.a[0] == boss_se::kMergaton ? "" : "? ") + num(1) + " " + num(2);
    }
    return out;
  }

  // Warp points at the given positions (x only), listed at I +316.
  void warp_points(const std::vector<float>& xs) {
    mem_write32(kBattle + kWarpCount, static_cast<uint32_t>(xs.size()));
    mem_write32(kBattle + kWarpListField, kWarpList);
    for (uint32_t k = 0; k < xs.size(); ++k) {
      mem_write32(kWarpList + 4 * k, kWarpPoints + 16 * k);
      test::put_vec(kWarpPoints + 16 * k, xs[k], 0.0f, 0.0f, 2.0f);
    }
  }
  // The frame of the vanish that moves her: step 3 with the player at the origin.
  void vanish() {
    test::put_vec(player + character::kPos, 0.0f, 0.0f, 0.0f, 1.0f);
    frame(57, 3);
  }
  std::vector<float> position() const { return test::read_vec(boss + character::kPos); }
  int32_t word(uint32_t field) const { return battle_word(field); }
  void put(uint32_t field, int32_t v) { mem_write32(kBattle + field, static_cast<uint32_t>(v)); }

  std::deque<int32_t> draws;
  std::map<uint32_t, bool> cone{{kCone0, true}, {kCone1, true}, {kCone3, true}};
  bool down = false, bend = false;
  uint32_t avoided = 0x101;
  float rate = 1.0f, degrees = 0.0f;
};

// ---- The change brains ----------------------------------------------------------------------

TEST_F(MergatonWTest, ApproachChangeHandsHerToTheVanishEveryTime) {
  struct Case {
    int32_t player_hp;
    float z;
    int16_t motion;
  };
  for (const Case& k : {Case{0, 5000.0f, 40}, Case{100, 10.0f, 57}, Case{-5, 0.0f, 0}}) {
    mem_write32(player + character::kHp, static_cast<uint32_t>(k.player_hp));
    test::put_vec(player + character::kPos, 0.0f, 0.0f, k.z, 1.0f);
    put(boss_info::kPendingDamage, 77);
    run(tiBrain_ChgApproach_BOSS_MERGATON_W, 1, 9, 0, k.motion);
    EXPECT_EQ(calls(), (Said{"motion 56"})) << k.z;
    EXPECT_EQ(word(boss_info::kPendingDamage), 0);
    EXPECT_EQ(mark(), 2);
    EXPECT_EQ(mode(), 3);
    EXPECT_EQ(step(), 9);  // the step within the mode is not hers to change
  }
}

TEST_F(MergatonWTest, AttackChangeLeavesEverythingAsItIs) {
  put(boss_info::kPendingDamage, 77);
  mem_write8(kBrain + brain::kMode, 3);  // what run() writes below, before the picture is taken
  mem_write8(kBrain + brain::kSubState, 4);
  mem_write8(kBrain + brain::kAttackIndex, 1);
  std::vector<uint8_t> before(640 + 352), after(before.size());
  guest_read_bytes(kBrain, before.data(), 640);
  guest_read_bytes(kBattle, before.data() + 640, 352);
  run(tiBrain_ChgAttack_BOSS_MERGATON_W, 3, 4, 1, 0);
  guest_read_bytes(kBrain, after.data(), 640);
  guest_read_bytes(kBattle, after.data() + 640, 352);
  EXPECT_TRUE(doubles.calls().empty());
  EXPECT_EQ(before, after);
}

// ---- The free frame: reach, strikes, turning and the stay limit ------------------------------

TEST_F(MergatonWTest, ReachIsWithin150AndInsideTheFirstCone) {
  struct Case {
    float z;
    bool in_cone0;
    Said expected;
  };
  const Case cases[] = {
      {150.0f, true, {"cone 1000", "down?", "rand 16", "cone 1000", "motion 40", "follow 40 56"}},
      {150.1f, true, {"avoid", "turn 1"}},
      {20.0f, false, {"cone 1000", "avoid", "turn 1"}},
  };
  for (const Case& k : cases) {
    test::put_vec(player + character::kPos, 0.0f, 0.0f, k.z, 1.0f);
    cone[kCone0] = k.in_cone0;
    draws = {0};
    frame(0, 0);
    EXPECT_EQ(calls(), k.expected) << k.z;
  }
}

TEST_F(MergatonWTest, TheWayToThePlayerIsUnitLengthAndADetourIsWhatSheTurnsTo) {
  test::put_vec(player + character::kPos, 0.0f, 300.0f, 400.0f, 0.25f);
  avoided = 0x7700;  // only the low byte is the turning flag
  frame(0, 0);
  ASSERT_EQ(calls(), (Said{"avoid", "turn 0"}));
  const test::RecordedCall avoid = doubles.calls_of("tiAvoidObject").at(0);
  const test::RecordedCall turn = doubles.calls_of("ssAI_CompCharaDir").at(0);
  EXPECT_EQ(avoid.a[1], boss);
  EXPECT_EQ(avoid.a[2], kBattle + boss_info::kAvoidWork);
  EXPECT_EQ(turn.a[0], boss);
  EXPECT_EQ(turn.a[1], avoid.a[0]);
  EXPECT_EQ(turn.a[2], 500u);
  // The turn sees the detour tiAvoidObject left in u.
  EXPECT_EQ(turn.extra, (std::vector<uint64_t>{0, 0, float_bits(-1.0f), 0}));
  // Close by, the cone test gets u itself: the offset over its length, w from the player.
  test::put_vec(player + character::kPos, 0.0f, 60.0f, 80.0f, 0.25f);
  cone[kCone0] = false;
  frame(0, 0);
  EXPECT_EQ(doubles.calls_of("ssAI_IsTrgWithinAngle").at(0).extra,
            (std::vector<uint64_t>{0, float_bits(0.6f), float_bits(0.8f), float_bits(0.25f)}));
}

TEST_F(MergatonWTest, TheDrawPicksTheStrikeAndItsOwnConeMustHoldTheDraw) {
  put(kStay, 301);  // the stay limit runs out as well: its test follows whatever the strike did
  struct Case {
    int32_t draw;
    bool in_cone1;
    Said expected;
  };
  const Case cases[] = {
      {7, false, {"cone 1000", "down?", "rand 16", "cone 1000", "motion 40", "follow 40 56", "motion 56"}},
      {8, true, {"cone 1000", "down?", "rand 16", "cone 1100", "motion 43", "follow 43 56", "motion 56"}},
      {15, false, {"cone 1000", "down?", "rand 16", "cone 1100", "motion 56"}},  // no strike, no turn
  };
  for (const Case& k : cases) {
    cone[kCone1] = k.in_cone1;
    draws = {k.draw};
    put(boss_info::kFlags, static_cast<int32_t>(kBit11 | kBit17));
    mem_write32(entry(0), 999);
    mem_write32(entry(1), 999);
    frame(0, 0);
    EXPECT_EQ(calls(), k.expected) << k.draw;
    EXPECT_EQ(mark(), 1) << k.draw;
    const bool struck = k.expected.size() == 7;
    const uint32_t e = k.draw >= 8 ? 1 : 0;
    EXPECT_EQ(flags(), struck ? kBit17 : kBit11 | kBit17) << k.draw;
    if (struck) {
      EXPECT_EQ(mem_read32(entry(e)), 0u) << k.draw;
      EXPECT_EQ(word(boss_info::kPendingDamage), static_cast<int32_t>(0x8000 + e)) << k.draw;
    }
  }
}

TEST_F(MergatonWTest, APlayerWhoIsDownGetsOnlyTheThirdStrikeAndNoDraw) {
  down = true;
  frame(0, 0);
  EXPECT_EQ(calls(), (Said{"cone 1000", "down?", "cone 1300", "motion 46", "follow 46 56"}));
  EXPECT_EQ(word(boss_info::kPendingDamage), 0x8003);
  EXPECT_EQ(mark(), 1);
  cone[kCone3] = false;
  frame(0, 0);
  EXPECT_EQ(calls(), (Said{"cone 1000", "down?", "cone 1300"}));
  EXPECT_EQ(mark(), 0);
}

TEST_F(MergatonWTest, TheStayLimitMustBeStrictlyBelowTheStayTime) {
  test::put_vec(player + character::kPos, 0.0f, 0.0f, 900.0f, 1.0f);
  put(kStay, 300);
  frame(0, 0);
  EXPECT_EQ(calls(), (Said{"avoid", "turn 1"}));
  EXPECT_EQ(mark(), 0);
  put(kStay, 301);
  frame(0, 0);
  EXPECT_EQ(calls(), (Said{"avoid", "turn 1", "motion 56"}));
  EXPECT_EQ(mark(), 1);
  // An index whose limit lies outside guest memory starts no vanish.
  test::LogCapture log;
  put(kLimitIndex, 0x14000000);  // the limit would lie at 0x50400048
  frame(0, 0);
  EXPECT_EQ(calls(), (Said{"avoid", "turn 1"}));
  EXPECT_LE(log.count("outside the game's memory; she starts no vanish"), 1);
}

// ---- The busy motions ---------------------------------------------------------------------------

TEST_F(MergatonWTest, AStrikeTurnsBelowItsLimitAndGoesOnIntoItsContinuationOnItsFirstHit) {
  for (const auto& [s, e] : std::vector<std::pair<int16_t, uint32_t>>{{40, 0}, {43, 1}, {46, 3}}) {
    mem_write32(entry(e), 16);  // 32 after this frame: below the limit 48
    put(boss_info::kFlags, 0);
    mem_write32(boss + character::kAttackLanded, 0);
    frame(s, 1);
    EXPECT_EQ(calls(), (Said{"turn 1"})) << s;
    mem_write32(boss + character::kAttackLanded, 1);
    frame(s, 1);  // 48: the turning ends
    EXPECT_EQ(calls(), (Said{"follow " + std::to_string(s) + " " + std::to_string(s + 1)})) << s;
    EXPECT_EQ(flags(), kBit11) << s;
    frame(s, 1);
    EXPECT_TRUE(calls().empty()) << s;
    EXPECT_EQ(mem_read32(entry(e)), 64u) << s;
  }
}

TEST_F(MergatonWTest, AContinuationSoundsOnceAtStepOneAndChainsIntoTheLeadIn) {
  for (int16_t m : {41, 44, 47}) {
    mem_write32(kBrain + brain::kWork632, 0);
    frame(m, 1);
    EXPECT_EQ(calls(), (Said{"se 15 992", "follow " + std::to_string(m) + " 56", "follow 56 56"})) << m;
    EXPECT_EQ(mark(), 2);
    EXPECT_EQ(mem_read32(kBrain + brain::kWork632), se_handle);
    for (int8_t other : {0, 2, 3}) {
      frame(m, other);
      EXPECT_TRUE(calls().empty()) << m << " " << int(other);
      EXPECT_EQ(mark(), other);
    }
  }
}

TEST_F(MergatonWTest, TheLeadInGoesOnIntoTheVanishAtStepOneOrTwo) {
  for (int8_t s : {1, 2}) {
    frame(56, s);
    EXPECT_EQ(calls(), (Said{"follow 56 57"}));
    EXPECT_EQ(mark(), 3);
  }
  for (int8_t s : {0, 3}) {
    frame(56, s);
    EXPECT_TRUE(calls().empty());
    EXPECT_EQ(mark(), s);
  }
}

TEST_F(MergatonWTest, TheSpecialAttackEndsOnVariable82OrBit16) {
  struct Case {
    int32_t var82;
    uint32_t flags_before, flags_after;
    Said expected;
  };
  const Case cases[] = {
      {999, kBit17, kBit17, {"var 82", "motion 64", "follow 64 7"}},
      {999, kBit16 | kBit17, kBit17, {"var 82", "motion 64", "follow 64 7"}},
      {0, kBit16 | kBit17, kBit17, {"var 82", "motion 64", "follow 64 7"}},
      {0, kBit17, kBit17, {"var 82"}},
  };
  for (const Case& k : cases) {
    var82 = k.var82;
    put(boss_info::kFlags, static_cast<int32_t>(k.flags_before));
    frame(63, 0);
    EXPECT_EQ(calls(), k.expected) << k.var82;
    EXPECT_EQ(flags(), k.flags_after) << k.var82;
  }
  // Motion 64 ends it: bit 17 off and a stay time that any stay limit below it has passed.
  put(boss_info::kFlags, static_cast<int32_t>(kBit16 | kBit17));
  frame(64, 0);
  EXPECT_TRUE(calls().empty());
  EXPECT_EQ(flags(), kBit16);
  EXPECT_EQ(word(kStay), 99999999);
}

TEST_F(MergatonWTest, BusyMotionsWithoutAHandlerDoNothing) {
  put(kStay, 5000);
  for (int16_t m : {19, 20, 42, 45, 48, 58}) {
    frame(m, 1);
    EXPECT_TRUE(calls().empty()) << m;
    EXPECT_EQ(mark(), 1) << m;
  }
}

// ---- The vanish -------------------------------------------------------------------------------

TEST_F(MergatonWTest, BelowBattleValue6SheTakesTheNextWarpPointWithoutADraw) {
  warp_points({100.0f, 200.0f, 400.0f, 800.0f});
  put(kValue, 5);
  put(kLastWarp, 3);
  draws = {9, 4};  // the voice draw (none), the hidden time's draw
  vanish();
  EXPECT_EQ(calls(), (Said{"rate", "rand 10", "follow 57 7", "rand 8", "draw 0", "deg"}));
  EXPECT_EQ(word(kLastWarp), 0);
  EXPECT_EQ(position(), (std::vector<float>{100.0f, 0.0f, 0.0f, 2.0f}));
  EXPECT_EQ(word(kHidden), 0);
  EXPECT_EQ(mark(), 0);
  // Out-of-range indexes are brought into range first.
  for (const auto& [last, next] : std::vector<std::pair<int32_t, int32_t>>{{7, 0}, {-3, 2}, {0x7FFFFFFF, 0}}) {
    put(kLastWarp, last);
    vanish();
    EXPECT_EQ(word(kLastWarp), next) << last;
  }
}

TEST_F(MergatonWTest, TheNearestWarpPointWinsByLowerIndexAndIsNeverTheLastOneUsed) {
  warp_points({40.0f, 10.0f, -10.0f, 70.0f});  // distances from the player 40, 10, 10, 70
  put(kValue, 6);
  for (const auto& [last, chosen] : std::vector<std::pair<int32_t, int32_t>>{{3, 1}, {1, 2}}) {
    put(kLastWarp, last);
    draws = {0, 3};  // the side, then r2 3: rule Q
    vanish();
    EXPECT_EQ(word(kLastWarp), chosen) << last;
    EXPECT_EQ(position()[0], chosen == 1 ? 10.0f : -10.0f) << last;
  }
}

TEST_F(MergatonWTest, OneWarpPointIsEveryRulesAnswer) {
  warp_points({50.0f});
  for (const auto& [value, r2] : std::vector<std::pair<int32_t, int32_t>>{{0, 0}, {6, 7}, {6, 3}}) {
    put(kValue, value);
    put(kLastWarp, 0);
    draws = value < 6 ? std::deque<int32_t>{} : std::deque<int32_t>{0, r2};
    vanish();
    EXPECT_EQ(word(kLastWarp), 0) << value << " " << r2;
    EXPECT_EQ(position()[0], 50.0f);
  }
}

TEST_F(MergatonWTest, BesideThePlayerSheLands120AlongTheDrawnSideOfHerFacing) {
  warp_points({500.0f, 600.0f});
  put(kValue, 6);
  facing[0] = 1.0f;
  facing[2] = 0.0f;
  for (const auto& [r, angle] : std::vector<std::pair<int32_t, int32_t>>{{2, 10920}, {3, 54600}, {9, 32760}}) {
    draws = {r, 1};
    vanish();
    const Said c = calls();
    ASSERT_GE(c.size(), 6u);
    EXPECT_EQ(Said(c.begin(), c.begin() + 6), (Said{"rand 10", "facing", "rot " + std::to_string(angle), "rand 10",
                                                   "bend?", "los"}))
        << r;
    EXPECT_EQ(position(), (std::vector<float>{120.0f, 30.0f, 0.0f, 1.0f})) << r;
    EXPECT_EQ(sight_line(), (std::vector<float>{0.0f, 30.0f, 0.0f, 1.0f, 200.0f, 30.0f, 0.0f, 1.0f})) << r;
    EXPECT_EQ(doubles.calls_of("CheckLOS").at(0).a[0], 12u);
  }
}

TEST_F(MergatonWTest, ABlockedOrCrouchedSideLandingFallsBackToTheWarpPoints) {
  warp_points({40.0f, 10.0f, 70.0f});
  put(kValue, 6);
  struct Case {
    int32_t r2;
    bool blocked, bending;
    int32_t point;  // from last point 0: Q takes 1, N takes 1 as well unless last is 1
    int32_t last;
  };
  for (const Case& k : {Case{1, true, false, 1, 0}, Case{0, false, true, 1, 0}, Case{5, false, false, 2, 1},
                        Case{4, false, false, 2, 1}}) {
    // With the last point 1 the nearest (1) is skipped for 2 by rule Q; rule N takes 2 as well.
    blocked = k.blocked ? std::vector<int>{1} : std::vector<int>{};
    bend = k.bending;
    put(kLastWarp, k.last);
    draws = {0, k.r2};
    vanish();
    EXPECT_EQ(word(kLastWarp), k.point) << k.r2;
    EXPECT_EQ(doubles.calls_of("CheckLOS").size(), k.r2 <= 1 && !k.bending ? 1u : 0u) << k.r2;
  }
  // Rule N and rule Q apart: last 2, nearest 1.
  for (const auto& [r2, point] : std::vector<std::pair<int32_t, int32_t>>{{5, 0}, {4, 1}}) {
    blocked.clear();
    bend = false;
    put(kLastWarp, 2);
    draws = {0, r2};
    vanish();
    EXPECT_EQ(word(kLastWarp), point) << r2;
  }
}

TEST_F(MergatonWTest, EveryKthVanishFarFromThePlayerStartsHerSpecialAttack) {
  rate = 0.5f;  // k = 4
  put(kValue, 0);
  const Said plain{"rate", "rand 10", "follow 57 7", "rand 8", "draw 0", "deg"};
  const Said special{"rate", "se 17 992", "var 82 = 0", "follow 57 58", "rand 8", "draw 0", "deg"};
  // Off the count, far away, the long-stay test is asked (and fails: the stay time is 0).
  const Said off_count{"rate", "bend?", "rand 10", "follow 57 7", "rand 8", "draw 0", "deg"};
  struct Case {
    float x;
    int32_t vanishes_before, vanishes_after;
    const Said* expected;
  };
  for (const Case& k : {Case{250.0f, 3, 3, &plain}, Case{300.0f, 3, 3, &plain}, Case{300.1f, 3, 0, &special},
                        Case{300.1f, 2, 3, &off_count}}) {
    warp_points({k.x});
    put(kLastWarp, 0);
    put(kVanishes, k.vanishes_before);
    put(kSpecialCount, 5);
    put(boss_info::kFlags, 0);
    var82 = -1;
    draws = {9};
    vanish();
    EXPECT_EQ(word(kVanishes), k.vanishes_after) << k.x << " " << k.vanishes_before;
    EXPECT_EQ(calls(), *k.expected) << k.x << " " << k.vanishes_before;
    const bool started = k.expected == &special;
    EXPECT_EQ(flags(), started ? kBit17 : 0u);
    EXPECT_EQ(var82, started ? 0 : -1);
    EXPECT_EQ(word(kSpecialCount), started ? 0 : 5);
  }
}

TEST_F(MergatonWTest, ALongStayWithThePlayerStillStartsTheSpecialAttackBetweenCounts) {
  rate = 0.25f;  // k = 4; 5 vanishes are no multiple of it
  warp_points({1000.0f});
  struct Case {
    float drift;
    int32_t stay;
    bool bending, special;
  };
  for (const Case& k : {Case{59.9f, 901, false, true}, Case{59.9f, 900, false, false}, Case{60.0f, 901, false, false},
                        Case{59.9f, 901, true, false}}) {
    put(kVanishes, 4);
    put(kStay, k.stay);
    bend = k.bending;
    put(kLastWarp, 0);
    test::put_vec(kBattle + kPlayerAt, 0.0f, 0.0f, k.drift, 1.0f);
    vanish();
    EXPECT_EQ(word(kVanishes), k.special ? 0 : 5) << k.drift << " " << k.stay << " " << k.bending;
    EXPECT_EQ(doubles.calls_of("ssAI_IsBendPlaying").size(), 1u);
  }
  // With a living player but 6 vanishes and a full hit-point rate (k = 6) it starts on the count.
  rate = 0.51f;
  put(kVanishes, 5);
  put(kStay, 0);
  vanish();
  EXPECT_EQ(word(kVanishes), 0);
  EXPECT_TRUE(doubles.calls_of("ssAI_IsBendPlaying").empty());
}

TEST_F(MergatonWTest, TheVanishVoiceIsDrawnOnlyWhileThePlayerLives) {
  warp_points({100.0f});  // near the player: no special attack
  test::LogCapture log;
  struct Case {
    int32_t draw;
    Said voice;
    uint32_t handle;
  };
  for (const Case& k : {Case{2, {"se 18 992"}, se_handle}, Case{3, {}, 0x11}, Case{5, {}, 0x11}, Case{6, {}, 0x11}}) {
    mem_write32(kBrain + brain::kWork632, 0x11);
    put(kVanishes, 0);
    draws = {k.draw, 0};
    vanish();
    Said expected{"rate", "rand 10"};
    expected.insert(expected.end(), k.voice.begin(), k.voice.end());
    expected.insert(expected.end(), {"follow 57 7", "rand 8", "draw 0", "deg"});
    EXPECT_EQ(calls(), expected) << k.draw;
    EXPECT_EQ(mem_read32(kBrain + brain::kWork632), k.handle) << k.draw;
  }
  // The second voice bank's name is not placed: that voice is skipped, and that is said once.
  EXPECT_LE(log.count("second voice bank is not placed"), 1);
  // A player at 0 hit points: no special attack (4 of k = 4 far away), no voice, the follow-up
  // all the same, and she hides.
  mem_write32(player + character::kHp, 0);
  warp_points({1000.0f});
  put(kVanishes, 3);
  rate = 0.5f;
  vanish();
  EXPECT_EQ(calls(), (Said{"rate", "follow 57 7", "rand 8", "draw 0", "deg"}));
  EXPECT_EQ(word(kVanishes), 4);
}

TEST_F(MergatonWTest, HidingNotesThePlayerAndTheDrawnLength) {
  warp_points({1000.0f});
  test::LogCapture log;
  put(kHidden, 500);
  put(kHideLength, 77);
  draws = {9, 5};
  test::put_vec(player + character::kPos, 3.0f, 4.0f, 5.0f, 1.0f);
  frame(57, 3);
  EXPECT_EQ(doubles.calls_of("tnRand").at(1).a[0], 8u);
  EXPECT_EQ(word(kHidden), 0);
  // The game's table of hidden times is not placed: every draw gives its shortest, 0 ticks.
  EXPECT_EQ(word(kHideLength), 0);
  EXPECT_LE(log.count("table of her hidden times is not placed"), 1);
  EXPECT_EQ(test::read_vec(kBattle + kPlayerAt), (std::vector<float>{3.0f, 4.0f, 5.0f, 1.0f}));
  EXPECT_EQ(doubles.calls_of("TrgCharacterDraw").at(0).a[1], kSlot);
  EXPECT_EQ(mark(), 0);
}

TEST_F(MergatonWTest, SheShowsAgainOnceTheHiddenTimePassesItsLength) {
  mem_write32(boss + character::kCharFlags, character::kInPlay);  // hidden
  put(kHideLength, 150);
  struct Case {
    int32_t hidden, player_hp;
    uint32_t flag_word;
    Said expected;
  };
  const Case cases[] = {
      {160, 100, 0, {"draw 1", "rand 7", "deg"}},
      {150, 100, 0, {"deg"}},                              // not past the length yet
      {160, 100, character::kDrawn, {"deg"}},              // already drawn
      {160, 0, 0, {}},                                     // the player at 0: no show, no facing
  };
  for (const Case& k : cases) {
    mem_write32(boss + character::kCharFlags, k.flag_word);
    mem_write32(player + character::kHp, static_cast<uint32_t>(k.player_hp));
    put(kHidden, k.hidden);
    put(kStay, 40);
    put(kLimitIndex, 2);
    draws = {4};
    frame(57, 0);
    EXPECT_EQ(calls(), k.expected) << k.hidden << " " << k.player_hp;
    const bool shown = k.expected.size() == 3;
    EXPECT_EQ(word(kStay), shown ? 0 : 40);
    EXPECT_EQ(word(kLimitIndex), shown ? 4 : 2);
  }
}

TEST_F(MergatonWTest, SheFacesTheHeadingOfTheFramesWayInWholeDegrees) {
  for (const auto& [deg, angle] : std::vector<std::pair<float, int32_t>>{{180.0f, 16380}, {90.9f, 0}, {-0.5f, -16380}}) {
    degrees = deg;
    frame(57, 0);
    EXPECT_EQ(static_cast<int32_t>(mem_read32(boss + character::kFacing)), angle) << deg;
    const test::RecordedCall call = doubles.calls_of("tiGetDegFromVec").at(0);
    EXPECT_EQ(call.a[1], 2u);
    // u of the frame's start: the player 90 ahead on z.
    EXPECT_EQ(call.extra, (std::vector<uint64_t>{0, 0, float_bits(1.0f), float_bits(1.0f)}));
  }
  // The way is taken before the move: after a warp it still points at the player from where she was.
  warp_points({-500.0f});
  test::put_vec(boss + character::kPos, 0.0f, 0.0f, -10.0f, 1.0f);
  frame(57, 3);
  EXPECT_EQ(doubles.calls_of("tiGetDegFromVec").at(0).extra,
            (std::vector<uint64_t>{0, 0, float_bits(1.0f), float_bits(1.0f)}));
}

TEST_F(MergatonWTest, WithoutUsableWarpPointsSheVanishesWhereSheStands) {
  test::LogCapture log;
  test::put_vec(boss + character::kPos, 7.0f, 0.0f, 9.0f, 1.0f);
  for (int32_t count : {0, -2}) {
    put(kWarpCount, count);
    put(kWarpListField, static_cast<int32_t>(kWarpList));
    put(kLastWarp, 1);
    vanish();
    EXPECT_EQ(position(), (std::vector<float>{7.0f, 0.0f, 9.0f, 1.0f})) << count;
    EXPECT_EQ(word(kLastWarp), 1);
    EXPECT_EQ(mark(), 0);  // the rest of the vanish goes on: she hides
    EXPECT_EQ(doubles.calls_of("TrgCharacterDraw").size(), 1u);
  }
  EXPECT_LE(log.count("she vanishes where she stands"), 1);
  // A list outside guest memory, or a point outside it: no move either.
  warp_points({100.0f, 200.0f});
  put(kWarpListField, 0x40000000);
  vanish();
  EXPECT_EQ(position()[0], 7.0f);
  warp_points({100.0f, 200.0f});
  mem_write32(kWarpList + 4, 0x7FFFFFF0);
  put(kLastWarp, 0);
  vanish();
  EXPECT_EQ(position()[0], 7.0f);
  // Rule Q passes over a point outside guest memory.
  put(kValue, 6);
  put(kLastWarp, 1);
  draws = {0, 3};
  vanish();
  EXPECT_EQ(position()[0], 100.0f);
  EXPECT_EQ(word(kLastWarp), 0);
}

TEST_F(MergatonWTest, NoBattleRecordOrPlayerMeansTheBrainsWait) {
  pBossInfo = 0;
  for (GuestFn fn : {tiBrain_Attack_BOSS_MERGATON_W, tiBrain_ChgApproach_BOSS_MERGATON_W}) {
    run(fn, 1, 0, 3, 57);
    EXPECT_TRUE(doubles.calls().empty());
    EXPECT_EQ(mode(), 1);
  }
  pBossInfo = kBattle;
  Player_BankID = 99;
  frame(0, 0);
  EXPECT_TRUE(doubles.calls().empty());
}

// ---- A list of millions of warp points -------------------------------------------------------

// A battle record whose count names 2 million point pointers, each naming one of 655,360 points
// 50 away scattered over 10 MiB (every point read out of the cache), but the last, 10 away.
class MergatonWLongWarpList : public MergatonWTest {
 protected:
  static constexpr GuestAddr kLongList = 0x00600000, kNear = 0x00590010, kFar = 0x00E00000;
  static constexpr uint32_t kPoints = 2'000'000, kFarSlots = 655360;
  void SetUp() override {
    MergatonWTest::SetUp();
    for (uint32_t k = 0; k < kFarSlots; ++k) test::put_vec(kFar + 16 * k, 50.0f, 0.0f, 0.0f, 2.0f);
    test::put_vec(kNear, 10.0f, 0.0f, 0.0f, 2.0f);
    for (uint32_t k = 0; k < kPoints; ++k)
      mem_write32(kLongList + 4 * k, k + 1 == kPoints ? kNear : kFar + 16 * ((k * 40503u) % kFarSlots));
    mem_write32(kBattle + kWarpCount, kPoints);
    mem_write32(kBattle + kWarpListField, kLongList);
    put(kValue, 6);
    put(kLastWarp, -1);
  }
  void nearest_vanish() {
    draws = {0, 3};  // the side, then r2 3: rule Q
    vanish();
  }
};

// Each point the nearest-point search looks at takes from the share: a share that holds the
// list finds the nearest point at its end; one spent part way takes the nearest of the points it
// looked at.
TEST_F(MergatonWLongWarpList, TheNearestPointSearchTakesFromTheShare) {
  struct Case {
    uint64_t share;
    int32_t chosen;
    float x;
  } cases[] = {{kWorkShareUnits, static_cast<int32_t>(kPoints - 1), 10.0f}, {1'000'000, 0, 50.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.share);
    put(kLastWarp, -1);
    work_share_open(c.share);
    nearest_vanish();
    EXPECT_EQ(work_share_spent(), c.share != kWorkShareUnits);
    EXPECT_EQ(word(kLastWarp), c.chosen);
    EXPECT_EQ(position()[0], c.x);
  }
  work_share_open();
}

// Nine AI slots' vanishes over the list in one frame end within the share (each finds the
// nearest point once the share holds it), and the judges of the
// measuring build find no work the takes do not pay for.
class HostileSweepMergatonW : public MergatonWLongWarpList {};

TEST_F(HostileSweepMergatonW, NineVanishesOverMillionsOfWarpPointsEndWithinTheShare) {
  GM3_SKIP_UNLESS_MEASURING_BUILD();
  work_share_open();
  test::FrameJudged judged;
  for (int slot = 0; slot < 9; ++slot) {
    put(kLastWarp, -1);
    nearest_vanish();
  }
  EXPECT_EQ(judged.finding(), "");
  std::printf("[ frame    ] nine vanishes over 2 million scattered warp points: %.3f s of the thread's time\n", judged.seconds());
  work_share_open();
}

}  // namespace
}  // namespace gm3::game
