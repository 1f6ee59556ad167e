// Commands that read the characters' life and other game state into trigger variables and
// flags: the player's hit points, the loss of all of them, the status bar, a character's hit
// points, a rate, one decimal digit, the player's character mark and the current scene.
#include <cstdint>
#include <iterator>
#include <optional>

#include "game/functions.h"
#include "game/ga/float_steps.h"
#include "game/item_boss_commands/command_values.h"
#include "game/model_hierarchy/model_part.h"
#include "game/scene_commands/scene_animation_play.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/character.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/support.h"

namespace gm3::game {

namespace {
using command_values::KeywordTexts;
using command_values::Note;
using command_values::set_flag;
using command_values::set_variable;
using fsteps::fdiv;
using fsteps::fmul;

constexpr int32_t kTypeNumber = 2;


Note life_note, chara_note, player_note;

int32_t s32_at(GuestAddr a) { return static_cast<int32_t>(mem_read32(a)); }
bool is_character(int32_t n) { return n >= 0 && n < static_cast<int32_t>(character::kCount); }

// Operand (text i, type text i + 1) of wideXcmd_GetRate: type 2 a real number written out,
// any other type the variable of that number in scope = type.
float rate_operand(Ctx* ctx, const XcmdArgs& args, uint32_t i) {
  const int32_t type = args.number(i + 1);
  if (type == kTypeNumber) return args.amount(i);
  const uint32_t index = static_cast<uint32_t>(args.number(i)) & 0xFFFFu;
  call_game_args(ctx, ssTrigGetVariable, index, type, args.bank());
  return static_cast<float>(ctx->v0_s32());
}
}  // namespace

// The field keywords of wideXcmd_GetCharaData: hit points, maximum hit points.
command_values::KeywordTexts& command_values::chara_data_keywords() {
  static KeywordTexts texts{"wideXcmd_GetCharaData", {2, 6}};
  return texts;
}
bool command_values::derive_chara_data_keywords() { return chara_data_keywords().read_from_code(); }

// tiXcmd_GetMaribelLife(dst, scope) -> 1: the hit points of character 0.
void tiXcmd_GetMaribelLife(Ctx* ctx) {
  const XcmdArgs args(ctx);
  set_variable(ctx, args, 0, s32_at(character::record(0) + character::kHp));
  ctx->set_v0(1);
}

// tiXcmd_CheckLife(flag, scope) -> 1: the flag is set while the player's character has no hit
// points left.
void tiXcmd_CheckLife(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t player = Player_BankID;
  // A player number outside the records would read past them: nothing is done.
  if (!is_character(player)) {
    life_note.say("tiXcmd_CheckLife: Player_BankID %d names no character, nothing done", player);
  } else {
    set_flag(ctx, args, 0, s32_at(character::record(static_cast<uint32_t>(player)) + character::kHp) < 1);
  }
  ctx->set_v0(1);
}

// tiXcmd_SetStatusBar(part) -> 1: the part's scene animation runs to 10 x the percentage of
// hit points character 0 has left.
void tiXcmd_SetStatusBar(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const GuestAddr player = character::record(0);
  const float hp = static_cast<float>(s32_at(player + character::kHp));
  const float max = static_cast<float>(s32_at(player + character::kMaxHp));
  const int32_t percent = ps2_float_to_int(fdiv(fmul(hp, 100.0f), max));
  SceneAnimationPlay p;
  p.table = valid_bank(args.bank()) ? All_table_TBL.get(static_cast<uint32_t>(args.bank())) : 0;
  p.end = static_cast<int32_t>(static_cast<uint32_t>(percent) * 10u);
  p.part = static_cast<uint32_t>(args.number(0)) & 0xFFFFu;
  p.groups[0] = 1;
  p.hold = 1;
  start_scene_animation(ctx, p);
  ctx->set_v0(1);
}

// wideXcmd_GetCharaData(character, dst, scope, keyword) -> 1: hit points or maximum hit
// points; an unknown keyword writes nothing.
void wideXcmd_GetCharaData(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t n = args.number(0);
  constexpr uint32_t kFields[] = {character::kHp, character::kMaxHp};
  const std::optional<uint32_t> k = command_values::chara_data_keywords().match(args, 3);
  const uint32_t field = k && *k < std::size(kFields) ? kFields[*k] : 0;
  if (field != 0) {
    // A character number outside the records would read past them: nothing is written.
    if (!is_character(n)) {
      chara_note.say("wideXcmd_GetCharaData: no character %d, nothing written", n);
    } else {
      set_variable(ctx, args, 1, s32_at(character::record(static_cast<uint32_t>(n)) + field));
    }
  }
  ctx->set_v0(1);
}

// wideXcmd_GetRate(dst, scope, A, type, B, type, C, type) -> 1: A / B x C truncated, 1 when
// that is 0 but A is not.
void wideXcmd_GetRate(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const float c = rate_operand(ctx, args, 6);
  const float a = rate_operand(ctx, args, 2);
  const float b = rate_operand(ctx, args, 4);
  int32_t r = ps2_float_to_int(fmul(fdiv(a, b), c));
  if (r == 0 && a != 0.0f) r = 1;
  set_variable(ctx, args, 0, r);
  ctx->set_v0(1);
}

// wideXcmd_GetNumberOfBeam(dst, scope, var, scope, place) -> 1: the decimal digit of the
// variable at that place value, by the console's integer division.
void wideXcmd_GetNumberOfBeam(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t x = command_values::variable(ctx, args, 2);
  const int32_t d = args.number(4);
  ctx->set_r32(kT0, static_cast<uint32_t>(x));
  ctx->set_r32(kT1, static_cast<uint32_t>(d));
  r5900_div(ctx, kT0, kT1);
  const uint32_t q = static_cast<uint32_t>(ctx->lo);
  const int32_t magnitude = static_cast<int32_t>(static_cast<int32_t>(q) < 0 ? 0u - q : q);  // INT_MIN stays
  set_variable(ctx, args, 0, magnitude % 10);
  ctx->set_v0(1);
}

// tiXcmd_SetPlayerChara(character) -> 1: marks the character as the player's.
void tiXcmd_SetPlayerChara(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t n = args.number(0);
  // A character number outside the records would mark memory past them: nothing is done.
  if (!is_character(n)) {
    player_note.say("tiXcmd_SetPlayerChara: no character %d, nothing done", n);
  } else {
    call_game_args(ctx, asSetCharacterIdentity, character::record(static_cast<uint32_t>(n)), 1);
  }
  ctx->set_v0(1);
}

// tiXcmd_CheckCurrentScene(flag, scope) -> 1: the flag is set when the running bank is the
// current scene.
void tiXcmd_CheckCurrentScene(Ctx* ctx) {
  const XcmdArgs args(ctx);
  set_flag(ctx, args, 0, idCurrentScene == args.bank());
  ctx->set_v0(1);
}

}  // namespace gm3::game
