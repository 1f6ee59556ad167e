// Every text of the painted interface measured with the fonts the paint uses (the embedded faces
// under GDI+): fixed labels fit their boxes, values that do not fit end in an ellipsis at the
// right place and keep their full text as a tooltip.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "launcher/app/commands.h"
#include "launcher/app/window.h"
#include "launcher/saves/save_source.h"
#include "launcher/ui/draw_win32.h"
#include "launcher/ui/interface.h"
#include "launcher/ui/layout.h"
#include "launcher/ui/render_win32.h"
#include "launcher/ui/text_fit.h"
#include "launcher/ui/theme_win32.h"
#include "tests/support/launcher_gdiplus.h"
#include "tests/support/launcher_recorder.h"
#include "tests/support/wide_text.h"

namespace gm3::launcher {
namespace {

using test::narrow;

// A graphics object set up as the paint sets up the interface layer: its quality settings and,
// for a client size, the design units mapped into that client area. The fonts are then made at
// the pixel size the client area gives them, rounded as the system rounds them.
struct Surface {
  Gdiplus::Bitmap bitmap;
  Gdiplus::Graphics g{&bitmap};
  GdiplusTextMeasure measure{g};
  // The bitmap's own size does not matter to a measure: the mapping does.
  Surface(int width, int height, bool mapped) : bitmap(64, 64, PixelFormat32bppPARGB) {
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAlias);
    g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    if (!mapped) return;
    float scale, ox, oy;
    layout_for_client(width, height, &scale, &ox, &oy);
    g.TranslateTransform(ox, oy);
    g.ScaleTransform(scale, scale);
  }
};

struct Fit : test::GdiplusThemeSuite {
  test::LauncherRecorder platform;
  std::unique_ptr<LauncherState> state = std::make_unique<LauncherState>();
  LauncherState& s = *state;
  // At scale 1 unless a test chooses a client size.
  std::unique_ptr<Surface> surface = std::make_unique<Surface>(64, 64, false);
  GdiplusTextMeasure& measure = surface->measure;
  TextMeasure* measuring = &surface->measure;
  DrawList list;
  std::unique_ptr<InterfaceTexts> texts;
  JobRecord job;

  Fit() { init_launcher_state(&s, &platform); }
  ~Fit() override {
    s.job = nullptr;
    release_launcher_state(&s);
  }
  void paint(int32_t tab) {
    list.clear();
    texts = std::make_unique<InterfaceTexts>();
    s.zone_count = 0;
    s.current_tab = tab;
    interface_items(s, list, *measuring, *texts);
  }
  void for_every_page_state(const std::function<void(const std::string&)>& check);
  const DrawItem* text_starting(const std::string& start) const {
    for (const DrawItem& i : list)
      if (i.op == DrawOp::kText && i.text && narrow(i.text).rfind(start, 0) == 0) return &i;
    return nullptr;
  }
  const DrawItem* tooltip_over(const DesignRect& r) const {
    for (const DrawItem& i : list)
      if (i.op == DrawOp::kTooltip && i.rect.x == r.x && i.rect.y == r.y) return &i;
    return nullptr;
  }
  // Every text fits its box at a size of the theme; no fixed label was cut; the text of a
  // button or tab lies inside it.
  void expect_everything_fits(const std::string& what) {
    for (const DrawItem& i : list) {
      if (i.op != DrawOp::kText || !i.text || !i.text[0]) continue;
      const std::string t = narrow(i.text);
      const int32_t style = i.style & 0xFF;
      TextMeasure& m = *measuring;
      if (i.wrap)
        EXPECT_LE(m.height(i.text, i.size, i.slot, style, i.rect.width), i.rect.height) << what << ": " << t;
      else
        EXPECT_LE(m.width(i.text, i.size, i.slot, style), i.rect.width) << what << ": " << t;
      EXPECT_GE(i.size, kSmallestTextSize) << what << ": " << t;
      if (i.fit == TextFit::kLabel) {
        EXPECT_EQ(t.find("\u2026"), std::string::npos) << what << ": label cut: " << t;
      }
      const float cx = i.rect.x + i.rect.width / 2, cy = i.rect.y + i.rect.height / 2;
      for (int z = 0; z < s.zone_count; ++z) {
        const HotZone& zone = s.zones[z];
        if (zone.width > 400 || !(zone.x <= cx && cx < zone.x + zone.width && zone.y <= cy && cy < zone.y + zone.height))
          continue;
        EXPECT_GE(i.rect.x, zone.x) << what << ": " << t;
        EXPECT_LE(i.rect.x + i.rect.width, zone.x + zone.width + 0.01f) << what << ": " << t;
      }
    }
  }
};

void add_saves(SaveSource* source, int count, const char* title) {
  source->save_count = source->save_capacity = static_cast<uint64_t>(count);
  source->saves = static_cast<SaveRecord*>(std::calloc(static_cast<size_t>(count) + 1, sizeof(SaveRecord)));
  for (int i = 0; i < count; ++i) {
    SaveRecord& r = source->saves[i];
    r.status = i % 3 == 2 ? kOtherRegion : kThisRelease;
    r.total_bytes = 123456789;
    std::snprintf(r.folder_name, sizeof r.folder_name, "BASLUS-27481GM3%02d", i);
    std::snprintf(r.title, sizeof r.title, "%s", title);
    r.time_stamp[4] = 28;
    r.time_stamp[5] = 12;
    r.time_stamp[6] = 2026 & 0xFF;
    r.time_stamp[7] = 2026 >> 8;
  }
}

// Every page in the states that change its texts, with a check after each; the save import page
// (with a pager) last.
void Fit::for_every_page_state(const std::function<void(const std::string&)>& check) {
#ifdef GM3_LAUNCHER_BOLD_FONTS
  // The bold the theme draws is the faces' own bold.
  EXPECT_NE(theme().bold[kSlotDisplay], nullptr);
  EXPECT_NE(theme().bold[kSlotText], nullptr);
#endif
  struct Case {
    const char* what;
    int32_t tab;
    std::function<void()> set;
  };
  const Case cases[] = {
      {"setup at the first start", kTabSetup, [&] { s.settings.install_dir[0] = 0; }},
      {"setup during an install", kTabSetup,
       [&] {
         s.job = &job;
         s.job_kind = kInstallJob;
         job.stage = kStageExtracting;
         job.set_status("Copying DATA/STREAM/MOVIE01.PSS (1.2 GB of 4.4 GB)");
         job.set_progress(0.42);
         job.cancel = 1;
       }},
      {"setup during a verify", kTabSetup,
       [&] {
         s.job = &job;
         s.job_kind = kVerifyJob;
         job.cancel = 0;
       }},
      {"setup, the game running", kTabSetup,
       [&] {
         s.job = nullptr;
         s.job_kind = kNoJob;
         s.install_status.installed = s.install_status.game_program_found = s.install_status.image_set = 1;
         s.game_running = true;
       }},
      {"setup, ready", kTabSetup, [&] { s.game_running = false; }},
      {"setup, starting", kTabSetup, [&] { s.game_launching = true; }},
      {"setup, cannot start", kTabSetup,
       [&] {
         s.game_launching = false;
         s.install_status.image_set = 0;
         s.install_status.message = "The game's disc data is missing.";
       }},
      {"settings", kTabSettings,
       [&] {
         copy_text(s.music_error, kMusicErrorUnits, u"Launcher music file not found (music\\launcher_theme.mp3).");
       }},
      {"settings, the settings file unreadable", kTabSettings,
       [&] { copy_text(s.settings_notice, kSaveMessageUnits, kSettingsUnreadableNotice); }},
      {"graphics, Direct3D", kTabGraphics, [&] { s.settings.renderer = 0; }},
      {"graphics, software", kTabGraphics, [&] { s.settings.renderer = 1; }},
      {"controls, none", kTabControls, [&] { s.controller_count = 0; }},
      {"controls, four", kTabControls,
       [&] {
         s.controller_count = 4;
         for (int k = 0; k < 4; ++k) {
           s.controllers[k].family_name = u"Xbox";
           copy_text(s.controllers[k].display_name, 128, u"Controller (Xbox One For Windows)");
           s.controllers[k].xinput_slot = k;
         }
       }},
      {"about", kTabAbout, [&] {}},
      {"about without an install folder", kTabAbout, [&] { s.settings.install_dir[0] = 0; }},
  };
  init_launcher_state(&s, &platform);
  copy_text(s.settings.install_dir, kPathCapacity, u"C:\\Games\\GM3");
  for (const Case& c : cases) {
    c.set();
    paint(c.tab);
    check(c.what);
  }
  // The save import page, with a pager, and with a failed import's sentence in place of its note.
  s.save_source = new_save_source();
  s.save_source_loaded = true;
  copy_text(s.save_source->source_path, kPathCapacity, u"C:\\Users\\player\\Documents\\PCSX2\\memcards\\Mcd001.ps2");
  add_saves(s.save_source, 9, "Gravenmoor 3");
  paint(kTabSettings);
  check("the save import page");
  ASSERT_NE(text_starting("1-4 of 9"), nullptr);
  s.save_message = u"GM3DATA could not be read from the source (it may be damaged).";
  s.save_message_kind = kError;
  paint(kTabSettings);
  check("the save import page after a failed import");
  release_save_source(s);
  s.save_message.clear();
}

TEST_F(Fit, EveryFixedLabelOfThePagesAndTheBottomBarFitsItsBox) {
  for_every_page_state([&](const std::string& what) { expect_everything_fits(what); });
}

// The client sizes the window can have, from the smallest the launcher allows (its minimum window
// less the frame, at 96 dpi and at 192 dpi) to 1280 x 720 at 288 dpi: at each, with the
// fonts made at that size as the system makes them, no fixed label is cut or drawn below the
// smallest size.
TEST_F(Fit, EveryFixedLabelFitsAtTheSmallestWindowAndTheLargestDpi) {
  struct Client {
    std::string what;
    int width, height;
  };
  std::vector<Client> clients;
  for (UINT dpi : {96u, 192u}) {
    RECT frame{0, 0, 0, 0};
    AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, dpi);
    clients.push_back({"the smallest window at " + std::to_string(dpi) + " dpi",
                       kMinWindowWidth - (frame.right - frame.left), kMinWindowHeight - (frame.bottom - frame.top)});
  }
  clients.push_back({"a client area of the smallest window's size", kMinWindowWidth, kMinWindowHeight});
  clients.push_back({"1000 x 563", 1000, 563});
  for (int dpi : {96, 120, 144, 168, 192, 288})
    clients.push_back({"1280 x 720 at " + std::to_string(dpi) + " dpi", 1280 * dpi / 96, 720 * dpi / 96});
  for (const Client& c : clients) {
    SCOPED_TRACE(c.what + " (" + std::to_string(c.width) + " x " + std::to_string(c.height) + ")");
    ASSERT_GT(c.width, 0);
    ASSERT_GT(c.height, 0);
    Surface at(c.width, c.height, true);
    measuring = &at.measure;
    for_every_page_state([&](const std::string& what) { expect_everything_fits(what); });
    measuring = &surface->measure;
  }
}

// A measure under which every text fits: the pages keep every label at the size they ask for.
struct RoomyMeasure : TextMeasure {
  float width(const char16_t*, float, int32_t, int32_t) override { return 0; }
  float height(const char16_t*, float, int32_t, int32_t, float) override { return 0; }
};

// Between the sizes above, every scale the window can have: each fixed label of every page, at
// the size it asks for, is fitted as the paint fits it, with its fonts made at that scale, and
// must then fit its box whole at one of the theme's sizes. The system rounds a font to whole
// pixels, so a label that fits at one scale can be too wide at a slightly smaller one.
TEST_F(Fit, EveryFixedLabelFitsAtEveryScaleOfTheWindow) {
  struct Label {
    std::u16string text;
    float size;
    int32_t slot, style;
    DesignRect rect;
    bool wrap;
  };
  std::vector<Label> labels;
  RoomyMeasure roomy;
  measuring = &roomy;
  for_every_page_state([&](const std::string&) {
    for (const DrawItem& i : list) {
      if (i.op != DrawOp::kText || !i.text || !i.text[0]) continue;
      if (i.fit != TextFit::kLabel && !(i.fit_room > 0)) continue;
      Label l{i.text, i.size, i.slot, i.style & 0xFF, i.rect, i.wrap};
      if (i.fit != TextFit::kLabel) l.rect.width = i.fit_room;  // a caption: the room its caller fits it into
      bool known = false;
      for (const Label& k : labels)
        known |= k.text == l.text && k.size == l.size && k.rect.width == l.rect.width && k.wrap == l.wrap;
      if (!known) labels.push_back(l);
    }
  });
  measuring = &surface->measure;
  ASSERT_GT(labels.size(), 60u);
  // Client areas of the launcher's shape from the smallest window's to 1280 x 720 at 288 dpi.
  RECT frame{0, 0, 0, 0};
  AdjustWindowRectExForDpi(&frame, WS_OVERLAPPEDWINDOW, FALSE, 0, 192);
  const int smallest = kMinWindowWidth - (frame.right - frame.left);
  int checked = 0;
  for (int width = smallest; width <= 3840; ++width) {
    const int height = width * 9 / 16;
    Surface at(width, height, true);
    for (const Label& l : labels) {
      const float size = l.wrap ? fitted_wrapped_size(at.measure, l.text.c_str(), l.size, l.slot, l.style,
                                                      l.rect.width, l.rect.height)
                                : fitted_size(at.measure, l.text.c_str(), l.size, l.slot, l.style, l.rect.width);
      const bool fits = l.wrap ? at.measure.height(l.text.c_str(), size, l.slot, l.style, l.rect.width) <= l.rect.height
                               : fits_width(at.measure, l.text.c_str(), size, l.slot, l.style, l.rect.width);
      EXPECT_TRUE(fits) << narrow(l.text.c_str()) << " at " << width << " x " << height << ": "
                        << (l.wrap ? at.measure.height(l.text.c_str(), size, l.slot, l.style, l.rect.width)
                                   : at.measure.width(l.text.c_str(), size, l.slot, l.style))
                        << " in " << (l.wrap ? l.rect.height : l.rect.width) << " at size " << size;
      ++checked;
    }
  }
  EXPECT_GT(checked, 10000);
}

TEST_F(Fit, LongValuesEndInAnEllipsisAtTheRightPlaceAndShowWholeAsTooltips) {
  const char16_t* folder =
      u"C:\\Users\\A Rather Long User Name\\Documents\\My Games\\Installed Games\\Gravenmoor 3 Zidaroiled";
  copy_text(s.settings.install_dir, kPathCapacity, folder);
  s.install_status.installed = s.install_status.game_program_found = s.install_status.image_set = 1;
  // A two-line sentence fills the status box; a longer one is cut at its end.
  const char* different = "This is a different game or region (SLES-12345). Gravenmoor 3 Zidaroiled currently supports "
                          "only the USA release of Gravenmoor 3 (SLUS-27481).";
  set_status_line_utf8(s, kError, different);
  paint(kTabSetup);
  expect_everything_fits("a long install folder");
  // The install folder's field: the drive, the ellipsis, the last folder.
  const DrawItem* field = text_starting("C:\\");
  ASSERT_NE(field, nullptr);
  const std::string shown = narrow(field->text);
  EXPECT_NE(shown.find("\u2026"), std::string::npos) << shown;
  EXPECT_EQ(shown.rfind("C:\\\u2026\\", 0), 0u) << shown;
  EXPECT_GE(shown.size(), std::string("\\Gravenmoor 3 Zidaroiled").size());
  EXPECT_EQ(shown.substr(shown.size() - std::strlen("\\Gravenmoor 3 Zidaroiled")), "\\Gravenmoor 3 Zidaroiled") << shown;
  ASSERT_NE(tooltip_over(field->rect), nullptr);
  EXPECT_EQ(narrow(tooltip_over(field->rect)->text), narrow(folder));
  // The bottom bar's "Installed in ...": the words, the drive, the end of the path.
  const DrawItem* detail = text_starting("Installed in ");
  ASSERT_NE(detail, nullptr);
  const std::string d = narrow(detail->text);
  EXPECT_EQ(d.rfind("Installed in C:\\\u2026", 0), 0u) << d;
  EXPECT_NE(tooltip_over(detail->rect), nullptr);
  // The different-release sentence stands whole inside its box.
  const DrawItem* sentence = text_starting("This is a different game");
  ASSERT_NE(sentence, nullptr);
  EXPECT_EQ(narrow(sentence->text), different);
  EXPECT_LE(sentence->rect.y + sentence->rect.height, 412 + 40);
  EXPECT_EQ(tooltip_over(sentence->rect), nullptr);
  std::string longer;
  for (int i = 0; i < 3; ++i) longer += std::string(different) + " ";
  set_status_line_utf8(s, kError, longer.c_str());
  paint(kTabSetup);
  const DrawItem* cut = text_starting("This is a different game");
  ASSERT_NE(cut, nullptr);
  const std::string c = narrow(cut->text);
  EXPECT_EQ(c.substr(c.size() - std::strlen("\u2026")), "\u2026") << c;
  ASSERT_NE(tooltip_over(cut->rect), nullptr);
  EXPECT_EQ(narrow(tooltip_over(cut->rect)->text), longer);

  // A save row with a long title from the card's icon.sys: the title loses its end, the folder,
  // size and date stay.
  s.save_source = new_save_source();
  s.save_source_loaded = true;
  copy_text(s.save_source->source_path, kPathCapacity, folder);
  add_saves(s.save_source, 1, "Gravenmoor 3: The Drowned Parish - Chapter Eleven, The Bell Tower Beneath the Moor");
  paint(kTabSettings);
  expect_everything_fits("a long save title");
  const DrawItem* row = text_starting("Gravenmoor 3: The Drowned");
  ASSERT_NE(row, nullptr);
  const std::string r = narrow(row->text);
  const std::string tail = "\u2026  \u2022  BASLUS-27481GM300  \u2022  120564 KB  \u2022  2026-12-28";
  ASSERT_GE(r.size(), tail.size());
  EXPECT_EQ(r.substr(r.size() - tail.size()), tail) << r;
  ASSERT_NE(tooltip_over(row->rect), nullptr);
  EXPECT_EQ(narrow(tooltip_over(row->rect)->text).rfind("Gravenmoor 3: The Drowned Parish - Chapter Eleven", 0), 0u);
}

}  // namespace
}  // namespace gm3::launcher
