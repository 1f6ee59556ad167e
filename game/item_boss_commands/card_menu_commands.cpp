// The memory-card menu commands: the five exchange words between the card menu and the
// scripts written from variables or read into them, and a save slot's count, message and play
// time as numbers and decimal digits for display.
#include <cstdint>

#include "game/functions.h"
#include "game/item_boss_commands/command_values.h"
#include "game/main/life_cycle.h"
#include "game/scene_commands/xcmd_args.h"

namespace gm3::game {

namespace {
using command_values::variable;

constexpr int32_t kTicksPerHour = 108000, kTicksPerMinute = 1800, kTicksPerSecond = 30;

void store_variable_in(Ctx* ctx, const GuestGlobal<int32_t>& word) {
  const XcmdArgs args(ctx);
  word = variable(ctx, args, 0);
  ctx->set_v0(1);
}

// The running bank's own variable atoi(argument i) & 0xFFFF := value.
void set_bank_variable(Ctx* ctx, const XcmdArgs& args, uint32_t i, int32_t value) {
  const uint32_t index = static_cast<uint32_t>(args.number(i)) & 0xFFFFu;
  call_game_args(ctx, ssTrigSetVariable, index, value, 0, args.bank());
}

int32_t slot_query(Ctx* ctx, GuestFn fn, int32_t slot) {
  call_game_args(ctx, fn, slot);
  return ctx->v0_s32();
}
}  // namespace

// tiXcmd_Setmc*_ID(var, scope) -> 1: the exchange word := the variable.
void tiXcmd_SetmcAccess_ID(Ctx* ctx) { store_variable_in(ctx, mcAccess_ID); }
void tiXcmd_SetmcErr_ID(Ctx* ctx) { store_variable_in(ctx, mcErr_ID); }
void tiXcmd_SetmcFile_ID(Ctx* ctx) { store_variable_in(ctx, mcFile_ID); }
void tiXcmd_SetmcSlot_ID(Ctx* ctx) { store_variable_in(ctx, mcSlot_ID); }
void tiXcmd_SetmcMain_ID(Ctx* ctx) { store_variable_in(ctx, mcMain_ID); }

// tiXcmd_GetMCflag(5 bank variables) -> 1: menu state, slot, file, error, access.
void tiXcmd_GetMCflag(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const GuestGlobal<int32_t>* words[] = {&mcMain_ID, &mcSlot_ID, &mcFile_ID, &mcErr_ID, &mcAccess_ID};
  for (uint32_t i = 0; i < 5; ++i) set_bank_variable(ctx, args, i, words[i]->get());
  ctx->set_v0(1);
}

// tiXcmd_CheckMCFile(slot var, 12 bank variables) -> 1: count, count / 100, its tens and ones;
// the message number; hundreds, tens and ones of the hours; tens and ones of the minutes and
// of the seconds of the play time.
void tiXcmd_CheckMCFile(Ctx* ctx) {
  const XcmdArgs args(ctx);
  call_game_args(ctx, ssTrigGetVariable, args.number(0), 0, args.bank());  // the index whole
  const int32_t slot = ctx->v0_s32();
  const int32_t count = slot_query(ctx, mc_Getinfo_count, slot);
  set_bank_variable(ctx, args, 1, count);
  set_bank_variable(ctx, args, 2, count / 100);
  set_bank_variable(ctx, args, 3, (count % 100) / 10);
  set_bank_variable(ctx, args, 4, count % 10);
  set_bank_variable(ctx, args, 5, slot_query(ctx, mc_Getinfo_msg_num, slot));
  const int32_t t = slot_query(ctx, mc_Getinfo_time, slot);
  const int32_t hours = t / kTicksPerHour;
  const int32_t minutes = (t % kTicksPerHour) / kTicksPerMinute;
  const int32_t seconds = (t % kTicksPerMinute) / kTicksPerSecond;
  const int32_t digits[] = {hours / 100, (hours / 10) % 10, hours % 10, minutes / 10, minutes % 10, seconds / 10, seconds % 10};
  for (uint32_t k = 0; k < 7; ++k) set_bank_variable(ctx, args, 6 + k, digits[k]);
  ctx->set_v0(1);
}

}  // namespace gm3::game
