// The AXE boss's Trace and Attack brains.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/ai_framework/brain_info.h"
#include "game/animation/animation.h"
#include "game/boss_brains/boss_change_fixture.h"
#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "tests/support/guest_vectors.h"

namespace gm3::game {
namespace {

using namespace test_boss;
using test::put_vec;
std::vector<float> vec(GuestAddr at, int n = 4) { return test::read_vec(at, n); }

// Runs the Trace and Attack brains against recorded stubs. The members at the end script the
// stubs' answers, so a test sets them before a run and then checks the calls and the guest memory.
class AxeBrainTest : public BossBattleTest {
 protected:
  void SetUp() override {
    BossBattleTest::SetUp();
    // The boss takes slot 4, which is why the expected motion requests begin with 4.
    set_up_boss(4);
    // These values come back in expected arguments: 3 as the follow-up of attacks and recoveries,
    // 8 as the run request, 1000 as the turning step.
    mem_write16(kBrain + 576, 3);     // stand
    mem_write16(kBrain + 582, 8);     // run
    mem_write32(kBrain + 624, 1000);  // turning step
    // Same x and y, z 20 against 220: the unit vector from boss to player is (0, 0, 1).
    put_vec(boss + character::kPos, 10.0f, 0.0f, 20.0f, 1.0f);
    put_vec(player + character::kPos, 10.0f, 0.0f, 220.0f, 1.0f);
    // The stubs read the members when called, so a value changed between two runs takes effect
    // without stubbing again.
    doubles.stub("tnRand", [this](Ctx* c, test::RecordedCall&) { c->set_v0(static_cast<uint32_t>(r)); });
    doubles.stub("tiCalcHPRate", [this](Ctx* c, test::RecordedCall&) { c->set_f(0, rate); });
    doubles.stub("ssAI_CompCharaDir");
    doubles.stub("ssAI_IsDownPlaying", [this](Ctx* c, test::RecordedCall&) { c->set_v0(down ? 1 : 0); });
    doubles.stub("ssAI_IsTrgWithinAngle", [this](Ctx* c, test::RecordedCall&) { c->set_v0(in_cone ? 1 : 0); });
  }
  void trace(int8_t state, int16_t motion) { run_brain(0x0186C540, state, motion); }
  void attack(int8_t state, int16_t motion) { run_brain(0x0186CAC0, state, motion); }
  // The first n argument words of call i of `name`.
  Words args(const char* name, size_t i = 0, int n = 4) const { return doubles.calls_of(name).at(i).args(n); }

  int32_t r = 0;
  float rate = 1.0f;
  bool down = false, in_cone = true;
};

// Covers state 1 with no attack playing: the inner product decides between turning, the about-turn
// 19 and an attack, and the roll and HP rate decide between attacks 47 and 55.
TEST_F(AxeBrainTest, AimTurnsThenAttacks) {
  struct Case {
    float dot;
    uint32_t flags;
    float rate;
    int32_t r;
    std::vector<std::string> calls;
    int32_t attack;  // -1: no attack request
  };
  const std::vector<std::string> turn{"tiGetCharaDirection", "gaInnerProductXYZ", "ssAI_CompCharaDir"};
  const std::vector<std::string> about{"tiGetCharaDirection", "gaInnerProductXYZ", "asCharacterMortionChangeRequest"};
  const std::vector<std::string> plain{"tiGetCharaDirection", "gaInnerProductXYZ", "tnRand",
                                       "asCharacterMortionChangeRequest", "asChangeMortionInfo_NextMortion"};
  const std::vector<std::string> rated{"tiGetCharaDirection", "gaInnerProductXYZ", "tnRand", "tiCalcHPRate",
                                       "asCharacterMortionChangeRequest", "asChangeMortionInfo_NextMortion"};
  const std::vector<std::string> special{"tiGetCharaDirection", "gaInnerProductXYZ", "tnRand", "tiCalcHPRate", "SSPlaySE",
                                         "asCharacterMortionChangeRequest", "asChangeMortionInfo_NextMortion"};
  // The pairs sit on both sides of each limit: 0.99 attacks and 0.9899 turns; -0.8 turns and
  // -0.8001 plays the about-turn. With flag 0x4 the HP rate is asked for too, and more rolls give
  // 55 as it falls: at 0.9 a roll of 1 does and 2 does not, at 0.8 a roll of 4 does and 5 does
  // not.
  const Case cases[] = {
      {0.99f, 0, 1.0f, 0, plain, 47},          {0.9899f, 0, 1.0f, 0, turn, -1},
      {-0.8f, 0, 1.0f, 0, turn, -1},           {-0.8001f, 0, 1.0f, 0, about, 19},
      {1.0f, 0x4, 0.95f, 1, rated, 47},        {1.0f, 0x4, 0.9f, 1, special, 55},
      {1.0f, 0x4, 0.8f, 1, special, 55},       {1.0f, 0x4, 0.5f, 1, special, 55},
      {1.0f, 0x4, 0.9f, 2, rated, 47},         {1.0f, 0x4, 0.5f, 6, special, 55},
      {1.0f, 0x4, 0.8f, 4, special, 55},       {1.0f, 0x4, 0.8f, 5, rated, 47},
  };
  for (const Case& c : cases) {
    dot = c.dot;
    rate = c.rate;
    r = c.r;
    // Written afresh for each case, because an attack sets 0x80000, which would otherwise carry
    // over into a case that expects it clear.
    mem_write32(kBattle + boss_info::kFlags, c.flags);
    // Cleared so that the 0x55 checked below must come from this case's own run.
    mem_write32(kBrain + 632, 0);
    ctx.set_a0(boss);
    trace(1, 0);
    // Comparing the whole list checks the order of the calls and that no other recorded call was
    // made.
    EXPECT_EQ(doubles.names(), c.calls) << c.dot << " " << c.rate << " " << c.r;
    EXPECT_EQ(state(), 1);
    if (c.attack == 19) {
      EXPECT_EQ(args("asCharacterMortionChangeRequest", 0, 3), (std::vector<uint32_t>{4, 0, 19}));
    }
    if (c.calls == turn) {
      // The turn must get the same vector address as the inner product, with the step from SetUp
      // and a last argument of 0, where the charge passes 1.
      EXPECT_EQ(args("ssAI_CompCharaDir"), (std::vector<uint32_t>{boss, doubles.calls_of("gaInnerProductXYZ")[0].a[0], 1000, 0}));
    }
    if (c.attack == 47 || c.attack == 55) {
      EXPECT_EQ(args("asCharacterMortionChangeRequest", 0, 3), (std::vector<uint32_t>{4, 0, static_cast<uint32_t>(c.attack)}));
      EXPECT_EQ(args("asChangeMortionInfo_NextMortion"), (std::vector<uint32_t>{4, static_cast<uint32_t>(c.attack), 3, 0xFFFFFFFFu}));
      EXPECT_NE(flags() & 0x80000, 0u);
      EXPECT_EQ(doubles.calls_of("tnRand")[0].a[0], 10u);
    } else {
      EXPECT_EQ(flags() & 0x80000, 0u);
    }
    if (c.attack == 55) {
      EXPECT_EQ(args("SSPlaySE", 0, 3), (std::vector<uint32_t>{0x01934190, 10, 992}));
      EXPECT_EQ(mem_read32(kBrain + 632), 0x55u);
    }
  }
  // The aim's direction: the unit vector to the player, 200 ahead on z.
  dot = 0.0f;
  // An inner product of 0 lies between the two limits, so this run only turns.
  trace(1, 0);
  // The vector is read after the run, through the address that the stub recorded.
  const GuestAddr u = doubles.calls_of("gaInnerProductXYZ")[0].a[0];
  EXPECT_EQ(mem_read_f32(u), 0.0f);
  EXPECT_EQ(mem_read_f32(u + 8), 1.0f);
}

// Covers state 0, the run towards the player. The distance goes by kPlayerPoint in the battle
// record: the player's own position stays 200 away throughout, yet the outcome changes with the
// point.
TEST_F(AxeBrainTest, ChargeRunsUntilFarOrBlocked) {
  ctx.set_a0(boss);
  // 500 away: aim from the next frame, nothing else.
  put_vec(kBattle + boss_info::kPlayerPoint, 10.0f, 0.0f, 520.0f, 1.0f);
  // From z 20 to z 520 is exactly 500, so the limit itself already counts as far.
  trace(0, 0);
  EXPECT_EQ(state(), 1);
  EXPECT_TRUE(doubles.calls().empty());
  // 499.9: the wall probe from 30 above the boss, 100 ahead.
  put_vec(kBattle + boss_info::kPlayerPoint, 10.0f, 0.0f, 519.9f, 1.0f);
  trace(0, 0);
  EXPECT_EQ(state(), 0);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"tiGetCharaDirection", "CheckLOS", "ssAI_CompCharaDir",
                                                       "asCharacterMortionChangeRequest"}));
  EXPECT_EQ(doubles.calls_of("CheckLOS")[0].a[0], 12u);
  std::vector<uint64_t> block;
  // Two points of four floats each, start and end: y is 30 in both, and z goes from 20 to 120.
  // They are compared as bit patterns, so the match must be exact.
  for (float f : {10.0f, 30.0f, 20.0f, 1.0f, 10.0f, 30.0f, 120.0f, 1.0f}) block.push_back(float_bits(f));
  EXPECT_EQ(doubles.calls_of("CheckLOS")[0].extra, block);
  EXPECT_EQ(args("ssAI_CompCharaDir")[3], 1u);
  // The direction turned to is the vector at the address given to tiGetCharaDirection.
  EXPECT_EQ(args("ssAI_CompCharaDir")[1], doubles.calls_of("tiGetCharaDirection")[0].a[0]);
  EXPECT_EQ(args("asCharacterMortionChangeRequest", 0, 3), (std::vector<uint32_t>{4, 0, 8}));
  // Blocked: aim, and the turn and run request are still made.
  blocked = {1};
  trace(0, 0);
  EXPECT_EQ(state(), 1);
  EXPECT_EQ(doubles.calls_of("ssAI_CompCharaDir").size(), 1u);
  EXPECT_EQ(doubles.calls_of("asCharacterMortionChangeRequest").size(), 1u);
  // The run already plays: no request.
  blocked = {};
  // Motion 8 is the run set at kBrain + 582, so asking for it again is what must not happen.
  trace(0, 8);
  EXPECT_TRUE(doubles.calls_of("asCharacterMortionChangeRequest").empty());
  // The about-turn plays, or another state: nothing at all.
  trace(0, 19);
  EXPECT_TRUE(doubles.calls().empty());
  trace(5, 0);
  EXPECT_TRUE(doubles.calls().empty());
}

// Covers state 1 while a motion is already playing: script variable 82 at 1 releases the boss,
// which resets the battle counters and drops flag 0x8.
TEST_F(AxeBrainTest, ReleaseSignalDuringAnAttack) {
  ctx.set_a0(boss);
  struct Case {
    int16_t motion;
    int32_t var82;
    uint32_t flags;
    bool released, turned;
    int8_t state_after;
  };
  // Release depends on the variable and not on flag 0x8: the second row has the flag but a value
  // of 2 and is not released, while the third lacks the flag and is. The attack motions end in
  // state -1 either way; the about-turn 19 stays in 1 and never reads the variable.
  const Case cases[] = {{47, 1, 0x8 | 0x4, true, true, -1},
                        {55, 2, 0x8, false, true, -1},
                        {43, 1, 0x4, true, false, -1},
                        {19, 1, 0x8, false, false, 1}};
  for (const Case& c : cases) {
    var82 = c.var82;
    mem_write32(kBattle + boss_info::kFlags, c.flags);
    // Nonzero marks, so that a reset to 0 shows, and so does a counter left alone.
    mem_write32(kBattle + boss_info::kBattleTimer, 5);
    mem_write32(kBattle + boss_info::kArrowHits, 6);
    mem_write8(kBattle + boss_info::kAttackCounter, 7);
    mem_write32(kBattle + boss_info::kDamageTaken, 8);
    trace(1, c.motion);
    EXPECT_EQ(state(), c.state_after) << c.motion;
    EXPECT_EQ(doubles.calls_of("ssAI_CompCharaDir").size(), c.turned ? 1u : 0u) << c.motion;
    EXPECT_EQ(doubles.calls_of("ssTrigGetVariable").size(), c.motion == 19 ? 0u : 1u) << c.motion;
    if (c.released) {
      EXPECT_EQ(args("ssTrigSetVariable"), (std::vector<uint32_t>{82, 0xFFFFFFFFu, 1, 0}));
      // Only 0x8 may go: the first row's 0xC must become 0x4.
      EXPECT_EQ(flags(), c.flags & ~0x8u);
      EXPECT_EQ(mem_read32(kBattle + boss_info::kBattleTimer), 0u);
      EXPECT_EQ(mem_read32(kBattle + boss_info::kArrowHits), 0u);
      EXPECT_EQ(mem_read8(kBattle + boss_info::kAttackCounter), 0u);
      EXPECT_EQ(mem_read32(kBattle + boss_info::kDamageTaken), 0u);
    } else {
      EXPECT_TRUE(doubles.calls_of("ssTrigSetVariable").empty()) << c.motion;
      EXPECT_EQ(flags(), c.flags);
      EXPECT_EQ(mem_read32(kBattle + boss_info::kArrowHits), 6u);
    }
  }
}

// Covers the start of a strike: which one is chosen, what is written for it, and that a failed
// cone test writes nothing.
TEST_F(AxeBrainTest, StrikeChoiceAndCone) {
  // Records 0, 1, 3: cone and power.
  mem_write16(kBrain + 144, 0x1000);
  // Attack record k starts at kBrain + 128 + 32 * k, with its cone at 16 and its power at 20.
  // Record 3 therefore has its cone at 128 + 96 + 16 = 240 and its power at 244.
  mem_write16(kBrain + 148, 120);
  mem_write16(kBrain + 176, 0x2000);
  // The top bit is set to show that the power is read unsigned: 65535 must arrive as pending
  // damage, not -1.
  mem_write16(kBrain + 180, 0xFFFF);
  mem_write16(kBrain + 240, 0x3000);
  mem_write16(kBrain + 244, 90);
  struct Case {
    int32_t r;
    bool down;
    uint32_t strike, cone, power, miss;
  };
  // Rolls 7 and 8 are the two sides of the choice. The third row's roll of 3 would give 68, so
  // getting 51 shows that a downed player outranks the roll.
  const Case cases[] = {{7, false, 68, 0x1000, 120, 46}, {8, false, 69, 0x2000, 0xFFFF, 50}, {3, true, 51, 0x3000, 90, 53}};
  for (const Case& c : cases) {
    r = c.r;
    down = c.down;
    in_cone = true;
    // 0x800 is the spent flag, which the start must clear; 0x1 is there to show that other flags
    // survive.
    mem_write32(kBattle + boss_info::kFlags, 0x800 | 0x1);
    // A leftover elapsed time that the new strike has to set back to 0.
    mem_write32(kBrain + 128 + 32 * (c.strike == 68 ? 0 : c.strike == 69 ? 1 : 3), 77);
    attack(0, 0);
    EXPECT_EQ(doubles.names(), (std::vector<std::string>{"tnRand", "ssAI_IsDownPlaying", "ssAI_IsTrgWithinAngle",
                                                         "asCharacterMortionChangeRequest",
                                                         "asChangeMortionInfo_NextMortion"}));
    EXPECT_EQ(doubles.calls_of("tnRand")[0].a[0], 16u);
    EXPECT_EQ(args("ssAI_IsDownPlaying", 0, 1)[0], player);
    EXPECT_EQ(args("ssAI_IsTrgWithinAngle", 0, 3)[1], boss);
    EXPECT_EQ(args("ssAI_IsTrgWithinAngle", 0, 3)[2], c.cone);
    // Element 2 is z: the vector handed to the cone test points straight at the player.
    EXPECT_EQ(vec(args("ssAI_IsTrgWithinAngle")[0])[2], 1.0f);
    EXPECT_EQ(args("asChangeMortionInfo_NextMortion"), (std::vector<uint32_t>{4, c.strike, c.miss, 0xFFFFFFFFu}));
    EXPECT_EQ(mem_read32(kBattle + boss_info::kPendingDamage), c.power);
    EXPECT_EQ(flags(), 0x1u);
    EXPECT_EQ(mem_read32(kBrain + 128 + 32 * (c.strike == 68 ? 0 : c.strike == 69 ? 1 : 3)), 0u);
    EXPECT_EQ(state(), 1);
  }
  // Outside the cone: nothing starts, the state stays.
  in_cone = false;
  // A mark that would be overwritten if the power were stored before the cone test.
  mem_write32(kBattle + boss_info::kPendingDamage, 5);
  attack(0, 0);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"tnRand", "ssAI_IsDownPlaying", "ssAI_IsTrgWithinAngle"}));
  EXPECT_EQ(state(), 0);
  EXPECT_EQ(mem_read32(kBattle + boss_info::kPendingDamage), 5u);
  // Recovering: nothing at all.
  attack(-1, 68);
  EXPECT_TRUE(doubles.calls().empty());
}

// Covers the frames after the start: tracking up to the limit, the single switch on a hit, and the
// hand-over to recovery.
TEST_F(AxeBrainTest, StrikeTrackingHitAndRecovery) {
  gNextTicksInterval = 10;
  mem_write32(kBrain + 128 + 4, 20);  // record 0's tracking limit
  struct Track {
    int32_t elapsed;
    bool turns;
  };
  // With 10 ticks added, 9 gives 19, below the limit of 20, and 10 gives 20, which no longer
  // tracks. -15 gives -5, which turns only because the comparison is signed.
  for (const Track& t : {Track{9, true}, Track{10, false}, Track{-15, true}}) {
    mem_write32(kBrain + 128, static_cast<uint32_t>(t.elapsed));
    mem_write32(kBattle + boss_info::kFlags, 0);
    attack(1, 68);
    EXPECT_EQ(mem_read32(kBrain + 128), static_cast<uint32_t>(t.elapsed + 10));
    EXPECT_EQ(doubles.calls_of("ssAI_CompCharaDir").size(), t.turns ? 1u : 0u) << t.elapsed;
    EXPECT_TRUE(doubles.calls_of("asChangeMortionInfo_NextMortion").empty());
  }
  // The hit flag: the follow-up of the motion that plays switches once.
  for (auto [motion, hit] : {std::pair{68, 45}, {69, 49}, {51, 52}}) {
    mem_write32(kBattle + boss_info::kFlags, 0);
    // Stays set for the second run and for the recoveries below, so it is the spent flag that
    // stops a second switch.
    mem_write32(boss + character::kAttackLanded, 1);
    attack(1, static_cast<int16_t>(motion));
    EXPECT_EQ(args("asChangeMortionInfo_NextMortion"),
              (std::vector<uint32_t>{4, static_cast<uint32_t>(motion), static_cast<uint32_t>(hit), 0xFFFFFFFFu}));
    EXPECT_EQ(flags(), 0x800u);
    attack(1, static_cast<int16_t>(motion));
    EXPECT_TRUE(doubles.calls_of("asChangeMortionInfo_NextMortion").empty()) << motion;
  }
  // A recovery: stand as its follow-up, the action byte cleared, the state -1.
  for (int16_t m : {45, 46, 49, 50, 52, 53}) {
    // A nonzero mark, so that the clearing shows. Each pass starts from state 1 again, since -1
    // would return before the motion is looked at.
    mem_write8(kBrain + brain::kSubState, 4);
    attack(1, m);
    EXPECT_EQ(args("asChangeMortionInfo_NextMortion"), (std::vector<uint32_t>{4, static_cast<uint32_t>(m), 3, 0xFFFFFFFFu}));
    EXPECT_EQ(mem_read8(kBrain + brain::kSubState), 0u);
    EXPECT_EQ(state(), -1);
  }
}

TEST_F(AxeBrainTest, APlayerSlotOutsideTheRecordsWaits) {
  // No player record belongs to this slot, so both brains must return before their first recorded
  // call, and Attack must leave its state at 0.
  Player_BankID = 35;
  ctx.set_a0(boss);
  trace(1, 0);
  EXPECT_TRUE(doubles.calls().empty());
  attack(0, 0);
  EXPECT_TRUE(doubles.calls().empty());
  EXPECT_EQ(state(), 0);
}

}  // namespace
}  // namespace gm3::game
