// The program's replay tool on the shipped demo, as the README shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/png_decode.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace gm3 {
namespace {

namespace fs = std::filesystem;

// The replay writes its lines in text mode: CR LF on Windows.
std::string text_lines(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
  return s;
}

TEST(ProgramReplay, TheDemoWritesItsHashLinesAndPictures) {
  test::TempDir cwd;
  fs::copy_file(std::string(GM3_SOURCE_DIR) + "/tests/data/demo.gsrec", cwd.path() / "demo.gsrec");
  const test::ProgramRun run = test::run_program(
      test::game_program_path(), {"--dump-dir", "out", "--dump-frames", "1", "--gs-replay", "demo.gsrec", "out/hashes.txt"},
      cwd.str());
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("replayed 4 frames"), std::string::npos) << run.output;
  EXPECT_EQ(text_lines(test::read_file((cwd.path() / "out" / "hashes.txt").string())),
            test::read_file(std::string(GM3_SOURCE_DIR) + "/tests/data/demo_hashes.txt"));
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(cwd.path() / "out"))
    if (e.path().extension() == ".png") names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"frame_000000.png", "frame_000001.png", "frame_000002.png", "frame_000003.png"}));
  if (!test::png_decoder_available()) return;
  uint32_t w = 0, h = 0;
  std::vector<uint32_t> px;
  ASSERT_TRUE(test::decode_png_rgb((cwd.path() / "out" / "frame_000003.png").string(), &w, &h, &px));
  EXPECT_EQ(w, 512u);
  EXPECT_EQ(h, 512u);

  // An input that does not open: exit code 1.
  const test::ProgramRun missing = test::run_program(test::game_program_path(), {"--gs-replay", "none.gsrec", "h.txt"}, cwd.str());
  EXPECT_EQ(missing.exit_code, 1);
  EXPECT_NE(missing.output.find("cannot open none.gsrec"), std::string::npos) << missing.output;
}

}  // namespace
}  // namespace gm3
