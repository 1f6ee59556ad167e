// The heavy frames when the sound driver's IOP module runs a loop for ever inside its server
// function (a driver looping on damaged data): the frame whose sound step calls it waits once,
// for an EE call's bound of IOP time, the frames after it call nothing and go on, and once the
// driver answers again their commands reach it as before.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "runtime/core/ctx.h"
#include "runtime/iop/iop.h"
#include "runtime/iop/iop_machine.h"
#include "tests/support/hang_alarm.h"
#include "tests/support/heavy_frame_scene.h"
#include "tests/support/heavy_frame_sound.h"
#include "tests/support/log_capture.h"
#include "tests/support/work_time_judge.h"

namespace gm3::test {
namespace {

class HeavyFrameSoundTest : public ::testing::Test {
 protected:
  void TearDown() override { heavy_frame_tear_down(); }
  Ctx ctx;
};

// One console frame of IOP time, as the scene's clock moves a frame on.
constexpr uint64_t kFrameCycles = 16683 * kIopCyclesPerMs / 1000;

TEST_F(HeavyFrameSoundTest, ALoopingDriverHoldsOneFrameForTheCallsBoundAndTheFramesGoOn) {
  HangAlarm alarm("heavy frames whose sound driver loops for ever");
  LogCapture log;
  heavy_frame_set_up(&ctx);
  for (int f = 0; f < 6; ++f) ASSERT_TRUE(heavy_frame_run(&ctx));
  const uint32_t served = heavy_sound_commands();
  ASSERT_GT(served, 0u);
  heavy_sound_hold(true);
  uint64_t cycles[4];
  {
    // The looping driver's processor time is paid for by its instructions' units.
    const WorkTimeJudged judged;
    for (uint64_t& c : cycles) {
      const uint64_t before = iop_cycle_now();
      ASSERT_TRUE(heavy_frame_run(&ctx));
      c = iop_cycle_now() - before;
    }
    work_time_judge_now();
    EXPECT_FALSE(judged.found()) << judged.finding();
  }
  RecordProperty("held_frame_iop_cycles", std::to_string(cycles[0]));
  RecordProperty("next_frame_iop_cycles", std::to_string(cycles[1]));
  EXPECT_LT(cycles[0], kIopCallLimitCycles + 2 * kFrameCycles);
  for (int f = 1; f < 4; ++f) EXPECT_LT(cycles[f], 2 * kFrameCycles) << f;
  EXPECT_TRUE(heavy_sound_held());
  EXPECT_EQ(heavy_sound_commands(), served);  // the command that arrived loops before it counts
  EXPECT_EQ(log.count("did not answer within 250 ms of IOP time"), 1);

  // Released, the driver finishes the command it held and answers the frames' commands again.
  heavy_sound_hold(false);
  for (int f = 0; f < 2; ++f) ASSERT_TRUE(heavy_frame_run(&ctx));
  EXPECT_FALSE(heavy_sound_held());
  EXPECT_GT(heavy_sound_commands(), served + 2);
  EXPECT_EQ(log.count("answers again"), 1);
}

}  // namespace
}  // namespace gm3::test
