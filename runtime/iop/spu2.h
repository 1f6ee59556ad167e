// The SPU2 sound chip as the IOP machine drives it.
#pragma once

#include <cstdint>

namespace gm3 {

void spu2_reset();
uint16_t spu2_read_register(uint32_t offset);
void spu2_write_register(uint32_t offset, uint16_t value);
void spu2_dma_transfer(uint32_t core, uint32_t iop_addr, uint32_t size, bool to_sound_ram);
void spu2_dma_complete(uint32_t core);
void spu2_mix(uint32_t n);

}  // namespace gm3
