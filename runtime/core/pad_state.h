// The state of the console pad as the host input leaves it once per host frame and the
// pad-read replacements hand it to the game.
#pragma once

#include <cstdint>

namespace gm3 {

// Button bits of the 16-bit active-low mask (0 = pressed), in the console pad's order.
enum PadButton : uint16_t {
  kPadSelect = 1u << 0, kPadL3 = 1u << 1, kPadR3 = 1u << 2, kPadStart = 1u << 3,
  kPadUp = 1u << 4, kPadRight = 1u << 5, kPadDown = 1u << 6, kPadLeft = 1u << 7,
  kPadL2 = 1u << 8, kPadR2 = 1u << 9, kPadL1 = 1u << 10, kPadR1 = 1u << 11,
  kPadTriangle = 1u << 12, kPadCircle = 1u << 13, kPadCross = 1u << 14, kPadSquare = 1u << 15,
};

constexpr uint16_t kPadReleased = 0xFFFF;
constexpr uint32_t kPadSticksCentred = 0x80808080;

struct PadState {
  uint16_t buttons = kPadReleased;
  // Bits 0-7 right stick X, 8-15 right Y, 16-23 left X, 24-31 left Y; 0x80 is the centre.
  uint32_t analog = kPadSticksCentred;
};

// The one pad state of the run: a released pad with centred sticks until the host fills it.
PadState& pad_state();

}  // namespace gm3
