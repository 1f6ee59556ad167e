// Scenes drawn through GS register writes, compared pixel for pixel with reviewed pictures
// in tests/data/gs/. GM3_REGEN_GOLDEN=1 writes the pictures anew instead of comparing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "runtime/graphics/gs.h"
#include "runtime/graphics/raster.h"
#include "tests/support/gs_scenes.h"
#include "tests/support/gs_stream.h"
#include "tests/support/png.h"

namespace gm3::test {
namespace {

// Each scene is rendered with one worker, and that picture is the reference twice over: it is
// compared with the stored PNG, or written to it, and the renders with more workers must equal it
// exactly.
constexpr uint32_t kW = kSceneWidth, kH = kSceneHeight;

// paused: the workers never take a share, so the waiting main thread draws everything.
std::vector<uint32_t> render(const Scene& scene, int workers, bool paused = false) {
  gs_reset_for_tests();
  raster_set_workers_for_tests(workers);
  raster_pause_workers_for_tests(paused);
  gs_setup_frame(0, 1, kPsmCt32, kW, kH);
  scene.draw();
  // Read back in the scene's own format, which may differ from the kPsmCt32 the frame was set up
  // with.
  std::vector<uint32_t> out = gs_read_frame(0, 1, scene.psm, kW, kH);
  // Both settings are global to the rasteriser, so they are put back before the next render or
  // test.
  raster_pause_workers_for_tests(false);
  raster_set_workers_for_tests(0);
  return out;
}

TEST(GsGolden, ScenesMatchTheReviewedPicturesWithAnyWorkerCount) {
  const bool regen = std::getenv("GM3_REGEN_GOLDEN") != nullptr;
  for (const Scene& scene : scenes()) {
    const std::string path = std::string(GM3_SOURCE_DIR) + "/tests/data/gs/" + scene.name + ".png";
    const std::vector<uint32_t> single = render(scene, 1);
    if (regen) {
      ASSERT_TRUE(write_png(path, kW, kH, single)) << path;
    } else {
      uint32_t gw = 0, gh = 0;
      std::vector<uint32_t> golden;
      ASSERT_TRUE(read_png(path, &gw, &gh, &golden)) << "cannot read " << path;
      // The size checks must stop the test here, because the loop below indexes single by golden's
      // length.
      ASSERT_EQ(gw, kW);
      ASSERT_EQ(gh, kH);
      size_t diff = 0, first = 0;
      for (size_t i = 0; i < golden.size(); ++i)
        if (golden[i] != single[i] && diff++ == 0) first = i;
      // first is a row-major index: were kW 64, index 130 would print as (2,2).
      EXPECT_EQ(diff, 0u) << scene.name << ": first difference at (" << first % kW << "," << first / kW << ")";
    }
    // These checks also run when the pictures are being regenerated.
    for (int workers : {2, 8, 16}) EXPECT_EQ(render(scene, workers), single) << scene.name << " with " << workers << " workers";
    EXPECT_EQ(render(scene, 4, true), single) << scene.name << " with the workers held off";
  }
}

TEST(GsGolden, PngWriterOutputDecodesWithZlib) {
  std::vector<uint32_t> px(300 * 90);
  // The product is cut to 32 bits, and as the multiplier is odd no two pixels are equal: i = 2
  // gives 1013904226. A moved or dropped pixel therefore shows.
  for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint32_t>(i * 2654435761u);
  const std::string dir = ::testing::TempDir();
  const std::string png = dir + "/gm3_png_check.png", raw = dir + "/gm3_png_check.raw";
  ASSERT_TRUE(write_png(png, 300, 90, px));  // > 65,535 bytes: several stored blocks
  uint32_t w2, h2;
  std::vector<uint32_t> back;
  ASSERT_TRUE(read_png(png, &w2, &h2, &back));
  EXPECT_EQ(back, px);
  // The round trip above would miss a mistake that writer and reader share, so a separate Python
  // decoder writes the raw pixels.
  const std::string cmd = "python3 \"" + std::string(GM3_SOURCE_DIR) + "/tests/support/check_png.py\" \"" + png + "\" \"" + raw + "\"";
#if defined(_WIN32)
  GTEST_SKIP() << "the zlib check runs in the Linux build";
#else
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  FILE* f = std::fopen(raw.c_str(), "rb");
  ASSERT_NE(f, nullptr);
  std::vector<uint32_t> decoded(px.size());
  EXPECT_EQ(std::fread(decoded.data(), 4, decoded.size(), f), decoded.size());
  std::fclose(f);
  EXPECT_EQ(decoded, px);
#endif
}

}  // namespace
}  // namespace gm3::test
