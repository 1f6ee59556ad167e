// The display a movie wait's dearest frame end reads: circuit 1 showing a 640 x 448 frame of
// PSMCT32 (the console's frame end reads the picture shown, or fills black for none).
#pragma once

#include <cstdint>

#include "runtime/core/memory.h"

namespace gm3::bench {

inline void show_640x448_display() {
  gs_priv_write64(0x12000000, 1);                   // PMODE: circuit 1
  gs_priv_write64(0x12000070, uint64_t{10} << 9);   // DISPFB1: 640 wide, PSMCT32
  gs_priv_write64(0x12000080, uint64_t{2559} << 32 | uint64_t{3} << 23 | uint64_t{447} << 44);  // DISPLAY1
}

}  // namespace gm3::bench
