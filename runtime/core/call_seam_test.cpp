#include "runtime/core/call_seam.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "runtime/core/dispatcher.h"
#include "tests/support/game_doubles.h"

namespace gm3 {
namespace {

// A small "game": the caller calls three others, passing what each needs, and sums their
// results; the callees are plain functions installed in the table.
void callee_one(Ctx* ctx) { ctx->set_v0(ctx->a0() + 1); }
void callee_two(Ctx* ctx) { ctx->set_v0(ctx->a0() * 2); }
void callee_three(Ctx* ctx) { ctx->set_v0(ctx->a1() - ctx->a0()); }
void caller(Ctx* ctx) {
  uint32_t sum = 0;
  ctx->set_a0(10);
  call_game(ctx, callee_one, 0x01900010);
  sum += ctx->v0();
  ctx->set_a0(sum);
  call_game(ctx, callee_two);
  sum += ctx->v0();
  ctx->set_a0(3);
  ctx->set_a1(sum);
  call_guest(ctx, 0x01900300);  // the third by its guest address, as a computed call would
  sum += ctx->v0();
  ctx->set_v0(sum);
}

class CallSeamTest : public ::testing::Test {
 protected:
  void SetUp() override {
    install_guest_function_table({
        {0x01900000, &caller, "caller"},
        {0x01900100, &callee_one, "callee_one"},
        {0x01900200, &callee_two, "callee_two"},
        {0x01900300, &callee_three, "callee_three"},
    });
    ctx.clear();
  }
  void TearDown() override {
    install_guest_function_table({build_time_function_rows().begin(), build_time_function_rows().end()});
  }
  Ctx ctx;
};

TEST_F(CallSeamTest, WithoutDoublesTheRealFunctionsRun) {
  call_game(&ctx, caller);
  // 11, then 22, then 33 - 3.
  EXPECT_EQ(ctx.v0(), 11u + 22u + 30u);
}

TEST_F(CallSeamTest, DoublesRecordEveryCallInOrderWithItsArguments) {
  test::GameDoubles doubles;
  doubles.stub("callee_one", 5).stub("callee_two", 7).stub("callee_three", [](Ctx* c, test::RecordedCall& call) {
    call.extra.push_back(c->a1());
    c->set_v0(100);
  });
  call_game(&ctx, caller);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"callee_one", "callee_two", "callee_three"}));
  const auto& calls = doubles.calls();
  EXPECT_EQ(calls[0].a[0], 10u);
  EXPECT_EQ(calls[0].ra, 0x01900010u);  // set as the JAL would
  EXPECT_EQ(calls[1].a[0], 5u);
  EXPECT_EQ(calls[2].a[0], 3u);
  EXPECT_EQ(calls[2].extra, (std::vector<uint64_t>{12}));
  EXPECT_EQ(ctx.v0(), 5u + 7u + 100u);
}

TEST_F(CallSeamTest, ADoubleEndsWithItsOwner) {
  {
    test::GameDoubles doubles;
    doubles.stub("callee_two", 1);
    call_game(&ctx, caller);
    EXPECT_EQ(doubles.calls().size(), 1u);
  }
  call_game(&ctx, caller);
  EXPECT_EQ(ctx.v0(), 11u + 22u + 30u);
}

// The listener of the test program removes whatever a test left installed.
TEST_F(CallSeamTest, ADoubleLeftInstalledByATest) { install_game_double(callee_one, [](Ctx* c) { c->set_v0(0); }); }
TEST_F(CallSeamTest, IsGoneInTheNextTest) {
  call_game(&ctx, caller);
  EXPECT_EQ(ctx.v0(), 11u + 22u + 30u);
}

TEST_F(CallSeamTest, APendingFunctionReplacedRunsTheDouble) {
  // asm at 0x018A77A4 is not built: without a double the call would end the program.
  install_guest_function_table({build_time_function_rows().begin(), build_time_function_rows().end()});
  test::GameDoubles doubles;
  doubles.stub(game::asm_018A77A4, "asm", [](Ctx* c, test::RecordedCall&) { c->set_v0(42); });
  call_guest(&ctx, 0x018A77A4);
  EXPECT_EQ(ctx.v0(), 42u);
  ASSERT_EQ(doubles.calls().size(), 1u);
  EXPECT_EQ(doubles.calls()[0].name, "asm");
}

TEST_F(CallSeamTest, NamesAreFoundInTheTableTheBuildAndTheLocals) {
  EXPECT_EQ(find_game_function_by_name("callee_three"), &callee_three);   // table in force
  EXPECT_EQ(find_game_function_by_name("gaWaitVSync"), &game::gaWaitVSync);  // build-time row
  EXPECT_EQ(find_game_function_by_name("sceCdRead"), &game::sceCdRead);   // known by name only
  EXPECT_EQ(find_game_function_by_name("noSuchFunction"), nullptr);
  EXPECT_FALSE(install_game_double("noSuchFunction", [](Ctx*) {}));
}

}  // namespace
}  // namespace gm3
