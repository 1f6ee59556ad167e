// The SIF with both sides running: an IOP module built by the MIPS cross-compiler serves an
// RPC server from sceSifRpcLoop and calls back an EE server; the EE reaches it through the
// runtime's SIF replacements, on the kernel's test clock.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "game/file_loading/file_loading.h"
#include "game/sound/sound_data.h"
#include "runtime/core/ctx.h"
#include "runtime/core/disc.h"
#include "runtime/core/environment.h"
#include "runtime/core/hle.h"
#include "runtime/core/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/core/wrappers.h"
#include "runtime/iop/iop.h"
#include "runtime/iop/iop_kernel.h"
#include "runtime/iop/iop_machine.h"
#include "tests/support/hang_alarm.h"
#include "tests/support/iop_fixture.h"
#include "tests/support/iop_program.h"
#include "tests/support/kernel_fixture.h"
#include "tests/support/temp_dir.h"

namespace gm3 {
namespace {

#ifdef GM3_IOP_FIXTURES
constexpr uint32_t kServerId = 0x7E570001, kEeServerId = 0x7E57EE01;
constexpr uint32_t kStreamServerId = 0x77777777;  // what the module serves with "stream"
constexpr uint32_t kEndFn = 0x00100100, kEeServerFn = 0x00100200;
constexpr uint32_t kClient = 0x00200000, kEeClient = 0x00200040;
constexpr uint32_t kSend = 0x00210000, kRecv = 0x00220000;
constexpr uint32_t kEeBuffer = 0x00300000, kEeReply = 0x00310000;
constexpr uint32_t kGp = 0x0193F5F0, kStack = 0x01F00000;
constexpr uint32_t kResults = 0x1000;

struct EeSide {
  std::vector<uint32_t> end_args;
  struct Served {
    uint32_t fno, buffer, size, gp;
  };
  std::vector<Served> served;
  bool call_iop_again = false;  // the EE server calls the IOP's server in turn
  bool reply_zero = false;
  std::vector<uint8_t> inner_reply;
};
EeSide g_ee;

void end_function(Ctx* ctx) { g_ee.end_args.push_back(ctx->a0()); }

void ee_server(Ctx* ctx) {
  g_ee.served.push_back({ctx->a0(), ctx->a1(), ctx->a2(), ctx->gp()});
  for (uint32_t k = 0; k < 64; ++k) mem_write8(kEeReply + k, static_cast<uint8_t>(mem_read8(ctx->a1() + k) + 1));
  if (g_ee.call_iop_again) {
    alignas(16) Ctx inner;
    inner.clear();
    mem_write32(kEeClient + 16, kServerId);
    inner.set_a0(kEeClient);
    inner.set_a1(1);
    inner.set_a3(kSend);
    inner.set_r32(kT0, 16);
    inner.set_r32(kT1, kRecv + 0x100);
    inner.set_r32(kT2, 16);
    inner.set_sp(kStack - 0x1000);
    hle_sceSifCallRpc(&inner);
    for (uint32_t k = 0; k < 16; ++k) g_ee.inner_reply.push_back(mem_read8(kRecv + 0x100 + k));
  }
  ctx->set_v0(g_ee.reply_zero ? 0 : kEeReply);
}

uint32_t result(int k) { return iop_read_u32(kResults + 4 * static_cast<uint32_t>(k)); }

class SifRpcTest : public test::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    iop_reset_for_tests();
    iop_set_sound_hooks_for_tests(test::spu2_recorder());
    hle_reset_sif_for_tests();
    set_environment("GM3_AUDIO", nullptr);
    set_environment("GM3_RPCLOG", nullptr);
    g_ee = EeSide{};
    install({{kEndFn, &end_function, "end_function"}, {kEeServerFn, &ee_server, "ee_server"}});
    main_ctx.set_sp(kStack);
    main_ctx.set_gp(kGp);
    const std::string module = test::read_binary_file(std::string(GM3_IOP_FIXTURES) + "/sifrpc.irx");
    ASSERT_FALSE(module.empty());
    dir_.write("IOP/SNDDRV.IRX", module);
    ASSERT_TRUE(disc_open(dir_.str()));
    iop_init();
  }
  void TearDown() override {
    disc_close();
    set_environment("GM3_RPCLOG", nullptr);
    iop_reset_for_tests();
    iop_set_sound_hooks_for_tests(nullptr);
    KernelTest::TearDown();
  }

  // The IOP module's sceSifSetDma over a descriptor list.
  static void iop_set_dma(uint32_t list, uint32_t count) {
    IopRegs r{};
    r.gpr[kIopA0] = list;
    r.gpr[kIopA1] = count;
    iopk::sceSifSetDma(r);
  }
  static void load(const std::string& args = std::string()) {
    ASSERT_TRUE(iop_load_module("cdrom0:\\IOP\\SNDDRV.IRX;1", args.data(), args.size()));
  }
  void bind(uint32_t sid) {
    main_ctx.set_a0(kClient);
    main_ctx.set_a1(sid);
    hle_sceSifBindRpc(&main_ctx);
  }
  void register_ee_server() {
    main_ctx.set_a0(0x00200100);
    main_ctx.set_a1(kEeServerId);
    main_ctx.set_a2(kEeServerFn);
    main_ctx.set_a3(kEeBuffer);
    hle_sceSifRegisterRpc(&main_ctx);
  }
  // sceSifCallRpc on the bound client; returns v0.
  uint32_t call(uint32_t fno, uint32_t send_size, uint32_t recv, uint32_t recv_size, uint32_t end = 0,
                uint32_t end_arg = 0, uint32_t mode = 0) {
    main_ctx.set_a0(kClient);
    main_ctx.set_a1(fno);
    main_ctx.set_a2(mode);
    main_ctx.set_a3(kSend);
    main_ctx.set_r32(kT0, send_size);
    main_ctx.set_r32(kT1, recv);
    main_ctx.set_r32(kT2, recv_size);
    main_ctx.set_r32(kT3, end);
    mem_write32(main_ctx.sp(), end_arg);
    hle_sceSifCallRpc(&main_ctx);
    return main_ctx.v0();
  }
  static void fill(uint32_t addr, uint32_t n, uint8_t first, uint8_t step = 1) {
    for (uint32_t k = 0; k < n; ++k) mem_write8(addr + k, static_cast<uint8_t>(first + k * step));
  }

  test::TempDir dir_;
  test::LogCapture log_;
};

TEST_F(SifRpcTest, AnEeCallReachesTheServerLoopAndBringsTheReplyBack) {
  load();
  bind(kServerId);
  EXPECT_EQ(mem_read32(kClient + 16), kServerId);
  EXPECT_NE(mem_read32(kClient + 36), 0u);
  EXPECT_EQ(log_.count("IOP: RPC server 7E570001 registered (function"), 1);
  const int32_t thread = static_cast<int32_t>(result(20));
  ASSERT_GT(thread, 0);
  EXPECT_EQ(g_iop.threads[thread].wait_kind, kIopWaitRpc);

  fill(kSend, 64, 0x10);
  fill(kRecv, 80, 0xAB, 0);
  EXPECT_EQ(call(1, 64, kRecv, 64, kEndFn, 0x55), 0u);
  for (uint32_t k = 0; k < 64; ++k) ASSERT_EQ(mem_read8(kRecv + k), static_cast<uint8_t>(~(0x10 + k))) << k;
  EXPECT_EQ(mem_read8(kRecv + 64), 0xAB);  // the receive size bounds the copy
  EXPECT_EQ(result(0), 1u);
  EXPECT_EQ(result(1), 1u);
  EXPECT_EQ(result(2), 64u);
  EXPECT_EQ(g_ee.end_args, (std::vector<uint32_t>{0x55}));
  // The thread is back in its loop and serves the next call the same way, on a stack 256
  // bytes below the loop's, with the registering code's gp.
  EXPECT_EQ(g_iop.threads[thread].wait_kind, kIopWaitRpc);
  EXPECT_EQ(g_iop.threads[thread].rpc_active, 0);
  call(7, 0, 0, 0);
  EXPECT_EQ(result(0), 2u);
  // (below it: the server function's own frame)
  EXPECT_LE(result(18), result(21) - 256);
  EXPECT_GE(result(18), result(21) - 512);
  EXPECT_EQ(result(19), result(23));
  EXPECT_NE(result(19), 0u);
  EXPECT_EQ(log_.count("did not finish"), 0);
  EXPECT_EQ(log_.count("unhandled"), 0);
}

// A call is served whatever the walks of its thread's frame spent before it: the IOP's run
// takes from a share as at the frame's start.
TEST_F(SifRpcTest, ACallIsAnsweredWhenTheCallersShareIsSpent) {
  load();
  bind(kServerId);
  work_share_open();
  EXPECT_FALSE(work_take(kWorkShareUnits + 1, "a walk of the frame"));
  fill(kSend, 16, 0x31);
  call(1, 16, kRecv, 16);
  for (uint32_t k = 0; k < 16; ++k) ASSERT_EQ(mem_read8(kRecv + k), static_cast<uint8_t>(~(0x31 + k))) << k;
  EXPECT_EQ(log_.count("did not answer"), 0);
  EXPECT_TRUE(work_share_spent());
  work_share_open();
}

TEST_F(SifRpcTest, WhatTheCallCopiesDependsOnSizesAddressesAndTheReply) {
  load();
  bind(kServerId);
  struct Case {
    const char* what;
    uint32_t fno, send_size, recv, recv_size;
    bool server_sees_data, reply_copied;
  };
  const Case cases[] = {
      {"both ways", 1, 32, kRecv, 32, true, true},
      {"nothing sent", 1, 0, kRecv, 32, false, true},
      {"no receive address", 1, 32, 0, 32, true, false},
      {"receive size 0", 1, 32, kRecv, 0, true, false},
      {"server answers 0", 2, 32, kRecv, 32, true, false},
  };
  uint8_t seed = 0x20, last_sent = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    seed = static_cast<uint8_t>(seed + 0x11);
    fill(kSend, 32, seed);
    fill(kRecv, 32, 0xEE, 0);
    call(c.fno, c.send_size, c.recv, c.recv_size);
    EXPECT_EQ(result(1), c.fno);
    EXPECT_EQ(result(2), c.send_size);
    // Without sent bytes the server's buffer keeps what the last call sent.
    const uint32_t buffer = result(3);
    if (c.send_size != 0) last_sent = seed;
    EXPECT_EQ(iop_read_u8(buffer), c.server_sees_data ? seed : last_sent);
    EXPECT_EQ(mem_read8(kRecv), c.reply_copied ? static_cast<uint8_t>(~last_sent) : 0xEE);
  }
  EXPECT_EQ(mem_read32(0), 0u);
}

TEST_F(SifRpcTest, TheIopCallsAnEeServerWhoseReplyReachesBothSides) {
  load();
  register_ee_server();
  EXPECT_EQ(log_.count("EE RPC server 7E57EE01 registered (function 00100200)"), 1);
  bind(kServerId);
  fill(kSend, 48, 0x40);
  fill(kRecv, 64, 0, 0);
  call(3, 48, kRecv, 64);
  ASSERT_EQ(g_ee.served.size(), 1u);
  EXPECT_EQ(g_ee.served[0].fno, 7u);
  EXPECT_EQ(g_ee.served[0].buffer, kEeBuffer);
  EXPECT_EQ(g_ee.served[0].size, 48u);
  EXPECT_EQ(g_ee.served[0].gp, kGp);
  EXPECT_EQ(mem_read8(kEeBuffer), 0x40);                 // the sent bytes reached the EE buffer
  EXPECT_EQ(mem_read8(kEeBuffer + 47), 0x40 + 47);
  EXPECT_EQ(result(12), kEeServerId);                    // the IOP's bind: +4 sid, +36 0x1001
  EXPECT_EQ(result(13), 0x1001u);
  EXPECT_EQ(result(14), 0u);
  EXPECT_EQ(result(10), 0x1234u);                         // the end function ran on the IOP
  EXPECT_EQ(result(11), 1u);
  // The EE server's reply went to the IOP, and the IOP server passed it on to the EE caller.
  for (uint32_t k = 0; k < 48; ++k) ASSERT_EQ(mem_read8(kRecv + k), static_cast<uint8_t>(0x41 + k)) << k;
}

TEST_F(SifRpcTest, AnEeServerAnsweringZeroLeavesTheIopReceiveBufferAlone) {
  load();
  register_ee_server();
  g_ee.reply_zero = true;
  bind(kServerId);
  fill(kSend, 16, 1);
  fill(kRecv, 64, 0x99, 0);
  call(3, 16, kRecv, 64);
  ASSERT_EQ(g_ee.served.size(), 1u);
  // The IOP's reply buffer holds no EE data (it is the static buffer of the module, zero).
  EXPECT_EQ(mem_read32(kRecv), 0u);
  EXPECT_EQ(result(11), 1u);
}

TEST_F(SifRpcTest, AnUnregisteredEeServerIsReportedOncePerIdAndTheEndFunctionStillRuns) {
  load();
  bind(kServerId);
  call(6, 8, 0, 0);
  call(6, 8, 0, 0);
  EXPECT_EQ(log_.count("IOP: RPC to EE server 7E57EE99 which is not registered"), 1);
  EXPECT_EQ(result(10), 0x77u);
  EXPECT_EQ(result(11), 2u);
  EXPECT_TRUE(g_ee.served.empty());
}

TEST_F(SifRpcTest, AnEeServerRunByTheIopCannotCallTheIopAgain) {
  load();
  register_ee_server();
  g_ee.call_iop_again = true;
  bind(kServerId);
  fill(kRecv + 0x100, 16, 0x5A, 0);
  const uint64_t calls_before = result(0);
  call(3, 16, kRecv, 64);
  ASSERT_EQ(g_ee.served.size(), 1u);
  EXPECT_EQ(log_.count("IOP: RPC 7E570001/1 made while the IOP runs EE code: refused (zero reply)"), 1);
  EXPECT_EQ(g_ee.inner_reply, std::vector<uint8_t>(16, 0));  // answered as an unserved call
  EXPECT_EQ(result(0), calls_before + 1);                     // the server ran once: the outer call
  EXPECT_EQ(result(11), 1u);
  EXPECT_EQ(g_iop.threads[result(20)].wait_kind, kIopWaitRpc);
  // The IOP serves again afterwards.
  call(2, 0, 0, 0);
  EXPECT_EQ(result(0), calls_before + 2);
}

// A server function that never returns (it waits in DelayThread for ever): the call is given
// up at its bound in IOP time with the state dump, answered as a call no server takes (a zero
// reply, the end function run), and the thread's later calls fail at once, without running the
// IOP and without a further line, each answered the same way.
TEST_F(SifRpcTest, AServerThatDoesNotAnswerIsGivenUpAtTheCallsBoundAndNotWaitedForAgain) {
  test::HangAlarm alarm("an RPC to a server that never returns");
  load();
  bind(kServerId);
  fill(kRecv, 32, 0x3C, 0);
  const uint64_t before = g_iop.cycle;
  EXPECT_EQ(call(4, 0, kRecv, 32, kEndFn, 9), 0u);
  EXPECT_GE(g_iop.cycle - before, kIopCallLimitCycles);
  EXPECT_LT(g_iop.cycle - before, kIopCallLimitCycles + kIopCyclesPerMs);
  const int32_t thread = static_cast<int32_t>(result(20));
  const std::string id = std::to_string(thread);
  EXPECT_EQ(log_.count("IOP: RPC 7E570001/4 (fno 0x0) did not finish: server thread " + id + " status 4 wait 2"), 1);
  EXPECT_EQ(log_.count("IOP:   thread " + id + " prio 40 status 4 wait 2/"), 1);
  EXPECT_EQ(log_.count("IOP: RPC server thread " + id +
                       " did not answer within 250 ms of IOP time; calls to its servers fail at once until it answers"),
            1);
  for (uint32_t k = 0; k < 32; ++k) ASSERT_EQ(mem_read8(kRecv + k), 0) << k;
  // The IOP stayed within 54 ms of host time: the wait slept in 200 us steps.
  const auto& sleeps = test::test_clock().sleeps_us;
  ASSERT_FALSE(sleeps.empty());
  for (uint32_t us : sleeps) ASSERT_EQ(us, 200u);
  EXPECT_LE(g_iop.cycle, iop_host_cycle() + 55 * kIopCyclesPerMs);

  const uint32_t served = result(0);
  for (uint32_t k = 0; k < 3; ++k) {
    fill(kRecv, 32, 0x5A, 0);
    const uint64_t at = g_iop.cycle;
    EXPECT_EQ(call(1, 16, kRecv, 32, kEndFn, 10 + k), 0u);
    EXPECT_EQ(g_iop.cycle, at);
    EXPECT_EQ(mem_read8(kRecv), 0);
  }
  EXPECT_EQ(result(0), served);
  EXPECT_EQ(g_ee.end_args, (std::vector<uint32_t>{9, 10, 11, 12}));
  EXPECT_EQ(log_.count("did not answer"), 1);
  EXPECT_EQ(log_.count("did not finish"), 1);
  EXPECT_EQ(log_.count("unhandled"), 0);
}

// A server that answers late: its calls fail at once until its thread is back in its loop,
// and then it is called as before, said once.
TEST_F(SifRpcTest, AServerThatAnswersLateIsCalledAgainOnceItIsBackInItsLoop) {
  test::HangAlarm alarm("an RPC to a server that answers late");
  load();
  bind(kServerId);
  mem_write32(kSend, 400000);  // microseconds: 400 ms of IOP time
  call(8, 4, kRecv, 16);
  EXPECT_EQ(result(24), 0u);
  fill(kSend, 16, 0x21);
  const uint32_t served = result(0);
  call(1, 16, kRecv, 16);
  EXPECT_EQ(result(0), served);  // not placed
  // The IOP runs on, as its catch-ups run it, and the late answer comes.
  g_iop_run.busy = true;
  iop_run_until(g_iop.cycle + 200 * kIopCyclesPerMs);
  g_iop_run.busy = false;
  EXPECT_EQ(result(24), 1u);
  call(1, 16, kRecv, 16);
  EXPECT_EQ(result(0), served + 1);
  for (uint32_t k = 0; k < 16; ++k) ASSERT_EQ(mem_read8(kRecv + k), static_cast<uint8_t>(~(0x21 + k))) << k;
  EXPECT_EQ(log_.count("IOP: RPC server thread " + std::to_string(result(20)) + " answers again"), 1);
  call(2, 0, 0, 0);
  EXPECT_EQ(log_.count("answers again"), 1);
  EXPECT_EQ(log_.count("did not answer"), 1);
}

// A server function that runs a loop for ever (an IOP module looping on damaged data): a frame
// that sends its twenty sound commands waits for it once, for the call's bound of IOP time,
// and the IOP's code took its instructions' cost from the work share and no more.
TEST_F(SifRpcTest, AFrameWhoseServerRunsALoopForEverIsHeldOnlyByTheCallsBound) {
  test::HangAlarm alarm("a frame whose RPC server loops for ever");
  load();
  bind(kServerId);
  const uint64_t units_before = work_share_taken_total(), before = g_iop.cycle;
  for (int k = 0; k < 20; ++k) EXPECT_EQ(call(9, 0, kRecv, 4), 0u);
  const uint64_t cycles = g_iop.cycle - before, units = work_share_taken_total() - units_before;
  EXPECT_LT(cycles, kIopCallLimitCycles + kIopCyclesPerMs);
  const uint32_t rounds = result(25);
  EXPECT_GT(rounds, 100000u);
  EXPECT_GE(units, uint64_t{rounds} * 3 * kIopUnitsPerInstruction);  // three instructions a round or more
  EXPECT_LE(units, cycles / 2 * kIopUnitsPerInstruction + kIopCyclesPerMs * kIopUnitsPerKernelCall);
  EXPECT_FALSE(work_share_spent());
  EXPECT_EQ(log_.count("did not answer within 250 ms"), 1);

  // With a share too small for the loop the call ends with the share, and the IOP stands.
  work_share_open(1000000);
  const uint64_t at = g_iop.cycle;
  call(1, 0, kRecv, 4);
  EXPECT_EQ(g_iop.cycle, at);  // its thread still runs the loop: failed at once
  g_iop_run.busy = true;
  EXPECT_FALSE(iop_run_until(g_iop.cycle + kIopCyclesPerSecond));
  g_iop_run.busy = false;
  EXPECT_LE(g_iop.cycle - at, 2 * 1000000 / kIopUnitsPerInstruction);
  EXPECT_TRUE(work_share_spent());
  work_share_open();
}

// A thread that registers its server but never reaches its loop: the call is given up at the
// call's bound, and the next fails at once.
TEST_F(SifRpcTest, AThreadThatNeverReachesItsLoopIsNotReadyAtTheCallsBound) {
  load(std::string("late"));
  bind(kServerId);
  fill(kRecv, 16, 0x61, 0);
  const uint64_t before = g_iop.cycle;
  call(1, 16, kRecv, 16);
  EXPECT_EQ(log_.count("IOP: RPC server thread " + std::to_string(result(20)) + " not ready"), 1);
  EXPECT_GE(g_iop.cycle - before, kIopCallLimitCycles);
  EXPECT_LT(g_iop.cycle - before, kIopCallLimitCycles + kIopCyclesPerMs);
  EXPECT_EQ(result(0), 0u);
  EXPECT_EQ(mem_read8(kRecv), 0);  // answered as a call no server takes
  const uint64_t second = g_iop.cycle;
  call(1, 16, kRecv, 16);
  EXPECT_EQ(g_iop.cycle, second);
  EXPECT_EQ(log_.count("not ready"), 1);
}

TEST_F(SifRpcTest, WaitingForAServerNeedsALoadedModule) {
  const uint64_t before = g_iop.cycle;
  EXPECT_FALSE(iop_wait_rpc_server(kServerId));
  EXPECT_EQ(g_iop.cycle, before);
  load();
  EXPECT_TRUE(iop_wait_rpc_server(kServerId));
  // A server that no module registers: a call's bound of IOP time in 1 ms steps, without host
  // sleeps, once: later waits for it end at once.
  const uint64_t start = g_iop.cycle;
  EXPECT_FALSE(iop_wait_rpc_server(0x12345678));
  EXPECT_GE(g_iop.cycle - start, kIopCallLimitCycles);
  EXPECT_LT(g_iop.cycle - start, kIopCallLimitCycles + 2 * kIopCyclesPerMs);
  EXPECT_TRUE(test::test_clock().sleeps_us.empty());
  const uint64_t again = g_iop.cycle;
  EXPECT_FALSE(iop_wait_rpc_server(0x12345678));
  EXPECT_EQ(g_iop.cycle, again);
  EXPECT_EQ(log_.count("IOP: RPC server 12345678 not registered within 250 ms of IOP time; not waited for again"), 1);
}

TEST_F(SifRpcTest, SifDmaMovesBytesBothWaysWithRunningIds) {
  load();
  bind(kServerId);
  // EE to IOP: the replacement of sceSifSetDma copies each record at once.
  fill(0x00230000, 24, 0x70);
  const uint32_t records[8] = {0x00230000, 0x8000, 16, 0, 0x00230010, 0x8100, 8, 0x44};
  for (int k = 0; k < 8; ++k) mem_write32(0x00240000 + 4 * k, records[k]);
  main_ctx.set_a0(0x00240000);
  main_ctx.set_a1(2);
  hle_sceSifSetDma(&main_ctx);
  EXPECT_EQ(main_ctx.v0(), 1u);
  EXPECT_EQ(iop_read_u8(0x8000), 0x70);
  EXPECT_EQ(iop_read_u8(0x800F), 0x7F);
  EXPECT_EQ(iop_read_u8(0x8010), 0);
  EXPECT_EQ(iop_read_u8(0x8100), 0x80);
  EXPECT_EQ(iop_read_u8(0x8107), 0x87);
  EXPECT_EQ(iop_read_u8(0x8108), 0);

  // IOP to EE: the module's sceSifSetDma from inside a server function.
  const uint32_t sent[3] = {0x00250000, 12, 0x00250100};
  for (int k = 0; k < 3; ++k) mem_write32(kSend + 4 * k, sent[k]);
  fill(0x00250000, 16, 0xEE, 0);
  call(5, 12, 0, 0);
  for (uint32_t k = 0; k < 12; ++k) EXPECT_EQ(mem_read8(0x00250000 + k), 0xC0 + k) << k;
  EXPECT_EQ(mem_read8(0x0025000C), 0xEE);
  EXPECT_EQ(mem_read32(0x00250100), 0xD3D2D1D0u);
  EXPECT_EQ(result(15), 1u);  // ids from 1, one per call, even for an empty list
  EXPECT_EQ(result(16), 2u);
  EXPECT_EQ(result(17), 0xFFFFFFFFu);
}

// A SIF DMA list of the IOP takes its cost from the work share by descriptors and bytes: with
// a share too small for it the copies stop where the share ends, and the list with them.
TEST_F(SifRpcTest, AnIopDmaListEndsWhereTheWorkShareEnds) {
  load();
  constexpr uint32_t kList = 0x00180000, kBlock = 0x100000;
  for (uint32_t k = 0; k < 16; ++k) {
    iop_write_u32(kList + 16 * k, 0);
    iop_write_u32(kList + 16 * k + 4, 0x00400000 + k * kBlock);
    iop_write_u32(kList + 16 * k + 8, kBlock);
    mem_write32(0x00400000 + k * kBlock, 0xAAAAAAAAu);
  }
  iop_write_u32(0, 0x600DF00Du);
  work_share_open(3 * kBlock / 16 + 4 * kSifDescriptorUnits + 10);  // three blocks' worth and the descriptors read
  iop_set_dma(kList, 16);
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(mem_read32(0x00400000), 0x600DF00Du);
  EXPECT_EQ(mem_read32(0x00400000 + 2 * kBlock), 0x600DF00Du);
  EXPECT_EQ(mem_read32(0x00400000 + 4 * kBlock), 0xAAAAAAAAu);
  EXPECT_EQ(mem_read32(0x00400000 + 15 * kBlock), 0xAAAAAAAAu);
  work_share_open();
}

TEST_F(SifRpcTest, TheRpcLogShowsAtMost176SentBytes) {
  set_environment("GM3_RPCLOG", "1");
  load();
  register_ee_server();
  bind(kServerId);
  fill(kSend, 200, 0xA0);
  call(1, 200, kRecv, 4);
  std::string hex;
  for (int k = 0; k < 176; ++k) {
    char two[3];
    std::snprintf(two, sizeof two, "%02X", static_cast<uint8_t>(0xA0 + k));
    hex += two;
  }
  EXPECT_EQ(log_.count("EE->IOP RPC 7E570001 fno=00000001 send=200 [" + hex + "] recv=4"), 1);
  call(3, 8, kRecv, 64);
  EXPECT_EQ(log_.count("IOP->EE RPC 7E57EE01 fno=00000007 send=8 recv=64"), 1);
  EXPECT_EQ(log_.count("EE->IOP RPC 7E570001 fno=00000003 send=8 [A0A1A2A3A4A5A6A7] recv=64"), 1);
}

TEST_F(SifRpcTest, CopiesWithAnySizeOrAddressStayInsideBothMemories) {
  load();
  bind(kServerId);
  const uint32_t records[4] = {0x001FFFF0, 0x01FFFFF8, 0x7FFFFFFF, 0};
  for (int k = 0; k < 4; ++k) iop_write_u32(0x9000 + 4 * k, records[k]);
  iop_set_dma(0x9000, 1);
  iop_set_dma(0x9000, 0xFFFFFFFFu);  // a negative count copies nothing
  // A reply larger than both memories, into the last word of guest RAM.
  call(1, 16, 0x01FFFFFC, 0xFFFFFFF0u);
  EXPECT_EQ(result(2), 16u);
  EXPECT_EQ(log_.count("did not finish"), 0);
  // Sizes beyond IOP memory are cut; addresses at the ends of either memory wrap or are
  // refused by the access paths, never reach outside them.
  mem_write8(0x01FFFFF0, 0x5C);
  sif_dma_to_iop(0x01FFFFF0, 0x001FFFF8, 64);
  EXPECT_EQ(iop_read_u8(0x001FFFF8), 0x5C);
  sif_dma_to_iop(0xFFFFFFF0, 0x00000010, 0xFFFFFFFFu);
  EXPECT_EQ(log_.count("IOP: SIF copy of 2147483647 bytes cut to 2097152"), 1);
}

// However many descriptors a call has and however large they are, it moves at most what guest
// memory holds; copies past that are dropped (each side logs once).
TEST_F(SifRpcTest, OneDmaCallMovesAtMostWhatGuestMemoryHolds) {
  load();
  // EE side: 128 descriptors of 4 GB each (each cut to IOP memory's 2 MB), then a marker's.
  mem_write32(0x00400010, 0x11223344);
  mem_write32(0x00230000, 0xCAFEF00Du);
  for (uint32_t k = 0; k < 128; ++k) {
    const uint32_t d = 0x00240000 + 16 * k;
    mem_write32(d, 0x00400000);
    mem_write32(d + 4, 0);
    mem_write32(d + 8, 0xFFFFFFFFu);
  }
  const uint32_t marker[4] = {0x00230000, 0x8000, 4, 0};
  for (int k = 0; k < 4; ++k) mem_write32(0x00240000 + 16 * 128 + 4 * k, marker[k]);
  main_ctx.set_a0(0x00240000);
  main_ctx.set_a1(129);
  hle_sceSifSetDma(&main_ctx);
  EXPECT_EQ(iop_read_u32(0x10), 0x11223344u);
  EXPECT_EQ(iop_read_u32(0x8000), 0u);  // the marker's copy came after 32 MB
  EXPECT_EQ(log_.count("SIF DMA of more than 33554432 bytes in one call cut"), 1);
  EXPECT_EQ(log_.count("IOP: SIF copy of 4294967295 bytes cut to 2097152"), 1);

  // IOP side: a count of 20 million over descriptors of 1 MB each, and a marker's at 40.
  for (uint32_t k = 0; k < 64; ++k) {
    const uint32_t d = 0x100000 + 16 * k;
    iop_write_u32(d, 0);
    iop_write_u32(d + 4, 0x01000000);
    iop_write_u32(d + 8, k == 40 ? 4 : 0x100000);
    if (k == 40) iop_write_u32(d + 4, 0x01800000);
  }
  iop_set_dma(0x100000, 20000000);
  EXPECT_EQ(mem_read32(0x01000010), 0x11223344u);
  EXPECT_EQ(mem_read32(0x01800000), 0u);
  EXPECT_EQ(log_.count("IOP: SIF DMA of more than 33554432 bytes in one call cut"), 1);
}

// Zeros that IOP space nothing answers gives, copied into guest space off RAM (unmapped space
// here), go a byte at a time through the slow paths: each takes a routed byte's units, more than
// such a write costs (a word read and written back, 7 ns at the dearest), not a block's
// sixteenth of a unit, and the copy ends where the share cannot pay.
TEST_F(SifRpcTest, UnansweredIopSpaceCopiedOffGuestRamTakesARoutedByteEach) {
  load();
  constexpr uint32_t kList = 0x00180000, kBytes = 0x10000;
  const uint32_t descriptor[4] = {0x1F000000u, 0x40000000u, kBytes, 0};
  for (int k = 0; k < 4; ++k) iop_write_u32(kList + 4 * static_cast<uint32_t>(k), descriptor[k]);
  work_share_open();
  const uint64_t before = work_share_taken_total();
  iop_set_dma(kList, 1);
  EXPECT_GE(work_share_taken_total() - before, uint64_t{kBytes} * 8);
  EXPECT_FALSE(work_share_spent());
  work_share_open(uint64_t{kBytes} * 4);
  iop_set_dma(kList, 1);
  EXPECT_TRUE(work_share_spent());
  work_share_open();
}

// A list runs to the end of IOP memory and no further (past it lies the mirror: the loaded module
// read as descriptors), and space that nothing answers reads as zeros in one block, said once.
TEST_F(SifRpcTest, AnIopDmaListEndsWithIopMemoryAndUnansweredSpaceReadsAsZeros) {
  load();
  const uint32_t last[4] = {0x00009000, 0x01000000, 4, 0};  // the last descriptor that fits
  const uint32_t mirrored[4] = {0x00009000, 0x01000004, 4, 0};  // at 0: reached again as 0x200000
  for (int k = 0; k < 4; ++k) {
    iop_write_u32(0x1FFFF0 + 4 * static_cast<uint32_t>(k), last[k]);
    iop_write_u32(4 * static_cast<uint32_t>(k), mirrored[k]);
  }
  iop_write_u32(0x9000, 0x600DF00Du);
  iop_set_dma(0x100000, 131072);
  EXPECT_EQ(mem_read32(0x01000000), 0x600DF00Du);
  EXPECT_EQ(mem_read32(0x01000004), 0u);
  EXPECT_EQ(log_.count("of 131072 descriptors cut to the 65536 that IOP memory holds"), 1);

  // Eight copies of 2 MB from register space that nothing answers.
  constexpr uint32_t kList = 0x00180000, kBlock = 0x200000;
  for (uint32_t k = 0; k < 8; ++k) {
    iop_write_u32(kList + 16 * k, 0x1F000000u);
    iop_write_u32(kList + 16 * k + 4, 0x00400000 + k * kBlock);
    iop_write_u32(kList + 16 * k + 8, kBlock);
    mem_write32(0x00400000 + k * kBlock, 0xAAAAAAAAu);
    mem_write32(0x00400000 + (k + 1) * kBlock - 4, 0xAAAAAAAAu);
  }
  const int said_before = log_.count("reaches space that nothing answers");
  iop_set_dma(kList, 8);
  for (uint32_t k = 0; k < 8; ++k) {
    EXPECT_EQ(mem_read32(0x00400000 + k * kBlock), 0u) << k;
    EXPECT_EQ(mem_read32(0x00400000 + (k + 1) * kBlock - 4), 0u) << k;
  }
  EXPECT_EQ(log_.count("reaches space that nothing answers"), said_before + 1);
  EXPECT_EQ(log_.count("read of unhandled register 1F0"), 0);
  // Words that something answers still read through the routing: the DMA registers.
  iop_write_register(0x1F8010C0u, 0x12345678u);
  const uint32_t dma[4] = {0x1F8010BCu, 0x00300000, 8, 0};
  for (int k = 0; k < 4; ++k) iop_write_u32(kList + 4 * static_cast<uint32_t>(k), dma[k]);
  iop_set_dma(kList, 1);
  EXPECT_EQ(mem_read32(0x00300000), 0u);
  EXPECT_EQ(mem_read32(0x00300004), 0x12345678u);
}
// The stream's open waits for the sound driver's server while it answers: the load wait lets the
// stream player pass 600 times. A server whose calls fail starts no stream: the game's player
// ends the open at its first pass, the disc is free and the load wait goes on at once, said once;
// once the server answers again, the next open is waited for as before.
int g_blanks = 0, g_load_waits = 0;
void count_blank(Ctx*) { ++g_blanks; }
void count_load_wait(Ctx*) { ++g_load_waits; }
void player_whose_stream_never_starts(Ctx*) {}

TEST_F(SifRpcTest, AStreamOpenIsWaitedForOnlyWhileTheStreamServerAnswers) {
  test::HangAlarm alarm("a stream open on a server that does not answer");
  load(std::string("now\0stream", 10));
  bind(kStreamServerId);
  install({{kEndFn, &end_function, "end_function"}, {kSceGsSyncVAddr, &count_blank, "sceGsSyncV"}});
  set_wrapped_body_for_tests(WrappedBody::kFSMltLoadEndWaitAll, &count_load_wait);
  const auto wait_for_loads_while_a_stream_opens = [this] {
    game::gSdADSPhase = 3;
    game::gADSOpenSync = 1;
    g_blanks = g_load_waits = 0;
    hle_FSMltLoadEndWaitAll(&main_ctx);
    EXPECT_EQ(g_load_waits, 1);
  };
  ASSERT_TRUE(stream_server_answers());
  set_wrapped_body_for_tests(WrappedBody::kSdPlayADSProc, &player_whose_stream_never_starts);
  wait_for_loads_while_a_stream_opens();
  EXPECT_EQ(g_blanks, kLoadWaitStreamPasses);

  // A call the server answers only 400 ms later is given up: its calls fail.
  mem_write32(kSend, 400000);
  call(8, 4, kRecv, 16);
  EXPECT_FALSE(stream_server_answers());
  set_wrapped_body_for_tests(WrappedBody::kSdPlayADSProc, nullptr);  // the game's player
  for (int k = 0; k < 2; ++k) {
    wait_for_loads_while_a_stream_opens();
    EXPECT_EQ(g_blanks, 1);
    EXPECT_EQ(game::gADSOpenSync.get(), 0);
    EXPECT_EQ(game::gSdADSPhase.get(), 15);  // ended: the player goes idle at its next step
  }
  EXPECT_EQ(log_.count("the stream server does not answer"), 1);

  // The late answer comes: the next open is waited for again.
  g_iop_run.busy = true;
  iop_run_until(g_iop.cycle + 200 * kIopCyclesPerMs);
  g_iop_run.busy = false;
  EXPECT_TRUE(stream_server_answers());
  set_wrapped_body_for_tests(WrappedBody::kSdPlayADSProc, &player_whose_stream_never_starts);
  wait_for_loads_while_a_stream_opens();
  EXPECT_EQ(g_blanks, kLoadWaitStreamPasses);
  set_wrapped_body_for_tests(WrappedBody::kSdPlayADSProc, nullptr);
  set_wrapped_body_for_tests(WrappedBody::kFSMltLoadEndWaitAll, nullptr);
}

#endif

}  // namespace
}  // namespace gm3
