// The heavy-frame scene's update frames (main's frame with the drawing passed over) are
// deterministic: after the set-up and a run of them, guest memory and the VU0
// registers hold the recorded values, so that a change made to the hit pass, the vector math or the memory helpers for
// speed that alters any result or any rounding shows here.
#include <gtest/gtest.h>

#include "game/main/life_cycle.h"
#include "runtime/core/crc32.h"
#include "runtime/core/ctx.h"
#include "tests/support/heavy_frame_scene.h"

namespace gm3::test {
namespace {

class HeavyFrameUpdateTest : public ::testing::Test {
 protected:
  void TearDown() override { heavy_frame_tear_down(); }
  Ctx ctx;
};

TEST_F(HeavyFrameUpdateTest, UpdateFramesLeaveTheRecordedMemoryAndVectorRegisters) {
  heavy_frame_set_up(&ctx);
  const uint32_t after_set_up = heavy_frame_memory_crc();
  for (int f = 0; f < 8; ++f) {
    game::SkipMain.set(4);  // every frame updates the scene and draws nothing
    ASSERT_TRUE(heavy_frame_run(&ctx)) << f;
  }
  EXPECT_NE(heavy_frame_memory_crc(), after_set_up);
  EXPECT_EQ(heavy_frame_memory_crc(), 0x6222DAC6u);
  // The VU0 registers the frame's vector math leaves.
  EXPECT_EQ(crc32_update(crc32(ctx.vf, sizeof ctx.vf), &ctx.vu_acc, sizeof ctx.vu_acc), 0x49D4D08Du);
}

}  // namespace
}  // namespace gm3::test
