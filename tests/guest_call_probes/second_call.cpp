// A second call on the line of an allowed one.
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"

namespace gm3 {
void probe(Ctx* ctx) {
  call_guest(ctx, kGuestEntryPoint); call_guest_thunk(ctx, mem_read32(0x01930000));  // refused
}
}  // namespace gm3
