// The 3D library's frame-wait counters: the vertical blanks seen so far, and the count-down
// the wait for a set number of blanks uses. The animation code and the movie hand-off read
// them too.
#pragma once

#include <cstdint>

#include "runtime/core/guest_global.h"

namespace gm3::game {

inline constexpr GuestGlobal<int32_t> ga_main_timer{0x01C8D730};  // vertical blanks
inline constexpr GuestGlobal<int32_t> ga_down_timer{0x01C8D734};

}  // namespace gm3::game
