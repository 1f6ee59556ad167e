/*
 * Checks the rasteriser's per-pixel steps one at a time against values worked out by hand:
 * coordinate wrapping, texel fetch and filtering, texture functions, the alpha, depth and
 * destination alpha tests, fog, blending and masked writes. The drawing tests adjust a primitive,
 * seed local memory with known pixels, call draw_pixel and read the frame or depth buffer back.
 * State carries over from step to step within a test, both in the primitive and in local memory,
 * so the order of the statements matters.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "runtime/graphics/gs.h"
#include "runtime/graphics/raster.h"

namespace gm3 {
namespace {

// Fields not set here are zero, so the frame starts at block 0 and the tests and blending are off.
// Depth starts at block 256, clear of the 64 x 64 frame, so colour and depth writes cannot
// overwrite each other.
RasterPrim base_prim() {
  RasterPrim p{};
  p.fbw = 1;
  p.scax1 = p.scay1 = 63;
  p.colclamp = 1;
  p.zpsm = kPsmZ32;
  p.zbp = 32 * 8;
  return p;
}

// GoogleTest builds a new fixture for each test, so p starts from base_prim() every time; local
// memory is global and needs the reset in SetUp, because some expectations read pixels that were
// not written before.
class RasterPixelTest : public ::testing::Test {
 protected:
  void SetUp() override { gs_reset_for_tests(); }
  // Reads in the format p holds at the time of the call, so changing p.fpsm also changes what this
  // returns; base 0 and width 1 must match base_prim().
  uint32_t fb(uint32_t x = 0, uint32_t y = 0) { return gs_read_pixel(p.fpsm, 0, 1, x, y); }
  uint32_t zb(uint32_t x = 0, uint32_t y = 0) { return gs_read_pixel(p.zpsm, p.zbp, 1, x, y); }
  RasterPrim p = base_prim();
};

TEST_F(RasterPixelTest, WrapModes) {
  // Mode 3 takes the last two arguments as an AND mask and an OR mask: (0x55 & 0x0F) | 0x30 =
  // 0x35. Mode 2 takes them as the lower and upper limit.
  EXPECT_EQ(wrap_coordinate(0x55, 3, 8, 0x0F, 0x30), 0x35);
  EXPECT_EQ(wrap_coordinate(3, 2, 8, 8, 20), 8);
  EXPECT_EQ(wrap_coordinate(25, 2, 8, 8, 20), 20);
  EXPECT_EQ(wrap_coordinate(-3, 1, 4, 0, 0), 0);
  EXPECT_EQ(wrap_coordinate(20, 1, 4, 0, 0), 15);
  EXPECT_EQ(wrap_coordinate(-1, 0, 4, 0, 0), 15);
  // The size is a log2, so 4 means 16 texels: 17 & 15 = 1, and -1 above wraps to 15.
  EXPECT_EQ(wrap_coordinate(17, 0, 4, 0, 0), 1);
}

TEST_F(RasterPixelTest, SamplingAndTextureFunctions) {
  // Texel 0 is r 0, g 0x20, b 0x40, a 0x80; texel 1 differs from it only in red, and the second
  // row is white.
  uint32_t texels[4] = {0x80402000, 0x80402010, 0xFFFFFFFF, 0xFFFFFFFF};
  p.tme = 1;
  p.texels = texels;
  p.tw = 1;
  p.th = 1;
  p.tcc = 1;
  uint32_t r = 0x80, g = 0x80, b = 0x80, a = 0x80;
  p.tfx = 1;  // DECAL
  p.linear = 1;
  apply_texture_function(p, r, g, b, a, 0.5f, 0.5f);  // exactly texel 0
  EXPECT_EQ(r, 0x00u);
  EXPECT_EQ(a, 0x80u);
  r = g = b = a = 0x80;
  apply_texture_function(p, r, g, b, a, 1.0f, 0.5f);  // half of texel 0 and 1: 8, rounding up
  EXPECT_EQ(r, 0x08u);
  p.linear = 0;
  p.tfx = 0;  // MODULATE
  r = g = b = a = 0x80;
  apply_texture_function(p, r, g, b, a, 0.5f, 0.5f);
  // 0x80 stands for one in MODULATE: (0x20 * 0x80) >> 7 = 0x20.
  EXPECT_EQ(g, 0x20u);
  EXPECT_EQ(a, 0x80u);
  r = g = b = a = 0xFF;
  // v = 1.5 picks the white row: (255 * 255) >> 7 = 508, which must be limited to 255.
  apply_texture_function(p, r, g, b, a, 0.5f, 1.5f);
  EXPECT_EQ(r, 255u);
  p.tfx = 2;  // HIGHLIGHT adds the colour's alpha
  r = g = b = 0x80;
  a = 0x10;
  apply_texture_function(p, r, g, b, a, 0.5f, 0.5f);
  EXPECT_EQ(b, 0x40u + 0x10u);
  EXPECT_EQ(a, 0x90u);
  p.tfx = 3;
  a = 0x10;
  apply_texture_function(p, r, g, b, a, 0.5f, 0.5f);
  // Function 3 takes the texel's alpha alone, where function 2 added the two alphas to 0x90.
  EXPECT_EQ(a, 0x80u);
  p.tcc = 0;
  p.tfx = 1;
  a = 0x33;
  apply_texture_function(p, r, g, b, a, 0.5f, 0.5f);
  // With tcc off the incoming alpha passes through, even though DECAL replaces the colour.
  EXPECT_EQ(a, 0x33u);
}

TEST_F(RasterPixelTest, BilinearSamplingFarAwayTakesTheLimitedCoordinate) {
  // A 16 x 16 texture of distinct texels; a coordinate beyond +-1e9 (or infinite) samples as
  // +-1e9 does, NaN as the first texel's centre.
  std::vector<uint32_t> texels(16 * 16);
  for (uint32_t i = 0; i < texels.size(); ++i) texels[i] = i * 0x01030507u;
  p.tme = 1;
  p.linear = 1;
  p.tw = p.th = 4;
  p.tcc = 1;
  p.tfx = 0;
  // In mode 2 these are the limits 3..12; in mode 3 they are masks, (c & 3) | 12, which gives
  // texels 12..15.
  p.minu = p.minv = 3;
  p.maxu = p.maxv = 12;
  p.texels = texels.data();
  // NaN pairs with 0.5 below because filtering first subtracts half a texel, so 0.5 lands on 0
  // with no fraction.
  const float inf = std::numeric_limits<float>::infinity(), nan = std::nanf("");
  const struct { float far, limited; } cases[] = {
      {1e36f, 1e9f}, {-1e36f, -1e9f}, {1e9f, 1e9f}, {-1e9f, -1e9f}, {inf, 1e9f}, {-inf, -1e9f}, {nan, 0.5f}};
  auto sample = [&](float u, float v) {
    // Different channel values make a mixed-up channel visible: with MODULATE red stays as it is,
    // green is halved and blue is quartered.
    uint32_t r = 0x80, g = 0x40, b = 0x20, a = 0x80;
    apply_texture_function(p, r, g, b, a, u, v);
    return r | g << 8 | b << 16 | a << 24;
  };
  for (uint32_t mode = 0; mode < 4; ++mode) {
    p.wms = p.wmt = mode;
    for (const auto& c : cases) {
      EXPECT_EQ(sample(c.far, 7.25f), sample(c.limited, 7.25f)) << "mode " << mode << " u " << c.far;
      EXPECT_EQ(sample(3.75f, c.far), sample(3.75f, c.limited)) << "mode " << mode << " v " << c.far;
      EXPECT_EQ(sample(c.far, c.far), sample(c.limited, c.limited)) << "mode " << mode << " both " << c.far;
    }
  }
}

TEST_F(RasterPixelTest, TexelsFetchedFromMemoryWithoutACache) {
  p.tme = 1;
  p.tw = p.th = 4;
  p.tbp = 64;
  p.tbw = 1;
  p.ta0 = 0x40;
  p.ta1 = 0x90;
  // With aem set, a texel whose colour is all zero gets alpha 0 instead of ta0, as the unwritten
  // texel (2, 0) shows.
  p.aem = 1;
  p.tpsm = kPsmCt24;
  gs_write_pixel(kPsmCt32, 64, 1, 1, 0, 0xEE123456);
  // The stored 0xEE is not part of a 24-bit texel; its alpha comes from ta0.
  EXPECT_EQ(fetch_texel(p, 1, 0), 0x40123456u);
  EXPECT_EQ(fetch_texel(p, 2, 0), 0x00000000u);
  p.tpsm = kPsmCt16;
  gs_write_pixel(kPsmCt16, 64, 1, 3, 3, 0x801F);
  // Red 0x1F widens to 0x1F << 3 = 0xF8, and the set top bit selects ta1 for the alpha.
  EXPECT_EQ(fetch_texel(p, 3, 3), 0x900000F8u);
  p.tpsm = kPsmT4;
  p.csa = 17;
  // csa 17 is expected to wrap within 256 entries: 17 * 16 + 5 = 277, and 277 - 256 = 21 = 16 + 5.
  gs_state().clut[16 + 5] = 0xCAFE;
  gs_write_pixel(kPsmT4, 64, 1, 7, 9, 5);
  EXPECT_EQ(fetch_texel(p, 7, 9), 0xCAFEu);
}

TEST_F(RasterPixelTest, AlphaTestFailModes) {
  p.ate = 1;
  p.atst = 6;  // GREATER
  p.aref = 0x40;
  p.zte = 1;
  p.ztst = 1;
  gs_write_pixel(kPsmCt32, 0, 1, 0, 0, 0xAA000000);
  struct Case { uint32_t afail; uint32_t colour; uint32_t depth; };
  // Alpha 0x10 is not above 0x40, so every case fails the test; afail then writes nothing (0),
  // colour only (1), depth only (2) or colour without its alpha (3).
  const Case cases[] = {{0, 0xAA000000, 0}, {1, 0x10030201, 0}, {2, 0xAA000000, 0x1234}, {3, 0xAA030201, 0}};
  for (const Case& c : cases) {
    // Both buffers are restored for each case, since the one before may have written either.
    gs_write_pixel(kPsmCt32, 0, 1, 0, 0, 0xAA000000);
    gs_write_pixel(kPsmZ32, p.zbp, 1, 0, 0, 0);
    p.afail = c.afail;
    draw_pixel(p, 0, 0, 0x1234, 1, 2, 3, 0x10, 0);
    EXPECT_EQ(fb(), c.colour) << c.afail;
    EXPECT_EQ(zb(), c.depth) << c.afail;
  }
}

TEST_F(RasterPixelTest, DepthTestsAndFormats) {
  p.zte = 1;
  p.ztst = 2;  // GEQUAL
  gs_write_pixel(kPsmZ32, p.zbp, 1, 0, 0, 100);
  draw_pixel(p, 0, 0, 99, 1, 1, 1, 1, 0);
  EXPECT_EQ(fb(), 0u);
  draw_pixel(p, 0, 0, 100, 1, 1, 1, 1, 0);
  EXPECT_EQ(fb(), 0x01010101u);
  p.ztst = 3;  // GREATER
  // Equal depth passed GEQUAL and left 100 stored, so the same depth now fails GREATER.
  draw_pixel(p, 0, 0, 100, 2, 2, 2, 2, 0);
  EXPECT_EQ(fb(), 0x01010101u);
  p.ztst = 0;
  draw_pixel(p, 0, 0, 500, 2, 2, 2, 2, 0);
  EXPECT_EQ(fb(), 0x01010101u);
  // PSMZ16 caps z before the test and the write; zmsk keeps the stored depth.
  p.zpsm = kPsmZ16;
  p.ztst = 1;
  draw_pixel(p, 1, 0, 0x12345, 0, 0, 0, 0, 0);
  // 0x12345 is limited to 0xFFFF; cutting off its high bits would have stored 0x2345.
  EXPECT_EQ(zb(1, 0), 0xFFFFu);
  p.zpsm = kPsmZ24;
  p.zmsk = 1;
  draw_pixel(p, 2, 0, 0x12345678, 0, 0, 0, 0, 0);
  EXPECT_EQ(zb(2, 0), 0u);
  p.zmsk = 0;
  draw_pixel(p, 2, 0, 0x12345678, 0, 0, 0, 0, 0);
  EXPECT_EQ(zb(2, 0), 0xFFFFFFu);
}

TEST_F(RasterPixelTest, FogBlendClampAndDestinationAlpha) {
  p.fge = 1;
  p.fogcol = 0x00FF8000;
  draw_pixel(p, 0, 0, 0, 255, 255, 255, 0x80, 255);
  // The largest fog factor does not quite keep the colour: (255 * 255) >> 8 = 254.
  EXPECT_EQ(fb() & 0xFFFFFF, 0xFEFEFEu);
  draw_pixel(p, 1, 0, 0, 255, 255, 255, 0x80, 0);
  // Factor 0 leaves the fog colour, scaled the same way: green (0x80 * 255) >> 8 = 0x7F.
  EXPECT_EQ(fb(1, 0) & 0xFFFFFF, 0xFE7F00u);
  p.fge = 0;
  // Cs = 0, Cd = 255: Cd + (Cs - Cd) * FIX 0x80 >> 7 = 0.
  p.abe = 1;
  p.blend_a = 0; p.blend_b = 1; p.blend_c = 2; p.blend_d = 1; p.fix = 0x80;
  gs_write_pixel(kPsmCt32, 0, 1, 2, 0, 0x00FFFFFF);
  draw_pixel(p, 2, 0, 0, 0, 0, 0, 0x80, 0);
  EXPECT_EQ(fb(2, 0), 0x80000000u);
  // PABE: alpha 0x7F is not blended, 0x80 is.
  p.pabe = 1;
  // Selector 2 for B means zero, and fix is still 0x80, a factor of one, so the sum is 0x20 + 0x10
  // = 0x30.
  p.blend_a = 0; p.blend_b = 2; p.blend_c = 2; p.blend_d = 1;  // Cs + Cd
  gs_write_pixel(kPsmCt32, 0, 1, 3, 0, 0x00101010);
  draw_pixel(p, 3, 0, 0, 0x20, 0x20, 0x20, 0x7F, 0);
  EXPECT_EQ(fb(3, 0), 0x7F202020u);
  gs_write_pixel(kPsmCt32, 0, 1, 3, 0, 0x00101010);
  draw_pixel(p, 3, 0, 0, 0x20, 0x20, 0x20, 0x80, 0);
  EXPECT_EQ(fb(3, 0), 0x80303030u);
  // Without colour clamping only the low 8 bits stay; FBA sets the alpha's top bit.
  p.pabe = 0;
  p.colclamp = 0;
  p.fba = 0x80;
  gs_write_pixel(kPsmCt32, 0, 1, 4, 0, 0x00F0F0F0);
  draw_pixel(p, 4, 0, 0, 0x20, 0x20, 0x20, 0x01, 0);
  // 0xF0 + 0x20 = 0x110 keeps 0x10, and alpha 0x01 | 0x80 = 0x81.
  EXPECT_EQ(fb(4, 0), 0x81101010u);
  // Destination alpha test: the stored alpha's top bit must equal DATM.
  p = base_prim();
  p.date = 1;
  p.datm = 1;
  gs_write_pixel(kPsmCt32, 0, 1, 5, 0, 0x7F000000);
  draw_pixel(p, 5, 0, 0, 9, 9, 9, 9, 0);
  EXPECT_EQ(fb(5, 0), 0x7F000000u);
  gs_write_pixel(kPsmCt32, 0, 1, 5, 0, 0x80000000);
  draw_pixel(p, 5, 0, 0, 9, 9, 9, 9, 0);
  EXPECT_EQ(fb(5, 0), 0x09090909u);
  // Outside the scissor nothing happens.
  draw_pixel(p, 64, 0, 0, 9, 9, 9, 9, 0);
  draw_pixel(p, -1, 0, 0, 9, 9, 9, 9, 0);
  EXPECT_EQ(gs_read_pixel(kPsmCt32, 0, 1, 0, 1), 0u);
}

TEST_F(RasterPixelTest, MaskedWritesInSixteenAndTwentyFourBitFrames) {
  p.fpsm = kPsmCt16;
  gs_write_pixel(kPsmCt16, 0, 1, 0, 0, 0x001F);  // red full
  // The mask is in 32-bit colour form even for a 16-bit frame; bits 3..7 map to the five red bits.
  p.fbmsk = 0x000000F8;                           // keep red
  draw_pixel(p, 0, 0, 0, 0, 0xFF, 0x80, 0x80, 0);
  EXPECT_EQ(fb(), 0x001Fu | 0x1F << 5 | 0x10 << 10 | 0x8000);
  p.fbmsk = 0;
  p.fpsm = kPsmCt24;
  gs_write_pixel(kPsmCt32, 0, 1, 1, 0, 0x5A000000);
  draw_pixel(p, 1, 0, 0, 1, 2, 3, 0xFF, 0);
  // Read as PSMCT32 because fb() would use the 24-bit format, while the point is that the top byte
  // 0x5A survives.
  EXPECT_EQ(gs_read_pixel(kPsmCt32, 0, 1, 1, 0), 0x5A030201u);
  p.fpsm = kPsmCt32;
  // Set bits keep the stored value: alpha 0x11 and green 0x33 stay, red and blue are replaced.
  p.fbmsk = 0xFF00FF00;
  gs_write_pixel(kPsmCt32, 0, 1, 2, 0, 0x11223344);
  draw_pixel(p, 2, 0, 0, 0xAA, 0xBB, 0xCC, 0xDD, 0);
  EXPECT_EQ(fb(2, 0), 0x11CC33AAu);
}

}  // namespace
}  // namespace gm3
