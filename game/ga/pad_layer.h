// The pad layer's records: the two 36-byte port records of `pad` and the button layout of
// the game's button words.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"

namespace gm3::game {

constexpr GuestAddr kPadRecords = 0x01941EB0;  // pad: port 0 at +0, port 1 at +36
constexpr uint32_t kPadRecordBytes = 36;

// One port's record.
constexpr uint32_t kPadHeld = 0;           // u16
constexpr uint32_t kPadTrigger = 4;        // u16: held AND NOT previous
constexpr uint32_t kPadRepeat = 6;         // u16: key-repeat word
constexpr uint32_t kPadPrevious = 8;       // u16
constexpr uint32_t kPadType = 10;          // byte: the detected controller type
constexpr uint32_t kPadPressureMode = 11;  // byte
constexpr uint32_t kPadPressure = 12;      // 12 bytes: R, L, U, D, triangle, circle, cross, square, L1, R1, L2, R2
constexpr uint32_t kPadRightX = 28, kPadRightY = 29, kPadLeftX = 30, kPadLeftY = 31;
constexpr uint32_t kPadVibrationActive = 33;  // byte
constexpr uint32_t kPadRepeatCounter = 34;    // byte

// The button words: one bit per button, 1 = pressed.
constexpr uint16_t kButtonL2 = 0x0001, kButtonR2 = 0x0002, kButtonL1 = 0x0004, kButtonR1 = 0x0008;
constexpr uint16_t kButtonTriangle = 0x0010, kButtonCircle = 0x0020, kButtonCross = 0x0040, kButtonSquare = 0x0080;
constexpr uint16_t kButtonSelect = 0x0100, kButtonL3 = 0x0200, kButtonR3 = 0x0400, kButtonStart = 0x0800;
constexpr uint16_t kButtonUp = 0x1000, kButtonRight = 0x2000, kButtonDown = 0x4000, kButtonLeft = 0x8000;

// The one vibration request of both ports: {1, frames left, small, large, 1}.
constexpr GuestAddr kShockData = 0x0193E440;

}  // namespace gm3::game
