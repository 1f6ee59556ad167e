// A fresh host front-end per test: the settings folder and the log in a temporary folder,
// the settings, menu, mod host, overlay, input, window and host frame back at their start,
// and host time under the test's control.
#pragma once

#include "runtime/core/environment.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "runtime/core/host_time.h"
#include "runtime/core/log.h"
#include "runtime/core/startup.h"
#include "runtime/host/host_frame.h"
#include "runtime/host/input.h"
#include "runtime/host/mods.h"
#include "runtime/host/overlay.h"
#include "runtime/host/settings.h"
#include "runtime/host/settings_menu.h"
#include "runtime/host/window.h"
#include "tests/support/temp_dir.h"

namespace gm3::test {

inline uint64_t g_host_now_us = 0;
inline uint64_t fake_host_clock() { return g_host_now_us; }

inline void set_env_var(const char* name, const std::string& value) { set_environment(name, value.c_str()); }
inline void unset_env_var(const char* name) { set_environment(name, nullptr); }

class HostFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    set_env_var("APPDATA", dir_.str());
    log_path_ = (dir_.path() / "log.txt").string();
    log_set_file_for_tests(log_path_.c_str());
    g_host_now_us = 1000000;
    host_time_set_source_for_tests(fake_host_clock);
    reset_host();
  }
  void TearDown() override {
    reset_host();
    host_time_set_source_for_tests(nullptr);
    log_set_file_for_tests("gm3_log.txt");
    unset_env_var("APPDATA");
    unset_env_var("GM3_HD_SCALE");  // the window's set-up passes the settings' scale on through it
  }
  static void reset_host() {
    if (settings_menu_open()) close_settings_menu();
    settings_menu_reset_for_tests();
    reset_mod_host_for_tests();
    window_reset_for_tests();
    input_reset_for_tests();
    input_set_key_source_for_tests(nullptr, nullptr);
    settings_reset_for_tests();
    settings_set_mod_hooks_for_tests(nullptr, nullptr);
    overlay_reset_for_tests();
    host_frame_reset_for_tests();
    host_frame_set_sleep_for_tests(nullptr);
    startup_options() = StartupOptions{};
  }
  // The settings folder as the program names it.
  std::string folder() const { return settings_folder(); }
  std::string log_text() const { return read_file(log_path_); }

  TempDir dir_;
  std::string log_path_;
};

}  // namespace gm3::test
