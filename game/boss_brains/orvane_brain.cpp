// The final pursuer's shared steps: chain lists and sounds.
#include "game/boss_brains/orvane_brain.h"
#include "game/functions.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace orvane {

namespace {
GroupLogOnce g_bad_list_said{boss_change::g_reports};
}  // namespace

void clear_chain_list(Ctx* ctx, GuestAddr i, uint32_t list_field, uint32_t count, uint32_t which) {
  const GuestAddr list = mem_read32(i + list_field);
  // An empty list counts as writable, so its address is not checked and nothing is logged.
  const bool writable = count == 0 || game_record_present(list, count);
  // The test order matters: first() is asked only for a bad list, so a good one does not use up
  // the single message.
  if (!writable && g_bad_list_said.first()) {
    log_printf("ORVANE brains: chain list %u at %08X is not in the game's memory; its bytes are left", which, list);
  }
  for (uint32_t k = 0; k < count; ++k) {
    if (writable) mem_write8(list + k, 0);
    call_game_args(ctx, tiSetChainFlag, k, 0, which);
  }
}

uint32_t play(Ctx* ctx, const DataSymbol& bank, int32_t number, int32_t third) {
  call_game_args(ctx, SSPlaySE, bank.addr(), number, third);
  // The handle is read straight after the call, before another guest call can replace the result
  // register.
  return ctx->v0();
}
void stop(Ctx* ctx, const DataSymbol& bank, int32_t number, int32_t third) {
  call_game_args(ctx, SSStopSE, bank.addr(), number, third);
}

}  // namespace orvane

}  // namespace gm3::game
