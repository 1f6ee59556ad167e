// The game's C library, as native functions over guest memory (declared with every game
// function in game/functions.h; the executable's symbols place them by name). Game code
// calls them like any other game function: call_game(ctx, game::strcpy).
//
// What this header adds: the formatter behind sprintf, vsprintf and printf, for runtime code
// that prints in the game's way, and the heap state of memalign and free.
#pragma once

#include <cstdint>
#include <string>

#include "runtime/core/ctx.h"

namespace gm3::libc {

// The values of a variadic call as the console's compiler passes them (format.cpp): the
// argument registers from `first` (kA0 ... kT3), then 8-byte slots on the guest stack from
// sp; or, for a va_list, 8-byte slots from its guest address.
class GuestArgs {
 public:
  GuestArgs(const Ctx* ctx, int first) : ctx_(ctx), next_reg_(first), slot_(ctx->sp()) {}
  explicit GuestArgs(uint32_t va_list) : ctx_(nullptr), next_reg_(kT3 + 1), slot_(va_list) {}
  // The next 64-bit slot.
  uint64_t next();

 private:
  const Ctx* ctx_;
  int next_reg_;
  uint32_t slot_;
};

// The text the guest format at `format` makes of args. `function` names the caller in
// the log when a text runs past the end of guest memory.
std::string format_guest(const char* function, uint32_t format, GuestArgs& args);

// What sscanf makes of the text at `input` with the guest format at `format`, storing through
// the pointers of args: the number of values stored, -1 when the text ended before the first.
int32_t scan_guest(uint32_t input, uint32_t format, GuestArgs& args);

// Forgets every block memalign handed out (guest memory was reset): the next memalign
// grows the heap through sbrk again.
void heap_reset();

}  // namespace gm3::libc
