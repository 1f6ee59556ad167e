#include "game/sdk_io/fs_client.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/functions.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/guest_strings.h"

namespace gm3::game {
namespace {

// A file server stand-in: the RPC call records what was sent and answers with an acceptance
// word; waiting on a completion semaphore delivers `server_result` into the request's slot.
class FsClientTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    _fs_semid = -1;
    _fs_iob_semid = -1;
    _fs_fsq_semid = -1;
    for (uint32_t k = 0; k < 32; ++k) _sceFs_q.set(k, -1);
    _fs_init = 1;
    doubles.stub("CreateSema", [this](Ctx* c, test::RecordedCall& call) {
      call.extra.push_back(mem_read32(c->a0() + 8));  // initial count
      c->set_v0(static_cast<uint32_t>(next_sema++));
    });
    doubles.stub("WaitSema", [this](Ctx* c, test::RecordedCall&) {
      if (static_cast<int32_t>(c->a0()) >= 100) {  // a completion semaphore: the reply arrives
        const GuestAddr slot = mem_read32(kFsRequestArea + 4);
        mem_write64(slot, static_cast<uint64_t>(server_result));
      }
    });
    doubles.stub("SignalSema", 0).stub("DeleteSema", 0).stub("sceFsInit", 0).stub("sceSifWriteBackDCache", 0);
    doubles.stub("memcpy", [](Ctx* c, test::RecordedCall&) {
      for (uint32_t k = 0; k < c->a2(); ++k) mem_write8(c->a0() + k, mem_read8(c->a1() + k));
    });
    doubles.stub("sceSifCallRpc", [this](Ctx* c, test::RecordedCall& call) {
      call.extra.push_back(mem_read32(c->r32(kT0) == 0 ? 0 : c->sp()));
      sent_function = c->a1();
      sent_bytes = c->r32(kT0);
      mem_write32(kFsRpcResult, accepted);
      c->set_v0(static_cast<uint32_t>(rpc_result));
    });
  }
  uint32_t run(GuestFn fn, std::vector<uint32_t> args) {
    static constexpr int regs[6] = {kA0, kA1, kA2, kA3, kT0, kT1};
    for (size_t k = 0; k < args.size(); ++k) ctx.set_r32(regs[k], args[k]);
    call_game(&ctx, fn);
    return ctx.v0();
  }
  int count(const std::string& name) const { return static_cast<int>(doubles.calls_of(name).size()); }

  test::GameDoubles doubles;
  int32_t next_sema = 100;
  int64_t server_result = 0;
  uint32_t accepted = 1;
  int32_t rpc_result = 0;
  uint32_t sent_function = 0, sent_bytes = 0;
};

TEST_F(FsClientTest, DescriptorsAndLocks) {
  // The first get_iob makes both table locks; later calls make none.
  EXPECT_EQ(run(get_iob, {31}), 0x01948BB0u);
  EXPECT_EQ(count("CreateSema"), 2);
  EXPECT_EQ(run(get_iob, {32}), 0u);
  EXPECT_EQ(run(get_iob, {0xFFFFFFFF}), 0u);
  EXPECT_EQ(run(get_iob, {3}), 0x019489C0u + 48);  // free descriptors still have their record
  EXPECT_EQ(count("CreateSema"), 2);
  for (uint32_t k = 0; k < 5; ++k) mem_write32(kFsIobTable + 16 * k + 4, 1);
  EXPECT_EQ(run(new_iob, {}), 0x01948A10u);
  EXPECT_EQ(mem_read32(0x01948A10 + 4), 0x10000000u);
  for (uint32_t k = 0; k < 32; ++k) mem_write32(kFsIobTable + 16 * k + 4, 1);
  EXPECT_EQ(run(new_iob, {}), 0u);
  // The client lock: made once by the first wait.
  run(_sceFsWaitS, {9});
  run(_sceFsWaitS, {9});
  EXPECT_EQ(count("CreateSema"), 3);
  EXPECT_EQ(doubles.calls_of("CreateSema").at(2).extra.at(0), 1u);  // a free lock
}

TEST_F(FsClientTest, VersionsAgainstTheWildcard) {
  doubles.stub("memcmp", [](Ctx* c, test::RecordedCall&) {
    c->set_v0(test::guest_bytes(c->a0(), 4) == test::guest_bytes(c->a1(), 4) ? 0 : 1);
  });
  _fswildcard = 0x00300000;
  test::put_guest_string(0x00300000, "****");
  struct Case {
    const char *server, *client;
    uint32_t want;
  };
  for (const Case& c : {Case{"1234", "1234", 0}, Case{"****", "9999", 0}, Case{"5678", "****", 0},
                        Case{"5678", "1234", 1}}) {
    test::put_guest_string(kFsServerVersion, c.server);
    test::put_guest_string(kFsClientVersion, c.client);
    EXPECT_EQ(run(_fs_version, {}), c.want) << c.server << " " << c.client;
  }
}

TEST_F(FsClientTest, NamesGoOutBoundedWithTheirTerminator) {
  struct Case {
    size_t length;
    uint32_t sent;
  };
  for (const Case& c : {Case{0, 13}, Case{1023, 13 + 1023}, Case{1024, 13 + 1023}, Case{3000, 13 + 1023}}) {
    test::put_guest_string(0x00400000, std::string(c.length, 'n'));
    server_result = 4;
    EXPECT_EQ(run(_sceCallCode, {0x00400000, 6}), 4u);
    EXPECT_EQ(sent_bytes, c.sent) << c.length;
    EXPECT_EQ(mem_read8(kFsRequestArea + 12 + (c.sent - 13)), 0u);
  }
  EXPECT_EQ(sent_function, 6u);
  // The header: the completion semaphore, the result slot and its size.
  EXPECT_GE(static_cast<int32_t>(mem_read32(kFsRequestArea)), 100);
  EXPECT_EQ(mem_read32(kFsRequestArea + 8), 4u);
  EXPECT_EQ(doubles.calls_of("sceSifCallRpc").at(0).extra.at(0), 0u);  // ninth argument 0
}

TEST_F(FsClientTest, RefusalsAndTheirResults) {
  test::put_guest_string(0x00400000, "a");
  accepted = 0;
  EXPECT_EQ(static_cast<int32_t>(run(sceRemove, {0x00400000})), -11);
  EXPECT_EQ(static_cast<int32_t>(run(sceAddDrv, {0x00500000})), -1);
  accepted = 1;
  rpc_result = -3;
  EXPECT_EQ(static_cast<int32_t>(run(sceRmdir, {0x00400000})), -11);
  rpc_result = 0;
  // Every path after the semaphore deletes it and releases the client lock.
  EXPECT_EQ(count("DeleteSema"), 3);
  EXPECT_EQ(count("SignalSema"), 3);

  mem_write32(kFsIobTable + 16 * 2 + 4, 1);  // descriptor 2 in use
  EXPECT_EQ(static_cast<int32_t>(run(sceIoctl2, {2, 7, 0, 1024, 0x00600000, 1024})), 0);
  EXPECT_EQ(sent_bytes, 1056u);
  EXPECT_EQ(static_cast<int32_t>(run(sceIoctl2, {2, 7, 0, 1025, 0, 0})), -22);
  EXPECT_EQ(static_cast<int32_t>(run(sceIoctl2, {2, 7, 0, 0xFFFFFFFF, 0, 0})), -22);
  EXPECT_EQ(static_cast<int32_t>(run(sceIoctl2, {3, 7, 0, 16, 0, 0})), -9);
  run(sceIoctl2, {2, 7, 0, 16, 0, 0});  // no argument bytes, the length still sent
  EXPECT_EQ(mem_read32(kFsRequestArea + 1052), 16u);

  EXPECT_EQ(static_cast<int32_t>(run(sceFormat, {0x00400000, 0, 0x00700000, 1025})), -7);
  EXPECT_EQ(mem_read8(kFsRequestArea + 1036), 0u);  // the names were written all the same
  EXPECT_EQ(static_cast<int32_t>(run(sceMount, {0x00400000, 0x00400000, 1, 0x00700000, 1025})), -7);
  run(sceFormat, {0x00400000, 0, 0x00700000, 0xFFFFFFFF});
  EXPECT_EQ(mem_read32(kFsRequestArea + 3084), 0xFFFFFFFFu);
  EXPECT_EQ(sent_bytes, 3088u);

  run(sceReadlink, {0x00400000, 0x00800000, 5000});
  EXPECT_EQ(mem_read32(kFsRequestArea + 12), 1023u);
  EXPECT_EQ(doubles.calls_of("sceSifWriteBackDCache").back().a[1], 1023u);
}

TEST_F(FsClientTest, OpeningAndClosingDirectories) {
  test::put_guest_string(0x00400000, "dir");
  server_result = 77;
  const int32_t fd = static_cast<int32_t>(run(sceDopen, {0x00400000}));
  EXPECT_EQ(fd, 0);
  EXPECT_EQ(mem_read32(kFsIobTable + 0), 77u);
  EXPECT_EQ(mem_read32(kFsIobTable + 4), 0x10000000u);
  accepted = 0;  // a refused open frees its descriptor again
  EXPECT_EQ(static_cast<int32_t>(run(sceDopen, {0x00400000})), -11);
  EXPECT_EQ(mem_read32(kFsIobTable + 16 + 4), 0u);
  for (uint32_t k = 0; k < 32; ++k) mem_write32(kFsIobTable + 16 * k + 4, 1);
  const int sent_before = count("sceSifCallRpc");
  EXPECT_EQ(static_cast<int32_t>(run(sceDopen, {0x00400000})), -19);
  EXPECT_EQ(count("sceSifCallRpc"), sent_before);

  accepted = 1;
  server_result = 5;
  EXPECT_EQ(static_cast<int32_t>(run(sceDclose, {0})), 0);  // a server result of 5 gives 0
  EXPECT_EQ(mem_read32(kFsIobTable + 4), 0u);
  mem_write32(kFsIobTable + 4, 1);
  server_result = -2;
  EXPECT_EQ(static_cast<int32_t>(run(sceDclose, {0})), -2);
  for (uint32_t fd_bad : {32u, 0xFFFFFFFFu, 0u}) {  // descriptor 0 is free now
    EXPECT_EQ(static_cast<int32_t>(run(sceDclose, {fd_bad})), -9) << fd_bad;
  }
  _fs_init = 0;
  EXPECT_EQ(static_cast<int32_t>(run(sceDread, {1, 0})), -1);
  EXPECT_EQ(static_cast<int32_t>(run(sceLseek64, {1, 0, 0})), -1);
  EXPECT_EQ(ctx.r64(kV0), ~0ull);  // as a 64-bit result
}

TEST_F(FsClientTest, Lseek64WaitsOrQueuesItsRequest) {
  mem_write32(kFsIobTable + 16 * 4 + 4, 1);
  server_result = 0x123456789ll;
  ctx.set_a0(4);
  ctx.set_r64(kA1, 0x100000000ull);
  ctx.set_a2(1);
  call_game(&ctx, sceLseek64);
  EXPECT_EQ(ctx.r64(kV0), 0x123456789ull);
  EXPECT_EQ(mem_read64(kFsRequestArea + 16), 0x100000000ull);
  EXPECT_EQ(mem_read32(kFsRequestArea + 28), 4u);
  EXPECT_EQ(mem_read32(kFsRequestArea + 8), 8u);
  // The no-wait form: the id in the first free queue slot, its negation as `sema`, result 0.
  mem_write32(kFsIobTable + 16 * 4 + 4, 0x8001);
  ctx.set_a0(4);
  call_game(&ctx, sceLseek64);
  EXPECT_EQ(ctx.r64(kV0), 0u);
  const int32_t id = _sceFs_q.get(0);
  EXPECT_GE(id, 100);
  EXPECT_EQ(static_cast<int32_t>(mem_read32(kFsRequestArea)), -id);
}

TEST_F(FsClientTest, RepliesCopyTheirResultsAndWakeOrRetire) {
  for (uint32_t k = 0; k < 25; ++k) mem_write32(kFsReplyDispatch + 4 * k, 0x0181E5A0);
  mem_write32(kFsReplyDispatch + 4 * (3 - 2), 0x0181E368);  // code 3: two runs
  mem_write32(kFsReplyDispatch + 4 * (4 - 2), 0x0181E558);  // code 4: counted bytes
  doubles.stub("iSignalSema", 0);
  const GuestAddr b = kFsReplyArea;
  auto reply = [&](int32_t sema, int32_t code) {
    mem_write32(b + 0, static_cast<uint32_t>(sema));
    mem_write32(b + 4, static_cast<uint32_t>(code));
    mem_write32(b + 8, 0x00900000);
    mem_write32(b + 12, 4);
    mem_write32(b + 16, 0xAABBCCDD);
    mem_write32(0x00900000, 0);
    ctx.set_a0(0x00A00000);
    call_game(&ctx, _sceFs_Rcv_Intr);
  };
  mem_write32(b + 20, 0);  // layout A: count1 0, count2 3
  mem_write32(b + 24, 3);
  mem_write32(b + 32, 0x00910000);
  for (uint32_t k = 0; k < 4; ++k) mem_write8(b + 100 + k, static_cast<uint8_t>(0x51 + k));
  reply(7, 3);
  EXPECT_EQ(mem_read32(0x00900000), 0xAABBCCDDu);
  EXPECT_EQ(test::guest_bytes(0x00910000, 4), std::string("\x51\x52\x53\0", 4));
  EXPECT_EQ(doubles.calls_of("iSignalSema").at(0).a[0], 7u);

  struct Count {
    uint32_t count, copied;
  };
  for (const Count& c : {Count{2000, 1024}, Count{0xFFFFFFFF, 1024}, Count{0, 0}}) {
    doubles.clear_calls();
    mem_write32(b + 20, 0x00920000);
    mem_write32(b + 24, c.count);
    reply(7, 4);
    EXPECT_EQ(doubles.calls_of("memcpy").back().a[2], c.copied) << c.count;
  }
  // A no-wait reply: no result copied, the first slot with its id retired, nobody woken.
  doubles.clear_calls();
  _sceFs_q.set(2, 5);
  _sceFs_q.set(7, 5);
  reply(-5, 40);  // code outside 2..26: no extra copy
  EXPECT_EQ(mem_read32(0x00900000), 0u);
  EXPECT_EQ(_sceFs_q.get(2), -1);
  EXPECT_EQ(_sceFs_q.get(7), 5);
  EXPECT_TRUE(doubles.calls_of("iSignalSema").empty());
  EXPECT_EQ(ee_retbuf_sel.get(), 0);
  // The most negative word has no negative of its own: it retires no real request id.
  reply(INT32_MIN, 40);
  EXPECT_EQ(_sceFs_q.get(7), 5);
  EXPECT_TRUE(doubles.calls_of("iSignalSema").empty());
}

// A reply's two byte runs copy at most what its buffer holds of them (64 bytes, then the rest
// of the 1088-byte buffer from +100), whatever count it gives; a count within them is copied
// as it stands.
TEST_F(FsClientTest, AReplysByteRunsEndWithTheirRoomInTheBuffer) {
  for (uint32_t k = 0; k < 25; ++k) mem_write32(kFsReplyDispatch + 4 * k, 0x0181E368);
  doubles.stub("iSignalSema", 0);
  const GuestAddr b = kFsReplyArea;
  constexpr GuestAddr kTo1 = 0x00910000, kTo2 = 0x00920000;
  struct Case {
    uint32_t count1, count2, copied1, copied2;
  };
  for (const Case& c : {Case{64, 988, 64, 988}, Case{0x7FFFFFFF, 0x7FFFFFFF, 64, 988}, Case{65, 989, 64, 988},
                        Case{5, 0x80000000, 5, 0}}) {
    SCOPED_TRACE(testing::Message() << c.count1 << " " << c.count2);
    for (uint32_t k = 0; k < 2048; ++k) {
      mem_write8(kTo1 + k, 0xEE);
      mem_write8(kTo2 + k, 0xEE);
    }
    for (uint32_t k = 36; k < kFsReplyBufferBytes; ++k) mem_write8(b + k, static_cast<uint8_t>(k));
    mem_write32(b + 0, 7);
    mem_write32(b + 4, 3);
    mem_write32(b + 12, 0);
    mem_write32(b + 20, c.count1);
    mem_write32(b + 24, c.count2);
    mem_write32(b + 28, kTo1);
    mem_write32(b + 32, kTo2);
    ctx.set_a0(0x00A00000);
    call_game(&ctx, _sceFs_Rcv_Intr);
    for (uint32_t k = 0; k < 2048; ++k) {
      ASSERT_EQ(mem_read8(kTo1 + k), k < c.copied1 ? static_cast<uint8_t>(36 + k) : 0xEE) << k;
      ASSERT_EQ(mem_read8(kTo2 + k), k < c.copied2 ? static_cast<uint8_t>(100 + k) : 0xEE) << k;
    }
  }
}

TEST_F(FsClientTest, ThePowerOffCallback) {
  doubles.stub("DIntr", 1).stub("EIntr", 0);
  EXPECT_EQ(run(scePowerOffHandler, {0x00F30000, 9}), 0u);
  EXPECT_EQ(run(scePowerOffHandler, {0x00F40000, 10}), 0x00F30000u);
  EXPECT_EQ(count("EIntr"), 2);
  doubles.stub("DIntr", 0);  // interrupts were off: they stay off
  run(scePowerOffHandler, {0, 0});
  EXPECT_EQ(count("EIntr"), 2);

  static uint32_t got = 0;
  install_guest_function_table({{0x00F40000, [](Ctx* c) { got = c->a0(); }, "poff"}});
  mem_write32(0x00B00000, 0x00F40000);
  mem_write32(0x00B00004, 33);
  ctx.cop0[12] = 0;
  ctx.set_a1(0x00B00000);
  call_game(&ctx, _sceFs_Poff_Intr);
  EXPECT_EQ(got, 33u);
  EXPECT_EQ(ctx.cop0[12], 0x10000u);
  mem_write32(0x00B00000, 0);  // no function: still enables interrupts
  ctx.cop0[12] = 0;
  call_game(&ctx, _sceFs_Poff_Intr);
  EXPECT_EQ(ctx.cop0[12], 0x10000u);
  install_guest_function_table({build_time_function_rows().begin(), build_time_function_rows().end()});
}

}  // namespace
}  // namespace gm3::game
