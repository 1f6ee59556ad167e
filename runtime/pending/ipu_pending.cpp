/*
 * The input is neither read nor kept, whatever its size.
 */
#include "runtime/core/ipu.h"

namespace gm3 {
void ipu_dma_input(const uint8_t*, uint32_t) {}
}  // namespace gm3
