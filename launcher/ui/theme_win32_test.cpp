// The theme and the drawing primitives with the real GDI+ (under Wine in CI).
#include "launcher/ui/theme_win32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "launcher/ui/draw_win32.h"
#include "launcher/ui/noise.h"
#include "launcher/ui/scene_win32.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wide_text.h"

namespace gm3::launcher {
namespace {

struct ThemeTest : ::testing::Test {
  static inline ULONG_PTR token = 0;
  static void SetUpTestSuite() {
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
  }
  static void TearDownTestSuite() {
    clear_font_cache();
    Gdiplus::GdiplusShutdown(token);
  }
  void TearDown() override {
    release_theme();
    clear_font_cache();
  }
  static bool encoder(const wchar_t* mime, CLSID* clsid) {
    UINT n = 0, bytes = 0;
    Gdiplus::GetImageEncodersSize(&n, &bytes);
    std::string buffer(bytes, '\0');
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(buffer.data());
    Gdiplus::GetImageEncoders(n, bytes, codecs);
    for (UINT i = 0; i < n; ++i)
      if (lstrcmpW(codecs[i].MimeType, mime) == 0) {
        *clsid = codecs[i].Clsid;
        return true;
      }
    return false;
  }
  // A w × h picture of one colour saved by GDI+ in the format.
  static void save_picture(const std::filesystem::path& path, const wchar_t* mime, int w, int h, uint32_t argb) {
    Gdiplus::Bitmap bitmap(w, h, PixelFormat32bppARGB);
    {
      Gdiplus::Graphics g(&bitmap);
      g.Clear(Gdiplus::Color(argb));
    }
    CLSID clsid;
    ASSERT_TRUE(encoder(mime, &clsid));
    ASSERT_EQ(bitmap.Save(path.wstring().c_str(), &clsid, nullptr), Gdiplus::Ok);
  }
};

TEST_F(ThemeTest, TheEmbeddedFontsFillTheThreeSlots) {
  ASSERT_TRUE(load_theme(GetModuleHandleW(nullptr), nullptr));
  const Theme& t = theme();
  const char* names[] = {"Cinzel", "Cormorant Garamond", "Cormorant Garamond (italic)"};
  for (int i = 0; i < 3; ++i) {
    ASSERT_NE(t.slots[i], nullptr);
    WCHAR name[LF_FACESIZE] = {};
    t.slots[i]->GetFamilyName(name, LANG_NEUTRAL);
    std::printf("font slot %d: %s -> %ls (%s)\n", i, names[i], name, t.embedded[i] ? "embedded" : "fallback chain");
  }
#ifdef GM3_LAUNCHER_FONTS_EMBEDDED
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(t.embedded[i]) << names[i];
  EXPECT_TRUE(t.slots[kSlotItalic]->IsStyleAvailable(Gdiplus::FontStyleItalic));
#endif
  // No theme folder: no pictures, the generated fog, the noise texture.
  EXPECT_EQ(t.logo, nullptr);
  EXPECT_EQ(t.character, nullptr);
  EXPECT_EQ(t.background, nullptr);
  ASSERT_NE(t.fog, nullptr);
  EXPECT_TRUE(t.fog_generated);
  EXPECT_EQ(t.fog->GetWidth(), 640u);
  EXPECT_EQ(t.fog->GetHeight(), 320u);
  Gdiplus::Color c;
  t.fog->GetPixel(100, 200, &c);
  EXPECT_EQ(c.GetValue(), fog_texel(100, 200));
  ASSERT_NE(t.noise, nullptr);
  t.noise->GetPixel(17, 33, &c);
  EXPECT_EQ(c.GetValue(), noise_texel(17, 33));
}

TEST_F(ThemeTest, TheFontCacheKeysOnSlotStyleAndExactSize) {
  load_theme(GetModuleHandleW(nullptr), nullptr);
  Gdiplus::Font* italic = get_font(kSlotItalic, 18, 0);
  ASSERT_NE(italic, nullptr);
#ifdef GM3_LAUNCHER_FONTS_EMBEDDED
  // Windows reports only italic for the italic collection's family, so its fonts are made
  // italic (and cached under style 0). Wine's GDI+ reports regular as well, and then the font is
  // made as asked.
  Gdiplus::FontFamily* family = theme().slots[kSlotItalic];
  if (family->IsStyleAvailable(Gdiplus::FontStyleRegular))
    std::printf("this GDI+ reports a regular style for the italic-only family\n");
  else
    EXPECT_TRUE(italic->GetStyle() & Gdiplus::FontStyleItalic);
#endif
  EXPECT_EQ(font_cache_count(), 1);
  EXPECT_EQ(get_font(kSlotItalic, 18, 0), italic);
  EXPECT_NE(get_font(kSlotItalic, 18.001f, 0), italic);
  EXPECT_NE(get_font(kSlotText, 18, 0), italic);
  EXPECT_NE(get_font(kSlotItalic, 18, 1), italic);
  EXPECT_EQ(font_cache_count(), 4);
  EXPECT_EQ(get_font(kSlotText, 21, 1)->GetStyle() & Gdiplus::FontStyleBold, Gdiplus::FontStyleBold);
  // 129 distinct sizes leave 128 entries; past that each request makes a font of its own.
  for (int i = 0; i < 129; ++i) ASSERT_NE(get_font(kSlotDisplay, 10.0f + i * 0.5f, 0), nullptr);
  EXPECT_EQ(font_cache_count(), 128);
  Gdiplus::Font* a = get_font(kSlotDisplay, 500, 0);
  EXPECT_EQ(a->GetSize(), 500.0f);
  EXPECT_EQ(font_cache_count(), 128);
}

TEST_F(ThemeTest, BoldIsDrawnInTheFacesOwnBoldWeight) {
#ifndef GM3_LAUNCHER_BOLD_FONTS
  GTEST_SKIP() << "this build has no bold faces to embed";
#else
  load_theme(GetModuleHandleW(nullptr), nullptr);
  Gdiplus::Bitmap bitmap(10, 10, PixelFormat32bppARGB);
  Gdiplus::Graphics g(&bitmap);
  g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
  Gdiplus::StringFormat format(Gdiplus::StringFormatFlagsNoWrap, LANG_NEUTRAL);
  struct Case {
    int32_t slot;
    const wchar_t* family;
    const wchar_t* label;
    float size;
  };
  for (const Case& c : {Case{kSlotDisplay, L"Cinzel", L"Unpack Game", 27}, Case{kSlotText, L"Cormorant Garamond", L"Select Game ISO", 19}}) {
    Gdiplus::Font* font = get_font(c.slot, c.size, Gdiplus::FontStyleBold);
    ASSERT_NE(font, nullptr);
    Gdiplus::FontFamily family;
    ASSERT_EQ(font->GetFamily(&family), Gdiplus::Ok);
    WCHAR name[LF_FACESIZE] = {};
    family.GetFamilyName(name, LANG_NEUTRAL);
    EXPECT_STREQ(name, c.family);
    EXPECT_TRUE(family.IsStyleAvailable(Gdiplus::FontStyleBold));
    EXPECT_NE(theme().bold[c.slot], nullptr);
    if (c.slot != kSlotText) continue;
    // Bold made from the light face instead is spread wider, and cut labels that fit in the real
    // bold. (Cinzel's regular face shares its family name with its bold one, so the system may
    // pick the bold face for it anyway.)
    Gdiplus::Font made(theme().slots[c.slot], c.size, Gdiplus::FontStyleBold, Gdiplus::UnitPixel);
    Gdiplus::RectF real, synthetic;
    g.MeasureString(c.label, -1, font, Gdiplus::RectF(0, 0, 0, 0), &format, &real);
    g.MeasureString(c.label, -1, &made, Gdiplus::RectF(0, 0, 0, 0), &format, &synthetic);
    std::printf("%ls bold at %.0f: %.1f wide, made from the regular face %.1f\n", c.label, c.size, real.Width,
                synthetic.Width);
    EXPECT_LT(real.Width, synthetic.Width);
  }
#endif
}

TEST_F(ThemeTest, PicturesComeFromTheThemeFolder) {
  test::TempDir dir;
  dir.write("background.png", "this is not a picture");
  save_picture(dir.path() / "background.jpg", L"image/jpeg", 8, 6, 0xFFFF0000);
  save_picture(dir.path() / "fog.png", L"image/png", 50, 20, 0x80FFFFFF);
  save_picture(dir.path() / "logo.png", L"image/png", 3, 3, 0xFF00FF00);
  std::filesystem::create_directories(dir.path() / "character.png");  // a folder is no picture
  load_theme(GetModuleHandleW(nullptr), test::wide(dir.str()).c_str());
  const Theme& t = theme();
  ASSERT_NE(t.background, nullptr);  // the JPEG, since the PNG does not decode
  EXPECT_EQ(t.background->GetWidth(), 8u);
  EXPECT_EQ(t.background->GetHeight(), 6u);
  ASSERT_NE(t.logo, nullptr);
  EXPECT_EQ(t.character, nullptr);
  ASSERT_NE(t.fog, nullptr);
  EXPECT_FALSE(t.fog_generated);
  EXPECT_EQ(t.fog->GetWidth(), 50u);
  EXPECT_EQ(t.fog->GetHeight(), 20u);
  EXPECT_EQ(t.fog->GetPixelFormat(), PixelFormat32bppARGB);
  release_theme();
  EXPECT_EQ(t.background, nullptr);
  EXPECT_EQ(t.fog, nullptr);
  EXPECT_EQ(scene_cache().scale, 1.0f);
}

TEST_F(ThemeTest, TheRadialGlowFadesFromItsAlphaToNothing) {
  Gdiplus::Bitmap bitmap(101, 101, PixelFormat32bppARGB);
  {
    Gdiplus::Graphics g(&bitmap);
    g.Clear(Gdiplus::Color(0));
    fill_radial_glow(g, 50, 50, 48, 48, 0x50965AFF);
  }
  Gdiplus::Color c;
  bitmap.GetPixel(50, 50, &c);
  EXPECT_NEAR(c.GetA(), 0x50, 8);  // the centre pixel lies a little off the exact centre
  EXPECT_NEAR(c.GetR(), 0x96, 3);
  EXPECT_NEAR(c.GetB(), 0xFF, 3);
  bitmap.GetPixel(50, 3, &c);  // just inside the rim
  EXPECT_LE(c.GetA(), 4);
  bitmap.GetPixel(1, 1, &c);  // outside the ellipse
  EXPECT_EQ(c.GetA(), 0);
  bitmap.GetPixel(50, 26, &c);  // half way: in between
  EXPECT_GT(c.GetA(), 0x10);
  EXPECT_LT(c.GetA(), 0x40);
}

TEST_F(ThemeTest, PathEllipsisKeepsTheEndOfAPathVisible) {
  load_theme(GetModuleHandleW(nullptr), nullptr);
  const char16_t* path = u"C:\\Games\\A Rather Long Folder Name\\Another Long Folder\\And One More\\Gravenmoor3.exe";
  auto ink = [&](int32_t flags, int from, int to) {
    Gdiplus::Bitmap bitmap(400, 40, PixelFormat32bppARGB);
    {
      Gdiplus::Graphics g(&bitmap);
      g.Clear(Gdiplus::Color(0));
      g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
      draw_text(g, path, DesignRect{0, 0, 300, 40}, 18, kSlotText, 0xFFFFFFFF, kTextNear, kTextCentre, flags, false);
    }
    int n = 0;
    Gdiplus::Color c;
    for (int x = from; x < to; ++x)
      for (int y = 0; y < 40; ++y) {
        bitmap.GetPixel(x, y, &c);
        n += c.GetA() > 0x40;
      }
    return n;
  };
  EXPECT_GT(ink(kStylePathEllipsis, 250, 300), 20);  // the file name's last letters
  EXPECT_EQ(ink(kStylePathEllipsis, 300, 400), 0);   // nothing past the rectangle
  EXPECT_EQ(ink(0, 300, 400), 0);
  // Measured on one line, the whole path is wider than its rectangle.
  Gdiplus::Bitmap bitmap(10, 10, PixelFormat32bppARGB);
  Gdiplus::Graphics g(&bitmap);
  EXPECT_GT(measure_text_width(g, path, 18, kSlotText, 0), 300.0f);
  EXPECT_LT(measure_text_width(g, u"ab", 18, kSlotText, 0), measure_text_width(g, u"abab", 18, kSlotText, 0));
}

TEST_F(ThemeTest, RoundedRectanglesFillAndStrokeTheirShape) {
  Gdiplus::Bitmap bitmap(80, 40, PixelFormat32bppARGB);
  {
    Gdiplus::Graphics g(&bitmap);
    g.Clear(Gdiplus::Color(0));
    Gdiplus::SolidBrush red(Gdiplus::Color(0xFFFF0000));
    fill_rounded_rect(g, DesignRect{10, 5, 54, 26}, 13, red);  // a pill
    draw_rounded_rect(g, DesignRect{0, 0, 80, 40}, 0, 0xFF00FF00, 1);
  }
  Gdiplus::Color c;
  bitmap.GetPixel(37, 18, &c);
  EXPECT_EQ(c.GetValue(), 0xFFFF0000u);
  bitmap.GetPixel(11, 6, &c);  // the pill's rounded corner leaves this out
  EXPECT_EQ(c.GetA(), 0);
  bitmap.GetPixel(40, 0, &c);  // the outline's top edge
  EXPECT_GT(c.GetG(), 0x40);
}

}  // namespace
}  // namespace gm3::launcher
