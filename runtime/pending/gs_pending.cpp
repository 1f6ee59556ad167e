/*
 * Register writes, quadwords and capture requests are dropped, leaving no state behind.
 */
#include "runtime/graphics/gs.h"

namespace gm3 {
void gs_write_register(uint32_t, uint64_t) {}
void gs_transfer_qword(const uint8_t*) {}
void request_capture() {}
}  // namespace gm3
