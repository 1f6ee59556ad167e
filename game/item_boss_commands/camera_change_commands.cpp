// The camera change reservation: one trigger names the next camera, a later one carries the
// change out.
#include <cstdint>

#include "game/functions.h"
#include "game/item_boss_commands/command_values.h"
#include "game/item_boss_commands/effect_state.h"
#include "game/scene_commands/xcmd_args.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {
constexpr int32_t kFlagReserved = 155;
}  // namespace

// tiXcmd_ChangeCam_Reserve(camera, type, time) -> 1: the request is kept and flag 155 set.
void tiXcmd_ChangeCam_Reserve(Ctx* ctx) {
  const XcmdArgs args(ctx);
  mem_write32(tiReserveBank.addr(), static_cast<uint32_t>(args.bank()));
  mem_write16(tiReserveCamID.addr(), static_cast<uint16_t>(args.number(0)));
  mem_write16(tiReserveType.addr(), static_cast<uint16_t>(args.number(1)));
  mem_write32(tiReserveTime.addr(), static_cast<uint32_t>(args.number(2)));
  command_values::set_global_flag(ctx, kFlagReserved, true);
  ctx->set_v0(1);
}

// tiXcmd_ChangeCam_Execute() -> 1: the kept request goes to the camera and flag 155 is cleared;
// the request stays kept.
void tiXcmd_ChangeCam_Execute(Ctx* ctx) {
  const int32_t bank = static_cast<int32_t>(mem_read32(tiReserveBank.addr()));
  const int32_t camera = static_cast<int16_t>(mem_read16(tiReserveCamID.addr()));
  const int32_t type = static_cast<int16_t>(mem_read16(tiReserveType.addr()));
  const int32_t time = static_cast<int32_t>(mem_read32(tiReserveTime.addr()));
  call_game_args(ctx, CamChange_S, bank, camera, type, time);
  command_values::set_global_flag(ctx, kFlagReserved, false);
  ctx->set_v0(1);
}

}  // namespace gm3::game
