// A count scaled by a double factor as the game computes it: the count to single precision,
// then double (fptodp), the product (dpmul), truncated to 64 bits (__fixdfdi), all through
// the game's own compiler run-time routines.
#pragma once

#include <cstdint>

#include "game/functions.h"

namespace gm3::game {

inline int64_t scale_by_double(Ctx* ctx, int32_t count, uint64_t factor_bits) {
  ctx->set_f(12, static_cast<float>(count));
  call_game(ctx, fptodp);
  ctx->set_r64(kA0, ctx->r64(kV0));
  ctx->set_r64(kA1, factor_bits);
  call_game(ctx, dpmul);
  ctx->set_r64(kA0, ctx->r64(kV0));
  call_game(ctx, __fixdfdi);
  return static_cast<int64_t>(ctx->r64(kV0));
}

}  // namespace gm3::game
