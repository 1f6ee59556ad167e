/*
 * Runs the three direction helpers as guest calls and checks the angles, matrices and vectors they
 * return. Each test writes its inputs to fixed guest addresses, passes those addresses in the
 * argument registers, and reads the result from f0 or from guest memory. The fixture must have put
 * the unit matrix in place first, because the pivot rotation builds both of its translations from
 * it.
 */
#include <gtest/gtest.h>

#include "game/env_effects/env_effects.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "runtime/core/memory.h"
#include "tests/support/ga_math_reference.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using ga_test::F;
using ga_test::get_vec;
using ga_test::identity;
using ga_test::put_mat;
using ga_test::put_vec;
using ga_test::vecf;

// The slots lie 64 bytes apart, so a whole matrix at kOut or kR ends just where the next slot
// begins.
constexpr GuestAddr kVec = 0x01950000, kOut = 0x01950040, kR = 0x01950080, kT = 0x019500C0, kChr = 0x01951000;

class DirectionHelpers : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    ga_test::fill_sincos_table();
    put_mat(kMatUnit, identity());
  }
  float degrees(float x, float y, float z, uint32_t plane) {
    put_vec(kVec, vecf(x, y, z, 9.0f));
    ctx.set_a0(kVec);
    ctx.set_a1(plane);
    call_game(&ctx, tiGetDegFromVec);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return ctx.f(0);
  }
  // v x M for the matrix at m.
  std::array<float, 4> carry(GuestAddr m, float x, float y, float z) {
    // The point is a row vector with w = 1, so row 3 of the matrix adds its translation in full.
    std::array<float, 4> r{};
    for (int c = 0; c < 4; ++c) {
      const float in[4] = {x, y, z, 1.0f};
      for (int k = 0; k < 4; ++k) r[c] += in[k] * mem_read_f32(m + 16 * k + 4 * c);
    }
    return r;
  }
};

TEST_F(DirectionHelpers, AngleOfAVectorInEachPlane) {
  // The component outside the plane must not count: (7, 0, 1) in plane 1 leaves y = 0 and z = 1,
  // hence 90. Plane 3 names no plane and gives 0, while 256 has a low byte of 0 and acts as plane
  // 0.
  struct Case {
    float x, y, z;
    uint32_t plane;
    float want;
  } cases[] = {
      {1, 1, 5, 0, 45.0f},     {-1, 0, 0, 0, 180.0f},  {0, -2, 0, 0, -90.0f}, {-1, -1, 0, 0, -135.0f},
      {1, -1, 0, 0, -45.0f},   {-1, 1, 0, 0, 135.0f},  {3, 0, 0, 0, 0.0f},    {7, 0, 1, 1, 90.0f},
      {0, 3, -1, 2, -90.0f},   {1, 2, 3, 3, 0.0f},     {0, 0, 0, 0, 0.0f},    {1, 1, 5, 256, 45.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x << "," << c.y << "," << c.z << " plane " << c.plane);
    // Neighbouring floats near 135 are about 1.5e-5 apart, so the tolerance allows roughly one
    // step there.
    EXPECT_NEAR(degrees(c.x, c.y, c.z, c.plane), c.want, 2e-5f);
  }
  // The exact branches give the constants themselves.
  EXPECT_EQ(degrees(-1, 0, 0, 0), 180.0f);
  EXPECT_EQ(degrees(0, -2, 0, 0), -90.0f);
  EXPECT_EQ(degrees(0, 0, 0, 0), 0.0f);
}

TEST_F(DirectionHelpers, RotationAboutAPivotKeepsThePivotAndMayOverwriteTheRotation) {
  put_mat(kR, {vecf(0, 0, -1, 0), vecf(0, 1, 0, 0), vecf(1, 0, 0, 0), vecf(0, 0, 0, 1)});
  // The pivot's w of 123 must not reach the matrix, whose row 3 takes its w from matUnit.
  put_vec(kT, vecf(10, 0, 0, 123.0f));
  for (GuestAddr out : {kOut, kR}) {
    SCOPED_TRACE(out == kR ? "into R" : "into another matrix");
    put_mat(kR, {vecf(0, 0, -1, 0), vecf(0, 1, 0, 0), vecf(1, 0, 0, 0), vecf(0, 0, 0, 1)});
    ctx.set_a0(out);
    ctx.set_a1(kT);
    ctx.set_a2(kR);
    call_game(&ctx, tiGetTransRotMatrix);
    EXPECT_EQ(ctx.sp(), kStackTop);
    EXPECT_EQ(carry(out, 10, 0, 0), (std::array<float, 4>{10, 0, 0, 1}));
    // (11, 0, 0) less the pivot is (1, 0, 0), which R turns to (0, 0, -1); adding the pivot back
    // gives (10, 0, -1).
    EXPECT_EQ(carry(out, 11, 0, 0), (std::array<float, 4>{10, 0, -1, 1}));
  }
  // With R the identity the result is matUnit itself.
  put_mat(kR, identity());
  ctx.set_a0(kOut);
  ctx.set_a1(kT);
  ctx.set_a2(kR);
  call_game(&ctx, tiGetTransRotMatrix);
  EXPECT_EQ(ga_test::get_mat(kOut), identity());
}

TEST_F(DirectionHelpers, CharacterDirectionTurnsTheConstantByTheHeadingAt236) {
  put_vec(kCharaDirectionConstant, vecf(0, 0, 1.5f, 0));
  // The previous facing holds a quarter turn while the current one is 0, so reading the wrong
  // field would turn the vector.
  mem_write32(kChr + character::kPrevFacing, 0x4000);
  mem_write32(kChr + character::kFacing, 0);
  ctx.set_a0(kOut);
  ctx.set_a1(kChr);
  call_game(&ctx, tiGetCharaDirection);
  EXPECT_EQ(ctx.sp(), kStackTop);
  EXPECT_EQ(get_vec(kOut), vecf(0, 0, 1.5f, 0));

  // A quarter turn carries the forward direction onto the X axis, length kept.
  mem_write32(kChr + character::kFacing, 0x4000);
  call_game_args(&ctx, tiGetCharaDirection, kOut, kChr);
  const auto v = get_vec(kOut);
  // Only the length along X is checked, so either sense of rotation passes.
  EXPECT_NEAR(std::fabs(F(v[0])), 1.5f, 1e-3f);
  EXPECT_NEAR(F(v[2]), 0.0f, 1e-3f);
}

}  // namespace
}  // namespace gm3::game
