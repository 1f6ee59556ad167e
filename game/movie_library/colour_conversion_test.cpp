/*
 * Checks the colour conversion through the registers it drives: the tests run a whole conversion,
 * a single wait or one DMAC handler, then compare the logged IPU and DMA writes, the dispatched
 * callback types and the chunk records with worked values. The fixture replaces only
 * _dispatchMpegCallback, so a chunked transfer passes through the kernel's own handler
 * registration, completion and removal. Tests of failing output stub more, to make a chunk fail, a
 * channel stop early or a channel stay started.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "game/functions.h"
#include "game/movie_library/movie_library.h"
#include "game/sdk_system/kernel_library.h"
#include "runtime/core/hle.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "tests/support/game_doubles.h"
#include "tests/support/ipu_register_log.h"
#include "tests/support/kernel_library_fixture.h"

namespace gm3::game {
namespace {

using namespace mpeg_state;
using Access = test::IpuRegisterLog::Access;
using Accesses = std::vector<Access>;

constexpr GuestAddr kSt = 0x00100000, kRef = 0x00102000, kChunks = 0x00104000;
// Both addresses have a bit above 0x0FFFFFFF, so a masked address (0x00400000, 0x00800000) can be
// told from one passed as stored.
constexpr GuestAddr kImage = 0x20400000, kOut = 0x20800000;

// The conversion runs with the real kernel: its DMAC handlers are called from the CHCR writes.
class MpegColourConversionTest : public test::KernelLibraryTest {
 protected:
  void SetUp() override {
    KernelLibraryTest::SetUp();
    movie_library_reset_for_tests();
    hle_reset_mpeg_for_tests();  // no runtime decoder takes the conversion's input
    mem_write32(kSt + kImageBuffer, kOut);
    mem_write32(kRef + ref_picture::kImage, kImage);
    // The type is read during the call because the record lies in mpeg_dispatch_type's guest
    // frame, which is closed right after.
    doubles.stub("_dispatchMpegCallback", [this](Ctx*, test::RecordedCall& call) {
      dispatched.push_back(mem_read32(call.a[1]));
    });
  }
  // Only the product of the two sizes reaches the conversion, so a case picks any pair that gives
  // its macroblock count.
  void convert(int32_t mb_width, int32_t mb_height) {
    mem_write32(kRef + ref_picture::kMbWidth, static_cast<uint32_t>(mb_width));
    mem_write32(kRef + ref_picture::kMbHeight, static_cast<uint32_t>(mb_height));
    call_game_args(&main_ctx, _csc_storeRefImage, kSt, kRef);
  }
  static std::vector<uint32_t> sorted(std::vector<uint32_t> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  static std::vector<uint32_t> values(const Accesses& a) {
    std::vector<uint32_t> out;
    for (const Access& x : a) out.push_back(x.value);
    return out;
  }
  test::GameDoubles doubles;
  // Callback types in the order they were dispatched.
  std::vector<uint32_t> dispatched;
};

TEST_F(MpegColourConversionTest, OutputInChunksOf1023Macroblocks) {
  struct Case {
    const char* what;
    int32_t mb_width, mb_height;
    Accesses d3;                  // MADR and QWC of every channel-3 start
    std::vector<uint32_t> csc;    // the CSC words, in any order
  };
  // 1023 * 64 = 0xFFC0 quadwords fill one chunk, and the next starts 0xFFC00 bytes on, at
  // 0x008FFC00. The chunk count is n / 1023 + 1, so 1024 gives 2 with a rest of 1, while the exact
  // multiple 2046 gives 3 with a rest of 0: the third start has QWC 0 and the command 0x70000000.
  const Case cases[] = {
      {"1023: one transfer", 33, 31, {{dma_reg::kD3Madr, 0x00800000}, {dma_reg::kD3Qwc, 0xFFC0}}, {0x700003FF}},
      {"1024: 1023 and 1",
       32,
       32,
       {{dma_reg::kD3Madr, 0x00800000}, {dma_reg::kD3Qwc, 0xFFC0}, {dma_reg::kD3Madr, 0x008FFC00}, {dma_reg::kD3Qwc, 64}},
       {0x700003FF, 0x70000001}},
      {"2046: a last chunk of nothing",
       62,
       33,
       {{dma_reg::kD3Madr, 0x00800000},
        {dma_reg::kD3Qwc, 0xFFC0},
        {dma_reg::kD3Madr, 0x008FFC00},
        {dma_reg::kD3Qwc, 0xFFC0},
        {dma_reg::kD3Madr, 0x009FF800},
        {dma_reg::kD3Qwc, 0}},
       {0x700003FF, 0x700003FF, 0x70000000}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The fixture's list outlives a loop pass, so it is emptied for the next case.
    dispatched.clear();
    test::IpuRegisterLog log;
    convert(c.mb_width, c.mb_height);
    EXPECT_EQ(log.writes_to({dma_reg::kD3Madr, dma_reg::kD3Qwc}), c.d3);
    std::vector<uint32_t> commands = values(log.writes_to({ipu_reg::kCmd}));
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.front(), 0u);  // BCLR empties the input first
    commands.erase(commands.begin());
    // Order is left out because _doCSC2 starts channel 3 before it writes its own command: a
    // handler called from that start writes the later chunk's command first.
    EXPECT_EQ(sorted(commands), sorted(c.csc));
    // Stop DMA, conversion running, restart DMA: the first and last come from _csc_storeRefImage,
    // the middle one from _doCSC or _doCSC2.
    EXPECT_EQ(dispatched, (std::vector<uint32_t>{2, 4, 3}));
    // The handlers are gone: the next registration takes the first entry again.
    EXPECT_EQ(test::guest_syscall(&main_ctx, 18, 3, 0x01817248, 0, kChunks), 1);
    // Takes the probe registration out by its id, so the next case can expect entry 1 again.
    test::guest_syscall(&main_ctx, 19, 3, 1);
  }
}

TEST_F(MpegColourConversionTest, InputInOneTransferOrInChunksOf0xFFFFQuadwords) {
  struct Case {
    const char* what;
    int32_t mb_width, mb_height;
    Accesses d4;
  };
  // A macroblock is 24 quadwords of input. 2730 * 24 = 65520 fits in 0xFFFF; 2731 * 24 = 65544
  // leaves 9 for a second chunk at 0x00400000 + 0xFFFF0. The single transfer masks its address,
  // whereas the first of several chunks does not.
  const Case cases[] = {
      {"2730 macroblocks: one transfer", 65, 42, {{dma_reg::kD4Madr, 0x00400000}, {dma_reg::kD4Qwc, 65520}}},
      {"2731: the first chunk from the address as stored",
       2731,
       1,
       {{dma_reg::kD4Madr, kImage}, {dma_reg::kD4Qwc, 0xFFFF}, {dma_reg::kD4Madr, 0x004FFFF0}, {dma_reg::kD4Qwc, 9}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::IpuRegisterLog log;
    convert(c.mb_width, c.mb_height);
    EXPECT_EQ(log.writes_to({dma_reg::kD4Madr, dma_reg::kD4Qwc}), c.d4);
    EXPECT_EQ(test::guest_syscall(&main_ctx, 18, 4, 0x01817548, 0, kChunks), 1);
    test::guest_syscall(&main_ctx, 19, 4, 1);
  }
}

TEST_F(MpegColourConversionTest, IpuIsResetOnlyWhenItReportsAnError) {
  for (bool error : {false, true}) {
    SCOPED_TRACE(error);
    test::IpuRegisterLog log;
    log.answer(ipu_reg::kCtrl, error ? ipu_reg::kCtrlError : 0u);
    convert(2, 2);
    EXPECT_EQ(values(log.writes_to({ipu_reg::kCtrl})), error ? std::vector<uint32_t>{0x40000000} : std::vector<uint32_t>{});
  }
}

TEST_F(MpegColourConversionTest, HandlersEnableInterruptsOnlyOnTheirNormalPath) {
  struct Case {
    const char* what;
    GuestFn handler;
    // The input record holds remaining quadwords and next address; the output record holds chunks
    // done, error, macroblocks, next address and chunk count.
    std::vector<uint32_t> record;
    uint32_t d3_qwc;
    int32_t result;
    bool ei;
    std::vector<uint32_t> record_after;
  };
  // Sending 0xFFFF of 0x10000 quadwords leaves 1. For the output, the done count rises to 1, which
  // is the last index of 2 chunks, so the macroblock count becomes 2000 - 1023 = 977. With the
  // count already at 1 it rises to 2, past the last index, and nothing is started, yet interrupts
  // are still enabled.
  const Case cases[] = {
      {"input: nothing left", &_ch4dma, {0, 0x00500000}, 0, 1, false, {0, 0x00500000}},
      {"input: a full chunk more", &_ch4dma, {0x10000, 0x00500000}, 0, 0, true, {1, 0x005FFFF0}},
      {"output: channel not finished", &_ch3dmaCSC, {0, 0, 2000, 0x00900000, 2}, 5, 0, false, {1, 1, 2000, 0x00900000, 2}},
      {"output: the last chunk", &_ch3dmaCSC, {0, 0, 2000, 0x00900000, 2}, 0, 0, true, {1, 0, 977, 0x00900000, 2}},
      {"output: complete", &_ch3dmaCSC, {1, 0, 977, 0x00900000, 2}, 0, 0, true, {2, 0, 977, 0x00900000, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    for (size_t i = 0; i < c.record.size(); ++i) mem_write32(kChunks + 4 * i, c.record[i]);
    // A nonzero remainder makes _ch3dmaCSC record an error and return early; _ch4dma never reads
    // this register.
    mem_write32(dma_reg::kD3Qwc, c.d3_qwc);
    main_ctx.cop0[kCop0Status] = 0;
    call_game_args(&main_ctx, c.handler, 3, kChunks);
    EXPECT_EQ(main_ctx.v0_s32(), c.result);
    EXPECT_EQ((main_ctx.cop0[kCop0Status] & kStatusEIE) != 0, c.ei);
    for (size_t i = 0; i < c.record_after.size(); ++i) EXPECT_EQ(mem_read32(kChunks + 4 * i), c.record_after[i]) << i;
  }
}

TEST_F(MpegColourConversionTest, FailedOutputChunkEndsTheWaitWithAnError) {
  doubles.stub("_Error");
  doubles.stub("_ch3dmaCSC", [](Ctx* x, test::RecordedCall&) {
    // Offset 4 is the record's error word. The done count stays at 0 of 3, so only the error can
    // end the wait.
    mem_write32(x->a1() + 4, 1);  // error, and no further chunk
    x->set_v0(0);
  });
  call_game_args(&main_ctx, _doCSC2, kSt, kOut, 3000);
  EXPECT_EQ(doubles.args_of("_Error", 2), (std::vector<test::Words>{{kSt, 0x01931620}}));
  EXPECT_EQ(doubles.calls_of("_ch3dmaCSC").size(), 1u);
  // Getting entry 1 shows that the handler was removed on the error path too.
  EXPECT_EQ(test::guest_syscall(&main_ctx, 18, 3, 0x01817248, 0, kChunks), 1);
}

// The output's channel stops with chunks left and no error: no handler took its completion (it
// could not be registered), so no further chunk can come. The wait ends and reports the failed
// output instead of waiting for ever.
TEST_F(MpegColourConversionTest, OutputThatStopsWithChunksLeftEndsTheWait) {
  doubles.stub("_Error");
  doubles.stub("AddDmacHandler2", 0xFFFFFFFFu);
  doubles.stub("EnableDmac");
  doubles.stub("DisableDmac");
  doubles.stub("RemoveDmacHandler");
  call_game_args(&main_ctx, _doCSC2, kSt, kOut, 3000);
  EXPECT_EQ(doubles.args_of("_Error", 2), (std::vector<test::Words>{{kSt, 0x01931620}}));
  EXPECT_EQ(doubles.args_of("DisableDmac", 1), (std::vector<test::Words>{{3}}));
  EXPECT_EQ(doubles.calls_of("RemoveDmacHandler").size(), 1u);
  // Only the running callback appears, since _doCSC2 is called without _csc_storeRefImage around
  // it.
  EXPECT_EQ(dispatched, (std::vector<uint32_t>{4}));
}

// A handler whose record does not lie in the game's memory acknowledges its channel and starts
// nothing: no record is written, no transfer is started and interrupts stay as they were.
TEST_F(MpegColourConversionTest, HandlerWithAnAbsentRecordStartsNothing) {
  struct Case {
    const char* what;
    GuestFn handler;
    int32_t result;
    uint32_t d_stat;
  };
  const Case cases[] = {
      {"output", &_ch3dmaCSC, 0, 8},
      {"input", &_ch4dma, 1, 16},
  };
  uint8_t* const ram = guest_ram_ptr(0);
  for (const Case& c : cases) {
    // 0x000FFFFC starts below 0x00100000 and runs across it; 0x01FFFFF0 leaves 16 bytes before
    // 0x02000000, fewer than the output record's 20.
    for (GuestAddr record : {0x00000000u, 0x000FFFFCu, 0x01FFFFF0u, 0x02000000u}) {
      SCOPED_TRACE(testing::Message() << c.what << " at " << std::hex << record);
      const std::vector<uint8_t> before(ram, ram + kGuestRamBytes);
      test::IpuRegisterLog log;
      main_ctx.cop0[kCop0Status] = 0;
      call_game_args(&main_ctx, c.handler, 3, record);
      EXPECT_EQ(main_ctx.v0_s32(), c.result);
      EXPECT_EQ(main_ctx.cop0[kCop0Status] & kStatusEIE, 0u);
      // The full log is compared, so the acknowledgement must be the only register write.
      EXPECT_EQ(log.writes, (Accesses{{dma_reg::kDStat, c.d_stat}}));
      EXPECT_TRUE(std::equal(before.begin(), before.end(), ram));
    }
  }
}

TEST_F(MpegColourConversionTest, MacroblockOutputGoesToTheScratchpad) {
  test::IpuRegisterLog log;
  call_game_args(&main_ctx, receiveDataFromIPU, 0x70001800, 768);
  // 0x70001800 keeps its low 28 bits and gains bit 31, which marks the scratchpad; 768 bytes are
  // 48 quadwords.
  EXPECT_EQ(log.writes_to({dma_reg::kD3Madr, dma_reg::kD3Qwc, dma_reg::kD3Chcr}),
            (Accesses{{dma_reg::kD3Madr, 0x80001800}, {dma_reg::kD3Qwc, 48}, {dma_reg::kD3Chcr, 0x100}}));
}

// The conversion's output channel stays started (an IPU that never delivers the converted
// macroblocks): each poll of it takes its units from the frame's work share, and a share that
// cannot give the next one ends the wait.
TEST_F(MpegColourConversionTest, ConversionWaitOnAChannelThatNeverFinishesEndsWithTheShare) {
  constexpr uint64_t kGiven = 200;
  doubles.stub("_dispatchMpegCallback", [this](Ctx*, test::RecordedCall& call) {
    dispatched.push_back(mem_read32(call.a[1]));
    // _doCSC dispatches this type after starting the channel and before polling it, so the start
    // bit set here is what the loop sees.
    if (dispatched.back() == mpeg_callback::kCscRunning) ee_register(dma_reg::kD3Chcr) |= dma_reg::kChcrStart;
  });
  // Enough for 200 polls and half of another, so the 201st take fails and ends the loop.
  work_share_open(kGiven * kMpegPollUnits + kMpegPollUnits / 2);
  call_game_args(&main_ctx, _doCSC, kSt, kOut, 10);
  const bool spent = work_share_spent();
  // Reopens the share with its default once the result has been read, so the small one does not
  // stay in force.
  work_share_open();
  EXPECT_TRUE(spent);
  EXPECT_EQ(dispatched, (std::vector<uint32_t>{mpeg_callback::kCscRunning}));
}

}  // namespace
}  // namespace gm3::game
