// The start-up marker across whole starts of the game program: a start that ends with its own
// clear error before the game runs leaves no marker, so the next start is a normal one; a start
// that crashes leaves it, and the next start falls back to the safe display settings.
#include <gtest/gtest.h>

#include <filesystem>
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

TEST_F(StartUpMarker, ACrashedStartLeavesItAndTheNextStartIsSafe) {
  const std::string elf =
      cwd_.write("game.elf", test::build_elf({{.vaddr = 0x01810000, .bytes = std::vector<uint8_t>(64, 0)}}));
  test::ProgramRun run = start({"--image", elf});  // the game's start code stops at a missing part
  EXPECT_TRUE(run.crashed) << run.output;
  EXPECT_TRUE(fs::exists(marker()));

  // A safe start that then ends without an executable keeps the marker it found: its display
  // settings have not been seen to work either.
  run = start();
  EXPECT_TRUE(contains(run.output, kSafeModeLine)) << run.output;
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_TRUE(fs::exists(marker()));
  run = start();
  EXPECT_TRUE(contains(run.output, kSafeModeLine)) << run.output;
}

}  // namespace
}  // namespace gm3
