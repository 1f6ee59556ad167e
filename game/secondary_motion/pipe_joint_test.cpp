/*
 * Checks that the pipe joint is bound by part name, placed like an elbow and pushed by a lagging
 * velocity. The fixture writes a small model into guest memory, binds it with tiPipeJointInit and
 * doubles BuildMatrixTree. Each test then sets the target's two positions and the stored velocity,
 * runs tiPipeJointUpdate and compares guest memory with worked values. The joint's new place has
 * to be caught inside the doubled build, because the update puts the local matrix back before it
 * returns.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/model_hierarchy/model_part.h"
#include "game/secondary_motion/motion_test_vectors.h"
#include "game/secondary_motion/secondary_motion.h"
#include "game/triggers/character.h"
#include "runtime/core/memory.h"
#include "tests/support/angle_tables.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

constexpr uint32_t kShape = 20;
constexpr GuestAddr kParts = 0x00420000, kParent = 0x00481000;
constexpr uint32_t kBase = 1, kJoint = 2, kTarget = 3;

using namespace motion_test;

GuestAddr part(uint32_t n) { return model_parts::record(kParts, n); }
GuestAddr slot3() { return character::record(kPipeJointCharacter); }

class PipeJoint : public test::GuestCallTest {
 protected:
  // The order matters: the name keys, parent pointer and set-up pose must be in memory before
  // tiPipeJointInit runs at the end, since it looks the parts up by key and copies the local
  // matrix as it stands.
  void SetUp() override {
    GuestCallTest::SetUp();
    reset_pipe_joint_reports_for_tests();
    test::fill_exact_sincos_table();
    test::fill_exact_acos_table();
    unit(kMatUnit);  // the data image's unit matrix, which the rotations copy
    pModelPartsHeader.set(kShape, kParts);
    mem_write16(kParts + model_parts::kPartCount, 5);
    const char* names[3] = {"PIPE_BASE", "PIPE", "PIPE_HEAD"};
    const uint32_t ids[3] = {kBase, kJoint, kTarget};
    for (uint32_t i = 0; i < 3; ++i) {
      // The <= copies the terminating zero as well, so the hash sees a complete string.
      for (size_t c = 0; c <= std::strlen(names[i]); ++c) mem_write8(kPipePartNames[i] + c, static_cast<uint8_t>(names[i][c]));
      call_game_args(&ctx, ahGetHash, kPipePartNames[i]);
      mem_write64(part(ids[i]) + model_part::kNameKey, ctx.r64(kV0));
    }
    unit(kParent);
    // With unit rotations everywhere, this shift is the only difference between local and world
    // space: a joint at world x 35 has local x 25.
    put(kParent + 48, {10, 0, 0, 1});
    mem_write32(part(kJoint) + model_part::kParentMatrix, kParent);
    unit(part(kJoint) + model_part::kWorldMatrix);
    unit(part(kJoint) + model_part::kPreMatrix);
    unit(part(kJoint) + model_part::kLocalMatrix);
    put(part(kJoint) + model_part::kLocalMatrix + 48, {3, 4, 5, 1});  // the set-up pose
    put(part(kBase) + model_part::kWorldPos, {0, 0, 0, 1});
    // Crossed with a direction along +x this gives the y axis, so the elbow bends in the xz plane,
    // towards +z.
    put(kPipeBendRef, {0, 0, 1, 0});
    mem_write16(slot3() + character::kShapeBank, kShape);
    // The update runs only when both top bits are set.
    mem_write32(slot3() + character::kCharFlags, 0xC0000000u);
    doubles.stub("BuildMatrixTree", [&](Ctx*, test::RecordedCall& call) {
      local_at_build = got(part(kJoint) + model_part::kLocalMatrix, 16);
      call.extra.push_back(mem_read8(part(kJoint) + model_part::kBuildFlags));
    });
    call_game_args(&ctx, tiPipeJointInit, kShape);
  }
  // The update reads movement as before minus now, so equal positions mean a target at rest.
  void target(const V& now, const V& before) {
    put(part(kTarget) + model_part::kWorldPos, now);
    put(part(kTarget) + model_part::kPrevWorldPos, before);
  }
  // The joint position of the last build: the local translation carried by the parent.
  V joint_position() { return {local_at_build[12] + 10, local_at_build[13], local_at_build[14]}; }
  test::GameDoubles doubles;
  V local_at_build;
};

TEST_F(PipeJoint, SetUpBindsTheNamedPartsAndKeepsTheVelocity) {
  EXPECT_EQ(pPipe_Base.get(), part(kBase));
  EXPECT_EQ(pPipe_Joint.get(), part(kJoint));
  EXPECT_EQ(pPipe_Target.get(), part(kTarget));
  EXPECT_EQ(matParent.get(), kParent);
  EXPECT_EQ(got(kPrevMatrix + 48), (V{3, 4, 5, 1}));
  EXPECT_EQ(length1.get(), 35.0f);
  EXPECT_EQ(length2.get(), 55.0f);
  put(kPipeVel, {1, 2, 3, 4});
  // Spoiled on purpose, to show that a second binding writes the length again while the velocity
  // stays.
  length1 = 0.0f;
  call_game_args(&ctx, tiPipeJointInit, kShape);
  EXPECT_EQ(got(kPipeVel), (V{1, 2, 3, 4}));
  EXPECT_EQ(length1.get(), 35.0f);
}

TEST_F(PipeJoint, JointBendsLikeAnElbowBetweenBaseAndTarget) {
  // The cosine of the bend is (35² + d² - 55²) / (2 · d · 35). For d = 60 it is 1800 / 4200,
  // giving x = 35 · 0.428571 = 15. For d = 100 it is 1.17 and for d = 10 it is -2.43, both outside
  // the cosine's range, so the joint ends up straight or folded back.
  struct Case {
    V target, joint;
  } cases[] = {
      {{100, 0, 0, 1}, {35, 0, 0}},        // beyond reach: straight towards the target
      {{60, 0, 0, 1}, {15.0f, 0, 31.62f}},  // c 0.428571
      {{10, 0, 0, 1}, {-35, 0, 0}},        // inside the fold: a half turn
      {{0, 0, 0, 1}, {0, 0, 0}},           // on the base: no direction
  };
  for (const Case& c : cases) {
    put(kPipeVel, {0, 0, 0, 0});
    target(c.target, c.target);
    call_game(&ctx, tiPipeJointUpdate);
    // The vector is empty until the first build, and joint_position() indexes into it.
    ASSERT_EQ(local_at_build.size(), 16u);
    expect_near(joint_position(), c.joint, 0.02f, "joint");
    EXPECT_EQ(local_at_build[15], 1.0f);
    EXPECT_EQ(got(part(kJoint) + model_part::kLocalMatrix + 48), (V{3, 4, 5, 1}));  // set-up pose back
    EXPECT_EQ(got(part(kJoint) + model_part::kWorldMatrix + 48), (V{0, 0, 0, 1}));
  }
  const auto builds = doubles.calls_of("BuildMatrixTree");
  ASSERT_EQ(builds.size(), 4u);
  EXPECT_EQ(builds[0].args(3), (test::Words{kShape, 2, 0}));
  EXPECT_EQ(builds[0].extra[0], 1u);
}

TEST_F(PipeJoint, VelocityLagsBehindTheTargetsMovement) {
  // The new velocity is vel + (2.2 · step - vel - rest) / 2. In the first row the step of -30 is
  // cut to -20, so the result is -44 / 2 = -22; w keeps its 7 because only x, y and z are written.
  // The last three rows follow one target at rest: 4, 1, -0.5, -1.25, halving the distance to
  // -rest = -2 each frame.
  struct Step {
    V now, before, rest, vel_before, vel_after;
  } steps[] = {
      {{100, 0, 0, 1}, {70, 0, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 7}, {-22, 0, 0, 7}},  // cut to 20
      {{100, 0, 0, 1}, {100, 12, 0, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 13.2f, 0, 0}},
      {{100, 0, 0, 1}, {100, 0, 0, 1}, {2, 0, 0, 0}, {4, 0, 0, 0}, {1, 0, 0, 0}},
      {{100, 0, 0, 1}, {100, 0, 0, 1}, {2, 0, 0, 0}, {1, 0, 0, 0}, {-0.5f, 0, 0, 0}},
      {{100, 0, 0, 1}, {100, 0, 0, 1}, {2, 0, 0, 0}, {-0.5f, 0, 0, 0}, {-1.25f, 0, 0, 0}},
  };
  for (const Step& s : steps) {
    target(s.now, s.before);
    put(kPipeRestOffset, s.rest);
    put(kPipeVel, s.vel_before);
    call_game(&ctx, tiPipeJointUpdate);
    expect_near(got(kPipeVel), s.vel_after, 1e-5f, "velocity");
    expect_near(joint_position(), {35 + s.vel_after[0], s.vel_after[1], s.vel_after[2]}, 1e-4f, "joint");
  }
}

TEST_F(PipeJoint, HiddenSlotOrUnboundPipeChangesNothing) {
  target({100, 0, 0, 1}, {70, 0, 0, 1});
  put(kPipeVel, {1, 1, 1, 1});
  // Each value has just one of the two bits needed.
  for (uint32_t flags : {0x80000000u, 0x40000000u}) {
    mem_write32(slot3() + character::kCharFlags, flags);
    call_game(&ctx, tiPipeJointUpdate);
    EXPECT_EQ(got(kPipeVel), (V{1, 1, 1, 1}));
  }
  EXPECT_TRUE(doubles.calls().empty());
  mem_write32(slot3() + character::kCharFlags, 0xC0000000u);
  mem_write64(part(kTarget) + model_part::kNameKey, 0);  // the shape lacks the target part
  test::LogCapture log;
  call_game_args(&ctx, tiPipeJointInit, kShape);
  // One missing part clears all three pointers, even though the joint itself was found.
  EXPECT_EQ(pPipe_Joint.get(), 0u);
  call_game(&ctx, tiPipeJointUpdate);
  call_game(&ctx, tiPipeJointUpdate);
  EXPECT_EQ(got(kPipeVel), (V{1, 1, 1, 1}));
  EXPECT_TRUE(doubles.calls().empty());
  EXPECT_EQ(log.count("pipe joint: slot 3 is shown"), 1);

  // Bound, but the joint names the kernel's memory: no record, so nothing is built there.
  call_game_args(&ctx, tiPipeJointInit, kShape);
  pPipe_Joint = 0x40;
  call_game(&ctx, tiPipeJointUpdate);
  EXPECT_EQ(mem_read8(0x40 + model_part::kBuildFlags), 0u);
  EXPECT_TRUE(doubles.calls().empty());
}

}  // namespace
}  // namespace gm3::game
