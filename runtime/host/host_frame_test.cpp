/*
 * Checks the rectangle arithmetic on its own and the rest through a real window, feeding pictures
 * to host_frame_update and reading back client pixels, settings or the start-up marker. The tests
 * that look at pixels or client sizes set window_scale to 1 before platform_init and rely on the
 * 640 x 480 client this gives.
 */
#include "runtime/host/host_frame.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "runtime/host/key_state.h"
#include "runtime/host/overlay.h"
#include "runtime/host/settings.h"
#include "runtime/host/settings_menu.h"
#include "runtime/host/window.h"
#include "runtime/host/window_platform.h"
#include "tests/support/host_fixture.h"

namespace gm3 {
namespace {

namespace fs = std::filesystem;

class HostFrameTest : public test::HostFixture {
 protected:
  // A picture with a different colour in every pixel (alpha 0xFF, red lowest).
  static std::vector<uint32_t> pattern(int w, int h) {
    // Each channel follows x and y differently, so swapped channels or shifted rows show up as
    // mismatches. At x = 10, y = 4 the value is 0xFF0E0C46.
    std::vector<uint32_t> p(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        p[static_cast<size_t>(y) * w + x] = 0xFF000000u | static_cast<uint32_t>((x * 7) & 0xFF) |
                                            static_cast<uint32_t>((y * 3) & 0xFF) << 8 |
                                            static_cast<uint32_t>((x + y) & 0xFF) << 16;
    return p;
  }
};

// The last three cases cover the integer branches. 1920 x 1080 rounds down to 896 lines, two per
// picture line, and 896 * 4 / 3 = 1194. 640 x 400 is lower than the picture, so plain 4:3 applies.
// 800 x 2000 would give 1792 lines and need a width of 2389, so it falls back to 800 x 600.
TEST(GdiDestinationRect, LetterboxAndIntegerScaling) {
  struct Case {
    int w, h, ph;
    bool integer;
    PresentRect r;
  } cases[] = {
      {1280, 960, 448, false, {0, 0, 1280, 960}},   {1920, 1080, 448, false, {240, 0, 1440, 1080}},
      {1280, 720, 448, false, {160, 0, 960, 720}},  {1920, 1080, 448, true, {363, 92, 1194, 896}},
      {640, 400, 448, true, {53, 0, 533, 400}},     {800, 2000, 448, true, {0, 700, 800, 600}},
  };
  for (const Case& c : cases) EXPECT_EQ(gdi_destination_rect(c.w, c.h, c.ph, c.integer), c.r) << c.w << "x" << c.h;
}

TEST_F(HostFrameTest, TheMarkerGoesAtTheThreeHundredthFrame) {
  startup_options().window_scale = 1;
  platform_init();
  const std::string marker = settings_path("startup.lock");
  ASSERT_TRUE(fs::exists(marker));
  const std::vector<uint32_t> picture = pattern(64, 48);
  for (int i = 0; i < 299; ++i) host_frame_update(picture.data(), 64, 48);
  EXPECT_TRUE(fs::exists(marker));
  EXPECT_EQ(host_frame_count(), 299u);
  // Even with the settings menu open (the frame then holds the game until it closes).
  open_settings_menu();
  // The replaced sleep is what ends the hold: it closes the menu on the first pass, and without it
  // nothing here would let host_frame_update return.
  host_frame_set_sleep_for_tests([](int ms) {
    EXPECT_EQ(ms, 10);
    close_settings_menu();
  });
  host_frame_update(picture.data(), 64, 48);
  EXPECT_FALSE(fs::exists(marker));
  EXPECT_FALSE(settings_menu_open());
}

TEST_F(HostFrameTest, PresentedPictureReadsBackWithBlueLowest) {
  startup_options().window_scale = 1;
  live_settings().filter = 0;
  platform_init();
  // Filter off and a client as large as the picture map pixels one to one, which the exact
  // comparison below needs.
  live_settings().filter = 0;
  const std::vector<uint32_t> picture = pattern(640, 480);
  host_frame_update(picture.data(), 640, 480);

  std::vector<uint32_t> shown;
  int w = 0, h = 0;
  ASSERT_TRUE(platform_read_client_pixels(&shown, &w, &h));
  ASSERT_EQ(w, 640);
  ASSERT_EQ(h, 480);
  // Starts as true so that the check for false proves render_overlay wrote to it.
  bool changed = true;
  const uint32_t* overlay = render_overlay(640, 480, &changed);
  ASSERT_NE(overlay, nullptr);
  EXPECT_FALSE(changed);  // the same overlay as the presented one
  size_t mismatches = 0, covered = 0;
  for (size_t i = 0; i < shown.size(); ++i) {
    const uint32_t p = picture[i], o = overlay[i], a = o >> 24;
    uint32_t expect = (p & 0xFF) << 16 | (p & 0xFF00) | ((p >> 16) & 0xFF);
    if (a != 0) {
      ++covered;
      // Has to divide in the same order as present_gdi, since integer rounding would otherwise
      // cause off-by-one mismatches.
      const uint32_t r = ((expect >> 16) & 0xFF) * (255 - a) / 255 + (o & 0xFF);
      const uint32_t g = ((expect >> 8) & 0xFF) * (255 - a) / 255 + ((o >> 8) & 0xFF);
      const uint32_t b = (expect & 0xFF) * (255 - a) / 255 + ((o >> 16) & 0xFF);
      expect = (r & 0xFF) << 16 | (g & 0xFF) << 8 | (b & 0xFF);
    }
    if ((shown[i] & 0xFFFFFF) != expect) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_GT(covered, 100u);  // the version lines are there
}

TEST_F(HostFrameTest, LetterboxIsBlack) {
  startup_options().window_scale = 1;
  platform_init();
  live_settings().filter = 0;
  const std::vector<uint32_t> picture(4 * 3, 0xFFFFFFFF);
  // The 640 x 480 client shows a 4:3 picture edge to edge; a wider client gets side bars.
  live_settings().window_width = 800;
  live_settings().window_height = 480;
  apply_display_mode();
  host_frame_update(picture.data(), 4, 3);
  std::vector<uint32_t> shown;
  int w = 0, h = 0;
  ASSERT_TRUE(platform_read_client_pixels(&shown, &w, &h));
  ASSERT_EQ(w, 800);
  EXPECT_EQ(shown[static_cast<size_t>(10) * w + 10] & 0xFFFFFF, 0u);    // left bar
  EXPECT_EQ(shown[static_cast<size_t>(10) * w + 400] & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(shown[static_cast<size_t>(10) * w + 790] & 0xFFFFFF, 0u);   // right bar
}

TEST_F(HostFrameTest, F11ThroughTheWindowChangesTheMode) {
  startup_options().window_scale = 1;
  platform_init();
  const uint32_t pixel = 0xFF00FF00;
#if defined(_WIN32)
  // Posted messages wait in the queue until host_frame_update pumps them, so one call is enough to
  // see the new mode.
  PostMessageA(static_cast<HWND>(main_window_handle()), WM_KEYDOWN, VK_F11, 0);
#else
  window_key_down(kVkF11);
#endif
  host_frame_update(&pixel, 1, 1);
  EXPECT_EQ(live_settings().display_mode, 1);
#if defined(_WIN32)
  // Bit 29 of lParam tells Windows key handling that Alt is held, which makes this Alt+Enter.
  PostMessageA(static_cast<HWND>(main_window_handle()), WM_SYSKEYDOWN, VK_RETURN, 1 << 29);
#else
  window_sys_key_down(kVkReturn, true);
#endif
  host_frame_update(&pixel, 1, 1);
  EXPECT_EQ(live_settings().display_mode, 0);
  int w = 0, h = 0;
  ASSERT_TRUE(platform_client_size(&w, &h));
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);
}

using HostFrameDeathTest = HostFrameTest;

// EXPECT_EXIT runs its statement in a child process, so the exit does not end the test program.
// GoogleTest runs suites whose names end in DeathTest ahead of the others.
TEST_F(HostFrameDeathTest, ClosingTheWindowExitsWithZero) {
  platform_init();
#if defined(_WIN32)
  PostMessageA(static_cast<HWND>(main_window_handle()), WM_CLOSE, 0, 0);
  const uint32_t pixel = 0;
  EXPECT_EXIT(host_frame_update(&pixel, 1, 1), ::testing::ExitedWithCode(0), "");
#else
  EXPECT_EXIT(window_close(), ::testing::ExitedWithCode(0), "");
#endif
}

}  // namespace
}  // namespace gm3
