// The two mods compiled into the program: "cheats" and "debug_info".
#pragma once

namespace gm3 {

void gm3_mod_init_cheats();
void gm3_mod_init_debug_info();

// Referenced by the mod host so that the built-in mods are always linked in.
void link_builtin_mods();

// Tests: the mods' own state as at start-up (GM3_WATCH is read again at the next frame).
void reset_builtin_mods_for_tests();

}  // namespace gm3
