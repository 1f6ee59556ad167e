/*
 * Drives the approach and trace setters and their per-frame brains one call at a time, against
 * character and brain records written by hand. Queries made by the code under test get canned
 * replies through answer() and route_length, and the calls are recorded so that a test can compare
 * their order, count and arguments. A setter plans the way to the target and leaves it in the
 * brain record; a brain then reads that record, the tick counter and the drawn state to walk, pass
 * doors or let the monster in unseen. Tests that run several frames clear the recorded calls
 * between them but keep the record, so each frame continues from the last.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/monster_brains/brain1_fixture.h"
#include "game/monster_brains/brain_steps.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/dispatcher.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using namespace brain;
using namespace test_brain1;
using Names = std::vector<std::string>;

// The motion numbers all differ, so an expectation on a motion argument also proves which brain
// field it was read from.
constexpr int32_t mApproach = 21, mTrace = 22, mEnd = 23, mPull = 24, mPush = 25, mDoorPass = 26;

// The monster in bank 7, room 0x1234, group 2; the player in bank 9, room 0x5678, group 6.
class Chase : public Brain1Test {
 public:
  // The base set-up runs first so that the values below stand. Some tests call this again between
  // cases to get back to the same starting record.
  void SetUp() override {
    Brain1Test::SetUp();
    put16(kApproachMotion, mApproach);
    put16(kTraceMotion, mTrace);
    put16(kEndArg, mEnd);
    put16(kPullOpenMotion, mPull);
    put16(kPushOpenMotion, mPush);
    put16(kDoorPassMotion, mDoorPass);
    // Three different rates, so the recorded rate tells the near, far and trace settings apart.
    put8(kNearPlayRate, 3);
    put8(kFarPlayRate, 4);
    put8(kTracePlayRate, 5);
    put32(kTurnStep, 700);
    put32(kRoomHash, 0x1234);
    put8(kSceneBank, 7);
    put16(kPoleGroup, 2);
    put8(kShown, 1);
    // The clock that start and step times are copied from. Tests move it on to use up a travel
    // time counted from 5000.
    put32(kRunTicks, 5000);
    // Bank 7 is the monster's own scene, so by default the brains take the seen path; tests of the
    // unseen path turn this off.
    drawn(7, true);
    mem_write16(c + character::kSceneNo, 7);
    mem_write64(c + character::kRoomKey, 0x1234);
    mem_write16(c + character::kGroupNo, 2);
    mem_write16(player + character::kSceneNo, 9);
    mem_write64(player + character::kRoomKey, 0x5678);
    mem_write16(player + character::kGroupNo, 6);
    test_ai::put_vec(c + character::kPos, {0.0f, 0.0f, 0.0f, 1.0f});
    // With the monster at the origin this is a 3-4-5 triangle, a distance of exactly 500.
    test_ai::put_vec(player + character::kPos, {300.0f, 0.0f, 400.0f, 1.0f});
  }
  // Moves only the room and the bank. The player stays in group 6, so a test that wants the same
  // group as well must write group 2 itself.
  void player_in_monster_room() {
    mem_write64(player + character::kRoomKey, 0x1234);
    mem_write16(player + character::kSceneNo, 7);
  }
};

// ---- Travel time ------------------------------------------------------------------------------

TEST_F(Chase, TravelTimeIsTheLengthOverAFifthOfTheSpeed) {
  // Ticks are length / (speed / 5), cut towards zero: 999 / 2 = 499.5 gives 499, and 7 / 0.6 =
  // 11.67 gives 11. A zero speed gives the int32 limit with the sign of the length. The minimum is
  // written as -2147483647 - 1 because 2147483648 does not fit an int literal. The last length is
  // the largest float below 2 to the 31st, and the maximum is expected for it.
  struct Case {
    float length, speed;
    int32_t ticks;
  } cases[] = {
      {1000.0f, 10.0f, 500},
      {999.0f, 10.0f, 499},
      {7.0f, 3.0f, 11},
      {0.0f, 10.0f, 0},
      {100.0f, 0.0f, 2147483647},
      {-100.0f, 0.0f, -2147483647 - 1},
      {2147483520.0f, 5.0f, 2147483647},
  };
  // Both entries in another room and another group: the route's length.
  answer("ssAI_GetScnLinkPoleID", 40);
  answer("ssAI_GetPoleGroupID", 8);
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.length << " / " << k.speed);
    route_length = k.length;
    putf(kTravelSpeed, k.speed);
    // Both speeds get the same value so that one table serves both setters, each of which reads
    // its own field.
    putf(kTraceSpeed, k.speed);
    run(ssAI_SetApproachMode, 0);
    EXPECT_EQ(result(), 0);
    EXPECT_EQ(s32(kTravelTime), k.ticks);
    EXPECT_EQ(s32(kTravelStart), 5000);
    EXPECT_EQ(u8(kSubState), 0);
    // The trace setter takes a record address, unlike the approach setter's character number, and
    // 0 keeps the stored target. That target must therefore lie in another room for a route to be
    // measured.
    put32(kTargetRoomHash, 0x5678);
    run(ssAI_SetTraceMode, 0);
    EXPECT_EQ(result(), 0);
    EXPECT_EQ(s32(kTraceTravelTime), k.ticks);
    EXPECT_EQ(s32(kTraceTravelStart), 5000);
  }
}

// ---- Targets of no record -------------------------------------------------------------------

// Each of the three setters that take a target refuses one of no character record with -1 and
// says so once: one setter's refusal does not silence the others'.
TEST_F(Chase, EachSetterSaysItsRefusedTargetOnce) {
  test::LogCapture log;
  // What has been said outlives a single call, so it is cleared here, or a refusal in an earlier
  // test could swallow the expected message.
  brain1_steps::reset_target_said();
  const std::pair<GuestFn, const char*> setters[] = {{ssAI_SetApproachMode, "ssAI_SetApproachMode"},
                                                     {ssAI_SetAttackMode, "ssAI_SetAttackMode"},
                                                     {ssAI_SetSpecialAttack, "ssAI_SetSpecialAttack"}};
  // The second round proves that the refusal itself is repeated while the message is not.
  for (int round = 0; round < 2; ++round) {
    for (const auto& [fn, name] : setters) {
      // 0x7FFF is the largest 16-bit signed number, so the setters' cast to int16 leaves it as the
      // 32767 seen in the message.
      run(fn, 0x7FFF);
      EXPECT_EQ(result(), -1) << name;
    }
  }
  for (const auto& [fn, name] : setters) {
    EXPECT_EQ(log.count(std::string(name) + ": target 32767 names no character record"), 1) << name;
  }
  // Cleared again so that later tests do not inherit the refusals made here.
  brain1_steps::reset_target_said();
}

// ---- Entering approach mode -------------------------------------------------------------------

TEST_F(Chase, ApproachEntryFromNoRoomGoesInByTheShadowPolesLink) {
  // A room hash of 0 stands for a monster that is in no room, which sends the setter to the shadow
  // pole instead of a route.
  put32(kRoomHash, 0);
  put8(kDoorNo, 4);
  // A value that must be overwritten: the 0 expected below could otherwise be there by chance.
  put32(kTravelTime, 99);
  answer("ssAI_GetShadowPolID", 30);
  answer("ssAI_GetPairScnLinkPoleID", 31);
  run(ssAI_SetApproachMode, 0);
  EXPECT_EQ(result(), 0);
  EXPECT_EQ(names(), (Names{"ssAI_MonsterDraw", "ssAI_GetShadowPolID", "ssAI_GetPairScnLinkPoleID",
                            "ssAI_LetMonsterInFromShadow"}));
  EXPECT_EQ(u8(kMode), kModeApproach);
  EXPECT_EQ(s8(kShown), 0);
  EXPECT_EQ(s32(kTravelTime), 0);
  // The link kept is the pair (31) of the shadow pole, not the shadow pole (30) itself.
  EXPECT_EQ(s16(kScnlinkPole), 31);
  EXPECT_EQ(s16(kGlinkPole), -1);
  EXPECT_EQ(s16(kPlayerGroup), 6);
  EXPECT_EQ(only("ssAI_GetShadowPolID").a[0], 4u);
  // The let-in gets the monster's bank 7, the player's bank 9 and the door 4 from the brain
  // record. The motion is the argument after the first four, recorded in t[0].
  const auto in = only("ssAI_LetMonsterInFromShadow");
  EXPECT_EQ(in.a[1], 7u);
  EXPECT_EQ(in.a[2], 9u);
  EXPECT_EQ(in.a[3], 4u);
  EXPECT_EQ(in.t[0], static_cast<uint32_t>(mApproach));

  // Without a shadow pole the monster is not let in.
  doubles.clear_calls();
  answer("ssAI_GetShadowPolID", -1);
  run(ssAI_SetApproachMode, 0);
  EXPECT_EQ(result(), -1);
  // No hiding call this time, because the first run already left kShown at 0.
  EXPECT_EQ(names(), Names{"ssAI_GetShadowPolID"});
}

TEST_F(Chase, ApproachEntryInThePlayersRoom) {
  player_in_monster_room();
  mem_write16(player + character::kGroupNo, 2);
  // A marker: entering in the player's own room must not touch the travel time, neither here nor
  // on the second run below.
  put32(kTravelTime, 77);
  run(ssAI_SetApproachMode, 0);
  EXPECT_EQ(result(), 0);
  EXPECT_EQ(names(), Names{"ssAI_GRS_InitParam"});
  // Same room and same group give sub-state 3, walking straight to the player, with neither kind
  // of link pole set.
  EXPECT_EQ(u8(kSubState), 3);
  EXPECT_EQ(s16(kGlinkPole), -1);
  EXPECT_EQ(s16(kScnlinkPole), -1);

  // Another group: the route, and the travel fields stay.
  doubles.clear_calls();
  mem_write16(player + character::kGroupNo, 6);
  answer("ssAI_GetGLinkPolID", 12);
  run(ssAI_SetApproachMode, 0);
  EXPECT_EQ(names(),
            (Names{"ssAI_GrpRouteSearch", "ssAI_GRS_PopFront", "ssAI_GetGLinkPolID", "ssAI_SetNextGLinkPolePoint"}));
  // Inside one room the search runs to the player's own position; there is no scene-link pole to
  // aim for.
  EXPECT_EQ(only("ssAI_GrpRouteSearch").a[1], player + character::kPos);
  EXPECT_EQ(only("ssAI_SetNextGLinkPolePoint").a[3], player + character::kPos);
  EXPECT_EQ(s16(kGlinkPole), 12);
  EXPECT_EQ(u8(kSubState), 0);
  EXPECT_EQ(s32(kTravelTime), 77);
}

// Each row gives a setter, the query that fails and the complete list of calls. The list ends with
// the failing query, which proves that nothing is asked after it.
TEST_F(Chase, EntriesStopAtTheFirstFailingQuery) {
  struct Case {
    GuestFn entry;
    const char* failing;
    Names calls;
  } cases[] = {
      {ssAI_SetApproachMode, "ssAI_GetScnLinkPoleID", {"ssAI_GetScnLinkPoleID"}},
      {ssAI_SetApproachMode,
       "ssAI_GrpRouteSearch",
       {"ssAI_GetScnLinkPoleID", "ssAI_GetPolePos", "ssAI_GetPoleGroupID", "ssAI_GrpRouteSearch"}},
      {ssAI_SetApproachMode,
       "ssAI_GetGLinkPolID",
       {"ssAI_GetScnLinkPoleID", "ssAI_GetPolePos", "ssAI_GetPoleGroupID", "ssAI_GrpRouteSearch", "ssAI_GRS_PopFront",
        "ssAI_GetGLinkPolID"}},
      {ssAI_SetApproachMode,
       "ssAI_SetNextGLinkPolePoint",
       {"ssAI_GetScnLinkPoleID", "ssAI_GetPolePos", "ssAI_GetPoleGroupID", "ssAI_GrpRouteSearch", "ssAI_GRS_PopFront",
        "ssAI_GetGLinkPolID", "ssAI_SetNextGLinkPolePoint"}},
      {ssAI_SetTraceMode, "ssAI_GetScnLinkPoleID", {"ssAI_GetScnLinkPoleID"}},
      {ssAI_SetTraceMode,
       "ssAI_GrpRouteSearch",
       {"ssAI_GetScnLinkPoleID", "ssAI_GetPolePos", "ssAI_GetPoleGroupID", "ssAI_GrpRouteSearch"}},
      {ssAI_SetTraceMode,
       "ssAI_GetGLinkPolID",
       {"ssAI_GetScnLinkPoleID", "ssAI_GetPolePos", "ssAI_GetPoleGroupID", "ssAI_GrpRouteSearch", "ssAI_GRS_PopFront",
        "ssAI_GetGLinkPolID"}},
      {ssAI_SetTraceMode,
       "ssAI_SetNextGLinkPolePoint",
       {"ssAI_GetScnLinkPoleID", "ssAI_GetPolePos", "ssAI_GetPoleGroupID", "ssAI_GrpRouteSearch", "ssAI_GRS_PopFront",
        "ssAI_GetGLinkPolID", "ssAI_SetNextGLinkPolePoint"}},
  };
  for (const Case& k : cases) {
    // A fresh start for each row, since names() is compared whole and the canned failure of the
    // previous row must not carry over.
    SetUp();
    put32(kTargetRoomHash, 0x5678);
    // Markers for both travel times. They must survive each failure, so a travel time is written
    // only once the whole plan has succeeded.
    put32(kTravelTime, 55);
    put32(kTraceTravelTime, 55);
    answer("ssAI_GetScnLinkPoleID", 40);
    answer("ssAI_GetPoleGroupID", 8);
    answer("ssAI_GetGLinkPolID", 12);
    // The route search reports failure through a negative length, so it cannot be made to fail
    // with a canned -1 like the others.
    if (std::string(k.failing) == "ssAI_GrpRouteSearch")
      route_length = -1.0f;
    else
      answer(k.failing, -1);
    run(k.entry, 0);
    EXPECT_EQ(result(), -1) << k.failing;
    EXPECT_EQ(names(), k.calls) << k.failing;
    // The mode is written before the first query and is not rolled back when the setter fails.
    EXPECT_EQ(u8(kMode), k.entry == ssAI_SetTraceMode ? kModeTrace : kModeApproach);
    EXPECT_EQ(s32(kTravelTime), 55);
    EXPECT_EQ(s32(kTraceTravelTime), 55);
    // A setter only returns -1; ending the brain is left to the brain that called it.
    EXPECT_EQ(count("ssAI_ForceBrainEnd"), 0u);
  }
}

// ---- Entering trace mode ----------------------------------------------------------------------

TEST_F(Chase, TraceTakesATargetOnlyWhenItsSceneLeadsBack) {
  // An old target with values unlike the player's, so a refused target shows as all of these left
  // alone.
  put32(kTargetRoomHash, 0x1111);
  put16(kTargetGroup, 1);
  put32(kStepTime, 42);
  test_ai::put_vec(kBrain + kTargetPos, {1.0f, 2.0f, 3.0f, 1.0f});
  answer("ssAI_GetScnLinkPoleID", 40);
  answer("ssAI_GetPoleGroupID", 2);
  answer("ssAI_IsNextScene", 0);
  run(ssAI_SetTraceMode, player);
  // The question is asked from the target's side: does bank 9 lead to the monster's room 0x1234?
  const auto next = only("ssAI_IsNextScene");
  EXPECT_EQ(next.a[0], 9u);
  EXPECT_EQ(next.a[1], 0x1234u);
  EXPECT_EQ(s32(kTargetRoomHash), 0x1111);
  EXPECT_EQ(s16(kTargetGroup), 1);
  EXPECT_EQ(s32(kStepTime), 42);
  EXPECT_EQ(only("ssAI_GetScnLinkPoleID").a[1], 0x1111u);  // the way to the old target

  doubles.clear_calls();
  answer("ssAI_IsNextScene", 1);
  run(ssAI_SetTraceMode, player);
  EXPECT_EQ(s32(kTargetRoomHash), 0x5678);
  EXPECT_EQ(s16(kTargetGroup), 6);
  EXPECT_EQ(u8(kTargetBank), 9);
  EXPECT_EQ(test_ai::get_vec(kBrain + kTargetPos), (V4{300.0f, 0.0f, 400.0f, 1.0f}));
  // The step time is stamped only when a target is accepted; the refused one above left it at 42.
  EXPECT_EQ(s32(kStepTime), 5000);
  EXPECT_EQ(only("ssAI_GetScnLinkPoleID").a[0], kBrain + kTargetPos);
}

// The stored word 0x80000000 widens to 0xFFFFFFFF80000000, so only that key matches. The other two
// keys have the same low 32 bits, and comparing only those would wrongly accept them.
TEST_F(Chase, TraceSameSceneIsTheWholeKeyAgainstTheStoredWordSignExtended) {
  struct Case {
    uint64_t key;
    bool same;
  } cases[] = {
      {0xFFFFFFFF80000000ull, true},
      {0x0000000180000000ull, false},
      {0x0000000080000000ull, false},
  };
  for (const Case& k : cases) {
    SetUp();
    put32(kTargetRoomHash, static_cast<int32_t>(0x80000000u));
    put16(kTargetGroup, 2);
    mem_write64(c + character::kRoomKey, k.key);
    answer("ssAI_GetScnLinkPoleID", 40);
    run(ssAI_SetTraceMode, 0);
    // Asking for a scene link is the visible sign that the setter took the scenes to be different.
    EXPECT_EQ(count("ssAI_GetScnLinkPoleID"), k.same ? 0u : 1u) << std::hex << k.key;
    EXPECT_EQ(s16(kScnlinkPole), k.same ? -1 : 40);
  }
}

TEST_F(Chase, TraceSameSceneWithoutAGroupGoesStraight) {
  put32(kTargetRoomHash, 0x1234);
  put16(kTargetGroup, 5);
  // 0xFFFF reads as -1, no group. The monster then goes straight for the target although the
  // target is in group 5.
  mem_write16(c + character::kGroupNo, 0xFFFF);
  put32(kTraceTravelTime, 9);
  run(ssAI_SetTraceMode, 0);
  EXPECT_EQ(result(), 0);
  EXPECT_EQ(names(), Names{"ssAI_GRS_InitParam"});
  EXPECT_EQ(u8(kSubState), 3);
  EXPECT_EQ(s32(kTraceTravelTime), 9);
}

// ---- The approach brain -----------------------------------------------------------------------

TEST_F(Chase, PlayRateFollowsTheDistanceBeforeTheDrawnTest) {
  // The two distances sit on either side of the limit: 799.9 still takes the near rate 3, while
  // exactly 800 already takes the far rate 4.
  for (const auto& [x, rate] : {std::pair{799.9f, 3u}, std::pair{800.0f, 4u}}) {
    doubles.clear_calls();
    drawn(7, false);
    put8(kShown, 0);
    // 1000 ticks starting from the current clock keep the unseen monster waiting, so the frame
    // does nothing further that could hide the order tested.
    put32(kTravelTime, 1000);
    put32(kTravelStart, 5000);
    test_ai::put_vec(player + character::kPos, {x, 0.0f, 0.0f, 1.0f});
    run(ssBrain_Approach1);
    // Stops the test here if nothing was called, since names()[0] on an empty list is undefined.
    ASSERT_FALSE(names().empty());
    EXPECT_EQ(names()[0], "asChangeCharacterMotionSettingPlayRate");
    const auto pr = only("asChangeCharacterMotionSettingPlayRate");
    EXPECT_EQ(pr.a[0], 3u);
    EXPECT_EQ(pr.a[1], static_cast<uint32_t>(mApproach));
    EXPECT_EQ(pr.a[2], rate) << x;
  }
}

TEST_F(Chase, UnseenApproachHidesPlansOnceAndArrivesWhenTheTimeIsUp) {
  drawn(7, false);
  put8(kPlayerBank, 9);
  put32(kPlayerRoomHash, 0x5678);
  putf(kTravelSpeed, 10.0f);
  // At speed 10 this makes 1000 / (10 / 5) = 500 ticks, the time checked below.
  route_length = 1000.0f;
  answer("ssAI_GetScnLinkPoleID", 40);
  answer("ssAI_GetPoleGroupID", 8);
  // An empty route is no failure here: the group link becomes -1 and the travel time is still set.
  answer("ssAI_GRS_PopFront", -1);
  run(ssBrain_Approach1);
  EXPECT_EQ(names(), (Names{"asChangeCharacterMotionSettingPlayRate", "ssAI_IsDoorOpenPlaying", "ssAI_IsWaitPlaying",
                            "asCharacterMortionChangeRequest", "ssAI_MonsterDraw", "ssAI_GetScnLinkPoleID",
                            "ssAI_GetPoleGroupID", "ssAI_GetPolePos", "ssAI_GrpRouteSearch", "ssAI_GRS_PopFront"}));
  EXPECT_EQ(only("ssAI_GetScnLinkPoleID").a[0], player + character::kPos);
  EXPECT_EQ(only("ssAI_GrpRouteSearch").a[2], 2u);
  EXPECT_EQ(s16(kGlinkPole), -1);
  EXPECT_EQ(s32(kTravelTime), 500);
  EXPECT_EQ(s32(kTravelStart), 5000);

  // The limit is inclusive: 499 ticks after the start the monster still waits, at 500 it is let
  // in. The order matters, because the checks after the loop read the calls of the last pass.
  for (int32_t elapsed : {499, 500}) {
    doubles.clear_calls();
    answer("ssAI_IsWaitPlaying", 1);
    answer("ssAI_IsGetShadowPol", 1);
    put8(kShadowPolId, 2);
    put32(kRunTicks, 5000 + elapsed);
    run(ssBrain_Approach1);
    // The way was planned on the first frame and must not be planned again while the time runs.
    EXPECT_EQ(count("ssAI_GetScnLinkPoleID"), 0u);
    EXPECT_EQ(count("ssAI_LetMonsterInFromShadow"), elapsed == 500 ? 1u : 0u) << elapsed;
  }
  const auto in = only("ssAI_LetMonsterInFromShadow");
  EXPECT_EQ(in.a[3], 2u);
  EXPECT_EQ(in.t[0], static_cast<uint32_t>(mApproach));
}

TEST_F(Chase, UnseenDoorClosedWithoutADoorMotionIsGivenUp) {
  drawn(7, false);
  put8(kShown, 0);
  put8(kSubState, 2);
  put8(kDoorNo, 5);
  // This would hold the monster back until tick 5800. Giving up the door clears it, so the next
  // frame lets the monster in with the clock still at 5000.
  put32(kTravelTime, 800);
  put32(kTravelStart, 5000);
  answer("ssAI_IsDoorClose", 1);
  run(ssBrain_Approach1);
  EXPECT_EQ(s8(kDoorNo), -1);
  EXPECT_EQ(s32(kTravelTime), 0);
  EXPECT_EQ(u8(kSubState), 0);
  // Giving up the door and coming in take two frames; the let-in belongs to the second.
  EXPECT_EQ(count("ssAI_LetMonsterInFromShadow"), 0u);
  doubles.clear_calls();
  answer("ssAI_IsGetShadowPol", 1);
  run(ssBrain_Approach1);
  EXPECT_EQ(count("ssAI_LetMonsterInFromShadow"), 1u);
}

TEST_F(Chase, UnseenDoorMotionTestsTheDoorAtItsFrame) {
  drawn(7, false, 2);  // the scene no longer a loaded bank's first row
  put8(kShown, 0);
  put8(kSubState, 2);
  put8(kDoorNo, 5);
  put32(kPullOpenFrame, 30);
  answer("ssAI_IsDoorPullOpenPlaying", 1);
  answer("ssAI_IsMortionFramePassed", 0);
  run(ssBrain_Approach1);
  // Until the door motion passes frame 30 the door is not even asked about.
  EXPECT_EQ(count("ssAI_IsDoorClose"), 0u);
  doubles.clear_calls();
  answer("ssAI_IsMortionFramePassed", 1);
  answer("ssAI_IsDoorClose", 1);
  run(ssBrain_Approach1);
  EXPECT_EQ(only("ssAI_IsMortionFramePassed").a[1], static_cast<uint32_t>(mPull));
  EXPECT_EQ(only("ssAI_IsMortionFramePassed").a[2], 30u);
  // Event flags are packed eight to a byte from the low bit up: flag 50 is bit 2 of byte 6.
  EXPECT_EQ((GlobalEventFlag.get(50 >> 3) >> (50 & 7)) & 1, 1);
  expect_brain_ended("unloaded after the door", mEnd);
}

TEST_F(Chase, ApproachGroupLinkCrossingTakesTheNextLink) {
  player_in_monster_room();
  put32(kPlayerRoomHash, 0x1234);
  put16(kPlayerGroup, 9);
  put8(kSubState, 1);
  put16(kPairGlinkPole, 14);
  answer("ssAI_GetPoleGroupID", 2);
  answer("ssAI_IsGetToGLinkPole", 1);
  answer("ssAI_GRS_PopFront", 3);
  answer("ssAI_GetGLinkPolID", 15);
  answer("ssAI_IsForwardPlaying", 1);
  // Keeps the vector that the fourth argument points at when the call is made, so that vec_of can
  // read it after the brain has returned.
  answer_keeping_vec("ssAI_SetNextGLinkPolePoint", kA3, 0);
  run(ssBrain_Approach1);
  // The link is looked up from the pole's group 2 to the next group 3 popped from the route.
  const auto link = only("ssAI_GetGLinkPolID");
  EXPECT_EQ(link.a[0], 2u);
  EXPECT_EQ(link.a[1], 3u);
  EXPECT_EQ(vec_of(only("ssAI_SetNextGLinkPolePoint")), (V4{300.0f, 0.0f, 400.0f, 1.0f}));
  EXPECT_EQ(s16(kGlinkPole), 15);
  EXPECT_EQ(u8(kSubState), 0);
  // The whole turn step is used, where the attack brain turns by a quarter of it.
  EXPECT_EQ(only("ssAI_CompCharaDir").a[2], 700u);
  // Walking forward already settles whether the monster turns, so the rotation test is skipped.
  EXPECT_EQ(count("ssAI_IsRotationPlaying"), 0u);
  EXPECT_EQ(count("ssAI_IsDoorOpenPlaying"), 0u);  // a door motion does not turn the monster

  // Reached inside the target group: straight on.
  doubles.clear_calls();
  put8(kSubState, 1);
  put16(kPlayerGroup, 2);
  run(ssBrain_Approach1);
  EXPECT_EQ(u8(kSubState), 3);
  EXPECT_EQ(s16(kGlinkPole), -1);
  EXPECT_EQ(count("ssAI_GRS_InitParam"), 1u);
}

TEST_F(Chase, ApproachTakesTheSceneLinkAtItsPole) {
  put32(kPlayerRoomHash, 0x5678);
  put8(kSubState, 3);
  put16(kScnlinkPole, 40);
  put16(kGlinkPole, -1);
  answer("ssAI_GetPoleGroupID", 2);
  answer("ssAI_IsGetToScnEndPole", 1);
  answer("ssAI_GetPoleDoorNo", 6);
  answer("ssAI_GetPairScnLinkPoleID", 41);
  answer("ssAI_GetPoleScnBnkID", 9);
  answer("ssAI_GetPoleScnName", 0x5678);
  run(ssBrain_Approach1);
  EXPECT_EQ(s8(kDoorNo), 6);
  EXPECT_EQ(s16(kGlinkPole), 41);
  // The exit point is the position of pole 41, the far side of the link, not of pole 40 where the
  // monster stands.
  EXPECT_EQ(test_ai::get_vec(kBrain + kLinkExitPoint), (V4{41.0f, 0.0f, 82.0f, 1.0f}));
  EXPECT_EQ(u8(kNextSceneBank), 9);
  EXPECT_EQ(s32(kNextRoomHash), 0x5678);
  // Sub-state 2 is the passage through the link; the door, exit point, bank and room stored above
  // are what it works from.
  EXPECT_EQ(u8(kSubState), 2);
  EXPECT_EQ(count("ssAI_GRS_InitParam"), 0u);
}

TEST_F(Chase, ApproachFailuresEndTheBrainAndLeaveTheRecordAlone) {
  // Each row changes the default record just enough to reach one failure, and each must end the
  // brain with the end motion.
  expect_each_ends_the_brain<Chase>(ssBrain_Approach1, mEnd, {
      {"sub-state 3 outside the target group",
       [](Chase& t) {
         t.player_in_monster_room();
         // The recorded player room is the monster's own but the groups differ (4 against 2),
         // which contradicts sub-state 3.
         t.put32(kPlayerRoomHash, 0x1234);
         t.put16(kPlayerGroup, 4);
         t.put8(kSubState, 3);
       }},
      {"sub-state 0 inside the target group",
       [](Chase& t) {
         // The reverse contradiction: sub-state 0 heads for a group link although both are already
         // in group 2.
         t.put32(kPlayerRoomHash, 0x1234);
         t.put16(kPlayerGroup, 2);
         t.put8(kSubState, 0);
       }},
      {"no scene-link pole while passing",
       [](Chase& t) {
         t.put32(kPlayerRoomHash, 0x5678);
         t.put16(kScnlinkPole, -1);
         t.put8(kSubState, 2);
       }},
      {"re-plan refused",
       [](Chase& t) {
         t.put32(kPlayerRoomHash, 0x5678);
         t.put16(kScnlinkPole, -1);
         t.put8(kSubState, 0);
         t.answer("ssAI_SetApproachMode", -1);
       }},
      {"door open test of a bad door",
       [](Chase& t) {
         t.put32(kPlayerRoomHash, 0x1234);
         t.put8(kSubState, 2);
         t.answer("ssAI_IsDoorOpenPlaying", 1);
         t.answer("ssAI_IsDoorOpenFull", -1);
       }},
      {"unseen without a way",
       [](Chase& t) {
         t.drawn(7, false);
         t.answer("ssAI_GetScnLinkPoleID", -1);
       }},
      {"unseen route search fails",
       [](Chase& t) {
         t.drawn(7, false);
         // A negative length makes the search fail while the scene link is still found, unlike the
         // row before.
         t.route_length = -1.0f;
       }},
      {"unseen let-in refused",
       [](Chase& t) {
         t.drawn(7, false);
         t.put8(kShown, 0);
         t.answer("ssAI_IsGetShadowPol", 1);
         t.answer("ssAI_LetMonsterInFromShadow", -1);
       }},
  });
}

// ---- The trace brain --------------------------------------------------------------------------

TEST_F(Chase, TraceTakesTheSceneLinkWithoutAFacingStep) {
  put32(kTargetRoomHash, 0x5678);
  put8(kSubState, 3);
  put16(kScnlinkPole, 40);
  answer("ssAI_IsGetToScnEndPole", 1);
  // The monster counts as walking, so a facing step would show up as a turn; its absence at the
  // pole is what is tested.
  answer("ssAI_IsForwardPlaying", 1);
  answer("ssAI_GetPairScnLinkPoleID", 41);
  answer("ssAI_GetPoleScnBnkID", 9);
  answer("ssAI_GetPoleScnName", 0x5678);
  run(ssBrain_Trace1);
  EXPECT_EQ(u8(kSubState), 2);
  EXPECT_EQ(s32(kStepTime), 5000);
  EXPECT_EQ(count("ssAI_CompCharaDir"), 0u);

  // Still short of the pole: towards it, turning while walking.
  doubles.clear_calls();
  put8(kSubState, 3);
  answer("ssAI_IsGetToScnEndPole", 0);
  answer("ssAI_GetPoleGroupID", 2);
  run(ssBrain_Trace1);
  EXPECT_EQ(count("ssAI_SetTraceMode"), 0u);
  EXPECT_EQ(only("ssAI_CompCharaDir").a[0], c);
}

TEST_F(Chase, TraceReentryAtTheDoorWithADoorMotionStillPlayingEndsTheBrain) {
  put8(kSubState, 2);
  put8(kDoorNo, 5);
  put32(kNextRoomHash, 0x1234);
  put32(kTargetRoomHash, 0x1234);
  answer("ssAI_IsGetToScnNextPoint", 1);
  answer("ssAI_SetTraceMode", 0);
  answer("ssAI_IsDoorOpenPlaying", 1);
  // Fails only for door -1. The brain ends only if the re-entry has already cleared door 5 by the
  // time the door motion is tested.
  answer("ssAI_IsDoorOpenFull",
         [](const test::RecordedCall& r) { return static_cast<int32_t>(r.a[0]) == -1 ? -1 : 0; });
  run(ssBrain_Trace1);
  EXPECT_EQ(only("ssAI_SetTraceMode").a[1], 0u);
  EXPECT_EQ(only("ssAI_IsDoorOpenFull").a[0], 0xFFFFFFFFu);
  expect_brain_ended("door motion after the re-entry", mEnd);
}

TEST_F(Chase, TraceUnseenPlansOnlyForTheRecordedPlayerScene) {
  drawn(7, false);
  // The target's room differs from the recorded player room, so the monster is only hidden:
  // nothing is planned and it is not let in.
  put32(kTargetRoomHash, 0x4444);
  put32(kPlayerRoomHash, 0x5678);
  run(ssBrain_Trace1);
  EXPECT_EQ(count("ssAI_MonsterDraw"), 1u);
  EXPECT_EQ(count("ssAI_GetScnLinkPoleID"), 0u);
  EXPECT_EQ(count("ssAI_LetMonsterInFromShadow"), 0u);

  // The target in the player's recorded scene: the way is planned and the travel budget set.
  SetUp();
  drawn(7, false);
  put32(kTargetRoomHash, 0x5678);
  put32(kPlayerRoomHash, 0x5678);
  // 300 / (50 / 5) = 30 ticks, so the time is up at tick 5030, the clock set for the second frame.
  putf(kTraceSpeed, 50.0f);
  route_length = 300.0f;
  answer("ssAI_GetScnLinkPoleID", 40);
  answer("ssAI_GRS_PopFront", 4);
  answer("ssAI_GetGLinkPolID", 13);
  run(ssBrain_Trace1);
  EXPECT_EQ(s32(kTraceTravelTime), 30);
  EXPECT_EQ(s16(kGlinkPole), 13);
  EXPECT_EQ(u8(kSubState), 0);
  EXPECT_EQ(s32(kStepTime), 5000);
  EXPECT_EQ(count("ssAI_LetMonsterInFromShadow"), 0u);  // the budget is not used up yet

  doubles.clear_calls();
  put32(kRunTicks, 5030);
  // With no shadow pole found, the door comes from the scene link into the monster's room 0x1234:
  // pole 50, door 7.
  answer("ssAI_IsGetShadowPol", 0);
  answer("ssAI_GetScnLinkPoleID", 50);
  answer("ssAI_GetPoleDoorNo", 7);
  put8(kPlayerBank, 9);
  run(ssBrain_Trace1);
  EXPECT_EQ(only("ssAI_GetScnLinkPoleID").a[1], 0x1234u);
  const auto in = only("ssAI_LetMonsterInFromShadow");
  EXPECT_EQ(in.a[3], 7u);
  EXPECT_EQ(in.t[0], static_cast<uint32_t>(mTrace));
  EXPECT_EQ(only("asChangeCharacterMotionSettingPlayRate").a[2], 5u);
}

TEST_F(Chase, TraceUnseenAtADoorIntoAnUndrawnSceneReenters) {
  drawn(7, false);
  put8(kShown, 0);
  put8(kSubState, 2);
  put8(kNextSceneBank, 254);  // the shadow: no row read
  answer("ssAI_SetTraceMode", 0);
  run(ssBrain_Trace1);
  // The re-entry passes 0 and so keeps the stored target.
  EXPECT_EQ(only("ssAI_SetTraceMode").a[1], 0u);
  EXPECT_EQ(count("ssAI_IsDoorClose"), 0u);
}

TEST_F(Chase, TraceFailuresEndTheBrainAndLeaveTheRecordAlone) {
  expect_each_ends_the_brain<Chase>(ssBrain_Trace1, mEnd, {
      {"goal in another scene without a link", [](Chase& t) { t.put16(kScnlinkPole, -1); }},
      {"unplaced without a pole",
       [](Chase& t) {
         t.put32(kTargetRoomHash, 0x1234);
         t.put8(kShown, 0);
         // Not shown and in no group, the monster has to be given a place first. This row fails at
         // picking a pole, the next one at putting the monster on it.
         t.put16(kPoleGroup, -1);
         t.answer("ssAI_GetNextTargPoleRandom", -1);
       }},
      {"placement refused",
       [](Chase& t) {
         t.put32(kTargetRoomHash, 0x1234);
         t.put8(kShown, 0);
         t.put16(kPoleGroup, -1);
         t.answer("ssAI_SetMonsterPos", -1);
       }},
      {"route used up outside the goal group",
       [](Chase& t) {
         t.put32(kTargetRoomHash, 0x1234);
         // The link is reached in group 2 with no group left on the route, yet the goal is in
         // group 8.
         t.put16(kTargetGroup, 8);
         t.put8(kSubState, 1);
         t.answer("ssAI_GetPoleGroupID", 2);
         t.answer("ssAI_IsGetToGLinkPole", 1);
         t.answer("ssAI_GRS_PopFront", -1);
       }},
      {"re-entry refused",
       [](Chase& t) {
         t.put32(kTargetRoomHash, 0x1234);
         t.put16(kTargetGroup, 8);
         // In the wrong group the trace brain first tries to enter its mode again and ends only
         // when that is refused. The approach brain's matching row needs no refusal.
         t.put8(kSubState, 3);
         t.answer("ssAI_SetTraceMode", -1);
       }},
      {"unseen door test of a bad door",
       [](Chase& t) {
         t.drawn(7, false);
         // The next scene must be drawn for the door to be tested at all; with an undrawn one the
         // brain re-enters at once, as in the test above.
         t.drawn(12, true);
         t.put8(kShown, 0);
         t.put8(kSubState, 2);
         t.put8(kNextSceneBank, 12);
         t.answer("ssAI_IsDoorClose", -1);
       }},
  });
}

// The other tests run the functions directly, so a wrong or absent entry in the dispatcher's table
// would go unnoticed by them.
TEST_F(Chase, ReachedThroughTheDispatcher) {
  expect_guest_rows({{0x01881B10u, ssAI_SetApproachMode},
                     {0x0187F000u, ssBrain_Approach1},
                     {0x018817B0u, ssAI_SetTraceMode},
                     {0x0187E3D0u, ssBrain_Trace1}});
}

}  // namespace
}  // namespace gm3::game
