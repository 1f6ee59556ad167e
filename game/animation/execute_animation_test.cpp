/*
 * Drives ExecuteAnimation on a small scene and checks which mode the request's bytes choose and
 * what the combined evaluation does to tracks, parts, blend ticks and the positioning matrix. A
 * test sets the blend state, builds the bindings and tracks, writes key values into guest memory
 * and then calls execute. Key evaluation, history, restart and end-of-behaviour calls are doubles
 * whose recorded arguments are inspected, while weights, value application and the blend countdown
 * run for real. Most requests use a mode byte of 2, because an exact 1 standing alone would go to
 * a specialised mode instead.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "tests/support/animation_scene.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using test::fbits;

namespace at = anim_track;
namespace vt = value_type;
namespace mp = model_part;
using S = test::AnimationScene;

// Where the executor writes the positioning matrix: 64 bytes, with the translation at +48 and the
// found word at +60.
constexpr GuestAddr kOut = 0x01975000;

// The fixture holds the scene, the doubles and the set of ending tracks. asDecInterpolateTicks has
// no double here, so remaining() shows the countdown as the game code performs it.
class ExecuteAnimationTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    scene_ = std::make_unique<S>();
    // These doubles only record. A restarted track therefore keeps the state it had, and a test
    // sees the restart by its call alone.
    doubles_.stub("SetExecuteAnimationHistory", 0);
    doubles_.stub("asStartAnimation", 0);
    doubles_.stub("asBehaviorActEndAnimation", 0);
    // Key evaluation: reports the end for the tracks in ends_, moves the position on by the
    // advance and leaves key 0 as the test wrote it.
    doubles_.stub("InterpolateAnimationKey", [this](Ctx* ctx, test::RecordedCall&) {
      const GuestAddr t = ctx->a0();
      mem_write32(t + at::kPosition, mem_read32(t + at::kPosition) + ctx->a1());
      // The map is read at call time, so a test may mark further tracks as ending between two
      // executions.
      const auto it = ends_.find(t);
      ctx->set_v0(it == ends_.end() ? 0 : it->second);
    });
  }
  // Runs one request and returns v0. The stack check holds for every path: a mode that opens a
  // guest frame must close it before it returns. With out left at 0 no positioning matrix is
  // wanted.
  uint32_t execute(uint32_t pose, uint32_t run, uint32_t direct, uint32_t hold = 0, GuestAddr out = 0) {
    call_game_args(&ctx, game::ExecuteAnimation, S::kRecord, S::kTable, out, pose, run, direct, hold);
    EXPECT_EQ(ctx.sp(), S::kStackTop);
    return ctx.v0();
  }
  // The first argument of each recorded call in call order, which for the key evaluation and the
  // restart is the track's address.
  std::vector<uint32_t> a0s(const std::string& name) const {
    std::vector<uint32_t> v;
    for (const auto& c : doubles_.calls_of(name)) v.push_back(c.a[0]);
    return v;
  }
  static int32_t remaining() { return static_cast<int32_t>(mem_read32(S::kX + anim_header::kBlendRemaining)); }

  std::unique_ptr<S> scene_;
  test::GameDoubles doubles_;
  std::map<GuestAddr, uint32_t> ends_;
};

struct DispatchCase {
  uint32_t pose, run, direct, hold;
  const char* mode;
  // 0 stands for a register left unchanged, in which case the pose word is expected there.
  uint32_t a3;  // what the mode sees in a3
};

TEST_F(ExecuteAnimationTest, ExactModeBytesSelectTheirMode) {
  // Only the low bytes count: 0x101 is a pose byte of 1.
  const DispatchCase cases[] = {
      {0x101, 0x200, 0, 0x305, "EA_100", 5}, {0, 1, 0x100, 7, "EA_010", 0}, {0, 0, 1, 7, "EA_001", 0}};
  // The doubles are made anew for each case, so the names recorded belong to that case alone. In
  // the first case 0x200 is a run byte of 0 and 0x305 a hold byte of 5, which replaces the pose
  // word in a3.
  for (const DispatchCase& c : cases) {
    test::GameDoubles modes;
    for (const char* m : {"EA_100", "EA_010", "EA_001"}) modes.stub(m, 1);
    EXPECT_EQ(execute(c.pose, c.run, c.direct, c.hold, kOut), 1u) << c.mode;
    ASSERT_EQ(modes.names(), (std::vector<std::string>{c.mode}));
    const test::RecordedCall& call = modes.calls()[0];
    EXPECT_EQ(std::vector<uint32_t>(call.a, call.a + 4),
              (std::vector<uint32_t>{S::kRecord, S::kTable, kOut, c.a3 == 0 ? c.pose : c.a3}))
        << c.mode;
    // Masking happens only in the executor's own copy of the request: the mode still receives the
    // full words, such as 0x200 and 0x305.
    EXPECT_EQ(std::vector<uint32_t>(call.t, call.t + 3), (std::vector<uint32_t>{c.run, c.direct, c.hold})) << c.mode;
  }
  EXPECT_TRUE(doubles_.calls().empty());
}

TEST_F(ExecuteAnimationTest, OnlyAPoseRequestOfTheCombinedEvaluationIsRecorded) {
  S::blend_state(12, -1, 20);
  scene_->make({{0, {{vt::kNumber}}}});
  test::GameDoubles modes;
  for (const char* m : {"EA_100", "EA_010", "EA_001"}) modes.stub(m, 1);
  // A pose byte of 2 is no exact 1, so the request reaches the combined evaluation. The blend
  // state is passed on as 12, -1 and 20, the fifth argument travelling in t0.
  execute(2, 0, 0);
  const auto recorded = doubles_.calls_of("SetExecuteAnimationHistory");
  ASSERT_EQ(recorded.size(), 1u);
  EXPECT_EQ(std::vector<uint32_t>(recorded[0].a, recorded[0].a + 4),
            (std::vector<uint32_t>{S::kRecord, S::kTable, 12, 0xFFFFFFFFu}));
  EXPECT_EQ(recorded[0].t[0], 20u);
  // The history must be recorded first, before an evaluation moves any track.
  EXPECT_EQ(doubles_.names()[0], "SetExecuteAnimationHistory");
  doubles_.clear_calls();
  // A run byte beside the pose byte suppresses the history, yet the pose byte still has the number
  // track evaluated once.
  execute(1, 1, 0);
  EXPECT_TRUE(doubles_.calls_of("SetExecuteAnimationHistory").empty());
  EXPECT_EQ(doubles_.calls_of("InterpolateAnimationKey").size(), 1u);
  EXPECT_TRUE(modes.calls().empty());
}

TEST_F(ExecuteAnimationTest, NoModeBytesEvaluateNothingAndEndTheBehaviour) {
  for (int8_t end_mode : {0, 1, 2}) {
    doubles_.clear_calls();
    S::blend_state(-3, 1, 10, end_mode);
    scene_->make({{0, {{vt::kTranslation, 1, 0, 1}, {vt::kNumber, at::kEnded, 0, 1}}}});
    mem_write16(S::kKeys + 0x100 + 8, 44);
    // With no gate open no track counts as running, so the behaviour ends at once. The step stays
    // 0, and taking 0 from -3 still clamps the blend ticks to 0. Only end modes 1 and 2 report the
    // end.
    EXPECT_EQ(execute(0, 0, 0), 1u) << int{end_mode};
    EXPECT_EQ(remaining(), 0) << int{end_mode};
    EXPECT_TRUE(doubles_.calls_of("InterpolateAnimationKey").empty());
    EXPECT_EQ(mem_read16(S::part(0) + anim_part::kNumber), 0);
    EXPECT_EQ(S::state(S::track(0, 1)), at::kEnded);
    EXPECT_EQ(a0s("asBehaviorActEndAnimation").size(), end_mode == 0 ? 0u : 1u) << int{end_mode};
  }
}

// Where the combined evaluation differs from the pose mode on one model: the frame history
// is taken before the advance, and the positioning part's tracks count whatever their state.
TEST_F(ExecuteAnimationTest, TheCombinedEvaluationDiffersFromThePoseMode) {
  struct Outcome {
    uint32_t history;
    uint32_t found;
    std::vector<uint32_t> row3;
  };
  // Plays the same scene under a given pose byte: 1 goes to EA_100, 2 to the combined evaluation.
  // Position and history are written again each time, since the previous play has changed them.
  auto play = [&](uint32_t pose) {
    S::blend_state(0, 1, 10);
    mem_write64(S::part(1) + mp::kNameKey, PositioningPartKey);
    scene_->make({{0, {{vt::kNumber, 1, 0, 50}}},  // step 100
                  {1, {{vt::kTranslation, at::kStopped, at::kVectorFlag}, {vt::kRotation, at::kEnded}}}});
    mem_write32(S::track(0, 0) + at::kPosition, 250);
    mem_write32(S::track(0, 0) + at::kFrameHistory, 0x00010002);
    S::put_floats(S::kKeys + 0x100 + 16, {5, 6, 7, 1});
    S::put_s16s(S::kKeys + 0x200 + 8, {0, 0, 0, 16384});  // the identity rotation
    execute(pose, 0, 0, 0, kOut);
    return Outcome{mem_read32(S::track(0, 0) + at::kFrameHistory),
                   mem_read32(kOut + 60),
                   {mem_read32(kOut + 48), mem_read32(kOut + 52), mem_read32(kOut + 56)}};
  };
  const Outcome pose_mode = play(1);
  const Outcome combined = play(2);
  EXPECT_EQ(pose_mode.history, 0x00020003u);  // after the advance to 350
  // The old history moves up 16 bits and the frame enters below it: position 250 gives frame 2,
  // where 350 after the advance gives 3.
  EXPECT_EQ(combined.history, 0x00020002u);   // before it
  EXPECT_EQ(pose_mode.found, 0u);
  EXPECT_EQ(pose_mode.row3, fbits({0, 0, 0}));
  EXPECT_EQ(combined.found, 0x01010000u);  // F31 and F32
  EXPECT_EQ(combined.row3, fbits({5, 6, 7}));
}

TEST_F(ExecuteAnimationTest, PoseAndRunTracksAreAppliedInOnePass) {
  S::blend_state(3, 1, 4);  // rate 0: weights (0.75, 0.25)
  scene_->make(
      {{0, {{vt::kScale}, {vt::kNumber}, {vt::kFloat14, at::kEnded}, {vt::kScale, at::kEnded}, {vt::kNumber, 0}}}});
  S::put_floats(S::part(0) + mp::kScale, {1, 1, 1, 1});
  S::put_s16s(S::kKeys + 8, {0x40A0, 0x40A0, 0x40A0});  // 5.0
  mem_write16(S::part(0) + anim_part::kNumber, 10);
  mem_write16(S::kKeys + 0x100 + 8, 14);
  mem_write16(S::kKeys + 0x200 + 8, 0x1234);
  EXPECT_EQ(execute(1, 1, 0), 0u);
  // Each component becomes 0.75 x 1 + 0.25 x 5 = 2, while the fourth keeps its 1. The key holds
  // the upper half of each float, 0x40A0 for 0x40A00000.
  EXPECT_EQ(S::words(S::part(0) + mp::kScale, 4), fbits({2, 2, 2, 1}));
  EXPECT_EQ(mem_read8(S::part(0) + mp::kChangeFlags) & 1, 1);
  EXPECT_EQ(mem_read16(S::part(0) + anim_part::kNumber), 11);           // 7.5 + 3.5
  EXPECT_EQ(mem_read16(S::part(0) + anim_part::kPackedValue), 0x1234);  // ended: plain
  // An ended value track is applied one last time and then stopped, so its final value is not
  // written again in later frames.
  EXPECT_EQ(S::state(S::track(0, 2)), at::kStopped);
  EXPECT_EQ(S::state(S::track(0, 3)), at::kEnded);  // a pose track in state 3 is left
  // Evaluated: the playing tracks and the ended run track.
  EXPECT_EQ(a0s("InterpolateAnimationKey"), (std::vector<uint32_t>{S::track(0, 0), S::track(0, 1), S::track(0, 2)}));
  EXPECT_EQ(remaining(), 3);  // a run byte keeps the blend ticks
}

// With neither pose nor direct bytes no weights exist: a run application writes plainly.
TEST_F(ExecuteAnimationTest, ARunRequestWithoutPoseWritesPlainValues) {
  S::blend_state(3, 1, 4);
  scene_->make({{0, {{vt::kNumber}, {vt::kFloat14, at::kEnded}, {vt::kScale}}}});
  mem_write16(S::part(0) + anim_part::kNumber, 10);
  mem_write16(S::kKeys + 8, 14);
  mem_write16(S::kKeys + 0x100 + 8, 0x1234);
  S::put_floats(S::part(0) + mp::kScale, {1, 1, 1, 1});
  // A run byte of 2 avoids EA_010. The number becomes the key's 14 and not the blended 11 of the
  // test above, and the scale track is left alone because it is no value type.
  EXPECT_EQ(execute(0, 2, 0), 0u);
  EXPECT_EQ(mem_read16(S::part(0) + anim_part::kNumber), 14);
  EXPECT_EQ(mem_read16(S::part(0) + anim_part::kPackedValue), 0x1234);
  EXPECT_EQ(S::state(S::track(0, 1)), at::kStopped);
  EXPECT_EQ(S::words(S::part(0) + mp::kScale, 4), fbits({1, 1, 1, 1}));
  EXPECT_TRUE(doubles_.calls_of("InterpolateAnimationKey").empty());
  EXPECT_EQ(remaining(), 3);
}

TEST_F(ExecuteAnimationTest, ADirectByteOnlyPositions) {
  S::blend_state(3, 1, 4);
  mem_write64(S::part(0) + mp::kNameKey, PositioningPartKey);
  scene_->make({{0, {{vt::kTranslation, 1, at::kVectorFlag, 1}, {vt::kNumber, 1, 0, 1}}}});
  S::put_floats(S::kKeys + 16, {5, 6, 7, 1});
  const std::vector<uint32_t> local = S::words(S::part(0) + mp::kLocalMatrix, 16);
  // The direct byte closes the gate for every track, so even the run byte beside it applies
  // nothing. Positioning stands outside the gate and evaluates with an advance of 0, which leaves
  // the track's position where it was.
  EXPECT_EQ(execute(0, 1, 2, 0, kOut), 0u);
  EXPECT_EQ(S::words(S::part(0) + mp::kLocalMatrix, 16), local);
  EXPECT_EQ(mem_read16(S::part(0) + anim_part::kNumber), 0);
  EXPECT_EQ(a0s("InterpolateAnimationKey"), (std::vector<uint32_t>{S::track(0, 0)}));  // positioning only
  EXPECT_EQ(doubles_.calls_of("InterpolateAnimationKey")[0].a[1], 0u);
  EXPECT_EQ(S::words(kOut + 48, 4), (std::vector<uint32_t>{float_bits(5), float_bits(6), float_bits(7), 0x01000000}));
  EXPECT_EQ(remaining(), 3);
}

TEST_F(ExecuteAnimationTest, APositioningMatrixWithoutTracksIsTheIdentityWithAZeroWord) {
  S::blend_state(0, 1, 10);
  scene_->make({{0, {{vt::kNumber}}}});
  execute(2, 0, 0, 0, kOut);
  // Both frame matrices start as the identity, so their product is the identity too; element
  // [3][3] then takes the found word, here 0, in place of 1.
  EXPECT_EQ(S::words(kOut, 16), fbits({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}));
}

TEST_F(ExecuteAnimationTest, EndModeOneRestartsLoopsAndKeepsTheBehaviourRunning) {
  S::blend_state(0, 1, 10, 1);
  scene_->make({{0,
                 {{vt::kTranslation, 1, at::kVectorFlag, 1, at::kModeLoop},
                  {vt::kTranslation, 1, at::kVectorFlag, 1},
                  {vt::kNumber, 1, 0, 1}}}});
  // All three tracks report their end in the same call. The looping one is restarted, the other
  // pose track stops, and the value track is marked ended so that a later run request can still
  // apply it.
  for (uint32_t k = 0; k < 3; ++k) ends_[S::track(0, k)] = 1;
  EXPECT_EQ(execute(2, 0, 0), 0u);
  EXPECT_EQ(a0s("asStartAnimation"), (std::vector<uint32_t>{S::track(0, 0)}));
  EXPECT_EQ(S::state(S::track(0, 1)), at::kStopped);
  EXPECT_EQ(S::state(S::track(0, 2)), at::kEnded);
  EXPECT_TRUE(doubles_.calls_of("asBehaviorActEndAnimation").empty());
}

TEST_F(ExecuteAnimationTest, EndModeTwoEndsWhenTheLastTrackEnds) {
  S::blend_state(10, 1, 10, 2);
  scene_->make({{0, {{vt::kScale, 1, 0, 1}, {vt::kScale, 1, 0, 1}}}});
  ends_[S::track(0, 0)] = 1;
  // The hold byte changes only the advance given to the key evaluation. The step is still computed
  // as 2 and taken from the blend ticks, 10 - 2 = 8.
  EXPECT_EQ(execute(2, 0, 0, 1), 0u);  // one still runs; hold: evaluated in place
  for (const auto& c : doubles_.calls_of("InterpolateAnimationKey")) EXPECT_EQ(c.a[1], 0u);
  EXPECT_EQ(remaining(), 8);  // yet R falls by the step
  ends_[S::track(0, 1)] = 1;
  // The first track was stopped by the previous call and is no longer evaluated, so the second
  // one's end leaves nothing running.
  EXPECT_EQ(execute(2, 0, 0), 1u);
  EXPECT_EQ(a0s("asBehaviorActEndAnimation"), (std::vector<uint32_t>{S::kRecord}));
}

// The blend ticks fall by the step of the last track evaluated, each track having its own rate.
TEST_F(ExecuteAnimationTest, TheBlendTicksFallByTheLastTracksStep) {
  S::blend_state(20, 1, 20);
  scene_->make({{0, {{vt::kScale, 1, 0, 3}}}, {1, {{vt::kScale, 1, 0, 1}}}});
  execute(2, 0, 0);
  const auto advances = doubles_.calls_of("InterpolateAnimationKey");
  ASSERT_EQ(advances.size(), 2u);
  EXPECT_EQ(advances[0].a[1], 6u);
  EXPECT_EQ(advances[1].a[1], 2u);
  // 20 - 2 = 18: the first track's step of 6 is overwritten, not added.
  EXPECT_EQ(remaining(), 18);
}

TEST_F(ExecuteAnimationTest, ABindingOutsideThePartTableIsSkipped) {
  S::blend_state(0, 1, 10);
  scene_->make({{3, {{vt::kNumber}}}, {-1, {{vt::kNumber}}}});
  // Part numbers 3 and -1 resolve to no part, so both bindings are passed over before their tracks
  // are read. The result is 0 because a run byte is set, not because something still runs.
  EXPECT_EQ(execute(2, 1, 0), 0u);
  EXPECT_TRUE(doubles_.calls_of("InterpolateAnimationKey").empty());
}

}  // namespace
}  // namespace gm3::game
