#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "runtime/core/work_share.h"
#include "runtime/graphics/gif.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/gs_transfer.h"
#include "runtime/graphics/raster.h"
#include "runtime/gpu/renderer.h"
#include "runtime/graphics/texcache.h"
#include "tests/support/gs_stream.h"
#include "tests/support/hang_alarm.h"
#include "tests/support/packet_builders.h"

namespace gm3 {
namespace {

using namespace gm3::test;
using test::GifPacket;

class GsTransferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gs_reset_for_tests();
    work_share_open();  // the transfers take from the frame's share
  }
  void TearDown() override {
    raster_set_workers_for_tests(0);
    work_share_reset_for_tests();  // the share a test spent is not the next test's
  }
  void start(uint32_t psm, uint32_t dbp, uint32_t w, uint32_t h, uint32_t x = 0, uint32_t y = 0, uint32_t dbw = 1) {
    gs_write_register(gsreg::kBitbltbuf, uint64_t{dbp} << 32 | uint64_t{dbw} << 48 | uint64_t{psm} << 56);
    gs_write_register(gsreg::kTrxpos, uint64_t{x} << 32 | uint64_t{y} << 48);
    gs_write_register(gsreg::kTrxreg, w | uint64_t{h} << 32);
    gs_write_register(gsreg::kTrxdir, 0);
  }
  GsState& gs = gs_state();
};

TEST_F(GsTransferTest, TwentyFourBitPixelsCarryAcrossQuadwords) {
  start(kPsmCt24, 0, 16, 1);
  uint8_t bytes[48];
  for (int k = 0; k < 48; ++k) bytes[k] = static_cast<uint8_t>(k + 1);
  gs_transfer_qword(bytes);
  EXPECT_EQ(gs.xfer_x, 5u);
  EXPECT_EQ(gs.xfer_carry_count, 1u);
  gs_transfer_qword(bytes + 16);
  EXPECT_EQ(gs.xfer_x, 10u);
  gs_transfer_qword(bytes + 32);
  EXPECT_EQ(gs.xfer_active, 0);
  EXPECT_EQ(gs.xfer_carry_count, 0u);
  for (uint32_t x = 0; x < 16; ++x)
    EXPECT_EQ(gs_read_pixel(kPsmCt24, 0, 1, x, 0), (3 * x + 1) | (3 * x + 2) << 8 | (3 * x + 3) << 16) << x;
}

// Every format's upload rows against pixel-by-pixel stores of the same pixels: odd widths,
// positions that wrap at 2048, rectangles that end inside a quadword, sent quadword by
// quadword and as packets split at random places; from round 12 on, rectangles on block
// boundaries (whole blocks stored at once) with ragged right edges, edges at 2048 and
// packets that end inside a row of blocks; from round 22 on, rectangles one or two pages high
// (of every layout) on rows of pages, which the 32-bit layouts store page by page; from round
// 26 on, rows narrower than a block's (1 to 15 pixels) in rectangles tall enough to cross
// pages, one across row 2048 and one across column 2048.
// Run with the SSE2, SSSE3, AVX2 and AVX-512 forms, each skipped where the processor lacks it.
class GsTransferFormsTest : public GsTransferTest, public ::testing::WithParamInterface<int> {
 protected:
  void SetUp() override {
    GsTransferTest::SetUp();
    static const char* const names[] = {"SSE2", "SSSE3", "AVX2", "AVX-512 (BW, VL, VBMI)"};
    if (gs_transfer_limit_simd_for_tests(GetParam()) < GetParam())
      GTEST_SKIP() << "this processor (or its operating system) lacks " << names[GetParam()];
  }
  void TearDown() override {
    gs_transfer_limit_simd_for_tests(3);
    GsTransferTest::TearDown();
  }
};
INSTANTIATE_TEST_SUITE_P(Sse2Ssse3Avx2Avx512, GsTransferFormsTest, ::testing::Values(0, 1, 2, 3));

TEST_P(GsTransferFormsTest, UploadRowsMatchPixelStoresInEveryFormat) {
  std::mt19937 rng(7);
  const uint32_t formats[] = {kPsmCt32, kPsmCt24, kPsmCt16, kPsmCt16S, kPsmT8, kPsmT4, kPsmT8H, kPsmT4HL, kPsmT4HH,
                              kPsmZ32, kPsmZ24, kPsmZ16, kPsmZ16S};
  for (uint32_t psm : formats) {
    for (int round = 0; round < 30; ++round) {
      gs_reset_for_tests();
      std::vector<uint32_t> before(kGsMemoryWords);
      for (uint32_t i = 0; i < 64 * 2048; ++i) before[i] = static_cast<uint32_t>(rng());
      std::memcpy(gs_local_memory, before.data(), before.size() * 4);
      const bool blocks = round >= 12;
      uint32_t w = 1 + rng() % (round < 6 ? 70 : 300), h = 1 + rng() % 9, dbw = 1 + rng() % 6;
      uint32_t x = round == 0 ? 2048 - w / 2 : rng() % 200, y = round == 1 ? 2044 : rng() % 100;
      if (blocks) {
        w = 32 * (1 + rng() % 5) + (round % 3 == 0 ? 0 : rng() % 40);
        h = 16 * (1 + rng() % 3) + (round % 4 == 0 ? 0 : rng() % 20);
        x = round == 13 ? 2048 - 64 : (rng() % 8) * 32 + (round == 14 ? 16 : 0);
        y = round == 15 ? 2048 - 32 : (rng() % 6) * 16 + (round == 16 ? 8 : 0);
      }
      if (round >= 22) {
        h = 128 * (1 + round % 2) + (round == 24 ? 0 : rng() % 40);
        y = round == 25 ? 2048 - 128 : (rng() % 3) * 128;
        x = round == 23 ? 2048 - 96 : (rng() % 8) * 32;
      }
      if (round >= 26) {
        w = 1 + rng() % 15;
        h = 40 + rng() % 300;
        y = round == 26 ? 2048 - 20 : rng() % 200;
        x = round == 27 ? 2048 - (w + 1) / 2 : rng() % 200;
      }
      const uint32_t dbp = (rng() % 8) * 32;
      const uint32_t bits = psm == kPsmCt24 || psm == kPsmZ24 ? 24
                            : (psm == kPsmT8 || psm == kPsmT8H) ? 8
                            : (psm == kPsmT4 || psm == kPsmT4HL || psm == kPsmT4HH) ? 4
                            : (psm & 2) ? 16 : 32;
      std::vector<uint8_t> bytes((w * h * bits / 8 + 15) / 16 * 16 + 16);
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(rng());
      start(psm, dbp, w, h, x, y, dbw);
      const uint32_t qwords = static_cast<uint32_t>(bytes.size() / 16);
      if (blocks && round % 2 == 0) {
        gs_transfer_qwords(bytes.data(), qwords);
      } else if (round % 2 == 0) {
        for (uint32_t k = 0; k < qwords; ++k) gs_transfer_qword(bytes.data() + 16 * k);
      } else {
        for (uint32_t k = 0; k < qwords;) {
          const uint32_t n = std::min<uint32_t>(qwords - k, 1 + rng() % (blocks ? 400 : 40));
          gs_transfer_qwords(bytes.data() + 16 * k, n);
          k += n;
        }
      }
      const std::vector<uint32_t> got(gs_local_memory, gs_local_memory + kGsMemoryWords);
      std::memcpy(gs_local_memory, before.data(), before.size() * 4);
      for (uint32_t i = 0; i < w * h; ++i) {
        uint32_t v = 0;
        if (bits == 4) v = (bytes[i / 2] >> ((i & 1) * 4)) & 0xF;
        else for (uint32_t k = 0; k < bits / 8; ++k) v |= uint32_t{bytes[i * bits / 8 + k]} << (8 * k);
        gs_write_pixel(psm, dbp, dbw, (x + i % w) & 0x7FF, (y + i / w) & 0x7FF, v);
      }
      const std::vector<uint32_t> want(gs_local_memory, gs_local_memory + kGsMemoryWords);
      ASSERT_TRUE(got == want) << "format " << psm << " round " << round;
    }
  }
}

// Rectangles far larger than local memory, starting at the last block with the widest
// buffer, in every packet format and every instruction set: every store wraps inside the
// 4 MB (the sanitizer build watches the edges of local memory), and the transfer stays
// open for more data.
TEST_P(GsTransferFormsTest, HugeRectanglesPastTheEndStayInsideLocalMemory) {
  const uint32_t formats[] = {kPsmCt32, kPsmZ32, kPsmCt24, kPsmZ24, kPsmCt16, kPsmZ16S, kPsmT8, kPsmT4, kPsmT8H, kPsmT4HL, kPsmT4HH};
  std::vector<uint8_t> bytes(16 * 8192);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 1);
  for (uint32_t psm : formats)
    for (const uint32_t x : {0u, 2016u, 2047u}) {
      gs_reset_for_tests();
      start(psm, 16383, 4095, 4095, x, 2040, 63);
      for (int k = 0; k < 20; ++k) gs_transfer_qwords(bytes.data(), static_cast<uint32_t>(bytes.size() / 16));
      EXPECT_EQ(gs.xfer_active, 1) << psm;
      // Block-aligned rectangles that end at the edge of the 2048-pixel axis, one as wide as
      // it: whole blocks up to the edge; the narrower one gets whole rows of pages in one packet.
      for (const uint32_t left : {0u, 1024u}) {
        start(psm, 16352, 2048 - left, 128, left, 0, 32);
        gs_transfer_qwords(bytes.data(), static_cast<uint32_t>(bytes.size() / 16));
      }
    }
}

TEST_F(GsTransferTest, Rows32BitHwregAndSplitPackets) {
  start(kPsmCt32, 0, 6, 2);
  const uint32_t px[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  for (int q = 0; q < 3; ++q) gs_transfer_qword(reinterpret_cast<const uint8_t*>(px + 4 * q));
  for (uint32_t i = 0; i < 12; ++i) EXPECT_EQ(gs_read_pixel(kPsmCt32, 0, 1, i % 6, i / 6), i + 1);
  EXPECT_EQ(gs.xfer_active, 0);
  gs_transfer_qword(reinterpret_cast<const uint8_t*>(px));  // no transfer: dropped
  EXPECT_EQ(gs_read_pixel(kPsmCt32, 0, 1, 0, 0), 1u);
  // HWREG halves go one pixel each; PSMCT16 keeps their low 16 bits.
  start(kPsmCt16, 64, 4, 1);
  gs_write_register(gsreg::kHwreg, 0x0002AAAA'0001BBBBull);
  EXPECT_EQ(gs_read_pixel(kPsmCt16, 64, 1, 0, 0), 0xBBBBu);
  EXPECT_EQ(gs_read_pixel(kPsmCt16, 64, 1, 1, 0), 0xAAAAu);
  EXPECT_EQ(gs.xfer_x, 2u);
  // 4-bit pixels: low nibble first; the rectangle may be narrower than a quadword.
  start(kPsmT4, 128, 3, 2, 5, 7);
  uint8_t q[16] = {0x21, 0x43, 0x65};
  gs_transfer_qword(q);
  const uint32_t expect[6] = {1, 2, 3, 4, 5, 6};
  for (uint32_t i = 0; i < 6; ++i) EXPECT_EQ(gs_read_pixel(kPsmT4, 128, 1, 5 + i % 3, 7 + i / 3), expect[i]);
}

TEST_F(GsTransferTest, BadSizesFormatsAndRestarts) {
  start(kPsmCt32, 0, 0, 5);
  EXPECT_EQ(gs.xfer_active, 0);
  start(kPsmCt32, 0, 5, 0);
  EXPECT_EQ(gs.xfer_active, 0);
  // An unknown format takes 32-bit pixels; a huge rectangle wraps inside local memory.
  start(0x07, 16383, 4095, 4095, 2047, 2047, 63);
  uint8_t q[16];
  for (int k = 0; k < 16; ++k) q[k] = static_cast<uint8_t>(0xF0 + k);
  for (int k = 0; k < 2000; ++k) gs_transfer_qword(q);
  EXPECT_EQ(gs.xfer_active, 1);
  // TRXDIR again restarts at the origin.
  start(kPsmCt32, 0, 8, 8);
  gs_transfer_qword(q);
  EXPECT_EQ(gs.xfer_x, 4u);
  gs_write_register(gsreg::kTrxdir, 0);
  EXPECT_EQ(gs.xfer_x, 0u);
  // Local to host does nothing and keeps the transfer.
  gs_write_register(gsreg::kTrxdir, 1);
  EXPECT_EQ(gs.xfer_active, 1);
}

TEST_F(GsTransferTest, LocalCopiesReadTheSourceBeforeWriting) {
  for (uint32_t x = 0; x < 16; ++x) gs_write_pixel(kPsmCt32, 0, 1, x, 0, 100 + x);
  // Copy row 0 x 0..11 onto x 4..15 (overlapping).
  gs_write_register(gsreg::kBitbltbuf, 0 | 1ull << 16 | 0ull << 32 | 1ull << 48);
  gs_write_register(gsreg::kTrxpos, 0 | 4ull << 32);
  gs_write_register(gsreg::kTrxreg, 12 | 1ull << 32);
  gs_write_register(gsreg::kTrxdir, 2);
  for (uint32_t x = 4; x < 16; ++x) EXPECT_EQ(gs_read_pixel(kPsmCt32, 0, 1, x, 0), 100 + x - 4) << x;
  EXPECT_EQ(gs_read_pixel(kPsmCt32, 0, 1, 3, 0), 103u);
}

TEST_F(GsTransferTest, TransfersWaitOnlyForDrawsIntoTheirPages) {
  raster_set_workers_for_tests(2);
  gs_setup_frame(0, 1, kPsmCt32, 64, 32);
  gs_write_register(gsreg::kPrim, 6);
  gs_write_register(gsreg::kXyz2, xyz_reg(0, 0, 0));
  gs_write_register(gsreg::kXyz2, xyz_reg(64, 32, 0));
  // Page 1 is not drawn into: no wait.
  std::vector<uint8_t> data(8 * 8 * 4, 0x11);
  gs_upload(kPsmCt32, 32, 1, 0, 0, 8, 8, data);
  EXPECT_EQ(gs.xfer_flushes, 0u);
  EXPECT_TRUE(raster_busy());
  // Page 0 is: the upload waits for the sprite first, then overwrites it.
  gs_upload(kPsmCt32, 0, 1, 0, 0, 8, 8, data);
  EXPECT_EQ(gs.xfer_flushes, 1u);
  wait_rasteriser_idle();
  EXPECT_EQ(gs_read_pixel(kPsmCt32, 0, 1, 0, 0), 0x11111111u);
  EXPECT_EQ(gs_read_pixel(kPsmCt32, 0, 1, 9, 0), 0x80808080u);
}

// A local copy's registers: SBP 0, DBP `dbp`, both PSMCT32 of width 1 (64 pixels).
GifPacket& copy_packet(GifPacket& p, uint32_t dbp, uint32_t w, uint32_t h, uint32_t dx = 0) {
  p.tag({.nloop = 4, .eop = true, .nreg = 1, .regs = 0xE});
  p.ad(gsreg::kBitbltbuf, 0 | 1ull << 16 | uint64_t{dbp} << 32 | 1ull << 48);
  p.ad(gsreg::kTrxpos, uint64_t{dx} << 32);
  p.ad(gsreg::kTrxreg, w | uint64_t{h} << 32);
  p.ad(gsreg::kTrxdir, 2);
  return p;
}

// The heaviest copies there are (4095 x 4095 pixels, each wrapping over local memory many
// times), 24 of them on path 3 (the game's packet shape: a GIF tag and A+D writes of
// BITBLTBUF, TRXPOS, TRXREG and TRXDIR) or through register writes: each takes its pixels from
// the frame's share, so the frame ends once that is spent and the copies after it are not made.
class WholeSpaceCopies : public GsTransferTest, public ::testing::WithParamInterface<bool> {};
INSTANTIATE_TEST_SUITE_P(Path3AndRegisterWrites, WholeSpaceCopies, ::testing::Values(true, false));

TEST_P(WholeSpaceCopies, EndWithTheFramesShare) {
  test::HangAlarm alarm("24 copies of 4095 x 4095 pixels");
  const uint64_t copy_units = kGsCopyUnits + uint64_t{4095} * 4095 * kGsCopyPixelUnits;
  const uint64_t seq = gs.draw_seq;
  if (GetParam()) {
    GifPacket p;
    for (int k = 0; k < 24; ++k) copy_packet(p, 64, 4095, 4095);
    gif_path_transfer(3, p.bytes().data(), p.qwc());
  } else {
    for (int k = 0; k < 24; ++k) {
      gs_write_register(gsreg::kBitbltbuf, 1ull << 16 | 64ull << 32 | 1ull << 48);
      gs_write_register(gsreg::kTrxreg, 4095 | 4095ull << 32);
      gs_write_register(gsreg::kTrxdir, 2);
    }
  }
  EXPECT_TRUE(work_share_spent());
  const uint64_t made = gs.draw_seq - seq;  // a copy made stamps its pages once
  EXPECT_GT(made, 0u);
  EXPECT_LE(made, kWorkShareUnits / copy_units);
}

// A copy or a transfer the share cannot give is not made: local memory and the GPU backend's
// queue stay as they were, and a transfer cut part way keeps what it stored before and drops
// the rest of its data. With a whole share the same copy is made in both.
TEST_F(GsTransferTest, WorkTheShareCannotGiveIsNotMadeNorQueuedToTheGpu) {
  gs.gpu_active = gs.gpu_alone = 1;  // Direct3D 11 drawing alone: every copy and upload is queued
  gpu_frontend_reset_for_tests();
  for (uint32_t x = 0; x < 64; ++x) gs_write_pixel(kPsmCt32, 0, 1, x, 0, 0x100 + x);
  GifPacket p;
  copy_packet(p, 32, 64, 1);
  const uint64_t copy_units = kGsCopyUnits + 64 * kGsCopyPixelUnits;
  work_share_open(p.qwc() * kGifWriteUnits + copy_units - 1);
  gif_path_transfer(3, p.bytes().data(), p.qwc());
  EXPECT_TRUE(work_share_spent());
  EXPECT_EQ(gs_read_pixel(kPsmCt32, 32, 1, 5, 0), 0u);
  EXPECT_TRUE(gpu_current_frame().commands.empty());
  work_share_open();
  gif_path_transfer(3, p.bytes().data(), p.qwc());
  for (uint32_t x = 0; x < 64; ++x) ASSERT_EQ(gs_read_pixel(kPsmCt32, 32, 1, x, 0), 0x100 + x) << x;
  ASSERT_EQ(gpu_current_frame().commands.size(), 1u);
  EXPECT_EQ(gpu_current_frame().commands[0].kind, static_cast<uint32_t>(CMD_COPY));

  // An upload of 8 x 8 pixels with the share for 12 of them: the first quadwords are stored and
  // handed over, then the transfer ends; its last quadwords are dropped.
  gpu_frontend_reset_for_tests();
  start(kPsmCt32, 64, 8, 8);
  work_share_open(12 * kGsTransferPixelUnits + 3 * kGsPacketRowUnits);  // three quadwords, each in one row
  uint32_t px[64];
  for (uint32_t i = 0; i < 64; ++i) px[i] = 0x5000 + i;
  for (int q = 0; q < 16; ++q) gs_transfer_qword(reinterpret_cast<const uint8_t*>(px + 4 * q));
  EXPECT_EQ(gs.xfer_active, 0);
  for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(gs_read_pixel(kPsmCt32, 64, 1, i % 8, i / 8), i < 12 ? 0x5000 + i : 0u) << i;
  ASSERT_EQ(gpu_current_frame().commands.size(), 1u);
  EXPECT_EQ(gpu_current_frame().commands[0].op[6], 12u);  // the pixels stored, no more
  gs.gpu_active = gs.gpu_alone = 0;
  gpu_frontend_reset_for_tests();
}

// Whole IMAGE packets and HWREG writes take their pixels as well: a packet the share cannot
// give ends the transfer with nothing of it stored.
TEST_F(GsTransferTest, PacketsAndHwregTakeTheirPixels) {
  start(kPsmT4, 0, 128, 128);
  std::vector<uint8_t> bytes(128 * 128 / 2, 0x77);
  work_share_open(128 * 64 * kGsPacketPixelUnits + 64 * kGsPacketRowUnits);
  gs_transfer_qwords(bytes.data(), static_cast<uint32_t>(bytes.size() / 32));  // half of it
  EXPECT_EQ(gs.xfer_y, 64u);
  gs_transfer_qwords(bytes.data() + bytes.size() / 2, static_cast<uint32_t>(bytes.size() / 32));
  EXPECT_EQ(gs.xfer_active, 0);
  EXPECT_EQ(gs_read_pixel(kPsmT4, 0, 1, 5, 63), 7u);
  EXPECT_EQ(gs_read_pixel(kPsmT4, 0, 1, 5, 64), 0u);
  work_share_open(kGsTransferPixelUnits);
  start(kPsmCt32, 64, 4, 1);
  gs_write_register(gsreg::kHwreg, 0x22222222'11111111ull);
  EXPECT_EQ(gs_read_pixel(kPsmCt32, 64, 1, 0, 0), 0x11111111u);
  EXPECT_EQ(gs_read_pixel(kPsmCt32, 64, 1, 1, 0), 0u);
  EXPECT_EQ(gs.xfer_active, 0);
}

// The heavy frame's packet: BITBLTBUF, TRXPOS and TRXREG naming a 2048 x 2048 PSMCT32
// rectangle, then 60,000 TRXDIR = 0 with no pixel after any of them, through path 3. Each
// start settles in a few steps: it stamps no page (nothing is written), reserves no pixel
// buffer for a GPU backend, and checks the queued draws with one look at their summary; with
// a draw queued outside the rectangle the check takes its rows of pages from the share and
// still does not wait. The register writes are the only other work the starts take.
TEST_F(GsTransferTest, TransferStartsSettleInAFewStepsHoweverLargeTheRectangle) {
  test::HangAlarm alarm("60,000 transfer starts");
  struct Case {
    const char* name;
    bool gpu, queued;
    uint32_t bw, w;
  };
  for (const Case& c : {Case{"software", false, false, 32, 2048}, Case{"GPU backend", true, false, 32, 2048},
                        Case{"a draw queued outside", false, true, 63, 64}}) {
    SCOPED_TRACE(c.name);
    gs_reset_for_tests();
    gs.gpu_active = c.gpu;
    if (c.gpu) gpu_frontend_reset_for_tests();
    if (c.queued) {
      raster_set_workers_for_tests(2);
      gs_setup_frame(32, 1, kPsmCt32, 64, 32);  // page 1, which the rectangle below misses
      gs_write_register(gsreg::kPrim, 6);
      gs_write_register(gsreg::kXyz2, xyz_reg(0, 0, 0));
      gs_write_register(gsreg::kXyz2, xyz_reg(64, 32, 0));
    }
    GifPacket p;
    p.tag({.nloop = 3, .nreg = 1, .regs = 0xE});
    p.ad(gsreg::kBitbltbuf, uint64_t{c.bw} << 48 | uint64_t{kPsmCt32} << 56);
    p.ad(gsreg::kTrxpos, 0);
    p.ad(gsreg::kTrxreg, c.w | uint64_t{2048} << 32);
    for (int t = 0; t < 2; ++t) {  // (NLOOP holds 15 bits)
      p.tag({.nloop = 30000, .eop = t == 1, .nreg = 1, .regs = 0xE});
      for (int k = 0; k < 30000; ++k) p.ad(gsreg::kTrxdir, 0);
    }
    std::vector<uint64_t> writes(gs.page_write_seq, gs.page_write_seq + kGsPages);
    const uint64_t synced = gs.synced_seq;
    work_share_open();
    gif_path_transfer(3, p.bytes().data(), p.qwc());
    const uint64_t taken = kWorkShareUnits - work_share_left();
    const uint64_t runs = c.queued ? gs_rect_page_runs(kPsmCt32, 0, c.bw, 0, 0, c.w, 2048) : 0;
    EXPECT_EQ(taken, p.qwc() * kGifWriteUnits + 60000 * runs * kGsPageRunUnits);
    EXPECT_TRUE(std::equal(writes.begin(), writes.end(), gs.page_write_seq));
    EXPECT_EQ(gs.synced_seq, synced);  // no start waited
    EXPECT_EQ(gs.xfer_flushes, 0u);
    EXPECT_EQ(gs.xfer_pixels.capacity(), 0u);
    EXPECT_EQ(gs.xfer_active, 1);
    raster_set_workers_for_tests(0);
    gs.gpu_active = 0;
  }
  gpu_frontend_reset_for_tests();
}

// The pages a transfer writes get their stamps as it writes them, each write a newer stamp: a
// texture read between two parts of one transfer sees the second part (its entry goes stale),
// and a texture over the rectangle's pages that the transfer never reaches stays as it was.
TEST_F(GsTransferTest, PagesAreStampedAsTheTransferWritesThem) {
  const uint64_t tex = tex0_reg(0, 1, kPsmCt32, 6, 5, true, 0);    // page 0
  const uint64_t far = tex0_reg(64, 1, kPsmCt32, 6, 5, true, 0);   // page 2, inside the rectangle
  GsVertex v[3] = {};
  auto texel = [&](uint64_t t, uint32_t x) {
    RasterPrim prim{};
    EXPECT_TRUE(tex_cache_lookup(t, 0, &prim));
    EXPECT_TRUE(tex_cache_decode_region(tex_cache_current(), v, 6, true, 2, 2));
    return prim.texels[x];
  };
  EXPECT_EQ(texel(far, 0), 0u);
  start(kPsmCt32, 0, 64, 96);  // pages 0, 1 and 2
  EXPECT_EQ(texel(tex, 4), 0u);
  const uint64_t stats = tex_cache_stats().new_decodes;
  const uint32_t a[4] = {1, 2, 3, 4}, b[4] = {5, 6, 7, 8};
  gs_transfer_qword(reinterpret_cast<const uint8_t*>(a));
  EXPECT_EQ(texel(tex, 0), 1u);
  gs_transfer_qwords(reinterpret_cast<const uint8_t*>(b), 1);
  EXPECT_EQ(texel(tex, 4), 5u);
  gs_write_register(gsreg::kHwreg, 0x0000000A'00000009ull);
  EXPECT_EQ(texel(tex, 9), 0x0000000Au);
  const TexCacheStats st = tex_cache_stats();
  EXPECT_EQ(st.new_decodes, stats);
  const uint64_t hits = st.cache_hits;
  EXPECT_EQ(texel(far, 0), 0u);  // page 2 not written yet: its entry is still good
  EXPECT_EQ(tex_cache_stats().cache_hits, hits + 1);
  EXPECT_EQ(tex_cache_stats().stale_redecodes, st.stale_redecodes);
}

// A narrow IMAGE upload takes its rows as well as its pixels: one pixel wide, 256 rows, as one
// packet in every format that goes row by row, with the share for exactly that (made whole)
// and for one unit less (not made: nothing of it stored).
TEST_F(GsTransferTest, NarrowUploadsTakeTheirRows) {
  for (const uint32_t psm : {kPsmT4, kPsmT4HH, kPsmT4HL, kPsmT8, kPsmT8H, kPsmCt16, kPsmCt24, kPsmCt32}) {
    SCOPED_TRACE(psm);
    const uint32_t bits = psm == kPsmCt32 ? 32 : psm == kPsmCt24 ? 24 : psm == kPsmCt16 ? 16
                          : (psm == kPsmT8 || psm == kPsmT8H) ? 8 : 4;
    const uint32_t rows = psm == kPsmCt24 ? 256 - 256 % 16 : 256;  // 24-bit: whole quadwords
    std::vector<uint8_t> bytes(rows * bits / 8, 0x33);
    const uint64_t units = uint64_t{rows} * (kGsPacketPixelUnits + kGsPacketRowUnits);
    for (const uint64_t share : {units - 1, units}) {
      gs_reset_for_tests();
      start(psm, 0, 1, rows, 5, 3);
      work_share_open(share);
      gs_transfer_qwords(bytes.data(), static_cast<uint32_t>(bytes.size() / 16));
      EXPECT_EQ(gs.xfer_active, 0);
      EXPECT_EQ(gs_read_pixel(psm, 0, 1, 5, 3 + rows - 1), share == units ? (0x33333333u & ((1ull << bits) - 1)) : 0u);
      EXPECT_EQ(work_share_spent(), share < units);
    }
  }
}

// Quadword by quadword (IMAGE) and HWREG, in every format, over a rectangle whose rows cross
// pages and end inside a quadword, the run settled after each write (as a look-up there would):
// the pages stamped are exactly those of the pixels it wrote, with stamps newer than any before
// it (the newest the last one made), every block those pixels lie in reads as written since,
// and the share gave the write its pixels and rows. The memory written equals one IMAGE packet
// of the same data. (Every page as a page some texture holds, whose blocks are stamped.)
TEST_F(GsTransferTest, EachQuadwordStampsThePagesAndBlocksOfItsPixels) {
  const GsEveryPageHeldForTests held;
  struct Case {
    uint32_t psm, x, y, w, h;
    bool hwreg;
  };
  std::vector<Case> cases;
  for (const uint32_t psm : {kPsmCt32, kPsmZ32, kPsmCt24, kPsmCt16, kPsmCt16S, kPsmT8, kPsmT4, kPsmT8H, kPsmT4HL, kPsmT4HH})
    for (const bool hwreg : {false, true}) {
      cases.push_back({psm, 120, 30, 37, 6, hwreg});  // rows across the page edge at 128
      cases.push_back({psm, 2046, 3, 3, 9, hwreg});   // narrow, wrapping at 2048
    }
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "psm " << c.psm << (c.hwreg ? " HWREG" : " IMAGE") << " x " << c.x);
    const uint32_t bits = c.psm == kPsmCt24 ? 24 : (c.psm == kPsmCt16 || c.psm == kPsmCt16S) ? 16
                          : (c.psm == kPsmT8 || c.psm == kPsmT8H) ? 8 : (c.psm == kPsmT4 || c.psm == kPsmT4HL || c.psm == kPsmT4HH) ? 4 : 32;
    const uint64_t pixels = uint64_t{c.w} * c.h;
    const uint32_t qwords = static_cast<uint32_t>(c.hwreg ? (pixels + 1) / 2 : (pixels * bits / 8 + 15) / 16);
    std::vector<uint8_t> data(qwords * 16);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
    const uint32_t dbp = 32 * 8, dbw = 4;
    // The reference: the same bytes as one packet (HWREG: as the pixels they name).
    gs_reset_for_tests();
    work_share_open();
    start(c.psm, dbp, c.w, c.h, c.x, c.y, dbw);
    if (!c.hwreg) gs_transfer_qwords(data.data(), qwords);
    for (uint32_t k = 0; c.hwreg && k < qwords; ++k) {
      uint32_t v[2];
      std::memcpy(v, data.data() + 16 * k, 8);
      gs_transfer_pixel(v[0]);
      gs_transfer_pixel(v[1]);
    }
    ASSERT_EQ(gs.xfer_active, 0);
    const std::vector<uint32_t> want(gs_local_memory, gs_local_memory + 1024 * 1024);

    gs_reset_for_tests();
    work_share_open();
    start(c.psm, dbp, c.w, c.h, c.x, c.y, dbw);
    const uint32_t per = c.hwreg ? 2 : bits == 24 ? 6 : 128 / bits;
    uint32_t ws, hs;
    gs_page_shift(c.psm, &ws, &hs);
    const GsBlockLayout& layout = gs_block_layout(c.psm);
    for (uint32_t k = 0; k < qwords && gs.xfer_active; ++k) {
      SCOPED_TRACE(k);
      const uint64_t seq = gs.draw_seq, left = work_share_left();
      const uint64_t pos0 = uint64_t{gs.xfer_y} * c.w + gs.xfer_x;
      const std::vector<uint64_t> before(gs.page_write_seq, gs.page_write_seq + kGsPages);
      if (c.hwreg) {
        uint64_t v;
        std::memcpy(&v, data.data() + 16 * k, 8);
        gs_write_register(gsreg::kHwreg, v);
      } else {
        gs_transfer_qword(data.data() + 16 * k);
      }
      gs_settle_transfer_writes();  // (as a texture look-up after each write would)
      const uint64_t pos1 = gs.xfer_active ? uint64_t{gs.xfer_y} * c.w + gs.xfer_x : pixels;
      const uint64_t n = std::min<uint64_t>(per, pixels - pos0);
      const uint64_t rows = (pos0 + n - 1) / c.w - pos0 / c.w + 1;
      EXPECT_EQ(left - work_share_left(), c.hwreg ? n * kGsTransferPixelUnits : n * kGsTransferPixelUnits + rows * kGsPacketRowUnits);
      // The pages of its pixels; a write that reaches the next row may stamp the rows' whole
      // width, and one whose columns wrap at 2048 every column of its rows.
      std::vector<bool> touched(kGsPages), may(kGsPages);
      const bool rows_whole = pos1 > pos0 && (pos1 - 1) / c.w != pos0 / c.w;
      if (c.x + c.w > 2048 && pos1 > pos0)
        for (uint64_t r = pos0 / c.w; r <= (pos1 - 1) / c.w; ++r)
          for (uint32_t x = 0; x < 2048; ++x) may[gs_page_of(c.psm, dbp, dbw, x, (c.y + static_cast<uint32_t>(r)) & 0x7FF)] = true;
      for (uint64_t p = rows_whole ? pos0 / c.w * c.w : pos0; p < (rows_whole ? ((pos1 - 1) / c.w + 1) * c.w : pos1); ++p) {
        const uint32_t x = (c.x + static_cast<uint32_t>(p % c.w)) & 0x7FF, y = (c.y + static_cast<uint32_t>(p / c.w)) & 0x7FF;
        const uint32_t page = gs_page_of(c.psm, dbp, dbw, x, y);
        may[page] = true;
        if (p < pos0 || p >= pos1) continue;
        touched[page] = true;
        const uint32_t bx = (x & ((1u << ws) - 1)) / layout.w, by = (y & ((1u << hs) - 1)) / layout.h;
        EXPECT_NE(gs_blocks_written_since(page * 32, seq) >> layout.block[by * layout.cols + bx] & 1, 0u) << p;
      }
      uint64_t newest = 0;
      std::vector<bool> changed(kGsPages);
      for (uint32_t page = 0; page < kGsPages; ++page) {
        changed[page] = gs.page_write_seq[page] != before[page];
        if (touched[page]) EXPECT_TRUE(changed[page]) << page;
        if (!may[page]) EXPECT_FALSE(changed[page]) << page;
        if (changed[page]) EXPECT_GT(gs.page_write_seq[page], seq) << page;
        newest = std::max(newest, gs.page_write_seq[page]);
      }
      EXPECT_EQ(newest, gs.draw_seq);
      uint32_t found[kGsPages], steps = 0;
      const uint32_t count = gs_pages_written_since(0, kGsPages, seq, found, &steps);
      std::vector<bool> listed(kGsPages);
      for (uint32_t i = 0; i < count; ++i) listed[found[i]] = true;
      EXPECT_TRUE(listed == changed);
    }
    EXPECT_EQ(gs.xfer_active, 0);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), gs_local_memory));
  }
}

// An upload of many quadwords into one page leaves one entry for that page in the newest
// writes: a look-up after it finds the page once, in a few steps, from any stamp before it.
TEST_F(GsTransferTest, ManyQuadwordsIntoOnePageAreFoundInAFewSteps) {
  const GsEveryPageHeldForTests held;  // (as a texture over the page holds it)
  start(kPsmCt32, 0, 64, 32);  // page 0, 512 quadwords
  const uint64_t seq = gs.draw_seq;
  const uint32_t px[4] = {1, 2, 3, 4};
  uint64_t middle = 0;
  for (int k = 0; k < 512; ++k) {
    gs_transfer_qword(reinterpret_cast<const uint8_t*>(px));
    if (k == 300) middle = gs.draw_seq;
  }
  EXPECT_EQ(gs.xfer_active, 0);
  for (const uint64_t since : {seq, middle}) {
    uint32_t found[kGsPages], steps = 0;
    ASSERT_EQ(gs_pages_written_since(0, kGsPages, since, found, &steps), 1u);
    EXPECT_EQ(found[0], 0u);
    EXPECT_LE(steps, 4u);
  }
  uint32_t found[kGsPages], steps = 0;
  EXPECT_EQ(gs_pages_written_since(0, kGsPages, gs.draw_seq, found, &steps), 0u);
}

// Writes step k of an upload: quadword k (IMAGE) or its low 8 bytes (HWREG).
void upload_step(const std::vector<uint8_t>& data, uint32_t k, bool hwreg) {
  if (hwreg) {
    uint64_t v;
    std::memcpy(&v, data.data() + 16 * k, 8);
    gs_write_register(gsreg::kHwreg, v);
  } else {
    gs_transfer_qword(data.data() + 16 * k);
  }
}

// What a reader sees of an upload: local memory, the pages written since `seq`, each page's
// blocks written since, the units the share gave and the accesses of local memory counted
// since `accesses` (the measuring build; 0 in the others).
struct UploadSeen {
  std::vector<uint32_t> memory;
  std::vector<bool> pages;
  std::vector<uint32_t> blocks;
  uint64_t units;
  uint64_t accesses;
};
UploadSeen seen_since(uint64_t seq, uint64_t share, uint64_t accesses) {
  UploadSeen u;
  u.accesses = gs_local_access_count_here() - accesses;
  uint32_t found[kGsPages], steps = 0;
  const uint32_t n = gs_pages_written_since(0, kGsPages, seq, found, &steps);  // (settles the run)
  u.units = share - work_share_left();
  u.memory.assign(gs_local_memory, gs_local_memory + kGsMemoryWords);
  u.pages.assign(kGsPages, false);
  for (uint32_t i = 0; i < n; ++i) u.pages[found[i]] = true;
  for (uint32_t page = 0; page < kGsPages; ++page) u.blocks.push_back(gs_blocks_written_since(page * 32, seq));
  return u;
}

// Quadwords (and HWREG writes) with nothing between them are stamped and paid for a run at a
// time; a reader sees what settling each of them on its own gives. In every format, IMAGE and
// HWREG, over rectangles whose rows cross pages (one wide enough for many runs, one narrow and
// wrapping at 2048), read in the middle of a run and at the end: the same memory, the same pages
// written since the start, the same units taken, the same accesses of local memory counted, and
// the blocks read as written are those of the pixels written and never more than the
// quadwords' own stamps name (every page as a page some texture holds, whose blocks are
// stamped). (0x07 names no format: its pixels go as PSMCT32 words.)
TEST_F(GsTransferTest, RunsOfQuadwordsAreSeenAsEachQuadwordOnItsOwn) {
  const GsEveryPageHeldForTests held;
  struct Rect {
    uint32_t x, y, w, h;
  };
  const uint32_t dbp = 32 * 8, dbw = 4;
  for (const uint32_t psm : std::initializer_list<uint32_t>{kPsmCt32, kPsmZ32, kPsmCt24, kPsmZ24, kPsmCt16, kPsmCt16S, kPsmZ16,
                                                           kPsmZ16S, kPsmT8, kPsmT4, kPsmT8H, kPsmT4HL, kPsmT4HH, 0x07})
    for (const bool hwreg : {false, true})
      for (const Rect r : {Rect{120, 30, 37, 6}, Rect{60, 20, 200, 24}, Rect{2046, 3, 3, 40}}) {
        SCOPED_TRACE(testing::Message() << "psm " << psm << (hwreg ? " HWREG" : " IMAGE") << " x " << r.x << " w " << r.w);
        const uint64_t pixels = uint64_t{r.w} * r.h;
        const uint32_t qwords = static_cast<uint32_t>(hwreg ? (pixels + 1) / 2 : (pixels * transfer_pixel_bits(psm) / 8 + 15) / 16);
        std::vector<uint8_t> data(qwords * 16);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 37 + 11);
        const uint32_t middle = qwords > 8 ? qwords / 2 + 3 : (qwords + 1) / 2;  // (inside a run)
        UploadSeen at[2][2];  // [settled each step][middle, end]
        std::vector<uint32_t> written_blocks(kGsPages);
        for (const bool each : {true, false}) {
          gs_reset_for_tests();
          work_share_open();
          start(psm, dbp, r.w, r.h, r.x, r.y, dbw);
          const uint64_t seq = gs.draw_seq, share = work_share_left(), accesses = gs_local_access_count_here();
          for (uint32_t k = 0; k < qwords; ++k) {
            const uint64_t pos = uint64_t{gs.xfer_y} * r.w + gs.xfer_x;
            upload_step(data, k, hwreg);
            if (each) {
              gs_settle_transfer_writes();
              // The blocks of the pixels this step wrote.
              const uint64_t end = gs.xfer_active ? uint64_t{gs.xfer_y} * r.w + gs.xfer_x : pixels;
              const GsBlockLayout& l = gs_block_layout(psm);
              uint32_t ws, hs;
              gs_page_shift(psm, &ws, &hs);
              for (uint64_t p = pos; p < end; ++p) {
                const uint32_t x = (r.x + static_cast<uint32_t>(p % r.w)) & 0x7FF, y = (r.y + static_cast<uint32_t>(p / r.w)) & 0x7FF;
                const uint32_t bx = (x & ((1u << ws) - 1)) / l.w, by = (y & ((1u << hs) - 1)) / l.h;
                written_blocks[gs_page_of(psm, dbp, dbw, x, y)] |= 1u << l.block[by * l.cols + bx];
              }
            }
            if (k + 1 == middle) at[each][0] = seen_since(seq, share, accesses);
          }
          ASSERT_EQ(gs.xfer_active, 0);
          at[each][1] = seen_since(seq, share, accesses);
        }
        for (int when = 0; when < 2; ++when) {
          SCOPED_TRACE(when == 0 ? "in the middle" : "at the end");
          const UploadSeen &one = at[1][when], &runs = at[0][when];
          ASSERT_EQ(one.blocks.size(), kGsPages);
          ASSERT_EQ(runs.blocks.size(), kGsPages);
          EXPECT_TRUE(runs.memory == one.memory);
          EXPECT_TRUE(runs.pages == one.pages);
          EXPECT_EQ(runs.units, one.units);
          EXPECT_EQ(runs.accesses, one.accesses);
          for (uint32_t page = 0; page < kGsPages; ++page) {
            EXPECT_EQ(runs.blocks[page] & ~one.blocks[page], 0u) << page;
            if (when == 1) EXPECT_EQ(written_blocks[page] & ~runs.blocks[page], 0u) << page;
          }
        }
        EXPECT_TRUE(std::any_of(at[1][1].pages.begin(), at[1][1].pages.end(), [](bool b) { return b; }));
      }
}

// A texture look-up and a draw between quadwords of one transfer see every quadword before
// them, though the run has not reached its bound: a sprite drawn with a texture being
// uploaded, after each few quadwords (fewer than a run), draws the same frame as when each
// quadword is settled on its own, and the texels uploaded since the last draw appear in it.
TEST_F(GsTransferTest, ALookUpAndADrawBetweenQuadwordsSeeThem) {
  for (const bool hwreg : {false, true}) {
    SCOPED_TRACE(hwreg ? "HWREG" : "IMAGE");
    const uint32_t w = 64, h = 32;  // the texture: page 0, PSMCT32
    const uint32_t per = hwreg ? 2 : 4, steps = w * h / per, every = 5;
    static_assert(5 < kGsTransferRunSteps);
    std::vector<uint8_t> data(steps * 16);
    for (uint32_t i = 0; i < steps; ++i) {
      const uint32_t px[4] = {0x00102030u + i * 4, 0x00102031u + i * 4, 0x00102032u + i * 4, 0x00102033u + i * 4};
      std::memcpy(data.data() + 16 * i, px, 16);
    }
    if (hwreg)  // (HWREG takes a quadword's low 8 bytes: two pixels)
      for (uint32_t i = 0; i < steps; ++i)
        for (uint32_t j = 0; j < 2; ++j) {
          const uint32_t v = 0x00102030u + i * 2 + j;
          std::memcpy(data.data() + 16 * i + 4 * j, &v, 4);
        }
    std::vector<std::vector<uint32_t>> frames[2];
    for (const bool each : {true, false}) {
      gs_reset_for_tests();
      work_share_open();
      gs_setup_frame(8, 1, kPsmCt32, 64, 32);  // page 8
      start(kPsmCt32, 0, w, h);
      for (uint32_t k = 0; k < steps; ++k) {
        upload_step(data, k, hwreg);
        if (each) gs_settle_transfer_writes();
        if ((k + 1) % every != 0 && k + 1 != steps) continue;
        gs_write_register(gsreg::kTex0_1, tex0_reg(0, 1, kPsmCt32, 6, 5, true, 1));  // DECAL
        gs_write_register(gsreg::kPrim, 6 | kTme | kFst);
        gs_write_register(gsreg::kUv, uv_reg(0, 0));
        gs_write_register(gsreg::kXyz2, xyz_reg(0, 0, 0));
        gs_write_register(gsreg::kUv, uv_reg(64, 32));
        gs_write_register(gsreg::kXyz2, xyz_reg(64, 32, 0));
        frames[each].push_back(gs_read_frame(8, 1, kPsmCt32, 64, 32));
      }
      EXPECT_EQ(gs.xfer_active, 0);
    }
    ASSERT_EQ(frames[0].size(), frames[1].size());
    for (size_t f = 0; f < frames[0].size(); ++f) EXPECT_TRUE(frames[0][f] == frames[1][f]) << "draw " << f;
    // Each draw shows more of the texture than the one before it.
    for (size_t f = 1; f < frames[0].size(); ++f) EXPECT_FALSE(frames[0][f] == frames[0][f - 1]) << "draw " << f;
    EXPECT_EQ(frames[0].back()[0] & 0xFFFFFF, 0x102030u);
  }
}

// A share spent inside a run cuts the transfer at the quadword (or HWREG write) it would be cut
// at were each taken on its own, with the same pixels stored and the same units taken, also
// when other work takes from the share between the quadwords: shares that end at or just
// past a step, early in a transfer and after several runs.
TEST_F(GsTransferTest, ASpentShareCutsARunWhereEachQuadwordAloneIsCut) {
  for (const uint32_t psm : {kPsmCt32, kPsmCt24, kPsmCt16, kPsmT8, kPsmT4, kPsmT4HH})
    for (const bool hwreg : {false, true})
      for (const uint64_t between : {uint64_t{0}, uint64_t{3}, uint64_t{90}}) {
        SCOPED_TRACE(testing::Message() << "psm " << psm << (hwreg ? " HWREG" : " IMAGE") << " other work " << between);
        const uint32_t w = 100, h = 40;
        const uint64_t pixels = uint64_t{w} * h;
        const uint32_t qwords = static_cast<uint32_t>(hwreg ? pixels / 2 : (pixels * transfer_pixel_bits(psm) / 8 + 15) / 16);
        std::vector<uint8_t> data(qwords * 16);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + 1);
        // The units of the first k steps alone, other work included.
        std::vector<uint64_t> upto{0};
        gs_reset_for_tests();
        work_share_open();
        start(psm, 0, w, h, 3, 5, 2);
        for (uint32_t k = 0; k < qwords && gs.xfer_active; ++k) {
          const uint64_t left = work_share_left();
          upload_step(data, k, hwreg);
          gs_settle_transfer_writes();
          upto.push_back(upto.back() + (left - work_share_left()) + between);
        }
        for (const uint32_t at : {1u, 7u, 40u, 3u * kGsTransferRunSteps + 5}) {
          if (at + 1 >= upto.size()) continue;
          for (const uint64_t extra : {uint64_t{0}, uint64_t{1}}) {
            SCOPED_TRACE(testing::Message() << "share for " << at << " steps + " << extra);
            uint32_t cut_at[2] = {};
            uint64_t taken[2] = {};
            std::vector<uint32_t> memory[2];
            for (const bool each : {true, false}) {
              gs_reset_for_tests();
              work_share_open();
              start(psm, 0, w, h, 3, 5, 2);
              const uint64_t share = upto[at] - between + extra;
              work_share_open(share);
              uint32_t k = 0;
              for (; k < qwords && gs.xfer_active; ++k) {
                upload_step(data, k, hwreg);
                if (each) gs_settle_transfer_writes();
                if (between != 0) (void)work_take(between, "other work");
              }
              gs_settle_transfer_writes();
              cut_at[each] = static_cast<uint32_t>(uint64_t{gs.xfer_y} * w + gs.xfer_x);
              taken[each] = share - work_share_left();
              memory[each].assign(gs_local_memory, gs_local_memory + 64 * 1024);
              EXPECT_TRUE(work_share_spent());
              EXPECT_EQ(gs.xfer_active, 0);
            }
            EXPECT_EQ(cut_at[0], cut_at[1]);
            EXPECT_TRUE(memory[0] == memory[1]);
            if (between == 0) EXPECT_EQ(taken[0], taken[1]);
          }
        }
      }
}

}  // namespace
}  // namespace gm3
