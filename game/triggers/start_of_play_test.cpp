/*
 * Runs main2 and GAME_OVER_END against recording stubs, so that the calls they make can be
 * compared, in order, as lines of text. SetUp installs the stubs and plants a fog record for bank
 * 0; run empties the record, calls one function and hands back its lines, after which the tests
 * read the guest cells. InitLoadSceneChar and ssTrigRegisterEvent are not stubbed here, so the
 * loads, flags and clear colour come from their real code.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "game/functions.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {

using Lines = std::vector<std::string>;

// The implementation keeps these cells in an unnamed namespace, so their addresses are repeated
// here and must stay equal to those.
constexpr GuestAddr kLoadContinue = 0x0193FA10, kPowerOn = 0x0193FA08, kCharacterDisable = 0x01942384,
                    kSkipMain = 0x01942B20, kIdNextScene = 0x01940E38, kProgressTime = 0x0193FA1C,
                    kBackupProgressTime = 0x0193FA18, kFogCtrlAddr = 0x019405F0, kClearColour = 0x01939CC0 + 56;

class TriggerStartOfPlayTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    call_game(&ctx, TriggerGlobalInit);
    auto record_call = [this](const char* name, int args) {
      const std::string shown = name;
      doubles.stub(name, [this, shown, args](Ctx* c, test::RecordedCall&) {
        std::string s = shown;
        static constexpr int kRegs[4] = {kA0, kA1, kA2, kA3};
        for (int i = 0; i < args; ++i) {
          const uint32_t v = c->r32(kRegs[i]);
          char buf[16];
          // Bank names are guest addresses in this range and print as eight hex digits, such as
          // 01934F60; other values print as signed decimals.
          if (v >= 0x01934F00 && v < 0x01935000) std::snprintf(buf, sizeof buf, "%08X", v);
          else std::snprintf(buf, sizeof buf, "%d", static_cast<int32_t>(v));
          s += std::string(" ") + buf;
        }
        lines.push_back(s);
      });
    };
    // The load also passes a third argument, 1, which its line leaves out; the draw's line holds
    // all three.
    record_call("TrgGLBLSceneLoad", 2);
    record_call("TrgGLBLSceneDraw", 3);
    record_call("ContinueBackupSet", 0);
    record_call("ContinueBackupGet", 0);
    record_call("SdStopSQAll", 1);
    record_call("SdReqPlaySE", 3);
    record_call("SdStopSEAllSp1", 0);
    record_call("SdStopSEAll", 0);
    record_call("PlayerControlUpdate", 1);
    record_call("ssMenuUpdate", 1);
    record_call("PlayerControlUpdate2", 1);
    record_call("MonsterAIUpdate", 1);
    record_call("CharacterAllFree", 0);
    record_call("tiVibrationOff", 1);
    // Bank 0's table leads through its word at 184 to the fog record, whose bytes at +4, +8 and
    // +12 become the low three bytes of the clear colour.
    All_table_TBL.set(0, 0x00300000);
    mem_write32(0x00300000 + 184, 0x00310000);
    mem_write8(0x00310004, 0x10);
    mem_write8(0x00310008, 0x20);
    mem_write8(0x0031000C, 0x30);
  }
  Lines run(GuestFn fn, uint32_t a0 = 0) {
    lines.clear();
    ctx.set_a0(a0);
    call_game(&ctx, fn);
    EXPECT_EQ(ctx.sp(), kStackTop);
    return lines;
  }
  bool flag(uint32_t n) {
    call_game_args(&ctx, ssTrigCheckEvent, n, 1, 0);
    return ctx.v0() != 0;
  }
  test::GameDoubles doubles;
  Lines lines;
};

// Only bank 0's name differs between the first start and later ones. ContinueBackupSet comes last
// because main2 calls it after InitLoadSceneChar returns.
Lines fresh_start(const char* bank0_name) {
  return {"TrgGLBLSceneLoad 01934F60 5", "TrgGLBLSceneDraw 1 01934F60 5", "TrgGLBLSceneLoad 01934F68 3",
          "TrgGLBLSceneDraw 1 01934F68 3", "TrgGLBLSceneLoad 01934F70 1", "TrgGLBLSceneDraw 1 01934F70 1",
          std::string("TrgGLBLSceneLoad ") + bank0_name + " 0", std::string("TrgGLBLSceneDraw 1 ") + bank0_name + " 0",
          "ContinueBackupSet"};
}

TEST_F(TriggerStartOfPlayTest, TwoFreshStartsAfterPowerOnThenAContinue) {
  // Nonzero values planted first, so the zeros checked below prove that the cells were written.
  mem_write32(kCharacterDisable, 7);
  mem_write32(kIdNextScene, 9);
  EXPECT_EQ(run(main2), fresh_start("01934F80"));
  EXPECT_EQ(mem_read32(kPowerOn), 1u);
  EXPECT_EQ(mem_read32(kSkipMain), 2u);
  EXPECT_EQ(mem_read32(kCharacterDisable), 0u);
  EXPECT_EQ(idCurrentScene.get(), 0);
  EXPECT_EQ(mem_read32(kIdNextScene), 0u);
  EXPECT_TRUE(flag(35));
  EXPECT_TRUE(flag(37));
  EXPECT_EQ(mem_read32(kFogCtrlAddr), 0x00310000u);
  // Low word: 0x10, 0x20 << 8, 0x30 << 16 and 0x80 << 24 give 0x80302010; the high word is the
  // fixed 0x3F800000.
  EXPECT_EQ(mem_read64(kClearColour), 0x3F80000080302010ull);
  EXPECT_EQ(run(main2), fresh_start("01934F78"));
  EXPECT_EQ(mem_read32(kPowerOn), 1u);
  mem_write32(kLoadContinue, 1);
  // Cleared because the fresh starts left 2 here; a 0 afterwards shows that main2 leaves the cell
  // alone when it continues.
  mem_write32(kSkipMain, 0);
  mem_write32(kCharacterDisable, 7);
  EXPECT_EQ(run(main2), Lines{"ContinueBackupGet"});
  EXPECT_EQ(mem_read32(kLoadContinue), 0u);
  EXPECT_EQ(mem_read32(kSkipMain), 0u);  // ContinueBackupGet sets it itself
  EXPECT_EQ(mem_read32(kCharacterDisable), 0u);
}

TEST_F(TriggerStartOfPlayTest, GameOverSteps) {
  EXPECT_EQ(run(GAME_OVER_END, 0), (Lines{"SdStopSQAll 0", "SdReqPlaySE 4 59 1", "SdStopSEAllSp1"}));
  // These steps have no case of their own and must call nothing.
  for (uint32_t step : {1u, 7u, 0xFFFFFFFFu, 4u}) EXPECT_TRUE(run(GAME_OVER_END, step).empty()) << step;
  EXPECT_EQ(run(GAME_OVER_END, 3), Lines{"SdStopSEAll"});
  // Row n gets n + 1, so no row starts at 0: after step 2, row 5 still holds 6 while row 6 has
  // gone from 7 to 0.
  for (uint32_t row = 0; row < 86; ++row) mem_write32(bank_info::row(row) + bank_info::kDrawn, row + 1);
  mem_write32(kProgressTime, 12345);
  EXPECT_EQ(run(GAME_OVER_END, 2), (Lines{"PlayerControlUpdate 1", "ssMenuUpdate 1", "PlayerControlUpdate2 1",
                                          "MonsterAIUpdate 1", "CharacterAllFree", "tiVibrationOff 0"}));
  EXPECT_EQ(mem_read32(kBackupProgressTime), 12345u);
  for (uint32_t row = 0; row < 86; ++row) {
    EXPECT_EQ(mem_read32(bank_info::row(row) + bank_info::kDrawn), row < 6 ? row + 1 : 0u) << row;
  }
}

}  // namespace
}  // namespace gm3::game
