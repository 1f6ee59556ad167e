// The window thread's state: settings, installation status, the job, the game launch, the
// painted interface's hot zones and layout mapping, the thunder queue, the save source and the
// controller list. Only the window thread writes it; the background threads read the fields
// that stay fixed while they run (the job, the settings, the install status paths).
#pragma once

#include <cstddef>
#include <cstdint>

#include "launcher/app/job.h"
#include "launcher/app/platform.h"
#include "launcher/app/settings.h"
#include "launcher/app/text.h"
#include "launcher/install/controllers.h"
#include "launcher/install/verify.h"
#include "launcher/music/music_player.h"
#include "launcher/ui/storm.h"

namespace gm3::launcher {

struct SaveSource;
struct LauncherState;

inline constexpr const char* kLauncherVersion = "1.4.0";
inline constexpr const char16_t* kWindowTitle = u"Gravenmoor 3 Zidaroiled";
inline constexpr const char16_t* kWindowClass = u"GM3ZidaroLauncher";
inline constexpr const char16_t* kInstanceMutex = u"Gravenmoor3Zidaroiled.Launcher";

// The smallest window the user can size the launcher to (the window's outer size in pixels).
constexpr int kMinWindowWidth = 860, kMinWindowHeight = 520;

constexpr int kMaxHotZones = 96;
constexpr int kMaxTooltips = 32;
constexpr int kMaxThunders = 4;
constexpr size_t kStatusLineUnits = 600;
constexpr size_t kSaveMessageUnits = 400;
constexpr size_t kMusicErrorUnits = 256;

enum Tab : int32_t { kTabSetup = 0, kTabSettings = 1, kTabGraphics = 2, kTabControls = 3, kTabAbout = 4 };
enum LineKind : int32_t { kInfo = 0, kSuccess = 1, kError = 2 };
enum JobKind : int32_t { kNoJob = 0, kInstallJob = 1, kVerifyJob = 2 };

struct HotZone {
  int32_t id = 0;
  float x = 0, y = 0, width = 0, height = 0;  // design units
  bool enabled = false;
};

struct Thunder {
  double due = 0;
  int32_t variant = 0;
  float gain = 0;
};

struct ThemePalette {
  uint32_t text = 0xFFECE4F4;
  uint32_t text_muted = 0xFFA092B6;
  uint32_t text_dim = 0xFF6C6082;
  uint32_t accent = 0xFFBE96FF;
  uint32_t good = 0xFF5CD678;
  uint32_t warn = 0xFFECB854;
  uint32_t bad = 0xFFF06868;
};

struct DesignRect {
  float x = 0, y = 0, width = 0, height = 0;
};

// The launcher's other parts as the window calls them: the music player, the controller list,
// the save import and the storm of the animated scene. The defaults are the launcher's own
// (launcher_services.cpp); the tests put recording stand-ins in their place.
struct LauncherServices {
  void (*music_set_volume)(LauncherState&, float volume);
  void (*music_set_fades)(LauncherState&, bool on);
  void (*apply_music_settings)(LauncherState&);
  void (*start_music_thread)(LauncherState&);
  void (*music_play_thunder)(LauncherState&, int32_t variant, float gain);
  // True while the playback device is open (read by the launch thread at its start).
  bool (*music_device_open)(const LauncherState&);
  // Fades out and closes the device, waiting at most wait_ms; also from the launch thread.
  void (*music_fade_out_and_stop)(LauncherState&, double seconds, uint32_t wait_ms);
  // The music thread's report (WM_APP + 2).
  void (*music_loaded)(LauncherState&, uint64_t result);

  int (*list_controllers)(LauncherState&, ControllerEntry* rows, int capacity);
  bool (*set_vibration)(LauncherState&, int32_t slot, bool on);

  bool (*load_save_source)(LauncherState&, SaveSource* source, const char16_t* path, char* error, size_t capacity);
  bool (*import_save)(LauncherState&, SaveSource* source, uint64_t index, const char16_t* memcard,
                      const char16_t* backups, const char16_t* archive, std::string* message);

  void (*set_storm_flags)(LauncherState&, bool active, bool reduced);
  // True when a new strike began at time t, with its distance 0..1.
  bool (*storm_tick)(LauncherState&, double t, float* distance);

  void (*run_install_job)(JobRecord*);
  void (*run_verify_job)(JobRecord*);
};
LauncherServices default_launcher_services();

struct LauncherState {
  LauncherPlatform* platform = nullptr;
  LauncherServices services{};

  char16_t launcher_folder[kPathCapacity] = {};
  LauncherSettings settings;
  InstallStatus install_status;

  MusicPlayer music;
  bool music_thread_running = false;
  char16_t music_error[kMusicErrorUnits] = {};

  // A settings file that could not be read, said on the Settings page until that tab is left.
  char16_t settings_notice[kSaveMessageUnits] = {};

  std::u16string save_message;  // whole; shortened only on the screen
  int32_t save_message_kind = kInfo;
  bool save_source_loaded = false;
  SaveSource* save_source = nullptr;
  int32_t save_page = 0;  // the page of the save import list shown

  Thunder thunders[kMaxThunders];
  int32_t thunder_count = 0;

  int32_t current_tab = kTabSetup;
  HotZone zones[kMaxHotZones];
  int32_t zone_count = 0;
  int32_t hover_id = 0;
  int32_t pressed_id = 0;
  bool dragging = false;
  float volume_track_left = 0, volume_track_width = 0;
  // The boxes that show a tooltip (a value cut to fit, a disabled button's reason), refilled by
  // each interface redraw; the one under the pointer (-1: none) and the pointer in design units.
  DesignRect tooltip_zones[kMaxTooltips];
  int32_t tooltip_zone_count = 0;
  int32_t tooltip_hover = -1;
  bool pointer_inside = false;
  float pointer_x = 0, pointer_y = 0;
  float scale = 1.0f, offset_x = 0, offset_y = 0;
  int32_t last_width = 0, last_height = 0;  // the client size of the last paint
  int32_t interface_redraws = 0, scene_builds = 0;  // paints that redrew the interface / rebuilt the scene
  bool interface_dirty = true;
  int64_t scene_start = 0, scene_frequency = 0;

  int32_t job_kind = kNoJob;
  JobRecord* job = nullptr;

  char16_t disc_image_path[kPathCapacity] = {};
  char16_t disc_image_title[256] = {};
  bool disc_image_valid = false;
  char16_t disc_image_error[512] = {};  // why the last check of the disc image failed

  int32_t status_kind = kInfo;
  std::u16string status_line;  // whole; shortened only on the screen

  bool game_launching = false;
  bool game_running = false;
  uint32_t game_start_time = 0;

  ControllerEntry controllers[kControllerRows];
  int32_t controller_count = 0;
  int32_t vibrating_slot = -1;

  ThemePalette palette;
  DesignRect content_panel{258, 244, 765, 334};

  StormState storm;  // the animated scene's lightning
};

inline constexpr const char16_t* kFirstStatusLine =
    u"Original game files required. Please provide your own legally obtained disc image.";

// Everything zero, then the defaults: settings, scale 1, interface dirty, the first status line,
// no controllers, no vibration, the palette and the content panel; the default services.
void init_launcher_state(LauncherState* state, LauncherPlatform* platform);
// Frees what the state holds (the save source; a finished job's record).
void release_launcher_state(LauncherState* state);

}  // namespace gm3::launcher
