// Keyboard and game controllers into the console pad, once per host frame, with the
// controller's way into the settings menu.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/core/pad_state.h"

namespace gm3 {

// Console pad bits of PadState::buttons (a 0 bit is a pressed button).
enum PadButton : uint16_t {
  kPadSelect = 1u << 0, kPadL3 = 1u << 1, kPadR3 = 1u << 2, kPadStart = 1u << 3,
  kPadUp = 1u << 4, kPadRight = 1u << 5, kPadDown = 1u << 6, kPadLeft = 1u << 7,
  kPadL2 = 1u << 8, kPadR2 = 1u << 9, kPadL1 = 1u << 10, kPadR1 = 1u << 11,
  kPadTriangle = 1u << 12, kPadCircle = 1u << 13, kPadCross = 1u << 14, kPadSquare = 1u << 15,
};

// SDL for controllers: the two hints, the subsystems, and every controller present now.
// False (logged) when SDL does not start; the keyboard still counts then.
using SdlInitFn = int (*)(uint32_t flags);
bool input_start_controllers(SdlInitFn init = nullptr);
// Reads the keyboard and the controllers into pad_state(0); handles hot plug and the menu.
void poll_input();
// The number of open controllers.
size_t controller_count();

// For tests: where the keyboard state comes from (null restores the window's own), and a
// fresh start (controllers closed, SDL stopped, pads released).
using FocusFn = bool (*)();
using KeyHeldFn = bool (*)(int vk);
void input_set_key_source_for_tests(FocusFn focused, KeyHeldFn held);
void input_reset_for_tests();

}  // namespace gm3
