// The IPU input: where DMA channel 4 (toIPU) delivers the movie stream.
#pragma once

#include <cstdint>

namespace gm3 {

// Takes one channel-4 transfer: a host pointer into main RAM or the scratchpad and a
// count of 16-byte quadwords.
void ipu_dma_input(const uint8_t* data, uint32_t qwc);

}  // namespace gm3
