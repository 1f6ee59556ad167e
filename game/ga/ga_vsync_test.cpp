#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/ga/ga_transfer.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/core/wrappers.h"
#include "tests/support/ga_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

namespace sym = test::ga_symbols;
using Names = std::vector<std::string>;

class GaVsyncTest : public test::GaTest {
 protected:
  void SetUp() override {
    GaTest::SetUp();
    wrappers_reset_for_tests();
    // Host time moves a little with every read, so a polling loop reaches the next V-blank
    // even where the spin point's sleeps round down to 0 ms.
    test::test_clock().step = 50;
    mem_write64(kGaDisp + kDispEnvPmode, 2);
    mem_write64(kGaDisp + kDispEnvSmode2, 1);
    mem_write64(kGaDisp + kDispEnvDispfb, 0x1000);
    mem_write64(kGaDisp + kDispEnvDisplay, 0x001BF9FF02000000ull);
    ga_disp_fbuf_address = 0;
    ga_draw_fbuf_address = 0x38000;
  }
  // Lets V-blanks pass while no frame wait is pending.
  void let_vblanks_pass(int n) {
    for (int k = 0; k < n; ++k) {
      test::test_clock().now = next_vsync_due_us();
      vsync_tick();
    }
  }
  uint32_t frame_wait() {
    call_game(&main_ctx, gaWaitVSync);  // the runtime's wrapper, then the game's body
    return main_ctx.v0();
  }
};

TEST_F(GaVsyncTest, InitInterruptClearsTheCountersThenInstallsTheCallback) {
  ga_main_timer = 55;
  ga_down_timer = 66;
  uint32_t main_at_call = 1, down_at_call = 1;
  doubles.stub("sceGsSyncVCallback", [&](Ctx* c, test::RecordedCall&) {
    main_at_call = ga_main_timer.get();
    down_at_call = ga_down_timer.get();
    c->set_v0(0x01812340);
  });
  call_game(&main_ctx, gaInitInterrupt);
  ASSERT_EQ(doubles.names(), Names{"sceGsSyncVCallback"});
  EXPECT_EQ(doubles.calls()[0].a[0], sym::kGaVsyncCallBack);
  EXPECT_EQ(main_at_call, 0u);
  EXPECT_EQ(down_at_call, 0u);
  EXPECT_EQ(main_ctx.v0(), 0x01812340u);
}

TEST_F(GaVsyncTest, CallbackReleasesAPendingWaitOrCountsADownFrame) {
  struct Case {
    int32_t state;
    int32_t state_after, down_step;
  };
  for (const Case& c : {Case{1, 0, 0}, Case{0, 0, 1}, Case{2, 2, 1}}) {
    wait_vsync_state = c.state;
    ga_main_timer = 10;
    ga_down_timer = 20;
    main_ctx.set_v0(9);
    call_game(&main_ctx, gaVsyncCallBack);
    EXPECT_EQ(wait_vsync_state.get(), c.state_after);
    EXPECT_EQ(ga_down_timer.get(), 20 + c.down_step);
    EXPECT_EQ(ga_main_timer.get(), 11);
    EXPECT_EQ(main_ctx.v0(), 0u);
  }
}

TEST_F(GaVsyncTest, TwoFrameWaitsFlipTheBuffersAndBack) {
  call_game(&main_ctx, gaInitInterrupt);
  doubles.clear_calls();
  const uint32_t field_before = (gs_priv_read64(ga_reg::kGsCsr) >> 13) & 1;
  EXPECT_EQ(frame_wait(), field_before);
  EXPECT_NE((gs_priv_read64(ga_reg::kGsCsr) >> 13) & 1, field_before);  // a V-blank passed
  EXPECT_EQ(mem_read64(kGaDisp + kDispEnvDispfb), 0x1070u);
  EXPECT_EQ(ga_disp_fbuf_address.get(), 0x38000u);
  EXPECT_EQ(ga_draw_fbuf_address.get(), 0u);
  EXPECT_EQ(wait_vsync_state.get(), 0);
  ASSERT_EQ(doubles.names(), Names{"sceGsPutDispEnv"});
  EXPECT_EQ(doubles.calls()[0].a[0], kGaDisp);
  EXPECT_EQ(doubles.calls()[0].extra[2], 0x1070u);  // the flipped DISPFB reaches the GS
  EXPECT_EQ(gs_priv_read64(0x12000090), 0x1070u);

  EXPECT_EQ(frame_wait(), 1 - field_before);
  EXPECT_EQ(mem_read64(kGaDisp + kDispEnvDispfb), 0x1000u);
  EXPECT_EQ(ga_disp_fbuf_address.get(), 0u);
  EXPECT_EQ(ga_draw_fbuf_address.get(), 0x38000u);
}

TEST_F(GaVsyncTest, OnlyTheBasePointerOfDispfbChanges) {
  call_game(&main_ctx, gaInitInterrupt);
  mem_write64(kGaDisp + kDispEnvDispfb, 0xFFFFFFFFFFFFFFFFull);
  ga_draw_fbuf_address = 0x800;  // FBP 1
  frame_wait();
  EXPECT_EQ(mem_read64(kGaDisp + kDispEnvDispfb), 0xFFFFFFFFFFFFFE01ull);
}

TEST_F(GaVsyncTest, AFrameOfThreePeriodsCountsTwoDownFrames) {
  call_game(&main_ctx, gaInitInterrupt);
  frame_wait();  // a frame that fits: one V-blank, no down frame
  EXPECT_EQ(ga_main_timer.get(), 1);
  EXPECT_EQ(ga_down_timer.get(), 0);
  let_vblanks_pass(2);
  frame_wait();
  EXPECT_EQ(ga_main_timer.get(), 4);
  EXPECT_EQ(ga_down_timer.get(), 2);
}

// The frame wait ends at the blank its callback answers; one whose blank does not come before
// the frame's share is spent (no callback, damaged interrupt state) ends where the share does,
// each poll having paid, and flips the buffers as after a blank.
TEST_F(GaVsyncTest, AFrameWaitEndsAtItsBlankOrWhereTheSharePays) {
  // Each poll reads the clock once and the clock steps 1 us a read: the blank comes 900 polls
  // after the wait starts, long after the 100 polls the short share pays for.
  constexpr uint64_t kUsToBlank = 900, kShortShare = 100 * kGaPollUnits;
  for (const bool blank_comes : {true, false}) {
    SCOPED_TRACE(blank_comes ? "the blank comes" : "the share is spent first");
    if (blank_comes) {
      call_game(&main_ctx, gaInitInterrupt);
      work_share_open();
    } else {
      test::test_clock().now = next_vsync_due_us() - kUsToBlank;
      test::test_clock().step = 1;
      work_share_open(kShortShare);
    }
    ga_disp_fbuf_address = 0;
    ga_draw_fbuf_address = 0x38000;
    const uint64_t frame = vsync_frame();
    const uint64_t given = work_share_given_total();
    test::LogCapture log;
    frame_wait();
    EXPECT_EQ(work_share_spent(), !blank_comes);
    if (blank_comes) {
      EXPECT_EQ(wait_vsync_state.get(), 0);
      EXPECT_GT(vsync_frame(), frame);
    } else {
      EXPECT_EQ(vsync_frame(), frame);  // the share ended it, no blank
      EXPECT_GT(work_share_given_total() - given, kShortShare - kGaPollUnits);  // the polls paid the share
      EXPECT_LE(log.count("gaWaitVSync:"), 1);
    }
    EXPECT_EQ(ga_disp_fbuf_address.get(), 0x38000u);
    EXPECT_EQ(ga_draw_fbuf_address.get(), 0u);
  }
}

TEST_F(GaVsyncTest, MeterSetUpWaitsTwoVblanksInTimerMode82) {
  mem_write32(sym::kGaRangeTimer, 0xDEAD);
  call_game(&main_ctx, gaInitMeter);
  EXPECT_EQ(doubles.names(), (Names{"sceGsSyncV", "sceGsSyncV"}));
  EXPECT_EQ(doubles.calls()[0].a[0], 0u);
  EXPECT_EQ(doubles.calls()[1].a[0], 0u);
  EXPECT_EQ(mem_read32(ga_reg::kT1Mode), 0x82u);
  EXPECT_NE(mem_read32(sym::kGaRangeTimer), 0xDEADu);
}

TEST_F(GaVsyncTest, MetersStoreTimerOneAndTheCoreTimerReadsZero) {
  mem_write32(sym::kCpuTimeCount, 0xDEAD);
  mem_write32(sym::kGsTimeCount, 0xDEAD);
  call_game(&main_ctx, gaStartMeter);
  call_game(&main_ctx, gaEndCpuMeter);
  call_game(&main_ctx, gaEndGSMeter);
  EXPECT_LT(mem_read32(sym::kCpuTimeCount), 0x10000u);
  EXPECT_LT(mem_read32(sym::kGsTimeCount), 0x10000u);
  call_game(&main_ctx, gaGetCpuTimer);
  EXPECT_LT(main_ctx.v0(), 0x10000u);
  doubles.stub("GetCop0", 0);
  main_ctx.set_v0(5);
  call_game(&main_ctx, gaGetEEcoreTimer);
  ASSERT_EQ(doubles.calls_of("GetCop0").size(), 1u);
  EXPECT_EQ(doubles.calls_of("GetCop0")[0].a[0], 9u);
  EXPECT_EQ(main_ctx.v0(), 0u);
  main_ctx.set_v0(5);
  call_game(&main_ctx, wait);
  EXPECT_EQ(main_ctx.v0(), 0u);
}

}  // namespace
}  // namespace gm3::game
