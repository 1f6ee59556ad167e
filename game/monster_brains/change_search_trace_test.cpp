/*
 * Runs the change brains of search and trace mode, and the transitions they lead to, on a small
 * world in guest memory, with the game functions they ask replaced by recorded stubs. The fixture
 * puts monster, player and brain record into a known state, a test alters a few fields, events or
 * answers, and run() calls one function. The checks then read the recorded calls and the brain
 * record. Change brain tests see a transition as a stubbed call, while the transitions' own bodies
 * are run directly in separate tests. Loops call SetUp again for each case, because memory,
 * answers and recorded calls would otherwise carry over.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/monster_brains/brain1_fixture.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/dispatcher.h"

namespace gm3::game {
namespace {

using namespace brain;
using namespace test_brain1;
namespace ae = attack_entry;
using Names = std::vector<std::string>;

// The motion numbers are all different, so a number found in a recorded call tells which field of
// the brain record it was read from.
constexpr int32_t mEnd = 61, mTrace = 62, mHear = 63, mApproach = 64, mFindNear = 65, mFindFar = 66, mSearch = 67,
                  mToSearch = 68;

// The monster in room 0x1234 (bank 7) at the origin; the player in the same room, 500.0 away.
class Changes : public Brain1Test {
 public:
  // Tests also call this by hand to start over within one body, so whatever a case changes must be
  // set after it.
  void SetUp() override {
    Brain1Test::SetUp();
    put16(kEndArg, mEnd);
    put16(kTraceMotion, mTrace);
    put16(kHearMotion, mHear);
    put16(kApproachMotion, mApproach);
    put16(kFindMotionNear, mFindNear);
    put16(kFindMotionFar, mFindFar);
    put16(kSearchMotion, mSearch);
    put16(kToSearchMotion, mToSearch);
    put8(kTracePlayRate, 7);
    put8(kSceneBank, 7);
    put32(kRoomHash, 0x1234);
    put32(kViewAngle, 20000);
    putf(kSightRange, 1000.0f);
    // With 200 here and the player 500 away, the default distance falls in the outer hearing band,
    // which runs from 200 up to three times that, 600.
    putf(kHearingRange, 200.0f);
    putf(kFindNearRange, 300.0f);
    drawn(7, true);
    drawn(9, true);
    mem_write16(c + character::kSceneNo, 7);
    mem_write64(c + character::kRoomKey, 0x1234);
    // The player's bank is 9 and the monster's 7 although their room keys match. That lets a test
    // tell whose bank was handed to a look.
    mem_write16(player + character::kSceneNo, 9);
    mem_write64(player + character::kRoomKey, 0x1234);
    mem_write32(player + character::kMotionInfo, test_ai::kMotionTable);
    mem_write16(player + character::kCurrentMotion, 5);
    motion_class(2);
    test_ai::put_vec(c + character::kPos, {0.0f, 0.0f, 0.0f, 1.0f});
    at(300.0f, 400.0f);
    // An answer of 0 means the transition or mode was accepted; a test of a refusal overrides it
    // with -1.
    for (const char* n : {"ssAI_SearchToTraceMode", "ssAI_SearchToApproachMode", "ssAI_SearchToAttackMode",
                          "ssAI_TraceToApproachMode", "ssAI_TraceToSearchMode", "ssAI_SetTraceMode",
                          "ssAI_SetApproachMode", "ssAI_SetSearchMode", "ssAI_SetAttackMode"})
      answer(n, 0);
  }
  void at(float x, float z) { test_ai::put_vec(player + character::kPos, {x, 0.0f, z, 1.0f}); }
  // Writes into row 5 of the motion table, at 48 bytes a row. The 5 must agree with the current
  // motion set in SetUp, or hearing would read another row.
  void motion_class(int v) { mem_write8(test_ai::kMotionTable + 48 * 5 + mortion_info::kFuncKind, static_cast<uint8_t>(v)); }
  // The transitions the change brain made, in order.
  Names transitions() const {
    // All three parts of the name test count: ssAI_IsGetToPoint has "To" but no "Mode", and
    // ssAI_SetTraceMode has "Mode" but no "To", so neither is taken for a transition.
    Names out;
    for (const std::string& n : names())
      if (n.find("To") != std::string::npos && n.find("ssAI_") == 0 && n.find("Mode") != std::string::npos)
        out.push_back(n);
    return out;
  }
};

// ---- Search mode changes ----------------------------------------------------------------------

TEST_F(Changes, SearchChangePriorities) {
  // The rows with two events fix the order of the tests: 211 wins over both 209 and 4. The shadow
  // row expects the bank test to come before even 211.
  struct Case {
    const char* what;
    std::vector<uint32_t> events;
    std::function<void(Changes&)> arrange;
    Names transitions;
  } cases[] = {
      {"shadow", {211}, [](Changes& t) { t.put8(kSceneBank, 254); }, {}},
      {"211 and 209", {211, 209}, nullptr, {"ssAI_SearchToTraceMode"}},
      {"209", {209}, nullptr, {"ssAI_SearchToTraceMode"}},
      {"4", {4}, nullptr, {}},
      {"4 and 211", {4, 211}, nullptr, {"ssAI_SearchToTraceMode"}},
      {"seen in the same room", {}, [](Changes& t) { t.answer("ssAI_SerchCheck", 1); }, {"ssAI_SearchToApproachMode"}},
  };
  for (const Case& k : cases) {
    SetUp();
    // A marker set after SetUp: event 209 alone must clear the travel time once the transition is
    // accepted, while 211 returns earlier and leaves the 99.
    put32(kTraceTravelTime, 99);
    for (uint32_t e : k.events) event(e, true);
    if (k.arrange) k.arrange(*this);
    run(ssBrain_ChgSearch1);
    EXPECT_EQ(transitions(), k.transitions) << k.what;
    if (!k.transitions.empty() && k.transitions[0] == "ssAI_SearchToTraceMode") {
      EXPECT_EQ(only("ssAI_SearchToTraceMode").a[1], 0u) << k.what;
      EXPECT_EQ(s32(kTraceTravelTime), std::string(k.what) == "209" ? 0 : 99) << k.what;
    }
    // Event 4 returns before sight and before the attack roll, so no transition alone would not
    // prove it; the missing roll does.
    if (std::string(k.what) == "4") EXPECT_EQ(count("ssTrigCheckRandom"), 0u);
  }
}

TEST_F(Changes, SearchSightRules) {
  // Same room: one look with the player's bank, narrowed view and range.
  doubles.stub("ssAI_SerchCheck", [](Ctx* x, test::RecordedCall& r) {
    // The sight range travels in float register f12, so the stub keeps its bits for the check
    // below. Answering 0 makes the look fail and lets the brain go on to the roll.
    r.extra.push_back(float_bits(x->f(12)));
    x->set_v0(0);
  });
  run(ssBrain_ChgSearch1);
  auto looks = doubles.calls_of("ssAI_SerchCheck");
  ASSERT_EQ(looks.size(), 1u);
  EXPECT_EQ(looks[0].a[1], player);
  // The narrowed look uses 20000 - 1820 = 18180 for the angle and 900 for the range, where the
  // brain record holds 20000 and 1000.
  EXPECT_EQ(looks[0].a[2], 20000u - 1820u);
  EXPECT_EQ(looks[0].a[3], 9u);
  EXPECT_EQ(bits_float(static_cast<uint32_t>(looks[0].extra[0])), 900.0f);
  EXPECT_EQ(count("ssTrigCheckRandom"), 1u);  // the roll follows a failed look

  // A linked room: both looks, the monster's bank first.
  SetUp();
  // A key other than the monster's 0x1234 makes the rooms differ, so the brain must ask whether
  // they are linked before it looks.
  mem_write64(player + character::kRoomKey, 0x5678);
  answer("ssAI_IsNextScene", 1);
  answer("ssAI_SerchCheck", 1);
  run(ssBrain_ChgSearch1);
  EXPECT_EQ(only("ssAI_IsNextScene").a[0], 9u);
  EXPECT_EQ(only("ssAI_IsNextScene").a[1], 0x1234u);
  looks = doubles.calls_of("ssAI_SerchCheck");
  ASSERT_EQ(looks.size(), 2u);
  EXPECT_EQ(looks[0].a[3], 7u);
  EXPECT_EQ(looks[1].a[3], 9u);
  EXPECT_EQ(transitions(), Names{"ssAI_SearchToApproachMode"});

  // Not linked: no look.
  SetUp();
  mem_write64(player + character::kRoomKey, 0x5678);
  run(ssBrain_ChgSearch1);
  EXPECT_EQ(count("ssAI_SerchCheck"), 0u);

  // Event 151: hearing only; an undrawn bank: no look and no roll; sub-state 2: the roll only.
  SetUp();
  // Event 210 is set along with 151 because hearing returns at once without it; the single hearing
  // test below shows that this path was reached.
  event(151, true);
  event(210, true);
  run(ssBrain_ChgSearch1);
  EXPECT_EQ(count("ssAI_SerchCheck"), 0u);
  EXPECT_EQ(count("ssTrigCheckRandom"), 0u);
  EXPECT_EQ(count("ssAI_CheckHearingRate"), 1u);
  SetUp();
  drawn(9, false);
  event(210, true);
  run(ssBrain_ChgSearch1);
  EXPECT_EQ(count("ssAI_SerchCheck"), 0u);
  EXPECT_EQ(count("ssTrigCheckRandom"), 0u);
  EXPECT_EQ(count("ssAI_CheckHearingRate"), 1u);
  SetUp();
  // Sub-states 1 and 2 skip both the look and the hearing, but not the roll between them, hence
  // one roll and no hearing test despite event 210.
  put8(kSubState, 2);
  event(210, true);
  run(ssBrain_ChgSearch1);
  EXPECT_EQ(count("ssAI_SerchCheck"), 0u);
  EXPECT_EQ(count("ssTrigCheckRandom"), 1u);
  EXPECT_EQ(count("ssAI_CheckHearingRate"), 0u);
}

TEST_F(Changes, SearchAttackTestNeedsReachBeyondTheDistanceAndThePlayerOutsideTheArc) {
  // The player is 500 away and the comparison is strict: a reach of 500.0 does not attack, 500.5
  // does. Event 3 switches to the second reach, so 500.5 in the first column is then worth
  // nothing.
  struct Case {
    float reach, reach_ev3;
    bool ev3, inside, special;
    bool attacks;
  } cases[] = {
      {500.0f, 0.0f, false, false, true, false}, {500.5f, 0.0f, false, false, true, true},
      {500.5f, 0.0f, false, true, true, false},  {0.0f, 500.5f, true, false, true, true},
      {500.5f, 0.0f, true, false, true, false},  {500.5f, 0.0f, false, false, false, false},
  };
  for (const Case& k : cases) {
    SetUp();
    put8(kAttackCount, 2);
    // The special attack sits in the second slot, so the brain has to step over slot 0, which is
    // given no special weight, before it finds a reach.
    const GuestAddr e = ae::entry(kBrain, 1);
    mem_write8(e + ae::kSpecialWeight, k.special ? 3 : 0);
    mem_write_f32(e + ae::kAttackRange, k.reach);
    mem_write_f32(e + ae::kAttackRangeEv3, k.reach_ev3);
    mem_write16(e + ae::kAttackAngle, 1000);
    mem_write16(e + ae::kAttackAngleEv3, 2000);
    event(3, k.ev3);
    answer("ssTrigCheckRandom", 1);
    answer("ssAI_IsTrgWithinAngle", k.inside ? 1 : 0);
    run(ssBrain_ChgSearch1);
    EXPECT_EQ(only("ssTrigCheckRandom").a[0], 10u);
    EXPECT_EQ(transitions(), k.attacks ? Names{"ssAI_SearchToAttackMode"} : Names{})
        << k.reach << " " << k.reach_ev3 << " " << k.ev3 << k.inside << k.special;
    const auto arcs = doubles.calls_of("ssAI_IsTrgWithinAngle");
    // The arc is asked for only when the reach exceeds the distance, so the short rows record no
    // call. The angles 1000 and 2000 show which column was read.
    if (!arcs.empty()) EXPECT_EQ(arcs[0].a[2], k.ev3 ? 2000u : 1000u);
  }
}

TEST_F(Changes, SearchHearingBands) {
  // With a hearing range of 200, 199.9 is tested with factor 2, 200.0 and 599.9 with factor 1, and
  // 600.0 not at all, since both limits are strict. A motion of class 1 is heard only while event
  // 3 is set.
  struct Case {
    float x;
    int cls;
    bool ev3;
    uint32_t factor;  // 0: no hearing test
    bool hear_motion;
  } cases[] = {
      {199.9f, 2, false, 2, false}, {200.0f, 2, false, 1, true},  {599.9f, 2, false, 1, true},
      {600.0f, 2, false, 0, false}, {100.0f, 1, false, 0, false}, {100.0f, 1, true, 2, false},
  };
  for (const Case& k : cases) {
    SetUp();
    at(k.x, 0.0f);
    motion_class(k.cls);
    event(3, k.ev3);
    event(210, true);
    answer("ssAI_CheckHearingRate", 1);
    run(ssBrain_ChgSearch1);
    const auto rates = doubles.calls_of("ssAI_CheckHearingRate");
    ASSERT_EQ(rates.size(), k.factor ? 1u : 0u) << k.x;
    if (!k.factor) {
      EXPECT_TRUE(transitions().empty());
      continue;
    }
    EXPECT_EQ(rates[0].a[1], k.factor) << k.x;
    EXPECT_EQ(only("ssAI_SearchToTraceMode").a[1], k.hear_motion ? 1u : 0u) << k.x;
    // The transition is stubbed here, so a request counted can only come from the hearing step
    // itself, which starts the hearing motion in the outer band before it passes chained = 1.
    EXPECT_EQ(count("asCharacterMortionChangeRequest"), k.hear_motion ? 1u : 0u);
    if (k.hear_motion) EXPECT_EQ(only("asCharacterMortionChangeRequest").a[2], static_cast<uint32_t>(mHear));
  }
}

TEST_F(Changes, SearchTransitions) {
  // To trace: the player as target; the motion now, or chained after the hearing motion.
  for (uint32_t chained : {0u, 1u}) {
    SetUp();
    run(ssAI_SearchToTraceMode, chained);
    EXPECT_EQ(result(), 0);
    EXPECT_EQ(only("ssAI_SetTraceMode").a[1], player);
    if (chained == 0) {
      EXPECT_EQ(only("asCharacterMortionChangeRequest").a[2], static_cast<uint32_t>(mTrace));
      EXPECT_EQ(count("asChangeMortionInfo_NextMortion"), 0u);
    } else {
      // A chained transition must not request a motion, because the caller has already started the
      // hearing motion and a second request would compete with it.
      EXPECT_EQ(count("asCharacterMortionChangeRequest"), 0u);
      EXPECT_EQ(only("asChangeMortionInfo_NextMortion").a[1], static_cast<uint32_t>(mHear));
      EXPECT_EQ(only("asChangeMortionInfo_NextMortion").a[2], static_cast<uint32_t>(mTrace));
    }
    // The rate belongs to the trace motion and is set in both forms, whether that motion starts
    // now or later.
    EXPECT_EQ(only("asChangeCharacterMotionSettingPlayRate").a[2], 7u);
  }
  // To approach: the find motion by distance, then the approach motion.
  for (const auto& [d, find] : {std::pair{299.0f, mFindNear}, std::pair{300.0f, mFindFar}}) {
    SetUp();
    // The distance is passed in f12. The near range of 300 must be strictly greater, so 299 takes
    // the near find motion and exactly 300 the far one.
    ctx.set_f(12, d);
    run(ssAI_SearchToApproachMode);
    EXPECT_EQ(result(), 0);
    EXPECT_EQ(only("asCharacterMortionChangeRequest").a[2], static_cast<uint32_t>(find)) << d;
    const auto next = only("asChangeMortionInfo_NextMortion");
    EXPECT_EQ(next.a[1], static_cast<uint32_t>(find));
    EXPECT_EQ(next.a[2], static_cast<uint32_t>(mApproach));
    EXPECT_EQ(next.a[3], 0xFFFFFFFFu);
  }
  // To attack: by chance, no motion.
  SetUp();
  run(ssAI_SearchToAttackMode);
  EXPECT_EQ(only("ssAI_SetAttackMode").a[2], 1u);
  EXPECT_EQ(count("asCharacterMortionChangeRequest"), 0u);
  // Refused entries: -1 and no motion.
  for (const auto& [entry, fn] : {std::pair<const char*, GuestFn>{"ssAI_SetTraceMode", ssAI_SearchToTraceMode},
                                  std::pair<const char*, GuestFn>{"ssAI_SetApproachMode", ssAI_SearchToApproachMode},
                                  std::pair<const char*, GuestFn>{"ssAI_SetApproachMode", ssAI_TraceToApproachMode},
                                  std::pair<const char*, GuestFn>{"ssAI_SetSearchMode", ssAI_TraceToSearchMode}}) {
    SetUp();
    answer(entry, -1);
    run(fn);
    EXPECT_EQ(result(), -1) << entry;
    // The refused mode call must be the sole call recorded, which rules out a motion, a chain or a
    // play rate set after the refusal.
    EXPECT_EQ(names(), Names{entry});
  }
}

// ---- Trace mode changes -----------------------------------------------------------------------

TEST_F(Changes, TraceChangeWhileUnseen) {
  drawn(7, false);
  event(209, true);
  put32(kTraceTravelTime, 500);
  put32(kTargetRoomHash, 0x1234);
  put32(kPlayerRoomHash, 0x1234);
  run(ssBrain_ChgTrace1);
  EXPECT_EQ(s32(kTraceTravelTime), 0);
  EXPECT_TRUE(transitions().empty());
  // Runs on without SetUp, so just the player's room hash differs from the first run. The earlier
  // run made no transition, so the list below holds this run's alone.
  put32(kPlayerRoomHash, 0x5678);
  run(ssBrain_ChgTrace1);
  EXPECT_EQ(transitions(), Names{"ssAI_TraceToSearchMode"});
}

TEST_F(Changes, TraceReplansEvery1500Ticks) {
  put8(kSubState, 1);
  // At 3000 ticks a step time of 1501 is 1499 ticks old and too young, while 1500 is exactly 1500
  // old and triggers the new plan.
  put32(kRunTicks, 3000);
  for (int32_t step : {1501, 1500}) {
    SCOPED_TRACE(step);
    doubles.clear_calls();
    put32(kStepTime, step);
    uint32_t step_seen = 0;
    doubles.stub("ssAI_SetTraceMode", [&step_seen](Ctx* x, test::RecordedCall&) {
      // Reads the step time while the call is under way: 3000 here proves that it was stamped
      // before ssAI_SetTraceMode ran, which a check after the run could not show.
      step_seen = mem_read32(kBrain + kStepTime);
      x->set_v0(0);
    });
    run(ssBrain_ChgTrace1);
    if (step == 1501) {
      EXPECT_EQ(count("ssAI_SetTraceMode"), 0u);
    } else {
      EXPECT_EQ(only("ssAI_SetTraceMode").a[1], player);
      EXPECT_EQ(step_seen, 3000u);
    }
    EXPECT_TRUE(transitions().empty());
  }
}

TEST_F(Changes, TraceChangeArrivalAndSight) {
  struct Case {
    const char* what;
    std::vector<uint32_t> events;
    float x;  // the monster's distance from target_pos
    int seen_all_round;
    Names transitions;
    uint32_t radius_bits;
  } cases[] = {
      {"event 4 at 399", {4}, 399.0f, 0, {"ssAI_TraceToSearchMode"}, float_bits(400.0f)},
      {"event 151 at 119", {151}, 119.0f, 0, {"ssAI_TraceToSearchMode"}, float_bits(120.0f)},
      {"clear at 119, seen all round", {}, 119.0f, 1, {"ssAI_TraceToApproachMode"}, float_bits(120.0f)},
      {"clear at 119, not seen", {}, 119.0f, 0, {"ssAI_TraceToSearchMode"}, float_bits(120.0f)},
      {"clear at 121", {}, 121.0f, 1, {}, float_bits(120.0f)},
  };
  for (const Case& k : cases) {
    SetUp();
    put32(kTargetRoomHash, 0x1234);
    // Only 10 ticks have passed since the last step, far from the 1500 of a new plan, so the
    // arrival test decides the outcome.
    put32(kStepTime, 0);
    put32(kRunTicks, 10);
    test_ai::put_vec(kBrain + kTargetPos, {k.x, 0.0f, 0.0f, 1.0f});
    for (uint32_t e : k.events) event(e, true);
    doubles.stub("ssAI_IsGetToPoint", [](Ctx* x, test::RecordedCall& r) {
      r.extra.push_back(float_bits(x->f(12)));
      // The monster stands at the origin and the target differs from it in x alone, so x can serve
      // as the distance against the radius in f12.
      const float d = mem_read_f32(x->a1());
      x->set_v0(d < x->f(12) ? 1 : 0);
    });
    doubles.stub("ssAI_SerchCheck", [k](Ctx* x, test::RecordedCall& r) {
      r.extra.push_back(float_bits(x->f(12)));
      // Tells the two looks apart by their angle: the whole turn 0x10000 gets the case's answer
      // and the narrowed look fails, so that an approach can come only from the look on arrival.
      x->set_v0(x->a2() == 0x10000u ? static_cast<uint32_t>(k.seen_all_round) : 0u);
    });
    run(ssBrain_ChgTrace1);
    EXPECT_EQ(transitions(), k.transitions) << k.what;
    const auto point = only("ssAI_IsGetToPoint");
    EXPECT_EQ(point.a[1], kBrain + kTargetPos);
    EXPECT_EQ(static_cast<uint32_t>(point.extra[0]), k.radius_bits) << k.what;
    const auto looks = doubles.calls_of("ssAI_SerchCheck");
    const bool events_clear = k.events.empty();
    // The narrowed look runs only with both events clear, then the all-round look on arrival.
    ASSERT_EQ(looks.size(), events_clear ? (k.x < 120.0f ? 2u : 1u) : 0u) << k.what;
    if (events_clear && k.x < 120.0f) {
      // The look on arrival uses the monster's bank and the full range of 1000, not the 900 of a
      // narrowed look.
      EXPECT_EQ(looks[1].a[3], 7u);
      EXPECT_EQ(bits_float(static_cast<uint32_t>(looks[1].extra[0])), 1000.0f);
    }
  }
}

TEST_F(Changes, TraceChangeEndsTheBrainOnEveryRefusal) {
  expect_each_ends_the_brain<Changes>(ssBrain_ChgTrace1, mEnd, {
      {"unseen search refused",
       [](Changes& t) {
         t.drawn(7, false);
         t.put32(kTargetRoomHash, 1);
         t.answer("ssAI_TraceToSearchMode", -1);
       }},
      {"re-plan refused",
       [](Changes& t) {
         // The ticks are far enough ahead of the step time for a new plan, whose refusal must then
         // end the brain.
         t.put32(kRunTicks, 2000);
         t.answer("ssAI_SetTraceMode", -1);
       }},
      {"player's scene not drawn", [](Changes& t) { t.drawn(9, false); }},
      {"approach refused",
       [](Changes& t) {
         t.answer("ssAI_SerchCheck", 1);
         t.answer("ssAI_TraceToApproachMode", -1);
       }},
  });
  // The search change brain likewise, for each transition.
  for (const char* t : {"ssAI_SearchToTraceMode", "ssAI_SearchToApproachMode"}) {
    SetUp();
    event(209, true);
    answer("ssAI_SerchCheck", 1);
    answer(t, -1);
    // Event 209 is tested before sight and would lead to trace mode, so it is cleared again for
    // the approach case, where the successful look must be reached.
    if (std::string(t) == "ssAI_SearchToApproachMode") event(209, false);
    run(ssBrain_ChgSearch1);
    expect_brain_ended(t, mEnd);
  }
}

TEST_F(Changes, TraceTransitions) {
  run(ssAI_TraceToApproachMode);
  EXPECT_EQ(result(), 0);
  EXPECT_EQ(only("asCharacterMortionChangeRequest").a[2], static_cast<uint32_t>(mApproach));
  SetUp();
  run(ssAI_TraceToSearchMode);
  EXPECT_EQ(only("ssAI_SetSearchMode").a[1], 0u);
  EXPECT_EQ(only("asCharacterMortionChangeRequest").a[2], static_cast<uint32_t>(mToSearch));
  EXPECT_EQ(only("asChangeMortionInfo_NextMortion").a[1], static_cast<uint32_t>(mToSearch));
  EXPECT_EQ(only("asChangeMortionInfo_NextMortion").a[2], static_cast<uint32_t>(mSearch));
}

TEST_F(Changes, ReachedThroughTheDispatcher) {
  // Pairs guest addresses with the functions the dispatcher must call there; a wrong row would
  // send guest calls elsewhere even if the function itself passes its tests.
  expect_guest_rows({{0x0187BE60u, ssBrain_ChgSearch1},
                     {0x018826D0u, ssAI_SearchToTraceMode},
                     {0x018827D0u, ssAI_SearchToApproachMode},
                     {0x01882790u, ssAI_SearchToAttackMode},
                     {0x0187B640u, ssBrain_ChgTrace1},
                     {0x018824C0u, ssAI_TraceToApproachMode},
                     {0x01882520u, ssAI_TraceToSearchMode}});
}

}  // namespace
}  // namespace gm3::game
