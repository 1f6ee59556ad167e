// Loops whose end comes from data, each bounded by what its format allows and saying so in a
// bound comment: on the loop's line, or alone on the line before. None is listed.
#include <cstdint>

#include "runtime/core/memory.h"

namespace gm3 {

uint32_t probe_bounded(uint32_t record) {
  uint32_t sum = 0;
  const uint8_t parts = mem_read8(record);
  for (uint32_t i = 0; i < parts; ++i) sum += i;  // bound: a byte count (the record's part count)  // passes
  // bound: a 16-bit count (the header's entry count)
  for (uint32_t i = 0, n = mem_read16(record + 2); i < n; ++i) sum += mem_read8(record + 4 + i);  // passes
  // bound: a fixed table's size
  for (uint32_t i = 0; i < 64 && mem_read32(record + 4 * i) != 0; ++i) ++sum;  // passes
  return sum;
}

}  // namespace gm3
