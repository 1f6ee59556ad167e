/*
 * Focus and key queries answer false, whichever key is asked about.
 */
#include "runtime/host/mods.h"

namespace gm3 {
bool game_window_has_focus() { return false; }
bool host_key_held(int) { return false; }
}  // namespace gm3
