// The scene's cached layers and frame painter with the real GDI+.
#include "launcher/ui/scene_win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "launcher/ui/theme_win32.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wide_text.h"

namespace gm3::launcher {
namespace {

struct Scene : ::testing::Test {
  static inline ULONG_PTR token = 0;
  static void SetUpTestSuite() {
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
  }
  static void TearDownTestSuite() {
    clear_font_cache();
    Gdiplus::GdiplusShutdown(token);
  }
  void TearDown() override { release_theme(); }
  // One frame at 1280 × 720; the mean brightness and a few pixels.
  Gdiplus::Bitmap frame{1280, 720, PixelFormat32bppARGB};
  void paint(const StormState& storm, double t, bool animated) {
    Gdiplus::Graphics g(&frame);
    build_scene_cache(g, 1280, 720, 1, 0, 0);
    paint_scene(g, storm, t, 12, 0, 0, animated);
  }
  uint32_t at(int x, int y) {
    Gdiplus::Color c;
    frame.GetPixel(x, y, &c);
    return c.GetValue();
  }
  double mean() {
    double sum = 0;
    for (int y = 0; y < 720; y += 8)
      for (int x = 0; x < 1280; x += 8) {
        const uint32_t p = at(x, y);
        sum += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
      }
    return sum / (160 * 90);
  }
};

TEST_F(Scene, ABackgroundPictureCoversTheDesignAreaUnderTheVignette) {
  test::TempDir dir;
  {
    Gdiplus::Bitmap red(64, 36, PixelFormat32bppARGB);
    {
      Gdiplus::Graphics g(&red);
      g.Clear(Gdiplus::Color(0xFFFF0000));
    }
    UINT n = 0, bytes = 0;
    Gdiplus::GetImageEncodersSize(&n, &bytes);
    std::vector<uint8_t> buffer(bytes);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    Gdiplus::GetImageEncoders(n, bytes, codecs);
    for (UINT i = 0; i < n; ++i)
      if (lstrcmpW(codecs[i].MimeType, L"image/png") == 0)
        red.Save((dir.path() / "background.png").wstring().c_str(), &codecs[i].Clsid, nullptr);
  }
  load_theme(GetModuleHandleW(nullptr), test::wide(dir.str()).c_str());
  StormState calm;
  paint(calm, 0, false);
  const uint32_t centre = at(640, 360), corner = at(2, 2);
  EXPECT_GT((centre >> 16) & 0xFF, 0xE0u);  // red, the vignette clear in the middle
  EXPECT_LT((centre >> 8) & 0xFF, 0x60u);
  EXPECT_GT((corner >> 16) & 0xFF, (corner & 0xFF) + 4);  // still red at the corner, but darker
  EXPECT_LT((corner >> 16) & 0xFF, (centre >> 16) & 0xFF);
}

bool close_to(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {0, 8, 16})
    if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > tolerance) return false;
  return true;
}

TEST_F(Scene, WithoutABackgroundPictureTheNightSceneIsPainted) {
  load_theme(GetModuleHandleW(nullptr), nullptr);
  StormState calm;
  paint(calm, 5, false);
  // The great clock's face below its centre: light blue-grey (under the fog and the vignette).
  const uint32_t face = at(968, 170), sky = at(640, 60);
  EXPECT_GT(face & 0xFF, (sky & 0xFF) + 0x20) << std::hex << face << " " << sky;
  EXPECT_GT(face & 0xFF, ((face >> 16) & 0xFF) + 0x10) << std::hex << face;
  // A fence bar is darker than the gap beside it.
  const uint32_t bar = at(-6 + 22 * 30 + 1, 690), gap = at(-6 + 22 * 30 + 12, 690);
  EXPECT_LT(bar & 0xFF, (gap & 0xFF) - 4) << std::hex << bar << " " << gap;
  EXPECT_LT(bar & 0xFF, 0x30u) << std::hex << bar;
  // The small clock's face near its centre is brighter than the building beside it.
  const uint32_t small = at(160, 470), wall = at(230, 200);
  EXPECT_GT(small & 0xFF, (wall & 0xFF) + 0x10) << std::hex << small << " " << wall;
  // A candle's flame above its wick: warm.
  const uint32_t flame = at(40, 630);
  EXPECT_GT((flame >> 16) & 0xFF, (flame & 0xFF) + 8) << std::hex << flame;
}

TEST_F(Scene, TheClockHandsFollowTheTime) {
  load_theme(GetModuleHandleW(nullptr), nullptr);
  StormState calm;
  // The darkest blue along a short line across the dial, 64 units from the centre.
  auto darkest = [&](int x0, int y0, int dx, int dy) {
    uint32_t m = 0xFF;
    for (int i = -6; i <= 6; ++i) m = std::min(m, at(x0 + i * dx, y0 + i * dy) & 0xFF);
    return m;
  };
  {
    Gdiplus::Graphics g(&frame);
    build_scene_cache(g, 1280, 720, 1, 0, 0);
    paint_scene(g, calm, 0, 12, 0, 0, false);  // every hand up
  }
  const uint32_t up_noon = darkest(968, 122 - 64, 1, 0), right_noon = darkest(968 + 64, 122, 0, 1);
  {
    Gdiplus::Graphics g(&frame);
    paint_scene(g, calm, 0, 15, 15, 30, false);  // the minute hand at III, the second hand down
  }
  const uint32_t up_later = darkest(968, 122 - 64, 1, 0), right_later = darkest(968 + 64, 122, 0, 1);
  EXPECT_LT(up_noon + 0x20, up_later) << std::hex << up_noon << " " << up_later;
  EXPECT_LT(right_later + 0x20, right_noon) << std::hex << right_noon << " " << right_later;
}

TEST_F(Scene, ALightningStrikeBrightensTheScene) {
  load_theme(GetModuleHandleW(nullptr), nullptr);
  StormState storm;
  set_storm_flags(storm, true, false);
  paint(storm, 20, true);
  const double before = mean();
  float distance;
  ASSERT_TRUE(storm_tick(storm, 20, &distance));
  paint(storm, 20.01, true);
  EXPECT_GT(mean(), before + 2);
  // With the animation off the lightning is not drawn.
  paint(storm, 20.01, false);
  const double still = mean();
  EXPECT_LT(still, before + 2);
}

}  // namespace
}  // namespace gm3::launcher
