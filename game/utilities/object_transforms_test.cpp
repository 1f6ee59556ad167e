/*
 * Checks the placement functions for model parts, the player and the analog stick against guest
 * memory set up by each test. The fixture links a bank data table to a part table, so a part
 * number given to a function and the same number given to the fixture reach one record. The inner
 * product and the arctangent are doubles, which the stick and plane tests lean on. Most results
 * are compared exactly, as bits or whole vectors.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "game/functions.h"
#include "game/triggers/character.h"
#include "game/utilities/model_part.h"
#include "game/utilities/utilities.h"
#include "runtime/core/memory.h"
#include "tests/support/ga_math_reference.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/vector_doubles.h"

namespace gm3::game {
namespace {

using ga_test::get_mat;
using ga_test::get_vec;
using ga_test::identity;
using ga_test::Mat;
using ga_test::put_mat;
using ga_test::put_vec;
using ga_test::vecf;

constexpr GuestAddr kData = 0x01950000, kTable = 0x01960000, kOut = 0x01950100, kIn = 0x01950140;
constexpr GuestAddr kAngle = 0x01950180, kStrength = 0x01950184;

class ObjectTransforms : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    // Without this word the functions find no part table and return before touching a part.
    mem_write32(kData + bank_table::kModelParts, kTable);
    test::stub_inner_product(doubles);
    doubles.stub("atanf", [](Ctx* c, test::RecordedCall&) { c->set_f(0, std::atan(c->f(12))); });
  }
  GuestAddr part(int32_t n) { return model_parts::record(kTable, n); }
  // The stick: pad record bytes, then the call; returns (angle, strength) bits.
  std::pair<uint32_t, uint32_t> stick(uint32_t selector, int32_t dead_zone, uint8_t x, uint8_t y) {
    const GuestAddr pad = kPad + (selector >> 1) * kPadBytes;
    const bool right = selector & 1;
    mem_write8(pad + (right ? kPadRightX : kPadLeftX), x);
    mem_write8(pad + (right ? kPadRightY : kPadLeftY), y);
    // Bit 8 is set on purpose: just the low byte of the selector may count, or the pad index would
    // be 128 too high.
    ctx.set_a0(selector | 0x100);
    // The dead zone is likewise read from its low byte alone, so 40 arrives as 0xFF28 and must
    // still act as 40.
    ctx.set_r32(kA1, static_cast<uint32_t>(dead_zone) | 0xFF00u);
    ctx.set_a2(kAngle);
    ctx.set_a3(kStrength);
    call_game(&ctx, asGetAnalogStickInformation);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return {mem_read32(kAngle), mem_read32(kStrength)};
  }
  void rotate(int32_t n, int32_t mode, int32_t axis, float degrees) {
    ctx.set_a0(kData);
    ctx.set_a1(static_cast<uint32_t>(n));
    // Negative modes and axes go in as full 32-bit values; the function narrows them to signed
    // bytes, so -1 stays -1.
    ctx.set_r32(kA2, static_cast<uint32_t>(mode));
    ctx.set_r32(kA3, static_cast<uint32_t>(axis));
    ctx.set_f(12, degrees);
    call_game(&ctx, asObjectRotate);
  }

  test::GameDoubles doubles;
};

// Comparing bits keeps the checks exact and tells -0.0 from 0.0, which a float comparison would
// not.
uint32_t B(float f) { return float_bits(f); }

TEST_F(ObjectTransforms, TheStickGivesAngleAndStrength) {
  // With a dead zone of 40 the bounds are 88 and 168. A stick at x = 0 gives (88 - 0) / 88 = 1,
  // and one at x = 255 gives (168 - 255) / 87 = -1, hence 90 and 270 degrees. The bounds
  // themselves still belong to the dead zone, as the last two cases show.
  const struct {
    uint8_t x, y;
    float angle, strength;
  } cases[] = {{128, 128, 0.0f, 0.0f}, {0, 128, 90.0f, 1.0f},  {255, 128, 270.0f, 1.0f}, {128, 255, 0.0f, 1.0f},
               {128, 0, 180.0f, 1.0f}, {88, 168, 0.0f, 0.0f},  {168, 88, 0.0f, 0.0f}};
  // Selectors 0 and 1 are the left and right sticks of pad 0, and 2 is the left stick of pad 1.
  for (uint32_t selector : {0u, 1u, 2u}) {
    for (const auto& c : cases) {
      const auto [angle, strength] = stick(selector, 40, c.x, c.y);
      EXPECT_EQ(angle, B(c.angle)) << selector << " " << int(c.x) << " " << int(c.y);
      EXPECT_EQ(strength, B(c.strength)) << selector << " " << int(c.x) << " " << int(c.y);
    }
  }
  // A corner is not clamped.
  EXPECT_GT(bits_float(stick(0, 40, 0, 255).second), 1.41f);
  EXPECT_EQ(stick(0, 40, 0, 255).first, B(45.0f));
}

TEST_F(ObjectTransforms, WithoutADeadZoneOneStepCounts) {
  auto [angle, strength] = stick(0, 0, 127, 128);
  // Both bounds are 128 here, so the two sides scale differently: 127 gives 1 / 128, while 129
  // gives 1 / 127.
  EXPECT_EQ(strength, B(0.0078125f));
  EXPECT_EQ(angle, B(90.0f));
  std::tie(angle, strength) = stick(0, 0, 129, 128);
  EXPECT_NEAR(bits_float(strength), 1.0 / 127.0, 1e-9);
  EXPECT_EQ(angle, B(270.0f));
}

TEST_F(ObjectTransforms, RotationAnglesAreConvertedFromDegrees) {
  std::vector<uint32_t> seen;
  // The double must still write a matrix, because mode 0 copies three rows of it into the part.
  doubles.stub("gaSetRotMatrixY", [&](Ctx* c, test::RecordedCall&) {
    seen.push_back(c->a1());
    put_mat(c->a0(), identity());
  });
  for (float degrees : {90.0f, -90.0f, 360.0f, -0.5f, 1e30f, -1e30f}) rotate(0, 0, 1, degrees);
  // A full turn is 65536 steps and the low 16 bits are kept: -90 degrees is -16384, or 0xC000, and
  // -0.5 is -91.02, cut to -91, or 0xFFA5. The huge angles saturate to 0x7FFFFFFF and 0x80000000,
  // whose low halves are 0xFFFF and 0.
  EXPECT_EQ(seen, (std::vector<uint32_t>{0x4000, 0xC000, 0, 0xFFA5, 0xFFFF, 0}));
}

TEST_F(ObjectTransforms, RotationModes) {
  ga_test::fill_sincos_table();
  ctx.set_a0(kOut);
  // 0x4000 is the quarter turn that 90 degrees converts to, so this matrix can be compared exactly
  // with the rotated part.
  ctx.set_a1(0x4000);
  call_game(&ctx, gaSetRotMatrixY);
  const Mat r = get_mat(kOut);
  Mat m = identity();
  // The scale of 2 and the translation tell the modes apart: mode 0 loses the scale but keeps row
  // 3, and mode 1 turns both.
  m[0] = vecf(2, 0, 0, 0);
  m[3] = vecf(1, 2, 3, 1);
  const GuestAddr local = part(2) + kPartLocalMatrix;
  const struct {
    int32_t mode, axis;
    Mat expected;
  } cases[] = {
      {0, 1, {r[0], r[1], r[2], m[3]}},
      {1, 1, ga_test::ref_mul(r, m)},
      {5, 1, m},
      {-1, 0, m},
      {1, 7, m},
      {0, -1, m},
  };
  for (const auto& c : cases) {
    put_mat(local, m);
    // The flag byte is replaced, not merged: a leftover 0x80 would otherwise read back as 0x83.
    mem_write8(part(2) + kPartFlags, 0x80);
    rotate(2, c.mode, c.axis, 90.0f);
    EXPECT_EQ(get_mat(local), c.expected) << c.mode << " " << c.axis;
    EXPECT_EQ(mem_read8(part(2) + kPartFlags), 3u);
  }
  // Axis codes 0 and 2 build X and Z rotations.
  for (auto [axis, builder] : {std::pair<int32_t, GuestFn>{0, gaSetRotMatrixX}, std::pair<int32_t, GuestFn>{2, gaSetRotMatrixZ}}) {
    ctx.set_a0(kOut);
    ctx.set_a1(0x4000);
    call_game(&ctx, builder);
    put_mat(local, m);
    rotate(2, 0, axis, 90.0f);
    // Row 1 is enough to tell the axes apart: a quarter turn about X or Z moves it to a different
    // axis, while one about Y leaves it alone.
    EXPECT_EQ(get_vec(local + 16), get_vec(kOut + 16)) << axis;
  }
}

TEST_F(ObjectTransforms, PositionsAreReadAndSet) {
  put_vec(part(3) + kPartWorldPos, vecf(1, 2, 3, 4));
  ctx.set_a0(kOut);
  ctx.set_a1(kData);
  ctx.set_a2(3);
  call_game(&ctx, asGetObjectPositionAtWorld);
  EXPECT_EQ(get_vec(kOut), vecf(1, 2, 3, 4));

  put_vec(character_record(0) + kCharPos, vecf(5, 6, 7, 1));
  ctx.set_a0(kOut);
  call_game(&ctx, asGetMaribelPosition);
  EXPECT_EQ(get_vec(kOut), vecf(5, 6, 7, 1));

  put_vec(part(3) + kPartInitialTrans, vecf(3, 4, 0, 9));
  ctx.set_a0(kOut);
  ctx.set_a1(kData);
  ctx.set_a2(3);
  call_game(&ctx, asGetObjectTransInitialValue);
  EXPECT_EQ(get_vec(kOut), vecf(3, 4, 0, 9));
  // The squared length is 3 * 3 + 4 * 4 = 25; no root is taken and the w of 9 does not count.
  EXPECT_EQ(ctx.f(0), 25.0f);

  put_vec(kIn, vecf(1, 2, 3, 9));
  mem_write8(part(3) + kPartFlags, 0x80);
  ctx.set_a0(kData);
  ctx.set_a1(3);
  ctx.set_a2(kIn);
  call_game(&ctx, asSetObjectTrans);
  // The w of 9 in the source is replaced by 1.
  EXPECT_EQ(get_vec(part(3) + kPartLocalTrans), vecf(1, 2, 3, 1));
  EXPECT_EQ(mem_read8(part(3) + kPartFlags), 3u);
}

TEST_F(ObjectTransforms, ALineIsCutWithAPlane) {
  constexpr GuestAddr kL0 = 0x01950200, kL1 = 0x01950210, kN = 0x01950220, kQ = 0x01950230;
  const struct {
    ga_test::Vec l0, l1, n, q, out;
  } cases[] = {
      {vecf(0, 5, 0, 7), vecf(0, 4, 0, 1), vecf(0, 1, 0, 0), vecf(0, 0, 0, 0), vecf(0, 0, 0, 7)},
      {vecf(2, 5, 1, 1), vecf(2, 3, 1, 1), vecf(0, 1, 0, 0), vecf(9, 1, 9, 0), vecf(2, 1, 1, 1)},
      {vecf(1, 0, 0, 1), vecf(0, 0, 0, 1), vecf(1, 0, 0, 0), vecf(4, 0, 0, 0), vecf(4, 0, 0, 1)},
  };
  // In the second case L0 - L1 is (0, 2, 0) and L0 lies 4 above the plane, so t = -4 / 2 = -2 and
  // y becomes 5 - 4 = 1. In the third the plane lies on the far side of L0 from L1, so t is
  // positive. The w of 7 in the first case shows that w comes from L0.
  for (const auto& c : cases) {
    put_vec(kL0, c.l0);
    put_vec(kL1, c.l1);
    put_vec(kN, c.n);
    put_vec(kQ, c.q);
    ctx.set_a0(kOut);
    ctx.set_a1(kL0);
    ctx.set_a2(kL1);
    ctx.set_a3(kN);
    ctx.set_r32(kT0, kQ);
    call_game(&ctx, asGetCrossPointInPlaneWithLine);
    EXPECT_EQ(get_vec(kOut), c.out);
  }
  // Parallel to the plane: a far point, no infinity.
  put_vec(kL1, vecf(1, 1, 0, 1));
  put_vec(kN, vecf(0, 0, 1, 0));
  ctx.set_a0(kOut);
  call_game(&ctx, asGetCrossPointInPlaneWithLine);
  EXPECT_TRUE(std::isfinite(bits_float(get_vec(kOut)[1])));
}

}  // namespace
}  // namespace gm3::game
