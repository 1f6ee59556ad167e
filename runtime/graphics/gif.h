// The GIF: PATH1 (XGKICK), PATH2 and PATH3 into the GS.
#pragma once

#include <cstdint>

namespace gm3 {

// Feeds quadwords to one GIF path (1-3).
void gif_path_transfer(int path, const uint8_t* data, uint32_t qwc);

}  // namespace gm3
