/*
 * Runs the start code and main's start-up with their guest callees replaced by recording stubs,
 * then checks the calls, arguments, registers and guest memory. Control comes back to the test
 * through a stubbed Exit or through an exception thrown by a stub. State that belongs to one
 * moment is copied inside the stub called at that moment. Checks by call index rely on the call
 * order, so an added or removed call shifts them.
 */
#include "game/main/entry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/main/life_cycle.h"
#include "runtime/core/kernel_state.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/kernel_fixture.h"

namespace gm3::game {
namespace {

class EntryTest : public test::KernelTest {
 protected:
  test::GameDoubles doubles;
};

// Registers and memory are dirtied first, so a zero found later must have been written by
// ENTRYPOINT.
TEST_F(EntryTest, TheStartCodeClearsPreparesAndCallsMainThenExit) {
  Ctx& ctx = main_ctx;
  for (int r = 0; r < 32; ++r) ctx.gpr[r].ud[0] = ctx.gpr[r].ud[1] = 0x1111111111111111ull * static_cast<uint64_t>(r);
  ctx.hi = ctx.lo = ctx.hi1 = ctx.lo1 = ctx.sa = 0x77;
  for (uint32_t& f : ctx.fpr) f = 0xFFFFFFFF;
  // As floats -0.0 and +0.0 compare equal, so the later check looks at the raw bits.
  ctx.fpu_acc = 0x80000000;  // -0.0
  ctx.fcr31 = 0x01800000;
  ctx.cop0[12] = 0x70000001;
  // Also fills one quadword before the range and 64 bytes from its end, to show where the clear
  // starts and stops.
  for (uint32_t a = kBssStart - 16; a < kBssEnd + 64; a += 4) mem_write32(a, 0xDEADBEEF);

  Ctx at_main{};
  std::vector<uint8_t> nonzero;
  // Looks at registers and memory during the call, the state main really receives; the 7 left in
  // v0 must then reach Exit.
  doubles.stub("_InitSys", 0).stub("FlushCache", 0).stub("main", [&](Ctx* c, test::RecordedCall&) {
    at_main = *c;
    for (uint32_t a = kBssStart; a < kBssEnd + 16; a += 4)
      if (mem_read32(a) != 0) nonzero.push_back(1);
    c->set_v0(7);
  });
  doubles.stub("Exit", 0);
  call_game(&ctx, ENTRYPOINT);

  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"_InitSys", "FlushCache", "main", "Exit"}));
  EXPECT_EQ(doubles.calls()[0].ra, 0x018101A0u);
  EXPECT_EQ(doubles.calls()[1].ra, 0x018101A8u);
  EXPECT_EQ(doubles.calls()[1].a[0], 0u);
  EXPECT_EQ(doubles.calls()[2].ra, 0x018101C0u);
  EXPECT_EQ(doubles.calls()[3].a[0], 7u);  // main's result goes to Exit

  EXPECT_TRUE(nonzero.empty()) << nonzero.size() << " words of the data area are not zero";
  EXPECT_EQ(mem_read32(kBssStart - 4), 0xDEADBEEFu);
  // The clear writes before it compares, so its last quadword is 0x01C8D780 to 0x01C8D78F and the
  // first word kept is at 0x01C8D790.
  EXPECT_EQ(mem_read32(kBssEnd + 16), 0xDEADBEEFu);  // only the first quadword past the end
  EXPECT_EQ(at_main.a0(), 0u);
  EXPECT_EQ(at_main.a1(), 0x01C8D5C4u);
  // The stack ends at 0x01FC0000 + 0x40000 = 0x02000000; syscall 60 hands back a pointer 0x2A0
  // bytes below that.
  EXPECT_EQ(at_main.sp(), 0x01FFFD60u);
  EXPECT_EQ(at_main.gp(), 0x0193F5F0u);
  EXPECT_EQ(at_main.r64(kK0), 0x1111111111111111ull * 26);  // the kernel registers are kept
  EXPECT_EQ(at_main.r64(kK1), 0x1111111111111111ull * 27);
  EXPECT_EQ(at_main.r64(kS3), 0u);
  EXPECT_EQ(at_main.gpr[kT7].ud[1], 0u);
  EXPECT_EQ(at_main.hi1, 0u);
  EXPECT_EQ(at_main.sa, 0u);
  EXPECT_EQ(at_main.fpr[31], 0u);
  EXPECT_EQ(at_main.fpu_acc, 0u);  // +0.0
  EXPECT_EQ(at_main.fcr31, 0u);
  // 0x70000001 | 0x10000: the enable bit is added and the seeded bits stay.
  EXPECT_EQ(at_main.cop0[12], 0x70010001u);

  const kernel_detail::GuestThread& root = kernel_detail::ks().threads[1];
  EXPECT_EQ(root.entry, 0x018101D0u);
  EXPECT_EQ(root.stack, kMainStackBase);
  EXPECT_EQ(root.stack_size, kMainStackBytes);
  EXPECT_EQ(root.gp, 0x0193F5F0u);
}

TEST_F(EntryTest, ExitEndsWithZeroWhateverItIsGiven) {
  doubles.stub("Exit", 0);
  main_ctx.set_a0(5);
  call_game(&main_ctx, _exit);
  EXPECT_EQ(doubles.calls_of("Exit").at(0).a[0], 0u);
}

// hle_return_zero and guest_nop have no stub here, which is why the expected order leaves them
// out.
const char* const kStartUpCallees[] = {
    "sceGsResetPath", "sceDmaReset", "sceGsResetGraph", "gaDmaInit", "gaVifInit", "gaSetupGSInitData",
    "FlushCache", "gaBGT_Start", "gaBGT_ExecGSInitData_VIF1", "gaBGT_End", "gaInitInterrupt", "gaInitMeter",
    "FirstInitialization", "gaBGT_ExecDBufferData_VIF1", "gaBGT_ExecDrawCtrlData_VIF1",
    "gaBGT_ExecDrawCommandData_VIF1", "gaInitDrawObject", "gaWaitVSync", "sceGsPutDispEnv", "IOPInit"};

TEST_F(EntryTest, MainsStartUpCallsInOrderUpToTheGameLoop) {
  for (const char* name : kStartUpCallees) doubles.stub(name, 0);
  uint64_t disp[5] = {};
  doubles.stub("sceGsPutDispEnv", [&](Ctx* c, test::RecordedCall&) {
    for (int k = 0; k < 5; ++k) disp[k] = mem_read64(c->a0() + 8 * static_cast<uint32_t>(k));
  });
  // game_init is the last step before the loop: the test ends main's run there.
  struct StopMain {};
  // The throw leaves main before it restores anything, so the registers it saved can still be read
  // from its frame.
  doubles.stub("game_init", [](Ctx*, test::RecordedCall&) { throw StopMain{}; });
  main_ctx.set_sp(0x01FFFD60);
  main_ctx.set_ra(0x018101C0);
  main_ctx.set_a0(0);
  main_ctx.set_a1(0x01C8D5C4);
  main_ctx.set_r32(kS0, 0xABCD);
  EXPECT_THROW(call_game(&main_ctx, main), StopMain);

  std::vector<std::string> want = {"sceGsResetPath", "sceDmaReset", "sceGsResetGraph", "gaDmaInit", "gaVifInit",
                                   "gaSetupGSInitData", "FlushCache", "gaBGT_Start", "gaBGT_ExecGSInitData_VIF1",
                                   "gaBGT_End", "gaInitInterrupt", "gaInitMeter", "FirstInitialization"};
  // Thirteen calls come first and each frame adds eight: the first frame has indices 13 to 20, the
  // second 21 to 28.
  for (int frame = 0; frame < 2; ++frame) {
    for (const char* n : {"FlushCache", "gaBGT_Start", "gaBGT_ExecDBufferData_VIF1", "gaBGT_ExecDrawCtrlData_VIF1",
                          "gaBGT_ExecDrawCommandData_VIF1", "gaBGT_End", "gaInitDrawObject", "gaWaitVSync"})
      want.push_back(n);
  }
  for (const char* n : {"sceGsPutDispEnv", "IOPInit"}) want.push_back(n);  // then game_init stops it
  EXPECT_EQ(doubles.names(), want);

  const auto& c = doubles.calls();
  EXPECT_EQ(c[1].a[0], 1u);  // sceDmaReset(1)
  EXPECT_EQ(c[2].a[0], 0u);  // sceGsResetGraph(0, 1, 2, 1)
  EXPECT_EQ(c[2].a[1], 1u);
  EXPECT_EQ(c[2].a[2], 2u);
  EXPECT_EQ(c[2].a[3], 1u);
  EXPECT_EQ(c[5].a[0], kGsInit);
  EXPECT_EQ(c[7].a[0], 0x01AD8000u);  // gaBGT_Start(bgt_ringbuffer, 0x8000)
  EXPECT_EQ(c[7].a[1], 0x8000u);
  EXPECT_EQ(c[8].a[0], kGsInit);
  EXPECT_EQ(c[15].a[0], kDrawBufferFrameClear);
  EXPECT_EQ(c[16].a[0], kDrawCtrlFrameClear);
  EXPECT_EQ(c[17].a[0], kDrawComFrameClear);
  EXPECT_EQ(c[20].a[0], 0u);  // gaWaitVSync(0)
  EXPECT_EQ(doubles.calls_of("IOPInit").at(0).a[0], 0x01C8D5C4u);  // argv, not argc
  EXPECT_EQ(disp[0], 2u);
  EXPECT_EQ(disp[1], 1u);
  EXPECT_EQ(disp[2], 0x1000u);
  // The width field 0x9FF gives 2560 clock units, which at five units a pixel is 512 pixels; the
  // height field 0x1BF gives 448 lines.
  EXPECT_EQ(disp[3], 0x001BF9FF0203227Cull);
  EXPECT_EQ(disp[4], 0u);

  EXPECT_EQ(gArgc.get(), 0u);
  EXPECT_EQ(gArgv.get(), 0x01C8D5C4u);
  EXPECT_EQ(bgt_ringbuffer.get(), 0x01AD8000u);
  EXPECT_EQ(ga_disp_fbuf_address.get(), 0u);
  EXPECT_EQ(ga_draw_fbuf_address.get(), 0x38000u);
  EXPECT_EQ(ga_zbuf_address.get(), 0x70000u);
  // The high word 0x3F800000 is 1.0f for Q; the low word has alpha 0x80 in its top byte and zero
  // colour below.
  EXPECT_EQ(mem_read64(kDrawComFrameClear + 56), 0x3F80000080000000ull);
  // The frame: ra at sp+32, s1 at sp+16, s0 at sp+0.
  const uint32_t sp = 0x01FFFD60 - 80;
  // The frame starts at 0x01FFFD60 - 80 = 0x01FFFD10.
  EXPECT_EQ(mem_read64(sp + 32), 0x018101C0u);
  EXPECT_EQ(mem_read32(sp + 0), 0xABCDu);
}

}  // namespace
}  // namespace gm3::game
