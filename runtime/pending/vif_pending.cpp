/*
 * Transfers are discarded, and registers, ITOP and TOP read 0 for whichever unit is asked.
 */
#include "runtime/graphics/vif.h"

namespace gm3 {
void vif_dma_transfer(int, const uint32_t*, uint32_t) {}
uint32_t vif_read_register(int, uint32_t) { return 0; }
uint32_t vif_itop(int) { return 0; }
uint32_t vif_top(int) { return 0; }
}  // namespace gm3
