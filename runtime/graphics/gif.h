// The GIF: PATH1 (XGKICK), PATH2 and PATH3 into the GS.
#pragma once

#include <cstdint>

namespace gm3 {

// Feeds quadwords to one GIF path (1-3).
void gif_path_transfer(int path, const uint8_t* data, uint32_t qwc);
// XGKICK: sends the packet at a byte address of VU1 data memory down PATH1.
void vu1_xgkick(const uint8_t* vu1_data_mem, uint32_t byte_addr);

}  // namespace gm3
