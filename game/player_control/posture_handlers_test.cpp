/*
 * Calls the decision and key handlers at their guest addresses and checks what each frame leaves
 * behind: the result in v0, the turn-around field, the counters and the motion requests. The
 * fixture writes one frame's inputs into guest memory, while doubles answer the event, variable,
 * bow, water, chain and arrow calls from its fields. Requests are recorded but never carried out,
 * so a test sets the current motion itself for each frame. Counters kept in guest globals last
 * from one run to the next within a test, which the settling tests depend on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <utility>
#include <vector>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/player_control/posture.h"
#include "runtime/core/dispatcher.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_calls.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using namespace player;
using Requests = std::vector<std::pair<int, int>>;  // (kind, motion) in order

// Places in guest memory for the pad record and the motion table. The handlers get the first in a1
// and reach the second through the character's motion pointer.
constexpr GuestAddr kInput = 0x01EFFF00;
constexpr GuestAddr kTable = 0x01960000;
constexpr GuestAddr kPlayer = character::kBase;

// Button bits of the actions in the test's key map.
constexpr uint32_t kBow17 = 0x01, kBow18 = 0x02, kWalk21 = 0x04, kHold24 = 0x08, kSit25 = 0x10;

// Guest addresses of the handlers (the table entries of the game's posture tables).
constexpr GuestAddr kStandDecision = 0x018FA8E0, kWalkDecision = 0x018FA1E0, kRunDecision = 0x018F9EE0,
                    kDownDecision = 0x018F9590, kSitDecision = 0x018FA570, kMoveEndDecision = 0x018F9980,
                    kBowDecision = 0x018F91D0;
constexpr GuestAddr kStandKeys = 0x018FA640, kMoveEndKeys = 0x018F97B0, kWalkKeys = 0x018F9F30,
                    kRunKeys = 0x018F9B00, kSitKeys = 0x018FA390, kSitGoKeys = 0x018FA230,
                    kSitGoNoUpKeys = 0x018F95C0, kSitNoUpKeys = 0x018F96C0, kDownKeys = 0x018F9540;

// One frame's inputs.
struct In {
  // Motion 3 is a neutral default: no test gives it an event kind, so a decision that depends on
  // the motion falls through to its ordinary result.
  int16_t m = 3;
  int32_t c = 0;
  uint32_t held = 0, pressed = 0;
  int16_t move = 0, turn = 0;
  std::set<int> events = {};
  bool light = false;
  float dot = 0.0f;
};

class PostureHandlers : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    mem_write32(kPlayer + chr::kMotionInfo, kTable);
    const std::pair<uint32_t, uint32_t> keys[] = {{17, kBow17}, {18, kBow18}, {21, kWalk21}, {24, kHold24}, {25, kSit25}};
    for (auto [action, bit] : keys) mem_write16(kKeyMap + 2 * action, static_cast<uint16_t>(bit));
    doubles_.stub("asCharacterMortionChangeRequest", [this](Ctx* c, test::RecordedCall&) {
      // The handlers must ask on behalf of character 0; the kind and motion are kept in call
      // order, because one frame can make two requests.
      EXPECT_EQ(c->a0(), 0u);
      requests_.emplace_back(c->s32(kA1), c->s32(kA2));
      c->set_v0(0);
    });
    doubles_.stub("ssTrigCheckEvent", [this](Ctx* c, test::RecordedCall&) {
      // The second argument is checked as well, so an event queried in another form fails the
      // test.
      EXPECT_EQ(c->a1(), 1u);
      c->set_v0(events_.count(c->s32(kA0)) ? 1 : 0);
    });
    // Answers with var83_ whichever variable is asked for, which is enough while the handlers
    // under test ask for just that one.
    doubles_.stub("ssTrigGetVariable", [this](Ctx* c, test::RecordedCall&) { c->set_v0(var83_); });
    // The bow and water checks are replaced by plain yes or no answers, so their own motion
    // requests don't appear in requests_.
    doubles_.stub("asYumi_Run_Check", [this](Ctx* c, test::RecordedCall&) { c->set_v0(yumi_); });
    doubles_.stub("asWater_Run_Check", [this](Ctx* c, test::RecordedCall&) { c->set_v0(water_); });
    doubles_.stub("asChainLengthCheck", [this](Ctx* c, test::RecordedCall&) { c->set_v0(static_cast<uint32_t>(chain_)); });
    doubles_.stub("asChangeTheArrowState", [this](Ctx* c, test::RecordedCall&) { c->set_v0(static_cast<uint32_t>(arrow_)); });
    doubles_.stub("asShootArrowSetting");
  }

  // A table entry takes 48 bytes with the kind at +31, so motion 2 has its kind at offset 127.
  void motion_event_kind(int m, int8_t v) { mem_write8(kTable + 48 * m + 31, static_cast<uint8_t>(v)); }

  // Runs the handler at `addr` on the frame's inputs; returns v0.
  int32_t run(GuestAddr addr, const In& in) {
    mem_write16(kPlayer + chr::kCurrentMotion, static_cast<uint16_t>(in.m));
    mem_write32(kPlayer + chr::kPlayPos, static_cast<uint32_t>(in.c));
    // Only bit 0 differs between the two values. The upper bits stay set, so a handler that tested
    // the whole byte would see a light floor in every frame.
    mem_write8(kPlayer + chr::kFloorFlags, in.light ? 0xF1 : 0xF0);
    mem_write32(kPlayer + chr::kFloorFacingDot, float_bits(in.dot));
    mem_write32(kInput + pad_input::kHeld, in.held);
    mem_write32(kInput + pad_input::kPressed, in.pressed);
    mem_write16(kInput + pad_input::kMoveState, static_cast<uint16_t>(in.move));
    mem_write16(kInput + pad_input::kTurnAround, static_cast<uint16_t>(in.turn));
    events_ = in.events;
    requests_.clear();
    // Recorded calls and requests are cleared on each run, so count() and requests_ describe the
    // latest frame alone.
    doubles_.clear_calls();
    ctx.set_a0(kPlayer);
    ctx.set_a1(kInput);
    // A marker that no decision returns, so a handler that fails to set its result is caught.
    ctx.set_v0(0xDEAD);
    test::call_guest_at(&ctx, addr);
    return ctx.v0_s32();
  }
  int16_t turn_field() const { return static_cast<int16_t>(mem_read16(kInput + pad_input::kTurnAround)); }
  size_t count(const char* name) const { return doubles_.calls_of(name).size(); }

  test::GameDoubles doubles_;
  Requests requests_;
  std::set<int> events_;
  // By default the bow and water checks refuse, variable 83 is set, the chain length is 0 and the
  // arrow state is -1, the one value that permits a shot.
  uint32_t var83_ = 1, yumi_ = 0, water_ = 0;
  int32_t chain_ = 0, arrow_ = -1;
};

// ---- Decision handlers ------------------------------------------------------------------

TEST_F(PostureHandlers, DecisionsByMotionCounterAndEventKind) {
  // Kind 2 is also given to motions 198, 199, 144 and 6, whose own rules come first. Their cases
  // would return something else if the kind byte were consulted too early.
  motion_event_kind(2, 2);
  motion_event_kind(5, 2);
  motion_event_kind(6, 2);
  motion_event_kind(198, 2);
  motion_event_kind(199, 2);
  motion_event_kind(144, 2);
  struct Case { const char* what; GuestAddr fn; In in; int result; int16_t turn; Requests req; };
  const Case cases[] = {
      {"stand in 12", kStandDecision, {.m = 12}, 0, 1, {}},
      {"stand", kStandDecision, {.m = 3}, 1, 1, {}},
      {"walk stop motion", kWalkDecision, {.m = 198}, 0, 1, {}},
      {"walk direct", kWalkDecision, {.m = 2}, 2, 1, {}},
      {"walk", kWalkDecision, {.m = 3}, 1, 1, {}},
      {"run stop motion", kRunDecision, {.m = 199}, 0, 1, {}},
      {"run direct", kRunDecision, {.m = 5}, 2, 1, {}},
      {"run", kRunDecision, {.m = 3}, 1, 1, {}},
      {"down 200", kDownDecision, {.m = 217, .c = 200}, 0, 0, {}},
      {"down 201", kDownDecision, {.m = 217, .c = 201}, 1, 0, {}},
      {"down other motion", kDownDecision, {.m = 216, .c = 5000}, 0, 0, {}},
      {"sit 144 at 120", kSitDecision, {.m = 144, .c = 120}, 2, 1, {}},
      {"sit 144 at 121 ignores +31", kSitDecision, {.m = 144, .c = 121}, 1, 1, {}},
      {"sit 144 at 121 under 154", kSitDecision, {.m = 144, .c = 121, .events = {154}}, 2, 1, {}},
      {"sit 13 under 154", kSitDecision, {.m = 13, .events = {154}}, 2, 1, {{0, 90}}},
      {"sit direct", kSitDecision, {.m = 5}, 2, 1, {}},
      {"sit", kSitDecision, {.m = 3}, 1, 1, {}},
      {"move-end 6 at 91 ignores +31", kMoveEndDecision, {.m = 6, .c = 91}, 1, 1, {}},
      {"move-end 6 at 90", kMoveEndDecision, {.m = 6, .c = 90}, 0, 1, {}},
      {"move-end 6 under 154 by +31", kMoveEndDecision, {.m = 6, .c = 91, .events = {154}}, 0, 1, {}},
      {"move-end 85 under 154", kMoveEndDecision, {.m = 85, .c = 91, .events = {154}}, 1, 1, {}},
      {"move-end", kMoveEndDecision, {.m = 3}, 1, 1, {}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(run(k.fn, k.in), k.result) << k.what;
    // run() writes the field from the inputs, 0 in these cases, so a 1 was put there by the
    // handler. The down decision must leave it at 0.
    EXPECT_EQ(turn_field(), k.turn) << k.what;
    EXPECT_EQ(requests_, k.req) << k.what;
  }
}

TEST_F(PostureHandlers, MoveEndItemGateTakesActionEighteenFirst) {
  yumi_ = 1;
  // A turn value of 7 is neither the input default nor what the handler writes, so an unwanted
  // write can't go unnoticed.
  EXPECT_EQ(run(kMoveEndDecision, {.m = 3, .pressed = kBow18, .turn = 7}), 0);
  EXPECT_EQ(count("asWater_Run_Check"), 0u);
  EXPECT_EQ(turn_field(), 7);  // the early return leaves +12 alone

  yumi_ = 0;
  water_ = 1;
  // Both buttons are pressed and the bow refuses. The single bow call with 0 shows that action 17
  // isn't tried after 18; the water check then takes the press.
  EXPECT_EQ(run(kMoveEndDecision, {.m = 3, .pressed = kBow17 | kBow18}), 0);
  ASSERT_EQ(count("asYumi_Run_Check"), 1u);
  EXPECT_EQ(doubles_.calls_of("asYumi_Run_Check")[0].a[0], kPlayer);
  EXPECT_EQ(doubles_.calls_of("asYumi_Run_Check")[0].a[1], 0u);
  EXPECT_EQ(count("asWater_Run_Check"), 1u);

  water_ = 0;
  // Action 17 alone asks for the bow with 1 and never for water. After the refusal the ordinary
  // decision for motion 3 gives 1.
  EXPECT_EQ(run(kMoveEndDecision, {.m = 3, .pressed = kBow17}), 1);
  ASSERT_EQ(count("asYumi_Run_Check"), 1u);
  EXPECT_EQ(doubles_.calls_of("asYumi_Run_Check")[0].a[1], 1u);
  EXPECT_EQ(count("asWater_Run_Check"), 0u);
}

TEST_F(PostureHandlers, BowShotsByFrameArrowStateAndArrowType) {
  // Read as a signed byte this would be -56. The type 1 case expects a kind of 200.
  mem_write8(kArrowList, 0xC8);  // read unsigned
  // Play-rate byte of motion 56, at 48 * 56 + 24 = 2712 bytes into the table.
  const GuestAddr rate56 = kTable + 48 * 56 + 24;
  struct Case {
    const char* what; In in; int32_t type; int32_t arrow; uint32_t var83;
    Requests req; std::vector<uint32_t> shots; int rate;  // -1 = untouched
  };
  const Case cases[] = {
      {"86 at 39 tries none", {.m = 86, .c = 39, .held = kBow18}, 0, -1, 1, {}, {}, -1},
      {"86 at 40 shoots kind 0", {.m = 86, .c = 40, .held = kBow18}, 0, -1, 1, {}, {0}, -1},
      {"type 0 needs 18 held", {.m = 86, .c = 40, .held = kBow17}, 0, -1, 1, {}, {}, -1},
      {"88 at 49", {.m = 88, .c = 49, .held = kBow18}, 0, -1, 1, {}, {}, -1},
      {"53 at 389 let go", {.m = 53, .c = 389}, 0, -1, 1, {{0, 0}}, {}, -1},
      {"53 at 389 held", {.m = 53, .c = 389, .held = kBow17}, 0, -1, 1, {}, {}, -1},
      {"87 with variable 83 clear, type 1", {.m = 87, .held = kBow17}, 1, -1, 0, {{0, 54}}, {0xC8}, -1},
      {"arrow on the bow", {.m = 87, .held = kBow17 | kBow18}, 3, 2, 1, {}, {}, -1},
      {"54 shoots kind 3", {.m = 54}, 0, -1, 1, {}, {3}, -1},
      {"type 3 released", {.m = 53, .c = 390}, 3, -1, 1, {}, {}, 100},
      {"type 3 held", {.m = 53, .c = 390, .held = kBow18}, 3, -1, 1, {}, {3}, 20},
      {"other type", {.m = 53, .c = 390, .held = kBow17 | kBow18}, 2, -1, 1, {}, {}, -1},
  };
  for (const Case& k : cases) {
    // 77 is neither the held rate of 20 nor the released rate of 100, so a case marked -1 can tell
    // that the byte was not written.
    mem_write8(rate56, 77);
    iArrowType = k.type;
    arrow_ = k.arrow;
    var83_ = k.var83;
    // The result is 1 in every case, with or without a shot, and only the side effects differ.
    EXPECT_EQ(run(kBowDecision, k.in), 1) << k.what;
    EXPECT_EQ(requests_, k.req) << k.what;
    std::vector<uint32_t> shots;
    for (const auto& call : doubles_.calls_of("asShootArrowSetting")) {
      shots.push_back(call.a[0]);
      EXPECT_EQ(call.a[1], 1u);
      EXPECT_EQ(call.a[2], 1u);
    }
    EXPECT_EQ(shots, k.shots) << k.what;
    EXPECT_EQ(mem_read8(rate56), k.rate < 0 ? 77 : k.rate) << k.what;
    for (const auto& call : doubles_.calls_of("asChangeTheArrowState")) EXPECT_EQ(call.a[0], 1u);
  }
}

// ---- Key handlers -----------------------------------------------------------------------

TEST_F(PostureHandlers, StandSitsDownByAHeldButtonOnlyTwelveFramesAfterAMessage) {
  // The cases fit the condition MsgCnt + 12 < FrameCounter: 988 gives 1000 and blocks the held
  // button, while 987 gives 999 and lets it through. The value 0xFFFFFFF8 wraps to 4 and so counts
  // as long past.
  FrameCounter = 1000;
  struct Case { const char* what; uint32_t msg; In in; Requests req; };
  const Case cases[] = {
      {"held, message 12 frames ago", 988, {.held = kSit25}, {{5, 0}}},
      {"held, message 13 frames ago", 987, {.held = kSit25, .move = 1}, {{0, 160}}},
      {"held under 154", 987, {.held = kSit25, .events = {154}}, {{0, 89}}},
      {"new press counts always", 988, {.pressed = kSit25}, {{0, 160}}},
      {"event 135 keeps standing", 987, {.held = kSit25, .events = {135}}, {{5, 0}}},
      {"light floor ignores the button", 987, {.held = kSit25, .light = true}, {{5, 161}}},
      {"sum wraps unsigned", 0xFFFFFFF8u, {.held = kSit25}, {{0, 160}}},
  };
  for (const Case& k : cases) {
    MsgCnt = k.msg;
    run(kStandKeys, k.in);
    EXPECT_EQ(requests_, k.req) << k.what;
  }
}

TEST_F(PostureHandlers, StandMovementStep) {
  // A message in the current frame keeps the sitting branch out of the way, leaving just the
  // movement step to test.
  MsgCnt = static_cast<uint32_t>(FrameCounter.get());
  struct Case { const char* what; In in; int32_t chain; uint32_t yumi; Requests req; };
  const Case cases[] = {
      {"turn around", {.move = 1, .turn = 1}, 0, 0, {{0, 12}}},
      {"under 154", {.move = 1, .events = {154}}, 0, 0, {{5, 83}}},
      {"walk", {.held = kWalk21, .move = 1}, 0, 0, {{5, 2}}},
      {"run", {.move = 1}, 299, 0, {{5, 4}}},
      {"chain holds", {.move = 1}, 300, 0, {}},
      {"bow started", {.pressed = kBow18, .move = 1}, 0, 1, {}},
      {"still in 1", {.m = 1}, 0, 0, {}},
      {"still in 154", {.m = 154}, 0, 0, {}},
      {"still", {.m = 3}, 0, 0, {{5, 0}}},
      {"still on a light floor", {.m = 1, .light = true}, 0, 0, {{5, 161}}},
  };
  for (const Case& k : cases) {
    // The limit lies between 299, where the run still starts, and 300, where the chain holds the
    // player in place.
    chain_ = k.chain;
    yumi_ = k.yumi;
    run(kStandKeys, k.in);
    EXPECT_EQ(requests_, k.req) << k.what;
    // The chain is measured once even when the bow takes the frame or the player stands still, so
    // a handler that returned earlier would fail here.
    EXPECT_EQ(count("asChainLengthCheck"), 1u) << k.what;
  }
}

TEST_F(PostureHandlers, NoHandlerActsOnAnUpDownState) {
  for (GuestAddr fn : {kStandKeys, kMoveEndKeys, kWalkKeys, kRunKeys, kSitKeys, kSitGoKeys, kSitGoNoUpKeys,
                       kSitNoUpKeys, kDownKeys}) {
    // A move state of -1 is neither still nor moving. Held buttons, a turn and motion 217 would
    // each tempt some handler to act, so an empty list shows that the state itself is respected.
    run(fn, {.m = 217, .held = kSit25 | kHold24, .move = -1, .turn = 1});
    EXPECT_EQ(requests_, Requests{}) << std::hex << fn;
  }
}

TEST_F(PostureHandlers, RunAndWalkTurnByTheFloorFacingDotOnALightFloor) {
  // The neighbouring floats just past each limit. Exactly 0.3f and -0.3f still give motion 161,
  // which pins both limits as exclusive.
  const float above = std::nextafter(0.3f, 1.0f), below = std::nextafter(-0.3f, -1.0f);
  struct Case { float dot; uint32_t held; int motion; };
  const Case cases[] = {{0.3f, 0, 161}, {-0.3f, 0, 161}, {above, 0, 22}, {above, kWalk21, 23},
                        {below, 0, 19}, {below, kWalk21, 20}};
  for (GuestAddr fn : {kRunKeys, kWalkKeys}) {
    for (const Case& k : cases) {
      // The turn-around flag is set as well, yet a single request is expected: on a light floor
      // the dot decides and the usual turn is not queued.
      run(fn, {.m = 5, .held = k.held, .move = 1, .turn = 1, .light = true, .dot = k.dot});
      EXPECT_EQ(requests_, (Requests{{5, k.motion}})) << std::hex << fn << " " << k.dot;
    }
  }
}

TEST_F(PostureHandlers, RunQueuesTurnAndWalkInOneFrame) {
  // The turn is requested first and the walk second, both in the same frame; the comparison checks
  // that order too.
  run(kRunKeys, {.m = 5, .held = kWalk21, .move = 1, .turn = 1});
  EXPECT_EQ(requests_, (Requests{{0, 199}, {5, 2}}));
  run(kRunKeys, {.m = 84, .held = kWalk21, .move = 1, .turn = 1, .events = {154}});
  EXPECT_EQ(requests_, (Requests{{0, 195}}));
  run(kRunKeys, {.m = 4});
  EXPECT_EQ(requests_, (Requests{{0, 0}}));
  // At length 300 the chain suppresses the turn as well as the movement.
  chain_ = 300;
  run(kRunKeys, {.m = 5, .move = 1, .turn = 1});
  EXPECT_EQ(requests_, Requests{});
}

TEST_F(PostureHandlers, RunEndsThroughTheStopMotionAfterSevenRunFrames) {
  struct Case { int run_frames; std::set<int> events; int16_t running; int stop; };
  // Six counted frames end in motion 0 and seven in the stop motion, which is 6 normally and 85
  // under event 154.
  const Case cases[] = {{6, {}, 5, 0}, {7, {}, 5, 6}, {7, {154}, 84, 85}, {6, {154}, 84, 0}};
  for (const Case& k : cases) {
    iRunCount = 0;
    // Starts well past the settling limit, so the 0 expected after the run frames proves that
    // movement resets the counter.
    iFreeCount_RUN = 40;
    for (int i = 0; i < k.run_frames; ++i) run(kRunKeys, {.m = k.running, .move = 1, .events = k.events});
    EXPECT_EQ(iRunCount.get(), k.run_frames);
    EXPECT_EQ(iFreeCount_RUN.get(), 0);
    // Two still frames must pass without a request; the third makes it and clears the run count.
    run(kRunKeys, {.m = k.running, .events = k.events});
    run(kRunKeys, {.m = k.running, .events = k.events});
    EXPECT_EQ(requests_, Requests{}) << "second still frame";
    run(kRunKeys, {.m = k.running, .events = k.events});
    EXPECT_EQ(requests_, (Requests{{0, k.stop}})) << k.run_frames;
    EXPECT_EQ(iRunCount.get(), 0);
  }
  // Frames in another motion are not counted; the counter of a run that ended otherwise carries over.
  iRunCount = 3;
  run(kRunKeys, {.m = 4, .move = 1});
  run(kRunKeys, {.m = 4});
  EXPECT_EQ(iRunCount.get(), 3);
}

TEST_F(PostureHandlers, WalkSettlesInItsThirdStillFrameOfMotionTwo) {
  // Moving without the walk button changes from walk to run, and also sets the still counter to 0
  // for the loop below.
  run(kWalkKeys, {.m = 2, .move = 1});
  EXPECT_EQ(requests_, (Requests{{5, 5}}));
  EXPECT_EQ(iFreeCount_WALK.get(), 0);
  run(kWalkKeys, {.m = 2, .move = 1, .turn = 1});
  EXPECT_EQ(requests_, (Requests{{0, 198}}));
  for (int frame = 1; frame <= 3; ++frame) {
    run(kWalkKeys, {.m = 2});
    EXPECT_EQ(requests_, (frame < 3 ? Requests{} : Requests{{5, 0}})) << frame;
  }
  // Motion 7 settles in its first still frame; the wait of three frames belongs to motion 2.
  run(kWalkKeys, {.m = 7});
  EXPECT_EQ(requests_, (Requests{{5, 0}}));
  yumi_ = 1;
  run(kWalkKeys, {.m = 7, .pressed = kBow17});
  EXPECT_EQ(requests_, Requests{});
  // The walk handler leaves before measuring the chain when the bow takes the press, unlike the
  // standing handler, which has measured it by then.
  EXPECT_EQ(count("asChainLengthCheck"), 0u);
  // The counter wraps at 16 bits.
  iFreeCount_WALK = 0xFFFF;
  run(kWalkKeys, {.m = 2});
  EXPECT_EQ(requests_, Requests{});
}

TEST_F(PostureHandlers, MoveEndSitsOrMoves) {
  struct Case { const char* what; In in; Requests req; };
  // Holding action 24, a light floor or event 135 each turn the sit request into plain movement.
  // Under event 154, action 24 no longer prevents sitting.
  const Case cases[] = {
      {"sit", {.held = kSit25, .move = 1}, {{0, 160}}},
      {"sit held with 24", {.held = kSit25 | kHold24, .move = 1}, {{5, 5}}},
      {"sit on a light floor", {.held = kSit25, .move = 1, .light = true}, {{5, 5}}},
      {"sit under 154", {.held = kSit25 | kHold24, .move = 1, .events = {154}}, {{0, 89}}},
      {"sit under 135", {.held = kSit25, .move = 1, .events = {135}}, {{5, 5}}},
      {"turn", {.move = 1, .turn = 1}, {{0, 12}}},
      {"walk", {.held = kWalk21, .move = 1}, {{5, 2}}},
      {"under 154", {.move = 1, .events = {154}}, {{5, 84}}},
      {"still", {.move = 0}, {}},
  };
  for (const Case& k : cases) {
    run(kMoveEndKeys, k.in);
    EXPECT_EQ(requests_, k.req) << k.what;
  }
}

TEST_F(PostureHandlers, SitStandsUpWhenReleasedAndCrawls) {
  struct Case { const char* what; In in; Requests req; };
  // Motion 47 has its own follow-ups, 146 when released and 16 or 17 when crawling; motion 3 leads
  // to 144 and to 145 or 190. Motions 144 and 160 are left to finish.
  const Case cases[] = {
      {"released in 47", {.m = 47}, {{0, 146}}},
      {"released", {.m = 3}, {{0, 144}}},
      {"released under 154", {.m = 3, .move = 1, .events = {154}}, {{0, 91}}},
      {"event 135 keeps sitting", {.m = 3, .events = {135}}, {}},
      {"in 144", {.m = 144, .move = 1}, {}},
      {"in 160", {.m = 160, .move = 1}, {}},
      {"crawl from 47", {.m = 47, .held = kSit25, .move = 1}, {{0, 16}}},
      {"turn from 47", {.m = 47, .held = kSit25, .move = 1, .turn = 1}, {{0, 17}}},
      {"crawl", {.m = 3, .held = kSit25, .move = 1}, {{0, 145}}},
      {"turn", {.m = 3, .held = kSit25, .move = 1, .turn = 1}, {{0, 190}}},
      {"held under 154 holds still", {.m = 3, .held = kSit25, .move = 1, .events = {154}}, {}},
  };
  for (const Case& k : cases) {
    run(kSitKeys, k.in);
    EXPECT_EQ(requests_, k.req) << k.what;
  }
  // The same inputs gave motion 145 in the crawl case, so the empty list is due to the chain
  // alone.
  chain_ = 300;
  run(kSitKeys, {.m = 3, .held = kSit25, .move = 1});
  EXPECT_EQ(requests_, Requests{});
}

TEST_F(PostureHandlers, SitGoFamilySettlesAndToggles) {
  iFreeCount_SITGO = 1;
  // Motions 146 and 191 are the ones this handler settles into. Neither a still nor a moving frame
  // in them may touch the counter.
  run(kSitGoKeys, {.m = 146});
  run(kSitGoKeys, {.m = 191, .move = 1});
  EXPECT_EQ(requests_, Requests{});
  EXPECT_EQ(iFreeCount_SITGO.get(), 1);

  // Each case names the counter that belongs to its handler, since the two handlers count their
  // still frames separately.
  struct Case { GuestAddr fn; const GuestGlobal<int32_t>* counter; int16_t m; std::set<int> events; Requests turn; Requests settle; };
  const Case cases[] = {
      {kSitGoKeys, &iFreeCount_SITGO, 16, {}, {{5, 17}}, {{0, 146}}},
      {kSitGoKeys, &iFreeCount_SITGO, 17, {}, {{5, 16}}, {{0, 191}}},
      {kSitGoKeys, &iFreeCount_SITGO, 3, {136}, {}, {{0, 47}}},
      {kSitGoNoUpKeys, &iFreeCount_SITGONOUP, 182, {}, {{5, 192}}, {{0, 183}}},
      {kSitGoNoUpKeys, &iFreeCount_SITGONOUP, 192, {136}, {{5, 182}}, {{0, 194}}},
  };
  for (const Case& k : cases) {
    // A turn swaps the two crawling motions, as 16 and 17 do, and sets the counter to 0. For
    // motion 3 no turn is expected.
    run(k.fn, {.m = k.m, .move = 1, .turn = 1, .events = k.events});
    EXPECT_EQ(requests_, k.turn) << k.m;
    EXPECT_EQ(k.counter->get(), 0);
    // Moving straight on asks for nothing and leaves the count ready for the three still frames
    // that follow.
    run(k.fn, {.m = k.m, .move = 1, .events = k.events});
    EXPECT_EQ(requests_, Requests{});
    for (int frame = 1; frame <= 3; ++frame) {
      run(k.fn, {.m = k.m, .events = k.events});
      EXPECT_EQ(requests_, frame < 3 ? Requests{} : k.settle) << k.m << " frame " << frame;
    }
  }
  // The s32 counters compare signed.
  iFreeCount_SITGONOUP = -10;
  run(kSitGoNoUpKeys, {.m = 182});
  EXPECT_EQ(requests_, Requests{});
}

TEST_F(PostureHandlers, SitNoUpAndDown) {
  run(kSitNoUpKeys, {.move = 1});
  EXPECT_EQ(requests_, (Requests{{0, 181}}));
  run(kSitNoUpKeys, {.move = 1, .turn = 1});
  EXPECT_EQ(requests_, (Requests{{0, 193}}));
  // The turn flag without movement must not start anything.
  run(kSitNoUpKeys, {.move = 0, .turn = 1});
  EXPECT_EQ(requests_, Requests{});
  run(kDownKeys, {.m = 217});
  // Motion 217 with the stick at rest is the case in which the player gets up, into motion 0.
  EXPECT_EQ(requests_, (Requests{{0, 0}}));
  run(kDownKeys, {.m = 216});
  run(kDownKeys, {.m = 217, .move = 1});
  EXPECT_EQ(requests_, Requests{});
}

TEST_F(PostureHandlers, AMotionTableOutsideGuestMemoryReadsAsNoEventKind) {
  // Motion 100 lies 4800 bytes on, so a plain 32-bit sum would wrap round to the low address
  // 0x11C0. The entry must be refused instead, which leaves the kind at 0 and the decision at 1.
  mem_write32(kPlayer + chr::kMotionInfo, 0xFFFFFF00u);
  EXPECT_EQ(run(kWalkDecision, {.m = 100}), 1);
  // A motion of -1 would lie in front of the table; it too must count as having no kind.
  EXPECT_EQ(run(kRunDecision, {.m = -1}), 1);
}

}  // namespace
}  // namespace gm3::game
