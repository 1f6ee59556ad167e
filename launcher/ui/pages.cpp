/*
 * Builds a launcher page as a list of draw items, computed afresh from LauncherState on each call.
 * page_items picks the builder for the current tab; the builders append in drawing order, and the
 * controls add their hot zones to the state as they go. Neither is cleared here, so the caller
 * must empty the list and set the zone count to zero before a build. Draw items hold bare pointers
 * to their texts: formatted text goes into PageTexts, which, like the state's own strings, must
 * stay unchanged until the list has been drawn.
 */
#include "launcher/ui/pages.h"

#include <cstdio>

#include "launcher/app/commands.h"
#include "launcher/app/file_ops.h"
#include "launcher/app/window.h"
#include "launcher/saves/save_source.h"
#include "launcher/ui/controls.h"
#include "launcher/ui/icons.h"
#include "launcher/ui/draw_items.h"
#include "launcher/ui/text_fit.h"
#include "launcher/ui/theme_constants.h"

namespace gm3::launcher {
namespace {

using namespace draw;

constexpr uint32_t kLabel = 0xFFE2D8EE;


// ASCII (or UTF-8) into wide text, bounded; a text that is no UTF-8 keeps its bytes as Latin-1.
void to_wide(char16_t* out, size_t capacity, const char* in, size_t max_units) {
  // With a capacity of 0 there is no room even for the terminator. The check must also come before
  // the sum below, because version_line passes capacity - 1, which wraps around for 0.
  if (capacity == 0) return;
  const size_t limit = max_units + 1 < capacity ? max_units + 1 : capacity;
  if (utf8_to_wide(out, limit, in)) return;
  size_t n = 0;
  // The cast keeps bytes above 0x7F below 0x100; where char is signed, 0xE9 would otherwise become
  // 0xFFE9. Stopping at n + 1 < limit leaves one unit for the terminator.
  for (; in[n] && n + 1 < limit; ++n) out[n] = static_cast<unsigned char>(in[n]);
  out[n] = 0;
}

void append_ascii(char16_t* out, size_t capacity, const char* ascii) {
  char16_t w[64];
  to_wide(w, 64, ascii, 63);
  append_text(out, capacity, w);
}

DrawItem value_text(const char16_t* t, const DesignRect& r, float size, int32_t slot, uint32_t colour, int32_t style,
                    int32_t h = kTextNear, int32_t v = kTextCentre, bool wrap = false) {
  DrawItem i = text(t, r, size, slot, colour, style, h, v, wrap);
  i.fit = TextFit::kValue;
  return i;
}

// The save import's result line, in the colour of its kind.
DrawItem save_message_item(const LauncherState& s, const DesignRect& r) {
  const uint32_t c = s.save_message_kind == kSuccess ? s.palette.good
                     : s.save_message_kind == kError ? s.palette.bad
                                                     : s.palette.text_muted;
  // The item points into s.save_message, so that string must not be changed or cleared before the
  // list is drawn.
  return value_text(s.save_message.c_str(), r, 14, kSlotText, c, kStyleRegular, kTextNear, kTextNear, true);
}

DrawItem tooltip(const DesignRect& r, const char16_t* t) {
  DrawItem i;
  i.op = DrawOp::kTooltip;
  i.rect = r;
  i.text = t;
  return i;
}

}  // namespace

// Looks at the job pointer and not at job_kind, which setup_page_items tests separately for its
// buttons.
bool controls_enabled(const LauncherState& s) { return s.job == nullptr && !s.game_launching && !s.game_running; }

// Formats in UTF-8, with the bullet written as its three bytes, then widens. __DATE__ is the day
// this source file was compiled, so rebuilding other files alone leaves the line as it was.
void version_line(char16_t* out, size_t capacity) {
  char line[64];
  std::snprintf(line, sizeof line, "Launcher %s  \xE2\x80\xA2  built %s", kLauncherVersion, __DATE__);
  to_wide(out, capacity, line, capacity - 1);
}

// Two path rows, a status box and two large buttons, from top to bottom. The box shows progress
// only with both a job kind and a job record; the buttons go by the kind alone, so the two are
// chosen independently.
void setup_page_items(LauncherState& s, DrawList& out, TextMeasure& m, PageTexts& t) {
  const bool e = controls_enabled(s);
  section_header_items(s, out, kIconFolder, u"Load Game Files");
  out.push_back(text(u"Select Game ISO", {298, 316, 140, 36}, 19, kSlotText, kLabel, kStyleBold));
  path_field_items(s, out, kCmdBrowseDisc, {440, 316, 430, 36}, s.disc_image_path, u"No ISO selected", e);
  button_items(s, out, m, kCmdBrowseDisc, {882, 316, 112, 36}, u"Browse...", kIconFolder, kButtonSmall, e);
  out.push_back(text(u"Install Folder", {298, 362, 140, 36}, 19, kSlotText, kLabel, kStyleBold));
  path_field_items(s, out, kCmdBrowseInstall, {440, 362, 430, 36}, s.settings.install_dir, u"Choose a folder", e);
  button_items(s, out, m, kCmdBrowseInstall, {882, 362, 112, 36}, u"Browse...", kIconFolder, kButtonSmall, e);

  const DesignRect box{298, 412, 685, 40};
  if (s.job_kind != kNoJob && s.job) {
    out.push_back(fill_rounded(box, 5, Fill::solid(0xE60C0816)));
    out.push_back(stroke_rounded(box, 5, 0xC8785CAA, 1.2f));
    // A relaxed load is enough because nothing else is inferred from this number. Progress, status
    // and stage are read one after another, so during a job they may belong to slightly different
    // moments.
    double f = s.job->progress.load(std::memory_order_relaxed);
    // Negated so that NaN, for which f >= 0 is false, also becomes 0; a test for f < 0 would let
    // it through to the width and the percentage.
    if (!(f >= 0)) f = 0;
    if (f > 1) f = 1;
    // A full bar is 679 wide, the box's 685 less 3 on each side. Widths of 2 or less are not
    // drawn: 0.002 gives 1.358 and no bar, 0.003 gives 2.037 and a bar. The gradient ends with the
    // bar, so its whole colour range shows at any progress.
    const float bw = static_cast<float>(f * 679.0);
    if (bw > 2)
      out.push_back(fill_rounded({301, 415, bw, 34}, 3, Fill::horizontal(0xFF6034AC, 0xFFAA78FA, 301, 302 + bw)));
    char status[kJobStatusBytes];
    s.job->copy_status(status, sizeof status);
    char16_t stage[129], line[257];
    to_wide(stage, 129, job_stage_name(s.job->stage.load(std::memory_order_relaxed)), 128);
    to_wide(line, 257, status, 256);
    // The joined line goes into t because its item outlives this call, while stage and line are
    // scratch. At most 128 + 3 + 256 = 387 units are written, within the 420.
    copy_text(t.progress, 420, stage);
    append_text(t.progress, 420, u" - ");
    append_text(t.progress, 420, line);
    out.push_back(value_text(t.progress, {314, 412, 595, 40}, 17, kSlotText, s.palette.text, kStyleBold));
    char percent[16];
    // The cast drops the fraction, so 0.999 shows as 99% and not as a finished job.
    std::snprintf(percent, sizeof percent, "%d%%", static_cast<int>(f * 100));
    to_wide(t.percent, 16, percent, 15);
    out.push_back(text(t.percent, {903, 412, 66, 40}, 18, kSlotDisplay, s.palette.text, kStyleRegular, kTextFar));
  } else {
    out.push_back(fill_rounded(box, 5, Fill::solid(0xBE1C102C)));
    const uint32_t outline = s.status_kind == kSuccess ? 0xC846AA64 : (s.status_kind == kError ? 0xC8C84650 : 0xC8785CAA);
    out.push_back(stroke_rounded(box, 5, outline, 1.2f));
    if (s.status_kind == kSuccess)
      out.push_back(icon(kIconCheck, {312, 420, 24, 24}, s.palette.good));
    else if (s.status_kind == kError)
      out.push_back(icon(kIconWarning, {312, 420, 24, 24}, s.palette.bad));
    else
      out.push_back(icon(kIconInfo, {312, 420, 24, 24}, 0xFFD6C8E8));
    // Two lines fill the box's height exactly; a longer sentence is cut (and shown whole as its
    // tooltip).
    out.push_back(value_text(s.status_line.c_str(), {346, 412, 625, 40}, 16.5f, kSlotText, s.palette.text,
                             kStyleRegular, kTextNear, kTextNear, true));
  }

  const DesignRect left{304, 472, 316, 60}, right{660, 472, 316, 60};
  // A record the system would not read may be an installation: offered again as a re-import,
  // never to start (ready_to_play).
  const bool installed = s.install_status.installed == 1 || s.install_status.read_refused;
  // The kind alone decides here, so job can be null and is checked before cancelled() is called. A
  // cancelled job keeps its button, disabled, until job_kind goes back to kNoJob.
  if (s.job_kind != kNoJob) {
    const bool cancelling = s.job && s.job->cancelled();
    button_items(s, out, m, kCmdJobButton, left, cancelling ? u"Cancelling..." : u"Cancel", kIconExit, kButtonLarge,
                 !cancelling);
    button_items(s, out, m, kCmdStartGame, right, u"Start Game", kIconPlay, kButtonLarge, false);
  } else if (!installed) {
    // A running job needs no test, since this branch is reached only with kNoJob. Unpacking needs
    // a source and a target: a valid disc image and a non-empty install folder.
    button_items(s, out, m, kCmdJobButton, left, u"Unpack Game", kIconPackage, kButtonPrimary,
                 !s.game_launching && !s.game_running && s.disc_image_valid && s.settings.install_dir[0] != 0);
    if (!s.disc_image_valid && s.disc_image_error[0]) out.push_back(tooltip(left, s.disc_image_error));
    button_items(s, out, m, kCmdStartGame, right, u"Start Game", kIconPlay, kButtonLarge, false);
  } else {
    button_items(s, out, m, kCmdJobButton, left, u"Re-import Game", kIconPackage, kButtonLarge,
                 s.disc_image_valid && !s.game_launching && !s.game_running);
    if (!s.disc_image_valid && s.disc_image_error[0]) out.push_back(tooltip(left, s.disc_image_error));
    const char16_t* start = s.game_running ? u"Game Running" : (s.game_launching ? u"Starting..." : u"Start Game");
    // controls_enabled already excludes launching and running, so the labels for those two states
    // appear on a disabled button.
    button_items(s, out, m, kCmdStartGame, right, start, kIconPlay, kButtonPrimary,
                 ready_to_play(s.install_status) && controls_enabled(s));
  }
}

// Two columns of rows, 35 apart, with a message line and two buttons beneath. Controls that choose
// a folder or a program follow e, whereas the switches and the slider stay usable during a job,
// apart from the two switches that depend on another one.
void settings_page_items(LauncherState& s, DrawList& out, TextMeasure& m, PageTexts& t) {
  const bool e = controls_enabled(s);
  const LauncherSettings& st = s.settings;
  auto label = [&](const char16_t* l, float x, float y, float w) {
    out.push_back(text(l, {x, y, w, 30}, 17, kSlotText, kLabel, kStyleBold));
  };
  section_header_items(s, out, kIconGear, u"Settings");
  label(u"Install folder", 294, 318, 128);
  path_field_items(s, out, kCmdSettingsInstallFolder, {422, 316, 172, 32}, st.install_dir, u"Not set", e);
  button_items(s, out, m, kCmdSettingsInstallFolder, {598, 316, 52, 32}, u"...", 0, kButtonSmall, e);
  label(u"Save files", 294, 353, 128);
  // t is reused from one build to the next, so the old path is cleared first; otherwise it would
  // remain after the install folder was emptied.
  t.memcard[0] = 0;
  if (st.install_dir[0]) join_path(t.memcard, kPathCapacity, st.install_dir, u"memcard");
  // Asked again on each build, so the row follows the folder's existence. It does not depend on e:
  // the folder may be opened during a job.
  const bool memcard = t.memcard[0] && is_folder(t.memcard);
  path_field_items(s, out, kCmdOpenMemcard, {422, 351, 172, 32}, t.memcard, u"", memcard);
  button_items(s, out, m, kCmdOpenMemcard, {598, 351, 52, 32}, u"Open", 0, kButtonSmall, memcard);
  label(u"Game runtime", 294, 388, 128);
  path_field_items(s, out, kCmdFindProgram, {422, 386, 172, 32},
                   s.install_status.game_program_found ? s.install_status.game_program_path : u"",
                   u"Gravenmoor3.exe not found", e);
  button_items(s, out, m, kCmdFindProgram, {598, 386, 52, 32}, u"...", 0, kButtonSmall, e);
  label(u"PS2 saves", 294, 423, 128);
  button_items(s, out, m, kCmdChooseSaveSource, {422, 421, 228, 32}, u"Import PS2 Save...", 0, kButtonSmall,
               e && st.install_dir[0] != 0);
  label(u"Check files at start", 294, 458, 190);
  toggle_items(s, out, kCmdAutoCheck, 494, 460, st.auto_check != 0, true);
  label(u"Return after playing", 294, 493, 190);
  toggle_items(s, out, kCmdReturnAfterGame, 494, 495, st.return_after_game != 0, true);
  label(u"Background music", 668, 318, 190);
  toggle_items(s, out, kCmdMusicOn, 868, 320, st.music_on != 0, true);
  label(u"Music volume", 668, 353, 190);

  // The volume slider.
  s.volume_track_left = 868;
  // Left and width are published in the state so that the track's place is known outside this
  // page. They repeat the 868 and 110 of the track drawn below and must change with it.
  s.volume_track_width = 110;
  // The zone runs from 858 to 988, 10 past the track at each end, which covers the knob at volume
  // 0 and at 100.
  register_zone(s, kCmdVolume, 858, 353, 130, 30, true);
  out.push_back(fill_rounded({868, 365, 110, 6}, 3, Fill::solid(0xFF1E162C)));
  const int32_t volume = st.music_volume < 0 ? 0 : (st.music_volume > 100 ? 100 : st.music_volume);
  const float fw = static_cast<float>(volume) * 110.0f / 100.0f;
  // Volume 70 fills 77 of 110; volume 1 gives 1.1 and is still drawn. The gradient spans the whole
  // track and not just the fill, so a place on the track keeps its colour as the volume moves.
  if (fw > 1) out.push_back(fill_rounded({868, 365, fw, 6}, 3, Fill::horizontal(0xFF6034AC, 0xFFBE96FF, 868, 978)));
  // Subtracting half the knob's width of 16 centres it on the end of the fill: its left edge is
  // 860 at volume 0 and 970 at 100.
  out.push_back(ellipse_fill({868 + fw - 8, 360, 16, 16}, 0xFFF0E8F8));
  char percent[16];
  std::snprintf(percent, sizeof percent, "%d%%", static_cast<int>(volume));
  to_wide(t.volume, 16, percent, 15);
  out.push_back(text(t.volume, {990, 353, 50, 30}, 16, kSlotText, s.palette.text_muted, kStyleBold));

  label(u"Fade transitions", 668, 388, 190);
  toggle_items(s, out, kCmdMusicFades, 868, 390, st.music_fades != 0, true);
  label(u"Animated fog & clock", 668, 423, 190);
  toggle_items(s, out, kCmdAnimatedEffects, 868, 425, st.animated_effects != 0, true);
  label(u"Lightning & thunder", 668, 458, 190);
  // A disabled switch still shows its stored value; nothing here resets it when the animated
  // effects are turned off.
  toggle_items(s, out, kCmdStorm, 868, 460, st.storm != 0, st.animated_effects != 0);
  label(u"Reduced flashing", 668, 493, 190);
  toggle_items(s, out, kCmdReducedFlashing, 868, 495, st.reduced_flashing != 0,
               st.animated_effects != 0 && st.storm != 0);

  // The message line: the save import's result first, then a settings file that could not be
  // read, else a music problem.
  const DesignRect line{294, 528, 380, 44};
  if (!s.save_message.empty()) {
    out.push_back(save_message_item(s, line));
  } else if (s.settings_notice[0]) {
    out.push_back(value_text(s.settings_notice, line, 14, kSlotText, s.palette.warn, kStyleRegular, kTextNear,
                             kTextNear, true));
  } else if (s.music_error[0]) {
    out.push_back(value_text(s.music_error, line, 14, kSlotText, s.palette.warn, kStyleRegular, kTextNear, kTextNear,
                             true));
  }
  button_items(s, out, m, kCmdReset, {688, 540, 150, 30}, u"Reset settings", 0, kButtonSmall, e);
  button_items(s, out, m, kCmdExit, {848, 540, 140, 30}, u"Exit launcher", 0, kButtonSmall, true);
}

// Three numberings meet here: the row on screen, the position among the listed saves, and the
// index in source->saves, which also counts saves that are not listed. Rectangles and text buffers
// go by row, the pager by position, the records and the first sixteen import ids by index.
void save_import_page_items(LauncherState& s, DrawList& out, TextMeasure& m, PageTexts& t) {
  section_header_items(s, out, kIconPackage, u"Import PS2 Save");
  const SaveSource* source = s.save_source;
  // Every save but another game's, a page of rows at a time; with more than one page the pager
  // sits at the right of the source line.
  const uint64_t listed = listed_save_count(source);
  // shown_save_page brings a page number past the end back to the last page, so a number left over
  // from a longer list still shows rows.
  const uint64_t first = static_cast<uint64_t>(shown_save_page(s)) * kSaveRowsPerPage;
  const bool paged = listed > static_cast<uint64_t>(kSaveRowsPerPage);
  DrawItem path = text(source ? source->source_path : u"", {294, 318, paged ? 420.0f : 690.0f, 24}, 15, kSlotItalic,
                       s.palette.text_muted, kStyleRegular | kStylePathEllipsis);
  path.fit = TextFit::kPath;
  out.push_back(path);
  if (paged) {
    // The last page may be short: with 7 saves and 4 rows a page, page 1 has first = 4 and last =
    // 7, shown as "5-7 of 7". Next is then off because last equals listed, and Previous is on.
    const uint64_t last = first + kSaveRowsPerPage < listed ? first + kSaveRowsPerPage : listed;
    char pager[64];
    std::snprintf(pager, sizeof pager, "%llu-%llu of %llu", static_cast<unsigned long long>(first + 1),
                  static_cast<unsigned long long>(last), static_cast<unsigned long long>(listed));
    to_wide(t.pager, 64, pager, 63);
    button_items(s, out, m, kCmdSavePagePrevious, {724, 317, 84, 26}, u"Previous", 0, kButtonSmall, first > 0);
    out.push_back(value_text(t.pager, {810, 317, 88, 26}, 15, kSlotText, s.palette.text_muted, kStyleRegular,
                             kTextCentre));
    button_items(s, out, m, kCmdSavePageNext, {900, 317, 84, 26}, u"Next", 0, kButtonSmall, last < listed);
  }
  for (int row = 0; row < kSaveRowsPerPage && first + static_cast<uint64_t>(row) < listed; ++row) {
    // Positions skip the saves of other games: if the second of three saves is another game's, row
    // 1 is index 2. A negative result means there is no such save and ends the page.
    const int64_t found = listed_save_index(source, first + static_cast<uint64_t>(row));
    if (found < 0) break;
    const uint64_t i = static_cast<uint64_t>(found);
    const SaveRecord& save = source->saves[i];
    // Rows start at 348, 388, 428 and 468; being 34 high, the last ends at 502, above the note at
    // 506.
    const float y = 348.0f + 40.0f * static_cast<float>(row);
    out.push_back(fill_rounded({294, y, 690, 34}, 4, Fill::solid(0x961E1430)));
    char16_t title[101], folder[41];
    char bounded[sizeof save.title + 1];
    // The precision stops the read after sizeof - 1 bytes, so a title that fills its field without
    // a terminator is not read past its end.
    std::snprintf(bounded, sizeof bounded, "%.*s", static_cast<int>(sizeof save.title - 1), save.title);
    to_wide(title, 101, bounded[0] ? bounded : "Gravenmoor 3", 100);
    char name[sizeof save.folder_name + 1];
    std::snprintf(name, sizeof name, "%.*s", static_cast<int>(sizeof save.folder_name - 1), save.folder_name);
    to_wide(folder, 41, name, 40);
    // Rounded up, so 1 byte shows as 1 KB and 1025 bytes as 2 KB; 0 bytes stay 0 KB.
    const uint32_t kb = static_cast<uint32_t>((save.total_bytes + 1023) / 1024);
    // The year is stored low byte first: the bytes 213 and 7 give 213 + 7 * 256 = 2005.
    const unsigned year = save.time_stamp[6] | save.time_stamp[7] << 8, month = save.time_stamp[5],
                   day = save.time_stamp[4];
    char tail[64];
    std::snprintf(tail, sizeof tail, "  \xE2\x80\xA2  %u KB  \xE2\x80\xA2  %04u-%02u-%02u", kb, year, month, day);
    char16_t rest[200];
    copy_text(rest, 200, u"  \u2022  ");
    append_text(rest, 200, folder);
    append_ascii(rest, 200, tail);
    // The full row is kept in t because its item or its tooltip points to it. Title (100 at most),
    // separator and folder (45 at most) and size with date (36 at most) come to 181 units, within
    // the 200.
    char16_t* line = t.rows[row];
    copy_text(line, 200, title);
    append_text(line, 200, rest);
    // A row that does not fit loses the end of its title, never its folder, size or date; the
    // whole row is its tooltip.
    const DesignRect box{306, y, 540, 34};
    std::u16string& shown = t.shown_rows[row];
    DrawItem item = value_text(line, box, 16, kSlotText, kLabel, kStyleBold);  // else cut at its end
    // The shortened row is used only if it also measures within the box. It then gets
    // TextFit::kNone, so that it is not cut a second time; otherwise the item keeps the full line
    // and the fit that value_text gave it.
    if (elide_inner(m, u"", title, rest, 16, kSlotText, kStyleBold, box.width, &shown) &&
        fits_width(m, shown.c_str(), 16, kSlotText, kStyleBold, box.width)) {
      item.text = shown.c_str();
      item.fit = TextFit::kNone;
      out.push_back(item);
      out.push_back(tooltip(box, line));
    } else {
      out.push_back(item);
    }
    // Saves of other games are not listed, so a status other than kThisRelease here stands for
    // another region.
    if (save.status == kThisRelease) {
      // Ids 22-37 name the indexes 0-15; a save further down the list is offered by its row.
      const int32_t id = i < 16 ? kCmdImportFirst + static_cast<int32_t>(i) : kCmdImportRowFirst + row;
      // Index 5 has the id kCmdImportFirst + 5 on any page. Index 16 in the top row has
      // kCmdImportRowFirst + 0, which names a save only together with the page on screen.
      button_items(s, out, m, id, {860, y + 4, 116, 26}, u"Import", 0, kButtonSmall, true);
    } else {
      const DesignRect why{860, y, 116, 34};
      out.push_back(text(u"other region", why, 15, kSlotItalic, s.palette.text_dim, kStyleRegular, kTextCentre));
      out.push_back(tooltip(why, u"This Gravenmoor 3 save is from another region. Only USA (SLUS-27481) saves work "
                                 u"with this port."));
    }
  }
  // Below the four rows and beside "Cancel", inside the panel: the note, or in its place the
  // result of an import that failed here (the message line the Settings page shows too).
  const DesignRect note{294, 506, 550, 62};
  if (!s.save_message.empty())
    out.push_back(save_message_item(s, note));
  else
    out.push_back(text(u"The memory card file is only read, never changed. Imported saves go into this installation's "
                       u"memcard folder; anything they replace is kept in UserData\\SaveBackups.",
                       note, 14.5f, kSlotText, s.palette.text_muted, kStyleRegular, kTextNear, kTextNear, true));
  button_items(s, out, m, kCmdReleaseSaveSource, {854, 540, 130, 30}, u"Cancel", 0, kButtonSmall, true);
}

void graphics_page_items(LauncherState& s, DrawList& out, TextMeasure& m, PageTexts&) {
  const bool e = controls_enabled(s);
  const int32_t renderer = s.settings.renderer;
  section_header_items(s, out, kIconMonitor, u"Graphics");
  out.push_back(text(u"Graphics backend", {294, 320, 200, 34}, 19, kSlotText, kLabel, kStyleBold));
  const DesignRect gpu{504, 320, 210, 34}, cpu{720, 320, 210, 34};
  // A renderer value other than 0 or 1 puts a check mark on neither button, while the outline
  // below goes to Software.
  button_items(s, out, m, kCmdRendererGpu, gpu, renderer == 0 ? u"\u2713 Direct3D 11 (GPU)" : u"Direct3D 11 (GPU)", 0,
               kButtonSmall, e);
  button_items(s, out, m, kCmdRendererSoftware, cpu, renderer == 1 ? u"\u2713 Software (CPU)" : u"Software (CPU)", 0,
               kButtonSmall, e);
  out.push_back(stroke_rounded(renderer == 0 ? gpu : cpu, 4, s.palette.accent, 2));
  out.push_back(text(u"Direct3D 11 is the default. Use Software if the picture is wrong or the game will not start on "
                     u"your graphics card.",
                     {294, 360, 690, 40}, 15.5f, kSlotText, s.palette.text_muted, kStyleRegular, kTextNear, kTextNear,
                     true));
  out.push_back(text(u"In development in the native renderer. Each one switches on here once it works in the game:",
                     {294, 410, 690, 26}, 15.5f, kSlotText, s.palette.warn, kStyleItalic));
  struct Planned {
    const char16_t* name;
    float x, y;
  };
  // Captions only: no command is attached and no zone registered, so they do not react to clicks.
  static constexpr Planned planned[] = {
      {u"Display resolution", 294, 440},        {u"Fullscreen / borderless / windowed launch", 644, 440},
      {u"VSync", 294, 467},                     {u"Aspect ratio and widescreen", 644, 467},
      {u"Frame-rate options", 294, 494},        {u"Texture filtering", 644, 494},
      {u"Anti-aliasing", 294, 521},
  };
  for (const Planned& p : planned)
    out.push_back(text(p.name, {p.x, p.y, 340, 26}, 16.5f, kSlotText, s.palette.text_dim, kStyleRegular));
}

void controls_page_items(LauncherState& s, DrawList& out, TextMeasure& m, PageTexts& t) {
  section_header_items(s, out, kIconGamepad, u"Controls");
  out.push_back(text(u"Connected controllers", {294, 318, 300, 28}, 19, kSlotText, kLabel, kStyleBold));
  out.push_back(text(u"updates automatically", {594, 318, 380, 28}, 15, kSlotItalic, s.palette.text_dim, kStyleRegular,
                     kTextFar));
  const int32_t count = s.controller_count < 0 ? 0 : (s.controller_count > kControllerRows ? kControllerRows : s.controller_count);
  if (count == 0)
    out.push_back(text(u"No game controller is connected. Plug in or pair an Xbox, PlayStation or Switch Pro "
                       u"controller; the keyboard works too.",
                       {294, 350, 690, 44}, 16.5f, kSlotText, s.palette.text_muted, kStyleRegular, kTextNear, kTextNear,
                       true));
  // k counts from 1, so the arrays are read at k - 1. The second bound matches the four buffers of
  // t.controllers, whatever kControllerRows is.
  for (int32_t k = 1; k <= count && k <= 4; ++k) {
    const ControllerEntry& c = s.controllers[k - 1];
    const float y = 350.0f + 34.0f * static_cast<float>(k - 1);
    out.push_back(fill_rounded({294, y, 690, 30}, 4, Fill::solid(0x961E1430)));
    out.push_back(icon(kIconGamepad, {302, y + 4, 24, 22}, s.palette.accent));
    char16_t* line = t.controllers[k - 1];
    copy_text(line, 200, c.family_name ? c.family_name : u"Controller");
    append_text(line, 200, u"  -  ");
    char16_t name[128];
    copy_text(name, 128, c.display_name);  // bounded even when the entry's name was not terminated
    append_text(line, 200, name);
    out.push_back(value_text(line, {336, y, 480, 30}, 16.5f, kSlotText, kLabel, kStyleBold));
    // The id follows the row and not the XInput slot: a pad with slot 0 in the second row gets
    // kCmdVibrateFirst + 1. A negative slot marks a pad without XInput, which gets no button.
    if (c.xinput_slot >= 0)
      button_items(s, out, m, kCmdVibrateFirst - 1 + k, {854, y + 2, 124, 26}, u"Test vibration", 0, kButtonSmall, true);
  }
  out.push_back(text(u"The game reads the keyboard and Xbox, PlayStation and Nintendo Switch Pro controllers itself "
                     u"(through SDL2), so no setup is needed here.",
                     {294, 470, 690, 44}, 15.5f, kSlotText, s.palette.text_muted, kStyleRegular, kTextNear, kTextNear,
                     true));
  out.push_back(text(u"In development in the runtime:", {294, 516, 300, 24}, 15.5f, kSlotText, s.palette.warn, kStyleItalic));
  out.push_back(text(u"Button mapping  \u2022  Dead zones  \u2022  In-game vibration", {584, 516, 400, 24}, 15.5f,
                     kSlotText, s.palette.text_dim, kStyleRegular));
}

// A button that cannot work is still drawn, but disabled, with a tooltip over the same rectangle
// that says why.
void about_page_items(LauncherState& s, DrawList& out, TextMeasure& m, PageTexts& t) {
  // Everything stays inside the content panel (its inner frame ends at y 571), the buttons above
  // the bottom cards.
  section_header_items(s, out, kIconInfo, u"About");
  out.push_back(text(u"Gravenmoor 3 Zidaroiled", {298, 318, 520, 32}, 25, kSlotDisplay, s.palette.text, kStyleRegular));
  version_line(t.version, 64);
  out.push_back(text(t.version, {678, 318, 300, 32}, 15, kSlotItalic, s.palette.text_muted, kStyleRegular, kTextFar));
  out.push_back(text(u"Native port by the Gravenmoor 3 Zidaroiled project", {298, 350, 680, 26}, 19, kSlotText,
                     s.palette.accent, kStyleBold));
  out.push_back(text(u"Gravenmoor 3 and its series belong to their creator, developer and publisher. All game content "
                     u"belongs to its rights holders. This unofficial fan project is not affiliated with or endorsed "
                     u"by them and includes no game files: you need your own disc image.",
                     {298, 378, 690, 68}, 15.5f, kSlotText, s.palette.text, kStyleRegular, kTextNear, kTextNear, true));
  out.push_back(text(u"The console program (SLUS-27481) is statically translated from MIPS R5900 code into native x64 "
                     u"Windows code, with native PS2 kernel, IOP, graphics, sound and movie hardware. It is not an "
                     u"emulator.",
                     {298, 448, 690, 46}, 15.5f, kSlotText, s.palette.text_muted, kStyleRegular, kTextNear, kTextNear,
                     true));
  out.push_back(text(u"Open source: SDL2 (zlib), libmpg123 (LGPL-2.1), Cinzel and Cormorant Garamond fonts (SIL Open "
                     u"Font License); their licence texts are in the licenses folder.",
                     {298, 496, 690, 42}, 14.5f, kSlotText, s.palette.text_dim, kStyleRegular, kTextNear, kTextNear,
                     true));
  // Without the project's web address the two web buttons cannot do anything: disabled, with the
  // reason as their tooltip.
  const bool web = project_pages_available();
  const DesignRect bug{298, 540, 200, 30}, logs{510, 540, 200, 30}, news{722, 540, 200, 30};
  button_items(s, out, m, kCmdReportBug, bug, u"Report a Bug", 0, kButtonSmall, web);
  if (!web) out.push_back(tooltip(bug, kNoWebAddressReason));
  const bool install_dir = s.settings.install_dir[0] != 0;
  button_items(s, out, m, kCmdOpenLogFolder, logs, u"Open Log Folder", 0, kButtonSmall, install_dir);
  if (!install_dir) out.push_back(tooltip(logs, u"Choose an install folder first (Setup tab)."));
  button_items(s, out, m, kCmdUpdates, news, u"Updates & News", 0, kButtonSmall, web);
  if (!web) out.push_back(tooltip(news, kNoWebAddressReason));
}

void page_items(LauncherState& s, DrawList& out, TextMeasure& m, PageTexts& t) {
  switch (s.current_tab) {
    case kTabSetup: setup_page_items(s, out, m, t); break;
    case kTabSettings:
      // The flag and the pointer are both required; with either one missing the tab stays on the
      // Settings page.
      if (s.save_source_loaded && s.save_source)
        save_import_page_items(s, out, m, t);
      else
        settings_page_items(s, out, m, t);
      break;
    case kTabGraphics: graphics_page_items(s, out, m, t); break;
    case kTabControls: controls_page_items(s, out, m, t); break;
    default: about_page_items(s, out, m, t); break;
  }
}

}  // namespace gm3::launcher
