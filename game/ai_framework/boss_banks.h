// The scene banks of the boss characters 2 to 6, named by texts of the game's data: one each for
// characters 2, 3 and 4, the thrown axe of character 4, and the one that 5 and 6 share. The brain
// end and the monster switch of the control stop both find them by these names.
#pragma once

#include <cstdint>

#include "runtime/core/ctx.h"

namespace gm3::game::boss_banks {

// The texts' symbol numbers (@1969 ...).
constexpr uint32_t kBank2 = 1969, kBank3 = 1970, kBank4 = 1971, kAxeBank = 1972, kBank56 = 1973;

// The bank name's text by its symbol; 0 when the executable does not name it (said once per
// symbol table: that bank is then never found).
GuestAddr name(uint32_t text);

}  // namespace gm3::game::boss_banks
