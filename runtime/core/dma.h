// The EE DMA controller.
#pragma once

namespace gm3 {

// Runs a channel whose CHCR was written with STR set (after the word was stored).
void dma_channel_start(int channel);

}  // namespace gm3
