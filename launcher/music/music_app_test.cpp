#include "launcher/music/music_app.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "launcher/music/music_player.h"
#include "tests/support/launcher_window_fixture.h"

namespace gm3::launcher {
namespace {

namespace fs = std::filesystem;

struct MusicApp : test::LauncherWindow {
  // Runs the music thread as the window would start it and returns what it posted.
  uint64_t run_music_thread() {
    platform.posted.clear();
    start_music_thread(s);
    EXPECT_TRUE(s.music_thread_running);
    platform.run_threads();
    EXPECT_EQ(platform.posted.size(), 1u);
    if (platform.posted.empty()) return 99;
    EXPECT_EQ(platform.posted[0].first, kMsgMusicLoaded);
    s.music_thread_running = false;  // as the window does on the report
    return platform.posted[0].second;
  }
};

#ifdef GM3_MUSIC_FIXTURES
TEST_F(MusicApp, TheThreadFindsTheFileBesideTheLauncherOrBesideTheSettings) {
  const fs::path tone = fs::path(GM3_MUSIC_FIXTURES) / "tone_48k.mp3";
  // Nowhere: the report says so, the thunder is made all the same.
  EXPECT_EQ(run_music_thread(), 2u);
  EXPECT_TRUE(thunder_set_made(s.music));
  s.settings.music_on = 1;
  on_music_loaded(s, 2);
  EXPECT_EQ(test::narrow(s.music_error), "Launcher music file not found (music\\launcher_theme.mp3).");
  EXPECT_EQ(s.music.track, nullptr);
  EXPECT_NE(s.music.device, 0u);  // the storm's thunder needs the device
  EXPECT_EQ(s.music.music_target.load(), 0.0f);

  // Beside the settings file.
  fs::create_directories(dir.path() / "music");
  fs::copy_file(tone, dir.path() / "music" / "launcher_theme.mp3");
  EXPECT_EQ(run_music_thread(), 1u);
  EXPECT_EQ(s.music.device, 0u);  // stopped before the load
  EXPECT_EQ(test::narrow(s.music_error), "");
  ASSERT_NE(s.music.track, nullptr);

  // Beside the launcher first; a file that is no music reports its sentence.
  fs::create_directories(launcher_dir / "music");
  std::ofstream(launcher_dir / "music" / "launcher_theme.mp3") << "not music";
  EXPECT_EQ(run_music_thread(), 0u);
  EXPECT_EQ(test::narrow(s.music_error).rfind("The music file could not be opened (", 0), 0u) << test::narrow(s.music_error);
  EXPECT_EQ(s.music.track, nullptr);
}
#endif

TEST_F(MusicApp, TheDeviceSoundsWhenMusicOrThunderNeedsIt) {
  generate_thunder_set(&s.music, 9);
  struct Case {
    int32_t music_on, storm, animated;
    bool running;
    bool device;
  };
  const Case cases[] = {
      {1, 1, 1, false, true},   // thunder without a track
      {0, 1, 1, false, true},
      {0, 0, 1, false, false},  // nothing wants it: closed
      {0, 1, 0, false, false},
      {1, 1, 1, true, false},   // the game runs: the device stays as it was (closed)
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.music_on << c.storm << c.animated << c.running);
    s.settings.music_on = c.music_on;
    s.settings.storm = c.storm;
    s.settings.animated_effects = c.animated;
    s.game_running = c.running;
    s.settings.music_volume = 70;
    apply_music_settings(s);
    EXPECT_EQ(s.music.device != 0, c.device);
    EXPECT_FLOAT_EQ(s.music.target_volume.load(), 0.49f);
    EXPECT_EQ(s.music.music_target.load(), 0.0f);  // no track: never music
  }
  // While the music thread loads, the device is left alone.
  s.game_running = false;
  s.music_thread_running = true;
  apply_music_settings(s);
  EXPECT_EQ(s.music.device, 0u);
}

}  // namespace
}  // namespace gm3::launcher
