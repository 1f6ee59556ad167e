#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "game/ai_framework/brain_info.h"
#include "game/animation/animation.h"
#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_vectors.h"

namespace gm3::game {
namespace {

using test::put_vec;
constexpr GuestAddr kBattle = 0x00430000;
constexpr GuestAddr kBrain = 0x00410000;
constexpr uint32_t kBase = 3;  // his base motion B +576
constexpr GuestAddr kPairBank = 0x01934138;

// Flag bits of BossInfo +12 by number.
constexpr uint32_t bit(int n) { return 1u << n; }

class MergatonM : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    ctx.clear();
    ctx.set_sp(0x01F00000);
    pBossInfo = kBattle;
    Player_BankID = 0;
    gNextTicksInterval = 16;
    boss = character::record(5);
    player = character::record(0);
    mem_write8(boss + character::kSlotNo, 5);
    mem_write32(boss + character::kBrain, kBrain);
    mem_write16(boss + character::kSceneNo, 12);
    mem_write32(player + character::kHp, 100);
    mem_write16(kBrain + 576, kBase);
    mem_write32(kBrain + 624, 1000);
    mem_write32(kBattle + 344, 1);
    mem_write32(kTiSelSpecialMode + 4, 0x01871F20);  // tiSetSpecialMode_MERGATON_M
    at(0, 0, 0);
    doubles.stub("tnRand", [this](Ctx* c, test::RecordedCall& r) {
      r.extra.push_back(c->a0());
      uint32_t v = 0;
      if (!draws.empty()) {
        v = draws.front();
        draws.pop_front();
      }
      c->set_v0(v);
    });
    doubles.stub("tiGetCharaDirection", [](Ctx* c, test::RecordedCall&) { put_vec(c->a0(), 0, 0, 1, 0); });
    doubles.stub("gaInnerProductXYZ", [this](Ctx* c, test::RecordedCall&) { c->set_f(0, dot); });
    doubles.stub("tiCalcHPRate", [this](Ctx* c, test::RecordedCall&) { c->set_f(0, rate); });
    doubles.stub("tiSetSpecialMode_MERGATON_M", [this](Ctx* c, test::RecordedCall&) { c->set_v0(selector); });
    doubles.stub("SSPlaySE", 0x77);
    doubles.stub("asCharacterMortionChangeRequest");
    doubles.stub("asChangeMortionInfo_NextMortion");
    doubles.stub("ssAI_CompCharaDir", [](Ctx* c, test::RecordedCall& r) {
      for (uint32_t k = 0; k < 16; k += 4) r.extra.push_back(mem_read32(c->a1() + k));
    });
    doubles.stub("tiAvoidObject", [this](Ctx* c, test::RecordedCall&) {
      put_vec(c->a0(), 1, 0, 0, 0);  // steered to +x
      c->set_v0(avoid_result);
    });
    doubles.stub("CheckLOS", [this](Ctx* c, test::RecordedCall& r) {
      for (uint32_t k = 0; k < 32; k += 4) r.extra.push_back(mem_read32(c->a1() + k));
      c->set_v0(blocked ? 1 : 0);
    });
    doubles.stub("ssAI_IsDownPlaying", [this](Ctx* c, test::RecordedCall&) { c->set_v0(down ? 1 : 0); });
    doubles.stub("ssAI_IsTrgWithinAngle", [this](Ctx* c, test::RecordedCall&) { c->set_v0(in_cone ? 1 : 0); });
  }
  // The player at (x, y, z) from the boss at the origin.
  void at(float x, float y, float z) {
    put_vec(boss + character::kPos, 0, 0, 0, 1);
    put_vec(player + character::kPos, x, y, z, 1);
  }
  void run(GuestFn fn, uint8_t mode, uint8_t step, int8_t phase, int16_t motion) {
    mem_write8(kBrain + brain::kMode, mode);
    mem_write8(kBrain + 1, step);
    mem_write8(kBrain + 385, static_cast<uint8_t>(phase));
    mem_write16(boss + character::kCurrentMotion, static_cast<uint16_t>(motion));
    doubles.clear_calls();
    call_game_args(&ctx, fn, boss);
    EXPECT_EQ(ctx.sp(), 0x01F00000u);
  }
  // The recorded calls that matter, in order, in a short form.
  std::vector<std::string> log() const {
    std::vector<std::string> out;
    for (const auto& r : doubles.calls()) {
      const std::string& n = r.name;
      if (n == "asCharacterMortionChangeRequest") out.push_back("req " + std::to_string(r.a[2]));
      else if (n == "asChangeMortionInfo_NextMortion") out.push_back("next " + std::to_string(r.a[1]) + " " + std::to_string(r.a[2]));
      else if (n == "SSPlaySE") out.push_back("se " + std::to_string(r.a[1]) + " " + std::to_string(r.a[2]));
      else if (n == "tnRand") out.push_back("rand " + std::to_string(r.a[0]));
      else if (n == "ssAI_CompCharaDir") out.push_back("turn " + std::to_string(r.a[2]) + " " + std::to_string(r.a[3]));
      else if (n == "ssAI_IsTrgWithinAngle") out.push_back("cone " + std::to_string(r.a[2]));
      else if (n == "tiAvoidObject") out.push_back("avoid");
      else if (n == "CheckLOS") out.push_back("los");
      else if (n == "tiSetSpecialMode_MERGATON_M") out.push_back("selector");
      else if (n == "ssAI_IsDownPlaying") out.push_back("down");
    }
    return out;
  }
  uint8_t mode() const { return mem_read8(kBrain + brain::kMode); }
  uint8_t step() const { return mem_read8(kBrain + 1); }
  int8_t phase() const { return static_cast<int8_t>(mem_read8(kBrain + 385)); }
  uint32_t flags() const { return mem_read32(kBattle + boss_info::kFlags); }
  int32_t battle(uint32_t off) const { return static_cast<int32_t>(mem_read32(kBattle + off)); }
  GuestAddr entry(uint32_t k) const { return kBrain + 128 + 32 * k; }

  Ctx ctx;
  test::GameDoubles doubles;
  GuestAddr boss = 0, player = 0;
  std::deque<uint32_t> draws;
  float dot = 1.0f, rate = 1.0f;
  uint32_t selector = 0, avoid_result = 0;
  bool blocked = false, down = false, in_cone = true;
};

using Log = std::vector<std::string>;

// ---- Change brains -------------------------------------------------------------------

TEST_F(MergatonM, ApproachChangeByItsTestsInOrder) {
  struct Case {
    const char* what;
    int32_t hp;
    uint8_t step;
    int16_t motion;
    uint32_t selector;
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
      {"selector asks", 100, 1, 1, 1, 50, false, 2, 6, 0, {"selector"}},
      {"step 4 at 200.0", 100, 4, 1, 0, 200.0f, false, 3, 4, 0, {"selector", "los"}},
      {"step 4 at 200.1", 100, 4, 1, 0, 200.1f, false, 1, 4, 9, {"selector"}},
      {"step 2 at 200.1", 100, 2, 1, 0, 200.1f, false, 1, 2, 9, {"selector"}},
      {"step 1 at 399.9", 100, 1, 1, 0, 399.9f, false, 3, 1, 0, {"selector", "los"}},
      {"step 1 at 400.0", 100, 1, 1, 0, 400.0f, false, 1, 1, 9, {"selector", "los"}},
      {"out of sight", 100, 1, 1, 0, 50, true, 1, 1, 9, {"selector", "los"}},
      {"on the same spot", 100, 1, 1, 0, 0, false, 3, 1, 0, {"selector", "los"}},
  };
  for (const Case& k : cases) {
    mem_write32(player + character::kHp, static_cast<uint32_t>(k.hp));
    selector = k.selector;
    blocked = k.blocked;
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
  const auto los = doubles.calls_of("CheckLOS").at(0);
  EXPECT_EQ(los.a[0], 12u);
  const std::vector<uint64_t> want = {float_bits(0.0f), float_bits(30.0f), float_bits(0.0f), float_bits(1.0f),
                                      float_bits(0.0f), float_bits(30.0f), float_bits(50.0f), float_bits(1.0f)};
  EXPECT_EQ(los.extra, want);
}

TEST_F(MergatonM, TraceAndAttackChangesGoBackToApproach) {
  mem_write32(kBattle + boss_info::kFlags, bit(19) | bit(4));
  mem_write32(kBattle + 132, 7);
  // Trace: a phase of -1 waits for motions 62 to 65.
  run(tiBrain_ChgTrace_BOSS_MERGATON_M, 2, 6, -1, 63);
  EXPECT_EQ(mode(), 2u);
  run(tiBrain_ChgTrace_BOSS_MERGATON_M, 2, 6, 0, 1);
  EXPECT_EQ(mode(), 2u);
  run(tiBrain_ChgTrace_BOSS_MERGATON_M, 2, 6, -1, 1);
  EXPECT_EQ(mode(), 1u);
  EXPECT_EQ(step(), 0u);
  EXPECT_EQ(flags(), bit(4));
  EXPECT_EQ(battle(132), 0);
  // Attack: motions 41 to 49 and a waiting strike keep it; bit 19 is not touched.
  mem_write32(kBattle + boss_info::kFlags, bit(19));
  mem_write32(kBattle + 132, 7);
  run(tiBrain_ChgAttack_BOSS_MERGATON_M, 3, 2, 0, 45);
  EXPECT_EQ(mode(), 3u);
  run(tiBrain_ChgAttack_BOSS_MERGATON_M, 3, 2, 1, 1);
  EXPECT_EQ(mode(), 3u);
  run(tiBrain_ChgAttack_BOSS_MERGATON_M, 3, 2, 0, 1);
  EXPECT_EQ(mode(), 1u);
  EXPECT_EQ(step(), 0u);
  EXPECT_EQ(battle(132), 0);
  EXPECT_EQ(flags(), bit(19));
}

TEST_F(MergatonM, NoBattleRecordMeansTheBrainsWait) {
  pBossInfo = 0x7F000000;
  for (GuestFn fn : {tiBrain_ChgApproach_BOSS_MERGATON_M, tiBrain_ChgTrace_BOSS_MERGATON_M, tiBrain_ChgAttack_BOSS_MERGATON_M,
                     tiBrain_Trace_BOSS_MERGATON_M, tiBrain_Attack_BOSS_MERGATON_M}) {
    run(fn, 1, 6, -1, 1);
    EXPECT_TRUE(doubles.calls().empty());
    EXPECT_EQ(mode(), 1u);
  }
  // A boss kind outside the selector table answers 0.
  pBossInfo = kBattle;
  mem_write32(kBattle + 344, 6);
  run(tiBrain_ChgApproach_BOSS_MERGATON_M, 1, 1, 9, 1);
  EXPECT_EQ(log(), (Log{"los"}));
  EXPECT_EQ(mode(), 3u);
}

// ---- Trace brain ---------------------------------------------------------------------

TEST_F(MergatonM, TheRoarWhenHeFacesThePlayer) {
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
    mem_write32(kBattle + boss_info::kFlags, 0);
    call_game_args(&ctx, k.event11 ? ssTrigRegisterEvent : ssTrigRemoveEvent, 11, 1, 0);
    run(tiBrain_Trace_BOSS_MERGATON_M, 2, 7, 0, kBase);
    EXPECT_EQ(log(), (Log{"rand 16", "req 62", "next 62 3"})) << k.rate << " " << k.draw;
    EXPECT_EQ(flags(), k.want_bit ? bit(4) : 0u) << k.rate << " " << k.draw;
    EXPECT_EQ(phase(), 0);
  }
}

TEST_F(MergatonM, TurningToThePlayerSteersAroundObstacles) {
  at(0, 0, 10);
  dot = 0.5f;
  avoid_result = 0x101;
  run(tiBrain_Trace_BOSS_MERGATON_M, 2, 7, 0, 1);
  EXPECT_EQ(log(), (Log{"req 3", "avoid", "turn 1000 1"}));
  const auto avoid = doubles.calls_of("tiAvoidObject").at(0);
  EXPECT_EQ(avoid.a[1], boss);
  EXPECT_EQ(avoid.a[2], kBattle + 240);
  const auto turn = doubles.calls_of("ssAI_CompCharaDir").at(0);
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
  mem_write32(kBattle + boss_info::kFlags, bit(18) | bit(22) | bit(4));
  run(tiBrain_Trace_BOSS_MERGATON_M, 2, 6, 0, 1);
  EXPECT_EQ(log(), (Log{"se 11 992", "req 63"}));
  EXPECT_EQ(doubles.calls_of("SSPlaySE").at(0).a[0], kPairBank);
  EXPECT_EQ(mem_read32(kBrain + 632), 0x77u);
  EXPECT_EQ(flags(), bit(19) | bit(4));
  EXPECT_EQ(phase(), 1);

  mem_write32(kBattle + 212, 55);
  run(tiBrain_Trace_BOSS_MERGATON_M, 2, 6, 1, 63);
  EXPECT_EQ(log(), Log{});
  EXPECT_EQ(battle(212), 0);
  run(tiBrain_Trace_BOSS_MERGATON_M, 2, 6, 1, 1);
  EXPECT_EQ(log(), (Log{"req 63"}));

  mem_write32(kBattle + 216, 300);
  mem_write32(kBattle + 212, 299);
  run(tiBrain_Trace_BOSS_MERGATON_M, 2, 6, 1, 64);  // motion 64: the hold
  EXPECT_EQ(log(), Log{});
  EXPECT_EQ(phase(), 2);

  for (uint32_t off : {24u, 112u, 116u, 136u}) mem_write32(kBattle + off, 9);
  mem_write8(kBattle + 141, 4);
  mem_write32(kBattle + 212, 300);
  run(tiBrain_Trace_BOSS_MERGATON_M, 2, 6, 2, 64);
  EXPECT_EQ(log(), (Log{"se 12 992", "req 65", "next 65 3"}));
  for (uint32_t off : {24u, 112u, 116u, 136u}) EXPECT_EQ(battle(off), 0) << off;
  EXPECT_EQ(mem_read8(kBattle + 141), 0u);
  EXPECT_EQ(phase(), 3);
  // The release signal releases below the length; motion 65 ends the phase before it is read.
  mem_write32(kBattle + 212, 0);
  mem_write32(kBattle + boss_info::kFlags, bit(18) | bit(19));
  run(tiBrain_Trace_BOSS_MERGATON_M, 2, 6, 2, 64);
  EXPECT_EQ(log(), (Log{"se 12 992", "req 65", "next 65 3"}));
  EXPECT_EQ(flags(), bit(19));
  run(tiBrain_Trace_BOSS_MERGATON_M, 2, 6, 2, 65);
  EXPECT_EQ(log(), Log{});
  EXPECT_EQ(phase(), -1);
}

// ---- Attack brain --------------------------------------------------------------------

TEST_F(MergatonM, AStrikeTurnsForItsLimitAndSwitchesOnceWhenItConnects) {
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
  EXPECT_EQ(log(), (Log{"next 44 45", "next 45 3"}));
  EXPECT_EQ(flags(), bit(11));
  EXPECT_EQ(step(), 0u);
  EXPECT_EQ(phase(), -1);
  mem_write8(kBrain + 1, 2);
  run(tiBrain_Attack_BOSS_MERGATON_M, 3, 2, -1, 44);
  EXPECT_EQ(log(), Log{});
  EXPECT_EQ(step(), 2u);

  // Strike 41 connects: the chain ends and the strike count resets.
  mem_write32(kBattle + boss_info::kFlags, 0);
  mem_write32(kBattle + 128, 3);
  mem_write32(kBattle + 124, 1);
  mem_write8(kBattle + 141, 4);
  run(tiBrain_Attack_BOSS_MERGATON_M, 3, 2, 1, 41);
  EXPECT_EQ(log(), (Log{"next 41 42", "next 42 3"}));
  EXPECT_EQ(battle(128), 0);
  EXPECT_EQ(mem_read8(kBattle + 141), 0u);
  EXPECT_EQ(step(), 0u);
  EXPECT_EQ(phase(), -1);

  // The other motions of the set do nothing.
  run(tiBrain_Attack_BOSS_MERGATON_M, 3, 2, 1, 43);
  EXPECT_EQ(log(), Log{});
  EXPECT_EQ(phase(), 1);
}

TEST_F(MergatonM, Strike41EndsACompleteChain) {
  struct Case {
    int32_t made, length, want_length;
  } cases[] = {{1, 1, 0}, {1, 3, 3}, {3, 3, 0}};
  for (const Case& k : cases) {
    mem_write32(kBattle + 124, static_cast<uint32_t>(k.made));
    mem_write32(kBattle + 128, static_cast<uint32_t>(k.length));
    run(tiBrain_Attack_BOSS_MERGATON_M, 3, 2, 1, 41);
    EXPECT_EQ(battle(128), k.want_length) << k.made << "/" << k.length;
  }
}

TEST_F(MergatonM, APendingChainStrikesWhenHeFacesThePlayer) {
  mem_write16(entry(0) + 20, 0x8123);
  mem_write32(entry(0), 99);
  mem_write32(kBattle + boss_info::kFlags, bit(11));
  mem_write32(kBattle + 128, 2);
  mem_write32(kBattle + 124, 1);
  mem_write8(kBattle + 141, 4);
  dot = -0.1f;
  run(tiBrain_Attack_BOSS_MERGATON_M, 3, 2, 0, 1);
  EXPECT_EQ(log(), Log{});
  EXPECT_EQ(phase(), -1);
  dot = 0.0f;
  run(tiBrain_Attack_BOSS_MERGATON_M, 3, 2, 0, 1);
  EXPECT_EQ(log(), (Log{"req 41", "next 41 3"}));
  EXPECT_EQ(battle(124), 2);
  EXPECT_EQ(phase(), 0);
  EXPECT_EQ(mem_read8(kBattle + 141), 4u);
  EXPECT_EQ(mem_read32(entry(0)), 0u);
  EXPECT_EQ(battle(132), 0x8123);  // unsigned 16 bits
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
    mem_write32(kBattle + 128, 0);
    mem_write8(kBattle + 141, 2);
    draws = {9, k.r};
    run(tiBrain_Attack_BOSS_MERGATON_M, 3, 1, 0, 1);
    EXPECT_EQ(log(), (Log{"rand 16", "down", "cone 8192", "req 41", "next 41 3", "rand 8"})) << k.r;
    EXPECT_EQ(battle(128), k.length) << k.r;
    EXPECT_EQ(battle(124), 1);
    EXPECT_EQ(phase(), 1);
    EXPECT_EQ(mem_read8(kBattle + 141), 3u);
  }
  // From phase 1 the chain values stay as they are; outside the cone nothing starts.
  mem_write32(kBattle + 128, 0);
  mem_write32(kBattle + 124, 5);
  run(tiBrain_Attack_BOSS_MERGATON_M, 3, 1, 1, 1);
  EXPECT_EQ(log(), (Log{"rand 16", "down", "cone 8192", "req 41", "next 41 3"}));
  EXPECT_EQ(battle(124), 5);
  in_cone = false;
  run(tiBrain_Attack_BOSS_MERGATON_M, 3, 1, 0, 1);
  EXPECT_EQ(log(), (Log{"rand 16", "down", "cone 8192"}));
  EXPECT_EQ(phase(), 0);
}

TEST_F(MergatonM, AKnockedDownPlayerOrStepTwoGetTheirOwnStrikes) {
  mem_write16(entry(3) + 16, 0x3000);
  mem_write16(entry(1) + 16, 0x1000);
  down = true;
  at(0, 0, 100);
  run(tiBrain_Attack_BOSS_MERGATON_M, 3, 2, 0, 1);
  EXPECT_EQ(log(), (Log{"rand 16", "down"}));  // at 100.0: nothing, and no step-2 strike
  at(0, 0, 60);
  run(tiBrain_Attack_BOSS_MERGATON_M, 3, 2, 0, 1);
  EXPECT_EQ(log(), (Log{"rand 16", "down", "cone 12288", "req 47", "next 47 3"}));
  EXPECT_EQ(phase(), 1);
  down = false;
  at(0, 0, 150);
  run(tiBrain_Attack_BOSS_MERGATON_M, 3, 2, 0, 1);
  EXPECT_EQ(log(), (Log{"rand 16", "down", "cone 4096", "req 44", "next 44 3"}));
  EXPECT_EQ(mem_read8(kBattle + 141), 2u);
}

TEST_F(MergatonM, TheRangedRollByDistanceAndTable) {
  struct Case {
    uint8_t table;
    float d;
    uint32_t n;
  } cases[] = {{0, 150, 5}, {0, 250, 3}, {0, 350, 3}, {0, 400, 0}, {1, 150, 3}, {1, 250, 1}, {1, 350, 0}};
  for (const Case& k : cases) {
    mem_write8(kBattle + 146, k.table);
    at(0, 0, k.d);
    for (uint32_t draw : {k.n, k.n - 1}) {
      if (draw > 15) continue;  // no draw below a chance of 0
      mem_write32(kBattle + boss_info::kFlags, 0);
      mem_write32(kBattle + 128, 0);  // no chain left from the strike before
      mem_write32(kBrain + 516, 77);
      draws = {9, draw, 0};
      run(tiBrain_Attack_BOSS_MERGATON_M, 3, 1, 0, 1);
      const bool strike = draw < k.n;
      EXPECT_EQ(doubles.calls_of("asCharacterMortionChangeRequest").size(), strike ? 1u : 0u) << k.d << " " << draw;
      EXPECT_EQ(flags(), bit(6)) << k.d;
      EXPECT_EQ(mem_read32(kBrain + 516), 0u);
      EXPECT_EQ(phase(), strike ? 1 : 0);
    }
  }
  // Once rolled, no roll until the damage brain clears bit 6.
  mem_write32(kBrain + 516, 77);
  run(tiBrain_Attack_BOSS_MERGATON_M, 3, 1, 0, 1);
  EXPECT_EQ(log(), (Log{"rand 16", "down"}));
  EXPECT_EQ(mem_read32(kBrain + 516), 77u);
  // A phase of -1 chooses nothing.
  run(tiBrain_Attack_BOSS_MERGATON_M, 3, 1, -1, 1);
  EXPECT_EQ(log(), Log{});
}

}  // namespace
}  // namespace gm3::game
