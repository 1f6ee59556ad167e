// MERGATON_M's change, Trace and Attack brains.
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "game/ai_framework/brain_info.h"
#include "game/animation/animation.h"
#include "game/boss_brains/boss_change_fixture.h"
#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "runtime/core/memory.h"
#include "tests/support/guest_vectors.h"

namespace gm3::game {
namespace {

using namespace test_boss;
using test::put_vec;
constexpr uint32_t kBase = 3;  // his base motion B +576
constexpr GuestAddr kPairBank = 0x01934138;

// Flag bits of BossInfo +12 by number.
constexpr uint32_t bit(int n) { return 1u << n; }

// Fixture for MERGATON_M's brains. The random draws, hit-point rate, avoidance answer,
// knocked-down state and cone answer come from the members at the end of the class, so a test
// scripts a whole decision before it calls run(), and then checks the recorded calls and the guest
// records the brain wrote.
class MergatonM : public BossBattleTest {
 protected:
  void SetUp() override {
    BossBattleTest::SetUp();
    set_up_boss(5);
    // A frame is 16 ticks, so a strike's tick counter reads 16, 32, 48 after three runs. The
    // turn-limit test depends on these numbers.
    gNextTicksInterval = 16;
    mem_write16(kBrain + brain::kMotions, kBase);
    mem_write32(kBrain + brain::kTurnStep, 1000);
    // Draws are handed out in call order, whatever range is asked for, and an empty queue gives 0.
    // The attack brain's choose() makes one tnRand(16) call whose result it ignores, so a test
    // that scripts a later draw has to queue a filler value first.
    doubles.stub("tnRand", [this](Ctx* c, test::RecordedCall&) {
      uint32_t v = 0;
      if (!draws.empty()) {
        v = draws.front();
        draws.pop_front();
      }
      c->set_v0(v);
    });
    doubles.stub("tiCalcHPRate", [this](Ctx* c, test::RecordedCall&) { c->set_f(0, rate); });
    // The direction is passed by address and lies in the brain's temporary guest frame, so its
    // four words are copied during the call. The recorded pointer alone would not show later what
    // the vector held.
    doubles.stub("ssAI_CompCharaDir", [](Ctx* c, test::RecordedCall& r) {
      for (uint32_t k = 0; k < 16; k += 4) r.extra.push_back(mem_read32(c->a1() + k));
    });
    // The vector is rewritten in place, which lets a test tell whether the following turn uses the
    // steered direction or the one computed before it.
    doubles.stub("tiAvoidObject", [this](Ctx* c, test::RecordedCall&) {
      put_vec(c->a0(), 1, 0, 0, 0);  // steered to +x
      c->set_v0(avoid_result);
    });
    doubles.stub("ssAI_IsDownPlaying", [this](Ctx* c, test::RecordedCall&) { c->set_v0(down ? 1 : 0); });
    doubles.stub("ssAI_IsTrgWithinAngle", [this](Ctx* c, test::RecordedCall&) { c->set_v0(in_cone ? 1 : 0); });
  }
  // The player at (x, y, z) from the boss at the origin.
  void at(float x, float y, float z) {
    put_vec(boss + character::kPos, 0, 0, 0, 1);
    put_vec(player + character::kPos, x, y, z, 1);
  }
  // The calls that matter, in order: the fixture's short forms, with the arguments of his
  // brains' own callees; the facing and hit-point questions left out.
  std::vector<std::string> log() const {
    std::vector<std::string> out;
    // One short form is expected per recorded call, so that plain[k] belongs to all[k]. Calls are
    // skipped only after indexing by k, which keeps the two lists in step.
    const std::vector<std::string> plain = said();
    const auto& all = doubles.calls();
    for (size_t k = 0; k < all.size(); ++k) {
      const test::RecordedCall& r = all[k];
      const std::string& n = r.name;
      if (n == "tiGetCharaDirection" || n == "gaInnerProductXYZ" || n == "tiCalcHPRate") continue;
      if (n == "SSPlaySE") out.push_back(plain[k] + " " + std::to_string(r.a[2]));
      else if (n == "tnRand") out.push_back("rand " + std::to_string(r.a[0]));
      else if (n == "ssAI_CompCharaDir") out.push_back("turn " + std::to_string(r.a[2]) + " " + std::to_string(r.a[3]));
      else if (n == "ssAI_IsTrgWithinAngle") out.push_back("cone " + std::to_string(r.a[2]));
      else if (n == "tiAvoidObject") out.push_back("avoid");
      else if (n == "ssAI_IsDownPlaying") out.push_back("down?");
      else out.push_back(plain[k]);
    }
    return out;
  }
  // The mark is read as a signed byte, because -1 is the value for finished work.
  int8_t phase() const { return mark(); }
  GuestAddr entry(uint32_t k) const { return brain_attack::entry(kBrain, k); }

  std::deque<uint32_t> draws;
  float rate = 1.0f;
  uint32_t avoid_result = 0;
  bool down = false, in_cone = true;
};

using Log = std::vector<std::string>;

// ---- Change brains -------------------------------------------------------------------

TEST_F(MergatonM, ApproachChangeByItsTestsInOrder) {
  // Modes are 1 Approach, 2 Trace and 3 Attack. Each case starts with mark 9, a value the brain
  // does not write, so a wanted phase of 9 means that no hand-over took place, while 0 means that
  // one did.
  struct Case {
    const char* what;
    int32_t hp;
    uint8_t step;
    int16_t motion;
    int32_t selector;
    float z;  // player distance along z
    bool blocked;
    uint8_t want_mode, want_step;
    int8_t want_phase;
    Log want;
  } cases[] = {
      {"hp 0, step 7", 0, 7, 1, 0, 50, false, 1, 7, 9, {}},
      {"step 3", 100, 3, 1, 0, 50, false, 1, 3, 9, {}},
      {"step 5", 100, 5, 1, 0, 50, false, 1, 5, 9, {}},
      {"motion 80", 100, 1, 80, 0, 50, false, 1, 1, 9, {}},
      {"motion 66", 100, 1, 66, 0, 50, false, 1, 1, 9, {}},
      {"step 7: the roar", 100, 7, 1, 1, 5000, true, 2, 7, 0, {}},
      {"step 6: the special", 100, 6, 1, 0, 5000, true, 2, 6, 0, {}},
      {"selector asks", 100, 1, 1, 1, 50, false, 2, 6, 0, {"select"}},
      {"step 4 at 200.0", 100, 4, 1, 0, 200.0f, false, 3, 4, 0, {"select", "los"}},
      {"step 4 at 200.1", 100, 4, 1, 0, 200.1f, false, 1, 4, 9, {"select"}},
      {"step 2 at 200.1", 100, 2, 1, 0, 200.1f, false, 1, 2, 9, {"select"}},
      {"step 1 at 399.9", 100, 1, 1, 0, 399.9f, false, 3, 1, 0, {"select", "los"}},
      {"step 1 at 400.0", 100, 1, 1, 0, 400.0f, false, 1, 1, 9, {"select", "los"}},
      {"out of sight", 100, 1, 1, 0, 50, true, 1, 1, 9, {"select", "los"}},
      {"on the same spot", 100, 1, 1, 0, 0, false, 3, 1, 0, {"select", "los"}},
  };
  // The wanted log also fixes how far the tests get. Steps 7 and 6 hand over before the selector
  // or the sight line is asked, even at 5000 and blocked. Both limits are strict: 200.0 is not
  // beyond the step limit and goes on to attack, while 400.0 is not below the attack range and
  // fails, though only after the sight check.
  for (const Case& k : cases) {
    mem_write32(player + character::kHp, static_cast<uint32_t>(k.hp));
    selector = k.selector;
    blocked = {k.blocked ? 1 : 0};
    at(0, 0, k.z);
    run(tiBrain_ChgApproach_BOSS_MERGATON_M, 1, k.step, 9, k.motion);
    EXPECT_EQ(log(), k.want) << k.what;
    EXPECT_EQ(mode(), k.want_mode) << k.what;
    EXPECT_EQ(step(), k.want_step) << k.what;
    EXPECT_EQ(phase(), k.want_phase) << k.what;
  }
}

TEST_F(MergatonM, ApproachChangeLooksAlongBothPositionsRaisedBy30) {
  put_vec(boss + character::kPos, 0, 0, 0, 1);
  put_vec(player + character::kPos, 0, 0, 50, 1);
  run(tiBrain_ChgApproach_BOSS_MERGATON_M, 1, 1, 9, 1);
  EXPECT_EQ(doubles.calls_of("CheckLOS").at(0).a[0], 12u);  // in his room
  // The line is two points of four floats, the boss first and then the player. Only y is raised,
  // from 0 to 30, and w stays 1.
  EXPECT_EQ(sight_line(), (std::vector<float>{0, 30, 0, 1, 0, 30, 50, 1}));
  EXPECT_EQ(mode(), 3u);
}

TEST_F(MergatonM, TraceAndAttackChangesGoBackToApproach) {
  // Bit 4 is set next to bit 19 to show that leaving Trace clears only the committed flag and
  // keeps the other bits.
  mem_write32(kBattle + boss_info::kFlags, bit(19) | bit(4));
  mem_write32(kBattle + 132, 7);
  // Trace: a phase of -1 waits for motions 62 to 65.
  run(tiBrain_ChgTrace_BOSS_MERGATON_M, 2, 6, -1, 63);
  EXPECT_EQ(mode(), 2u);
  // Motion 1 lies outside 62 to 65, but phase 0 says the work is not finished, so Trace is kept.
  // Both conditions must hold before the change.
  run(tiBrain_ChgTrace_BOSS_MERGATON_M, 2, 6, 0, 1);
  EXPECT_EQ(mode(), 2u);
  run(tiBrain_ChgTrace_BOSS_MERGATON_M, 2, 6, -1, 1);
  EXPECT_EQ(mode(), 1u);
  EXPECT_EQ(step(), 0u);
  EXPECT_EQ(flags(), bit(4));
  EXPECT_EQ(battle_word(132), 0);
  // Attack: motions 41 to 49 and a waiting strike keep it; bit 19 is not touched.
  mem_write32(kBattle + boss_info::kFlags, bit(19));
  mem_write32(kBattle + 132, 7);
  run(tiBrain_ChgAttack_BOSS_MERGATON_M, 3, 2, 0, 45);
  EXPECT_EQ(mode(), 3u);
  // Motion 1 is no attack motion, yet phase 1 means a strike was requested and has not begun.
  // Without this test the brain would leave Attack between the request and the motion's first
  // frame.
  run(tiBrain_ChgAttack_BOSS_MERGATON_M, 3, 2, 1, 1);
  EXPECT_EQ(mode(), 3u);
  run(tiBrain_ChgAttack_BOSS_MERGATON_M, 3, 2, 0, 1);
  EXPECT_EQ(mode(), 1u);
  EXPECT_EQ(step(), 0u);
  EXPECT_EQ(battle_word(132), 0);
  EXPECT_EQ(flags(), bit(19));
}

TEST_F(MergatonM, NoBattleRecordMeansTheBrainsWait) {
  // The brains find no battle record at this address and must return before they call or write
  // anything.
  pBossInfo = 0x7F000000;
  for (GuestFn fn : {tiBrain_ChgApproach_BOSS_MERGATON_M, tiBrain_ChgTrace_BOSS_MERGATON_M, tiBrain_ChgAttack_BOSS_MERGATON_M,
                     tiBrain_Trace_BOSS_MERGATON_M, tiBrain_Attack_BOSS_MERGATON_M}) {
    // Step 6 would take the approach change straight to mode 2 if a record were found, so an
    // unchanged mode 1 shows that it stopped early.
    run(fn, 1, 6, -1, 1);
    EXPECT_TRUE(doubles.calls().empty());
    EXPECT_EQ(mode(), 1u);
  }
  // A boss kind outside the selector table answers 0.
  pBossInfo = kBattle;
  mem_write32(kBattle + boss_info::kSpecialModeIndex, 6);
  run(tiBrain_ChgApproach_BOSS_MERGATON_M, 1, 1, 9, 1);
  // No selector call is logged, and the answer 0 lets the approach go on to its normal range and
  // sight tests, which end in Attack.
  EXPECT_EQ(log(), (Log{"los"}));
  EXPECT_EQ(mode(), 3u);
}

// ---- Trace brain ---------------------------------------------------------------------

TEST_F(MergatonM, TheRoarWhenHeFacesThePlayer) {
  // The draws pin the chance in sixteenths from both sides: none at rate 0.8, 4 at 0.75 and 0.51
  // (3 sets the bit, 4 does not), and 8 at 0.5 (7 sets it, 8 does not). Event 11 sets bit 4
  // whatever the draw, here even with 15.
  struct Case {
    float rate;
    uint32_t draw;
    bool event11, want_bit;
  } cases[] = {
      {0.8f, 0, false, false},  {0.75f, 3, false, true}, {0.75f, 4, false, false}, {0.51f, 3, false, true},
      {0.5f, 7, false, true},   {0.5f, 8, false, false}, {0.8f, 15, true, true},
  };
  for (const Case& k : cases) {
    rate = k.rate;
    dot = 0.98f;
    draws = {k.draw};
    // Cleared for each case, since a bit 4 left from the case before would hide a failed roll.
    mem_write32(kBattle + boss_info::kFlags, 0);
    event_set = k.event11 ? 11 : -1;
    run(tiBrain_Trace_BOSS_MERGATON_M, 2, 7, 0, kBase);
    EXPECT_EQ(log(), (Log{"rand 16", "event? 11", "motion 62", "follow 62 3"})) << k.rate << " " << k.draw;
    EXPECT_EQ(flags(), k.want_bit ? bit(4) : 0u) << k.rate << " " << k.draw;
    EXPECT_EQ(phase(), 0);
  }
}

TEST_F(MergatonM, TurningToThePlayerSteersAroundObstacles) {
  at(0, 0, 10);
  dot = 0.5f;
  // A nonzero answer other than 1 is used on purpose: the turn must receive plain 1 as its last
  // argument, not the raw 0x101.
  avoid_result = 0x101;
  run(tiBrain_Trace_BOSS_MERGATON_M, 2, 7, 0, 1);
  EXPECT_EQ(log(), (Log{"motion 3", "avoid", "turn 1000 1"}));
  const auto avoid = doubles.calls_of("tiAvoidObject").at(0);
  EXPECT_EQ(avoid.a[1], boss);
  EXPECT_EQ(avoid.a[2], kBattle + 240);
  const auto turn = doubles.calls_of("ssAI_CompCharaDir").at(0);
  // The same buffer goes to the avoidance and then to the turn, so the order of the two calls
  // matters: the turn has to read the vector after it was steered.
  EXPECT_EQ(turn.a[1], avoid.a[0]);
  EXPECT_EQ(turn.extra[0], float_bits(1.0f));  // the direction as the avoidance left it
  // The base motion already playing is not asked for again; a result of 0 lets the turn
  // ask for its turning motion.
  avoid_result = 0;
  run(tiBrain_Trace_BOSS_MERGATON_M, 2, 7, 0, kBase);
  EXPECT_EQ(log(), (Log{"avoid", "turn 1000 0"}));
  // While the roar plays he keeps turning without a turning motion, then the frame ends.
  run(tiBrain_Trace_BOSS_MERGATON_M, 2, 7, 0, 62);
  EXPECT_EQ(log(), (Log{"turn 1000 1"}));
  EXPECT_EQ(phase(), -1);
  const auto roar_turn = doubles.calls_of("ssAI_CompCharaDir").at(0);
  EXPECT_EQ(roar_turn.extra, (std::vector<uint64_t>{0, 0, float_bits(1.0f), 0}));  // unit direction, w 0
}

TEST_F(MergatonM, TheChargeBuildsUpIsHeldAndReleased) {
  // Starting the charge must clear bits 18 and 22 and set bit 19, while the unrelated bit 4
  // survives. A leftover bit 18 would count as the release signal later in the charge.
  mem_write32(kBattle + boss_info::kFlags, bit(18) | bit(22) | bit(4));
  run(tiBrain_Trace_BOSS_MERGATON_M, 2, 6, 0, 1);
  EXPECT_EQ(log(), (Log{"se 11 992", "motion 63"}));
  EXPECT_EQ(doubles.calls_of("SSPlaySE").at(0).a[0], kPairBank);
  EXPECT_EQ(mem_read32(kBrain + brain::kWork632), se_handle);
  EXPECT_EQ(flags(), bit(19) | bit(4));
  EXPECT_EQ(phase(), 1);

  // Battle word +212 is the charge's running count. It is held at 0 while motion 63 plays, so the
  // build-up does not count toward the length at +216.
  mem_write32(kBattle + 212, 55);
  run(tiBrain_Trace_BOSS_MERGATON_M, 2, 6, 1, 63);
  EXPECT_EQ(log(), Log{});
  EXPECT_EQ(battle_word(212), 0);
  run(tiBrain_Trace_BOSS_MERGATON_M, 2, 6, 1, 1);
  EXPECT_EQ(log(), (Log{"motion 63"}));

  mem_write32(kBattle + 216, 300);
  // One below the length of 300: the hold goes on and only the phase moves to 2. The run with 300
  // further down releases, so reaching the length is enough.
  mem_write32(kBattle + 212, 299);
  run(tiBrain_Trace_BOSS_MERGATON_M, 2, 6, 1, 64);  // motion 64: the hold
  EXPECT_EQ(log(), Log{});
  EXPECT_EQ(phase(), 2);

  // These are filled with nonzero values so that the zeros checked after the release can only come
  // from the release itself.
  for (uint32_t off : {24u, 112u, 116u, 136u}) mem_write32(kBattle + off, 9);
  mem_write8(kBattle + 141, 4);
  mem_write32(kBattle + 212, 300);
  run(tiBrain_Trace_BOSS_MERGATON_M, 2, 6, 2, 64);
  EXPECT_EQ(log(), (Log{"se 12 992", "motion 65", "follow 65 3"}));
  for (uint32_t off : {24u, 112u, 116u, 136u}) EXPECT_EQ(battle_word(off), 0) << off;
  EXPECT_EQ(mem_read8(kBattle + 141), 0u);
  EXPECT_EQ(phase(), 3);
  // The release signal releases below the length; motion 65 ends the phase before it is read.
  mem_write32(kBattle + 212, 0);
  // The count is 0 here, so only bit 18 can cause the release. The signal is used up by it, while
  // bit 19 stays until the Trace change clears it.
  mem_write32(kBattle + boss_info::kFlags, bit(18) | bit(19));
  run(tiBrain_Trace_BOSS_MERGATON_M, 2, 6, 2, 64);
  EXPECT_EQ(log(), (Log{"se 12 992", "motion 65", "follow 65 3"}));
  EXPECT_EQ(flags(), bit(19));
  run(tiBrain_Trace_BOSS_MERGATON_M, 2, 6, 2, 65);
  EXPECT_EQ(log(), Log{});
  EXPECT_EQ(phase(), -1);
}

// ---- Attack brain --------------------------------------------------------------------

TEST_F(MergatonM, AStrikeTurnsForItsLimitAndSwitchesOnceWhenItConnects) {
  // The limit of 40 is compared after the frame's 16 ticks are added: 16 and 32 still turn, 48
  // does not. The counter goes on past the limit.
  mem_write32(entry(0) + 4, 40);
  mem_write32(entry(0), 0);
  std::vector<bool> turned;
  for (int frame = 0; frame < 3; ++frame) {
    run(tiBrain_Attack_BOSS_MERGATON_M, 3, 2, 1, 41);
    turned.push_back(!doubles.calls_of("ssAI_CompCharaDir").empty());
    EXPECT_EQ(phase(), -1);
  }
  EXPECT_EQ(turned, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(mem_read32(entry(0)), 48u);

  // Strike 44 connects: continuation 45, then the base motion; step and phase reset once.
  mem_write32(entry(1) + 4, 0);
  mem_write32(boss + character::kAttackLanded, 1);
  run(tiBrain_Attack_BOSS_MERGATON_M, 3, 2, 1, 44);
  // No turn is logged because the limit of this entry is 0, and 16 ticks are already past it.
  EXPECT_EQ(log(), (Log{"follow 44 45", "follow 45 3"}));
  EXPECT_EQ(flags(), bit(11));
  EXPECT_EQ(step(), 0u);
  EXPECT_EQ(phase(), -1);
  mem_write8(kBrain + brain::kSubState, 2);
  // The hit is still reported, but bit 11 is set and the phase is -1, so the motion is not
  // switched again and step 2 is left alone.
  run(tiBrain_Attack_BOSS_MERGATON_M, 3, 2, -1, 44);
  EXPECT_EQ(log(), Log{});
  EXPECT_EQ(step(), 2u);

  // Strike 41 connects: the chain ends and the strike count resets.
  mem_write32(kBattle + boss_info::kFlags, 0);
  // One strike of three has been made, so the chain is not complete. It is the hit that ends it
  // here, not the count.
  mem_write32(kBattle + 128, 3);
  mem_write32(kBattle + 124, 1);
  mem_write8(kBattle + 141, 4);
  run(tiBrain_Attack_BOSS_MERGATON_M, 3, 2, 1, 41);
  EXPECT_EQ(log(), (Log{"follow 41 42", "follow 42 3"}));
  EXPECT_EQ(battle_word(128), 0);
  EXPECT_EQ(mem_read8(kBattle + 141), 0u);
  EXPECT_EQ(step(), 0u);
  EXPECT_EQ(phase(), -1);

  // The other motions of the set do nothing.
  run(tiBrain_Attack_BOSS_MERGATON_M, 3, 2, 1, 43);
  // Motion 43 is within 41 to 49, so choose() is not entered, but it has no entry in the strike
  // table and playing() falls through without a change.
  EXPECT_EQ(log(), Log{});
  EXPECT_EQ(phase(), 1);
}

TEST_F(MergatonM, Strike41EndsACompleteChain) {
  struct Case {
    int32_t made, length, want_length;
  } cases[] = {{1, 1, 0}, {1, 3, 3}, {3, 3, 0}};
  // The length is cleared once the strikes made reach it: 1 of 1 and 3 of 3 give 0, while 1 of 3
  // keeps 3. A length that stays nonzero is what makes choose() start strike 41 again from phase
  // 0.
  for (const Case& k : cases) {
    mem_write32(kBattle + 124, static_cast<uint32_t>(k.made));
    mem_write32(kBattle + 128, static_cast<uint32_t>(k.length));
    run(tiBrain_Attack_BOSS_MERGATON_M, 3, 2, 1, 41);
    EXPECT_EQ(battle_word(128), k.want_length) << k.made << "/" << k.length;
  }
}

TEST_F(MergatonM, APendingChainStrikesWhenHeFacesThePlayer) {
  // The top bit is set, so a signed read would store -32477 as pending damage instead of 33059.
  mem_write16(entry(0) + 20, 0x8123);
  mem_write32(entry(0), 99);
  mem_write32(kBattle + boss_info::kFlags, bit(11));
  mem_write32(kBattle + 128, 2);
  mem_write32(kBattle + 124, 1);
  mem_write8(kBattle + 141, 4);
  // Any negative product means the player is behind him. He gives up the strike by setting phase
  // -1, while exactly 0 below still counts as facing.
  dot = -0.1f;
  run(tiBrain_Attack_BOSS_MERGATON_M, 3, 2, 0, 1);
  EXPECT_EQ(log(), Log{});
  EXPECT_EQ(phase(), -1);
  dot = 0.0f;
  run(tiBrain_Attack_BOSS_MERGATON_M, 3, 2, 0, 1);
  EXPECT_EQ(log(), (Log{"motion 41", "follow 41 3"}));
  EXPECT_EQ(battle_word(124), 2);
  // A chain strike goes through start() and not started(), so the phase stays 0 and the attack
  // counter at +141 is not raised.
  EXPECT_EQ(phase(), 0);
  EXPECT_EQ(mem_read8(kBattle + 141), 4u);
  EXPECT_EQ(mem_read32(entry(0)), 0u);
  EXPECT_EQ(battle_word(132), 0x8123);  // unsigned 16 bits
  EXPECT_EQ(flags(), 0u);
}

TEST_F(MergatonM, TheCloseStrikeDrawsAChainOnlyFromPhaseZero) {
  at(0, 0, 50);
  mem_write16(entry(0) + 16, 0x2000);
  struct Case {
    uint32_t r;
    int32_t length;
  } cases[] = {{0, 1}, {1, 1}, {3, 2}, {4, 3}, {5, 4}, {6, 5}, {7, 6}};
  for (const Case& k : cases) {
    // A nonzero length left from the case before would take the pending-chain path and skip the
    // draw under test.
    mem_write32(kBattle + 128, 0);
    mem_write8(kBattle + 141, 2);
    // The 9 feeds the discarded tnRand(16), and k.r then reaches the tnRand(8) that picks the
    // length.
    draws = {9, k.r};
    run(tiBrain_Attack_BOSS_MERGATON_M, 3, 1, 0, 1);
    EXPECT_EQ(log(), (Log{"rand 16", "down?", "cone 8192", "motion 41", "follow 41 3", "rand 8"})) << k.r;
    EXPECT_EQ(battle_word(128), k.length) << k.r;
    EXPECT_EQ(battle_word(124), 1);
    EXPECT_EQ(phase(), 1);
    EXPECT_EQ(mem_read8(kBattle + 141), 3u);
  }
  // From phase 1 the chain values stay as they are; outside the cone nothing starts.
  mem_write32(kBattle + 128, 0);
  mem_write32(kBattle + 124, 5);
  run(tiBrain_Attack_BOSS_MERGATON_M, 3, 1, 1, 1);
  // There is no "rand 8" here: a phase other than 0 starts the strike without drawing a new chain.
  EXPECT_EQ(log(), (Log{"rand 16", "down?", "cone 8192", "motion 41", "follow 41 3"}));
  EXPECT_EQ(battle_word(124), 5);
  in_cone = false;
  run(tiBrain_Attack_BOSS_MERGATON_M, 3, 1, 0, 1);
  EXPECT_EQ(log(), (Log{"rand 16", "down?", "cone 8192"}));
  EXPECT_EQ(phase(), 0);
}

TEST_F(MergatonM, AKnockedDownPlayerOrStepTwoGetTheirOwnStrikes) {
  mem_write16(entry(3) + 16, 0x3000);
  mem_write16(entry(1) + 16, 0x1000);
  down = true;
  at(0, 0, 100);
  run(tiBrain_Attack_BOSS_MERGATON_M, 3, 2, 0, 1);
  // The close range is strict, so 100.0 is outside it. A knocked-down player ends the choice
  // either way, which is why step 2 does not get its ranged strike.
  EXPECT_EQ(log(), (Log{"rand 16", "down?"}));  // at 100.0: nothing, and no step-2 strike
  at(0, 0, 60);
  run(tiBrain_Attack_BOSS_MERGATON_M, 3, 2, 0, 1);
  EXPECT_EQ(log(), (Log{"rand 16", "down?", "cone 12288", "motion 47", "follow 47 3"}));
  EXPECT_EQ(phase(), 1);
  down = false;
  at(0, 0, 150);
  run(tiBrain_Attack_BOSS_MERGATON_M, 3, 2, 0, 1);
  EXPECT_EQ(log(), (Log{"rand 16", "down?", "cone 4096", "motion 44", "follow 44 3"}));
  // Strikes 47 and 44 have each raised the counter by one. Neither may open a chain, so no
  // tnRand(8) appears in their logs.
  EXPECT_EQ(mem_read8(kBattle + 141), 2u);
}

TEST_F(MergatonM, TheRangedRollByDistanceAndTable) {
  struct Case {
    uint8_t table;
    float d;
    // The chance in sixteenths. A draw of n must miss and n - 1 must strike, so table 0 at 150
    // misses on 5 and strikes on 4.
    uint32_t n;
  } cases[] = {{0, 150, 5}, {0, 250, 3}, {0, 350, 3}, {0, 400, 0}, {1, 150, 3}, {1, 250, 1}, {1, 350, 0}};
  for (const Case& k : cases) {
    mem_write8(kBattle + 146, k.table);
    at(0, 0, k.d);
    for (uint32_t draw : {k.n, k.n - 1}) {
      // For n = 0 the unsigned n - 1 wraps to a huge value, which this test drops.
      if (draw > 15) continue;  // no draw below a chance of 0
      mem_write32(kBattle + boss_info::kFlags, 0);
      mem_write32(kBattle + 128, 0);  // no chain left from the strike before
      mem_write32(kBrain + 516, 77);
      // In order: the discarded draw, the ranged roll, and the chain draw a strike makes, where 0
      // gives a length of 1.
      draws = {9, draw, 0};
      run(tiBrain_Attack_BOSS_MERGATON_M, 3, 1, 0, 1);
      const bool strike = draw < k.n;
      EXPECT_EQ(doubles.calls_of("asCharacterMortionChangeRequest").size(), strike ? 1u : 0u) << k.d << " " << draw;
      // The bit is set and the pause cleared whether or not the roll strikes, so a miss also uses
      // up the roll.
      EXPECT_EQ(flags(), bit(6)) << k.d;
      EXPECT_EQ(mem_read32(kBrain + 516), 0u);
      EXPECT_EQ(phase(), strike ? 1 : 0);
    }
  }
  // Once rolled, no roll until the damage brain clears bit 6.
  mem_write32(kBrain + 516, 77);
  run(tiBrain_Attack_BOSS_MERGATON_M, 3, 1, 0, 1);
  // Bit 6 is still set from the last case, so choose() returns before the second tnRand(16) and
  // the pause keeps its 77.
  EXPECT_EQ(log(), (Log{"rand 16", "down?"}));
  EXPECT_EQ(mem_read32(kBrain + 516), 77u);
  // A phase of -1 chooses nothing.
  run(tiBrain_Attack_BOSS_MERGATON_M, 3, 1, -1, 1);
  EXPECT_EQ(log(), Log{});
}

}  // namespace
}  // namespace gm3::game
