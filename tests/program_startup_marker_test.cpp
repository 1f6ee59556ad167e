// The start-up marker across whole starts of the game program: a start that ends with its own
// clear error (before the game runs, or when the executable lacks what the game needs) leaves
// no marker, so the next start is a normal one; a marker a crashed start left makes the next
// start fall back to the safe display settings.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "runtime/core/environment.h"
#include "tests/support/elf_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace gm3 {
namespace {

namespace fs = std::filesystem;

constexpr const char* kSafeModeLine = "settings: the previous start did not complete - using safe display settings";

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class StartUpMarker : public ::testing::Test {
 protected:
  // The started programs keep their settings in a folder of this test.
  void SetUp() override { set_environment("APPDATA", appdata_.str().c_str()); }
  void TearDown() override { set_environment("APPDATA", nullptr); }
  fs::path marker() const { return appdata_.path() / "Gravenmoor3Zidaro" / "startup.lock"; }
  test::ProgramRun start(const std::vector<std::string>& args = {}) {
    return test::run_program(test::game_program_path(), args, cwd_.str());
  }
  test::TempDir appdata_, cwd_;
};

TEST_F(StartUpMarker, AStartWithoutAnExecutableLeavesNoMarker) {
  test::ProgramRun run = start();
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_TRUE(contains(run.output, "cannot open the game program")) << run.output;
  EXPECT_FALSE(fs::exists(marker()));

  run = start();  // the second start is not in safe mode
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_FALSE(contains(run.output, kSafeModeLine)) << run.output;
  EXPECT_FALSE(contains(run.output, "settings: started in safe mode")) << run.output;
  EXPECT_FALSE(fs::exists(marker()));
}

// A game program the game cannot run from ends with one sentence that says why and an exit
// code of 1, never a crash: an executable without symbols at start-up, before any frame, and
// one that lacks a data symbol the game needs when the game first looks it up. Neither leaves
// the marker, so the next start is a normal one.
TEST_F(StartUpMarker, AnExecutableTheGameCannotRunFromEndsCleanlyAndTheNextStartIsNormal) {
  cwd_.write("image.bin", std::string(64, '\0'));  // found in the working directory
  const std::string stripped =
      cwd_.write("stripped.elf", test::build_elf({{.vaddr = 0x01810000, .bytes = std::vector<uint8_t>(64, 0)}}));
  const std::string lacking = cwd_.write(
      "lacking.elf", test::build_elf({{.vaddr = 0x01810000, .bytes = std::vector<uint8_t>(64, 0)}},
                                     {{.name = "ENTRYPOINT", .value = 0x01810008, .size = 8}}));
  struct Case {
    std::vector<std::string> args;
    std::string sentence;
    bool runs_the_game;  // whether the game's start code is entered first
  };
  const Case cases[] = {
      {{}, "image.bin has no symbol table (a raw memory image or a stripped program), so the game cannot run from it: use "
               "SLUS_274.81 from the game's disc", false},
      {{"--image", stripped}, stripped + " has no symbol table (a raw memory image or a stripped program), so the "
                                         "game cannot run from it: use SLUS_274.81 from the game's disc", false},
      {{"--image", lacking}, lacking + " has no symbol ga_dma_env, which the game needs here, so the game ends (use "
                                       "SLUS_274.81 from the game's disc)", true},
  };
  for (const Case& c : cases) {
    const std::string label = c.args.empty() ? "image.bin" : c.args.back();
    test::ProgramRun run = start(c.args);
    EXPECT_FALSE(run.crashed) << label << "\n" << run.output;
    EXPECT_EQ(run.exit_code, 1) << label << "\n" << run.output;
    EXPECT_TRUE(contains(run.output, c.sentence)) << label << "\n" << run.output;
    EXPECT_EQ(contains(run.output, "starting at 01810008"), c.runs_the_game) << label << "\n" << run.output;
    EXPECT_FALSE(contains(run.output, "FATAL")) << label << "\n" << run.output;
    EXPECT_FALSE(fs::exists(marker())) << label;
    // The log file holds the sentence too.
    EXPECT_TRUE(contains(test::read_file((cwd_.path() / "gm3_log.txt").string()), c.sentence)) << label;

    run = start(c.args);  // the next start is not in safe mode
    EXPECT_FALSE(contains(run.output, kSafeModeLine)) << label << "\n" << run.output;
    EXPECT_FALSE(contains(run.output, "settings: started in safe mode")) << label << "\n" << run.output;
    EXPECT_FALSE(fs::exists(marker())) << label;
  }
}

// Each game program start-up refuses is one sentence that names the file and what is wrong
// with it, an exit code of 1 and no marker left; never a crash.
TEST_F(StartUpMarker, EachRefusedProgramIsOneSentenceAndLeavesNoMarker) {
  const std::vector<uint8_t> code(64, 0);
  const std::string cut = test::build_elf({{.vaddr = 0x01810000, .bytes = code}});
  fs::create_directories(cwd_.path() / "a folder");
  struct Case {
    std::string path;
    std::string fault;
  };
  const Case cases[] = {
      {(cwd_.path() / "a folder").string(), "is a folder, not a file"},
      {cwd_.write("empty.elf", ""), "is empty"},
      {cwd_.write("big.bin", std::string(0x7F0001, '\0')),
       "is a raw image of 8323073 bytes, too large for guest memory (at most 8323072 bytes at 01810000)"},
      {cwd_.write("outside.elf", test::build_elf({{.vaddr = 0x01FFFF00, .bytes = code, .memsz = 0x1000}})),
       "has a bad program segment: 4096 bytes at 01FFFF00 run past the end of the 32 MB of guest memory"},
      {cwd_.write("cut.elf", cut.substr(0, cut.size() - 10)), "is cut: a program segment of 64 bytes at file offset"},
      {cwd_.write("headers.elf", cut.substr(0, 60)), "is cut: its program headers run past the file's end"},
      {cwd_.write("stripped.elf", cut), "has no symbol table (a raw memory image or a stripped program)"},
  };
  for (const Case& c : cases) {
    const test::ProgramRun run = start({"--image", c.path});
    EXPECT_FALSE(run.crashed) << c.path << "\n" << run.output;
    EXPECT_EQ(run.exit_code, 1) << c.path << "\n" << run.output;
    EXPECT_TRUE(contains(run.output, c.path + " " + c.fault)) << c.path << "\n" << run.output;
    EXPECT_TRUE(contains(run.output, ", so the game cannot run from it: use SLUS_274.81 from the game's disc"))
        << run.output;
    size_t lines = 0;
    for (size_t at = run.output.find(c.path); at != std::string::npos; at = run.output.find(c.path, at + 1)) ++lines;
    EXPECT_EQ(lines, 1u) << c.path << "\n" << run.output;
    EXPECT_FALSE(contains(run.output, "cannot open the game program")) << run.output;
    EXPECT_FALSE(contains(run.output, "FATAL")) << run.output;
    EXPECT_FALSE(fs::exists(marker())) << c.path;
  }
  // A folder named image.bin in the working folder, where the search looks first.
  fs::create_directories(cwd_.path() / "image.bin");
  const test::ProgramRun run = start();
  EXPECT_TRUE(contains(run.output, "image.bin is a folder, not a file")) << run.output;
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_FALSE(fs::exists(marker()));
}

// A start that crashed never removed the marker it made (read_settings makes it; only a
// completed start or a clear error removes it): the next start falls back to the safe display
// settings.
TEST_F(StartUpMarker, AMarkerACrashedStartLeftMakesTheNextStartSafe) {
  fs::create_directories(marker().parent_path());
  std::ofstream(marker()).put('\n');
  // A safe start that then ends without an executable keeps the marker it found: its display
  // settings have not been seen to work either.
  test::ProgramRun run = start();
  EXPECT_TRUE(contains(run.output, kSafeModeLine)) << run.output;
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_TRUE(fs::exists(marker()));
  run = start();
  EXPECT_TRUE(contains(run.output, kSafeModeLine)) << run.output;
  // So does one that ends on an executable the game cannot run from.
  cwd_.write("image.bin", std::string(16, '\0'));
  run = start();
  EXPECT_TRUE(contains(run.output, kSafeModeLine)) << run.output;
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_TRUE(fs::exists(marker()));
}

}  // namespace
}  // namespace gm3
