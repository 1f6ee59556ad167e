// The launcher's --screenshot mode: the five tabs painted at 1280 × 720 and saved as PNG files,
// read back with the game program's PNG reader.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "launcher/app/file_ops.h"
#include "launcher/app/job.h"
#include "launcher/app/launcher_state.h"
#include "launcher/app/settings.h"
#include "launcher/install/install.h"
#include "runtime/gpu/png_reader.h"
#include "tests/support/launcher_disc.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wide_text.h"

namespace gm3::launcher {
namespace {

namespace fs = std::filesystem;

// GM3_LAUNCHER_PROGRAM as a Windows path. A path that starts with '/' is put on drive Z:, where
// Wine shows the Unix root, and each slash is then turned round: /build/a.exe becomes
// Z:\build\a.exe.
std::wstring program_path() {
  std::string p = GM3_LAUNCHER_PROGRAM;
  if (!p.empty() && p[0] == '/') p = "Z:" + p;
  for (char& c : p)
    if (c == '/') c = '\\';
  // The text goes over unit by unit because char16_t and wchar_t are distinct types, though both
  // hold 16 bits on Windows.
  const std::u16string w = test::wide(p);
  return std::wstring(w.begin(), w.end());
}

// The launcher itself, its window open.
struct RunningLauncher {
  HANDLE process = nullptr;
  HWND window = nullptr;
  // A failed start leaves both handles null. If the window does not appear within 30 seconds only
  // `window` stays null, and the destructor still has a process to end.
  RunningLauncher() {
    std::wstring line = L"\"" + program_path() + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer and not a
    // constant.
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) return;
    CloseHandle(info.hThread);
    process = info.hProcess;
    for (int waited = 0; waited < 30000 && !window; waited += 50) {
      window = FindWindowW(reinterpret_cast<const wchar_t*>(kWindowClass), nullptr);
      if (!window) Sleep(50);
    }
  }
  ~RunningLauncher() {
    if (!process) return;
    // Closing is asked for first; a process still running after 30 seconds is ended by force, so
    // that none outlives the test.
    if (window) PostMessageW(window, WM_CLOSE, 0, 0);
    if (WaitForSingleObject(process, 30000) != WAIT_OBJECT_0) TerminateProcess(process, 9);
    CloseHandle(process);
  }
};

// Runs the launcher once and waits for it. The result is its exit code, 999 when it could not be
// started, or 998 when no exit code was read. A run longer than 60 seconds is ended with 997, but
// the caller still gets 998.
DWORD run_screenshots(const fs::path& prefix) {
  std::wstring line = L"\"" + program_path() + L"\" --screenshot \"" + prefix.wstring() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
    std::fprintf(stderr, "the launcher could not be started: error %lu\n", GetLastError());
    return 999;
  }
  CloseHandle(info.hThread);
  DWORD code = 998;
  if (WaitForSingleObject(info.hProcess, 60000) == WAIT_OBJECT_0) GetExitCodeProcess(info.hProcess, &code);
  else TerminateProcess(info.hProcess, 997);
  CloseHandle(info.hProcess);
  return code;
}

// A decoded PNG, its rows stored one after another without padding. The coordinates given to rgb
// must lie inside the picture, as the index is not checked.
struct Picture {
  std::vector<uint32_t> pixels;
  int32_t width = 0, height = 0;
  uint32_t rgb(int x, int y) const {  // the reader's 0xAABBGGRR as 0xRRGGBB
    const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
    // Red and blue change places and alpha is dropped: 0xFF5AA4D6 becomes 0xD6A45A.
    return (p & 0xFF) << 16 | (p & 0xFF00) | (p >> 16 & 0xFF);
  }
};

// Compares blue, green and red separately and ignores the top byte. The tolerance is inclusive:
// 0x67 with 24 accepts 0x4F to 0x7F.
bool close_to(uint32_t a, uint32_t b, int tolerance) {
  for (int shift : {0, 8, 16})
    if (std::abs(int(a >> shift & 0xFF) - int(b >> shift & 0xFF)) > tolerance) return false;
  return true;
}

// launcher.ini in the user's application data, as the launcher reads it; removed afterwards.
struct SettingsFile {
  LauncherSettings settings;
  // Only prepares the folder and the path; the file itself is written by save().
  SettingsFile() {
    char16_t app[kPathCapacity], folder[kPathCapacity];
    app_data_folder(app, kPathCapacity);
    join_path(folder, kPathCapacity, app, kSettingsFolderName);
    create_folder_path(folder);
    join_path(settings.settings_file, kPathCapacity, folder, kSettingsFileName);
  }
  // Runs also when a failed ASSERT leaves the test early, so the settings do not reach later runs.
  ~SettingsFile() { delete_file(settings.settings_file); }
  void save() { ASSERT_TRUE(save_launcher_settings(settings)); }
};

TEST(LauncherScreenshot, TheFiveTabsArePaintedAndSaved) {
  test::TempDir dir;
  SettingsFile ini;
  // This folder is never created, which gives the "Not installed" state checked below.
  copy_text(ini.settings.install_dir, kPathCapacity, test::wide((dir.path() / "Empty").string()).c_str());
  copy_text(ini.settings.runtime_exe, kPathCapacity, test::wide(dir.write("runtime/Gravenmoor3.exe", "MZ")).c_str());
  ini.save();
  // The launcher is a separate process and gets these settings only through the file, so save()
  // has to come before each run.
  ASSERT_EQ(run_screenshots(dir.path() / "s"), 0u);
  const char* tabs[] = {"setup", "settings", "graphics", "controls", "about"};
  for (const char* tab : tabs) {
    Picture p;
    const fs::path file = dir.path() / (std::string("s_") + tab + ".png");
    // Fatal on failure, because the pixel reads below need a filled picture.
    ASSERT_TRUE(read_png_file(file.string().c_str(), p.pixels, &p.width, &p.height)) << tab;
    EXPECT_EQ(p.width, 1280);
    EXPECT_EQ(p.height, 720);
    // The Setup tab's button shows the current tab's violet gradient only on its own picture.
    const uint32_t setup = p.rgb(300, 209);
    // The two ranges cannot overlap: the gradient's blue is at least 0xB1 - 24 = 0x99, while the
    // other tabs must stay below 0x40.
    if (std::string(tab) == "setup")
      EXPECT_TRUE(close_to(setup, 0x673CB1, 24)) << std::hex << setup;
    else
      EXPECT_LT(setup & 0xFF, 0x40u) << tab << " " << std::hex << setup;
    // The medallion's ring at its top and the status dot of "Not installed".
    EXPECT_TRUE(close_to(p.rgb(172, 34), 0xD6A45A, 40)) << tab << " " << std::hex << p.rgb(172, 34);
    EXPECT_TRUE(close_to(p.rgb(782, 641), 0xECB854, 16)) << tab << " " << std::hex << p.rgb(782, 641);
  }

  // A complete installation: the dot turns to the "good" colour.
  const test::IsoBuilder iso = test::build_disc(test::game_disc_files());
  // The installation is made by running the job in this process, without the launcher's window.
  const std::string image = dir.write("src.iso", std::string(iso.bytes().begin(), iso.bytes().end()));
  JobRecord job;
  copy_text(job.disc_image_path, kPathCapacity, test::wide(image).c_str());
  copy_text(job.install_folder, kPathCapacity, test::wide((dir.path() / "Game").string()).c_str());
  run_install_job(&job);
  ASSERT_EQ(job.success.load(), 1);
  copy_text(ini.settings.install_dir, kPathCapacity, job.install_folder);
  ini.save();
  ASSERT_EQ(run_screenshots(dir.path() / "ready"), 0u);
  Picture p;
  ASSERT_TRUE(read_png_file((dir.path() / "ready_setup.png").string().c_str(), p.pixels, &p.width, &p.height));
  // The same pixel as the dot above. The two colours differ by 0x90 in red, far beyond the
  // tolerance of 16, so one cannot pass for the other.
  EXPECT_TRUE(close_to(p.rgb(782, 641), 0x5CD678, 16)) << std::hex << p.rgb(782, 641);
}

TEST(LauncherScreenshot, RunsBesideAnOpenLauncherAndFailsWhenAPictureCannotBeSaved) {
  test::TempDir dir;
  SettingsFile ini;
  copy_text(ini.settings.install_dir, kPathCapacity, test::wide((dir.path() / "Empty").string()).c_str());
  ini.save();
  // Declared last and so destroyed first: the launcher is closed before its settings file and the
  // temporary folder go.
  RunningLauncher launcher;
  ASSERT_NE(launcher.window, nullptr);
  ASSERT_EQ(run_screenshots(dir.path() / "beside"), 0u);
  for (const char* tab : {"setup", "settings", "graphics", "controls", "about"})
    EXPECT_TRUE(fs::is_regular_file(dir.path() / (std::string("beside_") + tab + ".png"))) << tab;
  // A folder that is not there cannot take them.
  EXPECT_EQ(run_screenshots(dir.path() / "no such folder" / "s"), 1u);
  // The failed run must not have created the folder on its own.
  EXPECT_FALSE(fs::exists(dir.path() / "no such folder"));
  // The open launcher went on meanwhile.
  EXPECT_EQ(FindWindowW(reinterpret_cast<const wchar_t*>(kWindowClass), nullptr), launcher.window);
}

}  // namespace
}  // namespace gm3::launcher
