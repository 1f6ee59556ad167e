// What the sound-effect script commands share with the foot-step selection.
#pragma once

#include <cstdint>

#include "game/functions.h"
#include "runtime/core/memory.h"

namespace gm3::game {

// A volume factor in tenths written as digit, any character, digit ("0.5" -> 5, "1.0" -> 10):
// 10 x (first - '0') + (third - '0'), the characters as signed bytes; the second is not read.
int32_t volume_factor_text(GuestAddr text);

// The guest entry of a positional callback (SetPositionalParam_Mari or _Cam) as the effect
// slots keep it.
uint32_t positional_callback_entry(GuestFn callback);

}  // namespace gm3::game
