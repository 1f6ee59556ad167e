#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "runtime/core/memory.h"
#include "runtime/core/work_share.h"
#include "runtime/graphics/gif.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/raster.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/gs_stream.h"
#include "tests/support/hang_alarm.h"
#include "tests/support/packet_builders.h"

namespace gm3 {
namespace {

using namespace gm3::test;

class GsStateTest : public GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    gs_reset_for_tests();
    gs_setup_frame(0, 1, kPsmCt32, 64, 64);
  }
  GsState& gs = gs_state();
  uint32_t pixel(uint32_t x, uint32_t y) { return gs_read_pixel(kPsmCt32, 0, 1, x, y); }
};

TEST_F(GsStateTest, WritesAreRecordedAndStoredByAddress) {
  gs_write_register(0x62, 0x1234);  // LABEL: only stored
  EXPECT_EQ(gs.regs[0x62], 0x1234u);
  gs_write_register(0x80 + 0x45, 7);  // lands on DTHE
  EXPECT_EQ(gs.regs[0x45], 7u);
  gs_write_register(gsreg::kRgbaq, 0x3F800000'11223344ull);
  EXPECT_EQ(gs.rgbaq, 0x3F800000'11223344ull);
  EXPECT_EQ(gs.regs[gsreg::kRgbaq], 0u);
  EXPECT_EQ(gs.last_written[gsreg::kRgbaq], 0x3F800000'11223344ull);
  EXPECT_EQ(gs.written[gsreg::kRgbaq], 1);
  gs_write_register(gsreg::kXyz3, 0xABCDull);
  EXPECT_EQ(gs.last_written[gsreg::kXyz3], 0xABCDull);
  EXPECT_EQ(gs.vertex_writes, 1u);
  gs_write_register(gsreg::kFog, 0x5Aull << 56);
  EXPECT_EQ(gs.fog, 0x5Au);
  // TEX2 merges PSM and the CLUT fields into TEX0 of its context and keeps the rest.
  gs_write_register(gsreg::kTex0_2, 0x0000001FFC0FFFFFull);
  gs_write_register(gsreg::kTex2_2, 0xFFFFFFFFFFFFFFFFull & ~(7ull << 61));
  EXPECT_EQ(gs.regs[gsreg::kTex0_2], 0x1FFFFFFFFFFFFFFFull);
  EXPECT_EQ(gs.regs[gsreg::kTex2_2], 0u);
}

TEST_F(GsStateTest, SignalAndFinishRaiseTheirCsrBits) {
  const uint32_t csr = 0x12001000;
  gs_priv_write64(csr, 0);
  gs_write_register(gsreg::kSignal, 5);
  EXPECT_EQ(gs_priv_read64(csr) & 3, 1u);
  gs_write_register(gsreg::kFinish, 0);
  EXPECT_EQ(gs_priv_read64(csr) & 3, 3u);
  EXPECT_EQ(gs.regs[gsreg::kSignal], 5u);
}

// CLUT colours at block 2048: 16 PSMCT32 entries in the 8 x 2 arrangement.
void put_clut16(uint32_t base_colour) {
  for (uint32_t i = 0; i < 16; ++i) gs_write_pixel(kPsmCt32, 2048, 1, i & 7, i >> 3, base_colour + i);
}

TEST_F(GsStateTest, ClutLoadsFollowTheLoadControl) {
  put_clut16(0x100);
  const uint64_t t4 = tex0_reg(0, 1, kPsmT4, 4, 4, false, 0, 2048, kPsmCt32, 0, 4);
  gs_write_register(gsreg::kTex0_1, t4);  // CLD 4, cbp0 is -1: loads
  EXPECT_EQ(gs.clut[3], 0x103u);
  const uint64_t hash = gs.clut_hash;
  EXPECT_NE(hash, 0u);
  put_clut16(0x200);
  gs_write_register(gsreg::kTex0_1, t4);  // same CBP: no load
  EXPECT_EQ(gs.clut[3], 0x103u);
  gs_write_register(gsreg::kTex0_1, tex0_reg(0, 1, kPsmT4, 4, 4, false, 0, 2048, kPsmCt32, 0, 2));  // CLD 2 loads
  EXPECT_EQ(gs.clut[3], 0x203u);
  put_clut16(0x300);
  gs_write_register(gsreg::kTex0_1, t4);
  EXPECT_EQ(gs.clut[3], 0x203u);
  // CSA 17 is read as 1: entries 16-31. A non-indexed format or CLD 0 loads nothing.
  gs_write_register(gsreg::kTex0_1, tex0_reg(0, 1, kPsmT4, 4, 4, false, 0, 2048, kPsmCt32, 17, 1));
  EXPECT_EQ(gs.clut[16 + 3], 0x303u);
  EXPECT_EQ(gs.clut[3], 0x203u);
  gs_write_register(gsreg::kTex0_1, tex0_reg(0, 1, kPsmCt32, 4, 4, false, 0, 4000, kPsmCt32, 0, 1));
  gs_write_register(gsreg::kTex0_1, tex0_reg(0, 1, kPsmT4, 4, 4, false, 0, 4000, kPsmCt32, 0, 0));
  EXPECT_EQ(gs.clut[3], 0x203u);
  // Loading an equal table keeps the hash.
  const uint64_t h2 = gs.clut_hash;
  gs_write_register(gsreg::kTex0_1, tex0_reg(0, 1, kPsmT4, 4, 4, false, 0, 2048, kPsmCt32, 1, 1));
  EXPECT_EQ(gs.clut_hash, h2);
  // A TEX2 write with PSMT4 and CLD 1 loads too.
  put_clut16(0x400);
  gs_write_register(gsreg::kTex2_1, tex0_reg(0, 0, kPsmT4, 0, 0, false, 0, 2048, kPsmCt32, 2, 1));
  EXPECT_EQ(gs.clut[32 + 5], 0x405u);
}

// 24 sends of 65,000 TEX0 writes that each load a 256-colour CLUT (two tables in turn, so
// that each load changes it): every load takes its entries from the frame's share, and once
// that is spent the loads are not made. A load not made keeps the table and the saved CBP, so
// that a CLD 4 write of the next frame still loads.
TEST_F(GsStateTest, ClutLoadsEndWithTheFramesShare) {
  test::HangAlarm alarm("24 sends of 65,000 CLUT loads");
  put_clut16(0x100);
  for (uint32_t i = 0; i < 16; ++i) gs_write_pixel(kPsmCt32, 3000, 1, i & 7, i >> 3, 0x900 + i);
  test::GifPacket p;
  p.tag({.nloop = 65000, .eop = true, .nreg = 1, .regs = 0xE});
  for (int k = 0; k < 65000; ++k)
    p.ad(gsreg::kTex0_1, tex0_reg(0, 1, kPsmT8, 4, 4, false, 0, k % 2 ? 3000 : 2048, kPsmCt32, 0, 1));
  for (int send = 0; send < 24; ++send) gif_path_transfer(3, p.bytes().data(), p.qwc());
  EXPECT_TRUE(work_share_spent());
  const uint32_t kept = gs.clut[3];
  const int32_t cbp0 = gs.clut_cbp0;
  const uint64_t t4 = tex0_reg(0, 1, kPsmT8, 4, 4, false, 0, 4000, kPsmCt32, 0, 4);
  for (uint32_t i = 0; i < 16; ++i) gs_write_pixel(kPsmCt32, 4000, 1, i & 7, i >> 3, 0x700 + i);
  gs_write_register(gsreg::kTex0_1, t4);
  EXPECT_EQ(gs.clut[3], kept);
  EXPECT_EQ(gs.clut_cbp0, cbp0);
  work_share_open();
  gs_write_register(gsreg::kTex0_1, t4);
  EXPECT_EQ(gs.clut[3], 0x703u);
  EXPECT_EQ(gs.clut_cbp0, 4000);
}

TEST_F(GsStateTest, ClutOf256ColoursAnd16BitEntries) {
  for (uint32_t i = 0; i < 256; ++i) {
    const uint32_t x = ((i >> 4) & 1) * 8 + (i & 7), y = ((i >> 5) & 7) * 2 + ((i >> 3) & 1);
    gs_write_pixel(kPsmCt16, 2048, 1, x, y, i == 7 ? 0 : (i & 0x1F) | 0x8000);
  }
  gs_write_register(gsreg::kTexa, 0x11 | 1 << 15 | 0x22ull << 32);
  gs_write_register(gsreg::kTex0_1, tex0_reg(0, 1, kPsmT8, 4, 4, false, 0, 2048, kPsmCt16, 0, 1));
  EXPECT_EQ(gs.clut[5], 0x22000028u);
  EXPECT_EQ(gs.clut[7], 0x00000000u);  // AEM: all-zero colour
  EXPECT_EQ(gs.clut[255], 0x220000F8u);
}

// The drawing takes its units from the frame's share by the pixels each primitive covers: with a
// share for two 16 x 16 sprites the third is not drawn; in the next frame's share it is.
TEST_F(GsStateTest, PrimitivesAreDrawnWhileTheFramesShareLasts) {
  const uint64_t sprite_units = kGsPrimitiveUnits + 16 * 16 * kGsPixelUnits;
  const auto sprite = [](float x, uint32_t red) {
    gs_write_register(gsreg::kPrim, 6);
    gs_write_register(gsreg::kRgbaq, rgbaq_reg(red, 0, 0, 0x80));
    gs_write_register(gsreg::kXyz2, xyz_reg(x, 0, 0));
    gs_write_register(gsreg::kXyz2, xyz_reg(x + 16, 16, 0));
  };
  work_share_open(2 * sprite_units + sprite_units / 2);
  for (int k = 0; k < 3; ++k) sprite(16.0f * static_cast<float>(k), 10 + k);
  wait_rasteriser_idle();
  EXPECT_EQ(pixel(8, 8) & 0xFF, 10u);
  EXPECT_EQ(pixel(24, 8) & 0xFF, 11u);
  EXPECT_EQ(pixel(40, 8) & 0xFF, 0u);  // the share was spent
  EXPECT_TRUE(work_share_spent());
  work_share_open();
  sprite(32.0f, 12);
  wait_rasteriser_idle();
  EXPECT_EQ(pixel(40, 8) & 0xFF, 12u);
}

TEST_F(GsStateTest, KickRulesOfEveryPrimitiveType) {
  struct Case { uint32_t type; int kicks; uint64_t drawn; int left; };
  const Case cases[] = {{0, 3, 3, 0}, {1, 5, 2, 1}, {2, 5, 4, 1}, {3, 5, 1, 2}, {4, 5, 3, 2},
                        {5, 5, 3, 2}, {6, 5, 2, 1}, {7, 2, 2, 0}};
  for (const Case& c : cases) {
    gs_reset_for_tests();
    gs_setup_frame(0, 1, kPsmCt32, 64, 64);
    gs_write_register(gsreg::kPrim, c.type);
    for (int k = 0; k < c.kicks; ++k) gs_write_register(gsreg::kXyz2, xyz_reg(k * 4.0f, (k % 2) * 8.0f, 0));
    EXPECT_EQ(gs.prims_drawn, c.drawn) << "type " << c.type;
    EXPECT_EQ(gs.vertex_count, c.left) << "type " << c.type;
  }
  // The fan keeps its first vertex; the strip its last two.
  gs_write_register(gsreg::kPrim, 5);
  for (int k = 0; k < 4; ++k) gs_write_register(gsreg::kXyz2, xyz_reg(k, 0, 0));
  EXPECT_EQ(gs.vertices[0].x, 0.0f);
  EXPECT_EQ(gs.vertices[1].x, 3.0f);
  gs_write_register(gsreg::kPrim, 4);
  for (int k = 0; k < 4; ++k) gs_write_register(gsreg::kXyz2, xyz_reg(k, 0, 0));
  EXPECT_EQ(gs.vertices[0].x, 2.0f);
  // XYZ3 consumes a triangle without drawing; PRIM restarts the queue.
  const uint64_t before = gs.prims_drawn;
  gs_write_register(gsreg::kPrim, 3);
  gs_write_register(gsreg::kXyz2, xyz_reg(0, 0, 0));
  gs_write_register(gsreg::kXyz2, xyz_reg(8, 0, 0));
  gs_write_register(gsreg::kXyz3, xyz_reg(0, 8, 0));
  EXPECT_EQ(gs.vertex_count, 0);
  EXPECT_EQ(gs.prims_drawn, before);
  gs_write_register(gsreg::kXyz2, xyz_reg(0, 0, 0));
  gs_write_register(gsreg::kPrim, 3);
  EXPECT_EQ(gs.vertex_count, 0);
}

TEST_F(GsStateTest, VerticesTakeOffsetColourCoordinatesAndFog) {
  gs_write_register(gsreg::kXyoffset1, 2048 * 16 | uint64_t{1000 * 16} << 32);
  gs_write_register(gsreg::kPrim, 3);
  gs_write_register(gsreg::kRgbaq, rgbaq_reg(1, 2, 3, 4, std::numeric_limits<float>::infinity()));
  gs_write_register(gsreg::kSt, st_reg(std::nanf(""), 0.5f));
  gs_write_register(gsreg::kUv, 0x00200010);
  gs_write_register(gsreg::kFog, 0x77ull << 56);
  gs_write_register(gsreg::kXyzf2, (2048 * 16 + 8) | uint64_t{1000 * 16 - 16} << 16 | 0x40123456ull << 32);
  const GsVertex& v = gs.vertices[0];
  EXPECT_EQ(v.x, 0.5f);
  EXPECT_EQ(v.y, -1.0f);
  EXPECT_EQ(v.z, 0x123456u);
  EXPECT_EQ(v.fog, 0x40u);
  EXPECT_EQ(v.q, 1.0f);
  EXPECT_EQ(v.s, 0.0f);
  EXPECT_EQ(v.t, 0.5f);
  EXPECT_EQ(v.u, 1.0f);
  EXPECT_EQ(v.v, 2.0f);
  EXPECT_EQ(v.r + v.g + v.b + v.a, 10u);
  gs_write_register(gsreg::kXyz2, 0xFEDCBA98ull << 32);
  EXPECT_EQ(gs.vertices[1].z, 0xFEDCBA98u);
  EXPECT_EQ(gs.vertices[1].fog, 0x77u);
}

TEST_F(GsStateTest, PrmodeAndContextSelectTheDrawingRegisters) {
  // Context 2 draws into a second frame at page 4 when PRMODE (not PRIM) says so.
  gs_write_register(gsreg::kFrame2, frame_reg(4, 1, kPsmCt32));
  gs_write_register(gsreg::kScissor2, scissor_reg(0, 63, 0, 63));
  gs_write_register(gsreg::kPrmodecont, 0);
  gs_write_register(gsreg::kPrmode, 1 << 9);
  gs_write_register(gsreg::kPrim, 6);  // only the type is taken from PRIM
  gs_write_register(gsreg::kRgbaq, rgbaq_reg(9, 9, 9, 9));
  gs_write_register(gsreg::kXyz2, xyz_reg(0, 0, 0));
  gs_write_register(gsreg::kXyz2, xyz_reg(4, 4, 0));
  wait_rasteriser_idle();
  EXPECT_EQ(gs_read_pixel(kPsmCt32, 4 * 32, 1, 1, 1), 0x09090909u);
  EXPECT_EQ(pixel(1, 1), 0u);
}

void sprite(uint32_t prim, uint32_t colour_a, float x0, float y0, float x1, float y1) {
  gs_write_register(gsreg::kPrim, prim);
  gs_write_register(gsreg::kRgbaq, rgbaq_reg(0x40, 0x50, 0x60, colour_a));
  gs_write_register(gsreg::kXyz2, xyz_reg(x0, y0, 0x1000));
  gs_write_register(gsreg::kXyz2, xyz_reg(x1, y1, 0x1000));
}

TEST_F(GsStateTest, AlphaNeverAndSourceOnlyBlendsAreSetUpAway) {
  TestReg t;
  t.ate = true;
  t.atst = 0;
  t.afail = 0;  // KEEP: nothing drawn, still counted
  gs_write_register(gsreg::kTest1, t.value());
  sprite(6, 0x80, 0, 0, 4, 4);
  EXPECT_EQ(gs.prims_drawn, 1u);
  EXPECT_EQ(pixel(0, 0), 0u);
  for (int k = 0; k < 64; ++k) gs_write_pixel(kPsmCt32, 0, 1, k % 8, k / 8, 0xAA000000u);
  t.afail = 3;  // RGB only: alpha kept
  gs_write_register(gsreg::kTest1, t.value());
  sprite(6, 0x80, 0, 0, 4, 4);
  wait_rasteriser_idle();
  EXPECT_EQ(pixel(1, 1), 0xAA605040u);
  // A = Cs, B = Cd, C = FIX 128, D = Cd is the source colour; FIX 127 blends.
  gs_write_register(gsreg::kTest1, TestReg{}.value());
  gs_write_pixel(kPsmCt32, 0, 1, 6, 6, 0x00FFFFFF);
  gs_write_register(gsreg::kAlpha1, alpha_reg(0, 1, 2, 1, 128));
  sprite(6 | kAbe, 0x80, 6, 6, 7, 7);
  wait_rasteriser_idle();
  EXPECT_EQ(pixel(6, 6), 0x80605040u);
  gs_write_pixel(kPsmCt32, 0, 1, 6, 6, 0x00FFFFFF);
  gs_write_register(gsreg::kAlpha1, alpha_reg(0, 1, 2, 1, 127));
  sprite(6 | kAbe, 0x80, 6, 6, 7, 7);
  wait_rasteriser_idle();
  EXPECT_EQ(pixel(6, 6) & 0xFF, 0x41u);  // 255 + ((0x40 - 255) * 127 >> 7)
}

}  // namespace
}  // namespace gm3
