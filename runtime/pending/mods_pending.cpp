#include "runtime/host/mods.h"

namespace gm3 {
const GuestFunction* find_mod_trampoline(uint32_t) { return nullptr; }
void mods_game_frame() {}
}  // namespace gm3
