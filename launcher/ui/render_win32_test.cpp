// A sheet of the fifteen icons and the control variants painted with GDI+, saved with GDI+'s PNG
// encoder and read back with the game program's own PNG reader.
#include "launcher/ui/render_win32.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "launcher/ui/controls.h"
#include "launcher/ui/icons.h"
#include "launcher/ui/theme_win32.h"
#include "runtime/gpu/png_reader.h"
#include "tests/support/launcher_gdiplus.h"
#include "tests/support/temp_dir.h"

namespace gm3::launcher {
namespace {

using Sheet = test::GdiplusThemeSuite;

// 0xAABBGGRR from the reader -> r, g, b.
struct Rgb {
  int r, g, b;
};
Rgb rgb(uint32_t p) { return Rgb{int(p & 0xFF), int((p >> 8) & 0xFF), int((p >> 16) & 0xFF)}; }
bool close_to(Rgb a, uint32_t argb, int tolerance) {
  return std::abs(a.r - int((argb >> 16) & 0xFF)) <= tolerance && std::abs(a.g - int((argb >> 8) & 0xFF)) <= tolerance &&
         std::abs(a.b - int(argb & 0xFF)) <= tolerance;
}

TEST_F(Sheet, IconsAndControlsReadBackFromThePng) {
  std::unique_ptr<LauncherState> state = std::make_unique<LauncherState>();
  LauncherState& s = *state;
  Gdiplus::Bitmap bitmap(1280, 720, PixelFormat32bppARGB);
  {
    Gdiplus::Graphics g(&bitmap);
    g.Clear(Gdiplus::Color(0xFF000000));
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
    for (int kind = 0; kind < 16; ++kind)  // kind 15 draws nothing
      draw_icon(g, kind, DesignRect{20.0f + 80 * kind, 20, 64, 64}, 0xFFFFFFFF);
    GdiplusTextMeasure measure(g);
    DrawList list;
    button_items(s, list, measure, 9, DesignRect{100, 200, 300, 60}, u"Start Game", kIconPlay, kButtonPrimary, true);
    button_items(s, list, measure, 8, DesignRect{100, 300, 300, 60}, u"Unpack Game", kIconPackage, kButtonLarge, false);
    toggle_items(s, list, 15, 600, 200, true, true);
    toggle_items(s, list, 17, 600, 260, false, true);
    path_field_items(s, list, 6, DesignRect{600, 320, 400, 40}, nullptr, u"Select your disc image", true);
    render_draw_list(g, list);
  }
  test::TempDir dir;
  const std::filesystem::path file = dir.path() / "sheet.png";
  UINT n = 0, bytes = 0;
  Gdiplus::GetImageEncodersSize(&n, &bytes);
  std::vector<uint8_t> buffer(bytes);
  auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
  Gdiplus::GetImageEncoders(n, bytes, codecs);
  const CLSID* png = nullptr;
  for (UINT i = 0; i < n; ++i)
    if (lstrcmpW(codecs[i].MimeType, L"image/png") == 0) png = &codecs[i].Clsid;
  ASSERT_NE(png, nullptr);
  ASSERT_EQ(bitmap.Save(file.wstring().c_str(), png, nullptr), Gdiplus::Ok);

  std::vector<uint32_t> pixels;
  int32_t w = 0, h = 0;
  ASSERT_TRUE(read_png_file(file.string().c_str(), pixels, &w, &h));
  ASSERT_EQ(w, 1280);
  ASSERT_EQ(h, 720);
  auto at = [&](int x, int y) { return rgb(pixels[static_cast<size_t>(y) * w + x]); };
  // Kind 8 (centre 692, 52; S 64): inside the filled triangle, left of its base, right of its tip.
  EXPECT_TRUE(close_to(at(692, 52), 0xFFFFFF, 8));
  EXPECT_TRUE(close_to(at(666, 52), 0x000000, 8));
  EXPECT_TRUE(close_to(at(719, 52), 0x000000, 8));
  // Kind 6 (centre 532, 52): the tick's lower corner at (-0.05, 0.15) and its circle at radius 0.42.
  EXPECT_GT(at(529, 61).r, 200);
  EXPECT_GT(at(559, 52).r, 150);
  EXPECT_TRUE(close_to(at(532, 40), 0x000000, 8));  // inside the circle, above the tick
  // Kind 15: nothing at all.
  for (int x = 1220; x < 1280; x += 4) EXPECT_TRUE(close_to(at(x, 52), 0x000000, 0)) << x;
  // The primary button's gradient half way down, the disabled button's flat dark fill.
  EXPECT_TRUE(close_to(at(110, 230), 0x6335A8, 14));
  const Rgb disabled = at(110, 330);
  EXPECT_LT(disabled.r, 0x30);
  EXPECT_LT(disabled.b, 0x30);
  // The switch that is on: its knob on the right; the one that is off: on the left.
  EXPECT_TRUE(close_to(at(641, 213), 0xF0E8F8, 10));
  EXPECT_TRUE(close_to(at(613, 273), 0xF0E8F8, 10));
  EXPECT_FALSE(close_to(at(641, 273), 0xF0E8F8, 60));
}

}  // namespace
}  // namespace gm3::launcher
