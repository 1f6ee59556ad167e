// The table's row of a word of guest memory, followed without a look.
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"

namespace gm3 {
void probe(Ctx* ctx) {
  const uint32_t word = mem_read32(0x01930000);
  find_guest_function(word)->fn(ctx);  // refused
}
}  // namespace gm3
