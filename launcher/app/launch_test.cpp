/*
 * Checks the command line and the status texts as plain functions, then starts real child
 * processes through run_game_launch. Those tests hand recorder's callbacks a Seen record and read
 * it once the call returns, which is after the child has ended or failed to start. Each of them
 * works in its own temporary folder. The paths of the child programs come from the build macros
 * GM3_LAUNCHER_CHILD and GM3_GAME_PROGRAM and pass through program_path.
 */
#include "launcher/app/launch.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "launcher/app/text.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wide_text.h"

namespace gm3::launcher {
namespace {

namespace fs = std::filesystem;
using test::narrow;
using test::wide;

TEST(LauncherLaunch, TheCommandLineQuotesEachPathAndEndsWithoutABlank) {
  struct Case {
    const char16_t* program;
    const char16_t* image;
    const char16_t* disc;
    int32_t renderer;
    const char* want;
  };
  const Case cases[] = {
      {u"C:\\Games\\Gravenmoor3.exe", u"C:\\Game\\data\\SLUS_274.81", u"C:\\Game\\disc\\g.iso", 0,
       "\"C:\\Games\\Gravenmoor3.exe\" --image \"C:\\Game\\data\\SLUS_274.81\" --disc \"C:\\Game\\disc\\g.iso\""},
      {u"D:\\My Games\\Gravenmoor3.exe", u"D:\\My Games\\image.bin", u"E:\\Play Station\\disc.iso", 1,
       "\"D:\\My Games\\Gravenmoor3.exe\" --image \"D:\\My Games\\image.bin\" --disc \"E:\\Play Station\\disc.iso\" "
       "--renderer software"},
  };
  for (const Case& c : cases) {
    char16_t line[kCommandLineCapacity];
    ASSERT_TRUE(game_launch_command_line(line, kCommandLineCapacity, c.program, c.image, c.disc, c.renderer));
    EXPECT_EQ(narrow(line), c.want);
  }
  // A line one unit over 4095 is refused, not cut.
  const std::u16string long_path(4071, u'p');
  // 4071 units of program, 1 each for image and disc, and 23 for the fixed quotes and options make
  // 4096, so 4097 with the terminator.
  char16_t line[kCommandLineCapacity];
  EXPECT_FALSE(game_launch_command_line(line, kCommandLineCapacity, long_path.c_str(), u"i", u"d", 0));
  EXPECT_EQ(line[0], 0);
}

TEST(LauncherLaunch, TheSentenceAfterTheGameDependsOnCodeAndTime) {
  struct Case {
    uint32_t code, elapsed;
    int kind;
    const char* want;
  };
  const char* welcome = "Welcome back. Press Start Game to keep playing.";
  // The pair 14999 and 15000 pins both sides of kEarlyCloseMs; exit code 0 gives the welcome even
  // after 100 ms.
  const Case cases[] = {
      {1, 10000, 2, "The game closed right after starting (code 1). Details are in gm3_log.txt in the install folder."},
      {1, 14999, 2, "The game closed right after starting (code 1). Details are in gm3_log.txt in the install folder."},
      {1, 15000, 0, welcome},
      {1, 20000, 0, welcome},
      {0, 100, 0, welcome},
      {0xC0000005u, 100, 2,
       "The game closed right after starting (code -1073741819). Details are in gm3_log.txt in the install folder."},
  };
  for (const Case& c : cases) {
    char text[256];
    EXPECT_EQ(game_end_status(c.code, c.elapsed, text, sizeof text), c.kind) << c.code << " " << c.elapsed;
    EXPECT_STREQ(text, c.want);
  }
  // The tick count wrapping between the start and the end.
  EXPECT_EQ(ticks_between(0xFFFFF000u, 0x00000FFFu), 0x1FFFu);
  char text[256];
  game_start_failed_status(2, text, sizeof text);
  EXPECT_STREQ(text, "Windows could not start the game program (error 2). Check that runtime\\Gravenmoor3.exe is not "
                     "blocked by antivirus.");
}

// Counters instead of flags, so a callback that ran twice fails the tests that expect 1.
struct Seen {
  int started = 0, ended = 0, failed = 0;
  uint32_t code = 0, error = 0;
};
// The lambdas capture nothing, which lets them convert to plain function pointers; the record
// travels through context instead. seen must outlive the run.
LaunchEvents recorder(Seen* seen) {
  LaunchEvents e;
  e.context = seen;
  e.started = [](void* c) { static_cast<Seen*>(c)->started++; };
  e.ended = [](uint32_t code, void* c) {
    static_cast<Seen*>(c)->ended++;
    static_cast<Seen*>(c)->code = code;
  };
  e.failed = [](uint32_t error, void* c) {
    static_cast<Seen*>(c)->failed++;
    static_cast<Seen*>(c)->error = error;
  };
  return e;
}

std::u16string program_path(std::string p) {
#ifdef _WIN32
  // With the loop below, "/build/child" becomes "Z:\build\child".
  if (!p.empty() && p[0] == '/') p = "Z:" + p;  // the build tree as Wine sees it
  for (char& c : p)
    if (c == '/') c = '\\';
#endif
  return wide(p);
}
std::u16string child_program() { return program_path(GM3_LAUNCHER_CHILD); }

TEST(LauncherLaunch, TheGameRunsInTheInstallFolderAndItsExitCodeComesBack) {
  test::TempDir dir;
  const fs::path install = dir.path() / "Game Folder";
  fs::create_directories(install);
  Seen seen;
  // The image argument doubles as the child's orders: this one makes it end with code 3. The
  // blanks in "Game Folder" and "disc copy.iso" show that the quotes hold each argument together.
  run_game_launch(child_program().c_str(), u"exit=3,wait=50", u"disc copy.iso", wide(install.string()).c_str(), 1,
                  recorder(&seen));
  EXPECT_EQ(seen.failed, 0) << seen.error;
  EXPECT_EQ(seen.started, 1);
  EXPECT_EQ(seen.ended, 1);
  EXPECT_EQ(seen.code, 3u);
  const std::string report = test::read_file((install / "launch_seen.txt").string());
  std::vector<std::string> lines;
  // Only text ended by a newline becomes a line; a last piece without one is dropped.
  for (size_t start = 0, nl; (nl = report.find('\n', start)) != std::string::npos; start = nl + 1)
    lines.push_back(report.substr(start, nl - start));
  // The working folder and six arguments. An ASSERT, because lines[0] below needs a list that is
  // not empty.
  ASSERT_EQ(lines.size(), 7u);
  // Compares the folders themselves, so another spelling of the same path still passes.
  EXPECT_TRUE(fs::equivalent(lines[0], install));
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()),
            (std::vector<std::string>{"--image", "exit=3,wait=50", "--disc", "disc copy.iso", "--renderer", "software"}));
}

#ifdef _WIN32
// A crash's exit code comes back whole (and the sentence shows it signed).
TEST(LauncherLaunch, ACrashCodeComesBackWhole) {
  test::TempDir dir;
  Seen seen;
  // 3221225477 is 0xC0000005, so the top bit of the code has to survive the way back.
  run_game_launch(child_program().c_str(), u"exit=3221225477,wait=0", u"d", wide(dir.str()).c_str(), 0,
                  recorder(&seen));
  EXPECT_EQ(seen.code, 0xC0000005u);
}
#endif

// The real game program, started as the launcher starts it, without its executable: it logs why
// in gm3_log.txt of the install folder and ends with status 1, which the launcher receives.
TEST(LauncherLaunch, TheGameProgramWithoutItsExecutableEndsWithStatusOne) {
  test::TempDir dir;
  const fs::path install = dir.path() / "Game";
  fs::create_directories(install);
  const std::u16string missing = wide((install / "data" / "SLUS_274.81").string());
  const std::u16string disc = wide((install / "disc" / "Gravenmoor3_SLUS-27481.iso").string());
  Seen seen;
  run_game_launch(program_path(GM3_GAME_PROGRAM).c_str(), missing.c_str(), disc.c_str(),
                  wide(install.string()).c_str(), 1, recorder(&seen));
  EXPECT_EQ(seen.failed, 0) << seen.error;
  EXPECT_EQ(seen.started, 1);
  EXPECT_EQ(seen.code, 1u);
  EXPECT_NE(test::read_file((install / "gm3_log.txt").string()).find("cannot open the game program"), std::string::npos);
  char text[256];
  // Code 1 after 3000 ms lies within the 14999 ms limit, hence kind 2.
  EXPECT_EQ(game_end_status(seen.code, 3000, text, sizeof text), 2);
}

TEST(LauncherLaunch, AProgramThatCannotStartReportsTheSystemError) {
  test::TempDir dir;
  Seen seen;
  // The "missing" folder is never created, so the start has to fail.
  const std::u16string missing = wide((dir.path() / "missing" / "Gravenmoor3.exe").string());
  run_game_launch(missing.c_str(), u"i", u"d", wide(dir.str()).c_str(), 0, recorder(&seen));
  EXPECT_EQ(seen.started, 0);
  EXPECT_EQ(seen.ended, 0);
  EXPECT_EQ(seen.failed, 1);
  // The number differs between systems, so the test asks only that it is not zero.
  EXPECT_NE(seen.error, 0u);
}

}  // namespace
}  // namespace gm3::launcher
