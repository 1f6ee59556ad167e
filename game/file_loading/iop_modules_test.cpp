#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_strings.h"
#include "tests/support/kernel_fixture.h"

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

}  // namespace
}  // namespace gm3::game
