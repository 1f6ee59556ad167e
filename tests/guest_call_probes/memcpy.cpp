// A word of guest memory copied over the bytes of an address the code names.
#include <cstring>

#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"

namespace gm3 {
void probe(Ctx* ctx) {
  alignas(CodeAddr) unsigned char bytes[sizeof(CodeAddr)];
  const uint32_t word = mem_read32(0x01930000);
  std::memcpy(bytes, &word, sizeof word);
  const CodeAddr& addr = *reinterpret_cast<const CodeAddr*>(bytes);
  call_guest(ctx, addr);  // refused
}
}  // namespace gm3
