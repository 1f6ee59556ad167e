/*
 * Calls the per-boss defence and special-attack routines through their guest function tables and
 * checks the return value, the result byte and the changes to the boss record, brain and
 * character. The fixture points pBossInfo at a fixed record and fills both tables; defend and
 * special then store a mode index in that record and call the entry it selects. Where a routine
 * calls other game functions, doubles supply the answers and keep the arguments. A test has to
 * fill the character, brain and arrow before the call, since the routines take their inputs from
 * that memory.
 */
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "game/ai_framework/brain_info.h"
#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/monster_commands/axe.h"
#include "game/panic_arrows/arrows.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_calls.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_vectors.h"

namespace gm3::game {
namespace {

using test::put_vec;
// Fixed guest addresses 0x10000 apart, so the 352-byte boss record and the brain fields used here
// cannot overlap the arrow or the result byte.
constexpr GuestAddr kBoss = 0x00400000;
constexpr GuestAddr kBrain = 0x00410000;
constexpr GuestAddr kArrow = 0x00420000;
constexpr GuestAddr kResult = 0x00430000;


// The game's per-boss tables, placed as the executable's data would hold them.
constexpr uint32_t kDefenseEntries[] = {0x01871C70, 0x01871BE0, 0x01871B70};
// Position matters, as it is the value stored at +344: the tests below use 0 for BRUK, 1 for
// SELDRAN, 2 and 3 for the two AXE modes, 4 for MERGATON and 5 for ORVANE.
constexpr uint32_t kSpecialEntries[] = {0x018721A0, 0x01872150, 0x018720B0, 0x01871F90, 0x01871F20, 0x01871EB0};

// Holds the guest memory layout shared by the tests, plus the helpers that enter the routines the
// way the game does, by table index.
class BossModeTest : public test::GuestCallTest {
 protected:
  // Also called by hand from the special-mode test, so it must stay repeatable on freshly
  // initialised memory.
  void SetUp() override {
    GuestCallTest::SetUp();
    pBossInfo = kBoss;
    for (uint32_t i = 0; i < 3; ++i) mem_write32(kTiDefenseMode + 4 * i, kDefenseEntries[i]);
    for (uint32_t i = 0; i < 6; ++i) mem_write32(kTiSelSpecialMode + 4 * i, kSpecialEntries[i]);
  }
  // Prepares the character record of a slot and returns its address. Every slot gets the same
  // kBrain, so brain values set for one case stay there until something overwrites them.
  GuestAddr boss(uint32_t slot) {
    const GuestAddr c = character::record(slot);
    mem_write8(c + character::kSlotNo, static_cast<uint8_t>(slot));
    mem_write32(c + character::kBrain, kBrain);
    return c;
  }
  // The damage brain's call: the entry of tiDefenseMode[+348].
  uint32_t defend(uint32_t index, GuestAddr c) {
    mem_write32(kBoss + boss_info::kDefenseModeIndex, index);
    // 0xEE is neither of the answers a guard writes (0 or 1), so finding it afterwards proves that
    // a refusal left the byte alone.
    mem_write8(kResult, 0xEE);
    ctx.set_a0(c);
    ctx.set_a1(kArrow);
    ctx.set_a2(kResult);
    test::call_guest_at(&ctx, mem_read32(kTiDefenseMode + 4 * mem_read32(kBoss + boss_info::kDefenseModeIndex)));
    return ctx.v0();
  }
  uint32_t special(uint32_t index) {
    mem_write32(kBoss + boss_info::kSpecialModeIndex, index);
    // The routine has to find its boss through pBossInfo; a junk a0 would expose any use of the
    // argument.
    ctx.set_a0(0x12345678);  // ignored
    test::call_guest_at(&ctx, mem_read32(kTiSelSpecialMode + 4 * mem_read32(kBoss + boss_info::kSpecialModeIndex)));
    return ctx.v0();
  }
  // The state is signed in the brain and is stored here as its raw byte, so -1 would be written as
  // 0xFF.
  void set_brain(uint8_t mode, uint8_t sub, int8_t state) {
    mem_write8(kBrain + brain::kMode, mode);
    mem_write8(kBrain + brain::kSubState, sub);
    mem_write8(kBrain + brain::kAttackIndex, static_cast<uint8_t>(state));
  }
  uint32_t flags() { return mem_read32(kBoss + boss_info::kFlags); }
};

// The AXE boss's guard: doubles for every callee; the facing is a0's dot with the arrow.
struct AxeWorld {
  test::GameDoubles d;
  // The defaults describe an arrow met head-on with no damage motion playing, which lets the guard
  // succeed; a test changes just the value it is about. The stubs capture this object's address
  // and read the members at call time, so they can be changed after construction, but the object
  // must not be copied or moved.
  float dot = -1.0f, degrees = 180.0f;
  bool damage = false, event11 = false;
  explicit AxeWorld() {
    d.stub("ssAI_IsDamagePlaying", [this](Ctx* c, test::RecordedCall&) { c->set_v0(damage ? 1 : 0); });
    d.stub("tiGetCharaDirection");
    d.stub("gaInnerProductXYZ", [this](Ctx* c, test::RecordedCall&) { c->set_f(0, dot); });
    d.stub("ssTrigCheckEvent", [this](Ctx* c, test::RecordedCall& call) {
      call.extra.push_back(c->a0());
      c->set_v0(event11 ? 1 : 0);
    });
    d.stub("tiGetDegFromVec", [this](Ctx* c, test::RecordedCall& call) {
      // The four words are copied during the call, because the vector behind a0 may be gone or
      // reused once the routine returns.
      for (uint32_t k = 0; k < 16; k += 4) call.extra.push_back(mem_read32(c->a0() + k));
      c->set_f(0, degrees);
    });
    d.stub("asCharacterMortionChangeRequest");
    d.stub("asChangeMortionInfo_NextMortion");
  }
};

TEST_F(BossModeTest, AxeGuardTurnsTowardsTheArcher) {
  // The expected facing drops the fraction towards zero, subtracts 90 degrees, wraps below zero by
  // adding 360 and multiplies by 182. So 135.7 gives 45 * 182 = 8190, 30.2 gives (30 - 90 + 360) *
  // 182 = 54600, and -10.5 gives (-10 - 90 + 360) * 182 = 47320. Rounding down to -11 would give
  // 47138 instead.
  const std::pair<float, uint32_t> facings[] = {{135.7f, 8190}, {90.0f, 0}, {30.2f, 54600}, {-10.5f, 47320}};
  for (auto [deg, facing] : facings) {
    AxeWorld w;
    w.degrees = deg;
    const GuestAddr c = boss(4);
    put_vec(kArrow + arrow::kDir, 0.5f, -0.25f, 0.75f, 1.0f);
    // 77 and 3 are markers: the guard must take the motion from +598 and pass it to both motion
    // calls, and hand the value of +576 to the second.
    mem_write16(kBrain + 598, 77);
    mem_write16(kBrain + 576, 3);
    // Mode, sub-state, state and the word at +524 all start at values the guard has to change, so
    // the checks at the end cannot pass on untouched memory.
    set_brain(2, 5, 9);
    mem_write32(kBrain + 524, 400);
    EXPECT_EQ(defend(0, c), 1u) << deg;
    EXPECT_EQ(mem_read8(kResult), 1u);
    EXPECT_EQ(mem_read32(c + character::kFacing), facing) << deg;
    // The exact order is checked: the refusal tests come first, and the angle is computed and a
    // motion requested only after they have passed.
    EXPECT_EQ(w.d.names(), (std::vector<std::string>{"ssAI_IsDamagePlaying", "tiGetCharaDirection", "gaInnerProductXYZ",
                                                     "ssTrigCheckEvent", "tiGetDegFromVec",
                                                     "asCharacterMortionChangeRequest",
                                                     "asChangeMortionInfo_NextMortion"}));
    const auto deg_call = w.d.calls_of("tiGetDegFromVec")[0];
    EXPECT_EQ(deg_call.a[1], 2u);
    // x, y and z are the arrow's direction negated, and w is kept: the boss turns against the
    // flight, towards where the arrow came from.
    EXPECT_EQ(deg_call.extra, (std::vector<uint64_t>{float_bits(-0.5f), float_bits(0.25f), float_bits(-0.75f),
                                                      float_bits(1.0f)}));
    const auto dot_call = w.d.calls_of("gaInnerProductXYZ")[0];
    // The dot product must use the very buffer that tiGetCharaDirection was given to fill.
    EXPECT_EQ(dot_call.a[0], w.d.calls_of("tiGetCharaDirection")[0].a[0]);
    EXPECT_EQ(dot_call.a[1], kArrow + arrow::kDir);
    const auto req = w.d.calls_of("asCharacterMortionChangeRequest")[0];
    EXPECT_EQ((std::vector<uint32_t>{req.a[0], req.a[1], req.a[2]}), (std::vector<uint32_t>{4, 0, 77}));
    const auto next = w.d.calls_of("asChangeMortionInfo_NextMortion")[0];
    EXPECT_EQ((std::vector<uint32_t>{next.a[0], next.a[1], next.a[2], next.a[3]}),
              (std::vector<uint32_t>{4, 77, 3, 0xFFFFFFFFu}));
    EXPECT_EQ(mem_read8(kBrain + brain::kMode), 1u);
    EXPECT_EQ(mem_read8(kBrain + brain::kSubState), 0u);
    EXPECT_EQ(mem_read8(kBrain + brain::kAttackIndex), 0u);
    EXPECT_EQ(mem_read32(kBrain + 524), 0u);
  }
}

TEST_F(BossModeTest, AxeGuardRefusals) {
  struct Case {
    const char* what;
    float dot;
    uint32_t flags;
    int16_t motion;
    bool event11, damage;
    uint8_t chains;
    uint32_t guards;
    uint32_t flags_after;
  };
  // A dot product of 0.3 still guards, while 0.31 counts as hit from behind: that refuses and adds
  // kFlagOneShot, turning 0x4 into 0x1004. Flag 0x8 lifts this refusal and leaves the flags as
  // they were. Motion 69 refuses unless the event is set, and 44 refuses where 45 does not. A
  // chain on the boss or a playing damage motion refuses even with the event set.
  const Case cases[] = {
      {"front edge 0.3", 0.3f, 0, 0, false, false, 0, 1, 0},
      {"behind", 0.31f, 0x4, 0, false, false, 0, 0, 0x1004},
      {"behind with bit 3", 0.31f, 0x8, 0, false, false, 0, 1, 0x8},
      {"striking 69", -1.0f, 0, 69, false, false, 0, 0, 0},
      {"striking 69 under event 11", -1.0f, 0, 69, true, false, 0, 1, 0},
      {"motion 44", -1.0f, 0, 44, false, false, 0, 0, 0},
      {"motion 45", -1.0f, 0, 45, false, false, 0, 1, 0},
      {"a chain on the boss", -1.0f, 0, 0, true, false, 1, 0, 0},
      {"a damage motion", -1.0f, 0, 0, true, true, 0, 0, 0},
  };
  for (const Case& k : cases) {
    AxeWorld w;
    w.dot = k.dot;
    w.event11 = k.event11;
    w.damage = k.damage;
    const GuestAddr c = boss(4);
    // A marker facing: a refused guard must not have turned the boss.
    mem_write32(c + character::kFacing, 1234);
    mem_write16(c + character::kCurrentMotion, static_cast<uint16_t>(k.motion));
    mem_write32(kBoss + boss_info::kFlags, k.flags);
    mem_write8(kBoss + boss_info::kChainsAttached1, k.chains);
    EXPECT_EQ(defend(0, c), k.guards) << k.what;
    EXPECT_EQ(mem_read8(kResult), k.guards ? 1u : 0xEEu) << k.what;
    EXPECT_EQ(flags(), k.flags_after) << k.what;
    if (!k.guards) {
      EXPECT_EQ(mem_read32(c + character::kFacing), 1234u) << k.what;
      EXPECT_TRUE(w.d.calls_of("asCharacterMortionChangeRequest").empty()) << k.what;
    }
  }
}

TEST_F(BossModeTest, OrvaneAndMergatonGuards) {
  struct Orvane {
    uint8_t mode, sub, level;
    uint32_t flags;
    int16_t motion;
    uint32_t guards;
  };
  // Motion 26 guards whatever the mode, level or one-shot flag. Otherwise it takes mode 2,
  // sub-state 6, an arrow level of at most 1 and flag 0x1000 clear.
  const Orvane orvane[] = {{2, 6, 0, 0, 0, 1},  {2, 6, 1, 0, 0, 1},      {2, 6, 2, 0, 0, 0},  {2, 6, 0, 0x1000, 0, 0},
                           {2, 6, 0, 0x1000, 26, 1}, {1, 0, 5, 0, 26, 1}, {3, 6, 0, 0, 0, 0}, {2, 5, 0, 0, 0, 0}};
  for (const Orvane& k : orvane) {
    const GuestAddr c = boss(32);
    set_brain(k.mode, k.sub, 0);
    mem_write8(kArrow + arrow::kLevel, k.level);
    mem_write32(kBoss + boss_info::kFlags, k.flags);
    mem_write16(c + character::kCurrentMotion, static_cast<uint16_t>(k.motion));
    EXPECT_EQ(defend(2, c), k.guards) << int(k.mode) << int(k.sub) << int(k.level) << k.motion;
    // This guard answers with 0 in the result byte, where the AXE guard writes 1.
    EXPECT_EQ(mem_read8(kResult), k.guards ? 0u : 0xEEu);
  }

  struct Mergaton {
    int32_t hp;
    uint16_t damage;
    uint8_t sub;
    int8_t state;
    uint8_t level;
    uint32_t guards;
    int32_t hp_after;
  };
  // The damage comes off the hit points whether or not the guard holds, and is read as unsigned:
  // 0xFFFF takes 65535 and leaves -65435. Guarding also needs hit points left over, so 30 - 30 = 0
  // refuses; sub-state 7, state 1 and level 5 refuse too.
  const Mergaton mergaton[] = {{100, 30, 0, 2, 3, 1, 70}, {30, 30, 0, 2, 3, 0, 0},   {100, 30, 7, 2, 3, 0, 70},
                               {100, 30, 0, 1, 3, 0, 70}, {100, 30, 0, 2, 5, 0, 70}, {100, 0xFFFF, 0, 2, 3, 0, 100 - 65535}};
  for (const Mergaton& k : mergaton) {
    const GuestAddr c = boss(5);
    mem_write32(c + character::kHp, static_cast<uint32_t>(k.hp));
    mem_write16(kArrow + arrow::kDamage, k.damage);
    set_brain(2, k.sub, k.state);
    mem_write8(kArrow + arrow::kLevel, k.level);
    mem_write32(kBoss + boss_info::kCountdown, 5);
    mem_write32(kBoss + boss_info::kCountdownReload, 3000);
    EXPECT_EQ(defend(1, c), k.guards) << k.hp << " " << int(k.sub) << " " << int(k.state);
    EXPECT_EQ(static_cast<int32_t>(mem_read32(c + character::kHp)), k.hp_after);
    // Only a successful guard reloads the countdown at +212 from +216; a refusal keeps the 5.
    EXPECT_EQ(mem_read32(kBoss + boss_info::kCountdown), k.guards ? 3000u : 5u);
    EXPECT_EQ(mem_read8(kResult), k.guards ? 0u : 0xEEu);
  }
}

// Each row gives the counters before the call, whether the special is earned, and the counters
// afterwards. The last part matters as much as the answer, since earning usually spends the
// counters that led to it and a leftover would earn again on the next call.
TEST_F(BossModeTest, SpecialModesEarnAndConsume) {
  struct Counters {
    int32_t hits = 0, strong = 0, damage = 0, timer = 0, limit = 0, window = 0;
    uint8_t counter = 0, chains = 0, player_chains = 0;
    uint32_t flags = 0;
  };
  struct Case {
    const char* what;
    uint32_t index;
    Counters in;
    int32_t var3;
    bool thrown;
    uint32_t earned;
    Counters out;
  };
  auto c = [](int32_t hits, int32_t strong, int32_t damage, int32_t timer, int32_t limit, int32_t window, uint8_t counter,
              uint8_t chains, uint32_t flags) {
    Counters k;
    k.hits = hits, k.strong = strong, k.damage = damage, k.timer = timer, k.limit = limit, k.window = window;
    k.counter = counter, k.chains = chains, k.flags = flags;
    return k;
  };
  // MERGATON earns at an attack count of 5 or once the timer is past its limit, not on it (11 over
  // 10), but variable 3 at 5 blocks both. SELDRAN's count of 3 needs a boss without chains, while
  // ten hits earn even when chained. BRUK earns on a strong hit with the window at up to 1800 and
  // spends nothing; at 1801 the strong hits and window are cleared, and six hits earn by
  // themselves.
  const Case cases[] = {
      {"MERGATON var 3 = 5", 4, c(0, 0, 0, 99, 0, 0, 9, 0, 0), 5, false, 0, c(0, 0, 0, 99, 0, 0, 9, 0, 0)},
      {"MERGATON var 3 -1, +141 5", 4, c(0, 0, 0, 7, 10, 0, 5, 0, 0), -1, false, 1, c(0, 0, 0, 0, 10, 0, 0, 0, 0)},
      {"MERGATON timer = limit", 4, c(0, 0, 0, 10, 10, 0, 4, 0, 0), 0, false, 0, c(0, 0, 0, 10, 10, 0, 4, 0, 0)},
      {"MERGATON timer past", 4, c(0, 0, 0, 11, 10, 0, 4, 0, 0), 0, false, 1, c(0, 0, 0, 0, 10, 0, 0, 0, 0)},
      {"AXE2 damage 100", 3, c(0, 5, 100, 0, 9000, 0, 0, 1, 0), 0, false, 0, c(0, 5, 100, 0, 9000, 0, 0, 1, 0)},
      {"AXE2 damage 101", 3, c(3, 5, 101, 50, 9000, 0, 0, 0, 0x8), 0, false, 1, c(0, 0, 0, 0, 9000, 0, 0, 0, 0x8)},
      {"AXE2 thrown", 3, c(9, 5, 300, 9999, 9000, 0, 0, 0, 0x1008), 0, true, 0, c(0, 5, 0, 0, 9000, 0, 0, 0, 0)},
      {"AXE2 only bit 12", 3, c(0, 0, 0, 0, 9000, 0, 0, 0, 0x1000), 0, false, 1, c(0, 0, 0, 0, 9000, 0, 0, 0, 0)},
      {"AXE1 damage 200", 2, c(0, 0, 200, 0, 0, 0, 0, 0, 0), 0, false, 0, c(0, 0, 200, 0, 0, 0, 0, 0, 0)},
      {"AXE1 damage 201", 2, c(7, 0, 201, 30, 0, 0, 0, 0, 0), 0, false, 1, c(0, 0, 0, 30, 0, 0, 0, 0, 0)},
      {"AXE1 thrown", 2, c(8, 0, 201, 30, 0, 0, 0, 0, 0x1008), 0, true, 0, c(0, 0, 0, 0, 0, 0, 0, 0, 0)},
      {"SELDRAN +141 3 free", 1, c(0, 0, 0, 0, 0, 0, 3, 0, 0), 0, false, 1, c(0, 0, 0, 0, 0, 0, 0, 0, 0)},
      {"SELDRAN +141 3 chained", 1, c(0, 0, 0, 0, 0, 0, 3, 1, 0), 0, false, 0, c(0, 0, 0, 0, 0, 0, 3, 1, 0)},
      {"SELDRAN ten hits", 1, c(10, 0, 0, 0, 0, 0, 1, 1, 0), 0, false, 1, c(0, 0, 0, 0, 0, 0, 0, 1, 0)},
      {"BRUK window 1800", 0, c(0, 3, 0, 0, 12000, 1800, 0, 0, 0), 0, false, 1, c(0, 3, 0, 0, 12000, 1800, 0, 0, 0)},
      {"BRUK window 1801", 0, c(0, 3, 0, 0, 12000, 1801, 0, 0, 0), 0, false, 0, c(0, 0, 0, 0, 12000, 0, 0, 0, 0)},
      {"BRUK no strong hit", 0, c(5, 0, 0, 0, 12000, 900, 0, 0, 0), 0, false, 0, c(5, 0, 0, 0, 12000, 0, 0, 0, 0)},
      {"BRUK six hits", 0, c(6, 0, 0, 40, 12000, 0, 0, 0, 0), 0, false, 1, c(0, 0, 0, 0, 12000, 0, 0, 0, 0)},
  };
  for (const Case& k : cases) {
    // Starting from fresh memory keeps one row's leftovers out of the next, but pBossInfo and both
    // tables then have to be placed again.
    guest_memory_init();
    SetUp();
    test::GameDoubles d;
    d.stub("ssTrigGetVariable", static_cast<uint32_t>(k.var3));
    // An axe in flight earns nothing, yet clears the hits, damage, timer and flags 0x1008. Without
    // one, damage must exceed 100 in mode 3 or 200 in mode 2. Earning then clears the timer in
    // mode 3 only, and leaves flag 0x8 set.
    d.stub("ssAI_AXE_IsThrowing", [&](Ctx* x, test::RecordedCall&) {
      x->set_v0(k.thrown && static_cast<int8_t>(mem_read8(x->a0())) == 4 ? 1 : 0);
    });
    // Slot 4 serves all rows, because the index and not the slot selects the routine.
    mem_write8(kBoss + boss_info::kSlot, 4);
    boss(4);
    auto put = [](const Counters& v) {
      mem_write32(kBoss + boss_info::kArrowHits, static_cast<uint32_t>(v.hits));
      mem_write32(kBoss + boss_info::kStrongArrowHits, static_cast<uint32_t>(v.strong));
      mem_write32(kBoss + boss_info::kDamageTaken, static_cast<uint32_t>(v.damage));
      mem_write32(kBoss + boss_info::kBattleTimer, static_cast<uint32_t>(v.timer));
      mem_write32(kBoss + boss_info::kBattleLimit, static_cast<uint32_t>(v.limit));
      mem_write32(kBoss + boss_info::kSideStepTimer, static_cast<uint32_t>(v.window));
      mem_write8(kBoss + boss_info::kAttackCounter, v.counter);
      mem_write8(kBoss + boss_info::kChainsAttached1, v.chains);
      mem_write32(kBoss + boss_info::kFlags, v.flags);
    };
    put(k.in);
    EXPECT_EQ(special(k.index), k.earned) << k.what;
    const Counters& o = k.out;
    EXPECT_EQ(static_cast<int32_t>(mem_read32(kBoss + boss_info::kArrowHits)), o.hits) << k.what;
    EXPECT_EQ(static_cast<int32_t>(mem_read32(kBoss + boss_info::kStrongArrowHits)), o.strong) << k.what;
    EXPECT_EQ(static_cast<int32_t>(mem_read32(kBoss + boss_info::kDamageTaken)), o.damage) << k.what;
    EXPECT_EQ(static_cast<int32_t>(mem_read32(kBoss + boss_info::kBattleTimer)), o.timer) << k.what;
    EXPECT_EQ(static_cast<int32_t>(mem_read32(kBoss + boss_info::kSideStepTimer)), o.window) << k.what;
    EXPECT_EQ(mem_read8(kBoss + boss_info::kAttackCounter), o.counter) << k.what;
    EXPECT_EQ(flags(), o.flags) << k.what;
  }
}

// An AXE2 boss slot that names no character record has no axe in flight: nobody is asked,
// and the boss earns as an AXE2 boss whose axe is not thrown.
TEST_F(BossModeTest, AnAxe2SlotOfNoRecordThrowsNoAxe) {
  // The first slot past the table, one far beyond it, and 255, which would be -1 if read as
  // signed.
  for (uint8_t slot : {static_cast<uint8_t>(character::kCount), uint8_t{200}, uint8_t{255}}) {
    test::GameDoubles d;
    // The double would report a thrown axe, which earns nothing, so a result of 1 also shows that
    // it was not consulted.
    d.stub("ssAI_AXE_IsThrowing", 1);
    mem_write8(kBoss + boss_info::kSlot, slot);
    mem_write32(kBoss + boss_info::kArrowHits, 3);
    mem_write32(kBoss + boss_info::kDamageTaken, 101);
    EXPECT_EQ(special(3), 1u) << int(slot);
    EXPECT_TRUE(d.calls_of("ssAI_AXE_IsThrowing").empty()) << int(slot);
    EXPECT_EQ(mem_read32(kBoss + boss_info::kDamageTaken), 0u) << int(slot);
  }
}

TEST_F(BossModeTest, OrvaneSpecialNeedsThreeChainsOnThePlayer) {
  test::GameDoubles d;
  d.stub("ssTrigRegisterEvent");
  boss(32);
  mem_write8(kBoss + boss_info::kSlot, 32);
  // Two chains on the player are one short: no event is registered and the sub-state stays 0. The
  // third chain registers event 110 and moves the brain to sub-state 7.
  mem_write8(kBoss + boss_info::kChainsAttached2, 2);
  EXPECT_EQ(special(5), 0u);
  EXPECT_TRUE(d.calls().empty());
  EXPECT_EQ(mem_read8(kBrain + brain::kSubState), 0u);
  mem_write8(kBoss + boss_info::kChainsAttached2, 3);
  EXPECT_EQ(special(5), 1u);
  ASSERT_EQ(d.calls().size(), 1u);
  EXPECT_EQ((std::vector<uint32_t>{d.calls()[0].a[0], d.calls()[0].a[1], d.calls()[0].a[2]}),
            (std::vector<uint32_t>{110, 1, 0}));
  EXPECT_EQ(mem_read8(kBrain + brain::kSubState), 7u);
  // A boss slot past the character records: no, and nothing written.
  d.clear_calls();
  // Three chains are still attached, so the refusal can come only from the slot number.
  mem_write8(kBoss + boss_info::kSlot, 40);
  mem_write8(kBrain + brain::kSubState, 0);
  EXPECT_EQ(special(5), 0u);
  EXPECT_TRUE(d.calls().empty());
}

}  // namespace
}  // namespace gm3::game
