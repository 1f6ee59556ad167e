#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "game/ai_framework/ai_fixture.h"

namespace gm3::game {
namespace {

using namespace character;

class AiTurning : public test_ai::AiTest {
 protected:
  // One call turning c from `facing` towards the target facing T (65536 - u).
  int32_t turn(GuestAddr c, int32_t facing, int32_t target, int32_t step, uint32_t no_motion = 1) {
    rad_ = test_ai::radians_of_units(static_cast<uint32_t>(65536 - target) & 0xFFFFu);
    mem_write32(c + kFacing, static_cast<uint32_t>(facing));
    call_game_args(&ctx, ssAI_CompCharaDir, c, 0x00420000, step, no_motion);
    return static_cast<int32_t>(mem_read32(c + kFacing));
  }
  double rad_ = 0.0;
};

TEST_F(AiTurning, FacingStepsTheShorterWayOrReachesTheTarget) {
  test::GameDoubles doubles;
  radians(doubles, &rad_);
  const GuestAddr c = monster(7);
  struct Case {
    int32_t facing, target, step, want;
  } cases[] = {
      {0, 1000, 100, 100},
      {0, 50, 100, 50},
      {65535, 65536, 100, 65536},   // within the step: 65536 stored as it is
      {65536, 65536, 0, 0},         // a stored 65536 is brought to 0 before the comparison
      {70000, 5464, 0, 4464},       // 70000 brought to 4464; a step of 0 stays there
      {-5, 1000, 100, 95},          // -5 is 65531, increased across the wrap
      {-70000, 1000, 100, -4364},   // one step only: -4464, then +100
      {40000, 1000, 100, 40100},    // d = -39000: increasing is shorter
      {1000, 34000, 100, 900},      // d = 33000: decreasing is shorter
      {0, 32768, 100, 100},         // d = +32768 increases
      {32768, 65536, 100, 32868},   // d = +32768 from 32768 as well
      {40000, 7232, 100, 39900},    // d = -32768 decreases
      {65500, 100, 200, 100},       // r > 65536 - step: the target is taken
      {5, 65500, 100, 65500},       // d = 65495 > 65436: within a step the other way round
      {100, 30000, 65536, 30000},   // a whole turn sets it outright
  };
  for (const Case& k : cases) {
    EXPECT_EQ(turn(c, k.facing, k.target, k.step), k.want) << k.facing << " -> " << k.target << " step " << k.step;
  }
  EXPECT_EQ(doubles.calls_of("ssRadianByO")[0].a[1], 1u);
  EXPECT_TRUE(doubles.calls_of("asCharacterMortionChangeRequest").empty());
}

TEST_F(AiTurning, TurningMotionByTheBandOfTheDifference) {
  test::GameDoubles doubles;
  radians(doubles, &rad_);
  doubles.stub("asCharacterMortionChangeRequest", 0);
  doubles.stub("asChangeMortionInfo_NextMortion", 0);
  const GuestAddr c = monster(7);
  mem_write16(test_ai::kBrainAt + brain::kTurnMotionWide, 111);
  mem_write16(test_ai::kBrainAt + brain::kTurnMotionNarrow, 222);
  mem_write16(c + kCurrentMotion, 9);
  struct Case {
    int32_t d, motion;  // 0 = none
  } cases[] = {
      {16384, 0},   {16385, 222}, {32767, 222},  {32768, 111},  {49151, 111},  {49152, 0},
      {-16384, 0},  {-16385, 111}, {-32768, 111}, {-32769, 222}, {-49151, 222}, {-49152, 0},
      {1, 0},       {65535, 0},
  };
  for (const Case& k : cases) {
    doubles.clear_calls();
    // facing f and target T with T - f = d, both in 1..65536
    const int32_t f = k.d >= 0 ? 0 : -k.d + 1;
    turn(c, f, f + k.d, 100, 0);
    std::vector<std::string> want = {"ssRadianByO"};
    if (k.motion != 0) want.insert(want.end(), {"asCharacterMortionChangeRequest", "asChangeMortionInfo_NextMortion"});
    ASSERT_EQ(doubles.names(), want) << k.d;
    if (k.motion == 0) continue;
    const auto req = doubles.calls_of("asCharacterMortionChangeRequest")[0];
    EXPECT_EQ(req.a[0], 7u);
    EXPECT_EQ(req.a[1], 0u);
    EXPECT_EQ(req.a[2], static_cast<uint32_t>(k.motion)) << k.d;
    const auto next = doubles.calls_of("asChangeMortionInfo_NextMortion")[0];
    EXPECT_EQ(next.a[0], 7u);
    EXPECT_EQ(next.a[1], static_cast<uint32_t>(k.motion));
    EXPECT_EQ(next.a[2], 9u);
    EXPECT_EQ(next.a[3], 0xFFFFFFFFu);
  }
}

TEST_F(AiTurning, NoTurningMotionWhenAskedNotToOrWhileOnePlays) {
  test::GameDoubles doubles;
  radians(doubles, &rad_);
  doubles.stub("asCharacterMortionChangeRequest", 0);
  doubles.stub("asChangeMortionInfo_NextMortion", 0);
  const GuestAddr c = monster(3);
  turn(c, 0, 20000, 100, 1);  // no_motion set
  mem_write16(c + kCurrentMotion, 19);  // character 3's turning motion
  turn(c, 0, 20000, 100, 0);
  EXPECT_TRUE(doubles.calls_of("asCharacterMortionChangeRequest").empty());
  // A character without a brain record turns but asks for nothing.
  mem_write16(c + kCurrentMotion, 0);
  mem_write32(c + kBrain, 0);
  EXPECT_EQ(turn(c, 0, 20000, 100, 0), 100);
  EXPECT_TRUE(doubles.calls_of("asCharacterMortionChangeRequest").empty());
  // A zero direction: ssRadianByO's NaN gives the target 65536.
  rad_ = std::nan("");
  mem_write32(c + kFacing, 65500);
  doubles.stub("ssRadianByO", [](Ctx* x, test::RecordedCall&) { x->set_r64(kV0, 0x7FF8000000000000ull); });
  call_game_args(&ctx, ssAI_CompCharaDir, c, 0x00420000, 100, 1);
  EXPECT_EQ(mem_read32(c + kFacing), 65536u);
}

}  // namespace
}  // namespace gm3::game
