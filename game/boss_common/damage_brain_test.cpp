/*
 * Runs two boss brain routines, kDamageBrain and kReturnBrain, through call_guest on a small boss
 * world built in guest memory, and checks what they leave behind. A test sets boss fields, script
 * variables, events, arrows, hit lists and chain states, then calls run(), which drops the calls
 * recorded so far and makes one frame of the damage brain. The functions the brain calls are test
 * doubles that record their arguments and answer from fixture fields, so a check can compare
 * memory, the result in v0 and the exact calls. Script variables and events live in host
 * containers the doubles read and write, and they last from one run to the next within a test, as
 * guest memory does. Tests that loop over cases therefore have to put back what an earlier case
 * changed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/ai_framework/brain_info.h"
#include "game/animation/animation.h"
#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/panic_arrows/arrows.h"
#include "game/triggers/character.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_vectors.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using test::put_vec;
using test::read_vec;
using test::Words;

// Guest addresses that call_guest jumps to: run() enters the first, and the last but one test
// calls the second directly.
constexpr GuestAddr kDamageBrain = 0x0186EC40, kReturnBrain = 0x0186EC10;
constexpr GuestAddr kBoss = 0x00400000;     // BossInfo
constexpr GuestAddr kBrain = 0x00410000;    // the boss's BrainInfo
constexpr GuestAddr kBytes1 = 0x00420000;   // chain bytes of set 1 and set 2
constexpr GuestAddr kBytes2 = 0x00420100;
constexpr GuestAddr kEnds1 = 0x00430000;    // end-point address tables
constexpr GuestAddr kEnds2 = 0x00430100;
constexpr GuestAddr kPoints1 = 0x00440000;  // the end points, 16 bytes apart
constexpr GuestAddr kPoints2 = 0x00440200;
constexpr GuestAddr kAnchor1 = 0x00450000, kAnchor2 = 0x00450010;
constexpr GuestAddr kBankTable = 0x00460000, kHitRecord = 0x00460100;
constexpr GuestAddr kHitEntries = 0x00500000;
constexpr GuestAddr kArrows = 0x00600000;   // arrow flight records, 80 bytes apart
// The index under which SetUp puts kBankTable into All_table_TBL. set_boss writes the same number
// into the boss's kShapeBank, and that is how the brain reaches the hit list.
constexpr int16_t kBossBank = 20;

// Motion numbers the fixture gives the boss: BrainInfo +576 + 2k holds 100 + k.
constexpr int16_t kNeutral = 100, kPulled = 104, kBound = 105, kFreed = 106, kSpecial1 = 108, kReleased = 110,
                  kHitFront = 114, kHitBack = 115, kArrowFront = 118, kArrowBack = 119;

// These addresses appear as the first argument of SSPlaySE and SSStopSE. The tests compare the
// address itself and not what is stored there.
constexpr GuestAddr kBrukBank = 0x01934108, kChainPlayerBank = 0x01934110, kOrvaneBank = 0x01934118,
                    kChainBossBank = 0x01934120, kBindBank = 0x01934128, kMergatonBank = 0x01934138,
                    kAxeBank = 0x01934190, kSeldranBank = 0x019341A8;

// Holds one boss, one player and the answers of the doubles. GoogleTest builds a new fixture for
// each test, so vars, events and the answer switches start from their defaults there, but between
// two run() calls of one test nothing is put back.
class DamageBrainTest : public test::GuestCallTest {
 protected:
  // The base SetUp comes first because what follows writes guest memory. Values that would start
  // something by themselves are set out of the way: release thresholds to 100000, the mashing slot
  // to -1.
  void SetUp() override {
    GuestCallTest::SetUp();
    pBossInfo = kBoss;
    Player_BankID = 0;
    player = character::record(0);
    mem_write32(player + character::kHp, 800);
    // The player stands 256 in front of a boss at the origin; the arrow level check later expects
    // this 256.0 as its distance.
    put_vec(player + character::kPos, 0, 0, 256, 1);
    All_table_TBL.set(kBossBank, kBankTable);
    // The hit list is reached in steps: bank table, hit record, then the record's +36 count and
    // +40 entry pointer. hits() relies on this chain.
    mem_write32(kBankTable + bank_table::kHitData, kHitRecord);
    mem_write32(kHitRecord + 40, kHitEntries);
    mem_write32(kBoss + boss_info::kChainBytes1, kBytes1);
    mem_write32(kBoss + boss_info::kChainBytes2, kBytes2);
    mem_write32(kBoss + boss_info::kEndPoints1, kEnds1);
    mem_write32(kBoss + boss_info::kEndPoints2, kEnds2);
    for (uint32_t i = 0; i < 8; ++i) {
      // The tables hold addresses and not vectors, so entry i leads to a point at 16 * i. A test
      // can send one end point elsewhere by rewriting one word.
      mem_write32(kEnds1 + 4 * i, kPoints1 + 16 * i);
      mem_write32(kEnds2 + 4 * i, kPoints2 + 16 * i);
    }
    mem_write32(kBoss + boss_info::kAnchor1, kAnchor1);
    mem_write32(kBoss + boss_info::kAnchor2, kAnchor2);
    put_vec(kAnchor1, 1, 2, 3, 1);
    put_vec(kAnchor2, 10, 20, 30, 1);
    // The push-back distance is 10 times the arrow level: a level 1 arrow moves the boss by 10 and
    // a level 2 arrow by 20, unless a test rewrites an entry.
    for (uint32_t k = 0; k < 6; ++k) mem_write_f32(kBoss + boss_info::kPushBack + 4 * k, 10.0f * static_cast<float>(k));
    mem_write32(kBoss + boss_info::kScriptedHitDamage, 1500);
    mem_write32(kBoss + boss_info::kOtherHitDamage, 120);
    // -1 stands for no mashing slot held. The brain writes the same value back once it has let a
    // slot go.
    mem_write32(kBrain + brain::kWork628, static_cast<uint32_t>(-1));
    // A recognisable handle: the scripted-hit test expects SdStopSE to be given exactly 0x77.
    mem_write32(kBrain + brain::kWork632, 0x77);
    // Giving each entry its own number (100 to 122) shows which entry the brain picked: 114 can
    // only come from k = 14.
    for (uint32_t k = 0; k < 23; ++k) mem_write16(kBrain + 576 + 2 * k, static_cast<uint16_t>(100 + k));
    // The defence routine is called through this table, so the entry must hold the address under
    // which the tiDefenseMode_AXE double answers.
    mem_write32(kTiDefenseMode, 0x01871C70);  // entry 0: tiDefenseMode_AXE
    // With 100000 as the threshold, chains a test fastens for another purpose are not released by
    // the timer.
    for (uint32_t k = 0; k < 8; ++k) mem_write32(kBoss + boss_info::kReleaseThresholds + 4 * k, 100000);
    set_boss(2);

    for (const char* name : {"tiSetChainFlag", "SSStopSE", "SdStopSE", "asCharacterMortionChangeRequest",
                             "asChangeMortionInfo_NextMortion", "tiCalcPlayerHitPoint", "ControllerClatteringFree"})
      doubles.stub(name);
    doubles.stub("SSPlaySE", 0x99);
    // A variable not in vars reads as -1, which the brain takes as nothing pending for 5 and 83.
    // An explicit 0 is a real value: 83 = 0 means bound.
    doubles.stub("ssTrigGetVariable", [this](Ctx* c, test::RecordedCall&) {
      const auto it = vars.find(c->a0());
      c->set_v0(static_cast<uint32_t>(it == vars.end() ? -1 : it->second));
    });
    doubles.stub("ssTrigSetVariable", [this](Ctx* c, test::RecordedCall&) { vars[c->a0()] = c->s32(kA1); });
    doubles.stub("ssTrigCheckEvent", [this](Ctx* c, test::RecordedCall&) { c->set_v0(events.count(c->a0())); });
    doubles.stub("ssTrigRegisterEvent", [this](Ctx* c, test::RecordedCall&) { events.insert(c->a0()); });
    doubles.stub("ssTrigRemoveEvent", [this](Ctx* c, test::RecordedCall&) { events.erase(c->a0()); });
    // The direction is written through a0, with w = 0. With the default facing of +z, an arrow
    // direction with negative z strikes the front.
    doubles.stub("tiGetCharaDirection", [this](Ctx* c, test::RecordedCall&) {
      put_vec(c->a0(), facing[0], facing[1], facing[2], 0);
    });
    doubles.stub("ssAI_IsDownPlaying", [this](Ctx* c, test::RecordedCall&) { c->set_v0(player_down ? 1 : 0); });
    doubles.stub("ssAI_IsDamagePlaying", [this](Ctx* c, test::RecordedCall&) { c->set_v0(damage_playing ? 1 : 0); });
    // Keeps the three components as bits, because the vector's guest memory may be reused before
    // the test looks. The answer goes to f0, the float result register.
    doubles.stub("tiGetDegFromVec", [this](Ctx* c, test::RecordedCall& call) {
      for (float v : read_vec(c->a0(), 3)) call.extra.push_back(float_bits(v));
      c->set_f(0, degrees);
    });
    // The query block holds the start at +0 and the end at +16, both copied before the double
    // writes. A blocked line also fills the point at +32 and a word at +48, so the caller's block
    // must be at least 52 bytes long.
    doubles.stub("CheckLOS", [this](Ctx* c, test::RecordedCall& call) {
      for (uint32_t k = 0; k < 32; k += 4) call.extra.push_back(mem_read32(c->a1() + k));
      if (blocked) {
        put_vec(c->a1() + 32, 7, 8, 9, 1);
        mem_write32(c->a1() + 48, 0x12345678);  // what blocked the line
      }
      c->set_v0(blocked ? 1 : 0);
    });
    // Turns a hit identifier into the address of its flight record; 0 tells the brain that the hit
    // is not an arrow.
    doubles.stub("asAttackedArrowInformation", [this](Ctx* c, test::RecordedCall&) {
      const auto it = arrow_of.find(c->a0());
      c->set_v0(it == arrow_of.end() ? 0 : it->second);
    });
    // The distance arrives in f12 and is not among the integer arguments, so it is kept in extra.
    doubles.stub("tiCheckArrowLevel", [this](Ctx* c, test::RecordedCall& call) {
      call.extra.push_back(float_bits(c->f(12)));
      c->set_v0(arrow_level_ok ? 1 : 0);
    });
    doubles.stub("tiCheckPlayerINChains", [this](Ctx* c, test::RecordedCall&) { c->set_v0(in_chains ? 1 : 0); });
    doubles.stub("ControllerClatteringGet", [this](Ctx* c, test::RecordedCall&) { c->set_v0(mashing_state); });
    // Always stores 7 through a2, but returns 1 only when guard is set. A brain result of 7
    // therefore proves that the byte was passed on after a handled arrow.
    doubles.stub("tiDefenseMode_AXE", [this](Ctx* c, test::RecordedCall&) {
      mem_write8(c->a2(), 7);
      c->set_v0(guard ? 1 : 0);
    });
  }

  // The boss is the record of its slot; its bank, brain and hit points are the fixture's.
  void set_boss(uint32_t slot) {
    boss = character::record(slot);
    mem_write8(boss + character::kSlotNo, static_cast<uint8_t>(slot));
    mem_write16(boss + character::kShapeBank, static_cast<uint16_t>(kBossBank));
    mem_write32(boss + character::kBrain, kBrain);
    mem_write16(boss + character::kSceneNo, 12);
    mem_write32(boss + character::kHp, 2500);
    put_vec(boss + character::kPos, 0, 0, 0, 1);
    mem_write8(kBoss + boss_info::kSlot, static_cast<uint8_t>(slot));
  }
  // Makes one frame with m0 as the boss's current motion and returns v0. Recorded calls are
  // cleared first, so call checks refer to the latest run alone. Motion requests only reach a
  // double, so a requested motion does not become current unless a test passes it here.
  uint32_t run(int16_t m0 = 0) {
    mem_write16(boss + character::kCurrentMotion, static_cast<uint16_t>(m0));
    doubles.clear_calls();
    ctx.set_a0(boss);
    call_guest(&ctx, kDamageBrain);
    return ctx.v0();
  }
  // Arrow record i with its hit identifier 0x500 + i.
  GuestAddr arrow(uint32_t i, uint8_t level, uint8_t kind, uint16_t damage, float x, float y, float z) {
    const GuestAddr a = kArrows + arrow::kBytes * i;
    mem_write8(a + arrow::kLevel, level);
    mem_write8(a + arrow::kKind, kind);
    mem_write16(a + arrow::kDamage, damage);
    put_vec(a + arrow::kDir, x, y, z, 1);
    arrow_of[0x500 + i] = a;
    return a;
  }
  // Writes the count and the first word of each 12-byte entry. The list stays in memory, so the
  // same hits strike again on the next run unless they are replaced.
  void hits(const Words& ids) {
    mem_write32(kHitRecord + 36, static_cast<uint32_t>(ids.size()));
    for (uint32_t i = 0; i < ids.size(); ++i) mem_write32(kHitEntries + 12 * i, ids[i]);
  }
  // Size and states are independent: chains(1, 3, {1}) makes a set of three with one attached and
  // leaves state bytes 1 and 2 as they were. The bytes go to kBytes1 or kBytes2 directly, even
  // when a test has redirected the pointer in the boss record. The attached count is derived from
  // the bytes so that the two agree.
  void chains(uint32_t set, uint8_t size, const std::vector<uint8_t>& attached) {
    mem_write8(kBoss + (set == 1 ? boss_info::kChainSetSize1 : boss_info::kChainSetSize2), size);
    uint8_t n = 0;
    for (uint32_t i = 0; i < attached.size(); ++i) {
      mem_write8((set == 1 ? kBytes1 : kBytes2) + i, attached[i]);
      n = static_cast<uint8_t>(n + (attached[i] == 1));
    }
    mem_write8(kBoss + (set == 1 ? boss_info::kChainsAttached1 : boss_info::kChainsAttached2), n);
  }
  uint32_t flags() const { return mem_read32(kBoss + boss_info::kFlags); }
  void set_flags(uint32_t f) const { mem_write32(kBoss + boss_info::kFlags, f); }
  int32_t boss_s32(uint32_t off) const { return static_cast<int32_t>(mem_read32(kBoss + off)); }
  int32_t hp() const { return static_cast<int32_t>(mem_read32(boss + character::kHp)); }
  uint8_t mode() const { return mem_read8(kBrain + brain::kMode); }
  void set_mode(uint8_t m) const { mem_write8(kBrain + brain::kMode, m); }
  // The damages handed to tiCalcPlayerHitPoint, in order.
  std::vector<int32_t> player_damages() const {
    std::vector<int32_t> out;
    for (const auto& c : doubles.calls_of("tiCalcPlayerHitPoint")) {
      EXPECT_EQ(c.a[1], boss);
      out.push_back(static_cast<int32_t>(c.a[0]));
    }
    return out;
  }

  // Replaces the guest functions named in SetUp and keeps their calls in order.
  test::GameDoubles doubles;
  GuestAddr boss = 0, player = 0;
  std::map<uint32_t, int32_t> vars;  // unset variables read -1
  std::set<uint32_t> events;
  std::map<uint32_t, GuestAddr> arrow_of;
  float facing[3] = {0, 0, 1};
  float degrees = 0.0f;
  bool player_down = false, damage_playing = false, blocked = false, arrow_level_ok = false, in_chains = false,
       guard = false;
  // The answer of ControllerClatteringGet: on 0 the brain frees the slot, on 1 it only forgets it.
  uint32_t mashing_state = 0;
};

// Fixes the order of calls in a frame where nothing happens. Variable 5 is read and at once set
// back to -1, so an attack number is used for one frame only.
TEST_F(DamageBrainTest, QuietFrameCallsAndResult) {
  EXPECT_EQ(run(), 0u);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"tiGetCharaDirection", "ssAI_IsDownPlaying", "ssTrigGetVariable",
                                                       "ssTrigSetVariable", "ssTrigCheckEvent", "ssTrigGetVariable",
                                                       "ssAI_IsDamagePlaying", "ssAI_IsDamagePlaying"}));
  EXPECT_EQ(doubles.calls()[0].a[1], boss);
  EXPECT_EQ(doubles.calls()[1].a[0], player);
  EXPECT_EQ(doubles.calls_of("ssTrigGetVariable")[0].args(3), (Words{5, 1, 0}));
  EXPECT_EQ(doubles.calls_of("ssTrigSetVariable")[0].args(4), (Words{5, 0xFFFFFFFFu, 1, 0}));
  EXPECT_EQ(doubles.calls_of("ssTrigCheckEvent")[0].args(3), (Words{80, 1, 0}));
  EXPECT_EQ(doubles.calls_of("ssTrigGetVariable")[1].a[0], 83u);
  // The damage motion ends the frame early with 1; a dead player gives 0 without the second ask.
  damage_playing = true;
  // The damage motion also drops damage still waiting for its hit, so an interrupted attack cannot
  // land later.
  mem_write32(kBoss + boss_info::kPendingDamage, 40);
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(boss_s32(boss_info::kPendingDamage), 0);
  damage_playing = false;
  mem_write32(player + character::kHp, 0);
  EXPECT_EQ(run(), 0u);
  EXPECT_EQ(doubles.calls_of("ssAI_IsDamagePlaying").size(), 1u);
}

// The threshold is picked by the chain level, and the timer must exceed it. From 5390 with steps
// of 10 the first frame gives 5400 and holds; the second gives 5410, which releases the set,
// zeroes the timer and raises the level to 1.
TEST_F(DamageBrainTest, SetOneTimedRelease) {
  gNextTicksInterval = 10;
  mem_write32(kBoss + boss_info::kReleaseThresholds, 5400);
  chains(1, 3, {0, 1, 1});
  mem_write32(kBoss + boss_info::kChainTimer1, 5390);
  mem_write32(kBoss + boss_info::kBreakFreeCut, 3);
  run();
  EXPECT_EQ(boss_s32(boss_info::kChainTimer1), 5400);  // two chains, one step; equal is not past
  EXPECT_TRUE(doubles.calls_of("tiSetChainFlag").empty());
  run();
  EXPECT_EQ(boss_s32(boss_info::kChainTimer1), 0);
  EXPECT_EQ(boss_s32(boss_info::kChainLevel), 1);
  EXPECT_EQ(boss_s32(boss_info::kBreakFreeCut), 0);
  EXPECT_EQ(mem_read8(kBoss + boss_info::kChainsAttached1), 0u);
  // The release covers the whole set of three, including entry 0, which was not attached. The
  // second argument is 0 for off and the third is 0 for set 1.
  EXPECT_EQ(doubles.args_of("tiSetChainFlag", 3), (std::vector<Words>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}));
  EXPECT_EQ(doubles.args_of("SSStopSE", 3), (std::vector<Words>{{kChainBossBank, 15, 1}, {kBindBank, 75, 1}}));
  EXPECT_EQ(mem_read8(kBytes1 + 1) | mem_read8(kBytes1 + 2), 0u);
  // The boss was not in the bound motion, so the release changes no motion; the next test shows
  // the other case.
  EXPECT_TRUE(doubles.calls_of("asCharacterMortionChangeRequest").empty());

  // The level stops at 4, at 5 for slot 32; the threshold is the one of the level.
  struct Cap {
    uint32_t slot;
    int32_t level, after;
  };
  // In each case 95 + 10 = 105 passes the threshold of 100 written for that level, so the set is
  // released even when the level itself can rise no further.
  for (const Cap& c : {Cap{2, 3, 4}, Cap{2, 4, 4}, Cap{32, 4, 5}, Cap{32, 5, 5}}) {
    set_boss(c.slot);
    chains(1, 3, {1});
    mem_write32(kBoss + boss_info::kChainLevel, static_cast<uint32_t>(c.level));
    mem_write32(kBoss + boss_info::kReleaseThresholds + 4 * static_cast<uint32_t>(c.level), 100);
    mem_write32(kBoss + boss_info::kChainTimer1, 95);
    run();
    EXPECT_EQ(boss_s32(boss_info::kChainLevel), c.after) << c.slot << " " << c.level;
    EXPECT_EQ(boss_s32(boss_info::kChainTimer1), 0);
  }

  // Variable 83 = 1 holds the timer.
  set_boss(2);
  // The level is still 5 and its threshold 100, so a running timer would reach 105 and release.
  // That it stays at 95 shows the hold.
  vars[83] = 1;
  chains(1, 3, {1});
  mem_write32(kBoss + boss_info::kChainTimer1, 95);
  run();
  EXPECT_EQ(boss_s32(boss_info::kChainTimer1), 95);
  EXPECT_TRUE(doubles.calls_of("tiSetChainFlag").empty());
}

// Releasing a boss in the bound motion also plays the released motion, ends the binding by setting
// variable 83 to -1 and restarts the mode. 5395 + 10 = 5405 passes 5400, and variable 83 = 0 does
// not hold the timer as 1 does.
TEST_F(DamageBrainTest, ReleaseOfABoundBossReturnsItToTheApproach) {
  gNextTicksInterval = 10;
  chains(1, 3, {1, 1, 1});
  vars[83] = 0;  // bound by the scripts' hand: hits are not looked at
  mem_write32(kBoss + boss_info::kReleaseThresholds, 5400);
  mem_write32(kBoss + boss_info::kChainTimer1, 5395);
  // Mode, attack index, sub-state and timer get values the reset must change, so the checks below
  // cannot pass on defaults.
  set_mode(brain::kModeTrace);
  mem_write8(kBrain + brain::kAttackIndex, 3);
  mem_write8(kBrain + brain::kSubState, 2);
  mem_write32(kBrain + brain::kAttackTimer, 77);
  run(kBound);
  EXPECT_EQ(doubles.args_of("asCharacterMortionChangeRequest", 3),
            (std::vector<Words>{{2, 0, static_cast<uint32_t>(kReleased)}}));
  EXPECT_EQ(doubles.calls_of("asChangeMortionInfo_NextMortion")[0].args(4),
            (Words{2, static_cast<uint32_t>(kReleased), static_cast<uint32_t>(kNeutral), 0xFFFFFFFFu}));
  EXPECT_EQ(vars[83], -1);
  EXPECT_EQ(mode(), brain::kModeApproach);
  EXPECT_EQ(mem_read8(kBrain + brain::kAttackIndex), 0u);
  EXPECT_EQ(mem_read8(kBrain + brain::kSubState), 0u);
  EXPECT_EQ(mem_read32(kBrain + brain::kAttackTimer), 10u);  // reset, then this frame's ticks
}

// Set 2 has a fixed limit of 4500 and no levels: 4480 + 10 = 4490 waits, then 4490 + 11 = 4501
// releases. Its calls carry 1 as the set argument, and event 110 is removed along with the chains.
TEST_F(DamageBrainTest, SetTwoReleasesAt4501Ticks) {
  gNextTicksInterval = 10;
  chains(2, 3, {1, 0, 1});
  events.insert(110);
  mem_write32(kBoss + boss_info::kChainTimer2, 4480);
  run();
  EXPECT_EQ(boss_s32(boss_info::kChainTimer2), 4490);
  gNextTicksInterval = 11;
  run();
  EXPECT_EQ(boss_s32(boss_info::kChainTimer2), 0);
  EXPECT_EQ(mem_read8(kBoss + boss_info::kChainsAttached2), 0u);
  EXPECT_EQ(doubles.args_of("tiSetChainFlag", 3), (std::vector<Words>{{0, 0, 1}, {1, 0, 1}, {2, 0, 1}}));
  EXPECT_EQ(doubles.args_of("SSStopSE", 3), (std::vector<Words>{{kChainPlayerBank, 27, 1}, {kBindBank, 75, 2}}));
  EXPECT_EQ(events.count(110), 0u);
  EXPECT_EQ(mem_read8(kBytes2) | mem_read8(kBytes2 + 2), 0u);
  // 4490 + 10 is not yet a release; variable 84 = 1 holds the timer.
  chains(2, 3, {1});
  mem_write32(kBoss + boss_info::kChainTimer2, 4490);
  gNextTicksInterval = 10;
  run();
  EXPECT_EQ(boss_s32(boss_info::kChainTimer2), 4500);
  // A timer already at 4500 would release on the next tick, so an unchanged 4500 proves the hold.
  vars[84] = 1;
  run();
  EXPECT_EQ(boss_s32(boss_info::kChainTimer2), 4500);
  EXPECT_TRUE(doubles.calls_of("tiSetChainFlag").empty());
}

// Variable 5 carries the number of the attack that struck. An expected {0} differs from {}: the
// first is a call to tiCalcPlayerHitPoint with damage 0, the second no call at all.
TEST_F(DamageBrainTest, DamageToThePlayerByAttackNumber) {
  struct Case {
    uint32_t slot;
    int32_t n;
    uint32_t flags;
    std::set<uint32_t> events;
    std::vector<int32_t> damages;
  };
  // The rows sit at the edges of the ranges. For slot 5, 17 gives 150, 18 and 37 give 100, and 38
  // gives 0. For slot 4, attack 0 gives 150 with flag 0x4 and 100 without it. Event 149 suppresses
  // the hit entirely.
  const Case cases[] = {
      {5, 17, 0, {}, {150}},  {5, 18, 0, {}, {100}},  {5, 37, 0, {}, {100}},   {5, 38, 0, {}, {0}},
      {4, 2, 0, {}, {150}},   {4, 0, 0x4, {}, {150}}, {4, 0, 0, {}, {100}},    {4, 1, 0, {}, {100}},
      {4, 3, 0x4, {}, {0}},   {3, 0, 0, {}, {150}},   {2, 0, 0, {}, {}},       {6, 1, 0, {}, {}},
      {5, 0, 0, {149}, {}},   {5, -1, 0, {}, {}},
  };
  for (const Case& c : cases) {
    set_boss(c.slot);
    set_flags(c.flags);
    events = c.events;
    vars.clear();
    vars[5] = c.n;
    // Starts from 9 so that the zero expected for slot 3 is a real change.
    mem_write8(kBoss + boss_info::kAttackCounter, 9);
    run();
    EXPECT_EQ(player_damages(), c.damages) << c.slot << " n " << c.n;
    EXPECT_EQ(vars[5], -1);
    if (c.slot == 3) {
      EXPECT_EQ(mem_read8(kBoss + boss_info::kAttackCounter), 0u);
      EXPECT_EQ(vars[8], 1);
    }
  }
  // A player playing a knocked-down motion: variable 5 is not read, the hit is dropped.
  set_boss(5);
  vars[5] = 3;
  player_down = true;
  run();
  for (const auto& c : doubles.calls_of("ssTrigGetVariable")) EXPECT_NE(c.a[0], 5u);
  EXPECT_TRUE(player_damages().empty());
  EXPECT_EQ(vars[5], -1);
}

// Chain state bytes and end points in the kernel's low memory are not written: the release
// and the fastening go on, their calls as before.
TEST_F(DamageBrainTest, ChainBytesAndEndsOutsideTheGamesMemoryAreNotWritten) {
  constexpr GuestAddr kLowBytes = 0x00000100, kLowEnds = 0x00000200, kLowPoint = 0x00000300;
  gNextTicksInterval = 10;
  mem_write32(kBoss + boss_info::kReleaseThresholds, 5400);
  chains(1, 3, {0, 1, 1});
  // Set after chains(), which takes care of the size and the attached count; the bytes the brain
  // follows are then filled by hand below.
  mem_write32(kBoss + boss_info::kChainBytes1, kLowBytes);
  for (uint32_t i = 0; i < 3; ++i) mem_write8(kLowBytes + i, i == 0 ? 0 : 1);
  mem_write32(kBoss + boss_info::kChainTimer1, 5395);
  run();
  EXPECT_EQ(doubles.args_of("tiSetChainFlag", 3), (std::vector<Words>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}));
  EXPECT_EQ(mem_read8(kLowBytes + 1), 1u);
  EXPECT_EQ(mem_read8(kLowBytes + 2), 1u);

  set_boss(32);
  chains(2, 3, {0, 0, 0});
  mem_write32(kBoss + boss_info::kChainBytes2, kLowBytes);
  mem_write32(kBoss + boss_info::kEndPoints2, kLowEnds);
  for (uint32_t i = 0; i < 3; ++i) mem_write8(kLowBytes + i, 0);
  // The table itself is also in low memory, and its entry leads to a low point. The point stays
  // zero, yet the chain counts as fastened and the player takes 50.
  mem_write32(kLowEnds, kLowPoint);
  vars[5] = 4;
  run();
  EXPECT_EQ(mem_read8(kLowBytes), 0u);
  EXPECT_EQ(read_vec(kLowPoint), (std::vector<float>{0, 0, 0, 0}));
  EXPECT_EQ(doubles.args_of("tiSetChainFlag", 3), (std::vector<Words>{{0, 1, 1}}));
  EXPECT_EQ(player_damages(), (std::vector<int32_t>{50}));
}

// An attack of slot 32 with a number from 0 to 4 ties one chain to the player and deals 50. Flag
// 0x100000 records that this attack has done so, so later frames deal 0 until a test clears the
// flag.
TEST_F(DamageBrainTest, Slot32FastensOneChainPerAttack) {
  set_boss(32);
  chains(2, 3, {0, 0, 0});
  mem_write32(kBoss + boss_info::kChainTimer2, 77);
  // Marks the two words at the stack top. The CheckLOS double writes at +48 of the query block
  // when the line is blocked, and these marks show whether that reached beyond the brain's frame.
  mem_write32(kStackTop, 0xDEADBEEF);
  mem_write32(kStackTop + 4, 0xDEADBEEF);
  vars[5] = 4;
  run();
  EXPECT_EQ(vars[8], 4);
  EXPECT_EQ(mem_read8(kBytes2), 1u);
  EXPECT_EQ(mem_read8(kBoss + boss_info::kChainsAttached2), 1u);
  EXPECT_EQ(read_vec(kPoints2), (std::vector<float>{10, 20, 230, 1}));  // anchor + (0, 0, 200)
  const auto los = doubles.calls_of("CheckLOS").at(0);
  EXPECT_EQ(los.a[0], 12u);
  EXPECT_EQ(los.extra, (std::vector<uint64_t>{float_bits(10), float_bits(20), float_bits(30), float_bits(1),
                                              float_bits(10), float_bits(20), float_bits(230), float_bits(1)}));
  EXPECT_EQ(doubles.args_of("tiSetChainFlag", 3), (std::vector<Words>{{0, 1, 1}}));
  // The first chain of the set plays 27 from the chain bank. The one that completes the set plays
  // 75 from the bind bank instead, as checked further down.
  EXPECT_EQ(doubles.args_of("SSPlaySE", 3), (std::vector<Words>{{kChainPlayerBank, 27, 1}}));
  EXPECT_EQ(player_damages(), (std::vector<int32_t>{50}));
  // The 77 is gone: fastening the chain restarts the set's timer.
  EXPECT_EQ(boss_s32(boss_info::kChainTimer2), 0);
  EXPECT_NE(flags() & 0x100000, 0u);

  // The same attack on the next frame fastens nothing and deals 0.
  vars[5] = 4;
  run();
  EXPECT_EQ(player_damages(), (std::vector<int32_t>{0}));
  EXPECT_TRUE(doubles.calls_of("CheckLOS").empty());
  EXPECT_EQ(mem_read8(kBoss + boss_info::kChainsAttached2), 1u);

  // Attack 5 and up: no chain, damage 0, the flag stays clear.
  set_flags(0);
  vars[5] = 5;
  run();
  EXPECT_EQ(player_damages(), (std::vector<int32_t>{0}));
  EXPECT_EQ(flags() & 0x100000, 0u);

  // The third chain goes into the first free entry; a wall ends it at the blocked point.
  chains(2, 3, {1, 0, 1});
  blocked = true;
  vars[5] = 0;
  run();
  EXPECT_EQ(mem_read8(kBytes2 + 1), 1u);
  EXPECT_EQ(read_vec(kPoints2 + 16), (std::vector<float>{7, 8, 9, 1}));
  EXPECT_EQ(doubles.args_of("tiSetChainFlag", 3), (std::vector<Words>{{1, 1, 1}}));
  EXPECT_EQ(doubles.args_of("SSPlaySE", 3), (std::vector<Words>{{kBindBank, 75, 2}}));
  EXPECT_EQ(player_damages(), (std::vector<int32_t>{50}));
  // The query block's last word lies inside the brain's own frame.
  EXPECT_EQ(mem_read32(kStackTop), 0xDEADBEEFu);
  EXPECT_EQ(mem_read32(kStackTop + 4), 0xDEADBEEFu);

  // A full set fastens nothing.
  set_flags(0);
  vars[5] = 1;
  run();
  EXPECT_EQ(player_damages(), (std::vector<int32_t>{0}));
  EXPECT_EQ(mem_read8(kBoss + boss_info::kChainsAttached2), 3u);
}

// Several ways a frame can deal damage or answer a script. The sections share guest memory, so
// each one sets or clears the variables, events and flags it depends on.
TEST_F(DamageBrainTest, PendingDamageEvent80AndHandshakes) {
  // The attack's pending damage goes to the player once the attack's hit flag is up.
  mem_write32(kBoss + boss_info::kPendingDamage, 300);
  run();
  EXPECT_TRUE(player_damages().empty());
  // The 300 waited through the previous frame. Raising kAttackLanded hands it over once and zeroes
  // the store.
  mem_write32(boss + character::kAttackLanded, 1);
  run();
  EXPECT_EQ(player_damages(), (std::vector<int32_t>{300}));
  EXPECT_EQ(boss_s32(boss_info::kPendingDamage), 0);
  mem_write32(boss + character::kAttackLanded, 0);

  // Event 80: the attack record's power as s16; slot 6 marks it.
  set_boss(6);
  // A negative power shows the sign extension: read as unsigned it would arrive as 65506 and not
  // as -30.
  mem_write16(kBrain + 212, static_cast<uint16_t>(-30));
  events.insert(80);
  run();
  EXPECT_EQ(player_damages(), (std::vector<int32_t>{-30}));
  EXPECT_EQ(events.count(80), 0u);
  EXPECT_NE(flags() & 0x10000, 0u);

  // Slot 32's variable 82.
  set_boss(32);
  struct Step {
    int32_t v;
    std::set<uint32_t> events;
    bool down;
    int32_t after;
  };
  // 3 and 13 move on by 1 only when event 70 is up, 73 and 149 are not, and the player is not
  // down. Otherwise they move on by 2: 3 becomes 5 and 13 becomes 15.
  const Step steps[] = {{3, {70}, false, 4},   {13, {70}, false, 14}, {3, {}, false, 5},
                        {3, {70, 73}, false, 5}, {13, {70, 149}, false, 15}, {3, {70}, true, 5}};
  for (const Step& s : steps) {
    vars[82] = s.v;
    events = s.events;
    player_down = s.down;
    run();
    EXPECT_EQ(vars[82], s.after) << s.v;
  }
  player_down = false;
  events.clear();
  // 14 takes two frames: the first raises 0x1000000, the second deals 1 to the player and lowers
  // the flag. The test leaves the variable alone afterwards, so the next frame is a first half
  // again.
  vars[82] = 14;
  set_flags(0x1000);
  run();
  EXPECT_EQ(flags(), 0x1000000u);  // first half; no chain holds the boss, so 0x1000 goes
  EXPECT_TRUE(player_damages().empty());
  run();
  EXPECT_EQ(player_damages(), (std::vector<int32_t>{1}));
  EXPECT_EQ(flags() & 0x1000000, 0u);
  chains(1, 3, {1});
  // With a chain attached in set 1, the same first half keeps 0x1000.
  set_flags(0x1000);
  run();
  EXPECT_EQ(flags(), 0x1000000u | 0x1000u);

  // Slot 4's chain resistance while its defence is on.
  set_boss(4);
  vars.clear();
  struct Resist {
    uint32_t flags;
    int16_t m0;
    uint8_t attached, after;
  };
  // With flag 0x4, motions 81 and 82 give 12 whatever the chains are. In another motion it is 100
  // with no chain and 15 with one. Without the flag the old 33 stays.
  for (const Resist& r : {Resist{0x4, 81, 1, 12}, Resist{0x4, 82, 0, 12}, Resist{0x4, 0, 0, 100},
                         Resist{0x4, 0, 1, 15}, Resist{0, 81, 0, 33}}) {
    set_flags(r.flags);
    mem_write8(kBoss + boss_info::kChainResistance, 33);
    chains(1, 3, {r.attached});
    run(r.m0);
    EXPECT_EQ(mem_read8(kBoss + boss_info::kChainResistance), r.after) << r.m0;
  }
}

// Timers grow by the frame's ticks, and a flag falls only once its timer is greater than its
// limit. With 7 ticks the bar timer runs 10, 17, 24 against 20, and +516 runs 0, 7, 14 against 7,
// so both flags last one frame and fall on the second.
TEST_F(DamageBrainTest, BattleAndFlagTimers) {
  gNextTicksInterval = 7;
  for (uint32_t off : {boss_info::kBattleTimer, boss_info::kRunTimer, boss_info::kSideStepTimer})
    mem_write32(kBoss + off, 100);
  mem_write32(kBrain + brain::kAttackTimer, 50);
  mem_write32(kBoss + boss_info::kBarLimit, 20);
  mem_write32(kBoss + boss_info::kBarTimer, 10);
  set_flags(0x2 | 0x40);
  mem_write32(kBrain + 520, 7);
  run();
  EXPECT_EQ(boss_s32(boss_info::kBattleTimer), 107);
  EXPECT_EQ(boss_s32(boss_info::kRunTimer), 107);
  EXPECT_EQ(boss_s32(boss_info::kSideStepTimer), 107);
  EXPECT_EQ(mem_read32(kBrain + brain::kAttackTimer), 57u);
  EXPECT_EQ(boss_s32(boss_info::kBarTimer), 17);
  EXPECT_EQ(flags(), 0x42u);  // 20 < 17 and 7 < 7 are both false
  run();
  EXPECT_EQ(boss_s32(boss_info::kBarTimer), 24);
  EXPECT_EQ(flags(), 0u);

  // The flag-0x2 timer pauses in the special, side-step and break-free motions, and in
  // sub-state 3 and up.
  for (int16_t m0 : {kSpecial1, static_cast<int16_t>(109), static_cast<int16_t>(116), static_cast<int16_t>(117),
                     kFreed}) {
    set_flags(0x2);
    // Starting at 0 makes a single counted tick visible, since a running timer would read 7.
    mem_write32(kBoss + boss_info::kBarTimer, 0);
    run(m0);
    EXPECT_EQ(boss_s32(boss_info::kBarTimer), 0) << m0;
  }
  set_flags(0x2);
  mem_write8(kBrain + brain::kSubState, 3);
  run();
  EXPECT_EQ(boss_s32(boss_info::kBarTimer), 0);
  mem_write8(kBrain + brain::kSubState, 0);
  set_boss(5);
  // Motion 62 pauses the timer for slot 5. Flag 0x2 is still up because the paused frames could
  // not lower it.
  run(62);
  EXPECT_EQ(boss_s32(boss_info::kBarTimer), 0);

  // Flag 0x40 counts outside the Attack mode only.
  set_boss(2);
  set_flags(0x40);
  mem_write32(kBrain + 516, 0);
  // A limit of 10 needs two counted frames, 7 and then 14. The frame in Attack mode before them
  // must leave the timer at 0.
  mem_write32(kBrain + 520, 10);
  set_mode(brain::kModeAttack);
  run();
  EXPECT_EQ(mem_read32(kBrain + 516), 0u);
  set_mode(brain::kModeTrace);
  run();
  run();
  EXPECT_EQ(mem_read32(kBrain + 516), 14u);
  EXPECT_EQ(flags() & 0x40, 0u);

  // Flag 0x200 (slots 32 and 2) and slot 32's countdown, which waits while 0x80 is set.
  for (uint32_t slot : {32u, 2u, 3u}) {
    set_boss(slot);
    set_flags(0x200 | 0x100);
    mem_write32(kBrain + 256, 5);
    // 5 + 7 = 12 passes 11, so for slots 32 and 2 the flag falls and the timer goes to 0. Slot 3
    // does not count it and keeps 5.
    mem_write32(kBrain + 260, 11);
    mem_write32(kBoss + boss_info::kCountdown, 100);
    run();
    EXPECT_EQ(flags() & 0x200, slot == 3 ? 0x200u : 0u) << slot;
    EXPECT_EQ(mem_read32(kBrain + 256), slot == 3 ? 5u : 0u) << slot;
    EXPECT_EQ(boss_s32(boss_info::kCountdown), slot == 32 ? 93 : 100) << slot;
  }
  // The field still holds 100 from the slot 3 pass, which did not count it down. With 0x80 set,
  // slot 32 leaves it there too.
  set_boss(32);
  set_flags(0x100 | 0x80);
  run();
  EXPECT_EQ(boss_s32(boss_info::kCountdown), 100);
}

// Slot 5 picks a time limit from the distance to the player and raises 0x400000 to mark it as
// chosen. The limit grows with distance, from 150 below 400 to 270 at 1001.
TEST_F(DamageBrainTest, Slot5TraceTimerLimitByDistance) {
  set_boss(5);
  set_mode(brain::kModeTrace);
  mem_write8(kBrain + brain::kAttackIndex, 2);
  gNextTicksInterval = 10;
  vars[3] = 5;
  struct Case {
    float z;
    int32_t limit;
  };
  for (const Case& c : {Case{399.9f, 150}, Case{400.0f, 165}, Case{599.0f, 180}, Case{799.0f, 210}, Case{999.0f, 240},
                       Case{1001.0f, 270}}) {
    put_vec(player + character::kPos, 0, 0, c.z, 1);
    // Dropping 0x400000 makes the brain choose again; otherwise the limit from the previous
    // distance would stay.
    set_flags(0);
    mem_write32(kBoss + boss_info::kTraceTimer5, 0);
    run();
    EXPECT_EQ(boss_s32(boss_info::kTraceLimit5), c.limit) << c.z;
    EXPECT_EQ(flags(), 0x400000u);
    EXPECT_EQ(boss_s32(boss_info::kTraceTimer5), 10);
  }
  // The limit stays chosen; passing it sets 0x40000.
  mem_write32(kBoss + boss_info::kTraceTimer5, 261);
  run();
  EXPECT_EQ(flags(), 0x40000u);
  EXPECT_EQ(boss_s32(boss_info::kTraceTimer5), 0);
  // +212 counts the Trace state and sets variable 82 by thresholds.
  for (auto [before, v82] : {std::pair{580, 0}, std::pair{590, 1}, std::pair{1189, 1}, std::pair{1190, 2}}) {
    mem_write32(kBoss + boss_info::kCountdown, static_cast<uint32_t>(before));
    run();
    EXPECT_EQ(vars[82], v82) << before;
  }
  // Variable 3 below 5 only zeroes +48.
  vars[3] = 4;
  set_flags(0);
  mem_write32(kBoss + boss_info::kTraceTimer5, 99);
  run();
  EXPECT_EQ(boss_s32(boss_info::kTraceTimer5), 0);
  EXPECT_EQ(flags(), 0u);
}

// The factors multiply each other and the event's 100 is added last, so it is never multiplied
// itself. Flag 0x8 keeps the damage out of the running sum, but the hit points still fall.
TEST_F(DamageBrainTest, ArrowDamageMultipliersAndSums) {
  struct Case {
    const char* what;
    uint32_t slot, flags;
    bool event137;
    float dir_z;  // the boss faces +z: +1 strikes from behind
    int32_t hp_after, taken_after;
  };
  const Case cases[] = {
      {"slot 4 from behind, x2, x3, +100", 4, 0x20 | 0x20000, true, 1.0f, 2500 - 820, 820},
      {"slot 4 from the front", 4, 0, false, -1.0f, 2460, 40},
      {"slot 2 from behind: no triple", 2, 0, false, 1.0f, 2460, 40},
      {"doubled", 2, 0x20, false, -1.0f, 2420, 80},
      {"tripled", 2, 0x20000, false, -1.0f, 2380, 120},
      {"event 137", 2, 0, true, -1.0f, 2360, 140},
      {"not summed", 2, 0x8, false, -1.0f, 2460, 0},
  };
  for (const Case& c : cases) {
    set_boss(c.slot);
    set_mode(brain::kModeApproach);
    set_flags(c.flags);
    events.clear();
    if (c.event137) events.insert(137);
    mem_write32(kBoss + boss_info::kDamageTaken, 0);
    mem_write8(kBoss + boss_info::kReactArrowLevel, 0);
    arrow(0, 1, 0, 40, 0, 0, c.dir_z);
    hits({0x500});
    EXPECT_EQ(run(), 1u) << c.what;
    EXPECT_EQ(hp(), c.hp_after) << c.what;
    EXPECT_EQ(boss_s32(boss_info::kDamageTaken), c.taken_after) << c.what;
    EXPECT_EQ(boss_s32(boss_info::kArrowHits), 1) << c.what;
    EXPECT_EQ(flags() & 0x8000, 0u) << c.what;
    // Each run adds one arrow hit, so the count goes back to 0 for the next case.
    mem_write32(kBoss + boss_info::kArrowHits, 0);
  }
  // A hit that is not an arrow: damage B is never multiplied; event 137 still adds 100 to A.
  set_boss(2);
  set_flags(0x20 | 0x20000);
  events = {137};
  hits({0x42});
  run();
  EXPECT_EQ(hp(), 2500 - 100 - 120);
  // Only the 100 enters the sum; the 120 lowers the hit points but is not counted as damage taken.
  EXPECT_EQ(boss_s32(boss_info::kDamageTaken), 100);
  EXPECT_EQ(doubles.args_of("asCharacterMortionChangeRequest", 3),
            (std::vector<Words>{{2, 0, static_cast<uint32_t>(kHitFront)}}));
}

// The boss moves along the arrow's x and z by the distance of its level, and y is left alone. Kind
// 1 triples that distance.
TEST_F(DamageBrainTest, PushBackAndTheRotationRule) {
  mem_write_f32(kBoss + boss_info::kPushBack + 12, 50.0f);
  set_mode(brain::kModeApproach);
  mem_write8(kBoss + boss_info::kReactArrowLevel, 0);
  struct Case {
    uint8_t kind;
    std::vector<float> pos;
  };
  // Level 3 uses the 50 written above. Kind 0: x = 100 + 0.5 x 50 = 125 and z = 100 - 0.75 x 50 =
  // 62.5. Kind 1 uses 150: x = 175 and z = 100 - 112.5 = -12.5.
  for (const Case& c : {Case{0, {125, 0, 62.5f}}, Case{1, {175, 0, -12.5f}}}) {
    put_vec(boss + character::kPos, 100, 0, 100, 1);
    arrow(0, 3, c.kind, 0, 0.5f, 0.25f, -0.75f);
    hits({0x500});
    run();
    EXPECT_EQ(read_vec(boss + character::kPos, 3), c.pos) << int(c.kind);
  }
  // The reaction turns the boss: degrees truncated, -90, +360 when negative, x182.
  struct Turn {
    float degrees;
    uint32_t rotation;
  };
  // The fraction is cut before the subtraction: 45.9 gives 45 - 90 = -45, then 315; 89.9 gives
  // 359; -30.5 gives -30 - 90 = -120, then 240. There is no wrap at the top, so 450 stays 360 and
  // is stored as 65520.
  for (const Turn& t : {Turn{45.9f, 315 * 182}, Turn{90.0f, 0}, Turn{89.9f, 359 * 182}, Turn{-30.5f, 240 * 182},
                       Turn{450.0f, 360 * 182}}) {
    degrees = t.degrees;
    hits({0x500});
    run();
    EXPECT_EQ(mem_read32(boss + character::kFacing), t.rotation) << t.degrees;
    const auto deg = doubles.calls_of("tiGetDegFromVec").at(0);
    EXPECT_EQ(deg.a[1], 2u);
    // The arrow came at the boss's front: it faces back along the arrow.
    EXPECT_EQ(deg.extra, (std::vector<uint64_t>{float_bits(-0.5f), float_bits(-0.25f), float_bits(0.75f)}));
  }
  EXPECT_EQ(doubles.args_of("asCharacterMortionChangeRequest", 3),
            (std::vector<Words>{{2, 0, static_cast<uint32_t>(kArrowFront)}}));
}

// Hits that do not reach the reaction: weak arrows, hits during a hit or bound motion, hits on a
// bound boss and hits a defence mode deals with. Hit points carry over between the sections, so
// 2460 means that nothing more was taken.
TEST_F(DamageBrainTest, HitsThatStartNothing) {
  set_mode(brain::kModeTrace);
  // A weak arrow only pushes the boss back and takes its damage off.
  mem_write8(kBoss + boss_info::kReactArrowLevel, 2);
  arrow(0, 1, 0, 40, 0, 0, -1);
  hits({0x500});
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(hp(), 2460);
  // A level 1 arrow pushes by 10 along its direction of -z, even though it is below the reaction
  // level of 2.
  EXPECT_EQ(read_vec(boss + character::kPos, 3), (std::vector<float>{0, 0, -10}));
  EXPECT_TRUE(doubles.calls_of("asCharacterMortionChangeRequest").empty());
  EXPECT_TRUE(doubles.calls_of("tiGetDegFromVec").empty());
  EXPECT_TRUE(doubles.calls_of("SSPlaySE").empty());
  EXPECT_TRUE(doubles.calls_of("SdStopSE").empty());
  EXPECT_EQ(mode(), brain::kModeTrace);

  // A hit that is not an arrow while a hit or the bound motion plays.
  for (int16_t m0 : {kHitFront, kHitBack, kBound}) {
    hits({0x42, 0x43});
    EXPECT_EQ(run(m0), 1u);
    EXPECT_EQ(hp(), 2460);
    EXPECT_TRUE(doubles.calls_of("asCharacterMortionChangeRequest").empty()) << m0;
    // The list is still walked to its end looking for an arrow; the hit is dropped after that.
    EXPECT_EQ(doubles.calls_of("asAttackedArrowInformation").size(), 2u);
  }

  // While variable 83 is 0 or more the hits are not looked at.
  vars[83] = 0;
  hits({0x500});
  EXPECT_EQ(run(), 1u);
  // The arrow would have taken another 40. The frame still ends with 1, although no hit was looked
  // at.
  EXPECT_EQ(hp(), 2460);
  EXPECT_TRUE(doubles.calls_of("asAttackedArrowInformation").empty());

  // The defence mode that deals with the arrow ends the brain with its result byte.
  vars[83] = -1;
  set_flags(0x4);
  guard = true;
  arrow(0, 5, 0, 40, 0, 0, -1);
  EXPECT_EQ(run(), 7u);
  EXPECT_EQ(hp(), 2460);
  // The weak arrow at the start was the first, and this one counts although the defence mode dealt
  // with it. The hits that were not arrows are not in the count.
  EXPECT_EQ(boss_s32(boss_info::kArrowHits), 2);
  const auto def = doubles.calls_of("tiDefenseMode_AXE").at(0);
  EXPECT_EQ(def.a[0], boss);
  EXPECT_EQ(def.a[1], kArrows);
  // One that lets it through: the arrow's damage is taken.
  guard = false;
  run();
  EXPECT_EQ(hp(), 2420);
}

// The walk passes over entries that are not arrows and stops at the first one that is. The second
// arrow's 900 is never asked for, so the boss loses 40.
TEST_F(DamageBrainTest, OnlyTheFirstArrowCounts) {
  set_mode(brain::kModeApproach);
  mem_write8(kBoss + boss_info::kReactArrowLevel, 0);
  arrow(0, 1, 0, 40, 0, 0, -1);
  arrow(1, 1, 0, 900, 0, 0, -1);
  hits({0x41, 0x500, 0x501});
  run();
  Words asked;
  for (const auto& c : doubles.calls_of("asAttackedArrowInformation")) asked.push_back(c.a[0]);
  EXPECT_EQ(asked, (Words{0x41, 0x500}));
  EXPECT_EQ(hp(), 2460);
}

TEST_F(DamageBrainTest, EachHitEntryAskedTakesFromTheShare) {
  // Each entry asked for its arrow takes 12 units first: a share that ends before the arrow's
  // entry ends the walk there, no arrow found (a hit that is not an arrow); one unit more
  // reaches it.
  set_mode(brain::kModeApproach);
  mem_write8(kBoss + boss_info::kReactArrowLevel, 0);
  arrow(0, 1, 0, 40, 0, 0, -1);
  for (const bool reaches : {false, true}) {
    SCOPED_TRACE(reaches);
    mem_write32(boss + character::kHp, 2500);
    hits({0x41, 0x42, 0x500});
    // Three entries need 36 units. With 35, the first two take 24 and the 11 left are too few for
    // the third, so the frame deals the 120 of a hit that is not an arrow instead of the arrow's
    // 40.
    work_share_open(3 * 12 - (reaches ? 0 : 1));
    run();
    // Read before the share is opened again below, because opening starts a new share for whatever
    // runs next.
    const bool spent = work_share_spent();
    work_share_open();
    Words asked;
    for (const auto& c : doubles.calls_of("asAttackedArrowInformation")) asked.push_back(c.a[0]);
    EXPECT_EQ(asked, reaches ? (Words{0x41, 0x42, 0x500}) : (Words{0x41, 0x42}));
    EXPECT_EQ(hp(), reaches ? 2460 : 2500 - 120);
    EXPECT_EQ(spent, !reaches);
  }
}

// An arrow that passes tiCheckArrowLevel fastens a chain in the first free entry of set 1 and
// restarts the set's timer. Binding the boss depends on further conditions, tried one at a time in
// the table.
TEST_F(DamageBrainTest, ChainsShotOntoTheBoss) {
  set_mode(brain::kModeApproach);
  arrow_level_ok = true;
  // The first chain: its end is the anchor plus the arrow's direction x 200.
  chains(1, 3, {0, 0, 0});
  mem_write32(kBoss + boss_info::kChainTimer1, 55);
  arrow(0, 2, 0, 40, 0, 0, -1);
  hits({0x500});
  run();
  const auto level = doubles.calls_of("tiCheckArrowLevel").at(0);
  EXPECT_EQ(level.a[0], 2u);
  // The distance is taken before the push-back: a level 2 arrow moves the boss 20 away from the
  // player, and measured afterwards it would be 276.
  EXPECT_EQ(level.extra, (std::vector<uint64_t>{float_bits(256.0f)}));  // f12: the distance to the player
  // Anchor (1, 2, 3) plus (0, 0, -1) x 200 gives z = 3 - 200 = -197.
  EXPECT_EQ(read_vec(kPoints1), (std::vector<float>{1, 2, -197, 1}));
  EXPECT_EQ(mem_read8(kBytes1), 1u);
  EXPECT_EQ(mem_read8(kBoss + boss_info::kChainsAttached1), 1u);
  EXPECT_EQ(boss_s32(boss_info::kChainTimer1), 0);
  EXPECT_EQ(doubles.args_of("tiSetChainFlag", 3), (std::vector<Words>{{0, 1, 0}}));
  EXPECT_EQ(doubles.args_of("SSPlaySE", 3), (std::vector<Words>{{kChainBossBank, 15, 1}, {kBrukBank, 15, 992}}));
  EXPECT_EQ(doubles.calls_of("asChangeMortionInfo_NextMortion").at(0).args(3),
            (Words{2, static_cast<uint32_t>(kArrowFront), static_cast<uint32_t>(kNeutral)}));

  // The third chain binds the boss only when this arrow added it, the arrow is not of kind 1
  // and the player is inside the chains.
  struct Bind {
    const char* what;
    std::vector<uint8_t> before;
    uint8_t kind;
    bool level_ok, in_chains, bound;
  };
  // Each row after the first changes one condition of the binding case. In {1, 1, 1} the set is
  // already full, so three chains hold the boss but this arrow added none.
  const Bind cases[] = {
      {"third chain, player inside", {1, 1, 0}, 0, true, true, true},
      {"player outside", {1, 1, 0}, 0, true, false, false},
      {"kind 1", {1, 1, 0}, 1, true, true, false},
      {"no chain added", {1, 1, 1}, 0, true, true, false},
      {"second chain", {1, 0, 0}, 0, true, true, false},
  };
  for (const Bind& c : cases) {
    chains(1, 3, c.before);
    arrow_level_ok = c.level_ok;
    in_chains = c.in_chains;
    // A bound case leaves 0 here, and with 0 or more the next case's hits would not be looked at.
    vars[83] = -1;
    arrow(0, 2, c.kind, 40, 0, 0, 1);
    hits({0x500});
    run();
    const auto next = doubles.calls_of("asChangeMortionInfo_NextMortion").at(0);
    // The reaction is the same, bound or not; binding shows in the follow-up motion, variable 83
    // and the bind sound.
    EXPECT_EQ(next.a[1], static_cast<uint32_t>(kArrowBack)) << c.what;
    EXPECT_EQ(next.a[2], static_cast<uint32_t>(c.bound ? kBound : kNeutral)) << c.what;
    EXPECT_EQ(vars[83], c.bound ? 0 : -1) << c.what;
    const auto plays = doubles.args_of("SSPlaySE", 3);
    EXPECT_EQ(std::count(plays.begin(), plays.end(), Words{kBindBank, 75, 1}), c.bound ? 1 : 0) << c.what;
  }
}

// Variable 83 = 4 makes the scripts strike the boss: 2500 - 1500 = 1000. The hit releases set 1,
// registers event 133, sets the variable back to -1 so that it happens once, and plays the normal
// hit reaction.
TEST_F(DamageBrainTest, ScriptedHit) {
  set_mode(brain::kModeTrace);
  chains(1, 3, {1, 0, 1});
  mem_write32(kBoss + boss_info::kChainTimer1, 300);
  vars[83] = 4;
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(vars[83], -1);
  EXPECT_EQ(hp(), 1000);
  EXPECT_EQ(mem_read8(kBoss + boss_info::kChainsAttached1), 0u);
  EXPECT_EQ(boss_s32(boss_info::kChainTimer1), 0);
  EXPECT_EQ(mem_read8(kBytes1) | mem_read8(kBytes1 + 2), 0u);
  EXPECT_EQ(doubles.args_of("tiSetChainFlag", 3), (std::vector<Words>{{0, 0, 0}, {1, 0, 0}, {2, 0, 0}}));
  EXPECT_EQ(events.count(133), 1u);
  EXPECT_EQ(doubles.args_of("SSStopSE", 3), (std::vector<Words>{{kChainBossBank, 15, 1}, {kBindBank, 75, 1}}));
  EXPECT_EQ(doubles.args_of("asCharacterMortionChangeRequest", 3),
            (std::vector<Words>{{2, 0, static_cast<uint32_t>(kHitFront)}}));
  EXPECT_EQ(doubles.calls_of("SdStopSE").at(0).a[0], 0x77u);
  EXPECT_EQ(doubles.args_of("SSPlaySE", 3), (std::vector<Words>{{kBrukBank, 16, 992}}));
  EXPECT_EQ(mode(), brain::kModeApproach);  // the reset was requested
  EXPECT_TRUE(doubles.calls_of("asAttackedArrowInformation").empty());
}

// A chain end more than 300 from the boss starts the pulled motion and clears the battle counters.
// The test is skipped while a chain motion plays or flag 0x80000 is up, so that frame returns 0.
TEST_F(DamageBrainTest, ChainStretchPullsTheBossBack) {
  set_mode(brain::kModeTrace);
  chains(1, 3, {1, 1, 1});
  put_vec(kPoints1, 300.0f, 0, 0, 1);       // exactly 300.0: no pull
  put_vec(kPoints1 + 16, 0, 0, 300.5f, 1);  // the first beyond pulls
  put_vec(kPoints1 + 32, 0, 0, 900.0f, 1);
  mem_write32(kBrain + brain::kWork628, 3);
  // Flag 0x2 is there to show that the pull drops certain flags and not the whole word.
  set_flags(0x8 | 0x80 | 0x800000 | 0x2);
  for (uint32_t off : {boss_info::kArrowHits, boss_info::kDamageTaken, boss_info::kBattleTimer, boss_info::kPendingDamage})
    mem_write32(kBoss + off, 9);
  EXPECT_EQ(run(), 1u);
  const auto deg = doubles.calls_of("tiGetDegFromVec").at(0);
  EXPECT_EQ(deg.extra.at(0), float_bits(0.0f));
  // The vector runs from the chain end to the boss and has unit length: (0 - 300.5) / 300.5 = -1
  // in z.
  EXPECT_FLOAT_EQ(bits_float(static_cast<uint32_t>(deg.extra.at(2))), -1.0f);
  EXPECT_EQ(doubles.args_of("asCharacterMortionChangeRequest", 3),
            (std::vector<Words>{{2, 0, static_cast<uint32_t>(kPulled)}}));
  EXPECT_EQ(doubles.calls_of("asChangeMortionInfo_NextMortion").at(0).args(3),
            (Words{2, static_cast<uint32_t>(kPulled), static_cast<uint32_t>(kNeutral)}));
  EXPECT_EQ(doubles.calls_of("ControllerClatteringGet").at(0).a[0], 3u);
  EXPECT_EQ(doubles.calls_of("ControllerClatteringFree").at(0).a[0], 3u);
  EXPECT_EQ(mem_read32(kBrain + brain::kWork628), 0xFFFFFFFFu);
  EXPECT_EQ(flags(), 0x2u);
  for (uint32_t off : {boss_info::kArrowHits, boss_info::kDamageTaken, boss_info::kBattleTimer, boss_info::kPendingDamage})
    EXPECT_EQ(boss_s32(off), 0) << off;
  EXPECT_EQ(mode(), brain::kModeApproach);
  EXPECT_EQ(mem_read8(kBoss + boss_info::kChainsAttached1), 3u);  // nothing is released

  // Within reach: 0; in a chain motion or with 0x80000 the test is not made.
  put_vec(kPoints1 + 16, 0, 0, 300.0f, 1);
  put_vec(kPoints1 + 32, 0, 0, -300.0f, 1);
  EXPECT_EQ(run(), 0u);
  // 301 is out of reach and would pull, so the two frames that return 0 below prove that the test
  // was not made.
  put_vec(kPoints1 + 32, 0, 0, -301.0f, 1);
  damage_playing = false;
  EXPECT_EQ(run(kFreed), 0u);
  EXPECT_EQ(doubles.calls_of("ssAI_IsDamagePlaying").size(), 2u);
  EXPECT_TRUE(doubles.calls_of("tiGetDegFromVec").empty());
  set_flags(0x80000);
  EXPECT_EQ(run(), 0u);
  EXPECT_TRUE(doubles.calls_of("tiGetDegFromVec").empty());
  // A running mashing test is freed; a finished one is only let go.
  set_flags(0);
  mashing_state = 1;
  mem_write32(kBrain + brain::kWork628, 4);
  // The end at -301 is still there, so with the flags clear this frame pulls.
  EXPECT_EQ(run(), 1u);
  EXPECT_TRUE(doubles.calls_of("ControllerClatteringFree").empty());
  EXPECT_EQ(mem_read32(kBrain + brain::kWork628), 0xFFFFFFFFu);
}

// Crosses seven slots with four kinds of hit. The expected list holds at most one call, so a
// defeat plays its own sound in place of the reaction's and not in addition to it.
TEST_F(DamageBrainTest, DefeatAndHitSoundsBySlot) {
  // Each slot's sound for: defeat, an arrow reaction, another hit, a scripted hit (0 = none).
  struct Sounds {
    uint32_t slot;
    GuestAddr bank;
    uint32_t defeat, arrow, other, scripted;
  };
  const Sounds table[] = {
      {32, kOrvaneBank, 18, 12, 12, 12}, {5, kMergatonBank, 14, 14, 14, 14}, {6, kMergatonBank, 16, 16, 0, 0},
      {4, kAxeBank, 17, 0, 16, 16},      {3, kSeldranBank, 15, 12, 13, 13},  {2, kBrukBank, 10, 15, 16, 16},
      {7, 0, 0, 0, 0, 0},
  };
  mem_write8(kBoss + boss_info::kReactArrowLevel, 0);
  for (const Sounds& s : table) {
    for (int kind = 0; kind < 4; ++kind) {
      set_boss(s.slot);
      set_mode(brain::kModeApproach);
      vars.clear();
      events.clear();
      // Written after set_boss, which puts the hit points back to 2500. 120 - 120 = 0 is already a
      // defeat.
      if (kind == 0) mem_write32(boss + character::kHp, 120);  // the other hit's 120 defeats it
      if (kind == 1) {
        arrow(0, 1, 0, 40, 0, 0, -1);
        hits({0x500});
      } else {
        hits({0x42});
      }
      // Entry 0x42 is in the list here as well, but the scripted hit comes first and decides the
      // sound.
      if (kind == 3) vars[83] = 4;
      run();
      const uint32_t se = kind == 0 ? s.defeat : kind == 1 ? s.arrow : kind == 2 ? s.other : s.scripted;
      const std::vector<Words> expected = se == 0 ? std::vector<Words>{} : std::vector<Words>{{s.bank, se, 992}};
      EXPECT_EQ(doubles.args_of("SSPlaySE", 3), expected) << "slot " << s.slot << " kind " << kind;
      // The looping sound stops on a defeat and on every reaction.
      EXPECT_EQ(doubles.calls_of("SdStopSE").size(), 1u) << "slot " << s.slot << " kind " << kind;
      if (kind == 0) {
        EXPECT_EQ(mode(), brain::kModeReturn) << s.slot;
        // The comparison is with the whole set, so a defeat registers these two events and no
        // others.
        EXPECT_EQ(events, (std::set<uint32_t>{81, 176})) << s.slot;
      }
    }
  }
}

// A weak arrow alone starts no motion, so the defeat has to choose one. It uses the hit motions
// and not the arrow ones, and the follow-up is 0 instead of the neutral 100.
TEST_F(DamageBrainTest, DefeatMotionsAndThePlayersHitPoints) {
  // A weak hit that defeats: a defeat motion by direction, follow-up 0, turned to it.
  mem_write8(kBoss + boss_info::kReactArrowLevel, 5);
  struct Case {
    float dir_z;
    int16_t motion;
    float facing_z;
  };
  // The sign of the direction against the facing decides: negative is the front and the vector is
  // reversed, while zero or positive is the back and it is passed on as it is. The check on the
  // side hit compares bits, so a reversed 0.0, which is -0.0, would fail.
  for (const Case& c : {Case{-1.0f, kHitFront, 1.0f}, Case{1.0f, kHitBack, 1.0f}, Case{0.0f, kHitBack, 0.0f}}) {
    set_boss(2);
    set_mode(brain::kModeTrace);
    mem_write32(boss + character::kHp, 40);
    arrow(0, 1, 0, 40, c.dir_z == 0.0f ? 1.0f : 0.0f, 0, c.dir_z);
    hits({0x500});
    EXPECT_EQ(run(), 1u);
    EXPECT_EQ(doubles.args_of("asCharacterMortionChangeRequest", 3),
              (std::vector<Words>{{2, 0, static_cast<uint32_t>(c.motion)}}));
    EXPECT_EQ(doubles.calls_of("asChangeMortionInfo_NextMortion").at(0).args(3),
              (Words{2, static_cast<uint32_t>(c.motion), 0}));
    const auto deg = doubles.calls_of("tiGetDegFromVec").at(0);
    EXPECT_EQ(deg.extra.at(2), float_bits(c.facing_z)) << c.dir_z;
    EXPECT_EQ(doubles.args_of("SSPlaySE", 3), (std::vector<Words>{{kBrukBank, 10, 992}}));
    EXPECT_EQ(mode(), brain::kModeReturn);
  }
  // A defeat by a hit that already reacted plays no further motion; the mashing slot goes.
  set_boss(2);
  set_mode(brain::kModeAttack);
  mem_write32(boss + character::kHp, 100);
  mem_write32(kBrain + brain::kWork628, 2);
  // 100 - 120 is below zero. The hit's own reaction has already asked for kHitFront, so the list
  // below holds a single request.
  hits({0x42});
  run();
  EXPECT_EQ(doubles.args_of("asCharacterMortionChangeRequest", 3),
            (std::vector<Words>{{2, 0, static_cast<uint32_t>(kHitFront)}}));
  EXPECT_EQ(doubles.calls_of("ControllerClatteringFree").at(0).a[0], 2u);
  EXPECT_EQ(mode(), brain::kModeReturn);
  // Without hit points left for the player: no events, the mode as the reset leaves it.
  set_boss(2);
  set_mode(brain::kModeAttack);
  events.clear();
  mem_write32(boss + character::kHp, 100);
  // With the player at 0 the defeat still sounds, but neither the events nor the Return mode
  // follow.
  mem_write32(player + character::kHp, 0);
  hits({0x42});
  EXPECT_EQ(run(), 1u);
  EXPECT_TRUE(events.empty());
  EXPECT_EQ(mode(), brain::kModeApproach);
  EXPECT_EQ(doubles.args_of("SSPlaySE", 3), (std::vector<Words>{{kBrukBank, 10, 992}}));
}

// What a hit clears depends on the mode, the slot and whether it asks for a reset. In Trace mode
// the flag changes come with a weak arrow too, while mode, attack index and counters change only
// on a reset.
TEST_F(DamageBrainTest, ModeResetAfterAHit) {
  // Trace mode: a hit that asks for the reset (not an arrow) or does not (a weak arrow).
  struct Trace {
    uint32_t slot;
    bool reset;
    uint32_t flags_before, flags_after;
    uint8_t resistance_after;
  };
  const uint32_t all = 0x80000 | 0x40000 | 0x8 | 0x20;
  // Every row loses 0x80000. On top of that slot 32 gains 0x4000000, slot 5 loses 0x40000, slot 4
  // loses 0x8 and slot 2 loses 0x20. Slots 2 and 3 also get their chain resistance back, from 40
  // to 15.
  const Trace traces[] = {
      {32, true, all, (all & ~0x80000u) | 0x4000000, 40}, {32, false, all, (all & ~0x80000u) | 0x4000000, 40},
      {5, true, all, all & ~0xC0000u, 40},                {5, false, all, all & ~0xC0000u, 40},
      {4, true, all, all & ~0x80008u, 40},                {3, false, all, all & ~0x80000u, 15},
      {2, true, all, all & ~0x80020u, 15},                {6, true, all, all & ~0x80000u, 40},
  };
  for (const Trace& t : traces) {
    set_boss(t.slot);
    set_mode(brain::kModeTrace);
    set_flags(t.flags_before);
    mem_write8(kBoss + boss_info::kChainResistance, 40);
    mem_write8(kBoss + boss_info::kChainResistanceReset, 15);
    for (uint32_t off : {boss_info::kBattleTimer, boss_info::kSideStepTimer, boss_info::kArrowHits,
                         boss_info::kStrongArrowHits, boss_info::kDamageTaken, boss_info::kRoarTimer})
      mem_write32(kBoss + off, 5);
    mem_write8(kBoss + boss_info::kAttackCounter, 5);
    mem_write8(kBrain + brain::kAttackIndex, 2);
    // Both levels lie above the arrow's level of 1, so it neither starts a reaction nor adds to
    // the strong arrow hits, which must stay at 5.
    mem_write8(kBoss + boss_info::kReactArrowLevel, 5);
    mem_write8(kBoss + boss_info::kStrongArrowLevel, 5);
    if (t.reset) {
      hits({0x42});
    } else {
      arrow(0, 1, 0, 0, 0, 0, -1);
      hits({0x500});
    }
    EXPECT_EQ(run(), 1u) << t.slot << " " << t.reset;
    EXPECT_EQ(flags(), t.flags_after) << t.slot << " " << t.reset;
    EXPECT_EQ(mem_read8(kBoss + boss_info::kChainResistance), t.resistance_after) << t.slot;
    EXPECT_EQ(mode(), t.reset ? brain::kModeApproach : brain::kModeTrace) << t.slot;
    EXPECT_EQ(mem_read8(kBrain + brain::kAttackIndex), t.reset ? 0u : 2u) << t.slot;
    EXPECT_EQ(boss_s32(boss_info::kStrongArrowHits), t.reset ? 0 : 5) << t.slot;
    EXPECT_EQ(mem_read8(kBoss + boss_info::kAttackCounter), t.reset ? 0u : 5u) << t.slot;
    if (t.slot == 32) {
      EXPECT_EQ(boss_s32(boss_info::kRoarTimer), 0);
      EXPECT_EQ(boss_s32(boss_info::kRoarLimit), 150);
    }
  }
  // An arrow reaction asks for the reset in the Trace mode of slots 2 and 32 only.
  mem_write8(kBoss + boss_info::kReactArrowLevel, 0);
  for (uint32_t slot : {2u, 32u, 3u}) {
    set_boss(slot);
    set_mode(brain::kModeTrace);
    arrow(0, 1, 0, 0, 0, 0, -1);
    hits({0x500});
    run();
    EXPECT_EQ(mode(), slot == 3 ? brain::kModeTrace : brain::kModeApproach) << slot;
  }

  // Attack mode: a weak hit gives ssAI_IsDamagePlaying's answer; any other resets.
  mem_write8(kBoss + boss_info::kReactArrowLevel, 5);
  for (bool playing : {false, true}) {
    set_boss(6);
    set_mode(brain::kModeAttack);
    // The weak hit must keep these flags whatever it returns; the hit that is not an arrow further
    // down clears the whole word.
    set_flags(0x30000 | 0x400);
    damage_playing = playing;
    arrow(0, 1, 0, 0, 0, 0, -1);
    hits({0x500});
    EXPECT_EQ(run(), playing ? 1u : 0u);
    EXPECT_EQ(mode(), brain::kModeAttack);
    EXPECT_EQ(flags(), 0x30400u);
  }
  damage_playing = false;
  mem_write32(kBoss + boss_info::kBreakFreeCut, 2);
  hits({0x42});
  EXPECT_EQ(run(), 1u);
  EXPECT_EQ(mode(), brain::kModeApproach);
  EXPECT_EQ(flags(), 0u);
  // The reset in Attack mode counts this up, from 2 to 3.
  EXPECT_EQ(boss_s32(boss_info::kBreakFreeCut), 3);

  // Approach mode: slot 3 under chains marks 0x1000; a weak hit returns early except for
  // slot 4 in sub-state 2.
  set_boss(3);
  set_mode(brain::kModeApproach);
  set_flags(0);
  chains(1, 3, {1});
  arrow(0, 1, 0, 0, 0, 0, -1);
  hits({0x500});
  EXPECT_EQ(run(), 0u);
  EXPECT_EQ(flags(), 0x1000u);
  // Takes the chain off again, so that the slot 4 cases are not run on a chained boss.
  chains(1, 0, {0});
  for (uint8_t sub : {1, 2}) {
    set_boss(4);
    set_mode(brain::kModeApproach);
    set_flags(0x400);
    mem_write8(kBrain + brain::kSubState, sub);
    hits({0x500});
    EXPECT_EQ(run(), sub == 2 ? 1u : 0u) << int(sub);
    // The mode is Approach before and after, so the sub-state and the flags are what show whether
    // the restart took place.
    EXPECT_EQ(mem_read8(kBrain + brain::kSubState), sub == 2 ? 0u : 1u);
    EXPECT_EQ(flags(), sub == 2 ? 0u : 0x400u);
    EXPECT_EQ(mode(), brain::kModeApproach);
  }
}

// Bad numbers in the bank data must end the walk or skip it, and the frame must still finish.
TEST_F(DamageBrainTest, CorruptBankDataIsBounded) {
  // A hit count beyond any list: the walk takes every entry up to where the list leaves game
  // memory, here 70,000 of them (past 65,536: the count is a 32-bit word).
  test::LogCapture log;
  mem_write32(kHitRecord + 36, 0x7FFFFFFF);
  // Places the list 840,000 bytes before the end of guest memory, so exactly 70,000 entries of 12
  // bytes fit. A count cut to 16 bits could not reach that number.
  mem_write32(kHitRecord + 40, kGuestRamBytes - 12 * 70000);
  set_mode(brain::kModeApproach);
  run();
  EXPECT_EQ(doubles.calls_of("asAttackedArrowInformation").size(), 70000u);
  EXPECT_EQ(hp(), 2500 - 120);  // taken as a hit that is not an arrow
  // A bank number outside the bank table reads no hits.
  mem_write16(boss + character::kShapeBank, 86);
  // Two frames with the same bad bank number, so that the log check can tell a single message from
  // one per frame.
  run();
  run();
  EXPECT_TRUE(doubles.calls_of("asAttackedArrowInformation").empty());
  EXPECT_EQ(hp(), 2500 - 120);
  EXPECT_LE(log.count("outside the bank table"), 1);
}

// The return brain asks for motion 0 as long as another motion plays. It keeps no memory of having
// asked: the double never changes the motion, so two frames give two requests.
TEST_F(DamageBrainTest, ReturnBrainAsksForMotionZero) {
  mem_write16(boss + character::kCurrentMotion, 0);
  ctx.set_a0(boss);
  doubles.clear_calls();
  call_guest(&ctx, kReturnBrain);
  EXPECT_TRUE(doubles.calls().empty());
  mem_write16(boss + character::kCurrentMotion, 7);
  for (int frame = 0; frame < 2; ++frame) {
    ctx.set_a0(boss);
    call_guest(&ctx, kReturnBrain);
  }
  EXPECT_EQ(doubles.args_of("asCharacterMortionChangeRequest", 3), (std::vector<Words>{{2, 0, 0}, {2, 0, 0}}));
}

// A player number that names no character record: the brain makes no frame at all, reads
// and writes nothing of a record there, and the boss's hit points stay.
TEST_F(DamageBrainTest, APlayerNumberOfNoRecordMakesNoFrame) {
  hits({0x500});
  arrow(0, 3, 0, 100, 0, 0, 1);
  chains(1, 2, {1, 0});
  for (int32_t n : {-1, static_cast<int32_t>(character::kCount), 40, 0x7FFFFFFF, INT32_MIN}) {
    SCOPED_TRACE(n);
    Player_BankID = n;
    // The address is worked out from a number outside the records and may or may not lie in guest
    // memory. Where it does, 800 is planted there, so the brain would see a living player and a
    // change to its hit points would show.
    const GuestAddr at = character::record(static_cast<uint32_t>(n));
    const bool present = game_record_present(at, character::kBytes);
    if (present) mem_write32(at + character::kHp, 800);
    EXPECT_EQ(run(), 0u);
    EXPECT_TRUE(doubles.names().empty());
    EXPECT_EQ(hp(), 2500);
    if (present) {
      EXPECT_EQ(mem_read32(at + character::kHp), 800u);
    }
  }
}

}  // namespace
}  // namespace gm3::game
