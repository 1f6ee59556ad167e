/*
 * Sends command ids through run_command on the fixture's state s and checks what they left in that
 * state, in the settings read back with saved(), and in the calls recorded by platform and log.
 * Dialogs are scripted beforehand: platform.picks holds the files and folders to be chosen,
 * platform.answers the replies to questions, while log.load and log.import stand in for the save
 * loader and importer. A job started by a command does its work only in platform.run_threads(),
 * and its end reaches the window only in deliver_posted(), so a test can look at the state between
 * those steps. Some tests also paint a page and search its draw items or click its zones.
 */
#include "launcher/app/commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "launcher/app/replace_files.h"
#include "launcher/saves/save_import.h"
#include "launcher/saves/save_source.h"
#include "launcher/ui/pages.h"
#include "tests/support/launcher_measure.h"
#include "tests/support/launcher_window_fixture.h"

namespace gm3::launcher {
namespace {

namespace fs = std::filesystem;
using test::narrow;
using test::wide;
using Commands = test::LauncherWindow;

// The expected value is the opposite of whatever the setting held before, so most rows do not
// depend on the defaults. MusicFades does: "music_set_fades 0" comes only from a setting that
// started as 1.
TEST_F(Commands, TheSwitchesFlipTheirSettingSaveAndTellTheirPart) {
  struct Case {
    int32_t id;
    // A pointer to member, so that one loop can read and check a different setting for each
    // command.
    int32_t LauncherSettings::*field;
    const char16_t* key;
    // The complete list of calls expected in the log, in order; an empty list means that the
    // switch tells no other part.
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {kCmdMusicOn, &LauncherSettings::music_on, u"MusicOn", {"apply_music_settings"}},
      {kCmdMusicFades, &LauncherSettings::music_fades, u"MusicFades", {"music_set_fades 0"}},
      {kCmdStorm, &LauncherSettings::storm, u"Storm", {"apply_music_settings"}},
      {kCmdReducedFlashing, &LauncherSettings::reduced_flashing, u"ReducedFlashing", {}},
      {kCmdAutoCheck, &LauncherSettings::auto_check, u"AutoCheck", {}},
      {kCmdReturnAfterGame, &LauncherSettings::return_after_game, u"ReturnAfterGame", {}},
      {kCmdAnimatedEffects, &LauncherSettings::animated_effects, u"AnimatedEffects", {"apply_music_settings"}},
  };
  for (const Case& c : cases) {
    const int32_t before = s.settings.*c.field;
    // Emptied for each row because the whole list is compared below; calls left from the row
    // before would fail it.
    log.calls.clear();
    run_command(s, c.id);
    EXPECT_EQ(s.settings.*c.field, before ? 0 : 1) << narrow(c.key);
    EXPECT_EQ(saved(c.key), before ? "0" : "1") << narrow(c.key);
    EXPECT_EQ(log.calls, c.calls) << narrow(c.key);
  }
  EXPECT_TRUE(platform.called("kill 5"));  // AnimatedEffects off stops the animation timer
  // The renderer commands set a value and do not flip it: Software stores 1, Gpu stores 0.
  // Software goes first so that the later 0 is a change.
  run_command(s, kCmdRendererSoftware);
  EXPECT_EQ(s.settings.renderer, 1);
  EXPECT_EQ(saved(u"Renderer"), "1");
  run_command(s, kCmdRendererGpu);
  EXPECT_EQ(s.settings.renderer, 0);
  run_command(s, kCmdExit);
  EXPECT_TRUE(platform.called("post close"));
}

// A drive root is recognised with or without its backslash, and the folder is joined with exactly
// one: "D:\" and "E:" both end as drive, backslash, folder name. A path that already names a
// folder is stored as picked.
TEST_F(Commands, TheInstallFolderOfADriveRootGetsAFolderOfItsOwn) {
  struct Case {
    const char* chosen;
    const char* stored;
  };
  const Case cases[] = {
      {"D:\\", "D:\\Gravenmoor3Zidaroiled"},
      {"E:", "E:\\Gravenmoor3Zidaroiled"},
      {"C:\\Games", "C:\\Games"},
  };
  for (const Case& c : cases) {
    // One pick for one dialog. The loop uses them all up, so the command after it finds none,
    // which counts as a cancelled dialog.
    platform.picks = {c.chosen};
    run_command(s, kCmdBrowseInstall);
    EXPECT_EQ(narrow(s.settings.install_dir), c.stored);
    EXPECT_EQ(saved(u"InstallDir"), c.stored);
  }
  // Cancelled: nothing changes.
  run_command(s, kCmdSettingsInstallFolder);
  EXPECT_EQ(narrow(s.settings.install_dir), "C:\\Games");
  // The text after the bar is the folder the dialog opens at, the one stored at that moment. Only
  // the cancelled dialog can show C:\Games, since the one before it opened while the folder on E:
  // was still stored.
  EXPECT_TRUE(platform.called("pick folder Choose where to install Gravenmoor 3 (about 4.4 GB) | C:\\Games"));
}

TEST_F(Commands, ChoosingTheDiscImageValidatesIt) {
  const std::string image = make_disc_image();
  s.disc_image_path[0] = 0;
  platform.picks = {image};
  run_command(s, kCmdBrowseDisc);
  EXPECT_TRUE(s.disc_image_valid);
  // The choice is also remembered as last_iso, the setting that check_remembered_disc_image reads
  // at the next start.
  EXPECT_EQ(narrow(s.settings.last_iso), image);
  EXPECT_EQ(s.status_kind, kSuccess);
  EXPECT_EQ(status(), narrow(s.disc_image_title) + " - ready to unpack.");
  EXPECT_FALSE(narrow(s.disc_image_title).empty());
  // A file that is no disc image: its sentence, kind 2, the title emptied.
  platform.picks = {dir.write("notes.txt", "hello")};
  run_command(s, kCmdBrowseDisc);
  // A rejected file takes the place of the good image chosen before it: the valid flag and the
  // title both go. A rejected save card, in contrast, leaves the held source alone.
  EXPECT_FALSE(s.disc_image_valid);
  EXPECT_EQ(s.disc_image_title[0], 0);
  EXPECT_EQ(s.status_kind, kError);
  EXPECT_FALSE(status().empty());
}

// One command id with three meanings, picked by the state: with a job present it cancels, with an
// installation present it asks first, otherwise it starts the installation. The steps below go
// through them in one run, so each depends on the state left by the one before.
TEST_F(Commands, TheJobButtonInstallsCancelsOrAsksFirst) {
  // Without a game program the installation does not start.
  make_disc_image();
  run_command(s, kCmdJobButton);
  EXPECT_FALSE(platform.called("start worker"));
  EXPECT_EQ(s.status_kind, kError);
  EXPECT_EQ(status(), s.install_status.message);

  // Not installed: the job starts at once; a second press cancels it.
  place_game_program();
  run_command(s, kCmdJobButton);
  // Has to stop the test on failure, because the job is dereferenced a few lines on.
  ASSERT_NE(s.job, nullptr);
  EXPECT_EQ(s.job_kind, kInstallJob);
  EXPECT_TRUE(platform.called("timer 2 100"));
  EXPECT_EQ(status(), "");
  run_command(s, kCmdJobButton);
  // Cancelling only raises a flag in the job record. The job stays in the state until its end
  // message is delivered.
  EXPECT_EQ(s.job->cancel.load(), 1);
  // The worker has not run yet, so the flag is lowered again; otherwise the installation would
  // begin already cancelled and the success checked below could not be expected.
  s.job->cancel = 0;

  // The worker runs the installation and posts its end; the window shows the result.
  platform.run_threads();
  ASSERT_EQ(platform.posted.size(), 1u);
  EXPECT_EQ(platform.posted[0].first, kMsgJobEnded);
  platform.calls.clear();
  // Delivering the message is what clears the job, stops timer 2 that was started with it, and
  // shows the result. Until then the state still counts as having a job.
  deliver_posted();
  EXPECT_EQ(s.job, nullptr);
  EXPECT_EQ(s.job_kind, kNoJob);
  EXPECT_TRUE(platform.called("kill 2"));
  // 4294967295 is 0xFFFFFFFF, INFINITE to the Windows wait functions: the window waits for the
  // worker to end without a time limit.
  EXPECT_TRUE(platform.called("wait worker 4294967295"));
  EXPECT_EQ(s.status_kind, kSuccess);
  // The install status was refreshed at the job's end. This value is what makes the next press ask
  // before it replaces the copy.
  EXPECT_EQ(s.install_status.installed, 1);

  // Installed: asked first; No starts nothing, Yes starts the job again.
  platform.calls.clear();
  platform.answers = {false};
  run_command(s, kCmdJobButton);
  EXPECT_TRUE(platform.called("ask Gravenmoor 3 Zidaroiled: Import the selected disc image again? The installed copy "
                              "will be replaced. Your saves are kept."));
  EXPECT_FALSE(platform.called("start worker"));
  platform.answers = {true};
  run_command(s, kCmdJobButton);
  EXPECT_TRUE(platform.called("start worker"));
}

TEST_F(Commands, AFailedJobShowsItsMessageOrThatItDidNotFinish) {
  // The replacement job leaves a message but reports no success, so its message is shown as an
  // error.
  s.services.run_verify_job = [](JobRecord* job) { job->set_message("Something is damaged."); };
  run_command(s, kCmdVerify);
  platform.run_threads();
  deliver_posted();
  EXPECT_EQ(s.status_kind, kError);
  EXPECT_EQ(status(), "Something is damaged.");
  // This job returns with neither a message nor a success. The window then supplies a sentence of
  // its own, so the failure does not end in an empty status line.
  s.services.run_verify_job = [](JobRecord*) {};
  run_command(s, kCmdVerify);
  platform.run_threads();
  deliver_posted();
  EXPECT_EQ(status(), "The operation did not finish.");
}

TEST_F(Commands, JobsStartOneAtATimeAndNeverWhileTheGameRuns) {
  s.current_tab = kTabAbout;
  run_command(s, kCmdVerify);  // from any tab: the job runs and Setup shows
  EXPECT_EQ(s.current_tab, kTabSetup);
  EXPECT_EQ(s.job_kind, kVerifyJob);
  // The first job has not been run or delivered, so this press is ignored. The count covers the
  // whole test and therefore has to stay at 1 through the loop below as well.
  run_command(s, kCmdVerify);
  EXPECT_EQ(platform.count("start worker"), 1u);
  platform.run_threads();
  deliver_posted();
  // The first pass sets only game_launching, the second only game_running, which shows that each
  // flag alone holds a job back.
  for (const bool launching : {true, false}) {
    s.game_launching = launching;
    s.game_running = !launching;
    run_command(s, kCmdVerify);
    EXPECT_EQ(platform.count("start worker"), 1u);
  }
  // A worker that cannot start leaves no job.
  s.game_running = false;
  // The last pass of the loop left game_launching false, so nothing but the failing thread stops
  // this job. The job and its kind must be undone on that path, or later jobs would be refused as
  // if one were still running.
  platform.threads_start = false;
  run_command(s, kCmdVerify);
  EXPECT_EQ(s.job, nullptr);
  EXPECT_EQ(s.job_kind, kNoJob);
  EXPECT_EQ(status(), "Could not start the worker thread.");
}

// Reset returns the settings to their defaults, such as volume 70, but treats the install folder
// apart: it is kept when a working installation is found there. Each reset asks first and uses up
// one answer.
TEST_F(Commands, ResetKeepsAWorkingInstallationInAFolderOfTheUsersChoice) {
  install_into(dir.path() / "Custom Place");
  s.settings.music_volume = 12;
  platform.answers = {true};
  run_command(s, kCmdReset);
  EXPECT_EQ(narrow(s.settings.install_dir), (dir.path() / "Custom Place").string());
  EXPECT_EQ(s.settings.music_volume, 70);
  EXPECT_EQ(saved(u"MusicVolume"), "70");
  EXPECT_EQ(log.calls, (std::vector<std::string>{"start_music_thread"}));

  // Without a working installation there, the folder becomes the launcher's "Game".
  copy_text(s.settings.install_dir, kPathCapacity, wide((dir.path() / "Empty").string()).c_str());
  // Nothing was installed into "Empty", so there is no installation to keep and the folder falls
  // back to the default.
  platform.answers = {true};
  run_command(s, kCmdReset);
  EXPECT_EQ(narrow(s.settings.install_dir), narrow(s.launcher_folder) + "\\Game");
  // No: nothing is reset.
  s.settings.music_volume = 5;
  platform.answers = {false};
  run_command(s, kCmdReset);
  EXPECT_EQ(s.settings.music_volume, 5);
}

TEST_F(Commands, FindingTheGameProgram) {
  // "MZ" is the signature at the start of a Windows executable. The file holds nothing else and
  // still counts as the game program, so finding it does not depend on running it.
  const std::string program = dir.write("tools/Gravenmoor3.exe", "MZ");
  platform.picks = {program};
  run_command(s, kCmdFindProgram);
  EXPECT_EQ(narrow(s.settings.runtime_exe), program);
  EXPECT_TRUE(platform.called("pick file Find Gravenmoor3.exe (the native game) | " + narrow(s.launcher_folder)));
  EXPECT_EQ(s.install_status.game_program_found, 1);
  EXPECT_EQ(status(), "Native game program found.");
  EXPECT_EQ(s.status_kind, kSuccess);
  // Without an install folder no image is set: the status message instead.
  s.settings.install_dir[0] = 0;
  // The same program is picked again, so the missing install folder alone turns the success
  // sentence into the install status's error.
  platform.picks = {program};
  run_command(s, kCmdFindProgram);
  EXPECT_EQ(s.status_kind, kError);
  EXPECT_EQ(status(), s.install_status.message);
}

TEST_F(Commands, FoldersAndPagesOpenOnlyWhenThereIsSomethingToOpen) {
  const fs::path game = dir.path() / "Game";
  run_command(s, kCmdOpenGameFolder);
  EXPECT_FALSE(platform.called("shell " + game.string()));
  // One call creates both folders that the next two commands need: the install folder itself and
  // memcard inside it. The command before it opened nothing because the folder did not exist yet.
  fs::create_directories(game / "memcard");
  run_command(s, kCmdOpenLogFolder);
  run_command(s, kCmdOpenMemcard);
  EXPECT_TRUE(platform.called("shell " + game.string()));
  EXPECT_TRUE(platform.called("shell " + game.string() + "\\memcard"));

  char16_t page[512];
  // This address ends in a slash and the next one does not; both results have a single slash
  // before the page's path.
  ASSERT_TRUE(project_page_address(u"https://example.org/gm3/", true, page, 512));
  EXPECT_EQ(narrow(page), "https://example.org/gm3/issues/new?template=bug_report.yml&labels=bug&version=1.4.0");
  ASSERT_TRUE(project_page_address(u"https://example.org/gm3", false, page, 512));
  EXPECT_EQ(narrow(page), "https://example.org/gm3/releases");
  EXPECT_FALSE(project_page_address(u"", true, page, 512));
  // 500 characters of address and the 60 of the bug report's path and query make 560, too many for
  // the 512 of the buffer.
  EXPECT_FALSE(project_page_address(std::u16string(500, u'a').c_str(), true, page, 512));
  // An address that does not fit leaves an empty string, not a cut-off address that could still be
  // opened.
  EXPECT_EQ(page[0], 0);
}

// Save sources as the loader would fill them.
void add_saves(SaveSource* source, const std::vector<int32_t>& statuses) {
  // The source has to be a new one: its saves pointer is overwritten here without freeing an
  // earlier array.
  source->save_count = source->save_capacity = statuses.size();
  // The extra record keeps the request above zero for an empty list, since calloc may return null
  // for a count of 0. The fields not set below stay zero.
  source->saves = static_cast<SaveRecord*>(std::calloc(statuses.size() + 1, sizeof(SaveRecord)));
  for (size_t i = 0; i < statuses.size(); ++i) {
    source->saves[i].status = statuses[i];
    // The number is the index modulo 100, so save 1 becomes BASLUS-27481GM301 and save 101 gets
    // the same name. The limit of 33 is 32 characters and the terminator.
    std::snprintf(source->saves[i].folder_name, 33, "BASLUS-27481GM3%02u", static_cast<unsigned>(i % 100));
  }
}

TEST_F(Commands, TheLoadedSaveSourceIsKeptOnlyWithASaveOfThisRelease) {
  struct Case {
    // Status 1 is a save of this release, 2 one of the game's other regions, 0 one of another
    // game. The messages count them apart: {2, 0, 2} reports 2 and {0, 0, 0} reports 3 others.
    std::vector<int32_t> statuses;
    bool held;
    const char* message;
  };
  const Case cases[] = {
      {{}, false, "No Gravenmoor 3 saves on this card (0 other save(s) found)."},
      {{2, 0, 2}, false,
       "Found 2 Gravenmoor 3 save(s), but not from the USA version (SLUS-27481), which is the only one this port runs."},
      {{0, 0, 0}, false, "No Gravenmoor 3 saves on this card (3 other save(s) found)."},
      {{0, 1}, true, ""},
  };
  // A held source stays when the next card has no save of this release.
  SaveSource* held = new_save_source();
  // The row with a save of this release must be the last one: it replaces this source, and the
  // rows before it check that the source is still there.
  add_saves(held, {1});
  s.save_source = held;
  s.save_source_loaded = true;
  for (const Case& c : cases) {
    const std::vector<int32_t> statuses = c.statuses;
    log.load = [statuses](SaveSource* source, const char16_t*, char*, size_t) {
      add_saves(source, statuses);
      return true;
    };
    platform.picks = {"card.ps2"};
    run_command(s, kCmdChooseSaveSource);
    EXPECT_EQ(save_message(), c.message);
    EXPECT_EQ(s.save_message_kind, c.held ? kInfo : kError);
    EXPECT_TRUE(s.save_source_loaded);
    // Only the pointers are compared. After the last row the state holds the newly loaded source,
    // and held must not be read through any more.
    EXPECT_EQ(s.save_source == held, !c.held) << c.message;
  }
  // A load that fails shows the loader's sentence.
  log.load = [](SaveSource*, const char16_t*, char* error, size_t n) {
    copy_utf8(error, n, "This memory card has no saves on it.");
    return false;
  };
  platform.picks = {"empty.ps2"};
  run_command(s, kCmdChooseSaveSource);
  EXPECT_EQ(save_message(), "This memory card has no saves on it.");
  // Without an install folder nothing is asked.
  s.settings.install_dir[0] = 0;
  // The picks are used up and the calls emptied, so a file dialog opened by mistake would show as
  // one call more than the repaint.
  platform.calls.clear();
  run_command(s, kCmdChooseSaveSource);
  EXPECT_EQ(save_message(), "Choose an install folder first (Setup tab).");
  EXPECT_TRUE(platform.calls.size() <= 1u);  // the repaint only
}

TEST_F(Commands, TheSettingsTabKeepsTheSaveSourceAndEveryOtherTabDropsIt) {
  for (int32_t tab = 0; tab < 5; ++tab) {
    SaveSource* source = new_save_source();
    add_saves(source, {1});
    // Releases what the previous tab left before a new source takes its place. After a tab that
    // dropped its source there is none to release, and the call has to accept that.
    release_save_source(s);
    s.save_source = source;
    s.save_source_loaded = true;
    s.save_message = u"Imported.";
    platform.calls.clear();
    // Tab ids follow the tab numbers: tab 0 is id 1, tab 4 is id 5.
    run_command(s, kCmdTabSetup + tab);
    EXPECT_EQ(s.current_tab, tab);
    EXPECT_EQ(s.save_source_loaded, tab == kTabSettings) << tab;
    EXPECT_EQ(s.save_source != nullptr, tab == kTabSettings) << tab;
    // The message of the last import goes on every tab, including Settings, although the source
    // itself is kept there.
    EXPECT_EQ(s.save_message[0], 0);
    // Timer 3 belongs to the Controls tab: selecting that tab starts it, and selecting any other
    // stops it.
    EXPECT_EQ(platform.called("timer 3 2000"), tab == kTabControls);
    EXPECT_EQ(platform.called("kill 3"), tab != kTabControls);
    EXPECT_FALSE(platform.called("invalidate"));  // the tab command leaves the repaint to its caller
  }
}

TEST_F(Commands, ImportingASaveAsksBeforeReplacingAndReleasesTheSourceAfterwards) {
  SaveSource* source = new_save_source();
  add_saves(source, {1, 1});
  s.save_source = source;
  s.save_source_loaded = true;
  // add_saves names the second save BASLUS-27481GM301, so this folder collides with save 1 and not
  // with save 0.
  fs::create_directories(dir.path() / "Game" / "memcard" / "BASLUS-27481GM301");
  log.import = [](uint64_t, char* message, size_t n) {
    copy_utf8(message, n, "Imported.");
    return true;
  };
  // Id 27 means save 5, but the source has only 2, so the command must stop at the count and not
  // read past the array.
  run_command(s, kCmdImportFirst + 5);  // no save 5: nothing
  EXPECT_TRUE(log.calls.empty());
  platform.answers = {false};
  run_command(s, kCmdImportFirst + 1);  // that save's folder exists: asked, No
  EXPECT_TRUE(platform.called(
      "ask Import PS2 Save: You already have Gravenmoor 3 save data in this installation. Replace it with the "
      "imported save?\n\nYour current save data is moved to UserData\\SaveBackups first, so nothing is lost."));
  EXPECT_TRUE(log.calls.empty());
  // Answering No keeps the source, so another save can still be picked. A successful import,
  // further down, releases it.
  EXPECT_TRUE(s.save_source_loaded);
  platform.calls.clear();
  run_command(s, kCmdImportFirst + 0);  // a new save: not asked
  // There must be at least one call, and the first must not begin with "ask"; rfind with position
  // 0 tests the beginning only.
  EXPECT_FALSE(platform.calls.empty() || platform.calls[0].rfind("ask", 0) == 0);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"import_save 0"}));
  EXPECT_EQ(save_message(), "Imported.");
  EXPECT_EQ(s.save_message_kind, kSuccess);
  EXPECT_FALSE(s.save_source_loaded);
  EXPECT_EQ(s.save_source, nullptr);
}

// The import stores a folder name without its trailing dots and spaces, so the save it would
// replace is the one under that name: the question is asked about it on every host.
TEST_F(Commands, TheReplaceQuestionIsAskedAboutTheNameTheSaveIsStoredUnder) {
  fs::create_directories(dir.path() / "Game" / "memcard" / "BASLUS-27481GM3");
  log.import = [](uint64_t, char* message, size_t n) {
    copy_utf8(message, n, "Imported.");
    return true;
  };
  // Dots and spaces are stripped from the end in any mixture: "BASLUS-27481GM3. . " becomes
  // BASLUS-27481GM3, whose folder exists. The last row becomes BASLUS-27481GM3X, which has no
  // folder, so there is nothing to ask about.
  const struct {
    const char* folder;
    bool asked;
  } cases[] = {
      {"BASLUS-27481GM3.", true}, {"BASLUS-27481GM3 .", true},  {"BASLUS-27481GM3. . ", true},
      {"BASLUS-27481GM3", true},  {"BASLUS-27481GM3X.", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folder);
    SaveSource* source = new_save_source();
    add_saves(source, {1});
    std::snprintf(source->saves[0].folder_name, 33, "%s", c.folder);
    // A row answered No leaves its source in the state, so it is released before the next row's
    // source takes its place.
    release_save_source(s);
    s.save_source = source;
    s.save_source_loaded = true;
    platform.calls.clear();
    log.calls.clear();
    platform.answers = {false};
    run_command(s, kCmdImportFirst + 0);
    EXPECT_EQ(!platform.calls.empty() && platform.calls[0].rfind("ask Import PS2 Save: ", 0) == 0, c.asked);
    // Asked and answered No: not imported; not asked: imported.
    EXPECT_EQ(log.calls, c.asked ? std::vector<std::string>{} : std::vector<std::string>{"import_save 0"});
  }
  release_save_source(s);
}

// Walks the listing through painted zones and mouse clicks, not command ids, so a save without a
// working button on some page would be missing from the log.
TEST_F(Commands, EverySaveOfThisReleaseCanBeImportedFromThePage) {
  // The page as painted, then a click (down and up) in the middle of each Import button shown.
  test::HalfEmMeasure measure;
  // zone_count goes back to 0 before painting, so that only the zones of this page can be found
  // and clicked.
  auto paint = [&] {
    DrawList list;
    auto texts = std::make_unique<PageTexts>();
    s.zone_count = 0;
    s.current_tab = kTabSettings;
    page_items(s, list, measure, *texts);
  };
  auto click_imports = [&] {
    std::vector<int32_t> ids;
    // Import buttons are recognised by being enabled and 116 wide. If pages.h's layout changes
    // that width, this test finds no buttons until the number follows.
    for (int i = 0; i < s.zone_count; ++i)
      if (s.zones[i].enabled && s.zones[i].width == 116) ids.push_back(s.zones[i].id);
    for (int32_t id : ids)
      for (int i = 0; i < s.zone_count; ++i)
        if (s.zones[i].id == id) {
          const int x = static_cast<int>(s.zones[i].x + 10), y = static_cast<int>(s.zones[i].y + 10);
          on_left_button_down(s, x, y);
          on_left_button_up(s, x, y);
          break;
        }
    return ids.size();
  };
  // The import fails here, so that the source stays for the next click.
  log.import = [](uint64_t, char* message, size_t n) {
    copy_utf8(message, n, "The save could not be copied.");
    return false;
  };
  struct Case {
    std::vector<int32_t> statuses;
    std::vector<std::string> imports;  // every import button of every page, in order
  };
  // Sixteen saves of another game push the importable ones to indexes 16-18. Ids 22-37 reach only
  // indexes 0-15, so these need the row commands 59-62, which go by the page shown.
  std::vector<int32_t> sixteen_others(16, kOtherGame);
  std::vector<int32_t> hundreds(300, kThisRelease);
  // Index 1 is not listed at all, while index 298 is listed but has no Import button. That leaves
  // 299 rows and 298 imports.
  hundreds[1] = kOtherGame;
  hundreds[298] = kOtherRegion;
  Case cases[] = {
      {sixteen_others, {"import_save 16", "import_save 17", "import_save 18"}},
      {hundreds, {}},
  };
  cases[0].statuses.insert(cases[0].statuses.end(), {kThisRelease, kThisRelease, kThisRelease});
  for (size_t i = 0; i < hundreds.size(); ++i)
    if (hundreds[i] == kThisRelease) cases[1].imports.push_back("import_save " + std::to_string(i));
  for (const Case& c : cases) {
    release_save_source(s);
    s.save_source = new_save_source();
    add_saves(s.save_source, c.statuses);
    s.save_source_loaded = true;
    log.calls.clear();
    size_t pages = 0;
    for (;;) {
      paint();
      click_imports();
      ++pages;
      const int32_t page = s.save_page;
      run_command(s, kCmdSavePageNext);
      // Next on the last page leaves the page number as it was, and that ends the loop.
      if (s.save_page == page) break;
    }
    EXPECT_EQ(log.calls, c.imports);
    // Division rounded up: 299 listed saves give (299 + 3) / 4 = 75 pages, the last with 3 rows.
    // The first case lists 3 saves on one page.
    EXPECT_EQ(pages, (listed_save_count(s.save_source) + kSaveRowsPerPage - 1) / kSaveRowsPerPage);
    // And back to the first page.
    while (s.save_page > 0) run_command(s, kCmdSavePagePrevious);
    run_command(s, kCmdSavePagePrevious);
    EXPECT_EQ(s.save_page, 0);
  }
  // A new source starts at its first page.
  s.save_page = 3;
  log.load = [](SaveSource* source, const char16_t*, char*, size_t) {
    add_saves(source, {1});
    return true;
  };
  platform.picks = {"card.ps2"};
  run_command(s, kCmdChooseSaveSource);
  EXPECT_EQ(s.save_page, 0);
}

// The page items of the current tab, and the text items among them.
struct PagePicture {
  DrawList list;
  // Kept on the heap next to the list, so the texts do not move when the picture is returned and
  // pointers to them in the draw items stay good.
  std::unique_ptr<PageTexts> texts = std::make_unique<PageTexts>();
  // The first text item with exactly this wording, or null. The result points into the list, so it
  // may be used only while the picture exists.
  const DrawItem* text(const std::string& t) const {
    for (const DrawItem& i : list)
      if (i.op == DrawOp::kText && i.text && narrow(i.text) == t) return &i;
    return nullptr;
  }
  bool tooltip(const std::string& t, float x, float y) const {
    for (const DrawItem& i : list)
      if (i.op == DrawOp::kTooltip && i.text && narrow(i.text) == t && i.rect.x == x && i.rect.y == y) return true;
    return false;
  }
};
PagePicture paint_page(LauncherState& s) {
  test::HalfEmMeasure measure;
  PagePicture p;
  s.zone_count = 0;
  page_items(s, p.list, measure, *p.texts);
  return p;
}

TEST_F(Commands, AFailedImportSaysWhyOnTheImportPage) {
  const std::string why = "GM3DATA could not be read from the source (it may be damaged).";
  const std::string note =
      "The memory card file is only read, never changed. Imported saves go into this installation's memcard folder; "
      "anything they replace is kept in UserData\\SaveBackups.";
  s.current_tab = kTabSettings;
  s.save_source = new_save_source();
  add_saves(s.save_source, {1, 1});
  s.save_source_loaded = true;
  EXPECT_NE(paint_page(s).text(note), nullptr);
  log.import = [](uint64_t, char* message, size_t n) {
    copy_utf8(message, n, "GM3DATA could not be read from the source (it may be damaged).");
    return false;
  };
  run_command(s, kCmdImportFirst + 1);
  EXPECT_EQ(log.calls, (std::vector<std::string>{"import_save 1"}));
  ASSERT_TRUE(s.save_source_loaded);  // the page stays, with the sentence where the note was
  const PagePicture page = paint_page(s);
  ASSERT_NE(page.text(why), nullptr);
  EXPECT_EQ(page.text(why)->colour, s.palette.bad);
  // The failure takes over the note's place on the import page, in the palette's bad colour, and
  // the note is gone while it shows.
  EXPECT_FLOAT_EQ(page.text(why)->rect.x, 294);
  EXPECT_FLOAT_EQ(page.text(why)->rect.y, 506);
  EXPECT_EQ(page.text(note), nullptr);
  // Cancel: the Settings page's message line says it too.
  run_command(s, kCmdReleaseSaveSource);
  // Releasing the source does not clear the message, unlike selecting a tab, so the Settings page
  // can still show the reason.
  const PagePicture settings = paint_page(s);
  ASSERT_NE(settings.text(why), nullptr);
  EXPECT_FLOAT_EQ(settings.text(why)->rect.y, 528);
}

TEST_F(Commands, ARememberedDiscImageIsCheckedAgainAtStartUpAndSaysWhyItFails) {
  const std::string good = make_disc_image();
  const std::string bad = dir.write("disc/notes.iso", std::string(40000, 'x'));
  // The sentence a freshly chosen image of the same bytes gets.
  platform.picks = {bad};
  run_command(s, kCmdBrowseDisc);
  // The reason is taken from a real choice of the bad image and not spelled out here, so both ways
  // of checking an image have to agree on the wording.
  const std::string reason = status();
  ASSERT_FALSE(reason.empty());
  struct Case {
    std::string last_iso;
    bool valid;
    int32_t kind;
    std::string line;  // "" : the reason of the bad image
  };
  // A remembered file that no longer exists is not an error: the first status line stays, with
  // kind kInfo.
  const Case cases[] = {
      {good, true, kSuccess, "- ready to unpack."},
      {bad, false, kError, ""},
      {(dir.path() / "disc" / "gone.iso").string(), false, kInfo, narrow(kFirstStatusLine)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.last_iso);
    // The earlier choice and the previous row left their results in the state; it is put back to
    // how a start finds it, so that they cannot pass for this row's.
    s.disc_image_path[0] = 0;
    s.disc_image_valid = false;
    s.disc_image_error[0] = 0;
    set_status_line(s, kInfo, kFirstStatusLine);
    copy_text(s.settings.last_iso, kPathCapacity, wide(c.last_iso).c_str());
    check_remembered_disc_image(s);
    refresh_install_status(s);
    set_first_status_line(s);
    EXPECT_EQ(s.disc_image_valid, c.valid);
    EXPECT_EQ(s.status_kind, c.kind);
    if (c.line.empty())
      EXPECT_EQ(status(), reason);
    else
      EXPECT_NE(status().find(c.line), std::string::npos) << status();
    // The disabled Unpack Game button shows the reason under the pointer too.
    s.current_tab = kTabSetup;
    // The tooltip is expected for the bad image only; a valid or missing one must not show the
    // reason.
    EXPECT_EQ(paint_page(s).tooltip(reason, 304, 472), c.last_iso == bad);
  }
}

// The launcher killed between an import's two moves: the old save in the backups, the new one
// staged. The status refresh of the next start finishes the import, but not while the game runs.
TEST_F(Commands, TheStatusRefreshFinishesAnImportThatWasStoppedBetweenItsMoves) {
  const fs::path install = dir.path() / "Installed";
  copy_text(s.settings.install_dir, kPathCapacity, wide(install.string()).c_str());
  dir.write("Installed/memcard/SAVE/DATA", "old");
  dir.write("Installed/memcard/.import_SAVE/DATA", "new");
  std::vector<Replacement> moves(1);
  moves[0].target = wide((install / "memcard" / "SAVE").string());
  moves[0].staged = wide((install / "memcard" / ".import_SAVE").string());
  moves[0].aside = wide((install / "UserData" / "SaveBackups" / "SAVE").string());
  moves[0].keep_aside = true;
  moves[0].folder = true;
  const std::u16string journal = wide((install / narrow(kImportJournalName)).string());
  ASSERT_TRUE(begin_replacement(wide(install.string()).c_str(), journal.c_str(), &moves));
  // The added commit line brings the journal to the point where the import was under way, so the
  // refresh completes it.
  dir.write("Installed/" + narrow(kImportJournalName), test::read_file(narrow(journal)) + "commit\n");
  fs::create_directories(install / "UserData" / "SaveBackups");
  // Only the first of the two moves is made by hand: the old save goes to the backups. Moving the
  // staged save to its target is left to the refresh.
  fs::rename(install / "memcard" / "SAVE", install / "UserData" / "SaveBackups" / "SAVE");

  s.game_running = true;
  refresh_install_status(s);
  // With the game running, the refresh must not touch the memcard folder, so the save is still
  // absent from its place.
  EXPECT_FALSE(fs::exists(install / "memcard" / "SAVE"));
  s.game_running = false;
  refresh_install_status(s);
  EXPECT_EQ(test::read_file((install / "memcard" / "SAVE" / "DATA").string()), "new");
  // keep_aside is set on the move, so the old save stays in the backups after the import is
  // finished, while the staged folder and the journal disappear.
  EXPECT_EQ(test::read_file((install / "UserData" / "SaveBackups" / "SAVE" / "DATA").string()), "old");
  EXPECT_FALSE(fs::exists(install / "memcard" / ".import_SAVE"));
  EXPECT_FALSE(fs::exists(narrow(journal)));
}

TEST_F(Commands, AnUnreadableSettingsFileIsSaidOnceOnTheSettingsPage) {
  const std::string notice = "The settings file could not be read; defaults are used.";
  s.settings.file_unreadable = true;
  note_unreadable_settings(s);
  run_command(s, kCmdTabSetup + kTabSettings);
  const PagePicture first = paint_page(s);
  ASSERT_NE(first.text(notice), nullptr);
  EXPECT_EQ(first.text(notice)->colour, s.palette.warn);
  EXPECT_FLOAT_EQ(first.text(notice)->rect.y, 528);
  // A save import's sentence comes first while there is one.
  set_save_message_utf8(s, kError, "This memory card has no saves on it.");
  EXPECT_EQ(paint_page(s).text(notice), nullptr);
  set_save_message_utf8(s, kInfo, "");
  run_command(s, kCmdTabSetup + kTabSettings);  // Settings again: still there
  EXPECT_NE(paint_page(s).text(notice), nullptr);
  run_command(s, kCmdTabAbout);
  run_command(s, kCmdTabSetup + kTabSettings);
  // Leaving Settings for another tab is what drops the notice; selecting Settings again while it
  // is shown does not.
  EXPECT_EQ(paint_page(s).text(notice), nullptr);
  // A settings file that was read says nothing.
  s.settings.file_unreadable = false;
  note_unreadable_settings(s);
  EXPECT_EQ(s.settings_notice[0], 0);
}

// XInput numbers its controllers 0-3, so of the slots 1, -1 and 4 only the first can be vibrated.
TEST_F(Commands, TheVibrationTestRunsOnlyWhenTheSlotStarts) {
  log.controllers.resize(3);
  log.controllers[0].xinput_slot = 1;
  log.controllers[1].xinput_slot = -1;
  log.controllers[2].xinput_slot = 4;
  // Selecting the Controls tab brings the controller list into the state; the vibrate commands
  // look their row up there.
  run_command(s, int32_t(kCmdTabSetup) + kTabControls);
  ASSERT_EQ(s.controller_count, 3);
  platform.calls.clear();
  run_command(s, kCmdVibrateFirst + 1);
  run_command(s, kCmdVibrateFirst + 2);
  run_command(s, kCmdVibrateFirst + 3);  // no such row
  EXPECT_FALSE(platform.called("timer 4 450"));
  EXPECT_EQ(s.vibrating_slot, -1);
  run_command(s, kCmdVibrateFirst + 0);
  EXPECT_TRUE(platform.called("timer 4 450"));
  // The XInput slot is kept here, not the row: id 49 is row 0, whose slot is 1.
  EXPECT_EQ(s.vibrating_slot, 1);
  EXPECT_FALSE(platform.called("invalidate"));
}

TEST(LauncherSaveNames, TheSaveNameRule) {
  // Three dots are an ordinary name; only "." and "..", which mean the folder itself and its
  // parent, are refused.
  for (const char* ok : {"BASLUS-27481GM3", "a b", "x.y", "..."}) EXPECT_TRUE(save_name_allowed(ok)) << ok;
  // Besides the empty name, these hold separators, a colon, wildcards, quotes and other characters
  // Windows forbids in names, and control characters. " \x1f" fails for its control character,
  // since a space is allowed.
  for (const char* bad : {"", ".", "..", "a/b", "a\\b", "C:x", "a?", "a*", "a\"", "a<", "a>", "a|", " \x1f", "\x01x"})
    EXPECT_FALSE(save_name_allowed(bad)) << bad;
}

}  // namespace
}  // namespace gm3::launcher
