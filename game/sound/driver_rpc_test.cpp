// The driver's RPC paths: the command table of the ordinary path, the retries, the flags and
// end functions of the no-wait path, and the completion test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/sdk_system/kernel_library.h"
#include "game/sound/sound_data.h"
#include "game/sound/sound_test_support.h"
#include "runtime/core/work_share.h"
#include "runtime/core/wrappers.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_calls.h"
#include "tests/support/kernel_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

struct RpcCall {
  uint32_t client, fno, mode, send, send_size, recv, recv_size, end_fn, end_param;
};

class DriverRpc : public test::SoundTest {
 protected:
  // The RPC double: records the nine arguments; returns the next of `results` (then 0).
  void stub_rpc(test::GameDoubles& d) {
    d.stub("sceSifCallRpc", [this](Ctx* c, test::RecordedCall&) {
      calls.push_back({c->a0(), c->a1(), c->a2(), c->a3(), c->t0(), c->t1(), c->t2(), c->t3(), mem_read32(c->sp())});
      c->set_v0(results.empty() ? 0 : results.front());
      if (!results.empty()) results.erase(results.begin());
    });
  }
  uint32_t flags() const { return mem_read32(kVtEE_IOPCallBack); }
  std::vector<RpcCall> calls;
  std::vector<uint32_t> results;
};

TEST_F(DriverRpc, TheOrdinaryPathTakesSizesModeAndEndFunctionFromTheCode) {
  struct Case {
    uint32_t command, send, reply, mode;
    bool null_end;
  };
  const Case cases[] = {
      {0x270003, 96, 4, 0, false},   {0x270000, 0, 4, 0, false},    {0x270103, 96, 4, 0, false},
      {0x2700FF, 8160, 4, 0, false}, {0x0A0005, 176, 4, 0, false},  {0x050000, 0, 152, 0, false},
      {0x000000, 0, 4, 0, false},    {0x260000, 32, 4, 0, true},    {0x2B0000, 136, 4, 1, true},
      {0x330000, 32, 4, 0, false},   {0x2A0000, 136, 4, 0, false},  {0x140000, 0, 28, 0, false},
      {0x320000, 0, 4, 0, false},    {0x310000, 136, 4, 0, false},
  };
  constexpr GuestAddr kArgs = 0x00300000;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.command);
    test::GameDoubles d;
    calls.clear();
    stub_rpc(d);
    EXPECT_EQ(run(VtCall_IOPSndDriver, {c.command, kArgs}), gEE_RetBuf.addr());
    ASSERT_EQ(calls.size(), 1u);
    const RpcCall& r = calls[0];
    EXPECT_EQ(r.client, gEE_CliendData.addr());
    EXPECT_EQ(r.fno, c.command);  // the whole command word is the function number
    EXPECT_EQ(r.mode, c.mode);
    EXPECT_EQ(r.send, kArgs);
    EXPECT_EQ(r.send_size, c.send);
    EXPECT_EQ(r.recv, gEE_RetBuf.addr());
    EXPECT_EQ(r.recv_size, c.reply);
    EXPECT_EQ(r.end_fn, c.null_end ? local_entry("_VtCB_Null") : 0u);
    EXPECT_EQ(r.end_param, 0u);
  }
}

TEST_F(DriverRpc, BusyClientsAndRefusedCallsAreRetried) {
  test::GameDoubles d;
  int busy = 2;
  d.stub("sceSifCheckStatRpc", [&](Ctx* c, test::RecordedCall&) { c->set_v0(busy-- > 0 ? 1 : 0); });
  d.stub("VtEEWait");
  stub_rpc(d);
  results = {5, static_cast<uint32_t>(-1)};
  run(VtCall_IOPSndDriver, {0x060000, 0});
  EXPECT_EQ(d.calls_of("sceSifCheckStatRpc").size(), 3u);
  EXPECT_EQ(d.calls_of("VtEEWait").size(), 2u);
  EXPECT_EQ(d.calls_of("VtEEWait")[0].a[0], 10000u);
  EXPECT_EQ(calls.size(), 3u);
}

TEST_F(DriverRpc, ArgumentsPastGuestMemoryAreNotSent) {
  test::GameDoubles d;
  stub_rpc(d);
  test::LogCapture log;
  EXPECT_EQ(run(VtCall_IOPSndDriver, {0x2700FF, 0x01FFF000}), gEE_RetBuf.addr());
  EXPECT_TRUE(calls.empty());
  EXPECT_EQ(log.count("lie outside guest memory"), 1);
}

TEST_F(DriverRpc, TheNoWaitPathSetsTheTransferFlagBeforeTheCall) {
  struct Case {
    uint32_t command, flag_bit;
    const char* end;
  };
  const Case cases[] = {
      {0x120000, 2, "_VtCB_CmdVtSendDataIOPToSPU2"},
      {0x110000, 1, "_VtCB_CmdVtSendWaveToSPU2"},
      {0x150000, 0, "_VtCB_CmdVtSendWaveToSPU2"},  // no flag; the last end function again
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.command);
    test::GameDoubles d;
    uint32_t flags_at_call = 0;
    d.stub("sceSifCallRpc", [&](Ctx* ctx, test::RecordedCall&) {
      flags_at_call = flags();
      calls.push_back({ctx->a0(), ctx->a1(), ctx->a2(), ctx->a3(), ctx->t0(), ctx->t1(), ctx->t2(), ctx->t3(),
                       mem_read32(ctx->sp())});
      // The runtime runs the end function before the call returns.
      ctx->set_a0(mem_read32(ctx->sp()));
      test::call_guest_at(ctx, ctx->t3());
      ctx->set_v0(0);
    });
    calls.clear();
    EXPECT_EQ(run(VtCall_IOPSndDriver_2, {c.command, 0x00300000}), gEE_RetBuf_2.addr());
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(flags_at_call, c.flag_bit);
    EXPECT_EQ(flags(), 0u);  // cleared again by the end function
    const RpcCall& r = calls[0];
    EXPECT_EQ(r.client, gEE_CliendData_2.addr());
    EXPECT_EQ(r.fno, c.command);
    EXPECT_EQ(r.mode, 1u);
    EXPECT_EQ(r.send_size, 32u);
    EXPECT_EQ(r.recv, gEE_RetBuf_2.addr());
    EXPECT_EQ(r.recv_size, 4u);
    EXPECT_EQ(r.end_fn, local_entry(c.end));
    EXPECT_EQ(r.end_param, kVtEE_IOPCallBack + 0x20000000u);
    EXPECT_EQ(mySifCBFunc.get(), local_entry(c.end));
  }
}

TEST_F(DriverRpc, TheCompletionTestReadsTheFlagOfItsCode) {
  struct Case {
    uint32_t code, no_wait, flags;
    int32_t result;
  };
  const Case cases[] = {
      {0x120000, 1, 2, 1}, {0x120000, 1, 0, 0}, {0x120000, 1, 1, 0}, {0x110000, 1, 1, 1},
      {0x110000, 0, 0, 0}, {0x120000, 0, 1, 0}, {0x130000, 0, 3, -1}, {0x130000, 1, 3, -1},
      {0x120005, 1, 2, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.code << " " << c.no_wait << " " << c.flags);
    mem_write32(kVtEE_IOPCallBack, c.flags);
    EXPECT_EQ(run_s32(VtCheckEE_IOPComEnd, {c.code, c.no_wait}), c.result);
  }
}

TEST_F(DriverRpc, WithoutAnEmulatedDriverTheRuntimeAnswersAndAcknowledgesTheStreamStart) {
  run(sceSifBindRpc, {gEE_CliendData.addr(), 0x77777777, 0});
  mem_write32(gEE_RetBuf.addr(), 0xFFFFFFFF);
  mem_write32(kEEStat + 64, 0);
  mem_write32(kVtEE_IOPCallBack, 3);
  EXPECT_EQ(run(VtCall_IOPSndDriver, {0x2B0000, 0x00300000}), gEE_RetBuf.addr());
  EXPECT_EQ(mem_read32(gEE_RetBuf.addr()), 0u);
  EXPECT_EQ(mem_read32(kEEStat + 64), 2u);
  EXPECT_EQ(mem_read32(kVtEE_IOPCallBack), 0u);
}

// A driver that never answers (a client that stays busy, a SIF that refuses every call, a
// transfer whose end never comes, a queue thread that never drains): each poll or retry takes
// its units, so that the wait ends where a short share is spent, before any blank, with the
// call not made (the reply buffer as it was, the usual result, the transfer's flag as before);
// once the driver answers, the next call is made as ever.
TEST_F(DriverRpc, WaitsOnADriverThatNeverAnswersEndWithinTheShare) {
  constexpr uint64_t kPolls = 100;
  constexpr GuestAddr kMarker = 0xA5A5A5A5;
  struct Case {
    const char* name;
    const char* polled;  // the stub each poll calls
    GuestFn fn;
    uint32_t a0, a1, a2, a3;
    uint32_t (*expected)();  // v0
    bool call_after;         // the call once answered reaches sceSifCallRpc
  };
  const Case cases[] = {
      {"busy client", "sceSifCheckStatRpc", VtCall_IOPSndDriver, 0x060000, 0, 0, 0, [] { return gEE_RetBuf.addr(); }, true},
      {"busy client 2", "sceSifCheckStatRpc", VtCall_IOPSndDriver_2, 0x120000, 0x00300000, 0, 0,
       [] { return gEE_RetBuf_2.addr(); }, true},
      {"refused call", "sceSifCallRpc", VtCall_IOPSndDriver, 0x060000, 0, 0, 0, [] { return gEE_RetBuf.addr(); }, true},
      {"refused transfer call", "sceSifCallRpc", VtCall_IOPSndDriver_2, 0x120000, 0x00300000, 0, 0,
       [] { return gEE_RetBuf_2.addr(); }, true},
      {"transfer end", nullptr, VtCheckEE_IOPComEnd, 0x120000, 0, 0, 0, [] { return 0u; }, false},
      {"queue full", "sceSifSetDma", VtSifDmaTransEEToIOP, 0x00300000, 0x00100000, 64, 0,
       [] { return static_cast<uint32_t>(-1); }, false},
      {"transfer running", "sceSifDmaStat", VtSifDmaTransEEToIOP, 0x00300000, 0x00100000, 64, 0, [] { return 0u; }, false},
      {"sd transfer running", "sceSifDmaStat", sceSdTransToIOPBody, 0x00300000, 0x00100000, 64, 1, [] { return 0u; }, false},
      {"queue never drains", "ReferSemaStatus", FSS_Thread_Sync, 0, 0, 0, 0, [] { return 0u; }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bool answers = false;
    test::GameDoubles d;
    d.stub("sceSifCheckStatRpc", [&](Ctx* x, test::RecordedCall&) {
      x->set_v0(!answers && std::string(c.name).rfind("busy", 0) == 0 ? 1 : 0);
    });
    d.stub("sceSifCallRpc", [&](Ctx* x, test::RecordedCall&) {
      x->set_v0(!answers && std::string(c.name).rfind("refused", 0) == 0 ? static_cast<uint32_t>(-1) : 0);
    });
    d.stub("sceSifSetDma", [&](Ctx* x, test::RecordedCall&) {
      x->set_v0(!answers && std::string(c.name) == "queue full" ? 0 : 7);
    });
    d.stub("sceSifDmaStat", [&](Ctx* x, test::RecordedCall&) {
      x->set_v0(!answers && std::string(c.name).find("transfer running") != std::string::npos ? 0 : 0xFFFFFFFF);
    });
    d.stub("ReferSemaStatus", [&](Ctx* x, test::RecordedCall&) {
      mem_write32(x->a1() + sema_param::kCount, 1);  // the queue's lock free
      x->set_v0(0);
    });
    d.stub("SyncDCache");
    const bool ring_waits = c.fn == FSS_Thread_Sync;
    rp = 0;
    wp = ring_waits ? 1 : 0;
    mem_write32(kVtEE_IOPCallBack, c.fn == VtCheckEE_IOPComEnd ? kCallBackData : 0);
    mem_write32(gEE_RetBuf.addr(), kMarker);
    mem_write32(gEE_RetBuf_2.addr(), kMarker);
    // No blank comes while the short share lasts: the clock moves only when the kernel sleeps.
    test::test_clock().now = next_vsync_due_us() - 100'000;
    test::test_clock().step = 0;
    const uint64_t frame = vsync_frame();
    work_share_open(kPolls * kIopPollUnits);
    test::LogCapture log;
    EXPECT_EQ(run(c.fn, {c.a0, c.a1, c.a2, c.a3, 0}), c.expected());
    EXPECT_TRUE(work_share_spent());
    EXPECT_EQ(vsync_frame(), frame);
    if (c.polled != nullptr) {
      EXPECT_LE(d.calls_of(c.polled).size(), kPolls + 2);
      EXPECT_GE(d.calls_of(c.polled).size(), kPolls);
    }
    EXPECT_EQ(mem_read32(gEE_RetBuf.addr()), kMarker);  // no reply came
    EXPECT_EQ(mem_read32(gEE_RetBuf_2.addr()), kMarker);
    if (c.fn == VtCall_IOPSndDriver_2) EXPECT_EQ(mem_read32(kVtEE_IOPCallBack), 0u);  // no end pending
    EXPECT_LE(log.count("the frame's share of work is spent"), 1);
    // The driver answers: the next call is made and ends at once.
    answers = true;
    if (ring_waits) wp = 0;
    mem_write32(kVtEE_IOPCallBack, 0);
    work_share_open();
    const size_t made = d.calls_of("sceSifCallRpc").size();
    run(c.fn, {c.a0, c.a1, c.a2, c.a3, 0});
    EXPECT_FALSE(work_share_spent());
    if (c.call_after) EXPECT_EQ(d.calls_of("sceSifCallRpc").size(), made + 1);
  }
}

}  // namespace
}  // namespace gm3::game
