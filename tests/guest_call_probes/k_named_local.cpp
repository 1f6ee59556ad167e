// A local named like a constant, read from guest memory.
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"

namespace gm3 {
void probe(Ctx* ctx) {
  const uint32_t kHandler = mem_read32(0x01930000);
  call_guest(ctx, kHandler);  // refused
}
}  // namespace gm3
