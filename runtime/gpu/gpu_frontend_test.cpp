// The GPU front end: primitives turned into records, shared environments and palettes,
// batches, page hazards, transfers and the hand-over of the frame.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "runtime/gpu/renderer.h"
#include "runtime/graphics/display.h"
#include "tests/support/host_fixture.h"
#include "tests/support/log_capture.h"

namespace gm3 {
namespace {

// A backend that keeps a copy of every frame it is given.
struct RecordingBackend : GpuBackend {
  static inline std::vector<GpuFrame> executed;
  static inline int presented = 0;
  const char* name() const override { return "recorder"; }
  void execute(const GpuFrame& f) override { executed.push_back(f); }
  void present(const DisplayDesc&, std::vector<uint32_t>*) override { ++presented; }
  static GpuBackend* make() { return new RecordingBackend; }
};

GsVertex vtx(float x, float y, uint32_t z = 0, uint32_t r = 0, uint32_t g = 0, uint32_t b = 0, uint32_t a = 0x80) {
  GsVertex v{};
  v.x = x;
  v.y = y;
  v.z = z;
  v.r = r;
  v.g = g;
  v.b = b;
  v.a = a;
  v.q = 1.0f;
  return v;
}

GpuEnv frame_env(uint32_t fbp = 0, uint32_t flags = 0) {
  GpuEnv e{};
  e.fbp = fbp;
  e.fbw = 1;
  e.fpsm = kPsmCt32;
  e.zbp = 64 * 32;
  e.zpsm = 0x30;
  e.flags = flags;
  return e;
}

GpuEnv texture_env(uint32_t tbp, uint32_t tpsm = kPsmCt32, uint32_t flags = 0) {
  GpuEnv e = frame_env(0, flags | EF_TEX | EF_FST);
  e.tbp = tbp;
  e.tbw = 1;
  e.tpsm = tpsm;
  e.tw = 6;
  e.th = 5;
  return e;
}

const uint32_t kNoClut[256] = {};

class GpuFrontEnd : public ::testing::Test {
 protected:
  void SetUp() override { use("gpu-emu", "1"); }
  void TearDown() override {
    test::unset_env_var("GM3_RENDERER");
    test::unset_env_var("GM3_HD_SCALE");
    set_d3d11_constructor_for_tests(nullptr);
    renderer_reset_for_tests();
  }
  static void use(const char* renderer, const char* scale) {
    renderer_reset_for_tests();
    test::set_env_var("GM3_RENDERER", renderer);
    test::set_env_var("GM3_HD_SCALE", scale);
    select_renderer();
  }
  static void record_frames() {
    set_d3d11_constructor_for_tests(RecordingBackend::make);
    RecordingBackend::executed.clear();
    RecordingBackend::presented = 0;
    use("d3d11", "1");
  }
  static void queue(const GpuEnv& e, uint32_t type, std::vector<GsVertex> v, const uint32_t* clut = kNoClut,
                    uint64_t clut_hash = 0, uint32_t sx1 = 639, uint32_t sy1 = 447) {
    v.resize(3);
    gpu_queue_primitive(e, clut, clut_hash, type, v.data(), 0, 0, sx1, sy1);
  }
  static void end_frame() {
    DisplayDesc d{};
    d.fbw = 1;
    d.width = 64;
    d.height = 64;
    gpu_present_frame(d, nullptr);
  }
  static const GpuFrame& frame() { return gpu_current_frame(); }
  static size_t draws(const GpuFrame& f) {
    size_t n = 0;
    for (const GpuCommand& c : f.commands) n += c.kind == CMD_DRAW;
    return n;
  }
};

// ---- Records ------------------------------------------------------------------------------

TEST_F(GpuFrontEnd, TrianglesOrderTheirVerticesAndBuildPlanes) {
  // Collinear: nothing at all.
  queue(frame_env(), 3, {vtx(0, 0), vtx(10, 10), vtx(20, 20)});
  EXPECT_TRUE(frame().prims.empty());
  EXPECT_TRUE(frame().envs.empty());

  const GpuEnv e = frame_env(0, EF_IIP);
  const GsVertex a = vtx(1.25f, 2.5f, 100, 10, 20, 30, 40), b = vtx(30.5f, 4.0f, 400, 200, 20, 30, 40),
                 c = vtx(8.0f, 25.75f, 1000, 10, 220, 30, 41);
  queue(e, 3, {a, b, c});
  queue(e, 3, {a, c, b});
  ASSERT_EQ(frame().prims.size(), 2u);
  const GpuPrim& p = frame().prims[0];
  const GpuPrim& q = frame().prims[1];
  EXPECT_EQ(p.type, PT_TRIANGLE);
  EXPECT_EQ(p.env, q.env);
  // Box: floor of the minimum to ceil of the maximum; origin before clipping.
  EXPECT_EQ((std::vector<int32_t>{p.x0, p.y0, p.x1, p.y1, p.ox, p.oy}), (std::vector<int32_t>{1, 2, 31, 26, 1, 2}));
  // Subpixel vertices relative to the origin, ordered counter-clockwise in screen terms.
  EXPECT_EQ((std::vector<int32_t>{p.vx0, p.vy0, p.vx1, p.vy1, p.vx2, p.vy2}),
            (std::vector<int32_t>{4, 8, 472, 32, 112, 380}));
  // Exchanging V2 and V3 changes nothing but the flat colour (the last vertex's).
  EXPECT_EQ(std::memcmp(&p.ox, &q.ox, offsetof(GpuPrim, flatcol) - offsetof(GpuPrim, ox)), 0);
  EXPECT_EQ(std::memcmp(&p.ax, &q.ax, sizeof(GpuPrim) - offsetof(GpuPrim, ax)), 0);
  EXPECT_EQ(p.flatcol, 0x291EDC0Au);
  EXPECT_EQ(q.flatcol, 0x281E14C8u);
  // Planes at A: the red ramp grows along B, z in double.
  EXPECT_FLOAT_EQ(p.f0[0], 10.0f);
  EXPECT_EQ(p.z0, 100u);
  const double area = (30.5 - 1.25) * (25.75 - 2.5) - (8.0 - 1.25) * (4.0 - 2.5);
  EXPECT_FLOAT_EQ(p.fdx[0], static_cast<float>((190.0 * 23.25) / area));
  EXPECT_FLOAT_EQ(p.zdy, static_cast<float>((900.0 * 29.25 - 300.0 * 6.75) / area));
  // Tie flags: only the edge C-A, which runs upward, owns the samples on it.
  EXPECT_EQ(p.flags, PF_TL1);
  // A flat top edge running right owns its samples too.
  queue(e, 3, {vtx(0, 0), vtx(10, 0), vtx(0, 10)});
  EXPECT_EQ(frame().prims.back().flags, PF_TL1 | PF_TL2);
}

TEST_F(GpuFrontEnd, BigTrianglesAreEvaluatedInFloat) {
  struct Case {
    const char* scale;
    float right;
    bool big;
  };
  // 22000 / 16 = 1375 pixels from the origin at 1x, 5500 / 16 = 343.75 at 4x; the box's
  // right edge (the ceiling) counts too.
  const Case cases[] = {{"1", 1375.0f, false}, {"1", 1375.5f, true}, {"4", 343.0f, false}, {"4", 343.5f, true}};
  for (const Case& c : cases) {
    use("gpu-emu", c.scale);
    queue(frame_env(), 3, {vtx(0, 0), vtx(c.right, 0.5f), vtx(0, 2)}, kNoClut, 0, 2047, 2047);
    ASSERT_EQ(frame().prims.size(), 1u);
    EXPECT_EQ((frame().prims[0].flags & PF_BIG) != 0, c.big) << c.scale << " " << c.right;
  }
}

TEST_F(GpuFrontEnd, SpritesCoverPixelCentresAndWidenAtInternalResolution) {
  struct Case {
    const char* scale;
    float from, to;
    int32_t first, last;  // box on both axes; last < first: dropped
  };
  const Case cases[] = {{"1", 10.0f, 12.0f, 10, 11}, {"1", 10.6f, 12.4f, 11, 11}, {"2", 10.6f, 12.4f, 10, 12},
                        {"1", 10.6f, 11.4f, 0, -1},  {"2", 10.6f, 11.4f, 0, -1}, {"4", 10.0f, 12.0f, 10, 11}};
  for (const Case& c : cases) {
    use("gpu-emu", c.scale);
    GsVertex a = vtx(c.to, c.to, 5), b = vtx(c.from, c.from, 7, 1, 2, 3, 4);
    b.fog = 9;
    queue(frame_env(), 6, {a, b});
    const std::string label = std::string(c.scale) + " " + std::to_string(c.from);
    if (c.last < c.first) {
      EXPECT_TRUE(frame().prims.empty()) << label;
      continue;
    }
    ASSERT_EQ(frame().prims.size(), 1u) << label;
    const GpuPrim& p = frame().prims[0];
    EXPECT_EQ((std::vector<int32_t>{p.x0, p.y0, p.x1, p.y1}), (std::vector<int32_t>{c.first, c.first, c.last, c.last}))
        << label;
    EXPECT_EQ((std::vector<float>{p.f0[0], p.f0[1], p.f0[2], p.f0[3]}), (std::vector<float>{c.from, c.from, c.to, c.to}));
    EXPECT_EQ(p.flatcol, 0x04030201u);  // V2's colour, fog and z
    EXPECT_EQ(p.f0[7], 9.0f);
    EXPECT_EQ(p.z0, 7u);
    EXPECT_EQ(p.ax, c.to);  // planes from V1
  }
}

TEST_F(GpuFrontEnd, TexelAlignedSpritesLoseBilinearFiltering) {
  struct Case {
    float shift;  // texel coordinates against the positions
    float scale;  // texels per pixel
    bool linear;
  };
  const Case cases[] = {{0.0f, 1.0f, false}, {0.25f, 1.0f, true}, {0.0f, 2.0f, true}, {1.0f, 1.0f, false}};
  for (const Case& c : cases) {
    use("gpu-emu", "1");
    const GpuEnv e = texture_env(32 * 32, kPsmCt32, EF_LINEAR);
    GsVertex a = vtx(4, 4), b = vtx(20, 12);
    a.u = 0 + c.shift;
    a.v = 0 + c.shift;
    b.u = 16 * c.scale + c.shift;
    b.v = 8 * c.scale + c.shift;
    queue(e, 6, {a, b});
    ASSERT_EQ(frame().prims.size(), 1u);
    EXPECT_EQ((frame().envs[frame().prims[0].env].flags & EF_LINEAR) != 0, c.linear) << c.shift << " " << c.scale;
    EXPECT_FLOAT_EQ(frame().prims[0].fdx[4], c.scale);
  }
}

TEST_F(GpuFrontEnd, TheFilterSwitchForcesBilinearOnTrianglesOnly) {
  set_texture_filtering(1);
  const GpuEnv e = texture_env(32 * 32);
  queue(e, 3, {vtx(0, 0), vtx(10, 0), vtx(0, 10)});
  GsVertex a = vtx(0, 0), b = vtx(16, 16);
  b.u = 5;  // not 1:1, so nothing would drop a filter
  queue(e, 6, {a, b});
  ASSERT_EQ(frame().prims.size(), 2u);
  EXPECT_TRUE(frame().envs[frame().prims[0].env].flags & EF_LINEAR);
  EXPECT_FALSE(frame().envs[frame().prims[1].env].flags & EF_LINEAR);
  set_texture_filtering(0);
}

TEST_F(GpuFrontEnd, LinesAndPointsBecomePointRecords) {
  struct Case {
    float x1;
    std::vector<int32_t> xs;
  };
  const Case cases[] = {{1.5f, {0}}, {4.0f, {0, 1, 2, 3}}, {0.0f, {0}}, {-3.0f, {0, -1, -2}}};
  for (const Case& c : cases) {
    use("gpu-emu", "1");
    GpuEnv e = frame_env();
    // The scissor starts at 0: the steps left of it are skipped.
    std::vector<GsVertex> v = {vtx(0, 5, 0), vtx(c.x1, 5, 0)};
    queue(e, 1, v);
    std::vector<int32_t> xs;
    for (const GpuPrim& p : frame().prims) xs.push_back(p.x0);
    std::vector<int32_t> want;
    for (int32_t x : c.xs)
      if (x >= 0) want.push_back(x);
    EXPECT_EQ(xs, want) << c.x1;
    EXPECT_EQ(frame().envs.size(), 1u);  // taken first, even for no step
  }
  // Steps: Gouraud colour and z in double between the ends, V2's fog; the end is not drawn.
  use("gpu-emu", "1");
  GsVertex a = vtx(0, 0, 0xFFFFFF00u, 0, 100, 0, 0x80), b = vtx(0, 4, 0xFFFFFFF0u, 200, 100, 0, 0x80);
  b.fog = 33;
  queue(frame_env(0, EF_IIP), 2, {a, b});
  ASSERT_EQ(frame().prims.size(), 4u);
  const GpuPrim& p = frame().prims[3];
  EXPECT_EQ((std::vector<int32_t>{p.x0, p.y0, p.x1, p.y1}), (std::vector<int32_t>{0, 3, 0, 3}));
  EXPECT_EQ(p.type, PT_SPRITE);
  EXPECT_EQ(p.flatcol, 0x80006496u);
  EXPECT_EQ(p.z0, 0xFFFFFFB4u);  // 0xFFFFFF00 + 0.75 x 0xF0, beyond float's precision
  EXPECT_EQ(p.f0[7], 33.0f);
  EXPECT_EQ((std::vector<float>{p.f0[0], p.f0[1], p.f0[2], p.f0[3]}), (std::vector<float>{0, 3, 1, 4}));
  // A point: truncated toward zero, dropped outside the scissor.
  use("gpu-emu", "1");
  queue(frame_env(), 0, {vtx(3.9f, -0.5f, 12)});
  queue(frame_env(), 0, {vtx(640.0f, 1)});
  ASSERT_EQ(frame().prims.size(), 1u);
  EXPECT_EQ(frame().prims[0].x0, 3);
  EXPECT_EQ(frame().prims[0].y0, 0);
  EXPECT_EQ(frame().prims[0].z0, 12u);
}

TEST_F(GpuFrontEnd, EnvironmentsAndPalettesAreSharedOverTheFrame) {
  GpuEnv e = frame_env();
  queue(e, 0, {vtx(1, 1)});
  queue(e, 0, {vtx(2, 1)});
  EXPECT_EQ(frame().envs.size(), 1u);
  e.fbmsk = 0xFF;
  queue(e, 0, {vtx(3, 1)});
  EXPECT_EQ(frame().envs.size(), 2u);
  EXPECT_EQ(frame().prims[2].env, 1u);

  uint32_t clut[256], other[256];
  for (uint32_t i = 0; i < 256; ++i) {
    clut[i] = i * 0x01010101u;
    other[i] = ~clut[i];
  }
  const GpuEnv t8 = texture_env(32 * 32, kPsmT8);
  queue(t8, 0, {vtx(1, 2)}, clut, 77);
  queue(t8, 0, {vtx(2, 2)}, clut, 77);
  EXPECT_EQ(frame().palette.size(), 256u);
  queue(t8, 0, {vtx(3, 2)}, other, 77);  // same hash, other colours: a new palette
  ASSERT_EQ(frame().palette.size(), 512u);
  EXPECT_EQ(frame().envs[frame().prims[5].env].pal, 256u);
  queue(texture_env(32 * 32, kPsmT4), 0, {vtx(4, 2)}, other, 77);
  EXPECT_EQ(frame().palette.size(), 512u);
  EXPECT_EQ(frame().envs[frame().prims[6].env].pal, 256u);
  queue(texture_env(32 * 32, kPsmCt16), 0, {vtx(5, 2)}, other, 77);
  EXPECT_EQ(frame().envs[frame().prims[7].env].pal, 0u);
  end_frame();
  EXPECT_TRUE(frame().envs.empty());
  EXPECT_TRUE(frame().palette.empty());
  queue(e, 0, {vtx(1, 1)});
  EXPECT_EQ(frame().prims[0].env, 0u);
}

// ---- Batches ------------------------------------------------------------------------------

TEST_F(GpuFrontEnd, HazardsCloseBatches) {
  record_frames();
  struct Case {
    const char* what;
    std::vector<GpuEnv> prims;  // each a point at (1, 1)
    size_t draws;
  };
  GpuEnv z_other = frame_env();
  z_other.zbp = 100 * 32;
  GpuEnv z_test = frame_env(0, EF_ZTE);
  GpuEnv z_test_other = z_test;
  z_test_other.zbp = 100 * 32;
  const GpuEnv tex_of_frame = texture_env(0);  // samples page 0, where frame_env draws
  const Case cases[] = {
      {"same target twice", {frame_env(), frame_env()}, 1},
      {"draw, then sample what was drawn", {frame_env(), texture_env(0)}, 2},
      {"draw, then sample elsewhere", {frame_env(), texture_env(40 * 32)}, 1},
      {"other Z buffer, no depth test: same frame pages, other target", {frame_env(), z_other}, 2},
      {"depth tests on two Z buffers in other pages", {z_test, z_test_other}, 2},
      {"sampling its own target first closes nothing", {tex_of_frame}, 1},
      {"then sampling it again closes", {tex_of_frame, tex_of_frame}, 2},
      {"then drawing into sampled pages closes", {texture_env(0), frame_env()}, 2},
      {"a Z-only draw does not write the frame", {texture_env(0), frame_env(0, EF_ZONLY)}, 1},
  };
  for (const Case& c : cases) {
    for (const GpuEnv& e : c.prims) queue(e, 0, {vtx(1, 1)});
    end_frame();
    ASSERT_FALSE(RecordingBackend::executed.empty());
    EXPECT_EQ(draws(RecordingBackend::executed.back()), c.draws) << c.what;
  }
}

TEST_F(GpuFrontEnd, BinsKeepSubmissionOrderPerTile) {
  record_frames();
  // A wide sprite over tiles 0-2 of row 0, a point in tile 1, a sprite over tiles 1-2 and
  // rows 0-1, another point in tile 0.
  queue(frame_env(), 6, {vtx(0, 0), vtx(48, 8)});
  queue(frame_env(), 0, {vtx(20, 3)});
  queue(frame_env(), 6, {vtx(17, 10), vtx(40, 20)});
  queue(frame_env(), 0, {vtx(5, 5)});
  end_frame();
  const GpuFrame& f = RecordingBackend::executed.back();
  ASSERT_EQ(f.commands.size(), 1u);
  EXPECT_EQ(f.commands[0].kind, CMD_DRAW);
  EXPECT_EQ(f.commands[0].op[0], 0u);
  ASSERT_EQ(f.commands[0].op[1], 5u);
  struct TileWant {
    uint32_t x, y;
    std::vector<uint32_t> prims;
  };
  const TileWant want[] = {{0, 0, {0, 3}}, {1, 0, {0, 1, 2}}, {2, 0, {0, 2}}, {1, 1, {2}}, {2, 1, {2}}};
  for (size_t t = 0; t < 5; ++t) {
    const GpuTile& tile = f.tiles[t];
    EXPECT_EQ(tile.x, want[t].x) << t;
    EXPECT_EQ(tile.y, want[t].y) << t;
    const std::vector<uint32_t> got(f.bins.begin() + tile.first, f.bins.begin() + tile.first + tile.count);
    EXPECT_EQ(got, want[t].prims) << t;
  }
}

TEST_F(GpuFrontEnd, TransfersCloseTheBatchAndBecomeCommands) {
  record_frames();
  end_frame();  // nothing: no command, but the backend runs
  EXPECT_EQ(RecordingBackend::executed.size(), 1u);
  EXPECT_TRUE(RecordingBackend::executed[0].commands.empty());
  EXPECT_EQ(RecordingBackend::presented, 1);

  const uint32_t px[6] = {1, 2, 3, 4, 5, 6};
  queue(frame_env(), 0, {vtx(1, 1)});
  gpu_queue_upload(kPsmCt16, 64, 2, 3, 4, 5, 6, px);
  gpu_queue_upload(kPsmCt16, 64, 2, 3, 4, 0, 6, px);  // no width, no pixels: nothing
  gpu_queue_upload(kPsmCt16, 64, 2, 3, 4, 5, 0, px);
  queue(frame_env(), 0, {vtx(1, 1)});
  gpu_queue_local_copy(kPsmCt32, 0, 1, 0, 0, kPsmT8, 96, 2, 8, 9, 10, 11);
  gpu_queue_local_copy(kPsmCt32, 0, 1, 0, 0, kPsmT8, 96, 2, 8, 9, 0, 11);
  gpu_queue_upload(kPsmCt32, 0, 1, 0, 0, 2, 2, px + 4);
  end_frame();
  const GpuFrame& f = RecordingBackend::executed.back();
  ASSERT_EQ(f.commands.size(), 5u);
  EXPECT_EQ(f.commands[0].kind, CMD_DRAW);
  const std::vector<uint32_t> upload(f.commands[1].op, f.commands[1].op + 12);
  EXPECT_EQ(f.commands[1].kind, CMD_UPLOAD);
  EXPECT_EQ(upload, (std::vector<uint32_t>{kPsmCt16, 64, 2, 3, 4, 5, 6, 0, 0, 0, 0, 0}));
  EXPECT_EQ(f.commands[2].kind, CMD_DRAW);
  EXPECT_EQ(f.commands[3].kind, CMD_COPY);
  const std::vector<uint32_t> copy(f.commands[3].op, f.commands[3].op + 12);
  EXPECT_EQ(copy, (std::vector<uint32_t>{kPsmCt32, 0, 1, 0, 0, kPsmT8, 96, 2, 8, 9, 10, 11}));
  EXPECT_EQ(f.commands[4].op[7], 6u);  // second upload's pixels follow the first's
  EXPECT_EQ(f.transfer, (std::vector<uint32_t>{1, 2, 3, 4, 5, 6, 5, 6}));
}

TEST_F(GpuFrontEnd, InternalResolutionPagesFollowDrawsUploadsAndCopies) {
  use("gpu-emu", "2");
  // A texture of one page (64 x 32 PSMCT32) at page 1, the second page row of a 64-wide frame.
  const GpuEnv tex = texture_env(32);
  auto hd = [&] {
    queue(tex, 0, {vtx(100, 100)});
    const bool on = frame().envs[frame().prims.back().env].flags & EF_HDTEX;
    return on;
  };
  EXPECT_FALSE(hd());
  queue(frame_env(), 6, {vtx(0, 0), vtx(64, 64)});  // draws pages 0 and 1
  EXPECT_TRUE(hd());
  // 10 pixels 4 wide at row 30: rows 30 to 32, the last in page 1.
  const std::vector<uint32_t> px(64);
  gpu_queue_upload(kPsmCt32, 0, 1, 0, 30, 4, 10, px.data());
  EXPECT_FALSE(hd());
  // A copy from drawn pages marks its destination; one from uploaded pages clears it.
  queue(frame_env(0), 6, {vtx(0, 0), vtx(8, 8)});  // page 0 drawn again
  gpu_queue_local_copy(kPsmCt32, 0, 1, 0, 0, kPsmCt32, 32, 1, 0, 0, 8, 8);
  EXPECT_TRUE(hd());
  gpu_queue_upload(kPsmCt32, 64 * 32, 1, 0, 0, 8, 64, px.data());  // page 64, uploaded content
  gpu_queue_local_copy(kPsmCt32, 64 * 32, 1, 0, 0, kPsmCt32, 32, 1, 0, 0, 8, 8);
  EXPECT_FALSE(hd());
  // The marks last across frames.
  queue(frame_env(0), 6, {vtx(0, 32), vtx(8, 40)});
  end_frame();
  EXPECT_TRUE(hd());
  // At 1x nothing is marked as internal-resolution content.
  use("gpu-emu", "1");
  queue(frame_env(), 6, {vtx(0, 0), vtx(64, 64)});
  EXPECT_FALSE(hd());
}

TEST_F(GpuFrontEnd, StatisticsEverySixHundredFrames) {
  record_frames();
  test::LogCapture log;
  for (int k = 1; k <= 1200; ++k) {
    if (k <= 600) queue(frame_env(), 0, {vtx(1, 1)});
    end_frame();
    if (k == 599) {
      EXPECT_EQ(log.count("gpu renderer ("), 0);
    }
  }
  EXPECT_EQ(log.count("gpu renderer (recorder): 1.0 batches, 1 primitives per frame"), 1) << log.text();
  EXPECT_EQ(log.count("gpu renderer (recorder): 0.0 batches, 0 primitives per frame"), 1) << log.text();
  // Without a backend the name is "-".
  renderer_reset_for_tests();
  for (int k = 0; k < 600; ++k) end_frame();
  EXPECT_EQ(log.count("gpu renderer (-): 0.0 batches, 0 primitives per frame"), 1) << log.text();
}

// ---- Bad input ----------------------------------------------------------------------------

TEST_F(GpuFrontEnd, BadVerticesAndRectanglesStayInsideTheFrame) {
  const float inf = INFINITY, nan = NAN;
  const std::vector<std::vector<GsVertex>> triangles = {
      {vtx(nan, 0), vtx(10, 0), vtx(0, 10)},       {vtx(inf, 0), vtx(10, 0), vtx(0, 10)},
      {vtx(-1e30f, 0), vtx(1e30f, 5), vtx(0, 10)}, {vtx(0, 0), vtx(1e-30f, 0), vtx(0, 1e-30f)},
      {vtx(5000, 5000), vtx(6000, 5000), vtx(5000, 6000)}};
  for (const auto& t : triangles) queue(frame_env(), 3, t, kNoClut, 0, 2047, 2047);
  queue(frame_env(), 6, {vtx(-1e20f, -1e20f), vtx(1e20f, 1e20f)});
  queue(frame_env(), 1, {vtx(0, 0), vtx(3e9f, 1)});
  queue(frame_env(), 1, {vtx(0, 0), vtx(nan, 1)});
  queue(frame_env(), 6, {vtx(0, 0), vtx(inf, 5)});
  queue(frame_env(), 0, {vtx(nan, nan)});
  queue(frame_env(), 6, {vtx(700, 500), vtx(900, 600)});  // off the scissor
  queue(frame_env(), 6, {vtx(2040, 2040), vtx(5000, 5000)}, kNoClut, 0, 0xFFFFFFFF, 0xFFFFFFFF);  // wild scissor
  for (const GpuPrim& p : frame().prims) {
    EXPECT_LE(0, p.x0);
    EXPECT_LE(p.x1, 2047);
    EXPECT_LE(0, p.y0);
    EXPECT_LE(p.y1, 2047);
  }
  // Left: the vanishing triangle (its planes are infinite, drawing them stays defined) and the
  // last sprite, clipped to 2047.
  ASSERT_EQ(frame().prims.size(), 2u);
  EXPECT_EQ(frame().prims[1].x1, 2047);
  const std::vector<uint32_t> px(3, 7);
  gpu_queue_upload(kPsmT4, 0x3FFF, 63, 2047, 2047, 0xFFFFFFFF, 3, px.data());
  gpu_queue_upload(kPsmCt32, 0, 0, 0xFFFFFFFF, 0xFFFFFFFF, 1, 3, px.data());
  gpu_queue_local_copy(0x3F, 0x3FFF, 0, 2047, 2047, 0x3F, 0x3FFF, 0, 2047, 2047, 0xFFFFFFFF, 0xFFFFFFFF);
  end_frame();
}

}  // namespace
}  // namespace gm3
