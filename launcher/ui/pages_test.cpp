/*
 * Builds pages through page_items and checks the resulting draw list and hot zones; nothing is
 * rendered. Each test sets fields of a fresh launcher state, calls paint for a tab, then looks
 * items up by their text, their exact design coordinates or their command id. Because a page is
 * computed from the state at that moment, a change to the state shows up only after another paint,
 * and pointers found before that paint must not be used after it.
 */
#include "launcher/ui/pages.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include "launcher/app/commands.h"
#include "launcher/saves/save_source.h"
#include "launcher/ui/icons.h"
#include "launcher/ui/theme_constants.h"
#include "tests/support/launcher_recorder.h"
#include "tests/support/wide_text.h"

#include "tests/support/launcher_measure.h"

namespace gm3::launcher {
namespace {

using test::narrow;

// Member order matters: the reference s needs state to exist before it, and platform, whose
// address goes into the state, is declared first so that it is destroyed last. The measure gives
// each character half an em, which makes widths computable by hand: 8 a character at size 16.
struct Pages : ::testing::Test {
  test::LauncherRecorder platform;
  std::unique_ptr<LauncherState> state = std::make_unique<LauncherState>();
  LauncherState& s = *state;
  test::HalfEmMeasure measure;
  DrawList list;
  std::unique_ptr<PageTexts> texts = std::make_unique<PageTexts>();
  JobRecord job;
  Pages() { init_launcher_state(&s, &platform); }
  // job belongs to the fixture, so the state lets go of it before being released. The body runs
  // while the members, platform included, are still alive.
  ~Pages() override {
    s.job = nullptr;
    release_launcher_state(&s);
  }
  // The builders append, so the list and the zone count are reset here, as any caller has to do;
  // otherwise lookups would find items of an earlier paint.
  void paint(int32_t tab) {
    list.clear();
    s.zone_count = 0;
    s.current_tab = tab;
    page_items(s, list, measure, *texts);
  }
  // Null when no control registered the id, and the first match when several did. Tests that
  // follow the result with -> rely on the control being there.
  const HotZone* zone(int32_t id) const {
    for (int i = 0; i < s.zone_count; ++i)
      if (s.zones[i].id == id) return &s.zones[i];
    return nullptr;
  }
  // Compares the whole text in UTF-8, so a shortened or longer text is not found. Tooltips are
  // skipped, being another kind of item.
  const DrawItem* text(const std::string& t) const {
    for (const DrawItem& i : list)
      if (i.op == DrawOp::kText && i.text && narrow(i.text) == t) return &i;
    return nullptr;
  }
  // The version line: the launcher's version and the date its page was built, which may be a
  // day other than this test's own (a build that runs over midnight).
  const DrawItem* version_text() const {
    // __DATE__ pads a day below 10 with a space, as in "Mar  9 2005", hence the space in the class
    // for the first digit. Static, so the pattern is compiled once.
    static const std::regex kLine("Launcher 1\\.4\\.0  \u2022  built [A-Z][a-z]{2} [ 1-3][0-9] [0-9]{4}");
    for (const DrawItem& i : list)
      if (i.op == DrawOp::kText && i.text && std::regex_match(narrow(i.text), kLine)) return &i;
    return nullptr;
  }
  // The button drawn with this text: its fill (kind 0 has the violet gradient, the others dark).
  bool primary(const std::string& t) const {
    // The check goes by the label's text size, 27, and not by the fill. A missing label also gives
    // false, so an expectation of false needs a separate check that the text exists.
    for (size_t k = 0; k < list.size(); ++k)
      if (list[k].op == DrawOp::kText && list[k].text && narrow(list[k].text) == t) return list[k].size == 27;
    return false;
  }
  // A negative y, the default, counts at any height. Exact comparison of floats works because the
  // rows' coordinates are whole numbers.
  int count(DrawOp op, float y = -1) const {
    int n = 0;
    for (const DrawItem& i : list) n += i.op == op && (y < 0 || i.rect.y == y);
    return n;
  }
};

TEST_F(Pages, SetupAtTheFirstStart) {
  s.settings.install_dir[0] = 0;
  paint(kTabSetup);
  const DrawItem* placeholder = text("No ISO selected");
  ASSERT_NE(placeholder, nullptr);
  EXPECT_EQ(placeholder->slot, kSlotItalic);
  EXPECT_EQ(placeholder->colour, s.palette.text_dim);
  EXPECT_NE(text("Choose a folder"), nullptr);
  const DrawItem* line = text(narrow(kFirstStatusLine));
  ASSERT_NE(line, nullptr);
  EXPECT_TRUE(line->wrap);
  bool info = false;
  // The x of 312 singles out the status box's icon from others on the page.
  for (const DrawItem& i : list) info |= i.op == DrawOp::kIcon && i.icon == kIconInfo && i.rect.x == 312;
  EXPECT_TRUE(info);
  ASSERT_NE(text("Unpack Game"), nullptr);
  EXPECT_TRUE(primary("Unpack Game"));
  EXPECT_FALSE(zone(kCmdJobButton)->enabled);
  ASSERT_NE(text("Start Game"), nullptr);
  EXPECT_FALSE(primary("Start Game"));
  EXPECT_FALSE(zone(kCmdStartGame)->enabled);
  EXPECT_TRUE(zone(kCmdBrowseDisc)->enabled);
  // A valid image with an empty install folder: still disabled; with a folder: enabled.
  s.disc_image_valid = true;
  paint(kTabSetup);
  EXPECT_FALSE(zone(kCmdJobButton)->enabled);
  copy_text(s.settings.install_dir, kPathCapacity, u"C:\\Games\\GM3");
  paint(kTabSetup);
  EXPECT_TRUE(zone(kCmdJobButton)->enabled);
}

TEST_F(Pages, TheJobBoxShowsTheProgressBarAndPercentage) {
  s.job = &job;
  s.job_kind = kInstallJob;
  job.stage = kStageExtracting;
  job.set_status("Copying the disc image");
  struct Case {
    double progress;
    bool bar;
    float width;
    const char* percent;
  };
  // Widths are progress times 679: 0.003 gives 2.037, just over the limit of 2, and 0.002 gives
  // 1.358, under it. Both read 0% because the percentage drops its fraction. 1.5 and -1 check that
  // values outside 0 to 1 end up at the nearest end.
  for (const Case c : {Case{0.003, true, 2.037f, "0%"}, Case{0.002, false, 0, "0%"}, Case{0.5, true, 339.5f, "50%"},
                       Case{1.5, true, 679, "100%"}, Case{-1, false, 0, "0%"}}) {
    job.set_progress(c.progress);
    paint(kTabSetup);
    const DrawItem* bar = nullptr;
    for (const DrawItem& i : list)
      if (i.op == DrawOp::kFillRounded && i.rect.x == 301 && i.rect.y == 415) bar = &i;
    EXPECT_EQ(bar != nullptr, c.bar) << c.progress;
    if (bar) {
      EXPECT_NEAR(bar->rect.width, c.width, 1e-3) << c.progress;
      EXPECT_EQ(bar->fill.from, 0xFF6034ACu);
      EXPECT_NEAR(bar->fill.x1, 302 + c.width, 1e-3);
    }
    EXPECT_NE(text(c.percent), nullptr) << c.progress;
  }
  EXPECT_NE(text("Extracting game assets - Copying the disc image"), nullptr);
  // Every control that would change the job's paths is disabled; the button cancels.
  EXPECT_FALSE(zone(kCmdBrowseDisc)->enabled);
  EXPECT_FALSE(zone(kCmdBrowseInstall)->enabled);
  EXPECT_NE(text("Cancel"), nullptr);
  EXPECT_TRUE(zone(kCmdJobButton)->enabled);
  // A cancel request does not end the job: job and job_kind stay set, so the button remains,
  // renamed and disabled, and Start Game stays off.
  job.cancel = 1;
  paint(kTabSetup);
  EXPECT_NE(text("Cancelling..."), nullptr);
  EXPECT_FALSE(zone(kCmdJobButton)->enabled);
  EXPECT_FALSE(zone(kCmdStartGame)->enabled);
}

TEST_F(Pages, SetupButtonsByInstallationState) {
  s.install_status.installed = 1;
  s.disc_image_valid = true;
  // Installed without a game program: re-import enabled, the primary Start Game disabled.
  paint(kTabSetup);
  EXPECT_NE(text("Re-import Game"), nullptr);
  EXPECT_TRUE(zone(kCmdJobButton)->enabled);
  EXPECT_TRUE(primary("Start Game"));
  EXPECT_FALSE(zone(kCmdStartGame)->enabled);
  // Ready: Start Game enabled.
  s.install_status.game_program_found = s.install_status.image_set = 1;
  paint(kTabSetup);
  EXPECT_TRUE(zone(kCmdStartGame)->enabled);
  // Launching and running.
  s.game_launching = true;
  paint(kTabSetup);
  EXPECT_NE(text("Starting..."), nullptr);
  EXPECT_FALSE(zone(kCmdStartGame)->enabled);
  s.game_launching = false;
  s.game_running = true;
  paint(kTabSetup);
  EXPECT_NE(text("Game Running"), nullptr);
  EXPECT_FALSE(zone(kCmdStartGame)->enabled);
  EXPECT_FALSE(zone(kCmdJobButton)->enabled);
  // The status box by kind.
  s.game_running = false;
  s.status_kind = kError;
  paint(kTabSetup);
  bool warning = false;
  for (const DrawItem& i : list) warning |= i.op == DrawOp::kIcon && i.icon == kIconWarning && i.colour == s.palette.bad;
  EXPECT_TRUE(warning);
}

TEST_F(Pages, SettingsSwitchesSliderAndMessageLine) {
  // Both dependent switches are stored as on, which shows that they are disabled by the animated
  // effects being off and not by their own value.
  s.settings.animated_effects = 0;
  s.settings.storm = 1;
  s.settings.reduced_flashing = 1;
  paint(kTabSettings);
  EXPECT_FALSE(zone(kCmdStorm)->enabled);
  EXPECT_FALSE(zone(kCmdReducedFlashing)->enabled);
  EXPECT_TRUE(zone(kCmdAnimatedEffects)->enabled);
  EXPECT_FLOAT_EQ(s.volume_track_left, 868);
  EXPECT_FLOAT_EQ(s.volume_track_width, 110);
  const HotZone* slider = zone(kCmdVolume);
  ASSERT_NE(slider, nullptr);
  EXPECT_FLOAT_EQ(slider->x, 858);
  EXPECT_FLOAT_EQ(slider->width, 130);
  // Reduced flashing depends on both switches, so turning the storm off disables it while the
  // storm switch itself stays usable.
  s.settings.animated_effects = 1;
  s.settings.storm = 0;
  paint(kTabSettings);
  EXPECT_TRUE(zone(kCmdStorm)->enabled);
  EXPECT_FALSE(zone(kCmdReducedFlashing)->enabled);

  struct Case {
    int32_t volume;
    bool fill;
    float fill_width, knob_x;
  };
  // The fill is volume * 1.1 and the knob's left edge is 868 + fill - 8: volume 70 gives 77 and
  // 937. Volume 1 gives 1.1, over the limit of 1, so it still has a fill.
  for (const Case c : {Case{0, false, 0, 860}, Case{1, true, 1.1f, 861.1f}, Case{70, true, 77, 937}, Case{100, true, 110, 970}}) {
    s.settings.music_volume = c.volume;
    paint(kTabSettings);
    const DrawItem* fill = nullptr;
    const DrawItem* knob = nullptr;
    for (const DrawItem& i : list) {
      // The dark track also sits at y 365; the gradient tells the fill from it.
      if (i.op == DrawOp::kFillRounded && i.rect.y == 365 && i.fill.gradient) fill = &i;
      if (i.op == DrawOp::kEllipseFill && i.rect.y == 360) knob = &i;
    }
    EXPECT_EQ(fill != nullptr, c.fill) << c.volume;
    if (fill) {
      EXPECT_NEAR(fill->rect.width, c.fill_width, 1e-4) << c.volume;
      EXPECT_FLOAT_EQ(fill->fill.x1, 978);  // the whole track's colours
    }
    ASSERT_NE(knob, nullptr);
    EXPECT_NEAR(knob->rect.x, c.knob_x, 1e-4) << c.volume;
    EXPECT_NE(text(std::to_string(c.volume) + "%"), nullptr);
  }

  // An import message wins over a music error; without one the music error shows in warn.
  copy_text(s.music_error, kMusicErrorUnits, u"The music file has no audible audio.");
  s.save_message = u"The save could not be copied.";
  s.save_message_kind = kError;
  paint(kTabSettings);
  EXPECT_EQ(text("The save could not be copied.")->colour, s.palette.bad);
  EXPECT_EQ(text("The music file has no audible audio."), nullptr);
  s.save_message.clear();
  paint(kTabSettings);
  EXPECT_EQ(text("The music file has no audible audio.")->colour, s.palette.warn);
  // The memory-card row is enabled only when that folder exists.
  EXPECT_FALSE(zone(kCmdOpenMemcard)->enabled);
}

// Fills a source with one record per pair of status and byte count. The zeroed memory leaves the
// titles empty, so rows fall back to the game's name, and the extra record keeps the allocation
// from being of size 0. Folder names end in the index, so a row on screen shows which record it
// came from; each date is 2005-03-09.
void fill_source(SaveSource* source, const std::vector<std::pair<int32_t, uint64_t>>& saves) {
  source->save_count = source->save_capacity = saves.size();
  source->saves = static_cast<SaveRecord*>(std::calloc(saves.size() + 1, sizeof(SaveRecord)));
  for (size_t i = 0; i < saves.size(); ++i) {
    SaveRecord& r = source->saves[i];
    r.status = saves[i].first;
    r.total_bytes = saves[i].second;
    std::snprintf(r.folder_name, sizeof r.folder_name, "BASLUS-27481G%02u", static_cast<unsigned>(i));
    r.time_stamp[4] = 9;
    r.time_stamp[5] = 3;
    r.time_stamp[6] = 2005 & 0xFF;
    r.time_stamp[7] = 2005 >> 8;
  }
}

TEST_F(Pages, TheSaveImportPageListsTheSavesOfThisGameAPageAtATime) {
  s.save_source = new_save_source();
  s.save_source_loaded = true;
  copy_text(s.save_source->source_path, kPathCapacity, u"C:\\PCSX2\\memcards\\Mcd001.ps2");
  // Status 1 is this release, 0 another game and 2 another region. One of the eight is another
  // game's, so seven are listed: indexes 0, 2, 3 and 4 on the first page, then 5, 6 and 7.
  fill_source(s.save_source, {{1, 1}, {0, 5}, {1, 1025}, {2, 4096}, {1, 0}, {1, 9}, {1, 9}, {1, 9}});
  // Index 2 lands in the second row, at y 388.
  std::strcpy(s.save_source->saves[2].title, "Chapter 4  The Bell Tower");
  paint(kTabSettings);
  EXPECT_EQ(zone(kCmdAutoCheck), nullptr);  // the Settings page's zones are absent
  EXPECT_EQ(zone(kCmdVolume), nullptr);
  EXPECT_NE(text("C:\\PCSX2\\memcards\\Mcd001.ps2"), nullptr);
  // Four rows a page, clear of the note below them.
  EXPECT_EQ(count(DrawOp::kFillRounded, 348) + count(DrawOp::kFillRounded, 388) + count(DrawOp::kFillRounded, 428) +
                count(DrawOp::kFillRounded, 468),
            4);
  EXPECT_EQ(count(DrawOp::kFillRounded, 508), 0);
  // This row has 56 characters, 448 wide at 8 each, so it fits in 540 and is drawn whole; its size
  // of 1 byte rounds up to 1 KB.
  EXPECT_NE(text("Gravenmoor 3  \u2022  BASLUS-27481G00  \u2022  1 KB  \u2022  2005-03-09"), nullptr);
  // A row too long for its box (half an em a character here) keeps its folder, size and date and
  // loses the end of its title; the whole row is its tooltip.
  const std::string whole = "Chapter 4  The Bell Tower  \u2022  BASLUS-27481G02  \u2022  2 KB  \u2022  2005-03-09";
  const DrawItem* cut = nullptr;
  bool tooltip = false;
  for (const DrawItem& i : list) {
    // Found by how it starts, because where the title is cut depends on the measure.
    if (i.op == DrawOp::kText && i.text && narrow(i.text).rfind("Chapter", 0) == 0) cut = &i;
    tooltip |= i.op == DrawOp::kTooltip && narrow(i.text) == whole && i.rect.y == 388;
  }
  ASSERT_NE(cut, nullptr);
  const std::string shown = narrow(cut->text);
  EXPECT_NE(shown, whole);
  EXPECT_NE(shown.find("\u2026  \u2022  BASLUS-27481G02  \u2022  2 KB  \u2022  2005-03-09"), std::string::npos) << shown;
  EXPECT_LE(measure.width(cut->text, 16, kSlotText, kStyleBold), 540.0f);
  EXPECT_TRUE(tooltip);
  EXPECT_NE(text("other region"), nullptr);
  // Ids follow the index in the source and not the row, so the second row's button has
  // kCmdImportFirst + 2.
  EXPECT_NE(zone(kCmdImportFirst + 0), nullptr);
  EXPECT_EQ(zone(kCmdImportFirst + 1), nullptr);  // another game: no row
  EXPECT_EQ(zone(kCmdImportFirst + 3), nullptr);  // another region: no button, a word why
  EXPECT_EQ(zone(kCmdImportFirst + 5), nullptr);  // on the next page
  // The pager: seven saves listed, the first four shown.
  EXPECT_NE(text("1-4 of 7"), nullptr);
  EXPECT_FALSE(zone(kCmdSavePagePrevious)->enabled);
  EXPECT_TRUE(zone(kCmdSavePageNext)->enabled);
  s.save_page = 1;
  paint(kTabSettings);
  EXPECT_NE(text("5-7 of 7"), nullptr);
  EXPECT_TRUE(zone(kCmdSavePagePrevious)->enabled);
  EXPECT_FALSE(zone(kCmdSavePageNext)->enabled);
  for (int32_t i : {5, 6, 7}) EXPECT_NE(zone(kCmdImportFirst + i), nullptr) << i;
  EXPECT_EQ(zone(kCmdImportFirst + 0), nullptr);
  s.save_page = 9;  // past the end: the last page
  // The build writes the corrected page number back into the state.
  paint(kTabSettings);
  EXPECT_EQ(s.save_page, 1);
  EXPECT_TRUE(zone(kCmdReleaseSaveSource)->enabled);
  // Only other games: the source line, the note and Cancel.
  free_save_source(s.save_source);
  s.save_source = new_save_source();
  fill_source(s.save_source, {{0, 5}, {0, 7}});
  paint(kTabSettings);
  EXPECT_EQ(count(DrawOp::kFillRounded, 348), 0);
  EXPECT_NE(zone(kCmdReleaseSaveSource), nullptr);
  // Cancel is the one zone: there is no import button and, with nothing listed, no pager.
  EXPECT_EQ(s.zone_count, 1);
  // A save of this release at index 16 is offered by its row's id.
  free_save_source(s.save_source);
  s.save_source = new_save_source();
  // Sixteen saves of another game push the wanted one to index 16, the first past the ids that go
  // by index, while it is still in row 0.
  std::vector<std::pair<int32_t, uint64_t>> many(16, {0, 1});
  many.push_back({1, 2048});
  fill_source(s.save_source, many);
  paint(kTabSettings);
  EXPECT_NE(text("Gravenmoor 3  \u2022  BASLUS-27481G16  \u2022  2 KB  \u2022  2005-03-09"), nullptr);
  ASSERT_NE(zone(kCmdImportRowFirst), nullptr);
  EXPECT_TRUE(zone(kCmdImportRowFirst)->enabled);
  EXPECT_EQ(s.zone_count, 2);
}

TEST_F(Pages, GraphicsMarksTheChosenRenderer) {
  struct Case {
    int32_t renderer;
    const char* gpu;
    const char* cpu;
    float outline_x;
  };
  // The check mark ("\u2713 " before the chosen one's name) is drawn as strokes: the faces have no glyph for it.
  for (const Case c : {Case{0, "\u2713 Direct3D 11 (GPU)", "Software (CPU)", 504}, Case{1, "Direct3D 11 (GPU)", "\u2713 Software (CPU)", 720},
                       Case{7, "Direct3D 11 (GPU)", "Software (CPU)", 720}}) {
    // The value 7 is an unknown setting: neither button is marked, yet the outline goes to the
    // second one.
    s.settings.renderer = c.renderer;
    paint(kTabGraphics);
    EXPECT_NE(text("Direct3D 11 (GPU)"), nullptr) << c.renderer;
    EXPECT_NE(text("Software (CPU)"), nullptr) << c.renderer;
    // Polylines of three points are taken as check marks; their first x tells which button they
    // are in.
    std::vector<float> marks;
    for (const DrawItem& i : list)
      if (i.op == DrawOp::kPolyline && i.point_count == 3) marks.push_back(i.points[0]);
    const bool marked = std::string(c.gpu).rfind("\u2713", 0) == 0 || std::string(c.cpu).rfind("\u2713", 0) == 0;
    ASSERT_EQ(marks.size(), marked ? 1u : 0u) << c.renderer;
    if (marked) {
      const float left = std::string(c.gpu).rfind("\u2713", 0) == 0 ? 504 : 720;
      EXPECT_GT(marks[0], left) << c.renderer;
      EXPECT_LT(marks[0], left + 210) << c.renderer;
    }
    bool outline = false;
    for (const DrawItem& i : list)
      outline |= i.op == DrawOp::kStrokeRounded && i.colour == s.palette.accent && i.width == 2 && i.rect.x == c.outline_x;
    EXPECT_TRUE(outline) << c.renderer;
  }
  s.game_running = true;
  paint(kTabGraphics);
  EXPECT_FALSE(zone(kCmdRendererGpu)->enabled);
  EXPECT_FALSE(zone(kCmdRendererSoftware)->enabled);
}

TEST_F(Pages, ControlsListsFourRowsAndVibrationOnlyForXInputPads) {
  paint(kTabControls);
  EXPECT_NE(text("No game controller is connected. Plug in or pair an Xbox, PlayStation or Switch Pro controller; the "
                 "keyboard works too."),
            nullptr);
  s.controller_count = 5;
  // Index 4 has a slot but no row, and indexes 0 and 3 have a row but no slot, so buttons are
  // expected for the second and third rows alone.
  const int32_t slots[5] = {-1, 0, 1, -1, 2};
  for (int k = 0; k < 5; ++k) {
    s.controllers[k].family_name = u"Xbox";
    copy_text(s.controllers[k].display_name, 128, u"Xbox controller");
    s.controllers[k].xinput_slot = slots[k];
  }
  s.controllers[0].family_name = u"PlayStation";
  paint(kTabControls);
  EXPECT_EQ(count(DrawOp::kFillRounded, 350) + count(DrawOp::kFillRounded, 384) + count(DrawOp::kFillRounded, 418) +
                count(DrawOp::kFillRounded, 452),
            4);
  EXPECT_NE(text("PlayStation  -  Xbox controller"), nullptr);
  // Ids run from 49 by row, whatever the slot.
  EXPECT_EQ(zone(49), nullptr);  // the first row has no XInput slot
  ASSERT_NE(zone(50), nullptr);  // the second row's button
  EXPECT_FLOAT_EQ(zone(50)->y, 384 + 2);
  EXPECT_NE(zone(51), nullptr);
  EXPECT_EQ(zone(52), nullptr);
  EXPECT_EQ(zone(53), nullptr);  // the fifth controller is not listed
}

TEST_F(Pages, AboutNamesTheVersionAndItsButtons) {
  copy_text(s.settings.install_dir, kPathCapacity, u"C:\\Games\\GM3");
  paint(kTabAbout);
  EXPECT_NE(version_text(), nullptr);
  EXPECT_NE(text("Open source: SDL2 (zlib), libmpg123 (LGPL-2.1), Cinzel and Cormorant Garamond fonts (SIL Open Font "
                 "License); their licence texts are in the licenses folder."),
            nullptr);
  // The web buttons work only with the project's web address; without it they are disabled and
  // say why.
  const bool web = project_pages_available();
  EXPECT_EQ(zone(kCmdReportBug)->enabled, web);
  EXPECT_EQ(zone(kCmdUpdates)->enabled, web);
  int reasons = 0;
  for (const DrawItem& i : list)
    reasons += i.op == DrawOp::kTooltip && narrow(i.text) == narrow(kNoWebAddressReason);
  // Report a Bug and Updates & News each carry the reason.
  EXPECT_EQ(reasons, web ? 0 : 2);
  EXPECT_TRUE(zone(kCmdOpenLogFolder)->enabled);
  // The buttons sit inside the content panel, above the bottom cards' panels.
  for (int32_t id : {kCmdReportBug, kCmdOpenLogFolder, kCmdUpdates}) {
    const HotZone* z = zone(id);
    EXPECT_GE(z->y, s.content_panel.y) << id;
    EXPECT_LE(z->y + z->height, s.content_panel.y + s.content_panel.height - 7) << id;  // the inner frame
  }
  for (const DrawItem& i : list) {
    if (i.op == DrawOp::kText) {
      EXPECT_LE(i.rect.y + i.rect.height, s.content_panel.y + s.content_panel.height - 7) << narrow(i.text);
    }
  }
  s.settings.install_dir[0] = 0;
  paint(kTabAbout);
  EXPECT_FALSE(zone(kCmdOpenLogFolder)->enabled);
  paint(7);  // any larger tab value
  EXPECT_NE(version_text(), nullptr);
}

}  // namespace
}  // namespace gm3::launcher
