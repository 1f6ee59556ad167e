/*
 * Drives the display step and the vsync frame end through the GS registers and the kernel's tick,
 * then checks the picture, the log and the files they leave. The fixture resets the shared global
 * state (GS, display, wrappers, startup options) around a test, and fills memory with known
 * patterns so that an expected pixel can be computed from its coordinates. Environment switches
 * are read at display_reset_for_tests, so a test sets its variables first and resets again
 * afterwards. Time is a test clock that moves only when a tick helper sets it, which makes the
 * watchdog's windows exact.
 */
#include "runtime/graphics/display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "runtime/core/kernel.h"
#include "runtime/core/memory.h"
#include "runtime/core/startup.h"
#include "runtime/core/wrappers.h"
#include "runtime/graphics/display_picture.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/gs_record.h"
#include "runtime/gpu/gpu.h"
#include "runtime/gpu/renderer.h"
#include "runtime/host/overlay.h"
#include "tests/support/host_fixture.h"
#include "tests/support/kernel_fixture.h"
#include "tests/support/log_capture.h"
#include "tests/support/png_decode.h"
#include "tests/support/temp_dir.h"

namespace gm3 {
namespace {

namespace fs = std::filesystem;

constexpr uint32_t kPmode = 0x12000000, kSmode2 = 0x12000020, kDispfb1 = 0x12000070, kDisplay1 = 0x12000080;
constexpr uint32_t kDispfb2 = 0x12000090, kDisplay2 = 0x120000A0, kCsr = 0x12001000;

// Packs a DISPFB value: base in pages from bit 0, width in 64-pixel units from bit 9, format from
// bit 15, origin from bits 32 and 43. Nothing is masked, so an argument too large for its field
// spills into the next one.
uint64_t dispfb(uint32_t fbp_pages, uint32_t fbw, uint32_t psm, uint32_t dbx = 0, uint32_t dby = 0) {
  return fbp_pages | uint64_t{fbw} << 9 | uint64_t{psm} << 15 | uint64_t{dbx} << 32 | uint64_t{dby} << 43;
}
// Packs a DISPLAY value. The sizes are given less one and before magnification: dw 2559 with magh
// 3 is (2559 + 1) / (3 + 1) = 640 pixels, and dh 447 with magv 1 is 448 / 2 = 224 rows.
uint64_t display(uint32_t dw, uint32_t magh, uint32_t dh, uint32_t magv) {
  return uint64_t{magh} << 23 | uint64_t{magv} << 27 | uint64_t{dw} << 32 | uint64_t{dh} << 44;
}

// Distinct colours for buffer pixels, and their 16-bit form.
uint32_t pattern32(uint32_t x, uint32_t y, uint32_t salt = 0) { return ((x * 3 + salt) & 0xFF) | (y & 0xFF) << 8 | ((x >> 8) + (y >> 8) * 4 + salt * 16) << 16 | 0x12000000u; }
// Bit 15 follows the row's parity, so a picture that let the 16-bit alpha through would differ
// from the expected opaque pixels.
uint32_t pattern16(uint32_t x, uint32_t y) { return (x & 0x1F) | (y & 0x1F) << 5 | ((x >> 5) & 0x1F) << 10 | (y & 1) << 15; }

// The 32-bit buffer is 1024 x 512 pixels, 256 pages of 2048 words, so a 16-bit buffer at page 300
// does not overlap it.
constexpr uint32_t kBuf32 = 0, kBuf16 = 300;  // pages

// A different salt changes red and blue at the same coordinates, which lets a test tell a new
// frame from an old one.
void fill_buffers(uint32_t salt = 0) {
  // The pixel functions take the base in 64-word blocks, and a page is 32 of them.
  for (uint32_t y = 0; y < 512; ++y)
    for (uint32_t x = 0; x < 1024; ++x) gs_write_pixel(kPsmCt32, kBuf32 * 32, 16, x, y, pattern32(x, y, salt));
  for (uint32_t y = 0; y < 256; ++y)
    for (uint32_t x = 0; x < 640; ++x) gs_write_pixel(kPsmCt16, kBuf16 * 32, 10, x, y, pattern16(x, y));
}

// The replay writes its lines in text mode: CR LF on Windows.
std::string text_lines(std::string s) {
  s.erase(std::remove(s.begin(), s.end(), '\r'), s.end());
  return s;
}

// Reads the picture with the current display width as its stride. The index is not checked, so the
// column and row must lie inside the current size.
uint32_t picture_at(int c, int r) { return g_gs.display_picture[static_cast<size_t>(r) * g_gs.display_width + c]; }

class DisplayTest : public test::KernelTest {
 protected:
  // The real wait behind gaWaitVSync is replaced by an empty body: game_frame then goes through
  // the wrapper without waiting for a vsync.
  void SetUp() override {
    KernelTest::SetUp();
    gs_reset_for_tests();
    display_reset_for_tests();
    startup_options() = StartupOptions{};
    wrappers_reset_for_tests();
    set_wrapped_body_for_tests(WrappedBody::kGaWaitVSync, [](Ctx*) {});
  }
  void TearDown() override {
    // The variables go before display_reset_for_tests below, which reads them anew; the other way
    // round, a switch would stay on for the next test.
    for (const char* name : {"GM3_GSREC_FRAMES", "GM3_CAPTURE_AT", "GM3_CAPTURE_GAMEFRAME", "GM3_SPINLOG", "GM3_DISPDBG"})
      test::unset_env_var(name);
    set_wrapped_body_for_tests(WrappedBody::kGaWaitVSync, nullptr);
    wrappers_reset_for_tests();
    display_reset_for_tests();
    gs_reset_for_tests();
    overlay_reset_for_tests();
    startup_options() = StartupOptions{};
    KernelTest::TearDown();
  }
  test::TempDir dir_;
  // Circuit 2 and SMODE2 default to zero, so a plain call also leaves field mode. A test of field
  // mode must write SMODE2 after this call.
  void set_display(uint64_t pmode, uint64_t fb1, uint64_t d1, uint64_t fb2 = 0, uint64_t d2 = 0, uint64_t smode2 = 0) {
    gs_priv_write64(kPmode, pmode);
    gs_priv_write64(kDispfb1, fb1);
    gs_priv_write64(kDisplay1, d1);
    gs_priv_write64(kDispfb2, fb2);
    gs_priv_write64(kDisplay2, d2);
    gs_priv_write64(kSmode2, smode2);
  }
  // One vsync tick of the kernel, which runs the frame end.
  void tick() {
    // The clock is moved up to the next due time but never back, so a tick after a large tick_at
    // jump keeps the later time.
    test::test_clock().now = std::max(test::test_clock().now, next_vsync_due_us());
    vsync_tick();
  }
  // Sets the clock to exactly this time, with no regard to when the vsync is due, for tests that
  // measure windows in microseconds.
  void tick_at(uint64_t us) {
    test::test_clock().now = us;
    vsync_tick();
  }
  void game_frame() {
    Ctx ctx;
    ctx.clear();
    hle_gaWaitVSync(&ctx);
  }
};

// A folder made the working directory for a test's scope (captures go to "captures").
class WorkingDir {
 public:
  // The old folder is saved in the initializer, before the body changes it. The working directory
  // belongs to the whole process, so it must be put back.
  explicit WorkingDir(const fs::path& p) : old_(fs::current_path()) { fs::current_path(p); }
  // Runs when the test body ends, before the fixture's TearDown and before dir_ is destroyed.
  ~WorkingDir() { fs::current_path(old_); }

 private:
  fs::path old_;
};

// The cases run in order on the same state, and the order matters: the one without a circuit
// expects 640 x 224 because the case before it left that size.
TEST_F(DisplayTest, DisplaySetUpsGiveTheirPictureSizeAndPixels) {
  fill_buffers();
  struct Case {
    const char* what;
    uint64_t pmode, fb1, d1, fb2, d2;
    int w, h;
    uint32_t psm, dbx, dby;
    bool off;
  } cases[] = {
      {"NTSC 640x448 on circuit 1", 1, dispfb(kBuf32, 16, kPsmCt32), display(2559, 3, 447, 0), 0, 0, 640, 448, kPsmCt32, 0, 0, false},
      {"both circuits: circuit 2's registers", 3, dispfb(kBuf16, 10, kPsmCt16), display(2559, 3, 447, 0),
       dispfb(kBuf32, 16, kPsmCt24, 5, 7), display(1279, 1, 447, 1), 640, 224, kPsmCt24, 5, 7, false},
      {"circuit 2 alone, 16-bit", 2, 0, 0, dispfb(kBuf16, 10, kPsmCt16, 3, 1), display(2559, 3, 223, 0), 640, 224, kPsmCt16, 3, 1, false},
      {"no circuit: black, the last size kept", 0, dispfb(kBuf32, 16, 0), display(511, 0, 99, 0), 0, 0, 640, 224, kPsmCt32, 0, 0, true},
      {"4096 wide falls back to 640, 2048 high to 448", 1, dispfb(kBuf32, 16, kPsmCt32), display(4095, 0, 2047, 0), 0, 0, 640, 448, kPsmCt32, 0, 0, false},
      {"63 x 63 falls back too", 1, dispfb(kBuf32, 16, kPsmCt32), display(62, 0, 62, 0), 0, 0, 640, 448, kPsmCt32, 0, 0, false},
      {"1024 x 64 is kept; the origin wraps at 2048", 1, dispfb(kBuf32, 16, kPsmCt32, 2040, 2047), display(1023, 0, 63, 0), 0, 0, 1024, 64, kPsmCt32, 2040, 2047, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_display(c.pmode, c.fb1, c.d1, c.fb2, c.d2);
    gs_display();
    const DisplayDesc& d = display_desc();
    ASSERT_EQ(g_gs.display_width, c.w);
    ASSERT_EQ(g_gs.display_height, c.h);
    // Asserted before pixels are read, because picture_at does not check its index.
    ASSERT_EQ(g_gs.display_picture.size(), static_cast<size_t>(c.w) * c.h);
    EXPECT_EQ(display_size_width(), c.w);
    EXPECT_EQ(d.off, c.off ? 1 : 0);
    EXPECT_EQ(d.field, 0);
    const DisplayPicture pic = display_picture();
    EXPECT_EQ(pic.pixels, g_gs.display_picture.data());
    // With no circuit on, the picture is opaque black whatever the buffer holds, so the source
    // fields and pixels are not compared.
    if (c.off) {
      EXPECT_TRUE(std::all_of(g_gs.display_picture.begin(), g_gs.display_picture.end(), [](uint32_t p) { return p == 0xFF000000u; }));
      continue;
    }
    EXPECT_EQ(d.psm, c.psm);
    EXPECT_EQ(d.dbx, c.dbx);
    EXPECT_EQ(d.dby, c.dby);
    for (int r = 0; r < c.h; r += 7)
      for (int col = 0; col < c.w; col += 5) {
        // Source coordinates wrap at 2048. With an origin of 2040, picture column 8 reads source
        // column 0.
        const uint32_t x = (c.dbx + static_cast<uint32_t>(col)) & 0x7FF, y = (c.dby + static_cast<uint32_t>(r)) & 0x7FF;
        uint32_t want;
        // Five bits move to the top of their byte and the low three stay zero, so 31 becomes 248,
        // not 255. Bit 15 is left out and alpha is always 255.
        if (c.psm == kPsmCt16) {
          const uint32_t v = pattern16(x, y);
          want = 0xFF000000u | (v & 0x1F) << 3 | ((v >> 5) & 0x1F) << 11 | ((v >> 10) & 0x1F) << 19;
        } else if (x < 1024 && y < 512) {
          want = pattern32(x, y) | 0xFF000000u;
        } else {
          // No pattern was written at these coordinates, so the expected value is read back
          // through the same GS addressing.
          want = gs_read_pixel(kPsmCt32, kBuf32 * 32, 16, x, y) | 0xFF000000u;  // beyond the filled part
        }
        ASSERT_EQ(picture_at(col, r), want) << col << "," << r;
      }
  }
  // The wrapped origin reads source column 2 at picture column 10 and source row 0 at picture row 1.
  EXPECT_EQ(picture_at(10, 1), pattern32(2, 0) | 0xFF000000u);
}

TEST_F(DisplayTest, FieldModeFillsOneParityAndKeepsTheOtherRows) {
  fill_buffers(0);
  set_display(1, dispfb(kBuf32, 16, kPsmCt32), display(2559, 3, 447, 0));
  gs_display();
  // A copy, because the next display step writes into the same picture.
  const std::vector<uint32_t> full = g_gs.display_picture;
  // Memory changes between the two steps, so a kept row still shows salt 0 and a refilled one
  // shows salt 1.
  fill_buffers(1);
  gs_priv_write64(kSmode2, 3);  // interlaced, field mode
  gs_priv_write64(kCsr, 0x2000);  // FIELD set: field 1, the even rows
  gs_display();
  EXPECT_EQ(display_desc().field, 1);
  for (int r = 0; r < 448; r += 3)
    for (int c = 0; c < 640; c += 11) {
      // A field's rows come from consecutive source rows: picture row 6 shows source row 3. Odd
      // rows must still equal the full frame. The row step of 3 visits both parities.
      const uint32_t want = r % 2 == 0 ? pattern32(static_cast<uint32_t>(c), static_cast<uint32_t>(r / 2), 1) | 0xFF000000u
                                       : full[static_cast<size_t>(r) * 640 + c];
      ASSERT_EQ(picture_at(c, r), want) << c << "," << r;
    }
  gs_priv_write64(kCsr, 0);  // field 2, the odd rows
  gs_display();
  EXPECT_EQ(display_desc().field, 2);
  EXPECT_EQ(picture_at(7, 1), pattern32(7, 0, 1) | 0xFF000000u);
  EXPECT_EQ(picture_at(7, 5), pattern32(7, 2, 1) | 0xFF000000u);
  EXPECT_EQ(picture_at(7, 4), pattern32(7, 2, 1) | 0xFF000000u);  // from the field-1 frame
}

TEST_F(DisplayTest, DisplayDebugLogsOnlyChanges) {
  test::set_env_var("GM3_DISPDBG", "1");
  // SetUp has already read the switches, so the variable takes effect only after this second
  // reset.
  display_reset_for_tests();
  test::LogCapture log;
  set_display(1, dispfb(kBuf32, 10, kPsmCt32, 0, 4), display(2559, 3, 447, 0));
  gs_display();
  gs_display();
  // The base moves by 70 pages, 70 x 32 = 2240 blocks, logged as 8C0. The repeated step before it
  // changed nothing and adds no line.
  gs_priv_write64(kDispfb1, dispfb(kBuf32 + 70, 10, kPsmCt32));
  gs_display();
  EXPECT_EQ(log.count("display: pmode="), 2);
  // In the DISPFB value, 1400 is width 10 shifted by 9, and the high 2 is row 4 shifted by 43.
  EXPECT_EQ(log.count("display: pmode=1 smode2=0 dispfb=200000001400 display=1BF9FF01800000 -> 640x448 fbp=0 dby=4"), 1);
  EXPECT_EQ(log.count("-> 640x448 fbp=8C0 dby=0"), 1);
}

// By pixel: only alpha differs; red differs by 2, which is not above the limit; blue differs by 3
// and counts; green differs by 255 and counts.
TEST(ComparePictures, CountsPixelsAboveTwoAndTheLargestDifference) {
  const std::vector<uint32_t> a = {0xFF000000, 0xFF102030, 0xFF102030, 0xFF000000, 0xFFFFFFFF};
  const std::vector<uint32_t> b = {0x00000000, 0xFF102032, 0xFF132030, 0xFF00FF00};
  const PictureDifference d = compare_pictures(a, b);  // alpha ignored; a's fifth pixel has no partner
  EXPECT_EQ(d.pixels, 2u);
  EXPECT_EQ(d.max, 255u);
}

TEST_F(DisplayTest, RecordingCountdownClosesAfterItsFrames) {
  // A count of 0 still records one frame, like 1.
  const std::pair<const char*, int> cases[] = {{"1", 1}, {"0", 1}, {"3", 3}};
  for (const auto& [frames, markers] : cases) {
    SCOPED_TRACE(frames);
    test::set_env_var("GM3_GSREC_FRAMES", frames);
    display_reset_for_tests();
    test::LogCapture log;
    const std::string path = (dir_.path() / "rec.gsrec").string();
    ASSERT_TRUE(gs_record_open(path));
    gs_write_register(gsreg::kRgbaq, 0x80);
    for (int k = 0; k < 5; ++k) {
      tick();
      // With three frames the recording is still open after ticks 1 and 2, and the third closes
      // it.
      EXPECT_EQ(gs_recording(), k + 1 < markers);
    }
    EXPECT_EQ(log.count("GS recording finished"), 1);
    // A register write takes 10 bytes and a frame 42, so three frames give 136. The path is
    // reused, so the sizes also show that opening replaces the old file, and that ticks after the
    // close add nothing.
    EXPECT_EQ(fs::file_size(path), 10u + 42u * static_cast<unsigned>(markers));
  }
}

// Captures: the snapshot, the register state and four frames, the picture, and a replay of
// the capture that shows the captured picture four times.
TEST_F(DisplayTest, CaptureWritesItsRecordingAndPicture) {
  WorkingDir cwd(dir_.path());
  test::LogCapture log;
  fill_buffers();
  set_display(1, dispfb(kBuf32, 16, kPsmCt32), display(2559, 3, 447, 0));
  gs_write_register(gsreg::kFrame1, 0x0A0000);
  gs_write_register(gsreg::kXyz2, 0);  // drawing registers are left out of the state
  // This only leaves a request; the frame end of the next tick carries it out.
  request_capture();
  tick();
  ASSERT_EQ(log.count("capture: recording captures/gm3_capture_"), 1);
  EXPECT_EQ(g_gs.capture_name.rfind("captures/gm3_capture_", 0), 0u);
  // The name ends in a date and time, so only its length is compared.
  EXPECT_EQ(g_gs.capture_name.size(), std::string("captures/gm3_capture_20240101_120000").size());
  EXPECT_TRUE(gs_recording());
  const std::vector<uint32_t> shown = g_gs.display_picture;
  const std::string stem = g_gs.capture_name;

  request_capture();  // refused: a recording is open
  // The tick that opened the capture is not one of its four frames; these four are, and the last
  // closes the file.
  for (int k = 0; k < 4; ++k) tick();
  EXPECT_FALSE(gs_recording());
  EXPECT_EQ(log.count("GS recording finished"), 1);
  EXPECT_EQ(log.count("capture: recording"), 1);
  EXPECT_EQ(g_gs.capture_requested, 0);

  // The snapshot, every written register but the vertex kick, and four frames.
  int written = 0;
  for (uint32_t a = 0; a < 128; ++a) written += g_gs.written[a] && a != gsreg::kXyz2;
  EXPECT_EQ(fs::file_size(stem + ".gsrec"), 2u + kRecSnapshotBytes + 10u * static_cast<unsigned>(written) + 4u * 42u);

  if (test::png_decoder_available()) {
    uint32_t w = 0, h = 0;
    std::vector<uint32_t> px;
    ASSERT_TRUE(test::decode_png_rgb(stem + ".png", &w, &h, &px));
    EXPECT_EQ(w, 640u);
    EXPECT_EQ(h, 448u);
    EXPECT_TRUE(px == shown);
  }

  // Memory and registers are cleared so that the replay has to rebuild the picture from the file
  // alone.
  gs_reset_for_tests();
  display_reset_for_tests();
  ASSERT_EQ(run_gs_replay(stem + ".gsrec", "lines.txt"), 0);
  char line[40];
  std::string want;
  // Nothing is drawn during the capture, so the four frames share one hash and differ only in
  // their number.
  for (int k = 0; k < 4; ++k) {
    std::snprintf(line, sizeof line, "%d %016llx\n", k, static_cast<unsigned long long>(picture_hash(shown.data(), shown.size())));
    want += line;
  }
  EXPECT_EQ(text_lines(test::read_file("lines.txt")), want);
}

TEST_F(DisplayTest, CaptureTriggersAndAnUnwritableCaptureFolder) {
  WorkingDir cwd(dir_.path());
  test::set_env_var("GM3_CAPTURE_GAMEFRAME", "3x,5");
  test::set_env_var("GM3_CAPTURE_AT", "12");
  display_reset_for_tests();
  test::LogCapture log;
  auto captures = [&] { return log.count("capture: recording"); };
  for (int k = 0; k < 2; ++k) game_frame();
  tick();  // vsync 1, game frame 2
  EXPECT_EQ(captures(), 0);
  game_frame();
  tick();  // game frame 3: listed
  EXPECT_EQ(captures(), 1);
  tick();  // the same game frame is not looked at again
  // Lets the recording of game frame 3 run out; an open recording would refuse later captures and
  // hide what the list does.
  for (int k = 0; k < 4; ++k) tick();
  EXPECT_FALSE(gs_recording());
  game_frame();
  game_frame();
  tick();  // game frame 5 comes after the "x": not listed
  EXPECT_EQ(captures(), 1);
  while (vsync_frame() < 11) tick();
  EXPECT_EQ(captures(), 1);
  fs::remove_all("captures");
  // A plain file of that name keeps the folder from being created, so the capture must fail with a
  // log line and leave no recording open.
  dir_.write("captures", "a file where the folder goes");
  tick();  // vsync 12
  EXPECT_EQ(captures(), 1);
  EXPECT_EQ(log.count("capture: cannot write captures/gm3_capture_"), 1);
  EXPECT_FALSE(gs_recording());
}

TEST_F(DisplayTest, WatchdogDumpsOnceAfterThreeStalledWindows) {
  test::LogCapture log;
  tick_at(4000000);  // before 5 s: no check
  // The first check only sets the starting point; a speed needs two checks.
  tick_at(6000000);  // the first check: no line
  EXPECT_EQ(log.count("game speed:"), 0);
  for (int k = 0; k < 30; ++k) game_frame();
  tick_at(12000000);
  // 30 game frames between 6 s and 12 s make 5.0 per second.
  EXPECT_EQ(log.count("game speed: 5.0 fps  (renderer syncs/s: 0, game frame 30)"), 1);
  // The ticks are 5000001 us apart, just over the 5 s window, so each one makes a check.
  tick_at(17000001);  // stalled 1
  tick_at(22000002);  // 2
  EXPECT_EQ(log.count("=== watchdog"), 0);
  tick_at(27000003);  // 3
  EXPECT_EQ(log.count("=== watchdog: game loop not advancing ==="), 1);
  tick_at(32000004);  // 4: no second dump
  tick_at(32020000);  // within the window: no check
  EXPECT_EQ(log.count("=== watchdog"), 1);
  EXPECT_EQ(log.count("game speed:"), 5);
  game_frame();
  // Four checks: the first sees the new game frame and ends the stall, and the next three are
  // stalled again, which allows a second dump.
  for (uint64_t t = 37000005; t <= 57000005; t += 5000001) tick_at(t);
  EXPECT_EQ(log.count("=== watchdog"), 2);
  // The dump's order: threads, polling loops, the memory FIFO, the kernel.
  const std::string text = log.text();
  const size_t dump = text.find("=== watchdog");
  // Each search starts at the dump. A missing text gives npos, the largest value, so the chain of
  // comparisons fails at it; the last text needs its own check against npos.
  const size_t threads = text.find("  thread 1 entry=", dump), loops = text.find("--- polling loops", dump);
  const size_t mfifo = text.find("MFIFO [watchdog]", dump), kernel = text.find("  kernel: in_irq=", dump);
  EXPECT_LT(dump, threads);
  EXPECT_LT(threads, loops);
  EXPECT_LT(loops, mfifo);
  EXPECT_LT(mfifo, kernel);
  EXPECT_NE(kernel, std::string::npos);
}

// One frame end with every step: the recording closes, a capture starts, the game-speed line
// and the DMA statistics follow; the capture picture and the frame dump are the same picture.
TEST_F(DisplayTest, FrameEndRunsItsStepsInOrder) {
  WorkingDir cwd(dir_.path());
  test::set_env_var("GM3_GSREC_FRAMES", "1");
  display_reset_for_tests();
  startup_options().trace_dma = true;
  startup_options().dump_frames = 60;
  startup_options().dump_dir = "frames";
  fill_buffers();
  set_display(1, dispfb(kBuf32, 16, kPsmCt32), display(2559, 3, 447, 0));
  while (vsync_frame() < 58) tick();
  // Uses up the check that prints no speed, so that frame 60, 6 s later, prints one.
  tick_at(next_vsync_due_us() + 6000000);  // the watchdog's first check
  ASSERT_EQ(vsync_frame(), 59u);
  test::LogCapture log;
  // A capture is refused while a recording is open. It can start in this same frame end only
  // because the one-frame recording is closed first.
  ASSERT_TRUE(gs_record_open("run.gsrec"));
  request_capture();
  gs_write_register(gsreg::kRgbaq, 0x80);
  tick_at(test::test_clock().now + 6000000);
  ASSERT_EQ(vsync_frame(), 60u);
  const std::string text = log.text();
  const size_t finished = text.find("GS recording finished"), capture = text.find("capture: recording");
  const size_t speed = text.find("game speed:"), stats = text.find("frame 60: +");
  EXPECT_NE(finished, std::string::npos);
  EXPECT_LT(finished, capture);
  EXPECT_LT(capture, speed);
  EXPECT_LT(speed, stats);
  EXPECT_NE(stats, std::string::npos);
  EXPECT_EQ(log.count("frame 60: +"), 1);
  EXPECT_EQ(log.count("+0 prims drawn, +0 verts, +0 image qwords"), 1);
  ASSERT_TRUE(fs::exists("frames/frame_000060.png"));
  EXPECT_EQ(test::read_file("frames/frame_000060.png"), test::read_file(g_gs.capture_name + ".png"));
  // One register write and one frame: nothing of the capture that follows reaches the closed file.
  EXPECT_EQ(fs::file_size("run.gsrec"), 10u + 42u);
}

TEST_F(DisplayTest, EverySixHundredFramesTheReports) {
  test::set_env_var("GM3_SPINLOG", "1");
  startup_options().trace_dma = true;
  test::LogCapture log;
  while (vsync_frame() < 600) tick();
  EXPECT_EQ(log.count("frame 60: +"), 1);
  EXPECT_EQ(log.count("frame 600: +"), 1);
  EXPECT_EQ(log.count("--- polling loops"), 1);
  const std::string text = log.text();
  // At frame 600 the polling loops come first, then the DMA statistics, then the thread list.
  EXPECT_LT(text.find("--- polling loops"), text.find("frame 600: +"));
  EXPECT_LT(text.find("frame 600: +"), text.find("  thread 1 entry="));
}

// A Direct3D 11 stand-in whose picture copy is `width_factor` x `height_factor` the display size.
struct ScaledPictureBackend : GpuBackend {
  // Static, because the renderer creates the backend through make and the test holds no pointer to
  // it.
  static inline int width_factor = 1, height_factor = 1;
  const char* name() const override { return "scaled picture"; }
  void execute(const GpuFrame&) override {}
  void present(const DisplayDesc& d, std::vector<uint32_t>* picture) override {
    // The caller gets a bare run of pixels with no dimensions, so the display step has to work out
    // the scale from the count.
    if (picture) picture->assign(size_t(d.width) * width_factor * size_t(d.height) * height_factor, 0xFF336699u);
  }
  static GpuBackend* make() { return new ScaledPictureBackend; }
};

TEST_F(DisplayTest, AGpuPictureAtAnyScaleUpToTheFrontEndsIsTaken) {
  for (const char* v : {"GM3_RENDERER", "GM3_HD_SCALE"}) test::unset_env_var(v);
  renderer_reset_for_tests();
  set_d3d11_constructor_for_tests(&ScaledPictureBackend::make);
  select_renderer();  // front-end scale 4
  ASSERT_EQ(gpu_render_scale(), 4);
  startup_options().dump_frames = 1;  // the picture is read back
  // With both flags set the picture is taken from the backend instead of being built from GS
  // memory.
  g_gs.gpu_active = g_gs.gpu_alone = 1;
  set_display(1, dispfb(kBuf32, 16, kPsmCt32), display(2559, 3, 447, 0));
  // The base size has 286720 pixels. Twice as many (2 x 1) is no square scale, and 25 times as
  // many (5 x 5) is above the front end's 4, so both give black at 2560 x 1792.
  struct Case {
    int wf, hf, w, h;
    uint32_t pixel;
  } cases[] = {
      {1, 1, 640, 448, 0xFF336699u},
      {2, 2, 1280, 896, 0xFF336699u},
      {3, 3, 1920, 1344, 0xFF336699u},
      {4, 4, 2560, 1792, 0xFF336699u},
      {2, 1, 2560, 1792, 0xFF000000u},  // not a whole scale: black at the front end's size
      {5, 5, 2560, 1792, 0xFF000000u},
  };
  for (const Case& c : cases) {
    ScaledPictureBackend::width_factor = c.wf;
    ScaledPictureBackend::height_factor = c.hf;
    gs_display();
    EXPECT_EQ(g_gs.display_width, c.w) << c.wf << "x" << c.hf;
    EXPECT_EQ(g_gs.display_height, c.h) << c.wf << "x" << c.hf;
    ASSERT_EQ(g_gs.display_picture.size(), size_t(c.w) * c.h);
    EXPECT_EQ(g_gs.display_picture[0], c.pixel);
  }
  g_gs.gpu_active = g_gs.gpu_alone = 0;
  set_d3d11_constructor_for_tests(nullptr);
  renderer_reset_for_tests();
}

}  // namespace
}  // namespace gm3
