/*
 * Recording always reads as off, and both record calls discard their arguments.
 */
#include "runtime/graphics/gs_record.h"

namespace gm3 {
bool gs_recording() { return false; }
void gs_record_register(uint32_t, uint64_t) {}
void gs_record_image(const uint8_t*) {}
}  // namespace gm3
