// The global trigger state as the game's engine code reaches it: events and variables of the
// global tables (selector 1; the bank argument that follows is then not read).
#pragma once

#include <cstdint>

#include "game/functions.h"

namespace gm3::game {

// ssTrigCheckEvent(n, 1, bank_word): the event's state (0 or 1) in v0.
inline uint32_t global_event(Ctx* ctx, uint32_t n, uint32_t bank_word = 0) {
  call_game_args(ctx, ssTrigCheckEvent, n, 1, bank_word);
  return ctx->v0();
}
inline void set_global_event(Ctx* ctx, uint32_t n, bool set, uint32_t bank_word = 0) {
  call_game_args(ctx, set ? ssTrigRegisterEvent : ssTrigRemoveEvent, n, 1, bank_word);
}
// ssTrigGetVariable(n, 1, 0): the global variable, signed.
inline int32_t global_variable(Ctx* ctx, uint32_t n) {
  call_game_args(ctx, ssTrigGetVariable, n, 1, 0);
  return ctx->s32(kV0);
}
inline void set_global_variable(Ctx* ctx, uint32_t n, uint32_t value) {
  call_game_args(ctx, ssTrigSetVariable, n, value, 1, 0);
}

}  // namespace gm3::game
