#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/ga/ga_transfer.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/dma.h"
#include "runtime/core/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/ga_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/packet_builders.h"

namespace gm3::game {
namespace {

namespace sym = test::ga_symbols;
using Names = std::vector<std::string>;

class GaDmaTest : public test::GaTest {
 protected:
  void call(GuestFn fn, uint32_t a0 = 0, uint32_t a1 = 0, uint32_t a2 = 0, uint32_t a3 = 0, uint32_t t0 = 0) {
    call_game_args(&main_ctx, fn, a0, a1, a2, a3, t0);
  }
};

TEST_F(GaDmaTest, InitWritesTheEnvironmentThenLooksUpTheFiveChannels) {
  for (uint32_t k = 0; k < 20; ++k) mem_write8(sym::kGaDmaEnv + k, 0xCC);
  call_game(&main_ctx, sceDmaReset);
  doubles.clear_calls();
  call_game(&main_ctx, gaDmaInit);
  EXPECT_EQ(doubles.names(), (Names{"sceDmaPutEnv", "sceDmaGetChan", "sceDmaGetChan", "sceDmaGetChan",
                                    "sceDmaGetChan", "sceDmaGetChan"}));
  EXPECT_EQ(doubles.calls()[0].a[0], sym::kGaDmaEnv);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(doubles.calls()[1 + k].a[0], (std::vector<uint32_t>{0, 1, 8, 9, 2}[k]));
  for (uint32_t k = 0; k < 20; ++k) EXPECT_EQ(mem_read8(sym::kGaDmaEnv + k), k == 10 ? 1 : 0) << k;
  EXPECT_EQ(mem_read32(sym::kDmaVif0), 0x10008000u);
  EXPECT_EQ(mem_read32(sym::kDmaVif1), 0x10009000u);
  EXPECT_EQ(mem_read32(sym::kDmafromSPR), 0x1000D000u);
  EXPECT_EQ(mem_read32(sym::kDmatoSPR), 0x1000D400u);
  EXPECT_EQ(mem_read32(sym::kDmaGIF), 0x1000A000u);
}

TEST_F(GaDmaTest, TheTwoAddressFormsDiffer) {
  start_dma();
  struct Case {
    uint32_t in, library, vif1;
  };
  const Case cases[] = {{0x70000400, 0x80000400, 0x80000400},
                        {0x01000000, 0x01000000, 0x01000000},
                        {0x7FFFFFF0, 0x8FFFFFF0, 0x8FFFFFF0},
                        {0x80000000, 0x90000000, 0x80000000},  // signed below 0x70000000
                        {0x6FFFFFF0, 0x6FFFFFF0, 0x6FFFFFF0}};
  for (const Case& c : cases) {
    doubles.clear_calls();
    call(gaDmaSendN_VIF0, c.in, 0);
    ASSERT_EQ(doubles.names(), Names{"sceDmaSendN"});
    EXPECT_EQ(doubles.calls()[0].a[0], 0x10008000u);
    EXPECT_EQ(doubles.calls()[0].a[1], c.library) << std::hex << c.in;
    doubles.clear_calls();
    call(gaDmaSendS_GIF, c.in);
    ASSERT_EQ(doubles.names(), Names{"sceDmaSend"});
    EXPECT_EQ(doubles.calls()[0].a[0], 0x1000A000u);
    EXPECT_EQ(doubles.calls()[0].a[1], c.library);
    call(gaDmaSendN_VIF1, c.in, 0);  // a count of 0 moves nothing
    EXPECT_EQ(mem_read32(ga_reg::kD1Madr), c.vif1) << std::hex << c.in;
  }
  // The scratchpad senders pass their addresses as they are.
  doubles.clear_calls();
  call(gaDmaSendS_toSPR, 0x70000400);
  EXPECT_EQ(doubles.calls()[0].a[0], 0x1000D400u);
  EXPECT_EQ(doubles.calls()[0].a[1], 0x70000400u);
}

TEST_F(GaDmaTest, ScratchpadSendersSetSadrAndTheControlBits) {
  start_dma();
  mem_write32(ga_reg::kDCtrl, 0xFFFFF0F3);  // MFD 0: no ring
  doubles.clear_calls();
  call(gaDmaSendN_fromSPR, 0x00200000, 0x70000A00, 3, 0x5);  // RELE, STS replaced by a3 << 1
  EXPECT_EQ(mem_read32(ga_reg::kDCtrl), (0xFFFFF0F3u & ~0x72u) | 0xA);
  EXPECT_EQ(mem_read32(ga_reg::kD8Sadr), 0x80000A00u + 3 * 16);  // advanced by the copy
  ASSERT_EQ(doubles.names(), Names{"sceDmaSendN"});
  EXPECT_EQ(doubles.calls()[0].a[1], 0x00200000u);
  EXPECT_EQ(doubles.calls()[0].a[2], 3u);

  mem_write32(ga_reg::kDCtrl, 0x2);
  doubles.clear_calls();
  call(gaDmaSendN_toSPR, 0x70000400, 0x00200000, 64, 0);
  EXPECT_EQ(mem_read32(ga_reg::kDCtrl), 0u);
  EXPECT_EQ(doubles.calls()[0].a[0], 0x1000D400u);
  EXPECT_EQ(doubles.calls()[0].a[1], 0x00200000u);
  EXPECT_EQ(doubles.calls()[0].a[2], 64u);
}

TEST_F(GaDmaTest, InterleaveSendersLeaveTheirCountsInTheEnvironment) {
  start_dma();
  mem_write32(ga_reg::kDCtrl, 0x3);
  doubles.clear_calls();
  call(gaDmaSendI_toSPR, 0x70000400, 0x00200000, 4, 2, 64);
  EXPECT_EQ(doubles.names(), (Names{"sceDmaPutEnv", "sceDmaSendI"}));
  EXPECT_EQ(doubles.calls()[0].extra[3], 2u);  // skip
  EXPECT_EQ(doubles.calls()[0].extra[4], 4u);  // transfer
  EXPECT_EQ(doubles.calls()[1].a[0], 0x1000D400u);
  EXPECT_EQ(doubles.calls()[1].a[1], 0x00200000u);
  EXPECT_EQ(doubles.calls()[1].a[2], 64u);
  EXPECT_EQ(mem_read16(sym::kGaDmaEnv + 10), 4u);
  EXPECT_EQ(mem_read16(sym::kGaDmaEnv + 8), 2u);
  EXPECT_EQ(mem_read32(ga_reg::kDCtrl) & 0x2, 0u);

  doubles.clear_calls();
  call(gaDmaSendI_fromSPR, 0x00200000, 0x70000800, 8, 1, 32);
  EXPECT_EQ(doubles.names(), (Names{"sceDmaPutEnv", "sceDmaRecvI"}));
  EXPECT_EQ(doubles.calls()[1].a[0], 0x1000D000u);
  EXPECT_EQ(doubles.calls()[1].a[1], 0x00200000u);
  EXPECT_EQ(doubles.calls()[1].a[2], 32u);
  EXPECT_EQ(mem_read32(ga_reg::kD8Sadr), 0x80000800u);
}

TEST_F(GaDmaTest, CloseTurnsTheRingOffAndStopsBothChannels) {
  start_dma();
  call(gaDmaOpen_MFIFO_VIF1, 0x01AD8000, 0x8000);
  EXPECT_EQ(mem_read32(ga_reg::kD1Chcr) & 0x10Fu, 0x105u);
  doubles.clear_calls();
  call_game(&main_ctx, gaDmaClose_MFIFO_VIF1);
  EXPECT_EQ(doubles.names(), Names{"sceDmaPutEnv"});
  EXPECT_EQ(mem_read8(sym::kGaDmaEnv + 2), 0u);
  for (uint32_t k = 12; k < 20; ++k) EXPECT_EQ(mem_read8(sym::kGaDmaEnv + k), 0u);
  EXPECT_EQ(mem_read32(ga_reg::kD1Chcr) & ga_reg::kChcrStr, 0u);
  EXPECT_EQ(mem_read32(ga_reg::kD8Chcr) & ga_reg::kChcrStr, 0u);
  EXPECT_EQ((mem_read32(ga_reg::kDCtrl) >> 2) & 3, 0u);
}

TEST_F(GaDmaTest, VifInitSendsBothCodeTablesAndWaits) {
  call_game(&main_ctx, sceDmaReset);
  call_game(&main_ctx, gaDmaInit);
  doubles.clear_calls();
  doubles.stub("gaDmaSync_VIF0", 0).stub("gaDmaSync_VIF1", 0);
  call_game(&main_ctx, gaVifInit);
  EXPECT_EQ(doubles.names(), (Names{"sceDmaSendN", "gaDmaSync_VIF0", "gaDmaSync_VIF1"}));
  EXPECT_EQ(doubles.calls()[0].a[0], 0x10008000u);
  EXPECT_EQ(doubles.calls()[0].a[1], sym::kVifcodeInitVif0);
  EXPECT_EQ(doubles.calls()[0].a[2], 1u);
  EXPECT_EQ(mem_read32(ga_reg::kD1Madr), sym::kVifcodeInitVif1);
  EXPECT_EQ(mem_read32(ga_reg::kD1Qwc), 0u);  // the 4 quadwords went
  EXPECT_EQ(mem_read32(ga_reg::kD1Chcr) & ga_reg::kChcrStr, 0u);

  doubles.clear_calls();
  call_game(&main_ctx, gaVifcodeFlush_VIF1);
  EXPECT_EQ(mem_read32(ga_reg::kD1Madr), sym::kVifcodeFlush);
  call_game(&main_ctx, gaVifcodeFlushe_VIF1);
  EXPECT_EQ(mem_read32(ga_reg::kD1Madr), sym::kVifcodeFlushe);
  EXPECT_EQ(doubles.names(), (Names{"gaDmaSync_VIF1", "gaDmaSync_VIF1"}));
}

TEST_F(GaDmaTest, StatusReadsOfAnIdleRuntimeAreZero) {
  start_dma();
  for (GuestFn fn : {gaVIFSync_VIF0, gaVIFSync_VIF1, gaVUSync_VU0}) {
    main_ctx.set_v0(7);
    call_game(&main_ctx, fn);
    EXPECT_EQ(main_ctx.v0(), 0u);
  }
  // The waits end at their first poll once a transfer is done.
  for (GuestFn fn : {gaDmaSync_VIF0, gaDmaSync_VIF1, gaDmaSync_GIF, gaDmaSync_fromSPR, gaDmaSync_toSPR})
    call_game(&main_ctx, fn);
  SUCCEED();
}

TEST_F(GaDmaTest, LimitedWaitOnAStalledRingDrainReturnsThroughItsStopMessage) {
  start_dma();
  work_share_open(1'000'000);  // no vertical blank comes: the share ends the wait
  call(gaDmaOpen_MFIFO_VIF1, 0x01AD8000, 0x8000);  // VIF1 waits on the empty ring
  doubles.stub("gaDMAStopMessage_VIF1", 0);
  main_ctx.set_ra(0x018A2004);
  call_game(&main_ctx, gaDmaSync_VIF1);
  ASSERT_EQ(doubles.calls_of("gaDMAStopMessage_VIF1").size(), 1u);
  EXPECT_EQ(doubles.calls_of("gaDMAStopMessage_VIF1")[0].a[0], 0x018A2004u);
  EXPECT_NE(mem_read32(ga_reg::kD1Chcr) & ga_reg::kChcrStr, 0u);  // the channel is not touched
}

// A channel that stays started (a chain cut where it loops, a handle that names a word of
// memory with the start bit set) has no transfer running that could end it: its wait gives the
// interrupt handlers a vertical blank and ends, said once, or ends where the frame's share is
// spent before a vertical blank comes.
TEST_F(GaDmaTest, WaitsOnAChannelThatStaysStartedEnd) {
  start_dma();
  constexpr uint32_t kWord = 0x00200000;
  // Each poll of a wait reads the clock once and the clock steps 1 us a read: the blank comes
  // 900 polls after the wait starts (no sleep shortens that, it is under a millisecond), long
  // after the 100 polls the short share pays for. A wait that takes nothing ends at the second
  // blank.
  constexpr uint64_t kUsToBlank = 900, kShortShare = 100 * kGaPollUnits;
  const struct {
    const char* name;
    GuestFn wait;
    void (*stall)();
  } cases[] = {
      {"gaDmaSync_VIF0", gaDmaSync_VIF0,
       [] {
         test::put_dma_tag(0x00300000, test::DmaTagId::kNext, 0, 0x00300000);  // names itself
         test::dma_start_chain(kDmaVif0, 0x00300000);
       }},
      {"gaDmaSync_VIF1", gaDmaSync_VIF1,
       [] {
         test::put_dma_tag(0x00300100, test::DmaTagId::kNext, 0, 0x00300100);
         test::dma_start_chain(kDmaVif1, 0x00300100);
       }},
      {"gaDmaSync_GIF", gaDmaSync_GIF,
       [] {
         test::put_dma_tag(0x00300200, test::DmaTagId::kNext, 0, 0x00300200);
         test::dma_start_chain(kDmaGif, 0x00300200);
       }},
      {"gaDmaSync_fromSPR", gaDmaSync_fromSPR, [] { mem_write32(sym::kDmafromSPR, kWord); }},
      {"gaDmaSync_toSPR", gaDmaSync_toSPR, [] { mem_write32(sym::kDmatoSPR, kWord); }},
  };
  mem_write32(kWord, ga_reg::kChcrStr);
  for (const bool blanks_come : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (blanks_come ? ", vertical blanks come" : ", the share is spent first"));
      call_game(&main_ctx, gaDmaInit);
      work_share_open(2'000'000);  // the stall's chain walk takes from this one
      c.stall();
      if (blanks_come) {
        test::test_clock().step = 20;
      } else {
        test::test_clock().now = next_vsync_due_us() - kUsToBlank;
        test::test_clock().step = 1;
        work_share_open(kShortShare);
      }
      const uint64_t frame = vsync_frame();
      test::LogCapture log;
      call_game(&main_ctx, c.wait);
      EXPECT_EQ(work_share_spent(), !blanks_come);
      if (!blanks_come) {
        EXPECT_EQ(vsync_frame(), frame);  // the share ended it, no blank
      }
      EXPECT_LE(log.count(std::string(c.name) + ":"), 1);
    }
  }
}

}  // namespace
// Handles that hold no channel block (0, as sceDmaGetChan gives for no channel, or a small
// garbage word) have no registers written: nothing lands in the kernel's low memory and
// nothing is sent.
TEST_F(GaDmaTest, AHandleThatHoldsNoChannelHasNoRegistersWritten) {
  for (const uint32_t handle : {0u, 0x40u}) {
    for (uint32_t at : {sym::kDmaVif1, sym::kDmafromSPR, sym::kDmatoSPR}) mem_write32(at, handle);
    for (uint32_t a = 0; a < 0x200; a += 4) mem_write32(a, 0xA5A5A5A5u);
    doubles.clear_calls();
    call(gaDmaSendN_fromSPR, 0x00200000, 0x70000800, 4, 0);
    call(gaDmaSendN_toSPR, 0x70000800, 0x00200000, 4, 0);
    call(gaDmaSendI_fromSPR, 0x00200000, 0x70000800, 2, 2, 32);
    call(gaDmaSendI_toSPR, 0x70000800, 0x00200000, 2, 2, 32);
    EXPECT_EQ(doubles.names(), Names{}) << std::hex << handle;
    call(gaDmaOpen_MFIFO_VIF1, 0x01AD8000, 0x8000);
    call_game(&main_ctx, gaDmaClose_MFIFO_VIF1);
    for (uint32_t a = 0; a < 0x200; a += 4) ASSERT_EQ(mem_read32(a), 0xA5A5A5A5u) << std::hex << handle << " " << a;
  }
}

}  // namespace gm3::game
