// A word of guest memory taken as an address by its bits.
#include <bit>

#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"

namespace gm3 {
void probe(Ctx* ctx) {
  call_guest(ctx, std::bit_cast<CodeAddr>(mem_read32(0x01930000)));  // refused
}
}  // namespace gm3
