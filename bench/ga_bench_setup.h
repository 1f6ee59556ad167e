// The benchmarks of the 3D library and the object drawing: fresh guest memory and GS, the
// library's DMA data found by symbol, and sceDmaPutEnv standing in as the SDK does it (the
// MFIFO drain field, the ring's base and size) so that gaBGT_Start opens the real ring.
#pragma once

#include <cstdint>

#include "game/functions.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"
#include "runtime/graphics/gs.h"

namespace gm3::bench {

constexpr uint32_t kGaBenchEnv = 0x01B10000;

inline void ga_bench_put_env(Ctx* c) {
  const uint32_t e = c->a0();
  const uint32_t mfd = mem_read8(e + 2) == 1 ? 2 : 0;
  mem_write32(0x1000E000, (mem_read32(0x1000E000) & ~0x7FEu) | mfd << 2);
  mem_write32(0x1000E050, mem_read32(e + 12));
  mem_write32(0x1000E040, mem_read32(e + 16));
  c->set_v0(0);
}

inline void ga_bench_set_up() {
  guest_memory_init();
  gs_reset_for_tests();
  constexpr uint32_t e = kGaBenchEnv;
  install_guest_tables({{e, 20, 0, "ga_dma_env"},
                        {e + 0x20, 4, 0, "dmaVif0"},
                        {e + 0x24, 4, 0, "dmaVif1"},
                        {e + 0x28, 4, 0, "dmafromSPR"},
                        {e + 0x2C, 4, 0, "dmatoSPR"},
                        {e + 0x30, 4, 0, "dmaGIF"}});
  mem_write32(e + 0x20, 0x10008000);
  mem_write32(e + 0x24, 0x10009000);
  mem_write32(e + 0x28, 0x1000D000);
  mem_write32(e + 0x2C, 0x1000D400);
  mem_write32(e + 0x30, 0x1000A000);
  install_game_double(&game::sceDmaPutEnv, &ga_bench_put_env);
}

}  // namespace gm3::bench
