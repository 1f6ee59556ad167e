/*
 * Turns command ids into launcher actions: picking paths, changing settings, importing saves,
 * opening pages and running jobs. run_command tests the id ranges first and then the single ids,
 * and the helpers work on one shared LauncherState, reaching the system through its platform and
 * services. An install or verify job starts in start_job, runs in worker_thread_main on a second
 * thread and ends in on_job_ended, which waits for that thread before it frees the record. A
 * loaded save source belongs to the state, so whoever replaces or drops it must free it and keep
 * the pointer and the loaded flag in step.
 */
#include "launcher/app/commands.h"

#include <new>

#include "launcher/app/file_ops.h"
#include "launcher/app/window.h"
#include "launcher/install/disc_image.h"
#include "launcher/saves/save_names.h"
#include "launcher/saves/save_source.h"

#ifndef GM3_PROJECT_WEB_ADDRESS
#define GM3_PROJECT_WEB_ADDRESS ""
#endif

namespace gm3::launcher {

// Adjacent literals join and take the u prefix of the first, so the macro can be a plain quoted
// string.
const char16_t* const kProjectWebAddress = u"" GM3_PROJECT_WEB_ADDRESS;

namespace {

// The pointer to member lets one function flip any int32_t setting. Any nonzero value counts as
// on: 2 becomes 0, and the next call gives 1. The change is saved here, but putting it into effect
// is left to the caller.
void toggle(LauncherState& s, int32_t LauncherSettings::*field) {
  s.settings.*field = s.settings.*field != 0 ? 0 : 1;
  save_launcher_settings(s.settings);
}

// The checks of the disc image path: valid with its title, or the reason it failed.
void validate_disc_image_path(LauncherState& s) {
  // Both buffers start empty, so a check that writes no reason can be told apart below and gets
  // the general sentence.
  char summary[256] = {}, error[512] = {};
  s.disc_image_valid = validate_disc_image_file(s.disc_image_path, summary, sizeof summary, error, sizeof error);
  // Both texts go before either is filled, so the title of an earlier image cannot stay beside the
  // error of a new one.
  s.disc_image_title[0] = 0;
  s.disc_image_error[0] = 0;
  if (s.disc_image_valid) {
    if (!utf8_to_wide(s.disc_image_title, 256, summary)) s.disc_image_title[0] = 0;
  } else if (!utf8_to_wide(s.disc_image_error, 512, error[0] ? error : "The disc image could not be checked.")) {
    s.disc_image_error[0] = 0;
  }
}

void choose_disc_image(LauncherState& s) {
  char16_t path[kPathCapacity];
  const char16_t* initial = s.disc_image_path[0] ? s.disc_image_path : s.settings.last_iso;
  if (!s.platform->pick_path(false, u"Select your Gravenmoor 3 disc image", u"PlayStation 2 disc image (*.iso)",
                             u"*.iso", initial, path))
    return;
  // The path is stored and saved before the check, so a rejected image is remembered too and the
  // next dialog starts from it.
  copy_text(s.disc_image_path, kPathCapacity, path);
  copy_text(s.settings.last_iso, kPathCapacity, path);
  save_launcher_settings(s.settings);
  s.platform->show_wait_cursor();
  validate_disc_image_path(s);
  if (s.disc_image_valid) {
    char16_t line[kStatusLineUnits];
    copy_text(line, kStatusLineUnits, s.disc_image_title);
    append_text(line, kStatusLineUnits, u" - ready to unpack.");
    set_status_line(s, kSuccess, line);
  } else {
    set_status_line(s, kError, s.disc_image_error);
  }
}

void choose_install_folder(LauncherState& s) {
  char16_t path[kPathCapacity];
  if (!s.platform->pick_path(true, u"Choose where to install Gravenmoor 3 (about 4.4 GB)", nullptr, nullptr,
                             s.settings.install_dir, path))
    return;
  // A drive root such as D:\ gets a folder of its own.
  if (text_length(path) <= 3) join_path(path, kPathCapacity, path, u"Gravenmoor3Zidaroiled");
  copy_text(s.settings.install_dir, kPathCapacity, path);
  save_launcher_settings(s.settings);
  refresh_install_status(s);
}

void open_project_page(LauncherState& s, bool bug_report) {
  char16_t address[512];
  // Fails when the address is empty or does not fit in 512 units with its tail; the status line
  // gives the same reason for both.
  if (!project_page_address(kProjectWebAddress, bug_report, address, 512)) {
    set_status_line(s, kError, kNoWebAddressReason);
    return;
  }
  s.platform->shell_open(address);
}

void reset_settings(LauncherState& s) {
  if (!s.platform->ask_yes_no(
          u"Reset all launcher settings to their defaults? Installed game files and saves are not touched.",
          kWindowTitle, Question::kQuestion))
    return;
  // Copied out first, because the reset works on the same settings object that holds the folder.
  char16_t remembered[kPathCapacity];
  copy_text(remembered, kPathCapacity, s.settings.install_dir);
  reset_launcher_settings(&s.settings, s.launcher_folder);
  // A working installation in a folder of the user's choice stays chosen.
  static InstallStatus scratch;
  // The remembered folder is examined into scratch, so s.install_status keeps its old content
  // until the refresh at the end. If no installation is found there, the folder set by the reset
  // stays.
  detect_install_status(remembered, s.launcher_folder, u"", &scratch, true);
  if (scratch.installed) copy_text(s.settings.install_dir, kPathCapacity, remembered);
  // Saved only after the folder is put back, so the file keeps the user's choice. Timer, music and
  // install status follow, since they depend on the new values.
  save_launcher_settings(s.settings);
  update_animation_timer(s);
  s.services.start_music_thread(s);
  refresh_install_status(s);
}

void find_game_program(LauncherState& s) {
  char16_t path[kPathCapacity];
  const char16_t* initial =
      s.install_status.game_program_path[0] ? s.install_status.game_program_path : s.launcher_folder;
  if (!s.platform->pick_path(false, u"Find Gravenmoor3.exe (the native game)", u"Gravenmoor3.exe", u"Gravenmoor3.exe",
                             initial, path))
    return;
  // The picked path is saved without a check of its own. The refresh judges it afterwards, and
  // image_set decides between the success text and the refresh's own message.
  copy_text(s.settings.runtime_exe, kPathCapacity, path);
  save_launcher_settings(s.settings);
  refresh_install_status(s);
  if (s.install_status.image_set)
    set_status_line(s, kSuccess, u"Native game program found.");
  else
    set_status_line_utf8(s, kError, s.install_status.message.c_str());
}

// Loads the picked file into a new source and swaps it in only if it holds at least one save for
// this release. On the other paths the new source is freed and the one loaded before stays in
// place.
void choose_save_source(LauncherState& s) {
  if (s.settings.install_dir[0] == 0) {
    set_save_message_utf8(s, kError, "Choose an install folder first (Setup tab).");
    return;
  }
  char16_t path[kPathCapacity];
  if (!s.platform->pick_path(false,
                             u"Select a PCSX2 memory card (Mcd001.ps2), an exported save (.psu), or _pcsx2_superblock "
                             u"in a folder card",
                             u"PS2 memory cards and saves", u"*.ps2;*.mcd;*.bin;*.psu;_pcsx2_superblock;icon.sys",
                             nullptr, path))
    return;
  SaveSource* source = new_save_source();
  if (!source) {
    set_save_message_utf8(s, kError, "There is not enough memory to read the saves.");
    repaint(s);
    return;
  }
  s.platform->show_wait_cursor();
  char error[400] = {};
  // Until the swap below, source belongs to this function alone, so each way out has to free it.
  if (!s.services.load_save_source(s, source, path, error, sizeof error)) {
    free_save_source(source);
    set_save_message_utf8(s, kError, error);
    repaint(s);
    return;
  }
  const uint64_t ours = count_saves_with_status(*source, kThisRelease);
  const uint64_t other_region = count_saves_with_status(*source, kOtherRegion);
  if (ours > 0) {
    // The old source is freed before its pointer is overwritten, or it would leak. The page
    // returns to the first, because the old number belonged to another list.
    free_save_source(s.save_source);
    s.save_source = source;
    s.save_source_loaded = true;
    s.save_page = 0;
    set_save_message_utf8(s, kInfo, "");
  } else {
    // Taken before the source is freed, since the message below still needs the count.
    const uint64_t all = source->save_count;
    free_save_source(source);
    char line[400];
    // Of 7 saves with 2 from another region, the message names the 2; with none from another
    // region it gives the full 7.
    if (other_region > 0)
      format_text(line, sizeof line,
                  "Found %d Gravenmoor 3 save(s), but not from the USA version (SLUS-27481), which is the only one "
                  "this port runs.",
                  static_cast<int>(other_region));
    else
      format_text(line, sizeof line, "No Gravenmoor 3 saves on this card (%d other save(s) found).",
                  static_cast<int>(all));
    set_save_message_utf8(s, kError, line);
  }
  repaint(s);
}

// index is a position in saves, not a row on the page. An id that comes after the source was
// released, or lies past its count, is ignored.
void import_one_save(LauncherState& s, uint64_t index) {
  if (!s.save_source_loaded || !s.save_source || index >= s.save_source->save_count) return;
  char16_t memcard[kPathCapacity], user_data[kPathCapacity], backups[kPathCapacity], archive[kPathCapacity];
  join_path(memcard, kPathCapacity, s.settings.install_dir, u"memcard");
  join_path(user_data, kPathCapacity, s.settings.install_dir, u"UserData");
  join_path(backups, kPathCapacity, user_data, u"SaveBackups");
  join_path(archive, kPathCapacity, user_data, u"ImportedSaves");
  // Points into save_source, which is freed at the end of a successful import, so it must not be
  // used after that.
  const SaveRecord& save = s.save_source->saves[index];
  // The folder the import writes is the name as the host stores it (without trailing dots and
  // spaces): an existing save there is the one it replaces.
  char stored[40];
  char16_t name[64];
  // A name that fails one of these tests skips only the question. The import is still called and
  // answers with its own result and message.
  if (save_name_allowed(save.folder_name) && stored_save_name(save.folder_name, stored) &&
      utf8_to_wide(name, 64, stored)) {
    char16_t existing[kPathCapacity];
    join_path(existing, kPathCapacity, memcard, name);
    // The question comes up only when the folder exists. Answering no keeps the source loaded, so
    // another save can be picked.
    if (is_folder(existing) &&
        !s.platform->ask_yes_no(u"You already have Gravenmoor 3 save data in this installation. Replace it with the "
                                u"imported save?\n\nYour current save data is moved to UserData\\SaveBackups first, so "
                                u"nothing is lost.",
                                u"Import PS2 Save", Question::kQuestion)) {
      repaint(s);
      return;
    }
  }
  std::string message;
  const bool ok = s.services.import_save(s, s.save_source, index, memcard, backups, archive, &message);
  set_save_message_utf8(s, ok ? kSuccess : kError, message.c_str());
  repaint(s);
  // After a success the source is dropped, so a further import needs the card chosen again; after
  // a failure it stays for another try.
  if (ok) {
    free_save_source(s.save_source);
    s.save_source = nullptr;
    s.save_source_loaded = false;
  }
}

void vibration_test(LauncherState& s, int32_t row) {
  // Only the upper bound is tested: run_command subtracts the first id of the range, so row is
  // never negative.
  if (row >= s.controller_count) return;
  // The row is a place in the list and need not equal the slot: row 0 may hold slot 2. The slot is
  // what gets recorded for the vibration under way.
  const int32_t slot = s.controllers[row].xinput_slot;
  if (!s.services.set_vibration(s, slot, true)) return;
  s.vibrating_slot = slot;
  s.platform->set_timer(kTimerVibration, 450);
}

}  // namespace

// Builds the releases or bug report address. On failure out holds an empty string, except with
// capacity 0, where nothing can be written.
bool project_page_address(const char16_t* address, bool bug_report, char16_t* out, size_t capacity) {
  if (capacity == 0) return false;
  out[0] = 0;
  size_t n = text_length(address);
  if (n == 0) return false;
  while (n > 0 && address[n - 1] == u'/') --n;  // "host/project/" and "host/project" name one page
  char16_t version[16];
  utf8_to_wide(version, 16, kLauncherVersion);
  const char16_t* tail = bug_report ? u"/issues/new?template=bug_report.yml&labels=bug&version=" : u"/releases";
  // Measured before anything is copied, so an address is never cut short. "host/p//" loses its
  // slashes and counts 6, "/releases" adds 9 and the terminator 1: capacity 16 is enough, 15
  // fails.
  if (n + text_length(tail) + (bug_report ? text_length(version) : 0) + 1 > capacity) return false;
  for (size_t i = 0; i < n; ++i) out[i] = address[i];
  out[n] = 0;
  append_text(out, capacity, tail);
  if (bug_report) append_text(out, capacity, version);
  return true;
}

void check_remembered_disc_image(LauncherState& s) {
  // An image that has been moved or deleted is passed over without an error, and last_iso keeps
  // its value.
  if (!s.settings.last_iso[0] || !is_file(s.settings.last_iso)) return;
  copy_text(s.disc_image_path, kPathCapacity, s.settings.last_iso);
  validate_disc_image_path(s);
}

void note_unreadable_settings(LauncherState& s) {
  if (s.settings.file_unreadable) copy_text(s.settings_notice, kSaveMessageUnits, kSettingsUnreadableNotice);
}

// Does nothing, and shows no message, when path is null, empty or names neither a folder nor a
// file, such as a memcard folder not yet created.
void open_in_shell(LauncherState& s, const char16_t* path) {
  if (path && path[0] && (is_folder(path) || is_file(path))) s.platform->shell_open(path);
}

void release_save_source(LauncherState& s) {
  free_save_source(s.save_source);
  // Pointer, flag and page are reset together, so no later command reaches the freed source.
  s.save_source = nullptr;
  s.save_source_loaded = false;
  s.save_page = 0;
}

uint64_t listed_save_count(const SaveSource* source) {
  if (!source) return 0;
  // Saves of other games stay in the source but are not listed, so paging must use this count and
  // not save_count.
  return source->save_count - count_saves_with_status(*source, kOtherGame);
}

// Turns a place in the visible list into an index in saves. With kOtherGame at 0 and 2 of four
// saves, position 1 steps over index 1 and returns 3; position 2 finds nothing and returns -1.
int64_t listed_save_index(const SaveSource* source, uint64_t position) {
  if (!source) return -1;
  for (uint64_t i = 0; i < source->save_count; ++i) {
    if (source->saves[i].status == kOtherGame) continue;
    if (position == 0) return static_cast<int64_t>(i);
    --position;
  }
  return -1;
}

int32_t shown_save_page(LauncherState& s) {
  const uint64_t listed = listed_save_count(s.save_source_loaded ? s.save_source : nullptr);
  // Rounds up: at 4 rows a page, 9 listed saves make (9 + 3) / 4 = 3 pages. An empty list still
  // has one page, so pages - 1 below cannot wrap around.
  const uint64_t pages = listed == 0 ? 1 : (listed + kSaveRowsPerPage - 1) / kSaveRowsPerPage;
  // Negative values are raised first; cast to unsigned, -1 would be huge and land on the last page
  // instead of the first. The corrected page is written back to the state.
  if (s.save_page < 0) s.save_page = 0;
  if (static_cast<uint64_t>(s.save_page) >= pages) s.save_page = static_cast<int32_t>(pages - 1);
  return s.save_page;
}

// Runs the same test as open_project_page, with the same 512 units, for both pages; one that
// cannot be built makes the result false.
bool project_pages_available() {
  char16_t address[512];
  return project_page_address(kProjectWebAddress, true, address, 512) &&
         project_page_address(kProjectWebAddress, false, address, 512);
}

void select_tab(LauncherState& s, int32_t tab) {
  // The settings file's notice is said once: it goes when the Settings page it was shown on is left.
  if (s.current_tab == kTabSettings && tab != kTabSettings) s.settings_notice[0] = 0;
  s.current_tab = tab;
  s.save_message.clear();
  s.save_message_kind = kInfo;
  if (tab == kTabSettings) {
    s.platform->kill_timer(kTimerControllers);
    return;
  }
  // Reached for every tab but Settings, even when the tab is already open, so a loaded card lasts
  // only through a visit to Settings.
  release_save_source(s);
  if (tab == kTabControls) {
    // Filled at once, so the page has its rows before the timer first fires.
    s.controller_count = s.services.list_controllers(s, s.controllers, kControllerRows);
    s.platform->set_timer(kTimerControllers, 2000);
  } else {
    s.platform->kill_timer(kTimerControllers);
  }
}

void start_job(LauncherState& s, int32_t kind) {
  // One job at a time, and none while the game is starting or running.
  if (s.job || s.game_launching || s.game_running) return;
  if (kind == kInstallJob) {
    // The status is read again, so the decision rests on what is there now. A verify job goes
    // ahead without this test.
    refresh_install_status(s);
    if (!s.install_status.game_program_found || !s.install_status.image_set) {
      set_status_line_utf8(s, kError, s.install_status.message.c_str());
      return;
    }
  }
  JobRecord* job = new (std::nothrow) JobRecord();
  if (!job) {
    set_status_line(s, kError, u"Could not start the worker thread.");
    return;
  }
  // The job gets its own copies, so picking another image or folder during the run does not change
  // the paths it was given.
  copy_text(job->disc_image_path, kPathCapacity, s.disc_image_path);
  copy_text(job->install_folder, kPathCapacity, s.settings.install_dir);
  // Both must be set before the thread starts, because worker_thread_main reads them as soon as it
  // runs.
  s.job = job;
  s.job_kind = kind;
  if (s.platform->start_worker(worker_thread_main, &s)) {
    s.platform->set_timer(kTimerProgress, 100);
    set_status_line(s, kInfo, u"");
  } else {
    // No worker exists on this path and no end message will come, so the record is freed here and
    // the state returns to idle.
    delete job;
    s.job = nullptr;
    s.job_kind = kNoJob;
    set_status_line(s, kError, u"Could not start the worker thread.");
  }
  repaint(s);
}

void worker_thread_main(void* argument) {
  LauncherState& s = *static_cast<LauncherState*>(argument);
  // The job, its kind, the services and the platform stay as they are until the job's end.
  LauncherPlatform* platform = s.platform;
  if (s.job_kind == kInstallJob)
    s.services.run_install_job(s.job);
  else
    s.services.run_verify_job(s.job);
  // Posted last, as the sign that the worker is done with the job. The result itself travels in
  // the JobRecord.
  platform->post_message(kMsgJobEnded, 0);
}

void on_job_ended(LauncherState& s) {
  if (!s.job) return;
  // The worker posts its message before it returns and may still be running, so the wait has to
  // come before the job is read and deleted.
  s.platform->wait_worker(kWaitForever);
  s.platform->kill_timer(kTimerProgress);
  JobRecord* job = s.job;
  if (job->success.load(std::memory_order_relaxed)) {
    set_status_line_utf8(s, kSuccess, job->status_text().c_str());
  } else {
    const std::string message = job->message_text();
    set_status_line_utf8(s, kError, !message.empty() ? message.c_str() : "The operation did not finish.");
  }
  repaint(s);
  delete job;
  s.job = nullptr;
  s.job_kind = kNoJob;
  // Comes after the job is cleared, so the refresh sees the idle state together with whatever the
  // job changed in the folder.
  refresh_install_status(s);
}

void run_command(LauncherState& s, int32_t id) {
  if (id >= kCmdTabSetup && id <= kCmdTabAbout) {
    // Tab commands are numbered one above their tabs: id 3 would open tab 2. Both sequences must
    // keep the same order.
    select_tab(s, id - 1);
    return;  // the callers repaint
  }
  if (id >= kCmdVibrateFirst && id <= kCmdVibrateLast) {
    vibration_test(s, id - kCmdVibrateFirst);
    return;
  }
  if (id >= kCmdImportFirst && id <= kCmdImportLast) {
    // These ids carry the index in saves itself, unlisted entries included, unlike the row ids
    // below.
    import_one_save(s, static_cast<uint64_t>(id - kCmdImportFirst));
    return;
  }
  if (id >= kCmdImportRowFirst && id <= kCmdImportRowLast) {
    // The row of the page shown: the same walk as the page's, so the save is the one on screen.
    const uint64_t position = static_cast<uint64_t>(shown_save_page(s)) * kSaveRowsPerPage +
                              static_cast<uint64_t>(id - kCmdImportRowFirst);
    // At 4 rows a page, row 2 of page 1 is position 1 * 4 + 2 = 6, which is then mapped past the
    // unlisted saves. A row with no save gives -1 and is ignored.
    const int64_t index = s.save_source_loaded ? listed_save_index(s.save_source, position) : -1;
    if (index >= 0) import_one_save(s, static_cast<uint64_t>(index));
    return;
  }
  switch (id) {
    case kCmdBrowseDisc: choose_disc_image(s); break;
    case kCmdBrowseInstall:
    case kCmdSettingsInstallFolder: choose_install_folder(s); break;
    case kCmdJobButton:
      if (s.job) {
        // Only raises a flag for the job; the record stays until on_job_ended. Relaxed order is
        // enough, as no other data is handed over with it.
        s.job->cancel.store(1, std::memory_order_relaxed);
      } else if (!s.install_status.installed && !s.install_status.read_refused) {
        start_job(s, kInstallJob);
      } else if (s.platform->ask_yes_no(
                     s.install_status.installed
                         ? u"Import the selected disc image again? The installed copy will be replaced. "
                           u"Your saves are kept."
                         : u"The installation record could not be read, so the launcher cannot tell whether the game "
                           u"is installed. Import the selected disc image anyway? Any installed copy will be "
                           u"replaced. Your saves are kept.",
                     kWindowTitle, Question::kQuestion)) {
        start_job(s, kInstallJob);
      }
      break;
    case kCmdStartGame: launch_game(s); break;
    case kCmdVerify:
      start_job(s, kVerifyJob);
      // Set directly and not through select_tab, so the loaded source and the save message stay.
      // It happens even when start_job declines.
      s.current_tab = kTabSetup;
      break;
    case kCmdOpenGameFolder:
    case kCmdOpenLogFolder: open_in_shell(s, s.settings.install_dir); break;
    case kCmdReportBug: open_project_page(s, true); break;
    case kCmdUpdates: open_project_page(s, false); break;
    case kCmdMusicOn:
      toggle(s, &LauncherSettings::music_on);
      // The toggle must come first, since the services are handed the state with the new value in
      // it.
      s.services.apply_music_settings(s);
      break;
    case kCmdVolume: break;  // the window handles the drag
    case kCmdMusicFades:
      toggle(s, &LauncherSettings::music_fades);
      s.services.music_set_fades(s, s.settings.music_fades != 0);
      break;
    case kCmdStorm:
      toggle(s, &LauncherSettings::storm);
      s.services.apply_music_settings(s);
      break;
    case kCmdReducedFlashing: toggle(s, &LauncherSettings::reduced_flashing); break;
    case kCmdChooseSaveSource: choose_save_source(s); break;
    case kCmdReleaseSaveSource: release_save_source(s); break;
    case kCmdAutoCheck: toggle(s, &LauncherSettings::auto_check); break;
    case kCmdReturnAfterGame: toggle(s, &LauncherSettings::return_after_game); break;
    case kCmdReset: reset_settings(s); break;
    case kCmdExit: s.platform->post_close(); break;
    case kCmdOpenMemcard: {
      if (s.settings.install_dir[0] == 0) break;
      char16_t memcard[kPathCapacity];
      join_path(memcard, kPathCapacity, s.settings.install_dir, u"memcard");
      open_in_shell(s, memcard);
      break;
    }
    case kCmdFindProgram: find_game_program(s); break;
    case kCmdAnimatedEffects:
      toggle(s, &LauncherSettings::animated_effects);
      // The animation timer and the music are both brought up to date after this switch.
      update_animation_timer(s);
      s.services.apply_music_settings(s);
      break;
    case kCmdRendererGpu:
      // Set outright and not flipped, so choosing the active renderer again leaves it active.
      s.settings.renderer = 0;
      save_launcher_settings(s.settings);
      break;
    case kCmdRendererSoftware:
      s.settings.renderer = 1;
      save_launcher_settings(s.settings);
      break;
    case kCmdSavePagePrevious:
      // shown_save_page first pulls an outdated number back into range, so the step starts from
      // the page on screen.
      if (shown_save_page(s) > 0) --s.save_page;
      break;
    case kCmdSavePageNext:
      // With 9 listed saves at 4 rows, page 1 gives 2 * 4 = 8 < 9 and moves on; page 2 gives 12
      // and stays. Without a source the count is 0, so nothing moves.
      if (static_cast<uint64_t>(shown_save_page(s) + 1) * kSaveRowsPerPage < listed_save_count(s.save_source))
        ++s.save_page;
      break;
    default: break;  // 48 and anything else: nothing
  }
  repaint(s);
}

}  // namespace gm3::launcher
