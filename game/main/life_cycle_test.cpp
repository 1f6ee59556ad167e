/*
 * Runs FirstInitialization and game_init against guest memory, with the functions they call
 * replaced by recording doubles. Both tests plant telltale values, call the routine, then compare
 * the order and arguments of the recorded calls and the memory left behind. Many addresses and
 * sizes are written as literals, so a changed constant in a header fails here instead of moving
 * both sides of a comparison.
 */
#include "game/main/life_cycle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/main/heap.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"

namespace gm3::game {
namespace {


class LifeCycleTest : public test::GuestCallTest {
 protected:
  // A double that records its register arguments and `slots` 64-bit stack arguments.
  test::GameDoubles::Body with_stack_args(int slots) {
    // The slots are read during the call, while sp still points at the frame made for it; the
    // caller puts sp back afterwards. a3 goes in last, so extra holds slots + 1 entries.
    return [slots](Ctx* c, test::RecordedCall& call) {
      for (int k = 0; k < slots; ++k) call.extra.push_back(mem_read64(c->sp() + 8 * static_cast<uint32_t>(k)));
      call.extra.push_back(c->r64(kA3));
    };
  }
  // GoogleTest builds a new fixture for each test, so no recorded call carries over.
  test::GameDoubles doubles;
};

TEST_F(LifeCycleTest, FirstInitializationBuildsHeapsPacketsAndTheDemoSkip) {
  gGlobalBankArea = 0x01200000;
  DemoSkip = 7;
  SkipMain = 0;
  Demo_Skip_Set = 9;
  mem_write8(0x01942AE1, 0x55);  // beside the byte flag
  // The slot counts are the values beyond the seven that fit in registers: 14 - 7 = 7 for the
  // double buffer, 29 - 7 = 22 for the draw control.
  doubles.stub("QelAllocInit", 0)
      .stub("gaSetupDBufferData", with_stack_args(7))
      .stub("gaSetupDrawCtrlData", with_stack_args(22));
  call_game(&ctx, FirstInitialization);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"QelAllocInit", "QelAllocInit", "QelAllocInit",
                                                       "gaSetupDBufferData", "gaSetupDrawCtrlData",
                                                       "gaSetupDBufferData"}));
  const auto& c = doubles.calls();
  EXPECT_EQ(c[0].a[0], kHeapJunc);
  EXPECT_EQ(c[0].a[1], kJuncAllocArea);
  EXPECT_EQ(c[0].a[2], 614400u);
  EXPECT_EQ(c[0].a[3], 0x01932FD0u);
  EXPECT_EQ(c[1].a[0], kHeapSound);
  EXPECT_EQ(c[1].a[2], 921600u);
  EXPECT_EQ(c[2].a[0], kHeapGlobalScene);
  EXPECT_EQ(c[2].a[1], 0x01200000u);  // read at the call
  EXPECT_EQ(c[2].a[2], 0x300000u);
  EXPECT_EQ(c[2].a[3], 0x01932FE0u);

  // Double buffer: 0, 512, 0 | 0, 0, 0, 0 in registers; 0, 0, 511, 447, 0, 0, 0 on the stack.
  for (int k : {3, 5}) {
    EXPECT_EQ(c[k].a[1], 0u);
    EXPECT_EQ(c[k].a[2], 512u);
    EXPECT_EQ(c[k].t[0], 0u);
    // 511 and 447 are the last column and row of the 512 x 448 frame; the eighth entry is a3.
    EXPECT_EQ(c[k].extra, (std::vector<uint64_t>{0, 0, 511, 447, 0, 0, 0, 0}));
  }
  EXPECT_EQ(c[3].a[0], kDrawBufferFrameClear);
  EXPECT_EQ(c[5].a[0], kDrawBuffer0);
  // Draw control: PRMODE in a1-a3, t0-t3 and the first stack slot, the rest on the stack.
  EXPECT_EQ(c[4].a[0], kDrawCtrlFrameClear);
  EXPECT_EQ(c[4].t[0], 1u);  // ABE
  // FIX | TEST_1 | ALPHA_1 | FBA_1 | TEX1_1 | TEXA, then a3 (FGE).
  EXPECT_EQ(c[4].extra, (std::vector<uint64_t>{0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 1, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0}));
  // The three calls with stack arguments took frames of 64, 176 and 64 bytes, and all of it must
  // be given back.
  EXPECT_EQ(ctx.sp(), kStackTop);

  // run_frame takes one off in each undrawn frame, so four frames pass undrawn, at 5 ticks each,
  // before drawing can start.
  EXPECT_EQ(SkipMain.get(), 4u);
  EXPECT_EQ(DemoSkip.get(), 0u);
  EXPECT_EQ(Demo_Skip_Set.get(), 0u);
  // A store wider than one byte to Demo_Skip_Set would have wiped this neighbour.
  EXPECT_EQ(mem_read8(0x01942AE1), 0x55u);
}

TEST_F(LifeCycleTest, GameInitGivesTheStateAcrossGamesItsStartValues) {
  // The fill makes an untouched word, or the untouched upper bytes beside a one-byte global,
  // recognisable afterwards.
  for (uint32_t a = 0x0193F9C0; a < 0x0193FA20; a += 4) mem_write32(a, 0xAAAAAAAA);
  for (uint32_t k = 0; k < 20; ++k) mem_write8(0x01941170 + k, 0xFF);
  for (const char* name : {"SelfDiscardSceneLoadInit", "WarpObjectUpdateInit", "FS_work_init", "Character_All_Init",
                           "tkXcmd_DoorTrigger_Init", "asInitArrowInfo", "asInitMothInfo"})
    doubles.stub(name, 0);
  doubles.stub("asXcmd_AddForLockToTargChara", 0);
  call_game(&ctx, game_init);
  EXPECT_EQ(doubles.names(),
            (std::vector<std::string>{"SelfDiscardSceneLoadInit", "WarpObjectUpdateInit", "FS_work_init",
                                      "Character_All_Init", "tkXcmd_DoorTrigger_Init", "asInitArrowInfo",
                                      "asInitMothInfo", "asXcmd_AddForLockToTargChara"}));
  const auto lock = doubles.calls_of("asXcmd_AddForLockToTargChara").at(0);
  EXPECT_EQ(lock.a[0], 0u);
  EXPECT_EQ(lock.a[1], 0u);
  EXPECT_EQ(lock.a[2], 0u);

  struct Expect {
    uint32_t addr;
    int width;
    uint32_t value;
  };
  // The first entry names Expect to fix the list's element type for the bare braces after it.
  // One-byte globals are compared as whole little-endian words: volume 20 over the fill reads
  // 0xAAAAAA14.
  for (const Expect& e : {Expect{0x01942390, 4, 0x19700208}, {0x01942B38, 4, 0}, {0x0193FA08, 4, 0},
                          {0x0193F9D0, 4, 0}, {0x0193FA04, 4, 0xFFFFFFFF}, {0x0193FA00, 4, 0xFFFFFFFF},
                          {0x0193F9FC, 4, 0xFFFFFFFF}, {0x0193F9F8, 4, 0xFFFFFFFF}, {0x0193F9F4, 4, 0xFFFFFFFF},
                          {0x01942B24, 4, 0}, {0x0193FA10, 4, 0}, {0x01942B1C, 4, 0}, {0x0193F9F0, 4, 0},
                          {0x0193F9EC, 4, 0xAAAAAA00}, {0x0193F9E8, 4, 0xAAAAAA14}, {0x0193F9E4, 4, 0xAAAAAA12},
                          {0x0193F9E0, 4, 0xAAAAAA00}, {0x0193F9D8, 4, 0xAAAAAA00}, {0x0193F9D4, 4, 0xAAAAAA00},
                          {0x0193F9DC, 4, 0xAAAAAAAA}}) {  // MC_NOW_LOADING keeps its value
    EXPECT_EQ(mem_read32(e.addr), e.value) << std::hex << e.addr;
  }
  // -1 has to reach every bank, since 0 would count as a valid light: follow_light skips a bank
  // only when its number is negative.
  for (uint32_t bank = 0; bank < 86; ++bank) {
    EXPECT_EQ(Omni0_num.get(bank), -1);
    EXPECT_EQ(Omni1_num.get(bank), -1);
    EXPECT_EQ(ACTRESS_LIGHT_BASE_MAX_ID.get(bank), -1);
  }
  for (uint32_t k = 0; k < 20; ++k) EXPECT_EQ(mem_read8(0x01941170 + k), 0u);
}

}  // namespace
}  // namespace gm3::game
