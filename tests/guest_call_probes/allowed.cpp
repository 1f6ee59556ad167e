// The forms of the tree: addresses the code names (literals, named constants, constant
// expressions, tables of them), and words of guest memory through the calls made for them.
#include <array>

#include "runtime/core/dispatcher.h"
#include "runtime/core/memory.h"

namespace gm3 {
constexpr uint32_t kRoot = 0x018101E0;
constexpr uint32_t entry_of(int n) { return kGuestEntryPoint + 8u * static_cast<uint32_t>(n); }
constexpr std::array<CodeAddr, 2> kSteps = {0x01810008, kRoot};

void probe(Ctx* ctx, int step) {
  call_guest(ctx, kGuestEntryPoint);
  call_guest_thunk(ctx, 0x018101E0);
  call_guest(ctx, entry_of(2));
  if ((step & 1) != 0) call_guest(ctx, kSteps[1]);  // a table's entries at the indexes the code names
  else call_guest(ctx, kSteps[0]);
  call_guest_indirect(ctx, kThreadReturnSentinel);
  if (find_guest_function(kRoot) == nullptr) return;
  const uint32_t word = mem_read32(0x01930000);
  call_guest_from_data(ctx, word, "probe");
  if (guest_code_at(word)) find_guest_function_from_data(word).fn(ctx);
}
}  // namespace gm3
