// The mod host: mods registered before start-up, their callbacks and script commands.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "runtime/core/dispatcher.h"

namespace gm3 {

// The record of a mod script command's trampoline at 0x0FF00000 + 8 x n, or null.
const GuestFunction* find_mod_trampoline(uint32_t guest_address);
// The mods' per-game-frame step (from the game's vsync-wait wrapper).
void mods_game_frame();

// The saved value of a mod option read from settings.ini (key without "mod.").
void set_saved_mod_option(const std::string& key, int value);
// Writes one "mod.%s=%d" line per registered option into the open settings file.
void write_mod_options(FILE* file);
// Adds the mods' debug panel to the overlay being built for a W x H picture.
void draw_mod_overlay(int width, int height);

}  // namespace gm3
