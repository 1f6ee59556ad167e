/*
 * Starting a channel moves no data and raises no completion here.
 */
#include "runtime/core/dma.h"

namespace gm3 {
void dma_channel_start(int) {}
void dump_mfifo(const char*) {}
}  // namespace gm3
