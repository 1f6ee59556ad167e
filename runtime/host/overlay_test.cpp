/*
 * Checks the overlay's item list, its pixels and its frame statistics at fixed picture sizes. Time
 * stands in g_host_now_us, which the tests move forward by hand, so notices run out and statistics
 * windows close at exact microseconds. Layout is read from overlay_items() after a render and
 * describes that render only, while pixel checks use the returned picture.
 */
#include "runtime/host/overlay.h"

#include <gtest/gtest.h>

#include "tests/support/golden_pam.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "runtime/host/settings.h"
#include "tests/support/host_fixture.h"
#include "tests/support/temp_dir.h"

namespace gm3 {
namespace {

using test::g_host_now_us;

class OverlayTest : public test::HostFixture {
 protected:
  // Copies the pixels, because the returned pointer leads into a picture that the next render may
  // overwrite. Null becomes an empty vector.
  static std::vector<uint32_t> render(int w, int h, bool* changed = nullptr) {
    bool c = false;
    const uint32_t* p = render_overlay(w, h, &c);
    if (changed) *changed = c;
    return p ? std::vector<uint32_t>(p, p + static_cast<size_t>(w) * h) : std::vector<uint32_t>{};
  }
  static const OverlayItem* find_text(const std::string& text) {
    for (const OverlayItem& item : overlay_items())
      if (item.kind == kOverlayText && item.text == text) return &item;
    return nullptr;
  }
  // Makes the performance text: one second of 60 frames.
  static void one_second_of_frames(double gpu_ms) {
    update_perf_overlay(gpu_ms);
    for (int i = 0; i < 60; ++i) {
      // 60 x 16667 = 1000020 microseconds, just past the second, so the last of these calls writes
      // the text. On the very first use the call above only starts the measurement.
      g_host_now_us += 16667;
      update_perf_overlay(gpu_ms);
    }
  }
};

TEST_F(OverlayTest, VersionLinesAndPerformanceTextBoxes) {
  render(640, 480);
  ASSERT_GE(overlay_items().size(), 2u);
  const OverlayItem& v = overlay_items()[0];
  EXPECT_EQ(v.text, "Gravenmoor 3 v1.0.5");
  EXPECT_EQ((std::vector<int>{v.x, v.y, v.w, v.h, v.font_size, v.font_kind, v.align}),
            (std::vector<int>{6, 444, 320, 15, 12, 0, 0}));
  EXPECT_EQ(v.colour, 0xC0C8D2DCu);
  EXPECT_TRUE(v.shadow);
  EXPECT_EQ(overlay_items()[1].y, 459);
  EXPECT_EQ(overlay_items()[1].text.size(), 23u);

  live_settings().perf_overlay = 1;
  render(640, 480);
  EXPECT_EQ(overlay_items().size(), 2u);  // no statistics yet
  one_second_of_frames(-1);
  ASSERT_FALSE(perf_overlay_text().empty());
  EXPECT_EQ(perf_overlay_text().find("GPU"), std::string::npos);
  // The game's frame counter does not move in this test, hence 0.0 fps; 60 frames in 1.00002 s
  // print as 60.0.
  EXPECT_EQ(perf_overlay_text().substr(0, 31), "game 0.0 fps | refresh 60.0 Hz ");
  render(1280, 960);
  const OverlayItem* perf = find_text(perf_overlay_text());
  ASSERT_NE(perf, nullptr);
  EXPECT_EQ((std::vector<int>{perf->x, perf->y, perf->w, perf->h, perf->font_size, perf->font_kind}),
            (std::vector<int>{8, 8, 1264, 21, 16, 2}));
  EXPECT_EQ(perf->colour, 0xFFB0FFB0u);
  EXPECT_EQ(overlay_items()[0].font_size, 15);
  EXPECT_EQ(overlay_items()[0].h, 18);

  one_second_of_frames(2.5);
  EXPECT_NE(perf_overlay_text().find(" | GPU 2.5 ms (worst 2.5)"), std::string::npos) << perf_overlay_text();
}

TEST_F(OverlayTest, RedrawnOnlyWhenTheItemsOrTheSizeChange) {
  bool changed = false;
  const std::vector<uint32_t> first = render(320, 240, &changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(render(320, 240, &changed), first);
  EXPECT_FALSE(changed);
  // The version lines' boxes use W / 2, which is 160 for both 320 and 321. The item list is
  // therefore the same, and it is the size alone that forces the redraw.
  render(321, 240, &changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(render_overlay(0, 240, &changed), nullptr);
  EXPECT_FALSE(changed);
  render(321, 240, &changed);
  EXPECT_FALSE(changed);  // a size of 0 left the last picture as it was
}

TEST_F(OverlayTest, NoticeBoxLifetimeAndBlending) {
  show_notice("Frame capture saved to gs_0001.gsrec", 5);
  bool changed = false;
  std::vector<uint32_t> pic = render(640, 480, &changed);
  const OverlayItem* text = find_text("Frame capture saved to gs_0001.gsrec");
  ASSERT_NE(text, nullptr);
  const int v = 14;
  EXPECT_EQ(text->font_size, v);
  EXPECT_EQ(text->h, 2 * v);
  EXPECT_EQ(text->y, 16);
  EXPECT_EQ(text->w, measure_text(text->text, v, 0) + 2 * v);
  EXPECT_EQ(text->x, (640 - text->w) / 2);
  EXPECT_EQ(text->align, 1);
  EXPECT_FALSE(text->shadow);
  // The frame in opaque colour over the dark fill; inside, the fill alone (premultiplied).
  EXPECT_EQ(pic[static_cast<size_t>(text->y) * 640 + text->x + 5], 0xFF201080u);
  // Two pixels in lies past the 1-pixel frame and before the text, which is centred with 14 pixels
  // to spare on each side.
  EXPECT_EQ(pic[static_cast<size_t>(text->y + 2) * 640 + text->x + 2], 0xC8000000u);

  // The notice is shown while the time is below its deadline, so it is still there 1 microsecond
  // before 5 s and gone at exactly 5 s.
  g_host_now_us += 4999999;
  render(640, 480, &changed);
  EXPECT_FALSE(changed);
  g_host_now_us += 1;
  pic = render(640, 480, &changed);
  EXPECT_TRUE(changed);
  EXPECT_EQ(find_text("Frame capture saved to gs_0001.gsrec"), nullptr);

  // A notice longer than the picture is cut to W - 20, centred.
  show_notice(std::string(200, 'W'), 3);
  render(200, 100);
  const OverlayItem* wide = find_text(std::string(200, 'W'));
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(wide->w, 180);
  EXPECT_EQ(wide->x, 10);
  // A box taller than a tiny picture is clipped, never drawn outside.
  EXPECT_EQ(render(40, 20).size(), 800u);
}

TEST_F(OverlayTest, TextLandsInItsBox) {
  show_notice("Exclusive fullscreen is not available", 5);
  live_settings().perf_overlay = 1;
  one_second_of_frames(-1);
  const std::vector<uint32_t> pic = render(800, 600);
  const std::vector<OverlayItem> items = overlay_items();
  for (const OverlayItem& item : items) {
    if (item.kind != kOverlayText) continue;
    // The shadow pass shifts the text by this many pixels, so the lit area may reach that far past
    // the box to the right and below.
    const int o = item.shadow ? std::max(1, item.font_size / 14) : 0;
    int inside = 0;
    for (int y = item.y; y < item.y + item.h + o; ++y)
      for (int x = item.x; x < item.x + item.w + o; ++x)
        if (x >= 0 && y >= 0 && x < 800 && y < 600 && (pic[static_cast<size_t>(y) * 800 + x] >> 24) != 0) ++inside;
    EXPECT_GT(inside, 20) << item.text;
  }
  // Nothing lies outside every item's box.
  for (int y = 0; y < 600; ++y) {
    for (int x = 0; x < 800; ++x) {
      if ((pic[static_cast<size_t>(y) * 800 + x] >> 24) == 0) continue;
      bool in_box = false;
      for (const OverlayItem& item : items) {
        const int o = item.shadow ? std::max(1, item.font_size / 14) : 0;
        in_box |= x >= item.x && x < item.x + item.w + o && y >= item.y && y < item.y + item.h + o;
      }
      ASSERT_TRUE(in_box) << x << "," << y;
    }
  }
  EXPECT_GT(measure_text("Gravenmoor", 20, 1), measure_text("Gravenmoor", 10, 1));
  EXPECT_EQ(measure_text("", 20, 0), 0);
}

TEST_F(OverlayTest, FrameTimingLine) {
  update_perf_overlay(-1);
  // 33400 is exactly the 33.4 ms limit and not over it. Over 33 ms come the next three and the
  // long last interval, 4 in all; over 50 ms come 50001, 100001 and the last, 3; over 100 ms the
  // latter two.
  const uint64_t intervals[] = {33400, 33500, 50001, 100001, 16000};
  uint64_t total = 0;
  for (uint64_t d : intervals) {
    g_host_now_us += d;
    total += d;
    update_perf_overlay(-1);
  }
  // Fills up the rest of the window, so that the next call, at exactly 30 s, writes the line with
  // 6 frames.
  g_host_now_us += 30000000 - total;
  update_perf_overlay(-1);
  const std::string log = log_text();
  EXPECT_NE(log.find("frame timing (30 s): 6 frames, average"), std::string::npos) << log;
  EXPECT_NE(log.find("over 33 ms: 4, over 50 ms: 3, over 100 ms: 2; worst GPU frame 0.0 ms"), std::string::npos)
      << log;
}

#if !defined(_WIN32)
// The Linux build draws its text with FreeType and the DejaVu fonts: the whole picture is
// compared with a stored one (GM3_UPDATE_GOLDEN=1 writes it anew).
TEST_F(OverlayTest, GoldenPicture) {
  // Version lines, performance text with its GPU part and a notice are all on, so one picture
  // covers serif and sans text, a fill and a frame.
  live_settings().perf_overlay = 1;
  one_second_of_frames(4.0);
  show_notice("Display settings were reset", 6);
  const int w = 256, h = 192;
  const std::vector<uint32_t> pic = render(w, h);
  test::expect_golden_pam(std::string(GM3_SOURCE_DIR) + "/tests/data/overlay_golden_256x192.pam", pic.data(), w, h);
}
#endif

}  // namespace
}  // namespace gm3
