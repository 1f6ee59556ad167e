#include "runtime/core/dma.h"

namespace gm3 {
void dma_channel_start(int) {}
}  // namespace gm3
