// The vibration commands: start (levels given or taken from a flag and a variable, with an
// optional duration) and stop the pad's motors, read and set the player's vibration option,
// and wait until a character's brain record is released.
#include <cstdint>

#include "game/functions.h"
#include "game/item_boss_commands/command_values.h"
#include "game/item_boss_commands/effect_state.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/character.h"
#include "runtime/core/memory.h"
#include "runtime/core/support.h"

namespace gm3::game {

namespace {
using command_values::Note;
using command_values::set_variable;
using command_values::variable;

Note brain_note;

uint32_t port_of(const XcmdArgs& args) { return static_cast<uint32_t>(args.number(0)) & 0xFFu; }
}  // namespace

// tiXcmd_VibrationStart(port, ...) -> 1. Three arguments: small, large; four: and a
// duration; five: the small level is an event flag's state, the large a variable; six: and a
// duration. Any other count only stops the vibration.
void tiXcmd_VibrationStart(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const uint32_t port = port_of(args);
  call_game_args(ctx, tiVibrationOff, port);
  const int32_t argc = args.count();
  if (argc < 3 || argc > 6) {
    ctx->set_v0(1);
    return;
  }
  int32_t small = 0, large = 0, duration = 0;
  if (argc <= 4) {
    small = args.number(1) & 0xFF;
    large = args.number(2);
    if (argc == 4) duration = args.number(3);
  } else {
    const uint32_t flag = static_cast<uint32_t>(args.number(1)) & 0xFFFFu;
    call_game_args(ctx, ssTrigCheckEvent, flag, args.number(2), args.bank());
    small = ctx->v0_s32();
    large = variable(ctx, args, 3);
    if (argc == 6) duration = args.number(5);
  }
  call_game_args(ctx, tiVibrationOn, port, small, large, duration);
  ctx->set_v0(1);
}

// tiXcmd_VibrationEnd(port) -> 1.
void tiXcmd_VibrationEnd(Ctx* ctx) {
  const XcmdArgs args(ctx);
  call_game_args(ctx, tiVibrationOff, port_of(args));
  ctx->set_v0(1);
}

// tiXcmd_VibrationCheckFlg(var, scope) -> 1: the vibration option into the variable.
void tiXcmd_VibrationCheckFlg(Ctx* ctx) {
  const XcmdArgs args(ctx);
  set_variable(ctx, args, 0, fVibration.get());
  ctx->set_v0(1);
}

// tiXcmd_VibrationON_OFF(var, scope) -> 1: the option := the variable's low byte; a running
// vibration goes on or stays off.
void tiXcmd_VibrationON_OFF(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const uint32_t index = static_cast<uint32_t>(args.number(0));  // handed over whole
  call_game_args(ctx, ssTrigGetVariable, index, args.number(1), args.bank());
  fVibration = static_cast<uint8_t>(ctx->v0());
  ctx->set_v0(1);
}

// tiXcmd_WaitUntilBrainFree(character) -> 1 once the character has no brain record, else 0.
void tiXcmd_WaitUntilBrainFree(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t n = args.number(0);
  // A character number outside the records would wait on memory past them: it does not wait.
  if (n < 0 || n >= static_cast<int32_t>(character::kCount)) {
    brain_note.say("tiXcmd_WaitUntilBrainFree: no character %d, not waiting", n);
    ctx->set_v0(1);
    return;
  }
  ctx->set_v0(mem_read32(character::record(static_cast<uint32_t>(n)) + character::kBrain) == 0 ? 1 : 0);
}

// Commands the game keeps without a body: they finish at once.
void tiXcmd_SetParaDefault(Ctx* ctx) { guest_return_one(ctx); }
void tiXcmd_StereoCheckFlg(Ctx* ctx) { guest_return_one(ctx); }
void tiXcmd_StereoON_OFF(Ctx* ctx) { guest_return_one(ctx); }

}  // namespace gm3::game
