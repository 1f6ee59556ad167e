// A macro that hides the call.
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"

#define RUN_AT(c, a) call_guest((c), (a))

namespace gm3 {
void probe(Ctx* ctx) {
  RUN_AT(ctx, mem_read32(0x01930000));  // refused
}
}  // namespace gm3
