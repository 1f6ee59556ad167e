// The launcher's commands: every id of the painted hot zones (1-56), the job that installs or
// verifies on the worker thread, and the dialogs and questions around them.
#pragma once

#include <cstdint>

#include "launcher/app/launcher_state.h"

namespace gm3::launcher {

// The command ids.
enum Command : int32_t {
  kCmdTabSetup = 1,  // 1-5: the tabs
  kCmdTabAbout = 5,
  kCmdBrowseDisc = 6,
  kCmdBrowseInstall = 7,
  kCmdJobButton = 8,
  kCmdStartGame = 9,
  kCmdVerify = 10,
  kCmdOpenGameFolder = 11,
  kCmdReportBug = 12,
  kCmdOpenLogFolder = 13,
  kCmdUpdates = 14,
  kCmdMusicOn = 15,
  kCmdVolume = 16,
  kCmdMusicFades = 17,
  kCmdStorm = 18,
  kCmdReducedFlashing = 19,
  kCmdChooseSaveSource = 20,
  kCmdReleaseSaveSource = 21,
  kCmdImportFirst = 22,  // 22-37: import save id - 22
  kCmdImportLast = 37,
  kCmdAutoCheck = 38,
  kCmdReturnAfterGame = 39,
  kCmdReset = 40,
  kCmdExit = 41,
  kCmdSettingsInstallFolder = 42,
  kCmdOpenMemcard = 43,
  kCmdFindProgram = 44,
  kCmdAnimatedEffects = 45,
  kCmdRendererGpu = 46,
  kCmdRendererSoftware = 47,
  kCmdVibrateFirst = 49,  // 49-56: controller id - 49
  kCmdVibrateLast = 56,
  kCmdSavePagePrevious = 57,  // the save import list's previous and next page
  kCmdSavePageNext = 58,
  kCmdImportRowFirst = 59,  // 59-62: import the save of row id - 59 of the page shown (index 16 on)
  kCmdImportRowLast = 62,
};

// The save import page lists every save of the source but another game's, a page of rows at a
// time. The number listed, and the list index of the one at a position of that listing (-1
// beyond it).
constexpr int32_t kSaveRowsPerPage = 4;
uint64_t listed_save_count(const SaveSource* source);
int64_t listed_save_index(const SaveSource* source, uint64_t position);
// The page shown, kept inside the listing (the last page when the listing shrank).
int32_t shown_save_page(LauncherState& s);

void run_command(LauncherState& s, int32_t id);
// Tab selection with its side effects (no repaint of its own).
void select_tab(LauncherState& s, int32_t tab);
// Starts an install (1) or verify (2) job unless one runs or the game launches or runs.
void start_job(LauncherState& s, int32_t kind);
// The worker thread's body: the job of the state's kind, then WM_APP + 1.
void worker_thread_main(void* state);
// WM_APP + 1: the worker's end.
void on_job_ended(LauncherState& s);
void release_save_source(LauncherState& s);
// Start-up: the LastIso setting, when it names a file, becomes the disc image and is checked
// again; its title, or why it failed, as a freshly chosen image's.
void check_remembered_disc_image(LauncherState& s);
// Start-up, after the settings were loaded: a settings file that could not be read is said on
// the Settings page.
void note_unreadable_settings(LauncherState& s);
// The shell's "open" of an existing folder or file; nothing otherwise.
void open_in_shell(LauncherState& s, const char16_t* path);
// "<address>/issues/new?template=bug_report.yml&labels=bug&version=1.4.0" or
// "<address>/releases"; false (empty) without a project address or when it does not fit.
bool project_page_address(const char16_t* address, bool bug_report, char16_t* out, size_t capacity);

// The project's web address, a setting of the build (empty when none was given).
extern const char16_t* const kProjectWebAddress;
// Whether the build has the address, and why "Report a Bug" and "Updates & News" are disabled
// when it has not.
bool project_pages_available();
inline constexpr const char16_t* kNoWebAddressReason = u"This launcher was built without the project's web address.";

}  // namespace gm3::launcher
