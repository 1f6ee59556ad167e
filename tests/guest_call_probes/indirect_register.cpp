// A computed jump through a register the code loaded from guest memory.
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"

namespace gm3 {
void probe(Ctx* ctx) {
  ctx->set_r32(kT9, mem_read32(0x01930000));
  call_guest_indirect(ctx, ctx->r32(kT9));  // refused
}
}  // namespace gm3
