/*
 * Runs the approach brain, the special-motion choices and two brain initialisers by their guest
 * addresses, with the game services they call replaced by recording doubles. The fixture lays out
 * the battle, brain and character records and holds the queues and fields from which the doubles
 * answer. A test sets a code, a motion and some record words, runs one frame, and compares the
 * calls, their order, the flags and the timers. The rotation is not doubled, so expected side and
 * veer vectors come from the game's own matrix code. The last tests use player numbers that name
 * no record.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/ai_framework/brain_info.h"
#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "tests/support/guest_calls.h"
#include "tests/support/log_capture.h"
#include "tests/support/angle_tables.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_vectors.h"

namespace gm3::game {
namespace {

using test::put_vec;
using test::read_vec;
using test::Words;
using Names = std::vector<std::string>;

constexpr GuestAddr kApproach = 0x01870E00;
// kBoss is the battle record that pBossInfo points to. The boss's character record is a different
// one, held in the fixture's `boss`.
constexpr GuestAddr kBoss = 0x00400000, kBrain = 0x00410000;
// The first chain set in three parts: a state byte for each chain, a table of pointers to the
// chain ends, and the end points themselves, 16 bytes apart.
constexpr GuestAddr kBytes1 = 0x00420000, kEnds1 = 0x00430000, kPoints1 = 0x00440000;
constexpr GuestAddr kScratch = 0x00450000;
constexpr uint32_t kStep = 1000;

// Motion numbers the fixture gives the boss: BrainInfo +576 + 2k holds 100 + k.
constexpr int16_t kNeutral = 100, kRun = 103, kBound = 105, kFreed = 106, kSpecial1 = 108, kSpecial2 = 109,
                  kSide1 = 116, kSide2 = 117, kTurn1 = 120;

constexpr GuestAddr kSeBruk = 0x01934108, kSeChain = 0x01934110, kSeOrvane = 0x01934118, kSeMergaton = 0x01934138,
                    kSeAxe = 0x01934190, kSeSeldran = 0x019341A8, kSeAxeNoDefence = 0x019341C0;

// Shared ground for the tests: a BRUK boss in slot 2 at the origin, facing along z, and a living
// player 256.0 ahead of him looking the same way, that is, with his back turned. Tests change
// single words from there.
class BossApproachTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    pBossInfo = kBoss;
    Player_BankID = 0;
    // The rotation code runs for real in these tests and needs its sine table filled.
    test::fill_exact_sincos_table();
    player = character::record(0);
    mem_write32(player + character::kHp, 800);
    // 256 is a power of two, so its reciprocal is exact and dir comes out as exactly (0, 0, 1).
    // That is what lets tests at this distance compare vectors bit for bit.
    put_vec(player + character::kPos, 0, 0, 256, 1);
    for (uint32_t k = 0; k < 23; ++k) mem_write16(kBrain + 576 + 2 * k, static_cast<uint16_t>(100 + k));
    mem_write32(kBrain + brain::kTurnStep, kStep);
    mem_write32(kBoss + boss_info::kChainBytes1, kBytes1);
    mem_write32(kBoss + boss_info::kEndPoints1, kEnds1);
    for (uint32_t i = 0; i < 4; ++i) mem_write32(kEnds1 + 4 * i, kPoints1 + 16 * i);
    // Index 0 of each decision table: the BRUK boss's entries (doubles below).
    mem_write32(kTiSetNormalMode, 0x018745E0);
    mem_write32(kTiSetChainMode, 0x018744A0);
    mem_write32(kTiSelSPMotion, 0x01872880);
    set_boss(2);

    for (const char* name : {"asCharacterMortionChangeRequest", "asChangeMortionInfo_NextMortion",
                             "tiCalcPlayerHitPoint", "asChangeCharacterMotionSettingPlayRate", "ssTrigSetVariable"})
      doubles.stub(name);
    // The answer 0x55 serves as a mark: finding it in the brain's work word proves that a sound's
    // result was stored.
    doubles.stub("SSPlaySE", 0x55);
    // Both event doubles share one set, so clearing an event in the brain changes what a later
    // check answers, as the order tests need.
    doubles.stub("ssTrigCheckEvent", [this](Ctx* c, test::RecordedCall&) { c->set_v0(events.count(c->a0())); });
    doubles.stub("ssTrigRemoveEvent", [this](Ctx* c, test::RecordedCall&) { events.erase(c->a0()); });
    // Draws are handed out in order, and an empty queue answers 0. A test that cares about the
    // outcome has to queue its own number.
    doubles.stub("tnRand", [this](Ctx* c, test::RecordedCall&) {
      int32_t r = 0;
      if (!draws.empty()) {
        r = draws.front();
        draws.pop_front();
      }
      c->set_v0(static_cast<uint32_t>(r));
    });
    // Only the player's record gets the player's facing; every other address gets the boss's.
    doubles.stub("tiGetCharaDirection", [this](Ctx* c, test::RecordedCall&) {
      const float* f = c->a1() == player ? player_facing : boss_facing;
      put_vec(c->a0(), f[0], f[1], f[2], 0);
    });
    doubles.stub("tiCalcHPRate", [this](Ctx* c, test::RecordedCall&) { c->set_f(0, rate); });
    doubles.stub("ssAI_IsDownPlaying", [this](Ctx* c, test::RecordedCall&) { c->set_v0(down ? 1 : 0); });
    doubles.stub("asGetTheArrowLevel", [this](Ctx* c, test::RecordedCall&) { c->set_v0(static_cast<uint32_t>(arrow_level)); });
    // The vector handed to the way-finding and turning services, as x, y, z bits.
    auto vector_of = [](Ctx* c, GuestAddr at, test::RecordedCall& call) {
      (void)c;
      // Copied at the time of the call, all four fields with w last, because the vector lies in
      // the brain's frame and may be rewritten before the test looks at it.
      for (float v : read_vec(at, 4)) call.extra.push_back(float_bits(v));
    };
    // An empty queue means a clear way. The double never bends the vector, so the turn that
    // follows receives the same direction.
    doubles.stub("tiAvoidObject", [this, vector_of](Ctx* c, test::RecordedCall& call) {
      vector_of(c, c->a0(), call);
      uint32_t r = 0;
      if (!avoid.empty()) {
        r = avoid.front();
        avoid.pop_front();
      }
      c->set_v0(r);
    });
    doubles.stub("ssAI_CompCharaDir", [vector_of](Ctx* c, test::RecordedCall& call) { vector_of(c, c->a1(), call); });
    // The decision tables: each writes its chosen code; the special-motion choice answers.
    auto decision = [this](uint8_t* code) {
      // Keeps a pointer to the field, not its value, so a test can change the code after the
      // fixture is set up. The distance handed over in f12 is recorded for the frame-order test.
      return [this, code](Ctx* c, test::RecordedCall& call) {
        call.extra.push_back(float_bits(c->f(12)));
        if (*code != 0xFF) mem_write8(c->a0(), *code);
      };
    };
    doubles.stub("tiSetModeNormal_BRUK", decision(&normal_code));
    doubles.stub("tiSetModeChain_BRUK", decision(&chain_code));
    // Writes a code only if one is set, and answers separately, since the brain treats the code
    // and the bar as two results.
    doubles.stub("tiSelSPMotion_BRUK", [this](Ctx* c, test::RecordedCall&) {
      if (sp_code != 0xFF) mem_write8(c->a0(), sp_code);
      c->set_v0(sp_result);
    });
  }

  // Moves the boss to another slot. The slot number goes into both the character record and the
  // battle record, because the brain takes the number for motion requests from the first and the
  // kind of boss from the second. The brain record is the same for all slots.
  void set_boss(uint32_t slot) {
    boss = character::record(slot);
    mem_write8(boss + character::kSlotNo, static_cast<uint8_t>(slot));
    mem_write32(boss + character::kBrain, kBrain);
    put_vec(boss + character::kPos, 0, 0, 0, 1);
    mem_write8(kBoss + boss_info::kSlot, static_cast<uint8_t>(slot));
  }
  // Plays one frame with the given action in progress and the given motion playing. Recorded calls
  // are dropped first, so checks afterwards see this frame alone, while flags, timers, events and
  // unused draws carry over from earlier frames.
  void run(uint8_t code, int16_t m0 = 0) {
    mem_write8(kBrain + brain::kSubState, code);
    mem_write16(boss + character::kCurrentMotion, static_cast<uint16_t>(m0));
    doubles.clear_calls();
    ctx.set_a0(boss);
    call_guest(&ctx, kApproach);
  }
  uint8_t code() const { return mem_read8(kBrain + brain::kSubState); }
  uint32_t flags() const { return mem_read32(kBoss + boss_info::kFlags); }
  void set_flags(uint32_t f) const { mem_write32(kBoss + boss_info::kFlags, f); }
  int32_t boss_s32(uint32_t off) const { return static_cast<int32_t>(mem_read32(kBoss + off)); }
  // Leaves out the event calls and keeps the order of the rest.
  Names names_without_events() const {
    Names out;
    for (const auto& n : doubles.names())
      if (n != "ssTrigRemoveEvent" && n != "ssTrigCheckEvent") out.push_back(n);
    return out;
  }
  // v as a row vector times the real Y rotation by `angle`, as x, y, z, w bits.
  std::vector<uint64_t> rotated(float x, float y, float z, float w, uint32_t angle) {
    // A context of its own, with its own stack, keeps the registers of the tested call out of
    // this. The matrix goes to scratch memory.
    Ctx c;
    c.clear();
    c.set_sp(0x01E00000);
    util::matrix_call(&c, gaSetRotMatrixY, kScratch, angle);
    const util::Vec r = util::transform({x, y, z, w}, kScratch);
    return {float_bits(r.x), float_bits(r.y), float_bits(r.z), float_bits(r.w)};
  }
  static std::vector<uint64_t> bits(float x, float y, float z, float w) {
    return {float_bits(x), float_bits(y), float_bits(z), float_bits(w)};
  }
  // Recorded vector bits against expected ones, to within float rounding of a unit vector.
  static void expect_near(const std::vector<uint64_t>& got, const std::vector<uint64_t>& want, const std::string& what) {
    // Must stop here on a mismatch, since the loop indexes both lists by the first one's size.
    ASSERT_EQ(got.size(), want.size()) << what;
    for (size_t k = 0; k < got.size(); ++k)
      EXPECT_NEAR(bits_float(static_cast<uint32_t>(got[k])), bits_float(static_cast<uint32_t>(want[k])), 1e-6f)
          << what << " field " << k;
  }

  test::GameDoubles doubles;
  GuestAddr boss = 0, player = 0;
  std::set<uint32_t> events;
  std::deque<int32_t> draws;
  std::deque<uint32_t> avoid;
  float boss_facing[3] = {0, 0, 1}, player_facing[3] = {0, 0, 1};
  float rate = 1.0f;
  bool down = false;
  // Below 1 the SELDRAN choice sees no arrow to step aside from.
  int32_t arrow_level = -1;
  uint8_t normal_code = 1, chain_code = 1, sp_code = 0xFF;  // 0xFF: writes nothing
  uint32_t sp_result = 1;
};

// Follows one choice from start to end. Event 101 is cleared, the mode table decides, the
// special-motion function is asked unless the bar is up, the stand begins and the boss turns. A
// busy boss gets no further than the event. The second half repeats the frame with a player who
// has no hit points left.
TEST_F(BossApproachTest, FrameOrderOfAChoice) {
  struct Case {
    const char* what;
    uint8_t attached;
    uint32_t flags;
    int16_t m0;
    uint32_t sp_result;
    Names calls;
  };
  const Names normal{"ssTrigRemoveEvent", "tiSetModeNormal_BRUK", "tiSelSPMotion_BRUK",
                     "asCharacterMortionChangeRequest", "tiAvoidObject", "ssAI_CompCharaDir"};
  const Names chain{"ssTrigRemoveEvent", "tiSetModeChain_BRUK", "tiSelSPMotion_BRUK",
                    "asCharacterMortionChangeRequest", "tiAvoidObject", "ssAI_CompCharaDir"};
  const Names barred{"ssTrigRemoveEvent", "tiSetModeNormal_BRUK", "asCharacterMortionChangeRequest", "tiAvoidObject",
                     "ssAI_CompCharaDir"};
  const Case cases[] = {
      {"normal mode, choice bars", 0, 0, 0, 0, normal},
      {"chain mode, choice leaves open", 1, 0, 0, 1, chain},
      {"special actions barred", 0, 0x2, 0, 1, barred},
      {"busy: no choice, no turn", 0, 0, kBound, 1, {"ssTrigRemoveEvent"}},
      {"busy with motion 41", 0, 0, 41, 1, {"ssTrigRemoveEvent"}},
      {"busy turning", 0, 0, kTurn1, 1, {"ssTrigRemoveEvent"}},
  };
  for (const Case& c : cases) {
    mem_write8(kBoss + boss_info::kChainsAttached1, c.attached);
    set_flags(c.flags);
    // The 9s are marks: a word that still reads 9 was not touched.
    mem_write32(kBoss + boss_info::kBarTimer, 9);
    mem_write32(kBoss + boss_info::kPendingDamage, 9);
    mem_write32(kBrain + brain::kAttackTimer, 9);
    sp_result = c.sp_result;
    run(0, c.m0);
    EXPECT_EQ(doubles.names(), c.calls) << c.what;
    EXPECT_EQ(boss_s32(boss_info::kPendingDamage), 0) << c.what;
    // A single call is the event being cleared: the busy boss chose nothing, so his code is still
    // 0.
    if (c.calls.size() == 1) {
      EXPECT_EQ(code(), 0u) << c.what;
      continue;
    }
    // Call 0 clears the event, so the decision is call 1 and, where it is made, the special-motion
    // call is 2.
    const auto decided = doubles.calls()[1];
    EXPECT_EQ(decided.a[0], kBrain + 1) << c.what;
    EXPECT_EQ(decided.extra, (std::vector<uint64_t>{float_bits(256.0f)})) << c.what;
    if (c.calls == normal || c.calls == chain) { EXPECT_EQ(doubles.calls()[2].a[0], kBrain + 1); }
    // The bar is up either because the function answered 0 or because it was up before.
    EXPECT_EQ(flags() & 0x2, c.sp_result == 0 || c.flags == 0x2 ? 0x2u : 0u) << c.what;
    // Only a newly raised bar restarts the timer. With the bar already up the timer keeps its 9.
    EXPECT_EQ(boss_s32(boss_info::kBarTimer), c.sp_result == 0 ? 0 : 9) << c.what;
    // The stand entry, then the turn along dir (w the player's).
    EXPECT_EQ(doubles.args_of("asCharacterMortionChangeRequest", 3), (std::vector<Words>{{2, 0, 100}})) << c.what;
    EXPECT_EQ(mem_read32(kBrain + brain::kAttackTimer), 0u) << c.what;
    EXPECT_EQ(doubles.calls_of("tiAvoidObject")[0].args(3)[1], boss);
    EXPECT_EQ(doubles.calls_of("tiAvoidObject")[0].args(3)[2], kBoss + boss_info::kAvoidWork);
    const auto turn = doubles.calls_of("ssAI_CompCharaDir")[0];
    // The direction's address lies in the brain's frame and is not known here, so it is compared
    // with itself and the vector is checked through the recorded fields.
    EXPECT_EQ(turn.args(4), (Words{boss, turn.a[1], kStep, 0})) << c.what;
    EXPECT_EQ(turn.extra, bits(0, 0, 1, 1)) << c.what;
  }

  // A dead player: nothing but the turn to him, or motion 0 once the boss faces him.
  mem_write32(player + character::kHp, 0);
  mem_write32(kBoss + boss_info::kPendingDamage, 9);
  // The brain leaves before it would clear this event, so it must still be there at the end of the
  // test.
  events = {101};
  run(0, 0);
  EXPECT_TRUE(doubles.calls().empty());
  EXPECT_EQ(boss_s32(boss_info::kPendingDamage), 0);
  // 0.9 is the limit itself and still turns the boss; 0.95 is past it and brings the request for
  // motion 0.
  for (float fz : {0.9f, 0.95f}) {
    boss_facing[0] = 0;
    boss_facing[2] = fz;
    run(0, 7);
    if (fz == 0.9f) {
      EXPECT_EQ(doubles.names(), (Names{"tiGetCharaDirection", "ssAI_CompCharaDir"}));
      EXPECT_EQ(doubles.calls_of("ssAI_CompCharaDir")[0].args(4)[3], 0u);
    } else {
      EXPECT_EQ(doubles.names(), (Names{"tiGetCharaDirection", "asCharacterMortionChangeRequest"}));
      EXPECT_EQ(doubles.args_of("asCharacterMortionChangeRequest", 3), (std::vector<Words>{{2, 0, 0}}));
    }
  }
  EXPECT_EQ(events.count(101), 1u);
}

// With the bar up, codes 3, 4 and 5 fall back to stand for any boss, 7 only for slot 5 and 6 only
// for slot 4; slot 32 keeps its 6. With the bar down, a player behind the boss turns 3 and 4 into
// stand, while a run is kept even at a dot of -1.
TEST_F(BossApproachTest, BarredCodesAndTheFacingTest) {
  struct Case {
    uint32_t slot, flags;
    uint8_t chosen;
    float facing_z;
    uint8_t after;
  };
  const Case cases[] = {
      {2, 0x2, 3, 1, 1},  {2, 0x2, 4, 1, 1},  {2, 0x2, 5, 1, 1},   {5, 0x2, 7, 1, 1},  {4, 0x2, 7, 1, 7},
      {4, 0x2, 6, 1, 1},  {32, 0x2, 6, 1, 6}, {2, 0x2, 2, 1, 2},   {2, 0, 3, -0.1f, 1}, {2, 0, 4, -0.1f, 1},
      {2, 0, 3, 0.0f, 3}, {2, 0, 2, -1, 2},
  };
  for (const Case& c : cases) {
    set_boss(c.slot);
    set_flags(c.flags);
    normal_code = c.chosen;
    // For a dot of exactly 0 the facing is put along x, at right angles to the direction of the
    // player.
    boss_facing[0] = c.facing_z == 0.0f ? 1.0f : 0.0f;
    boss_facing[2] = c.facing_z;
    draws = {9};
    avoid = {0, 0, 0};
    run(0);
    EXPECT_EQ(code(), c.after) << c.slot << " " << int(c.chosen) << " " << c.facing_z;
    EXPECT_EQ(doubles.calls_of("tiSelSPMotion_BRUK").size(), c.flags == 0 ? 1u : 0u);
  }
}

// Each action is run on both sides of its limit. Since the choice writes nothing, code 0 shows
// that the step ended the action, and a recorded decision call shows that the brain went on to
// choose in the same frame.
TEST_F(BossApproachTest, ActionStepsEndAtTheirLimits) {
  normal_code = 0xFF;  // the choice writes nothing, so an ended action shows as code 0
  // Stand: ends when +524 passes +532.
  mem_write32(kBrain + brain::kAttackInterval, 50);
  mem_write32(kBrain + brain::kAttackTimer, 50);
  run(1);
  EXPECT_EQ(code(), 1u);
  EXPECT_TRUE(doubles.calls_of("tiSetModeNormal_BRUK").empty());
  mem_write32(kBrain + brain::kAttackTimer, 51);
  run(1);
  EXPECT_EQ(code(), 0u);
  EXPECT_EQ(doubles.calls_of("tiSetModeNormal_BRUK").size(), 1u);

  // Run: ends within 100.0 or past its limit.
  struct Run {
    float z;
    int32_t timer, limit;
    uint8_t after;
  };
  // The four cases take one condition at a time: 99.9 is near enough to end the run and 100.0 is
  // not; timer 11 is past a limit of 10 and timer 10 is not.
  for (const Run& r : {Run{99.9f, 0, 10, 0}, Run{100.0f, 0, 10, 2}, Run{200.0f, 11, 10, 0}, Run{200.0f, 10, 10, 2}}) {
    put_vec(player + character::kPos, 0, 0, r.z, 1);
    mem_write32(kBoss + boss_info::kRunTimer, static_cast<uint32_t>(r.timer));
    mem_write32(kBoss + boss_info::kRunLimit, static_cast<uint32_t>(r.limit));
    run(2);
    EXPECT_EQ(code(), r.after) << r.z << " " << r.timer;
  }
  // Slot 3's one hit of 20 per run.
  set_boss(3);
  mem_write32(boss + character::kAttackLanded, 1);
  // The first frame deals the hit and sets 0x800, and the second finds it set. Clearing it by hand
  // does what a new run's entry does. The calls compared below belong to the third frame alone.
  set_flags(0);
  run(2);
  run(2);
  EXPECT_EQ(flags(), 0x800u);
  set_flags(0);
  run(2);
  EXPECT_EQ(doubles.args_of("tiCalcPlayerHitPoint", 2), (std::vector<Words>{{20, boss}}));

  // Special motion and break-free end when the boss is no longer busy.
  set_boss(2);
  mem_write32(kBoss + boss_info::kBarTimer, 9);
  run(3, kSpecial1);
  EXPECT_EQ(code(), 3u);
  run(3, 0);
  EXPECT_EQ(code(), 0u);
  EXPECT_EQ(boss_s32(boss_info::kBarTimer), 0);
  struct Free {
    uint8_t size, attached;
    uint32_t flags;
    int32_t timer_after;
  };
  // Only the first case has a chain set, an attached chain and the 0x400 flag together, so only
  // there does 100 + 1500 give 1600 and the flag go. In the others both are left as they were.
  for (const Free& f : {Free{3, 1, 0x400, 1600}, Free{0, 1, 0x400, 100}, Free{3, 0, 0x400, 100}, Free{3, 1, 0, 100}}) {
    mem_write8(kBoss + boss_info::kChainSetSize1, f.size);
    mem_write8(kBoss + boss_info::kChainsAttached1, f.attached);
    set_flags(f.flags | 0x2);
    mem_write32(kBoss + boss_info::kChainTimer1, 100);
    mem_write32(kBoss + boss_info::kBreakFreeBonus, 1500);
    // An attached chain sends the choice to the chain table, so that double has to be silenced as
    // well.
    chain_code = 0xFF;
    run(5, kFreed);
    EXPECT_EQ(code(), 5u);
    run(5, 0);
    EXPECT_EQ(code(), 0u);
    EXPECT_EQ(boss_s32(boss_info::kChainTimer1), f.timer_after);
    EXPECT_EQ(flags() & 0x400, f.timer_after == 1600 ? 0u : f.flags);
  }
  // Detached again, because the loop below counts calls to the normal table.
  mem_write8(kBoss + boss_info::kChainsAttached1, 0);

  // Codes 6, 7 and unknown codes end at once; 8 lasts and turns the boss.
  for (uint8_t c : {6, 7, 9, 200}) {
    run(c);
    EXPECT_EQ(code(), 0u) << int(c);
    EXPECT_EQ(doubles.calls_of("tiSetModeNormal_BRUK").size(), 1u);
  }
  // The player is still 200.0 away from the run cases, which is far enough for the obstacle check
  // before the turn.
  run(8);
  EXPECT_EQ(code(), 8u);
  EXPECT_EQ(names_without_events(), (Names{"tiAvoidObject", "ssAI_CompCharaDir"}));
}

// The side-step goes on at timer 56 with a limit of 56 and ends at 57. It also ends at 40 when the
// way is blocked, and then the bar timer keeps its 9.
TEST_F(BossApproachTest, SideStepRunsWhileItsTimerIsWithinTheLimit) {
  normal_code = 0xFF;
  mem_write32(kBoss + boss_info::kSideStepLimit, 56);
  struct Case {
    int32_t timer;
    uint32_t flags;
    uint32_t avoid;
    uint8_t after;
    uint32_t angle;
  };
  for (const Case& c : {Case{56, 0x1, 0, 4, 49140}, Case{56, 0, 0, 4, 16380}, Case{40, 0x1, 1, 0, 49140},
                       Case{57, 0x1, 0, 0, 0}}) {
    mem_write32(kBoss + boss_info::kSideStepTimer, static_cast<uint32_t>(c.timer));
    set_flags(c.flags);
    mem_write32(kBoss + boss_info::kBarTimer, 9);
    // The first answer is for the side vector, the second for the check that comes with the turn.
    avoid = {c.avoid, 0};
    run(4);
    EXPECT_EQ(code(), c.after) << c.timer;
    // Angle 0 marks the case where the time has run out, in which no side is checked at all.
    if (c.angle != 0) {
      EXPECT_EQ(doubles.calls_of("tiAvoidObject").at(0).extra, rotated(0, 0, 1, 1, c.angle)) << c.timer;
      EXPECT_EQ(flags() & 0x1, c.avoid == 0 ? c.flags : 0u);
      EXPECT_EQ(boss_s32(boss_info::kBarTimer), 9);
    } else {
      EXPECT_EQ(flags() & 0x1, 0u);
      EXPECT_EQ(boss_s32(boss_info::kBarTimer), 0);
    }
  }
  // Slot 3 dodges on event 101 seen before the brain clears it.
  set_boss(3);
  events = {101};
  mem_write32(kBoss + boss_info::kSideStepTimer, 0);
  run(4);
  EXPECT_EQ(doubles.args_of("asCharacterMortionChangeRequest", 3), (std::vector<Words>{{3, 0, 41}}));
  EXPECT_EQ(doubles.args_of("asChangeMortionInfo_NextMortion", 4), (std::vector<Words>{{3, 41, 100, 0xFFFFFFFFu}}));
  EXPECT_TRUE(events.empty());
  const Names order = doubles.names();
  EXPECT_EQ(order[0], "ssTrigCheckEvent");
  // Four calls come before the clearing: the event check, the request for motion 41, its following
  // motion and the check of the side. Clearing the event any earlier would lose the dodge.
  EXPECT_EQ(std::find(order.begin(), order.end(), "ssTrigRemoveEvent") - order.begin(), 4);
}

// Bit 0x10000000 asks for a veer and 0x20000000 picks its side. At 119.9 both bits go and the
// direction is straight; at 120.5 they stay and the direction is rotated. The obstacle check is
// skipped at 75.0 and made at 75.5.
TEST_F(BossApproachTest, VeerAndObstacleAvoidance) {
  struct Case {
    float z;
    uint32_t flags;
    uint32_t flags_after;
    uint32_t angle;  // 0: straight at the player
    bool avoids;
  };
  const Case cases[] = {
      {119.9f, 0x30000000, 0, 0, true},
      {120.5f, 0x10000000, 0x10000000, 8190, true},
      {120.5f, 0x30000000, 0x30000000, 57330, true},
      {200.0f, 0x20000000, 0x20000000, 0, true},  // no veer request: the side bit alone does nothing
      {75.0f, 0, 0, 0, false},
      {75.5f, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    put_vec(player + character::kPos, 0, 0, c.z, 1);
    set_flags(c.flags);
    // A 3 can come only from this queue, so finding it as the turn's last argument shows that the
    // answer was passed on.
    avoid = {3};
    // Code 8 has no end and no entry, which leaves the turn alone to be tested.
    run(8);
    EXPECT_EQ(flags(), c.flags_after) << c.z;
    const std::vector<uint64_t> v = c.angle == 0 ? bits(0, 0, 1, 1) : rotated(0, 0, 1, 1, c.angle);
    const auto turn = doubles.calls_of("ssAI_CompCharaDir").at(0);
    // These distances have no exact reciprocal, so the direction may be off by a rounding and is
    // compared with a tolerance.
    expect_near(turn.extra, v, std::to_string(c.z));
    EXPECT_EQ(doubles.calls_of("tiAvoidObject").size(), c.avoids ? 1u : 0u) << c.z;
    EXPECT_EQ(turn.a[3], c.avoids ? 3u : 0u) << c.z;
    if (c.avoids) expect_near(doubles.calls_of("tiAvoidObject")[0].extra, v, std::to_string(c.z));
  }
}

// A motion that is already playing is not requested again, yet the timers restart all the same.
TEST_F(BossApproachTest, StandAndRunEntries) {
  struct Case {
    uint8_t chosen;
    int16_t m0;
    Words request;  // empty: none
  };
  for (const Case& c : {Case{1, 0, {2, 0, 100}}, Case{1, kNeutral, {}}, Case{2, 0, {2, 0, 103}}, Case{2, kRun, {}}}) {
    normal_code = c.chosen;
    // 0x2 keeps the special-motion function out of it. 0x800 is the spent hit, which a run clears
    // for its own use and a stand leaves alone.
    set_flags(0x800 | 0x2);
    for (uint32_t off : {boss_info::kAvoidWork, boss_info::kRunTimer}) mem_write32(kBoss + off, 9);
    mem_write32(kBrain + brain::kAttackTimer, 9);
    put_vec(player + character::kPos, 0, 0, 256, 1);
    run(0, c.m0);
    EXPECT_EQ(doubles.args_of("asCharacterMortionChangeRequest", 3),
              c.request.empty() ? std::vector<Words>{} : std::vector<Words>{c.request});
    if (c.chosen == 1) {
      EXPECT_EQ(mem_read32(kBrain + brain::kAttackTimer), 0u);
      EXPECT_EQ(flags(), 0x802u);
    } else {
      EXPECT_EQ(flags(), 0x2u);
      EXPECT_EQ(boss_s32(boss_info::kRunTimer), 0);
      EXPECT_EQ(boss_s32(boss_info::kAvoidWork), 0);
    }
  }
}

// Which motion, bank and sound each boss gets. For slot 32 the draw counts at 0.5 and is overruled
// at 0.51. Slot 4 ignores the draw and goes by its last motion, and slot 6, which has no rule of
// its own, takes the draw in silence.
TEST_F(BossApproachTest, SpecialMotionEntryBySlot) {
  struct Case {
    uint32_t slot;
    int32_t r;
    float rate;
    uint32_t flags;
    int16_t last;  // +228
    int16_t motion;
    GuestAddr bank;
    uint32_t se;  // 0: no sound
  };
  const Case cases[] = {
      {32, 4, 0.5f, 0, 0, kSpecial2, kSeOrvane, 13},   {32, 5, 0.5f, 0, 0, kSpecial1, kSeChain, 31},
      {32, 4, 0.51f, 0, 0, kSpecial1, kSeChain, 31},   {5, 0, 1, 0, 0, kSpecial2, kSeMergaton, 10},
      {4, 0, 1, 0, 0, kSpecial1, kSeAxeNoDefence, 12}, {4, 0, 1, 0x4, 0, kSpecial1, kSeAxe, 12},
      {4, 9, 1, 0x4, kSpecial1, kSpecial2, 0, 0},      {3, 9, 1, 0, 0, kSpecial1, kSeSeldran, 11},
      {2, 4, 1, 0, 0, kSpecial2, kSeBruk, 13},         {2, 5, 1, 0, 0, kSpecial1, 0, 0},
      {6, 0, 1, 0, 0, kSpecial2, 0, 0},
  };
  for (const Case& c : cases) {
    set_boss(c.slot);
    normal_code = 3;
    set_flags(c.flags);
    rate = c.rate;
    draws = {c.r};
    mem_write16(kBoss + boss_info::kLastSpecialMotion, static_cast<uint16_t>(c.last));
    // Stays 7 when no sound is played and becomes 0x55 when one is.
    mem_write32(kBrain + brain::kWork632, 7);
    for (uint32_t off : {boss_info::kBarTimer, boss_info::kAvoidWork}) mem_write32(kBoss + off, 9);
    run(0);
    const std::string what = std::to_string(c.slot) + " r " + std::to_string(c.r);
    EXPECT_EQ(code(), 3u) << what;
    EXPECT_EQ(flags() & 0x2, 0x2u) << what;
    EXPECT_EQ(boss_s32(boss_info::kBarTimer), 0) << what;
    // One draw in every case, also for slot 4, which does not use it.
    EXPECT_EQ(doubles.args_of("tnRand", 1), (std::vector<Words>{{10}})) << what;
    EXPECT_EQ(doubles.args_of("asCharacterMortionChangeRequest", 3),
              (std::vector<Words>{{c.slot, 0, static_cast<uint32_t>(c.motion)}}))
        << what;
    EXPECT_EQ(doubles.args_of("asChangeMortionInfo_NextMortion", 4),
              (std::vector<Words>{{c.slot, static_cast<uint32_t>(c.motion), 100, 0xFFFFFFFFu}}))
        << what;
    EXPECT_EQ(doubles.args_of("SSPlaySE", 3),
              (c.se == 0 ? std::vector<Words>{} : std::vector<Words>{{c.bank, c.se, 992}}))
        << what;
    EXPECT_EQ(mem_read32(kBrain + brain::kWork632), c.se == 0 ? 7u : 0x55u) << what;
    EXPECT_EQ(doubles.calls_of("tiCalcHPRate").size(), c.slot == 32 ? 1u : 0u) << what;
    if (c.slot == 4) {
      EXPECT_EQ(static_cast<int16_t>(mem_read16(kBoss + boss_info::kLastSpecialMotion)), c.motion);
    }
    // The special motion's sound and request come before the turn.
    EXPECT_EQ(doubles.names().back(), "ssAI_CompCharaDir") << what;
  }
}

TEST_F(BossApproachTest, SideStepEntryChoosesLimitAndSide) {
  normal_code = 4;
  mem_write32(kBoss + boss_info::kSideStepBase, 600);
  struct Limit {
    uint32_t flags;
    std::deque<int32_t> draws;
    int32_t limit;
  };
  // The last case lacks the 0x2000 flag: the base is taken as it is and no number is drawn.
  for (const Limit& l : {Limit{0x2000, {0}, 500}, Limit{0x2000, {1}, 600}, Limit{0x2000, {2}, 700}, Limit{0, {}, 600}}) {
    set_flags(l.flags);
    draws = l.draws;
    avoid = {0, 0};
    run(0);
    EXPECT_EQ(boss_s32(boss_info::kSideStepLimit), l.limit);
    EXPECT_EQ(doubles.args_of("tnRand", 1), (l.flags == 0 ? std::vector<Words>{} : std::vector<Words>{{3}}));
  }
  // The side: the one the player faces more (sA the 49140 side, sB the 16380 side), unless
  // the way there is blocked.
  struct Side {
    float px;  // the player's facing: (px, 0, 0), towards sB's side or away from it
    uint32_t flags, avoid;
    int16_t motion;
    uint32_t flags_after;
  };
  const std::vector<uint64_t> sa = rotated(0, 0, 1, 1, 49140), sb = rotated(0, 0, 1, 1, 16380);
  // Using side B's own x as the player's facing makes the dot with B positive and the dot with A
  // negative; the opposite sign swaps them.
  const float sb_x = bits_float(static_cast<uint32_t>(sb[0]));
  // With the facing towards B the boss tries A first and takes motion 116; if A is blocked he
  // takes 117. The third case starts with the side flag set and shows that choosing B leaves it
  // set.
  for (const Side& s : {Side{sb_x, 0, 0, kSide1, 0x1}, Side{sb_x, 0, 1, kSide2, 0}, Side{sb_x, 0x1, 1, kSide2, 0x1},
                       Side{-sb_x, 0, 0, kSide2, 0}, Side{-sb_x, 0, 1, kSide1, 0x1}}) {
    set_flags(s.flags);
    player_facing[0] = s.px;
    player_facing[2] = 0;
    avoid = {s.avoid, 0};
    put_vec(player + character::kPos, 0, 0, 256, 1);
    mem_write32(kBoss + boss_info::kSideStepTimer, 9);
    run(0);
    EXPECT_EQ(doubles.args_of("asCharacterMortionChangeRequest", 3),
              (std::vector<Words>{{2, 0, static_cast<uint32_t>(s.motion)}}))
        << s.px << " " << s.avoid;
    EXPECT_EQ(flags() & 0x1, s.flags_after);
    // The first check is always of the preferred side, A for a facing towards B and B for the
    // opposite.
    EXPECT_EQ(doubles.calls_of("tiAvoidObject").at(0).extra, s.px == sb_x ? sa : sb);
    EXPECT_EQ(read_vec(kBoss + boss_info::kPlayerPoint), (std::vector<float>{0, 0, 256, 1}));
    EXPECT_EQ(boss_s32(boss_info::kSideStepTimer), 0);
    // The boss's facing is asked for earlier, by the test that he has the player in front, so the
    // player's comes last.
    EXPECT_EQ(doubles.calls_of("tiGetCharaDirection").back().a[1], player);
  }
}

// Break-free sets 0x402, the bar and the owed bonus, and is silent for slot 32. The special
// requests start no motion and raise the bar only for the pairs 32 and 6, 4 and 6, and 5 and 7.
TEST_F(BossApproachTest, BreakFreeAndSpecialRequestEntries) {
  struct Case {
    uint32_t slot;
    GuestAddr bank;
    uint32_t se;
  };
  for (const Case& c : {Case{5, kSeMergaton, 13}, Case{4, kSeAxe, 15}, Case{3, kSeSeldran, 14}, Case{2, kSeBruk, 14},
                       Case{32, 0, 0}}) {
    set_boss(c.slot);
    normal_code = 5;
    set_flags(0);
    run(0);
    EXPECT_EQ(flags(), 0x402u);
    EXPECT_EQ(doubles.args_of("SSPlaySE", 3),
              (c.se == 0 ? std::vector<Words>{} : std::vector<Words>{{c.bank, c.se, 992}}));
    EXPECT_EQ(doubles.args_of("asCharacterMortionChangeRequest", 3), (std::vector<Words>{{c.slot, 0, 106}}));
    EXPECT_EQ(doubles.args_of("asChangeMortionInfo_NextMortion", 4),
              (std::vector<Words>{{c.slot, 106, 100, 0xFFFFFFFFu}}));
    EXPECT_TRUE(doubles.calls_of("ssAI_CompCharaDir").empty());  // break-free does not turn
  }
  struct Request {
    uint32_t slot;
    uint8_t code;
    bool bars;
  };
  for (const Request& r : {Request{32, 6, true}, Request{4, 6, true}, Request{5, 6, false}, Request{5, 7, true},
                          Request{32, 7, false}}) {
    set_boss(r.slot);
    normal_code = r.code;
    set_flags(0);
    mem_write32(kBoss + boss_info::kBarTimer, 9);
    run(0);
    EXPECT_EQ(code(), r.code);
    EXPECT_EQ(flags(), r.bars ? 0x2u : 0u) << r.slot << " " << int(r.code);
    EXPECT_EQ(boss_s32(boss_info::kBarTimer), r.bars ? 0 : 9);
    EXPECT_TRUE(doubles.calls_of("ssAI_CompCharaDir").empty());
  }
}

// A decision table word that names no function (the table damaged) calls nothing and is said
// once, where the console would jump into data; the brain's step goes on.
TEST_F(BossApproachTest, AnIndexThatNamesNoFunctionCallsNothingAndIsSaidOnce) {
  // What has been reported is remembered beyond a single test, so it is forgotten before the count
  // and again afterwards.
  reset_dispatcher_reports_for_tests();
  test::LogCapture log;
  mem_write32(kTiSetNormalMode + 4, 0x00001234);
  mem_write32(kBoss + boss_info::kNormalModeIndex, 1);
  run(0);
  run(0);
  EXPECT_EQ(log.count("the boss's approach brain: game data names 00001234, where no code starts; that call is left out"), 1);
  reset_dispatcher_reports_for_tests();
}

// ---- The special-motion choices --------------------------------------------------------

class SpecialMotionChoiceTest : public BossApproachTest {
 protected:
  // Calls one choice directly, without the brain around it. 9 is no action's code, so reading it
  // back means that the choice wrote nothing.
  uint32_t choose(GuestAddr entry, uint8_t before = 9) {
    mem_write8(kBrain + 1, before);
    doubles.clear_calls();
    ctx.set_a0(kBrain + 1);
    test::call_guest_at(&ctx, entry);
    return ctx.v0();
  }
  uint8_t written() const { return mem_read8(kBrain + 1); }
};

// The choice writes 2, a run, when the player is ahead of the boss and looks away from him, with a
// dot above 0.5 between the two facings. It answers 1 in every case, so it never raises the bar.
TEST_F(SpecialMotionChoiceTest, MergatonRushesAPlayerWhoTurnedHisBack) {
  set_boss(5);
  struct Case {
    const char* what;
    float pfx, pfz;  // the player's facing
    float px, pz;    // the player's position
    uint8_t after;
  };
  const Case cases[] = {
      {"back turned, in front", 0, 1, 0, 256, 2},
      {"facing the boss", 0, -1, 0, 256, 9},
      {"dot exactly 0.5", 0.8660254f, 0.5f, 0, 256, 9},
      {"behind the boss", 0, 1, 0, -256, 9},
      {"on the boss's point", 0, 1, 0, 0, 9},
  };
  for (const Case& c : cases) {
    player_facing[0] = c.pfx;
    player_facing[2] = c.pfz;
    put_vec(player + character::kPos, c.px, 0, c.pz, 1);
    EXPECT_EQ(choose(0x01872250), 1u) << c.what;
    EXPECT_EQ(written(), c.after) << c.what;
  }
  // These are the calls of the last case: even with both on one point the two facings are asked
  // for, the boss's first.
  EXPECT_EQ(doubles.names(), (Names{"tiGetCharaDirection", "tiGetCharaDirection"}));
  EXPECT_EQ(doubles.calls()[0].a[1], boss);
  EXPECT_EQ(doubles.calls()[1].a[1], player);

  // Chained: 7 when an attached chain ends beyond 300.0 from the player; other bytes skipped.
  player_facing[0] = 0;
  player_facing[2] = 1;
  put_vec(player + character::kPos, 0, 0, 256, 1);
  mem_write8(kBoss + boss_info::kChainSetSize1, 3);
  mem_write8(kBoss + boss_info::kChainsAttached1, 1);
  // Only a byte of 1 counts as attached. Chain 0 holds 2, so its end at 5000 is passed over, and
  // chain 2 decides with its point 32 bytes in.
  mem_write8(kBytes1, 2);
  put_vec(kPoints1, 0, 0, 5000, 1);
  mem_write8(kBytes1 + 2, 1);
  // The player stands at 256, so an end at 556 is exactly 300 away and leaves the run. 556.5 and
  // -44.5 are both 300.5 away and give 7.
  for (auto [end_z, after] : {std::pair{556.0f, 2}, std::pair{556.5f, 7}, std::pair{-44.5f, 7}}) {
    put_vec(kPoints1 + 32, 0, 0, end_z, 1);
    EXPECT_EQ(choose(0x01872250), 1u);
    EXPECT_EQ(written(), after) << end_z;
  }
}

// Both choices leave a player who is down alone. Otherwise AXE2 runs without a draw and leaves the
// bar down. AXE1 draws from 16, runs on 7 and stands on 8, and raises the bar either way; with
// event 11 set it runs without drawing.
TEST_F(SpecialMotionChoiceTest, AxeChoicesAndTheirDraws) {
  set_boss(4);
  struct Case {
    GuestAddr entry;
    bool down;
    std::set<uint32_t> events;
    std::deque<int32_t> draws;
    uint8_t after;
    uint32_t result;
    size_t rand_calls;
  };
  const Case cases[] = {
      {0x018724A0, false, {}, {}, 2, 1, 0},  // AXE2
      {0x018724A0, true, {}, {}, 9, 1, 0},
      {0x018725D0, false, {}, {7}, 2, 0, 1},  // AXE1
      {0x018725D0, false, {}, {8}, 1, 0, 1},
      {0x018725D0, false, {11}, {}, 2, 0, 0},
      {0x018725D0, true, {}, {0}, 9, 1, 0},
  };
  for (const Case& c : cases) {
    down = c.down;
    events = c.events;
    draws = c.draws;
    EXPECT_EQ(choose(c.entry), c.result) << std::hex << c.entry << " " << c.down;
    EXPECT_EQ(written(), c.after) << std::hex << c.entry << " " << c.down;
    EXPECT_EQ(doubles.calls_of("tnRand").size(), c.rand_calls);
    if (c.rand_calls == 1) { EXPECT_EQ(doubles.calls_of("tnRand")[0].a[0], 16u); }
    EXPECT_EQ(doubles.calls_of("ssAI_IsDownPlaying").at(0).a[0], player);
  }
  // A player who looks at the boss is not rushed.
  down = false;
  // The player now faces the boss, which is enough to stop the rush.
  player_facing[2] = -1;
  EXPECT_EQ(choose(0x018725D0), 1u);
  EXPECT_EQ(written(), 9u);
}

// For an arrow level above 0 the draw decides between a side-step, 4, and a stand, 1, and both
// raise the bar. The cases show the side-step below 5 at first, below 8 with either a rate under
// 0.5 or event 11, and below 12 with both.
TEST_F(SpecialMotionChoiceTest, SeldranStepsAsideFromArrows) {
  struct Case {
    int32_t level;
    float rate;
    bool fierce;
    int32_t r;
    uint8_t after;
    uint32_t result;
  };
  const Case cases[] = {
      {1, 0.5f, false, 4, 4, 0},   {1, 0.5f, false, 5, 1, 0}, {1, 0.49f, false, 7, 4, 0}, {1, 0.49f, false, 8, 1, 0},
      {2, 0.5f, true, 7, 4, 0},    {2, 0.5f, true, 8, 1, 0},  {3, 0.4f, true, 11, 4, 0},  {3, 0.4f, true, 12, 1, 0},
      {0, 0.1f, true, 0, 9, 1},    {-1, 0.1f, true, 0, 9, 1},
  };
  for (const Case& c : cases) {
    arrow_level = c.level;
    rate = c.rate;
    events = c.fierce ? std::set<uint32_t>{11} : std::set<uint32_t>{};
    draws = {c.r};
    EXPECT_EQ(choose(0x01872750), c.result) << c.level << " " << c.rate << " " << c.r;
    EXPECT_EQ(written(), c.after) << c.level << " " << c.rate << " " << c.r;
    if (c.level <= 0) {
      // Without an arrow the choice ends after its first question and uses no random number.
      EXPECT_EQ(doubles.names(), (Names{"asGetTheArrowLevel"}));
    } else {
      EXPECT_EQ(doubles.names(), (Names{"asGetTheArrowLevel", "tnRand", "ssTrigCheckEvent", "tiCalcHPRate"}));
      // The fixture's boss is in slot 2 here, so this shows that the choice looks up slot 3
      // itself.
      EXPECT_EQ(doubles.calls_of("tiCalcHPRate")[0].a[0], character::record(3));
    }
  }
}

TEST_F(SpecialMotionChoiceTest, OrvaneAndBrukChooseNothing) {
  remove_game_double(tiSelSPMotion_BRUK);  // the fixture's stand-in for the BRUK entry
  for (GuestAddr entry : {0x01872240u, 0x01872880u}) {
    // The 7 makes sure that the answer 1 is set by the function and not left over from an earlier
    // call.
    ctx.set_v0(7);
    EXPECT_EQ(choose(entry), 1u) << std::hex << entry;
    EXPECT_EQ(written(), 9u);
    EXPECT_TRUE(doubles.calls().empty());
  }
}

// ---- The initialisers -------------------------------------------------------------------

TEST_F(BossApproachTest, BrainInitialisers) {
  struct Case {
    GuestAddr entry;
    bool fast;
    Words variables;
    uint32_t flags;
  };
  const Case cases[] = {
      {0x01874960, false, {83, 84, 82, 5, 8}, 0x42},
      {0x01874960, true, {83, 84, 82, 5, 8}, 0x42},
      {0x01874830, false, {83, 82, 5}, 0x2},
      {0x01874830, true, {83, 82, 5}, 0x2},
  };
  // 77 lies outside the fixture's 100 to 122, so the request can only have come from the
  // start-motion field.
  mem_write16(kBrain + brain::kStartMotion, 77);
  for (const Case& c : cases) {
    events = c.fast ? std::set<uint32_t>{11} : std::set<uint32_t>{};
    // 0x1000 has no part in the start and must survive it: the initialisers add their flags to
    // those already there.
    set_flags(0x1000);
    mem_write8(kBrain + brain::kSubState, 4);
    mem_write32(kBrain + 516, 9);
    mem_write16(kBoss + boss_info::kLastSpecialMotion, 9);
    for (uint32_t off : {boss_info::kPendingDamage, boss_info::kWord200, boss_info::kChainLevel})
      mem_write32(kBoss + off, 9);
    put_vec(kBoss + boss_info::kPlayerPoint, 9, 9, 9, 9);
    draws = {6};
    doubles.clear_calls();
    ctx.set_a0(boss);
    test::call_guest_at(&ctx, c.entry);
    // The second initialiser does more than the first: it draws a chain level from 7, clears
    // another word and notes where the player stands. For the first one those fields must keep
    // their 9s.
    const bool w = c.entry == 0x01874830;
    EXPECT_EQ(ctx.v0(), 0u);
    Names expected;
    if (w) expected.push_back("tnRand");
    expected.push_back("asCharacterMortionChangeRequest");
    for (size_t i = 0; i < c.variables.size(); ++i) expected.push_back("ssTrigSetVariable");
    expected.push_back("ssTrigCheckEvent");
    if (c.fast) {
      expected.push_back("asChangeCharacterMotionSettingPlayRate");
      expected.push_back("asChangeCharacterMotionSettingPlayRate");
    }
    EXPECT_EQ(doubles.names(), expected) << std::hex << c.entry;
    Words vars;
    for (const auto& call : doubles.calls_of("ssTrigSetVariable")) {
      EXPECT_EQ(call.args(4), (Words{call.a[0], 0xFFFFFFFFu, 1, 0}));
      vars.push_back(call.a[0]);
    }
    EXPECT_EQ(vars, c.variables);
    EXPECT_EQ(doubles.args_of("asCharacterMortionChangeRequest", 3), (std::vector<Words>{{2, 0, 77}}));
    // Event 11 gives the neutral motion, 100, and the run, 103, a play rate of 150.
    if (c.fast) {
      EXPECT_EQ(doubles.args_of("asChangeCharacterMotionSettingPlayRate", 3),
                (std::vector<Words>{{2, 100, 150}, {2, 103, 150}}));
    }
    if (w) { EXPECT_EQ(doubles.calls_of("tnRand")[0].a[0], 7u); }
    EXPECT_EQ(flags(), 0x1000u | c.flags);
    EXPECT_EQ(code(), 0u);
    EXPECT_EQ(mem_read32(kBrain + 516), 0u);
    EXPECT_EQ(mem_read16(kBoss + boss_info::kLastSpecialMotion), 0u);
    EXPECT_EQ(boss_s32(boss_info::kPendingDamage), 0);
    EXPECT_EQ(boss_s32(boss_info::kWord200), w ? 0 : 9);
    EXPECT_EQ(boss_s32(boss_info::kChainLevel), w ? 6 : 9);
    EXPECT_EQ(read_vec(kBoss + boss_info::kPlayerPoint), (w ? std::vector<float>{0, 0, 256, 1} : std::vector<float>{9, 9, 9, 9}));
  }
}

// ---- A player number that names no character record ------------------------------------

// Numbers outside the character table: before it, one past its end, one far past it, and the
// two whose record address wraps round onto the record before the table and onto record 0.
constexpr int32_t kNoPlayerNumbers[] = {-1, static_cast<int32_t>(character::kCount), 40, 0x7FFFFFFF, INT32_MIN};

// Marks the words where the number's record would lie, where they are game memory.
void mark_false_player(int32_t n) {
  // Lays a believable living player where the number would point, so code that used the number
  // unchecked would find him and act on him.
  const GuestAddr at = character::record(static_cast<uint32_t>(n));
  if (game_record_present(at, character::kBytes)) {
    put_vec(at + character::kPos, 5, 5, 5, 5);
    mem_write32(at + character::kHp, 800);
  }
}

// Without a player the frame stops before its first call: the stand stays in progress and not even
// event 101 is cleared.
TEST_F(BossApproachTest, APlayerNumberOfNoRecordLeavesTheApproachWaiting) {
  for (int32_t n : kNoPlayerNumbers) {
    SCOPED_TRACE(n);
    Player_BankID = n;
    mark_false_player(n);
    set_flags(0);
    run(1);
    EXPECT_TRUE(doubles.names().empty());
    EXPECT_EQ(code(), 1u);
    EXPECT_EQ(flags(), 0u);
  }
}

// Only the copy of the player's position is left out; the code is still reset and the chain level
// still drawn.
TEST_F(BossApproachTest, MergatonWInitialiserWithoutAPlayerLeavesItsPlayerPoint) {
  for (int32_t n : kNoPlayerNumbers) {
    SCOPED_TRACE(n);
    Player_BankID = n;
    mark_false_player(n);
    put_vec(kBoss + boss_info::kPlayerPoint, 9, 9, 9, 9);
    mem_write8(kBrain + brain::kSubState, 4);
    draws = {6};
    ctx.set_a0(boss);
    call_guest(&ctx, 0x01874830);
    EXPECT_EQ(read_vec(kBoss + boss_info::kPlayerPoint), (std::vector<float>{9, 9, 9, 9}));
    EXPECT_EQ(code(), 0u);  // the rest of the start is made
    EXPECT_EQ(boss_s32(boss_info::kChainLevel), 6);
  }
}

TEST_F(SpecialMotionChoiceTest, APlayerNumberOfNoRecordChoosesNothing) {
  struct Case {
    GuestAddr entry;
    uint32_t slot;
  };
  // MERGATON_M (with an attached chain), AXE2, AXE1.
  const Case cases[] = {{0x01872250, 5}, {0x018724A0, 4}, {0x018725D0, 4}};
  // A chain attached with its end at 5000 is there to tempt MERGATON_M: if a false player were
  // accepted, the distance could make the choice write 7.
  mem_write8(kBoss + boss_info::kChainSetSize1, 1);
  mem_write8(kBoss + boss_info::kChainsAttached1, 1);
  mem_write8(kBytes1, 1);
  put_vec(kPoints1, 0, 0, 5000, 1);
  for (const Case& c : cases) {
    set_boss(c.slot);
    for (int32_t n : kNoPlayerNumbers) {
      SCOPED_TRACE(testing::Message() << std::hex << c.entry << std::dec << " player " << n);
      Player_BankID = n;
      mark_false_player(n);
      EXPECT_EQ(choose(c.entry), 1u);
      EXPECT_EQ(written(), 9u);
      // The number is checked before anything else, so no facing is asked for and no draw is used
      // up.
      EXPECT_TRUE(doubles.names().empty());
    }
  }
}

}  // namespace
}  // namespace gm3::game
