// The game program as a user starts it: command lines against exit codes and output.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "tests/support/elf_builder.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace gm3 {
namespace {

// Paths in the output are compared whatever separator joined them (the program joins its own
// folder and a name with '/', on Windows too).
std::string slashes(std::string s) {
  std::replace(s.begin(), s.end(), '\\', '/');
  return s;
}
bool contains(const std::string& text, const std::string& part) {
  return slashes(text).find(slashes(part)) != std::string::npos;
}

struct CommandCase {
  std::vector<std::string> args;
  int exit_code;
  const char* expected;    // printed
  const char* unexpected;  // never printed
};

TEST(ProgramCommandLine, UsageErrorsAndOptionsThatEndParsing) {
  test::TempDir cwd;
  const CommandCase cases[] = {
      {{"--bogus"}, 1, "--disc <iso-or-folder> [--image image.bin] [--trace-syscalls] [--trace-hle] [--trace-dma]", "Gravenmoor 3 v1.0.5"},
      {{"--scale"}, 1, "usage: ", nullptr},
      {{"--disc"}, 1, "usage: ", nullptr},
      {{"--gs-replay", "only-one"}, 1, "usage: ", nullptr},
      {{"--trace-dma", "--image"}, 1, "usage: ", nullptr},
      {{"--Disc", "x"}, 1, "usage: ", nullptr},
      // Nothing after the tool's own arguments is looked at.
      {{"--vu-bench", "rec.bin", "--bogus"}, -1, nullptr, "usage: "},
      {{"--gs-replay", "in.gsrec", "out.txt", "--bogus"}, -1, nullptr, "usage: "},
      // Accepted options reach start-up, which finds no executable here.
      {{"--scale", "abc", "--no-movies", "--movies", "--trace-syscalls", "--trace-hle", "--dump-frames", "3"},
       1, "cannot open the game program image.bin (SLUS_274.81 from your disc, or image.bin)", "usage: "},
  };
  for (const CommandCase& c : cases) {
    const test::ProgramRun run = test::run_program(test::game_program_path(), c.args, cwd.str());
    const std::string label = c.args.front() + (c.args.size() > 1 ? " " + c.args[1] : "");
    if (c.exit_code >= 0) {
      EXPECT_EQ(run.exit_code, c.exit_code) << label << "\n" << run.output;
    }
    EXPECT_FALSE(run.crashed) << label;
    if (c.expected) {
      EXPECT_TRUE(contains(run.output, c.expected)) << label << "\n" << run.output;
    }
    if (c.unexpected) {
      EXPECT_FALSE(contains(run.output, c.unexpected)) << label << "\n" << run.output;
    }
  }
}

TEST(ProgramCommandLine, UsageNamesTheProgramAsStarted) {
  test::TempDir cwd;
  const test::ProgramRun run = test::run_program(test::game_program_path(), {"-x"}, cwd.str());
  EXPECT_TRUE(contains(run.output, "usage: ")) << run.output;
  EXPECT_TRUE(contains(run.output, "Gravenmoor3")) << run.output;
}

TEST(ProgramStartUp, LoadsAnElfLogsAndEntersTheGameAtItsEntry) {
  test::TempDir cwd;
  const std::string elf = cwd.write(
      "game.elf", test::build_elf({{.vaddr = 0x01810000, .bytes = std::vector<uint8_t>(64, 0)}},
                                  {{.name = "ENTRYPOINT", .value = 0x01810008, .size = 8}}));
  const test::ProgramRun run = test::run_program(test::game_program_path(), {"--image", elf}, cwd.str());
  EXPECT_TRUE(contains(run.output, "Gravenmoor 3 v1.0.5 - ")) << run.output;
  EXPECT_TRUE(contains(run.output, "loaded 64 bytes from the game executable " + elf)) << run.output;
  EXPECT_TRUE(contains(run.output, "starting at 01810008 (2634 zidaroiled functions)")) << run.output;
  // The start code runs and stops at the first thing this test executable lacks, a symbol of
  // the game's data: said in one sentence, and the program ends with 1.
  EXPECT_TRUE(contains(run.output, elf + " has no symbol ")) << run.output;
  EXPECT_FALSE(run.crashed) << run.output;
  EXPECT_EQ(run.exit_code, 1) << run.output;
  // The log file holds the same lines.
  const std::string log = test::read_file((cwd.path() / "gm3_log.txt").string());
  EXPECT_TRUE(contains(log, "starting at 01810008 (2634 zidaroiled functions)")) << log;
}

constexpr const char* kCannotRun = ", so the game cannot run from it: use SLUS_274.81 from the game's disc";

// Lines of the output that hold `part`.
int lines_with(const std::string& text, const std::string& part) {
  int n = 0;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) n += line.find(part) != std::string::npos ? 1 : 0;
  return n;
}

TEST(ProgramStartUp, BadExecutablesExitWithOne) {
  test::TempDir cwd;
  const std::string bad = cwd.write(
      "bad.elf", test::build_elf({{.vaddr = 0x01FFFFF0, .bytes = std::vector<uint8_t>(4, 1), .memsz = 0x100}}));
  test::ProgramRun run = test::run_program(test::game_program_path(), {"--image", bad}, cwd.str());
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_TRUE(contains(run.output, bad + " has a bad program segment: 256 bytes at 01FFFFF0 run past the end of the "
                                         "32 MB of guest memory" + kCannotRun))
      << run.output;
  EXPECT_EQ(lines_with(run.output, bad), 1) << run.output;

  const std::string nothing = cwd.write("none.elf", test::build_elf({{.type = 2, .bytes = {1, 2}}}));
  run = test::run_program(test::game_program_path(), {"--image", nothing}, cwd.str());
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_TRUE(contains(run.output, nothing + " has no program segment to load" + kCannotRun)) << run.output;
}

TEST(ProgramStartUp, RawImageInTheWorkingDirectory) {
  test::TempDir cwd;
  cwd.write("image.bin", std::string(16, '\0'));
  const test::ProgramRun run = test::run_program(test::game_program_path(), {}, cwd.str());
  // A raw image names none of the game's functions and variables: the game cannot run from
  // it, which start-up says before the game is entered (and before anything is loaded).
  EXPECT_TRUE(contains(run.output, std::string("image.bin has no symbol table (a raw memory image or a stripped "
                                               "program)") + kCannotRun))
      << run.output;
  EXPECT_EQ(lines_with(run.output, "image.bin"), 1) << run.output;
  EXPECT_FALSE(contains(run.output, "loaded 16 bytes")) << run.output;
  EXPECT_FALSE(contains(run.output, "starting at 01810008")) << run.output;
  EXPECT_FALSE(run.crashed) << run.output;
  EXPECT_EQ(run.exit_code, 1) << run.output;
}

// A copy of the program in a folder of its own, started from another folder.
struct Installed {
  Installed() {
    const std::filesystem::path program = std::filesystem::path(test::game_program_path());
    copy = (install.path() / program.filename()).string();
    std::filesystem::copy_file(program, copy);
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
  }
  test::ProgramRun start(const std::vector<std::string>& args = {}) { return test::run_program(copy, args, cwd.str()); }
  test::TempDir install, cwd;
  std::string copy;
};

// A game program of the test's own that the start takes: its one function's bytes and the
// entry's symbol (the game's start code then stops at the first data symbol it lacks).
std::string runnable_program(size_t bytes) {
  return test::build_elf({{.vaddr = 0x01810000, .bytes = std::vector<uint8_t>(bytes, 0)}},
                         {{.name = "ENTRYPOINT", .value = 0x01810008, .size = 8}});
}

TEST(ProgramStartUp, TheExecutableIsSearchedBesideTheProgram) {
  Installed at;
  const std::string slus = at.install.write("SLUS_274.81", std::string(8, '\0'));
  at.install.write("data/SLUS_274.81", std::string(12, '\0'));
  // None of them can run the game: the first one there is the one said (before data/).
  test::ProgramRun run = at.start();
  EXPECT_TRUE(contains(run.output, slus + " has no symbol table")) << run.output;
  // gen/image.bin comes first of all.
  const std::string gen = at.install.write("gen/image.bin", std::string(4, '\0'));
  run = at.start();
  EXPECT_TRUE(contains(run.output, gen + " has no symbol table")) << run.output;
  // A given --image that is there wins over the search, even one that cannot run the game.
  const std::string own = at.cwd.write("own.bin", std::string(20, '\0'));
  at.install.write("SLUS_274.81", runnable_program(64));
  run = at.start({"--image", own});
  EXPECT_TRUE(contains(run.output, own + " has no symbol table")) << run.output;
  EXPECT_FALSE(contains(run.output, "loaded ")) << run.output;
  // A given --image that is not there: the search beside the program.
  run = at.start({"--image", (at.cwd.path() / "missing.elf").string()});
  EXPECT_TRUE(contains(run.output, "loaded 64 bytes from the game executable " + slus)) << run.output;
}

// An image.bin left in the working folder (the first place searched) does not hide the disc's
// program beside the game program: the first candidate that can run the game is taken, and
// nothing is said of the others.
TEST(ProgramStartUp, TheSearchTakesTheProgramThatCanRun) {
  Installed at;
  at.cwd.write("image.bin", std::string(16, '\0'));
  at.install.write("gen/image.bin", test::build_elf({{.vaddr = 0x01810000, .bytes = std::vector<uint8_t>(8, 0)}}));
  const std::string slus = at.install.write("SLUS_274.81", runnable_program(64));
  at.install.write("data/SLUS_274.81", runnable_program(32));
  const test::ProgramRun run = at.start();
  EXPECT_TRUE(contains(run.output, "loaded 64 bytes from the game executable " + slus)) << run.output;
  EXPECT_TRUE(contains(run.output, "starting at 01810008 (2634 zidaroiled functions)")) << run.output;
  EXPECT_FALSE(contains(run.output, "image.bin")) << run.output;
  EXPECT_FALSE(contains(run.output, "cannot run from it")) << run.output;
  EXPECT_FALSE(run.crashed) << run.output;
}

}  // namespace
}  // namespace gm3
