// The span loops against the per-pixel path: random primitives in random states drawn both
// ways over the same local memory must leave all of it identical.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "runtime/graphics/gs.h"
#include "runtime/graphics/raster.h"
#include "runtime/graphics/raster_span.h"
#include "tests/support/raster_paths_kept.h"

namespace gm3 {
namespace {

class RasterSpanTest : public ::testing::Test {
 protected:
  void SetUp() override { gs_reset_for_tests(); }
  void TearDown() override {
    raster_thread().band_count = 1;
    raster_thread().band_index = 0;
  }
  test::RasterPathsKept paths_;
};

struct Case {
  std::vector<RasterPrim> prims;
  int band_count = 1, band_index = 0;
};

// Random primitives; each state bit is on often enough that every loop and its branches
// are reached. Textures come from `texels` (2^tw by 2^th words, up to 64 x 64), or are its
// bytes as CLUT indices into its words.
Case random_case(std::mt19937& rng, const uint32_t* texels) {
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  auto chance = [&](uint32_t in) { return pick(in) == 0; };
  auto coord = [&](float lo, float hi) {
    // Mostly on quarter pixels, sometimes anywhere.
    const float f = lo + (hi - lo) * static_cast<float>(rng() % 100000) / 100000.0f;
    return chance(2) ? static_cast<float>(static_cast<int>(f * 4)) / 4 : f;
  };
  static const uint32_t frames[] = {kPsmCt32, kPsmCt32, kPsmCt24, kPsmCt16, kPsmCt16S, kPsmZ32, kPsmT8};
  static const uint32_t depths[] = {kPsmZ32, kPsmZ24, kPsmZ16, kPsmZ16S};
  Case c;
  if (chance(3)) {
    c.band_count = 2 + static_cast<int>(pick(3));
    c.band_index = static_cast<int>(pick(static_cast<uint32_t>(c.band_count)));
  }
  const int n = 4 + static_cast<int>(pick(12));
  for (int k = 0; k < n; ++k) {
    RasterPrim p{};
    p.fbp = pick(3) * 32;
    p.fbw = 1 + pick(3);
    p.fpsm = frames[pick(7)];
    p.fbmsk = chance(4) ? static_cast<uint32_t>(rng()) : chance(4) ? 0xFF000000u : 0;
    // Sometimes the frame itself, or a few blocks from it (depth and colour words of a block
    // row then meet).
    p.zbp = chance(4) ? p.fbp : chance(6) ? p.fbp + 8 * (1 + pick(3)) : 96 + pick(2) * 32;
    p.zpsm = depths[pick(4)];
    p.zmsk = chance(3);
    p.scax0 = pick(24);
    p.scax1 = p.scax0 + pick(140);
    p.scay0 = pick(24);
    p.scay1 = p.scay0 + pick(110);
    p.ate = chance(3);
    p.atst = pick(8);
    p.aref = pick(256);
    p.afail = pick(4);
    p.date = chance(4);
    p.datm = chance(2);
    p.zte = chance(2);
    p.ztst = pick(4);
    p.abe = chance(2);
    p.pabe = chance(4);
    p.colclamp = !chance(4);
    p.blend_a = pick(4);
    p.blend_b = pick(4);
    p.blend_c = pick(4);
    p.blend_d = pick(4);
    p.fix = pick(256);
    p.fba = chance(4) ? 0x80 : 0;
    p.fge = chance(3);
    p.iip = chance(2);
    p.fogcol = static_cast<uint32_t>(rng()) & 0xFFFFFF;
    p.zonly = chance(8);
    p.tme = chance(2);
    p.fst = chance(2);
    p.linear = chance(2);
    p.tpsm = kPsmCt32;
    p.tbp = 2048;
    p.tbw = 1;
    p.tw = pick(7);
    p.th = pick(7);
    p.tcc = chance(2);
    p.tfx = pick(4);
    p.wms = pick(4);
    p.wmt = pick(4);
    p.minu = pick(64);
    p.maxu = pick(64);
    p.minv = pick(64);
    p.maxv = pick(64);
    p.ta0 = pick(256);
    p.ta1 = pick(256);
    p.aem = chance(2);
    p.texels = chance(8) ? nullptr : texels;
    if (p.texels && chance(3)) {
      // An indexed texture: the words' bytes as CLUT indices, colours from a CSA offset on.
      p.tex_index = reinterpret_cast<const uint8_t*>(texels);
      p.tex_palette = texels + pick(16) * 16;
      p.texels = nullptr;
    }
    const uint32_t types[] = {3, 3, 3, 6, 6, 6, 1, 0};
    p.type = static_cast<uint8_t>(types[pick(8)]);
    for (GsVertex& v : p.vertices) {
      v.x = coord(-10, 150);
      v.y = coord(-10, 120);
      v.z = chance(3) ? static_cast<uint32_t>(rng()) : pick(0x30000);
      v.r = pick(256); v.g = pick(256); v.b = pick(256); v.a = pick(256);
      v.s = coord(-2, 3);
      v.t = coord(-2, 3);
      v.q = chance(6) ? 0.0f : chance(2) ? 1.0f : coord(-1, 4);
      v.u = coord(-40, 140);
      v.v = coord(-40, 140);
      v.fog = pick(256);
    }
    if (p.type == 6 && chance(3)) {
      // A texel-aligned 1:1 sprite (bilinear sprites sampled nearest).
      p.fst = 1;
      p.vertices[1].x = p.vertices[0].x + 32;
      p.vertices[1].y = p.vertices[0].y + 16;
      p.vertices[0].u = 0.5f + static_cast<float>(pick(8));
      p.vertices[0].v = 0.5f + static_cast<float>(pick(8));
      p.vertices[1].u = p.vertices[0].u + 32;
      p.vertices[1].v = p.vertices[0].v + 16;
      p.vertices[0].x = static_cast<float>(static_cast<int>(p.vertices[0].x));
      p.vertices[0].y = static_cast<float>(static_cast<int>(p.vertices[0].y));
      p.vertices[1].x = p.vertices[0].x + 32;
      p.vertices[1].y = p.vertices[0].y + 16;
    }
    if (chance(5)) p.vertices[2].q = p.vertices[1].q = p.vertices[0].q;  // a q that does not step
    if (chance(2)) {
      // One depth for the whole primitive, often equal to what earlier ones wrote.
      static const uint32_t depths_seen[] = {0, 0x1234, 0xFFFF, 0x123456, 0xFFFFFF, 0xFFFFFFFFu};
      p.vertices[0].z = p.vertices[1].z = p.vertices[2].z = depths_seen[pick(6)];
    }
    c.prims.push_back(p);
  }
  return c;
}

std::vector<uint32_t> draw(const Case& c, const std::vector<uint32_t>& start, bool general) {
  std::memcpy(gs_local_memory, start.data(), kGsMemoryWords * 4);
  raster_force_general_path_for_tests(general);
  raster_thread().band_count = c.band_count;
  raster_thread().band_index = c.band_index;
  for (const RasterPrim& p : c.prims) rasterise_band(p);
  raster_thread().band_count = 1;
  raster_thread().band_index = 0;
  raster_force_general_path_for_tests(false);
  return std::vector<uint32_t>(gs_local_memory, gs_local_memory + kGsMemoryWords);
}

// A 64 x 64 texture of noise, and local memory whose first 160 pages (the cases' frame, depth
// and texture pages) are noise.
struct Noise {
  std::vector<uint32_t> texels, start;
  explicit Noise(std::mt19937& rng) : texels(64 * 64), start(kGsMemoryWords, 0) {
    for (uint32_t& t : texels) t = static_cast<uint32_t>(rng());
    for (uint32_t i = 0; i < 160 * 2048; ++i) start[i] = static_cast<uint32_t>(rng());
  }
};

// The case drawn through the span loops against the forced per-pixel path, all 4 MB.
::testing::AssertionResult same_as_per_pixel_path(const Case& c, const std::vector<uint32_t>& start) {
  const std::vector<uint32_t> want = draw(c, start, true), got = draw(c, start, false);
  if (want == got) return ::testing::AssertionSuccess();
  size_t i = 0;
  while (want[i] == got[i]) ++i;
  char words[64];
  std::snprintf(words, sizeof words, "%08X, the per-pixel path gives %08X", got[i], want[i]);
  return ::testing::AssertionFailure() << "word " << i << " is " << words;
}

// The case drawn one, four and eight pixels per step (eight where the processor has AVX2) leaves
// local memory as the per-pixel path does.
void expect_every_width_as_per_pixel(const Case& c, const std::vector<uint32_t>& start) {
  const std::vector<uint32_t> want = draw(c, start, true);
  for (int width : {1, 4, 8}) {
    raster_set_four_wide_for_tests(width > 1);
    if (!raster_set_eight_wide_for_tests(width == 8)) continue;
    EXPECT_EQ(draw(c, start, false), want) << width << " pixels per step";
  }
}

TEST_F(RasterSpanTest, SpanLoopsMatchThePerPixelPathOnRandomPrimitives) {
  std::mt19937 rng(20261219);
  const Noise noise(rng);
  const std::vector<uint32_t>& start = noise.start;
  const std::vector<uint32_t>& texels = noise.texels;
  int fast = 0, total = 0;
  for (int round = 0; round < 120; ++round) {
    const Case c = random_case(rng, texels.data());
    // The textured loops one pixel per step, four and eight at a time (eight where the
    // processor has AVX2).
    raster_set_four_wide_for_tests(round % 3 != 0);
    raster_set_eight_wide_for_tests(round % 3 == 2);
    for (const RasterPrim& p : c.prims) {
      SpanPipe pipe;
      fast += span_pipe_init(p, &pipe) ? 1 : 0;
      ++total;
    }
    ASSERT_TRUE(same_as_per_pixel_path(c, start)) << "round " << round;
  }
  // Most primitives take a span loop (the rest: other frame formats, memory-sampled textures).
  EXPECT_GT(fast, total / 2);
}

// Every textured PSMCT32, PSMCT24 and 16-bit loop (each texture function, tcc, colour clamp, filter, depth
// test, blending, shading and primitive kind, one pixel per step and four and eight at a
// time), without the rarer tests and with them (fog, the alpha test in every test and fail
// mode, the destination alpha test, a write mask, alone and together), over random
// primitives.
TEST_F(RasterSpanTest, EverySpecialisedTexturedLoopMatchesThePerPixelPath) {
  std::mt19937 rng(60);
  const Noise noise(rng);
  const std::vector<uint32_t>& start = noise.start;
  const std::vector<uint32_t>& texels = noise.texels;
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  for (uint32_t combo = 0; combo < 4096; ++combo) {
    // Four or eight at a time: the triangles (depth in every format and test, both filters).
    const bool four = (combo >> 9) & 1, eight = (combo >> 10) & 1;
    if (four && ((combo >> 8) & 1)) continue;
    if (eight && !four) continue;
    raster_set_four_wide_for_tests(four);
    raster_set_eight_wide_for_tests(eight);
    Case c = random_case(rng, texels.data());
    for (RasterPrim& p : c.prims) {
      // The PSMCT24 and 16-bit frames and depth formats on some.
      static const uint32_t frames[] = {kPsmCt32, kPsmCt32, kPsmCt16, kPsmCt16S, kPsmCt24};
      p.fpsm = frames[pick(5)];
      p.zonly = 0;
      p.ate = p.date = p.fge = 0;
      p.fbmsk = 0;
      if ((combo >> 11) & 1) {
        // Fog on most of them, the alpha test on half (each test and fail mode), the
        // destination alpha test and a write mask on some.
        p.fge = pick(4) != 0;
        p.ate = pick(2);
        p.atst = pick(8);
        p.afail = pick(4);
        p.aref = pick(4) == 0 ? pick(256) : 64 + pick(128);
        p.date = pick(4) == 0;
        p.fbmsk = pick(4) == 0 ? (pick(2) ? 0xFF000000u : static_cast<uint32_t>(rng())) : 0;
      }
      p.tme = 1;
      if (!p.tex_index) p.texels = texels.data();
      p.tfx = combo & 3;
      p.tcc = (combo >> 2) & 1;
      p.colclamp = (combo >> 3) & 1;
      p.linear = (combo >> 4) & 1;
      p.zte = (combo >> 5) & 1;
      p.abe = (combo >> 6) & 1;
      p.iip = (combo >> 7) & 1;
      p.type = (combo >> 8) & 1 ? 6 : 3;
      SpanPipe pipe;
      ASSERT_TRUE(span_pipe_init(p, &pipe));
    }
    ASSERT_TRUE(same_as_per_pixel_path(c, start)) << "state " << combo;
  }
}

// The untextured block-row loops and the four-pixel sprite loops: every frame format of
// the constant fills, flat and Gouraud shading, each depth format and test, depth writes
// on and off, blending with and without clamping and PABE, both filters and every texture
// function of sprites, the rarer tests of sprites, one pixel per step and four at a time;
// half of the primitives are narrow (spans of 1 to 7 pixels from odd and even columns).
TEST_F(RasterSpanTest, EveryBlockRowAndFourPixelSpriteLoopMatchesThePerPixelPath) {
  std::mt19937 rng(4);
  const Noise noise(rng);
  const std::vector<uint32_t>& start = noise.start;
  const std::vector<uint32_t>& texels = noise.texels;
  static const uint32_t frames[] = {kPsmCt32, kPsmCt24, kPsmCt16, kPsmCt16S};
  static const uint32_t depths[] = {kPsmZ32, kPsmZ24, kPsmZ16, kPsmZ16S};
  auto pick = [&](uint32_t n) { return static_cast<uint32_t>(rng() % n); };
  for (uint32_t combo = 0; combo < 1200; ++combo) {
    raster_set_four_wide_for_tests(combo & 1);
    Case c = random_case(rng, texels.data());
    for (RasterPrim& p : c.prims) {
      p.zonly = 0;
      if (combo % 3 != 0) {
        // The rarer tests (alpha test with each fail mode, destination alpha test, fog, a
        // write mask) on a third of the states.
        p.ate = p.date = p.fge = 0;
        p.fbmsk = 0;
      }
      const uint32_t kind = (combo >> 1) % 6;
      // 0-1: untextured triangles (PSMCT32 four at a time, the constant fills in every
      // format), 2: untextured sprites, 3-5: sprites untextured, nearest and bilinear.
      p.type = kind <= 1 ? 3 : 6;
      p.tme = kind >= 4;
      p.linear = kind == 5;
      if (!p.tex_index) p.texels = texels.data();
      p.fpsm = kind == 1 ? frames[pick(4)] : pick(2) ? kPsmCt32 : frames[1 + pick(3)];  // sprites in PSMCT24 and 16-bit frames too
      p.iip = pick(2);
      p.zte = pick(2);
      p.zpsm = depths[pick(4)];
      p.ztst = pick(4);
      p.zmsk = pick(2);
      p.abe = kind == 1 ? 0 : pick(2);
      if (kind == 1) p.zte = pick(4) == 0;
      if (combo % 5 == 0) p.zbp = p.fbp;  // depth in the frame's pages
      if (pick(2)) {
        // Narrow: a span of 1..7 pixels.
        const float x0 = static_cast<float>(pick(100)) + (pick(2) ? 0.0f : 0.5f);
        const float w = static_cast<float>(1 + pick(7));
        p.vertices[0].x = x0;
        p.vertices[1].x = x0 + w;
        p.vertices[2].x = pick(2) ? x0 : x0 + w;
        if (p.type == 6) p.vertices[1].y = p.vertices[0].y + static_cast<float>(1 + pick(20));
      }
      SpanPipe pipe;
      ASSERT_TRUE(span_pipe_init(p, &pipe));
    }
    ASSERT_TRUE(same_as_per_pixel_path(c, start)) << "state " << combo;
  }
}

TEST_F(RasterSpanTest, WildCoordinatesAndTexelAlignedSpritesMatch) {
  std::vector<uint32_t> texels(16 * 16);
  for (uint32_t i = 0; i < texels.size(); ++i) texels[i] = i * 0x01030507u;
  std::vector<uint32_t> start(kGsMemoryWords, 0x11223344u);
  RasterPrim p{};
  p.fbw = 1;
  p.scax1 = p.scay1 = 63;
  p.colclamp = 1;
  p.tme = 1;
  p.linear = 1;
  p.tw = p.th = 4;
  p.tcc = 1;
  p.texels = texels.data();
  p.type = 3;
  Case c;
  // Texture coordinates far outside any texture, infinite and NaN, through a perspective q near 0.
  const float far[] = {3e7f, -3e7f, 1e30f, std::numeric_limits<float>::infinity(), std::nanf("")};
  for (float f : far) {
    p.fst = 1;
    p.vertices[0] = {0, 0, 0, 128, 128, 128, 128, 0, 0, 1, f, 0.5f, 0};
    p.vertices[1] = {64, 0, 0, 128, 128, 128, 128, 0, 0, 1, 8, f, 0};
    p.vertices[2] = {0, 64, 0, 128, 128, 128, 128, 0, 0, 1, 0.5f, 8, 0};
    c.prims.push_back(p);
    p.fst = 0;
    p.vertices[0].s = f;
    p.vertices[1].q = 1e-30f;
    c.prims.push_back(p);
  }
  // A perspective q that passes exactly through 0 at a pixel (the one-pixel path takes 1 / q as 1
  // there), for pixel centres at whole and at half positions.
  p.fst = 0;
  for (const float q0 : {-0.5f, -0.515625f}) {
    p.vertices[0] = {0, 0, 0, 128, 128, 128, 128, 0.25f, 0.5f, q0, 0, 0, 0};
    p.vertices[1] = {64, 0, 0, 128, 128, 128, 128, 1.5f, 0.75f, q0 + 2, 0, 0, 0};
    p.vertices[2] = {0, 64, 0, 128, 128, 128, 128, 0.25f, 2.5f, q0, 0, 0, 0};
    c.prims.push_back(p);
  }
  // A bilinear sprite stepping one texel per pixel from a texel centre, and one half a texel off.
  p.type = 6;
  p.fst = 1;
  p.vertices[0] = {3, 5, 0, 128, 128, 128, 128, 0, 0, 1, 0.5f, 0.5f, 0};
  p.vertices[1] = {35, 21, 0, 128, 128, 128, 128, 0, 0, 1, 32.5f, 16.5f, 0};
  c.prims.push_back(p);
  p.vertices[0].u = 1.0f;
  p.vertices[1].u = 33.0f;
  c.prims.push_back(p);
  // Gouraud slivers a fraction of a pixel wide: colour steps beyond 2^29 per pixel, values
  // far outside 0..255 around the drawn centres; untextured, blended and not.
  p.type = 3;
  p.tme = 0;
  p.iip = 1;
  for (const float x : {2.5f, 7.5f, 33.0f}) {
    for (const uint32_t abe : {0u, 1u}) {
      p.abe = abe;
      p.vertices[0] = {x, 0, 0, 0, 255, 0, 200, 0, 0, 1, 0, 0, 0};
      p.vertices[1] = {std::nextafter(x, 100.0f), 60, 0, 255, 0, 255, 0, 0, 0, 1, 0, 0, 0};
      p.vertices[2] = {x, 60, 0, 10, 128, 255, 255, 0, 0, 1, 0, 0, 0};
      c.prims.push_back(p);
      std::swap(p.vertices[1], p.vertices[2]);
      p.vertices[2].x = std::nextafter(x, -100.0f);
      c.prims.push_back(p);
    }
  }
  const std::vector<uint32_t> want = draw(c, start, true);
  for (int width : {1, 4, 8}) {
    raster_set_four_wide_for_tests(width > 1);
    raster_set_eight_wide_for_tests(width == 8);
    EXPECT_EQ(draw(c, start, false), want) << width << " pixels per step";
  }
}

// Sprites modulated by the neutral colour (0x80 in each channel; in alpha too, or another
// alpha without the texel's), which the sprite loops draw as DECAL: with either filter, the
// texel's alpha taken or not, FBA, blending, the depth test, into 32-, 24- and 16-bit frames,
// from direct and indexed textures, wrapped and clamped, as the per-pixel path draws them.
TEST_F(RasterSpanTest, NeutrallyModulatedSpritesMatch) {
  std::mt19937 rng(80);
  const Noise noise(rng);
  const std::vector<uint32_t>& start = noise.start;
  const std::vector<uint32_t>& texels = noise.texels;
  Case c;
  RasterPrim p{};
  p.fbw = 2;
  p.zbp = 96;
  p.scax1 = 127;
  p.scay1 = 63;
  p.type = 6;
  p.tme = 1;
  p.tw = p.th = 6;
  p.tfx = 0;
  p.blend_a = 0; p.blend_b = 1; p.blend_c = 0; p.blend_d = 1;
  p.colclamp = 1;
  p.ztst = 2;
  p.zpsm = kPsmZ24;
  int k = 0;
  for (const uint32_t fpsm : {kPsmCt32, kPsmCt24, kPsmCt16})
    for (const uint32_t linear : {0u, 1u})
      for (const uint32_t tcc : {0u, 1u})
        for (const uint32_t alpha : {0x80u, 0x40u})
          for (const uint32_t fba : {0u, 0x80u}) {
            p.fpsm = fpsm;
            p.linear = linear;
            p.tcc = tcc;
            p.fba = fba;
            p.abe = k % 3 == 1;
            p.zte = k % 4 == 2;
            p.wms = p.wmt = static_cast<uint32_t>(k % 4);
            p.minu = 5; p.maxu = 40; p.minv = 3; p.maxv = 50;
            if (p.wms == 3) { p.minu = 0x0F; p.maxu = 0x20; p.minv = 0x1C; p.maxv = 0x01; }
            p.texels = k % 2 ? nullptr : texels.data();
            p.tex_index = k % 2 ? reinterpret_cast<const uint8_t*>(texels.data()) : nullptr;
            p.tex_palette = k % 2 ? texels.data() + 16 : nullptr;
            p.fst = 1;
            const float x0 = static_cast<float>(k % 7) + 0.5f, y0 = static_cast<float>(k % 5);
            p.vertices[0] = {x0, y0, 0x5000, 0x80, 0x80, 0x80, alpha, 0, 0, 1, -20.0f + k, -10.0f, 0};
            p.vertices[1] = {x0 + 100.0f, y0 + 40.0f, 0x5000, 0x80, 0x80, 0x80, alpha, 0, 0, 1, 90.0f + k, 70.0f, 0};
            c.prims.push_back(p);
            ++k;
          }
  expect_every_width_as_per_pixel(c, start);
}

// Bilinear sampling of an indexed texture whose index array holds just its texels (REGION_CLAMP
// keeping u and v below the texture's size, the rows narrower than the texture): triangles and
// sprites over the array's last columns and rows, where each lane's two indices of a row lie
// side by side up to the array's last byte, and where REPEAT wraps a lane's second column to
// the row's first, drawn into every frame format over every depth format as the per-pixel path
// draws them.
TEST_F(RasterSpanTest, IndexedBilinearSamplingMatchesUpToTheArraysLastTexel) {
  std::mt19937 rng(301);
  const Noise noise(rng);
  const std::vector<uint32_t>& start = noise.start;
  // A 64 x 64 texture clamped to u 0..31 and v 0..40: rows of 32 indices, 41 of them.
  std::vector<uint8_t> indices(32 * 41);
  for (uint8_t& i : indices) i = static_cast<uint8_t>(rng());
  // A 16 x 16 texture wrapped (REPEAT): its 256 indices.
  std::vector<uint8_t> small(16 * 16);
  for (uint8_t& i : small) i = static_cast<uint8_t>(rng());
  std::vector<uint32_t> palette(256 + 15 * 16);
  for (uint32_t& c : palette) c = static_cast<uint32_t>(rng());
  Case c;
  int k = 0;
  for (const uint32_t fpsm : {kPsmCt32, kPsmCt24, kPsmCt16S})
    for (const uint32_t zpsm : {kPsmZ32, kPsmZ24, kPsmZ16})
      for (const uint8_t type : {uint8_t{3}, uint8_t{6}})
        for (const bool clamped : {true, false}) {
          RasterPrim p{};
          p.type = type;
          p.fpsm = fpsm;
          p.fbw = 2;
          p.zbp = 96;
          p.zpsm = zpsm;
          p.zte = k % 3 != 0;
          p.ztst = 1 + static_cast<uint32_t>(k % 3);
          p.abe = k % 2;
          p.blend_a = 0; p.blend_b = 1; p.blend_c = 0; p.blend_d = 1;
          p.colclamp = 1;
          p.iip = k % 4 < 2;
          p.scax1 = 127;
          p.scay1 = 63;
          p.tme = 1;
          p.linear = 1;
          p.tcc = 1;
          p.tfx = static_cast<uint32_t>(k % 4);
          p.fst = 1;
          if (clamped) {
            p.tw = p.th = 6;
            p.wms = p.wmt = 2;
            p.minu = 0; p.maxu = 31; p.minv = 0; p.maxv = 40;
            p.tex_row_drop = 1;
            p.tex_index = indices.data();
          } else {
            p.tw = p.th = 4;
            p.tex_index = small.data();
          }
          p.tex_palette = palette.data() + (k % 16) * 16;
          // From inside the texture to past its (or its region's) right and bottom edges.
          const float u0 = clamped ? 12.3f : 3.7f, v0 = clamped ? 30.6f : 9.2f;
          const float du = clamped ? 0.37f : 0.29f, dv = clamped ? 0.41f : 0.33f;
          auto vertex = [&](float x, float y) {
            GsVertex v{};
            v.x = x; v.y = y; v.z = 0x8000u + static_cast<uint32_t>(k) * 0x100u;
            v.r = 0x60 + static_cast<uint32_t>(x); v.g = 0x90; v.b = 0x40 + static_cast<uint32_t>(y); v.a = 0x70;
            v.u = u0 + x * du; v.v = v0 + y * dv;
            return v;
          };
          const float x0 = static_cast<float>(k % 5), y0 = static_cast<float>(k % 3);
          p.vertices[0] = vertex(x0, y0);
          p.vertices[1] = vertex(x0 + 90.0f, type == 6 ? y0 + 40.0f : y0 + 3.0f);
          p.vertices[2] = vertex(x0 + 10.0f, y0 + 44.0f);
          c.prims.push_back(p);
          ++k;
        }
  expect_every_width_as_per_pixel(c, start);
}

}  // namespace
}  // namespace gm3
