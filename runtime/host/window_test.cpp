/*
 * Runs the window code against a settings folder of its own and checks what it leaves behind: live
 * settings, environment variables, settings.ini, the log and the exit code. Each test prepares the
 * ini file, start-up options or lock file first, because platform_init reads them once when
 * called. A test that starts the host twice has to undo the first start by hand: window, settings,
 * startup.lock and any environment variable that the first start has set.
 */
#include "runtime/host/window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/host/host_frame.h"
#include "runtime/host/key_state.h"
#include "runtime/host/overlay.h"
#include "runtime/host/settings.h"
#include "runtime/host/settings_menu.h"
#include "runtime/host/window_platform.h"
#include "tests/support/host_fixture.h"

namespace gm3 {
namespace {

namespace fs = std::filesystem;

class WindowTest : public test::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    // platform_init keeps variables that are already set, so a value left by an earlier test would
    // hide what this one computes.
    test::unset_env_var("GM3_RENDERER");
    test::unset_env_var("GM3_HD_SCALE");
  }
  void TearDown() override {
    test::unset_env_var("GM3_RENDERER");
    test::unset_env_var("GM3_HD_SCALE");
    HostFixture::TearDown();
  }
  void write_ini(const std::string& body) const {
    // The body is placed under the [pc] section, so callers pass bare key=value lines.
    FILE* f = std::fopen(settings_path("settings.ini").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs(("[pc]\n" + body).c_str(), f);
    std::fclose(f);
  }
  static std::string env(const char* name) {
    const char* v = std::getenv(name);
    // A marker instead of an empty string, so that a variable that was never set can be told from
    // one set to nothing.
    return v ? v : "<unset>";
  }
  // ASSERT_TRUE leaves only this helper, not the calling test. The -1 values then make the
  // caller's size checks fail visibly instead of reading uninitialised numbers.
  static void client(int* w, int* h) {
    *w = *h = -1;
    ASSERT_TRUE(platform_client_size(w, h));
  }
};

TEST_F(WindowTest, OpensAtTheScaleOrTheSettingsSize) {
  platform_init();
  ASSERT_NE(main_window_handle(), nullptr);
  EXPECT_EQ(env("GM3_HD_SCALE"), "2");  // (960 + 224) / 448
  int w, h;
  client(&w, &h);
#if !defined(_WIN32)
  // (Wine's screen without a display is smaller than this; Windows keeps the window on it.)
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 960);
  EXPECT_EQ(live_settings().window_width, 1280);
  EXPECT_EQ(live_settings().window_height, 960);
#endif
  EXPECT_EQ(env("GM3_RENDERER"), "<unset>");
  window_reset_for_tests();

  settings_reset_for_tests();
  write_ini("window_width=800\nwindow_height=500\nrenderer=1\n");
  // The first start left its lock file behind. With it in place the next start would be in safe
  // mode and would not use the ini values written above.
  fs::remove(settings_path("startup.lock"));
  startup_options().window_scale = 0;
  test::unset_env_var("GM3_HD_SCALE");
  platform_init();
  client(&w, &h);
  EXPECT_EQ(w, 800);
  EXPECT_EQ(h, 500);
  // The scale follows the window height of 500: (500 + 224) / 448 = 1.
  EXPECT_EQ(env("GM3_HD_SCALE"), "1");
  EXPECT_EQ(env("GM3_RENDERER"), "software");
}

TEST_F(WindowTest, EnvironmentAlreadySetIsKept) {
  write_ini("renderer=1\nrender_scale=3\n");
  test::set_env_var("GM3_RENDERER", "null");
  test::set_env_var("GM3_HD_SCALE", "4");
  platform_init();
  EXPECT_EQ(env("GM3_RENDERER"), "null");
  EXPECT_EQ(env("GM3_HD_SCALE"), "4");
  window_reset_for_tests();
  // Only the scale is cleared, so the second start takes it from render_scale=3 in the same ini
  // file.
  test::unset_env_var("GM3_HD_SCALE");
  settings_reset_for_tests();
  fs::remove(settings_path("startup.lock"));
  platform_init();
  EXPECT_EQ(env("GM3_HD_SCALE"), "3");
}

TEST_F(WindowTest, ResizeStoresOnlyUsableWindowedSizes) {
  startup_options().window_scale = 1;
  platform_init();
  // Below the 320 x 240 minimum, so the 640 from the start-up scale stays.
  window_resized(0, 300, 200);
  EXPECT_EQ(live_settings().window_width, 640);
  window_resized(0, 1024, 768);
  EXPECT_EQ(live_settings().window_width, 1024);
  EXPECT_EQ(live_settings().window_height, 768);
  window_resized(1, 640, 480);  // minimised
  EXPECT_EQ(live_settings().window_width, 1024);
  live_settings().display_mode = 1;
  // In borderless mode the size of the screen must not replace the remembered window size.
  window_resized(0, 1920, 1080);
  EXPECT_EQ(live_settings().window_width, 1024);
}

TEST_F(WindowTest, FullscreenToggleAndTheExclusiveFallback) {
  startup_options().window_scale = 1;
  platform_init();
  apply_startup_display_mode();
  EXPECT_EQ(log_text().find("settings: started in safe mode"), std::string::npos);

  window_key_down(kVkF11);
  EXPECT_EQ(live_settings().display_mode, 1);
  EXPECT_NE(test::read_file(settings_path("settings.ini")).find("display_mode=1"), std::string::npos);
  window_key_down(kVkF11);
  EXPECT_EQ(live_settings().display_mode, 0);
  int w, h;
  // Back in windowed mode the client area has the stored size again, not that of the fullscreen
  // window.
  client(&w, &h);
  EXPECT_EQ(w, 640);
  EXPECT_EQ(h, 480);

  // Exclusive fullscreen without a Direct3D 11 backend: borderless, with the notice.
  live_settings().display_mode = 2;
  EXPECT_FALSE(exclusive_fullscreen_available());
  apply_display_mode();
  EXPECT_EQ(live_settings().display_mode, 1);
  // Notices become visible to the test only as overlay items, so one overlay pass is run before
  // searching them.
  render_overlay(640, 480, nullptr);
  bool notice = false;
  for (const OverlayItem& item : overlay_items())
    notice |= item.text == "Exclusive fullscreen is not available - using borderless fullscreen";
  EXPECT_TRUE(notice);
  // Alt+Enter from fullscreen returns to a window.
  live_settings().display_mode = 2;
  EXPECT_TRUE(window_sys_key_down(kVkReturn, true));
  EXPECT_EQ(live_settings().display_mode, 0);
  // Enter without Alt is not consumed and is left to the system.
  EXPECT_FALSE(window_sys_key_down(kVkReturn, false));
}

TEST_F(WindowTest, EscapeAndF1DriveTheMenu) {
  platform_init();
  window_key_down(kVkEscape);
  EXPECT_TRUE(settings_menu_open());
  window_key_down(kVkEscape);  // Back closes it
  EXPECT_FALSE(settings_menu_open());
  window_key_down(kVkF1);
  EXPECT_TRUE(settings_menu_open());
  window_key_down(kVkF1);
  EXPECT_FALSE(settings_menu_open());
}

TEST_F(WindowTest, SafeModeStartIsLogged) {
  // An existing startup.lock stands for a previous start that did not complete; its content does
  // not matter, so an empty file is enough.
  FILE* f = std::fopen(settings_path("startup.lock").c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fclose(f);
  write_ini("display_mode=1\nwindow_width=640\n");
  startup_options().window_scale = 0;
  platform_init();
  apply_startup_display_mode();
  EXPECT_TRUE(settings_safe_mode());
  EXPECT_NE(log_text().find("settings: started in safe mode"), std::string::npos);
  // The ini asks for borderless at width 640, but safe mode comes up windowed, at 1280 x 960.
  EXPECT_EQ(live_settings().display_mode, 0);
#if !defined(_WIN32)
  int w, h;
  client(&w, &h);
  EXPECT_EQ(w, 1280);
  EXPECT_EQ(h, 960);
#endif
}

TEST_F(WindowTest, NoMonitorOrModeListsWithoutAWindow) {
  // Odd starting values show that the outputs stay untouched when there is no window.
  int w = 123, h = 456;
  monitor_work_area_size(&w, &h);
  EXPECT_EQ(w, 123);
  EXPECT_EQ(h, 456);
  apply_display_mode();  // no window: nothing happens
  window_fail_creation_for_tests(true);
  platform_init();
  EXPECT_EQ(main_window_handle(), nullptr);
  // The program keeps running without a window: frames pass, nothing is presented.
  const uint32_t pixel = 0xFF0000FF;
  for (int i = 0; i < 300; ++i) host_frame_update(&pixel, 1, 1);
  EXPECT_EQ(host_frame_count(), 0u);
#if !defined(_WIN32)
  EXPECT_TRUE(list_graphics_adapters().empty());
  EXPECT_TRUE(list_display_modes().empty());
#endif
}

using WindowDeathTest = WindowTest;

// The Death suffix in the suite name makes GoogleTest run these tests before the others.
// EXPECT_EXIT runs its statement in a child process, so the parent survives each close and can
// inspect the files the child wrote.
TEST_F(WindowDeathTest, ClosingSavesTheSettingsAndExitsWithZero) {
  // The dying child runs this test anew: both share the parent's settings folder.
  if (!std::getenv("GM3_TEST_DEATH_DIR")) test::set_env_var("GM3_TEST_DEATH_DIR", dir_.str());
  test::set_env_var("APPDATA", std::getenv("GM3_TEST_DEATH_DIR"));
  platform_init();
  live_settings().volume = 33;
  ASSERT_TRUE(fs::exists(settings_path("startup.lock")));
  EXPECT_EXIT(window_close(), ::testing::ExitedWithCode(0), "");
  EXPECT_NE(test::read_file(settings_path("settings.ini")).find("volume=33"), std::string::npos);
  // The child's close completed the start-up and removed the lock file that the parent's
  // platform_init had made.
  EXPECT_FALSE(fs::exists(settings_path("startup.lock")));
  // A new value shows that the F4 path saves by itself and that the check does not find the
  // earlier 33.
  live_settings().volume = 44;
  EXPECT_EXIT(window_sys_key_down(kVkF4, true), ::testing::ExitedWithCode(0), "");
  EXPECT_NE(test::read_file(settings_path("settings.ini")).find("volume=44"), std::string::npos);
  EXPECT_EXIT(exit_game(), ::testing::ExitedWithCode(0), "");
  test::unset_env_var("GM3_TEST_DEATH_DIR");
}

}  // namespace
}  // namespace gm3
