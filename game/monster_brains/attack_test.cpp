/*
 * Drives three routines, the attack choice ssAI_SetAttackMode, the special choice
 * ssAI_SetSpecialAttack and the per-frame ssBrain_Attack1, against simulated memory with their
 * callees replaced by recording doubles. The Attack fixture lays out one monster and one player
 * 500 units apart, and AttackBrain adds two attack entries, motion data and a tick interval for
 * the frame tests. A test writes brain fields, sets the doubles' answers, runs a routine, then
 * checks the recorded calls and the memory left behind. The brain fields carry state from frame to
 * frame, so tests that need a fresh start call SetUp again, while others deliberately build on the
 * previous frame.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "game/camera/cam_record.h"
#include "game/monster_brains/brain1_fixture.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/dispatcher.h"

namespace gm3::game {
namespace {

using namespace brain;
using namespace test_brain1;
namespace ae = attack_entry;
using Names = std::vector<std::string>;

// Motion numbers the fixture plants in the brain: 31 is what the monster walks with and what
// strikes lead back into, 32 is what it is asked for when it stops. They differ from the entry
// motions 50 and up, so a recorded request tells which path ran.
constexpr int32_t mAttackWalk = 31, mEnd = 32;

// Flags are packed eight to a byte with the lowest bit first: flag 214 is byte 26 (214 >> 3), bit
// 6 (214 & 7).
bool event_set(uint32_t n) { return ((GlobalEventFlag.get(n >> 3) >> (n & 7)) & 1) != 0; }

// Baseline for the choice tests. SetUp may be called repeatedly inside one test, which is how the
// table-driven cases keep one case's fields and recorded calls out of the next.
class Attack : public Brain1Test {
 public:
  void SetUp() override {
    Brain1Test::SetUp();
    put16(kAttackMotion, mAttackWalk);
    put16(kEndArg, mEnd);
    put8(kAttackPlayRate, 6);
    put8(kSceneBank, 7);
    put8(kShown, 1);
    put32(kTurnStep, 803);
    // The player stands 500 away, so these two ranges put it inside the far range and outside the
    // close one. Tests move a range across 500 rather than moving the player.
    putf(kFarRange, 1000.0f);
    putf(kCloseRange, 200.0f);
    put32(kAttackInterval, 600);
    drawn(7, true);
    mem_write16(player + character::kSceneNo, 9);
    mem_write64(player + character::kRoomKey, 0x5678);
    test_ai::put_vec(c + character::kPos, {0.0f, 0.0f, 0.0f, 1.0f});
    test_ai::put_vec(player + character::kPos, {300.0f, 0.0f, 400.0f, 1.0f});  // 500 away
    // 0xFFFF reads as -1 in this 16-bit field, meaning no motion is queued. The 0xFF in the attack
    // index below is likewise -1, no attack chosen.
    mem_write16(c + character::kMotionRequests0, 0xFFFF);
    // Starts at 1 because a zero here sends the brain into its post-strike reaction; tests of that
    // path clear it themselves.
    mem_write32(c + character::kAttackLanded, 1);
    put8(kAttackIndex, 0xFF);
  }
  GuestAddr entry(uint32_t i) const { return ae::entry(kBrain, i); }
  // Entries with the given weights in field `field`, motions 50, 51, ...
  void entries(uint32_t field, const std::vector<int>& weights) {
    put8(kAttackCount, static_cast<uint32_t>(weights.size()));
    for (uint32_t i = 0; i < weights.size(); ++i) {
      mem_write8(entry(i) + field, static_cast<uint8_t>(weights[i]));
      mem_write8(entry(i) + ae::kMotion, static_cast<uint8_t>(50 + i));
    }
  }
  // ssTrigCheckRandom records p and answers the listed values in turn (then 0).
  void rolls(std::vector<int32_t> answers) {
    auto n = std::make_shared<size_t>(0);
    doubles.stub("ssTrigCheckRandom", [answers, n](Ctx* x, test::RecordedCall&) {
      x->set_v0(*n < answers.size() ? static_cast<uint32_t>(answers[(*n)++]) : 0);
    });
  }
  // Percentages in the order they were rolled. Signed, since an overdrawn or negative weight can
  // produce a value below zero.
  std::vector<int32_t> percents() const {
    std::vector<int32_t> out;
    for (const auto& r : doubles.calls_of("ssTrigCheckRandom")) out.push_back(static_cast<int32_t>(r.a[0]));
    return out;
  }
  // Kind selects how the attack is picked: 1 rolls the weights, -1 looks up a requested motion,
  // and 0 and 2 leave no attack chosen. Kinds 0 and -1 also clear the attack timer, while 2 keeps
  // it.
  void choose(int32_t kind) {
    ctx.set_a0(c);
    ctx.set_a1(0);
    ctx.set_a2(static_cast<uint32_t>(kind));
    call(ssAI_SetAttackMode);
    EXPECT_EQ(result(), 0);
  }
  // Needs record_panic to have been installed first, as it reads the value that stub appends to
  // the call record.
  std::vector<float> panics() const {
    std::vector<float> out;
    for (const auto& r : doubles.calls_of("ssAI_PanicSet"))
      out.push_back(bits_float(static_cast<uint32_t>(r.extra[0])));
    return out;
  }
  // The panic amount travels in floating-point register 12, outside the recorded integer
  // arguments, so its bits are saved separately.
  void record_panic() {
    doubles.stub("ssAI_PanicSet", [](Ctx* x, test::RecordedCall& r) { r.extra.push_back(float_bits(x->f(12))); });
  }
};

// ---- The weighted pick ------------------------------------------------------------------------

TEST_F(Attack, WeightedPickTriesEachEntryWithItsShareOfWhatIsLeft) {
  struct Case {
    std::vector<int> weights;
    std::vector<int32_t> answers;
    bool waiting;
    std::vector<int32_t> percents;
    int32_t picked;
  } cases[] = {
      {{8, 8}, {0, 1}, false, {50, 100}, 1}, {{5, 3, 8}, {0, 0, 1}, false, {31, 27, 100}, 2},
      {{0, 16}, {0, 1}, false, {0, 100}, 1}, {{4, 4}, {0, 0}, false, {25, 33}, -1},
      {{20, 5}, {1}, true, {125}, -1},  // entry 0's motion is end_arg: passed over, R = -4
      {{20, 5}, {1}, false, {125}, 0},
  };
  for (const Case& k : cases) {
    SetUp();
    entries(ae::kWeight, k.weights);
    mem_write8(entry(0) + ae::kMotion, static_cast<uint8_t>(mEnd));
    // While the waiting motion already plays, an entry that would request it again is skipped even
    // after a winning roll. Its weight of 20 has then overdrawn the pool, so the 5 behind it is
    // never rolled.
    answer("ssAI_IsWaitPlaying", k.waiting ? 1 : 0);
    rolls(k.answers);
    put8(kSpecialState, 2);
    choose(1);
    EXPECT_EQ(percents(), k.percents) << k.weights.size() << " " << k.weights[0];
    EXPECT_EQ(s8(kAttackIndex), k.picked);
    // A failed pick leaves the special state as it was; a successful one clears it to 0.
    EXPECT_EQ(s8(kSpecialState), k.picked == -1 ? 2 : 0);
  }
}

// Weight 16 goes into a single field per case, so a roll of 100 percent shows that this field was
// the one read. The far case also sets event 3, and the event 3 case also has a large room, which
// fixes the precedence: far, then event 3, then room size. A room is large strictly above 36000:
// 200 x 181 = 36200 counts, 200 x 180 does not.
TEST_F(Attack, ChanceChoiceWeighsTheSituation) {
  struct Case {
    const char* what;
    float far_range;
    bool bend, down, ev3;
    float cell_x, cell_z;
    uint32_t field;
  } cases[] = {
      {"crouching", 1000.0f, true, false, false, 0.0f, 0.0f, ae::kWeightLow},
      {"lying", 1000.0f, false, true, false, 0.0f, 0.0f, ae::kWeightLow},
      {"far", 499.0f, false, false, true, 0.0f, 0.0f, ae::kWeightFar},
      {"event 3", 1000.0f, false, false, true, 200.0f, 181.0f, ae::kWeightEv3},
      {"large room", 1000.0f, false, false, false, 200.0f, 181.0f, ae::kWeightLargeRoom},
      {"room of exactly 36000", 1000.0f, false, false, false, 200.0f, 180.0f, ae::kWeight},
  };
  for (const Case& k : cases) {
    SetUp();
    put8(kAttackCount, 1);
    mem_write8(entry(0) + k.field, 16);
    putf(kFarRange, k.far_range);
    set_cells(9, k.cell_x, k.cell_z);
    answer("ssAI_IsBendPlaying", k.bend ? 1 : 0);
    answer("ssAI_IsDownPlaying", k.down ? 1 : 0);
    event(3, k.ev3);
    rolls({1});
    choose(1);
    EXPECT_EQ(percents(), std::vector<int32_t>{100}) << k.what;
    EXPECT_EQ(s8(kAttackIndex), 0) << k.what;
    // The crouch test comes first and short-circuits the lying test.
    EXPECT_EQ(count("ssAI_IsDownPlaying"), k.bend ? 0u : 1u) << k.what;
  }
}

// Entering copies the player's scene number and room key into the brain, drops a pending chain
// together with flag 214, and puts the landed marker back to 1. The first half uses kind 2, where
// the timer's 77 survives; the second uses kind 0, where it is cleared.
TEST_F(Attack, EnteringTheModeResetsTheStrikeState) {
  put8(kChainPending, 1);
  put32(kAttackTimer, 77);
  event(214, true);
  mem_write32(c + character::kAttackLanded, 0);
  choose(2);
  EXPECT_EQ(u8(kMode), kModeAttack);
  EXPECT_EQ(u8(kSubState), 0);
  EXPECT_EQ(u8(kPlayerBank), 9);
  EXPECT_EQ(s32(kPlayerRoomHash), 0x5678);
  EXPECT_EQ(u8(kChainPending), 0);
  EXPECT_FALSE(event_set(214));
  EXPECT_EQ(mem_read32(c + character::kAttackLanded), 1u);
  EXPECT_EQ(s32(kAttackTimer), 77);
  EXPECT_EQ(s8(kAttackIndex), -1);

  put8(kSpecialState, 1);
  choose(0);
  EXPECT_EQ(s32(kAttackTimer), 0);
  EXPECT_EQ(s8(kSpecialState), 0);
  EXPECT_EQ(s8(kAttackIndex), -1);
}

TEST_F(Attack, RequestedMotionChoice) {
  struct Case {
    int16_t queued, start;
    int32_t picked;
  } cases[] = {{12, 9, 1}, {-1, 9, 0}, {7, 9, -1}};
  for (const Case& k : cases) {
    SetUp();
    put8(kAttackCount, 3);
    mem_write8(entry(0) + ae::kMotion, 9);
    mem_write8(entry(1) + ae::kMotion, 12);
    mem_write8(entry(2) + ae::kMotion, 12);
    mem_write16(c + character::kMotionRequests0, static_cast<uint16_t>(k.queued));
    put16(kStartMotion, k.start);
    put32(kAttackTimer, 5);
    choose(-1);
    EXPECT_EQ(s8(kAttackIndex), k.picked) << k.queued;
    EXPECT_EQ(s32(kAttackTimer), 0);
  }
}

TEST_F(Attack, CountAboveTheTableScansEightEntries) {
  put8(kAttackCount, 200);
  // Entries are 32 bytes and the table holds eight, so this plants a match where a ninth entry
  // would begin. Finding it would mean the count of 200 had been followed past the table.
  mem_write8(kBrain + kAttacks + 8 * 32 + ae::kMotion, 12);  // the byte after the table
  mem_write16(c + character::kMotionRequests0, 12);
  choose(-1);
  EXPECT_EQ(s8(kAttackIndex), -1);
}

// ---- The special attack -----------------------------------------------------------------------

TEST_F(Attack, SpecialAttackWithinReachOutsideTheNarrowedArc) {
  put8(kAttackCount, 2);
  mem_write8(entry(1) + ae::kSpecialWeight, 6);
  mem_write_f32(entry(1) + ae::kAttackRange, 500.5f);
  mem_write16(entry(1) + ae::kAttackAngle, 10000);
  rolls({1});
  run(ssAI_SetSpecialAttack);
  EXPECT_EQ(result(), 0);
  EXPECT_EQ(only("ssAI_IsTrgWithinAngle").a[2], 10000u - 8192u);
  EXPECT_EQ(percents(), std::vector<int32_t>{37});
  EXPECT_EQ(s8(kAttackIndex), 1);
  EXPECT_EQ(s8(kSpecialState), 1);
  EXPECT_EQ(mem_read32(c + character::kAttackLanded), 1u);

  // Out of reach: no arc test; too far for the close-range choice as well.
  SetUp();
  put8(kAttackCount, 1);
  mem_write8(entry(0) + ae::kSpecialWeight, 6);
  mem_write_f32(entry(0) + ae::kAttackRange, 499.0f);
  run(ssAI_SetSpecialAttack);
  EXPECT_EQ(count("ssAI_IsTrgWithinAngle"), 0u);
  EXPECT_EQ(count("ssTrigCheckRandom"), 0u);
}

// With the close range raised to 501 the player counts as near, and the pick uses the near
// weights. The special state becomes 1 only if the chosen motion is not the waiting one, hence the
// two halves with the same weight and different motions.
TEST_F(Attack, CloseRangeChoiceWhenNoSpecialApplies) {
  putf(kCloseRange, 501.0f);
  entries(ae::kSpecialNearWeight, {16, 0});
  mem_write8(entry(0) + ae::kMotion, static_cast<uint8_t>(mEnd));
  rolls({1});
  run(ssAI_SetSpecialAttack);
  EXPECT_EQ(s8(kAttackIndex), 0);
  EXPECT_EQ(s8(kSpecialState), 0);  // the waiting motion is no special start

  SetUp();
  putf(kCloseRange, 501.0f);
  entries(ae::kSpecialNearWeight, {16});
  rolls({1});
  run(ssAI_SetSpecialAttack);
  EXPECT_EQ(s8(kSpecialState), 1);
}

// ---- The attack brain -------------------------------------------------------------------------

class AttackBrain : public Attack {
 public:
  void SetUp() override {
    Attack::SetUp();
    record_panic();
    entries(ae::kWeight, {16, 16});
    mem_write_f32(entry(0) + ae::kAttackRange, 600.0f);
    mem_write16(entry(0) + ae::kAttackAngle, 4000);
    mem_write16(entry(0) + ae::kPanicValue, 10);
    mem_write16(entry(1) + ae::kPanicValue, 20);
    mem_write32(c + character::kMotionInfo, test_ai::kMotionTable);
    // Timers grow by this amount per counted frame, which is the 16 seen in the timer
    // expectations.
    gNextTicksInterval.set(16);
  }
  // Places the monster at tick t of a motion. The mark is stored in the motion table under that
  // same motion number, not in the character, so it applies only while that motion is current.
  void playing(int16_t motion, int32_t t, int32_t length, int32_t mark) {
    mem_write16(c + character::kCurrentMotion, static_cast<uint16_t>(motion));
    mem_write32(c + character::kPlayPos, static_cast<uint32_t>(t));
    mem_write32(c + character::kPlayLen, static_cast<uint32_t>(length));
    mem_write32(mortion_info::entry(test_ai::kMotionTable, motion) + mortion_info::kFuncEnd, static_cast<uint32_t>(mark));
  }
  void frame() { run(ssBrain_Attack1); }
};

// The exact call list shows that nothing else runs for an undrawn scene: it requests a motion,
// hides the monster and leaves the timer alone. The shown flag drops to 0, which keeps the second
// frame from hiding it again.
TEST_F(AttackBrain, UndrawnSceneOnlyHidesAndRests) {
  drawn(7, false);
  put32(kAttackTimer, 5);
  frame();
  EXPECT_EQ(names(), (Names{"ssAI_IsWaitPlaying", "asCharacterMortionChangeRequest", "ssAI_MonsterDraw"}));
  EXPECT_EQ(s8(kShown), 0);
  EXPECT_EQ(s32(kAttackTimer), 5);
  doubles.clear_calls();
  frame();
  EXPECT_EQ(count("ssAI_MonsterDraw"), 0u);
}

TEST_F(AttackBrain, WindUpDoesNothing) {
  answer("ssAI_IsPreAttackPlaying", 1);
  frame();
  EXPECT_EQ(names(), Names{"ssAI_IsPreAttackPlaying"});
}

// Starting a strike requests the entry's motion, queues the attack walk after it and sets the
// walk's play rate. Flag 214 goes up here with an entry whose chain field is set.
TEST_F(AttackBrain, AStrikeStartsInReachAndArc) {
  put8(kAttackIndex, 0);
  mem_write8(entry(0) + ae::kMotion, 50);
  mem_write32(entry(0) + ae::kChainAttack, 1);
  answer("ssAI_IsTrgWithinAngle", 1);
  frame();
  EXPECT_EQ(only("ssAI_IsTrgWithinAngle").a[2], 4000u);
  EXPECT_EQ(only("asCharacterMortionChangeRequest").a[2], 50u);
  const auto next = only("asChangeMortionInfo_NextMortion");
  EXPECT_EQ(next.a[1], 50u);
  EXPECT_EQ(next.a[2], static_cast<uint32_t>(mAttackWalk));
  const auto rate = only("asChangeCharacterMotionSettingPlayRate");
  EXPECT_EQ(rate.a[1], static_cast<uint32_t>(mAttackWalk));
  EXPECT_EQ(rate.a[2], 6u);
  EXPECT_TRUE(event_set(214));
  EXPECT_EQ(s32(kAttackTimer), 0);  // a strike frame does not count

  // Out of reach: it closes in and the timers count.
  SetUp();
  put8(kAttackIndex, 0);
  mem_write8(entry(0) + ae::kMotion, 50);
  mem_write_f32(entry(0) + ae::kAttackRange, 499.0f);
  answer("ssAI_IsTrgWithinAngle", 1);
  answer("ssAI_IsForwardPlaying", 1);
  frame();
  EXPECT_EQ(count("asCharacterMortionChangeRequest"), 0u);
  EXPECT_EQ(s32(kAttackTimer), 16);
  EXPECT_EQ(s32(kSpecialTimer), 16);
  EXPECT_EQ(only("ssAI_CompCharaDir").a[2], 200u);  // turn_step / 4
}

// The special timer fires at 50 and the attack timer at its interval of 600. The period is
// subtracted once instead of zeroing the timer, so surplus carries over: 130 becomes 80, then 96
// after this frame's 16, with one call although two periods had passed.
TEST_F(AttackBrain, TimersSubtractTheirPeriod) {
  struct Case {
    int32_t special, special_after;
    size_t calls;
  } cases[] = {{49, 49 + 16, 0}, {50, 0 + 16, 1}, {130, 80 + 16, 1}};
  for (const Case& k : cases) {
    SetUp();
    put32(kSpecialTimer, k.special);
    put32(kAttackTimer, 1000);
    answer("ssAI_SetSpecialAttack", 0);
    answer("ssAI_SetAttackMode", 0);
    frame();
    EXPECT_EQ(count("ssAI_SetSpecialAttack"), k.calls) << k.special;
    EXPECT_EQ(s32(kSpecialTimer), k.special_after) << k.special;
    EXPECT_EQ(s32(kAttackTimer), 400 + 16);
    const auto choice = only("ssAI_SetAttackMode");
    EXPECT_EQ(choice.a[2], 1u);
  }
}

// Walking stops inside the close range of 200, but a waiting monster sets off again only somewhere
// between 249 and 251. The gap prevents flickering between stop and walk at the edge. Stopping
// also leaves the attack timer at 300 instead of the usual 16.
TEST_F(AttackBrain, CloseRangeHysteresis) {
  struct Case {
    float x;
    bool walking, waiting;
    Names requests;
  } cases[] = {
      {199.0f, true, false, {"stop"}}, {199.0f, false, true, {}}, {249.0f, false, true, {}},
      {251.0f, false, true, {"walk"}}, {251.0f, true, false, {}},
  };
  for (const Case& k : cases) {
    SetUp();
    test_ai::put_vec(player + character::kPos, {k.x, 0.0f, 0.0f, 1.0f});
    answer("ssAI_IsForwardPlaying", k.walking ? 1 : 0);
    answer("ssAI_IsWaitPlaying", k.waiting ? 1 : 0);
    frame();
    const auto reqs = doubles.calls_of("asCharacterMortionChangeRequest");
    ASSERT_EQ(reqs.size(), k.requests.size()) << k.x;
    if (!reqs.empty()) {
      const bool stop = k.requests[0] == "stop";
      EXPECT_EQ(reqs[0].a[2], static_cast<uint32_t>(stop ? mEnd : mAttackWalk)) << k.x;
      if (stop) EXPECT_EQ(s32(kAttackTimer), 300);
    }
  }
}

// The door motion is reported for the player alone. It suppresses the strike before its arc is
// even tested, although entry 0 is in reach, and the monster waits, turning and counting time.
TEST_F(AttackBrain, PlayerAtADoorHoldsTheMonster) {
  put8(kAttackIndex, 0);
  mem_write8(entry(0) + ae::kMotion, 50);
  answer("ssAI_IsTrgWithinAngle", 1);
  answer("ssAI_IsDoorOpenPlaying", [this](const test::RecordedCall& r) { return r.a[0] == player ? 1 : 0; });
  frame();
  EXPECT_EQ(count("ssAI_IsTrgWithinAngle"), 0u);
  EXPECT_EQ(only("asCharacterMortionChangeRequest").a[2], static_cast<uint32_t>(mEnd));
  EXPECT_EQ(count("ssAI_CompCharaDir"), 1u);
  EXPECT_EQ(s32(kAttackTimer), 16);
}

// The strike resolves at tick 100, the mark, and no longer at 101. Resolving links 55 to the
// follow-up 60 and 60 to the walk, adds panic of 20 x 1.8 = 36 and releases the attack index,
// which is why the loop sets it again.
TEST_F(AttackBrain, SingleStrikeAtItsTickMark) {
  put8(kAttackIndex, 1);
  mem_write8(entry(1) + ae::kFollowMotion, 60);
  answer("ssAI_IsAttackPlaying", 1);
  for (int32_t t : {100, 101}) {
    SCOPED_TRACE(t);
    doubles.clear_calls();
    put8(kAttackIndex, 1);
    playing(55, t, 400, 100);
    frame();
    if (t == 100) {
      const auto chains = doubles.calls_of("asChangeMortionInfo_NextMortion");
      ASSERT_EQ(chains.size(), 2u);
      EXPECT_EQ(chains[0].a[1], 55u);
      EXPECT_EQ(chains[0].a[2], 60u);
      EXPECT_EQ(chains[1].a[1], 60u);
      EXPECT_EQ(chains[1].a[2], static_cast<uint32_t>(mAttackWalk));
      EXPECT_EQ(panics(), std::vector<float>{20.0f * 1.8f});
      EXPECT_EQ(only("ssAI_PanicSet").a[1], 7u);
      EXPECT_EQ(s8(kAttackIndex), -1);
    } else {
      EXPECT_EQ(count("asChangeMortionInfo_NextMortion"), 0u);
      EXPECT_EQ(count("ssAI_PanicSet"), 0u);
      EXPECT_EQ(s8(kAttackIndex), 1);
    }
  }
}

// Tick 270 still turns and 271 does not. Both lie past the mark at 100.
TEST_F(AttackBrain, MonsterThreeTurnsDuringMotionForty) {
  put8(kAttackIndex, 1);
  answer("ssAI_IsAttackPlaying", 1);
  playing(40, 270, 400, 100);
  frame();
  const auto turn = only("ssAI_CompCharaDir");
  EXPECT_EQ(turn.a[2], 1820u);
  EXPECT_EQ(turn.a[3], 1u);
  doubles.clear_calls();
  playing(40, 271, 400, 100);
  frame();
  EXPECT_EQ(count("ssAI_CompCharaDir"), 0u);
}

// In a motion of 400 ticks the handover opens at 300; at 299 the chain is merely marked pending
// with flag 214. No SetUp separates the stages, so each restores the attack index that the
// previous one changed.
TEST_F(AttackBrain, ChainedStrikeStartsTheNextEntryInTheLastHundredTicks) {
  put8(kAttackIndex, 0);
  mem_write32(entry(0) + ae::kChainAttack, 1);
  mem_write8(entry(1) + ae::kMotion, 51);
  answer("ssAI_IsAttackPlaying", 1);
  playing(50, 299, 400, 0);
  frame();
  EXPECT_EQ(u8(kChainPending), 1);
  EXPECT_TRUE(event_set(214));
  EXPECT_EQ(count("ssAI_PanicSet"), 0u);
  EXPECT_EQ(s8(kAttackIndex), 0);

  doubles.clear_calls();
  playing(50, 300, 400, 0);
  frame();
  EXPECT_EQ(panics(), std::vector<float>{10.0f * 1.8f});
  EXPECT_EQ(s8(kAttackIndex), 1);
  EXPECT_EQ(only("asCharacterMortionChangeRequest").a[2], 51u);

  // A follow-up only onto a low player: the chain ends when the player stands.
  doubles.clear_calls();
  put8(kAttackIndex, 0);
  // A nonzero low weight on the follow-up entry makes it valid only against a crouching or lying
  // player, and the player here is neither.
  mem_write8(entry(1) + ae::kWeightLow, 1);
  frame();
  EXPECT_EQ(s8(kAttackIndex), -1);
  EXPECT_EQ(count("asCharacterMortionChangeRequest"), 0u);

  // A chain index outside the table ends the chain.
  doubles.clear_calls();
  put8(kAttackIndex, 0);
  mem_write32(entry(0) + ae::kChainAttack, 9);
  frame();
  EXPECT_EQ(s8(kAttackIndex), -1);
  EXPECT_EQ(count("asCharacterMortionChangeRequest"), 0u);
}

// The reaction needs a distance strictly below 400 and either of two points on screen. With chance
// 5 the follow-up motion rolls 500 / 16 = 31 percent, and that roll happens whether or not the
// reaction does.
TEST_F(AttackBrain, DisarmedReactionNearAndOnScreen) {
  struct Case {
    float x;
    bool first_on, second_on;
    bool reacts;
  } cases[] = {
      {399.9f, false, true, true},
      {399.9f, true, false, true},
      {399.9f, false, false, false},
      {400.0f, true, true, false},
  };
  for (const Case& k : cases) {
    SetUp();
    put8(kAttackIndex, 0);
    put8(kPostStrikeChance, 5);
    mem_write8(entry(0) + ae::kPostStrikeMotion, 70);
    mem_write32(c + character::kAttackLanded, 0);
    test_ai::put_vec(player + character::kPos, {k.x, 10.0f, 0.0f, 1.0f});
    test_ai::put_vec(c + character::kPos, {0.0f, 10.0f, 0.0f, 1.0f});
    doubles.stub("ssPointCheckWithinScreen", [k](Ctx* x, test::RecordedCall& r) {
      r.extra.push_back(float_bits(x->f(12)));
      // The first point tested has the player's own height of 10 and the second a different one,
      // so the height tells the stub which answer to give.
      const float y = mem_read_f32(x->a0() + 4);
      x->set_v0(y == 10.0f ? k.first_on : k.second_on);
    });
    event(84, true);
    doubles.stub("ssTrigGetVariable", 9);
    rolls({1});
    frame();
    EXPECT_EQ(percents(), std::vector<int32_t>{31});
    EXPECT_EQ(doubles.calls_of("asCharacterMortionChangeRequest").at(0).a[2], 70u);
    const auto screens = doubles.calls_of("ssPointCheckWithinScreen");
    if (k.x < 400.0f) {
      // The second point is tested only when the first is off screen.
      ASSERT_EQ(screens.size(), k.first_on ? 1u : 2u);
      EXPECT_EQ(screens[0].a[1], Cam.addr(6));
      EXPECT_EQ(bits_float(static_cast<uint32_t>(screens[0].extra[0])), 30.0f);
    } else {
      EXPECT_TRUE(screens.empty());
    }
    if (k.reacts) {
      EXPECT_EQ(panics(), std::vector<float>{10.0f * 1.6f}) << k.x;
      const auto vib = only("tiVibrationOn");
      EXPECT_EQ(vib.a[0], 0u);
      EXPECT_EQ(vib.a[1], 1u);
      EXPECT_EQ(vib.a[2], 9u);
      EXPECT_EQ(vib.a[3], 10u);
    } else {
      EXPECT_EQ(count("ssAI_PanicSet"), 0u) << k.x;
      EXPECT_EQ(count("tiVibrationOn"), 0u);
    }
    EXPECT_EQ(s8(kAttackIndex), -1);
    // The marker is set back to 1 in the same frame, so the reaction runs once per cleared marker.
    EXPECT_EQ(mem_read32(c + character::kAttackLanded), 1u);
  }
  // A negative chance never succeeds.
  SetUp();
  put8(kAttackIndex, 0);
  // Read as a signed byte, giving -300 / 16 = -18, truncated toward zero.
  put8(kPostStrikeChance, 0xFD);  // -3
  mem_write8(entry(0) + ae::kPostStrikeMotion, 70);
  mem_write32(c + character::kAttackLanded, 0);
  rolls({0});
  frame();
  EXPECT_EQ(percents(), std::vector<int32_t>{-18});
}

// While the axe is out the monster keeps turning toward the player but the attack timer is frozen
// at 5. Once an attack motion is playing the turning stops too.
TEST_F(AttackBrain, ThrownAxeInFlight) {
  answer("ssAI_AXE_IsThrowing", 1);
  answer("ssAI_IsForwardPlaying", 1);
  put32(kAttackTimer, 5);
  frame();
  EXPECT_EQ(doubles.calls_of("ssAI_AXE_IsThrowing").at(0).a[0], c);
  EXPECT_EQ(count("ssAI_CompCharaDir"), 1u);
  EXPECT_EQ(s32(kAttackTimer), 5);
  doubles.clear_calls();
  answer("ssAI_IsAttackPlaying", 1);
  frame();
  EXPECT_EQ(count("ssAI_CompCharaDir"), 0u);
}

// Checks that the three guest addresses lead to these functions, since the other tests call them
// directly and would not notice a wrong binding.
TEST_F(Attack, ReachedThroughTheDispatcher) {
  expect_guest_rows(
      {{0x01881280u, ssAI_SetAttackMode}, {0x01880F70u, ssAI_SetSpecialAttack}, {0x0187D770u, ssBrain_Attack1}});
}

}  // namespace
}  // namespace gm3::game
