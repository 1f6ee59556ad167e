// Declares every recompiled function of every game folder, so that any one calls any other
// (through call_game, runtime/core/call_seam.h).
//
// The lines of a folder's functions.inc:
//   GUEST_FUNCTION(addr, name)             a function at a known guest address
//   GUEST_FUNCTION_AS(addr, ident, "name") the same where the game's name is no C++
//                                          identifier of its own (asm, Copy, name+0xNN):
//                                          the table shows "name", the code says ident
//   GUEST_LOCAL(name)                      known by name only: the executable's symbols
//                                          place it (every function symbol of the name)
//   GUEST_PENDING(addr, name)              not built yet: a call ends the program with
//   GUEST_PENDING_AS(addr, ident, "name")  "FATAL: <name> is not built yet"
//   GUEST_PENDING_LOCAL(name)              the same, known by name only
#pragma once

#include "runtime/core/call_seam.h"
#include "runtime/core/ctx.h"

namespace gm3::game {
#define GUEST_FUNCTION(addr, name) void name(Ctx* ctx);
#define GUEST_FUNCTION_AS(addr, ident, name) void ident(Ctx* ctx);
#define GUEST_LOCAL(name) void name(Ctx* ctx);
#define GUEST_PENDING(addr, name) void name(Ctx* ctx);
#define GUEST_PENDING_AS(addr, ident, name) void ident(Ctx* ctx);
#define GUEST_PENDING_LOCAL(name) void name(Ctx* ctx);
#include "game_functions_all.inc"
#undef GUEST_FUNCTION
#undef GUEST_FUNCTION_AS
#undef GUEST_LOCAL
#undef GUEST_PENDING
#undef GUEST_PENDING_AS
#undef GUEST_PENDING_LOCAL
}  // namespace gm3::game
