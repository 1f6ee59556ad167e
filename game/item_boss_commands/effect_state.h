// State of the screen effects and the pad vibration that the effect, vibration and camera
// reservation commands read and write.
#pragma once

#include <cstdint>

#include "game/animation/data_symbol.h"
#include "runtime/core/guest_global.h"

namespace gm3::game {

// The player's vibration option (0 off); kept with the memory card's system data.
inline constexpr GuestGlobal<uint8_t> fVibration{0x01939C80};

}  // namespace gm3::game
