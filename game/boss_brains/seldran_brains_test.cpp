// The SELDRAN boss's Trace and Attack brains.
#include <gtest/gtest.h>

#include <deque>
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
using Names = std::vector<std::string>;

constexpr GuestAddr kTrace = 0x0186CF80, kAttack = 0x0186D750;
constexpr uint32_t kStep = 1000;
constexpr uint32_t kStand = 3, kRunMotion = 8;
constexpr GuestAddr kSeSeldran = 0x019341A8, kSeVoice = 0x01934198;

class SeldranBrainTest : public BossBattleTest {
 protected:
  void SetUp() override {
    BossBattleTest::SetUp();
    set_up_boss(3);
    mem_write32(player + character::kHp, 800);
    mem_write16(kBrain + 576, kStand);
    mem_write16(kBrain + 582, kRunMotion);
    mem_write32(kBrain + brain::kTurnStep, kStep);
    mem_write16(kBrain + 212, 0xFFF0);  // the strike's power, read unsigned
    for (uint32_t k = 0; k < 4; ++k) mem_write32(kBattle + boss_info::kStrikeTurnLimits + 4 * k, 50 + 25 * k);
    mem_write8(kBattle + boss_info::kChainResistanceReset, 15);
    put_vec(boss + character::kPos, 10, 5, 20, 1);
    place_player(200.0f);
    for (const char* name : {"ssAI_CompCharaDir", "tiCalcPlayerHitPoint"}) doubles.stub(name);
    doubles.stub("asCharacterMortionChangeRequest", [](Ctx*, test::RecordedCall& call) {
      call.extra.push_back(mem_read8(kBattle + boss_info::kAttackCounter));
    });
    doubles.stub("tiCalcHPRate", [this](Ctx* c, test::RecordedCall&) { c->set_f(0, rate); });
    doubles.stub("tnRand", [this](Ctx* c, test::RecordedCall&) {
      c->set_v0(static_cast<uint32_t>(draws.empty() ? 0 : draws.front()));
      if (!draws.empty()) draws.pop_front();
    });
    // CheckLOS as the fixture answers it, also writing a word into the hit part of the query.
    doubles.stub("CheckLOS", [this](Ctx* c, test::RecordedCall& call) {
      for (uint32_t k = 0; k < 32; k += 4) call.extra.push_back(mem_read32(c->a1() + k));
      mem_write32(c->a1() + 48, 0x12345678);
      c->set_v0(line_blocked ? 1 : 0);
    });
    doubles.stub("tiAvoidObject", [this](Ctx* c, test::RecordedCall&) { c->set_v0(avoid); });
    doubles.stub("ssAI_IsDownPlaying", [this](Ctx* c, test::RecordedCall&) { c->set_v0(down ? 1 : 0); });
    doubles.stub("ssAI_IsTrgWithinAngle", [this](Ctx* c, test::RecordedCall& call) {
      call.extra.push_back(mem_read8(kBattle + boss_info::kAttackCounter));
      c->set_v0(in_cone ? 1 : 0);
    });
  }
  // The player straight ahead of the boss (+z) at distance d.
  void place_player(float d) { put_vec(player + character::kPos, 10, 5, 20 + d, 1); }
  void run(GuestAddr brain_fn, int8_t state, int16_t motion) { run_brain(brain_fn, state, motion); }
  // Motion numbers requested this frame, each for the boss (record 3) on track 0.
  Words requests() const {
    for (const auto& c : doubles.calls_of("asCharacterMortionChangeRequest")) EXPECT_EQ(c.args(2), (Words{3, 0}));
    return BossBattleTest::requests();
  }

  float rate = 1.0f;
  std::deque<int32_t> draws;
  bool line_blocked = false, down = false, in_cone = true;
  uint32_t avoid = 0;
};

// ---- The trace brain --------------------------------------------------------------------

TEST_F(SeldranBrainTest, PursuitStrikesWhenInReachAimedAndInSight) {
  struct Case {
    const char* what;
    float d, c;
    bool blocked;
    Names calls;
    bool strikes;
  };
  const Names strike_calls{"tiGetCharaDirection", "gaInnerProductXYZ", "CheckLOS", "asCharacterMortionChangeRequest",
                           "asChangeMortionInfo_NextMortion"};
  const Names chase_far{"tiGetCharaDirection", "asCharacterMortionChangeRequest", "tiAvoidObject", "ssAI_CompCharaDir"};
  const Names chase_aimed{"tiGetCharaDirection", "gaInnerProductXYZ", "asCharacterMortionChangeRequest",
                          "tiAvoidObject", "ssAI_CompCharaDir"};
  const Names chase_blocked{"tiGetCharaDirection", "gaInnerProductXYZ", "CheckLOS", "asCharacterMortionChangeRequest",
                            "tiAvoidObject", "ssAI_CompCharaDir"};
  const Case cases[] = {
      {"200.0 at 0.99, clear", 200.0f, 0.99f, false, strike_calls, true},
      {"200.01", 200.01f, 1.0f, false, chase_far, false},
      {"aimed at 0.9899", 150.0f, 0.9899f, false, chase_aimed, false},
      {"line blocked", 150.0f, 1.0f, true, chase_blocked, false},
      {"60 behind the boss", 60.0f, -1.0f, true, {"tiGetCharaDirection", "gaInnerProductXYZ",
                                                  "asCharacterMortionChangeRequest", "asChangeMortionInfo_NextMortion"},
       true},
      {"75.0 behind the boss", 75.0f, -1.0f, false, chase_aimed, false},
  };
  for (const Case& c : cases) {
    place_player(c.d);
    dot = c.c;
    line_blocked = c.blocked;
    set_flags(0x800 | 0x4);
    mem_write8(kBattle + boss_info::kChainResistance, 20);
    mem_write32(kBattle + boss_info::kPendingDamage, 0);
    mem_write32(kBrain + 192, 99);
    run(kTrace, 1, 0);
    EXPECT_EQ(doubles.names(), c.calls) << c.what;
    EXPECT_EQ(mem_read8(kBattle + boss_info::kChainResistance), 15u) << c.what;
    if (c.strikes) {
      EXPECT_EQ(requests(), (Words{59})) << c.what;
      EXPECT_EQ(doubles.args_of("asChangeMortionInfo_NextMortion", 4),
                (std::vector<Words>{{3, 59, kRunMotion, 0xFFFFFFFFu}}));
      EXPECT_EQ(state(), 2) << c.what;
      EXPECT_EQ(mem_read32(kBrain + 192), 0u);
      EXPECT_EQ(mem_read32(kBattle + boss_info::kPendingDamage), 0xFFF0u);
      EXPECT_EQ(flags(), 0x4u);
    } else {
      EXPECT_EQ(requests(), (Words{kRunMotion})) << c.what;
      EXPECT_EQ(state(), 1) << c.what;
      EXPECT_EQ(flags(), 0x804u);
      EXPECT_EQ(doubles.args_of("tiAvoidObject", 3)[0][1], boss);
      EXPECT_EQ(doubles.args_of("tiAvoidObject", 3)[0][2], kBattle + boss_info::kAvoidWork);
    }
  }
  // The sight line: 30.0 above both positions, from the boss's room.
  place_player(200.0f);
  dot = 1.0f;
  line_blocked = false;
  run(kTrace, 1, 0);
  const auto los = doubles.calls_of("CheckLOS").at(0);
  EXPECT_EQ(los.a[0], 12u);
  EXPECT_EQ(los.extra, (std::vector<uint64_t>{float_bits(10), float_bits(35), float_bits(20), float_bits(1),
                                              float_bits(10), float_bits(35), float_bits(220), float_bits(1)}));
  // Already running: no second run request; the steering's low byte picks the turn.
  place_player(500.0f);
  avoid = 0x102;
  run(kTrace, 3, static_cast<int16_t>(kRunMotion));
  EXPECT_TRUE(requests().empty());
  EXPECT_EQ(doubles.calls_of("ssAI_CompCharaDir").at(0).args(4)[3], 2u);
  EXPECT_EQ(doubles.calls_of("ssAI_CompCharaDir").at(0).args(4)[2], kStep);
}

TEST_F(SeldranBrainTest, LastPursuitChoosesTheExtraStrikeOrTheClose) {
  struct Case {
    int8_t s;
    float rate;
    std::deque<int32_t> draws;
    uint32_t motion;
    int8_t after;
    size_t rate_calls, rand_calls;
  };
  const Case cases[] = {
      {4, 0.5f, {0}, 61, 99, 1, 0},  {4, 0.49f, {4}, 59, 5, 1, 1}, {4, 0.49f, {5}, 61, 99, 1, 1},
      {5, 0.1f, {0}, 61, 99, 0, 0},
  };
  for (const Case& c : cases) {
    place_player(150.0f);
    rate = c.rate;
    draws = c.draws;
    run(kTrace, c.s, 0);
    EXPECT_EQ(requests(), (Words{c.motion})) << int(c.s) << " " << c.rate;
    EXPECT_EQ(state(), c.after);
    EXPECT_EQ(doubles.calls_of("tiCalcHPRate").size(), c.rate_calls);
    EXPECT_EQ(doubles.calls_of("tnRand").size(), c.rand_calls);
    if (c.rand_calls == 1) { EXPECT_EQ(doubles.calls_of("tnRand")[0].a[0], 10u); }
    if (c.motion == 61) {
      EXPECT_EQ(doubles.args_of("asChangeMortionInfo_NextMortion", 4),
                (std::vector<Words>{{3, 61, kStand, 0xFFFFFFFFu}}));
    }
  }
  // Out of reach, 4 and 5 chase; the near rule does not apply to them.
  place_player(60.0f);
  dot = -1.0f;
  for (int8_t s : {4, 5}) {
    run(kTrace, s, 0);
    EXPECT_EQ(requests(), (Words{kRunMotion}));
    EXPECT_EQ(state(), s);
  }
}

TEST_F(SeldranBrainTest, StrikeTurnsForItsStatesTimeAndEndsOnAHit) {
  gNextTicksInterval = 10;
  // The strike from state 4 runs in state 5 with the +192 limit 125.
  struct Case {
    int8_t s;
    int32_t elapsed_before;
    bool turns;
  };
  for (const Case& c : {Case{2, 39, true}, Case{2, 40, false}, Case{5, 114, true}, Case{5, 115, false},
                       Case{3, 64, true}}) {
    mem_write32(kBrain + 192, static_cast<uint32_t>(c.elapsed_before));
    run(kTrace, c.s, 59);
    EXPECT_EQ(mem_read32(kBrain + 192), static_cast<uint32_t>(c.elapsed_before + 10));
    EXPECT_EQ(doubles.calls_of("ssAI_CompCharaDir").size(), c.turns ? 1u : 0u) << int(c.s) << " " << c.elapsed_before;
    if (c.turns) {
      EXPECT_EQ(doubles.calls_of("ssAI_CompCharaDir")[0].args(4)[3], 1u);
    }
    EXPECT_EQ(doubles.args_of("asChangeMortionInfo_NextMortion", 4),
              (std::vector<Words>{{3, 59, kRunMotion, 0xFFFFFFFFu}}));
    EXPECT_EQ(state(), c.s);
  }
  // A hit: follow-up 62, then the stand motion; state 99; later frames of 59 do nothing.
  mem_write32(boss + character::kAttackLanded, 1);
  set_flags(0);
  run(kTrace, 2, 59);
  EXPECT_EQ(doubles.args_of("asChangeMortionInfo_NextMortion", 4),
            (std::vector<Words>{{3, 59, 62, 0xFFFFFFFFu}, {3, 62, kStand, 0xFFFFFFFFu}}));
  EXPECT_EQ(flags(), 0x800u);
  EXPECT_EQ(state(), 99);
  run(kTrace, 99, 59);
  EXPECT_TRUE(doubles.calls().empty());
  // Motion 62: the hit sound, and the pursuit is over.
  mem_write32(kBrain + brain::kWork632, 0);
  run(kTrace, 99, 62);
  EXPECT_EQ(doubles.args_of("SSPlaySE", 3), (std::vector<Words>{{kSeVoice, 27, 992}}));
  EXPECT_EQ(mem_read32(kBrain + brain::kWork632), 0x55u);
  EXPECT_EQ(flags(), 0u);
  EXPECT_EQ(state(), -1);
  // Motion 61 ends it as well.
  set_flags(0x800);
  run(kTrace, 99, 61);
  EXPECT_EQ(state(), -1);
  EXPECT_EQ(flags(), 0u);
  EXPECT_TRUE(doubles.calls().empty());
}

TEST_F(SeldranBrainTest, OpeningStatesAndTheDeadPlayer) {
  // State 0: the opening at c 0.95, turning below it.
  mem_write32(kBrain + brain::kWork632, 0);
  dot = 0.95f;
  run(kTrace, 0, 0);
  EXPECT_EQ(requests(), (Words{63}));
  EXPECT_EQ(doubles.args_of("asChangeMortionInfo_NextMortion", 4),
            (std::vector<Words>{{3, 63, kRunMotion, 0xFFFFFFFFu}}));
  EXPECT_EQ(doubles.args_of("SSPlaySE", 3), (std::vector<Words>{{kSeSeldran, 10, 992}}));
  EXPECT_EQ(mem_read32(kBrain + brain::kWork632), 0x55u);
  EXPECT_EQ(mem_read8(kBattle + boss_info::kChainResistance), 20u);
  EXPECT_EQ(state(), 1);
  // While 63 plays the boss only turns (rotate only); the resistance stays up.
  run(kTrace, 1, 63);
  EXPECT_EQ(doubles.names(), (Names{"ssAI_CompCharaDir"}));
  EXPECT_EQ(doubles.calls()[0].args(4), (Words{boss, doubles.calls()[0].a[1], kStep, 1}));
  EXPECT_EQ(mem_read8(kBattle + boss_info::kChainResistance), 20u);
  // The next free frame in state 1 restores it.
  place_player(900.0f);
  run(kTrace, 1, 0);
  EXPECT_EQ(mem_read8(kBattle + boss_info::kChainResistance), 15u);
  dot = 0.9499f;
  run(kTrace, 0, 0);
  EXPECT_EQ(doubles.names(), (Names{"tiGetCharaDirection", "gaInnerProductXYZ", "tiAvoidObject", "ssAI_CompCharaDir"}));
  EXPECT_EQ(state(), 0);

  // Other states end the pursuit; -1 does nothing, not even the motion handlers.
  for (int8_t s : {99, 50, 6, 100, -5}) {
    run(kTrace, s, 0);
    EXPECT_EQ(state(), -1) << int(s);
  }
  run(kTrace, -1, 63);
  EXPECT_TRUE(doubles.calls().empty());

  // A dead player: the stand motion, state frozen; handled motions still run.
  mem_write32(player + character::kHp, 0);
  run(kTrace, 2, 0);
  EXPECT_EQ(requests(), (Words{kStand}));
  EXPECT_EQ(state(), 2);
  run(kTrace, 2, static_cast<int16_t>(kStand));
  EXPECT_TRUE(doubles.calls().empty());
  run(kTrace, 2, 63);
  EXPECT_EQ(doubles.names(), (Names{"ssAI_CompCharaDir"}));
  // Motion 5 is not one the brain looks after: the state rules run while it plays.
  mem_write32(player + character::kHp, 800);
  mem_write32(boss + character::kAttackLanded, 1);
  run(kTrace, 99, 5);
  EXPECT_EQ(state(), -1);
  EXPECT_TRUE(doubles.calls_of("tiCalcPlayerHitPoint").empty());
}

// ---- The attack brain -------------------------------------------------------------------

TEST_F(SeldranBrainTest, AttackChanceByDistanceAndDraw) {
  struct Case {
    float d;
    int32_t r;
    uint32_t motion;  // 0: none
  };
  const Case cases[] = {
      {150, 3, 40},  {150, 4, 43},  {150, 8, 43},   {150, 9, 0},   {250, 2, 40},    {250, 3, 43}, {250, 6, 43},
      {250, 7, 0},   {400, 0, 40},  {400, 1, 43},   {400, 2, 58},  {400, 3, 0},     {700, 1, 58}, {700, 2, 0},
      {100.0f, 3, 40}, {100.0f, 8, 43}, {200.0f, 3, 43}, {200.0f, 6, 43}, {200.0f, 7, 0}, {300.0f, 0, 40},
      {300.0f, 2, 58}, {600.0f, 1, 58}, {600.0f, 0, 58}, {99.9f, 7, 40}, {99.9f, 8, 43}, {10.0f, 15, 43},
  };
  for (const Case& c : cases) {
    place_player(c.d);
    draws = {c.r};
    set_flags(0x800);
    mem_write32(kBrain + 516, 77);
    run(kAttack, 0, 0);
    EXPECT_EQ(requests(), c.motion == 0 ? Words{} : Words{c.motion}) << c.d << " r " << c.r;
    EXPECT_EQ(doubles.args_of("tnRand", 1), (std::vector<Words>{{16}}));
    const bool far_rules = c.d >= 100.0f;
    const bool started = c.motion != 0;
    EXPECT_EQ(state(), started ? 1 : 0);
    EXPECT_EQ(flags(), (started ? 0u : 0x800u) | (far_rules && started ? 0x40u : 0u)) << c.d << " r " << c.r;
    EXPECT_EQ(mem_read32(kBrain + 516), far_rules && started ? 0u : 77u);
  }
}

TEST_F(SeldranBrainTest, AttackChoiceRules) {
  // A player lying on the ground close by gets attack 46; farther away nothing starts.
  down = true;
  place_player(50.0f);
  run(kAttack, 0, 0);
  EXPECT_EQ(requests(), (Words{46}));
  place_player(150.0f);
  for (int8_t s : {0, 2}) {
    set_flags(0);
    run(kAttack, s, 0);
    EXPECT_TRUE(requests().empty());
    EXPECT_EQ(flags(), s == 0 ? 0u : 0x40u);
  }
  down = false;
  // While 0x40 is set the far rules are skipped; the draw is still made.
  set_flags(0x40);
  run(kAttack, 0, 0);
  EXPECT_EQ(doubles.names(), (Names{"tnRand"}));
  // The close-attack request ignores distance, posture and 0x40, and is cleared even when the
  // cone fails.
  struct Request {
    int32_t r;
    bool cone;
    Words motions;
  };
  for (const Request& q : {Request{7, true, {40}}, Request{8, true, {43}}, Request{0, false, {}}}) {
    place_player(900.0f);
    down = true;
    in_cone = q.cone;
    set_flags(0x1000 | 0x40);
    draws = {q.r};
    run(kAttack, 0, 0);
    EXPECT_EQ(requests(), q.motions) << q.r;
    EXPECT_EQ(flags() & 0x1000, 0u);
    EXPECT_TRUE(doubles.calls_of("ssAI_IsDownPlaying").empty());
  }
  // A started attack: the counter goes up before the request; its record and power.
  down = false;
  in_cone = true;
  place_player(50.0f);
  draws = {8};
  mem_write16(kBrain + 128 + 32 + 16, 0x2000);  // record 1's cone
  mem_write16(kBrain + 128 + 32 + 20, 0x8001);  // its power, read unsigned
  mem_write32(kBrain + 128 + 32, 55);
  mem_write8(kBattle + boss_info::kAttackCounter, 4);
  set_flags(0x800);
  run(kAttack, 0, 0);
  EXPECT_EQ(doubles.names(), (Names{"tnRand", "ssAI_IsDownPlaying", "ssAI_IsTrgWithinAngle",
                                    "asCharacterMortionChangeRequest", "asChangeMortionInfo_NextMortion"}));
  const auto cone = doubles.calls_of("ssAI_IsTrgWithinAngle")[0];
  EXPECT_EQ(cone.a[1], boss);
  EXPECT_EQ(cone.a[2], 0x2000u);
  EXPECT_EQ(cone.extra, (std::vector<uint64_t>{4}));  // the count goes up after the cone test,
  EXPECT_EQ(doubles.calls_of("asCharacterMortionChangeRequest")[0].extra, (std::vector<uint64_t>{5}));  // before the request
  EXPECT_EQ(mem_read8(kBattle + boss_info::kAttackCounter), 5u);
  EXPECT_EQ(doubles.args_of("asChangeMortionInfo_NextMortion", 4), (std::vector<Words>{{3, 43, kStand, 0xFFFFFFFFu}}));
  EXPECT_EQ(mem_read32(kBrain + 128 + 32), 0u);
  EXPECT_EQ(mem_read32(kBattle + boss_info::kPendingDamage), 0x8001u);
  EXPECT_EQ(flags(), 0u);
  // The long-range attack's power is never copied; its cone is record 4's.
  place_player(700.0f);
  draws = {0};
  mem_write16(kBrain + 256 + 16, 0x3000);
  mem_write16(kBrain + 256 + 20, 999);
  mem_write32(kBattle + boss_info::kPendingDamage, 7);
  run(kAttack, 0, 0);
  EXPECT_EQ(requests(), (Words{58}));
  EXPECT_EQ(doubles.calls_of("ssAI_IsTrgWithinAngle")[0].a[2], 0x3000u);
  EXPECT_EQ(mem_read32(kBattle + boss_info::kPendingDamage), 7u);
  // s = -1 with no attack motion: nothing.
  run(kAttack, -1, 0);
  EXPECT_TRUE(doubles.calls().empty());
}

TEST_F(SeldranBrainTest, AttackMotionHandlers) {
  gNextTicksInterval = 10;
  mem_write32(kBrain + 128 + 4, 30);  // record 0's tracking limit
  // Motion 40 with s -1 still turns and switches on a hit, once.
  mem_write32(kBrain + 128, 10);
  mem_write32(boss + character::kAttackLanded, 1);
  mem_write8(kBattle + boss_info::kAttackCounter, 3);
  set_flags(0);
  run(kAttack, -1, 40);
  EXPECT_EQ(mem_read32(kBrain + 128), 20u);
  EXPECT_EQ(doubles.calls_of("ssAI_CompCharaDir").size(), 1u);
  EXPECT_EQ(doubles.args_of("asChangeMortionInfo_NextMortion", 4),
            (std::vector<Words>{{3, 40, 41, 0xFFFFFFFFu}, {3, 41, kStand, 0xFFFFFFFFu}}));
  EXPECT_EQ(mem_read8(kBattle + boss_info::kAttackCounter), 0u);
  EXPECT_EQ(flags(), 0x800u);
  EXPECT_EQ(state(), -1);
  // The next frame: past the limit no turn; the hit is taken, so the attack is over.
  mem_write8(kBrain + brain::kSubState, 6);
  run(kAttack, 1, 40);
  EXPECT_TRUE(doubles.calls_of("ssAI_CompCharaDir").empty());
  EXPECT_TRUE(doubles.calls_of("asChangeMortionInfo_NextMortion").empty());
  EXPECT_EQ(mem_read8(kBrain + brain::kSubState), 0u);
  EXPECT_EQ(state(), -1);
  // Motions 43 and 46 use records 1 and 3 and follow-ups 44 and 47.
  set_flags(0);
  run(kAttack, 1, 43);
  EXPECT_EQ(doubles.args_of("asChangeMortionInfo_NextMortion", 3)[0], (Words{3, 43, 44}));
  set_flags(0);
  run(kAttack, 1, 46);
  EXPECT_EQ(doubles.args_of("asChangeMortionInfo_NextMortion", 3)[0], (Words{3, 46, 47}));
  // The follow-ups themselves leave the brain alone.
  for (int16_t m : {41, 42, 44, 45, 47, 48}) {
    run(kAttack, 1, m);
    EXPECT_TRUE(doubles.calls().empty()) << m;
    EXPECT_EQ(state(), 1);
  }
  // Motion 58 sounds at tick 26, once.
  mem_write32(kBrain + 256 + 4, 100);
  mem_write8(kBattle + boss_info::kAttackCounter, 2);
  struct Tick {
    int32_t before;
    int8_t s;
    bool sounds;
  };
  for (const Tick& t : {Tick{15, 1, false}, Tick{16, 1, true}, Tick{26, -1, false}}) {
    mem_write32(kBrain + 256, static_cast<uint32_t>(t.before));
    run(kAttack, t.s, 58);
    EXPECT_EQ(doubles.calls_of("ssAI_CompCharaDir").size(), 1u);
    EXPECT_EQ(doubles.args_of("SSPlaySE", 3),
              (t.sounds ? std::vector<Words>{{kSeVoice, 28, 992}} : std::vector<Words>{}));
    EXPECT_EQ(state(), t.sounds || t.s == -1 ? -1 : 1);
  }
  EXPECT_EQ(mem_read8(kBattle + boss_info::kAttackCounter), 3u);
  EXPECT_EQ(mem_read32(kBrain + brain::kWork632), 0x55u);
}

TEST_F(SeldranBrainTest, APlayerSlotOutsideTheRecordsWaits) {
  Player_BankID = -1;
  run(kTrace, 1, 0);
  EXPECT_TRUE(doubles.calls().empty());
  run(kAttack, 0, 40);
  EXPECT_TRUE(doubles.calls().empty());
  EXPECT_EQ(state(), 0);
}

}  // namespace
}  // namespace gm3::game
