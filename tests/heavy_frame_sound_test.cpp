// The heavy frames when the sound driver's IOP module runs a loop for ever inside its server
// function (a driver looping on damaged data): the frame whose sound step calls it waits once,
// for an EE call's bound of IOP time, the frames after it call nothing and go on, and once the
// driver answers again their commands reach it as before.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "runtime/core/ctx.h"
#include "runtime/core/work_share.h"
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

// The driver's server makes 100 compares of 2^31 - 1 bytes at every command (damaged data): each
// frame the IOP's work ends where the IOP's own share of that frame is spent, its work paid for
// by what it took; the frame's own walks are not cut by it (the frames draw what the frames of
// a sound driver that answers draw), and once the compares are gone the driver answers again.
TEST_F(HeavyFrameSoundTest, ADriverMakingBigKernelCallsEndsEachFrameWithinItsShare) {
  HangAlarm alarm("heavy frames whose sound driver makes big compares");
  constexpr int kFrames = 3;
  uint32_t crc_answering[kFrames] = {};
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass == 0 ? "the driver answers" : "the driver compares");
    LogCapture log;
    heavy_frame_set_up(&ctx);
    for (int f = 0; f < 6; ++f) ASSERT_TRUE(heavy_frame_run(&ctx));
    const uint32_t served = heavy_sound_commands();
    ASSERT_GT(served, 0u);
    if (pass == 1) heavy_sound_big_compares(100);
    {
      const WorkTimeJudged judged;
      for (int f = 0; f < kFrames; ++f) {
        const uint64_t cut = work_share_cut_count();
        const uint64_t took = work_share_taken_total();
        ASSERT_TRUE(heavy_frame_run(&ctx));
        const uint32_t crc = heavy_frame_gs_crc();
        if (pass == 0) {
          crc_answering[f] = crc;
          EXPECT_EQ(work_share_cut_count(), cut) << f;  // valid sound work is never cut
          // The valid driver's IOP work of a frame, far inside the IOP's share.
          EXPECT_LT(work_share_iop_taken(), kWorkShareUnits / 20) << f;
          RecordProperty("iop_units_frame_" + std::to_string(f), std::to_string(work_share_iop_taken()));
        } else {
          EXPECT_EQ(crc, crc_answering[f]) << f;
          // The IOP's share, and that one alone, was spent: the frame's walks ran whole.
          EXPECT_EQ(work_share_cut_count(), cut + 1) << f;
          EXPECT_LE(work_share_taken_total() - took, 2 * kWorkShareUnits) << f;
          EXPECT_GE(work_share_taken_total() - took, kWorkShareUnits) << f;
        }
      }
      work_time_judge_now();
      EXPECT_FALSE(judged.found()) << judged.finding();
    }
    if (pass == 1) {
      EXPECT_GE(log.count("memcmp spent the frame's share of work"), 1);
      // Back as it was, the driver finishes the compares it is in and answers the frames again.
      heavy_sound_big_compares(0);
      const uint32_t before = heavy_sound_commands();
      for (int f = 0; f < 120 && heavy_sound_commands() <= before + 2; ++f) ASSERT_TRUE(heavy_frame_run(&ctx));
      EXPECT_GT(heavy_sound_commands(), before + 2);
    }
    heavy_frame_tear_down();
  }
}

}  // namespace
}  // namespace gm3::test
