/*
 * Builds view matrices from known axes and positions, takes them apart again with the camera
 * arithmetic and compares the results with the input or with values worked out by hand. Arguments
 * and results live at fixed guest addresses: a test stores vectors there, calls through the guest
 * context and reads the outputs back. The projection distance in screen_0 is shared state that
 * sets how far the camera position lies behind the view's origin, so the fixture sets it before
 * each test. Two tests replace asCamRUF2ViewMatrix with a double to see what asEyeForcusUP2CamMat
 * hands on.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "game/camera/cam_record.h"
#include "game/functions.h"
#include "game/ga/ga_view.h"
#include "game/model_hierarchy/mirror.h"
#include "runtime/core/memory.h"
#include "tests/support/ga_math_reference.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using ga_test::B;
using ga_test::F;
using ga_test::get_mat;
using ga_test::get_vec;
using ga_test::Mat;
using ga_test::put_mat;
using ga_test::put_vec;
using ga_test::Vec;
using ga_test::vecf;

// The matrix takes 64 bytes and each vector 16, packed without gaps. kOutP to kOutF must stay
// consecutive, because one test fills all four with a single loop.
constexpr GuestAddr kM = 0x01950000, kPos = 0x01950040, kR = 0x01950050, kU = 0x01950060, kF = 0x01950070;
constexpr GuestAddr kOutP = 0x01950080, kOutR = 0x01950090, kOutU = 0x019500A0, kOutF = 0x019500B0;
constexpr GuestAddr kEye = 0x019500C0, kFocus = 0x019500D0, kUp = 0x019500E0;
// Converts to a LEICA length of 40, which the camera functions multiply by 3: the camera position
// lies 120 units behind Pos along F.
const float kProjection = 6289.647f;

// Vec holds raw float bits, so F() turns each component into a float before the tolerance applies.
void expect_vec_near(const Vec& got, float x, float y, float z, float w, float tol = 1e-4f) {
  EXPECT_NEAR(F(got[0]), x, tol);
  EXPECT_NEAR(F(got[1]), y, tol);
  EXPECT_NEAR(F(got[2]), z, tol);
  EXPECT_NEAR(F(got[3]), w, tol);
}

class CameraMath : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    set_projection(kProjection);
  }
  void set_projection(float s) { mem_write_f32(kScreen0 + screen_rec::kD, s); }
  // The stack pointer check catches a function that returns without releasing its Frame.
  void call5(GuestFn fn, uint32_t a0, uint32_t a1, uint32_t a2, uint32_t a3, uint32_t t0) {
    call_game_args(&ctx, fn, a0, a1, a2, a3, t0);
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
  float focal(GuestFn fn, float x) {
    ctx.set_f(12, x);
    call_game(&ctx, fn);
    return ctx.f(0);
  }
};

// An orthonormal right-handed set: a turn of 30 degrees about y, then 20 about x.
struct Axes {
  Vec r, u, f;
};
Axes turned_axes() {
  const double a = 30.0 * std::numbers::pi / 180.0, b = 20.0 * std::numbers::pi / 180.0;
  const float ca = static_cast<float>(std::cos(a)), sa = static_cast<float>(std::sin(a));
  const float cb = static_cast<float>(std::cos(b)), sb = static_cast<float>(std::sin(b));
  // In numbers: R = (0.866, 0, -0.5), U = (0.171, 0.940, 0.296), F = (0.470, -0.342, 0.814). No
  // axis has an equal in another, so swapped or transposed rows show up.
  return {vecf(ca, 0.0f, -sa, 0.0f), vecf(sa * sb, cb, ca * sb, 0.0f), vecf(sa * cb, -sb, ca * cb, 0.0f)};
}

TEST_F(CameraMath, PosAndAxesComeBackFromTheViewMatrixTheyBuild) {
  const Axes ax = turned_axes();
  // The last position has w = 0 and must still come back with w = 1, since the matrix's fourth row
  // is stored with a constant 1.
  const std::vector<Vec> positions = {vecf(0, 0, 0, 1), vecf(100, -50, 250, 1), vecf(-3000, 12.5f, 7, 0)};
  for (const Vec& pos : positions) {
    put_vec(kPos, pos);
    put_vec(kR, ax.r);
    put_vec(kU, ax.u);
    put_vec(kF, ax.f);
    call5(asPosRUF2ViewMatrix, kM, kPos, kR, kU, kF);
    EXPECT_EQ(get_vec(kM + 48)[3], B(1.0f));  // the w of Pos does not reach the matrix
    call5(asViewMatrix2PosRUF, kM, kOutP, kOutR, kOutU, kOutF);
    // The tolerance grows with the position because float error does: about 0.4 for (100, -50,
    // 250) and 3 for the point at x = -3000.
    const float tol = 1e-3f * (1.0f + std::fabs(F(pos[0])) + std::fabs(F(pos[1])) + std::fabs(F(pos[2])));
    expect_vec_near(get_vec(kOutP), F(pos[0]), F(pos[1]), F(pos[2]), 1.0f, tol);
    for (auto [got, want] : {std::pair{kOutR, ax.r}, {kOutU, ax.u}, {kOutF, ax.f}})
      expect_vec_near(get_vec(got), F(want[0]), F(want[1]), F(want[2]), 0.0f);
  }
}

TEST_F(CameraMath, CamComesBackWithWOneWhateverWasGiven) {
  const Axes ax = turned_axes();
  for (float w : {1.0f, 0.0f, 0.25f}) {
    put_vec(kEye, vecf(40, 80, -200, w));
    put_vec(kR, ax.r);
    put_vec(kU, ax.u);
    put_vec(kF, ax.f);
    call5(asCamRUF2ViewMatrix, kM, kEye, kR, kU, kF);
    call5(asViewMatrix2CamRUF, kM, kOutP, 0, 0, kOutF);
    expect_vec_near(get_vec(kOutP), 40, 80, -200, 1.0f, 0.05f);
    expect_vec_near(get_vec(kOutF), F(ax.f[0]), F(ax.f[1]), F(ax.f[2]), 0.0f);
  }
}

TEST_F(CameraMath, TheIdentityViewAndItsCameraPosition) {
  put_mat(kM, ga_test::identity());
  for (GuestAddr a = kOutP; a < kOutF + 16; a += 4) mem_write32(a, 0xDEADBEEF);
  call5(asViewMatrix2PosRUF, kM, 0, 0, 0, 0);  // no outputs: nothing written
  EXPECT_EQ(get_vec(kOutP), (Vec{0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF, 0xDEADBEEF}));
  call5(asViewMatrix2PosRUF, kM, kOutP, kOutR, kOutU, kOutF);
  // A tolerance of 0 still accepts -0.0, which negating the zero fourth row can produce; comparing
  // bits would not.
  expect_vec_near(get_vec(kOutP), 0, 0, 0, 1, 0);
  EXPECT_EQ(get_vec(kOutR), vecf(1, 0, 0, 0));
  EXPECT_EQ(get_vec(kOutU), vecf(0, 1, 0, 0));
  EXPECT_EQ(get_vec(kOutF), vecf(0, 0, 1, 0));
  call5(asViewMatrix2CamRUF, kM, kEye, 0, 0, 0);
  expect_vec_near(get_vec(kEye), 0, 0, -120.0f, 1.0f, 1e-3f);
  // With no Cam asked for, the projection distance is not needed: a zero changes nothing.
  set_projection(0.0f);
  // The distance is read only in the branch that writes Cam, which a1 = 0 skips.
  call5(asViewMatrix2CamRUF, kM, 0, kOutR, 0, 0);
  EXPECT_EQ(get_vec(kOutR), vecf(1, 0, 0, 0));
}

TEST_F(CameraMath, FocalLengthsMultiplyFirstThenDivide) {
  EXPECT_NEAR(focal(asFocalLength_PS22LEICA, kProjection), 40.0f, 1e-4f);
  EXPECT_FLOAT_EQ(focal(asFocalLength_LEICA2PS2, 40.0f), kProjection);
  EXPECT_EQ(B(focal(asFocalLength_LEICA2PS2, F(0x408A7403))), 0x442A1514u);
  EXPECT_EQ(B(focal(asFocalLength_PS22LEICA, F(0x442A1514))), 0x408A7403u);
  for (float s : {1.0f, 512.0f, 6289.647f, 1e6f}) {
    const float back = focal(asFocalLength_LEICA2PS2, focal(asFocalLength_PS22LEICA, s));
    EXPECT_NEAR(back, s, s * 1e-6f);
  }
  // A huge product saturates at the largest float before the division.
  EXPECT_EQ(focal(asFocalLength_LEICA2PS2, 3.0e38f), F(ga_test::kFltMax) / F(0x408A7403));
}

TEST_F(CameraMath, EyeFocusAndUpBuildTheViewWithTheGivenProjection) {
  // Deliberately different from the f12 argument. If 512 were used, the LEICA length would be
  // about 3.256 and the last row's z about -9.77 instead of -120.
  set_projection(512.0f);
  put_vec(kEye, vecf(0, 0, 0, 1));
  put_vec(kFocus, vecf(0, 0, 10, 1));
  put_vec(kUp, vecf(0, 1, 0, 0));
  ctx.set_f(12, kProjection);
  test::GameDoubles doubles;
  float seen = 0.0f;
  doubles.stub("asCamRUF2ViewMatrix", [&](Ctx* c, test::RecordedCall&) {
    seen = mem_read_f32(kScreen0 + screen_rec::kD);
    // Runs the real function after the reading, so the matrix is still built and can be checked
    // below.
    asCamRUF2ViewMatrix(c);
  });
  call_game_args(&ctx, asEyeForcusUP2CamMat, kM, kEye, kFocus, kUp);
  EXPECT_EQ(ctx.v0(), 1u);
  EXPECT_EQ(ctx.sp(), kStackTop);
  EXPECT_EQ(seen, kProjection);
  EXPECT_EQ(mem_read_f32(kScreen0 + screen_rec::kD), 512.0f);
  const Mat m = get_mat(kM);
  expect_vec_near(m[0], 1, 0, 0, 0, 0);
  expect_vec_near(m[1], 0, 1, 0, 0, 0);
  expect_vec_near(m[2], 0, 0, 1, 0, 0);
  expect_vec_near(m[3], 0, 0, -120.0f, 1.0f, 1e-3f);
}

// The early return comes before screen_0 is touched, so both the matrix and the projection
// distance must keep their values.
TEST_F(CameraMath, EyeOnTheFocusWritesNothing) {
  put_mat(kM, ga_test::identity());
  put_vec(kEye, vecf(5, 6, 7, 1));
  put_vec(kFocus, vecf(5, 6, 7, 0));  // w differs: not compared
  put_vec(kUp, vecf(0, 1, 0, 0));
  ctx.set_f(12, 100.0f);
  call_game_args(&ctx, asEyeForcusUP2CamMat, kM, kEye, kFocus, kUp);
  EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_EQ(get_mat(kM), ga_test::identity());
  EXPECT_EQ(mem_read_f32(kScreen0 + screen_rec::kD), kProjection);
}

TEST_F(CameraMath, TheAxesOfAnObliqueViewAreRightHandedAndCarryTheirWs) {
  put_vec(kEye, vecf(100, 200, 300, 1));
  put_vec(kFocus, vecf(0, 150, 0, 0.5f));
  put_vec(kUp, vecf(0, 3, 0, 0.25f));  // not unit length
  test::GameDoubles doubles;
  Vec r{}, u{}, f{};
  doubles.stub("asCamRUF2ViewMatrix", [&](Ctx* c, test::RecordedCall&) {
    // The axes lie in the caller's stack frame, so they are copied while the call is still
    // running. This double builds no matrix.
    r = get_vec(c->a2());
    u = get_vec(c->a3());
    f = get_vec(c->t0());
    EXPECT_EQ(c->a1(), kEye);
  });
  ctx.set_f(12, kProjection);
  call_game_args(&ctx, asEyeForcusUP2CamMat, kM, kEye, kFocus, kUp);
  const float n = std::sqrt(100.0f * 100 + 50 * 50 + 300 * 300);
  expect_vec_near(f, -100 / n, -50 / n, -300 / n, 0.5f);  // F.w = P.w
  EXPECT_EQ(r[3], B(0.25f));                               // R.w = V.w
  EXPECT_EQ(u[3], B(0.5f));                                // U.w = P.w
  // R = U x F and all three unit length.
  auto dot = [](const Vec& a, const Vec& b) { return F(a[0]) * F(b[0]) + F(a[1]) * F(b[1]) + F(a[2]) * F(b[2]); };
  EXPECT_NEAR(dot(r, r), 1.0f, 1e-5f);
  EXPECT_NEAR(dot(u, u), 1.0f, 1e-5f);
  EXPECT_NEAR(dot(r, f), 0.0f, 1e-5f);
  EXPECT_NEAR(dot(u, f), 0.0f, 1e-5f);
  // R.x is about -0.949 here, far from zero, so a mirrored set of axes would fail on the sign of
  // this one component.
  EXPECT_NEAR(F(r[0]), F(u[1]) * F(f[2]) - F(u[2]) * F(f[1]), 1e-5f);
  EXPECT_GT(F(u[1]), 0.0f);
}

TEST_F(CameraMath, TheCurrentViewsCameraPositionAndThePoint300Ahead) {
  const Axes ax = turned_axes();
  put_vec(kEye, vecf(10, 20, 30, 1));
  put_vec(kR, ax.r);
  put_vec(kU, ax.u);
  put_vec(kF, ax.f);
  call5(asCamRUF2ViewMatrix, kMatrixGlobalView, kEye, kR, kU, kF);
  ctx.set_a0(kOutP);
  call_game(&ctx, CameraMatrix2CameraPos);
  ctx.set_a0(kOutF);
  call_game(&ctx, CameraMatrix2CameraTrg3m);
  EXPECT_EQ(ctx.sp(), kStackTop);
  const Vec cam = get_vec(kOutP), trg = get_vec(kOutF);
  expect_vec_near(cam, 10, 20, 30, 1, 0.05f);
  // Measured from the recovered camera position, not from kEye, so the round trip's error of up to
  // 0.05 does not enter the 300-unit check.
  const float dx = F(trg[0]) - F(cam[0]), dy = F(trg[1]) - F(cam[1]), dz = F(trg[2]) - F(cam[2]);
  EXPECT_NEAR(std::sqrt(dx * dx + dy * dy + dz * dz), 300.0f, 1e-2f);
  EXPECT_NEAR(dx / 300.0f, F(ax.f[0]), 1e-4f);
  EXPECT_EQ(trg[3], cam[3]);
}

}  // namespace
}  // namespace gm3::game
