// The program's replay tool on the shipped demo, as the README shows it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/core/environment.h"
#include "runtime/core/memory.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/gs_record.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/gs_stream.h"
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

// A recording of `frames` frames of a 64 x 64 picture, made by the recorder: each frame
// starts seven small transfers away from the picture and draws one sprite over the whole
// picture in a colour that names the frame (red = index & 0xFF, green = index >> 8).
void record_numbered_frames(const std::string& path, int frames) {
  gs_reset_for_tests();
  ASSERT_TRUE(gs_record_open(path));
  test::gs_setup_frame(0, 1, kPsmCt32, 64, 64);
  const std::vector<uint8_t> four_pixels(16, 0x5A);
  for (int k = 0; k < frames; ++k) {
    for (uint32_t t = 0; t < 7; ++t) test::gs_upload(kPsmCt32, 0x800, 1, 4 * t, 0, 4, 1, four_pixels);
    gs_write_register(gsreg::kPrim, 6);
    gs_write_register(gsreg::kRgbaq, test::rgbaq_reg(static_cast<uint32_t>(k) & 0xFF, static_cast<uint32_t>(k) >> 8, 0x40, 0x80));
    gs_write_register(gsreg::kXyz2, test::xyz_reg(0, 0, 0));
    gs_write_register(gsreg::kXyz2, test::xyz_reg(64, 64, 0));
    gs_priv_write64(0x12000000u, 1);                                          // PMODE: circuit 1
    gs_priv_write64(0x12000070u, uint64_t{1} << 9);                           // DISPFB1: page 0, width 64
    gs_priv_write64(0x12000080u, uint64_t{3} << 23 | uint64_t{255} << 32 | uint64_t{63} << 44);  // DISPLAY1: 64 x 64
    gs_record_frame_end();
  }
  gs_record_close();
  gs_reset_for_tests();
}

std::vector<std::string> lines_with(const std::string& text, const std::string& needle) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.find(needle) != std::string::npos) out.push_back(line);
  return out;
}

// GM3_GSREC is opened by the GS module's set-up, named in the log right after the banner
// and before the lines of the window's set-up (the settings) and of the renderer.
TEST(ProgramRecording, TheRecordingStartsBeforeTheWindowAndTheRenderer) {
  test::TempDir cwd;
  cwd.write("settings.ini", "[pc]\nvolume=50\n");  // read by the window's set-up, which logs it
  const std::string path = (cwd.path() / "run.gsrec").string();
  const char* appdata = std::getenv("APPDATA");
  const std::string saved_appdata = appdata ? appdata : "";
  set_environment("GM3_GSREC", path.c_str());
  set_environment("APPDATA", nullptr);  // the settings of the working directory
  const test::ProgramRun run = test::run_program(test::game_program_path(), {"--image", "none.bin"}, cwd.str());
  set_environment("GM3_GSREC", nullptr);
  set_environment("APPDATA", appdata ? saved_appdata.c_str() : nullptr);
  EXPECT_EQ(run.exit_code, 1) << run.output;  // no game program: the start-up ends after the services
  const size_t banner = run.output.find("Gravenmoor 3 v1.0.5 - ");
  const size_t recording = run.output.find("recording GS stream to " + path);
  const size_t settings = run.output.find("settings: loaded ");
  const size_t renderer = run.output.find("renderer requested: ");
  ASSERT_NE(banner, std::string::npos) << run.output;
  ASSERT_NE(recording, std::string::npos) << run.output;
  ASSERT_NE(settings, std::string::npos) << run.output;
  ASSERT_NE(renderer, std::string::npos) << run.output;
  EXPECT_LT(banner, recording);
  EXPECT_LT(recording, settings) << run.output;
  EXPECT_LT(recording, renderer) << run.output;
  EXPECT_TRUE(fs::exists(path));
}

class ProgramReplayDiagnostics : public test::GuestMemoryTest {};

// The diagnostics read their switch once per process, so each runs in a replay of its own.
// The replay counts its frames in the vsync frame counter: after frame k's hash line the
// counter is k, so the primitives that follow frame k's end are those of counter k, as in a
// run of the game, where the frame end of the k-th vertical blank comes before the drawing
// that follows it.
TEST_F(ProgramReplayDiagnostics, EachSwitchWorksOnAReplay) {
  constexpr int kFrames = 310;
  test::TempDir cwd;
  record_numbered_frames((cwd.path() / "run.gsrec").string(), kFrames);

  // Each diagnostic's lines start with its own text.
  const std::string kGsLog = "prim t=", kDrawHist = "--- draw histogram", kXferStat = "transfer pixels by format:";
  struct Case {
    const char* variable;  // null: none set
    std::string kind;      // the start of the diagnostic's lines; empty when it has none
    std::string line;      // its line on this replay
    size_t lines;          // how many of its lines appear
  };
  const Case cases[] = {
      {nullptr, "", "", 0},
      {"GM3_GSLOG", kGsLog, "prim t=6 ", 1},
      {"GM3_DRAWHIST", kDrawHist, "--- draw histogram (frame 300) ---", 1},
      {"GM3_XFERSTAT", kXferStat, "transfer pixels by format: psm00:8000", 1},
      {"GM3_NODRAW", "", "", 0},
  };
  std::string plain_hashes;
  std::vector<std::string> gslog_prims;
  // One rasteriser thread: 310 waits for a pool of busy workers cost seconds under Wine.
  set_environment("GM3_THREADS", "1");
  for (const Case& c : cases) {
    const std::string what = c.variable ? c.variable : "no switch";
    if (c.variable) set_environment(c.variable, "1");
    const test::ProgramRun run = test::run_program(test::game_program_path(), {"--gs-replay", "run.gsrec", "h.txt"}, cwd.str());
    if (c.variable) set_environment(c.variable, nullptr);
    std::string output = run.output;
    std::erase(output, '\r');
    EXPECT_EQ(run.exit_code, 0) << what << "\n" << output;
    EXPECT_NE(output.find("replayed 310 frames"), std::string::npos) << what << "\n" << output;
    if (!c.kind.empty()) {
      EXPECT_EQ(lines_with(output, c.kind).size(), c.lines) << what << "\n" << output;
      EXPECT_EQ(lines_with(output, c.line).size(), c.lines) << what << "\n" << output;
    }
    for (const std::string& other : {kGsLog, kDrawHist, kXferStat}) {
      if (other != c.kind) {
        EXPECT_TRUE(lines_with(output, other).empty()) << what << " shows " << other;
      }
    }
    if (c.kind == kGsLog) gslog_prims = lines_with(output, c.line);

    const std::string hashes = text_lines(test::read_file((cwd.path() / "h.txt").string()));
    std::set<std::string> distinct;
    std::istringstream in(hashes);
    int count = 0;
    for (std::string line; std::getline(in, line); ++count) distinct.insert(line.substr(line.find(' ') + 1));
    EXPECT_EQ(count, kFrames) << what;
    if (!c.variable) plain_hashes = hashes;
    if (c.variable && std::string(c.variable) == "GM3_NODRAW") {
      EXPECT_EQ(distinct.size(), 1u) << "nothing is drawn: every frame shows the same picture";
    } else {
      EXPECT_EQ(distinct.size(), static_cast<size_t>(kFrames)) << what << ": every frame has its own colour";
      EXPECT_EQ(hashes, plain_hashes) << what << " changes no picture";
    }
  }

  set_environment("GM3_THREADS", nullptr);

  // GM3_GSLOG=1: the sprite drawn while the counter is 1, the one after frame 1's end
  // (frame 2's colour), and no other.
  ASSERT_EQ(gslog_prims.size(), 1u);
  EXPECT_NE(gslog_prims[0].find(" rgba=2,0,64,128 "), std::string::npos) << gslog_prims[0];
  EXPECT_NE(gslog_prims[0].find(" v1=(64.0,64.0) "), std::string::npos) << gslog_prims[0];
}

}  // namespace
}  // namespace gm3
