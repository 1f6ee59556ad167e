// call_guest through a pointer cast to a function that takes a plain word.
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"

namespace gm3 {
using WordCall = void (*)(Ctx*, uint32_t);
void probe(Ctx* ctx) {
  reinterpret_cast<WordCall>(&call_guest)(ctx, mem_read32(0x01930000));  // refused
}
}  // namespace gm3
