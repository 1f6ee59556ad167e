// Drawing environments, clear sprites, the double buffer and image loads, through the
// runtime's real DMA controller, GIF and GS.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "game/sdk_system/graphics_library.h"
#include "runtime/graphics/display.h"
#include "tests/support/graphics_library_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

using Names = std::vector<std::string>;
using Write = std::pair<uint32_t, uint64_t>;

// The recorder's lambdas capture nothing, so what they collect has to live at namespace scope.
// SetUp empties it, and a test that sends several packets must clear it between them.
std::vector<Write> g_writes;
// The second callback ignores its data and logs the pair 0xFFFF, 0, so output arriving by that
// route makes an exact comparison of g_writes fail.
const GifOutput kRecorder = {[](uint32_t addr, uint64_t value) { g_writes.emplace_back(addr, value); },
                             [](const uint8_t*) { g_writes.emplace_back(0xFFFF, 0); }};

class GsDrawLibrary : public test::GraphicsLibraryTest {
 protected:
  void SetUp() override {
    GraphicsLibraryTest::SetUp();
    g_writes.clear();
  }
  // Tests that read pixels back from GS memory leave this out, since their packets have to reach
  // the GS itself.
  void record_gif() { gif_set_output(&kRecorder); }
  static uint64_t value(GuestAddr pair) { return mem_read64(pair + kPairValue); }
  static uint64_t regnum(GuestAddr pair) { return mem_read64(pair + kPairReg); }
};

// The areas lie 0x10000 bytes apart, so a record, a double buffer and an image can be in use
// together without overlapping.
constexpr GuestAddr kRec = 0x00200000, kDb = 0x00210000, kPixels = 0x00220000;

// Pages are the width rounded up to 64 pixels times the height rounded up to 32 lines, or to 64
// lines when bit 1 of the format is set. Width -64 gives (-64 + 63) / 64, which truncates to 0.
// For 4096x8192, 64 x 256 = 16384 pages; shifted left by 17 that is 0x80000000, and the arithmetic
// shift back by 16 leaves 0xFFFF8000.
TEST_F(GsDrawLibrary, ZBufferFollowsOneOrTwoFrameBuffers) {
  struct Case {
    int16_t inter, out, ff, revision;
    uint32_t psm, w, h, result;
  } cases[] = {
      {1, 2, 1, 0x1B, 0, 640, 224, 140},  // interlaced field: 10 x 7 pages, twice
      {1, 2, 0, 0x1B, 0, 640, 224, 70},   // interlaced frame: once (other words of the record ignored)
      {1, 3, 0, 1, 0, 640, 224, 70},
      {0, 2, 0, 0x1B, 0, 640, 224, 140},
      {1, 2, 1, 0x1B, 2, 640, 224, 80},   // 16-bit: 64-line pages, 10 x 4
      {1, 2, 1, 0x1B, 0x30, 640, 223, 140},
      {1, 2, 1, 0x1B, 0, 0x10640, 224, 350},  // the width is the register's short: 1600, 25 x 7 pages
      {1, 2, 1, 0x1B, 0, 0xFFC0, 224, 0},   // width -64: no pages
      {1, 2, 1, 0x1B, 0, 4096, 8192, 0xFFFF8000},  // 16384 pages: the doubled short wraps negative
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.psm << " " << c.w << "x" << c.h << " inter " << c.inter << " ff " << c.ff);
    set_modes(c.inter, c.out, c.ff, c.revision);
    EXPECT_EQ(run(game::sceGszbufaddr, {c.psm, c.w, c.h}), c.result);
  }
}

// XYOFFSET is (0x800 - half size) in sixteenths of a pixel: 2048 - 320 = 0x6C0 gives 0x6C00, and
// 2048 - 112 = 0x790 gives 0x7900. Bit 32 of ZBUF is set when ztest is 0. A width of 4096 needs 64
// units, which the six-bit mask turns into 0, hence the zero frame value of the last case.
TEST_F(GsDrawLibrary, DrawEnvironmentRecordBitForBit) {
  set_modes(1, 2, 1);
  struct Case {
    const char* name;
    uint32_t psm, w, h, ztest, zpsm;
    uint64_t frame, zbuf, xyoffset, scissor, dthe_set, test;
  } cases[] = {
      {"32-bit, no Z test", 0, 640, 224, 0, 0x31, 10ull << 16, 140 | 1ull << 24 | 1ull << 32,
       0x6C00ull | 0x7900ull << 32, 639ull << 16 | 223ull << 48, 0, 0x30000},
      {"16-bit, Z test GEQUAL", 2, 512, 448, 2, 0x3A, 8ull << 16 | 2ull << 24, 112 | 10ull << 24,
       0x7000ull | 0x7200ull << 32, 511ull << 16 | 447ull << 48, 1, 0x50000},
      {"format and Z test masked", 0x13, 640, 224, 7, 0x12, 10ull << 16 | 3ull << 24, 80 | 2ull << 24,
       0x6C00ull | 0x7900ull << 32, 639ull << 16 | 223ull << 48, 1, 0x70000},
      // A height of -1: its halves and decrements spill over the fields above them.
      {"height -1", 0, 640, 0xFFFF, 1, 0, 10ull << 16, 0, 0x6C00ull | 0x8010ull << 32, 0xFFFE0000027F0000ull, 0,
       0x30000},
      // 16384 pages: the Z base's short is negative and fills every bit above it.
      {"Z base past 0x7FFF", 0, 4096, 8192, 1, 0, 0ull << 16, 0xFFFFFFFFFFFF8000ull, 0, 0, 0, 0x30000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (uint32_t k = 0; k < 16; ++k) mem_write64(kRec + 8 * k, 0);
    // These three registers are read, changed in bit 0 and written back, so the seeds show that
    // the other bits survive. Whatever a caller leaves in the record ends up in the packet.
    mem_write64(kRec + gs_draw_env::kPrmodecont, 0xA0);
    mem_write64(kRec + gs_draw_env::kColclamp, 0xB0);
    // Bit 0 starts set, so the 32-bit formats must clear it while the formats with bit 1 set must
    // keep it.
    mem_write64(kRec + gs_draw_env::kDthe, 0xC1);
    EXPECT_EQ(run(game::sceGsSetDefDrawEnv, {kRec, c.psm, c.w, c.h, c.ztest, c.zpsm}), 8u);
    using namespace gs_draw_env;
    EXPECT_EQ(value(kRec + kFrame), c.frame);
    EXPECT_EQ(value(kRec + kZbuf), c.zbuf);
    // A zero in the table means that the case does not check XYOFFSET and SCISSOR.
    if (c.xyoffset != 0) {
      EXPECT_EQ(value(kRec + kXyoffset), c.xyoffset);
      EXPECT_EQ(value(kRec + kScissor), c.scissor);
    }
    EXPECT_EQ(value(kRec + kPrmodecont), 0xA1u);
    EXPECT_EQ(value(kRec + kColclamp), 0xB1u);
    EXPECT_EQ(value(kRec + kDthe), 0xC0u | c.dthe_set);
    EXPECT_EQ(value(kRec + kTest), c.test);
    // The packet order of the eight pairs, 16 bytes apart.
    const uint64_t regs[8] = {0x4C, 0x4E, 0x18, 0x40, 0x1A, 0x46, 0x45, 0x47};
    for (uint32_t k = 0; k < 8; ++k) EXPECT_EQ(regnum(kRec + 16 * k), regs[k]);
  }
}

TEST_F(GsDrawLibrary, ClearSpriteTakesItsLastArgumentsFromTheStack) {
  // The function reads b, a and z at its entry sp, so they must be stored at the stack pointer
  // with which run enters it.
  const uint32_t sp = main_ctx.sp();
  mem_write64(sp + 0, 0x1140);            // b: the byte 0x40
  mem_write64(sp + 8, 0x227F);            // a: the byte 0x7F
  // The upper word is filled with ones to show that just 32 bits are read; otherwise they would be
  // lost in the shift by 32 unnoticed.
  mem_write64(sp + 16, 0xFFFFFFFF12345678ull);  // z: the word
  // The red argument 0x1FF is cut to 0xFF. The sprite's second corner is the first plus the size:
  // 1728 + 640 = 2368 and 1936 + 224 = 2160. The leading test value stays 0x30000 whatever ztest
  // is, and the closing one is (2 << 17) | 0x10000 = 0x50000.
  EXPECT_EQ(run(game::sceGsSetDefClear, {kRec, 2, 1728, 1936, 640, 224, 0x1FF, 0x80}), 6u);
  using namespace gs_clear;
  const uint64_t z = 0x12345678ull << 32;
  const std::pair<uint64_t, uint64_t> want[6] = {
      {0x30000, 0x47},
      {6, 0x00},
      {0xFF | 0x80ull << 8 | 0x40ull << 16 | 0x7Full << 24 | 0x3F800000ull << 32, 0x01},
      {(1728ull << 4) | (1936ull << 4) << 16 | z, 0x05},
      {(2368ull << 4) | (2160ull << 4) << 16 | z, 0x05},
      {0x50000, 0x47},
  };
  for (uint32_t k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(value(kRec + 16 * k), want[k].first);
    EXPECT_EQ(regnum(kRec + 16 * k), want[k].second);
  }
}

// A GIF tag with NLOOP A+D quadwords and one more that does not belong to it.
void put_draw_packet(GuestAddr at, uint32_t nloop) {
  // NLOOP in the low bits, EOP at bit 15 and one register per loop at bit 60; the descriptor 0xE
  // in the next doubleword selects A+D.
  mem_write64(at, nloop | 1ull << 15 | 1ull << 60);
  mem_write64(at + 8, 0xE);
  for (uint32_t k = 0; k <= nloop; ++k) {
    // Values and register numbers both count up with k, so a missing, repeated or reordered
    // quadword shows in the recorded list.
    mem_write64(at + 16 + 16 * k, 0x1000 + k);
    mem_write64(at + 24 + 16 * k, 0x40 + k);
  }
}

TEST_F(GsDrawLibrary, PutDrawEnvSendsTheTagAndItsQuadwordsThroughTheGifChannel) {
  record_gif();
  for (uint32_t at : {0x00230000u, 0x20230100u, 0x70000100u}) {  // RAM, its uncached mirror, the scratchpad
    SCOPED_TRACE(at);
    g_writes.clear();
    put_draw_packet(at, 2);
    EXPECT_EQ(run(game::sceGsPutDrawEnv, {at}), 0u);
    // NLOOP 2 makes a transfer of 3 quadwords, the tag included. A count of one too few would lose
    // register 0x41.
    EXPECT_EQ(g_writes, (std::vector<Write>{{0x40, 0x1000}, {0x41, 0x1001}}));
    EXPECT_EQ(mem_read32(dma_reg::kD2Chcr) & dma_reg::kChcrStr, 0u);
  }
}

TEST_F(GsDrawLibrary, ABusyGifChannelTimesOutWithTheMessageAndSendsNothing) {
  record_gif();
  doubles.stub("scePrintf");
  put_draw_packet(kRec, 1);
  // With the start bit stuck, wait_gif_idle polls until its count passes kGsPollLimit, then prints
  // and returns before the channel's registers are written.
  ee_register(dma_reg::kD2Chcr) = 0x100;  // a transfer that never ends
  EXPECT_EQ(run(game::sceGsPutDrawEnv, {kRec}), 0xFFFFFFFFu);
  ASSERT_EQ(doubles.calls().size(), 1u);
  EXPECT_EQ(doubles.calls()[0].a[0], kPutDrawEnvTimeoutMessage);
  EXPECT_TRUE(g_writes.empty());
}

TEST_F(GsDrawLibrary, DoubleBufferRecordsOfTheModes) {
  doubles.stub("checkModelVersion", 0);
  struct Case {
    const char* name;
    int16_t inter, ff;
    uint32_t clear;
    uint64_t nloop, second_fbp;
  } cases[] = {
      {"interlaced field, clearing", 1, 1, 1, 14, 70},
      {"interlaced frame: one frame buffer", 1, 0, 0, 8, 0},
      {"non-interlaced", 0, 0, 0x10000, 8, 70},  // the clear flag is a short
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_modes(c.inter, 2, c.ff);
    // Ones everywhere make any field that the set-up leaves alone recognisable, which the check
    // for absent clear sprites depends on.
    for (uint32_t k = 0; k < gs_dbuff::kSize; k += 8) mem_write64(kDb + k, 0xFFFFFFFFFFFFFFFFull);
    const uint32_t sp = main_ctx.sp();
    run(game::sceGsSetDefDBuff, {kDb, 0, 640, 224, 0, 0x31, c.clear});
    // The set-up opens a 64-byte guest frame and passes b, a and z of the clear on it; the stack
    // pointer must be back where it was.
    EXPECT_EQ(main_ctx.sp(), sp);
    using namespace gs_dbuff;
    for (uint32_t tag : {kGiftag0, kGiftag1}) {
      // NLOOP is 8 for the drawing environment alone and 14 when the 6 pairs of the clear follow
      // it.
      EXPECT_EQ(mem_read64(kDb + tag), c.nloop | 1ull << 15 | 1ull << 60);
      EXPECT_EQ(mem_read64(kDb + tag + 8), 0xEu);
    }
    EXPECT_EQ(mem_read64(kDb + kDisp0 + gs_disp_env::kDispfb), 10u << 9);
    // The Z base of 140 pages halves to 70, the start of the second frame buffer. It goes into
    // display 1 and drawing 0, so the half being shown is never the half being drawn. In
    // interlaced frame mode both stay at 0.
    EXPECT_EQ(mem_read64(kDb + kDisp1 + gs_disp_env::kDispfb), 10u << 9 | c.second_fbp);
    EXPECT_EQ(mem_read64(kDb + kDraw0 + gs_draw_env::kFrame), 10ull << 16 | c.second_fbp);
    EXPECT_EQ(mem_read64(kDb + kDraw1 + gs_draw_env::kFrame), 10ull << 16);
    if (c.nloop == 14) {
      for (uint32_t clr : {kClear0, kClear1}) {
        EXPECT_EQ(value(kDb + clr + gs_clear::kXyz2A), (0x800ull - 320) << 4 | ((0x800ull - 112) << 4) << 16);
        EXPECT_EQ(value(kDb + clr + gs_clear::kXyz2B), (0x800ull + 320) << 4 | ((0x800ull + 112) << 4) << 16);
        EXPECT_EQ(value(kDb + clr + gs_clear::kRgbaq), 0x3F800000ull << 32);
      }
    } else {
      EXPECT_EQ(mem_read64(kDb + kClear0), 0xFFFFFFFFFFFFFFFFull);  // no clear sprites written
    }
  }
}

TEST_F(GsDrawLibrary, SwappingShowsAlternateFrameBuffersAndClearsTheDrawnHalf) {
  doubles.stub("checkModelVersion", 0);
  set_modes(1, 2, 1);  // NTSC interlaced field mode, as the movie player sets it up
  run(game::sceGsSetDefDBuff, {kDb, kPsmCt32, 640, 224, 0, kPsmZ32, 1});
  // 70 pages of 32 blocks; the pixel helpers and the display description take bases in blocks, the
  // registers in pages.
  constexpr uint32_t kSecond = 70 * 32;  // frame buffer 1, in blocks
  for (uint32_t y = 0; y < 224; ++y)
    for (uint32_t x = 0; x < 640; ++x) {
      gs_write_pixel(kPsmCt32, 0, 10, x, y, 0x11223344);
      gs_write_pixel(kPsmCt32, kSecond, 10, x, y, 0x55667788);
    }
  struct Step {
    // Field 0 shows buffer 0 and draws into the second, field 1 the reverse. Field 3 must act as
    // field 1, because the swap looks at bit 0 alone.
    uint32_t field, shown_fbp, drawn, kept;
  } steps[] = {{0, 0, kSecond, 0}, {1, kSecond, 0, kSecond}, {3, kSecond, 0, kSecond}};
  for (const Step& s : steps) {
    SCOPED_TRACE(s.field);
    // The half kept in this step may have been cleared by the step before, so it is painted again
    // before the swap.
    for (uint32_t y = 0; y < 224; ++y)
      for (uint32_t x = 0; x < 640; ++x) gs_write_pixel(kPsmCt32, s.kept, 10, x, y, 0x11223344);
    // The 0 is the result of sceGsPutDrawEnv, the last call of the swap, which passes through.
    EXPECT_EQ(run(game::sceGsSwapDBuff, {kDb, s.field}), 0u);
    // Drawing may still be in progress when the swap returns, so the rasteriser has to finish
    // before pixels are read.
    wait_rasteriser_idle();
    gs_display();
    const DisplayDesc& d = display_desc();
    EXPECT_EQ(d.fbp, s.shown_fbp);
    EXPECT_EQ(d.fbw, 10u);
    EXPECT_EQ(d.width, 640);
    EXPECT_EQ(d.height, 448);
    for (uint32_t y = 0; y < 224; y += 3)
      for (uint32_t x = 0; x < 640; x += 7) {
        // The drawn half is black over its 640 x 224; the shown half keeps its pixels.
        ASSERT_EQ(gs_read_pixel(kPsmCt32, s.drawn, 10, x, y), 0u) << x << "," << y;
        ASSERT_EQ(gs_read_pixel(kPsmCt32, s.kept, 10, x, y), 0x11223344u) << x << "," << y;
      }
  }
}

TEST_F(GsDrawLibrary, LoadImageSizesByPixelFormat) {
  // The size calculation picks its branch by an address read from guest memory, so the table must
  // be in place before the first call.
  put_load_image_table();
  doubles.stub("scePrintf");
  struct Case {
    uint32_t psm, w, h, result, nloop;
  } cases[] = {
      {kPsmCt32, 16, 16, 6, 64},       {kPsmCt24, 16, 16, 6, 48},    {kPsmCt16, 16, 16, 6, 32},
      {kPsmCt16S, 30, 2, 6, 7},        {kPsmT8, 16, 16, 6, 16},      {kPsmT4, 16, 16, 6, 8},
      {kPsmZ32, 512, 255, 6, 0x7F80},  {0x05, 16, 16, 6, 0},         // a format the table sends nowhere
      {59, 16, 16, 6, 0},              {0xFFFF, 16, 16, 6, 0},       // outside 0-58 (and negative)
      {kPsmCt32, 1024, 1024, 0, 0},    {kPsmCt32, 256, 512, 0, 0},   // 0x8000 quadwords: refused
      {kPsmCt32, 0xFFFF, 64, 6, 0x7FF0},  // width -1: a negative size passes and its low bits are sent
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "psm " << c.psm << " " << c.w << "x" << c.h);
    // The message count is checked per case, so earlier calls must be dropped.
    doubles.clear_calls();
    for (uint32_t k = 0; k < gs_load_image::kSize; k += 8) mem_write64(kRec + k, 0xDDDDDDDDDDDDDDDDull);
    EXPECT_EQ(run(game::sceGsSetDefLoadImage, {kRec, 0x1A40, 4, c.psm, 8, 24, c.w, c.h}), c.result);
    if (c.result == 0) {
      ASSERT_EQ(doubles.calls().size(), 1u);
      EXPECT_EQ(doubles.calls()[0].a[0], kLoadImageTooLargeMessage);
      EXPECT_EQ(mem_read64(kRec), 0xDDDDDDDDDDDDDDDDull);  // untouched
      // A refused image returns before the record is touched, so there is no tag to check.
      continue;
    }
    EXPECT_TRUE(doubles.calls().empty());
    EXPECT_EQ(mem_read64(kRec + gs_load_image::kGiftag1), c.nloop | 1ull << 15 | 2ull << 58);
    EXPECT_EQ(mem_read64(kRec + gs_load_image::kGiftag1 + 8), 0u);
  }
}

TEST_F(GsDrawLibrary, LoadImageRecordBitForBit) {
  put_load_image_table();
  run(game::sceGsSetDefLoadImage, {kRec, 0x1A40, 4, kPsmCt16, 8, 24, 32, 16});
  using namespace gs_load_image;
  // No EOP here: the image tag that follows continues the same packet and carries the EOP itself.
  EXPECT_EQ(mem_read64(kRec + kGiftag0), 4 | 1ull << 60);
  EXPECT_EQ(mem_read64(kRec + kGiftag0 + 8), 0xEu);
  EXPECT_EQ(value(kRec + kBitbltbuf), 0x1A40ull << 32 | 4ull << 48 | 2ull << 56);
  EXPECT_EQ(regnum(kRec + kBitbltbuf), 0x50u);
  EXPECT_EQ(value(kRec + kTrxpos), 8ull << 32 | 24ull << 48);
  EXPECT_EQ(regnum(kRec + kTrxpos), 0x51u);
  EXPECT_EQ(value(kRec + kTrxreg), 32ull | 16ull << 32);
  EXPECT_EQ(regnum(kRec + kTrxreg), 0x52u);
  EXPECT_EQ(value(kRec + kTrxdir), 0u);
  EXPECT_EQ(regnum(kRec + kTrxdir), 0x53u);
  // Short arguments spill: a negative x fills DSAY and the top bits; a dbp with bit 15 set
  // fills DBW and DPSM.
  run(game::sceGsSetDefLoadImage, {kRec, 0x8000, 4, kPsmCt16, 0xFFFF, 24, 32, 16});
  // 0x8000 is read as -32768 and sign-extended before the shift by 32, so its upper ones swallow
  // the width 4 and the format 2.
  EXPECT_EQ(value(kRec + kBitbltbuf), 0xFFFF800000000000ull);
  // x = -1 shifted by 32 sets the whole upper word, and y = 24 disappears in it.
  EXPECT_EQ(value(kRec + kTrxpos), 0xFFFFFFFF00000000ull);
}

// 0x77 differs from the normal result 6 and from the failure result 0, so it proves that this
// function ran and that its return value was passed on.
void entry_elsewhere(Ctx* ctx) { ctx->set_v0(0x77); }

TEST_F(GsDrawLibrary, AJumpTableEntryOutsideTheFunctionIsCalledThroughTheDispatcher) {
  put_load_image_table();
  // This address matches no case of the function's switch, so format 7 takes the default branch
  // and leaves without building the record.
  mem_write32(kLoadImageSizeTable + 4 * 7, 0x00180000);
  install_with_locals({{0x00180000, &entry_elsewhere, "entry_elsewhere"}});
  EXPECT_EQ(run(game::sceGsSetDefLoadImage, {kRec, 0, 1, 7, 0, 0, 16, 16}), 0x77u);
  // An entry that names no code calls nothing: the record is not set up and the result is 0,
  // said once.
  reset_dispatcher_reports_for_tests();
  test::LogCapture log;
  mem_write32(kLoadImageSizeTable + 4 * 8, 0x00190000);
  EXPECT_EQ(run(game::sceGsSetDefLoadImage, {kRec, 0, 1, 8, 0, 0, 16, 16}), 0u);
  EXPECT_EQ(log.count("sceGsSetDefLoadImage: game data names 00190000, where no code starts; that call is left out"), 1)
      << log.text();
  // The report is made once per address, so the state is reset again for whatever test runs next.
  reset_dispatcher_reports_for_tests();
}

TEST_F(GsDrawLibrary, ExecLoadImageUploadsPixelsThatReadBack) {
  put_load_image_table();
  // Each of the 256 pixels gets a different value, so a shifted or swapped row cannot pass.
  for (uint32_t i = 0; i < 256; ++i) mem_write32(kPixels + 4 * i, 0xA0000000u | i * 0x10203u);
  ASSERT_EQ(run(game::sceGsSetDefLoadImage, {kRec, 0x1000, 1, kPsmCt32, 32, 8, 16, 16}), 6u);
  // Two transfers run one after the other: the set-up quadwords, then the 64 quadwords of pixels,
  // whose count is read back from the image tag in the record.
  EXPECT_EQ(run(game::sceGsExecLoadImage, {kRec, kPixels}), 0u);
  wait_rasteriser_idle();
  for (uint32_t y = 0; y < 16; ++y)
    for (uint32_t x = 0; x < 16; ++x)
      ASSERT_EQ(gs_read_pixel(kPsmCt32, 0x1000, 1, 32 + x, 8 + y), 0xA0000000u | (y * 16 + x) * 0x10203u) << x << "," << y;
  // The pixel just left of the rectangle must stay untouched.
  EXPECT_EQ(gs_read_pixel(kPsmCt32, 0x1000, 1, 31, 8), 0u);
}

// The half size is (limit + 1) >> 1 after masking the limit to 11 bits: 0xF801 becomes 1 and gives
// 1, 0xF800 becomes 0 and gives 0. The flag adds 8 sixteenths to y, and 0x10000 counts as unset
// because its low 16 bits are 0. Centre 100 gives (100 - 320) * 16 = -3520, or 0xFFFFFFFFFFFFF240,
// whose ones cover the y field.
TEST_F(GsDrawLibrary, HalfOffsetCentresOnTheScissor) {
  struct Case {
    uint32_t cx, cy, half;
    uint64_t scissor, xyoffset;
  } cases[] = {
      {2048, 2048, 0, 639ull << 16 | 223ull << 48, (2048ull - 320) * 16 | ((2048ull - 112) * 16) << 32},
      {2048, 2048, 1, 639ull << 16 | 223ull << 48, (2048ull - 320) * 16 | ((2048ull - 112) * 16 + 8) << 32},
      {2048, 2048, 0x10000, 639ull << 16 | 223ull << 48, (2048ull - 320) * 16 | ((2048ull - 112) * 16) << 32},
      {2048, 2048, 0, 0xF801ull << 16 | 0xF800ull << 48, (2048ull - 1) * 16 | (2048ull * 16) << 32},  // SCAX1 & 0x7FF
      // A centre left of the half-width: the negative difference fills the bits above OFX.
      {100, 2048, 0, 639ull << 16 | 223ull << 48, 0xFFFFFFFFFFFFF240ull},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.cx << " " << c.half);
    mem_write64(kRec + gs_draw_env::kScissor, c.scissor);
    run(game::sceGsSetHalfOffset, {kRec, c.cx, c.cy, c.half});
    EXPECT_EQ(mem_read64(kRec + gs_draw_env::kXyoffset), c.xyoffset);
  }
}

}  // namespace
}  // namespace gm3::game

namespace gm3::game {
namespace {

// Records in unmapped memory: the writes are dropped and the reads give 0, all inside the
// runtime's guest memory paths.
TEST_F(GsDrawLibrary, RecordsInUnmappedMemoryStayInGuestMemory) {
  test::LogCapture log;
  constexpr GuestAddr kNowhere = 0x0A000000;
  put_load_image_table();
  doubles.stub("checkModelVersion", 0);
  set_modes(1, 2, 1);
  const uint32_t before = unmapped_access_count();
  // The pair count is returned even though the writes went nowhere, so the result says nothing
  // about whether the record was stored.
  EXPECT_EQ(run(game::sceGsSetDefDrawEnv, {kNowhere, 0, 640, 224, 0, 0}), 8u);
  run(game::sceGsSetDefDispEnv, {kNowhere, 0, 640, 224, 0, 0});
  run(game::sceGsSetDefDBuff, {kNowhere, 0, 640, 224, 0, 0, 1});
  run(game::sceGsSetHalfOffset, {kNowhere, 2048, 2048, 1});
  EXPECT_EQ(run(game::sceGsSetDefLoadImage, {kNowhere, 0, 1, 0, 0, 0, 16, 16}), 6u);
  run(game::sceGsPutDispEnv, {kNowhere});
  // The display record reads back as zeros, and those zeros are what reaches the register.
  EXPECT_EQ(gs_priv_read64(gs_priv::kDisplay2), 0u);
  EXPECT_EQ(run(game::sceGsPutDrawEnv, {kNowhere}), 0u);  // one quadword of zeros: an empty tag
  run(game::sceGifPkAddGsAD, {kNowhere, 0x3F, 0});
  run(game::sceGifPkCloseGifTag, {kNowhere});
  run(game::sceDmaGetEnv, {kNowhere});
  run(game::sceDmaPutEnv, {kNowhere});
  // A rising count shows that the accesses really took the unmapped path.
  EXPECT_GT(unmapped_access_count(), before);
}

}  // namespace
}  // namespace gm3::game
