// Values the sound-effect layers compute alike: a volume under a slot's volume scale, its
// attenuation byte, and the variant a periodic effect starts.
#pragma once

#include <algorithm>
#include <cstdint>

#include "runtime/core/wrapping.h"

namespace gm3::game::se_values {

// The attenuation byte of a volume 0..127: 0x80 for silence, else (v - 127) as a byte.
inline uint32_t attenuation(int32_t v) {
  return v == 0 ? 0x80u : static_cast<uint8_t>(static_cast<int8_t>(wrap_sub(v, 127)));
}

// A volume under a volume scale p in tenths: 0 leaves it, 1 is silence; the product wraps as
// the console's 32-bit multiply does.
inline int32_t scaled_volume(int32_t volume, int32_t p) {
  if (p == 0) return volume;
  if (p == 1) return 0;
  return std::min(wrap_mul(volume, p) / 10, 127);
}

// The variant a periodic effect starts: the random number modulo the count of variants. A count
// of 0 or below is outside the data model and gives variant 0.
inline uint32_t variant(uint32_t random, int32_t count) {
  return count <= 0 ? 0u : random % static_cast<uint32_t>(count);
}

}  // namespace gm3::game::se_values
