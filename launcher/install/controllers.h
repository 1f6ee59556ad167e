// The controllers Windows sees, for the Controls tab, and the vibration test of XInput pads.
#pragma once

#include <cstdint>

namespace gm3::launcher {

constexpr int kControllerRows = 8;

struct ControllerEntry {
  char16_t display_name[128] = {};
  const char16_t* family_name = nullptr;  // "PlayStation", "Nintendo Switch", "Xbox" or "Controller"
  uint32_t vendor_id = 0;
  uint32_t product_id = 0;
  int32_t xinput_slot = -1;  // 0..3 for an XInput pad
};

}  // namespace gm3::launcher
