#include "launcher/ui/text_fit.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "launcher/app/commands.h"
#include "launcher/app/window.h"
#include "launcher/ui/draw_items.h"
#include "launcher/ui/interface.h"
#include "tests/support/launcher_measure.h"
#include "tests/support/launcher_recorder.h"
#include "tests/support/wide_text.h"

namespace gm3::launcher {
namespace {

using test::narrow;
using test::wide;

// At size 10 every character is 5 units wide here.
struct TextFitTest : ::testing::Test {
  test::HalfEmMeasure m;
};

TEST_F(TextFitTest, APathLosesItsMiddleAndKeepsItsDriveAndLastFolder) {
  struct Case {
    const char* path;
    size_t prefix;
    float width;  // in characters of 5 units
    const char* shown;
  };
  const Case cases[] = {
      {"C:\\Games\\GM3", 0, 12, "C:\\Games\\GM3"},  // fits: unchanged
      {"C:\\Users\\Name\\Documents\\Games\\Gravenmoor", 0, 30, "C:\\\u2026\\Games\\Gravenmoor"},
      {"C:\\Users\\Name\\Documents\\Games\\Gravenmoor", 0, 36, "C:\\\u2026\\Name\\Documents\\Games\\Gravenmoor"},
      {"C:\\Users\\Name\\Documents\\Games\\Gravenmoor", 0, 15, "C:\\\u2026\\Gravenmoor"},
      // A last folder too long on its own is cut at its end, after the drive.
      {"C:\\A\\VeryLongLastFolderName", 0, 12, "C:\\\u2026\\VeryLo\u2026"},
      {"C:\\VeryLongLastFolderName", 0, 12, "C:\\VeryLong\u2026"},
      // A share keeps its server; forward slashes are kept as they are.
      {"\\\\server\\share\\folder\\deeper\\file.ps2", 0, 26, "\\\\server\\\u2026\\deeper\\file.ps2"},
      {"E:/play/ports/library/Game", 0, 17, "E:/\u2026/library/Game"},
      {"E:/play/ports/library/Game", 0, 16, "E:/\u2026/Game"},
      // The words before a path stay whole.
      {"Installed in C:\\Games\\Many\\Folders\\Game", 13, 24, "Installed in C:\\\u2026\\Game"},
      // No separator: cut at the end.
      {"Gravenmoor3.exe not found", 0, 10, "Gravenmoo\u2026"},
  };
  for (const Case& c : cases) {
    std::u16string out;
    const bool cut = elide_path(m, wide(c.path), c.prefix, 10, kSlotText, 0, c.width * 5, &out);
    EXPECT_EQ(narrow(out.c_str()), c.shown) << c.path;
    EXPECT_EQ(cut, std::string(c.shown) != c.path) << c.path;
    EXPECT_LE(m.width(out.c_str(), 10, kSlotText, 0), c.width * 5) << c.path;
  }
}

TEST_F(TextFitTest, ValuesAreCutAtTheirEndAndLabelsDrawnSmaller) {
  std::u16string out;
  EXPECT_FALSE(elide_end(m, u"Short", 10, 0, 0, 25, &out));
  EXPECT_EQ(narrow(out.c_str()), "Short");
  EXPECT_TRUE(elide_end(m, u"Somewhat longer words", 10, 0, 0, 50, &out));
  EXPECT_EQ(narrow(out.c_str()), "Somewhat\u2026");  // the space before the cut is dropped
  EXPECT_TRUE(elide_inner(m, u"", u"A long title of a save", u" | BASLUS | 2 KB", 10, 0, 0, 95, &out));
  EXPECT_EQ(narrow(out.c_str()), "A\u2026 | BASLUS | 2 KB");
  // Two lines of 1.2 em hold the first words; the rest is cut.
  EXPECT_TRUE(elide_wrapped(m, u"one two three four five six", 10, 0, 0, 50, 24, &out));
  EXPECT_EQ(narrow(out.c_str()), "one two three fou\u2026");

  // A label steps down the theme's sizes until it fits, never below the smallest.
  struct Case {
    int chars;
    float size, width, expected;
  };
  for (const Case c : {Case{10, 19, 95, 19}, Case{10, 19, 90, 18}, Case{10, 19, 83, 16.5f}, Case{10, 19, 10, 13.5f},
                       Case{10, 33, 140, 27}, Case{10, 58, 250, 33}}) {
    const std::u16string text(static_cast<size_t>(c.chars), u'x');
    EXPECT_FLOAT_EQ(fitted_size(m, text.c_str(), c.size, 0, 0, c.width), c.expected) << c.size << " " << c.width;
  }
  // Wrapped: two lines of 1.2 em in the box's height.
  EXPECT_FLOAT_EQ(fitted_wrapped_size(m, u"aaaa bbbb cccc dddd", 10, 0, 0, 50, 24), 10);
  EXPECT_FLOAT_EQ(fitted_wrapped_size(m, u"aaaa bbbb cccc dddd", 16, 0, 0, 90, 36), 15);
  EXPECT_FLOAT_EQ(fitted_wrapped_size(m, u"aaaa bbbb cccc dddd", 16, 0, 0, 30, 36), kSmallestTextSize);
}

TEST_F(TextFitTest, TheFitPassCutsValuesShrinksLabelsAndLeavesTooltips) {
  DrawList list;
  std::deque<std::u16string> store;
  const char16_t* path = u"C:\\Users\\Somebody\\Games\\Gravenmoor";
  DrawItem value = draw::text(path, {0, 0, 100, 20}, 10, kSlotText, 0, 0);
  value.fit = TextFit::kPath;
  list.push_back(value);
  list.push_back(draw::text(u"A label of thirty characters..", {0, 30, 230, 20}, 19, kSlotText, 0, 0));
  DrawItem left = draw::text(u"Left as it is, however long it is", {0, 60, 10, 20}, 10, kSlotText, 0, 0);
  left.fit = TextFit::kNone;
  list.push_back(left);
  DrawItem sentence = draw::text(u"one two three four five six seven eight", {0, 90, 50, 24}, 10, kSlotText, 0, 0,
                                 kTextNear, kTextNear, true);
  sentence.fit = TextFit::kValue;
  list.push_back(sentence);
  fit_text_items(list, m, store);
  ASSERT_EQ(list.size(), 6u);  // two tooltips appended
  EXPECT_EQ(narrow(list[0].text), "C:\\\u2026\\Gravenmoor");
  EXPECT_FLOAT_EQ(list[1].size, 15);  // 30 characters: 225 of 230 at 15
  EXPECT_EQ(narrow(list[1].text), "A label of thirty characters..");
  EXPECT_EQ(narrow(list[2].text), "Left as it is, however long it is");
  // The sentence keeps its words at a smaller size while one holds it: here none does.
  EXPECT_NE(narrow(list[3].text).find("\u2026"), std::string::npos);
  EXPECT_EQ(list[4].op, DrawOp::kTooltip);
  EXPECT_EQ(narrow(list[4].text), narrow(path));
  EXPECT_FLOAT_EQ(list[4].rect.y, 0);
  EXPECT_EQ(list[5].op, DrawOp::kTooltip);
  EXPECT_FLOAT_EQ(list[5].rect.y, 90);
}

TEST_F(TextFitTest, TheTooltipUnderThePointerIsDrawnOnTopInsideTheCanvas) {
  test::LauncherRecorder platform;
  auto state = std::make_unique<LauncherState>();
  LauncherState& s = *state;
  init_launcher_state(&s, &platform);
  struct Case {
    float px, py;
    bool shown;
    float box_x, box_y;  // the tooltip box's corner
  };
  // A 40-character tooltip at 14: 280 wide, one line of 16.8; the box 8 and 5 units larger.
  const float bw = 280 + 1 + 16, bh = 16.8f + 1 + 10;
  const Case cases[] = {
      {110, 110, true, 124, 132},                       // below and right of the pointer
      {1250, 110, true, 1272 - bw, 132},                // kept inside the right edge
      {110, 700, true, 124, 700 - 10 - bh},             // above the pointer near the bottom
      {50, 50, false, 0, 0},                            // outside every tooltip zone
  };
  for (const Case& c : cases) {
    DrawList list;
    DrawItem tip;
    tip.op = DrawOp::kTooltip;
    tip.text = u"0123456789012345678901234567890123456789";
    tip.rect = {100, 100, 1180, 620};
    list.push_back(tip);
    s.pointer_inside = true;
    s.pointer_x = c.px;
    s.pointer_y = c.py;
    tooltip_items(s, list, m);
    EXPECT_EQ(s.tooltip_zone_count, 1);
    EXPECT_EQ(s.tooltip_hover, c.shown ? 0 : -1);
    ASSERT_EQ(list.size(), c.shown ? 4u : 1u) << c.px << "," << c.py;
    if (!c.shown) continue;
    EXPECT_NEAR(list[1].rect.x, c.box_x, 1e-3) << c.px << "," << c.py;
    EXPECT_NEAR(list[1].rect.y, c.box_y, 1e-3) << c.px << "," << c.py;
    EXPECT_EQ(list[3].op, DrawOp::kText);
    EXPECT_EQ(narrow(list[3].text), narrow(tip.text));
  }
  release_launcher_state(&s);
}

}  // namespace
}  // namespace gm3::launcher
