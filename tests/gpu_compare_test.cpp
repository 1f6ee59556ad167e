// The GPU reference executor judged by the software rasteriser: the rasteriser's test scenes
// and the demo recording drawn by both ("compare" renderer, internal resolution 1), picture
// against picture.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "runtime/gpu/renderer.h"
#include "runtime/graphics/display.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/gs_record.h"
#include "runtime/graphics/raster.h"
#include "tests/support/gs_scenes.h"
#include "tests/support/gs_stream.h"
#include "tests/support/host_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/png_decode.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace gm3::test {
namespace {

class GpuCompare : public ::testing::Test {
 protected:
  void SetUp() override {
    set_env_var("GM3_RENDERER", "compare");
    unset_env_var("GM3_HD_SCALE");
    renderer_reset_for_tests();
    select_renderer();
  }
  void TearDown() override {
    renderer_reset_for_tests();
    gs_reset_for_tests();
    display_reset_for_tests();
    unset_env_var("GM3_RENDERER");
  }
  LogCapture log_;
};

// The scene as the display shows it, from the software rasteriser's memory.
std::vector<uint32_t> software_picture(uint32_t psm) {
  std::vector<uint32_t> px = gs_read_frame(0, 1, psm, kSceneWidth, kSceneHeight);
  for (uint32_t& p : px) p |= 0xFF000000u;
  return px;
}

TEST_F(GpuCompare, ScenesAgreeWithTheSoftwareRasteriser) {
  // Scenes whose pixels may differ by more than 2 in a channel, with their count, where the
  // two renderers follow different rules. None does: on these scenes (flat, Gouraud, alpha,
  // depth, fog, sprites, lines, a 16-bit frame and every texture format) no channel differs
  // by more than 1.
  const std::map<std::string, uint64_t> expected = {};
  for (const Scene& scene : scenes()) {
    gs_reset_for_tests();
    raster_set_workers_for_tests(0);
    gs_state().gpu_active = 1;  // compare: both renderers are fed
    gs_setup_frame(0, 1, kPsmCt32, kSceneWidth, kSceneHeight);
    scene.draw();
    const std::vector<uint32_t> sw = software_picture(scene.psm);
    DisplayDesc d{};
    d.fbw = 1;
    d.psm = scene.psm;
    d.width = kSceneWidth;
    d.height = kSceneHeight;
    std::vector<uint32_t> gpu;
    gpu_present_frame(d, &gpu);
    ASSERT_EQ(gpu.size(), sw.size()) << scene.name;
    const PictureDifference diff = compare_pictures(sw, gpu);
    const auto it = expected.find(scene.name);
    EXPECT_EQ(diff.pixels, it == expected.end() ? 0u : it->second) << scene.name << " (largest difference " << diff.max << ")";
  }
}

// The demo recording replayed with the compare renderer: the display step compares every
// frame itself and reports none as different, and the software pictures stay the reviewed
// ones.
TEST_F(GpuCompare, TheDemoRecordingShowsNoDifference) {
  const std::string demo = std::string(GM3_SOURCE_DIR) + "/tests/data/demo.gsrec";
  TempDir dir;
  set_env_var("GM3_CMPVERBOSE", "1");
  gs_reset_for_tests();
  display_reset_for_tests();
  raster_set_workers_for_tests(0);
  gs_state().gpu_active = 1;
  const std::string out = (dir.path() / "hashes.txt").string();
  EXPECT_EQ(run_gs_replay(demo, out), 0);
  unset_env_var("GM3_CMPVERBOSE");
  EXPECT_EQ(log_.count("compare: 0 of 4 frames differ noticeably"), 1) << log_.text();
  EXPECT_EQ(log_.count("compare frame "), 0) << log_.text();
  // The executor's own memory still holds the last frame: the same picture as the software's.
  std::vector<uint32_t> gpu;
  gpu_present_frame(display_desc(), &gpu);
  ASSERT_EQ(gpu.size(), size_t{512} * 512);
  EXPECT_EQ(compare_pictures(gs_state().display_picture, gpu).pixels, 0u);
  std::string hashes = read_file(out);
  hashes.erase(std::remove(hashes.begin(), hashes.end(), '\r'), hashes.end());
  EXPECT_EQ(hashes, read_file(std::string(GM3_SOURCE_DIR) + "/tests/data/demo_hashes.txt"));
}

// The whole program with the reference executor drawing alone: the replay's frames match the
// software renderer's within 2 in every channel.
TEST(GpuProgram, TheReferenceExecutorAloneDrawsTheDemo) {
  // The program takes its scale from the environment, which an earlier window set-up may have
  // left: the frames are compared at the demo's own size.
  unset_env_var("GM3_HD_SCALE");
  TempDir cwd;
  const std::string demo = std::string(GM3_SOURCE_DIR) + "/tests/data/demo.gsrec";
  auto replay = [&](const char* renderer, const char* out) {
    return run_program(game_program_path(),
                       {"--renderer", renderer, "--dump-dir", out, "--dump-frames", "1", "--gs-replay", demo,
                        std::string(out) + "/hashes.txt"},
                       cwd.str());
  };
  const ProgramRun gpu = replay("gpu-emu", "gpu");
  EXPECT_EQ(gpu.exit_code, 0) << gpu.output;
  EXPECT_NE(gpu.output.find("renderer: gpu-emu (CPU reference executor of the GPU rasteriser)"), std::string::npos)
      << gpu.output;
  EXPECT_NE(gpu.output.find("replayed 4 frames"), std::string::npos) << gpu.output;
  const ProgramRun sw = replay("software", "sw");
  EXPECT_EQ(sw.exit_code, 0) << sw.output;
  if (!png_decoder_available()) return;
  for (int frame = 0; frame < 4; ++frame) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame_%06d.png", frame);
    uint32_t w = 0, h = 0, w2 = 0, h2 = 0;
    std::vector<uint32_t> a, b;
    ASSERT_TRUE(decode_png_rgb(cwd.str() + "/gpu" + name, &w, &h, &a)) << name;
    ASSERT_TRUE(decode_png_rgb(cwd.str() + "/sw" + name, &w2, &h2, &b)) << name;
    EXPECT_EQ(w, 512u);
    EXPECT_EQ(h, 512u);
    EXPECT_EQ(a.size(), b.size());
    EXPECT_EQ(compare_pictures(a, b).pixels, 0u) << name;
  }
}

}  // namespace
}  // namespace gm3::test
