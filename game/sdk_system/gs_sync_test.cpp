// The frame wait, the drain of the paths into the GS and the vertical-blank callback, on the
// runtime's kernel, its vertical-blank tick and its register images.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/sdk_system/graphics_library.h"
#include "runtime/core/kernel.h"
#include "tests/support/graphics_library_fixture.h"
#include "tests/support/kernel_fixture.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;
namespace gp = gs_gparam;

// The test clock moves a microsecond per read, so that the waits for a tick reach it.
class GsSync : public test::GraphicsLibraryTest {
 protected:
  void SetUp() override {
    GraphicsLibraryTest::SetUp();
    test::test_clock().step = 1;
  }
};

constexpr uint32_t kThreadEntry = 0x00180000, kVblankHandler = 0x00180100;

struct ThreadSeen {
  uint64_t frame_before = 0, frame_after = 0;
  uint32_t result = 0xFFFF;
  int thread = 0;
} g_thread;
int g_vblank_calls = 0;

void thread_syncs_once(Ctx* ctx) {
  g_thread.thread = ctx->thread_id;
  g_thread.frame_before = vsync_frame();
  call_game(ctx, game::sceGsSyncV);
  g_thread.result = ctx->v0();
  g_thread.frame_after = vsync_frame();
}
void vblank_handler(Ctx* ctx) {
  ++g_vblank_calls;
  ctx->set_v0(0);
}

TEST_F(GsSync, SyncVFromAGuestThreadReturnsAfterOneTick) {
  g_thread = ThreadSeen{};
  install_with_locals({{kThreadEntry, &thread_syncs_once, "thread_syncs_once"}});
  set_modes(0, 2, 0);
  const int32_t id = test::create_guest_thread(&main_ctx, 0x00200000, kThreadEntry, 5);
  test::guest_syscall(&main_ctx, 34, static_cast<uint32_t>(id), 0);
  test::guest_syscall(&main_ctx, 41, 0, 20);  // the thread runs while the main thread waits
  EXPECT_EQ(g_thread.thread, id);
  EXPECT_EQ(g_thread.frame_after, g_thread.frame_before + 1);
  EXPECT_EQ(g_thread.result, 1u);  // non-interlaced output
}

TEST_F(GsSync, InterlacedSyncVFollowsTheFieldOrWithACallbackTheWaitsResult) {
  set_modes(1, 2, 1);
  std::vector<uint32_t> results;
  for (int k = 0; k < 4; ++k) results.push_back(run(game::sceGsSyncV, {0}));
  EXPECT_EQ(results[0] ^ results[1], 1u);  // each tick toggles the field bit
  EXPECT_EQ(results[1] ^ results[2], 1u);
  EXPECT_EQ(results[3], results[1]);
  EXPECT_EQ(results[3], static_cast<uint32_t>(gs_priv_read64(gs_priv::kCsr) >> 13) & 1);
  // With a callback installed the result comes from VSync's own result: 0 from the runtime's.
  mem_write32(kGsGParam + gp::kVsyncCallback, 0x01850000);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(run(game::sceGsSyncV, {0}), 0u);
  doubles.stub("VSync", 0x2000);
  EXPECT_EQ(run(game::sceGsSyncV, {0}), 1u);
  // Non-interlaced: 1 in every case.
  set_modes(0, 2, 0);
  EXPECT_EQ(run(game::sceGsSyncV, {0}), 1u);
  mem_write32(kGsGParam + gp::kVsyncCallback, 0);
  doubles.stub("VSync", 0);
  EXPECT_EQ(run(game::sceGsSyncV, {0}), 1u);
}

// The runtime's VIF1_STAT and GIF_STAT read 0 and its VU1 never runs, so only the two DMA
// channels can be found busy.
TEST_F(GsSync, SyncPathQueryAnswersTheBusyChannels) {
  struct Case {
    uint32_t d1, d2, answer;
  } cases[] = {
      {0, 0, 0}, {0, 0x100, 2}, {0x105, 0, 1}, {0xFEFF, 0xFEFF, 0}, {0x100, 0x1FF, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    ee_register(dma_reg::kD1Chcr) = c.d1;
    ee_register(dma_reg::kD2Chcr) = c.d2;
    EXPECT_EQ(run(game::sceGsSyncPath, {1, 0}), c.answer);
  }
  EXPECT_EQ(run(game::sceGsSyncPath, {0x80000000u, 0}), 3u);  // any non-zero mode queries
}

TEST_F(GsSync, SyncPathWaitReturnsAtOnceWhenEverythingIsIdle) {
  doubles.stub("scePrintf");
  const uint32_t sp = main_ctx.sp();
  EXPECT_EQ(run(game::sceGsSyncPath, {0, 100}), 0u);
  EXPECT_TRUE(doubles.calls().empty());
  EXPECT_EQ(main_ctx.sp(), sp);
}

TEST_F(GsSync, SyncPathTimeOutPrintsThePathAndTheTenRegisters) {
  doubles.stub("scePrintf");
  const uint32_t regs[10] = {0x10009000, 0x10009030, 0x10009010, 0x10009020, 0x1000A000,
                             0x1000A030, 0x1000A010, 0x1000A020, 0x10003C00, 0x10003020};
  const uint32_t values[10] = {0x0, 0x11, 0x22, 0x33, 0x145, 0x44, 0x55, 0x66, 0, 0};  // the status registers read 0
  for (int k = 0; k < 8; ++k) ee_register(regs[k]) = values[k];
  EXPECT_EQ(run(game::sceGsSyncPath, {0, 0}), 0xFFFFFFFFu);
  const auto& calls = doubles.calls();
  ASSERT_EQ(calls.size(), 11u);
  EXPECT_EQ(calls[0].a[0], kSyncPathGifDmaMessage);  // the GIF channel never went idle
  for (int k = 0; k < 10; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(calls[1 + k].a[0], kSyncPathDumpFormats[k]);
    EXPECT_EQ(calls[1 + k].a[1], values[k]);
  }
}

TEST_F(GsSync, VblankCallbacksAreReplacedAndRemovedThroughTheKernelCalls) {
  uint32_t next_id = 5;
  doubles.stub("DisableIntc").stub("EnableIntc").stub("RemoveIntcHandler");
  doubles.stub("AddIntcHandler", [&](Ctx* c, test::RecordedCall&) { c->set_v0(next_id++); });
  // Removing when nothing is installed still disables the cause and removes handler 0.
  EXPECT_EQ(run(game::sceGsSyncVCallback, {0}), 0u);
  EXPECT_EQ(doubles.names(), (Names{"DisableIntc", "RemoveIntcHandler"}));
  EXPECT_EQ(doubles.calls()[0].a[0], 2u);
  EXPECT_EQ(doubles.calls()[1].a[0], 2u);
  EXPECT_EQ(doubles.calls()[1].a[1], 0u);
  doubles.clear_calls();
  EXPECT_EQ(run(game::sceGsSyncVCallback, {0x01850000}), 0u);
  EXPECT_EQ(doubles.names(), (Names{"AddIntcHandler", "EnableIntc"}));
  EXPECT_EQ(doubles.calls()[0].a[0], 2u);
  EXPECT_EQ(doubles.calls()[0].a[1], 0x01850000u);
  EXPECT_EQ(doubles.calls()[0].a[2], 0xFFFFFFFFu);
  EXPECT_EQ(mem_read32(kGsGParam + gp::kVsyncHandlerId), 5u);
  doubles.clear_calls();
  // The second callback: the first handler goes before the new one is added.
  EXPECT_EQ(run(game::sceGsSyncVCallback, {0x01860000}), 0x01850000u);
  EXPECT_EQ(doubles.names(), (Names{"DisableIntc", "RemoveIntcHandler", "AddIntcHandler", "EnableIntc"}));
  EXPECT_EQ(doubles.calls()[1].a[1], 5u);
  EXPECT_EQ(mem_read32(kGsGParam + gp::kVsyncCallback), 0x01860000u);
  EXPECT_EQ(mem_read32(kGsGParam + gp::kVsyncHandlerId), 6u);
  doubles.clear_calls();
  EXPECT_EQ(run(game::sceGsSyncVCallback, {0}), 0x01860000u);
  EXPECT_EQ(doubles.calls()[1].a[1], 6u);
  EXPECT_EQ(mem_read32(kGsGParam + gp::kVsyncCallback), 0u);
  EXPECT_EQ(mem_read32(kGsGParam + gp::kVsyncHandlerId), 0u);
}

TEST_F(GsSync, AnInstalledCallbackRunsAtEachVblankUntilRemoved) {
  g_vblank_calls = 0;
  install_with_locals({{kVblankHandler, &vblank_handler, "vblank_handler"}});
  set_modes(0, 2, 0);
  EXPECT_EQ(run(game::sceGsSyncVCallback, {kVblankHandler}), 0u);
  EXPECT_GE(static_cast<int32_t>(mem_read32(kGsGParam + gp::kVsyncHandlerId)), 1);
  run(game::sceGsSyncV, {0});
  run(game::sceGsSyncV, {0});
  EXPECT_EQ(g_vblank_calls, 2);
  EXPECT_EQ(run(game::sceGsSyncVCallback, {0}), kVblankHandler);
  run(game::sceGsSyncV, {0});
  EXPECT_EQ(g_vblank_calls, 2);
}

}  // namespace
}  // namespace gm3::game
