/*
 * Exercises the hide-attack mode of the type-1 monster brain and the change brains that move a
 * monster between approach, attack, trace and hiding. One fixture seeds a brain record, a monster
 * and a player, and puts doubles in place of mode entries and transitions. A test then runs one
 * routine and checks the record's fields and the names, order and arguments of the calls it made.
 * Tests call SetUp again in mid-body to return to that base, so what a case needs must be set
 * after it. Transitions are seen as doubles when a change brain is tested, and run for real in
 * tests of their own.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "game/monster_brains/brain1_fixture.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/dispatcher.h"
#include "tests/support/guest_calls.h"

namespace gm3::game {
namespace {

using namespace brain;
using namespace test_brain1;
namespace ae = attack_entry;
using Names = std::vector<std::string>;

// These differ from one another and from the strike motions used below (81, 82, 85, 90), so the
// number in a recorded motion request shows which brain field it was read from.
constexpr int32_t mEnd = 71, mTrace = 72, mApproach = 73, mAttackWalk = 74, mFindFar = 75;

// Flags are packed eight to a byte, lowest bit first: event 214 is bit 6 of byte 26.
bool event_set(uint32_t n) { return ((GlobalEventFlag.get(n >> 3) >> (n & 7)) & 1) != 0; }

// The monster at the origin in room 0x1234 (bank 7); the player in the same room (bank 9).
class Hiding : public Brain1Test {
 public:
  // Also called by the tests themselves between cases. It installs the transition doubles again,
  // so a test that wants a real transition must remove its double after each call.
  void SetUp() override {
    Brain1Test::SetUp();
    put16(kEndArg, mEnd);
    put16(kTraceMotion, mTrace);
    put16(kApproachMotion, mApproach);
    put16(kAttackMotion, mAttackWalk);
    put16(kFindMotionFar, mFindFar);
    put8(kTracePlayRate, 3);
    put8(kAttackPlayRate, 4);
    // The scene bank and room hash here must agree with the monster's own scene number and room
    // key set below. A case then puts the player elsewhere by changing the player's room key
    // alone.
    put8(kSceneBank, 7);
    put32(kRoomHash, 0x1234);
    put32(kAttackInterval, 600);
    put32(kTurnStep, 900);
    put32(kViewAngle, 20000);
    putf(kSightRange, 1000.0f);
    // The ranges are nested: the player starts 200 away, inside the reach of 300, which is inside
    // the lose range of 400. A distance can therefore cross one limit without crossing the next.
    putf(kAttackReach, 300.0f);
    putf(kLoseRange, 400.0f);
    putf(kAttackHoldRange, 500.0f);
    drawn(7, true);
    drawn(9, true);
    mem_write16(c + character::kSceneNo, 7);
    mem_write64(c + character::kRoomKey, 0x1234);
    mem_write16(player + character::kSceneNo, 9);
    mem_write64(player + character::kRoomKey, 0x1234);
    test_ai::put_vec(c + character::kPos, {0.0f, 0.0f, 0.0f, 1.0f});
    at(200.0f, 0.0f, 0.0f);
    gNextTicksInterval.set(16);
    // 0 means the entry or transition was accepted; a test answers -1 to play a refusal.
    for (const char* n : {"ssAI_SetTraceMode", "ssAI_SetApproachMode", "ssAI_SetAttackMode", "ssAI_SetHideAtkMode",
                          "ssAI_ApproachToTraceMode", "ssAI_ApproachToAttackMode", "ssAI_ApproachToHideAtkMode",
                          "ssAI_AttackToTraceMode", "ssAI_AttackToApproachMode", "ssAI_AttackToHideAtkMode",
                          "ssAI_HideAtkToTraceMode", "ssAI_HideAtkToAttackMode"})
      answer(n, 0);
  }
  void at(float x, float y, float z) { test_ai::put_vec(player + character::kPos, {x, y, z, 1.0f}); }
  // Keeps the calls from one mode to another, in call order. Both parts of the test are needed:
  // ssAI_IsGetToPole has "To" but no "Mode", and ssAI_SetTraceMode has "Mode" but no "To".
  Names transitions() const {
    Names out;
    for (const std::string& n : names())
      if (n.find("To") != std::string::npos && n.find("Mode") != std::string::npos) out.push_back(n);
    return out;
  }
  // Global variable 40 becomes 4 when the hide-area rate check grants a hide attack, even if the
  // transition itself has to wait.
  bool var40_is_4() const { return GlobalVariable.get(40) == 4; }
};

// ---- Hide-attack mode -------------------------------------------------------------------------

TEST_F(Hiding, EnteringChoosesAHidePole) {
  // Seeded with values that entry must replace, so that the success part shows each write and the
  // refusal part shows which fields were not reached.
  put8(kSubState, 1);
  put8(kAttackIndex, 2);
  put32(kAttackTimer, 50);
  answer("ssAI_GetNextTargPoleRandom", 12);
  run(ssAI_SetHideAtkMode, 0);
  EXPECT_EQ(result(), 0);
  EXPECT_EQ(only("ssAI_GetNextTargPoleRandom").a[0], 7u);
  EXPECT_EQ(only("ssAI_GetNextTargPoleRandom").a[2], 1u);
  EXPECT_EQ(u8(kMode), kModeHideAtk);
  EXPECT_EQ(s16(kTargetPole), 12);
  EXPECT_EQ(u8(kSubState), 3);
  EXPECT_EQ(s8(kAttackIndex), -1);
  EXPECT_EQ(s32(kAttackTimer), 0);

  // No hide pole: what was written stays, the rest is left.
  SetUp();
  put8(kSubState, 1);
  put8(kAttackIndex, 2);
  put32(kAttackTimer, 50);
  answer("ssAI_GetNextTargPoleRandom", -1);
  run(ssAI_SetHideAtkMode, 0);
  EXPECT_EQ(result(), -1);
  EXPECT_EQ(u8(kMode), kModeHideAtk);
  EXPECT_EQ(s16(kTargetPole), -1);
  EXPECT_EQ(s32(kAttackTimer), 0);
  // Mode, target pole and timer are written before the refusal is returned; sub-state and attack
  // index change only once a pole is found, so they still hold the seeds 1 and 2.
  EXPECT_EQ(u8(kSubState), 1);
  EXPECT_EQ(s8(kAttackIndex), 2);
}

// Each percentage is the entry's weight times 100 over what is left of 16, rounded down; a refused
// entry's weight is then taken off. Weights 3, 0, 13 give 300/16 = 18, then 0/13 = 0, then 1300/13
// = 100. The base is 16 and not the sum of the weights: 16 and 8 ask for 100 at once, and nothing
// remains for the second entry.
TEST_F(Hiding, StrikeChoiceIsWeighted) {
  struct Case {
    std::vector<int> weights;
    bool waiting;
    std::vector<int32_t> answers, percents;
    int32_t picked;
  } cases[] = {
      {{8, 8}, false, {0, 1}, {50, 100}, 1},
      {{16, 8}, true, {1}, {100}, -1},  // its motion is end_arg: passed over, r falls to 0
      {{3, 0, 13}, false, {0, 0, 1}, {18, 0, 100}, 2},
      {{}, false, {}, {}, -1},
  };
  for (const Case& k : cases) {
    SetUp();
    put8(kAttackCount, static_cast<uint32_t>(k.weights.size()));
    for (uint32_t i = 0; i < k.weights.size(); ++i) {
      mem_write8(ae::entry(kBrain, i) + ae::kWeight, static_cast<uint8_t>(k.weights[i]));
      // Entry 0 carries the end motion, which is what makes the second case pass over it although
      // its draw succeeded; the other entries get ordinary strike motions.
      mem_write8(ae::entry(kBrain, i) + ae::kMotion, static_cast<uint8_t>(i == 0 ? mEnd : 80 + i));
    }
    answer("ssAI_IsWaitPlaying", k.waiting ? 1 : 0);
    // The counter is shared because the stub keeps its own copy of the lambda, and its position in
    // the answers must advance from call to call. Draws past the end of the list are answered 0.
    auto n = std::make_shared<size_t>(0);
    const std::vector<int32_t> answers = k.answers;
    doubles.stub("ssTrigCheckRandom", [answers, n](Ctx* x, test::RecordedCall&) {
      x->set_v0(*n < answers.size() ? static_cast<uint32_t>(answers[(*n)++]) : 0);
    });
    // 5 is none of the expected picks, so the empty list's -1 proves that the index was reset and
    // not just left alone.
    put8(kAttackIndex, 5);
    // Argument 1 asks for a choice of strike, where 0 above entered the mode and looked for a
    // pole.
    run(ssAI_SetHideAtkMode, 1);
    std::vector<int32_t> seen;
    for (const auto& r : doubles.calls_of("ssTrigCheckRandom")) seen.push_back(static_cast<int32_t>(r.a[0]));
    EXPECT_EQ(seen, k.percents) << k.weights.size();
    EXPECT_EQ(s8(kAttackIndex), k.picked);
  }
}

TEST_F(Hiding, WalksToThePoleThenLiesInWaitFacingThePlayer) {
  // Sub-state 3 is the walk to the pole and 4 the wait at it. While walking, the turn towards the
  // pole is limited to the record's turn step, 900 a frame.
  put8(kSubState, 3);
  put16(kTargetPole, 12);
  answer("ssAI_IsForwardPlaying", 1);
  run(ssBrain_HideAtk1);
  const auto turn = only("ssAI_CompCharaDir");
  EXPECT_EQ(turn.a[2], 900u);
  EXPECT_EQ(turn.a[3], 0u);
  EXPECT_EQ(only("ssAI_GetPolePos").a[1], 12u);
  EXPECT_EQ(u8(kSubState), 3);

  // Forgets the walking frame's calls, so the turn checked next is the one made on arrival.
  doubles.clear_calls();
  answer("ssAI_IsGetToPole", 1);
  run(ssBrain_HideAtk1);
  const auto face = only("ssAI_CompCharaDir");
  // 0x10000 is a whole turn, so on arrival the monster faces round in a single step instead of by
  // 900.
  EXPECT_EQ(face.a[2], 0x10000u);
  EXPECT_EQ(face.a[3], 1u);
  EXPECT_EQ(only("asCharacterMortionChangeRequest").a[2], static_cast<uint32_t>(mEnd));
  EXPECT_EQ(u8(kSubState), 4);
  EXPECT_EQ(s8(kAttackIndex), -1);
}

TEST_F(Hiding, LyingInWaitCountsAndStrikes) {
  put8(kSubState, 4);
  put8(kAttackIndex, 0xFF);
  for (int i = 0; i < 3; ++i) run(ssBrain_HideAtk1);
  // Three frames of 16 ticks make 48, well below the attack interval of 600, so no strike is
  // chosen yet.
  EXPECT_EQ(s32(kAttackTimer), 48);
  EXPECT_EQ(count("ssAI_SetHideAtkMode"), 0u);

  // Recovering: the timer stands still.
  doubles.clear_calls();
  answer("ssAI_IsPostAttackPlaying", 1);
  run(ssBrain_HideAtk1);
  EXPECT_EQ(s32(kAttackTimer), 48);
  answer("ssAI_IsPostAttackPlaying", 0);

  // Time for a choice: the period is subtracted, and the chosen strike starts.
  for (int follow : {0, 90}) {
    doubles.clear_calls();
    put32(kAttackTimer, 1000);
    // Index -1 means that no strike is under way, the state in which the timer may lead to a
    // choice.
    put8(kAttackIndex, 0xFF);
    put8(kAttackCount, 1);
    mem_write8(ae::entry(kBrain, 0) + ae::kMotion, 85);
    mem_write8(ae::entry(kBrain, 0) + ae::kFollowMotion, static_cast<uint8_t>(follow));
    // The double stands in for the weighted choice and writes the picked index straight into the
    // record, because the caller reads the strike from there after the call returns.
    doubles.stub("ssAI_SetHideAtkMode", [](Ctx* x, test::RecordedCall&) {
      mem_write8(kBrain + kAttackIndex, 0);
      x->set_v0(0);
    });
    // With no ticks added the result is exact: 1000 less the interval of 600 leaves 400, so time
    // past the due moment is carried over to the next strike.
    gNextTicksInterval.set(0);
    run(ssBrain_HideAtk1);
    EXPECT_EQ(s32(kAttackTimer), 400);
    EXPECT_EQ(only("ssAI_SetHideAtkMode").a[1], 1u);
    EXPECT_EQ(only("asCharacterMortionChangeRequest").a[2], 85u);
    const auto chains = doubles.calls_of("asChangeMortionInfo_NextMortion");
    // Follow motion 0 means none, and the strike leads straight to the end motion. With 90 the
    // chain has two links, 85 to 90 and 90 to the end motion.
    if (follow == 0) {
      ASSERT_EQ(chains.size(), 1u);
      EXPECT_EQ(chains[0].a[2], static_cast<uint32_t>(mEnd));
    } else {
      ASSERT_EQ(chains.size(), 2u);
      EXPECT_EQ(chains[0].a[2], 90u);
      EXPECT_EQ(chains[1].a[1], 90u);
      EXPECT_EQ(chains[1].a[2], static_cast<uint32_t>(mEnd));
    }
  }
}

TEST_F(Hiding, StrikingHoldsThePoleAndTheEndOfAStrikeFrightens) {
  put8(kSubState, 4);
  put16(kTargetPole, 12);
  put8(kAttackCount, 1);
  put8(kAttackIndex, 0);
  mem_write16(ae::entry(kBrain, 0) + ae::kPanicValue, 10);
  answer("ssAI_IsAttackPlaying", 1);
  answer("ssAI_GetPoleGroupID", 3);
  // The position is captured during the call, as the memory a1 points to may be reused by the time
  // the test looks.
  answer_keeping_vec("ssAI_SetMonsterPos", kA1, 0);
  run(ssBrain_HideAtk1);
  const auto hold = only("ssAI_SetMonsterPos");
  EXPECT_EQ(vec_of(hold), (V4{12.0f, 0.0f, 24.0f, 1.0f}));
  EXPECT_EQ(hold.a[2], 3u);
  // The damage brain's warp passes the scene bank here and 1 as the last argument; holding the
  // pole passes 0 for both.
  EXPECT_EQ(hold.a[3], 0u);
  EXPECT_EQ(hold.t[1], 0u);
  EXPECT_EQ(only("ssAI_CompCharaDir").a[2], 0x10000u);
  EXPECT_EQ(s8(kAttackIndex), 0);

  // The index is still 0 while the strike no longer plays, and that pair marks the frame in which
  // a strike has ended.
  doubles.clear_calls();
  answer("ssAI_IsAttackPlaying", 0);
  doubles.stub("ssAI_PanicSet", [](Ctx* x, test::RecordedCall& r) { r.extra.push_back(float_bits(x->f(12))); });
  event(84, true);
  doubles.stub("ssTrigGetVariable", 6);
  run(ssBrain_HideAtk1);
  const auto p = only("ssAI_PanicSet");
  EXPECT_EQ(p.a[1], 7u);
  // The entry's panic value 10 arrives scaled by 1.6, as 16.0 in f12.
  EXPECT_EQ(bits_float(static_cast<uint32_t>(p.extra[0])), 10.0f * 1.6f);
  const auto v = only("tiVibrationOn");
  EXPECT_EQ(v.a[1], 1u);
  EXPECT_EQ(v.a[2], 6u);
  EXPECT_EQ(v.a[3], 10u);
  // Back to -1, so the next frame doesn't take the same strike as ended once more and frighten
  // twice.
  EXPECT_EQ(s8(kAttackIndex), -1);
}

TEST_F(Hiding, HideAttackChanges) {
  // Without event 4 there is no reason to hide, and the monster returns to attack mode.
  run(ssBrain_ChgHideAtk1);
  EXPECT_EQ(transitions(), Names{"ssAI_HideAtkToAttackMode"});

  SetUp();
  event(4, true);
  event(151, true);
  run(ssBrain_ChgHideAtk1);
  EXPECT_EQ(transitions(), Names{"ssAI_HideAtkToTraceMode"});
  // Event 151 settles the change by itself, before any barrier is looked for.
  EXPECT_EQ(count("ssAI_BarrierCheck"), 0u);

  // With event 4 alone the barrier check against the target pole's position decides: a barrier
  // sends the monster to trace mode, a clear way leaves it hiding.
  for (int barrier : {0, 1}) {
    SetUp();
    event(4, true);
    put16(kTargetPole, 12);
    answer("ssAI_BarrierCheck", barrier);
    run(ssBrain_ChgHideAtk1);
    EXPECT_EQ(transitions(), barrier ? Names{"ssAI_HideAtkToTraceMode"} : Names{});
    EXPECT_EQ(only("ssAI_GetPolePos").a[1], 12u);
  }
  SetUp();
  event(4, true);
  event(151, true);
  // A refused transition ends the brain instead of leaving the monster in its old mode.
  answer("ssAI_HideAtkToTraceMode", -1);
  run(ssBrain_ChgHideAtk1);
  expect_brain_ended("hide attack refused", mEnd);

  SetUp();
  run(ssAI_HideAtkToAttackMode);
  EXPECT_EQ(result(), 0);
  EXPECT_EQ(only("ssAI_SetAttackMode").a[2], 0u);
}

// ---- Approach mode changes --------------------------------------------------------------------

TEST_F(Hiding, ApproachChangeTable) {
  // Limits are tested on both sides. The height difference must be under 100 and the distance
  // under the reach to attack, so 100.0 and 300 change nothing; the player is lost only beyond the
  // lose range, so 400 still holds and 401 does not.
  struct Case {
    const char* what;
    std::function<void(Hiding&)> arrange;
    Names transitions;
    bool var40;
  } cases[] = {
      {"event 4, other room",
       [](Hiding& t) {
         t.event(4, true);
         mem_write64(t.player + character::kRoomKey, 0x5678);
       },
       {"ssAI_ApproachToTraceMode"},
       false},
      {"event 4, granted, sub-state 3",
       [](Hiding& t) {
         // The grant leads to hiding at once only because sub-state 3 is set here; compare the
         // next case.
         t.event(4, true);
         t.answer("ssAI_CheckHideAreaAtkRate", 1);
         t.put8(kSubState, 3);
       },
       {"ssAI_ApproachToHideAtkMode"},
       true},
      {"event 4, granted, sub-state 0",
       [](Hiding& t) {
         // Sub-state stays 0: variable 40 is set by the grant, but no transition follows in this
         // frame.
         t.event(4, true);
         t.answer("ssAI_CheckHideAreaAtkRate", 1);
       },
       {},
       true},
      {"event 4, refused", [](Hiding& t) { t.event(4, true); }, {"ssAI_ApproachToTraceMode"}, false},
      {"event 151", [](Hiding& t) { t.event(151, true); }, {"ssAI_ApproachToTraceMode"}, false},
      {"level and near", [](Hiding& t) { t.at(200.0f, 99.9f, 0.0f); }, {"ssAI_ApproachToAttackMode"}, false},
      {"100.0 apart in height", [](Hiding& t) { t.at(200.0f, 100.0f, 0.0f); }, {}, false},
      {"at the reach", [](Hiding& t) { t.at(300.0f, 0.0f, 0.0f); }, {}, false},
      {"barrier", [](Hiding& t) { t.answer("ssAI_BarrierCheck", 1); }, {}, false},
      {"at lose_range", [](Hiding& t) { t.at(400.0f, 0.0f, 0.0f); }, {}, false},
      {"beyond lose_range, seen",
       [](Hiding& t) {
         // Distance alone doesn't lose the player; a successful sight check keeps the monster
         // approaching.
         t.at(401.0f, 0.0f, 0.0f);
         t.answer("ssAI_SerchCheck", 1);
       },
       {},
       false},
      {"beyond lose_range, lost", [](Hiding& t) { t.at(401.0f, 0.0f, 0.0f); }, {"ssAI_ApproachToTraceMode"}, false},
      {"crossing a link",
       [](Hiding& t) {
         // Same distance and no sight, yet sub-state 1 holds the mode until the link is crossed.
         t.at(401.0f, 0.0f, 0.0f);
         t.put8(kSubState, 1);
       },
       {},
       false},
      {"player's scene undrawn", [](Hiding& t) { t.drawn(9, false); }, {}, false},
  };
  for (const Case& k : cases) {
    SetUp();
    k.arrange(*this);
    run(ssBrain_ChgApproach1);
    EXPECT_EQ(transitions(), k.transitions) << k.what;
    EXPECT_EQ(var40_is_4(), k.var40) << k.what;
    // No case in the table may end the brain, so an empty transition list means that the monster
    // stays in approach mode.
    EXPECT_EQ(count("ssAI_ForceBrainEnd"), 0u) << k.what;
  }
}

TEST_F(Hiding, ApproachChangeInAnotherRoom) {
  mem_write64(player + character::kRoomKey, 0x5678);
  // 500 is beyond the lose range, so staying in approach mode depends on the link between the
  // scenes and on sight.
  at(500.0f, 0.0f, 0.0f);
  run(ssBrain_ChgApproach1);
  expect_brain_ended("no link back", mEnd);

  SetUp();
  mem_write64(player + character::kRoomKey, 0x5678);
  at(500.0f, 0.0f, 0.0f);
  answer("ssAI_IsNextScene", 1);
  doubles.stub("ssAI_SerchCheck", [](Ctx* x, test::RecordedCall& r) {
    r.extra.push_back(float_bits(x->f(12)));
    x->set_v0(1);
  });
  run(ssBrain_ChgApproach1);
  const auto looks = doubles.calls_of("ssAI_SerchCheck");
  // The first look succeeds and a second is still made. The first uses the monster's bank 7 with
  // the view angle widened from 20000 to 21820 and the range from 1000 to 1100; the second looks
  // all round in the player's bank 9.
  ASSERT_EQ(looks.size(), 2u);
  EXPECT_EQ(looks[0].a[2], 20000u + 1820u);
  EXPECT_EQ(looks[0].a[3], 7u);
  EXPECT_EQ(looks[1].a[2], 0x10000u);
  EXPECT_EQ(looks[1].a[3], 9u);
  EXPECT_EQ(bits_float(static_cast<uint32_t>(looks[0].extra[0])), 1100.0f);
  EXPECT_TRUE(transitions().empty());

  // Event 209 clears the travel time even when a scene is not drawn.
  SetUp();
  drawn(7, false);
  event(209, true);
  // Any nonzero start would do. The clearing has to come before the undrawn scene returns early,
  // the same order as in the trace mode's change brain.
  put32(kTravelTime, 70);
  run(ssBrain_ChgApproach1);
  EXPECT_EQ(s32(kTravelTime), 0);
}

// ---- Attack mode changes ----------------------------------------------------------------------

TEST_F(Hiding, AttackChangeTable) {
  // Leaving attack mode needs more than 100 of height or more than the hold range, while entering
  // it needs less than 100. At exactly 100.0 a monster therefore stays in whichever of the two
  // modes it is in.
  struct Case {
    const char* what;
    std::function<void(Hiding&)> arrange;
    Names transitions;
  } cases[] = {
      {"in reach and level", nullptr, {}},
      {"100.0 above", [](Hiding& t) { t.at(0.0f, 100.0f, 0.0f); }, {}},
      {"exactly the hold range", [](Hiding& t) { t.at(400.0f, 0.0f, 0.0f); }, {}},
      {"100.1 above", [](Hiding& t) { t.at(0.0f, 100.1f, 0.0f); }, {"ssAI_AttackToApproachMode"}},
      {"beyond the hold range", [](Hiding& t) { t.at(400.5f, 0.0f, 0.0f); }, {"ssAI_AttackToApproachMode"}},
      {"barrier", [](Hiding& t) { t.answer("ssAI_BarrierCheck", 1); }, {"ssAI_AttackToApproachMode"}},
      {"scene undrawn", [](Hiding& t) { t.drawn(7, false); }, {"ssAI_AttackToApproachMode"}},
      {"striking far, player elsewhere",
       [](Hiding& t) {
         // A strike in progress normally holds the mode at any distance, as the next case shows; a
         // player in another room breaks it off.
         t.answer("ssAI_IsAttackPlaying", 1);
         t.at(900.0f, 0.0f, 0.0f);
         mem_write64(t.player + character::kRoomKey, 0x5678);
       },
       {"ssAI_AttackToApproachMode"}},
      {"striking far, same room",
       [](Hiding& t) {
         // The recovery after a strike holds the mode just as the strike does, even at 900.
         t.answer("ssAI_IsPostAttackPlaying", 1);
         t.at(900.0f, 0.0f, 0.0f);
       },
       {}},
      {"far attack, player elsewhere",
       [](Hiding& t) {
         t.answer("ssAI_IsAttackPlaying", 1);
         // A far attack is exempt from the room test and plays on.
         t.answer("ssAI_IsFarAttackPlaying", 1);
         mem_write64(t.player + character::kRoomKey, 0x5678);
       },
       {}},
      {"events 4 and 151",
       [](Hiding& t) {
         // Event 4 is handled ahead of 151 here: 151 alone leads to trace mode, but with both set
         // the granted hide attack wins.
         t.event(4, true);
         t.event(151, true);
         t.answer("ssAI_CheckHideAreaAtkRate", 1);
         t.answer("ssAI_GetNextTargPoleRandom", 3);
       },
       {"ssAI_AttackToHideAtkMode"}},
      {"event 4, other room",
       [](Hiding& t) {
         t.event(4, true);
         mem_write64(t.player + character::kRoomKey, 0x5678);
       },
       {"ssAI_AttackToTraceMode"}},
      {"event 4, barrier to the pole",
       [](Hiding& t) {
         // The grant is not enough; a barrier on the way to the pole turns the hide attack into a
         // trace.
         t.event(4, true);
         t.answer("ssAI_CheckHideAreaAtkRate", 1);
         t.answer("ssAI_BarrierCheck", 1);
       },
       {"ssAI_AttackToTraceMode"}},
      {"event 151", [](Hiding& t) { t.event(151, true); }, {"ssAI_AttackToTraceMode"}},
  };
  for (const Case& k : cases) {
    SetUp();
    // Lowers the fixture's 500 so that 400 and 400.5 in the table fall on either side of the
    // limit.
    putf(kAttackHoldRange, 400.0f);
    at(0.0f, 0.0f, 300.0f);
    if (k.arrange) k.arrange(*this);
    run(ssBrain_ChgAttack1);
    EXPECT_EQ(transitions(), k.transitions) << k.what;
    // The case is recognised by the start of its label, so rewording that label also changes what
    // is expected here.
    const bool special = std::string(k.what).find("striking far, player") == 0;
    EXPECT_EQ(count("ssAI_BrainEndSpecialProc"), special ? 1u : 0u) << k.what;
    // The special procedure must run just before the transition, which is the last call made.
    if (special) EXPECT_EQ(names()[names().size() - 2], "ssAI_BrainEndSpecialProc");
    if (std::string(k.what) == "events 4 and 151") EXPECT_TRUE(var40_is_4());
  }
  // No hide pole: the brain ends.
  SetUp();
  event(4, true);
  answer("ssAI_CheckHideAreaAtkRate", 1);
  // A pole of -1 after the grant leaves nowhere to hide.
  answer("ssAI_GetNextTargPoleRandom", -1);
  run(ssBrain_ChgAttack1);
  expect_brain_ended("no hide pole", mEnd);
}

TEST_F(Hiding, TransitionsOutOfAttackDropTheChain) {
  struct Case {
    GuestFn fn;
    const char* entry;
  } cases[] = {{ssAI_AttackToTraceMode, "ssAI_ApproachToTraceMode"},
               {ssAI_AttackToApproachMode, "ssAI_SetApproachMode"},
               {ssAI_AttackToHideAtkMode, "ssAI_SetHideAtkMode"},
               {ssAI_ApproachToHideAtkMode, "ssAI_SetHideAtkMode"}};
  for (const Case& k : cases) {
    SetUp();
    remove_game_double(k.fn);  // the real transition runs; its entry is a double
    // The pending flag and event 214 are dropped together, as the damage brain also does on a hit
    // in attack mode; one left behind could carry the strike chain into the next mode.
    put8(kChainPending, 1);
    event(214, true);
    run(k.fn);
    EXPECT_EQ(result(), 0) << k.entry;
    EXPECT_EQ(u8(kChainPending), 0);
    EXPECT_FALSE(event_set(214));
    EXPECT_EQ(count(k.entry), 1u) << k.entry;
    SetUp();
    remove_game_double(k.fn);
    answer(k.entry, -1);
    run(k.fn);
    EXPECT_EQ(result(), -1) << k.entry;
    // On refusal the transition returns before it requests a motion, so the monster's current
    // motion is undisturbed.
    EXPECT_EQ(count("asCharacterMortionChangeRequest"), 0u) << k.entry;
  }
}

TEST_F(Hiding, SharedBodiesBehaveAlikeUnderBothAddresses) {
  const struct { GuestAddr first, second; } pairs[] = {{0x01882290u, 0x018822A0u}, {0x01882600u, 0x018823F0u}};
  for (const auto& pair : pairs) {
    std::vector<Names> seen;
    for (GuestAddr at : {pair.first, pair.second}) {
      SetUp();
      // These doubles go in before the tested function's own is removed; in the other order the
      // trace double would replace the body under test.
      doubles.stub("ssAI_SetHideAtkMode", 0);
      doubles.stub("ssAI_ApproachToTraceMode", [](Ctx* x, test::RecordedCall&) { x->set_v0(0); });
      const GuestFunction* f = test::guest_row_at(at);
      ASSERT_NE(f, nullptr);
      ASSERT_EQ(f->guest_addr, at);
      // Run through the dispatcher; the doubles of the transitions themselves are removed.
      remove_game_double(f->fn);
      ctx.set_a0(c);
      test::call_guest_at(&ctx, at);
      seen.push_back(names());
    }
    EXPECT_EQ(seen[0], seen[1]) << std::hex << pair.first;
    // Two bodies that called nothing would also compare equal.
    EXPECT_FALSE(seen[0].empty());
  }
  // The hiding transition faces the player in one step, then hides.
  SetUp();
  doubles.stub("ssAI_SetHideAtkMode", 0);
  remove_game_double(ssAI_AttackToHideAtkMode);
  run(ssAI_AttackToHideAtkMode);
  // The mode entry comes first, so a refusal can return before the monster has turned or changed
  // its motion.
  EXPECT_EQ(names(), (Names{"ssAI_SetHideAtkMode", "ssAI_CompCharaDir", "asCharacterMortionChangeRequest",
                            "asChangeMortionInfo_NextMortion", "asChangeCharacterMotionSettingPlayRate"}));
  EXPECT_EQ(only("ssAI_CompCharaDir").a[2], 0x10000u);
  EXPECT_EQ(only("asCharacterMortionChangeRequest").a[2], static_cast<uint32_t>(mFindFar));
}

TEST_F(Hiding, ApproachTransitions) {
  remove_game_double(ssAI_ApproachToAttackMode);
  remove_game_double(ssAI_ApproachToTraceMode);
  run(ssAI_ApproachToAttackMode);
  EXPECT_EQ(only("ssAI_SetAttackMode").a[2], 0u);
  EXPECT_EQ(only("asCharacterMortionChangeRequest").a[2], static_cast<uint32_t>(mAttackWalk));
  EXPECT_EQ(only("asChangeCharacterMotionSettingPlayRate").a[2], 4u);
  SetUp();
  remove_game_double(ssAI_ApproachToTraceMode);
  run(ssAI_ApproachToTraceMode);
  // The player is passed as the target to trace, where the damage brain passes 0 in some of its
  // re-plans.
  EXPECT_EQ(only("ssAI_SetTraceMode").a[1], player);
  EXPECT_EQ(only("asCharacterMortionChangeRequest").a[2], static_cast<uint32_t>(mTrace));
  SetUp();
  remove_game_double(ssAI_ApproachToTraceMode);
  answer("ssAI_SetTraceMode", -1);
  run(ssAI_ApproachToTraceMode);
  EXPECT_EQ(result(), -1);
  EXPECT_EQ(names(), Names{"ssAI_SetTraceMode"});
}

TEST_F(Hiding, ReachedThroughTheDispatcher) {
  // Ties each guest address to its own function. The comparison of shared bodies above would still
  // pass with the two addresses of a pair exchanged; this one would not.
  expect_guest_rows({{0x01880E10u, ssAI_SetHideAtkMode},
                     {0x0187D310u, ssBrain_HideAtk1},
                     {0x0187BA60u, ssBrain_ChgApproach1},
                     {0x01882590u, ssAI_ApproachToAttackMode},
                     {0x01882600u, ssAI_ApproachToTraceMode},
                     {0x01882290u, ssAI_ApproachToHideAtkMode},
                     {0x0187B270u, ssBrain_ChgAttack1},
                     {0x018822A0u, ssAI_AttackToHideAtkMode},
                     {0x01882400u, ssAI_AttackToTraceMode},
                     {0x01882440u, ssAI_AttackToApproachMode},
                     {0x0187B160u, ssBrain_ChgHideAtk1},
                     {0x018823B0u, ssAI_HideAtkToAttackMode},
                     {0x018823F0u, ssAI_HideAtkToTraceMode}});
}

}  // namespace
}  // namespace gm3::game
