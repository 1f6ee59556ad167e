#include "launcher/app/window.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#ifdef _WIN32
#include <windows.h>
#endif

#include "launcher/app/commands.h"
#include "launcher/app/startup.h"
#include "launcher/ui/interface.h"
#include "launcher/ui/pages.h"
#include "tests/support/launcher_measure.h"
#include "tests/support/launcher_window_fixture.h"

namespace gm3::launcher {
namespace {

using test::narrow;
using test::wide;
using Window = test::LauncherWindow;

// Mouse sequences over a small zone table at scale 0.5 with a letterbox offset: a click needs
// the button down and up on the same enabled zone; a later zone covers an earlier one.
TEST_F(Window, AClickNeedsDownAndUpOnTheSameEnabledZone) {
  s.scale = 0.5f;
  s.offset_x = 40;
  s.offset_y = 10;
  auto client = [&](float dx, float dy) { return std::make_pair(int(40 + dx * 0.5f), int(10 + dy * 0.5f)); };
  struct Case {
    const char* name;
    float down_x, down_y, up_x, up_y;
    int32_t tab_after;
  };
  // Zones: tab 2 (id 2) at {100,100,100,40}; tab 3 (id 3) at {300,100,100,40}; tab 5 disabled at
  // {500,100,100,40}; tab 4 (id 4) registered last over the right half of tab 2's zone.
  const Case cases[] = {
      {"down and up on zone 2", 110, 110, 120, 130, 1},
      {"down on 2, up on 3", 110, 110, 310, 110, 0},
      {"down on the disabled zone", 510, 110, 510, 110, 0},
      {"down on 2, up on the disabled zone", 110, 110, 510, 110, 0},
      {"the later zone wins the overlap", 160, 110, 190, 120, 3},
      {"down and up in the letterbox", -40, 110, -40, 110, 0},
  };
  for (const Case& c : cases) {
    s.current_tab = 0;
    s.zone_count = 0;
    register_zone(s, 2, 100, 100, 100, 40, true);
    register_zone(s, 3, 300, 100, 100, 40, true);
    register_zone(s, 5, 500, 100, 100, 40, false);
    register_zone(s, 4, 150, 100, 50, 40, true);
    platform.calls.clear();
    const auto [dx, dy] = client(c.down_x, c.down_y);
    const auto [ux, uy] = client(c.up_x, c.up_y);
    on_left_button_down(s, dx, dy);
    const bool enabled_down = hit_test(s, dx, dy) && hit_test(s, dx, dy)->enabled;
    EXPECT_EQ(platform.called("capture"), enabled_down) << c.name;
    on_left_button_up(s, ux, uy);
    EXPECT_EQ(s.current_tab, c.tab_after) << c.name;
    EXPECT_EQ(s.pressed_id, 0) << c.name;
  }
}

TEST_F(Window, HoverFollowsTheEnabledZoneUnderThePointer) {
  register_zone(s, 2, 100, 100, 100, 40, true);
  register_zone(s, 5, 300, 100, 100, 40, false);
  on_mouse_move(s, 120, 110);
  EXPECT_EQ(s.hover_id, 2);
  on_mouse_move(s, 320, 110);  // a disabled zone: no hover
  EXPECT_EQ(s.hover_id, 0);
  on_mouse_move(s, 120, 110);
  platform.calls.clear();
  on_mouse_move(s, 130, 111);  // the same zone: no repaint
  EXPECT_FALSE(platform.called("invalidate"));
  on_mouse_leave(s);
  EXPECT_EQ(s.hover_id, 0);
  EXPECT_TRUE(platform.called("invalidate"));
}

TEST_F(Window, ATooltipShowsWhileThePointerRestsInItsBoxDisabledZonesToo) {
  register_zone(s, 12, 100, 100, 100, 40, false);  // a disabled button with its reason
  s.tooltip_zones[0] = DesignRect{100, 100, 100, 40};
  s.tooltip_zones[1] = DesignRect{400, 100, 100, 40};
  s.tooltip_zone_count = 2;
  struct Step {
    int x, y;
    int32_t tooltip;
    bool repaint;
  };
  const Step steps[] = {
      {120, 110, 0, true},    // into the first box
      {150, 130, 0, false},   // within it: the box stays, nothing redrawn
      {300, 110, -1, true},   // out of it
      {450, 110, 1, true},    // into the second
  };
  for (const Step& st : steps) {
    platform.calls.clear();
    on_mouse_move(s, st.x, st.y);
    EXPECT_EQ(s.tooltip_hover, st.tooltip) << st.x;
    EXPECT_EQ(platform.called("invalidate"), st.repaint) << st.x;
    EXPECT_EQ(s.hover_id, 0);
    EXPECT_TRUE(s.pointer_inside);
    EXPECT_FLOAT_EQ(s.pointer_x, static_cast<float>(st.x));
  }
  platform.calls.clear();
  on_mouse_leave(s);
  EXPECT_EQ(s.tooltip_hover, -1);
  EXPECT_FALSE(s.pointer_inside);
  EXPECT_TRUE(platform.called("invalidate"));
}

TEST_F(Window, DraggingTheVolumeSliderSavesOnlyOnRelease) {
  register_zone(s, 16, 858, 353, 130, 30, true);
  s.volume_track_left = 868;
  s.volume_track_width = 110;
  on_left_button_down(s, 900, 360);
  EXPECT_TRUE(s.dragging);
  EXPECT_EQ(s.settings.music_volume, 29);  // 32 / 110
  on_mouse_move(s, -50, 360);
  EXPECT_EQ(s.settings.music_volume, 0);
  on_mouse_move(s, 5000, 9000);
  EXPECT_EQ(s.settings.music_volume, 100);
  EXPECT_EQ(saved(u"MusicVolume"), "");  // nothing written during the drag
  EXPECT_EQ(log.calls, (std::vector<std::string>{"music_set_volume 29", "music_set_volume 0", "music_set_volume 100"}));
  on_left_button_up(s, 5000, 9000);
  EXPECT_FALSE(s.dragging);
  EXPECT_EQ(saved(u"MusicVolume"), "100");
  EXPECT_EQ(s.current_tab, 0);  // the slider runs no command

  // Halves round away from zero; an unchanged value is not set again.
  s.volume_track_left = 0;
  s.volume_track_width = 200;
  log.calls.clear();
  for (const auto& [x, want] : std::vector<std::pair<int, int>>{{1, 1}, {3, 2}, {5, 3}, {6, 3}, {199, 100}}) {
    set_volume_from_x(s, x);
    EXPECT_EQ(s.settings.music_volume, want) << x;
  }
  EXPECT_EQ(log.calls.size(), 4u);
}

TEST_F(Window, TabAndShiftTabWalkTheTabsWithTheirSideEffects) {
  for (int32_t from = 0; from < 5; ++from) {
    for (const bool shift : {false, true}) {
      s.current_tab = from;
      platform.calls.clear();
      on_key_down(s, Key::kTab, shift);
      const int32_t want = shift ? (from + 4) % 5 : (from + 1) % 5;
      EXPECT_EQ(s.current_tab, want) << from << shift;
      EXPECT_EQ(platform.called("timer 3 2000"), want == kTabControls) << from << shift;
      EXPECT_TRUE(platform.called("invalidate"));
    }
  }
  s.current_tab = kTabSetup;
  on_key_down(s, Key::kOther, false);
  EXPECT_EQ(s.current_tab, kTabSetup);
}

TEST_F(Window, EnterStartsTheGameOnlyFromSetupWhenItCanStart) {
  make_ready();
  struct Case {
    int32_t tab;
    bool job, launching, running, starts;
  };
  const Case cases[] = {
      {kTabSetup, false, false, false, true},  {kTabSettings, false, false, false, false},
      {kTabAbout, false, false, false, false}, {kTabSetup, true, false, false, false},
      {kTabSetup, false, true, false, false},  {kTabSetup, false, false, true, false},
  };
  for (const Case& c : cases) {
    s.current_tab = c.tab;
    s.job = c.job ? new JobRecord() : nullptr;
    s.game_launching = c.launching;
    s.game_running = c.running;
    platform.calls.clear();
    on_key_down(s, Key::kEnter, false);
    EXPECT_EQ(platform.called("start thread"), c.starts) << c.tab << c.job << c.launching << c.running;
    delete s.job;
    s.job = nullptr;
    platform.run_threads();  // the placed program does not start: one failure message
    platform.posted.clear();
  }
  // Not installed: Enter does nothing at all.
  s.game_launching = s.game_running = false;
  s.install_status.installed = 0;
  platform.calls.clear();
  on_key_down(s, Key::kEnter, false);
  EXPECT_FALSE(platform.called("start thread"));
}

TEST_F(Window, AStrikeQueuesItsThunderAndItPlaysWhenDue) {
  advance_thunder_queue(s, 10.0, true, 1.0f);
  ASSERT_EQ(s.thunder_count, 1);
  EXPECT_DOUBLE_EQ(s.thunders[0].due, 14.0);
  EXPECT_EQ(s.thunders[0].variant, 3);
  EXPECT_FLOAT_EQ(s.thunders[0].gain, 0.275f);
  advance_thunder_queue(s, 13.99, false, 0);
  EXPECT_TRUE(log.calls.empty());
  advance_thunder_queue(s, 14.0, false, 0);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"thunder 3 0.2750"}));
  EXPECT_EQ(s.thunder_count, 0);

  // Distances 0 and 0.5: variants 0 and 1, gains 0.5 and 0.3875.
  log.calls.clear();
  advance_thunder_queue(s, 0.0, true, 0.0f);
  advance_thunder_queue(s, 0.0, true, 0.5f);
  EXPECT_EQ(s.thunders[1].variant, 1);
  EXPECT_DOUBLE_EQ(s.thunders[1].due, 2.25);
  advance_thunder_queue(s, 3.0, false, 0);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"thunder 0 0.5000", "thunder 1 0.3875"}));
}

TEST_F(Window, TheQueueHoldsFourAndRemovesDueThundersByMovingTheLastIn) {
  const float distances[] = {0.9f, 0.0f, 0.8f, 0.1f, 0.0f};  // due 13.65, 10.5, 13.3, 10.85; the fifth ignored
  for (float d : distances) advance_thunder_queue(s, 10.0, true, d);
  ASSERT_EQ(s.thunder_count, 4);
  advance_thunder_queue(s, 11.0, false, 0);  // entries 1 and 3 are due
  EXPECT_EQ(log.calls, (std::vector<std::string>{"thunder 0 0.5000", "thunder 0 0.4775"}));
  ASSERT_EQ(s.thunder_count, 2);
  EXPECT_NEAR(s.thunders[0].due, 13.65, 1e-6);
  EXPECT_NEAR(s.thunders[1].due, 13.3, 1e-6);
}

TEST_F(Window, ADueThunderIsDroppedSilentlyWhenItsSettingsWentOffOrTheGameRuns) {
  struct Case {
    int32_t storm, animated;
    bool running;
  };
  for (const Case c : {Case{0, 1, false}, Case{1, 0, false}, Case{1, 1, true}}) {
    s.settings.storm = s.settings.animated_effects = 1;
    s.game_running = false;
    advance_thunder_queue(s, 0, true, 0.2f);
    ASSERT_EQ(s.thunder_count, 1);
    s.settings.storm = c.storm;
    s.settings.animated_effects = c.animated;
    s.game_running = c.running;
    advance_thunder_queue(s, 100, false, 0);
    EXPECT_EQ(s.thunder_count, 0);
    EXPECT_TRUE(log.calls.empty());
  }
  // With the storm off a strike queues nothing.
  s.settings.storm = 0;
  advance_thunder_queue(s, 0, true, 0.2f);
  EXPECT_EQ(s.thunder_count, 0);
}

TEST_F(Window, TheAnimationTickTakesItsTimeFromTheCounterAndSkipsAnIdleWindow) {
  s.scene_start = 1000;
  s.scene_frequency = 1000;
  platform.counter_now = 11000;  // t = 10
  log.strikes = {1.0f};
  log.strike_next = true;
  s.interface_dirty = false;
  on_timer(s, kTimerAnimation);
  ASSERT_EQ(s.thunder_count, 1);
  EXPECT_DOUBLE_EQ(s.thunders[0].due, 14.0);
  EXPECT_TRUE(platform.called("invalidate"));
  EXPECT_FALSE(s.interface_dirty);  // the scene only
  // Minimised or hidden: no tick.
  platform.idle = true;
  platform.counter_now = 20000;
  on_timer(s, kTimerSecond);
  EXPECT_EQ(s.thunder_count, 1);
  s.scene_frequency = 0;
  EXPECT_EQ(scene_seconds(s), 0.0);
}

TEST_F(Window, TheAnimationTimerRunsOnlyWithAnimatedEffects) {
  update_animation_timer(s);
  EXPECT_TRUE(platform.called("timer 5 66"));
  s.settings.animated_effects = 0;
  update_animation_timer(s);
  EXPECT_TRUE(platform.called("kill 5"));
  platform.has_window = false;
  platform.calls.clear();
  update_animation_timer(s);
  EXPECT_TRUE(platform.calls.empty());
}

TEST_F(Window, ClosingWithoutAJobFadesTheMusicAndDestroys) {
  ASSERT_TRUE(on_close_request(s));
  EXPECT_EQ(log.calls, (std::vector<std::string>{"fade 0.50 700"}));
  EXPECT_TRUE(platform.called("destroy"));
  s.settings.music_fades = 0;
  log.calls.clear();
  on_close_request(s);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"fade 0.05 700"}));
}

TEST_F(Window, ClosingDuringAnInstallationAsksAndDuringAVerifyDoesNot) {
  s.job = new JobRecord();
  s.job_kind = kInstallJob;
  platform.answers = {false};
  EXPECT_FALSE(on_close_request(s));
  EXPECT_EQ(s.job->cancel.load(), 0);
  EXPECT_FALSE(platform.called("destroy"));
  EXPECT_TRUE(log.calls.empty());
  EXPECT_TRUE(platform.called("ask Gravenmoor 3 Zidaroiled: The game is still being installed. Cancel the installation "
                              "and exit?"));
  platform.answers = {true};
  EXPECT_TRUE(on_close_request(s));
  EXPECT_EQ(s.job->cancel.load(), 1);
  EXPECT_TRUE(platform.called("wait worker 10000"));

  platform.calls.clear();
  s.job->cancel = 0;
  s.job_kind = kVerifyJob;
  EXPECT_TRUE(on_close_request(s));
  EXPECT_EQ(s.job->cancel.load(), 1);
  EXPECT_EQ(platform.calls, (std::vector<std::string>{"wait worker 10000", "destroy"}));
}

TEST_F(Window, ThreeTimersRepaintRefreshAndEndTheVibration) {
  platform.calls.clear();
  on_timer(s, kTimerProgress);
  EXPECT_TRUE(s.interface_dirty);
  EXPECT_TRUE(platform.called("invalidate"));
  log.controllers.resize(2);
  on_timer(s, kTimerControllers);
  EXPECT_EQ(s.controller_count, 2);
  s.vibrating_slot = 1;
  on_timer(s, kTimerVibration);
  EXPECT_EQ(log.calls.back(), "set_vibration 1 off");
  EXPECT_TRUE(platform.called("kill 4"));
  EXPECT_EQ(s.vibrating_slot, -1);
}

// ---- The game launch ---------------------------------------------------------

std::u16string child_program() {
  std::string p = GM3_LAUNCHER_CHILD;
#ifdef _WIN32
  if (!p.empty() && p[0] == '/') p = "Z:" + p;
  for (char& c : p)
    if (c == '/') c = '\\';
#endif
  return wide(p);
}

TEST_F(Window, StartGameRefusesUntilReadyAndStartsOneProcessForTwoPresses) {
  run_command(s, kCmdStartGame);
  EXPECT_EQ(s.status_kind, kError);
  EXPECT_EQ(status(), s.install_status.message);
  EXPECT_FALSE(platform.called("start thread"));

  make_ready();
  copy_text(s.settings.runtime_exe, kPathCapacity, child_program().c_str());
  platform.calls.clear();
  run_command(s, kCmdStartGame);
  run_command(s, kCmdStartGame);
  EXPECT_EQ(platform.count("start thread"), 1u);
  EXPECT_TRUE(platform.called("timer 2 100"));
  EXPECT_TRUE(s.game_launching);
  EXPECT_EQ(status(), "Starting Gravenmoor 3...");

  // The launch thread: the child program runs in the install folder and exits with 0.
  platform.run_threads();
  ASSERT_EQ(platform.posted.size(), 2u);
  EXPECT_EQ(platform.posted[0].first, kMsgGameStarted);
  EXPECT_EQ(platform.posted[1], std::make_pair(uint32_t(kMsgGameEnded), uint64_t(0)));
  EXPECT_TRUE(std::filesystem::exists(dir.path() / "Game" / "launch_seen.txt"));
  platform.ticks = 0xFFFFF000u;
  on_app_message(s, kMsgGameStarted, 0);
  EXPECT_FALSE(s.game_launching);
  EXPECT_TRUE(s.game_running);
  EXPECT_EQ(status(), "Gravenmoor 3 is running.");
  EXPECT_TRUE(platform.called("kill 2"));
  EXPECT_TRUE(platform.called("hide"));
  // A non-zero code 10 s later, across the tick count's wrap: the early-close sentence.
  platform.ticks = 0xFFFFF000u + 10000u;
  log.calls.clear();
  on_app_message(s, kMsgGameEnded, 1);
  EXPECT_FALSE(s.game_running);
  EXPECT_TRUE(platform.called("show"));
  EXPECT_EQ(s.status_kind, kError);
  EXPECT_EQ(status(), "The game closed right after starting (code 1). Details are in gm3_log.txt in the install folder.");
  EXPECT_EQ(log.calls, (std::vector<std::string>{"apply_music_settings"}));
}

// A job left part way that the recovery at the start cannot finish nor undo (a file another
// program holds), or a journal that cannot be read: the status at the next start says what is
// wrong and what to do, and Start Game is not offered; once the cause is gone the next start
// puts the folder right and the game is ready again.
TEST_F(Window, WhatAStoppedJobLeftIsShownAtTheNextStartWithNoStartGame) {
  make_ready();
  const std::filesystem::path install = dir.path() / "Game";
  const std::string folder = narrow(test::launcher_path(install));
  const struct {
    const char* what;
    const char* journal;   // a journal written as it is found; null: a re-install left it stuck
    bool unreadable_drive;  // its read refused
    std::string sentence;
  } cases[] = {
      {"a put-back refused while a file is held", nullptr, false,
       "An earlier Unpack Game stopped part way through its moves, and the game cannot start until the launcher "
       "finishes or undoes them at a start once it can. Another program holds " + folder +
           "\\gm3_install.ini.aside open: close that program (is Gravenmoor 3 still running?), then start the "
           "launcher again."},
      {"a damaged install journal", "gm3_install.journal", false,
       "The list of moves of an earlier Unpack Game (" + folder +
           "\\gm3_install.journal) is damaged, so the launcher cannot tell the old files from the new ones and left "
           "every file it names as it is. Keep the files you want under their own names (an old one may wait under "
           "its .aside name or in UserData\\SaveBackups), delete the rest and that list, then start the launcher "
           "again."},
      {"an install journal the drive will not read", "gm3_install.journal", true,
       "The list of moves of an earlier Unpack Game (" + folder +
           "\\gm3_install.journal) could not be read (the drive may be failing, or the file may not be readable), so "
           "the files it names were left as they are. Check the drive, then start the launcher again."},
      {"a damaged import journal", "gm3_import.journal", false,
       "The list of moves of an earlier save import (" + folder +
           "\\gm3_import.journal) is damaged, so the launcher cannot tell the old files from the new ones and left "
           "every file it names as it is. Keep the files you want under their own names (an old one may wait under "
           "its .aside name or in UserData\\SaveBackups), delete the rest and that list, then start the launcher "
           "again."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    launcher::FileTestHooks hooks;
    if (c.journal) {
      dir.write(std::string("Game/") + c.journal, "gm3 replace files 1\ntarget=x\nend=00000000\ncommit\n");
      if (c.unreadable_drive)
        hooks.before_read = [](const char16_t* path, size_t, void*) { return narrow(path).find(".journal") == std::string::npos; };
    } else {
      // A re-install whose moves and put-backs are refused; the old record stays held.
      static int moves = 0;
      moves = 0;
      hooks.refuse_move = [](const char16_t*, const char16_t*, void*) { return moves++ >= 1; };
      launcher::JobRecord job;
      launcher::copy_text(job.disc_image_path, launcher::kPathCapacity, s.disc_image_path);
      launcher::copy_text(job.install_folder, launcher::kPathCapacity, s.settings.install_dir);
      launcher::set_file_test_hooks(hooks);
      launcher::run_install_job(&job);
      ASSERT_EQ(job.success.load(), 0);
      hooks.held_open = [](const char16_t* path, void*) {
        return narrow(path).find("gm3_install.ini.aside") != std::string::npos;
      };
    }
    // The next start.
    launcher::set_file_test_hooks(hooks);
    launcher::refresh_install_status(s);
    launcher::set_first_status_line(s);
    EXPECT_FALSE(launcher::ready_to_play(s.install_status));
    EXPECT_EQ(s.status_kind, launcher::kError);
    EXPECT_EQ(status(), c.sentence);
    launcher::StatusWord word;
    launcher::installation_status_word(s, &word);
    // A journal the drive will not read is painted as that: what it names cannot be told.
    EXPECT_EQ(narrow(word.word), c.unreadable_drive ? "Cannot be read" : "Unfinished job");
    EXPECT_EQ(narrow(word.detail), c.sentence);
    platform.calls.clear();
    launcher::run_command(s, launcher::kCmdStartGame);
    EXPECT_FALSE(platform.called("start thread"));
    EXPECT_EQ(status(), c.sentence);
    launcher::set_file_test_hooks({});
    // The cause gone (the program closed; the damaged journal moved away by the user).
    if (c.journal) std::filesystem::remove(install / c.journal);
    launcher::refresh_install_status(s);
    EXPECT_TRUE(launcher::ready_to_play(s.install_status)) << s.install_status.message;
    EXPECT_FALSE(std::filesystem::exists(install / "gm3_install.journal"));
  }
#ifdef _WIN32
  // Held for real, the way the game holds a file (read, no delete sharing): the system itself
  // refuses the put-back at the start and names the cause.
  {
    static int moves = 0;
    moves = 0;
    launcher::FileTestHooks hooks;
    hooks.refuse_move = [](const char16_t*, const char16_t*, void*) { return moves++ >= 1; };
    launcher::JobRecord job;
    launcher::copy_text(job.disc_image_path, launcher::kPathCapacity, s.disc_image_path);
    launcher::copy_text(job.install_folder, launcher::kPathCapacity, s.settings.install_dir);
    launcher::set_file_test_hooks(hooks);
    launcher::run_install_job(&job);
    launcher::set_file_test_hooks({});
    ASSERT_EQ(job.success.load(), 0);
    const std::wstring held_path = (install / "gm3_install.ini.aside").wstring();
    HANDLE held = CreateFileW(held_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    launcher::refresh_install_status(s);
    EXPECT_FALSE(launcher::ready_to_play(s.install_status));
    EXPECT_EQ(std::string(s.install_status.message), cases[0].sentence);
    CloseHandle(held);
    launcher::refresh_install_status(s);
    EXPECT_TRUE(launcher::ready_to_play(s.install_status)) << s.install_status.message;
  }
#endif
}

// A re-install that is whole but whose old image could not be deleted yet (a file the system
// will not delete): the next start offers Start Game, and the status line names the file and
// what to do; once it can go, the next start removes it.
TEST_F(Window, AWholeJobThatLeftAFileOffersStartGameAndNamesTheFile) {
  make_ready();
  const std::filesystem::path install = dir.path() / "Game";
  launcher::FileTestHooks hooks;
  hooks.refuse_delete = [](const char16_t* path, void*) { return narrow(path).find(".iso.aside") != std::string::npos; };
  launcher::JobRecord job;
  launcher::copy_text(job.disc_image_path, launcher::kPathCapacity, s.disc_image_path);
  launcher::copy_text(job.install_folder, launcher::kPathCapacity, s.settings.install_dir);
  launcher::set_file_test_hooks(hooks);
  launcher::run_install_job(&job);
  ASSERT_EQ(job.success.load(), 1);
  launcher::refresh_install_status(s);
  launcher::set_first_status_line(s);
  launcher::set_file_test_hooks({});
  EXPECT_TRUE(launcher::ready_to_play(s.install_status)) << s.install_status.message;
  EXPECT_EQ(s.status_kind, launcher::kSuccess);
  const std::string aside = narrow(test::launcher_path(install) + u"\\disc\\Gravenmoor3_SLUS-27481.iso.aside");
  EXPECT_EQ(status(), "Gravenmoor 3 is installed. Press Start Game to play. An earlier Unpack Game left a file behind: " +
                          aside +
                          " could not be deleted yet, and the system gave no reason: close programs that may use it, "
                          "or restart the computer; the launcher deletes it when it starts again.");
  launcher::refresh_install_status(s);
  launcher::set_first_status_line(s);
  EXPECT_EQ(status(), "Gravenmoor 3 is installed. Press Start Game to play.");
  EXPECT_FALSE(std::filesystem::exists(install / "gm3_install.journal"));
}

// A journal the start's recovery could not read (a read refused once), readable again when the
// status is read: the recovery runs again from the disk and the installation is whole, Start
// Game offered. Refused again to that second recovery: the status says the read failed and to
// start again, not "part way", paints it as a read that failed and offers no Start Game; the
// next start, the read allowed, puts the installation right.
TEST_F(Window, AJournalReadRefusedOnceAtAStartIsSaidAsAReadThatFailed) {
  make_ready();
  const std::filesystem::path install = dir.path() / "Game";
  static int moves, reads;
  moves = 0;
  reads = 0;
  launcher::FileTestHooks hooks;
  hooks.refuse_move = [](const char16_t*, const char16_t*, void*) { return moves++ >= 1; };
  launcher::JobRecord job;
  launcher::copy_text(job.disc_image_path, launcher::kPathCapacity, s.disc_image_path);
  launcher::copy_text(job.install_folder, launcher::kPathCapacity, s.settings.install_dir);
  launcher::set_file_test_hooks(hooks);
  launcher::run_install_job(&job);  // part way: the record set aside and not put back
  ASSERT_TRUE(std::filesystem::exists(install / "gm3_install.journal"));
  hooks.refuse_move = nullptr;
  hooks.before_read = [](const char16_t* path, size_t, void*) {
    return !(narrow(path).find("gm3_install.journal") != std::string::npos && reads++ == 0);
  };
  launcher::set_file_test_hooks(hooks);
  launcher::refresh_install_status(s);
  launcher::set_file_test_hooks({});
  EXPECT_TRUE(launcher::ready_to_play(s.install_status)) << s.install_status.message;
  EXPECT_FALSE(std::filesystem::exists(install / "gm3_install.journal"));

  // The same stop again, the read refused to both recoveries.
  moves = 0;
  reads = 0;
  hooks.refuse_move = [](const char16_t*, const char16_t*, void*) { return moves++ >= 1; };
  hooks.before_read = nullptr;
  launcher::set_file_test_hooks(hooks);
  launcher::run_install_job(&job);
  ASSERT_TRUE(std::filesystem::exists(install / "gm3_install.journal"));
  hooks.refuse_move = nullptr;
  hooks.before_read = [](const char16_t* path, size_t, void*) {
    if (narrow(path).find("gm3_install.journal") == std::string::npos) return true;
    const int n = reads++;
    return n != 0 && n != 2;
  };
  launcher::set_file_test_hooks(hooks);
  launcher::refresh_install_status(s);
  launcher::set_file_test_hooks({});
  EXPECT_FALSE(launcher::ready_to_play(s.install_status));
  EXPECT_NE(s.install_status.message.find("could not be read"), std::string::npos) << s.install_status.message;
  EXPECT_EQ(s.install_status.message.find("part way"), std::string::npos) << s.install_status.message;
  launcher::StatusWord word;
  launcher::installation_status_word(s, &word);
  EXPECT_EQ(narrow(word.word), "Cannot be read");
  launcher::refresh_install_status(s);
  EXPECT_TRUE(launcher::ready_to_play(s.install_status)) << s.install_status.message;
  EXPECT_FALSE(std::filesystem::exists(install / "gm3_install.journal"));
}

// The record gm3_install.ini there and refused by the system (a failing drive, a file held):
// its read refused, or its look-up and open both refused as a failing drive refuses them (EIO).
// The status refresh says it could not be read, the window paints that (never "Not installed /
// Awaiting game files..."), the first status line does not offer the image as for no
// installation, the job button asks before it replaces what may be an installation (without
// claiming one is there), and Start Game is not offered; the drive well again, the game is ready.
TEST_F(Window, ARecordTheSystemWillNotReadIsPaintedAsThatWithNoStartGame) {
  make_ready();
  s.disc_image_valid = true;
  launcher::copy_text(s.disc_image_title, 256, u"GM3 VOLUME");
  launcher::FileTestHooks refused_read, failing_drive;
  refused_read.before_read = [](const char16_t* path, size_t, void*) {
    return narrow(path).find("gm3_install.ini") == std::string::npos;
  };
  failing_drive.failing_path = [](const char16_t* path, void*) {
    return narrow(path).find("gm3_install.ini") != std::string::npos;
  };
  const struct {
    const char* what;
    launcher::FileTestHooks hooks;
  } cases[] = {{"its read refused", refused_read}, {"its look-up and open refused", failing_drive}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    launcher::set_file_test_hooks(c.hooks);
    launcher::refresh_install_status(s);
    launcher::set_first_status_line(s);
    EXPECT_FALSE(launcher::ready_to_play(s.install_status));
    EXPECT_EQ(s.install_status.read_refused, 1);
    EXPECT_EQ(s.status_kind, launcher::kError);
    EXPECT_EQ(status(), s.install_status.message);
    EXPECT_NE(status().find("(gm3_install.ini) could not be read"), std::string::npos) << status();
    launcher::StatusWord word;
    launcher::installation_status_word(s, &word);
    EXPECT_EQ(narrow(word.word), "Cannot be read");
    EXPECT_EQ(narrow(word.detail), s.install_status.message);
    // The Setup page: a re-import offered (with its question), Start Game disabled.
    test::HalfEmMeasure measure;
    launcher::DrawList list;
    auto texts = std::make_unique<launcher::PageTexts>();
    s.current_tab = launcher::kTabSetup;
    s.zone_count = 0;
    launcher::page_items(s, list, measure, *texts);
    bool reimport = false, unpack = false;
    for (const launcher::DrawItem& i : list)
      if (i.op == launcher::DrawOp::kText && i.text) {
        reimport = reimport || narrow(i.text) == "Re-import Game";
        unpack = unpack || narrow(i.text) == "Unpack Game";
      }
    EXPECT_TRUE(reimport);
    EXPECT_FALSE(unpack);
    for (int i = 0; i < s.zone_count; ++i)
      if (s.zones[i].id == launcher::kCmdStartGame) EXPECT_FALSE(s.zones[i].enabled);
    platform.calls.clear();
    launcher::run_command(s, launcher::kCmdStartGame);
    EXPECT_FALSE(platform.called("start thread"));
    launcher::run_command(s, launcher::kCmdJobButton);  // answered No
    EXPECT_FALSE(platform.called("start worker"));
    // The question says what the launcher knows: the record could not be read, not that an
    // installed copy is there.
    std::string asked;
    for (const std::string& call : platform.calls)
      if (call.rfind("ask ", 0) == 0) asked = call;
    EXPECT_NE(asked.find("could not be read"), std::string::npos) << asked;
    EXPECT_EQ(asked.find("The installed copy will be replaced"), std::string::npos) << asked;
    launcher::set_file_test_hooks({});
    launcher::refresh_install_status(s);
    EXPECT_TRUE(launcher::ready_to_play(s.install_status)) << s.install_status.message;
    launcher::installation_status_word(s, &word);
    EXPECT_EQ(narrow(word.word), "Ready to play");
  }
}

// Both journals left at once, empty ones on a drive gone read-only (each whole: nothing of a job
// is there) and damaged ones: the status names each of them, and Unpack Game's refusal names its
// own; the drive writable again (the damaged ones moved away by the user), the next start is
// ready with neither named.
TEST_F(Window, BothJournalsLeftAreNamedInTheStatusUntilTheyAreGone) {
  make_ready();
  const std::filesystem::path install = dir.path() / "Game";
  const struct {
    const char* what;
    const char* text;  // each journal as it is found
    bool read_only;
  } cases[] = {{"empty, on a drive gone read-only", "", true},
               {"damaged", "gm3 replace files 2\ntarget=x\nend=00000000\n", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.write("Game/gm3_install.journal", c.text);
    dir.write("Game/gm3_import.journal", c.text);
    launcher::FileTestHooks hooks;
    if (c.read_only) {
      hooks.refuse_delete = [](const char16_t*, void*) { return true; };
      hooks.refuse_create = [](const char16_t*, void*) { return true; };
    }
    launcher::set_file_test_hooks(hooks);
    launcher::refresh_install_status(s);
    launcher::set_first_status_line(s);
    const std::string said = status();
    EXPECT_NE(said.find("gm3_install.journal"), std::string::npos) << said;
    EXPECT_NE(said.find("gm3_import.journal"), std::string::npos) << said;
    EXPECT_NE(said.find("Unpack Game"), std::string::npos) << said;
    EXPECT_NE(said.find("save import"), std::string::npos) << said;
    // Empty ones name nothing of a job: the installation is whole and playable, the journals
    // named beside it. Damaged ones may name anything: no Start Game.
    EXPECT_EQ(launcher::ready_to_play(s.install_status), c.read_only) << said;
    launcher::JobRecord job;
    launcher::copy_text(job.disc_image_path, launcher::kPathCapacity, s.disc_image_path);
    launcher::copy_text(job.install_folder, launcher::kPathCapacity, s.settings.install_dir);
    launcher::run_install_job(&job);
    char m[512];
    job.copy_message(m, sizeof m);
    EXPECT_EQ(job.success.load(), 0);
    EXPECT_NE(std::string(m).find("gm3_install.journal"), std::string::npos) << m;
    launcher::set_file_test_hooks({});
    if (!c.read_only) {
      std::filesystem::remove(install / "gm3_install.journal");
      std::filesystem::remove(install / "gm3_import.journal");
    }
    launcher::refresh_install_status(s);
    launcher::set_first_status_line(s);
    EXPECT_TRUE(launcher::ready_to_play(s.install_status)) << s.install_status.message;
    EXPECT_EQ(status(), "Gravenmoor 3 is installed. Press Start Game to play.");
  }
}

TEST_F(Window, WithReturnAfterGameOffTheLauncherEndsWhenTheGameStarted) {
  s.settings.return_after_game = 0;
  s.game_launching = true;
  on_app_message(s, kMsgGameStarted, 0);
  EXPECT_TRUE(platform.called("destroy"));
  EXPECT_FALSE(platform.called("hide"));
}

TEST_F(Window, AGameProgramThatCannotStartIsReported) {
  make_ready();
  s.music_thread_running = false;
  log.calls.clear();
  run_command(s, kCmdStartGame);
  platform.run_threads();  // the placed "Gravenmoor3.exe" is no program
  ASSERT_EQ(platform.posted.size(), 1u);
  EXPECT_EQ(platform.posted[0].first, kMsgStartFailed);
  deliver_posted();
  EXPECT_FALSE(s.game_launching);
  EXPECT_EQ(s.status_kind, kError);
  EXPECT_EQ(status().rfind("Windows could not start the game program (error ", 0), 0u) << status();
  EXPECT_EQ(log.calls, (std::vector<std::string>{"apply_music_settings"}));
  // The thread's start failing: the window says so and stays usable.
  platform.threads_start = false;
  run_command(s, kCmdStartGame);
  EXPECT_FALSE(s.game_launching);
  EXPECT_EQ(status(), "Could not start the game.");
}

// ---- Start-up arithmetic and the command line --------------------------------------

TEST(LauncherStartup, TheWindowFitsTheWorkArea) {
  struct Case {
    int32_t dpi, work_w, work_h, want_w, want_h;
  };
  const Case cases[] = {
      {96, 1000, 600, 920, 517},     // the width limits, then 517 <= 528
      {96, 1920, 1040, 1280, 720},   // fits
      {144, 1920, 1040, 1627, 915},  // 1920 x 1080: the width limits (1766 x 993), then the height
      {120, 1600, 700, 1095, 616},   // 1600 x 900: 1472 x 828, then the height
  };
  for (const Case& c : cases) {
    int32_t w = 0, h = 0;
    launcher_client_size(c.dpi, c.work_w, c.work_h, &w, &h);
    EXPECT_EQ(w, c.want_w) << c.dpi << " " << c.work_w;
    EXPECT_EQ(h, c.want_h) << c.dpi << " " << c.work_w;
  }
  EXPECT_EQ(mul_div(1280, 97, 96), 1293);  // 1293.33
  EXPECT_EQ(mul_div(3, 1, 2), 2);          // halves away from zero
  EXPECT_EQ(mul_div(-3, 1, 2), -2);
}

TEST(LauncherStartup, TheScreenshotOptionIsLookedForBeforeTheLastArgument) {
  struct Case {
    std::vector<std::u16string> args;
    bool found;
    const char* prefix;
  };
  const Case cases[] = {
      {{u"launcher.exe", u"--screenshot", u"out"}, true, "out"},
      {{u"launcher.exe", u"-x", u"--screenshot", u"C:\\shots\\s", u"more"}, true, "C:\\shots\\s"},
      {{u"launcher.exe", u"--screenshot"}, false, ""},
      {{u"launcher.exe", u"out", u"--screenshot"}, false, ""},
      {{u"launcher.exe", u"--Screenshot", u"out"}, false, ""},
      {{u"launcher.exe", u"--screenshot=out", u"x"}, false, ""},
  };
  for (const Case& c : cases) {
    std::vector<const char16_t*> argv;
    for (const auto& a : c.args) argv.push_back(a.c_str());
    char16_t prefix[kPathCapacity];
    bool too_long = true;
    EXPECT_EQ(find_screenshot_prefix(int(argv.size()), argv.data(), prefix, kPathCapacity, &too_long), c.found);
    EXPECT_FALSE(too_long);
    EXPECT_EQ(narrow(prefix), c.prefix);
  }
  // A prefix too long for the five file names is refused, however long it is.
  for (size_t n : {kScreenshotPrefixUnits + 1, size_t(100000)}) {
    const std::u16string huge(n, u'p');
    const char16_t* argv[] = {u"launcher.exe", u"--screenshot", huge.c_str()};
    char16_t prefix[kPathCapacity];
    bool too_long = false;
    EXPECT_TRUE(find_screenshot_prefix(3, argv, prefix, kPathCapacity, &too_long));
    EXPECT_TRUE(too_long);
  }
}

}  // namespace
}  // namespace gm3::launcher
