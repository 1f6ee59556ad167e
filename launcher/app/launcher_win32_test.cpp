// The real launcher program under Windows: one instance at a time, a click on the painted tab
// strip, and the close that writes launcher.ini.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "launcher/app/file_ops.h"
#include "launcher/app/launcher_state.h"
#include "launcher/app/platform.h"
#include "launcher/app/settings.h"
#include "launcher/ui/layout.h"
#include "tests/support/wide_text.h"

namespace gm3::launcher {
namespace {

// Turns the compiled-in program path into one Windows accepts: "/b/l.exe" becomes "Z:\b\l.exe".
// The final copy goes unit by unit, which fits because wchar_t has 16 bits on Windows.
std::wstring program_path() {
  std::string p = GM3_LAUNCHER_PROGRAM;
  if (!p.empty() && p[0] == '/') p = "Z:" + p;  // the build tree as Wine sees it
  for (char& c : p)
    if (c == '/') c = '\\';
  const std::u16string w = test::wide(p);
  return std::wstring(w.begin(), w.end());
}

// Returns the process handle, which the caller must close, or null when the start fails. The
// quotes keep a path with spaces in one piece, and the line is a mutable string because
// CreateProcessW may write into it.
HANDLE start_launcher() {
  std::wstring line = L"\"" + program_path() + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
    return nullptr;
  CloseHandle(info.hThread);
  return info.hProcess;
}

// Polls every 50 ms, so a limit of 30000 allows 600 tries before null comes back.
HWND wait_for_window(DWORD limit_ms) {
  for (DWORD waited = 0; waited < limit_ms; waited += 50) {
    if (HWND w = FindWindowW(reinterpret_cast<const wchar_t*>(kWindowClass), nullptr)) return w;
    Sleep(50);
  }
  return nullptr;
}

// Two values stand apart from the expected exit code 0: 0xFFFFFFFF when the process is still
// running at the limit, and 0xFFFFFFFE when its code could not be read.
DWORD exit_code_within(HANDLE process, DWORD limit_ms) {
  if (WaitForSingleObject(process, limit_ms) != WAIT_OBJECT_0) return 0xFFFFFFFFu;
  DWORD code = 0xFFFFFFFEu;
  GetExitCodeProcess(process, &code);
  return code;
}

TEST(LauncherProgram, OneInstanceAClickOnATabAndTheClose) {
  char16_t app_data[kPathCapacity], ini[kPathCapacity];
  ASSERT_TRUE(app_data_folder(app_data, kPathCapacity));
  join_path(ini, kPathCapacity, app_data, kSettingsFolderName);
  join_path(ini, kPathCapacity, ini, kSettingsFileName);
  // Removed first, so that finding the file at the end shows this run wrote it.
  delete_file(ini);

  HANDLE first = start_launcher();
  ASSERT_NE(first, nullptr);
  HWND window = wait_for_window(30000);
  ASSERT_NE(window, nullptr);
  // The mask drops unrelated bits such as WS_VISIBLE and demands every bit of the overlapped
  // style.
  EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & WS_OVERLAPPEDWINDOW, static_cast<LONG>(WS_OVERLAPPEDWINDOW));
  wchar_t title[64] = {};
  GetWindowTextW(window, title, 64);
  EXPECT_EQ(std::wstring(title), L"Gravenmoor 3 Zidaroiled");

  // A second launcher brings the first one back and ends with 0.
  ShowWindow(window, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(window));
  HANDLE second = start_launcher();
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(exit_code_within(second, 30000), 0u);
  CloseHandle(second);
  // Looked at only after the second process has ended, so its request to the first has already
  // been made.
  EXPECT_FALSE(IsIconic(window));
  EXPECT_EQ(FindWindowW(reinterpret_cast<const wchar_t*>(kWindowClass), nullptr), window);

  // A new size rebuilds both layers once; repaints without a change (as the animation timers
  // cause them) reuse the interface layer.
  // The music thread's report repaints once: counted from after it.
  for (int i = 0; i < 200 && SendMessageW(window, kMsgQueryPaintCounts, 2, 0) != 0; ++i) Sleep(50);
  // The loop above gives the music thread up to 200 x 50 ms, ten seconds; a later report would add
  // a repaint and upset the counts below.
  EXPECT_EQ(SendMessageW(window, kMsgQueryPaintCounts, 2, 0), 0);
  RECT frame{0, 0, 860, 520};
  // Grows the wanted client area to the outer window size. Left and top usually turn negative,
  // which is why the size passed on is a difference of edges.
  AdjustWindowRectEx(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);  // what the restore left to paint
  // Both baselines are read after the forced paint, so that only the resize can move them.
  const LRESULT redraws = SendMessageW(window, kMsgQueryPaintCounts, 0, 0);
  const LRESULT builds = SendMessageW(window, kMsgQueryPaintCounts, 1, 0);
  SetWindowPos(window, nullptr, 0, 0, frame.right - frame.left, frame.bottom - frame.top, SWP_NOZORDER | SWP_NOMOVE);
  // RDW_UPDATENOW paints before the call returns, so the counters can be read straight afterwards.
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  RECT client{};
  GetClientRect(window, &client);
  EXPECT_EQ(client.right, 860);
  EXPECT_EQ(client.bottom, 520);
  EXPECT_EQ(SendMessageW(window, kMsgQueryPaintCounts, 1, 0), builds + 1);
  EXPECT_EQ(SendMessageW(window, kMsgQueryPaintCounts, 0, 0), redraws + 1);
  for (int i = 0; i < 3; ++i) {
    // Timer 1 is kTimerSecond, delivered directly instead of waiting a second for it.
    SendMessageW(window, WM_TIMER, 1, 0);
    RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_UPDATENOW);
  }
  EXPECT_EQ(SendMessageW(window, kMsgQueryPaintCounts, 0, 0), redraws + 1);
  EXPECT_EQ(SendMessageW(window, kMsgQueryPaintCounts, 1, 0), builds + 1);

  // Down and up at the Controls tab's centre in client pixels: the tab changes.
  float scale, ox, oy;
  layout_for_client(client.right, client.bottom, &scale, &ox, &oy);
  const TabButton& tab = kTabButtons[kTabControls];
  // Layout units become client pixels by scaling, then adding the offset: with ox 10, scale 0.5, x
  // 100 and width 80 the result is 10 + 140 * 0.5 = 80.
  const int x = static_cast<int>(ox + (tab.x + tab.width / 2) * scale);
  const int y = static_cast<int>(oy + (kTabY + kTabHeight / 2) * scale);
  // Checked before the click, so the later result proves a change.
  EXPECT_EQ(SendMessageW(window, kMsgQueryCurrentTab, 0, 0), kTabSetup);
  // SendMessageW returns once the window has handled the message, so the tab can be queried
  // without waiting.
  SendMessageW(window, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(x, y));
  SendMessageW(window, WM_LBUTTONUP, 0, MAKELPARAM(x, y));
  EXPECT_EQ(SendMessageW(window, kMsgQueryCurrentTab, 0, 0), kTabControls);

  // Closing without a job ends the program with 0 and writes launcher.ini.
  PostMessageW(window, WM_CLOSE, 0, 0);
  const DWORD code = exit_code_within(first, 30000);
  // A launcher that missed the limit is ended here, otherwise it would stay running and be the
  // first instance for the next run.
  if (code == 0xFFFFFFFFu) TerminateProcess(first, 9);
  EXPECT_EQ(code, 0u);
  CloseHandle(first);
  EXPECT_TRUE(is_file(ini));
}

bool contains(const std::string& bytes, const std::string& needle) {
  return !needle.empty() && bytes.find(needle) != std::string::npos;
}

// A file that cannot be opened gives empty bytes, so callers have to check the content.
std::string read_file(const std::wstring& path) {
  std::string bytes;
  if (FILE* f = _wfopen(path.c_str(), L"rb")) {
    char chunk[65536];
    for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
    std::fclose(f);
  }
  return bytes;
}

TEST(LauncherProgram, NamesNoFolderOfTheBuildMachineAndShipsItsLicences) {
  const std::string program = read_file(program_path());
  // Without this an unread program would pass every "does not contain" check below.
  ASSERT_GT(program.size(), 100000u);
  std::string paths = GM3_BUILD_MACHINE_PATHS;
  // Walks the pieces between '|' marks. For "/a/b|/c/d", nine characters long, start goes 0, 5,
  // 10, and 10 ends the loop.
  for (size_t start = 0; start <= paths.size();) {
    size_t end = paths.find('|', start);
    if (end == std::string::npos) end = paths.size();
    const std::string path = paths.substr(start, end - start);
    start = end + 1;
    // Very short pieces could turn up in the binary by chance.
    if (path.size() < 4) continue;
    std::string utf16;
    // A zero after each byte gives the UTF-16 little-endian form of an ASCII path, as wide strings
    // are stored in the program.
    for (char c : path) utf16 += std::string{c, '\0'};
    EXPECT_FALSE(contains(program, path)) << path;
    EXPECT_FALSE(contains(program, utf16)) << path;
  }
  // The texts of the fonts, of libmpg123 and of SDL2 beside the program.
  const std::wstring folder = program_path().substr(0, program_path().rfind(L'\\')) + L"\\licenses\\";
  struct Licence {
    const wchar_t* file;
    const char* says;
  };
  for (const Licence& l : {Licence{L"OFL-Cinzel.txt", "SIL OPEN FONT LICENSE"},
                           Licence{L"OFL-CormorantGaramond.txt", "SIL OPEN FONT LICENSE"},
                           Licence{L"mpg123-copyright.txt", "License: LGPL-2.1"},
                           Licence{L"LGPL-2.1.txt", "GNU LESSER GENERAL PUBLIC LICENSE"},
                           Licence{L"SDL2-LICENSE.txt", "Permission is granted to anyone"}}) {
    // A missing licence file reads as empty text and so fails the check too.
    const std::string text = read_file(folder + l.file);
    EXPECT_TRUE(contains(text, l.says)) << test::narrow(reinterpret_cast<const char16_t*>(l.file));
  }
}

}  // namespace
}  // namespace gm3::launcher
