// The SIF RPC internals: the packet pool and answer ring, the request handlers, the server
// queues and their requests, and sceSifGetOtherData.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/sdk_system/kernel_library.h"
#include "game/sdk_system/sif_library.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/kernel_library_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;
namespace st = sif_rpc_state;

// Guest addresses the tests lay records out at. Packets are 64 bytes, so the 3 pool slots, 4 ring
// slots and 2 answer slots set up below each stay well inside the 0x1000 bytes up to the next
// area.
constexpr uint32_t kState = kSifRpcState;
constexpr uint32_t kPool = 0x00200000, kRing = 0x00201000, kSlots = 0x00202000;
constexpr uint32_t kPacket = 0x00203000, kClient = 0x00204000;
constexpr uint32_t kQueue1 = 0x00205000, kQueue2 = 0x00205100;
constexpr uint32_t kServer1 = 0x00206000, kServer2 = 0x00206100, kServer3 = 0x00206200;
// These two are guest code addresses. SetUp binds them to the host functions end_fn and serve_fn,
// so a record that holds one of them as a function pointer leads back into this test.
constexpr uint32_t kEndFn = 0x00180000, kServeFn = 0x00180100;

// First argument of each end_fn call, in order. It is a global because a guest function gets
// nothing but the context, so SetUp has to clear it between tests.
std::vector<uint32_t> g_ended;
void end_fn(Ctx* ctx) { g_ended.push_back(ctx->a0()); }
struct Served {
  uint32_t fno, buffer, size;
};
std::vector<Served> g_served;
// What serve_fn returns in v0, as the address of the reply. Zero stands for a call that has no
// reply to send back.
uint32_t g_reply = 0;
void serve_fn(Ctx* ctx) {
  g_served.push_back({ctx->a0(), ctx->a1(), ctx->a2()});
  ctx->set_v0(g_reply);
}

class SifRpc : public test::KernelLibraryTest {
 protected:
  void SetUp() override {
    KernelLibraryTest::SetUp();
    // The locals are installed after the base SetUp and before any test body, since _request_end
    // and sceSifExecRequest reach them through addresses stored in guest memory.
    install_with_locals({{kEndFn, &end_fn, "end_fn"}, {kServeFn, &serve_fn, "serve_fn"}});
    g_ended.clear();
    g_served.clear();
    g_reply = 0;
    mem_write32(kState + st::kPacketTable, kPool);
    // The counts are kept small so that a few calls exhaust the pool, wrap the ring and step
    // outside the answer table.
    mem_write32(kState + st::kPacketCount, 3);
    mem_write32(kState + st::kRing, kRing);
    mem_write32(kState + st::kRingCount, 4);
    mem_write32(kState + st::kAnswerSlots, kSlots);
    mem_write32(kState + st::kAnswerSlotCount, 2);
  }
  // Runs one guest function on the main context and returns v0. It sets a0 and a1 alone; the other
  // argument registers keep what earlier code left there, so functions with more arguments set
  // theirs by hand and use call_game.
  uint32_t run(GuestFn fn, uint32_t a0 = 0, uint32_t a1 = 0) {
    main_ctx.set_a0(a0);
    main_ctx.set_a1(a1);
    call_game(&main_ctx, fn);
    return main_ctx.v0();
  }
  // A server record of queue q with id and its next server.
  static void server(uint32_t at, uint32_t id, uint32_t q, uint32_t next = 0) {
    mem_write32(at + sif_rpc_server::kServerId, id);
    mem_write32(at + sif_rpc_server::kQueue, q);
    mem_write32(at + sif_rpc_server::kNext, next);
    // The two buffer words are derived from the id so that an answer shows which server it came
    // from: id 0x51 gives 0x151 and 0x251, the values the bind test looks for.
    mem_write32(at + sif_rpc_server::kBuffer, id + 0x100);
    mem_write32(at + sif_rpc_server::kCBuffer, id + 0x200);
  }
};

TEST_F(SifRpc, ThePoolHandsOutFreeSlotsWithRequestIdsSkipping2) {
  const uint32_t sp = main_ctx.sp();
  std::vector<uint32_t> got;
  // Four requests against three slots: the last must return 0 rather than reuse a slot that is
  // still taken.
  for (int k = 0; k < 4; ++k) got.push_back(run(game::_sceRpcGetPacket, kState));
  EXPECT_EQ(got, (std::vector<uint32_t>{kPool, kPool + 64, kPool + 128, 0}));
  for (uint32_t k = 0; k < 3; ++k) {
    // The slot's index goes in the upper half of the word at +16 and 5 in the lower half, so slot
    // 2 reads 0x20005. The word at +20 holds the packet's own address.
    EXPECT_EQ(mem_read32(kPool + 64 * k + 16), (k << 16) + 5) << k;
    EXPECT_EQ(mem_read32(kPool + 64 * k + 20), kPool + 64 * k) << k;
  }
  EXPECT_EQ(mem_read32(kPool + 24), 1u);
  EXPECT_EQ(mem_read32(kPool + 64 + 24), 3u);
  EXPECT_EQ(mem_read32(kPool + 128 + 24), 4u);
  // Three packets took ids 1, 3 and 4. The fourth request found no slot and left the counter at 4,
  // so a failed search uses up no id.
  EXPECT_EQ(mem_read32(kState), 4u);
  EXPECT_EQ(main_ctx.sp(), sp);

  // Freeing clears the request id and turns the low part of the word at +16 from 5 into 4 while
  // the slot index stays. The next request then gets this slot again, with the fresh id 5 and not
  // its old 3.
  run(game::_sceRpcFreePacket, kPool + 64);
  EXPECT_EQ(mem_read32(kPool + 64 + 24), 0u);
  EXPECT_EQ(mem_read32(kPool + 64 + 16), (1u << 16) + 4);
  EXPECT_EQ(run(game::_sceRpcGetPacket, kState), kPool + 64);
  EXPECT_EQ(mem_read32(kPool + 64 + 24), 5u);
}

TEST_F(SifRpc, GettingAPacketRunsUnderDIntrAndEIntr) {
  struct Case {
    int32_t count;
    uint32_t result;
  };
  // The count is compared as a signed number: -1 must behave like an empty table, not like four
  // billion slots.
  for (const Case& c : {Case{0, 0}, Case{-1, 0}, Case{1, kPool}}) {
    SCOPED_TRACE(c.count);
    mem_write32(kState + st::kPacketCount, static_cast<uint32_t>(c.count));
    // The word at +16 marks a slot as taken, so it is cleared to make slot 0 available to the case
    // that expects kPool.
    mem_write32(kPool + 16, 0);
    test::GameDoubles d;
    d.stub("DIntr").stub("EIntr");
    EXPECT_EQ(run(game::_sceRpcGetPacket, kState), c.result);
    // The same pair is expected with and without a result: leaving early on an empty table must
    // not skip EIntr, or interrupts would stay off.
    EXPECT_EQ(d.names(), (Names{"DIntr", "EIntr"}));
  }
}

// The search takes its cost from the frame's work share a record at a time: a share one unit
// short of the whole table's cost ends it at the last record, no packet found, nothing written and
// the interrupts enabled again; the whole cost finds the last slot, the only free one. The cost is
// the same for each record of a small table and a long one.
TEST_F(SifRpc, APacketSearchEndsWhereTheShareEndsIt) {
  // The table needs room of its own: 1,000 records of 64 bytes are 0xFA00 bytes, which from kPool
  // would run over the ring, the answer slots and the other records.
  constexpr uint32_t kTable = 0x00300000;
  mem_write32(kState + st::kPacketTable, kTable);
  std::vector<uint64_t> costs;
  for (uint32_t count : {3u, 1000u}) {
    SCOPED_TRACE(count);
    const uint32_t last = kTable + 64 * (count - 1);
    mem_write32(kState + st::kPacketCount, count);
    // Puts back the state before a search: all slots but the last carry the taken mark, and the
    // counter is 7 so that the packet found gets id 8. It has to run again after each successful
    // search, which takes the last slot.
    auto fill = [&] {
      mem_write32(kState + st::kRequestCounter, 7);
      for (uint32_t i = 0; i < count; ++i) {
        mem_write32(kTable + 64 * i + 16, i + 1 < count ? (i << 16) + 5 : 0);
        mem_write32(kTable + 64 * i + 20, 0);
        mem_write32(kTable + 64 * i + 24, 0);
      }
    };
    fill();
    work_share_reset_for_tests();
    ASSERT_EQ(run(game::_sceRpcGetPacket, kState), last);
    // The cost is measured, not written down as a number, so the test holds whatever one record is
    // charged. Because the free slot is the last one, this is the price of walking the whole
    // table.
    const uint64_t cost = kWorkShareUnits - work_share_left();
    ASSERT_GT(cost, 0u);
    costs.push_back(cost);

    fill();
    uint8_t* const ram = guest_ram_ptr(0);
    // A copy of all guest RAM, taken after fill, catches a stray write anywhere and not just in
    // the packet or the counter.
    const std::vector<uint8_t> before(ram, ram + kGuestRamBytes);
    work_share_open(cost - 1);
    {
      test::GameDoubles d;
      d.stub("DIntr").stub("EIntr");
      EXPECT_EQ(run(game::_sceRpcGetPacket, kState), 0u);
      EXPECT_EQ(d.names(), (Names{"DIntr", "EIntr"}));
    }
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ram));

    fill();
    work_share_open(cost);
    EXPECT_EQ(run(game::_sceRpcGetPacket, kState), last);
    EXPECT_EQ(mem_read32(last + 16), ((count - 1) << 16) + 5);
    EXPECT_EQ(mem_read32(last + 20), last);
    EXPECT_EQ(mem_read32(last + 24), 8u);
    EXPECT_EQ(mem_read32(kState + st::kRequestCounter), 8u);
  }
  // Equal cost per record, written as a cross product to avoid a rounding division: with a cost of
  // c for each record, 3c * 1000 equals 1000c * 3. A fixed charge for each search would break the
  // equality.
  EXPECT_EQ(costs[0] * 1000, costs[1] * 3);
  // Later tests must not start with the small share opened above.
  work_share_reset_for_tests();
}

TEST_F(SifRpc, TheAnswerRingGoesRoundAndAZeroCountBreaks) {
  std::vector<uint32_t> got;
  // With four slots the fifth call comes back to the first one. Nothing marks a ring slot as
  // taken, so an answer is overwritten after four more requests.
  for (int k = 0; k < 5; ++k) got.push_back(run(game::_sceRpcGetFPacket, kState));
  EXPECT_EQ(got, (std::vector<uint32_t>{kRing, kRing + 64, kRing + 128, kRing + 192, kRing}));

  // A count of 0: the division check logs, and the R5900 leaves the dividend as remainder.
  test::LogCapture log;
  mem_write32(kState + st::kRingCount, 0);
  // With 6 as dividend and remainder the slot is kRing + 6 * 64 = 0x201180, beyond the four slots
  // of the ring, and the next index becomes 7.
  mem_write32(kState + st::kRingNext, 6);
  EXPECT_EQ(run(game::_sceRpcGetFPacket, kState), kRing + 6 * 64);
  EXPECT_EQ(mem_read32(kState + st::kRingNext), 7u);
  EXPECT_EQ(log.count("BREAK at "), 1);
}

TEST_F(SifRpc, AnswerSlotsOutsideTheTableFallBackToTheRing) {
  struct Case {
    int32_t index;
    uint32_t result;
  };
  // Index 2 equals the count and -1 is below the table, so both take a ring slot. They get ring
  // slots 0 and 1, which also shows that the two lookups inside the table left the ring index
  // alone.
  const Case cases[] = {{0, kSlots}, {1, kSlots + 64}, {2, kRing}, {-1, kRing + 64}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.index);
    EXPECT_EQ(run(game::_sceRpcGetFPacket2, kState, static_cast<uint32_t>(c.index)), c.result);
  }
}

TEST_F(SifRpc, TheEndHandlerFinishesCallsBindsAndReads) {
  struct Case {
    uint32_t ended;
    int32_t sema;
    bool end_function_runs, bound;
  };
  // The word at packet +32 tells which request has ended. 0x8000000A runs the client's end
  // function, 0x80000009 copies the bind result into the client, and 0x8000000C does neither.
  // Semaphore 0 is a valid id and must be signalled; a negative one means that nobody waits.
  const Case cases[] = {{0x8000000A, 3, true, false}, {0x80000009, -1, false, true}, {0x8000000C, 0, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ended);
    g_ended.clear();
    for (uint32_t k = 0; k < 40; k += 4) mem_write32(kClient + k, 0);
    // The client's first word names the packet its request was sent in. The handler hands that
    // packet, not the one that arrived, to _sceRpcFreePacket and then clears the word.
    mem_write32(kClient + 0, kPool);
    mem_write32(kClient + 8, static_cast<uint32_t>(c.sema));
    mem_write32(kClient + 28, kEndFn);
    // The argument for the end function; end_fn records it, which shows that the value comes from
    // the client and not from the packet.
    mem_write32(kClient + 32, 0x99);
    mem_write32(kPacket + 28, kClient);
    mem_write32(kPacket + 32, c.ended);
    mem_write32(kPacket + 36, 0x1111);
    mem_write32(kPacket + 40, 0x2222);
    mem_write32(kPacket + 44, 0x3333);
    test::GameDoubles d;
    d.stub("iSignalSema").stub("_sceRpcFreePacket");
    run(game::_request_end, kPacket, 0);
    EXPECT_EQ(g_ended, c.end_function_runs ? std::vector<uint32_t>{0x99} : std::vector<uint32_t>{});
    // On a bind, packet words +36, +40 and +44 go to client +36, +20 and +24. In the other cases
    // these client words must keep their zeros.
    EXPECT_EQ(mem_read32(kClient + 36), c.bound ? 0x1111u : 0u);
    EXPECT_EQ(mem_read32(kClient + 20), c.bound ? 0x2222u : 0u);
    EXPECT_EQ(mem_read32(kClient + 24), c.bound ? 0x3333u : 0u);
    Names expected;
    if (c.sema >= 0) expected.push_back("iSignalSema");
    expected.push_back("_sceRpcFreePacket");
    EXPECT_EQ(d.names(), expected);
    if (c.sema >= 0) EXPECT_EQ(d.calls()[0].a[0], static_cast<uint32_t>(c.sema));
    // The packet freed is the one the client held before the call, although the client's word is
    // already zero when this is checked.
    EXPECT_EQ(d.calls().back().a[0], kPool);
    EXPECT_EQ(mem_read32(kClient), 0u);
  }
}

TEST_F(SifRpc, BindAndReadRequestsAreAnsweredWithEndPackets) {
  // Two queues; the id 0x51 is served by the second server of the second queue.
  mem_write32(kState + st::kFirstQueue, kQueue1);
  // In a queue record +8 is the first server and +20 the next queue, so the search has to go
  // through both queues before it can give up on an id.
  mem_write32(kQueue1 + 20, kQueue2);
  mem_write32(kQueue1 + 8, kServer1);
  server(kServer1, 0x50, kQueue1);
  mem_write32(kQueue2 + 8, kServer2);
  server(kServer2, 0x52, kQueue2, kServer3);
  server(kServer3, 0x51, kQueue2);
  EXPECT_EQ(run(game::_search_svdata, 0x51, kState), kServer3);
  EXPECT_EQ(run(game::_search_svdata, 0x53, kState), 0u);
  server(kServer3, 0x51, kQueue2, kServer2);  // the second queue's list loops: the walk ends
  EXPECT_EQ(run(game::_search_svdata, 0x53, kState), 0u);
  EXPECT_EQ(run(game::_search_svdata, 0x51, kState), kServer3);
  // Takes the loop out again, so that the bind requests below run on plain lists.
  server(kServer3, 0x51, kQueue2);

  struct Case {
    uint32_t id, server;
  };
  // An id that no server has is still answered, with zeros for the server and its buffers, so the
  // caller learns that the bind found nothing.
  for (const Case& c : {Case{0x51, kServer3}, Case{0x77, 0}}) {
    SCOPED_TRACE(c.id);
    mem_write32(kPacket + 20, 0xAAAA);
    mem_write32(kPacket + 28, 0xBBBB);
    mem_write32(kPacket + 32, c.id);
    test::GameDoubles d;
    d.stub("isceSifSendCmd", 0x21);
    // The slot has to be worked out before the call, because the handler moves the ring index on
    // when it takes the slot.
    const uint32_t a = kRing + 64 * mem_read32(kState + st::kRingNext);
    EXPECT_EQ(run(game::_request_bind, kPacket, kState), 0x21u);
    ASSERT_EQ(d.names(), (Names{"isceSifSendCmd"}));
    const test::RecordedCall& send = d.calls()[0];
    EXPECT_EQ(send.a[0], 0x80000008u);
    EXPECT_EQ(send.a[1], a);
    EXPECT_EQ(send.a[2], 64u);
    // A bind answer fits in the 64-byte packet, so there is no extra data: source, destination and
    // size are all zero.
    EXPECT_EQ(send.a[3], 0u);
    EXPECT_EQ(send.t[0], 0u);
    EXPECT_EQ(send.t[1], 0u);
    // The words at +20 and +28 are copied from the request. The second is the client record, which
    // _request_end reads from the same offset when the answer arrives.
    EXPECT_EQ(mem_read32(a + 20), 0xAAAAu);
    EXPECT_EQ(mem_read32(a + 28), 0xBBBBu);
    EXPECT_EQ(mem_read32(a + 32), 0x80000009u);
    EXPECT_EQ(mem_read32(a + 36), c.server);
    EXPECT_EQ(mem_read32(a + 40), c.server ? 0x151u : 0u);
    EXPECT_EQ(mem_read32(a + 44), c.server ? 0x251u : 0u);
  }

  // A read request carries source, destination and size at +32, +36 and +40. The handler passes
  // them on as the extra data of the end command.
  mem_write32(kPacket + 32, 0x00300000);
  mem_write32(kPacket + 36, 0x000A0000);
  mem_write32(kPacket + 40, 0x80);
  test::GameDoubles d;
  d.stub("isceSifSendCmd", 0x22);
  const uint32_t a = kRing + 64 * mem_read32(kState + st::kRingNext);
  EXPECT_EQ(run(game::_request_rdata, kPacket, kState), 0x22u);
  const test::RecordedCall& send = d.calls()[0];
  EXPECT_EQ(send.a[0], 0x80000008u);
  EXPECT_EQ(send.a[1], a);
  EXPECT_EQ(send.a[3], 0x00300000u);  // the block travels as the extra data
  EXPECT_EQ(send.t[0], 0x000A0000u);
  EXPECT_EQ(send.t[1], 0x80u);
  EXPECT_EQ(mem_read32(a + 32), 0x8000000Cu);
}

// The search walks every server of every queue, however many: the server after 70,000 others
// is found. A queue list that runs back into itself ends once round, servers or none.
TEST_F(SifRpc, TheServerSearchWalksEveryListWholeAndEndsRoundALoop) {
  // 70,000 is more than 16 bits can count, so a walk with a short counter or a fixed limit would
  // miss the last server. At 80 bytes each the records take 5,600,000 bytes and end at 0x857300.
  constexpr uint32_t kMany = 70000, kStride = 80;
  constexpr uint32_t kFirst = 0x00300000;
  mem_write32(kState + st::kFirstQueue, kQueue1);
  mem_write32(kQueue1 + sif_rpc_queue::kFirstServer, kFirst);
  for (uint32_t k = 0; k < kMany; ++k) {
    const uint32_t at = kFirst + kStride * k;
    server(at, k + 1 == kMany ? 0x99 : 0x50, kQueue1, k + 1 == kMany ? 0 : at + kStride);
  }
  const uint32_t last = kFirst + kStride * (kMany - 1);
  EXPECT_EQ(run(game::_search_svdata, 0x99, kState), last);
  EXPECT_EQ(run(game::_search_svdata, 0x98, kState), 0u);

  // Two queues that name each other: without servers, and with one in the second queue.
  mem_write32(kQueue1 + sif_rpc_queue::kFirstServer, 0);
  mem_write32(kQueue1 + sif_rpc_queue::kNext, kQueue2);
  // The queues form a loop with no server in it, so the end of the walk must be noticed on the
  // queue links themselves and not while going through servers.
  mem_write32(kQueue2 + sif_rpc_queue::kNext, kQueue1);
  EXPECT_EQ(run(game::_search_svdata, 0x51, kState), 0u);
  mem_write32(kQueue2 + sif_rpc_queue::kFirstServer, kServer1);
  server(kServer1, 0x51, kQueue2);
  EXPECT_EQ(run(game::_search_svdata, 0x51, kState), kServer1);
  EXPECT_EQ(run(game::_search_svdata, 0x52, kState), 0u);
}

TEST_F(SifRpc, CallRequestsQueueUpAndWakeAnIdleThread) {
  // Queue word +0 is the id of the thread to wake, +4 is nonzero while the queue is active, and
  // +12 and +16 are the first and last server with a pending request.
  mem_write32(kQueue1 + 0, 7);
  server(kServer1, 1, kQueue1);
  server(kServer2, 2, kQueue1);
  auto request = [&](uint32_t srv, uint32_t fno) {
    // Each packet word is given the function number and its own offset, so a copied value tells
    // where it came from: 0x124 is request 1, offset 0x24. The word at +52 is then replaced by the
    // server the call is meant for.
    for (uint32_t k = 16; k < 56; k += 4) mem_write32(kPacket + k, fno * 0x100 + k);
    mem_write32(kPacket + 52, srv);
    run(game::_request_call, kPacket, 0);
  };
  {
    test::GameDoubles d;
    d.stub("iWakeupThread");
    request(kServer1, 1);
    EXPECT_EQ(mem_read32(kQueue1 + 12), kServer1);
    EXPECT_EQ(mem_read32(kQueue1 + 16), kServer1);
    ASSERT_EQ(d.names(), (Names{"iWakeupThread"}));
    EXPECT_EQ(d.calls()[0].a[0], 7u);
  }
  EXPECT_EQ(mem_read32(kServer1 + 32), 0x114u);  // packet +20
  // The offsets do not match one to one: packet +32 goes to server +36, +36 to +12 and +16 to +52.
  // sceSifExecRequest later reads the request from these server words.
  EXPECT_EQ(mem_read32(kServer1 + 28), 0x11Cu);
  EXPECT_EQ(mem_read32(kServer1 + 36), 0x120u);
  EXPECT_EQ(mem_read32(kServer1 + 12), 0x124u);
  EXPECT_EQ(mem_read32(kServer1 + 40), 0x128u);
  EXPECT_EQ(mem_read32(kServer1 + 44), 0x12Cu);
  EXPECT_EQ(mem_read32(kServer1 + 48), 0x130u);
  EXPECT_EQ(mem_read32(kServer1 + 52), 0x110u);
  // A second request is appended; an active queue's thread is not woken.
  mem_write32(kQueue1 + 4, 1);
  test::GameDoubles d;
  d.stub("iWakeupThread");
  request(kServer2, 2);
  EXPECT_EQ(mem_read32(kQueue1 + 12), kServer1);
  // Pending servers are chained through +60, a different link from the +56 that holds a queue's
  // full server list, so queueing a request leaves the server list as it was.
  EXPECT_EQ(mem_read32(kServer1 + 60), kServer2);
  EXPECT_EQ(mem_read32(kQueue1 + 16), kServer2);
  EXPECT_TRUE(d.names().empty());

  // Served in order; an empty queue gives 0 and is no longer active.
  EXPECT_EQ(run(game::sceSifGetNextRequest, kQueue1), kServer1);
  EXPECT_EQ(mem_read32(kQueue1 + 4), 1u);
  // Makes sure that the chain ends at the second server, since the next call takes the queue's new
  // first entry from this word.
  mem_write32(kServer2 + 60, 0);
  EXPECT_EQ(run(game::sceSifGetNextRequest, kQueue1), kServer2);
  EXPECT_EQ(run(game::sceSifGetNextRequest, kQueue1), 0u);
  EXPECT_EQ(mem_read32(kQueue1 + 4), 0u);
  EXPECT_EQ(mem_read32(kQueue1 + 16), kServer2);  // the last-pending word is not changed
}

TEST_F(SifRpc, RemovingServersAndQueuesUnlinksThem) {
  mem_write32(kQueue1 + 8, kServer1);
  server(kServer1, 1, kQueue1, kServer2);
  server(kServer2, 2, kQueue1, kServer3);
  server(kServer3, 3, kQueue1);
  EXPECT_EQ(run(game::sceSifRemoveRpc, 0x00207000, kQueue1), 0u);  // not in the queue
  EXPECT_EQ(mem_read32(kServer2 + 56), kServer3);
  // The result tells where the record was: the record before it when it came from further down the
  // list, or the record itself when it was the head, as with kServer1 below.
  EXPECT_EQ(run(game::sceSifRemoveRpc, kServer3, kQueue1), kServer2);
  EXPECT_EQ(mem_read32(kServer2 + 56), 0u);
  EXPECT_EQ(run(game::sceSifRemoveRpc, kServer1, kQueue1), kServer1);
  // Removing the head has no previous record to patch, so the queue's first-server word moves on
  // instead.
  EXPECT_EQ(mem_read32(kQueue1 + 8), kServer2);

  mem_write32(kState + st::kFirstQueue, kQueue1);
  mem_write32(kQueue1 + 20, kQueue2);
  mem_write32(kQueue2 + 20, 0);
  EXPECT_EQ(run(game::sceSifRemoveRpcQueue, 0x00207000), 0u);
  EXPECT_EQ(run(game::sceSifRemoveRpcQueue, kQueue2), kQueue1);
  EXPECT_EQ(mem_read32(kQueue1 + 20), 0u);
  // Queues follow the same rule: kQueue2 gave its predecessor, while kQueue1 is the head, gives
  // itself and leaves the state's first-queue word at 0.
  EXPECT_EQ(run(game::sceSifRemoveRpcQueue, kQueue1), kQueue1);
  EXPECT_EQ(mem_read32(kState + st::kFirstQueue), 0u);
}

// Lists that run back into themselves (a record naming itself, a ring, a run into a ring, a ring
// through another segment's view of a record) or into memory where no record can lie: removing a
// record they do not hold ends, finds nothing and changes nothing.
TEST_F(SifRpc, RemovingFromAListThatLoopsOrRunsAwayEndsAndChangesNothing) {
  constexpr uint32_t kRecords = 0x00210000, kStride = 0x100, kAbsent = 0x00207000;
  auto at = [](uint32_t i) { return kRecords + kStride * i; };
  struct Case {
    const char* what;
    std::vector<uint32_t> next;  // record i's next record
  };
  // Every list starts at at(0). In the mirror case 0x20210000 and 0x00210000 are the same RAM, so
  // a loop check on raw addresses would not see the return at once. In the last case just 8 bytes
  // of RAM are left, while the link lies at +20 in a queue and +56 in a server.
  const Case cases[] = {
      {"names itself", {at(0)}},
      {"a ring of three", {at(1), at(2), at(0)}},
      {"two, then a ring of five", {at(1), at(2), at(3), at(4), at(5), at(6), at(2)}},
      {"a ring through a mirror", {at(1), 0x20000000u | at(0)}},
      {"into kernel memory", {at(1), 0x00000040u}},
      {"past the end of RAM", {at(1), kGuestRamBytes - 8}},
  };
  struct List {
    const char* what;
    GuestFn remove;
    uint32_t head, next_field, queue;
  };
  // Both removals face the same link shapes, through different link fields and head words. A queue
  // of 0 marks the function that takes the record alone.
  const List lists[] = {
      {"servers", game::sceSifRemoveRpc, kQueue1 + sif_rpc_queue::kFirstServer, sif_rpc_server::kNext, kQueue1},
      {"queues", game::sceSifRemoveRpcQueue, kState + st::kFirstQueue, sif_rpc_queue::kNext, 0},
  };
  uint8_t* const ram = guest_ram_ptr(0);
  for (const List& l : lists) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << l.what << ", " << c.what);
      mem_write32(l.head, at(0));
      for (uint32_t i = 0; i < c.next.size(); ++i) mem_write32(at(i) + l.next_field, c.next[i]);
      const std::vector<uint8_t> before(ram, ram + kGuestRamBytes);
      const uint32_t result = l.queue != 0 ? run(l.remove, kAbsent, l.queue) : run(l.remove, kAbsent);
      EXPECT_EQ(result, 0u);
      EXPECT_TRUE(std::equal(before.begin(), before.end(), ram));
    }
  }
}

// A long list keeps its records in one piece: the last record of 1,000 is found and unlinked.
TEST_F(SifRpc, RemovingTheLastOfALongListFindsIt) {
  constexpr uint32_t kRecords = 0x00300000, kCount = 1000;
  mem_write32(kQueue1 + 8, kRecords);
  // The ids count up and the records lie 0x80 apart, so the predecessor that the removal returns
  // is simply the last address less 0x80.
  for (uint32_t i = 0; i < kCount; ++i) server(kRecords + 0x80 * i, i, kQueue1, i + 1 < kCount ? kRecords + 0x80 * (i + 1) : 0);
  const uint32_t last = kRecords + 0x80 * (kCount - 1);
  EXPECT_EQ(run(game::sceSifRemoveRpc, last, kQueue1), last - 0x80);
  EXPECT_EQ(mem_read32(last - 0x80 + sif_rpc_server::kNext), 0u);
}

// The list walks take their cost from the frame's work share a record at a time: a share one
// unit short of a walk to the last of 50 records ends it with nothing found and nothing changed;
// the whole cost finds the record (and unlinks it).
TEST_F(SifRpc, ListWalksEndWhereTheShareEndsThem) {
  constexpr uint32_t kServers = 0x00300000, kQueues = 0x00320000, kCount = 50;
  const uint32_t last_server = kServers + 0x80 * (kCount - 1), last_queue = kQueues + 0x40 * (kCount - 1);
  // Builds a state where each walk has to go to the end. The 50 queues without servers lead to
  // kQueue1, which holds the 50 servers, so the search passes all the queues before it meets its
  // first server. Removal unlinks a record, so the lists are rebuilt before they are measured
  // again.
  auto lists = [&] {
    mem_write32(kQueue1 + sif_rpc_queue::kFirstServer, kServers);
    for (uint32_t i = 0; i < kCount; ++i)
      server(kServers + 0x80 * i, i, kQueue1, i + 1 < kCount ? kServers + 0x80 * (i + 1) : 0);
    mem_write32(kQueue1 + sif_rpc_queue::kNext, 0);
    mem_write32(kState + st::kFirstQueue, kQueues);
    for (uint32_t i = 0; i < kCount; ++i) {
      mem_write32(kQueues + 0x40 * i + sif_rpc_queue::kFirstServer, 0);
      mem_write32(kQueues + 0x40 * i + sif_rpc_queue::kNext, i + 1 < kCount ? kQueues + 0x40 * (i + 1) : kQueue1);
    }
  };
  struct Case {
    const char* what;
    GuestFn fn;
    uint32_t a0, a1, found;
    uint32_t unlinked_at;  // the word the removal clears (0: a search)
  };
  // Each case aims at the last of its 50 records. The removals return the record before it, the
  // search returns the record itself.
  const Case cases[] = {
      {"a server removed", game::sceSifRemoveRpc, last_server, kQueue1, last_server - 0x80,
       last_server - 0x80 + sif_rpc_server::kNext},
      {"a queue removed", game::sceSifRemoveRpcQueue, last_queue, 0, last_queue - 0x40,
       last_queue - 0x40 + sif_rpc_queue::kNext},
      {"a server searched for", game::_search_svdata, kCount - 1, kState, last_server, 0},
  };
  uint8_t* const ram = guest_ram_ptr(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    lists();
    work_share_reset_for_tests();
    ASSERT_EQ(run(c.fn, c.a0, c.a1), c.found);
    const uint64_t cost = kWorkShareUnits - work_share_left();
    ASSERT_GT(cost, 0u);

    lists();
    const std::vector<uint8_t> before(ram, ram + kGuestRamBytes);
    work_share_open(cost - 1);
    EXPECT_EQ(run(c.fn, c.a0, c.a1), 0u);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), ram));

    // No rebuild is needed here: the run that fell one unit short has just been shown to leave
    // memory unchanged.
    work_share_open(cost);
    EXPECT_EQ(run(c.fn, c.a0, c.a1), c.found);
    // The last server had no successor, so the link before it becomes 0. The last queue was
    // followed by kQueue1, which has to stay reachable once that queue is gone.
    const uint32_t after = c.fn == game::sceSifRemoveRpcQueue ? kQueue1 : 0;  // what followed the record
    if (c.unlinked_at != 0) EXPECT_EQ(mem_read32(c.unlinked_at), after);
  }
  work_share_reset_for_tests();
}

// A queue or server that cannot lie at its address belongs to no list: nothing is written, also
// where the queue's first-server word would lie in the kernel's memory.
TEST_F(SifRpc, RemovingWithoutAQueueOrServerRecordChangesNothing) {
  // Address 8 is where a queue at 0 would keep its first server. The word belongs to the kernel
  // area, so it is saved here and put back at the end.
  const uint32_t kernel_word = mem_read32(8);
  mem_write32(8, kServer1);  // what a queue at 0 would hold as its first server
  // With this record a removal that accepted queue 0 would find kServer1 at the head and write
  // kServer2 to address 8, which the comparison of RAM would show.
  server(kServer1, 1, 0, kServer2);
  // Empty heads are the trap for a record address of 0: a plain comparison of the head with the
  // address asked for would match and count as found.
  mem_write32(kQueue1 + 8, 0);
  mem_write32(kState + st::kFirstQueue, 0);
  uint8_t* const ram = guest_ram_ptr(0);
  const std::vector<uint8_t> before(ram, ram + kGuestRamBytes);
  EXPECT_EQ(run(game::sceSifRemoveRpc, kServer1, 0), 0u);
  EXPECT_EQ(run(game::sceSifRemoveRpc, 0, kQueue1), 0u);
  EXPECT_EQ(run(game::sceSifRemoveRpcQueue, 0), 0u);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), ram));
  mem_write32(8, kernel_word);
}

TEST_F(SifRpc, GetOtherDataReportsEachFailure) {
  struct Case {
    const char* what;
    uint32_t mode;
    uint32_t packet;   // from _sceRpcGetPacket
    int32_t sema;      // from CreateSema
    uint32_t sent;     // from sceSifSendCmd
    int32_t result;
    Names calls;
  };
  // Each failure gives back what was obtained before it: a failed send frees the packet and also
  // deletes the semaphore if there is one. After a successful send the packet is not freed here,
  // because _request_end does that when the answer comes.
  const Case cases[] = {
      {"no packet", 0, 0, 5, 1, -1, {"_sceRpcGetPacket"}},
      {"no semaphore", 0, kPacket, -1, 1, -3, {"_sceRpcGetPacket", "CreateSema", "_sceRpcFreePacket"}},
      {"not queued", 0, kPacket, 5, 0, -2,
       {"_sceRpcGetPacket", "CreateSema", "sceSifSendCmd", "_sceRpcFreePacket", "DeleteSema"}},
      {"waited", 0, kPacket, 5, 1, 0, {"_sceRpcGetPacket", "CreateSema", "sceSifSendCmd", "WaitSema", "DeleteSema"}},
      {"no wait", 1, kPacket, 5, 1, 0, {"_sceRpcGetPacket", "sceSifSendCmd"}},
      {"no wait, not queued", 1, kPacket, 5, 0, -2, {"_sceRpcGetPacket", "sceSifSendCmd", "_sceRpcFreePacket"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    mem_write32(kPacket + 24, 0x4321);
    // Both start at values the checks below reject, so they pass only if CreateSema was called
    // with the right parameters.
    uint32_t sema_max = 0, sema_init = 9;
    test::GameDoubles d;
    d.stub("_sceRpcGetPacket", c.packet)
        .stub("CreateSema",
              [&](Ctx* x, test::RecordedCall&) {
                // The parameters are passed by address, so they are read during the call, while
                // the caller's record is sure to hold them.
                sema_max = mem_read32(x->a0() + sema_param::kMaxCount);
                sema_init = mem_read32(x->a0() + sema_param::kInitCount);
                x->set_v0(static_cast<uint32_t>(c.sema));
              })
        .stub("sceSifSendCmd", c.sent)
        .stub("_sceRpcFreePacket")
        .stub("WaitSema")
        .stub("DeleteSema");
    main_ctx.set_a0(kClient);
    main_ctx.set_a1(0x000A0000);
    main_ctx.set_a2(0x00300000);
    main_ctx.set_a3(0x40);
    main_ctx.set_r32(kT0, c.mode);
    call_game(&main_ctx, game::sceSifGetOtherData);
    EXPECT_EQ(main_ctx.v0_s32(), c.result);
    EXPECT_EQ(d.names(), c.calls);
    EXPECT_EQ(d.calls()[0].a[0], kState);
    // Without a packet the function ends before it fills in the client, so there is nothing more
    // to compare.
    if (c.packet == 0) continue;
    EXPECT_EQ(mem_read32(kClient + 0), kPacket);
    EXPECT_EQ(mem_read32(kClient + 4), 0x4321u);
    // Without waiting the client holds -1, the negative value that makes _request_end skip
    // iSignalSema.
    EXPECT_EQ(mem_read32(kClient + 8), static_cast<uint32_t>(c.mode ? -1 : c.sema));
    // Source, destination and size go to +32, +36 and +40, the same layout that _request_rdata
    // reads on the answering side.
    EXPECT_EQ(mem_read32(kPacket + 32), 0x000A0000u);
    EXPECT_EQ(mem_read32(kPacket + 36), 0x00300000u);
    EXPECT_EQ(mem_read32(kPacket + 40), 0x40u);
    EXPECT_EQ(mem_read32(kPacket + 20), kPacket);
    EXPECT_EQ(mem_read32(kPacket + 28), kClient);
    if (c.mode == 0) {
      EXPECT_EQ(sema_max, 1u);
      EXPECT_EQ(sema_init, 0u);
    }
    for (const test::RecordedCall& call : d.calls_of("sceSifSendCmd")) {
      EXPECT_EQ(call.a[0], 0x8000000Cu);
      EXPECT_EQ(call.a[1], kPacket);
      EXPECT_EQ(call.a[2], 64u);
      EXPECT_EQ(call.t[1], 0u);
    }
  }
}

TEST_F(SifRpc, ExecRequestAnswersByDmaOrEndCommandAndRetriesUntilQueued) {
  struct Case {
    const char* what;
    uint32_t mode, slot, reply;
    int32_t receive_size;
  };
  // Bit 2 of the slot word chooses the answer packet: (1 << 16) | 5 has it set and gives table
  // slot 1, while 1 has it clear and gives the ring. The second case asks for 24 bytes but the
  // server returns no reply, so nothing but the answer may be sent.
  const Case cases[] = {
      {"by DMA with reply, table slot", 0, (1u << 16) | 5, 0x00300000, 24},
      {"by DMA without reply, ring", 0, 1, 0, 24},
      {"by end command", 1, (1u << 16) | 5, 0x00300000, 24},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_served.clear();
    g_reply = c.reply;
    mem_write32(kState + st::kRingNext, 0);
    mem_write32(kServer1 + 4, kServeFn);
    mem_write32(kServer1 + 8, 0x00310000);
    mem_write32(kServer1 + 12, 16);
    mem_write32(kServer1 + 28, 0xC11E);
    mem_write32(kServer1 + 32, 0x000B0000);
    mem_write32(kServer1 + 36, 0x2B);
    mem_write32(kServer1 + 40, 0x000C0000);
    mem_write32(kServer1 + 44, static_cast<uint32_t>(c.receive_size));
    mem_write32(kServer1 + 48, c.mode);
    mem_write32(kServer1 + 52, c.slot);
    const uint32_t answer = (c.slot & 4) ? kSlots + 64 * (c.slot >> 16) : kRing;
    // Marks both words so that it can be seen whether the call clears them: the DMA path must,
    // while the end command path leaves the one at +24.
    mem_write32(answer + 16, 0xFFFF);
    mem_write32(answer + 24, 0xFFFF);
    int attempts = 0;
    std::vector<std::vector<uint32_t>> lists;
    test::GameDoubles d;
    // Zero means that the transfer was not queued. The first two attempts fail and the third
    // returns 9, so a caller that gave up or went on too early would not make exactly three.
    auto busy_twice = [&](Ctx* x, test::RecordedCall&) { x->set_v0(++attempts < 3 ? 0 : 9); };
    auto dma_busy_twice = [&](Ctx* x, test::RecordedCall& r) {
      std::vector<uint32_t> words;
      // The list is copied at the time of the call, since the caller's memory may be reused
      // afterwards. Each entry is four words and a1 is the number of entries.
      for (uint32_t k = 0; k < 4 * x->a1(); ++k) words.push_back(mem_read32(x->a0() + 4 * k));
      lists.push_back(words);
      busy_twice(x, r);
    };
    d.stub("sceSifWriteBackDCache").stub("DIntr").stub("EIntr").stub("sceSifSetDma", dma_busy_twice);
    d.stub("sceSifSendCmd", busy_twice);
    main_ctx.set_a0(kServer1);
    call_game(&main_ctx, game::sceSifExecRequest);
    ASSERT_EQ(g_served.size(), 1u);
    EXPECT_EQ(g_served[0].fno, 0x2Bu);
    EXPECT_EQ(g_served[0].buffer, 0x00310000u);
    EXPECT_EQ(g_served[0].size, 16u);
    EXPECT_EQ(attempts, 3);
    EXPECT_EQ(mem_read32(answer + 32), 0x8000000Au);
    EXPECT_EQ(mem_read32(answer + 28), 0xC11Eu);
    // The size sent depends on the reply address and not just on the size asked for: 24 with a
    // reply, 0 without.
    const uint32_t reply_size = c.reply ? 24 : 0;
    Names expected{"sceSifWriteBackDCache"};
    if (reply_size) expected.push_back("sceSifWriteBackDCache");
    // Interrupts are enabled again before the first attempt, so the retries do not run with them
    // off.
    expected.push_back("DIntr");
    expected.push_back("EIntr");
    for (int k = 0; k < 3; ++k) expected.push_back(c.mode == 0 ? "sceSifSetDma" : "sceSifSendCmd");
    EXPECT_EQ(d.names(), expected);
    if (c.mode == 0) {
      EXPECT_EQ(mem_read32(answer + 24), 0u);
      EXPECT_EQ(mem_read32(answer + 16), 0u);
      std::vector<uint32_t> list;
      // An entry is source, destination, size and a zero word. The reply data is listed ahead of
      // the answer packet, which goes to the address kept at server +32; without a reply its entry
      // is left out and not sent with size 0.
      if (reply_size) list = {c.reply, 0x000C0000, reply_size, 0};
      for (uint32_t w : {answer, 0x000B0000u, 64u, 0u}) list.push_back(w);
      EXPECT_EQ(lists.back(), list);
    } else {
      const test::RecordedCall send = d.calls_of("sceSifSendCmd").back();
      EXPECT_EQ(send.a[0], 0x80000008u);
      EXPECT_EQ(send.a[1], answer);
      // In this mode a single command carries both parts: the answer is the packet and the reply
      // travels as its extra data, to the address from server +40.
      EXPECT_EQ(send.a[3], c.reply);
      EXPECT_EQ(send.t[0], 0x000C0000u);
      EXPECT_EQ(send.t[1], reply_size);
      EXPECT_EQ(mem_read32(answer + 24), 0xFFFFu);
    }
  }
}

}  // namespace
}  // namespace gm3::game
