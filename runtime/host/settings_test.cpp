/*
 * Checks how the settings file is written, read back, clamped and protected against failed starts,
 * using real files in the fixture's folder. A test either fills live_settings() and calls
 * write_settings(), or puts raw bytes in place with write_ini(); start() then reads them, and the
 * live values, the log and the files are compared. The startup.lock marker ties starts together: a
 * start leaves it, startup_complete() removes it, and a start that finds it uses safe display
 * values. Hooks for mod options and disk flushes record into globals, which must be cleared before
 * the step being checked.
 */
#include "runtime/host/settings.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "runtime/core/disk_flush.h"
#include "runtime/host/overlay.h"
#include "runtime/host/settings_files.h"
#include "tests/support/host_fixture.h"
#include "tests/support/temp_dir.h"

namespace gm3 {
namespace {

namespace fs = std::filesystem;
using test::read_file;

#if defined(_WIN32)
// The line end that write_settings() must produce here. File contents are compared as whole
// strings, so expected text has to carry it.
constexpr const char* kNl = "\r\n";
#else
constexpr const char* kNl = "\n";
#endif

// Kept as a list in call order, so a missing, repeated or reordered mod line makes the comparison
// fail.
std::vector<std::pair<std::string, int>> g_saved_mods;
void record_saved_mod(const std::string& key, int value) { g_saved_mods.emplace_back(key, value); }
// Ends its lines with a plain "\n", yet the round-trip test expects kNl after them, so the stream
// passed in must do the translation.
void write_two_mods(FILE* f) {
  std::fprintf(f, "mod.%s=%d\n", "cheats.infinite_health", 1);
  std::fprintf(f, "mod.%s=%d\n", "cheats.no_panic", 0);
}

class SettingsTest : public test::HostFixture {
 protected:
  std::string ini() const { return settings_path("settings.ini"); }
  std::string marker() const { return settings_path("startup.lock"); }
  // Opened in binary mode so that "\r\n" and "\n" reach the file exactly as the test spells them.
  // The ASSERT leaves only this helper, not the calling test.
  void write_ini(const std::string& text) const {
    FILE* f = std::fopen(ini().c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
  }
  // A new start of the program: fresh records, then reading.
  void start() const {
    // Without the reset, a value assigned before write_settings() could still be live and pass for
    // one that was read.
    settings_reset_for_tests();
    read_settings();
  }
};

TEST_F(SettingsTest, FolderAndFileNames) {
  const char sep = settings_path_separator();
  EXPECT_EQ(settings_folder(), dir_.str() + sep + "Gravenmoor3Zidaro");
  EXPECT_TRUE(fs::is_directory(settings_folder()));
  EXPECT_EQ(settings_path("startup.lock"), dir_.str() + sep + "Gravenmoor3Zidaro" + sep + "startup.lock");

  // With APPDATA unset the current directory serves as the folder, and the program's own subfolder
  // is dropped as well.
  test::unset_env_var("APPDATA");
  EXPECT_EQ(settings_folder(), ".");
  EXPECT_EQ(settings_path("settings.ini"), std::string(".") + sep + "settings.ini");
}

TEST_F(SettingsTest, DefaultsGiveTheNineteenLines) {
  write_settings();
  // Two header lines and 17 keys make the 19. Comparing the whole file also pins the key order and
  // rules out extra lines, such as mod options when no hook is set.
  std::string expected = std::string("; Gravenmoor 3 PC Zidaro settings (written by v1.0.5). Delete this file to restore defaults.") +
                         kNl + "[pc]" + kNl;
  for (const char* line : {"renderer=0", "adapter=", "display_mode=0", "fullscreen_width=0", "fullscreen_height=0",
                           "fullscreen_refresh_num=0", "fullscreen_refresh_den=1", "window_width=1280",
                           "window_height=960", "vsync=1", "filter=1", "scaling=0", "volume=100", "perf_overlay=0",
                           "render_scale=0", "texture_filter=0", "sharpening=0"}) {
    expected += std::string(line) + kNl;
  }
  EXPECT_EQ(read_file(ini()), expected);
  EXPECT_FALSE(fs::exists(ini() + ".tmp"));
}

TEST_F(SettingsTest, EveryKeyAndTheModOptionsRoundTrip) {
  settings_set_mod_hooks_for_tests(record_saved_mod, write_two_mods);
  // Each field gets a value other than its default, so a key that is not written or not read shows
  // up as a difference.
  PcSettings s;
  s.renderer = 1;
  s.adapter = "Radeon  RX 6600 ";  // inner and trailing spaces are part of the value
  s.display_mode = 2;
  s.fullscreen_width = 2560;
  s.fullscreen_height = 1440;
  // With the denominator below this is 143998 / 1000 = 143.998, a rate that one whole number could
  // not hold.
  s.fullscreen_refresh_num = 143998;
  s.fullscreen_refresh_den = 1000;
  s.window_width = 1024;
  s.window_height = 768;
  s.vsync = 0;
  s.filter = 0;
  s.scaling = 1;
  s.volume = 37;
  s.perf_overlay = 1;
  s.texture_filter = 1;
  s.sharpening = 2;
  s.render_scale = 3;
  live_settings() = s;
  write_settings();

  const std::string text = read_file(ini());
  EXPECT_NE(text.find(std::string("render_scale=3") + kNl + "texture_filter=1" + kNl + "sharpening=2" + kNl +
                      "mod.cheats.infinite_health=1" + kNl + "mod.cheats.no_panic=0" + kNl),
            std::string::npos)
      << text;

  // Drops anything recorded before this point, so the list compared below comes from the reading
  // alone.
  g_saved_mods.clear();
  start();
  EXPECT_EQ(live_settings(), s);
  EXPECT_FALSE(settings_safe_mode());
  const std::vector<std::pair<std::string, int>> mods = {{"cheats.infinite_health", 1}, {"cheats.no_panic", 0}};
  EXPECT_EQ(g_saved_mods, mods);
  EXPECT_NE(log_text().find("settings: loaded " + ini()), std::string::npos);
}

TEST_F(SettingsTest, LinesAreReadByTheExactRules) {
  settings_set_mod_hooks_for_tests(record_saved_mod, nullptr);
  g_saved_mods.clear();
  const std::string long_value(509, '7');  // "x=" and these fill the first 511-character read
  // Keys must match exactly: a space before "=", a leading space or capitals make the key unknown.
  // Numbers may have leading spaces and a sign, and text after the digits is ignored, so "
  // +900px" gives 900. Where a key appears twice, the last line wins.
  write_ini(
      "; vsync=0\r\n"
      "[pc]=1\r\n"
      "[pc]\r\n"
      "no equals sign here\r\n"
      "vsync = 0\r\n"
      "VSYNC=0\r\n"
      " filter=0\r\n"
      "unknown_key=5\r\n"
      "volume=150\r\n"
      "window_width=100\r\n"
      "window_height=99999\r\n"
      "renderer=7\r\n"
      "fullscreen_refresh_den=0\r\n"
      "display_mode=5\r\n"
      "sharpening=9\r\n"
      "render_scale=-3\r\n"
      "fullscreen_width=-20\r\n"
      "fullscreen_height=  +900px\r\n"
      "perf_overlay=abc\r\n"
      "texture_filter=-1\r\n"
      "adapter=first\r\n"
      "adapter=second one \r\n"
      "scaling=1\r\n"
      "scaling=0\r\n"
      "mod.cheats.no_panic=1\r\n"
      "mod.=1\r\n"
      "mod.big=-12\r\n"
      "fullscreen_refresh_num=99999999999\r\n"
      "x=" + long_value + "volume=-5\n");
  start();
  const PcSettings& s = live_settings();
  // The default 1 survives because none of "; vsync=0", "vsync = 0" and "VSYNC=0" counts as this
  // key.
  EXPECT_EQ(s.vsync, 1);
  EXPECT_EQ(s.filter, 1);
  // Out-of-range numbers are moved to the nearest limit instead of being dropped: 100 becomes 320
  // here, and 99999 becomes 16384 below.
  EXPECT_EQ(s.window_width, 320);
  EXPECT_EQ(s.window_height, 16384);
  EXPECT_EQ(s.renderer, 1);
  EXPECT_EQ(s.fullscreen_refresh_den, 1);
  EXPECT_EQ(s.display_mode, 2);
  EXPECT_EQ(s.sharpening, 3);
  EXPECT_EQ(s.render_scale, 0);
  EXPECT_EQ(s.fullscreen_width, 0);
  EXPECT_EQ(s.fullscreen_height, 900);
  EXPECT_EQ(s.perf_overlay, 0);
  // The -1 turns into 1, not 0: this option treats a nonzero number as on instead of clamping it
  // to the lower limit.
  EXPECT_EQ(s.texture_filter, 1);
  // The trailing space stays in the value, while the "\r" of the line end does not.
  EXPECT_EQ(s.adapter, "second one ");
  EXPECT_EQ(s.scaling, 0);
  // 99999999999 does not fit in an int and stops at the largest one instead of wrapping.
  EXPECT_EQ(s.fullscreen_refresh_num, 2147483647);
  // The long line is read whole: its tail "volume=-5" is part of the value of "x".
  EXPECT_EQ(s.volume, 100);
  // Mod values reach the hook unclamped, as -12 shows, and an empty name after "mod." is passed on
  // too.
  const std::vector<std::pair<std::string, int>> mods = {{"cheats.no_panic", 1}, {"", 1}, {"big", -12}};
  EXPECT_EQ(g_saved_mods, mods);
}

TEST_F(SettingsTest, LongLinesAreReadWholeOrSkippedWhole) {
  struct Case {
    const char* what;
    std::string text;
    int volume;
    std::string adapter;
  };
  // Builds a line of exactly length characters that ends in tail. For ("x", 519, "volume=5") it
  // adds 519 - 2 - 8 = 509 fill characters, so the tail starts at offset 511. The length must
  // cover key, "=" and tail, or the unsigned subtraction wraps.
  const auto padded = [](const char* key, size_t length, const char* tail) {
    std::string line = std::string(key) + "=";
    line.append(length - line.size() - std::strlen(tail), 'p');
    return line + tail;
  };
  // The tails sit at multiples of 511, where a reader working in 511-character pieces would
  // mistake them for a new line and set the volume to 5. A 3000-character value is kept; one of
  // 100000 is dropped without losing the line after it. substr(8) cuts off "adapter=".
  const Case cases[] = {
      {"a tail at 511", padded("x", 511 + 8, "volume=5") + "\n", 100, ""},
      {"a tail at 1022", padded("x", 1022 + 8, "volume=5") + "\nfilter=0\n", 100, ""},
      {"511 characters and the next line", padded("x", 511, "volume=5") + "\nvolume=7\n", 7, ""},
      {"a long value read whole", padded("adapter", 3000, "end") + "\n", 100, padded("adapter", 3000, "end").substr(8)},
      {"too long, skipped whole", padded("adapter", 100000, "volume=5") + "\nvolume=9\n", 9, ""},
      {"too long at the end", "volume=3\n" + padded("x", 9000 + 8, "volume=5"), 3, ""},
      {"last line without newline", "volume=4", 4, ""},
  };
  for (const Case& c : cases) {
    write_ini(c.text);
    // Safe mode clears the adapter, which would spoil the case that expects the long value.
    fs::remove(marker());  // a normal start, not the safe one after an interrupted start
    start();
    EXPECT_EQ(live_settings().volume, c.volume) << c.what;
    EXPECT_EQ(live_settings().adapter, c.adapter) << c.what;
  }
}

TEST_F(SettingsTest, MissingFileKeepsTheDefaultsSilently) {
  start();
  EXPECT_EQ(live_settings(), PcSettings{});
  EXPECT_EQ(log_text().find("settings:"), std::string::npos);
  EXPECT_TRUE(fs::exists(marker()));  // the marker is made on every start
}

TEST_F(SettingsTest, SafeModeAcrossTwoStarts) {
  // The display fields differ from both the defaults and the safe values, so a reset that misses
  // one of them is noticed.
  PcSettings user;
  user.renderer = 1;
  user.adapter = "GPU";
  user.display_mode = 2;
  user.fullscreen_width = 1920;
  user.fullscreen_height = 1080;
  user.fullscreen_refresh_num = 60;
  user.fullscreen_refresh_den = 2;
  user.window_width = 800;
  user.window_height = 600;
  user.render_scale = 4;
  user.vsync = 0;
  user.filter = 0;
  user.scaling = 1;
  user.volume = 20;
  user.perf_overlay = 1;
  user.texture_filter = 1;
  user.sharpening = 1;
  live_settings() = user;
  write_settings();

  // First start: reads the user's settings and leaves the marker; it never completes.
  start();
  EXPECT_FALSE(settings_safe_mode());
  EXPECT_EQ(live_settings(), user);
  ASSERT_TRUE(fs::exists(marker()));

  // Second start: the marker is there.
  start();
  EXPECT_TRUE(settings_safe_mode());
  // Starts from the user's values because the fields not changed below, such as vsync and volume,
  // must survive safe mode. The safe render_scale is 1, although its default is 0.
  PcSettings safe = user;
  safe.renderer = 0;
  safe.adapter.clear();
  safe.display_mode = 0;
  safe.fullscreen_width = safe.fullscreen_height = safe.fullscreen_refresh_num = 0;
  safe.fullscreen_refresh_den = 1;
  safe.window_width = 1280;
  safe.window_height = 960;
  safe.render_scale = 1;
  EXPECT_EQ(live_settings(), safe);
  EXPECT_NE(log_text().find("settings: the previous start did not complete - using safe display settings"),
            std::string::npos);
  // The marker stays during a safe start too, so if that one also fails, the next is safe again.
  EXPECT_TRUE(fs::exists(marker()));

  startup_complete();
  EXPECT_FALSE(fs::exists(marker()));
  render_overlay(640, 480, nullptr);
  bool notice = false;
  for (const OverlayItem& item : overlay_items()) notice |= item.text == "Display settings were reset after a failed start";
  EXPECT_TRUE(notice);
  // Moves the fixture's clock six seconds on, by which time the notice must have gone.
  test::g_host_now_us += 6000000;
  render_overlay(640, 480, nullptr);
  for (const OverlayItem& item : overlay_items()) EXPECT_NE(item.text, "Display settings were reset after a failed start");

  // A second completion does nothing; the saved file now holds the safe values.
  startup_complete();
  // No marker is left, so this is a normal start, and the safe values it finds can only come from
  // the file.
  start();
  EXPECT_FALSE(settings_safe_mode());
  EXPECT_EQ(live_settings(), safe);
}

TEST_F(SettingsTest, ACompletedStartNeedsNoRewrite) {
  start();
  startup_complete();
  EXPECT_FALSE(fs::exists(marker()));
  EXPECT_FALSE(fs::exists(ini()));  // not safe mode: nothing written
}

TEST_F(SettingsTest, AFailedWriteLeavesThePreviousFileWhole) {
  live_settings().volume = 42;
  write_settings();
  const std::string before = read_file(ini());

  // The temporary file cannot be created.
  fs::create_directory(ini() + ".tmp");
  live_settings().volume = 7;
  write_settings();
  EXPECT_EQ(read_file(ini()), before);
  EXPECT_NE(log_text().find("settings: cannot write " + ini()), std::string::npos);
  fs::remove(ini() + ".tmp");

#if !defined(_WIN32)
  // The temporary file opens but its bytes never reach the disc (a full disc).
  fs::create_symlink("/dev/full", ini() + ".tmp");
  write_settings();
  EXPECT_EQ(read_file(ini()), before);
  // symlink_status looks at the link itself; a plain exists() would follow it to /dev/full and be
  // true even for the leftover link.
  EXPECT_FALSE(fs::exists(fs::symlink_status(ini() + ".tmp")));
#endif

  // And a write that works replaces the file.
  write_settings();
  EXPECT_NE(read_file(ini()).find("volume=7"), std::string::npos);
}

// What the counting stand-ins of the disk flushes saw when they were called.
struct FlushSeen {
  // Must be set before the hooks are installed, since both of them read files through it.
  std::string ini_path;
  int files = 0, folders = 0;
  bool fail_file = false;
  std::string ini_at_file_flush, temp_at_file_flush, ini_at_folder_flush, folder;
};
FlushSeen g_flush;
// Reads the files through their paths while the writer still has its stream open, so bytes left in
// that stream's buffer would be missing from temp_at_file_flush.
bool count_file_flush(std::FILE*) {
  ++g_flush.files;
  g_flush.ini_at_file_flush = fs::exists(g_flush.ini_path) ? read_file(g_flush.ini_path) : "(none)";
  g_flush.temp_at_file_flush = read_file(g_flush.ini_path + ".tmp");
  return !g_flush.fail_file;
}
bool count_folder_flush(const std::string& folder) {
  ++g_flush.folders;
  g_flush.folder = folder;
  g_flush.ini_at_folder_flush = read_file(g_flush.ini_path);
  return true;
}

// The new settings reach the disk under their temporary name before they replace the old
// file, and the folder is flushed after the rename; a flush that fails keeps the old file.
TEST_F(SettingsTest, TheNewFileIsOnTheDiskBeforeItReplacesTheOldOne) {
  live_settings().volume = 42;
  write_settings();
  const std::string before = read_file(ini());
  g_flush = FlushSeen{};
  g_flush.ini_path = ini();
  // Installed only after the first write, so the counts start with the write under test.
  set_disk_flush_hooks_for_tests({count_file_flush, count_folder_flush});
  // Removes the hooks however the test ends; otherwise later tests in the same process would go on
  // calling the counters.
  struct Restore {
    ~Restore() { set_disk_flush_hooks_for_tests({}); }
  } restore;

  live_settings().volume = 7;
  write_settings();
  const std::string after = read_file(ini());
  EXPECT_NE(after.find("volume=7"), std::string::npos);
  EXPECT_EQ(g_flush.files, 1);
  EXPECT_EQ(g_flush.ini_at_file_flush, before);  // not renamed yet
  EXPECT_EQ(g_flush.temp_at_file_flush, after);  // every byte written before the flush
  EXPECT_EQ(g_flush.folders, 1);
  EXPECT_EQ(g_flush.ini_at_folder_flush, after);  // the folder after the rename
  EXPECT_EQ(g_flush.folder, settings_folder());

  g_flush.fail_file = true;
  live_settings().volume = 3;
  write_settings();
  EXPECT_EQ(read_file(ini()), after);
  EXPECT_FALSE(fs::exists(ini() + ".tmp"));
  // Still 1 from the earlier write: after a failed file flush there is no rename, and so no folder
  // flush.
  EXPECT_EQ(g_flush.folders, 1);
  EXPECT_NE(log_text().find("settings: cannot write " + ini()), std::string::npos);
}

}  // namespace
}  // namespace gm3
