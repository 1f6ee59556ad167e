#include "launcher/app/settings.h"

#include <cstdio>
#include <string>

#include "launcher/app/file_ops.h"
#include "launcher/app/profile.h"

namespace gm3::launcher {
namespace {

struct NumberKey {
  const char16_t* key;
  int32_t LauncherSettings::*field;
};

// The keys of the file in the order they are written: three texts, then nine numbers.
template <typename S>
auto text_field(S* s, int k) -> decltype(&s->install_dir[0]) {
  switch (k) {
    case 0: return s->install_dir;
    case 1: return s->last_iso;
    default: return s->runtime_exe;
  }
}
constexpr const char16_t* kTextNames[] = {u"InstallDir", u"LastIso", u"RuntimeExe"};
constexpr NumberKey kNumberKeys[] = {
    {u"MusicOn", &LauncherSettings::music_on},
    {u"MusicVolume", &LauncherSettings::music_volume},
    {u"MusicFades", &LauncherSettings::music_fades},
    {u"AutoCheck", &LauncherSettings::auto_check},
    {u"Renderer", &LauncherSettings::renderer},
    {u"ReturnAfterGame", &LauncherSettings::return_after_game},
    {u"AnimatedEffects", &LauncherSettings::animated_effects},
    {u"Storm", &LauncherSettings::storm},
    {u"ReducedFlashing", &LauncherSettings::reduced_flashing},
};

constexpr size_t kKeyCount = 3 + sizeof kNumberKeys / sizeof kNumberKeys[0];

// The twelve keys in the order of the file, each with its value as the file holds it.
struct KeyValues {
  const char16_t* keys[kKeyCount];
  std::u16string values[kKeyCount];
  const char16_t* value_texts[kKeyCount];
  explicit KeyValues(const LauncherSettings& s) {
    for (int k = 0; k < 3; ++k) {
      keys[k] = kTextNames[k];
      values[k] = text_field(&s, k);
    }
    size_t k = 3;
    for (const NumberKey& n : kNumberKeys) {
      char digits[16];
      std::snprintf(digits, sizeof digits, "%d", static_cast<int>(s.*n.field));
      char16_t value[16];
      utf8_to_wide(value, 16, digits);
      keys[k] = n.key;
      values[k++] = value;
    }
    for (size_t i = 0; i < kKeyCount; ++i) value_texts[i] = values[i].c_str();
  }
};

// Whether the file, read as the next start reads it, holds every key with these values (a
// missing key is no value: it would read as its default).
bool reads_back_as(const KeyValues& kv, const char16_t* file) {
  for (size_t k = 0; k < kKeyCount; ++k) {
    char16_t got[kPathCapacity];
    profile_read_string(file, kSettingsSection, kv.keys[k], u"\x01", got, kPathCapacity);
    if (kv.values[k] != got) return false;
  }
  return true;
}

// A settings file where there is none yet, written whole: under its ".partial" name, flushed
// and read back, moved into its place (a rename that never replaces), its folder flushed, and
// read back there. False when any step fails: then no file is left in its place that would be
// read in place of what was meant (a start reads a file there whatever it holds).
bool write_whole(const KeyValues& kv, const char16_t* file) {
  char16_t staged[kPathCapacity], folder[kPathCapacity];
  copy_text(staged, kPathCapacity, file);
  append_text(staged, kPathCapacity, u".partial");
  if (text_length(staged) != text_length(file) + 8) return false;  // no room for the name
  parent_folder(folder, kPathCapacity, file);
  const std::string bytes = profile_file_bytes(kSettingsSection, kv.keys, kv.value_texts, kKeyCount);
  FileSlot out;
  bool ok = create_for_write(&out, staged) && write_all(&out, bytes.data(), bytes.size()) && flush_file(&out);
  close_file(&out);
  ok = ok && reads_back_as(kv, staged);
  const bool moved = ok && move_no_replace(staged, file);
  ok = moved && flush_folder(folder) && reads_back_as(kv, file);
  if (!ok) {
    remove_file(staged);
    // In its place and not as written: it would be read at the next start.
    if (moved && !reads_back_as(kv, file)) remove_file(file);
  }
  return ok;
}

void set_defaults(LauncherSettings* s, const char16_t* launcher_folder) {
  char16_t file[kPathCapacity];
  copy_text(file, kPathCapacity, s->settings_file);
  *s = LauncherSettings{};
  copy_text(s->settings_file, kPathCapacity, file);
  join_path(s->install_dir, kPathCapacity, launcher_folder, u"Game");
}

void read_from(LauncherSettings* s, const char16_t* file) {
  for (int k = 0; k < 3; ++k) {
    char16_t* field = text_field(s, k);
    profile_read_string(file, kSettingsSection, kTextNames[k], field, field, kPathCapacity);
  }
  for (const NumberKey& n : kNumberKeys) {
    const int32_t v = profile_read_int(file, kSettingsSection, n.key, s->*n.field);
    if (n.field == &LauncherSettings::music_volume)
      s->*n.field = v < 0 ? 0 : (v > 100 ? 100 : v);
    else
      s->*n.field = v > 0 ? 1 : 0;
  }
}

constexpr size_t kClassifiedBytes = size_t(1) << 20;  // the start of a file that decides what it is

// The file's text as 16-bit units: UTF-16 after its byte-order mark, else byte by byte (only
// the ASCII characters matter to the decision).
std::u16string text_units(const std::string& bytes) {
  std::u16string out;
  const auto b = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
  if (bytes.size() >= 2 && ((b(0) == 0xFF && b(1) == 0xFE) || (b(0) == 0xFE && b(1) == 0xFF))) {
    const bool little = b(0) == 0xFF;
    for (size_t i = 2; i + 1 < bytes.size(); i += 2)
      out.push_back(static_cast<char16_t>(little ? (b(i) | b(i + 1) << 8) : (b(i) << 8 | b(i + 1))));
    return out;
  }
  const size_t start = bytes.size() >= 3 && b(0) == 0xEF && b(1) == 0xBB && b(2) == 0xBF ? 3 : 0;
  for (size_t i = start; i < bytes.size(); ++i) out.push_back(b(i));
  return out;
}

bool blank(char16_t c) { return c == u' ' || c == u'\t' || c == u'\v' || c == u'\f' || c == 0x1A; }

// A section "[...]", a comment (";" or "#") or a key=value line with a key.
bool settings_line(const std::u16string& text, size_t from, size_t to) {
  while (from < to && blank(text[from])) ++from;
  while (to > from && (blank(text[to - 1]) || text[to - 1] == u'\r')) --to;
  if (from == to) return false;
  const char16_t first = text[from];
  if (first == u';' || first == u'#') return true;
  if (first == u'[') return text.find(u']', from) < to;
  const size_t eq = text.find(u'=', from);
  return eq < to && eq > from;
}

}  // namespace

bool settings_file_unreadable(const char16_t* path) {
  FileSlot file;
  if (!path || !path[0] || !open_for_read(&file, path)) return false;
  const int64_t size = file_size_of_handle(&file);
  std::string bytes(size > 0 && static_cast<uint64_t>(size) < kClassifiedBytes ? static_cast<size_t>(size)
                                                                                : kClassifiedBytes,
                    '\0');
  bytes.resize(read_all(&file, bytes.data(), bytes.size()));
  close_file(&file);
  const std::u16string text = text_units(bytes);
  bool any_line = false, settings = false;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    const char16_t c = i < text.size() ? text[i] : u'\n';
    if (c != u'\n') {
      if (c < 0x20 && c != u'\r' && !blank(c)) return true;  // NUL and the other control bytes of binary data
      continue;
    }
    size_t a = start, z = i;
    while (a < z && (blank(text[a]) || text[a] == u'\r')) ++a;
    while (z > a && (blank(text[z - 1]) || text[z - 1] == u'\r')) --z;
    if (a < z) {
      any_line = true;
      settings = settings || settings_line(text, a, z);
    }
    start = i + 1;
  }
  return any_line && !settings;
}

void load_launcher_settings(LauncherSettings* settings, const char16_t* launcher_folder) {
  char16_t app_data[kPathCapacity];
  if (!app_data_folder(app_data, kPathCapacity)) app_data[0] = 0;
  load_launcher_settings_from(settings, launcher_folder, app_data);
}

void load_launcher_settings_from(LauncherSettings* settings, const char16_t* launcher_folder,
                                 const char16_t* app_data_folder) {
  if (app_data_folder && app_data_folder[0]) {
    char16_t folder[kPathCapacity];
    join_path(folder, kPathCapacity, app_data_folder, kSettingsFolderName);
    create_folder_path(folder);
    join_path(settings->settings_file, kPathCapacity, folder, kSettingsFileName);
  } else {
    join_path(settings->settings_file, kPathCapacity, launcher_folder, kSettingsFileName);
  }
  set_defaults(settings, launcher_folder);

  char16_t older[kPathCapacity];
  join_path(older, kPathCapacity, launcher_folder, kSettingsFileName);
  const bool from_older = !is_file(settings->settings_file) && is_file(older) &&
                          compare_ascii_nocase(older, settings->settings_file) != 0;
  const char16_t* source = is_file(settings->settings_file) ? settings->settings_file : (from_older ? older : nullptr);
  if (!source) return;
  // Binary junk where the settings belong: none of it is read (the system's reader would make
  // values of its bytes); the defaults hold until the first save writes a clean file.
  if (settings_file_unreadable(source))
    settings->file_unreadable = true;
  else
    read_from(settings, source);
  // The older file goes only once the new one is on the disk and reads back; any failure keeps it.
  if (from_older && write_whole(KeyValues(*settings), settings->settings_file)) remove_file(older);
}

bool save_launcher_settings(const LauncherSettings& s) {
  const char16_t* file = s.settings_file;
  // The writes below keep every other line of the file: junk in its place goes first.
  if (settings_file_unreadable(file)) delete_file(file);
  const KeyValues kv(s);
  // The first save (none there yet) writes the file whole, so that no stop part way leaves a
  // file of some keys that the next start would read in place of the defaults or the older file.
  if (!is_file(file)) return write_whole(kv, file);
  bool first = false;
  for (size_t k = 0; k < kKeyCount; ++k) {
    const bool ok = profile_write_string(file, kSettingsSection, kv.keys[k], kv.values[k].c_str());
    if (k == 0) first = ok;
  }
  return first;
}

void reset_launcher_settings(LauncherSettings* settings, const char16_t* launcher_folder) {
  set_defaults(settings, launcher_folder);
}

}  // namespace gm3::launcher
