// The mod host: mods registered before start-up, their callbacks and script commands.
#pragma once

#include <cstdint>

#include "runtime/core/dispatcher.h"

namespace gm3 {

// The record of a mod script command's trampoline at 0x0FF00000 + 8 x n, or null.
const GuestFunction* find_mod_trampoline(uint32_t guest_address);
// The mods' per-game-frame step (from the game's vsync-wait wrapper).
void mods_game_frame();

}  // namespace gm3
