/*
 * Runs the settings menu as a small state machine around the global settings copies. Opening
 * copies the live settings into the working copy and takes the mode and adapter lists; keyboard
 * and pointer input then change values through the callbacks of the rows. Applying copies the
 * working copy back to the live one and, after a display change, holds the write to disk until the
 * user keeps or reverts it or the deadline passes. Drawing also records the hit regions, so
 * pointer input acts on the rectangles of the last drawing.
 */
#include "runtime/host/settings_menu.h"

#include <algorithm>
#include <string>

#include "runtime/core/host_time.h"
#include "runtime/gpu/gpu.h"
#include "runtime/host/overlay.h"
#include "runtime/host/settings.h"
#include "runtime/host/window.h"

namespace gm3 {
namespace {

// 15 seconds, in the unit of host_time_us().
constexpr uint64_t kConfirmationMicroseconds = 15000000;
constexpr int kButtonCount = 5;
// Indexed by the MenuButton values 0 to 4, so the order must match that enum.
constexpr const char* kButtonLabels[kButtonCount] = {"APPLY", "CANCEL", "RESTORE DEFAULTS", "BACK", "EXIT GAME"};
constexpr const char* kLeftMark = "\xE2\x80\xB9  ";   // U+2039 and two spaces
constexpr const char* kRightMark = "  \xE2\x80\xBA";  // two spaces and U+203A
constexpr const char* kHint =
    "Up/Down select    Left/Right change    Enter / A confirm    Esc / B back    * applies after restart";

struct MenuState {
  bool open = false;
  // 0 to row_count(): a value below the count is a row, the count itself is the button bar.
  int cursor = 0;
  int button = 0;
  // While set, input goes to the confirmation dialog instead of the rows and the bar.
  bool pending = false;
  uint64_t deadline = 0;
  int choice = 0;
  // Taken once at opening, so option indexes keep their meaning while the menu is open.
  std::vector<DisplayModeEntry> modes;
  std::vector<std::string> adapters;
};

MenuState g_menu;
std::vector<MenuRow> g_rows;
std::vector<MenuHitRegion> g_regions;
SettingsMenuHostForTests g_host;

int row_count() { return static_cast<int>(g_rows.size()); }
bool on_bar() { return g_menu.cursor >= row_count(); }

// Rebuilds the rows; a cursor on the bar stays on the bar when the number of rows changes.
void rebuild_rows() {
  // Must be read before build_rows(), because the same cursor value can mean a row under one row
  // count and the bar under another.
  const bool bar = on_bar();
  build_rows();
  if (bar || g_menu.cursor > row_count()) g_menu.cursor = row_count();
  if (g_menu.cursor < 0) g_menu.cursor = 0;
}

// Makes the working copy live and decides what follows. A volume change alone is saved at once; a
// changed render scale or fullscreen size waits for the dialog first; a changed renderer or
// adapter adds the restart notice.
void apply_working_copy() {
  // A copy, not a reference: the live record is overwritten below, and this is what a revert
  // brings back.
  const PcSettings old = live_settings();
  const PcSettings& w = working_settings();
  const bool restart = w.renderer != old.renderer || w.adapter != old.adapter;
  // The window size counts only in windowed mode, as it has no visible effect to confirm in the
  // others.
  const bool confirm = w.display_mode != old.display_mode || w.fullscreen_width != old.fullscreen_width ||
                       w.fullscreen_height != old.fullscreen_height ||
                       w.fullscreen_refresh_num != old.fullscreen_refresh_num ||
                       w.fullscreen_refresh_den != old.fullscreen_refresh_den ||
                       (w.display_mode == 0 && (w.window_width != old.window_width || w.window_height != old.window_height)) ||
                       w.render_scale != old.render_scale;
  live_settings() = w;
  set_texture_filtering(live_settings().texture_filter);
  apply_display_mode();
  if (confirm) {
    g_menu.pending = true;
    g_menu.choice = 0;
    // The whole record is kept, so a revert also undoes other fields changed by the same apply,
    // such as the volume.
    revert_settings() = old;
    g_menu.deadline = host_time_us() + kConfirmationMicroseconds;
  } else {
    write_settings();
  }
  if (restart) show_notice("Renderer and graphics adapter changes apply after restarting the game", 6);
}

void activate_button(int id) {
  switch (id) {
    case kButtonApply: apply_working_copy(); break;
    case kButtonCancel:
      // Discards edits not yet applied and leaves the menu open. The rows are rebuilt because the
      // display mode decides which of them exist.
      working_settings() = live_settings();
      rebuild_rows();
      break;
    case kButtonRestoreDefaults:
      // Changes the working copy only; the defaults take effect with APPLY.
      working_settings() = PcSettings{};
      rebuild_rows();
      break;
    case kButtonBack: close_settings_menu(); break;
    case kButtonExitGame: exit_game();
    default: break;
  }
}

// Moves one place round a ring of n + 1 positions, the rows and then the bar, passing over
// headers. With 16 rows, down from the bar (16) gives 0, a header, and goes on to 1; up from 1
// passes 0 and lands on 16.
void step_cursor(int forward) {
  const int n = row_count();
  int a = std::clamp(g_menu.cursor, 0, n);
  for (int steps = 0; steps <= n; ++steps) {
    a = forward ? (a + n + 2) % (n + 1) : (a + n) % (n + 1);
    // The bar is tested first, since position n has no entry in g_rows. It also ends the loop when
    // there are only headers.
    if (a >= n || !g_rows[static_cast<size_t>(a)].is_header) break;
  }
  g_menu.cursor = a;
}

// The right and bottom edges are outside, so adjoining rows never both claim a point.
bool contains(const MenuHitRegion& r, int x, int y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

void add_region(int x, int y, int w, int h, int row, int button) {
  MenuHitRegion r;
  r.x = x, r.y = y, r.width = w, r.height = h, r.row = row, r.button = button;
  g_regions.push_back(r);
}

// A button of the bar or the dialog: its box, outline and label.
void draw_button(int x, int y, int w, int h, const std::string& label, int size, bool highlighted) {
  add_fill_item(x, y, w, h, highlighted ? 0xF02020A0u : 0xC0141420u);
  add_frame_item(x, y, w, h, 1, highlighted ? 0xFF6060E0u : 0xFF10106Eu);
  add_text_item(x, y, w, h, label, size, kFontSerifBold, highlighted ? 0xFFFFFFFFu : 0xFFD2DCE6u, kAlignCentre,
                false);
}

// Builds the value with a mark on each side that can still be stepped to. Of five options, index 0
// shows only the right mark and index 4 only the left. An index outside the list, or a row without
// options, shows "-".
std::string value_text(const MenuRow& row) {
  const std::vector<std::string> options = row.options ? row.options() : std::vector<std::string>{};
  const int k = static_cast<int>(options.size());
  const int v = row.get ? row.get() : -1;
  std::string text = v > 0 ? kLeftMark : "   ";
  text += v >= 0 && v < k ? options[static_cast<size_t>(v)] : std::string("-");
  // Widened to 64 bits so that adding 1 cannot overflow for a large stored value.
  text += static_cast<int64_t>(v) + 1 < k ? kRightMark : "   ";
  return text;
}

}  // namespace

std::vector<MenuRow>& settings_menu_rows() { return g_rows; }

bool settings_menu_open() { return g_menu.open; }

void open_settings_menu() {
  g_menu.open = true;
  working_settings() = live_settings();
  // Row 0 is the DISPLAY header, so the first selectable row is 1.
  g_menu.cursor = 1;
  g_menu.button = 0;
  g_menu.pending = false;
  g_menu.choice = 0;
  // Both lists and the working copy must be in place before build_rows(), which reads them.
  g_menu.modes = g_host.display_modes ? g_host.display_modes() : list_display_modes();
  g_menu.adapters = g_host.adapters ? g_host.adapters() : list_graphics_adapters();
  build_rows();
  if (g_menu.cursor > row_count()) g_menu.cursor = row_count();
}

void close_settings_menu() {
  // Closing counts as not confirming, so the old display settings are back in the live record
  // before it is written. Unapplied edits are not written, and the next opening overwrites them.
  if (g_menu.pending) resolve_display_confirmation(false);
  g_menu.open = false;
  write_settings();
}

void settings_menu_event(int event) {
  if (!g_menu.open || event < 0 || event > kMenuBack) return;
  if (g_menu.pending) {
    // The dialog has two buttons, so each of the four directions simply swaps the choice.
    if (event <= kMenuRight) g_menu.choice ^= 1;
    else if (event == kMenuConfirm) resolve_display_confirmation(g_menu.choice == 0);
    else resolve_display_confirmation(false);
    return;
  }
  const int n = row_count();
  switch (event) {
    case kMenuUp: step_cursor(0); break;
    case kMenuDown: step_cursor(1); break;
    case kMenuLeft:
    case kMenuRight: {
      const int delta = event == kMenuLeft ? -1 : 1;
      if (!on_bar()) change_row_value(g_menu.cursor, delta);
      else g_menu.button = (g_menu.button + kButtonCount + delta) % kButtonCount;
      break;
    }
    case kMenuConfirm:
      // Confirming on a row does not apply at once but moves to APPLY, so a second confirm
      // applies.
      if (!on_bar()) {
        g_menu.cursor = n;
        g_menu.button = kButtonApply;
      } else {
        activate_button(g_menu.button);
      }
      break;
    case kMenuBack: close_settings_menu(); break;
    default: break;
  }
}

void change_row_value(int index, int delta) {
  if (index < 0 || index >= row_count()) return;
  const MenuRow& row = g_rows[static_cast<size_t>(index)];
  if (row.is_header || !row.options || !row.get || !row.set) return;
  const int64_t count = static_cast<int64_t>(row.options().size());
  if (count == 0) return;
  // Clamped rather than wrapped. A stored index beyond the list is pulled back in: with two
  // options and a value of 2, either direction ends at 1.
  int64_t v = static_cast<int64_t>(row.get()) + delta;
  if (v >= count) v = count - 1;
  else if (v < 0) v = 0;
  // Copied because build_rows() clears the list that row refers to.
  const std::string label = row.label;
  row.set(static_cast<int>(v));
  build_rows();
  // A changed value can add or remove rows, so the old index may now belong to another row.
  for (int i = 0; i < row_count(); ++i)
    if (g_rows[static_cast<size_t>(i)].label == label) g_menu.cursor = i;
  if (g_menu.cursor > row_count()) g_menu.cursor = row_count();
}

void resolve_display_confirmation(bool keep) {
  g_menu.pending = false;
  if (keep) {
    write_settings();
    return;
  }
  // Live and working copies both return to the old values, so the menu shows what is in force.
  // apply_working_copy() wrote nothing for the rejected change, so there is no write here.
  live_settings() = revert_settings();
  working_settings() = revert_settings();
  set_texture_filtering(live_settings().texture_filter);
  apply_display_mode();
  rebuild_rows();
  show_notice("Display settings reverted", 3);
}

// Has to be called repeatedly while the menu waits, as nothing else here watches the deadline. A
// late call still reverts.
void check_confirmation_timeout() {
  if (g_menu.pending && host_time_us() >= g_menu.deadline) resolve_display_confirmation(false);
}

void settings_menu_pointer(int x, int y, bool clicked, int wheel) {
  if (!g_menu.open) return;
  if (g_menu.pending) {
    // The rows and the bar stay in the region list behind the dialog, so only its two buttons are
    // accepted.
    for (const MenuHitRegion& r : g_regions) {
      if ((r.button != kButtonKeep && r.button != kButtonRevert) || !contains(r, x, y)) continue;
      // KEEP (100) becomes choice 0 and REVERT (101) choice 1.
      g_menu.choice = r.button - kButtonKeep;
      if (clicked) resolve_display_confirmation(r.button == kButtonKeep);
      return;
    }
    return;
  }
  for (const MenuHitRegion& r : g_regions) {
    if (!contains(r, x, y)) continue;
    if (r.button >= 0 && r.button < kButtonCount) {
      // Hovering alone moves the selection, so the highlight follows the pointer; only a click or
      // the wheel acts.
      g_menu.cursor = row_count();
      g_menu.button = r.button;
      if (clicked) activate_button(r.button);
    } else if (r.button == -1 && r.row >= 0 && r.row < row_count()) {
      g_menu.cursor = r.row;
      // The left three quarters step down, the last quarter steps up. A region at x 220 and 340
      // wide splits at 220 + 255 = 475.
      if (clicked) change_row_value(r.row, x < r.x + (3 * r.width) / 4 ? -1 : 1);
      // Goes through the cursor, which change_row_value() has moved along if a click in the same
      // call shifted the row.
      if (wheel != 0) change_row_value(g_menu.cursor, wheel > 0 ? 1 : -1);
    }
    return;
  }
}

void draw_settings_menu(int W, int H) {
  // Regions are rebuilt with each drawing, in the same W x H coordinates that the pointer position
  // must use.
  g_regions.clear();
  add_fill_item(0, 0, W, H, 0x8C000000);

  const int n = row_count();
  // The five extra lines leave room for the title, the button bar, the hint and the spacing.
  const int lines = n + 5;
  int s = std::max(H / 38, 14);
  int rowH = (3 * s) / 2;
  const int PW = std::min(std::max(30 * s, 11 * W / 20), W - 40);
  int PH = 3 * s + lines * rowH;
  // Shrinks the text to fit a low picture. At H = 480 with 16 rows, s = 14 and rowH = 21 give PH =
  // 483, above 460; s becomes 14 * 460 / 483 = 13, rowH 19 and PH 438. The floor of 11 keeps the
  // text legible, even if the panel is then too tall.
  if (PH > H - 20) {
    s = std::max(s * (H - 20) / PH, 11);
    rowH = (3 * s) / 2;
    PH = 3 * s + lines * rowH;
  }
  const int PX = (W - PW) / 2;
  const int PY = std::max((H - PH) / 2, 10);

  add_fill_item(PX, PY, PW, PH, 0xEE06060A);
  add_frame_item(PX, PY, PW, PH, 2, 0xFF10106E);
  add_frame_item(PX + 5, PY + 5, PW - 10, PH - 10, 1, 0x80101060);

  int y = PY + s;
  add_text_item(PX, y, PW, (3 * rowH) / 2, "PC SETTINGS", s + s / 2, kFontSerifBold, 0xFFD2DCE6, kAlignCentre, true);
  y += (3 * rowH) / 2;
  add_fill_item(PX + PW / 4, y, PW / 2, 1, 0xFF1E1EA8);
  y += s / 2;

  for (int i = 0; i < n; ++i, y += rowH) {
    const MenuRow& row = g_rows[static_cast<size_t>(i)];
    if (row.is_header) {
      add_text_item(PX + s, y, PW, rowH, row.label, 4 * s / 5, kFontSerifBold, 0xFF5050C0, kAlignLeft, false);
      continue;
    }
    const bool highlighted = g_menu.cursor == i && !g_menu.pending;
    if (highlighted) add_fill_item(PX + s, y, PW - 2 * s, rowH, 0xC0141450);
    const uint32_t label_colour = highlighted ? 0xFFFFFFFFu : 0xFFD2DCE6u;
    const uint32_t value_colour = highlighted ? 0xFFFFFFFFu : 0xFF8C96A0u;
    add_text_item(PX + 2 * s, y, PW / 2 - 2 * s, rowH, row.needs_restart ? row.label + "  *" : row.label, s,
                  kFontSerif, label_colour, kAlignLeft, true);
    add_text_item(PX + PW / 2, y, PW / 2 - 2 * s, rowH, value_text(row), s, kFontSerif, value_colour, kAlignRight,
                  true);
    // Starts 4 * s left of the value column and ends at its right edge. Headers add no region, so
    // the pointer cannot select them.
    add_region(PX + PW / 2 - 4 * s, y, PW / 2 + 2 * s, rowH, i, -1);
  }

  y += s / 2;
  const int yb = y;
  int b = 9 * s / 10;
  int widths[kButtonCount];
  // Starts with the four gaps of width s between the five buttons.
  int total = 4 * s;
  for (int j = 0; j < kButtonCount; ++j) total += widths[j] = measure_text(kButtonLabels[j], b, kFontSerifBold) + 2 * b;
  if (total > PW - 2 * s) {
    // Scales the label size by the available share and measures again, since text width need not
    // scale exactly.
    b = b * (PW - 2 * s) / total;
    for (int j = 0; j < kButtonCount; ++j) widths[j] = measure_text(kButtonLabels[j], b, kFontSerifBold) + 2 * b;
    total = PW - 2 * s;
  }
  int x = PX + (PW - total) / 2;
  for (int j = 0; j < kButtonCount; ++j) {
    const bool highlighted = on_bar() && g_menu.button == j && !g_menu.pending;
    draw_button(x, yb, widths[j], rowH, kButtonLabels[j], b, highlighted);
    add_region(x, yb, widths[j], rowH, -1, j);
    x += widths[j] + s;
  }

  add_text_item(PX, yb + rowH + s / 2, PW, rowH, kHint, std::max(2 * s / 3, 10), kFontSans, 0xFF8C96A0, kAlignCentre,
                false);

  if (!g_menu.pending) return;
  const int DW = std::min(26 * s, W - 40);
  const int DH = 5 * rowH;
  const int DX = (W - DW) / 2;
  const int DY = (H - DH) / 2;
  add_fill_item(DX, DY, DW, DH, 0xF8040406);
  add_frame_item(DX, DY, DW, DH, 2, 0xFF1E1EA8);
  add_text_item(DX, DY + rowH / 2, DW, rowH, "Keep these display settings?", s, kFontSerifBold, 0xFFD2DCE6,
                kAlignCentre, true);
  const uint64_t now = host_time_us();
  // The min keeps the unsigned difference from wrapping once the deadline has passed. Adding 1
  // rounds a started second up: 400000 microseconds left shows 1, not 0.
  const uint64_t seconds = (g_menu.deadline - std::min(now, g_menu.deadline)) / 1000000 + 1;
  add_text_item(DX, DY + (3 * rowH) / 2, DW, rowH, "Reverting in " + std::to_string(seconds) + " seconds", 4 * s / 5,
                kFontSerif, 0xFF8C96A0, kAlignCentre, true);
  const int bw = 7 * s, by = DY + 3 * rowH;
  // The two buttons sit either side of the dialog's centre with a gap of about s.
  const int keep_x = DX + DW / 2 - 7 * s - s / 2, revert_x = DX + DW / 2 + s / 2;
  draw_button(keep_x, by, bw, rowH, "KEEP", 9 * s / 10, g_menu.choice == 0);
  add_region(keep_x, by, bw, rowH, -1, kButtonKeep);
  draw_button(revert_x, by, bw, rowH, "REVERT", 9 * s / 10, g_menu.choice == 1);
  add_region(revert_x, by, bw, rowH, -1, kButtonRevert);
}

const std::vector<DisplayModeEntry>& menu_display_modes() { return g_menu.modes; }
const std::vector<std::string>& menu_adapter_names() { return g_menu.adapters; }

void menu_work_area(int* width, int* height) {
  // Preset so that a source which writes nothing still leaves a size to work with.
  int w = 1920, h = 1080;
  if (g_host.work_area) g_host.work_area(&w, &h);
  else monitor_work_area_size(&w, &h);
  *width = w;
  *height = h;
}

bool menu_exclusive_fullscreen_offered() {
  return g_host.exclusive_available ? g_host.exclusive_available() : exclusive_fullscreen_available();
}

int settings_menu_cursor() { return g_menu.cursor; }
int settings_menu_button() { return g_menu.button; }
bool settings_menu_confirmation_pending() { return g_menu.pending; }
int settings_menu_confirmation_choice() { return g_menu.choice; }
uint64_t settings_menu_confirmation_deadline() { return g_menu.deadline; }
const std::vector<MenuHitRegion>& settings_menu_regions() { return g_regions; }

void settings_menu_set_host_for_tests(const SettingsMenuHostForTests& host) { g_host = host; }

// Unlike close_settings_menu(), this drops a pending confirmation without reverting or saving.
void settings_menu_reset_for_tests() {
  g_menu = MenuState{};
  g_rows.clear();
  g_regions.clear();
  g_host = SettingsMenuHostForTests{};
}

}  // namespace gm3
