// The argument texts of a script command (a guest array of text addresses) read as the
// commands read them: decimal integers by atoi, floats by atoff.
#pragma once

#include <cstdint>

#include "game/functions.h"
#include "runtime/core/memory.h"

namespace gm3::game::xcmd {

inline int32_t int_arg(Ctx* ctx, GuestAddr args, uint32_t i) {
  call_game_args(ctx, atoi, mem_read32(args + 4 * i));
  return ctx->v0_s32();
}
inline float float_arg(Ctx* ctx, GuestAddr args, uint32_t i) {
  call_game_args(ctx, atoff, mem_read32(args + 4 * i));
  return ctx->f(0);
}

}  // namespace gm3::game::xcmd
