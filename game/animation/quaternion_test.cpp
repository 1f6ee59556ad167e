#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "game/animation/animation.h"
#include "game/functions.h"
#include "runtime/core/dispatcher.h"
#include "tests/support/angle_tables.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kConstVectorA = 0x01950100;
constexpr GuestAddr kQuat = 0x01960000;
constexpr GuestAddr kQuat2 = 0x01960010;
constexpr GuestAddr kResult = 0x01960020;
constexpr GuestAddr kWeights = 0x01960030;
constexpr GuestAddr kMatrix = 0x01960100;
constexpr GuestAddr kMatrix2 = 0x01960200;

constexpr double kPi = std::numbers::pi;

uint32_t bits(float f) { return float_bits(f); }
float f32(uint32_t b) { return bits_float(b); }

struct Q {
  float x, y, z, w;
};

void put_quat(GuestAddr a, Q q) {
  mem_write_f32(a, q.x);
  mem_write_f32(a + 4, q.y);
  mem_write_f32(a + 8, q.z);
  mem_write_f32(a + 12, q.w);
}
Q get_quat(GuestAddr a) { return {mem_read_f32(a), mem_read_f32(a + 4), mem_read_f32(a + 8), mem_read_f32(a + 12)}; }

void put_matrix(GuestAddr a, const float (&m)[4][4]) {
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) mem_write_f32(a + 16 * r + 4 * c, m[r][c]);
}
void put_diagonal(GuestAddr a, float d0, float d1, float d2) {
  const float m[4][4] = {{d0, 0, 0, 0}, {0, d1, 0, 0}, {0, 0, d2, 0}, {0, 0, 0, 1}};
  put_matrix(a, m);
}

class RotationMath : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    install_guest_tables({{kConstVectorA, 16, 0, "const_vector_A"}});
    set_k(1.0f, 2.0f, 0.5f);
    for (uint32_t r = 0; r < 4; ++r) mem_write_f32(kMatUnit + 16 * r + 4 * r, 1.0f);
    test::fill_exact_sincos_table();
    test::fill_exact_acos_table();
    test::stub_ga_sin_cos(doubles_);
    test::stub_acosf(doubles_);
  }
  void TearDown() override { install_guest_tables({}); }

  void set_k(float kx, float ky, float kw) {
    mem_write_f32(kConstVectorA, kx);
    mem_write_f32(kConstVectorA + 4, ky);
    mem_write_f32(kConstVectorA + 8, 123.0f);  // Kz is not read
    mem_write_f32(kConstVectorA + 12, kw);
  }

  Q matrix_to_quat(GuestAddr matrix) {
    ctx.set_a0(kResult);
    ctx.set_a1(matrix);
    call_game(&ctx, ConvertMatrix2Quat);
    return get_quat(kResult);
  }
  void quat_to_matrix(GuestAddr matrix, Q q) {
    put_quat(kQuat, q);
    ctx.set_a0(matrix);
    ctx.set_a1(kQuat);
    call_game(&ctx, ConvertQuat2Matrix);
  }
  int32_t acos_units(float x) {
    ctx.set_f(12, x);
    call_game(&ctx, ahAcos);
    return ctx.v0_s32();
  }
  Q slerp(Q q1, Q q2, float w0, float w1) {
    put_quat(kQuat, q1);
    put_quat(kQuat2, q2);
    put_quat(kWeights, {w0, w1, 0.0f, f32(0xDEADBEEF)});
    ctx.set_a0(kResult);
    ctx.set_a1(kQuat);
    ctx.set_a2(kQuat2);
    ctx.set_a3(kWeights);
    call_game(&ctx, QuatSlerp);
    return get_quat(kResult);
  }

  test::GameDoubles doubles_;
};

// ---- Matrix and quaternion conversions ------------------------------------------------

TEST_F(RotationMath, UnitQuaternionCopiesTheUnitMatrixAndANearOneIsBuilt) {
  for (uint32_t i = 0; i < 16; ++i) mem_write32(kMatUnit + 4 * i, 0x40000000u + i);  // marked copy
  quat_to_matrix(kMatrix, {5.0f, 6.0f, 7.0f, 1.0f});  // x, y, z are not looked at
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(mem_read32(kMatrix + 4 * i), 0x40000000u + i) << i;

  quat_to_matrix(kMatrix, {0.0f, 0.0f, 0.0f, f32(0x3F800001)});
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t c = 0; c < 4; ++c)
      EXPECT_EQ(mem_read32(kMatrix + 16 * r + 4 * c), r == c ? 0x3F800000u : 0u) << r << c;
}

TEST_F(RotationMath, QuaternionToMatrixBitPatterns) {
  // A quarter turn about z: the rounding of every step shows in the bits.
  quat_to_matrix(kMatrix, {0.0f, 0.0f, f32(0x3F3504F3), f32(0x3F3504F3)});
  const uint32_t want[4][4] = {{0x33800000, 0xBF7FFFFF, 0, 0},
                               {0x3F7FFFFF, 0x33800000, 0, 0},
                               {0, 0, 0x3F800000, 0},
                               {0, 0, 0, 0x3F800000}};
  for (uint32_t r = 0; r < 4; ++r)
    for (uint32_t c = 0; c < 4; ++c) EXPECT_EQ(mem_read32(kMatrix + 16 * r + 4 * c), want[r][c]) << r << c;

  // Zeros that come out negative are stored as +0.0: x Y2 - w Z2 = -0 - 0 here.
  quat_to_matrix(kMatrix, {-0.5f, 0.0f, 0.0f, 0.5f});
  EXPECT_EQ(mem_read32(kMatrix + 4), 0u);
  EXPECT_EQ(mem_read32(kMatrix + 8), 0u);
}

TEST_F(RotationMath, RoundTripsAboutEachAxis) {
  // 0 and 90 degrees take the trace case; 180 degrees about x, y and z take cases X, Y, Z.
  for (int axis = 0; axis < 3; ++axis) {
    for (int deg : {0, 90, 180, 270}) {
      const double half = deg * kPi / 360.0;
      float v[3] = {0, 0, 0};
      v[axis] = deg == 180 ? 1.0f : static_cast<float>(std::sin(half));
      const Q q = {v[0], v[1], v[2], deg == 180 ? 0.0f : static_cast<float>(std::cos(half))};
      quat_to_matrix(kMatrix, q);
      const Q back = matrix_to_quat(kMatrix);
      const float sign = (back.x * q.x + back.y * q.y + back.z * q.z + back.w * q.w) < 0 ? -1.0f : 1.0f;
      SCOPED_TRACE(testing::Message() << "axis " << axis << " degrees " << deg);
      EXPECT_NEAR(back.x * sign, q.x, 2e-7);
      EXPECT_NEAR(back.y * sign, q.y, 2e-7);
      EXPECT_NEAR(back.z * sign, q.z, 2e-7);
      EXPECT_NEAR(back.w * sign, q.w, 2e-7);
    }
  }
}

TEST_F(RotationMath, MatrixToQuaternionCaseChoice) {
  struct Case {
    const char* what;
    float d0, d1, d2;
    uint32_t want[4];
  };
  const Case cases[] = {
      // T = 1.0 exactly is not the trace case: case X, x = sqrt(2) / 2.
      {"trace exactly 1", 0.5f, -0.5f, 0.0f, {0x3F3504F3, 0, 0, 0}},
      {"zero matrix: case Y", 0.0f, 0.0f, 0.0f, {0, 0x3F000000, 0, 0}},
      // Three equal elements, T = -0.5: case Y with T = 1.5.
      {"equal diagonal", -0.5f, -0.5f, -0.5f, {0, bits(std::sqrt(1.5f) * 0.5f), 0, 0}},
      {"m22 only equal to m11", -1.0f, 0.25f, 0.25f, {0, 0x3F3504F3, 0, 0}},
      {"case Z", -1.0f, -1.0f, 1.0f, {0, 0, 0x3F800000, 0}},
  };
  for (const Case& c : cases) {
    put_diagonal(kMatrix, c.d0, c.d1, c.d2);
    matrix_to_quat(kMatrix);
    SCOPED_TRACE(c.what);
    for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(mem_read32(kResult + 4 * i), c.want[i]) << i;
  }
}

TEST_F(RotationMath, ZeroDivisorGivesOneMessageAndTheIdentity) {
  test::LogCapture log;
  set_k(1.0f, 0.0f, 0.5f);
  put_diagonal(kMatrix, 0.0f, 0.0f, 0.0f);
  const Q q = matrix_to_quat(kMatrix);
  EXPECT_EQ(bits(q.x), 0u);
  EXPECT_EQ(bits(q.y), 0u);
  EXPECT_EQ(bits(q.z), 0u);
  EXPECT_EQ(bits(q.w), 0x3F800000u);
  EXPECT_EQ(log.count("ConvertMatrix2Quat"), 1);

  // The trace case has no such check: d is FLT_MAX and the result stands.
  put_diagonal(kMatrix, 1.0f, 1.0f, 1.0f);
  const Q t = matrix_to_quat(kMatrix);
  EXPECT_EQ(bits(t.w), 0x3F800000u);  // sqrt(4) x 0.5
  EXPECT_EQ(log.count("ConvertMatrix2Quat"), 1);
}

TEST_F(RotationMath, ConversionsMayWriteOverTheirSource) {
  quat_to_matrix(kMatrix, {0.0f, f32(0x3F3504F3), 0.0f, f32(0x3F3504F3)});
  for (uint32_t i = 0; i < 16; ++i) mem_write32(kMatrix2 + 4 * i, mem_read32(kMatrix + 4 * i));
  ctx.set_a0(kMatrix);
  ctx.set_a1(kMatrix);
  call_game(&ctx, ConvertMatrix2Quat);
  const Q expected = matrix_to_quat(kMatrix2);
  EXPECT_EQ(bits(get_quat(kMatrix).y), bits(expected.y));
  EXPECT_EQ(bits(get_quat(kMatrix).w), bits(expected.w));
}

// ---- Binary angles --------------------------------------------------------------------

TEST_F(RotationMath, ArcCosineEdgePoints) {
  struct Case {
    uint32_t x;
    int32_t want;
  };
  const Case cases[] = {
      {bits(0.0f), 0x4000},  {bits(-0.0f), 0x4000}, {bits(1.0f), 0},       {bits(2.0f), 0},
      {bits(-1.0f), 0x8000}, {bits(-5.0f), 0x8000}, {0x3F7FB15B, 511},     {bits(0.5f), 10922},
      {bits(-0.5f), 0x8000 - 10922},                {0x7F800000, 0},       {0xFF800000, 0x8000},
      {0x00000001, 0x4000},  // a denormal is a zero
  };
  for (const Case& c : cases) EXPECT_EQ(acos_units(f32(c.x)), c.want) << std::hex << c.x;
}

TEST_F(RotationMath, ArcCosineUsesAcosfOnlyNearOne) {
  acos_units(0.5f);
  acos_units(f32(0x3F7FB15A));  // just below 0.9988: the table
  EXPECT_TRUE(doubles_.calls_of("acosf").empty());
  acos_units(f32(0x3F7FB15B));
  acos_units(-0.999f);
  const auto calls = doubles_.calls_of("acosf");
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[0].extra[0], 0x3F7FB15Bu);
  EXPECT_EQ(calls[1].extra[0], bits(-0.999f));  // the sign goes into acosf
  EXPECT_EQ(acos_units(-0.999f), static_cast<int32_t>(std::acos(-0.999f) * 65536.0f / f32(0x40C90FDB)));
}

TEST_F(RotationMath, ArcCosineSweepAgainstDoublePrecision) {
  // The table's chords lie below the concave arc cosine and the result is truncated, so
  // the table path never passes the exact angle (counted from the nearer end, 0 or 0x8000;
  // up to the float table's rounding) and falls short of it by less than one unit plus the
  // chord's sag, h^2 / 8 x |acos''|, about half a unit just below the acosf path.
  constexpr double kUnits = 65536.0 / (2.0 * kPi), kStep = 1.0 / 4096.0;
  for (int k = -20000; k <= 20000; ++k) {
    const float x = static_cast<float>(k) / 20000.0f;
    const double exact = std::acos(static_cast<double>(x)) * kUnits;
    const double err = acos_units(x) - exact;
    const double towards_end = x < 0 ? -err : err;
    const double m = std::fmin(std::fabs(x) + kStep, 0.9988 + kStep);
    const double sag = kStep * kStep / 8.0 * m / std::pow(1.0 - m * m, 1.5) * kUnits;
    if (std::fabs(x) < 0.9988f) {
      EXPECT_LE(towards_end, 4e-3) << "x = " << x;
      EXPECT_LT(std::fabs(err), 1.0 + sag) << "x = " << x;
    } else {
      EXPECT_LT(std::fabs(err), 1.0) << "x = " << x;  // acosf, truncated
    }
  }
}

TEST_F(RotationMath, SineAndCosineComeFromTheTableThroughTheFrame) {
  ctx.set_a0(0x4000);
  call_game(&ctx, ahSin);
  EXPECT_EQ(ctx.f(0), 1.0f);
  ctx.set_a0(0);
  call_game(&ctx, ahCos);
  EXPECT_EQ(ctx.f(0), 1.0f);
  ctx.set_a0(0x10000 + 0x2000);  // wraps; an eighth of a turn
  call_game(&ctx, ahSin);
  EXPECT_EQ(ctx.f(0), static_cast<float>(std::sin(kPi / 4)));

  const auto calls = doubles_.calls_of("gaSinCos");
  ASSERT_EQ(calls.size(), 3u);
  for (const auto& c : calls) {
    EXPECT_LT(c.a[0], kStackTop);  // two words of the routine's own frame
    EXPECT_LT(c.a[1], kStackTop);
    EXPECT_NE(c.a[0], c.a[1]);
  }
  EXPECT_EQ(calls[0].a[2], 0x4000u);
  EXPECT_EQ(calls[2].a[2], 0x12000u);
  EXPECT_EQ(ctx.sp(), kStackTop);
}

TEST_F(RotationMath, TheReturnedWordIsClearedBeforeTheLookup) {
  test::GameDoubles only_other;
  only_other.stub("gaSinCos", [](Ctx* c, test::RecordedCall&) { mem_write32(c->a1(), 0x3F800000); });
  for (uint32_t a = kStackTop - 64; a < kStackTop; a += 4) mem_write32(a, 0x41200000);  // stale 10.0
  ctx.set_a0(0);
  call_game(&ctx, ahSin);
  EXPECT_EQ(ctx.fpr[0], 0u);
}

// ---- Spherical interpolation ------------------------------------------------------------

TEST_F(RotationMath, SlerpOfOppositeQuaternionsIsTheSecond) {
  const Q q1 = {0.5f, -0.5f, 0.5f, 0.5f};
  const Q q2 = {-0.5f, 0.5f, -0.5f, -0.5f};
  const Q r = slerp(q1, q2, 0.3f, 0.7f);
  EXPECT_EQ(bits(r.x), bits(q2.x));
  EXPECT_EQ(bits(r.w), bits(q2.w));
  EXPECT_EQ(mem_read32(kWeights + 12), 0xDEADBEEFu);
  EXPECT_TRUE(doubles_.calls().empty());
}

TEST_F(RotationMath, SlerpTakesTheSecondFromTheThresholdOn) {
  // d = Q2.w exactly: 0x3F7FFFFD copies Q2 whatever the weights; one step below interpolates.
  Q r = slerp({0, 0, 0, 1}, {0, 0, 0, f32(0x3F7FFFFD)}, 1.0f, 0.0f);
  EXPECT_EQ(bits(r.w), 0x3F7FFFFDu);
  EXPECT_EQ(mem_read32(kWeights + 12), 0xDEADBEEFu);

  r = slerp({0, 0, 0, 1}, {0, 0, 0, f32(0x3F7FFFFC)}, 1.0f, 0.0f);
  EXPECT_EQ(mem_read_f32(kWeights + 12), 7.0f);  // the smallest angle that interpolates
  EXPECT_NEAR(r.w, 1.0f, 1e-7);
}

TEST_F(RotationMath, SlerpWeightsOneZeroGivePNormalisedAndZeroZeroGiveZeros) {
  const Q q1 = {0.0f, 0.6f, 0.0f, 0.8f};
  const Q q2 = {0.6f, 0.0f, 0.0f, 0.8f};
  Q r = slerp(q1, q2, 1.0f, 0.0f);
  EXPECT_NEAR(r.x, 0.0f, 1e-6);
  EXPECT_NEAR(r.y, 0.6f, 1e-6);
  EXPECT_NEAR(r.w, 0.8f, 1e-6);

  // A negative first dot product flips P: the result is -Q1.
  r = slerp({-q1.x, -q1.y, -q1.z, -q1.w}, q2, 1.0f, 0.0f);
  EXPECT_NEAR(r.y, 0.6f, 1e-6);
  EXPECT_NEAR(r.w, 0.8f, 1e-6);

  r = slerp(q1, q2, 0.0f, 0.0f);
  EXPECT_EQ(r.x, 0.0f);
  EXPECT_EQ(r.y, 0.0f);
  EXPECT_EQ(r.z, 0.0f);
  EXPECT_EQ(r.w, 0.0f);
}

TEST_F(RotationMath, SlerpHandWorkedBitPatterns) {
  struct Case {
    float w0, w1;
    uint32_t z, w;
  };
  // (0, 0, 0, 1) to (0, 0, 1, 0): angle 0x4000, sines of 0x2000 or 0x1000 and 0x3000.
  const Case cases[] = {{0.5f, 0.5f, 0x3F3504F4, 0x3F3504F4}, {0.25f, 0.75f, 0x3F6C8360, 0x3EC3EF17}};
  for (const Case& c : cases) {
    const Q r = slerp({0, 0, 0, 1}, {0, 0, 1, 0}, c.w0, c.w1);
    EXPECT_EQ(bits(r.x), 0u);
    EXPECT_EQ(bits(r.y), 0u);
    EXPECT_EQ(bits(r.z), c.z);
    EXPECT_EQ(bits(r.w), c.w);
    EXPECT_EQ(mem_read_f32(kWeights + 12), 16384.0f);
  }
  // The calls: the angle, its sine, then the sines of the two weighted angles.
  doubles_.clear_calls();
  slerp({0, 0, 0, 1}, {0, 0, 1, 0}, 0.25f, 0.75f);
  const auto calls = doubles_.calls_of("gaSinCos");
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].a[2], 0x4000u);
  EXPECT_EQ(calls[1].a[2], 0x1000u);
  EXPECT_EQ(calls[2].a[2], 0x3000u);
}

TEST_F(RotationMath, SlerpMayWriteOverItsInputs) {
  put_quat(kQuat, {0, 0, 0, 1});
  put_quat(kQuat2, {0, 0, 1, 0});
  put_quat(kWeights, {0.5f, 0.5f, 0, 0});
  ctx.set_a0(kQuat);
  ctx.set_a1(kQuat);
  ctx.set_a2(kQuat2);
  ctx.set_a3(kWeights);
  call_game(&ctx, QuatSlerp);
  EXPECT_EQ(mem_read32(kQuat + 8), 0x3F3504F4u);
  EXPECT_EQ(mem_read32(kQuat + 12), 0x3F3504F4u);
}

Q random_unit(std::mt19937& rng) {
  std::normal_distribution<double> n(0.0, 1.0);
  double v[4], len = 0;
  for (double& c : v) {
    c = n(rng);
    len += c * c;
  }
  len = std::sqrt(len);
  return {static_cast<float>(v[0] / len), static_cast<float>(v[1] / len), static_cast<float>(v[2] / len),
          static_cast<float>(v[3] / len)};
}

TEST_F(RotationMath, SlerpAgreesWithDoublePrecisionWithinTheAngleSteps) {
  std::mt19937 rng(20240501);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  double worst = 0;
  for (int i = 0; i < 1000; ++i) {
    const Q q1 = random_unit(rng), q2 = random_unit(rng);
    const float t = unit(rng);
    const Q r = slerp(q1, q2, 1.0f - t, t);

    double p[4] = {q1.x, q1.y, q1.z, q1.w}, b[4] = {q2.x, q2.y, q2.z, q2.w};
    double d = p[0] * b[0] + p[1] * b[1] + p[2] * b[2] + p[3] * b[3];
    if (d < 0) {
      for (double& c : p) c = -c;
      d = -d;
    }
    const double theta = std::acos(std::min(1.0, d));
    const double s0 = std::sin((1.0 - t) * theta) / std::sin(theta), s1 = std::sin(t * theta) / std::sin(theta);
    const double want[4] = {p[0] * s0 + b[0] * s1, p[1] * s0 + b[1] * s1, p[2] * s0 + b[2] * s1,
                            p[3] * s0 + b[3] * s1};
    const double got[4] = {r.x, r.y, r.z, r.w};
    double len = 0, dot = 0;
    for (int k = 0; k < 4; ++k) {
      len += got[k] * got[k];
      dot += got[k] * want[k];
    }
    EXPECT_NEAR(len, 1.0, 1e-6);
    // The angle between the two results, in the binary units of the sine table.
    const double err = std::acos(std::min(1.0, dot / std::sqrt(len))) * 65536.0 / (2.0 * kPi);
    worst = std::max(worst, err);
  }
  // a, k0 and k1 are whole units and the table steps by 4: a few units at most.
  EXPECT_LT(worst, 4.0);
}

}  // namespace
}  // namespace gm3::game
