// VIF0 and VIF1: command processing and UNPACK.
#pragma once

#include <cstdint>

namespace gm3 {

// Appends quadwords to an interface's FIFO and runs every complete command.
void vif_dma_transfer(int unit, const uint32_t* data, uint32_t qwc);
// A VIF register for a 32-bit guest read; offset is the address minus the block's base.
uint32_t vif_read_register(int unit, uint32_t offset);
// The double-buffer registers the vector units read: ITOP of a unit, TOP of VIF1.
uint32_t vif_itop(int unit);
uint32_t vif_top(int unit);

}  // namespace gm3
