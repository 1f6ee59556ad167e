/*
 * Runs the search mode entry, the search brain and the return brain one call at a time and
 * compares the calls they make and the record they leave. A test puts fields into the brain record
 * and the character, scripts query results with answer(), calls run(), then reads back names(),
 * only() and the fields. SearchMode sets the common start state and is used where
 * ssAI_SetSearchMode runs for real. SearchArrival builds on it, with the monster already at its
 * pole and ssAI_SetSearchMode answered by a double. Several tests call run() repeatedly, and a
 * later step then starts from the record the earlier one left.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/monster_brains/brain1_fixture.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/dispatcher.h"

namespace gm3::game {
namespace {

using namespace brain;
using namespace test_brain1;
using Names = std::vector<std::string>;

// The numbers all differ, so a recorded motion request shows which field of the brain record it
// was read from.
constexpr int32_t mSearch = 11, mEnd = 12, mReturn = 13, mArrive = 14, mArriveAlt = 15, mPull = 16, mPush = 17,
                  mDoorPass = 18;

// Start state shared by the tests: the monster stands in drawn bank 7, room 0x1234, group 2, while
// the player is in scene 9, room 0x5678. The two sets of values differ, so an argument taken from
// the wrong character fails a comparison.
class SearchMode : public Brain1Test {
 public:
  void SetUp() override {
    Brain1Test::SetUp();
    put16(kSearchMotion, mSearch);
    put16(kEndArg, mEnd);
    put16(kReturnMotion, mReturn);
    put16(kArriveMotion, mArrive);
    put16(kArriveMotionAlt, mArriveAlt);
    put16(kPullOpenMotion, mPull);
    put16(kPushOpenMotion, mPush);
    put16(kDoorPassMotion, mDoorPass);
    // Far enough from the end of the countdown that it doesn't interfere; with 1 left, the brain
    // changes to return mode before any other step.
    put32(kSearchFrames, 1000);
    put32(kRoomHash, 0x1234);
    put8(kSceneBank, 7);
    drawn(7, true);
    mem_write16(c + character::kSceneNo, 7);
    mem_write64(c + character::kRoomKey, 0x1234);
    mem_write16(c + character::kGroupNo, 2);
    mem_write16(player + character::kSceneNo, 9);
    mem_write64(player + character::kRoomKey, 0x5678);
    // Scene and hidden time get different bases, so a mix-up of the two shows even at factor 1.0.
    put32(kSceneTimeBase, 1000);
    put32(kHiddenTimeBase, 400);
    put32(kRunTicks, 5000);
    set_cells(7, 300.0f, 300.0f);  // factor 1.0
  }
};

// ---- Entering the mode ------------------------------------------------------------------------

TEST_F(SearchMode, EntrySameGroupWalksStraightAndStartsAStay) {
  // Pole 21 reports group 2, the monster's own kGroupNo. No route is needed then: the two queries
  // suffice, the pole itself becomes the walking goal in kGlinkPole, and the sub-state goes
  // directly to 3.
  answer("ssAI_GetNextTargPoleRandom", 21);
  answer("ssAI_GetPoleGroupID", 2);
  run(ssAI_SetSearchMode, 0);
  EXPECT_EQ(result(), 0);
  EXPECT_EQ(names(), (Names{"ssAI_GetNextTargPoleRandom", "ssAI_GetPoleGroupID"}));
  const auto pick = only("ssAI_GetNextTargPoleRandom");
  EXPECT_EQ(pick.a[0], 7u);
  // Entry passes -1 here, whereas a pick made on arrival passes the current pole 40.
  EXPECT_EQ(pick.a[1], 0xFFFFFFFFu);
  EXPECT_EQ(pick.a[2], 0x40u);
  EXPECT_EQ(u8(kMode), kModeSearch);
  EXPECT_EQ(s16(kTargetPole), 21);
  EXPECT_EQ(s16(kGlinkPole), 21);
  EXPECT_EQ(u8(kSubState), 3);
  EXPECT_EQ(u8(kTargetPoleBank), 7);
  EXPECT_EQ(s32(kSearchRoomHash), 0x1234);
  EXPECT_EQ(u8(kPlayerBank), 9);
  EXPECT_EQ(s32(kPlayerRoomHash), 0x5678);
  // At factor 1.0 the bases 1000 and 400 come through unchanged. kTimeMark takes the current run
  // ticks, and elapsed time is later measured as kRunTicks minus this mark.
  EXPECT_EQ(s32(kSceneTime), 1000);
  EXPECT_EQ(s32(kHiddenTime), 400);
  EXPECT_EQ(s32(kTimeMark), 5000);
}

TEST_F(SearchMode, EntryPlansARouteInTheGivenOrder) {
  // Pole 21 is in group 5 and the monster in group 2, so a route is searched. Its first popped
  // entry is group 4, and link pole 33 from group 2 to 4 becomes the first goal. Sub-state 0 means
  // walking to such a link.
  answer("ssAI_GetNextTargPoleRandom", 21);
  answer("ssAI_GetPoleGroupID", 5);
  answer("ssAI_GRS_PopFront", 4);
  answer("ssAI_GetGLinkPolID", 33);
  run(ssAI_SetSearchMode, 0);
  EXPECT_EQ(result(), 0);
  EXPECT_EQ(names(),
            (Names{"ssAI_GetNextTargPoleRandom", "ssAI_GetPoleGroupID", "ssAI_GetPolePos", "ssAI_GrpRouteSearch",
                   "ssAI_GRS_PopFront", "ssAI_GetGLinkPolID", "ssAI_SetNextGLinkPolePoint"}));
  const auto route = only("ssAI_GrpRouteSearch");
  EXPECT_EQ(route.a[0], c + character::kPos);
  // One buffer serves three calls: ssAI_GetPolePos fills it with the target's position, then the
  // route search and ssAI_SetNextGLinkPolePoint read it. The position query therefore has to come
  // first.
  EXPECT_EQ(route.a[1], only("ssAI_GetPolePos").a[0]);
  EXPECT_EQ(route.a[2], 2u);
  EXPECT_EQ(route.a[3], 5u);
  // Arguments after the fourth are recorded in t, so t[0] is the fifth one, here the monster's
  // bank.
  EXPECT_EQ(route.t[0], 7u);
  const auto link = only("ssAI_GetGLinkPolID");
  EXPECT_EQ(link.a[0], 2u);
  EXPECT_EQ(link.a[1], 4u);
  const auto next = only("ssAI_SetNextGLinkPolePoint");
  EXPECT_EQ(next.a[0], 33u);
  EXPECT_EQ(next.a[1], 7u);
  EXPECT_EQ(next.a[2], c);
  EXPECT_EQ(next.a[3], route.a[1]);
  EXPECT_EQ(s16(kGlinkPole), 33);
  EXPECT_EQ(u8(kSubState), 0);
}

// Each row names a query that fails and the calls expected up to and including it; one call more
// would fail the row. The value 77 in kSceneTime must survive, which shows that the stay is
// written after the last query has succeeded.
TEST_F(SearchMode, EntryStopsAtTheFirstFailingQuery) {
  struct Case {
    const char* failing;
    Names calls;
  } cases[] = {
      {"ssAI_GetNextTargPoleRandom", {"ssAI_GetNextTargPoleRandom"}},
      {"ssAI_GrpRouteSearch",
       {"ssAI_GetNextTargPoleRandom", "ssAI_GetPoleGroupID", "ssAI_GetPolePos", "ssAI_GrpRouteSearch"}},
      {"ssAI_GetGLinkPolID",
       {"ssAI_GetNextTargPoleRandom", "ssAI_GetPoleGroupID", "ssAI_GetPolePos", "ssAI_GrpRouteSearch",
        "ssAI_GRS_PopFront", "ssAI_GetGLinkPolID"}},
      {"ssAI_SetNextGLinkPolePoint",
       {"ssAI_GetNextTargPoleRandom", "ssAI_GetPoleGroupID", "ssAI_GetPolePos", "ssAI_GrpRouteSearch",
        "ssAI_GRS_PopFront", "ssAI_GetGLinkPolID", "ssAI_SetNextGLinkPolePoint"}},
  };
  for (const Case& k : cases) {
    // Clearing drops the recorded calls but keeps the scripted answers. The good answers are
    // therefore set again on each pass, or the -1 of the previous row would still apply.
    doubles.clear_calls();
    put32(kSceneTime, 77);
    answer("ssAI_GetNextTargPoleRandom", 21);
    answer("ssAI_GetPoleGroupID", 5);
    answer("ssAI_GetGLinkPolID", 33);
    answer("ssAI_SetNextGLinkPolePoint", 0);
    route_length = 10.0f;
    // The route search reports failure as a negative length and not as an integer result, so this
    // row is steered through route_length.
    if (std::string(k.failing) == "ssAI_GrpRouteSearch")
      route_length = -1.0f;
    else
      answer(k.failing, -1);
    run(ssAI_SetSearchMode, 0);
    EXPECT_EQ(result(), -1) << k.failing;
    EXPECT_EQ(names(), k.calls) << k.failing;
    EXPECT_EQ(s32(kSceneTime), 77) << k.failing;  // no new stay
  }
}

TEST_F(SearchMode, EntryWithoutARoomOnlyLetsTheMonsterInFromTheShadow) {
  // A room hash of 0 takes a separate path: no pole is picked, and the result of the let-in, 0 or
  // -1, is handed back as the result of the entry.
  put32(kRoomHash, 0);
  put8(kDoorNo, 0xFA);  // -6
  put32(kSceneTime, 99);
  for (int32_t let_in : {0, -1}) {
    doubles.clear_calls();
    answer("ssAI_LetMonsterInFromShadow", let_in);
    run(ssAI_SetSearchMode, 0);
    EXPECT_EQ(result(), let_in);
    EXPECT_EQ(names(), Names{"ssAI_LetMonsterInFromShadow"});
    const auto in = only("ssAI_LetMonsterInFromShadow");
    EXPECT_EQ(in.a[0], c);
    EXPECT_EQ(in.a[1], 7u);
    EXPECT_EQ(in.a[2], 9u);
    // The door number is a signed byte: 0xFA is -6 and arrives widened as 0xFFFFFFFA. Read as
    // unsigned it would arrive as 0xFA.
    EXPECT_EQ(in.a[3], 0xFFFFFFFAu);
    EXPECT_EQ(in.t[0], static_cast<uint32_t>(mSearch));
    // Scene time is expected to be 0 and the mark to be the current ticks after either result,
    // unlike the failing pole queries, which leave the stay untouched.
    EXPECT_EQ(s32(kSceneTime), 0);
    EXPECT_EQ(s32(kTimeMark), 5000);
    EXPECT_EQ(s32(kPlayerRoomHash), 0x5678);
  }
}

// Scene factor k = (x + z - 600) / 800 + 1 of the target pole's bank; times trunc(base x k).
TEST_F(SearchMode, StayTimesScaleByTheSceneFactor) {
  // Worked cases: 400 and 600 give 400 / 800 + 1 = 1.5, so 1000 becomes 1500. 0 and 0 give 0.25,
  // so 250. 200 and 200 give 0.75, and 3 x 0.75 = 2.25 is cut to 2. 0 and -1000 give -1, so a stay
  // can be negative. The last product exceeds the int32 range and is held at 0x7FFFFFFF instead of
  // wrapping.
  struct Case {
    float x, z;
    int32_t base, expected;
  } cases[] = {
      {400.0f, 600.0f, 1000, 1500},
      {0.0f, 0.0f, 1000, 250},
      {200.0f, 200.0f, 3, 2},
      {0.0f, -1000.0f, 100, -100},
      {400.0f, 600.0f, 0x7FFFFFFF, 0x7FFFFFFF},
  };
  // The pole's group equals the monster's, which keeps route planning out of these cases.
  answer("ssAI_GetPoleGroupID", 2);
  for (const Case& k : cases) {
    set_cells(7, k.x, k.z);
    put32(kSceneTimeBase, k.base);
    put32(kHiddenTimeBase, k.base);
    run(ssAI_SetSearchMode, 0);
    EXPECT_EQ(s32(kSceneTime), k.expected) << k.x << " " << k.z << " " << k.base;
    EXPECT_EQ(s32(kHiddenTime), k.expected);
  }
}

// With argument 1 the target is read from kTargetPole, not picked, so the caller must have stored
// it beforehand. The times 3, 4 and 5 stay as they are: walking from pole to pole within a stay
// doesn't restart its clock.
TEST_F(SearchMode, KeepingTheTargetKeepsTheStay) {
  put16(kTargetPole, 40);
  put32(kSceneTime, 3);
  put32(kHiddenTime, 4);
  put32(kTimeMark, 5);
  answer("ssAI_GetPoleGroupID", 2);
  run(ssAI_SetSearchMode, 1);
  EXPECT_EQ(result(), 0);
  EXPECT_EQ(names(), Names{"ssAI_GetPoleGroupID"});
  EXPECT_EQ(only("ssAI_GetPoleGroupID").a[0], 40u);
  EXPECT_EQ(s32(kSceneTime), 3);
  EXPECT_EQ(s32(kHiddenTime), 4);
  EXPECT_EQ(s32(kTimeMark), 5);
}

// Each row pairs a guest address with the function expected for it.
TEST_F(SearchMode, ReachedThroughTheDispatcher) {
  expect_guest_rows({{0x01881F90u, ssAI_SetSearchMode},
                     {0x0187FBE0u, ssBrain_Search1},
                     {0x01882690u, ssAI_SearchToReturnMode},
                     {0x0187D6E0u, ssBrain_Return1}});
}

// ---- The search brain -------------------------------------------------------------------------

TEST_F(SearchMode, LastSearchFrameReturnsBeforeAnythingElse) {
  // The count drops from 1 to 0 and the mode changes within the same call. The single recorded
  // request shows that neither arrival nor steering was examined.
  put32(kSearchFrames, 1);
  run(ssBrain_Search1);
  EXPECT_EQ(u8(kMode), kModeReturn);
  EXPECT_EQ(s32(kSearchFrames), 0);
  EXPECT_EQ(names(), Names{"asCharacterMortionChangeRequest"});
  const auto req = only("asCharacterMortionChangeRequest");
  EXPECT_EQ(req.a[0], 3u);
  EXPECT_EQ(req.a[1], 0u);
  EXPECT_EQ(req.a[2], static_cast<uint32_t>(mReturn));
}

// Start state for the brain itself: shown, in sub-state 3 and at pole 40. The sub-states seen in
// these tests are 0 for walking to a group link, 1 for crossing to its pair, 2 for passing a scene
// link or door, and 3 for walking straight to the target pole. As ssAI_SetSearchMode is a double
// here, its argument is checked and not its effect on the record.
class SearchArrival : public SearchMode {
 public:
  void SetUp() override {
    SearchMode::SetUp();
    put8(kShown, 1);
    put8(kSubState, 3);
    put16(kTargetPole, 40);
    put16(kGlinkPole, 40);
    put8(kTargetPoleBank, 7);
    put32(kSceneTime, 300);
    put32(kTimeMark, 4700);  // elapsed 300
    answer("ssAI_IsGetToPole", 1);
    answer("ssAI_SetSearchMode", 0);
  }
};

TEST_F(SearchArrival, OrdinaryPoleStaysWhileTheElapsedTimeIsNotGreater) {
  // Elapsed time is 5000 - 4700 = 300, equal to kSceneTime, and only a greater value ends the
  // stay. The random check answering 1 selects kArriveMotion.
  answer("ssTrigCheckRandom", 1);
  answer("ssAI_GetNextTargPoleRandom", 41);
  run(ssBrain_Search1);
  EXPECT_EQ(names(), (Names{"ssAI_IsWaitPlaying", "ssAI_IsGetToPole", "ssAI_CheckPoleFlg", "ssTrigCheckRandom",
                            "asCharacterMortionChangeRequest", "asChangeMortionInfo_NextMortion",
                            "ssAI_GetNextTargPoleRandom", "ssAI_SetSearchMode"}));
  EXPECT_EQ(only("ssTrigCheckRandom").a[0], 50u);
  EXPECT_EQ(only("asCharacterMortionChangeRequest").a[2], static_cast<uint32_t>(mArrive));
  // Arguments 1 and 2 are the motion that ends and the one that follows it: the arrival motion
  // leads back into the search motion without a further request.
  const auto next = only("asChangeMortionInfo_NextMortion");
  EXPECT_EQ(next.a[1], static_cast<uint32_t>(mArrive));
  EXPECT_EQ(next.a[2], static_cast<uint32_t>(mSearch));
  EXPECT_EQ(next.a[3], 0xFFFFFFFFu);
  const auto pick = only("ssAI_GetNextTargPoleRandom");
  EXPECT_EQ(pick.a[1], 40u);
  EXPECT_EQ(pick.a[2], 0x40u);
  // Argument 1 keeps the running stay. The new pole 41 has to be in kTargetPole before this call,
  // because with that argument the function takes its target from there.
  EXPECT_EQ(only("ssAI_SetSearchMode").a[1], 1u);
  EXPECT_EQ(s16(kTargetPole), 41);
}

TEST_F(SearchArrival, OrdinaryPoleLeavesOnceTheElapsedTimeIsGreater) {
  put32(kTimeMark, 4699);  // elapsed 301
  // The player is now in the monster's own room, so a random pole of kind 0x10 is picked. The
  // target becomes its pair 51, not the picked pole 50.
  put32(kPlayerRoomHash, 0x1234);
  answer("ssAI_GetNextTargPoleRandom2", 50);
  answer("ssAI_GetPairScnLinkPoleID", 51);
  run(ssBrain_Search1);
  EXPECT_EQ(only("asCharacterMortionChangeRequest").a[2], static_cast<uint32_t>(mArriveAlt));
  EXPECT_EQ(count("ssAI_GetNextTargPoleRandom"), 0u);
  EXPECT_EQ(only("ssAI_GetNextTargPoleRandom2").a[2], 0x10u);
  EXPECT_EQ(only("ssAI_GetPairScnLinkPoleID").a[0], 50u);
  EXPECT_EQ(s16(kTargetPole), 51);
  EXPECT_EQ(only("ssAI_SetSearchMode").a[1], 1u);

  // No scene-link pole: scene_time -1 and another search pole of any kind.
  doubles.clear_calls();
  // The run above overwrote the target with 51, so the arrival at pole 40 is set up again.
  put16(kTargetPole, 40);
  put32(kTimeMark, 4699);
  answer("ssAI_GetNextTargPoleRandom2", -1);
  answer("ssAI_GetNextTargPoleRandom", 44);
  run(ssBrain_Search1);
  // An elapsed time of 0 or more is greater than -1, so the next arrival tries to leave again
  // instead of starting another full stay.
  EXPECT_EQ(s32(kSceneTime), -1);
  EXPECT_EQ(only("ssAI_GetNextTargPoleRandom").a[1], 0xFFFFFFFFu);
  EXPECT_EQ(s16(kTargetPole), 44);

  // The player elsewhere: the scene-link pole towards the player's room.
  doubles.clear_calls();
  // Undoes the -1 left by the step above; the mark 4699 still gives 301 elapsed against 300.
  put32(kSceneTime, 300);
  put32(kPlayerRoomHash, 0x5678);
  answer("ssAI_GetScnLinkPoleID", 60);
  run(ssBrain_Search1);
  const auto towards = only("ssAI_GetScnLinkPoleID");
  EXPECT_EQ(towards.a[0], c + character::kPos);
  EXPECT_EQ(towards.a[1], 0x5678u);
  EXPECT_EQ(towards.a[2], 7u);
  EXPECT_EQ(s16(kTargetPole), 60);
}

TEST_F(SearchArrival, PassagePoleOpensTheDoorAndTakesTheLink) {
  // Pole 40: passage, door to open, opened by pulling; its far side 70 leads to bank 12.
  answer("ssAI_CheckPoleFlg", [](const test::RecordedCall& r) {
    // Pole 70 carries no flags, so the 0x04 test on the far side fails and its bank and room name
    // are queried.
    const uint32_t flags = r.a[0] == 40 ? 0x20 | 0x08 | 0x80 : 0;
    return (flags & r.a[2]) != 0 ? 1 : 0;
  });
  answer("ssAI_GetPoleDoorNo", 6);
  answer("ssAI_IsDoorClose", 1);
  answer("ssAI_GetPairScnLinkPoleID", 70);
  answer("ssAI_GetPoleScnBnkID", 12);
  answer("ssAI_GetPoleScnName", 0x9999);
  run(ssBrain_Search1);
  EXPECT_EQ(names(),
            (Names{"ssAI_IsWaitPlaying", "ssAI_IsGetToPole", "ssAI_CheckPoleFlg", "ssAI_GetPoleDoorNo",
                   "ssAI_CheckPoleFlg", "ssAI_IsDoorClose", "ssAI_CheckPoleFlg", "asCharacterMortionChangeRequest",
                   "asChangeMortionInfo_NextMortion", "asChangeMortionInfo_NextMortion", "ssAI_GetPairScnLinkPoleID",
                   "ssAI_GetPolePos", "ssAI_CheckPoleFlg", "ssAI_GetPoleScnBnkID", "ssAI_GetPoleScnName"}));
  EXPECT_EQ(only("asCharacterMortionChangeRequest").a[2], static_cast<uint32_t>(mPull));
  // Both links are set up with the request: pull 16 leads to door pass 18, which leads to search
  // 11. The monster can go through the door without a new request between the motions.
  const auto chains = doubles.calls_of("asChangeMortionInfo_NextMortion");
  EXPECT_EQ(chains[0].a[1], static_cast<uint32_t>(mPull));
  EXPECT_EQ(chains[0].a[2], static_cast<uint32_t>(mDoorPass));
  EXPECT_EQ(chains[1].a[1], static_cast<uint32_t>(mDoorPass));
  EXPECT_EQ(chains[1].a[2], static_cast<uint32_t>(mSearch));
  // The far pole's position is written directly into the record. The double places pole n at (n,
  // 0, 2n), hence (70, 0, 140) for the exit point below.
  EXPECT_EQ(only("ssAI_GetPolePos").a[0], kBrain + kNextPoint);
  EXPECT_EQ(s8(kDoorNo), 6);
  EXPECT_EQ(s16(kGlinkPole), 70);
  EXPECT_EQ(s16(kTargetPole), 70);
  EXPECT_EQ(test_ai::get_vec(kBrain + kLinkExitPoint), (V4{70.0f, 0.0f, 140.0f, 1.0f}));
  EXPECT_EQ(u8(kNextSceneBank), 12);
  EXPECT_EQ(s32(kNextRoomHash), 0x9999);
  EXPECT_EQ(u8(kSubState), 2);
}

TEST_F(SearchArrival, PassageIntoTheShadow) {
  // Pole 40 is a passage without a door, so no door is tested and no motion requested. Flag 0x04
  // on far pole 70 marks the shadow: bank 254 and the fixed room hash are stored without asking
  // for the pole's own.
  answer("ssAI_CheckPoleFlg", [](const test::RecordedCall& r) {
    const uint32_t flags = r.a[0] == 40 ? 0x20 : r.a[0] == 70 ? 0x04 : 0;
    return (flags & r.a[2]) != 0 ? 1 : 0;
  });
  answer("ssAI_GetPairScnLinkPoleID", 70);
  run(ssBrain_Search1);
  EXPECT_EQ(count("ssAI_IsDoorClose"), 0u);
  EXPECT_EQ(count("asCharacterMortionChangeRequest"), 0u);
  EXPECT_EQ(count("ssAI_GetPoleScnBnkID"), 0u);
  EXPECT_EQ(u8(kNextSceneBank), 254);
  EXPECT_EQ(static_cast<uint32_t>(s32(kNextRoomHash)), kShadowRoomHash);
}

TEST_F(SearchArrival, EveryFailureEndsTheBrainAndLeavesTheRecordAlone) {
  // Each row changes what is needed to lead the brain from the arrival state to one failing
  // result.
  expect_each_ends_the_brain<SearchArrival>(ssBrain_Search1, mEnd, {
      {"no other search pole", [](SearchArrival& t) { t.answer("ssAI_GetNextTargPoleRandom", -1); }},
      {"re-entry refused", [](SearchArrival& t) { t.answer("ssAI_SetSearchMode", -1); }},
      {"no far side",
       [](SearchArrival& t) {
         t.answer("ssAI_CheckPoleFlg", 1);
         // The door test has three results: 1 for closed, 0 for not closed, which lets the passage
         // go on to the pair lookup, and -1 for an error, used in the next row.
         t.answer("ssAI_IsDoorClose", 0);
         t.answer("ssAI_GetPairScnLinkPoleID", -1);
       }},
      {"bad door",
       [](SearchArrival& t) {
         t.answer("ssAI_CheckPoleFlg", 1);
         t.answer("ssAI_IsDoorClose", -1);
       }},
      {"far side without bank",
       [](SearchArrival& t) {
         // Every flag but 0x04 is set, so the far side is not the shadow and its bank has to be
         // asked for. The bank is kept as one byte, and 255 counts as no bank.
         t.answer("ssAI_CheckPoleFlg", [](const test::RecordedCall& r) { return r.a[2] == 0x04 ? 0 : 1; });
         t.answer("ssAI_GetPairScnLinkPoleID", 70);
         t.answer("ssAI_GetPoleScnBnkID", 0x1FF);  // low byte 255
       }},
      {"group link unknown",
       [](SearchArrival& t) {
         t.put8(kSubState, 0);
         t.answer("ssAI_IsGetToGLinkPole", -1);
       }},
      {"no pair of the group link",
       [](SearchArrival& t) {
         t.put8(kSubState, 0);
         t.answer("ssAI_IsGetToGLinkPole", 1);
         t.answer("ssAI_GetPairGrpLinkPoleID", -1);
       }},
      {"route exhausted outside the target group",
       [](SearchArrival& t) {
         t.put8(kSubState, 1);
         // An exhausted route is accepted only when the group reached is the target group. Here it
         // is 2 against 3, so the brain ends; with equal groups it would walk straight to the
         // pole.
         t.put16(kPoleGroup, 2);
         t.put16(kTargetPoleGroup, 3);
         t.answer("ssAI_GetPoleGroupID", 2);
         t.answer("ssAI_IsGetToGLinkPole", 1);
         t.answer("ssAI_GRS_PopFront", -1);
       }},
      {"no place for an unplaced monster",
       [](SearchArrival& t) {
         // Not shown together with pole group -1 marks a monster that has no place yet and needs a
         // pole to be put at.
         t.put8(kShown, 0);
         t.put16(kPoleGroup, -1);
         t.answer("ssAI_GetNextTargPoleRandom", -1);
       }},
      {"door test while passing",
       [](SearchArrival& t) {
         t.put8(kSubState, 2);
         t.answer("ssAI_IsDoorPushOpenPlaying", 1);
         t.answer("ssAI_IsDoorOpenFull", -1);
       }},
      {"unseen without a way in",
       [](SearchArrival& t) {
         t.drawn(7, false);
         // kShown is already 0, so this call doesn't hide the monster and restart the wait. With a
         // hidden time of 0 the wait is over at once and a way in is looked for.
         t.put8(kShown, 0);
         t.put8(kSubState, 0);
         t.put32(kHiddenTime, 0);
         t.answer("ssAI_GetScnLinkPoleID", -1);
       }},
      {"unseen let-in refused",
       [](SearchArrival& t) {
         t.drawn(7, false);
         t.put8(kShown, 0);
         t.put8(kSubState, 0);
         t.put32(kHiddenTime, 0);
         t.answer("ssAI_IsGetShadowPol", 1);
         t.answer("ssAI_LetMonsterInFromShadow", -1);
       }},
      {"unseen door test",
       [](SearchArrival& t) {
         t.drawn(7, false);
         t.drawn(12, true);
         t.put8(kSubState, 2);
         t.put8(kNextSceneBank, 12);
         t.answer("ssAI_IsDoorClose", -1);
       }},
      {"own scene unloaded after the door",
       [](SearchArrival& t) {
         // The third argument is the scene's load state; 0 means unloaded, which differs from
         // loaded but not drawn.
         t.drawn(7, false, 0);
         t.drawn(12, true);
         t.put8(kSubState, 2);
         t.put8(kNextSceneBank, 12);
         t.answer("ssAI_IsDoorPullOpenPlaying", 1);
         t.answer("ssAI_IsMortionFramePassed", 1);
       }},
  });
}

TEST_F(SearchArrival, WalkingSteersOnlyWhileAMovingMotionPlays) {
  put8(kSubState, 0);
  put16(kGlinkPole, 40);
  put32(kTurnStep, 900);
  // The goal lies 5 units away, so the direction is (3/5, 0, 4/5) = (0.6, 0, 0.8), with w cleared
  // to 0.
  test_ai::put_vec(kBrain + kNextPoint, {3.0f, 0.0f, 4.0f, 1.0f});
  test_ai::put_vec(c + character::kPos, {0.0f, 0.0f, 0.0f, 1.0f});
  V4 seen_dir{};
  // The argument is an address, so the vector is copied during the call, before the brain can
  // reuse that memory.
  doubles.stub("ssAI_CompCharaDir", [&seen_dir](Ctx* x, test::RecordedCall&) { seen_dir = test_ai::get_vec(x->a1()); });
  // The last entry names none of the three motions: all of them answer 0 and no turn is expected.
  for (const char* moving : {"ssAI_IsForwardPlaying", "ssAI_IsDoorOpenPlaying", "ssAI_IsRotationPlaying", ""}) {
    SCOPED_TRACE(moving);
    doubles.clear_calls();
    for (const char* n : {"ssAI_IsForwardPlaying", "ssAI_IsDoorOpenPlaying", "ssAI_IsRotationPlaying"})
      answer(n, std::string(n) == moving ? 1 : 0);
    run(ssBrain_Search1);
    if (*moving == 0) {
      EXPECT_EQ(count("ssAI_CompCharaDir"), 0u);
      continue;
    }
    const auto turn = only("ssAI_CompCharaDir");
    EXPECT_EQ(turn.a[0], c);
    EXPECT_EQ(turn.a[2], 900u);
    EXPECT_EQ(turn.a[3], 0u);
    EXPECT_NEAR(seen_dir.x, 0.6f, 1e-6);
    EXPECT_NEAR(seen_dir.z, 0.8f, 1e-6);
    EXPECT_EQ(seen_dir.w, 0.0f);
  }
  // A goal at the monster's own position: the zero vector.
  test_ai::put_vec(kBrain + kNextPoint, {0.0f, 0.0f, 0.0f, 1.0f});
  // Position and goal coincide, so the length is 0 and a plain division by it would not give a
  // usable direction. seen_dir still holds the earlier vector, so a missing call would fail the
  // check too.
  answer("ssAI_IsForwardPlaying", 1);
  run(ssBrain_Search1);
  EXPECT_EQ(seen_dir, (V4{0.0f, 0.0f, 0.0f, 0.0f}));
}

TEST_F(SearchArrival, GroupLinkSteps) {
  // Sub-state 0 reaches the link: across to its pair.
  put8(kSubState, 0);
  put16(kGlinkPole, 30);
  answer("ssAI_IsGetToGLinkPole", 1);
  answer("ssAI_GetPairGrpLinkPoleID", 31);
  // Keeps the vector that argument 3 points to. It is the position of target pole 40, (40, 0, 80),
  // while the link passed beside it is the pair, 31.
  answer_keeping_vec("ssAI_SetNextGLinkPolePoint", kA3, 0);
  run(ssBrain_Search1);
  EXPECT_EQ(s16(kGlinkPole), 31);
  EXPECT_EQ(u8(kSubState), 1);
  EXPECT_EQ(only("ssAI_SetNextGLinkPolePoint").a[0], 31u);
  EXPECT_EQ(vec_of(only("ssAI_SetNextGLinkPolePoint")), (V4{40.0f, 0.0f, 80.0f, 1.0f}));

  // Sub-state 1 across with the route exhausted in the target group: straight to the pole.
  doubles.clear_calls();
  // The pair's group equals kPoleGroup, so the arrival test is made. The route has no further
  // group and 5 is also the target group, which leaves the straight walk in sub-state 3.
  put16(kPoleGroup, 5);
  put16(kTargetPoleGroup, 5);
  answer("ssAI_GetPoleGroupID", 5);
  answer("ssAI_GRS_PopFront", -1);
  run(ssBrain_Search1);
  EXPECT_EQ(s16(kGlinkPole), 40);
  EXPECT_EQ(u8(kSubState), 3);

  // Sub-state 1 still in another group: no arrival test.
  doubles.clear_calls();
  // The step before ended in sub-state 3. With the pair in group 6 and kPoleGroup 5, the monster
  // is not across yet and keeps walking.
  put8(kSubState, 1);
  answer("ssAI_GetPoleGroupID", 6);
  run(ssBrain_Search1);
  EXPECT_EQ(count("ssAI_IsGetToGLinkPole"), 0u);
  EXPECT_EQ(u8(kSubState), 1);

  // Across, but no link to the next group: a fresh search, no steering.
  doubles.clear_calls();
  answer("ssAI_GetPoleGroupID", 5);
  answer("ssAI_GRS_PopFront", 8);
  answer("ssAI_GetGLinkPolID", -1);
  // A playing forward motion would normally cause a turn, so the absence of one shows that the
  // call ends after the fresh search.
  answer("ssAI_IsForwardPlaying", 1);
  run(ssBrain_Search1);
  EXPECT_EQ(only("ssAI_SetSearchMode").a[1], 0u);
  EXPECT_EQ(count("ssAI_CompCharaDir"), 0u);
}

TEST_F(SearchArrival, LeavingIntoTheShadow) {
  put8(kSubState, 2);
  put32(kNextRoomHash, static_cast<int32_t>(kShadowRoomHash));
  // The upper half is filled so that the check below proves the whole 64-bit key is replaced and
  // not just its low word.
  mem_write64(c + character::kRoomKey, 0xFFFFFFFF00001234ull);
  answer("ssAI_IsGetToNextPoint", 1);
  run(ssBrain_Search1);
  EXPECT_EQ(mem_read64(c + character::kRoomKey), 0x083060C1ull);
  // Bank 254 and scene number -2 are the same value at different widths: 0xFE read as a signed
  // byte is -2.
  EXPECT_EQ(static_cast<int16_t>(mem_read16(c + character::kSceneNo)), -2);
  const auto draw = only("ssAI_MonsterDraw");
  EXPECT_EQ(draw.a[1], 0u);
  EXPECT_EQ(s8(kShown), 0);
  EXPECT_EQ(only("asCharacterMortionChangeRequest").a[2], static_cast<uint32_t>(mEnd));
}

TEST_F(SearchArrival, DoorPassWhileSeen) {
  put8(kSubState, 2);
  put8(kDoorNo, 4);
  put32(kPushOpenFrame, 21);
  put32(kNextRoomHash, 0x1234);  // the room behind is the monster's own by now
  // With each query answering 1, one call runs through the whole passage: door pass motion, door
  // event flag, release of the door number, and the arrival that starts a new search.
  answer("ssAI_IsDoorPushOpenPlaying", 1);
  answer("ssAI_IsDoorOpenFull", 1);
  answer("ssAI_IsMortionFramePassed", 1);
  answer("ssAI_IsDoorClose", 1);
  answer("ssAI_IsGetToNextPoint", 1);
  run(ssBrain_Search1);
  EXPECT_EQ(only("asCharacterMortionChangeRequest").a[2], static_cast<uint32_t>(mDoorPass));
  const auto frame = only("ssAI_IsMortionFramePassed");
  EXPECT_EQ(frame.a[1], static_cast<uint32_t>(mPush));
  EXPECT_EQ(frame.a[2], 21u);
  // Flags are packed eight to a byte, so flag 50 is bit 2 of byte 6.
  EXPECT_EQ((GlobalEventFlag.get(50 >> 3) >> (50 & 7)) & 1, 1);
  EXPECT_EQ(s8(kDoorNo), -1);
  EXPECT_EQ(only("ssAI_SetSearchMode").a[1], 0u);
}

// ---- Unseen -----------------------------------------------------------------------------------

TEST_F(SearchArrival, HidingRestartsTheWaitAndTheMonsterComesInAfterIt) {
  // The scene is no longer drawn but kShown is still 1, so the first run hides the monster and
  // starts the wait. kSceneTime 200 becomes the hidden time, counted from tick 5000.
  drawn(7, false);
  put8(kSubState, 0);
  put8(kShadowPolId, 3);
  put32(kSceneTime, 200);
  run(ssBrain_Search1);
  EXPECT_EQ(names(), (Names{"ssAI_IsDoorOpenPlaying", "ssAI_IsWaitPlaying", "asCharacterMortionChangeRequest",
                            "ssAI_MonsterDraw"}));
  EXPECT_EQ(s32(kHiddenTime), 200);
  EXPECT_EQ(s32(kTimeMark), 5000);
  EXPECT_EQ(s8(kShown), 0);

  doubles.clear_calls();
  answer("ssAI_IsWaitPlaying", 1);
  // 5199 - 5000 = 199 is below 200, so the monster goes on waiting. At 5200 the elapsed time
  // equals the limit and that is enough, unlike the stay at a pole, which must be exceeded.
  put32(kRunTicks, 5199);
  run(ssBrain_Search1);
  EXPECT_EQ(names(), (Names{"ssAI_IsDoorOpenPlaying", "ssAI_IsWaitPlaying"}));

  doubles.clear_calls();
  put32(kRunTicks, 5200);
  put8(kPlayerBank, 9);
  answer("ssAI_IsGetShadowPol", 1);
  run(ssBrain_Search1);
  const auto in = only("ssAI_LetMonsterInFromShadow");
  EXPECT_EQ(in.a[1], 7u);
  EXPECT_EQ(in.a[2], 9u);
  // The shadow polygon number 3 is passed where the door number goes and is also stored in
  // kDoorNo.
  EXPECT_EQ(in.a[3], 3u);
  EXPECT_EQ(in.t[0], static_cast<uint32_t>(mSearch));
  EXPECT_EQ(s8(kDoorNo), 3);

  // Without a shadow polygon: through the door of the link towards the monster's room.
  doubles.clear_calls();
  answer("ssAI_IsGetShadowPol", 0);
  // The link is searched from the player's bank 9 towards the monster's room 0x1234, and the door
  // number 8 is read from bank 9 as well.
  answer("ssAI_GetScnLinkPoleID", 55);
  answer("ssAI_GetPoleDoorNo", 8);
  run(ssBrain_Search1);
  EXPECT_EQ(only("ssAI_GetScnLinkPoleID").a[1], 0x1234u);
  EXPECT_EQ(only("ssAI_GetScnLinkPoleID").a[2], 9u);
  EXPECT_EQ(only("ssAI_GetPoleDoorNo").a[1], 9u);
  EXPECT_EQ(only("ssAI_LetMonsterInFromShadow").a[3], 8u);
}

TEST_F(SearchArrival, UnseenDoorPassage) {
  drawn(7, false);
  drawn(12, true);
  put8(kSubState, 2);
  put8(kShown, 0);
  put8(kNextSceneBank, 12);
  put8(kDoorNo, 5);
  // The top bit is set on purpose: sign extension into the 64-bit key would fill its upper half
  // with ones.
  put32(kNextRoomHash, static_cast<int32_t>(0x89ABCDEFu));
  // Out of the shadow through the door: the record moves into the next scene.
  put8(kSceneBank, 254);
  mem_write64(c + character::kRoomKey, 0x083060C1ull);
  answer("ssAI_IsDoorPullOpenPlaying", 1);
  answer("ssAI_IsMortionFramePassed", 1);
  answer("ssAI_IsDoorClose", 1);
  run(ssBrain_Search1);
  EXPECT_EQ((GlobalEventFlag.get(50 >> 3) >> (50 & 7)) & 1, 1);
  EXPECT_EQ(mem_read16(c + character::kSceneNo), 12u);
  EXPECT_EQ(mem_read64(c + character::kPrevRoomKey), 0x083060C1ull);
  EXPECT_EQ(mem_read64(c + character::kRoomKey), 0x89ABCDEFull);  // zero-extended
  EXPECT_EQ(count("ssAI_ForceBrainEnd"), 0u);

  // No door motion and the door closed: the passage is given up.
  doubles.clear_calls();
  answer("ssAI_IsDoorPullOpenPlaying", 0);
  // Giving up the passage sets this wait to 0, so the monster needn't wait before it looks for
  // another way in. Sub-state 0 and door -1 drop the old passage.
  put32(kHiddenTime, 50);
  run(ssBrain_Search1);
  EXPECT_EQ(s8(kDoorNo), -1);
  EXPECT_EQ(s32(kHiddenTime), 0);
  EXPECT_EQ(u8(kSubState), 0);

  // The next scene not drawn: the passage ends unseen.
  for (int32_t state : {1, 0}) {
    doubles.clear_calls();
    put8(kSubState, 2);
    put8(kSceneBank, 7);
    drawn(7, false, state);
    drawn(12, false);
    set_cells(7, 400.0f, 600.0f);
    put16(kPoleGroup, 6);
    run(ssBrain_Search1);
    EXPECT_EQ(s32(kHiddenTime), state == 1 ? 600 : 2000) << state;
    if (state == 1) EXPECT_EQ(s32(kSceneTime), 1500);
    // Group -1 in both the brain and the character marks the monster as unplaced, the state from
    // which it is put at a random pole once its scene is drawn.
    EXPECT_EQ(s16(kPoleGroup), -1);
    EXPECT_EQ(static_cast<int16_t>(mem_read16(c + character::kGroupNo)), -1);
    EXPECT_EQ(s32(kTimeMark), 5000);
    EXPECT_EQ(u8(kSubState), 0);
  }
}

TEST_F(SearchArrival, BankOutsideTheTableIsNotDrawn) {
  // The bank is handled like an undrawn scene: the monster is hidden, and the pole isn't tested
  // although SetUp answers that it has been reached.
  put8(kSceneBank, 90);
  put32(kHiddenTime, 1000000);
  run(ssBrain_Search1);
  EXPECT_EQ(only("ssAI_MonsterDraw").a[1], 0u);
  EXPECT_EQ(count("ssAI_IsGetToPole"), 0u);
}

TEST_F(SearchArrival, UnplacedMonsterIsPlacedAtARandomPole) {
  put8(kShown, 0);
  put16(kPoleGroup, -1);
  answer("ssAI_GetNextTargPoleRandom", 25);
  answer("ssAI_GetPoleGroupID", 4);
  // Replaces the arrival answer 1 of SetUp. Otherwise the same call could go on to the arrival and
  // pick a second pole, while the check below expects one pick.
  answer("ssAI_IsGetToPole", 0);
  answer_keeping_vec("ssAI_SetMonsterPos", kA1, 0);
  run(ssBrain_Search1);
  EXPECT_EQ(only("ssAI_MonsterDraw").a[1], 1u);
  EXPECT_EQ(s8(kShown), 1);
  // The kind mask has all bits set, where a search pick passes 0x40, so placement isn't limited to
  // search poles.
  EXPECT_EQ(only("ssAI_GetNextTargPoleRandom").a[2], 0xFFFFFFFFu);
  const auto place = only("ssAI_SetMonsterPos");
  EXPECT_EQ(vec_of(place), (V4{25.0f, 0.0f, 50.0f, 1.0f}));
  // The group comes from the picked pole, and argument 0 to ssAI_SetSearchMode then asks for a new
  // target and a new stay from that place.
  EXPECT_EQ(place.a[2], 4u);
  EXPECT_EQ(place.a[3], 0u);
  EXPECT_EQ(place.t[0], 0u);
  EXPECT_EQ(place.t[1], 0u);
  EXPECT_EQ(only("ssAI_SetSearchMode").a[1], 0u);
}

// ---- Return mode ------------------------------------------------------------------------------

TEST_F(SearchMode, ReturnBrainHidesOnceAndEndsWhenTheMotionIsOver) {
  // Goes through all eight combinations. Hiding needs both an undrawn scene and kShown 1, so it is
  // not repeated on later calls; the end depends on the motion alone.
  for (int drawn_on = 0; drawn_on < 2; ++drawn_on) {
    for (int shown = 0; shown < 2; ++shown) {
      for (int playing = 0; playing < 2; ++playing) {
        SCOPED_TRACE(testing::Message() << drawn_on << shown << playing);
        doubles.clear_calls();
        drawn(7, drawn_on != 0);
        put8(kShown, static_cast<uint32_t>(shown));
        answer("ssAI_IsReturnPlaying", playing);
        run(ssBrain_Return1);
        Names expected;
        if (!drawn_on && shown) expected.push_back("ssAI_MonsterDraw");
        expected.push_back("ssAI_IsReturnPlaying");
        if (!playing) expected.push_back("ssAI_BrainEnd");
        EXPECT_EQ(names(), expected);
        if (!playing) EXPECT_EQ(only("ssAI_BrainEnd").a[1], static_cast<uint32_t>(mEnd));
        // An undrawn scene clears kShown, but a drawn one leaves it as it was: the return brain
        // never shows a hidden monster again.
        EXPECT_EQ(s8(kShown), !drawn_on ? 0 : shown);
      }
    }
  }
  // The shadow (bank 254) is never drawn.
  doubles.clear_calls();
  put8(kSceneBank, 254);
  // kShown must be 1 for the hiding call to be made and recorded.
  put8(kShown, 1);
  answer("ssAI_IsReturnPlaying", 1);
  run(ssBrain_Return1);
  EXPECT_EQ(names(), (Names{"ssAI_MonsterDraw", "ssAI_IsReturnPlaying"}));
}

}  // namespace
}  // namespace gm3::game
