// The keyboard as the pad map and the mods read it: whether the game window has the
// focus, and whether a key (a Windows virtual-key code) is held now.
#pragma once

namespace gm3 {

// Virtual-key codes of the keys the front-end reads.
enum VirtualKey : int {
  kVkBack = 0x08, kVkReturn = 0x0D, kVkEscape = 0x1B, kVkSpace = 0x20,
  kVkLeft = 0x25, kVkUp = 0x26, kVkRight = 0x27, kVkDown = 0x28,
  kVk1 = 0x31, kVk3 = 0x33,
  kVkA = 0x41, kVkE = 0x45, kVkI = 0x49, kVkJ = 0x4A, kVkK = 0x4B, kVkL = 0x4C,
  kVkQ = 0x51, kVkS = 0x53, kVkX = 0x58, kVkZ = 0x5A,
  kVkF1 = 0x70, kVkF2 = 0x71, kVkF4 = 0x73, kVkF9 = 0x78, kVkF11 = 0x7A,
};

// True when the game window is the foreground window.
bool key_state_window_focused();
// True when the key is held now.
bool key_state_held(int vk);

}  // namespace gm3
