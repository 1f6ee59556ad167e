/*
 * Runs the per-frame panic code and its scaling helper against guest memory that holds the player
 * at the origin and one monster with a filled brain record. Only the two outer calls, PanicSet and
 * the distance stack, are stubbed, so ssAI_PanicSet runs for real and recorded amounts already
 * include the 0.7 factor. Each run places the monster, clears the earlier records and returns the
 * PanicSet calls in order.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "game/ai_framework/ai_fixture.h"

namespace gm3::game {
namespace {

using namespace character;
using test_ai::put_vec;

// Equality compares the floats exactly, so expected amounts must be multiplied in the same order
// as the tested code.
struct PanicCall {
  uint32_t kind;
  float amount;
  bool operator==(const PanicCall&) const = default;
};

class AiPanic : public test_ai::AiTest {
 protected:
  void SetUp() override {
    AiTest::SetUp();
    const GuestAddr player = record(0);
    mem_write8(player + kSlotNo, 0);
    put_vec(player + kPos, {0, 0, 0, 1});
    // Both room keys must match, or every amount becomes zero whatever the distance.
    mem_write64(player + kRoomKey, 0x0ABCDEF1);
    c_ = monster(7);
    mem_write64(c_ + kRoomKey, 0x0ABCDEF1);
    const GuestAddr b = test_ai::kBrainAt;
    mem_write_f32(b + brain::kNearDist, 200.0f);
    mem_write_f32(b + brain::kMidDist, 400.0f);
    mem_write_f32(b + brain::kFarDist, 600.0f);
    mem_write_f32(b + brain::kNearAmount, 10.0f);
    mem_write_f32(b + brain::kMidAmount, 6.0f);
    mem_write_f32(b + brain::kFarAmount, 3.0f);
    mem_write_f32(b + brain::kPanicFactor, 0.7f);
    mem_write8(b + brain::kMode, brain::kModeSearch);
    doubles_.stub("PanicSet", [this](Ctx* c, test::RecordedCall&) { panics_.push_back({c->a0(), c->f(12)}); });
    // The slot number and distance are passed by address in a frame that ends after the call, so
    // they are read during it.
    doubles_.stub("asMonsterDistanceStack_inPanic", [this](Ctx* c, test::RecordedCall& r) {
      r.extra.push_back(mem_read32(c->a1()));
      r.extra.push_back(mem_read32(c->a2()));
    });
  }
  std::vector<PanicCall> run(float x, float y, float z) {
    put_vec(c_ + kPos, {x, y, z, 1});
    panics_.clear();
    doubles_.clear_calls();
    ctx.set_a0(c_);
    call(ssAI_SetPanicGaugeAndBGMVol);
    return panics_;
  }
  static float f(float a, float b) { return a * b; }  // one rounded product
  GuestAddr c_ = 0;
  test::GameDoubles doubles_;
  std::vector<PanicCall> panics_;
};

// Products nest as height share, kind share, then factor. At 0, 150, 50 the distance is about 158,
// inside 200, so 10 is halved for height and scaled to 3.5. At 201 above, the distance also leaves
// the near band: 6 becomes 2, then 1.4.
TEST_F(AiPanic, BandsHeightAndKinds) {
  const float k = 0.7f;
  struct Case {
    const char* what;
    float x, y, z;
    bool alarm;
    uint8_t mode;
    std::vector<PanicCall> want;
  } cases[] = {
      {"near, 150 above", 0, 150, 50, false, 0, {{2, f(f(10.0f, 0.5f), k)}}},
      {"near, level", 30, 0, 40, false, 0, {{2, f(10.0f, k)}}},
      {"middle", 0, 0, 300, false, 0, {{2, f(6.0f, k)}}},
      {"outer", 0, 0, 599, false, 0, {{2, f(3.0f, k)}}},
      {"at the outer distance", 0, 0, 600, false, 0, {{2, 0.0f}}},
      {"exactly 200 above", 0, -200, 0, false, 0, {{2, f(f(6.0f, 0.5f), k)}}},
      {"exactly 100 above", 0, 100, 0, false, 0, {{2, f(10.0f, k)}}},
      {"201 above", 0, 201, 0, false, 0, {{2, f(f(6.0f, bits_float(0x3EAAAAAB)), k)}}},
      {"alarm, 2.5 x outer", 0, 0, 1500, true, 0, {{2, f(3.0f, k)}, {1, f(f(3.0f, 1.4f), k)}}},
      {"alarm, near x 3", 0, 0, 590, true, 0, {{2, f(10.0f, k)}, {1, f(f(10.0f, 1.4f), k)}}},
      {"approach", 0, 0, 300, false, 1, {{2, f(6.0f, k)}, {0, f(f(6.0f, 3.0f), k)}}},
      {"attack with the alarm", 0, 0, 300, true, 3,
       {{2, f(10.0f, k)}, {1, f(f(10.0f, 1.4f), k)}, {0, f(f(10.0f, 3.0f), k)}}},
      {"return", 0, 0, 50, true, 4, {}},
  };
  for (const Case& c : cases) {
    // The alarm triples the bands to 600, 1200 and 1800, so 590 counts as near and 1500 as outer.
    event(4, c.alarm);
    mem_write8(test_ai::kBrainAt + brain::kMode, c.mode);
    EXPECT_EQ(run(c.x, c.y, c.z), c.want) << c.what;
    // The distance is pushed on every call, first.
    ASSERT_FALSE(doubles_.calls().empty());
    const test::RecordedCall& push = doubles_.calls()[0];
    EXPECT_EQ(push.name, "asMonsterDistanceStack_inPanic");
    EXPECT_EQ(push.a[0], 0u);
    EXPECT_EQ(push.extra[0], 7u);
    const float dist = std::sqrt(c.x * c.x + c.y * c.y + c.z * c.z);
    EXPECT_EQ(bits_float(static_cast<uint32_t>(push.extra[1])), dist) << c.what;
  }
}

// With the alarm and approach mode on, all three kinds are still sent, carrying zero.
TEST_F(AiPanic, NoAmountInAnotherRoomOrWhileDamaged) {
  event(4, true);
  mem_write8(test_ai::kBrainAt + brain::kMode, brain::kModeApproach);
  mem_write64(c_ + kRoomKey, 0x0ABCDEF2);
  const std::vector<PanicCall> zero = {{2, 0.0f}, {1, 0.0f}, {0, 0.0f}};
  EXPECT_EQ(run(0, 0, 10), zero);
  mem_write64(c_ + kRoomKey, 0x0ABCDEF1);
  const GuestAddr d = monster(2);  // character 2's damage motion 41
  mem_write64(d + kRoomKey, 0x0ABCDEF1);
  // The room matches again here, so only the damage motion can zero the amount.
  mem_write16(d + kCurrentMotion, 41);
  c_ = d;
  EXPECT_EQ(run(0, 0, 10), zero);
  // Characters 29 to 31 never give the chase amount.
  for (int n : {29, 30, 31}) {
    c_ = monster(n);
    mem_write64(c_ + kRoomKey, 0x0ABCDEF1);
    const std::vector<PanicCall> got = run(0, 0, 10);
    ASSERT_EQ(got.size(), 2u) << n;
    EXPECT_EQ(got[1].kind, 1u);
  }
}

TEST_F(AiPanic, WithoutABrainRecordOnlyTheDistanceIsPushed) {
  mem_write32(c_ + kBrain, 0);
  EXPECT_TRUE(run(0, 0, 10).empty());
  EXPECT_EQ(doubles_.names(), std::vector<std::string>{"asMonsterDistanceStack_inPanic"});
  // ssAI_PanicSet is called directly because the caller returns before reaching this second guard.
  ctx.set_a0(c_);
  ctx.set_a1(2);
  ctx.set_f(12, 5.0f);
  call(ssAI_PanicSet);
  EXPECT_TRUE(panics_.empty());
}

TEST_F(AiPanic, PanicSetScalesByTheFactorOutsideReturnMode) {
  for (uint8_t mode : {0, 1, 2, 3, 4, 5, 255}) {
    panics_.clear();
    mem_write8(test_ai::kBrainAt + brain::kMode, mode);
    ctx.set_a0(c_);
    // The kind passes through unchanged, so an arbitrary 5 must arrive as 5.
    ctx.set_a1(5);
    ctx.set_f(12, 2.0f);
    call(ssAI_PanicSet);
    if (mode == 4) {
      EXPECT_TRUE(panics_.empty());
    } else {
      EXPECT_EQ(panics_, (std::vector<PanicCall>{{5, f(2.0f, 0.7f)}})) << int(mode);
    }
  }
}

}  // namespace
}  // namespace gm3::game
