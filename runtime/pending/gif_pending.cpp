/*
 * Both transfers drop their data without reading the pointer or size.
 */
#include "runtime/graphics/gif.h"

namespace gm3 {
void gif_path_transfer(int, const uint8_t*, uint32_t) {}
void vu1_xgkick(const uint8_t*, uint32_t) {}
}  // namespace gm3
