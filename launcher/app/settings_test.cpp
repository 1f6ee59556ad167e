#include "launcher/app/settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "launcher/app/file_ops.h"
#include "launcher/app/profile.h"
#include "tests/support/launcher_power_cut.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wide_text.h"

namespace gm3::launcher {
namespace {

namespace fs = std::filesystem;
using test::narrow;
using test::wide;

// Launcher paths join with '\', the host's paths may use '/'.
bool same_path(const char16_t* launcher_path, const fs::path& host) {
  std::string a = narrow(launcher_path), b = host.string();
  for (std::string* t : {&a, &b})
    for (char& c : *t)
      if (c == '\\') c = '/';
  return a == b;
}

// The file's text as UTF-8: a file that starts with the UTF-16 byte-order mark (Windows
// writes launcher.ini in Unicode) is converted.
std::string profile_text(const fs::path& p) {
  const std::string bytes = test::read_file(p.string());
  if (bytes.size() < 2 || uint8_t(bytes[0]) != 0xFF || uint8_t(bytes[1]) != 0xFE) return bytes;
  std::u16string units;
  for (size_t i = 2; i + 1 < bytes.size(); i += 2)
    units += char16_t(uint8_t(bytes[i]) | uint8_t(bytes[i + 1]) << 8);
  return narrow(units);
}

// A launcher folder and an application-data folder in one temporary folder; the files are
// written in the private-profile format, which both builds' readers take.
struct SettingsFixture : ::testing::Test {
  test::TempDir dir;
  std::u16string launcher = wide((dir.path() / "launcher").string());
  std::u16string app_data = wide((dir.path() / "appdata").string());
  fs::path new_file = dir.path() / "appdata" / "Gravenmoor3Zidaroiled" / "launcher.ini";
  fs::path old_file = dir.path() / "launcher" / "launcher.ini";
  SettingsFixture() { fs::create_directories(dir.path() / "launcher"); }
  void write(const fs::path& p, const std::string& text) {
    fs::create_directories(p.parent_path());
    dir.write(fs::relative(p, dir.path()).string(), text);
  }
  LauncherSettings load() {
    LauncherSettings s;
    load_launcher_settings_from(&s, launcher.c_str(), app_data.c_str());
    return s;
  }
};

TEST_F(SettingsFixture, StoredNumbersAreClampedAndReduced) {
  struct Case {
    const char* line;
    int32_t LauncherSettings::*field;
    int32_t want;
  };
  const Case cases[] = {
      {"MusicVolume=250", &LauncherSettings::music_volume, 100},
      {"MusicVolume=-5", &LauncherSettings::music_volume, 0},
      {"MusicVolume=35", &LauncherSettings::music_volume, 35},
      {"Renderer=7", &LauncherSettings::renderer, 1},
      {"Renderer=-1", &LauncherSettings::renderer, 0},
      {"MusicOn=0", &LauncherSettings::music_on, 0},
      {"Storm=abc", &LauncherSettings::storm, 0},  // not a number: 0
      {"ReducedFlashing=12", &LauncherSettings::reduced_flashing, 1},
      {"AutoCheck=", &LauncherSettings::auto_check, 1},  // empty: the default
      {"Unknown=5", &LauncherSettings::music_volume, 70},
  };
  for (const Case& c : cases) {
    write(new_file, std::string("[Launcher]\r\n") + c.line + "\r\n");
    const LauncherSettings s = load();
    EXPECT_EQ(s.*c.field, c.want) << c.line;
  }
}

TEST_F(SettingsFixture, NoFileGivesDefaultsAndWritesNothingUntilASave) {
  LauncherSettings s = load();
  EXPECT_EQ(narrow(s.install_dir), narrow(launcher) + "\\Game");
  EXPECT_TRUE(same_path(s.settings_file, new_file));
  EXPECT_EQ(s.music_volume, 70);
  EXPECT_EQ(s.music_on, 1);
  EXPECT_EQ(s.reduced_flashing, 0);
  EXPECT_FALSE(fs::exists(new_file));
  EXPECT_TRUE(fs::is_directory(new_file.parent_path()));

  // A save writes all twelve keys; empty texts come back empty, the others as saved.
  copy_text(s.runtime_exe, kPathCapacity, u"C:\\Spiele\\M\u00FCller\\\u6E38\u620F\\Gravenmoor3.exe");
  s.music_volume = 42;
  s.renderer = 1;
  s.storm = 0;
  ASSERT_TRUE(save_launcher_settings(s));
  const std::string text = profile_text(new_file);
  for (const char* key : {"InstallDir=", "LastIso=", "RuntimeExe=", "MusicOn=1", "MusicVolume=42", "MusicFades=1",
                          "AutoCheck=1", "Renderer=1", "ReturnAfterGame=1", "AnimatedEffects=1", "Storm=0",
                          "ReducedFlashing=0"})
    EXPECT_NE(text.find(key), std::string::npos) << key;
  EXPECT_LT(text.find("InstallDir="), text.find("ReducedFlashing="));
  LauncherSettings back = load();
  EXPECT_EQ(narrow(back.last_iso), "");
  EXPECT_EQ(back.runtime_exe, std::u16string(s.runtime_exe));  // every character kept
  EXPECT_EQ(narrow(back.install_dir), narrow(s.install_dir));
  EXPECT_EQ(back.music_volume, 42);
  EXPECT_EQ(back.renderer, 1);
  EXPECT_EQ(back.storm, 0);

  // Saving again rewrites the keys in place: one line each.
  back.music_volume = 43;
  ASSERT_TRUE(save_launcher_settings(back));
  const std::string again = profile_text(new_file);
  EXPECT_EQ(again.find("MusicVolume="), again.rfind("MusicVolume="));
  EXPECT_EQ(load().music_volume, 43);
}

TEST_F(SettingsFixture, TheOlderFileIsTakenOverOnce) {
  // Only the older file: its values are used, written to the new place, and it is deleted.
  write(old_file, "[Launcher]\r\nMusicVolume=12\r\nLastIso=D:\\dumps\\gm3.iso\r\n");
  LauncherSettings s = load();
  EXPECT_EQ(s.music_volume, 12);
  EXPECT_EQ(narrow(s.last_iso), "D:\\dumps\\gm3.iso");
  EXPECT_TRUE(fs::exists(new_file));
  EXPECT_FALSE(fs::exists(old_file));
  EXPECT_EQ(load().music_volume, 12);

  // Both files: the new one wins and the older one stays.
  write(old_file, "[Launcher]\r\nMusicVolume=99\r\n");
  EXPECT_EQ(load().music_volume, 12);
  EXPECT_TRUE(fs::exists(old_file));
}

constexpr const char* kOlderSettings = "[Launcher]\r\nMusicVolume=12\r\nLastIso=D:\\dumps\\gm3.iso\r\nStorm=0\r\n";

void expect_older_values(const LauncherSettings& s) {
  EXPECT_EQ(s.music_volume, 12);
  EXPECT_EQ(s.storm, 0);
  EXPECT_EQ(narrow(s.last_iso), "D:\\dumps\\gm3.iso");
}

// The take-over cut by a power cut (or the launcher killed) after any change it makes: every
// disk that can leave (what was flushed kept, the rest lost or kept) gives the older file's
// values at the next start and the one after, with the older file still there or the new one
// in place.
TEST_F(SettingsFixture, TheTakeOverCutAtAnyChangeKeepsTheOlderSettings) {
  write(old_file, kOlderSettings);
  test::FileCallRecord record;
  record.start(dir.path());
  expect_older_values(load());
  record.stop();
  ASSERT_GE(record.count(FileChange::kWrite), 1u);
  ASSERT_GE(record.count(FileChange::kDeleteFile), 1u);
  for (size_t n = 0; n <= record.calls.size(); ++n)
    for (const auto cut : test::FileCallRecord::kCuts) {
      SCOPED_TRACE(record.describe(n) + ", " + test::FileCallRecord::cut_name(cut));
      if (!record.rebuild(n, cut)) continue;
      expect_older_values(load());
      EXPECT_TRUE(fs::exists(old_file) || fs::exists(new_file));
      expect_older_values(load());
    }
  EXPECT_GT(record.disks(), 4u);
}

// The first save, with no settings file yet, cut after any change it makes: every disk that
// can leave reads as the defaults (no file) or as the saved values, never as some keys of them.
TEST_F(SettingsFixture, TheFirstSaveCutAtAnyChangeLeavesNoFileOfSomeKeys) {
  LauncherSettings s = load();
  ASSERT_FALSE(fs::exists(new_file));
  s.music_volume = 33;
  s.storm = 0;
  copy_text(s.last_iso, kPathCapacity, u"E:\\gm3.iso");
  test::FileCallRecord record;
  record.start(dir.path());
  ASSERT_TRUE(save_launcher_settings(s));
  record.stop();
  for (size_t n = 0; n <= record.calls.size(); ++n)
    for (const auto cut : test::FileCallRecord::kCuts) {
      SCOPED_TRACE(record.describe(n) + ", " + test::FileCallRecord::cut_name(cut));
      if (!record.rebuild(n, cut)) continue;
      const LauncherSettings back = load();
      const bool saved = back.music_volume == 33 && back.storm == 0 && narrow(back.last_iso) == "E:\\gm3.iso";
      const bool defaults = back.music_volume == 70 && back.storm == 1 && narrow(back.last_iso).empty();
      EXPECT_TRUE(saved || defaults) << back.music_volume << " " << back.storm << " " << narrow(back.last_iso);
      EXPECT_EQ(defaults, !fs::exists(new_file));
    }
  EXPECT_GT(record.disks(), 2u);
}

// A take-over whose write, flush, create or move fails, or whose move is said made and is not:
// the older file stays as it was, no new file takes its place and nothing of the attempt is
// left; the next start takes it over.
TEST_F(SettingsFixture, AFailedTakeOverKeepsTheOlderFile) {
  const auto partial = [](const char16_t* path) { return narrow(path).find("launcher.ini.partial") != std::string::npos; };
  static bool (*is_partial)(const char16_t*) = nullptr;
  is_partial = +partial;
  FileTestHooks refused_write, refused_flush, refused_create, refused_move, lying_move;
  refused_write.before_write = [](const char16_t* path, size_t, void*) { return !is_partial(path); };
  refused_flush.before_flush = [](const char16_t* path, void*) { return !is_partial(path); };
  refused_create.refuse_create = [](const char16_t* path, void*) { return is_partial(path); };
  refused_move.refuse_move = [](const char16_t* from, const char16_t*, void*) { return is_partial(from); };
  lying_move.pretend_move = [](const char16_t* from, const char16_t*, void*) { return is_partial(from); };
  const struct {
    const char* what;
    FileTestHooks hooks;
  } cases[] = {{"a refused write", refused_write},
               {"a refused flush", refused_flush},
               {"a refused create", refused_create},
               {"a refused move", refused_move},
               {"a move said made and not made", lying_move}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(dir.path() / "appdata");
    write(old_file, kOlderSettings);
    set_file_test_hooks(c.hooks);
    const LauncherSettings s = load();
    set_file_test_hooks({});
    expect_older_values(s);
    EXPECT_EQ(test::read_file(old_file.string()), kOlderSettings);
    EXPECT_FALSE(fs::exists(new_file));
    EXPECT_FALSE(fs::exists(new_file.string() + ".partial"));
    expect_older_values(load());
    EXPECT_FALSE(fs::exists(old_file));
    EXPECT_TRUE(fs::exists(new_file));
    expect_older_values(load());
  }
}

TEST_F(SettingsFixture, AnUnwritableSettingsFolderKeepsTheOlderFile) {
  write(old_file, "[Launcher]\r\nMusicVolume=12\r\n");
  // A file where the settings folder should be: the folder cannot be made, the save fails.
  write(dir.path() / "appdata" / "Gravenmoor3Zidaroiled", "in the way");
  LauncherSettings s = load();
  EXPECT_EQ(s.music_volume, 12);
  EXPECT_TRUE(fs::exists(old_file));
  EXPECT_FALSE(save_launcher_settings(s));
}

TEST_F(SettingsFixture, WithoutAnApplicationDataFolderTheFileLivesBesideTheLauncher) {
  write(old_file, "[Launcher]\r\nStorm=0\r\n");
  LauncherSettings s;
  load_launcher_settings_from(&s, launcher.c_str(), u"");
  EXPECT_EQ(s.storm, 0);
  EXPECT_TRUE(same_path(s.settings_file, old_file));
  EXPECT_TRUE(fs::exists(old_file));  // it is the settings file itself

  copy_text(s.install_dir, kPathCapacity, u"D:\\Custom");
  s.music_volume = 5;
  reset_launcher_settings(&s, launcher.c_str());
  EXPECT_EQ(narrow(s.install_dir), narrow(launcher) + "\\Game");
  EXPECT_EQ(s.music_volume, 70);
  EXPECT_TRUE(same_path(s.settings_file, old_file));
}

TEST_F(SettingsFixture, HandEditedFilesAreReadWithinTheirLimits) {
  // Other sections and unknown keys are ignored, names fold ASCII case, a long line is cut.
  const std::string long_path = "C:\\" + std::string(2000, 'p');
  write(new_file, "; a comment\r\n[Other]\r\nMusicVolume=1\r\n[launcher]\r\nmusicvolume = 33 \r\nJunk\r\nLastIso=" +
                      long_path + "\r\nUnknown=5\r\n");
  const LauncherSettings s = load();
  EXPECT_EQ(s.music_volume, 33);
  EXPECT_EQ(text_length(s.last_iso), kPathCapacity - 1);
  EXPECT_EQ(narrow(s.last_iso), long_path.substr(0, kPathCapacity - 1));

  // A write into a file with other sections touches only its own key.
  ASSERT_TRUE(profile_write_string(wide(new_file.string()).c_str(), u"Launcher", u"MusicVolume", u"34"));
  const std::string text = profile_text(new_file);
  EXPECT_NE(text.find("[Other]"), std::string::npos);
  EXPECT_NE(text.find("Unknown=5"), std::string::npos);
  EXPECT_EQ(profile_read_int(wide(new_file.string()).c_str(), u"Other", u"MusicVolume", 0), 1);
  EXPECT_EQ(profile_read_int(wide(new_file.string()).c_str(), u"Launcher", u"MusicVolume", 0), 34);
}


// launcher.ini as the system's file functions and a user's editor leave it, or as junk.
TEST_F(SettingsFixture, OnlyAFileThatIsNoSettingsFileAtAllCountsAsUnreadable) {
  std::string utf16 = "\xFF\xFE";
  for (char c : std::string("[Launcher]\r\nMusicVolume=30\r\n")) utf16 += std::string(1, c) + '\0';
  struct Case {
    const char* what;
    std::string bytes;
    bool unreadable;
  };
  const Case cases[] = {
      {"the system's own UTF-16 file", utf16, false},
      {"UTF-8 with a byte-order mark", "\xEF\xBB\xBF[Launcher]\r\nMusicVolume=30\r\n", false},
      {"a path in the system's code page", "[Launcher]\r\nLastIso=C:\\Spiele\\M\xFCller\\gm3.iso\r\n", false},
      {"a typo in a key, a value and a section", "[Launcher\r\nMusicVolme=30\r\nStorm=of\r\n", false},
      {"only a comment", "; my launcher settings\n", false},
      {"empty", "", false},
      {"blank lines", "\r\n   \r\n\t\r\n", false},
      {"an editor's end-of-file mark", "[Launcher]\r\nStorm=0\r\n\x1A", false},
      {"NUL bytes (a file cut by a crash)", std::string(4096, '\0'), true},
      {"settings followed by NUL bytes", "[Launcher]\r\nStorm=0\r\n" + std::string(512, '\0'), true},
      {"binary junk", "\x89PNG\r\n\x1A\n\x00\x00\x00\rIHDR\x00\x00\x01\x00", true},
      {"text without one settings line", "this is not\r\na settings file\r\n", true},
  };
  for (const Case& c : cases) {
    write(new_file, c.bytes);
    EXPECT_EQ(settings_file_unreadable(wide(new_file.string()).c_str()), c.unreadable) << c.what;
    EXPECT_EQ(load().file_unreadable, c.unreadable) << c.what;
  }
  EXPECT_FALSE(settings_file_unreadable(wide((dir.path() / "missing.ini").string()).c_str()));
}

TEST_F(SettingsFixture, ABinarySettingsFileGivesTheDefaultsAndIsRewrittenClean) {
  std::string junk;
  for (int i = 0; i < 3000; ++i) junk.push_back(static_cast<char>((i * 7919) >> 3));
  junk += "\r\n[Launcher]\r\nMusicVolume=5\r\nStorm=0\r\n";  // even settings lines in it are not taken
  write(new_file, junk);
  LauncherSettings s = load();
  EXPECT_TRUE(s.file_unreadable);
  EXPECT_EQ(s.music_volume, 70);
  EXPECT_EQ(s.storm, 1);
  EXPECT_EQ(narrow(s.install_dir), narrow(launcher) + "\\Game");
  EXPECT_EQ(test::read_file(new_file.string()), junk);  // nothing is written at start-up

  // The save at close: a clean file of the twelve keys, nothing of the junk.
  s.music_volume = 44;
  ASSERT_TRUE(save_launcher_settings(s));
  const std::string text = profile_text(new_file);
  EXPECT_EQ(text.find('\0'), std::string::npos);
  EXPECT_EQ(text.find(junk.substr(0, 64)), std::string::npos);
  EXPECT_EQ(text.find("[Launcher]"), text.rfind("[Launcher]"));
  for (const char* key : {"InstallDir=", "LastIso=", "RuntimeExe=", "MusicOn=1", "MusicVolume=44", "MusicFades=1",
                          "AutoCheck=1", "Renderer=0", "ReturnAfterGame=1", "AnimatedEffects=1", "Storm=1",
                          "ReducedFlashing=0"})
    EXPECT_NE(text.find(key), std::string::npos) << key;
  const LauncherSettings back = load();
  EXPECT_FALSE(back.file_unreadable);
  EXPECT_EQ(back.music_volume, 44);

  // A hand-edited file with a typo is read as far as it goes and kept whole by a save.
  write(new_file, "[Launcher]\r\nMusicVolume=3O\r\nStrom=0\r\n; mine\r\n");
  LauncherSettings typo = load();
  EXPECT_FALSE(typo.file_unreadable);
  EXPECT_EQ(typo.music_volume, 3);
  ASSERT_TRUE(save_launcher_settings(typo));
  EXPECT_NE(profile_text(new_file).find("Strom=0"), std::string::npos);
}

}  // namespace
}  // namespace gm3::launcher
