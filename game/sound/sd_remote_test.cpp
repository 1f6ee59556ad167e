// The sound library's remote calls: the command block and its pointer forms, the handler
// commands, the block copy's modes, the bind, and the wrappers with sound emulation off.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/sound/sound_data.h"
#include "game/sound/sound_test_support.h"
#include "runtime/core/wrappers.h"
#include "tests/support/game_doubles.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using Words = std::vector<uint32_t>;

// One remote call as the stub saw it. The values are copied out because the body uses the same
// block for every command.
struct Call {
  uint32_t client, fno, mode, send, send_size, recv, recv_size, end_fn, end_param;
  Words sent;  // the first four words sent
};

class SdRemote : public test::SoundTest {
 protected:
  // Records each call, then answers it. The sent words are read before the reply is written: send
  // and receive are usually the same block, and the reply would otherwise replace word 0. The
  // ninth argument, the end parameter, comes from the stack because the first eight fill the
  // registers.
  void stub_rpc(test::GameDoubles& d, uint32_t reply_word = 0x0000AAAA) {
    d.stub("sceSifCallRpc", [this, reply_word](Ctx* c, test::RecordedCall&) {
      Call k{c->a0(), c->a1(), c->a2(), c->a3(), c->t0(), c->t1(), c->t2(), c->t3(), mem_read32(c->sp()), {}};
      for (uint32_t i = 0; i < 4; ++i) k.sent.push_back(mem_read32(c->a3() + 4 * i));
      calls.push_back(k);
      mem_write32(c->t1(), reply_word);
      c->set_v0(0);
    });
  }
  // Runs the body directly, since the public entry returns 0 while sound emulation is off.
  uint32_t remote(std::initializer_list<uint32_t> args) { return run(sceSdRemoteBody, args); }
  // Grows over all remote calls of a test, so a test that loops over cases has to clear it.
  std::vector<Call> calls;
};

TEST_F(SdRemote, AGeneralCommandSendsTheBlockAndReturnsTheFirstReplyWord) {
  test::GameDoubles d;
  stub_rpc(d);
  EXPECT_EQ(remote({1, 0x8010, 1, 2, 3}), 0x0000AAAAu);
  ASSERT_EQ(calls.size(), 1u);
  const Call& c = calls[0];
  EXPECT_EQ(c.client, 0x01C8C500u);
  EXPECT_EQ(c.fno, 0x8010u);
  EXPECT_EQ(c.mode, 0u);
  EXPECT_EQ(c.send, 0x01C8C4C0u);
  EXPECT_EQ(c.send_size, 64u);
  // Word 0 is the block's own address and the arguments follow from word 1.
  EXPECT_EQ(c.sent, (Words{0x01C8C4C0, 1, 2, 3}));
  EXPECT_EQ(c.recv, 0x01C8C4C0u);
  EXPECT_EQ(c.recv_size, 16u);
  EXPECT_EQ(c.end_fn, 0u);
  EXPECT_EQ(c.end_param, 0x01C8C4C0u);

  // The end function is set here but reaches the call only because the selector is now 0; the call
  // above passed 0 for it.
  sceSd_gEnd_func = 0x01234560;
  remote({0, 0x8010});
  EXPECT_EQ(calls[1].mode, 1u);
  EXPECT_EQ(calls[1].end_fn, 0x01234560u);
}

TEST_F(SdRemote, PointerCommandsSendOrReceiveThroughTheirArguments) {
  struct Case {
    uint32_t command, arg1, arg2;
    uint32_t fno, send, send_size, recv, recv_size;
  };
  constexpr uint32_t B = 0x01C8C4C0, P = 0x00600000;
  // 0x9000 and 0x90F0 are the two ends of the range that sends from a pointer with a given size;
  // 0x8FFF and 0x90F1 lie just outside and take the general form. In the other rows the first
  // argument is merged into the function number, as 0x8130 with 2 gives 0x8132.
  const Case cases[] = {
      {0x90F0, P, 0x30, 0x90F0, P, 0x30, B, 16},  {0x9000, P, 0x10, 0x9000, P, 0x10, B, 16},
      {0x90F1, P, 0x30, 0x90F1, B, 64, B, 16},    {0x8FFF, P, 0x30, 0x8FFF, B, 64, B, 16},
      {0x8130, 2, P, 0x8132, P, 64, B, 64},       {0x81A0, 1, P, 0x81A1, P, 64, B, 64},
      {0x81B0, 0, P, 0x81B0, P, 64, B, 64},       {0x8140, 3, P, 0x8143, B, 64, P, 64},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.command);
    test::GameDoubles d;
    calls.clear();
    stub_rpc(d);
    const uint32_t result = remote({1, k.command, k.arg1, k.arg2});
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].fno, k.fno);
    EXPECT_EQ(calls[0].send, k.send);
    EXPECT_EQ(calls[0].send_size, k.send_size);
    EXPECT_EQ(calls[0].recv, k.recv);
    EXPECT_EQ(calls[0].recv_size, k.recv_size);
    // The result is word 0 of the block: the reply, or the block's own address when the reply
    // went elsewhere.
    EXPECT_EQ(result, k.recv == B ? 0x0000AAAAu : B);
  }
}

TEST_F(SdRemote, HandlerCommandsReturnTheOldHandler) {
  test::GameDoubles d;
  stub_rpc(d);
  // Three different old values, so a command that reads the wrong variable returns a number the
  // checks can tell apart.
  _sce_sdr_transIntr0Hdr = 0x111;
  _sce_sdr_transIntr1Hdr = 0x222;
  _sce_sdr_spu2IntrHdr = 0x333;
  EXPECT_EQ(remote({1, 0x8160, 0, 0xA0, 0xA1}), 0x111u);
  EXPECT_EQ(_sce_sdr_transIntr0Hdr.get(), 0xA0u);
  EXPECT_EQ(_sce_sdr_transIntr0Arg.get(), 0xA1u);
  EXPECT_EQ(remote({1, 0x8160, 1, 0xB0, 0xB1}), 0x222u);
  EXPECT_EQ(_sce_sdr_transIntr1Hdr.get(), 0xB0u);
  EXPECT_EQ(_sce_sdr_transIntr1Arg.get(), 0xB1u);
  EXPECT_EQ(remote({1, 0x8170, 0xC0, 0xC1}), 0x333u);
  EXPECT_EQ(_sce_sdr_spu2IntrHdr.get(), 0xC0u);
  EXPECT_EQ(_sce_sdr_spu2IntrArg.get(), 0xC1u);
  EXPECT_EQ(calls.size(), 3u);  // each then takes the general call
  EXPECT_EQ(calls[0].send_size, 64u);
}

TEST_F(SdRemote, TheCopyRefusesModeZeroAndWaitsOnlyInModeOne) {
  struct Case {
    uint32_t source, size, mode, id;
    int32_t result;
    size_t queued, polls;
  };
  // Mode 0 is refused before anything is queued. An id of 0 means the queue took nothing, so that
  // row shows one attempt, no polls and -1. The last source ends at 0x02000080, beyond the 32 MB
  // that end at 0x02000000.
  const Case cases[] = {
      {0x00300000, 0x100, 0, 1, -1, 0, 0}, {0x00300000, 0x100, 2, 1, 0, 1, 0},
      {0x00300000, 0x100, 1, 1, 0, 1, 3},  {0x00300000, 0x100, 1, 0, -1, 1, 0},
      {0x01FFFF80, 0x100, 1, 1, -1, 0, 0},  // past EE memory
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << k.size << " mode " << k.mode << " id " << k.id);
    test::GameDoubles d;
    Words desc;
    d.stub("SyncDCache");
    d.stub("sceSifSetDma", [&](Ctx* c, test::RecordedCall&) {
      // The descriptor is read while the call is being made, which proves it was filled in before
      // the transfer was queued.
      for (uint32_t i = 0; i < 4; ++i) desc.push_back(mem_read32(c->a0() + 4 * i));
      c->set_v0(k.id);
    });
    int polls = 0;
    // Two polls answer 0, still under way, and the third answers -1, finished; hence the 3 polls
    // expected in mode 1.
    d.stub("sceSifDmaStat", [&](Ctx* c, test::RecordedCall&) { c->set_v0(++polls < 3 ? 0 : -1); });
    test::LogCapture log;
    EXPECT_EQ(static_cast<int32_t>(run(sceSdTransToIOPBody, {k.source, 0x8000, k.size, k.mode})), k.result);
    EXPECT_EQ(d.calls_of("sceSifSetDma").size(), k.queued);
    EXPECT_EQ(d.calls_of("sceSifDmaStat").size(), k.polls);
    if (k.queued) {
      EXPECT_EQ(desc, (Words{k.source, 0x8000, k.size, 0}));
    }
  }
}

TEST_F(SdRemote, InitBindsOnceOrReportsTheFailure) {
  {
    test::GameDoubles d;
    d.stub("sceSifInitRpc").stub("FlushCache");
    d.stub("sceSifBindRpc", [](Ctx* c, test::RecordedCall&) {
      // Offset 36 is the client's server word; setting it on the first bind ends the loop after
      // one try.
      mem_write32(c->a0() + 36, 1);
      c->set_v0(0);
    });
    EXPECT_EQ(run_s32(sceSdRemoteInitBody), 0);
    EXPECT_EQ(d.calls_of("sceSifBindRpc").size(), 1u);
    EXPECT_EQ(d.calls_of("sceSifBindRpc")[0].a[1], 0x80000701u);
    EXPECT_EQ(d.calls_of("FlushCache").size(), 1u);
  }
  test::GameDoubles d;
  // Any negative bind result ends the start at once: -5 is reported as -1, and the cache flush
  // after the loop is not reached.
  d.stub("sceSifInitRpc").stub("FlushCache").stub("scePrintf").stub("sceSifBindRpc", static_cast<uint32_t>(-5));
  EXPECT_EQ(run_s32(sceSdRemoteInitBody), -1);
  EXPECT_EQ(d.calls_of("scePrintf")[0].a[0], 0x01936988u);
  EXPECT_TRUE(d.calls_of("FlushCache").empty());
}

TEST_F(SdRemote, WithSoundEmulationOffTheEntriesReturnZeroAndTouchNothing) {
  // A marker in the command block: had the body run, it would have put the block's own address
  // here.
  mem_write32(0x01C8C4C0, 0x5A5A5A5A);
  EXPECT_EQ(run(sceSdRemote, {1, 0x8010, 1, 2, 3}), 0u);
  EXPECT_EQ(run(sceSdRemoteInit), 0u);
  // These arguments pass the body's mode and range checks, so the 0 does not come from a refusal,
  // which would give -1.
  EXPECT_EQ(run(sceSdTransToIOP, {0x00300000, 0x8000, 0x100, 1}), 0u);
  EXPECT_EQ(mem_read32(0x01C8C4C0), 0x5A5A5A5Au);
  EXPECT_EQ(mem_read32(0x01C8C380), 0u);
}

}  // namespace
}  // namespace gm3::game
