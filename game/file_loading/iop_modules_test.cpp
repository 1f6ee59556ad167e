#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/sdk_system/kernel_library.h"
#include "game/sdk_system/sif_library.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_strings.h"
#include "tests/support/kernel_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

constexpr GuestAddr kClient = 0x00200000, kDevice = 0x00180000, kName = 0x00180100;

class IopModulesTest : public test::KernelTest {
 protected:
  void SetUp() override {
    KernelTest::SetUp();
    ctx = &main_ctx;
    ctx->set_sp(0x01F00000);
    base_sp = ctx->sp();
  }
  Ctx* ctx = nullptr;
  uint32_t base_sp = 0;
  test::GameDoubles doubles;
};

TEST_F(IopModulesTest, BindRetriesUntilTheServerWordIsSet) {
  int attempts = 0;
  doubles.stub("sceSifBindRpc", [&](Ctx* c, test::RecordedCall&) {
    ++attempts;
    c->set_v0(attempts == 1 ? 0xFFFFFFFBu : 0);  // fails once, then binds
    if (attempts == 3) mem_write32(c->a0() + 36, 0x1000);
  });
  doubles.stub("printf");
  call_game_args(ctx, bind_rpc, 0x01934E30, kClient, 0x51454C41);
  EXPECT_EQ(attempts, 3);
  const auto binds = doubles.calls_of("sceSifBindRpc");
  for (const auto& b : binds) {
    EXPECT_EQ(b.a[0], kClient);
    EXPECT_EQ(b.a[1], 0x51454C41u);
    EXPECT_EQ(b.a[2], 0u);
  }
  const auto prints = doubles.calls_of("printf");
  ASSERT_EQ(prints.size(), 1u);
  EXPECT_EQ(prints[0].a[0], 0x01934E70u);
  EXPECT_EQ(static_cast<int32_t>(prints[0].a[1]), -5);
  EXPECT_EQ(ctx->sp(), base_sp);
}

TEST_F(IopModulesTest, BindAtOnceWithTheRuntimesServer) {
  doubles.stub("printf");
  call_game_args(ctx, bind_rpc, 0x01934E30, kClient, 0x51454C40);
  EXPECT_NE(mem_read32(kClient + 36), 0u);
  EXPECT_TRUE(doubles.calls_of("printf").empty());
}

// A client outside the game's memory never gets a server word: it is not bound, and the bind
// is not tried for ever.
TEST_F(IopModulesTest, AClientOutsideTheGamesMemoryIsNotBound) {
  doubles.stub("sceSifBindRpc", [](Ctx* c, test::RecordedCall&) {  // binds as the runtime does
    mem_write32(c->a0() + 36, 4096);
    c->set_v0(0);
  });
  doubles.stub("printf");
  for (GuestAddr client : {0u, 0x40u, 0x000FFFF0u, 0x01FFFFE0u, 0x02000000u}) {
    call_game_args(ctx, bind_rpc, 0x01934E30, client, 0x51454C40);
    EXPECT_EQ(ctx->sp(), base_sp);
  }
  EXPECT_TRUE(doubles.calls_of("sceSifBindRpc").empty());
  call_game_args(ctx, bind_rpc, 0x01934E30, 0x01FFFFD8u, 0x51454C40);  // the last 40 bytes of RAM
  EXPECT_EQ(doubles.calls_of("sceSifBindRpc").size(), 1u);
  EXPECT_EQ(mem_read32(0x01FFFFD8u + 36), 4096u);
}

TEST_F(IopModulesTest, ComSyncWritesTheCacheBackWhenIdle) {
  uint32_t busy = 1;
  doubles.stub("sceSifCheckStatRpc", [&](Ctx* c, test::RecordedCall&) { c->set_v0(busy); });
  doubles.stub("FlushCache");
  call_game_args(ctx, IOPComSync, kClient);
  EXPECT_EQ(ctx->v0(), 1u);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"sceSifCheckStatRpc"}));
  busy = 0;
  call_game_args(ctx, IOPComSync, kClient);
  EXPECT_EQ(ctx->v0(), 0u);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"sceSifCheckStatRpc", "sceSifCheckStatRpc", "FlushCache"}));
  EXPECT_EQ(doubles.calls().back().a[0], 0u);
}

TEST_F(IopModulesTest, ModulePathsAndRetries) {
  std::vector<std::string> paths;
  int failures = 0;
  doubles.stub("sceSifLoadModule", [&](Ctx* c, test::RecordedCall& call) {
    paths.push_back(test::guest_bytes(c->a0(), 200).c_str());
    call.extra.push_back(c->a0() >= c->sp() ? 1 : 0);  // on the routine's own frame
    c->set_v0(failures-- > 0 ? 0xFFFFFFFFu : 7);
  });
  test::put_guest_string(kDevice, "cdrom0:\\MODULES\\");
  test::put_guest_string(kName, "SIO2MAN.IRX;1");
  struct Case {
    GuestAddr device;
    int fail;
    std::string path;
  } cases[] = {{0, 0, "SIO2MAN.IRX;1"}, {kDevice, 2, "cdrom0:\\MODULES\\SIO2MAN.IRX;1"}};
  for (const Case& c : cases) {
    paths.clear();
    doubles.clear_calls();
    failures = c.fail;
    call_game_args(ctx, IopLoadModule, c.device, kName);
    EXPECT_EQ(ctx->v0(), 7u);
    EXPECT_EQ(paths, std::vector<std::string>(c.fail + 1, c.path));
    for (const auto& call : doubles.calls()) {
      EXPECT_EQ(call.a[1], 0u);
      EXPECT_EQ(call.a[2], 0x01934E90u);
    }
    EXPECT_EQ(ctx->sp(), base_sp);
  }
  // A path past 111 characters is cut to the buffer.
  test::put_guest_string(kName, std::string(150, 'N'));
  paths.clear();
  failures = 0;
  call_game_args(ctx, IopLoadModule, kDevice, kName);
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths[0], "cdrom0:\\MODULES\\" + std::string(111 - 16, 'N'));
}

// No blank comes while a short share lasts: the test clock moves only when the kernel sleeps.
void no_blank_soon() {
  test::test_clock().now = next_vsync_due_us() - 100'000;
  test::test_clock().step = 0;
}

// A server that never binds (its server word stays 0, every attempt answered 0): each attempt
// takes a retry's units, so that the bind ends where a short share is spent, before any blank,
// with the client left unbound, one line said and the caller's result for a bind that failed;
// once the server binds, the next bind is made.
TEST_F(IopModulesTest, BindsToAServerThatNeverBindsEndWithinTheShare) {
  constexpr uint64_t kAttempts = 50;
  struct Case {
    const char* name;
    GuestAddr client;
    void (*prepare)();
    void (*call)(Ctx*);
    int32_t given_up;  // v0 when the bind is given up (1: not looked at)
    int32_t bound;     // v0 once bound
  };
  const Case cases[] = {
      {"bind_rpc", kClient, [] {}, [](Ctx* c) { call_game_args(c, bind_rpc, 0x01934E30, kClient, 0x51454C41); }, 1,
       1},
      {"_lf_bind", kLoaderClient, [] { lf_bound = 0xFFFFFFFF; }, [](Ctx* c) { call_game(c, _lf_bind); }, -1, 0},
      {"_sceCd_ncmd_prechk", 0, [] {
         mem_write32(0x01908428, 10);           // the N-command lock
         mem_write32(0x0190842C, 11);           // the S-command lock
         mem_write32(0x01908438, 0xFFFFFFFF);  // not bound yet
       },
       [](Ctx* c) {
         c->set_a0(5);
         call_game(c, _sceCd_ncmd_prechk);
       },
       0, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::GameDoubles d;
    bool binds = false;
    GuestAddr bound_client = 0;
    d.stub("sceSifBindRpc", [&](Ctx* x, test::RecordedCall&) {
      bound_client = x->a0();
      mem_write32(x->a0() + 36, binds ? 0x1000 : 0);
      x->set_v0(0);
    });
    d.stub("sceSifCallRpc", [](Ctx* x, test::RecordedCall&) {  // the loader's version: its own
      mem_write32(x->t1(), 0);
      x->set_v0(0);
    });
    d.stub("printf").stub("scePrintf").stub("PollSema", [](Ctx* x, test::RecordedCall&) { x->set_v0(x->a0()); });
    d.stub("ReferThreadStatus", 0).stub("SignalSema", 0).stub("CreateSema", 12);
    c.prepare();
    no_blank_soon();
    const uint64_t frame = vsync_frame();
    work_share_open(kAttempts * kIopRetryUnits);
    test::LogCapture log;
    c.call(ctx);
    EXPECT_TRUE(work_share_spent());
    EXPECT_EQ(vsync_frame(), frame);
    const size_t attempts = d.calls_of("sceSifBindRpc").size();
    EXPECT_GE(attempts, kAttempts);
    EXPECT_LE(attempts, kAttempts + 2);
    EXPECT_EQ(mem_read32(bound_client + 36), 0u);  // not bound
    if (c.given_up != 1) EXPECT_EQ(ctx->v0_s32(), c.given_up);
    EXPECT_LE(log.count("the frame's share of work is spent"), 1);  // said once in the run
    EXPECT_EQ(ctx->sp(), base_sp);
    if (c.name == std::string("_sceCd_ncmd_prechk")) {
      EXPECT_EQ(d.calls_of("SignalSema").size(), 1u);  // the lock given back
      EXPECT_EQ(mem_read32(0x01908438), 0xFFFFFFFFu);  // still to bind
    }
    // The server binds: the next call binds at its first attempt.
    binds = true;
    work_share_open();
    d.clear_calls();
    c.call(ctx);
    EXPECT_EQ(d.calls_of("sceSifBindRpc").size(), 1u);
    EXPECT_NE(mem_read32(bound_client + 36), 0u);
    if (c.bound != 1) EXPECT_EQ(ctx->v0_s32(), c.bound);
    EXPECT_FALSE(work_share_spent());
  }
}

// A module whose load keeps failing is retried, each retry taking its units, until a short
// share is spent: the load is given up with its failure as the result and one line said; a
// load that then succeeds gives its module number.
TEST_F(IopModulesTest, AModuleLoadThatKeepsFailingIsGivenUpWithinTheShare) {
  constexpr uint64_t kAttempts = 50;
  test::put_guest_string(kName, "SIO2MAN.IRX;1");
  for (const uint32_t failure : {0xFFFFFFFFu, 0xFFFFFF38u /* -200 */}) {
    SCOPED_TRACE(failure);
    bool loads = false;
    test::GameDoubles d;
    d.stub("sceSifLoadModule", [&](Ctx* c, test::RecordedCall&) { c->set_v0(loads ? 7 : failure); });
    no_blank_soon();
    const uint64_t frame = vsync_frame();
    work_share_open(kAttempts * kIopRetryUnits);
    test::LogCapture log;
    call_game_args(ctx, IopLoadModule, 0, kName);
    EXPECT_TRUE(work_share_spent());
    EXPECT_EQ(vsync_frame(), frame);
    EXPECT_EQ(ctx->v0(), failure);
    EXPECT_GE(d.calls_of("sceSifLoadModule").size(), kAttempts);
    EXPECT_LE(d.calls_of("sceSifLoadModule").size(), kAttempts + 2);
    EXPECT_LE(log.count("IopLoadModule: the frame's share of work is spent"), 1);
    EXPECT_EQ(ctx->sp(), base_sp);
    loads = true;
    work_share_open();
    d.clear_calls();
    call_game_args(ctx, IopLoadModule, 0, kName);
    EXPECT_EQ(ctx->v0(), 7u);
    EXPECT_EQ(d.calls_of("sceSifLoadModule").size(), 1u);
  }
}

}  // namespace
}  // namespace gm3::game
