// What the item, status and effect commands share: the trigger variables and event flags a
// command names by two arguments (number, scope), the game texts its keywords are compared
// with, and the notes it logs once about script values it refuses.
#pragma once

#include <cstdint>

#include "game/functions.h"
#include "game/scene_commands/xcmd_args.h"
#include "runtime/core/ctx.h"

namespace gm3::game::command_values {

// The variable named by arguments (i, i + 1) of the running bank: index atoi & 0xFFFF.
inline int32_t variable(Ctx* ctx, const XcmdArgs& args, uint32_t i) {
  const uint32_t index = static_cast<uint32_t>(args.number(i)) & 0xFFFFu;
  const int32_t scope = args.number(i + 1);
  call_game_args(ctx, ssTrigGetVariable, index, scope, args.bank());
  return ctx->v0_s32();
}
inline void set_variable(Ctx* ctx, const XcmdArgs& args, uint32_t i, int32_t value) {
  const uint32_t index = static_cast<uint32_t>(args.number(i)) & 0xFFFFu;
  const int32_t scope = args.number(i + 1);
  call_game_args(ctx, ssTrigSetVariable, index, value, scope, args.bank());
}
// The event flag named by arguments (i, i + 1), registered or removed.
inline void set_flag(Ctx* ctx, const XcmdArgs& args, uint32_t i, bool on) {
  const uint32_t n = static_cast<uint32_t>(args.number(i)) & 0xFFFFu;
  const int32_t scope = args.number(i + 1);
  call_game_args(ctx, on ? ssTrigRegisterEvent : ssTrigRemoveEvent, n, scope, args.bank());
}
// Global event flag n (scope 1, bank 0).
inline bool global_flag(Ctx* ctx, int32_t n) {
  call_game_args(ctx, ssTrigCheckEvent, n, 1, 0);
  return ctx->v0() != 0;
}
inline void set_global_flag(Ctx* ctx, int32_t n, bool on) {
  call_game_args(ctx, on ? ssTrigRegisterEvent : ssTrigRemoveEvent, n, 1, 0);
}

// A keyword text of the game's data known by its symbol. An executable that does not name
// it makes the keyword match nothing (said once) instead of ending the program.
class GameText {
 public:
  explicit constexpr GameText(const char* symbol) : symbol_(symbol) {}
  // The text's guest address, 0 when the executable has no such symbol.
  GuestAddr addr() const;
  // strcmp(argument i, this text) == 0.
  bool matches(const XcmdArgs& args, uint32_t i) const {
    const GuestAddr a = addr();
    return a != 0 && args.equals(i, a);
  }

 private:
  const char* symbol_;
};

// A refusal of a script value that is logged the first time only.
class Note {
 public:
  Note();
  void say(const char* fmt, ...) GM3_PRINTF(2, 3);
  // Lets every note speak again (tests).
  static void reset_all_for_tests();

 private:
  bool said_ = false;
  Note* next_;
};

}  // namespace gm3::game::command_values
