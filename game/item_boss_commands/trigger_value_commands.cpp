// Commands that compute with trigger variables: three-way and relational comparisons,
// adding, subtracting and copying, a scene animation skipped to a variable's frame, and the
// request to end the running game.
#include <cstdint>
#include <iterator>
#include <optional>

#include "game/functions.h"
#include "game/item_boss_commands/command_values.h"
#include "game/main/life_cycle.h"
#include "game/model_hierarchy/model_part.h"
#include "game/scene_commands/scene_animation_play.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {

namespace {
using command_values::KeywordTexts;
using command_values::set_flag;
using command_values::set_variable;
using command_values::variable;

constexpr int32_t kKindNumber = 2;

// The relations of tiXcmd_CompareVar2's operator texts, in the order they are tried.
enum class Relation { kEqual, kNotEqual, kGreater, kGreaterOrEqual, kLess, kLessOrEqual };
constexpr Relation kRelations[] = {Relation::kEqual, Relation::kNotEqual,       Relation::kGreater,
                                   Relation::kGreaterOrEqual, Relation::kLess, Relation::kLessOrEqual};

bool holds(Relation r, int32_t a, int32_t b) {
  switch (r) {
    case Relation::kEqual: return a == b;
    case Relation::kNotEqual: return a != b;
    case Relation::kGreater: return a > b;
    case Relation::kGreaterOrEqual: return a >= b;
    case Relation::kLess: return a < b;
    case Relation::kLessOrEqual: return a <= b;
  }
  return false;
}

// Operand (text i, kind text i + 1): kind 2 the number itself, any other kind the variable of
// that number in scope = kind.
int32_t operand(Ctx* ctx, const XcmdArgs& args, uint32_t i) {
  const int32_t kind = args.number(i + 1);
  const int32_t n = args.number(i);
  if (kind == kKindNumber) return n;
  call_game_args(ctx, ssTrigGetVariable, static_cast<uint32_t>(n) & 0xFFFFu, kind, args.bank());
  return ctx->v0_s32();
}

}  // namespace

// The operator texts: equal, not equal, greater, greater or equal, less, less or equal.
command_values::KeywordTexts& command_values::compare_operators() {
  static KeywordTexts texts{"tiXcmd_CompareVar2", {2, 2, 1, 2, 1, 2}};
  return texts;
}
bool command_values::derive_compare_operators() { return compare_operators().read_from_code(); }

// tiXcmd_CompareVariable(dst, scope, A, kind, B, kind) -> 1: 0 equal, 1 A > B, 2 A < B.
void tiXcmd_CompareVariable(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t a = operand(ctx, args, 2);
  const int32_t b = operand(ctx, args, 4);
  set_variable(ctx, args, 0, a == b ? 0 : (a > b ? 1 : 2));
  ctx->set_v0(1);
}

// tiXcmd_CompareVar2(flag, scope, var A, scope, var B, scope, operator) -> 1: the flag is the
// truth of A op B; an unknown operator touches nothing.
void tiXcmd_CompareVar2(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t a = variable(ctx, args, 2);
  const int32_t b = variable(ctx, args, 4);
  const std::optional<uint32_t> op = command_values::compare_operators().match(args, 6);
  if (op && *op < std::size(kRelations)) set_flag(ctx, args, 0, holds(kRelations[*op], a, b));
  ctx->set_v0(1);
}

// tiXcmd_AddVariable / tiXcmd_SubVariable(var, scope, amount) -> 1, wrapping in 32 bits.
void tiXcmd_AddVariable(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t v = variable(ctx, args, 0);
  set_variable(ctx, args, 0, wrap_add(v, args.number(2)));
  ctx->set_v0(1);
}
void tiXcmd_SubVariable(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t v = variable(ctx, args, 0);
  set_variable(ctx, args, 0, wrap_sub(v, args.number(2)));
  ctx->set_v0(1);
}

// tiXcmd_CopyVariable(target, scope, source, scope) -> 1.
void tiXcmd_CopyVariable(Ctx* ctx) {
  const XcmdArgs args(ctx);
  set_variable(ctx, args, 0, variable(ctx, args, 2));
  ctx->set_v0(1);
}

// tiXcmd_SceneAnimationSkipToVariable(part, var, scope, group) -> 1: the part's scene
// animation of track group 0-2 runs to frame 10 x the variable and holds there.
void tiXcmd_SceneAnimationSkipToVariable(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t v = variable(ctx, args, 1);
  const int32_t group = args.number(3);
  if (group >= 0 && group <= 2) {
    SceneAnimationPlay p;
    p.table = valid_bank(args.bank()) ? All_table_TBL.get(static_cast<uint32_t>(args.bank())) : 0;
    p.end = static_cast<int32_t>(static_cast<uint32_t>(v) * 10u);
    p.part = static_cast<uint32_t>(args.number(0)) & 0xFFFFu;
    p.groups[group] = 1;
    p.hold = 1;
    start_scene_animation(ctx, p);
  }
  ctx->set_v0(1);
}

// tiXcmd_SetReset() -> 1: the main loop ends the game after this frame.
void tiXcmd_SetReset(Ctx* ctx) {
  fReset = 1;
  ctx->set_v0(1);
}

}  // namespace gm3::game
