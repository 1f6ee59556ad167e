// Declares every recompiled function of every game folder, so that any one calls any other directly.
#pragma once

#include "runtime/core/ctx.h"

namespace gm3::game {
#define GUEST_FUNCTION(addr, name) void name(Ctx* ctx);
#define GUEST_LOCAL(name) void name(Ctx* ctx);
#define GUEST_PENDING(addr, name) void name(Ctx* ctx);
#include "game_functions_all.inc"
#undef GUEST_FUNCTION
#undef GUEST_LOCAL
#undef GUEST_PENDING
}  // namespace gm3::game
