// The rows of the settings menu: what each one shows, which field of the working copy it
// edits and how an option index maps to a value. The mods' rows edit the mods' own values.
#include <algorithm>
#include <cstdio>
#include <utility>

#include "runtime/host/mods.h"
#include "runtime/host/settings.h"
#include "runtime/host/settings_menu.h"

namespace gm3 {
namespace {

using Size = std::pair<int64_t, int64_t>;  // width, height

std::string size_text(int64_t w, int64_t h) { return std::to_string(w) + " x " + std::to_string(h); }

// A zero denominator is treated as 1. 60000/1001 gives "59.94 Hz".
std::string rate_text(uint32_t num, uint32_t den) {
  char text[48];
  std::snprintf(text, sizeof text, "%.2f Hz", static_cast<double>(num) / (den ? den : 1));
  return text;
}

// The distinct sizes of the display-mode list (the first entry of each), ascending.
std::vector<Size> resolution_list() {
  std::vector<Size> sizes;
  for (const DisplayModeEntry& m : menu_display_modes()) {
    const Size s{m.width, m.height};
    if (std::find(sizes.begin(), sizes.end(), s) == sizes.end()) sizes.push_back(s);
  }
  // Pairs compare by width, then height, so 1280 x 720 comes before 1280 x 960.
  std::stable_sort(sizes.begin(), sizes.end());
  return sizes;
}

// The distinct rates offered for the working fullscreen size, ascending.
std::vector<DisplayModeEntry> refresh_list() {
  const PcSettings& w = working_settings();
  std::vector<DisplayModeEntry> rates;
  for (const DisplayModeEntry& m : menu_display_modes()) {
    if (static_cast<int64_t>(m.width) != w.fullscreen_width || static_cast<int64_t>(m.height) != w.fullscreen_height)
      continue;
    // Compares the fractions by cross-multiplying, which is exact: 60/1 and 120/2 both give 120
    // and count as one rate, while 60/1 and 60000/1001 give 60060 and 60000 and stay apart. The
    // 64-bit products cannot overflow.
    const bool known = std::any_of(rates.begin(), rates.end(), [&](const DisplayModeEntry& r) {
      return static_cast<uint64_t>(r.refresh_den) * m.refresh_num == static_cast<uint64_t>(r.refresh_num) * m.refresh_den;
    });
    if (!known) rates.push_back(m);
  }
  const auto rate = [](const DisplayModeEntry& m) {
    return static_cast<double>(m.refresh_num) / (m.refresh_den ? m.refresh_den : 1);
  };
  std::stable_sort(rates.begin(), rates.end(),
                   [&](const DisplayModeEntry& a, const DisplayModeEntry& b) { return rate(a) < rate(b); });
  return rates;
}

// The window sizes that fit the work area, with the current one always among them.
std::vector<Size> window_size_list() {
  int work_w = 1920, work_h = 1080;
  menu_work_area(&work_w, &work_h);
  std::vector<Size> sizes;
  const auto offer = [&](int64_t w, int64_t h) {
    // Both dimensions must fit. In a 1920 x 1080 area the list is 640 x 480, 960 x 720, 1280 x 960
    // and 1440 x 1080; 1920 x 1440 is too high.
    if (w <= work_w && h <= work_h) sizes.push_back({w, h});
  };
  for (int i = 1; i <= 8; ++i) offer(640 * i, 480 * i);
  offer(960, 720);
  offer(1440, 1080);
  std::sort(sizes.begin(), sizes.end());
  sizes.erase(std::unique(sizes.begin(), sizes.end()), sizes.end());
  const PcSettings& s = working_settings();
  const Size current{s.window_width, s.window_height};
  // Adds a size that is not one of the presets or no longer fits, so that the row can show it and
  // stepping starts from its place in the order.
  if (std::find(sizes.begin(), sizes.end(), current) == sizes.end()) {
    sizes.push_back(current);
    std::sort(sizes.begin(), sizes.end());
  }
  return sizes;
}

// Gives the position of the first match, or none. Rows with an extra first entry pass -1 and add
// 1, so an unlisted value falls on that entry, index 0.
template <typename T>
int index_of(const std::vector<T>& list, const T& value, int none) {
  const auto it = std::find(list.begin(), list.end(), value);
  return it == list.end() ? none : static_cast<int>(it - list.begin());
}

MenuRow header(const char* label) {
  MenuRow row;
  row.label = label;
  row.is_header = 1;
  return row;
}

// A row whose option index is the field's value.
MenuRow fixed_row(const char* label, int PcSettings::*field, std::vector<std::string> options, bool restart = false) {
  // The callbacks hold a member pointer, not an address inside the record, and look up the working
  // copy at each call. The order of the option texts defines the stored numbers, so moving a text
  // changes what saved settings mean. set does not check the range; change_row_value() clamps
  // before calling it.
  MenuRow row;
  row.label = label;
  row.options = [options = std::move(options)] { return options; };
  row.get = [field] { return working_settings().*field; };
  row.set = [field](int index) { working_settings().*field = index; };
  row.needs_restart = restart ? 1 : 0;
  return row;
}

// The options are replaced by a function because exclusive fullscreen may not be on offer. If the
// stored mode is 2 and only two options exist, the row shows "-" until a step brings it to 1.
MenuRow display_mode_row() {
  MenuRow row = fixed_row("Display Mode", &PcSettings::display_mode, {});
  row.options = [] {
    std::vector<std::string> options{"Windowed", "Borderless Fullscreen"};
    if (menu_exclusive_fullscreen_offered()) options.push_back("Exclusive Fullscreen");
    return options;
  };
  return row;
}

// Index 0 is "Desktop", stored as 0 x 0; index k is entry k - 1 of the sorted sizes. A stored size
// missing from the list also reads as 0, but the field keeps it until the row is changed.
MenuRow resolution_row() {
  MenuRow row;
  row.label = "Resolution";
  row.options = [] {
    std::vector<std::string> options{"Desktop"};
    for (const Size& s : resolution_list()) options.push_back(size_text(s.first, s.second));
    return options;
  };
  row.get = [] {
    const PcSettings& w = working_settings();
    return index_of(resolution_list(), Size{w.fullscreen_width, w.fullscreen_height}, -1) + 1;
  };
  row.set = [](int index) {
    const std::vector<Size> sizes = resolution_list();
    PcSettings& w = working_settings();
    const bool inside = index >= 1 && static_cast<size_t>(index) <= sizes.size();
    w.fullscreen_width = inside ? static_cast<int>(sizes[static_cast<size_t>(index) - 1].first) : 0;
    w.fullscreen_height = inside ? static_cast<int>(sizes[static_cast<size_t>(index) - 1].second) : 0;
    // The old rate belonged to the old size, so it returns to 0/1, shown as "Highest".
    w.fullscreen_refresh_num = 0;
    w.fullscreen_refresh_den = 1;
  };
  return row;
}

// Lists rates for the working fullscreen size, so its options change with the Resolution row.
// Index 0 stands for 0/1, index k for entry k - 1.
MenuRow refresh_row() {
  MenuRow row;
  row.label = "Refresh Rate";
  row.options = [] {
    std::vector<std::string> options{"Highest"};
    for (const DisplayModeEntry& m : refresh_list()) options.push_back(rate_text(m.refresh_num, m.refresh_den));
    return options;
  };
  row.get = [] {
    const PcSettings& w = working_settings();
    const std::vector<DisplayModeEntry> rates = refresh_list();
    for (size_t k = 0; k < rates.size(); ++k) {
      // Needs the same numerator and denominator, which set copies from this very list. Anything
      // else shows as "Highest".
      if (static_cast<int64_t>(rates[k].refresh_num) == w.fullscreen_refresh_num &&
          static_cast<int64_t>(rates[k].refresh_den) == w.fullscreen_refresh_den)
        return static_cast<int>(k + 1);
    }
    return 0;
  };
  row.set = [](int index) {
    const std::vector<DisplayModeEntry> rates = refresh_list();
    PcSettings& w = working_settings();
    if (index >= 1 && static_cast<size_t>(index) <= rates.size()) {
      w.fullscreen_refresh_num = static_cast<int>(rates[static_cast<size_t>(index) - 1].refresh_num);
      w.fullscreen_refresh_den = static_cast<int>(rates[static_cast<size_t>(index) - 1].refresh_den);
    } else {
      w.fullscreen_refresh_num = 0;
      w.fullscreen_refresh_den = 1;
    }
  };
  return row;
}

// Has no extra first entry, so the index is the list position itself. window_size_list() includes
// the current size, so get finds it.
MenuRow window_size_row() {
  MenuRow row;
  row.label = "Window Size";
  row.options = [] {
    std::vector<std::string> options;
    for (const Size& s : window_size_list()) options.push_back(size_text(s.first, s.second));
    return options;
  };
  row.get = [] {
    const PcSettings& w = working_settings();
    return index_of(window_size_list(), Size{w.window_width, w.window_height}, -1);
  };
  row.set = [](int index) {
    const std::vector<Size> sizes = window_size_list();
    // An index outside the list leaves the size alone, as there is no default entry to fall back
    // on.
    if (index < 0 || static_cast<size_t>(index) >= sizes.size()) return;
    working_settings().window_width = static_cast<int>(sizes[static_cast<size_t>(index)].first);
    working_settings().window_height = static_cast<int>(sizes[static_cast<size_t>(index)].second);
  };
  return row;
}

// An empty adapter name stands for "Automatic". A stored name that is not among the adapters found
// at opening also shows as "Automatic", and stays stored until the row is changed.
MenuRow adapter_row() {
  MenuRow row;
  row.label = "Graphics Adapter";
  row.needs_restart = 1;
  row.options = [] {
    std::vector<std::string> options{"Automatic"};
    for (const std::string& name : menu_adapter_names()) options.push_back(name);
    return options;
  };
  row.get = [] { return index_of(menu_adapter_names(), working_settings().adapter, -1) + 1; };
  row.set = [](int index) {
    const std::vector<std::string>& names = menu_adapter_names();
    const bool inside = index >= 1 && static_cast<size_t>(index) <= names.size();
    working_settings().adapter = inside ? names[static_cast<size_t>(index) - 1] : std::string();
  };
  return row;
}

// Offers 21 steps from 0% to 100%. A stored volume between steps is rounded down for display: 73
// gives index 14, "70%", and a step right stores 75.
MenuRow volume_row() {
  MenuRow row;
  row.label = "Master Volume";
  row.options = [] {
    std::vector<std::string> options;
    for (int i = 0; i <= 20; ++i) options.push_back(std::to_string(5 * i) + "%");
    return options;
  };
  row.get = [] { return working_settings().volume / 5; };
  row.set = [](int index) { working_settings().volume = 5 * std::clamp(index, 0, 20); };
  return row;
}

// Reads and writes the mod's own bool directly, so a change holds at once and neither APPLY nor
// CANCEL touches it; write_settings() saves it. The bool must outlive the row. With a null pointer
// the row shows "Off" and ignores changes.
MenuRow mod_row(const ModOptionRow& option) {
  MenuRow row;
  row.label = option.label;
  bool* value = option.value;
  row.options = [] { return std::vector<std::string>{"Off", "On"}; };
  row.get = [value] { return value && *value ? 1 : 0; };
  row.set = [value](int index) {
    if (value) *value = index != 0;
  };
  return row;
}

}  // namespace

// Clearing the list invalidates references to the old rows, so callers must copy what they still
// need. Which rows exist depends on the working copy: VSync is at index 3 in windowed mode, 2 in
// borderless, and 3 or 4 in exclusive, depending on whether a size is chosen.
void build_rows() {
  std::vector<MenuRow>& rows = settings_menu_rows();
  rows.clear();
  const PcSettings& w = working_settings();

  rows.push_back(header("DISPLAY"));
  rows.push_back(display_mode_row());
  if (w.display_mode == 2) rows.push_back(resolution_row());
  // "Desktop" has no size to look up rates for, so the row appears only once a size is set.
  if (w.display_mode == 2 && w.fullscreen_width != 0) rows.push_back(refresh_row());
  if (w.display_mode == 0) rows.push_back(window_size_row());
  rows.push_back(fixed_row("VSync", &PcSettings::vsync, {"Off", "On"}));
  rows.push_back(fixed_row("Scaling", &PcSettings::scaling, {"Fit to screen (4:3)", "Integer (pixel-perfect)"}));
  rows.push_back(fixed_row("Image Filter", &PcSettings::filter, {"Sharp", "Smooth"}));
  rows.push_back(fixed_row("Sharpening", &PcSettings::sharpening, {"Off", "Low", "Medium", "High"}));

  rows.push_back(header("GRAPHICS"));
  rows.push_back(fixed_row("Renderer", &PcSettings::renderer, {"Direct3D 11 (GPU)", "Software (CPU)"}, true));
  // Index 0 is automatic and 1 to 4 are the scale itself, matching render_scale.
  rows.push_back(fixed_row("Render Resolution", &PcSettings::render_scale,
                           {"Auto (match display)", "Native PS2 (512 x 448)", "Up to 2x (1024 x 896)",
                            "Up to 3x (1536 x 1344)", "Up to 4x (2048 x 1792)"}));
  rows.push_back(fixed_row("Texture Filtering", &PcSettings::texture_filter, {"Original", "Smooth (bilinear)"}));
  rows.push_back(adapter_row());

  rows.push_back(header("AUDIO"));
  rows.push_back(volume_row());

  rows.push_back(header("INTERFACE"));
  rows.push_back(fixed_row("Performance Overlay", &PcSettings::perf_overlay, {"Off", "On"}));

  const std::vector<ModOptionRow> mods = mod_option_rows();
  // The header is left out when there are no mod options, so no empty section appears.
  if (!mods.empty()) rows.push_back(header("MODS"));
  for (const ModOptionRow& option : mods) rows.push_back(mod_row(option));
}

}  // namespace gm3
