// A launcher window without a window: the state over the recording platform and services, in a
// temporary tree (launcher folder, settings file, install folder), with helpers that make a real
// installation by the install job and place a game program.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "launcher/app/commands.h"
#include "launcher/app/launcher_state.h"
#include "launcher/app/profile.h"
#include "launcher/app/window.h"
#include "launcher/install/install.h"
#include "tests/support/launcher_disc.h"
#include "tests/support/launcher_recorder.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wide_text.h"

namespace gm3::test {

// A path as the launcher writes it on this system.
inline std::u16string launcher_path(const std::filesystem::path& p) { return wide(p.string()); }

struct LauncherWindow : ::testing::Test {
  TempDir dir;
  LauncherRecorder platform;
  ServiceLog log;
  std::unique_ptr<launcher::LauncherState> state = std::make_unique<launcher::LauncherState>();
  launcher::LauncherState& s = *state;
  std::filesystem::path launcher_dir = dir.path() / "launcher";
  std::filesystem::path settings_file = dir.path() / "launcher.ini";

  LauncherWindow() {
    std::filesystem::create_directories(launcher_dir);
    launcher::init_launcher_state(&s, &platform);
    s.services = recording_services();
    service_log() = &log;
    launcher::copy_text(s.launcher_folder, launcher::kPathCapacity, launcher_path(launcher_dir).c_str());
    launcher::reset_launcher_settings(&s.settings, s.launcher_folder);
    launcher::copy_text(s.settings.settings_file, launcher::kPathCapacity, launcher_path(settings_file).c_str());
    launcher::copy_text(s.settings.install_dir, launcher::kPathCapacity, launcher_path(dir.path() / "Game").c_str());
  }
  ~LauncherWindow() override {
    platform.run_threads();
    launcher::release_launcher_state(&s);
    service_log() = nullptr;
  }

  std::string status() const { return narrow(s.status_line); }
  std::string save_message() const { return narrow(s.save_message); }
  // A key of launcher.ini as written (through the system's profile functions, which may cache),
  // "" when it is missing.
  std::string saved(const char16_t* key) const {
    char16_t value[launcher::kPathCapacity];
    launcher::profile_read_string(launcher_path(settings_file).c_str(), launcher::kSettingsSection, key, u"", value,
                                  launcher::kPathCapacity);
    return narrow(value);
  }

  // The test disc as an image file; it becomes the chosen disc image.
  std::string make_disc_image() {
    const IsoBuilder iso = build_disc(game_disc_files());
    const std::string image = dir.write("disc/source.iso", std::string(iso.bytes().begin(), iso.bytes().end()));
    launcher::copy_text(s.disc_image_path, launcher::kPathCapacity, wide(image).c_str());
    return image;
  }
  // A game program beside the launcher (found by the search).
  void place_game_program() { dir.write("launcher/Gravenmoor3.exe", "MZ"); }
  // A complete installation in the folder made by the install job, and the settings naming it.
  void install_into(const std::filesystem::path& folder) {
    make_disc_image();
    launcher::JobRecord job;
    launcher::copy_text(job.disc_image_path, launcher::kPathCapacity, s.disc_image_path);
    launcher::copy_text(job.install_folder, launcher::kPathCapacity, launcher_path(folder).c_str());
    launcher::run_install_job(&job);
    ASSERT_EQ(job.success.load(), 1);
    launcher::copy_text(s.settings.install_dir, launcher::kPathCapacity, launcher_path(folder).c_str());
  }
  // Installed, a program found, an image set.
  void make_ready() {
    place_game_program();
    install_into(dir.path() / "Game");
    launcher::refresh_install_status(s);
    ASSERT_TRUE(launcher::ready_to_play(s.install_status)) << s.install_status.message;
  }
  // Delivers the posted messages in order.
  void deliver_posted() {
    auto posted = std::move(platform.posted);
    platform.posted.clear();
    for (auto& [message, wparam] : posted) launcher::on_app_message(s, message, wparam);
  }
};

}  // namespace gm3::test
