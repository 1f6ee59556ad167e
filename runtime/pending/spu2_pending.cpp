// The SPU2 is not built yet: its registers read 0 and keep nothing, DMA moves nothing
// (and never completes, since nothing queues a completion) and a mix produces no sound.
#include "runtime/iop/spu2.h"

namespace gm3 {

void spu2_reset() {}
uint16_t spu2_read_register(uint32_t) { return 0; }
void spu2_write_register(uint32_t, uint16_t) {}
void spu2_dma_transfer(uint32_t, uint32_t, uint32_t, bool) {}
void spu2_dma_complete(uint32_t) {}
void spu2_mix(uint32_t) {}

}  // namespace gm3
