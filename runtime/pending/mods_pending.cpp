/*
 * Mod support is inert: trampoline lookups find nothing, and saved options and drawing are
 * dropped.
 */
#include "runtime/host/mods.h"

namespace gm3 {
const GuestFunction* find_mod_trampoline(uint32_t) { return nullptr; }
void mods_game_frame() {}
void set_saved_mod_option(const std::string&, int) {}
void write_mod_options(FILE*) {}
void draw_mod_overlay(int, int) {}
}  // namespace gm3
