// Keyboard and game controllers into the console pad, once per host frame, with the
// controller's way into the settings menu.
#pragma once

#include <cstddef>
#include <cstdint>

#include "runtime/core/pad_state.h"

namespace gm3 {
// The stick bytes of PadState::analog.
inline uint8_t pad_right_x(const PadState& p) { return static_cast<uint8_t>(p.analog); }
inline uint8_t pad_right_y(const PadState& p) { return static_cast<uint8_t>(p.analog >> 8); }
inline uint8_t pad_left_x(const PadState& p) { return static_cast<uint8_t>(p.analog >> 16); }
inline uint8_t pad_left_y(const PadState& p) { return static_cast<uint8_t>(p.analog >> 24); }
}  // namespace gm3

namespace gm3 {

// SDL for controllers: the two hints, the subsystems, and every controller present now.
// False (logged) when SDL does not start; the keyboard still counts then.
using SdlInitFn = int (*)(uint32_t flags);
bool input_start_controllers(SdlInitFn init = nullptr);
// Reads the keyboard and the controllers into pad_state(); handles hot plug and the menu.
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
