// A word of guest memory reached through a pointer cast to an address.
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"

namespace gm3 {
void probe(Ctx* ctx) {
  const uint32_t word = mem_read32(0x01930000);
  call_guest(ctx, reinterpret_cast<const CodeAddr&>(word));  // refused
}
}  // namespace gm3
