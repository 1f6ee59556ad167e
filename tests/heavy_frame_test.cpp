// The heavy-frame benchmark's scene is deterministic: a few of main's frames over it leave the
// same guest memory and send the same GS packets every time, so that a change made for speed
// that alters any result shows here.
#include <gtest/gtest.h>

#include "game/functions.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/ctx.h"
#include "runtime/core/memory.h"
#include "tests/support/heavy_frame_population.h"
#include "tests/support/heavy_frame_scene.h"

namespace gm3::test {
namespace {

class HeavyFrameTest : public ::testing::Test {
 protected:
  void TearDown() override { heavy_frame_tear_down(); }
  Ctx ctx;
};

TEST_F(HeavyFrameTest, FramesLeaveTheRecordedMemoryAndPackets) {
  heavy_frame_set_up(&ctx);
  for (int f = 0; f < 4; ++f) ASSERT_TRUE(heavy_frame_run(&ctx));
  EXPECT_EQ(heavy_frame_memory_crc(), 0x07BD2F96u);
  // The frames run without drawing so far: nothing reaches the GS.
  EXPECT_EQ(heavy_frame_gs_crc(), 0u);
}

// The frames reach the room's population: the hit pass settles the player and every monster
// it collides on the floor polygon under it, and a frame makes thousands of guest calls, not
// the hundred of an empty room.
TEST_F(HeavyFrameTest, FramesReachThePopulation) {
  namespace ch = game::character;
  heavy_frame_set_up(&ctx);
  const uint64_t calls0 = seam_calls_counted();
  for (int f = 0; f < 4; ++f) ASSERT_TRUE(heavy_frame_run(&ctx));
  EXPECT_GT((seam_calls_counted() - calls0) / 4, 5000u);

  auto stands_on_its_floor = [](uint32_t n) {
    const GuestAddr r = ch::record(n);
    const float x = mem_read_f32(r + ch::kPos), z = mem_read_f32(r + ch::kPos + 8);
    const uint32_t under = static_cast<uint32_t>(z) * kHeavyFloorSide + static_cast<uint32_t>(x);
    EXPECT_EQ(mem_read32(r + ch::kFloorContact), heavy_frame_hit_polygon(under)) << n;
    EXPECT_NEAR(mem_read_f32(r + ch::kPos + 4), 0.3f, 1e-5f) << n;
  };
  stands_on_its_floor(0);
  for (uint32_t i = 0; i < kHeavyMonsters; ++i) {
    const uint32_t n = kHeavyFirstMonster + i;
    EXPECT_EQ(mem_read32(ch::record(n) + ch::kCharFlags) & (ch::kInPlay | ch::kDrawn), ch::kInPlay | ch::kDrawn) << n;
    if (n != 11 && n != 12) stands_on_its_floor(n);  // records 11 and 12 are never collided
  }
}

}  // namespace
}  // namespace gm3::test
