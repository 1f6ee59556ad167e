// The controllers Windows sees, for the Controls tab, and the vibration test of XInput pads.
// The rows are made from the raw-input device list by portable rules (families, XInput slots,
// names, the extra rows of XInput pads raw input does not show); controllers_win32.cpp asks
// the system, controllers_posix.cpp has no devices.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gm3::launcher {

constexpr int kControllerRows = 8;
constexpr size_t kDevicePathUnits = 512;
constexpr int kXInputSlots = 4;
constexpr uint16_t kVibrationLeft = 40000, kVibrationRight = 30000;

struct ControllerEntry {
  char16_t display_name[128] = {};
  const char16_t* family_name = nullptr;  // "PlayStation", "Nintendo Switch", "Xbox" or "Controller"
  uint32_t vendor_id = 0;
  uint32_t product_id = 0;
  int32_t xinput_slot = -1;  // 0..3 for an XInput pad
};

// One entry of the raw-input device list as the system describes it.
struct RawDevice {
  bool hid = false;
  uint16_t usage_page = 0, usage = 0;
  uint32_t vendor_id = 0, product_id = 0;
  char16_t path[kDevicePathUnits] = {};  // empty when it could not be read
};

// The device's product string into name (units, terminated); false when there is none.
using ProductStringFn = bool (*)(const char16_t* path, char16_t* name, size_t units, void* context);

// The rows for the devices in list order: game controllers only (usage page 1, usage 4 or
// 5), at most capacity. product is null without the HID product-string function;
// xinput_pads is the number of connected XInput pads, or -1 without XInput.
int controller_rows(const RawDevice* devices, size_t count, ProductStringFn product, void* context, int xinput_pads,
                    ControllerEntry* rows, int capacity);

// The system's controllers (Windows: raw input, HID and XInput; elsewhere none).
int list_controllers(ControllerEntry* rows, int capacity);
// Vibration on (left 40,000, right 30,000) or off; refused without a slot 0..3 or XInput.
bool set_vibration(int32_t slot, bool on);

// The platform's side (controllers_win32.cpp, controllers_posix.cpp).
namespace controller_seam {
// Both motors of an XInput slot; false when XInputSetState is missing or fails.
bool xinput_set_state(uint32_t slot, uint16_t left, uint16_t right);
}  // namespace controller_seam

}  // namespace gm3::launcher
