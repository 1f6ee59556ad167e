// libFuzzer target: what the guest hands the graphics hardware. The input is put in main
// memory and run as a DMA chain (or a normal transfer) into VIF1 or the GIF: DMA tags, VIF
// codes (unpacks, micro programs and their starts, DIRECT), GIF packets and the GS register
// writes and image transfers they carry, drawn by the rasteriser on the calling thread.
// Byte 0 picks the channel and mode; the rest is the data from 0x00100000.
#include <cstddef>
#include <cstdint>

#include "runtime/core/dma.h"
#include "runtime/core/memory.h"
#include "runtime/graphics/gif.h"
#include "runtime/graphics/gs.h"
#include "runtime/graphics/vif.h"
#include "runtime/graphics/vu.h"

namespace {

constexpr uint32_t kData = 0x00100000;
constexpr size_t kMaxData = 1u << 20;
constexpr uint32_t kChcrStr = 0x100, kChcrChain = 0x4, kChcrFromMemory = 0x1;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace gm3;
  static const bool ready = (guest_memory_init(), vu_set_pair_limit_for_tests(200000), true);
  (void)ready;
  if (size < 1) return 0;
  guest_memory_init();
  vif_reset_for_tests();
  gif_reset_paths_for_tests();
  gs_reset_for_tests();
  const uint8_t mode = data[0];
  const size_t bytes = std::min(size - 1, kMaxData);
  guest_write_bytes(kData, data + 1, static_cast<uint32_t>(bytes));
  mem_write32(kDmaDCtrl, 1);
  const int channel = (mode & 1) ? kDmaGif : kDmaVif1;
  const uint32_t chcr = dma_chcr_address(channel);
  const uint32_t extra = kChcrFromMemory;
  if (mode & 2) {  // normal transfer of the whole input
    mem_write32(chcr + kDmaMadr, kData);
    mem_write32(chcr + kDmaQwc, static_cast<uint32_t>((bytes + 15) / 16));
    mem_write32(chcr, kChcrStr | extra);
  } else {  // source chain, tag transfer on VIF1 when bit 2 is set
    mem_write32(chcr + kDmaTadr, kData);
    mem_write32(chcr + kDmaQwc, 0);
    mem_write32(chcr, kChcrStr | kChcrChain | extra | ((mode & 4) ? 0x40 : 0));
  }
  wait_rasteriser_idle();
  return 0;
}
