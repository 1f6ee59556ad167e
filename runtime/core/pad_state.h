// The state of a console pad as the game's pad reads see it.
#pragma once

#include <cstdint>

namespace gm3 {

// buttons: active low (0 = pressed) in the console pad's bit order; sticks: 0x80 centred,
// 0x00 full left or up, 0xFF full right or down.
struct PadState { uint16_t buttons = 0xFFFF; uint8_t rx = 0x80, ry = 0x80, lx = 0x80, ly = 0x80; };

PadState& pad_state(int port);

}  // namespace gm3
