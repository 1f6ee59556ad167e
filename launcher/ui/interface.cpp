/*
 * Decides how much a paint must redo and builds the interface layer as a list of draw items in
 * design units. plan_paint goes first and empties the zone table whenever the layer is to be
 * redrawn; interface_items then fills the list and the table in one pass, so what is drawn and
 * what can be clicked stay in step. The items point at texts held in InterfaceTexts and the state,
 * which must therefore live as long as the list. Fitting the texts and adding the tooltip come
 * last because they need the finished list.
 */
#include "launcher/ui/interface.h"

#include <string>

#include "launcher/app/commands.h"
#include "launcher/app/window.h"
#include "launcher/ui/draw_items.h"
#include "launcher/ui/icons.h"
#include "launcher/ui/layout.h"
#include "launcher/ui/text_fit.h"
#include "launcher/ui/theme_constants.h"

namespace gm3::launcher {

using namespace draw;

PaintPlan plan_paint(LauncherState& s, int width, int height, bool have_cached_interface) {
  PaintPlan plan;
  // Tested before the dirty flag, so a resize rebuilds everything even if the flag is clear and a
  // bitmap is cached.
  if (width != s.last_width || height != s.last_height) {
    layout_for_client(width, height, &s.scale, &s.offset_x, &s.offset_y);
    s.last_width = width;
    s.last_height = height;
    // plan_paint never clears this flag; while it stays set, later calls at the same size ask for
    // a redraw too.
    s.interface_dirty = true;
    s.zone_count = 0;
    plan.rebuild_scene = plan.redraw_interface = true;
    return plan;
  }
  // Returns with the zone table untouched, so the zones go on matching the cached picture.
  if (!s.interface_dirty && have_cached_interface) return plan;
  // The redraw registers its zones anew; without this they would be added behind the old ones.
  s.zone_count = 0;
  plan.redraw_interface = true;
  return plan;
}

// The order of the tests is the order of precedence: a job hides a running game, and that hides
// anything the install status says. Moving a branch changes which state the user is shown.
void installation_status_word(const LauncherState& s, StatusWord* out) {
  const ThemePalette& p = s.palette;
  const InstallStatus& st = s.install_status;
  out->detail[0] = 0;
  // Only the "Installed in" branch sets this, so a StatusWord used again would otherwise keep an
  // old path position.
  out->path_start = 0;
  auto message = [&] {
    // The status message is UTF-8 and whole; the painted detail holds its start, which the
    // screen shortens to its box anyway.
    std::u16string wide(st.message.size() + 1, u'\0');
    // UTF-8 text never needs more UTF-16 units than it has bytes, so size + 1 also leaves room for
    // the terminator. A failed conversion gives an empty detail.
    if (!utf8_to_wide(wide.data(), wide.size(), st.message.c_str())) wide[0] = 0;
    copy_text(out->detail, 512, wide.c_str());
  };
  if (s.job && s.job_kind == kVerifyJob) {
    out->colour = p.warn;
    out->word = u"Verifying";
    copy_text(out->detail, 512, u"Checking checksums...");
  } else if (s.job && s.job_kind == kInstallJob) {
    out->colour = p.warn;
    out->word = u"Installing";
    // The stage is shown on its own and no other data is read on the strength of it, so a relaxed
    // load is enough.
    if (!utf8_to_wide(out->detail, 512, job_stage_name(s.job->stage.load(std::memory_order_relaxed)))) out->detail[0] = 0;
  } else if (s.game_running) {
    out->colour = p.good;
    out->word = u"Playing";
    copy_text(out->detail, 512, u"Gravenmoor 3 is running");
  } else if (st.read_refused) {
    // A record or journal the system would not read tells nothing of the installation.
    out->colour = p.bad;
    out->word = u"Cannot be read";
    message();
  } else if (st.part_way) {
    out->colour = p.bad;
    out->word = u"Unfinished job";
    message();
  } else if (st.installed && st.game_program_found && st.image_set) {
    out->colour = p.good;
    out->word = u"Ready to play";
    copy_text(out->detail, 512, u"Installed in ");
    // Taken between the copy and the append, so it is the length of the prefix alone, 13, which is
    // the index where the folder begins.
    out->path_start = static_cast<int32_t>(text_length(out->detail));
    append_text(out->detail, 512, s.settings.install_dir);
  } else if (st.installed) {
    out->colour = p.bad;
    out->word = u"Cannot start yet";
    message();
  } else if (st.game_program_found && st.image_set) {
    out->colour = p.warn;
    out->word = u"Not installed";
    copy_text(out->detail, 512, u"Awaiting game files...");
  } else {
    out->colour = p.warn;
    out->word = u"Not installed";
    message();
  }
}

float title_font_size(TextMeasure& measure, const char16_t* title) {
  // Works down from the largest size, so the first fit is the biggest. At 8 units of width per
  // unit of size, 58 gives 464 and fails, and 57 gives 456 and is taken. The fallback of 30 is
  // returned without being measured.
  for (int size = 58; size >= 31; --size)
    if (measure.width(title, static_cast<float>(size), kSlotText, kStyleBold) <= 462.0f) return static_cast<float>(size);
  return 30.0f;
}

// Draws one corner's ornament from the point (x, y). sx and sy are 1 or -1 and mirror it, so the
// same table serves all four corners: with sx = -1, an a of 16 lands at x - 16.
void corner_flourish_items(DrawList& out, float x, float y, float sx, float sy, uint32_t colour) {
  auto px = [&](float a) { return x + a * sx; };
  auto py = [&](float b) { return y + b * sy; };
  // Each row is a start, two control points and an end. The second and fourth rows are the first
  // and third with x and y swapped; the third carries on where the first ends, at (16, 6).
  const float curves[4][8] = {
      {0, 34, 0, 12, 6, 6, 16, 6}, {34, 0, 12, 0, 6, 6, 6, 16}, {16, 6, 22, 6, 22, 14, 16, 14}, {6, 16, 6, 22, 14, 22, 14, 16}};
  for (const auto& c : curves)
    out.push_back(shape(DrawOp::kBezier, colour, 1.4f,
                        {px(c[0]), py(c[1]), px(c[2]), py(c[3]), px(c[4]), py(c[5]), px(c[6]), py(c[7])}));
  // The centre is mirrored but the half size is taken off afterwards, which keeps the dot centred
  // there with a positive width in every corner.
  out.push_back(ellipse_fill(DesignRect{px(3) - 2.5f, py(3) - 2.5f, 5, 5}, colour));
}

void panel_items(DrawList& out, const DesignRect& r, bool ornate) {
  out.push_back(fill_rounded(r, 6, Fill::vertical(0xD61A102A, 0xE20C0716, r.y, r.y + r.height)));
  out.push_back(stroke_rounded(r, 6, 0xAA785AA5, 1.5f));
  if (!ornate) return;
  out.push_back(stroke_rounded(DesignRect{r.x + 7, r.y + 7, r.width - 14, r.height - 14}, 3, 0x6E6E5496, 1.0f));
  const uint32_t c = 0xDCA080CD;
  corner_flourish_items(out, r.x + 2, r.y + 2, 1, 1, c);
  corner_flourish_items(out, r.x + r.width - 2, r.y + 2, -1, 1, c);
  corner_flourish_items(out, r.x + 2, r.y + r.height - 2, 1, -1, c);
  corner_flourish_items(out, r.x + r.width - 2, r.y + r.height - 2, -1, -1, c);
  const float m = r.x + r.width / 2;
  // The diamond reaches 6 units each way from a centre 1 below the panel's top edge, so its tip
  // stands 5 above the panel.
  out.push_back(shape(DrawOp::kPolygonFill, c, 0, {m, r.y - 5, m + 6, r.y + 1, m, r.y + 7, m - 6, r.y + 1}));
}

void tab_strip_items(LauncherState& s, DrawList& out, TextMeasure& measure) {
  for (int i = 0; i < 5; ++i) {
    const TabButton& t = kTabButtons[i];
    const DesignRect r{t.x, kTabY, t.width, kTabHeight};
    // Tab ids follow on from kCmdTabSetup in the order of kTabButtons, so the two must be kept in
    // the same order.
    register_zone(s, kCmdTabSetup + i, r.x, r.y, r.width, r.height, true);
    if (s.current_tab == i) {
      out.push_back(glow(t.x + t.width / 2, 209, 0.7f * t.width, 38, 0x50965AFF));
      out.push_back(fill_rounded(r, 4, Fill::vertical(0xFF8454D6, 0xFF4A248C, 190, 228)));
      out.push_back(stroke_rounded(r, 4, 0xFFD6B4FF, 1.5f));
    } else {
      // hover_id holds a command id, and those of the tabs are 1 to 5, hence i + 1.
      out.push_back(fill_rounded(r, 4, Fill::solid(s.hover_id == i + 1 ? 0xEB281C3E : 0xDC140D20)));
      out.push_back(stroke_rounded(r, 4, 0xC8605082, 1.1f));
    }
    // The icon and the label keep 4 units from either edge of the tab.
    const float room = t.width - 8 - 28 - 6;
    // The room leaves out 8 for the two edges, 28 for the icon and its gap, and 6 for the slack in
    // the label's box.
    const float size = fitted_size(measure, t.label, 21, kSlotText, kStyleBold, room);
    const float tw = measure.width(t.label, size, kSlotText, kStyleBold);
    // Centres icon and label as one group. With a tab 150 wide and a label of 80, the icon starts
    // 20 in and the label 48 in.
    const float ix = t.x + (t.width - tw - 30) / 2;
    // The tab index doubles as the icon kind, so the first five icons must stay in tab order.
    out.push_back(icon(i, DesignRect{ix, 199, 20, 20}, s.palette.text));
    DrawItem label = text(t.label, DesignRect{ix + 28, 190, tw + 6, 38}, size, kSlotText, s.palette.text, kStyleBold);
    label.fit = TextFit::kNone;  // sized here
    label.fit_room = room;
    out.push_back(label);
  }
}

void bottom_bar_items(LauncherState& s, DrawList& out, InterfaceTexts& texts) {
  struct Card {
    int32_t id;
    float x;
    bool enabled;
    int32_t icon;
    const char16_t* title;
    const char16_t* subtitle;
  };
  const Card cards[2] = {
      {kCmdVerify, 266, verify_card_enabled(s), kIconCheck, u"Verify Files", u"Check ISO and data integrity"},
      {kCmdOpenGameFolder, 510, open_folder_card_enabled(s), kIconOpenFolder, u"Open Game Folder", u"View installed files"},
  };
  // 220 wide, 8 units inside the panel: the subtitles fit at every scale of the window.
  constexpr float kCardWidth = 220;
  // Disabled cards are registered as well, with their enabled flag false.
  for (const Card& c : cards) register_zone(s, c.id, c.x, 606, kCardWidth, 58, c.enabled);
  for (const Card& c : cards) {
    const DesignRect zone{c.x, 606, kCardWidth, 58};
    const uint32_t title_colour = c.enabled ? s.palette.text : s.palette.text_dim;
    const uint32_t subtitle_colour = c.enabled ? s.palette.text_muted : s.palette.text_dim;
    if (c.enabled && s.hover_id == c.id) out.push_back(fill_rounded(zone, 5, Fill::solid(0x783C285A)));
    out.push_back(stroke_rounded(zone, 5, c.enabled ? 0xAA6E5A96 : 0x5A6E5A96, 1.0f));
    out.push_back(icon(c.icon, DesignRect{c.x + 12, 621, 28, 28}, title_colour));
    // The texts start 4 units after the icon and may reach the card's edge.
    out.push_back(text(c.title, DesignRect{c.x + 44, 612, kCardWidth - 50, 26}, 19, kSlotText, title_colour, kStyleBold));
    out.push_back(text(c.subtitle, DesignRect{c.x + 44, 636, kCardWidth - 44, 22}, 14.5f, kSlotText, subtitle_colour,
                       kStyleRegular));
  }
  // The divider stands midway between the cards: the first ends at 266 + 220 = 486 and the second
  // starts at 510.
  out.push_back(shape(DrawOp::kLine, 0x786E5A96, 1.0f, {498, 610, 498, 660}));
  out.push_back(icon(kIconBars, DesignRect{772, 604, 22, 22}, s.palette.text));
  out.push_back(text(u"Installation Status", DesignRect{802, 600, 210, 28}, 19, kSlotText, s.palette.text, kStyleBold));
  StatusWord& w = texts.status;
  // Written into texts, not a local, because the items below keep pointing at the detail after
  // this function returns.
  installation_status_word(s, &w);
  // Keeps the colour's red, green and blue and replaces its alpha with 0x78. The glow's centre,
  // (782, 641), is that of the 12-unit dot.
  out.push_back(glow(782, 641, 12, 12, (w.colour & 0x00FFFFFFu) | 0x78000000u));
  out.push_back(ellipse_fill(DesignRect{776, 635, 12, 12}, w.colour));
  out.push_back(text(w.word, DesignRect{798, 628, 216, 24}, 19, kSlotText, w.colour, kStyleBold));
  DrawItem detail = text(w.detail, DesignRect{798, 650, 218, 22}, 13.5f, kSlotItalic, s.palette.text_muted, kStyleRegular);
  detail.fit = w.path_start > 0 ? TextFit::kPath : TextFit::kValue;
  detail.path_start = w.path_start;
  out.push_back(detail);
}

void interface_items(LauncherState& s, DrawList& out, TextMeasure& measure, InterfaceTexts& texts) {
  tab_strip_items(s, out, measure);
  panel_items(out, s.content_panel, true);
  page_items(s, out, measure, texts.page);
  panel_items(out, DesignRect{258, 594, 480, 82}, false);
  panel_items(out, DesignRect{756, 594, 267, 82}, false);
  bottom_bar_items(s, out, texts);
  // Cut strings go into a deque, where adding at the end leaves earlier elements in place, so
  // items may point at them.
  fit_text_items(out, measure, texts.cut);
  // Must follow the fitting, which settles which texts were cut, and stays last so that the
  // tooltip lies over everything else.
  tooltip_items(s, out, measure);
}

}  // namespace gm3::launcher
