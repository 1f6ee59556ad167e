#include "launcher/app/settings.h"

#include <cstdio>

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

}  // namespace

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
  if (is_file(settings->settings_file))
    read_from(settings, settings->settings_file);
  else if (from_older)
    read_from(settings, older);
  else
    return;
  if (from_older && save_launcher_settings(*settings)) delete_file(older);
}

bool save_launcher_settings(const LauncherSettings& s) {
  const char16_t* file = s.settings_file;
  bool first = false;
  for (int k = 0; k < 3; ++k) {
    const bool ok = profile_write_string(file, kSettingsSection, kTextNames[k],
                                         text_field(&s, k));
    if (k == 0) first = ok;
  }
  for (const NumberKey& n : kNumberKeys) {
    char digits[16];
    std::snprintf(digits, sizeof digits, "%d", static_cast<int>(s.*n.field));
    char16_t value[16];
    utf8_to_wide(value, 16, digits);
    profile_write_string(file, kSettingsSection, n.key, value);
  }
  return first;
}

void reset_launcher_settings(LauncherSettings* settings, const char16_t* launcher_folder) {
  set_defaults(settings, launcher_folder);
}

}  // namespace gm3::launcher
