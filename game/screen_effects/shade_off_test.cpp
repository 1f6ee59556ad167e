// The shade-off blur: its radius ramps, the capture size and freeze, the angles of the shifted
// copies, and the power of two behind the capture size.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/item_boss_commands/inspection.h"
#include "game/main/entry.h"
#include "game/main/game_state.h"
#include "game/main/main_loop.h"
#include "game/main/scene_draw.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;
constexpr GuestAddr kDirection = 0x01938D40;
// An arbitrary value for the live frame's address. It differs from kEffectBufferAddress, so a
// recorded copy shows which image was sampled.
constexpr uint32_t kDrawn = 0x1C0000;

// One drawn copy: the image it samples, its size and strength, its screen rectangle.
struct Copy {
  // Only one log2 is kept because the stub checks that the width and height arguments agree. A fix
  // of 128 is full strength, 64 half.
  uint32_t image, width, height, log2, fix;
  float x, y, w, h;
  bool operator==(const Copy&) const = default;
};

class ShadingOffDrawTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    fShadeOff = 1;
    fKeepScreen = 0;
    EffectBuffer_Use = 0;
    ShadeOff_CapLevel = 9;
    ShadeOff_SlidePixel = 8.0f;
    ShadeOff_Level = 1;
    ShadeOffFrame = 4;
    // With the counter at 0 and no ending flag, the radius is the full slide of 8 from the first
    // frame, so tests that ignore the ramp see a constant shift.
    nowShadeOffFrame = 0;
    ga_draw_fbuf_address = kDrawn;
    // One 64-bit write sets two floats: the low word is x = 1.0, the high word y = 0.
    mem_write64(kDirection, 0x3F800000u);  // (1, 0, 0, 0)
    mem_write64(kDirection + 8, 0);
    doubles.stub("CaptureDBuffer");
    // The rotation as an identity: the copies are shifted by the scaled vector itself.
    doubles.stub("gaSetRotMatrixZ", [](Ctx* c, test::RecordedCall&) {
      // Elements 0, 5, 10 and 15 are the diagonal of the 4 x 4 matrix.
      for (uint32_t i = 0; i < 16; ++i) mem_write32(c->a0() + 4 * i, i % 5 == 0 ? 0x3F800000u : 0);
    });
    doubles.stub("tiVRAMViewer", [this](Ctx* c, test::RecordedCall&) {
      copies.push_back({c->a0(), c->a1(), c->a2(), c->a3(), c->t3(), c->f(12), c->f(13), c->f(14), c->f(15)});
      EXPECT_EQ(c->t0(), c->a3());
      EXPECT_EQ(c->t1(), 0u);
      EXPECT_EQ(c->t2(), 4u);
    });
  }
  // Runs one frame; the radius is the x of its shifted copy.
  float frame() {
    copies.clear();
    call_game(&ctx, tiDrawShadingOff);
    // Checked on every frame, since the routine has early returns that must also release its stack
    // frame.
    EXPECT_EQ(ctx.sp(), kStackTop);
    // With ShadeOff_Level at 1, a drawn frame records the base layer and then one shifted copy.
    // Any other count gives -1, which no radius in these tests equals.
    return copies.size() == 2 ? copies[1].x : -1.0f;
  }

  test::GameDoubles doubles;
  std::vector<Copy> copies;
};

TEST_F(ShadingOffDrawTest, RadiusRampsUpThenHolds) {
  // The counter is stepped before use: 3 left of 4 gives (1 - 3/4) x 8 = 2, then 4 and 6. Reaching
  // 0 gives the full 8, which then holds.
  nowShadeOffFrame = 4;
  std::vector<float> radii;
  for (int i = 0; i < 5; ++i) radii.push_back(frame());
  EXPECT_EQ(radii, (std::vector<float>{2.0f, 4.0f, 6.0f, 8.0f, 8.0f}));
  EXPECT_EQ(nowShadeOffFrame.get(), 0);
}

TEST_F(ShadingOffDrawTest, RadiusRampsDownThenTheEffectEnds) {
  // Here the counter is used before it is stepped: 4 x 8 / 4 = 8, down to 0 on the fifth frame,
  // which leaves it at -1. The sixth frame sees the negative counter and ends the effect.
  nowShadeOffFrame = 4;
  fKeepScreen = 4 | 2;
  EffectBuffer_Use = 1;
  std::vector<float> radii;
  for (int i = 0; i < 5; ++i) radii.push_back(frame());
  EXPECT_EQ(radii, (std::vector<float>{8.0f, 6.0f, 4.0f, 2.0f, 0.0f}));
  doubles.clear_calls();
  EXPECT_EQ(frame(), -1.0f);
  EXPECT_TRUE(doubles.calls().empty());  // nothing drawn
  EXPECT_EQ(fShadeOff.get(), 0u);
  EXPECT_EQ(fKeepScreen.get(), 0u);
  EXPECT_EQ(EffectBuffer_Use.get(), 0u);
}

TEST_F(ShadingOffDrawTest, AZeroRampLengthGivesTheLargestRadius) {
  // The radius becomes 16 / 0, for which fdiv gives the largest finite float instead of infinity.
  ShadeOffFrame = 0;
  nowShadeOffFrame = 2;
  fKeepScreen = 4;
  EXPECT_EQ(frame(), 3.4028235e38f);
}

TEST_F(ShadingOffDrawTest, OffDrawsNothing) {
  fShadeOff = 0;
  frame();
  EXPECT_TRUE(doubles.calls().empty());
}

TEST_F(ShadingOffDrawTest, CopiesTurnAroundTheCircle) {
  struct Case {
    uint8_t level;
    std::vector<uint32_t> angles;
  };
  // The step is 65520 / copies: 16380 for four, 21840 for three. With 0 copies the loop ends
  // before dividing, leaving just the base layer.
  for (const Case& c : {Case{4, {0, 16380, 32760, 49140}}, Case{3, {0, 21840, 43680}}, Case{0, {}}}) {
    ShadeOff_Level = c.level;
    doubles.clear_calls();
    frame();
    std::vector<uint32_t> angles;
    for (const test::RecordedCall& r : doubles.calls_of("gaSetRotMatrixZ")) angles.push_back(r.a[1]);
    EXPECT_EQ(angles, c.angles);
    EXPECT_EQ(copies.size(), c.angles.size() + 1);  // the base layer first
  }
}

TEST_F(ShadingOffDrawTest, BaseLayerAndShiftedCopiesOfTheLiveFrame) {
  ShadeOff_SlidePixel = 3.0f;
  frame();
  ASSERT_EQ(copies.size(), 2u);
  EXPECT_EQ(copies[0], (Copy{kEffectBufferAddress, 512, 448, 9, 128, 0.0f, 0.0f, 512.0f, 448.0f}));
  EXPECT_EQ(copies[1], (Copy{kDrawn, 512, 448, 9, 64, 3.0f, 0.0f, 515.0f, 448.0f}));
}

TEST_F(ShadingOffDrawTest, CaptureSizeByLevel) {
  struct Case {
    uint8_t level;
    uint32_t size[2];
  };
  // Level 9 bypasses the power of two, which would give a height of 512. Other levels capture a
  // square, such as 2^5 = 32 a side.
  for (const Case& c : {Case{9, {512, 448}}, Case{8, {256, 256}}, Case{5, {32, 32}}, Case{0, {1, 1}}}) {
    ShadeOff_CapLevel = c.level;
    doubles.clear_calls();
    frame();
    ASSERT_EQ(doubles.calls_of("CaptureDBuffer").size(), 1u);
    EXPECT_EQ(doubles.args_of("CaptureDBuffer", 2)[0], (test::Words{c.size[0], c.size[1]}));
    // Stretched over the whole screen.
    EXPECT_EQ(copies[0], (Copy{kEffectBufferAddress, c.size[0], c.size[1], c.level, 128, 0.0f, 0.0f, 512.0f, 448.0f}));
  }
}

TEST_F(ShadingOffDrawTest, AFrozenCaptureIsTakenOnceAndHeld) {
  // The first frame captures, then adds the held bit (1 | 2 = 3), which makes the second frame
  // skip the capture but still draw both layers.
  fKeepScreen = 1;
  frame();
  EXPECT_EQ(doubles.calls_of("CaptureDBuffer").size(), 1u);
  EXPECT_EQ(fKeepScreen.get(), 3u);
  EXPECT_EQ(EffectBuffer_Use.get(), 1u);
  doubles.clear_calls();
  frame();
  EXPECT_TRUE(doubles.calls_of("CaptureDBuffer").empty());
  EXPECT_EQ(copies.size(), 2u);
}

TEST(ShadeOffPower, LowWordOfThePower) {
  struct Case {
    uint32_t base, exponent, power;
  };
  // For {2, 32}, five squarings bring the base to 2^32, which wraps to 0 before bit 5 multiplies
  // it in. For the last case, the base is 1 after one squaring, so only bit 0 matters.
  const Case cases[] = {
      {2, 0, 1},           {12345, 0, 1},         {2, 9, 512},           {2, 8, 256},
      {3, 8, 6561},        {3, 16, 43046721},     {3, 9, 19683},         {2, 32, 0},  // wraps to 0
      {3, 40, 0x291FE821}, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu},  // (-1)^odd, without 2^32 steps
  };
  Ctx ctx;
  ctx.clear();
  for (const Case& c : cases) {
    call_game_args(&ctx, tiFactorial, c.base, c.exponent);
    EXPECT_EQ(ctx.v0(), c.power) << c.base << "^" << c.exponent;
  }
}

}  // namespace
}  // namespace gm3::game
