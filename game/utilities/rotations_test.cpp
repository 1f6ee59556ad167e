/*
 * Checks the rotation builders by comparing matrices and quaternions bit for bit, except where a
 * chain of products has to round. Sines and cosines come from a table filled in the fixture, while
 * the arc cosine and the quaternion conversion are doubles, so the tests look at what the code
 * hands to the conversion. Each helper places its inputs in guest memory, sets the argument
 * registers, makes the call and reads back the result.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "game/functions.h"
#include "runtime/core/memory.h"
#include "tests/support/ga_math_reference.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/vector_doubles.h"

namespace gm3::game {
namespace {

using ga_test::get_mat;
using ga_test::identity;
using ga_test::Mat;
using ga_test::put_mat;
using ga_test::vecf;

// Matrices take 64 bytes and vectors 16, so none of these overlap; the squeeze tests put B at
// kTarget + 0x100, past the end of kRef.
constexpr GuestAddr kOut = 0x01950000, kP = 0x01950040, kTarget = 0x01950080, kAxis = 0x01950090, kRef = 0x019500C0;

class RotationMatrices : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    ga_test::fill_sincos_table();
    test::stub_ah_acos(doubles);
    // ConvertQuat2Matrix: records the quaternion's bits and writes the identity.
    doubles.stub("ConvertQuat2Matrix", [](Ctx* c, test::RecordedCall& call) {
      // The quaternion lies in the caller's stack frame, so its words are copied during the call,
      // before that frame is released.
      for (uint32_t i = 0; i < 4; ++i) call.extra.push_back(mem_read32(c->a1() + 4 * i));
      put_mat(c->a0(), identity());
    });
  }
  std::vector<uint64_t> quaternion_for(float x, float y, float z, uint32_t angle) {
    // The axis's w of 5 must leave no trace, as the quaternion's w is overwritten with the cosine.
    ga_test::put_vec(kAxis, vecf(x, y, z, 5.0f));
    doubles.clear_calls();
    ctx.set_a0(kOut);
    ctx.set_a1(kAxis);
    ctx.set_a2(angle);
    call_game(&ctx, asMakeRotMatrixByQuartanion);
    const auto calls = doubles.calls_of("ConvertQuat2Matrix");
    EXPECT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].a[0], kOut);
    return calls[0].extra;
  }
  Mat watch(const Mat& p, float tx, float ty, float tz, int32_t mode) {
    put_mat(kP, p);
    ga_test::put_vec(kTarget, vecf(tx, ty, tz, 1.0f));
    ctx.set_a0(kOut);
    ctx.set_a1(kP);
    ctx.set_a2(kTarget);
    ctx.set_r32(kA3, static_cast<uint32_t>(mode));
    call_game(&ctx, asMakeWatchMeMatrixToPosition);
    // The frame of work matrices must have been given back.
    EXPECT_EQ(ctx.sp(), kStackTop);
    return get_mat(kOut);
  }
  Mat rotation(GuestFn builder, uint32_t angle) {
    ctx.set_a0(kRef);
    ctx.set_a1(angle);
    call_game(&ctx, builder);
    return get_mat(kRef);
  }

  test::GameDoubles doubles;
};

TEST_F(RotationMatrices, TheQuaternionOfANormalisedAxisAndHalfTheAngle) {
  // Half of 0x4000 is 0x2000, and the table holds an 8-byte sine and cosine pair for every 4 angle
  // units, hence entry 0x800.
  const uint64_t s = mem_read32(kGaSinCosTable + 8 * 0x800), c = mem_read32(kGaSinCosTable + 8 * 0x800 + 4);
  EXPECT_EQ(quaternion_for(0, 2, 0, 0x4000), (std::vector<uint64_t>{0, s, 0, c}));
  EXPECT_EQ(quaternion_for(0, 1, 0, 0x4000), (std::vector<uint64_t>{0, s, 0, c}));
  EXPECT_EQ(quaternion_for(0, 1, 0, 0), (std::vector<uint64_t>{0, 0, 0, float_bits(1.0f)}));
  // A negative even angle is halved unsigned: the same table entry as the signed half.
  const uint64_t s7 = mem_read32(kGaSinCosTable + 8 * 0x3800), c7 = mem_read32(kGaSinCosTable + 8 * 0x3800 + 4);
  // 0xFFFFC000 >> 1 is 0x7FFFE000, whose low 16 bits, 0xE000, select entry 0x3800.
  EXPECT_EQ(quaternion_for(0, 0, 3, static_cast<uint32_t>(-16384)), (std::vector<uint64_t>{ga_test::kNegZero, ga_test::kNegZero, s7, c7}));  // 0 x -sin
  // A zero axis gives (0, 0, 0, cos(h)).
  EXPECT_EQ(quaternion_for(0, 0, 0, 0x4000), (std::vector<uint64_t>{0, 0, 0, c}));
}

TEST_F(RotationMatrices, LookingAtATargetWithTheIdentity) {
  const Mat rot_x = rotation(gaSetRotMatrixX, 0x4000);
  EXPECT_EQ(watch(identity(), 0, 0, 5, 0), rot_x);
  // Modes outside 0 to 3 skip the aim, leaving only the undone and redone turns.
  for (int32_t mode : {4, -1}) EXPECT_EQ(watch(identity(), 0, 0, 5, mode), identity()) << mode;
  // Mode 1 turns about Z: a target along +y needs no turn, one along +x a quarter turn back.
  EXPECT_EQ(watch(identity(), 0, 5, 0, 1), identity());
  // Along +x the direction angle is 0, and 0 - 0x4000 masked to 16 bits is 0xC000.
  EXPECT_EQ(watch(identity(), 5, 0, 0, 1), rotation(gaSetRotMatrixZ, 0xC000));
}

TEST_F(RotationMatrices, WithoutAnAimTheResultIsThePartMatrix) {
  Mat p = rotation(gaSetRotMatrixY, 0x1000);
  p[3] = vecf(10, -2, 3, 1);
  const Mat o = watch(p, 0, 0, 5, 7);
  // A tolerance is needed here because the turns and their inverses cancel only up to rounding.
  for (int r = 0; r < 4; ++r)
    for (int k = 0; k < 4; ++k) EXPECT_NEAR(bits_float(o[r][k]), bits_float(p[r][k]), 1e-5) << r << " " << k;
  EXPECT_EQ(mem_read_f32(kP + 48), 10.0f);  // P is not written
}

TEST_F(RotationMatrices, SqueezeOfEqualMatricesHasNoTwist) {
  Mat b = identity();
  b[3] = vecf(1, 2, 3, 1);
  put_mat(kP, identity());
  put_mat(kTarget + 0x100, b);
  ctx.set_a0(kOut);
  ctx.set_a1(kP);
  ctx.set_a2(kTarget + 0x100);
  call_game(&ctx, asDelSqueezeInformation);
  EXPECT_EQ(ctx.v0_s32(), 0);
  EXPECT_EQ(get_mat(kOut), b);
  const auto quat = doubles.calls_of("ConvertQuat2Matrix");
  ASSERT_EQ(quat.size(), 1u);
  // Parallel Y axes have a zero cross product, so the axis is zero and the swing angle 0: the
  // quaternion is the identity, which is also what the double writes.
  EXPECT_EQ(quat[0].extra, (std::vector<uint64_t>{0, 0, 0, float_bits(1.0f)}));
  // The first arc cosine is the swing's, the second the twist's.
  EXPECT_EQ(doubles.calls_of("ahAcos")[0].extra[0], float_bits(1.0f));
}

TEST_F(RotationMatrices, TheTwistIsSignedByTheYAxis) {
  for (uint32_t angle : {0x4000u, 0xC000u}) {
    Mat b = rotation(gaSetRotMatrixY, angle);
    put_mat(kP, identity());
    put_mat(kTarget + 0x100, b);
    ctx.set_a0(kOut);
    ctx.set_a1(kP);
    ctx.set_a2(kTarget + 0x100);
    call_game(&ctx, asDelSqueezeInformation);
    // O's X axis (1, 0, 0) against B's X axis (0, 0, -+1): a quarter turn, positive when
    // X x B.X points along Y.
    const float bz = bits_float(b[0][2]);
    // X x (0, 0, bz) is (0, -bz, 0), so a negative bz gives a positive twist; 16384 is a quarter
    // of 65536.
    EXPECT_EQ(ctx.v0_s32(), bz < 0 ? 16384 : -16384) << angle;
  }
}

}  // namespace
}  // namespace gm3::game
