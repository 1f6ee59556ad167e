// The IOP side of the SIF on hand-placed R3000 code: the sifman and sifcmd handlers, and
// EE calls placed on a server thread.
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>

#include "runtime/core/ctx.h"
#include "runtime/core/hle.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/iop/iop.h"
#include "runtime/iop/iop_machine.h"
#include "tests/support/iop_fixture.h"
#include "tests/support/r3000_asm.h"

namespace gm3 {
namespace {

namespace r3k = test::r3k;

constexpr uint32_t kSid = 0x11110001;
constexpr uint32_t kQueue = 0x3000, kServerRecord = 0x3100;
constexpr uint32_t kBuffer1 = 0x4000, kBuffer2 = 0x4400;
constexpr uint32_t kServerFn = 0x6000, kThreadCode = 0x7000;

class IopSifTest : public test::IopTest {
 protected:
  void SetUp() override {
    IopTest::SetUp();
    guest_memory_init();
    iop_init();
    // The server function: v0 = the buffer (so the reply is the data received), gp kept in
    // its stack at 0x5000.
    put_code(kServerFn, {r3k::sw(r3k::gp, 0x5000, r3k::zero), r3k::sw(r3k::a0, 0x5004, r3k::zero),
                         r3k::sw(r3k::a2, 0x5008, r3k::zero), r3k::sw(r3k::sp, 0x500C, r3k::zero), r3k::jr(r3k::ra),
                         r3k::addu(r3k::v0, r3k::a1, r3k::zero)});
  }
  // Calls export (library, index) with a0.. and, from sp + 16 on, the stack words.
  uint32_t call(const char* lib, int index, std::initializer_list<uint32_t> args,
                std::initializer_list<uint32_t> stack = {}, uint32_t gp = 0x4444) {
    IopRegs& r = g_iop.current_thread ? g_iop.threads[g_iop.current_thread].regs : scratch_;
    int k = 0;
    for (uint32_t a : args) r.gpr[kIopA0 + k++] = a;
    r.gpr[kIopSp] = 0x1E000;
    uint32_t at = 0x1E010;
    for (uint32_t w : stack) {
      iop_write_u32(at, w);
      at += 4;
    }
    r.gpr[kIopGp] = gp;
    const int32_t id = iop_find_export(lib, index);
    EXPECT_GE(id, 0);
    iop_export(static_cast<uint32_t>(id)).handler(r);
    return r.gpr[kIopV0];
  }
  void register_server(uint32_t function, uint32_t buffer, uint32_t gp) {
    call("sifcmd", 17, {kServerRecord, kSid, function, buffer}, {0xC0, 0xC4, kQueue}, gp);
  }
  // Thread 3 counts t0 down from `spin`, then calls sceSifRpcLoop on kQueue.
  IopThread& loop_thread(int32_t spin) {
    const uint32_t loop = static_cast<uint32_t>(iop_find_export("sifcmd", 22));
    put_code(kThreadCode, {r3k::lui(r3k::t0, static_cast<uint32_t>(spin) >> 16),
                           r3k::ori(r3k::t0, r3k::t0, static_cast<uint32_t>(spin) & 0xFFFF),
                           r3k::addiu(r3k::t0, r3k::t0, -1), r3k::bne(r3k::t0, r3k::zero, -2), r3k::nop(),
                           r3k::lui(r3k::a0, kQueue >> 16), r3k::ori(r3k::a0, r3k::a0, kQueue & 0xFFFF),
                           r3k::jal(kThreadCode + 0x100), r3k::nop(), r3k::j(kThreadCode + 28), r3k::nop()});
    put_code(kThreadCode + 0x100, {r3k::hle(loop)});  // the import stub: returns to ra
    call("sifcmd", 19, {kQueue, 3});
    return make_thread(3, 30, kThreadCode, 0x1F000);
  }

  IopRegs scratch_{};
};

TEST_F(IopSifTest, BindMarksTheClientBoundAtOnce) {
  for (uint32_t k = 0; k < 40; k += 4) iop_write_u32(0x3200 + k, 0xAAAAAAAA);
  EXPECT_EQ(call("sifcmd", 15, {0x3200, 0x77777779, 0}), 0u);
  EXPECT_EQ(iop_read_u32(0x3204), 0x77777779u);
  EXPECT_EQ(iop_read_u32(0x3224), 0x1001u);
  EXPECT_EQ(iop_read_u32(0x3200), 0xAAAAAAAAu);
  EXPECT_EQ(iop_read_u32(0x3210), 0xAAAAAAAAu);
}

TEST_F(IopSifTest, ACallWaitsForTheLoopAndUsesTheLatestRegistration) {
  register_server(kServerFn, kBuffer1, 0x1111);
  register_server(kServerFn, kBuffer2, 0x2222);
  EXPECT_EQ(log_.count("IOP: RPC server 11110001 registered (function 00006000)"), 2);
  EXPECT_TRUE(iop_rpc_server_ready(kSid));
  const IopThread& t = loop_thread(20000);  // busy for 40,000 cycles: more than one waiting step

  for (uint32_t k = 0; k < 16; ++k) mem_write8(0x00200000 + k, static_cast<uint8_t>(0x30 + k));
  EXPECT_TRUE(iop_call_rpc(kSid, 0x2B0000, 0x00200000, 16, 0x00210000, 12));
  EXPECT_EQ(iop_read_u8(kBuffer2), 0x30);  // the new server's buffer
  EXPECT_EQ(iop_read_u8(kBuffer1), 0);
  EXPECT_EQ(iop_read_u32(0x5000), 0x2222u);  // and its gp
  EXPECT_EQ(iop_read_u32(0x5004), 0x2B0000u);
  EXPECT_EQ(iop_read_u32(0x5008), 16u);
  EXPECT_EQ(iop_read_u32(0x500C), 0x1F000u - 256);
  for (uint32_t k = 0; k < 12; ++k) EXPECT_EQ(mem_read8(0x00210000 + k), 0x30 + k) << k;
  EXPECT_EQ(mem_read8(0x0021000C), 0);
  // Back in the loop with the registers it had there.
  EXPECT_EQ(t.status, kIopWaiting);
  EXPECT_EQ(t.wait_kind, kIopWaitRpc);
  EXPECT_EQ(t.wait_id, kQueue);
  EXPECT_EQ(t.rpc_active, 0);
  EXPECT_EQ(t.regs.gpr[kIopSp], 0x1F000u);
  EXPECT_EQ(t.regs.pc, kThreadCode + 36);
}

TEST_F(IopSifTest, CallsThatCannotBePlacedReturnFalse) {
  EXPECT_FALSE(iop_call_rpc(kSid, 0, 0, 0, 0, 0));  // no such server
  register_server(kServerFn, kBuffer1, 0);
  EXPECT_FALSE(iop_call_rpc(kSid, 0, 0, 0, 0, 0));  // no thread bound to its queue
  call("sifcmd", 19, {kQueue, 999});
  EXPECT_FALSE(iop_call_rpc(kSid, 0, 0, 0, 0, 0));  // a thread id that does not exist
  EXPECT_EQ(log_.count("IOP: RPC server 11110001 has no thread"), 2);
  g_iop_run.enabled = false;
  EXPECT_FALSE(iop_rpc_server_ready(kSid));
  EXPECT_FALSE(iop_wait_rpc_server(kSid));
  EXPECT_FALSE(iop_call_rpc(kSid, 0, 0, 0, 0, 0));
}

TEST_F(IopSifTest, TheLoopBlocksOnlyAThread) {
  g_iop.current_thread = 0;
  EXPECT_EQ(call("sifcmd", 22, {kQueue}), 0u);
  make_thread(2, 10, 0x1000).status = kIopRunning;
  g_iop.current_thread = 2;
  g_iop.nested_depth = 1;
  EXPECT_EQ(call("sifcmd", 22, {kQueue}), 0u);
  EXPECT_EQ(log_.count("IOP: blocking call (wait 5) outside a thread ignored"), 2);
  EXPECT_EQ(g_iop.threads[2].status, kIopRunning);
  g_iop.nested_depth = 0;
  g_iop.yield = false;
  g_iop.need_reschedule = false;
  EXPECT_EQ(call("sifcmd", 22, {kQueue}), 0u);
  EXPECT_EQ(g_iop.threads[2].status, kIopWaiting);
  EXPECT_EQ(g_iop.threads[2].wait_kind, kIopWaitRpc);
  EXPECT_EQ(g_iop.threads[2].wait_id, kQueue);
  EXPECT_TRUE(g_iop.yield);
  EXPECT_TRUE(g_iop.need_reschedule);
}

// A server function that loops sending SIF DMA to the EE (a driver looping on damaged data):
// each transfer takes the IOP's time by its size, so the call is given up at its bound in IOP
// time, as a server looping on plain code is, well before the IOP's share of the frame is spent.
TEST_F(IopSifTest, AServerLoopingInSifDmaIsGivenUpAtTheCallsBound) {
  constexpr uint32_t kList = 0x3400, kLoopingFn = 0x6100, kStub = 0x6200;
  iop_write_u32(kList, 0x10000);          // from IOP RAM
  iop_write_u32(kList + 4, 0x00100000);   // to guest memory
  iop_write_u32(kList + 8, 0x10000);      // 64 KB
  put_code(kLoopingFn, {r3k::ori(r3k::a0, r3k::zero, kList), r3k::ori(r3k::a1, r3k::zero, 1), r3k::jal(kStub),
                        r3k::nop(), r3k::j(kLoopingFn), r3k::nop()});
  put_code(kStub, {r3k::hle(static_cast<uint32_t>(iop_find_export("sifman", 7)))});
  register_server(kLoopingFn, kBuffer1, 0);
  loop_thread(1);
  work_share_reset_for_tests();
  const uint64_t start = g_iop.cycle;
  EXPECT_FALSE(iop_call_rpc(kSid, 1, 0, 0, 0, 0));
  EXPECT_GE(g_iop.cycle - start, kIopCallLimitCycles);
  EXPECT_LT(g_iop.cycle - start, kIopCallLimitCycles + 2 * 0x10000);
  EXPECT_EQ(log_.count("IOP: RPC server thread 3 did not answer within 250 ms of IOP time"), 1);
  EXPECT_EQ(log_.count("the frame's share of work is spent"), 0);
  EXPECT_FALSE(work_share_iop_spent());
  EXPECT_EQ(work_share_cut_count(), 0u);
  // The next call fails at once: the thread is still in its loop.
  const uint64_t given_up = g_iop.cycle;
  EXPECT_FALSE(iop_call_rpc(kSid, 1, 0, 0, 0, 0));
  EXPECT_EQ(g_iop.cycle, given_up);
}

// An EE call made while the IOP runs EE code (an EE server that an IOP thread called) is refused
// and gets the zero reply of a call no server takes: the whole receive size up to where the 32 MB
// stretch of the address space it starts in ends (never round past 0xFFFFFFFF to low memory),
// paid from the open share before it is written (a plain byte's units in RAM, a slow byte's off
// it), and not written at all where the share cannot give them.
TEST_F(IopSifTest, ARefusedCallsZeroReplyIsPaidAndStaysInItsStretch) {
  constexpr uint32_t kClient = 0x00250000, kStack = 0x00180000;
  register_server(kServerFn, kBuffer1, 0);
  mem_write32(kClient + 16, kSid);
  struct Case {
    const char* what;
    uint32_t recv, recv_size;
    uint32_t zeroed;  // the bytes the reply covers
    uint64_t units;   // what it takes
    bool holds;       // the place keeps what is written there (unmapped space reads 0)
  };
  const Case cases[] = {
      {"16 MB of RAM", 0x00400000, 0x01000000, 0x01000000, 0x01000000 / kFileBytesAUnit, true},
      {"the end of RAM, all of the address space asked for", 0x01FFFFF0, 0xFFFFFFFF, 16, 16 / kFileBytesAUnit, true},
      {"the end of RAM through its uncached view", 0xA1FFFFF8, 0x1000, 8, 8 / kFileBytesAUnit, true},
      {"VU1's data window", 0x1100C000, 0x3000, 0x3000, 0x3000 * kFileSlowByteUnits, true},
      {"VU1's data window through the uncached mirror", 0xB100C000, 0x100, 0x100, 0x100 * kFileSlowByteUnits, true},
      {"the top of the address space", 0xFFFFFFF8, 0x100, 8, 8 * kFileSlowByteUnits, false},
  };
  const auto refused_call = [&](const Case& c) {
    alignas(16) Ctx ctx;
    ctx.clear();
    ctx.set_a0(kClient);
    ctx.set_a1(5);
    ctx.set_r32(kT1, c.recv);
    ctx.set_r32(kT2, c.recv_size);
    ctx.set_sp(kStack);
    g_iop_run.busy = true;
    hle_sceSifCallRpc(&ctx);
    g_iop_run.busy = false;
  };
  const auto mark = [](uint32_t at) {
    for (uint32_t k = 0; k < 4; ++k) mem_write8(at + k, 0xEE);
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const uint32_t last = c.recv + (c.zeroed - 1);
    // A reply cut by its size alone leaves the byte after it as it was.
    const bool cut_by_size = c.recv_size == c.zeroed && c.holds;
    mark(c.recv);
    mark(last - 3);
    if (cut_by_size) mark(last + 1);
    mem_write32(0x00000000, 0xDEADBEEF);  // where a reply carried round would land
    mem_write32(0x00000FFC, 0xDEADBEEF);

    // The share cannot give the reply: nothing is written.
    work_share_reset_for_tests();
    work_share_open(c.units - 1);
    refused_call(c);
    EXPECT_TRUE(work_share_spent());
    EXPECT_EQ(mem_read8(c.recv), c.holds ? 0xEE : 0);
    EXPECT_EQ(mem_read8(last), c.holds ? 0xEE : 0);

    // A share of just its units: the reply is written whole, and takes no more.
    work_share_reset_for_tests();
    work_share_open(c.units);
    refused_call(c);
    EXPECT_FALSE(work_share_spent());
    EXPECT_EQ(work_share_left(), 0u);
    EXPECT_EQ(mem_read8(c.recv), 0);
    EXPECT_EQ(mem_read8(last), 0);
    if (cut_by_size) EXPECT_EQ(mem_read8(last + 1), 0xEE);
    EXPECT_EQ(mem_read32(0x00000000), 0xDEADBEEFu);
    EXPECT_EQ(mem_read32(0x00000FFC), 0xDEADBEEFu);
  }
  EXPECT_GT(log_.count("IOP: RPC 11110001/5 made while the IOP runs EE code: refused (zero reply)"), 0);
  work_share_reset_for_tests();
}

TEST_F(IopSifTest, DmaStatAlwaysReportsTheTransferFinished) {
  EXPECT_EQ(call("sifman", 8, {1}), 0xFFFFFFFFu);
  EXPECT_EQ(call("sifman", 8, {12345}), 0xFFFFFFFFu);
}

TEST_F(IopSifTest, TheWaitingStepRunsTheIopOrSleepsByHowFarAheadItIs) {
  // Host time is at the time base: 54 ms of lead allowed, in steps of 3,686 cycles.
  const uint64_t start = g_iop.cycle;
  iop_rpc_wait_step();
  EXPECT_EQ(g_iop.cycle - start, 3686u);
  g_iop.cycle = iop_host_cycle() + 54 * kIopCyclesPerMs - 100;
  iop_rpc_wait_step();
  EXPECT_EQ(g_iop.cycle, iop_host_cycle() + 54 * kIopCyclesPerMs);
  const uint64_t host = test::g_iop_test_clock_us;
  iop_rpc_wait_step();  // far enough ahead: the host sleeps 200 us
  EXPECT_EQ(test::g_iop_test_clock_us - host, 200u);
  EXPECT_EQ(g_iop.cycle, iop_host_cycle() + 54 * kIopCyclesPerMs - 7372);
}

}  // namespace
}  // namespace gm3
