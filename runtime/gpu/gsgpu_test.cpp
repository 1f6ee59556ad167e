// The CPU reference executor: the shared rasteriser core's pixel rules on frames it is
// given, sample memory at internal resolution, copies, display read-out and GS memory access.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/gpu/renderer.h"
#include "runtime/graphics/display.h"
#include "runtime/graphics/gs.h"
#include "tests/support/host_fixture.h"

namespace gm3 {
namespace {

GpuEnv env32(uint32_t flags = 0) {
  GpuEnv e{};
  e.fbw = 1;
  e.fpsm = kPsmCt32;
  e.zbp = 64 * 32;
  e.zpsm = kPsmZ32;
  e.flags = flags;
  return e;
}

// A sprite record over the pixels x0..x1, y0..y1 with a flat colour and texel coordinates
// (u, v) at its top-left pixel centre, one texel per pixel.
GpuPrim sprite(int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour, float u = 0, float v = 0,
               uint32_t z = 0) {
  GpuPrim p{};
  p.type = PT_SPRITE;
  p.x0 = x0;
  p.y0 = y0;
  p.x1 = x1;
  p.y1 = y1;
  p.f0[0] = static_cast<float>(x0);
  p.f0[1] = static_cast<float>(y0);
  p.f0[2] = static_cast<float>(x1 + 1);
  p.f0[3] = static_cast<float>(y1 + 1);
  p.flatcol = colour;
  p.ax = static_cast<float>(x0) + 0.5f;
  p.ay = static_cast<float>(y0) + 0.5f;
  p.f0[4] = u;
  p.f0[5] = v;
  p.fdx[4] = 1;
  p.fdy[5] = 1;
  p.f0[7] = 255;
  p.z0 = z;
  return p;
}

// Appends a primitive with its own batch (one tile per 16 x 16 block of its box).
void draw(GpuFrame& f, const GpuEnv& e, GpuPrim p) {
  p.env = static_cast<uint32_t>(f.envs.size());
  f.envs.push_back(e);
  const uint32_t index = static_cast<uint32_t>(f.prims.size());
  f.prims.push_back(p);
  GpuCommand c{};
  c.kind = CMD_DRAW;
  c.op[0] = static_cast<uint32_t>(f.tiles.size());
  for (int32_t ty = p.y0 / 16; ty <= p.y1 / 16; ++ty)
    for (int32_t tx = p.x0 / 16; tx <= p.x1 / 16; ++tx) {
      f.tiles.push_back(GpuTile{static_cast<uint32_t>(tx), static_cast<uint32_t>(ty),
                                static_cast<uint32_t>(f.bins.size()), 1});
      f.bins.push_back(index);
    }
  c.op[1] = static_cast<uint32_t>(f.tiles.size()) - c.op[0];
  f.commands.push_back(c);
}

void upload(GpuFrame& f, uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y, uint32_t w,
            const std::vector<uint32_t>& px) {
  GpuCommand c{};
  c.kind = CMD_UPLOAD;
  const uint32_t ops[8] = {psm, bp, bw, x, y, w, static_cast<uint32_t>(px.size()), static_cast<uint32_t>(f.transfer.size())};
  std::memcpy(c.op, ops, sizeof ops);
  f.commands.push_back(c);
  f.transfer.insert(f.transfer.end(), px.begin(), px.end());
}

class EmuExecutor : public ::testing::Test {
 protected:
  void SetUp() override { start("1"); }
  void TearDown() override {
    test::unset_env_var("GM3_RENDERER");
    test::unset_env_var("GM3_HD_SCALE");
    renderer_reset_for_tests();
    gs_reset_for_tests();
  }
  void start(const char* scale) {
    renderer_reset_for_tests();
    test::set_env_var("GM3_RENDERER", "gpu-emu");
    test::set_env_var("GM3_HD_SCALE", scale);
    select_renderer();
    backend_ = current_gpu_backend();
    ASSERT_NE(backend_, nullptr);
  }
  void run(const GpuFrame& f) { backend_->execute(f); }
  // GS memory as the backend holds it (sub-sample 0), read through the GS's own addressing.
  uint32_t pixel(uint32_t psm, uint32_t bp, uint32_t bw, uint32_t x, uint32_t y) {
    std::vector<uint32_t> words;
    EXPECT_TRUE(backend_->read_vram(words));
    EXPECT_EQ(words.size(), kGsMemoryWords);
    std::memcpy(gs_local_memory, words.data(), kGsMemoryWords * 4);
    return gs_read_pixel(psm, bp, bw, x, y);
  }
  std::vector<uint32_t> picture(DisplayDesc d, std::vector<uint32_t> pic = {}) {
    backend_->present(d, &pic);
    return pic;
  }
  static DisplayDesc display(uint32_t w, uint32_t h, uint32_t psm = kPsmCt32) {
    DisplayDesc d{};
    d.fbw = 1;
    d.psm = psm;
    d.width = static_cast<int32_t>(w);
    d.height = static_cast<int32_t>(h);
    return d;
  }
  GpuBackend* backend_ = nullptr;
};

// ---- The pixel pipeline at 1x ---------------------------------------------------------------

TEST_F(EmuExecutor, FrameWriteRules) {
  struct Case {
    const char* what;
    uint32_t fpsm, fbmsk, flags, fba;
    uint32_t before, colour;
    uint32_t want;
  };
  const Case cases[] = {
      // A 16-bit write mask of only the low 3 bits converts to nothing: the whole halfword.
      {"16-bit, fbmsk 7", kPsmCt16, 0x7, 0, 0, 0xFFFF, 0x00000008, 0x0001},
      {"16-bit, fbmsk 0xF8", kPsmCt16, 0xF8, 0, 0, 0xFFFF, 0x00000000, 0x001F},
      {"FBA: alpha 0x10 written as 0x90", kPsmCt32, 0, 0, 0x80, 0, 0x10203040, 0x90203040},
      {"mask keeps the masked bits", kPsmCt32, 0xFF00FF00, 0, 0, 0x11223344, 0x55667788, 0x11663388},
      {"24-bit keeps the stored top byte", kPsmCt24, 0, 0, 0, 0xAB000000, 0x80112233, 0x112233},
  };
  for (const Case& c : cases) {
    start("1");
    GpuFrame f;
    upload(f, c.fpsm == kPsmCt24 ? kPsmCt32 : c.fpsm, 0, 1, 3, 3, 1, {c.before});
    GpuEnv e = env32(c.flags);
    e.fpsm = c.fpsm;
    e.fbmsk = c.fbmsk;
    e.fba = c.fba;
    draw(f, e, sprite(3, 3, 3, 3, c.colour));
    run(f);
    const uint32_t got = c.fpsm == kPsmCt24 ? pixel(kPsmCt32, 0, 1, 3, 3) & 0xFFFFFF : pixel(c.fpsm, 0, 1, 3, 3);
    EXPECT_EQ(got, c.want) << c.what;
    if (c.fpsm == kPsmCt24) {
      EXPECT_EQ(pixel(kPsmCt32, 0, 1, 3, 3) >> 24, 0xABu) << c.what;
    }
  }
}

TEST_F(EmuExecutor, BlendingFogAndColourClamp) {
  struct Case {
    const char* what;
    uint32_t flags, a, b, c, d, fix;
    uint32_t dest, colour;
    uint32_t want;
  };
  const Case cases[] = {
      // (Cs - 0) x FIX(128) + Cd: 200 + 60 = 260 -> 4 without COLCLAMP, 255 with it.
      {"no clamp wraps", EF_ABE, 0, 2, 2, 1, 128, 0x0000003C, 0x800000C8, 0x80000004},
      {"clamp", EF_ABE | EF_COLCLAMP, 0, 2, 2, 1, 128, 0x0000003C, 0x800000C8, 0x800000FF},
      // (Cs - Cd) x As + Cd with As = 0x40: halfway.
      {"alpha blend", EF_ABE | EF_COLCLAMP, 0, 1, 0, 1, 0, 0x00000064, 0x400000C8, 0x40000096},
      // PABE: source alpha below 0x80 is not blended.
      {"pabe", EF_ABE | EF_PABE | EF_COLCLAMP, 0, 1, 0, 1, 0, 0x00000064, 0x400000C8, 0x400000C8},
      // Destination alpha as C.
      {"dest alpha", EF_ABE | EF_COLCLAMP, 0, 1, 1, 1, 0, 0x80000064, 0x100000C8, 0x100000C8},
  };
  for (const Case& c : cases) {
    start("1");
    GpuFrame f;
    upload(f, kPsmCt32, 0, 1, 5, 5, 1, {c.dest});
    GpuEnv e = env32(c.flags);
    e.ba = c.a;
    e.bb = c.b;
    e.bc = c.c;
    e.bd = c.d;
    e.fix = c.fix;
    draw(f, e, sprite(5, 5, 5, 5, c.colour));
    run(f);
    EXPECT_EQ(pixel(kPsmCt32, 0, 1, 5, 5), c.want) << c.what;
  }
  // Fog 255 keeps the colour (less the >> 8); fog 0 gives the fog colour (likewise).
  for (uint32_t fog : {255u, 0u}) {
    start("1");
    GpuFrame f;
    GpuEnv e = env32(EF_FGE | EF_COLCLAMP);
    e.fogcol = 0x00102030;
    GpuPrim p = sprite(1, 1, 1, 1, 0x80FFFFFF);
    p.f0[7] = static_cast<float>(fog);
    draw(f, e, p);
    run(f);
    EXPECT_EQ(pixel(kPsmCt32, 0, 1, 1, 1), fog ? 0x80FEFEFEu : 0x800F1F2Fu) << fog;
  }
}

TEST_F(EmuExecutor, AlphaAndDepthTests) {
  struct Case {
    const char* what;
    uint32_t flags, atst, afail, zpsm, ztst;
    uint32_t z;
    uint32_t want_colour, want_z;  // stored before: colour 0x7F000000, z 0x100
  };
  const Case cases[] = {
      {"never, afail 0: nothing", EF_ATE | EF_ZTE, 0, 0, kPsmZ32, 1, 0x200, 0x7F000000, 0x100},
      {"never, afail 1: frame only", EF_ATE | EF_ZTE, 0, 1, kPsmZ32, 1, 0x200, 0x10203040, 0x100},
      {"never, afail 2: Z only", EF_ATE | EF_ZTE, 0, 2, kPsmZ32, 1, 0x200, 0x7F000000, 0x200},
      {"never, afail 3: colour with the stored alpha, no Z", EF_ATE | EF_ZTE, 0, 3, kPsmZ32, 1, 0x200, 0x7F203040, 0x100},
      {"greater-equal passes", EF_ZTE, 1, 0, kPsmZ32, 2, 0x100, 0x10203040, 0x100},
      {"greater fails on equal", EF_ZTE, 1, 0, kPsmZ32, 3, 0x100, 0x7F000000, 0x100},
      {"Z24 limits before test and write", EF_ZTE, 1, 0, kPsmZ24, 1, 0x01000000, 0x10203040, 0xFFFFFF},
      {"Z16 limits too", EF_ZTE, 1, 0, kPsmZ16, 1, 0x12345, 0x10203040, 0xFFFF},
      {"ztst never", EF_ZTE, 1, 0, kPsmZ32, 0, 0x200, 0x7F000000, 0x100},
      {"no depth test, no Z write", 0, 1, 0, kPsmZ32, 1, 0x200, 0x10203040, 0x100},
      {"masked Z", EF_ZTE | EF_ZMSK, 1, 0, kPsmZ32, 1, 0x200, 0x10203040, 0x100},
  };
  for (const Case& c : cases) {
    start("1");
    GpuFrame f;
    upload(f, kPsmCt32, 0, 1, 2, 2, 1, {0x7F000000});
    upload(f, c.zpsm, 64 * 32, 1, 2, 2, 1, {0x100});
    GpuEnv e = env32(c.flags);
    e.atst = c.atst;
    e.afail = c.afail;
    e.zpsm = c.zpsm;
    e.ztst = c.ztst;
    draw(f, e, sprite(2, 2, 2, 2, 0x10203040, 0, 0, c.z));
    run(f);
    EXPECT_EQ(pixel(kPsmCt32, 0, 1, 2, 2), c.want_colour) << c.what;
    EXPECT_EQ(pixel(c.zpsm, 64 * 32, 1, 2, 2), c.want_z) << c.what;
  }
  // Destination alpha test: writes only where the stored alpha bit equals DATM.
  for (uint32_t datm : {0u, 1u}) {
    start("1");
    GpuFrame f;
    upload(f, kPsmCt32, 0, 1, 0, 0, 2, {0x00000000, 0x80000000});
    draw(f, env32(EF_DATE | (datm ? EF_DATM : 0)), sprite(0, 0, 1, 0, 0x11111111));
    run(f);
    EXPECT_EQ(pixel(kPsmCt32, 0, 1, 0, 0), datm ? 0u : 0x11111111u);
    EXPECT_EQ(pixel(kPsmCt32, 0, 1, 1, 0), datm ? 0x11111111u : 0x80000000u);
  }
}

TEST_F(EmuExecutor, TexturesByFormatPaletteAndFilter) {
  GpuFrame f;
  // A 4-bit texture of index 3 everywhere, and a palette whose entry 16 + 3 is the colour:
  // CSA 17 picks entries 16 to 31.
  upload(f, kPsmT4, 32 * 32, 1, 0, 0, 4, {3, 3, 3, 3});
  f.palette.assign(256, 0xDEADBEEF);
  f.palette[19] = 0x80445566;
  GpuEnv e = env32(EF_TEX | EF_TCC);
  e.tfx = 1;  // DECAL
  e.tbp = 32 * 32;
  e.tbw = 1;
  e.tpsm = kPsmT4;
  e.tw = 2;
  e.th = 0;
  e.csa = 17;
  draw(f, e, sprite(0, 0, 0, 0, 0, 0.5f, 0.5f));
  // Bilinear at an exact texel centre gives that texel, whatever its neighbours.
  upload(f, kPsmCt32, 40 * 32, 1, 0, 0, 2, {0x80102030, 0x00FFFFFF, 0x11111111, 0x22222222});
  GpuEnv b = env32(EF_TEX | EF_TCC | EF_LINEAR);
  b.tfx = 1;
  b.tbp = 40 * 32;
  b.tbw = 1;
  b.tw = 1;
  b.th = 1;
  draw(f, b, sprite(1, 0, 1, 0, 0, 0.5f, 0.5f));
  // Half-way between two texels: the average (rounded) of each channel.
  draw(f, b, sprite(2, 0, 2, 0, 0, 1.0f, 0.5f));
  // 24-bit texels get TA0, or 0 for black with AEM.
  upload(f, kPsmCt24, 48 * 32, 1, 0, 0, 2, {0x000000, 0x123456});
  GpuEnv t24 = env32(EF_TEX | EF_TCC | EF_AEM);
  t24.tfx = 1;
  t24.tbp = 48 * 32;
  t24.tbw = 1;
  t24.tpsm = kPsmCt24;
  t24.tw = 1;
  t24.ta0 = 0x40;
  draw(f, t24, sprite(3, 0, 4, 0, 0, 0.5f, 0.5f));
  f.envs.back().tw = 1;
  // MODULATE: (colour x texel) >> 7.
  GpuEnv m = b;
  m.tfx = 0;
  m.flags &= ~EF_LINEAR;
  draw(f, m, sprite(5, 0, 5, 0, 0x40FF8040, 0.5f, 0.5f));
  run(f);
  EXPECT_EQ(pixel(kPsmCt32, 0, 1, 0, 0), 0x80445566u);
  EXPECT_EQ(pixel(kPsmCt32, 0, 1, 1, 0), 0x80102030u);
  EXPECT_EQ(pixel(kPsmCt32, 0, 1, 2, 0), 0x40889098u);
  EXPECT_EQ(pixel(kPsmCt32, 0, 1, 3, 0), 0x00000000u);
  EXPECT_EQ(pixel(kPsmCt32, 0, 1, 4, 0), 0x40123456u);
  EXPECT_EQ(pixel(kPsmCt32, 0, 1, 5, 0), 0x401F2018u);
}

TEST_F(EmuExecutor, AReplacementOutsideItsRectangleFallsBackToGsMemory) {
  start("2");
  GpuFrame f;
  upload(f, kPsmCt32, 32 * 32, 1, 0, 0, 4, {0x80000011, 0x80000022, 0x80000033, 0x80000044});
  // The replacement covers texels 1..2 of row 0 only; its texels are not loaded here.
  f.reps.push_back(GpuRep{0, 4, 2, 2, 1, 0, 2, 1});
  GpuEnv e = env32(EF_TEX | EF_TCC);
  e.tfx = 1;
  e.tbp = 32 * 32;
  e.tbw = 1;
  e.tw = 2;
  e.rep = 1;
  draw(f, e, sprite(0, 0, 0, 0, 0, 0.5f, 0.5f));
  draw(f, e, sprite(3, 0, 3, 0, 0, 3.5f, 0.5f));
  run(f);
  EXPECT_EQ(pixel(kPsmCt32, 0, 1, 0, 0), 0x80000011u);
  EXPECT_EQ(pixel(kPsmCt32, 0, 1, 3, 0), 0x80000044u);
}

// ---- Internal resolution ----------------------------------------------------------------

TEST_F(EmuExecutor, AtTwiceTheResolutionEverySubSampleIsDrawn) {
  start("2");
  const GpuEnv e = env32();
  GpuFrame f;
  draw(f, e, sprite(0, 0, 31, 31, 0x80112233));
  run(f);
  // All four sub-samples of every covered pixel show in the 2x picture.
  std::vector<uint32_t> pic = picture(display(32, 32));
  ASSERT_EQ(pic.size(), size_t{64} * 64);
  EXPECT_EQ(pic, std::vector<uint32_t>(64 * 64, 0xFF112233u));
  // A triangle whose edge x + y = 21 cuts pixel (10, 10): its top-left sub-sample (10.25,
  // 10.25) is inside, the bottom-right one (10.75, 10.75) outside.
  GpuFrame t;
  GpuPrim p{};
  p.type = PT_TRIANGLE;
  p.x1 = p.y1 = 21;
  p.vx1 = 21 * 16;
  p.vy2 = 21 * 16;
  p.flags = PF_TL1 | PF_TL2;
  p.flatcol = 0x80AABBCC;
  draw(t, e, p);
  run(t);
  pic = picture(display(32, 32));
  EXPECT_EQ(pic[20 * 64 + 20], 0xFFAABBCCu);
  EXPECT_EQ(pic[21 * 64 + 21], 0xFF112233u);
  EXPECT_EQ(pixel(kPsmCt32, 0, 1, 10, 10), 0x80AABBCCu);  // read_vram: sub-sample 0
  // write_vram fills every sub-sample.
  std::vector<uint32_t> words(kGsMemoryWords, 0x80010203);
  backend_->write_vram(words.data());
  EXPECT_EQ(picture(display(8, 8)), std::vector<uint32_t>(16 * 16, 0xFF010203u));
}

TEST_F(EmuExecutor, OverlappingCopiesCopyTheSourceAsItWas) {
  start("2");
  GpuFrame f;
  upload(f, kPsmCt32, 0, 1, 0, 0, 8, {1, 2, 3, 4, 5, 6, 7, 8});
  GpuCommand c{};
  c.kind = CMD_COPY;
  const uint32_t ops[12] = {kPsmCt32, 0, 1, 0, 0, kPsmCt32, 0, 1, 2, 0, 8, 1};
  std::memcpy(c.op, ops, sizeof ops);
  f.commands.push_back(c);
  run(f);
  const uint32_t want[10] = {1, 2, 1, 2, 3, 4, 5, 6, 7, 8};
  for (uint32_t x = 0; x < 10; ++x) EXPECT_EQ(pixel(kPsmCt32, 0, 1, x, 0), want[x]) << x;
  // Every sub-sample moved: the 2x picture of row 0 shows the same values twice.
  const std::vector<uint32_t> pic = picture(display(10, 1));
  for (uint32_t x = 0; x < 20; ++x) EXPECT_EQ(pic[x], 0xFF000000u | want[x / 2]) << x;
  EXPECT_EQ(pic[20 + 7], 0xFF000000u | want[3]);
}

TEST_F(EmuExecutor, FieldsWeaveAndTheDisplayCanBeOff) {
  start("2");
  GpuFrame f;
  // Memory line k holds k + 1.
  std::vector<uint32_t> px;
  for (uint32_t y = 0; y < 4; ++y)
    for (uint32_t x = 0; x < 2; ++x) px.push_back(0x100 + y);
  upload(f, kPsmCt32, 0, 1, 0, 0, 2, px);
  run(f);
  DisplayDesc d = display(2, 4);
  d.field = 1;  // even lines, from memory lines y / 2
  const std::vector<uint32_t> pic = picture(d, std::vector<uint32_t>(4 * 8, 7));
  for (uint32_t i = 0; i < 8; ++i) {
    const uint32_t line = i / 2;
    const uint32_t want = (line & 1) ? 7u : 0xFF000000u | (0x100 + (line >> 1));
    for (uint32_t j = 0; j < 4; ++j) EXPECT_EQ(pic[i * 4 + j], want) << i << "," << j;
  }
  // A picture of another size is made anew; display off gives opaque black.
  d.field = 0;
  d.off = 1;
  EXPECT_EQ(picture(d, std::vector<uint32_t>(3, 7)), std::vector<uint32_t>(4 * 8, 0xFF000000u));
  // No picture list: nothing to do.
  backend_->present(d, nullptr);
}

TEST_F(EmuExecutor, AnUploadIsSeenByADrawLaterInTheSameFrame) {
  // Through the front end: an upload, then a sprite textured from it, in one frame.
  const std::vector<uint32_t> texels = {0x80FF0000, 0x8000FF00, 0x800000FF, 0x80FFFFFF};
  gpu_queue_upload(kPsmCt32, 32 * 32, 1, 0, 0, 2, 4, texels.data());
  GpuEnv e = env32(EF_TEX | EF_TCC | EF_FST);
  e.tfx = 1;
  e.tbp = 32 * 32;
  e.tbw = 1;
  e.tw = 1;
  e.th = 1;
  GsVertex v[3] = {};
  v[0].x = 0;
  v[0].y = 0;
  v[1].x = 2;
  v[1].y = 2;
  v[1].u = 2;
  v[1].v = 2;
  const uint32_t clut[256] = {};
  gpu_queue_primitive(e, clut, 0, 6, v, 0, 0, 63, 63);
  std::vector<uint32_t> pic;
  gpu_present_frame(display(2, 2), &pic);
  EXPECT_EQ(pic, (std::vector<uint32_t>{0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}));
}

TEST_F(EmuExecutor, BadRecordsStayInsideMemoryAndLists) {
  start("4");
  GpuFrame f;
  GpuEnv e = env32(EF_TEX | EF_ZTE | EF_IIP);
  e.tpsm = 0x3F;
  e.fpsm = 0x3F;
  e.zpsm = 0x3F;
  e.tbp = 0x3FFF;
  e.fbp = 0x3FFF;
  e.tbw = 63;
  e.fbw = 63;
  e.pal = 0xFFFFFF00;
  e.rep = 77;  // past the list
  e.tw = 10;
  e.th = 10;
  GpuPrim p = sprite(2040, 2040, 2047, 2047, 0);
  p.f0[4] = 1e30f;
  p.fdx[0] = INFINITY;
  p.zdx = NAN;
  draw(f, e, p);
  GpuPrim t{};
  t.type = PT_TRIANGLE;
  t.x0 = t.y0 = 0;
  t.x1 = t.y1 = 3;
  t.ox = -0x7FFFFFFF;
  t.vx1 = 0x7FFFFFFF;
  t.vy2 = -0x7FFFFFFF;
  t.fdx[3] = NAN;
  draw(f, e, t);
  // Commands that point past the lists.
  GpuCommand c{};
  c.kind = CMD_DRAW;
  c.op[0] = 0xFFFFFFF0;
  c.op[1] = 100;
  f.commands.push_back(c);
  f.tiles.push_back(GpuTile{127, 127, 0xFFFFFFF0, 0xFFFFFFFF});
  c.op[0] = static_cast<uint32_t>(f.tiles.size()) - 1;
  c.op[1] = 1;
  f.commands.push_back(c);
  c = GpuCommand{};
  c.kind = CMD_UPLOAD;
  c.op[5] = 3;
  c.op[6] = 0xFFFFFFFF;
  c.op[7] = 0xFFFFFFF0;
  f.commands.push_back(c);
  c.kind = 99;
  f.commands.push_back(c);
  run(f);
  EXPECT_EQ(picture(display(1, 1)).size(), 16u);
}

}  // namespace
}  // namespace gm3
