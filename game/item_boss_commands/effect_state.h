// State of the screen effects and the pad vibration that the effect, vibration and camera
// reservation commands read and write.
#pragma once

#include <cstdint>

#include "game/animation/data_symbol.h"
#include "runtime/core/guest_global.h"

namespace gm3::game {

// The player's vibration option (0 off); kept with the memory card's system data.
inline constexpr GuestGlobal<uint8_t> fVibration{0x01939C80};

// The running cross-fade's type.
inline constexpr GuestGlobal<uint8_t> XFade_Type{0x01942958};

// The reserved camera change: the bank that made it (s32), its camera number and change type
// (s16 each) and the change time (s32).
inline DataSymbol tiReserveBank{"tiReserveBank"};
inline DataSymbol tiReserveCamID{"tiReserveCamID"};
inline DataSymbol tiReserveType{"tiReserveType"};
inline DataSymbol tiReserveTime{"tiReserveTime"};

}  // namespace gm3::game
