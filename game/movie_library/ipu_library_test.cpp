/*
 * Checks the IPU library by the exact order of its register writes, which a register log records
 * together with the quadwords sent to the input FIFO. The log can also answer register reads,
 * which lets a test show a busy IPU or a filled output FIFO that the runtime itself never reports.
 * Channel registers are preset directly, then one routine is called and its writes, its save
 * record or the interrupt state is compared. The stop and restart tests cover the two halves of
 * one exchange through the save record, each with its own values.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/movie_library/movie_library.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/hle.h"
#include "runtime/core/memory.h"
#include "tests/support/game_doubles.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/ipu_register_log.h"

namespace gm3::game {
namespace {

using Access = test::IpuRegisterLog::Access;
using namespace dma_reg;
using namespace ipu_reg;

// Creates no decoder: the routines under test work on registers, on fixed tables and on the
// addresses passed to them.
class MpegIpuLibraryTest : public test::GuestCallTest {
 protected:
  void SetUp() override {
    GuestCallTest::SetUp();
    hle_reset_mpeg_for_tests();
    movie_library_reset_for_tests();
  }
  void TearDown() override { hle_reset_mpeg_for_tests(); }
  // Sets the Status bit that DIntr and EIntr work on, so a routine can be entered in either state.
  void set_interrupts(bool on) {
    if (on) ctx.cop0[kCop0Status] |= kStatusEIE;
    else ctx.cop0[kCop0Status] &= ~kStatusEIE;
  }
  bool interrupts_on() const { return (ctx.cop0[kCop0Status] & kStatusEIE) != 0; }
};

TEST_F(MpegIpuLibraryTest, IpuStartUpLoadsTheMatricesAndTablesInOrder) {
  // The 112 bytes cover the 64-byte intra matrix, the 16-byte non-intra row and the 32-byte VQ
  // table, which follow each other in memory. Each byte is its offset plus 1, so a quadword's
  // first byte tells where it came from.
  for (uint32_t i = 0; i < 112; ++i) mem_write8(kIqval + i, static_cast<uint8_t>(i + 1));
  test::IpuRegisterLog log;
  call_game(&ctx, sceIpuInit);
  // The first three writes are the channel-4 writer's: suspend, control word, resume. FIFO
  // quadwords are not in this list; the log keeps them in `fifo`.
  const std::vector<Access> expected = {
      {kDEnableW, kSuspend}, {kD4Chcr, 1}, {kDEnableW, 0},
      {kCtrl, kCtrlReset}, {kCmd, 0}, {kCmd, 0x50000000}, {kCmd, 0x58000000},
      {kCmd, 0x60000000}, {kCmd, 0x90000000}, {kCtrl, kCtrlReset}, {kCmd, 0},
  };
  EXPECT_EQ(log.writes, expected);
  // The intra matrix, the non-intra row four times, then the VQ table.
  const uint32_t rows[] = {0, 16, 32, 48, 64, 64, 64, 64, 80, 96};
  ASSERT_EQ(log.fifo.size(), std::size(rows));
  for (size_t q = 0; q < std::size(rows); ++q) {
    SCOPED_TRACE(q);
    // For the row at offset 48 the first byte must be 49 and the last 64, so both its source and
    // its length are checked.
    EXPECT_EQ(log.fifo[q][0], rows[q] + 1);
    EXPECT_EQ(log.fifo[q][15], rows[q] + 16);
  }
}

TEST_F(MpegIpuLibraryTest, LibraryStartUpStopsBothChannelsAndKeepsTheirOtherBits) {
  ee_register(kD3Chcr) = 0x30000105;  // stored without starting a transfer
  ee_register(kD4Chcr) = 0x00000185;
  // The counts are nonzero so that clearing them can be seen.
  ee_register(kD3Qwc) = 7;
  ee_register(kD4Qwc) = 9;
  test::GameDoubles doubles;
  // The real start-up writes channel 4 and the IPU registers itself, which would add to the list
  // compared below.
  doubles.stub("sceIpuInit");
  test::IpuRegisterLog log;
  call_game(&ctx, sceMpegInit);
  // Only the start bit 0x100 goes: 0x30000105 becomes 0x30000005 and 0x185 becomes 0x85. Both
  // control words are written while all DMA is suspended, and the counts are cleared after it
  // resumes.
  const std::vector<Access> expected = {{kDEnableW, kSuspend}, {kD3Chcr, 0x30000005}, {kD4Chcr, 0x00000085},
                                        {kDEnableW, 0}, {kD3Qwc, 0}, {kD4Qwc, 0}};
  EXPECT_EQ(log.writes, expected);
  EXPECT_EQ(doubles.names(), (std::vector<std::string>{"sceIpuInit"}));
}

TEST_F(MpegIpuLibraryTest, InterruptsAfterEachRoutine) {
  struct Case {
    const char* name;
    GuestFn fn;
    bool always_on;  // ends with EIntr whatever the state before
  };
  const Case cases[] = {
      {"sceMpegInit", sceMpegInit, false},
      {"setD3_CHCR", setD3_CHCR, true},
      {"setD4_CHCR (stop and restart)", setD4_CHCR_01819FA0, true},
      {"setD4_CHCR (start-up)", setD4_CHCR_0181A2A8, true},
      {"_clearEach", _clearEach, false},
      {"_sendDataToIPU", _sendDataToIPU, false},
  };
  test::GameDoubles doubles;
  doubles.stub("sceIpuInit");  // its channel-4 writer enables interrupts in any case
  for (const Case& c : cases) {
    for (bool on : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (on ? " entered with interrupts on" : " entered with interrupts off"));
      set_interrupts(on);
      // All routines get the same arguments. For the channel writers a0 is the control word, and
      // 0x00100000 has no start bit, so no transfer begins.
      call_game_args(&ctx, c.fn, 0x00100000, 0x00200000, 16);
      // The writers end with EIntr unconditionally, so they turn interrupts on even when entered
      // with them off. The others must give back the state they found, or a caller's protected
      // section would be opened early.
      EXPECT_EQ(interrupts_on(), on || c.always_on);
    }
  }
}

TEST_F(MpegIpuLibraryTest, Mpeg1SwitchChangesOnlyBit23) {
  test::IpuRegisterLog log;
  uint32_t ctrl = 0x00030000;
  // The answer is read from `ctrl` at each access, so the test can feed a written value back as
  // the register's next content.
  log.answer(kCtrl, [&](uint32_t) { return ctrl; });
  call_game_args(&ctx, _ipuSetMPEG1, 1);
  ASSERT_EQ(log.writes.size(), 1u);
  // 1 << 23 is 0x00800000; the bits already set in 0x00030000 must survive.
  EXPECT_EQ(log.writes[0], (Access{kCtrl, 0x00830000}));
  ctrl = log.writes[0].value;
  call_game_args(&ctx, _ipuSetMPEG1, 0);
  EXPECT_EQ(log.writes.back(), (Access{kCtrl, 0x00030000}));
}

TEST_F(MpegIpuLibraryTest, SyncModes) {
  test::IpuRegisterLog log;
  // The argument counts the reads so far: the first three see the busy bit and later ones an idle
  // IPU. Mode 1 uses up one busy answer, so mode 0 meets two more before the idle one, which makes
  // four reads in all.
  log.answer(kCtrl, [](uint32_t n) { return n < 3 ? kCtrlBusy : 0u; });
  call_game_args(&ctx, sceIpuSync, 2);
  EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_EQ(log.reads_of(kCtrl), 0u) << "mode 2 reads nothing";
  call_game_args(&ctx, sceIpuSync, 1);
  EXPECT_EQ(ctx.v0(), 1u) << "mode 1 asks once";
  EXPECT_EQ(log.reads_of(kCtrl), 1u);
  call_game_args(&ctx, sceIpuSync, 0);
  EXPECT_EQ(ctx.v0(), 0u);
  EXPECT_EQ(log.reads_of(kCtrl), 4u) << "mode 0 waits until the IPU is idle";
}

TEST_F(MpegIpuLibraryTest, StopSavesBothChannelsAfterTheOutputFifoEmpties) {
  constexpr GuestAddr kSave = 0x00100000;
  ee_register(kD4Madr) = 0x00400000;
  ee_register(kD4Tadr) = 0x00410000;
  ee_register(kD4Qwc) = 0x20;
  ee_register(kD3Madr) = 0x00500000;
  ee_register(kD3Qwc) = 0x30;
  test::IpuRegisterLog log;
  // Bits 4 to 7 count what is left in the output FIFO. Two reads show it filled; the third has
  // only the MPEG-1 bit, which must not keep the wait going.
  log.answer(kCtrl, [](uint32_t n) { return n < 2 ? 0x000000F0u : 0x00800000u; });
  log.answer(kBp, 0x00010215);
  call_game_args(&ctx, sceIpuStopDMA, kSave);
  EXPECT_EQ(mem_read32(kSave + ipu_dma_save::kD4Madr), 0x00400000u);
  EXPECT_EQ(mem_read32(kSave + ipu_dma_save::kD4Tadr), 0x00410000u);
  EXPECT_EQ(mem_read32(kSave + ipu_dma_save::kD4Qwc), 0x20u);
  // The control word is saved after the stop, so the record holds the stopping value 1 without the
  // start bit; the restart adds that bit again.
  EXPECT_EQ(mem_read32(kSave + ipu_dma_save::kD4Chcr), 1u);
  EXPECT_EQ(mem_read32(kSave + ipu_dma_save::kD3Madr), 0x00500000u);
  EXPECT_EQ(mem_read32(kSave + ipu_dma_save::kD3Qwc), 0x30u);
  EXPECT_EQ(mem_read32(kSave + ipu_dma_save::kD3Chcr), 0u);
  EXPECT_EQ(mem_read32(kSave + ipu_dma_save::kIpuBp), 0x00010215u);
  EXPECT_EQ(mem_read32(kSave + ipu_dma_save::kIpuCtrl), 0x00800000u);
  EXPECT_EQ(log.reads_of(kCtrl), 4u) << "two polls with a full FIFO, the empty one, the saved word";
  // Channel 4 stopped before the wait, channel 3 after it.
  EXPECT_EQ(log.writes_to({kD4Chcr, kD3Chcr}), (std::vector<Access>{{kD4Chcr, 1}, {kD3Chcr, 0}}));
}

TEST_F(MpegIpuLibraryTest, RestartResendsWhatTheIpuHeld) {
  constexpr GuestAddr kSave = 0x00100000;
  struct Case {
    const char* what;
    uint32_t d3_madr, d4_madr, d4_qwc, bp;
    std::vector<Access> expected;
  };
  // BP 0x00010215 holds bit position 0x15, 2 quadwords in the input FIFO and 1 in the IPU's own
  // buffer. Those 3 were already fetched, so the address goes back 48 bytes and the count rises
  // from 0x20 to 0x23. In the fourth case 48 - 48 gives address 0, and channel 4 stays stopped
  // although its count is not 0.
  const Case cases[] = {
      {"ifc 2, fp 1: three quadwords earlier, three more",
       0x00500000, 0x00400000, 0x20, 0x00010215,
       {{kD3Madr, 0x00500000}, {kD3Qwc, 0x30}, {kD3Chcr, 0x100}, {kCmd, 0x15},
        {kD4Madr, 0x00400000 - 48}, {kD4Tadr, 0x00410000}, {kD4Qwc, 0x23}, {kD4Chcr, 0x101}}},
      {"no channel-3 transfer saved", 0, 0x00400000, 0x20, 0x00000003,
       {{kCmd, 0x03}, {kD4Madr, 0x00400000}, {kD4Tadr, 0x00410000}, {kD4Qwc, 0x20}, {kD4Chcr, 0x101}}},
      {"rewound address 0", 0, 48, 0x20, 0x00010200, {{kCmd, 0}}},
      {"count 0", 0, 0x00400000, 0, 0x00000000, {{kCmd, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
      mem_write32(kSave + ipu_dma_save::kD3Madr, c.d3_madr);
    // The count is the same in every case, so the saved address alone decides whether channel 3
    // starts.
    mem_write32(kSave + ipu_dma_save::kD3Qwc, 0x30);
    mem_write32(kSave + ipu_dma_save::kD3Chcr, 0);
    mem_write32(kSave + ipu_dma_save::kD4Madr, c.d4_madr);
    mem_write32(kSave + ipu_dma_save::kD4Tadr, 0x00410000);
    mem_write32(kSave + ipu_dma_save::kD4Qwc, c.d4_qwc);
    mem_write32(kSave + ipu_dma_save::kD4Chcr, 1);
    mem_write32(kSave + ipu_dma_save::kIpuBp, c.bp);
    test::IpuRegisterLog log;
    call_game_args(&ctx, sceIpuRestartDMA, kSave);
    // The filter leaves out the suspend and resume writes around each control word. The order
    // matters: the command that clears the input FIFO and sets the bit position must come before
    // channel 4 sends data, or the data sent again would be cleared with it.
    EXPECT_EQ(log.writes_to({kD3Madr, kD3Qwc, kD3Chcr, kCmd, kD4Madr, kD4Tadr, kD4Qwc, kD4Chcr}), c.expected);
  }
}

}  // namespace
}  // namespace gm3::game
