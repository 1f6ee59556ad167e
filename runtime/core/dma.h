// The EE DMA controller.
#pragma once

namespace gm3 {

// Runs a channel whose CHCR was written with STR set (after the word was stored).
void dma_channel_start(int channel);

// Logs the MFIFO line (D_CTRL, VIF1 CHCR and TADR, fromSPR MADR, the ring and its tag)
// under the given label.
void dump_mfifo(const char* label);

}  // namespace gm3
