// What the item, status and effect commands share: the trigger variables and event flags a
// command names by two arguments (number, scope), the game texts its keywords are compared
// with (read from the command's code), and the notes it logs once about script values it refuses.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "game/functions.h"
#include "game/scene_commands/xcmd_args.h"
#include "runtime/core/ctx.h"
#include "runtime/core/log.h"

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

// The keyword texts of the game's data that a command compares an argument with, in the order it
// tries them. Their addresses are read once at start-up from the command's own code (the texts
// its calls of strcmp pass, checked against the keywords' lengths); until then, or when the code
// does not show them, no keyword matches, so the command changes nothing and finishes (said once).
class KeywordTexts {
 public:
  KeywordTexts(const char* command, std::vector<uint32_t> lengths);
  // Reads the texts from the command's code now in guest memory; false (logged) when not read.
  bool read_from_code();
  // The index of the first text that argument i equals (strcmp); none when none does or the
  // texts are not read.
  std::optional<uint32_t> match(const XcmdArgs& args, uint32_t i) const;
  // The texts read, in order; empty when not read.
  const std::vector<GuestAddr>& texts() const { return texts_; }
  void place(std::vector<GuestAddr> texts);  // what a reading takes (tests)
  void reset();

 private:
  const char* command_;
  std::vector<uint32_t> lengths_;
  std::vector<GuestAddr> texts_;
  mutable LogOnce said_;
};

// The keyword texts of tiXcmd_GetLetterData (the fields +0..+4 of a letter), of tiXcmd_CompareVar2
// (equal, not equal, greater, greater or equal, less, less or equal) and of
// wideXcmd_GetCharaData (hit points, maximum hit points).
KeywordTexts& letter_keywords();
KeywordTexts& compare_operators();
KeywordTexts& chara_data_keywords();
bool derive_letter_keywords();
bool derive_compare_operators();
bool derive_chara_data_keywords();

// A refusal of a script value that is logged the first time only.
class Note {
 public:
  Note();
  void say(const char* fmt, ...) GM3_PRINTF(2, 3);
  // Lets every note speak again (tests).
  static void reset_all_for_tests();

 private:
  LogOnce said_;
  Note* next_;
};

}  // namespace gm3::game::command_values
