// The animation history: the requests of the frame's pose evaluations, kept in a growable
// array on the work heap until the next frame replays them.
#include "game/animation/animation.h"
#include "game/functions.h"
#include "game/main/heap.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"

namespace gm3::game {

namespace {
namespace he = history_entry;
constexpr uint32_t kAlign = 16;

GuestAddr alloc_entries(Ctx* ctx, uint32_t entries) {
  call_game_args(ctx, game::_QelAlloc, kHeapJunc, entries * he::kBytes, kAlign);
  return ctx->v0();
}
}  // namespace

// a0 = behaviour, a1 = bank table, a2 = R, a3 = D, t0 = L: one entry appended.
void SetExecuteAnimationHistory(Ctx* ctx) {
  // Copied out first, because the heap calls below load their own arguments into the same
  // registers.
  const uint32_t behavior_addr = ctx->a0(), table = ctx->a1();
  // The unsigned product wraps: 12 times -1 is stored as 0xFFFFFFF4, which reads back as -12.
  const uint32_t signed_remaining = ctx->a2() * ctx->a3();
  const uint32_t length = ctx->t0();
  const GuestAddr array_var = lpEAS.addr(), num_var = iEASnum.addr(), idx_var = iEASidx.addr();

  // After a free the old count and room still stand, so both are set anew with the array. If the
  // allocation fails the address stays 0, and the next request tries again here.
  if (mem_read32(array_var) == 0) {
    mem_write32(idx_var, 0);
    mem_write32(num_var, he::kGrowth);
    mem_write32(array_var, alloc_entries(ctx, he::kGrowth));
    if (mem_read32(array_var) == 0) {
      log_printf("SetExecuteAnimationHistory: no room for the history; request dropped");
      return;
    }
  }
  uint32_t idx = mem_read32(idx_var);
  const uint32_t num = mem_read32(num_var);
  // Growth starts at 16 of 16 entries. The new block is checked before a variable changes, so a
  // failure keeps the old array and its entries.
  if (idx >= num) {
    const GuestAddr grown = alloc_entries(ctx, num + he::kGrowth);
    if (!game_record_present(grown, he::kBytes)) {
      log_printf("SetExecuteAnimationHistory: the history cannot grow past %u entries; request dropped", num);
      return;
    }
    mem_write32(num_var, num + he::kGrowth);
    call_game_args(ctx, game::gaMemCopy128, grown, mem_read32(array_var), idx);
    // The free takes the variable's address, not the block's, so it must come after the copy and
    // before the new address is stored.
    call_game_args(ctx, game::_QelFree, kHeapJunc, array_var);
    mem_write32(array_var, grown);
    idx = mem_read32(idx_var);
  }
  const GuestAddr e = mem_read32(array_var) + idx * he::kBytes;
  if (!game_record_present(e, he::kBytes)) {
    log_printf("SetExecuteAnimationHistory: history entry %u at %08x is no record; request dropped", idx, e);
    return;
  }
  mem_write32(e + he::kBehavior, behavior_addr);
  mem_write32(e + he::kBankTable, table);
  mem_write32(e + he::kSignedRemaining, signed_remaining);
  mem_write32(e + he::kLength, length);
  mem_write32(idx_var, idx + 1);
}

// The count and the room are left as they are.
void ExecuteAnimationHistory_Free(Ctx* ctx) {
  const GuestAddr array_var = lpEAS.addr();
  if (mem_read32(array_var) != 0) call_game_args(ctx, game::_QelFree, kHeapJunc, array_var);
}

// A block still held is not given back to the heap.
void ExecuteAnimationHistory_init(Ctx*) {
  mem_write32(iEASnum.addr(), 0);
  mem_write32(lpEAS.addr(), 0);
  mem_write32(iEASidx.addr(), 0);
}

}  // namespace gm3::game
