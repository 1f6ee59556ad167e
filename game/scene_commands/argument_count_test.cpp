// A script gives a command at most 256 argument texts (the interpreter's argument array; the
// count is one byte of the trigger data): a larger count in a0 reads those 256 and no more.
#include <cstdint>

#include "game/scene_commands/xcmd_args.h"
#include "game/scene_commands/xcmd_test_support.h"
#include "game/triggers/character.h"

namespace gm3::game {
namespace {

class ArgumentCountTest : public test::XcmdTest {
 protected:
  static constexpr GuestAddr kText = 0x00190000 + 0x4000;  // one text every argument names
  void SetUp() override {
    XcmdTest::SetUp();
    reset_xcmd_count_said();
    test::put_guest_string(kText, "7");
    for (uint32_t i = 0; i < 1024; ++i) mem_write32(kArgv + 4 * i, kText);
  }
  void TearDown() override {
    reset_xcmd_count_said();
    XcmdTest::TearDown();
  }
  // Runs fn with argument count `count` over the texts of kArgv.
  void run(GuestFn fn, uint32_t count) {
    ctx.set_a0(count);
    ctx.set_a1(kArgv);
    ctx.set_a2(static_cast<uint32_t>(kBank));
    call_game(&ctx, fn);
    EXPECT_EQ(ctx.v0(), 1u);
    EXPECT_EQ(ctx.sp(), kStackTop);
  }
  size_t calls(const char* name) const { return doubles.calls_of(name).size(); }
};

TEST_F(ArgumentCountTest, SwitchingObjectsByNameReadsAtMostTheTextsOfAScript) {
  doubles.stub("ssGetBankID", 10).stub("ahGetHash", 0).stub("asFindModelPartsID", 0xFFFFFFFFu).stub("ssTrigSetEnable");
  const struct {
    uint32_t count;
    size_t names;
  } cases[] = {{5, 3}, {2, 0}, {255, 253}, {256, 254}, {100000, 254}, {0x7FFFFFFF, 254}, {0x80000000u, 0}, {0, 0}};
  for (const auto& c : cases) {
    doubles.clear_calls();
    run(wideXcmd_GlobalSetEnable, c.count);
    EXPECT_EQ(calls("asFindModelPartsID"), c.names) << c.count;
    EXPECT_EQ(calls("ahGetHash"), c.names) << c.count;
  }
}

TEST_F(ArgumentCountTest, LockOnTargetsReadAtMostTheTextsOfAScript) {
  doubles.stub("atoi", 7);  // the same part every time: registered once, the rest known
  const struct {
    uint32_t count;
    size_t read;
  } cases[] = {{3, 3}, {255, 255}, {256, 256}, {99999999, 256}, {0x80000000u, 0}, {100000000, 0}};
  for (const auto& c : cases) {
    doubles.clear_calls();
    run(asXcmd_AddForLockToTargChara, c.count);
    EXPECT_EQ(calls("atoi"), c.read) << c.count;
  }
}

TEST_F(ArgumentCountTest, MotionPairsAreAtMostThoseOfAScript) {
  const GuestAddr rec = character::record(0);
  mem_write32(rec + character::kCharFlags, character::kInPlay);
  mem_write32(rec + character::kMotionInfo, 0x00400000);
  for (uint32_t t = 0; t < 6; ++t) mem_write16(rec + character::kCurrentMotion + 2 * t, 0xFFFF);  // no motion plays
  doubles.stub("atoi", 0).stub("ahGetHash", 0);
  const struct {
    uint32_t count;
    size_t pairs;
  } cases[] = {{5, 2}, {255, 127}, {256, 127}, {0x7FFFFFFF, 127}, {0xFFFFFFFFu, 0}};
  for (const auto& c : cases) {
    doubles.clear_calls();
    run(asXcmd_PlayMotionByNowMotion, c.count);
    EXPECT_EQ(calls("ahGetHash"), c.pairs) << c.count;
  }
}

}  // namespace
}  // namespace gm3::game
