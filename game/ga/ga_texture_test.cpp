/*
 * Runs the guest texture routines against hand-computed results. The fixture writes an attribute
 * record into guest memory and calls the setup routine, which turns it into a register packet
 * followed by a list of level addresses, widths and CLUT sizes. The upload tests then hand that
 * same record to the upload routine, so setup has to come first, and they record what goes out to
 * the DMA sender. The last test follows the bytes through to GS memory and reads them back, once
 * from main memory and once from the scratchpad.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/functions.h"
#include "game/ga/ga_texture.h"
#include "game/ga/ga_transfer.h"
#include "game/ga/ga_types.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/gs.h"
#include "tests/support/ga_fixture.h"
#include "tests/support/graphics_recorders.h"
#include "tests/support/log_capture.h"

namespace gm3::game {
namespace {

namespace ta = tex_attr;
namespace tb = tbuffer;
using test::gs_reg;
using test::GsEvent;

constexpr GuestAddr kT = 0x00300000, kAttr = 0x00300400, kClutList = 0x00300500, kStack = 0x00400000;
// The longest CLUT list here, 1,025 words from kClutList, runs across this address. Only the
// load-header test uses kHeader, and it writes no list, so the two never meet.
constexpr GuestAddr kHeader = 0x00300600;

// Host-side copy of the attribute record, written out by put_attr. Its defaults ask for level 0
// alone, from image address 0, and for no CLUTs. `top` is signed because -1 means that no level is
// uploaded.
struct Attr {
  uint32_t width, height, tw, th, psm;
  int32_t top = 0;
  uint32_t levels[4] = {};
  uint32_t clut_count = 0;
};

class GaTextureTest : public test::GaTest {
 protected:
  void SetUp() override {
    GaTest::SetUp();
    // The stack pointer has to equal kStack, because setup() writes the arguments that do not fit
    // in registers there.
    main_ctx.set_sp(kStack);
  }
  void put_attr(const Attr& a) {
    mem_write32(kAttr + ta::kWidth, a.width);
    mem_write32(kAttr + ta::kHeight, a.height);
    mem_write32(kAttr + ta::kTw, a.tw);
    mem_write32(kAttr + ta::kTh, a.th);
    mem_write32(kAttr + ta::kPsm, a.psm);
    mem_write32(kAttr + ta::kTopLevel, static_cast<uint32_t>(a.top));
    for (uint32_t i = 0; i < 4; ++i) mem_write32(kAttr + ta::kLevelImages + 4 * i, a.levels[i]);
    mem_write32(kAttr + ta::kQelClutCount, a.clut_count);
    mem_write32(kAttr + ta::kQelClutList, kClutList);
  }
  // Calls the guest setup with its twelve arguments: eight in a0-a3 and t0-t3, then MAXU, MINV,
  // MAXV and TFX in 8-byte stack slots. Call put_attr first, since the routine reads its sizes
  // from kAttr.
  void setup(uint32_t base, uint32_t clut_area, uint32_t clut, const uint32_t stack[4] = nullptr,
             uint32_t wms = 0, uint32_t wmt = 0, uint32_t minu = 0) {
    // The slots are written even without a `stack`, so a second call in one test does not inherit
    // the CLAMP and TFX values of the first.
    for (uint32_t k = 0; k < 4; ++k) mem_write64(kStack + 8 * k, stack ? stack[k] : 0);
    main_ctx.set_a0(kT);
    main_ctx.set_a1(kAttr);
    main_ctx.set_a2(base);
    main_ctx.set_a3(clut_area);
    main_ctx.set_r32(kT0, clut);
    main_ctx.set_r32(kT1, wms);
    main_ctx.set_r32(kT2, wmt);
    main_ctx.set_r32(kT3, minu);
    call_game(&main_ctx, qelSetupTBufferData);
  }
  uint64_t reg_value(uint32_t at) { return mem_read64(kT + at); }
  std::vector<uint32_t> words(GuestAddr at, uint32_t n) {
    std::vector<uint32_t> w;
    for (uint32_t k = 0; k < n; ++k) w.push_back(mem_read32(at + 4 * k));
    return w;
  }
};

// Block fields are word addresses divided by 64: base 0x1000 gives TBP 0x40 and CLUT area 0x2000
// gives CBP 0x80. An 8-bit 256 x 128 level takes 0x2000 words, so level 1 starts at 0x3000; the
// next levels take 0x800 and 0x200 words, giving 0x3800 and 0x3A00. Level 3 is 32 texels wide, but
// its listed width stays at 64. CLUT 1 lies 256 words after CLUT 0, which moves CBP from 0x80 to
// 0x84.
TEST_F(GaTextureTest, TBufferPacketAndUploadListOfTheExamples) {
  struct Case {
    const char* what;
    Attr attr;
    uint32_t clut;
    uint64_t tex0, miptbp1, miptbp2;
    std::vector<uint32_t> addresses, widths, clut_shape;
  };
  const Case cases[] = {
      {"PSMT8 256 x 128", {256, 128, 8, 7, 0x13}, 0, 0x20001005E1310040, 0x0040E8040E0080C0, 0x0040EC040EB040EA,
       {0x1000, 0x3000, 0x3800, 0x3A00}, {256, 128, 64, 64}, {256, 16, 16}},
      {"the second CLUT", {256, 128, 8, 7, 0x13}, 1, 0x20001085E1310040, 0x0040E8040E0080C0, 0x0040EC040EB040EA,
       {0x1000, 0x3000, 0x3800, 0x3A00}, {256, 128, 64, 64}, {256, 16, 16}},
      {"32-bit colour", {256, 128, 8, 7, 0x00}, 0, 0x20001005E0010040, 0x0042E0042C008240, 0x0042EB042EA042E8,
       {0x1000, 0x9000, 0xB000, 0xB800}, {256, 128, 64, 64}, {64, 8, 2}},
  };
  for (const Case& c : cases) {
    // The fill makes the checks for zero meaningful: a word that setup left alone would read back
    // as 0xA5A5A5A5.
    for (uint32_t k = 0; k < 216; k += 4) mem_write32(kT + k, 0xA5A5A5A5);
    put_attr(c.attr);
    setup(0x1000, 0x2000, c.clut);
    EXPECT_EQ(reg_value(tb::kTex0), c.tex0) << c.what;
    EXPECT_EQ(reg_value(tb::kClamp), 0u) << c.what;
    EXPECT_EQ(reg_value(tb::kMiptbp1), c.miptbp1) << c.what;
    EXPECT_EQ(reg_value(tb::kMiptbp2), c.miptbp2) << c.what;
    EXPECT_EQ(words(kT + tb::kQelAddresses, 4), c.addresses) << c.what;
    EXPECT_EQ(words(kT + tb::kQelWidths, 4), c.widths) << c.what;
    EXPECT_EQ(words(kT + tb::kQelClutWords, 3), c.clut_shape) << c.what;
    // The fixed words of the packet.
    EXPECT_EQ(words(kT, 12), (std::vector<uint32_t>{0x10000007, 0, 0xEEEE0006, 0, 0, 0, 0, 0x50000006, 0x8005,
                                                    0x10000000, 0xE, 0}));
    // The A+D pairs start at byte 48 with the register number in the upper half, so pair k has its
    // number at 56 + 16k. The order is TEX0, CLAMP, MIPTBP1, MIPTBP2, TEXFLUSH.
    for (uint32_t k = 0; k < 5; ++k)
      EXPECT_EQ(mem_read64(kT + 56 + 16 * k), (std::vector<uint64_t>{0x06, 0x08, 0x34, 0x36, 0x3F}[k]));
    EXPECT_EQ(reg_value(tb::kTexflush), 0u);
  }
}

TEST_F(GaTextureTest, MipChainRulesBySizeAndMode) {
  // At 4 bits per texel, level 0 takes 0x1000 words, so level 1 starts at 0x2000, block 0x80.
  // Levels 1 and 2 take 0x400 and 0x100 words, giving 0x90 and 0x94. Level 4 is 16 x 8, only 16
  // words, yet level 5 still starts a whole block later.
  put_attr({256, 128, 8, 7, 0x14});  // PSMT4: small levels take 64 words
  setup(0x1000, 0, 0);
  const uint64_t m1 = reg_value(tb::kMiptbp1), m2 = reg_value(tb::kMiptbp2);
  // Each MIPTBP register holds three levels, with the 14-bit block addresses at bits 0, 20 and 40.
  const uint32_t tbp[6] = {static_cast<uint32_t>(m1 & 0x3FFF), static_cast<uint32_t>((m1 >> 20) & 0x3FFF),
                           static_cast<uint32_t>((m1 >> 40) & 0x3FFF), static_cast<uint32_t>(m2 & 0x3FFF),
                           static_cast<uint32_t>((m2 >> 20) & 0x3FFF), static_cast<uint32_t>((m2 >> 40) & 0x3FFF)};
  EXPECT_EQ(std::vector<uint32_t>(tbp, tbp + 6), (std::vector<uint32_t>{0x80, 0x90, 0x94, 0x95, 0x96, 0x97}));

  put_attr({256, 128, 8, 7, 0x02});  // 16 bits per texel
  // 256 x 128 texels at two to a word take 0x4000 words, so level 1 starts at 0x1000 + 0x4000.
  setup(0x1000, 0, 0);
  EXPECT_EQ(mem_read32(kT + tb::kQelAddresses + 4), 0x5000u);

  put_attr({32, 32, 5, 5, 0x00});  // narrower than 64: TBW 0, level 0 keeps its width
  setup(0x1000, 0, 0);
  EXPECT_EQ((reg_value(tb::kTex0) >> 14) & 0x3F, 0u);
  EXPECT_EQ(mem_read32(kT + tb::kQelWidths), 32u);
  EXPECT_EQ(mem_read32(kT + tb::kQelWidths + 4), 64u);

  // CLAMP and TFX: unmasked sums of the arguments.
  put_attr({256, 128, 8, 7, 0x13});
  const uint32_t stack[4] = {255, 3, 127, 1};  // MAXU, MINV, MAXV, TFX
  // The trailing 2, 1 and 5 are WMS, WMT and MINU, the fields at bits 0, 2 and 4 of CLAMP.
  setup(0x1000, 0x2000, 0, stack, 2, 1, 5);
  EXPECT_EQ(reg_value(tb::kClamp), 2 + (1ull << 2) + (5ull << 4) + (255ull << 14) + (3ull << 24) + (127ull << 34));
  EXPECT_EQ((reg_value(tb::kTex0) >> 35) & 3, 1u);
}

TEST_F(GaTextureTest, LoadHeaderOfTheExamples) {
  struct Case {
    uint32_t dbp, dbw, psm, w, h;
    uint32_t qwc;
  };
  // The count is w x h x bits / 128; for example 64 x 32 at 24 bits gives 0x180 quadwords. For
  // mode 0x0A the routines return 0xFFFF instead of a size.
  const Case cases[] = {{0x40, 4, 0x13, 256, 128, 0x800}, {0, 1, 0x01, 64, 32, 0x180}, {0, 1, 0x00, 16, 16, 0x40},
                        {0, 1, 0x02, 16, 16, 0x20},        {0, 1, 0x1B, 16, 16, 0x10},  {0, 1, 0x24, 32, 32, 0x20},
                        {0, 1, 0x2C, 32, 32, 0x20},        {0, 1, 0x14, 32, 32, 0x20},  {0, 1, 0x0A, 16, 16, 0xFFFF}};
  for (const Case& c : cases) {
    // Both routines must build the same header. The arguments are loaded again before each call,
    // so neither depends on what the other left in the registers.
    for (GuestFn fn : {qelBGT_SetLoadGSEnv, gaBGT_SetLoadGSEnv}) {
      main_ctx.set_a0(kHeader);
      main_ctx.set_a1(c.dbp);
      main_ctx.set_a2(c.dbw);
      main_ctx.set_a3(c.psm);
      main_ctx.set_r32(kT0, 0);
      main_ctx.set_r32(kT1, 0);
      main_ctx.set_r32(kT2, c.w);
      main_ctx.set_r32(kT3, c.h);
      call_game(&main_ctx, fn);
      EXPECT_EQ(main_ctx.v0(), c.qwc) << std::hex << c.psm;
      // DIRECT counts the six quadwords between it and the image data (a GIF tag, four A+D pairs
      // and the image tag) plus the data. The sum is cut to 16 bits, so a count of 0xFFFF leaves
      // 5.
      EXPECT_EQ(mem_read32(kHeader + 12), 0x50000000u | ((c.qwc + 6) & 0xFFFF));
      EXPECT_EQ(mem_read64(kHeader + 16), 0x1000000000000004ull);
      EXPECT_EQ(mem_read64(kHeader + 32),
                (uint64_t{c.dbp} << 32) | (uint64_t{c.dbw} << 48) | (uint64_t{c.psm} << 56));
      EXPECT_EQ(mem_read64(kHeader + 40), 0x50u);
      EXPECT_EQ(mem_read64(kHeader + 64), c.w | (uint64_t{c.h} << 32));
      // The IMAGE-mode tag with EOP set, its loop count being the quadwords of data that follow.
      EXPECT_EQ(mem_read64(kHeader + 96), 0x0800000000008000ull | c.qwc);
    }
  }
  main_ctx.set_a1(0x40);
  main_ctx.set_a2(4);
  main_ctx.set_a3(0x13);
  main_ctx.set_r32(kT2, 256);
  main_ctx.set_r32(kT3, 128);
  call_game(&main_ctx, qelBGT_SetLoadGSEnv);
  // The first case again as literal words, which pins the shifts used in the loop: 0x40 at bit 32,
  // 4 at bit 48 and 0x13 at bit 56.
  EXPECT_EQ(mem_read64(kHeader + 32), 0x1304004000000000ull);
  EXPECT_EQ(mem_read64(kHeader + 64), 0x0000008000000100ull);
}

// The sends of an upload, with the REF tag of each upload packet.
struct Send {
  uint32_t qwc;
  // This and the two fields below stay zero unless the send is an upload packet.
  uint64_t ref;
  uint64_t bitbltbuf, trxreg;
};

class GaTextureUploadTest : public GaTextureTest {
 protected:
  void record_sends() {
    // Stands in for the sender. The packet has to be read during the call, because every upload is
    // built at the same fixed address and the next one overwrites it.
    doubles.stub("gaBGT_DmaSendN_fromSPR_VIF1", [this](Ctx* c, test::RecordedCall&) {
      Send s{c->a1(), 0, 0, 0};
      // Nine quadwords mark an image upload; the other sends seen in these tests are 8 quadwords
      // or fewer.
      if (s.qwc == 9) {
        s.ref = mem_read64(kTexUploadRef);
        s.bitbltbuf = mem_read64(kTexUploadHeader + 32);
        s.trxreg = mem_read64(kTexUploadHeader + 64);
      }
      sends.push_back(s);
      if (send_for_real) gaBGT_DmaSendN_fromSPR_VIF1(c);
    });
  }
  std::vector<Send> sends;
  bool send_for_real = false;
};

TEST_F(GaTextureUploadTest, CountsOfTheExampleUploadAndItsPackets) {
  record_sends();
  // The second CLUT lies in the scratchpad, so its REF tag must carry the DMA form of the address,
  // 0x80000200.
  const uint32_t cluts[3] = {0x00410000, 0x70000200, 0x00420000};
  for (uint32_t k = 0; k < 3; ++k) mem_write32(kClutList + 4 * k, cluts[k]);
  Attr a{256, 128, 8, 7, 0x13, 2, {0x00500000, 0x00510000, 0x00520000, 0x00530000}, 3};
  put_attr(a);
  setup(0x1000, 0x2000, 0);
  main_ctx.set_a0(kT);
  call_game(&main_ctx, qelBGT_LoadGSTexClutData_VIF1);
  // One flush, then three CLUTs, then levels 0 to 2, in that order.
  ASSERT_EQ(sends.size(), 7u);
  EXPECT_EQ(sends[0].qwc, 4u);
  const uint32_t dbp[6] = {0x80, 0x84, 0x88, 0x40, 0xC0, 0xE0};
  const uint32_t dbw[6] = {1, 1, 1, 4, 2, 1};
  const uint32_t rect[6][2] = {{16, 16}, {16, 16}, {16, 16}, {256, 128}, {128, 64}, {64, 32}};
  const uint32_t qwc[6] = {0x40, 0x40, 0x40, 0x800, 0x200, 0x80};
  const uint32_t src[6] = {0x00410000, 0x80000200, 0x00420000, 0x00500000, 0x00510000, 0x00520000};
  for (int k = 0; k < 6; ++k) {
    const Send& s = sends[1 + k];
    EXPECT_EQ(s.qwc, 9u);
    // A REF tag has the source address in its upper word, and id 3 with the quadword count in its
    // lower word.
    EXPECT_EQ(s.ref, (uint64_t{src[k]} << 32) | 0x30000000u | qwc[k]) << k;
    EXPECT_EQ(s.bitbltbuf, (uint64_t{dbp[k]} << 32) | (uint64_t{dbw[k]} << 48) | (uint64_t{k < 3 ? 0u : 0x13u} << 56));
    EXPECT_EQ(s.trxreg, rect[k][0] | (uint64_t{rect[k][1]} << 32)) << k;
  }
  // The markers of the last packet.
  EXPECT_EQ(mem_read32(kTexUploadPacket + 8), kMarkerLevel);
  EXPECT_EQ(mem_read32(kTexUploadRef + 8), kMarkerLevelRef);

  sends.clear();
  put_attr({256, 128, 8, 7, 0x13, -1});
  setup(0x1000, 0x2000, 0);
  main_ctx.set_a0(kT);
  call_game(&main_ctx, qelBGT_LoadGSTexClutData_VIF1);
  ASSERT_EQ(sends.size(), 1u);  // only the flush
  EXPECT_EQ(mem_read32(kTexUploadPacket + 8), kMarkerFlush);
}

// A CLUT list is walked to its count, however long: 1,025 CLUTs of 64 words, the last at the
// end of the CLUT area's 1,025 blocks.
TEST_F(GaTextureUploadTest, EveryCLUTOfALongListIsUploaded) {
  record_sends();
  constexpr uint32_t kCluts = 1025, kClutArea = 0x2000;
  for (uint32_t k = 0; k < kCluts; ++k) mem_write32(kClutList + 4 * k, 0x00600000 + 0x100 * k);
  // A top level of -1 leaves the levels out, so every send after the flush is a CLUT.
  Attr a{64, 64, 6, 6, 0x14, -1};
  a.clut_count = kCluts;
  put_attr(a);
  setup(0x1000, kClutArea, 0);
  main_ctx.set_a0(kT);
  call_game(&main_ctx, qelBGT_LoadGSTexClutData_VIF1);
  ASSERT_EQ(sends.size(), 1u + kCluts);
  const Send& last = sends.back();
  EXPECT_EQ(last.ref, (uint64_t{0x00600000 + 0x100 * (kCluts - 1)} << 32) | 0x30000000u | 4u);
  // The last CLUT starts at word 0x2000 + 64 x 1024 = 0x12000, which is block 0x480.
  EXPECT_EQ(last.bitbltbuf, (uint64_t{(kClutArea + 64 * (kCluts - 1)) >> 6} << 32) | (uint64_t{1} << 48));
}

// A list may name one CLUT again and again: 200 namings of a CLUT of a whole transfer's size
// (6,540,800 quadwords in all) are all uploaded. The uploads take their cost from the frame's
// work share: a small share ends the list where it runs out, the same place every time, and the
// texture's levels are still sent after it.
TEST_F(GaTextureUploadTest, AListNamingOneLargeClutAgainAndAgainIsUploadedWhileTheShareLasts) {
  record_sends();
  constexpr uint32_t kCluts = 200;
  for (uint32_t k = 0; k < kCluts; ++k) mem_write32(kClutList + 4 * k, 0x00600000);
  Attr a{64, 64, 6, 6, 0x14, 0, {0x00500000}};
  a.clut_count = kCluts;
  put_attr(a);
  setup(0x1000, 0x2000, 0);
  // Patched after setup(), which writes these two words itself; calling it again would bring the
  // small CLUT size back.
  mem_write32(kT + tb::kQelClutWidth, 256);
  // One row more would make 32,768 quadwords, which no longer fits the 15-bit loop count of a GIF
  // tag.
  mem_write32(kT + tb::kQelClutHeight, 511);  // 32,704 quadwords, inside one transfer
  auto upload_all = [&] {
    sends.clear();
    main_ctx.set_a0(kT);
    call_game(&main_ctx, qelBGT_LoadGSTexClutData_VIF1);
    uint32_t cluts = 0;
    // Comparing the whole REF tag leaves the flush and the level out of the count.
    for (const Send& s : sends) cluts += s.ref == ((uint64_t{0x00600000} << 32) | 0x30000000u | 32704u);
    return cluts;
  };
  EXPECT_EQ(upload_all(), kCluts);
  EXPECT_EQ(sends.back().ref >> 32, 0x00500000u);  // the level after them

  std::vector<uint32_t> cuts;
  for (int frame = 0; frame < 2; ++frame) {
    // The share is opened afresh for each pass, so both start with the same units and must stop at
    // the same CLUT.
    work_share_open(1'000'000);
    cuts.push_back(upload_all());
  }
  EXPECT_GT(cuts[0], 0u);
  EXPECT_LT(cuts[0], kCluts);
  EXPECT_EQ(cuts[1], cuts[0]);
  EXPECT_EQ(sends.back().ref >> 32, 0x00500000u);
}

TEST_F(GaTextureUploadTest, BadImagesAreSkippedAndLevelsStopAtThree) {
  record_sends();
  // Top level 5: levels 0-3. An unknown mode: every image is skipped.
  put_attr({256, 128, 8, 7, 0x13, 5});
  setup(0x1000, 0x2000, 0);
  main_ctx.set_a0(kT);
  call_game(&main_ctx, qelBGT_LoadGSTexClutData_VIF1);
  // The flush plus levels 0 to 3, although the attribute asks for levels up to 5.
  EXPECT_EQ(sends.size(), 1u + 4u);
  sends.clear();
  put_attr({256, 128, 8, 7, 0x0A, 1});
  setup(0x1000, 0x2000, 0);
  main_ctx.set_a0(kT);
  call_game(&main_ctx, qelBGT_LoadGSTexClutData_VIF1);
  EXPECT_EQ(sends.size(), 1u);
  // 1024 x 1024 in 32-bit colour is 0x40000 quadwords: too big for one transfer.
  sends.clear();
  put_attr({1024, 1024, 10, 10, 0x00, 0});
  setup(0x1000, 0x2000, 0);
  main_ctx.set_a0(kT);
  call_game(&main_ctx, qelBGT_LoadGSTexClutData_VIF1);
  EXPECT_EQ(sends.size(), 1u);
}

TEST_F(GaTextureUploadTest, TexelsAndCluts16x16ReachGsMemoryFromMainMemoryAndTheScratchpad) {
  start_dma();
  constexpr GuestAddr kLevel0 = 0x00500000, kLevel1 = 0x00500100, kClut0 = 0x00510000, kClut1 = 0x00510400;
  constexpr GuestAddr kSprLevel0 = 0x70003000;
  // Multiplying by an odd number gives 256 different bytes, so a misplaced texel shows up.
  for (uint32_t k = 0; k < 256; ++k) mem_write8(kLevel0 + k, static_cast<uint8_t>(k * 7 + 1));
  for (uint32_t k = 0; k < 64; ++k) mem_write8(kLevel1 + k, static_cast<uint8_t>(255 - k));
  for (uint32_t k = 0; k < 256; ++k) {
    // The top bits tell the CLUTs apart: entries of the first have bit 31 set, those of the second
    // only bit 30.
    mem_write32(kClut0 + 4 * k, 0x80000000u | k * 0x010203u);
    mem_write32(kClut1 + 4 * k, 0x40000000u | (255 - k) * 0x030201u);
  }
  mem_write32(kClutList, kClut0);
  mem_write32(kClutList + 4, kClut1);
  record_sends();
  send_for_real = true;

  for (bool from_scratchpad : {false, true}) {
    // Clears what the previous pass left, so the scratchpad pass cannot succeed on texels uploaded
    // from main memory.
    gs_reset_for_tests();
    sends.clear();
    const GuestAddr level0 = from_scratchpad ? kSprLevel0 : kLevel0;
    if (from_scratchpad)
      for (uint32_t k = 0; k < 256; ++k) mem_write8(kSprLevel0 + k, mem_read8(kLevel0 + k));
    put_attr({16, 16, 4, 4, 0x13, 1, {level0, kLevel1}, 2});
    setup(0x1000, 0x2000, 1);
    std::vector<GsEvent> events;
    {
      // The recorder lives only in this block, so its events are copied out before it ends.
      test::GsRecorder recorder;
      main_ctx.set_a0(0x01AD8000);
      main_ctx.set_a1(0x8000);
      call_game(&main_ctx, gaBGT_Start);
      main_ctx.set_a0(kT);
      call_game(&main_ctx, qelBGT_LoadGSTexClutData_VIF1);
      main_ctx.set_a0(kT);
      call_game(&main_ctx, qelBGT_ExecTBufferData_VIF1);
      call_game(&main_ctx, gaBGT_End);
      events = recorder.events;
    }
    ASSERT_EQ(sends.size(), 7u);
    // The flush, two CLUTs, two levels, the texture register packet, then the sync.
    const std::vector<uint32_t> counts = {4, 9, 9, 9, 9, 8, 1};  // the last one is gaBGT_End's sync
    for (size_t k = 0; k < counts.size(); ++k) EXPECT_EQ(sends[k].qwc, counts[k]) << k;
    std::vector<GsEvent> writes;
    uint32_t images = 0;
    for (const GsEvent& e : events) {
      if (e.image) ++images;
      else writes.push_back(e);
    }
    // One image event per quadword: 64 for each 16 x 16 CLUT, 16 for level 0 and 4 for the 8 x 8
    // level 1.
    EXPECT_EQ(images, 64u + 64u + 16u + 4u);
    const uint64_t tex0 = mem_read64(kT + tb::kTex0);
    // Level 0 is 16 texels wide, so its buffer width is 16 / 64 = 0, while level 1 is listed as 64
    // wide and gets 1. Level 0 fills exactly one block of 256 bytes, which puts level 1 at 0x41.
    const std::vector<GsEvent> want = {
        gs_reg(0x3F, 0),
        gs_reg(0x50, (0x80ull << 32) | (1ull << 48)), gs_reg(0x51, 0), gs_reg(0x52, 16 | (16ull << 32)), gs_reg(0x53, 0),
        gs_reg(0x50, (0x84ull << 32) | (1ull << 48)), gs_reg(0x51, 0), gs_reg(0x52, 16 | (16ull << 32)), gs_reg(0x53, 0),
        gs_reg(0x50, (0x40ull << 32) | (0x13ull << 56)), gs_reg(0x51, 0), gs_reg(0x52, 16 | (16ull << 32)),
        gs_reg(0x53, 0),
        gs_reg(0x50, (0x41ull << 32) | (1ull << 48) | (0x13ull << 56)), gs_reg(0x51, 0), gs_reg(0x52, 8 | (8ull << 32)),
        gs_reg(0x53, 0),
        gs_reg(0x06, tex0), gs_reg(0x08, mem_read64(kT + tb::kClamp)), gs_reg(0x34, mem_read64(kT + tb::kMiptbp1)),
        gs_reg(0x36, mem_read64(kT + tb::kMiptbp2)), gs_reg(0x3F, 0)};
    EXPECT_EQ(writes, want) << from_scratchpad;

    // Again on the GS itself, then read the texels and CLUT entries back.
    gs_reset_for_tests();
    main_ctx.set_a0(0x01AD8000);
    main_ctx.set_a1(0x8000);
    call_game(&main_ctx, gaBGT_Start);
    main_ctx.set_a0(kT);
    call_game(&main_ctx, qelBGT_LoadGSTexClutData_VIF1);
    call_game(&main_ctx, gaBGT_End);
    // The pixels are read only once the GS has finished its queued work.
    wait_rasteriser_idle();
    // Both passes compare with the main-memory copy, since the scratchpad texels were copied from
    // it. The read uses width 0, matching the upload.
    for (uint32_t y = 0; y < 16; ++y)
      for (uint32_t x = 0; x < 16; ++x)
        ASSERT_EQ(gs_read_pixel(kPsmT8, 0x40, 0, x, y), mem_read8(kLevel0 + 16 * y + x)) << x << "," << y;
    for (uint32_t y = 0; y < 8; ++y)
      for (uint32_t x = 0; x < 8; ++x) ASSERT_EQ(gs_read_pixel(kPsmT8, 0x41, 1, x, y), mem_read8(kLevel1 + 8 * y + x));
    // The CLUTs are read back as plain 32-bit images, with entry 16y + x at pixel (x, y).
    for (uint32_t y = 0; y < 16; ++y) {
      for (uint32_t x = 0; x < 16; ++x) {
        ASSERT_EQ(gs_read_pixel(kPsmCt32, 0x80, 1, x, y), mem_read32(kClut0 + 4 * (16 * y + x)));
        ASSERT_EQ(gs_read_pixel(kPsmCt32, 0x84, 1, x, y), mem_read32(kClut1 + 4 * (16 * y + x)));
      }
    }
  }
}

}  // namespace
}  // namespace gm3::game
