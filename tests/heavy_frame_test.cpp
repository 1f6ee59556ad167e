// The heavy-frame benchmark's scene is deterministic: a few of main's frames over it leave the
// same guest memory and send the same GS packets every time, so that a change made for speed
// that alters any result shows here.
#include <gtest/gtest.h>

#include "runtime/core/ctx.h"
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
  // The start-up's four frames without drawing, then two that draw.
  for (int f = 0; f < 4; ++f) ASSERT_TRUE(heavy_frame_run(&ctx));
  const uint32_t gs_before_drawing = heavy_frame_gs_crc();
  for (int f = 0; f < 2; ++f) ASSERT_TRUE(heavy_frame_run(&ctx));
  EXPECT_NE(heavy_frame_gs_crc(), gs_before_drawing);
  EXPECT_EQ(heavy_frame_memory_crc(), 0xC397CD56u);
  EXPECT_EQ(heavy_frame_gs_crc(), 0x9D00D921u);
}

}  // namespace
}  // namespace gm3::test
