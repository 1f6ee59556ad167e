// The SPU2 sound chip as the IOP machine drives it.
#pragma once

#include <cstdint>

namespace gm3 {

void spu2_reset();
uint16_t spu2_read_register(uint32_t offset);
void spu2_write_register(uint32_t offset, uint16_t value);
void spu2_dma_transfer(uint32_t core, uint32_t iop_addr, uint32_t size, bool to_sound_ram);
void spu2_dma_complete(uint32_t core);
// Mixes n samples of both cores into the audio output. Each takes kSpu2MixSampleUnits of the
// work share: the dearest mix, 48 voices and the reverb on, 1.1 ms of processor time a 4,096-sample
// mix (270 ns a sample, the device shape sweep's "SPU2: registers and a mix"), rounded up.
inline constexpr uint64_t kSpu2MixSampleUnits = 300;
void spu2_mix(uint32_t n);

}  // namespace gm3
