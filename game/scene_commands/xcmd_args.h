// The arguments of a script command as the trigger engine's interpreter passes them:
// a0 the argument count, a1 the guest address of the array of guest addresses of the
// zero-terminated argument texts, a2 the bank whose script runs the command.
//
//   void tnXcmd_Example(Ctx* ctx) {
//     const XcmdArgs args(ctx);                 // read before any call changes a0-a2
//     const int32_t n = args.number(0);         // atoi of the first text
//     ...
//     ctx->set_v0(1);                           // done; 0 = run again next frame
//   }
#pragma once

#include <cstdint>

#include "game/functions.h"
#include "runtime/core/ctx.h"
#include "runtime/core/memory.h"

namespace gm3::game {

class XcmdArgs {
 public:
  explicit XcmdArgs(Ctx* ctx) : ctx_(ctx), argc_(ctx->s32(kA0)), argv_(ctx->a1()), bank_(ctx->s32(kA2)) {}

  int32_t count() const { return argc_; }
  int32_t bank() const { return bank_; }
  GuestAddr argv() const { return argv_; }
  // The guest address of text i (read from the array whatever the count says, as the
  // commands do).
  GuestAddr text(uint32_t i) const { return mem_read32(argv_ + 4 * i); }
  // atoi of text i, through the game's C library.
  int32_t number(uint32_t i) const {
    call_game_args(ctx_, atoi, text(i));
    return ctx_->v0_s32();
  }
  // atoff of text i.
  float amount(uint32_t i) const {
    call_game_args(ctx_, atoff, text(i));
    return ctx_->f(0);
  }
  // strcmp(text i, other) == 0.
  bool equals(uint32_t i, GuestAddr other) const {
    call_game_args(ctx_, strcmp, text(i), other);
    return ctx_->v0() == 0;
  }

 private:
  Ctx* ctx_;
  int32_t argc_;
  GuestAddr argv_;
  int32_t bank_;
};

}  // namespace gm3::game
