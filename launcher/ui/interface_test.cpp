/*
 * Runs the interface layer without a window: a recorder takes the platform's place, a test measure
 * supplies text widths, and the results are read from the draw list, the zone table and the
 * launcher state. Most tests set a few state fields, build the list and then look for items by
 * position or colour. Expected numbers are design units worked out from the layout, so moving a
 * panel, tab or card means changing them here as well. The fixture gives each test its own
 * initialised state.
 */
#include "launcher/ui/interface.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "launcher/app/commands.h"
#include "launcher/app/window.h"
#include "launcher/ui/layout.h"
#include "launcher/ui/text_fit.h"
#include "tests/support/launcher_recorder.h"
#include "tests/support/wide_text.h"

#include "tests/support/launcher_measure.h"

namespace gm3::launcher {
namespace {

using test::narrow;

struct Interface : ::testing::Test {
  test::LauncherRecorder platform;
  std::unique_ptr<LauncherState> state = std::make_unique<LauncherState>();
  // Bound to the object above, so it must be declared after state; members are initialised in
  // declaration order.
  LauncherState& s = *state;
  test::HalfEmMeasure measure;
  Interface() { init_launcher_state(&s, &platform); }
  // Runs before the members are destroyed, so the platform given to init_launcher_state still
  // exists during the release.
  ~Interface() override { release_launcher_state(&s); }
};

TEST_F(Interface, TheDesignCanvasIsCentredInTheClientArea) {
  struct Case {
    int w, h;
    float scale, ox, oy;
  };
  // The scale is the smaller of w / 1280 and h / 720, and the space left over is split evenly. For
  // 860 x 520 it is 0.671875, the canvas is 483.75 high, and (520 - 483.75) / 2 gives 18.125.
  const Case cases[] = {
      {1280, 720, 1, 0, 0}, {1920, 720, 1, 320, 0}, {860, 520, 0.671875f, 0, 18.125f}, {2560, 1440, 2, 0, 0}, {1, 1, 1.0f / 1280, 0, 0.21875f},
  };
  for (const Case& c : cases) {
    float scale, ox, oy;
    layout_for_client(c.w, c.h, &scale, &ox, &oy);
    EXPECT_FLOAT_EQ(scale, c.scale) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(ox, c.ox) << c.w << "x" << c.h;
    EXPECT_FLOAT_EQ(oy, c.oy) << c.w << "x" << c.h;
  }
}

TEST_F(Interface, APaintRedrawsTheInterfaceOnlyWhenSomethingChanged) {
  PaintPlan p = plan_paint(s, 1920, 720, false);
  EXPECT_TRUE(p.rebuild_scene);
  EXPECT_TRUE(p.redraw_interface);
  EXPECT_FLOAT_EQ(s.offset_x, 320);
  DrawList list;
  InterfaceTexts texts;
  interface_items(s, list, measure, texts);
  // Cleared by hand so that the next call can reach the case where nothing is redrawn.
  s.interface_dirty = false;
  const int zones = s.zone_count;
  EXPECT_EQ(zones, 5 + 6 + 2);  // five tabs, the Setup page's six, two cards
  // The same size with the flag clear: nothing redrawn, the zone table kept.
  p = plan_paint(s, 1920, 720, true);
  EXPECT_FALSE(p.rebuild_scene);
  EXPECT_FALSE(p.redraw_interface);
  EXPECT_EQ(s.zone_count, zones);
  // Without a cached interface bitmap, or with the flag set: redrawn, the table emptied first.
  p = plan_paint(s, 1920, 720, false);
  EXPECT_TRUE(p.redraw_interface);
  // Emptied by plan_paint alone; no list has been built since.
  EXPECT_EQ(s.zone_count, 0);
  s.interface_dirty = true;
  EXPECT_TRUE(plan_paint(s, 1920, 720, true).redraw_interface);
  // A new size: everything.
  p = plan_paint(s, 860, 520, true);
  EXPECT_TRUE(p.rebuild_scene && p.redraw_interface);
  EXPECT_FLOAT_EQ(s.scale, 0.671875f);
}

TEST_F(Interface, ZonesAreRegisteredTabsFirstAndCardsLast) {
  // The tab is an index from 0 but the hover is a command id from 1, so these mean the third and
  // the fourth tab.
  s.current_tab = 2;
  s.hover_id = 4;
  DrawList list;
  InterfaceTexts texts;
  interface_items(s, list, measure, texts);
  ASSERT_EQ(s.zone_count, 9);  // five tabs, the Graphics page's two, two cards
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(s.zones[i].id, i + 1);
    EXPECT_FLOAT_EQ(s.zones[i].x, kTabButtons[i].x);
    EXPECT_FLOAT_EQ(s.zones[i].y, 190);
    EXPECT_FLOAT_EQ(s.zones[i].height, 38);
    EXPECT_TRUE(s.zones[i].enabled);
  }
  EXPECT_EQ(s.zones[5].id, kCmdRendererGpu);
  EXPECT_EQ(s.zones[6].id, kCmdRendererSoftware);
  EXPECT_EQ(s.zones[7].id, kCmdVerify);
  EXPECT_EQ(s.zones[8].id, kCmdOpenGameFolder);
  EXPECT_FALSE(s.zones[7].enabled);  // not installed
  // The current tab's gradient and glow; the hovered one and the others in their fills.
  int glows = 0;
  std::vector<uint32_t> tab_fills;
  for (const DrawItem& i : list) {
    // The height tells the tab's glow from the one behind the status dot, which is centred at y
    // 641.
    if (i.op == DrawOp::kGlow && i.rect.y == 209) ++glows;
    if (i.op == DrawOp::kFillRounded && i.rect.y == 190) tab_fills.push_back(i.fill.from);
  }
  EXPECT_EQ(glows, 1);
  // Fills appear in tab order: the third is the current tab's gradient start, the fourth the
  // hovered tab's fill.
  EXPECT_EQ(tab_fills, (std::vector<uint32_t>{0xDC140D20, 0xDC140D20, 0xFF8454D6, 0xEB281C3E, 0xDC140D20}));
  // A click in the letterbox of a wide window finds no zone.
  layout_for_client(1920, 720, &s.scale, &s.offset_x, &s.offset_y);
  // The canvas starts at x 320 in this window, so 100 lies to its left. At scale 1 the next points
  // are 700 and 790 in design units.
  EXPECT_EQ(hit_test(s, 100, 209), nullptr);
  ASSERT_NE(hit_test(s, 320 + 700, 209), nullptr);
  EXPECT_EQ(hit_test(s, 320 + 790, 209)->id, 4);
}

TEST_F(Interface, TheAboutButtonsStayClearOfTheBottomCards) {
  DrawList list;
  InterfaceTexts texts;
  s.current_tab = kTabAbout;
  interface_items(s, list, measure, texts);
  // Gives null for an id that registered no zone, which the assertions below catch before the
  // pointers are used.
  auto zone = [&](int32_t id) -> const HotZone* {
    for (int i = 0; i < s.zone_count; ++i)
      if (s.zones[i].id == id) return &s.zones[i];
    return nullptr;
  };
  for (int32_t button : {kCmdReportBug, kCmdOpenLogFolder, kCmdUpdates})
    for (int32_t card : {kCmdVerify, kCmdOpenGameFolder}) {
      const HotZone* a = zone(button);
      const HotZone* b = zone(card);
      ASSERT_NE(a, nullptr);
      ASSERT_NE(b, nullptr);
      // Two rectangles are apart when one ends before the other starts on either axis. Edges that
      // only touch count as apart.
      const bool apart = a->x + a->width <= b->x || b->x + b->width <= a->x || a->y + a->height <= b->y ||
                         b->y + b->height <= a->y;
      EXPECT_TRUE(apart) << button << " and " << card;
      EXPECT_LE(a->y + a->height, 594.0f) << button;  // above the bottom panels too
    }
}

TEST_F(Interface, ACutValueShowsWholeAsATooltipWhereThePointerRests) {
  const std::string folder = "C:\\Users\\Somebody With A Long Name\\Games\\Gravenmoor 3";
  copy_text(s.settings.install_dir, kPathCapacity, test::wide(folder).c_str());
  // All three are needed to reach the "Installed in" line; without one of them the status message
  // would be shown instead.
  s.install_status.installed = s.install_status.game_program_found = s.install_status.image_set = 1;
  const DesignRect detail{798, 650, 218, 22};
  // The zone for the cut text is expected in both passes, but the tooltip itself only in the
  // second.
  for (bool pointer_on_it : {false, true}) {
    DrawList list;
    InterfaceTexts texts;
    s.pointer_inside = pointer_on_it;
    // (850, 660) lies inside the detail box, which spans 798 to 1016 across and 650 to 672 down.
    s.pointer_x = 850;
    s.pointer_y = 660;
    interface_items(s, list, measure, texts);
    // Looked up by its corner because other cut texts may have tooltip zones too. The index found
    // is what tooltip_hover should hold.
    int cut = -1;
    for (int i = 0; i < s.tooltip_zone_count; ++i)
      if (s.tooltip_zones[i].x == detail.x && s.tooltip_zones[i].y == detail.y) cut = i;
    ASSERT_GE(cut, 0);
    EXPECT_EQ(s.tooltip_hover, pointer_on_it ? cut : -1);
    const DrawItem& last = list.back();
    if (!pointer_on_it) {
      // The last item need not be a text, so its characters are read only when it is one.
      EXPECT_NE(last.op == DrawOp::kText ? narrow(last.text) : "", "Installed in " + folder);
      continue;
    }
    // The box on top: near the pointer, inside the canvas, the whole text on it.
    ASSERT_EQ(last.op, DrawOp::kText);
    EXPECT_EQ(narrow(last.text), "Installed in " + folder);
    EXPECT_EQ(last.fit, TextFit::kNone);
    EXPECT_LE(last.rect.x + last.rect.width, 1280.0f);
    // The box must not start above the pointer's own y, 660.
    EXPECT_GE(last.rect.y, 660.0f);
    EXPECT_LE(last.rect.y + last.rect.height, 720.0f);
  }
}

TEST_F(Interface, TheInstallationStatusWordTakesTheFirstRowThatApplies) {
  JobRecord job;
  job.stage = kStageExtracting;
  s.install_status.message = "The native game program (Gravenmoor3.exe) was not found near the launcher.";
  copy_text(s.settings.install_dir, kPathCapacity, u"D:\\Games\\GM3");
  struct Case {
    int32_t job_kind;
    bool running;
    uint8_t installed, found, image;
    uint32_t colour;
    const char* word;
    const char* detail;
  };
  // Expected colours come from a default palette, so the state must still hold the same one.
  const ThemePalette p;
  const char* message = "The native game program (Gravenmoor3.exe) was not found near the launcher.";
  // Early rows leave the conditions of later ones true, which proves the order: the first has a
  // job, a running game and a full installation at once, yet must say "Verifying". Later rows drop
  // one condition after another.
  const Case cases[] = {
      {kVerifyJob, true, 1, 1, 1, p.warn, "Verifying", "Checking checksums..."},
      {kInstallJob, true, 1, 1, 1, p.warn, "Installing", "Extracting game assets"},
      {kNoJob, true, 1, 1, 1, p.good, "Playing", "Gravenmoor 3 is running"},
      {kNoJob, false, 1, 1, 1, p.good, "Ready to play", "Installed in D:\\Games\\GM3"},
      {kNoJob, false, 1, 1, 0, p.bad, "Cannot start yet", message},
      {kNoJob, false, 1, 0, 0, p.bad, "Cannot start yet", message},
      {kNoJob, false, 0, 1, 1, p.warn, "Not installed", "Awaiting game files..."},
      {kNoJob, false, 0, 1, 0, p.warn, "Not installed", message},
      {kNoJob, false, 0, 0, 0, p.warn, "Not installed", message},
  };
  for (const Case& c : cases) {
    // The pointer is set only together with a job kind, since the status needs both before it
    // reports a job.
    s.job = c.job_kind ? &job : nullptr;
    s.job_kind = c.job_kind;
    s.game_running = c.running;
    s.install_status.installed = c.installed;
    s.install_status.game_program_found = c.found;
    s.install_status.image_set = c.image;
    StatusWord w;
    installation_status_word(s, &w);
    EXPECT_EQ(w.colour, c.colour) << c.word;
    EXPECT_EQ(narrow(w.word), c.word);
    EXPECT_EQ(narrow(w.detail), c.detail) << c.word;
  }
  // The job record is a local of this test, while the fixture releases the state after the body
  // has ended, so the pointer must be gone by then.
  s.job = nullptr;
  s.job_kind = kNoJob;
  // The bottom bar draws the dot and the glow in that colour.
  DrawList list;
  InterfaceTexts texts;
  bottom_bar_items(s, list, texts);
  bool dot = false, glow = false;
  for (const DrawItem& i : list) {
    // The last row of the table left the state at "Not installed", which is why the warning colour
    // is expected.
    dot |= i.op == DrawOp::kEllipseFill && i.rect.x == 776 && i.fill.from == p.warn;
    glow |= i.op == DrawOp::kGlow && i.rect.x == 782 && i.colour == ((p.warn & 0xFFFFFF) | 0x78000000u);
  }
  EXPECT_TRUE(dot);
  EXPECT_TRUE(glow);
}

TEST_F(Interface, TheTitleSizeFallsUntilTheTitleFits) {
  // Width grows in proportion to size whatever the text, so each case can be placed exactly around
  // the limit of 462.
  struct Proportional : TextMeasure {
    float per_unit;
    float width(const char16_t*, float size, int32_t, int32_t) override { return size * per_unit; }
  };
  struct Case {
    float per_unit, want;
  };
  // Cases sit on either side of a step: 7.9 * 58 is 458.2 and fits, while 8 * 58 is 464 and does
  // not. 14.9 * 31 is 461.9, the last size tried, and 15 * 31 is 465, which leads to the fallback.
  for (const Case c : {Case{7.9f, 58}, Case{8.0f, 57}, Case{10.0f, 46}, Case{14.9f, 31}, Case{15.0f, 30}, Case{100, 30}}) {
    Proportional m;
    m.per_unit = c.per_unit;
    EXPECT_EQ(title_font_size(m, u"Gravenmoor 3 Zidaroiled"), c.want) << c.per_unit;
  }
}

TEST_F(Interface, PanelsAndTheirOrnaments) {
  DrawList plain, ornate;
  panel_items(plain, DesignRect{258, 594, 480, 82}, false);
  panel_items(ornate, s.content_panel, true);
  ASSERT_EQ(plain.size(), 2u);
  EXPECT_EQ(plain[0].fill.from, 0xD61A102Au);
  EXPECT_EQ(plain[0].fill.to, 0xE20C0716u);
  EXPECT_EQ(plain[1].colour, 0xAA785AA5u);
  // Inner border, four flourishes of four curves and a dot, and the diamond.
  ASSERT_EQ(ornate.size(), 2u + 1 + 4 * 5 + 1);
  // The inner border is inset by 7 on each side: 258 + 7, and 765 - 14 for the width.
  EXPECT_FLOAT_EQ(ornate[2].rect.x, 265);
  EXPECT_FLOAT_EQ(ornate[2].rect.width, 751);
  // The top-right flourish mirrors: its first curve starts 34 below the corner point.
  const DrawItem& mirrored = ornate[3 + 5];
  // Items 0 to 2 are the fill and the two borders and 3 to 7 the top-left flourish, so index 8 is
  // the first curve of the top-right one.
  EXPECT_EQ(mirrored.op, DrawOp::kBezier);
  EXPECT_FLOAT_EQ(mirrored.points[0], 258 + 765 - 2);
  EXPECT_FLOAT_EQ(mirrored.points[1], 244 + 2 + 34);
  // Elements 6 and 7 are the curve's end; its 16 units run to the left here.
  EXPECT_FLOAT_EQ(mirrored.points[6], 258 + 765 - 2 - 16);
  const DrawItem& diamond = ornate.back();
  EXPECT_EQ(diamond.op, DrawOp::kPolygonFill);
  EXPECT_FLOAT_EQ(diamond.points[0], 258 + 765 / 2.0f);
  // The diamond's tip is 5 above the panel's top edge at 244.
  EXPECT_FLOAT_EQ(diamond.points[1], 239);
}

}  // namespace
}  // namespace gm3::launcher
