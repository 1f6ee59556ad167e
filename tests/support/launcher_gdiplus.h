// A test suite drawing with the real GDI+ (Windows, or Wine): GDI+ started once for the suite
// with the launcher's theme loaded from the test program's own resources (its embedded fonts).
#pragma once

#include <gtest/gtest.h>

#include "launcher/ui/theme_win32.h"

namespace gm3::test {

struct GdiplusThemeSuite : ::testing::Test {
  static inline ULONG_PTR token = 0;
  static void SetUpTestSuite() {
    Gdiplus::GdiplusStartupInput input;
    ASSERT_EQ(Gdiplus::GdiplusStartup(&token, &input, nullptr), Gdiplus::Ok);
    launcher::load_theme(GetModuleHandleW(nullptr), nullptr);
  }
  static void TearDownTestSuite() {
    launcher::release_theme();
    launcher::clear_font_cache();
    Gdiplus::GdiplusShutdown(token);
  }
};

}  // namespace gm3::test
