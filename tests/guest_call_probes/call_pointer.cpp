// A pointer to call_guest, called on a word of guest memory.
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"

namespace gm3 {
void probe(Ctx* ctx) {
  void (*const call)(Ctx*, CodeAddr) = &call_guest;
  call(ctx, mem_read32(0x01930000));  // refused
}
}  // namespace gm3
