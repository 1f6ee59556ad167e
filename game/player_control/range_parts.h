// The source and destination parts of the player's arrows for this frame: set by the range
// command of a scene script, read by the arrow flight, cleared after the player's operation.
#pragma once

#include <cstdint>

#include "runtime/core/guest_global.h"

namespace gm3::game {

inline constexpr GuestGlobal<uint32_t> pSrcMPstock{0x01944A80};  // ModelPart record, 0 = none
inline constexpr GuestGlobal<uint32_t> pDstMPstock{0x01944A40};

}  // namespace gm3::game
