/*
 * Checks the two camera moves, which take a point or an up vector from A towards B, and the change
 * that makes a camera record's pending modes current. Inputs are written into guest memory, the
 * game function runs on the guest context, and the result is read back from guest memory. The move
 * cases share one helper, which also sets the global tick interval; the mode-change cases compare
 * the raw bytes of a record or of the memory on both sides of the record array.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "game/animation/animation.h"
#include "game/camera/cam_record.h"
#include "game/functions.h"
#include "runtime/core/memory.h"
#include "tests/support/angle_tables.h"
#include "tests/support/ga_math_reference.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using ga_test::B;
using ga_test::F;
using ga_test::get_vec;
using ga_test::put_vec;
using ga_test::Vec;
using ga_test::vecf;

constexpr GuestAddr kOut = 0x01950000, kB = 0x01950010, kA = 0x01950020;

class CameraMoves : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    // The slowing-down case depends on a cosine taken from the angle table, so the table is filled
    // before a move runs.
    test::fill_exact_sincos_table();
  }
  // Out and A share one address, so a move has to finish with its start point before overwriting
  // it, and the result is read back from kA. The tick interval is a global, set here on each call
  // so that no case inherits it from the one before.
  Vec move(GuestFn fn, int32_t n, const Vec& a, const Vec& b, int32_t ticks = 5) {
    gGlobalNextTicksInterval = ticks;
    put_vec(kA, a);
    put_vec(kB, b);
    call_game_args(&ctx, fn, static_cast<uint32_t>(n), kA, kB, kA);  // out = start, as the callers do
    EXPECT_EQ(ctx.sp(), kStackTop);
    return get_vec(kA);
  }
};

TEST_F(CameraMoves, ThePointEasesTowardsItsDestination) {
  struct Case {
    const char* what;
    int32_t n, ticks;
    Vec a, b;
    float x, w;  // expected
  };
  // Both points have w = 1, so the output w is 1 plus the step length. The full-speed cases fit a
  // step of 60 x ticks / n: 5 ticks at n 2 give 150, hence w = 151.
  const Vec origin = vecf(0, 0, 0, 1), far = vecf(1000, 0, 0, 1);
  const std::vector<Case> cases = {
      {"full speed, five ticks", 1, 5, origin, far, 300.0f, 301.0f},
      {"full speed, one tick", 1, 1, origin, far, 60.0f, 61.0f},
      {"half the speed at n 2", 2, 5, origin, far, 150.0f, 151.0f},
      {"negative ticks: no step", 1, -5, origin, far, 0.0f, 1.0f},
      // 100 units left: h 50, deg 50, angle 41870 (table entry of 230.01 degrees), (1 + cos) x 75.
      {"slowing down near the end", 2, 5, origin, vecf(100, 0, 0, 1), 26.80f, 27.80f},
      {"a step past the middle lands on B", 1, 5, origin, vecf(100, 0, 0, 1), 100.0f, 1.0f},
      {"A on B stays", 1, 5, vecf(7, 0, 0, 1), vecf(7, 0, 0, 1), 7.0f, 1.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Vec out = move(asCameraPositionTranser, c.n, c.a, c.b, c.ticks);
    EXPECT_NEAR(F(out[0]), c.x, 0.01f);
    // Vector elements are raw float bits, so this demands +0 exactly; a -0 would fail.
    EXPECT_EQ(out[1], B(0.0f));
    EXPECT_NEAR(F(out[3]), c.w, 0.01f);
  }
}

TEST_F(CameraMoves, TheMoveFollowsTheLineInAllThreeAxes) {
  // The distance is 1000, as in the full-speed cases, so the step is again 300. B.w = 0.5 shows
  // that w is weighted and does not merely count the step: 1 + 150 = 151.
  const Vec out = move(asCameraPositionTranser, 1, vecf(100, 200, 300, 1), vecf(100 + 600, 200 + 800, 300, 0.5f), 5);
  EXPECT_NEAR(F(out[0]), 100 + 180.0f, 1e-3f);  // 300 along (0.6, 0.8, 0)
  EXPECT_NEAR(F(out[1]), 200 + 240.0f, 1e-3f);
  EXPECT_EQ(out[2], B(300.0f));
  EXPECT_NEAR(F(out[3]), 1.0f + 0.5f * 300.0f, 1e-3f);  // w gains B.w x step
}

TEST_F(CameraMoves, ZeroJumpsAndMinusOneHoldsForBothMoves) {
  for (GuestFn fn : {asCameraPositionTranser, asCameraPositionTranserUP}) {
    const Vec b = vecf(1, 2, 3, 4);
    // The jump copies B whole, w included. For the up vector this also means no normalising, since
    // (1, 2, 3) comes back at its own length.
    EXPECT_EQ(move(fn, 0, vecf(9, 9, 9, 9), b), b);
    EXPECT_EQ(move(fn, -1, vecf(9, 8, 7, 6), b), vecf(9, 8, 7, 6));
  }
}

TEST_F(CameraMoves, TheUpVectorBlendsByTheSpeedWeightAndIsNormalised) {
  // n = 1: w = 0.5145, B weighs 0.4855.
  Vec out = move(asCameraPositionTranserUP, 1, vecf(1, 0, 0, 2), vecf(0, 1, 0, 0));
  EXPECT_NEAR(F(out[0]), 0.7273f, 1e-4f);
  EXPECT_NEAR(F(out[1]), 0.6863f, 1e-4f);
  EXPECT_EQ(out[2], B(0.0f));
  EXPECT_NEAR(F(out[3]), 0.5145f * 2.0f, 1e-5f);  // w as the blend gave it
  // n = 40: w = 1.08, B's weight -0.08.
  out = move(asCameraPositionTranserUP, 40, vecf(1, 0, 0, 0), vecf(0, 1, 0, 0));
  // The weights still sum to 1, but B's is negative, so the blend leans away from B before it is
  // normalised: about (0.997, -0.074).
  const float len = std::sqrt(1.08f * 1.08f + 0.08f * 0.08f);
  EXPECT_NEAR(F(out[0]), 1.08f / len, 1e-4f);
  EXPECT_NEAR(F(out[1]), -0.08f / len, 1e-4f);
  // Opposite vectors at equal weight would need n = 0; a blend to zero stays zero.
  out = move(asCameraPositionTranserUP, 1, vecf(0, 0, 0, 0), vecf(0, 0, 0, 0));
  EXPECT_EQ(out, vecf(0, 0, 0, 0));
}

TEST_F(CameraMoves, TheModeChangeMakesThePendingModesCurrent) {
  const GuestAddr r = Cam.addr(3);
  // The factor 7 is odd, so the values repeat only after 256 bytes, and a byte copied from a
  // nearby wrong offset shows up.
  for (uint32_t k = 0; k < cam_record::kBytes; ++k) mem_write8(r + k, static_cast<uint8_t>(k * 7 + 1));
  mem_write8(r + cam_record::kEyeModeNext, 0xFF);
  mem_write8(r + cam_record::kTargetModeNext, 5);
  std::vector<uint8_t> want(cam_record::kBytes);
  // The expected image is taken after the pending modes are written, so those two fields must also
  // survive the change.
  for (uint32_t k = 0; k < cam_record::kBytes; ++k) want[k] = mem_read8(r + k);
  want[cam_record::kEyeMode] = 0xFF;
  want[cam_record::kTargetMode] = 5;
  for (uint32_t k = 0; k < 4; ++k) want[cam_record::kElapsedTicks + k] = 0;
  want[cam_record::kFocalBlend] = 0;
  for (int pass = 0; pass < 2; ++pass) {  // twice is the same as once
    ctx.set_a0(3);
    call_game(&ctx, asCamModeChange);
    for (uint32_t k = 0; k < cam_record::kBytes; ++k) ASSERT_EQ(mem_read8(r + k), want[k]) << "byte " << k;
  }
}

TEST_F(CameraMoves, AModeChangeOutsideTheSevenRecordsIsRefused) {
  // Index 7 would land exactly on the block after the array and index -1 on the block before it,
  // so a missing range check alters one of these patterns.
  const GuestAddr past = Cam.addr(0) + 7 * cam_record::kBytes, before = Cam.addr(0) - cam_record::kBytes;
  for (uint32_t k = 0; k < cam_record::kBytes; ++k) {
    mem_write8(past + k, 0x5A);
    mem_write8(before + k, 0x5A);
  }
  for (int32_t c : {7, -1, 100}) {
    ctx.set_a0(static_cast<uint32_t>(c));
    call_game(&ctx, asCamModeChange);
  }
  for (uint32_t k = 0; k < cam_record::kBytes; ++k) {
    ASSERT_EQ(mem_read8(past + k), 0x5A);
    ASSERT_EQ(mem_read8(before + k), 0x5A);
  }
}

}  // namespace
}  // namespace gm3::game
