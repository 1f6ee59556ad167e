#include "runtime/host/settings_menu.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include "tests/support/golden_pam.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <string>
#include <tuple>
#include <vector>

#include "runtime/host/builtin_mods.h"
#include "runtime/host/input.h"
#include "runtime/host/key_state.h"
#include "runtime/host/mods.h"
#include "runtime/host/overlay.h"
#include "runtime/host/settings.h"
#include "runtime/host/window.h"
#include "runtime/host/window_platform.h"
#include "tests/support/host_fixture.h"

namespace gm3 {
namespace {

namespace fs = std::filesystem;
using test::g_host_now_us;

// What the menu asks of the window, set by each test.
std::vector<DisplayModeEntry> g_modes;
std::vector<std::string> g_adapters;
int g_work_w = 0, g_work_h = 0;  // a width of 0: the window's own answer
bool g_exclusive = false;

std::vector<DisplayModeEntry> test_modes() { return g_modes; }
std::vector<std::string> test_adapters() { return g_adapters; }
void test_work_area(int* w, int* h) {
  if (g_work_w > 0) {
    *w = g_work_w;
    *h = g_work_h;
  } else {
    monitor_work_area_size(w, h);
  }
}
bool test_exclusive() { return g_exclusive; }

bool g_mod_flag = false;
bool g_mod_other = false;

class SettingsMenuTest : public test::HostFixture {
 protected:
  void SetUp() override {
    HostFixture::SetUp();
    g_modes.clear();
    g_adapters.clear();
    g_work_w = 1920;  // the same work area in both builds, whatever the machine's monitor
    g_work_h = 1080;
    g_exclusive = false;
    g_mod_flag = g_mod_other = false;
    SettingsMenuHostForTests host;
    host.display_modes = test_modes;
    host.adapters = test_adapters;
    host.work_area = test_work_area;
    host.exclusive_available = test_exclusive;
    settings_menu_set_host_for_tests(host);
    // A 640 x 480 window: the display changes of the tests go to 960 x 720 and back, sizes
    // that also fit the small screen of a Wine desktop.
    startup_options().window_scale = 1;
    platform_init();
  }

  static std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const MenuRow& row : settings_menu_rows()) out.push_back(row.is_header ? "#" + row.label : row.label);
    return out;
  }
  static int row_index(const std::string& label) {
    const std::vector<MenuRow>& rows = settings_menu_rows();
    for (size_t i = 0; i < rows.size(); ++i)
      if (rows[i].label == label) return static_cast<int>(i);
    return -1;
  }
  static const MenuRow& row(const std::string& label) {
    const int i = row_index(label);
    EXPECT_GE(i, 0) << label;
    return settings_menu_rows().at(static_cast<size_t>(i < 0 ? 0 : i));
  }
  // The value a row shows: its option text, or "-" outside the list.
  static std::string shown(const std::string& label) {
    const MenuRow& r = row(label);
    const std::vector<std::string> options = r.options();
    const int v = r.get();
    return v >= 0 && v < static_cast<int>(options.size()) ? options[static_cast<size_t>(v)] : "-";
  }
  static std::vector<std::string> options(const std::string& label) { return row(label).options(); }
  static void step(const std::string& label, int delta) { change_row_value(row_index(label), delta); }
  static void key(int vk) { window_key_down(vk); }
  static void keys(int vk, int times) {
    for (int i = 0; i < times; ++i) key(vk);
  }
  static int rows() { return static_cast<int>(settings_menu_rows().size()); }
  // Moves to the bar and activates a button with the keyboard.
  static void press_button(int id) {
    if (settings_menu_cursor() != rows()) key(kVkReturn);
    while (settings_menu_button() != id) key(kVkRight);
    key(kVkReturn);
  }
  static const OverlayItem* find_text(const std::string& text) {
    for (const OverlayItem& item : overlay_items())
      if (item.kind == kOverlayText && item.text == text) return &item;
    return nullptr;
  }
  static bool notice_shown(const std::string& text) {
    render_overlay(640, 480, nullptr);
    return find_text(text) != nullptr;
  }
  std::string ini() const {
    const std::string path = settings_path("settings.ini");
    return fs::exists(path) ? test::read_file(path) : std::string();
  }
};

TEST_F(SettingsMenuTest, RowsInOrderWithTheirConditionalRows) {
  open_settings_menu();
  const std::vector<std::string> windowed = {
      "#DISPLAY",         "Display Mode",       "Window Size",       "VSync",       "Scaling",
      "Image Filter",     "Sharpening",         "#GRAPHICS",         "Renderer",    "Render Resolution",
      "Texture Filtering", "Graphics Adapter",  "#AUDIO",            "Master Volume", "#INTERFACE",
      "Performance Overlay"};
  EXPECT_EQ(labels(), windowed);
  EXPECT_EQ(settings_menu_cursor(), 1);  // Display Mode, not the DISPLAY title
  EXPECT_TRUE(row("Renderer").needs_restart);
  EXPECT_TRUE(row("Graphics Adapter").needs_restart);
  EXPECT_FALSE(row("Render Resolution").needs_restart);
  EXPECT_FALSE(row("DISPLAY").options);

  // Without the Direct3D 11 backend there is no exclusive fullscreen to offer.
  EXPECT_EQ(options("Display Mode"), (std::vector<std::string>{"Windowed", "Borderless Fullscreen"}));
  close_settings_menu();

  // Windowed to exclusive: Resolution comes, Window Size goes, the cursor stays on the row.
  g_exclusive = true;
  g_modes = {{1920, 1080, 60, 1}};
  open_settings_menu();
  EXPECT_EQ(options("Display Mode").back(), "Exclusive Fullscreen");
  key(kVkRight);
  key(kVkRight);
  EXPECT_EQ(working_settings().display_mode, 2);
  EXPECT_EQ(settings_menu_cursor(), 1);
  EXPECT_EQ(row_index("Window Size"), -1);
  EXPECT_EQ(row_index("Resolution"), 2);
  EXPECT_EQ(row_index("Refresh Rate"), -1);  // "Desktop" (0 x 0) has no rate to choose
  step("Resolution", 1);
  EXPECT_EQ(settings_menu_cursor(), 2);
  EXPECT_EQ(row_index("Refresh Rate"), 3);
  EXPECT_EQ(shown("Refresh Rate"), "Highest");
  close_settings_menu();

  // The mods' options close the list under their own heading, in registration order.
  add_mod_option("test.flag", "Test flag", &g_mod_flag);
  add_mod_option("test.other", "Other flag", &g_mod_other);
  open_settings_menu();
  const std::vector<std::string> all = labels();
  ASSERT_GE(all.size(), 3u);
  EXPECT_EQ(std::vector<std::string>(all.end() - 3, all.end()),
            (std::vector<std::string>{"#MODS", "Test flag", "Other flag"}));
}

TEST_F(SettingsMenuTest, SettingValuesAgainstShownTexts) {
  g_adapters = {"Card A", "Card B"};
  struct Case {
    std::function<void(PcSettings&)> set;
    const char* label;
    const char* text;
  };
  const Case cases[] = {
      {[](PcSettings& s) { s.display_mode = 0; }, "Display Mode", "Windowed"},
      {[](PcSettings& s) { s.display_mode = 1; }, "Display Mode", "Borderless Fullscreen"},
      {[](PcSettings& s) { s.display_mode = 2; }, "Display Mode", "-"},  // no Direct3D 11 backend
      {[](PcSettings& s) { s.window_width = 1280, s.window_height = 960; }, "Window Size", "1280 x 960"},
      {[](PcSettings& s) { s.window_width = 1000, s.window_height = 700; }, "Window Size", "1000 x 700"},
      {[](PcSettings& s) { s.vsync = 0; }, "VSync", "Off"},
      {[](PcSettings& s) { s.vsync = 1; }, "VSync", "On"},
      {[](PcSettings& s) { s.scaling = 0; }, "Scaling", "Fit to screen (4:3)"},
      {[](PcSettings& s) { s.scaling = 1; }, "Scaling", "Integer (pixel-perfect)"},
      {[](PcSettings& s) { s.filter = 0; }, "Image Filter", "Sharp"},
      {[](PcSettings& s) { s.filter = 1; }, "Image Filter", "Smooth"},
      {[](PcSettings& s) { s.sharpening = 0; }, "Sharpening", "Off"},
      {[](PcSettings& s) { s.sharpening = 1; }, "Sharpening", "Low"},
      {[](PcSettings& s) { s.sharpening = 2; }, "Sharpening", "Medium"},
      {[](PcSettings& s) { s.sharpening = 3; }, "Sharpening", "High"},
      {[](PcSettings& s) { s.sharpening = 7; }, "Sharpening", "-"},
      {[](PcSettings& s) { s.renderer = 0; }, "Renderer", "Direct3D 11 (GPU)"},
      {[](PcSettings& s) { s.renderer = 1; }, "Renderer", "Software (CPU)"},
      {[](PcSettings& s) { s.render_scale = 0; }, "Render Resolution", "Auto (match display)"},
      {[](PcSettings& s) { s.render_scale = 1; }, "Render Resolution", "Native PS2 (512 x 448)"},
      {[](PcSettings& s) { s.render_scale = 2; }, "Render Resolution", "Up to 2x (1024 x 896)"},
      {[](PcSettings& s) { s.render_scale = 3; }, "Render Resolution", "Up to 3x (1536 x 1344)"},
      {[](PcSettings& s) { s.render_scale = 4; }, "Render Resolution", "Up to 4x (2048 x 1792)"},
      {[](PcSettings& s) { s.render_scale = 9; }, "Render Resolution", "-"},
      {[](PcSettings& s) { s.render_scale = -1; }, "Render Resolution", "-"},
      {[](PcSettings& s) { s.texture_filter = 0; }, "Texture Filtering", "Original"},
      {[](PcSettings& s) { s.texture_filter = 1; }, "Texture Filtering", "Smooth (bilinear)"},
      {[](PcSettings& s) { s.adapter = ""; }, "Graphics Adapter", "Automatic"},
      {[](PcSettings& s) { s.adapter = "Card B"; }, "Graphics Adapter", "Card B"},
      {[](PcSettings& s) { s.adapter = "Card"; }, "Graphics Adapter", "Automatic"},  // no longer present
      {[](PcSettings& s) { s.volume = 0; }, "Master Volume", "0%"},
      {[](PcSettings& s) { s.volume = 47; }, "Master Volume", "45%"},
      {[](PcSettings& s) { s.volume = 100; }, "Master Volume", "100%"},
      {[](PcSettings& s) { s.volume = 250; }, "Master Volume", "-"},
      {[](PcSettings& s) { s.volume = -7; }, "Master Volume", "-"},
      {[](PcSettings& s) { s.perf_overlay = 0; }, "Performance Overlay", "Off"},
      {[](PcSettings& s) { s.perf_overlay = 1; }, "Performance Overlay", "On"},
  };
  for (const Case& c : cases) {
    PcSettings s;
    c.set(s);
    live_settings() = s;
    open_settings_menu();
    EXPECT_EQ(shown(c.label), c.text) << c.label;
    close_settings_menu();
  }
  open_settings_menu();
  std::vector<std::string> volume;
  for (int i = 0; i <= 100; i += 5) volume.push_back(std::to_string(i) + "%");
  EXPECT_EQ(options("Master Volume"), volume);
  EXPECT_EQ(options("Graphics Adapter"), (std::vector<std::string>{"Automatic", "Card A", "Card B"}));
}

TEST_F(SettingsMenuTest, SteppingClampsIntoTheListWithoutWrapping) {
  live_settings().volume = 47;
  live_settings().render_scale = 9;
  live_settings().display_mode = 2;
  live_settings().sharpening = -4;
  live_settings().adapter = "Gone";
  g_adapters = {"Card A"};
  open_settings_menu();
  EXPECT_EQ(working_settings().adapter, "Gone");  // kept while untouched
  step("Master Volume", 1);
  EXPECT_EQ(working_settings().volume, 50);
  step("Render Resolution", -1);
  EXPECT_EQ(working_settings().render_scale, 4);
  step("Display Mode", 1);  // "-" steps back into the list, to its last entry
  EXPECT_EQ(working_settings().display_mode, 1);
  step("Sharpening", -1);
  EXPECT_EQ(working_settings().sharpening, 0);
  step("Graphics Adapter", 1);
  EXPECT_EQ(working_settings().adapter, "Card A");
  step("Graphics Adapter", -1);
  EXPECT_EQ(working_settings().adapter, "");
  step("Master Volume", -100);
  EXPECT_EQ(working_settings().volume, 0);
  // Left on the first option and Right on the last change nothing.
  step("VSync", 1);
  EXPECT_EQ(working_settings().vsync, 1);
  step("Scaling", -1);
  EXPECT_EQ(working_settings().scaling, 0);
  // Headers and indices outside the rows are left alone; the live settings are untouched.
  change_row_value(0, 1);
  change_row_value(rows(), 1);
  change_row_value(-3, 1);
  EXPECT_EQ(live_settings().volume, 47);
  EXPECT_EQ(live_settings().render_scale, 9);
}

TEST_F(SettingsMenuTest, ResolutionAndRefreshListsFromTheDisplayModes) {
  g_exclusive = true;
  g_modes = {{1920, 1080, 60, 1},   {1280, 720, 60, 1},      {1920, 1080, 59940, 1000},
             {1920, 1080, 60000, 1000}, {1024, 768, 75, 1}, {1920, 1080, 60, 1}};
  live_settings().display_mode = 2;
  open_settings_menu();
  EXPECT_EQ(options("Resolution"), (std::vector<std::string>{"Desktop", "1024 x 768", "1280 x 720", "1920 x 1080"}));
  EXPECT_EQ(shown("Resolution"), "Desktop");
  step("Resolution", 1);
  step("Resolution", 1);
  step("Resolution", 1);
  EXPECT_EQ(working_settings().fullscreen_width, 1920);
  EXPECT_EQ(working_settings().fullscreen_height, 1080);
  EXPECT_EQ(options("Refresh Rate"), (std::vector<std::string>{"Highest", "59.94 Hz", "60.00 Hz"}));
  step("Refresh Rate", 1);
  step("Refresh Rate", 1);
  EXPECT_EQ(working_settings().fullscreen_refresh_num, 60);  // the first of the equal rates
  EXPECT_EQ(working_settings().fullscreen_refresh_den, 1);
  EXPECT_EQ(shown("Refresh Rate"), "60.00 Hz");
  // A new resolution resets the rate to the highest.
  step("Resolution", -1);
  EXPECT_EQ(working_settings().fullscreen_refresh_num, 0);
  EXPECT_EQ(working_settings().fullscreen_refresh_den, 1);
  EXPECT_EQ(shown("Refresh Rate"), "Highest");
  EXPECT_EQ(options("Refresh Rate"), (std::vector<std::string>{"Highest", "60.00 Hz"}));
  step("Resolution", -5);
  EXPECT_EQ(working_settings().fullscreen_width, 0);
  EXPECT_EQ(row_index("Refresh Rate"), -1);
  close_settings_menu();

  // A saved mode that this monitor lacks shows "Desktop" and "Highest", and nothing breaks.
  live_settings().fullscreen_width = 1600;
  live_settings().fullscreen_height = 900;
  live_settings().fullscreen_refresh_num = 144;
  open_settings_menu();
  EXPECT_EQ(shown("Resolution"), "Desktop");
  EXPECT_EQ(options("Refresh Rate"), std::vector<std::string>{"Highest"});
  EXPECT_EQ(shown("Refresh Rate"), "Highest");
  step("Refresh Rate", 1);
  EXPECT_EQ(working_settings().fullscreen_refresh_num, 0);
  close_settings_menu();

  // An empty list (no monitor found) leaves only "Desktop".
  g_modes.clear();
  open_settings_menu();
  EXPECT_EQ(options("Resolution"), std::vector<std::string>{"Desktop"});
}

TEST_F(SettingsMenuTest, WindowSizesFitTheWorkArea) {
  open_settings_menu();
  EXPECT_EQ(options("Window Size"),
            (std::vector<std::string>{"640 x 480", "960 x 720", "1280 x 960", "1440 x 1080"}));
  close_settings_menu();
#if !defined(_WIN32)
  // The headless window knows no monitor: the list is that of a 1920 x 1080 work area.
  g_work_w = 0;
  open_settings_menu();
  EXPECT_EQ(options("Window Size"),
            (std::vector<std::string>{"640 x 480", "960 x 720", "1280 x 960", "1440 x 1080"}));
  close_settings_menu();
#endif

  g_work_w = 1920;
  g_work_h = 1040;
  live_settings().window_width = 1000;
  live_settings().window_height = 700;
  open_settings_menu();
  EXPECT_EQ(options("Window Size"),
            (std::vector<std::string>{"640 x 480", "960 x 720", "1000 x 700", "1280 x 960"}));
  EXPECT_EQ(shown("Window Size"), "1000 x 700");
  step("Window Size", 1);
  EXPECT_EQ(working_settings().window_width, 1280);
  EXPECT_EQ(working_settings().window_height, 960);
  // The saved odd size is no longer current, so it leaves the list.
  EXPECT_EQ(options("Window Size"), (std::vector<std::string>{"640 x 480", "960 x 720", "1280 x 960"}));

  // A work area smaller than every candidate still offers the current size.
  g_work_w = 300;
  g_work_h = 200;
  EXPECT_EQ(options("Window Size"), std::vector<std::string>{"1280 x 960"});
  step("Window Size", -1);
  EXPECT_EQ(working_settings().window_width, 1280);
}

TEST_F(SettingsMenuTest, KeyboardNavigationSkipsHeadersAndWrapsThroughTheBar) {
  key(kVkF1);
  ASSERT_TRUE(settings_menu_open());
  const int n = rows();
  EXPECT_EQ(settings_menu_cursor(), 1);
  key(kVkUp);  // from the first row (the header above is skipped) to the bar
  EXPECT_EQ(settings_menu_cursor(), n);
  key(kVkDown);  // from the bar to the first selectable row
  EXPECT_EQ(settings_menu_cursor(), 1);
  keys(kVkDown, 6);  // Display Mode .. Sharpening, then GRAPHICS is skipped
  EXPECT_EQ(settings_menu_cursor(), row_index("Renderer"));
  key(kVkUp);
  EXPECT_EQ(settings_menu_cursor(), row_index("Sharpening"));
  while (settings_menu_cursor() != row_index("Performance Overlay")) key(kVkDown);
  key(kVkDown);
  EXPECT_EQ(settings_menu_cursor(), n);

  // On the bar Left and Right cycle through the five buttons.
  EXPECT_EQ(settings_menu_button(), 0);
  key(kVkLeft);
  EXPECT_EQ(settings_menu_button(), 4);
  keys(kVkRight, 6);
  EXPECT_EQ(settings_menu_button(), 0);

  // Right on a row steps its value; Confirm on a row jumps to APPLY.
  key(kVkDown);
  key(kVkDown);  // Window Size
  key(kVkRight);
  EXPECT_EQ(working_settings().window_width, 960);
  EXPECT_EQ(settings_menu_cursor(), row_index("Window Size"));
  key(kVkLeft);
  key(kVkSpace);
  EXPECT_EQ(settings_menu_cursor(), n);
  EXPECT_EQ(settings_menu_button(), 0);

  // Esc closes without applying, and the file is written.
  key(kVkDown);
  key(kVkRight);  // Display Mode: Borderless
  EXPECT_EQ(working_settings().display_mode, 1);
  key(kVkEscape);
  EXPECT_FALSE(settings_menu_open());
  EXPECT_EQ(live_settings().display_mode, 0);
  EXPECT_NE(ini().find("display_mode=0"), std::string::npos);
  // Events reach nothing while the menu is closed.
  settings_menu_event(kMenuRight);
  settings_menu_event(99);
  EXPECT_FALSE(settings_menu_open());
  // Backspace and X are Back too; Z confirms.
  key(kVkEscape);
  ASSERT_TRUE(settings_menu_open());
  key(kVkZ);
  EXPECT_EQ(settings_menu_cursor(), rows());
  key(kVkX);
  EXPECT_FALSE(settings_menu_open());
  key(kVkF1);
  key(kVkBack);
  EXPECT_FALSE(settings_menu_open());
}

TEST_F(SettingsMenuTest, ApplyCancelAndRestoreDefaults) {
  live_settings().volume = 40;
  open_settings_menu();
  step("VSync", -1);
  step("Master Volume", 1);
  step("Texture Filtering", 1);
  EXPECT_EQ(live_settings().vsync, 1);
  press_button(kButtonApply);
  EXPECT_TRUE(settings_menu_open());
  EXPECT_FALSE(settings_menu_confirmation_pending());
  EXPECT_EQ(live_settings().vsync, 0);
  EXPECT_EQ(live_settings().volume, 45);
  EXPECT_EQ(live_settings().texture_filter, 1);
  EXPECT_NE(ini().find("vsync=0"), std::string::npos);
  EXPECT_NE(ini().find("volume=45"), std::string::npos);
  EXPECT_FALSE(notice_shown("Renderer and graphics adapter changes apply after restarting the game"));

  // CANCEL puts the rows back to the live values; the bar stays selected.
  step("Sharpening", 1);
  step("Performance Overlay", 1);
  press_button(kButtonCancel);
  EXPECT_EQ(working_settings(), live_settings());
  EXPECT_EQ(shown("Sharpening"), "Off");
  EXPECT_EQ(settings_menu_cursor(), rows());

  // RESTORE DEFAULTS changes the working copy only, renderer and adapter included.
  working_settings().adapter = "Card";
  working_settings().renderer = 1;
  press_button(kButtonRestoreDefaults);
  EXPECT_EQ(working_settings(), PcSettings{});
  EXPECT_EQ(live_settings().volume, 45);
  EXPECT_EQ(shown("VSync"), "On");

  // BACK closes without applying and still writes the file.
  step("VSync", -1);
  std::remove(settings_path("settings.ini").c_str());
  press_button(kButtonBack);
  EXPECT_FALSE(settings_menu_open());
  EXPECT_EQ(live_settings().vsync, 0);
  EXPECT_EQ(live_settings().volume, 45);
  EXPECT_NE(ini().find("volume=45"), std::string::npos);

  // Reopening takes the live settings anew.
  open_settings_menu();
  EXPECT_EQ(working_settings(), live_settings());
}

TEST_F(SettingsMenuTest, RestartChangesAreSavedWithANotice) {
  g_adapters = {"Card A"};
  open_settings_menu();
  step("Renderer", 1);
  press_button(kButtonApply);
  EXPECT_EQ(live_settings().renderer, 1);
  EXPECT_NE(ini().find("renderer=1"), std::string::npos);
  EXPECT_TRUE(notice_shown("Renderer and graphics adapter changes apply after restarting the game"));
  g_host_now_us += 5999999;
  EXPECT_TRUE(notice_shown("Renderer and graphics adapter changes apply after restarting the game"));
  g_host_now_us += 1;
  EXPECT_FALSE(notice_shown("Renderer and graphics adapter changes apply after restarting the game"));
  // An adapter change with a display change: the notice at once, the file after KEEP.
  step("Graphics Adapter", 1);
  step("Window Size", 1);
  press_button(kButtonApply);
  EXPECT_TRUE(settings_menu_confirmation_pending());
  EXPECT_TRUE(notice_shown("Renderer and graphics adapter changes apply after restarting the game"));
  EXPECT_EQ(ini().find("adapter=Card A"), std::string::npos);
  key(kVkReturn);
  EXPECT_FALSE(settings_menu_confirmation_pending());
  EXPECT_NE(ini().find("adapter=Card A"), std::string::npos);
  EXPECT_NE(ini().find("window_width=960"), std::string::npos);
}

TEST_F(SettingsMenuTest, DisplayChangeWaitsForConfirmationAndRevertsEveryField) {
  open_settings_menu();
  const PcSettings before = live_settings();
  step("Window Size", 1);
  step("Master Volume", -1);
  step("VSync", -1);
  step("Texture Filtering", 1);
  press_button(kButtonApply);
  ASSERT_TRUE(settings_menu_confirmation_pending());
  EXPECT_EQ(settings_menu_confirmation_choice(), 0);
  EXPECT_EQ(settings_menu_confirmation_deadline(), g_host_now_us + 15000000);
  EXPECT_EQ(revert_settings(), before);
  EXPECT_EQ(live_settings().window_width, 960);  // applied at once
  int w = 0, h = 0;
  ASSERT_TRUE(platform_client_size(&w, &h));
  EXPECT_EQ(w, 960);
  EXPECT_EQ(ini(), "");  // nothing written until KEEP

  // The dialog counts down by whole seconds.
  g_host_now_us += 1;
  render_overlay(1280, 960, nullptr);
  EXPECT_NE(find_text("Keep these display settings?"), nullptr);
  EXPECT_NE(find_text("Reverting in 15 seconds"), nullptr);
  g_host_now_us += 1000000;
  render_overlay(1280, 960, nullptr);
  EXPECT_NE(find_text("Reverting in 14 seconds"), nullptr);
  g_host_now_us += 13999998;
  render_overlay(1280, 960, nullptr);
  EXPECT_NE(find_text("Reverting in 1 seconds"), nullptr);
  check_confirmation_timeout();
  EXPECT_TRUE(settings_menu_confirmation_pending());
  g_host_now_us += 1;
  check_confirmation_timeout();

  // The deadline passed: every field is back as it was before APPLY.
  EXPECT_FALSE(settings_menu_confirmation_pending());
  EXPECT_TRUE(settings_menu_open());
  EXPECT_EQ(live_settings(), before);
  EXPECT_EQ(working_settings(), before);
  EXPECT_EQ(shown("Window Size"), "640 x 480");
  EXPECT_EQ(ini(), "");
  ASSERT_TRUE(platform_client_size(&w, &h));
  EXPECT_EQ(w, 640);
  EXPECT_TRUE(notice_shown("Display settings reverted"));
  g_host_now_us += 3000000;
  EXPECT_FALSE(notice_shown("Display settings reverted"));
}


TEST_F(SettingsMenuTest, KeepRevertAndClosingWhileTheDialogIsShown) {
  open_settings_menu();
  const auto apply_new_size = [&] {
    step("Window Size", 1);
    press_button(kButtonApply);
    ASSERT_TRUE(settings_menu_confirmation_pending());
  };

  // Arrows toggle the choice and move nothing else; Confirm on KEEP keeps and writes.
  apply_new_size();
  const int cursor = settings_menu_cursor();
  key(kVkUp);
  EXPECT_EQ(settings_menu_confirmation_choice(), 1);
  key(kVkRight);
  EXPECT_EQ(settings_menu_confirmation_choice(), 0);
  EXPECT_EQ(settings_menu_cursor(), cursor);
  EXPECT_EQ(settings_menu_button(), 0);
  key(kVkReturn);
  EXPECT_FALSE(settings_menu_confirmation_pending());
  EXPECT_EQ(live_settings().window_width, 960);
  EXPECT_NE(ini().find("window_width=960"), std::string::npos);
  g_host_now_us += 20000000;  // no late timeout after KEEP
  check_confirmation_timeout();
  EXPECT_EQ(live_settings().window_width, 960);

  // Confirm on REVERT reverts.
  step("Window Size", -1);
  press_button(kButtonApply);
  key(kVkLeft);
  key(kVkReturn);
  EXPECT_FALSE(settings_menu_confirmation_pending());
  EXPECT_EQ(live_settings().window_width, 960);
  EXPECT_TRUE(notice_shown("Display settings reverted"));

  // Esc, Backspace and X revert and leave the menu open.
  for (int vk : {kVkEscape, kVkBack, kVkX}) {
    step("Window Size", -1);
    press_button(kButtonApply);
    ASSERT_TRUE(settings_menu_confirmation_pending());
    key(vk);
    EXPECT_FALSE(settings_menu_confirmation_pending()) << vk;
    EXPECT_TRUE(settings_menu_open()) << vk;
    EXPECT_EQ(live_settings().window_width, 960) << vk;
  }

  // F1 reverts and closes; the file holds the values from before APPLY.
  step("Window Size", -1);
  press_button(kButtonApply);
  key(kVkF1);
  EXPECT_FALSE(settings_menu_open());
  EXPECT_FALSE(settings_menu_confirmation_pending());
  EXPECT_EQ(live_settings().window_width, 960);
  EXPECT_NE(ini().find("window_width=960"), std::string::npos);

  // Exclusive fullscreen without a backend falls back to borderless at APPLY; the
  // confirmation still runs and a revert brings the window back.
  g_exclusive = true;
  open_settings_menu();
  step("Display Mode", 2);
  ASSERT_EQ(working_settings().display_mode, 2);
  press_button(kButtonApply);
  EXPECT_TRUE(settings_menu_confirmation_pending());
  EXPECT_EQ(live_settings().display_mode, 1);
  EXPECT_TRUE(notice_shown("Exclusive fullscreen is not available - using borderless fullscreen"));
  g_host_now_us += 15000000;
  check_confirmation_timeout();
  EXPECT_EQ(live_settings().display_mode, 0);
}

TEST_F(SettingsMenuTest, RenderScaleAndRefreshChangesNeedConfirmation) {
  struct Case {
    const char* what;
    std::function<void(PcSettings&)> change;
    bool confirm;
  };
  const Case cases[] = {
      {"render scale", [](PcSettings& s) { s.render_scale = 3; }, true},
      {"display mode", [](PcSettings& s) { s.display_mode = 1; }, true},
      {"refresh", [](PcSettings& s) { s.fullscreen_refresh_den = 1001; }, true},
      {"fullscreen size", [](PcSettings& s) { s.fullscreen_height = 720; }, true},
      {"window size", [](PcSettings& s) { s.window_width = 960, s.window_height = 720; }, true},
      {"sharpening", [](PcSettings& s) { s.sharpening = 2; }, false},
      {"scaling", [](PcSettings& s) { s.scaling = 1; }, false},
      {"overlay", [](PcSettings& s) { s.perf_overlay = 1; }, false},
      {"renderer", [](PcSettings& s) { s.renderer = 1; }, false},
  };
  PcSettings base;
  base.window_width = 640;
  base.window_height = 480;
  for (const Case& c : cases) {
    live_settings() = base;
    open_settings_menu();
    c.change(working_settings());
    const PcSettings target = working_settings();
    press_button(kButtonApply);
    EXPECT_EQ(settings_menu_confirmation_pending(), c.confirm) << c.what;
    EXPECT_EQ(live_settings(), target) << c.what;
    close_settings_menu();
    EXPECT_EQ(live_settings(), c.confirm ? base : target) << c.what;
  }
  // A window size change while fullscreen is no display change.
  live_settings() = base;
  live_settings().display_mode = 1;
  open_settings_menu();
  working_settings().window_width = 960;
  press_button(kButtonApply);
  EXPECT_FALSE(settings_menu_confirmation_pending());
}

TEST_F(SettingsMenuTest, ModRowsTakeEffectAtOnceAndOutliveCancelAndRevert) {
  add_mod_option("test.flag", "Test flag", &g_mod_flag);
  open_settings_menu();
  EXPECT_EQ(shown("Test flag"), "Off");
  step("Test flag", 1);
  EXPECT_TRUE(g_mod_flag);
  EXPECT_EQ(settings_menu_cursor(), row_index("Test flag"));
  press_button(kButtonCancel);
  EXPECT_TRUE(g_mod_flag);
  press_button(kButtonRestoreDefaults);
  EXPECT_TRUE(g_mod_flag);
  step("Window Size", 1);
  press_button(kButtonApply);
  ASSERT_TRUE(settings_menu_confirmation_pending());
  key(kVkEscape);  // revert
  EXPECT_FALSE(settings_menu_confirmation_pending());
  EXPECT_TRUE(g_mod_flag);
  EXPECT_EQ(shown("Test flag"), "On");
  key(kVkEscape);  // close: the file has the option's line
  EXPECT_NE(ini().find("mod.test.flag=1"), std::string::npos);
}

TEST_F(SettingsMenuTest, BuiltInModsHaveTheirRows) {
  reset_builtin_mods_for_tests();
  start_mods();
  open_settings_menu();
  EXPECT_GE(row_index("MODS"), 0);
  EXPECT_EQ(shown("Infinite health"), "Off");
  EXPECT_EQ(shown("No panic gauge (experimental)"), "Off");
}

TEST_F(SettingsMenuTest, PointerSelectsStepsAndPressesButtons) {
  open_settings_menu();
  settings_menu_pointer(10, 10, true, 0);  // before any drawing there are no regions
  EXPECT_EQ(settings_menu_cursor(), 1);
  render_overlay(1280, 960, nullptr);
  const auto region_of = [](int row, int button) {
    for (const MenuHitRegion& r : settings_menu_regions())
      if (r.row == row && r.button == button) return r;
    ADD_FAILURE() << row << " " << button;
    return MenuHitRegion{};
  };
  const int volume = row_index("Master Volume");
  const MenuHitRegion vr = region_of(volume, -1);
  // Moving selects what lies under the pointer.
  settings_menu_pointer(vr.x + 1, vr.y + 1, false, 0);
  EXPECT_EQ(settings_menu_cursor(), volume);
  EXPECT_EQ(working_settings().volume, 100);
  // The left three quarters step down, the right quarter up; the wheel by its sign.
  settings_menu_pointer(vr.x + (3 * vr.width) / 4 - 1, vr.y + vr.height - 1, true, 0);
  EXPECT_EQ(working_settings().volume, 95);
  settings_menu_pointer(vr.x + (3 * vr.width) / 4, vr.y, true, 0);
  EXPECT_EQ(working_settings().volume, 100);
  settings_menu_pointer(vr.x + 2, vr.y + 2, false, -120);
  settings_menu_pointer(vr.x + 2, vr.y + 2, false, -1);
  EXPECT_EQ(working_settings().volume, 90);
  settings_menu_pointer(vr.x + 2, vr.y + 2, false, 240);
  EXPECT_EQ(working_settings().volume, 95);
  // Outside every region nothing happens.
  settings_menu_pointer(vr.x + vr.width, vr.y, true, 0);
  settings_menu_pointer(0, 0, true, 5);
  EXPECT_EQ(working_settings().volume, 95);
  EXPECT_EQ(settings_menu_cursor(), volume);

  // A bar button selects on a move and acts on a click.
  const MenuHitRegion cancel = region_of(-1, kButtonCancel);
  settings_menu_pointer(cancel.x, cancel.y, false, 0);
  EXPECT_EQ(settings_menu_cursor(), rows());
  EXPECT_EQ(settings_menu_button(), kButtonCancel);
  EXPECT_EQ(working_settings().volume, 95);
  settings_menu_pointer(cancel.x, cancel.y, true, 0);
  EXPECT_EQ(working_settings().volume, 100);

  // The dialog: only its two buttons answer the pointer.
  step("Window Size", 1);
  press_button(kButtonApply);
  render_overlay(1280, 960, nullptr);
  const MenuHitRegion keep = region_of(-1, kButtonKeep), revert = region_of(-1, kButtonRevert);
  settings_menu_pointer(revert.x + 1, revert.y + 1, false, 0);
  EXPECT_EQ(settings_menu_confirmation_choice(), 1);
  settings_menu_pointer(cancel.x, cancel.y, true, 0);  // the bar under the dialog is dead
  settings_menu_pointer(vr.x + 1, vr.y + 1, true, 1);
  EXPECT_TRUE(settings_menu_confirmation_pending());
  EXPECT_EQ(settings_menu_confirmation_choice(), 1);
  settings_menu_pointer(keep.x + 1, keep.y + 1, true, 0);
  EXPECT_FALSE(settings_menu_confirmation_pending());
  EXPECT_EQ(live_settings().window_width, 960);

  step("Window Size", -1);
  press_button(kButtonApply);
  render_overlay(1280, 960, nullptr);
  settings_menu_pointer(revert.x + revert.width - 1, revert.y + revert.height - 1, true, 0);
  EXPECT_FALSE(settings_menu_confirmation_pending());
  EXPECT_EQ(live_settings().window_width, 960);

  // Closed, the pointer does nothing.
  close_settings_menu();
  settings_menu_pointer(cancel.x, cancel.y, true, 0);
  EXPECT_FALSE(settings_menu_open());
}

TEST_F(SettingsMenuTest, DrawingGeometry) {
  open_settings_menu();
  render_overlay(1280, 960, nullptr);
  // s = 25, rowH = 37, 16 rows: PW 750, PH 852, at (265, 54).
  const std::vector<OverlayItem>& items = overlay_items();
  size_t first = 0;
  while (first < items.size() && !(items[first].kind == kOverlayFill && items[first].w == 1280)) ++first;
  ASSERT_LT(first + 4, items.size());
  EXPECT_EQ(items[first].colour, 0x8C000000u);
  const OverlayItem& panel = items[first + 1];
  EXPECT_EQ((std::vector<int>{panel.x, panel.y, panel.w, panel.h}), (std::vector<int>{265, 54, 750, 852}));
  EXPECT_EQ(panel.colour, 0xEE06060Au);
  EXPECT_EQ(items[first + 2].thickness, 2);
  EXPECT_EQ((std::vector<int>{items[first + 3].x, items[first + 3].w, items[first + 3].thickness}),
            (std::vector<int>{270, 740, 1}));
  const OverlayItem* title = find_text("PC SETTINGS");
  ASSERT_NE(title, nullptr);
  EXPECT_EQ((std::vector<int>{title->x, title->y, title->w, title->h, title->font_size, title->font_kind, title->align}),
            (std::vector<int>{265, 79, 750, 55, 37, 1, 1}));
  // Rows start at 79 + 55 + 12; the DISPLAY title, then Display Mode highlighted.
  const OverlayItem* display = find_text("DISPLAY");
  ASSERT_NE(display, nullptr);
  EXPECT_EQ((std::vector<int>{display->x, display->y, display->w, display->h, display->font_size}),
            (std::vector<int>{290, 146, 750, 37, 20}));
  EXPECT_EQ(display->colour, 0xFF5050C0u);
  const OverlayItem* mode = find_text("Display Mode");
  ASSERT_NE(mode, nullptr);
  EXPECT_EQ((std::vector<int>{mode->x, mode->y, mode->w, mode->h, mode->font_size}),
            (std::vector<int>{315, 183, 325, 37, 25}));
  EXPECT_EQ(mode->colour, 0xFFFFFFFFu);
  EXPECT_TRUE(mode->shadow);
  const OverlayItem* mode_value = find_text("   Windowed  \xE2\x80\xBA");
  ASSERT_NE(mode_value, nullptr);
  EXPECT_EQ((std::vector<int>{mode_value->x, mode_value->y, mode_value->w, mode_value->align}),
            (std::vector<int>{640, 183, 325, 2}));
  EXPECT_NE(find_text("\xE2\x80\xB9  On   "), nullptr);  // VSync on its last option
  EXPECT_NE(find_text("\xE2\x80\xB9  100%   "), nullptr);
  const OverlayItem* renderer = find_text("Renderer  *");
  ASSERT_NE(renderer, nullptr);
  EXPECT_EQ(renderer->colour, 0xFFD2DCE6u);
  const MenuHitRegion& region = settings_menu_regions().front();
  EXPECT_EQ((std::vector<int>{region.x, region.y, region.width, region.height, region.row, region.button}),
            (std::vector<int>{540, 183, 425, 37, 1, -1}));
  // The bar below the 16 rows, then the hint.
  const MenuHitRegion& apply = settings_menu_regions()[settings_menu_regions().size() - 5];
  EXPECT_EQ(apply.button, 0);
  EXPECT_EQ(apply.y, 146 + 16 * 37 + 12);
  // Buttons at 9 x s / 10, made smaller when the bar would not fit in PW - 2 x s.
  const char* const bar[] = {"APPLY", "CANCEL", "RESTORE DEFAULTS", "BACK", "EXIT GAME"};
  const auto bar_width = [&](int b) {
    int total = 4 * 25;
    for (const char* label : bar) total += measure_text(label, b, 1) + 2 * b;
    return total;
  };
  int b = 22, total = bar_width(b);
  if (total > 700) {
    b = b * 700 / total;
    total = 700;
  }
  const OverlayItem* apply_text = find_text("APPLY");
  ASSERT_NE(apply_text, nullptr);
  EXPECT_EQ(apply_text->font_size, b);
  EXPECT_EQ(apply_text->w, measure_text("APPLY", b, 1) + 2 * b);
  EXPECT_EQ(apply.x, 265 + (750 - total) / 2);
  EXPECT_EQ(apply_text->colour, 0xFFD2DCE6u);
  const OverlayItem& hint = overlay_items().back();
  EXPECT_EQ(hint.text.substr(0, 15), "Up/Down select ");
  EXPECT_EQ((std::vector<int>{hint.y, hint.font_size, hint.font_kind}), (std::vector<int>{apply.y + 37 + 12, 16, 2}));

  // The dialog, over the unhighlighted rows.
  step("Window Size", 1);
  press_button(kButtonApply);
  render_overlay(1280, 960, nullptr);
  EXPECT_EQ(find_text("APPLY")->colour, 0xFFD2DCE6u);
  const OverlayItem* question = find_text("Keep these display settings?");
  ASSERT_NE(question, nullptr);
  // DW = 650, DH = 185 at (315, 387).
  EXPECT_EQ((std::vector<int>{question->x, question->y, question->w, question->h}),
            (std::vector<int>{315, 405, 650, 37}));
  const MenuHitRegion& keep = settings_menu_regions()[settings_menu_regions().size() - 2];
  const MenuHitRegion& revert = settings_menu_regions().back();
  EXPECT_EQ((std::vector<int>{keep.x, keep.y, keep.width, keep.height, keep.button}),
            (std::vector<int>{453, 498, 175, 37, 100}));
  EXPECT_EQ((std::vector<int>{revert.x, revert.button}), (std::vector<int>{652, 101}));
  EXPECT_EQ(find_text("KEEP")->colour, 0xFFFFFFFFu);
  EXPECT_EQ(find_text("REVERT")->colour, 0xFFD2DCE6u);
}

TEST_F(SettingsMenuTest, SmallPicturesShrinkTheTextButNotBelowEleven) {
  open_settings_menu();
  for (const auto& [w, h, size] : std::vector<std::tuple<int, int, int>>{{640, 480, 13}, {640, 300, 11}, {100, 40, 11}, {20, 10, 11}, {1, 1, 11}}) {
    render_overlay(w, h, nullptr);
    const OverlayItem* mode = find_text("Display Mode");
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(mode->font_size, size) << w << "x" << h;
  }
}

TEST_F(SettingsMenuTest, TheHostFrameHoldsTheGameWhileTheMenuIsOpen) {
  // The hold loop drives the menu as the window procedure would: each sleep is one pass.
  static std::vector<std::function<void()>> script;
  static int passes;
  passes = 0;
  script = {
      [] { window_key_down(kVkDown); },                                 // Window Size
      [] { window_key_down(kVkRight); },                                // 960 x 720
      [] { window_key_down(kVkReturn); window_key_down(kVkReturn); },   // APPLY
      [] { g_host_now_us += 7000000; },
      [] { g_host_now_us += 8000000; },                                 // the deadline
      [] { window_key_down(kVkEscape); },                               // close
  };
  host_frame_set_sleep_for_tests([](int ms) {
    EXPECT_EQ(ms, 10);
    if (passes < static_cast<int>(script.size())) script[static_cast<size_t>(passes)]();
    else close_settings_menu();
    ++passes;
  });
  const std::vector<uint32_t> picture(64 * 48, 0xFF204060);
  window_key_down(kVkF1);
  const uint64_t start = g_host_now_us;
  host_frame_update(picture.data(), 64, 48);
  EXPECT_FALSE(settings_menu_open());
  EXPECT_EQ(passes, 6);
  EXPECT_EQ(g_host_now_us - start, 15000000u);
  // The countdown ran out in the loop: the window size came back.
  EXPECT_EQ(live_settings().window_width, 640);
  EXPECT_NE(ini().find("window_width=640"), std::string::npos);
  EXPECT_EQ(host_frame_count(), 1u);
}

TEST_F(SettingsMenuTest, ControllerDrivesTheMenu) {
  input_set_key_source_for_tests([] { return true; }, [](int) { return false; });
  SDL_VirtualJoystickDesc d{};
  d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
  d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
  d.naxes = SDL_CONTROLLER_AXIS_MAX;
  d.nbuttons = 15;
  d.button_mask = (1u << 15) - 1;
  d.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
  d.name = "Menu Pad";
  const int index = SDL_JoystickAttachVirtualEx(&d);
  ASSERT_GE(index, 0);
  poll_input();  // the new controller is opened
  ASSERT_EQ(controller_count(), 1u);
  SDL_Joystick* j = SDL_JoystickFromInstanceID(SDL_JoystickGetDeviceInstanceID(index));
  ASSERT_NE(j, nullptr);
  const auto press = [&](std::initializer_list<SDL_GameControllerButton> held) {
    for (SDL_GameControllerButton b : held) SDL_JoystickSetVirtualButton(j, b, 1);
    poll_input();
    for (int b = 0; b < 15; ++b) SDL_JoystickSetVirtualButton(j, b, 0);
    poll_input();
  };

  press({SDL_CONTROLLER_BUTTON_BACK, SDL_CONTROLLER_BUTTON_START});
  ASSERT_TRUE(settings_menu_open());
  press({SDL_CONTROLLER_BUTTON_DPAD_DOWN});
  EXPECT_EQ(settings_menu_cursor(), row_index("Window Size"));
  press({SDL_CONTROLLER_BUTTON_DPAD_RIGHT});
  EXPECT_EQ(working_settings().window_width, 960);
  press({SDL_CONTROLLER_BUTTON_A});  // CROSS: to APPLY
  press({SDL_CONTROLLER_BUTTON_A});  // APPLY
  ASSERT_TRUE(settings_menu_confirmation_pending());
  press({SDL_CONTROLLER_BUTTON_START});  // START alone reverts and leaves the menu open
  EXPECT_FALSE(settings_menu_confirmation_pending());
  EXPECT_TRUE(settings_menu_open());
  EXPECT_EQ(live_settings().window_width, 640);
  press({SDL_CONTROLLER_BUTTON_DPAD_UP});  // from the bar to the last row
  EXPECT_EQ(settings_menu_cursor(), row_index("Performance Overlay"));
  press({SDL_CONTROLLER_BUTTON_B});  // CIRCLE closes
  EXPECT_FALSE(settings_menu_open());
  SDL_JoystickDetachVirtual(index);
}

#if !defined(_WIN32)
// The open menu drawn with FreeType and the DejaVu fonts is compared with a stored picture
// (GM3_UPDATE_GOLDEN=1 writes it anew).
TEST_F(SettingsMenuTest, GoldenPicture) {
  add_mod_option("test.flag", "Test flag", &g_mod_flag);
  live_settings().volume = 47;
  live_settings().render_scale = 9;  // shows "-"
  open_settings_menu();
  keys(kVkDown, 2);  // VSync highlighted
  const int w = 640, h = 480;
  const uint32_t* p = render_overlay(w, h, nullptr);
  ASSERT_NE(p, nullptr);
  test::expect_golden_pam(std::string(GM3_SOURCE_DIR) + "/tests/data/settings_menu_golden_640x480.pam", p, w, h);
}
#endif

using SettingsMenuDeathTest = SettingsMenuTest;

TEST_F(SettingsMenuDeathTest, ExitGameSavesAndEndsWithZero) {
  // The dying child runs this test anew: both share the parent's settings folder.
  if (!std::getenv("GM3_TEST_DEATH_DIR")) test::set_env_var("GM3_TEST_DEATH_DIR", dir_.str());
  test::set_env_var("APPDATA", std::getenv("GM3_TEST_DEATH_DIR"));
  live_settings().volume = 35;
  open_settings_menu();
  EXPECT_EXIT(press_button(kButtonExitGame), ::testing::ExitedWithCode(0), "");
  EXPECT_NE(test::read_file(settings_path("settings.ini")).find("volume=35"), std::string::npos);
  test::unset_env_var("GM3_TEST_DEATH_DIR");
}

}  // namespace
}  // namespace gm3
