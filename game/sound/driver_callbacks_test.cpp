// The driver's calls to the EE: the callback server and its handler as the I/O processor's
// calls reach it, the end functions, the block copy and the start-up exchange.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/sdk_system/kernel_library.h"
#include "game/sound/sound_data.h"
#include "game/sound/sound_test_support.h"
#include "runtime/core/kernel.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_calls.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;
using Words = std::vector<uint32_t>;

// Runs the handler and the transfer code against recorded DMA calls, so a test sees what would
// have been copied without a real transfer.
class DriverCallbacks : public test::SoundTest {
 protected:
  // A driver request as the I/O processor's call delivers it: the data in gEE_RpcArg, the
  // handler on the callback context. Returns the handler's reply address.
  uint32_t request(uint32_t fno, Words payload) {
    const GuestAddr buf = gEE_RpcArg.addr();
    // The payload starts at byte 8, where the handler looks for it, and the size passed on counts
    // those 8 bytes too.
    for (size_t k = 0; k < payload.size(); ++k) mem_write32(buf + 8 + 4 * static_cast<uint32_t>(k), payload[k]);
    return run_guest_callback(local_entry("_VtDivideEECom"), kGp, fno, buf, 8 + 4 * static_cast<uint32_t>(payload.size()));
  }
  // sceSifSetDma recording the descriptor it is given; ids from `ids` (then 1).
  void stub_dma(test::GameDoubles& d) {
    d.stub("sceSifSetDma", [this](Ctx* c, test::RecordedCall&) {
      const GuestAddr desc = c->a0();
      // The descriptor is copied out during the call because a retry writes the same guest memory
      // again.
      queued.push_back({mem_read32(desc), mem_read32(desc + 4), mem_read32(desc + 8), mem_read32(desc + 12)});
      // An id of 0 plays a full queue and makes the transfer code try again.
      c->set_v0(ids.empty() ? 1 : ids.front());
      if (!ids.empty()) ids.erase(ids.begin());
    });
  }
  std::vector<Words> queued;
  std::vector<uint32_t> ids;
};

// Each status code must change exactly one word of the 128-byte block. Two of the codes carry low
// bits, as in 0x020007, to show that these do not affect the choice.
TEST_F(DriverCallbacks, StatusRequestsWriteTheirCrossedWords) {
  struct Case {
    uint32_t fno, word;
  };
  const Case cases[] = {{0x020007, 48}, {0x030000, 32}, {0x040003, 64}, {0x050000, 80}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.fno);
    for (uint32_t k = 0; k < 128; k += 4) mem_write32(kEEStat + k, 0);
    // The 77 shows that the handler itself sets the reply to 0.
    retVal = 77;
    EXPECT_EQ(request(c.fno, {0x55}), retVal.addr());
    for (uint32_t k = 0; k < 128; k += 4) EXPECT_EQ(mem_read32(kEEStat + k), k == c.word ? 0x55u : 0u) << k;
    EXPECT_EQ(retVal.get(), 0);
  }
  retVal = 77;
  // An unknown code gives a null reply and leaves retVal as it was.
  EXPECT_EQ(request(0x060000, {0x55}), 0u);
  EXPECT_EQ(retVal.get(), 77);
}

// A status block that is no record of the game's memory takes no store: neither the kernel's
// memory under a null block nor anything past the end of RAM or of the scratchpad.
TEST_F(DriverCallbacks, AStatusRequestStoresNothingWhenTheStatusBlockLiesOutsideMemory) {
  // Request 0x020000 stores at byte 48, so a block 40 bytes before the end of RAM starts inside it
  // while its word lies 8 bytes past the end. For 0xFFFFFFF0 the sum wraps to 0x20, in the
  // kernel's low memory.
  for (const GuestAddr block : {0u, kUncached, kGuestRamBytes - 40, kUncached + kGuestRamBytes - 40,
                                kScratchpadBase + kScratchpadBytes - 40, 0xFFFFFFF0u}) {
    SCOPED_TRACE(testing::Message() << std::hex << block);
    test::GameDoubles d;
    d.stub("VtGetEEIOPStatus", block);
    reset_unmapped_count_for_tests();
    retVal = 77;
    EXPECT_EQ(request(0x020000, {0x55}), retVal.addr());
    EXPECT_EQ(retVal.get(), 0);
    // Low memory is checked in each case, since a store through the null or the wrapped address
    // would land there.
    for (uint32_t k = 0; k < 128; k += 4) EXPECT_EQ(mem_read32(k), 0u) << k;
    EXPECT_EQ(unmapped_access_count(), 0u);
  }
}

// In the first half the handler makes the copy and replies with its result; in the second, mode 1
// leaves the copy to the driver.
TEST_F(DriverCallbacks, ATransferRequestCopiesUnlessTheDriverDoesItself) {
  test::GameDoubles d;
  stub_dma(d);
  d.stub("SyncDCache");
  EXPECT_EQ(request(0x010000, {0x00300000, 0x00010000, 0x100, 0x7, 0}), retVal.addr());
  EXPECT_EQ(retVal.get(), 0);
  EXPECT_EQ(queued, (std::vector<Words>{{0x00300000, 0x00010000, 0x100, 0x7}}));
  EXPECT_EQ(d.calls_of("SyncDCache")[0].a[0], 0x00300000u);
  // The second argument is the end address, not a length: 0x00300000 + 0x100.
  EXPECT_EQ(d.calls_of("SyncDCache")[0].a[1], 0x00300100u);

  snddrvComMode = 1;
  // The -2 must come back unchanged, as mode 1 does not write retVal.
  retVal = -2;
  queued.clear();
  EXPECT_EQ(request(0x010000, {0x00300000, 0x00010000, 0x100, 0, 0}), retVal.addr());
  EXPECT_EQ(retVal.get(), -2);
  EXPECT_TRUE(queued.empty());
}

TEST_F(DriverCallbacks, TransfersCheckSizeThenContextThenTheRanges) {
  struct Case {
    uint32_t source, dest, size, context;
    int32_t result;
    bool copied;
  };
  // The row with both a bad size and context 2 expects -1, which pins the order of the checks.
  // 0xFFFFFFFF must count as a huge unsigned size, not as -1. In the last row 0x1FFFF0 + 0x10 ends
  // exactly at 0x200000, so the range check must allow a transfer that touches the end.
  const Case cases[] = {
      {0x00300000, 0x10000, 0xFFFF0, 0, 0, true},
      {0x00300000, 0x10000, 0xFFFF1, 0, -1, false},
      {0x00300000, 0x10000, 0xFFFFFFFF, 0, -1, false},
      {0x00300000, 0x10000, 0x10, 2, -2, false},
      {0x00300000, 0x10000, 0xFFFF1, 2, -1, false},
      {0x00300000, 0x10000, 0x10, 1, 0, true},
      {0x01FFFFF0, 0x10000, 0x20, 0, -1, false},   // source past EE memory
      {0x00300000, 0x1FFFF0, 0x20, 0, -1, false},  // destination past the I/O processor's
      {0x20300000, 0x1FFFF0, 0x10, 0, 0, true},    // the uncached alias, the last bytes
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.source << " " << c.dest << " " << c.size << " " << c.context);
    test::GameDoubles d;
    stub_dma(d);
    // Only the number of entries matters here, so one word of the descriptor is enough.
    d.stub("isceSifSetDma", [this](Ctx* ctx, test::RecordedCall&) {
      queued.push_back({mem_read32(ctx->a0())});
      ctx->set_v0(1);
    });
    queued.clear();
    // The pattern shows whether a refused transfer wrote the descriptor before it was turned down.
    for (uint32_t k = 0; k < 16; k += 4) mem_write32(gTransDmaDataEEToIOP.addr() + k, 0xEEEEEEEE);
    test::LogCapture log;
    EXPECT_EQ(run_s32(VtSifDmaTransEEToIOP, {c.source, c.dest, c.size, 0, c.context}), c.result);
    EXPECT_EQ(queued.size(), c.copied ? 1u : 0u);
    if (!c.copied) {
      EXPECT_EQ(mem_read32(gTransDmaDataEEToIOP.addr()), 0xEEEEEEEEu);
    }
    // With context 1 the copy must have been queued by isceSifSetDma alone.
    if (c.context == 1 && c.copied) {
      EXPECT_EQ(d.calls_of("sceSifSetDma").size(), 0u);
    }
  }
}

// The ids 0, 0, 6 mean two refusals and then success, so three descriptors are recorded, and id 6
// is the one the wait then polls.
TEST_F(DriverCallbacks, AFullDmaQueueIsRetriedWithTheDescriptorRewritten) {
  test::GameDoubles d;
  stub_dma(d);
  int stat_polls = 0;
  // Reports the transfer as running twice and as ended on the third poll.
  d.stub("sceSifDmaStat", [&](Ctx* c, test::RecordedCall&) { c->set_v0(++stat_polls < 3 ? 0 : -1); });
  ids = {0, 0, 6};
  EXPECT_EQ(run_s32(VtSifDmaTransEEToIOP, {0x00300000, 0x2000, 0x40, 3, 0}), 0);
  EXPECT_EQ(queued.size(), 3u);
  EXPECT_EQ(gTransDmaDataEEToIOPCueNo.get(), 6u);
  EXPECT_EQ(stat_polls, 3);
  EXPECT_EQ(d.calls_of("sceSifDmaStat")[0].a[0], 6u);
}

TEST_F(DriverCallbacks, EndFunctionsClearTheirBitAndEnableInterrupts) {
  struct Case {
    const char* name;
    uint32_t after;
  };
  for (const Case& c : {Case{"_VtCB_CmdVtSendDataIOPToSPU2", 1}, Case{"_VtCB_CmdVtSendWaveToSPU2", 2},
                        Case{"_VtCB_Null", 3}}) {
    SCOPED_TRACE(c.name);
    // Both flags start set, so clearing the wrong bit or both would show in the value left.
    mem_write32(kVtEE_IOPCallBack, 3);
    // With the status register at 0, an EIE bit seen afterwards can only come from the end
    // function.
    cop0_write(&main_ctx, kCop0Status, 0);
    // The function gets the uncached alias, as in a real call, while the check below reads the
    // word at its plain address.
    main_ctx.set_a0(kVtEE_IOPCallBack + 0x20000000u);
    test::call_guest_at(&main_ctx, local_entry(c.name));
    EXPECT_EQ(mem_read32(kVtEE_IOPCallBack), c.after);
    EXPECT_EQ(cop0_read(&main_ctx, kCop0Status) & kStatusEIE, kStatusEIE);
  }
}

// The server thread is created at priority 10 and cannot run until the test's own thread gives
// way, which lets the test check the state before and after registration.
TEST_F(DriverCallbacks, TheServerThreadRegistersTheHandlerAndParks) {
  test::GameDoubles d;
  d.stub("sceSifRegisterRpc");
  run(VtCreateEEComRecieveThread, {10, 4096});
  EXPECT_EQ(d.calls_of("sceSifRegisterRpc").size(), 0u);  // priority 10 waits behind the test's thread

  const uint32_t self = run(GetThreadId);
  // A larger number is a lower priority, so at 20 the test's thread falls behind the server's 10.
  run(ChangeThreadPriority, {self, 20});  // the server thread runs and parks in the RPC loop
  ASSERT_EQ(d.calls_of("sceSifRegisterRpc").size(), 1u);
  const test::RecordedCall r = d.calls_of("sceSifRegisterRpc")[0];
  // Arguments five to seven travel in t0 to t2: no cancel function, no cancel buffer, then the
  // queue.
  EXPECT_EQ((Words{r.a[0], r.a[1], r.a[2], r.a[3], r.t[0], r.t[1], r.t[2]}),
            (Words{EESd.addr(), 0x77777779, local_entry("_VtDivideEECom"), gEE_RpcArg.addr(), 0, 0, EEQd.addr()}));
  const GuestAddr param = gEEComRecieveTHParam.addr();
  EXPECT_EQ((Words{mem_read32(param + 4), mem_read32(param + 8), mem_read32(param + 12), mem_read32(param + 16),
                   mem_read32(param + 20)}),
            (Words{local_entry("_VtEEComRecieveThread"), gEEComRecieveTH_Stack.addr(), 4096, kGp, 10}));
  EXPECT_EQ(mem_read32(gEEComRecieveTHSemaParam.addr() + 4), 1u);
  EXPECT_EQ(mem_read32(gEEComRecieveTHSemaParam.addr() + 8), 0u);
  EXPECT_GT(gEEComRecieveTHSemaID.get(), 0);
}

TEST_F(DriverCallbacks, TheExchangeSendsTheStatusAddressAndCopiesTheBlockToTheDriversOne) {
  test::GameDoubles d;
  uint32_t sent_word = 0;
  d.stub("sceSifCallRpc", [&](Ctx* c, test::RecordedCall&) {
    // The send buffer is a3, and the word at byte 8 is read during the call to prove it was set
    // before the command went out.
    sent_word = mem_read32(c->a3() + 8);
    // The receive buffer is t1, so 0x0001F000 arrives as the driver's block address and must turn
    // up as the copy's destination.
    mem_write32(c->t1(), 0x0001F000);
    c->set_v0(0);
  });
  stub_dma(d);
  run(VtExchangeTransBuffer);
  EXPECT_EQ(d.calls_of("sceSifCallRpc")[0].a[1], 0x040000u);
  EXPECT_EQ(d.calls_of("sceSifCallRpc")[0].a[3], gTransJSLCOM.addr());
  EXPECT_EQ(sent_word, kEEStat + 0x20000000u);
  EXPECT_EQ(gAdrIOPStat.get(), 0x0001F000u);
  EXPECT_EQ(queued, (std::vector<Words>{{kEEStat + 0x20000000u, 0x0001F000, 128, 0}}));
}

}  // namespace
}  // namespace gm3::game
