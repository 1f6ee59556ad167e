#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "runtime/core/memory.h"
#include "runtime/core/startup.h"
#include "runtime/graphics/display.h"
#include "runtime/graphics/display_picture.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/gs_record.h"
#include "runtime/graphics/raster.h"
#include "tests/support/gs_demo.h"
#include "tests/support/gs_scenes.h"
#include "tests/support/guest_fixture.h"
#include "tests/support/host_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/png.h"
#include "tests/support/png_decode.h"
#include "tests/support/temp_dir.h"

namespace gm3 {
namespace {

namespace fs = std::filesystem;

// The replay writes its lines in text mode: CR LF on Windows.
std::string text_lines(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
  return s;
}

const std::string kDemo = std::string(GM3_SOURCE_DIR) + "/tests/data/demo.gsrec";
const std::string kDemoHashes = std::string(GM3_SOURCE_DIR) + "/tests/data/demo_hashes.txt";

class ReplayTest : public test::GuestMemoryTest {
 protected:
  void SetUp() override {
    GuestMemoryTest::SetUp();
    gs_reset_for_tests();
    display_reset_for_tests();
    startup_options() = StartupOptions{};
  }
  void TearDown() override {
    raster_set_workers_for_tests(0);
    test::unset_env_var("GM3_REPLAY_FRAMES");
    gs_reset_for_tests();
    display_reset_for_tests();
    startup_options() = StartupOptions{};
  }
  std::string file(const std::string& name, const std::vector<uint8_t>& bytes) {
    return dir_.write(name, std::string(bytes.begin(), bytes.end()));
  }
  // Replays into a fresh GS; returns the hash lines.
  std::string replay(const std::string& in, int* code = nullptr) {
    gs_reset_for_tests();
    display_reset_for_tests();
    const std::string out = (dir_.path() / "hashes.txt").string();
    std::remove(out.c_str());
    const int rc = run_gs_replay(in, out);
    if (code) *code = rc;
    return fs::exists(out) ? text_lines(test::read_file(out)) : std::string("(none)");
  }
  test::TempDir dir_;
};

void put(std::vector<uint8_t>& v, uint8_t kind, uint8_t sub, const void* payload, size_t n) {
  v.push_back(kind);
  v.push_back(sub);
  const uint8_t* p = static_cast<const uint8_t*>(payload);
  v.insert(v.end(), p, p + n);
}
void put_register(std::vector<uint8_t>& v, uint8_t addr, uint64_t value) { put(v, kRecRegister, addr, &value, 8); }
void put_frame(std::vector<uint8_t>& v, uint64_t pmode, uint64_t dispfb, uint64_t display) {
  const uint64_t regs[5] = {pmode, dispfb, display, 0, 0};
  put(v, kRecFrameEnd, 0, regs, sizeof regs);
}

int line_count(const std::string& s) {
  int n = 0;
  for (char c : s) n += c == '\n';
  return n;
}

TEST(PictureHash, StartValueAndWordSteps) {
  EXPECT_EQ(picture_hash(nullptr, 0), 0x14650FB0739D0383ull);
  const uint32_t one[1] = {0xFF000000u};
  EXPECT_EQ(picture_hash(one, 1), (0x14650FB0739D0383ull ^ 0xFF000000u) * 0x100000001B3ull);
}

// The demo recording: made by the recorder from the golden scenes, replayed twice with the
// same lines, the same lines as the committed ones, and the scenes' reviewed pictures in its
// mosaic. GM3_REGEN_DEMO=1 writes tests/data/demo.gsrec and its hash lines anew.
TEST_F(ReplayTest, TheDemoRecordingReplaysToTheGoldenScenes) {
  const std::string fresh = (dir_.path() / "demo.gsrec").string();
  std::vector<uint64_t> live;
  ASSERT_TRUE(gs_record_open(fresh));
  for (int k = 0; k < test::kDemoFrames; ++k) {
    test::draw_demo_frame(k);
    gs_record_frame_end();
    gs_display();  // what the console shows while recording
    live.push_back(picture_hash(g_gs.display_picture.data(), g_gs.display_picture.size()));
  }
  gs_record_close();
  EXPECT_LT(fs::file_size(fresh), 1u << 20);

  std::string expected_lines;
  for (size_t k = 0; k < live.size(); ++k) {
    char line[48];
    std::snprintf(line, sizeof line, "%zu %016llx\n", k, static_cast<unsigned long long>(live[k]));
    expected_lines += line;
  }
  if (std::getenv("GM3_REGEN_DEMO")) {
    fs::copy_file(fresh, kDemo, fs::copy_options::overwrite_existing);
    dir_.write("lines", expected_lines);
    fs::copy_file(dir_.path() / "lines", kDemoHashes, fs::copy_options::overwrite_existing);
  }
  EXPECT_EQ(test::read_file(fresh), test::read_file(kDemo)) << "the recorder no longer makes the shipped demo";

  int code = -1;
  const std::string first = replay(kDemo, &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(first, expected_lines);
  EXPECT_EQ(first, test::read_file(kDemoHashes));
  for (int workers : {2, 8, 16}) {
    raster_set_workers_for_tests(workers);
    EXPECT_EQ(replay(kDemo), first) << workers << " workers";
  }
  raster_set_workers_for_tests(0);

  // The last frame shows every scene, magnified twice, as its reviewed picture.
  ASSERT_EQ(g_gs.display_width, static_cast<int>(test::kDemoSize));
  ASSERT_EQ(g_gs.display_height, static_cast<int>(test::kDemoSize));
  const std::vector<test::Scene> all = test::scenes();
  for (size_t i = 0; i < all.size(); ++i) {
    uint32_t gw = 0, gh = 0;
    std::vector<uint32_t> golden;
    ASSERT_TRUE(test::read_png(std::string(GM3_SOURCE_DIR) + "/tests/data/gs/" + all[i].name + ".png", &gw, &gh, &golden));
    int differing = 0;
    for (uint32_t y = 0; y < 128; ++y)
      for (uint32_t x = 0; x < 128; ++x) {
        const uint32_t shown = g_gs.display_picture[(test::demo_cell_y(static_cast<int>(i)) + y) * test::kDemoSize +
                                                    test::demo_cell_x(static_cast<int>(i)) + x];
        differing += (shown & 0xFFFFFF) != (golden[(y / 2) * gw + x / 2] & 0xFFFFFF);
      }
    EXPECT_EQ(differing, 0) << all[i].name;
  }
}

// GM3_GSREC at program start: the whole run's stream from the first GS write on; a path that
// cannot be opened is still named and nothing is recorded.
TEST_F(ReplayTest, RecordingFromProgramStart) {
  test::LogCapture log;
  const std::string path = (dir_.path() / "run.gsrec").string();
  test::set_env_var("GM3_GSREC", path);
  gs_start_recording();
  test::unset_env_var("GM3_GSREC");
  EXPECT_EQ(log.count("recording GS stream to " + path), 1);
  ASSERT_TRUE(gs_recording());
  EXPECT_EQ(g_gs.display_picture, std::vector<uint32_t>(640 * 448, 0xFF000000u));
  EXPECT_EQ(display_picture().width, 640);
  gs_write_register(0x80 | gsreg::kRgbaq, 0x1122334455667788ull);  // recorded at its address modulo 128
  const uint8_t q[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  gs_transfer_qword(q);
  gs_record_close();
  std::vector<uint8_t> want;
  put_register(want, gsreg::kRgbaq, 0x1122334455667788ull);
  put(want, kRecImage, 0, q, 16);
  EXPECT_EQ(test::read_file(path), std::string(want.begin(), want.end()));

  const std::string blocked = dir_.write("file", "x") + "/run.gsrec";
  test::set_env_var("GM3_GSREC", blocked);
  gs_start_recording();
  test::unset_env_var("GM3_GSREC");
  EXPECT_EQ(log.count("recording GS stream to " + blocked), 1);
  EXPECT_FALSE(gs_recording());

#if !defined(_WIN32)  // (Windows keeps no empty variables)
  // Set but empty: tried like any path, named, nothing recorded.
  test::set_env_var("GM3_GSREC", "");
  gs_start_recording();
  test::unset_env_var("GM3_GSREC");
  EXPECT_NE(log.text().find("recording GS stream to \n"), std::string::npos) << log.text();
  EXPECT_FALSE(gs_recording());
#endif
}

TEST_F(ReplayTest, ReplayLimitsAndSummary) {
  test::LogCapture log;
  test::set_env_var("GM3_REPLAY_FRAMES", "2");
  EXPECT_EQ(replay(kDemo), test::read_file(kDemoHashes).substr(0, test::read_file(kDemoHashes).find("\n2 ") + 1));
  EXPECT_EQ(log.count("replayed 2 frames"), 1);
  EXPECT_EQ(log.count("flushes: clut "), 1);
  EXPECT_EQ(log.count("texture cache: "), 1);
  EXPECT_EQ(log.count("compare: "), 0);  // no GPU backend: no compare line
}

TEST_F(ReplayTest, BadAndCutInputEndsTheReplayNormally) {
  test::LogCapture log;
  int code = -1;
  EXPECT_EQ(replay((dir_.path() / "missing.gsrec").string(), &code), "(none)");
  EXPECT_EQ(code, 1);
  EXPECT_EQ(log.count("cannot open "), 1);

  EXPECT_EQ(replay(file("empty.gsrec", {}), &code), "");
  EXPECT_EQ(code, 0);
  EXPECT_EQ(log.count("replayed 0 frames"), 1);

  // One frame, then a record of kind 7: the frame's line, then the end.
  std::vector<uint8_t> v;
  put_frame(v, 0, 0, 0);
  v.push_back(7);
  v.push_back(0);
  put_frame(v, 0, 0, 0);
  EXPECT_EQ(line_count(replay(file("kind7.gsrec", v), &code)), 1);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(log.count("bad record kind 7"), 1);

  // Every cut of a record ends the replay after the whole records before it and says so
  // once; a cut between records is a clean end.
  std::vector<uint8_t> whole;
  put_register(whole, gsreg::kRgbaq, 0x80);
  put_frame(whole, 0, 0, 0);
  uint8_t q[16] = {};
  put(whole, kRecImage, 0, q, 16);
  put_frame(whole, 0, 0, 0);
  const std::set<size_t> boundaries = {0, 10, 10 + 42, 10 + 42 + 18};
  for (size_t cut = 0; cut < whole.size(); ++cut) {
    const std::vector<uint8_t> part(whole.begin(), whole.begin() + static_cast<long>(cut));
    const int frames = cut >= 10 + 42 + 18 + 42 ? 2 : cut >= 10 + 42 ? 1 : 0;
    test::LogCapture cut_log;  // (the earlier lines of this test are checked above)
    EXPECT_EQ(line_count(replay(file("cut.gsrec", part), &code)), frames) << cut;
    EXPECT_EQ(code, 0);
    const int once = boundaries.count(cut) ? 0 : 1;
    EXPECT_EQ(cut_log.count("recording ends inside a record"), once) << cut;
    EXPECT_EQ(cut_log.count("recording ends inside a record after frame " + std::to_string(frames)), once) << cut;
  }

  // A snapshot cut short leaves local memory as it was.
  std::vector<uint8_t> snap;
  put_frame(snap, 0, 0, 0);
  std::vector<uint8_t> payload(kRecSnapshotBytes - 1, 0xAB);
  put(snap, kRecSnapshot, 0, payload.data(), payload.size());
  const std::string short_snap = file("short.gsrec", snap);
  gs_reset_for_tests();
  gs_local_memory[0] = 0x12345678;
  display_reset_for_tests();
  EXPECT_EQ(run_gs_replay(short_snap, (dir_.path() / "h.txt").string()), 0);
  EXPECT_EQ(gs_local_memory[0], 0x12345678u);
  EXPECT_EQ(gs_local_memory[kGsMemoryWords - 1], 0u);
}

// Display registers and register writes of any value stay inside the GS's own buffers; a
// frame-dump folder that cannot be made loses only the pictures, while an output that
// cannot be written ends the tool with 1 before it replays anything.
TEST_F(ReplayTest, HostileValuesAndAnUnwritableOutput) {
  std::vector<uint8_t> v;
  for (int sub = 0; sub < 256; ++sub) put_register(v, static_cast<uint8_t>(sub), ~0ull);
  uint8_t q[16];
  std::memset(q, 0xFF, sizeof q);
  for (int k = 0; k < 8; ++k) put(v, kRecImage, 0xFF, q, 16);
  put_frame(v, ~0ull, ~0ull, ~0ull);
  put_frame(v, 2, 0x1FFull | 0x3Full << 9 | 0x1Full << 15 | 0x7FFull << 32 | 0x7FFull << 43, 0x7FFFull << 23 | ~0ull << 32);
  put_frame(v, 1, 0, 0);
  const std::string in = file("hostile.gsrec", v);
  int code = -1;
  EXPECT_EQ(line_count(replay(in, &code)), 3);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(g_gs.display_width, 640);  // 64 x 1 would be too narrow
  EXPECT_EQ(g_gs.display_height, 448);

  test::LogCapture log;
  startup_options().dump_frames = 1;
  const std::string blocker = dir_.write("blocker", "x");  // folders below a file cannot be made
  startup_options().dump_dir = blocker + "/frames";
  EXPECT_EQ(run_gs_replay(in, (dir_.path() / "h.txt").string()), 0);
  EXPECT_EQ(log.count("replayed 3 frames"), 1);
  EXPECT_EQ(test::read_file(blocker), "x");
  startup_options().dump_frames = 0;
  const std::string folder = (dir_.path() / "a_folder").string();
  fs::create_directory(folder);
  for (const std::string& unwritable : {blocker + "/out/h.txt", blocker + "/h.txt", folder, in}) {
    EXPECT_EQ(run_gs_replay(in, unwritable), 1) << unwritable;
    EXPECT_EQ(log.count("cannot write " + unwritable), 1) << unwritable;
  }
  EXPECT_EQ(log.count("replayed 3 frames"), 1);
  EXPECT_EQ(test::read_file(blocker), "x");
  EXPECT_EQ(test::read_file(in), std::string(v.begin(), v.end()));  // the recording is never its own output

#ifndef _WIN32
  // An output that opens but takes no bytes (a full disk): the lost lines end the tool with 1.
  EXPECT_EQ(run_gs_replay(kDemo, "/dev/full"), 1);
  EXPECT_EQ(log.count("cannot write /dev/full"), 1);
#endif

  // A missing folder of the output is made (it is often the frame-dump folder).
  EXPECT_EQ(run_gs_replay(in, (dir_.path() / "new" / "h.txt").string()), 0);
  EXPECT_EQ(line_count(text_lines(test::read_file((dir_.path() / "new" / "h.txt").string()))), 3);
}

TEST_F(ReplayTest, FrameDumpsUseTheReplaysFrameIndex) {
  startup_options().dump_frames = 2;
  startup_options().dump_dir = (dir_.path() / "out" / "frames").string();
  test::set_env_var("GM3_REPLAY_FRAMES", "3");
  replay(kDemo);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir_.path() / "out" / "frames")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"frame_000000.png", "frame_000002.png"}));
  // The frame-2 dump is the last replayed picture, as an outside decoder reads it.
  if (!test::png_decoder_available()) GTEST_SKIP() << "no outside PNG decoder here";
  uint32_t w = 0, h = 0;
  std::vector<uint32_t> px;
  ASSERT_TRUE(test::decode_png_rgb((dir_.path() / "out" / "frames" / "frame_000002.png").string(), &w, &h, &px));
  EXPECT_EQ(w, test::kDemoSize);
  EXPECT_EQ(h, test::kDemoSize);
  EXPECT_TRUE(px == g_gs.display_picture);
}

}  // namespace
}  // namespace gm3
