// A word of guest memory written into a union and read as its address member.
#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"

namespace gm3 {
union Word {
  uint32_t word;
  CodeAddr addr;
};
void probe(Ctx* ctx, Word* w) {
  w->word = mem_read32(0x01930000);
  call_guest(ctx, w->addr);  // refused
}
}  // namespace gm3
