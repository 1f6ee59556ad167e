// The shade-off command: the start form sets up the blur and its fade-in, the stop form its
// fade-out; the screen effects' draw does the rest.
#include <cstdint>

#include "game/functions.h"
#include "game/item_boss_commands/inspection.h"
#include "game/main/game_state.h"
#include "game/main/main_loop.h"
#include "game/scene_commands/xcmd_args.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {
// The command's words (texts of the game's data).
constexpr GuestAddr kStartWord = 0x01936CE0, kKeepWord = 0x01936CE8, kStopWord = 0x01936CF0;
constexpr uint32_t kKeepPicture = 0x1, kFadingOut = 0x4;
constexpr uint32_t kVariableCount = 256;

// The length: text 1 as a number, or with exactly `variable_form` arguments the trigger
// variable of that number in the scope that text `scope_text` gives (index checked before).
int32_t length_of(Ctx* ctx, const XcmdArgs& args, int32_t variable_form, uint32_t scope_text) {
  if (args.count() != variable_form) return args.number(1);
  const int32_t index = args.number(1);
  const int32_t scope = args.number(scope_text);
  call_game_args(ctx, ssTrigGetVariable, index, scope, args.bank());
  return ctx->v0_s32();
}
// A variable form whose index lies outside the variables changes nothing.
bool variable_ok(const XcmdArgs& args, int32_t variable_form) {
  if (args.count() != variable_form) return true;
  const int32_t index = args.number(1);
  if (index >= 0 && static_cast<uint32_t>(index) < kVariableCount) return true;
  log_printf("tiXcmd_ShadeOff: no trigger variable %d, nothing changed", index);
  return false;
}

void start(Ctx* ctx, const XcmdArgs& args) {
  if (args.count() < 6) return;
  if (!variable_ok(args, 7)) return;
  fShadeOff = 1;
  fKeepScreen = 0;
  const int32_t reduction = args.number(2);
  const int32_t length = length_of(ctx, args, 7, 6);
  ShadeOffFrame = length;
  nowShadeOffFrame = length;
  ShadeOff_CapLevel = static_cast<uint8_t>(9 - reduction);
  ShadeOff_SlidePixel = args.amount(3);
  ShadeOff_Level = static_cast<uint8_t>(4u * static_cast<uint32_t>(args.number(4)));
  if (args.equals(5, kKeepWord)) fKeepScreen = fKeepScreen | kKeepPicture;
}

void stop(Ctx* ctx, const XcmdArgs& args) {
  if (args.count() < 2) return;
  if (!variable_ok(args, 3)) return;
  fKeepScreen = fKeepScreen | kFadingOut;
  const int32_t length = length_of(ctx, args, 3, 2);
  ShadeOffFrame = length;
  nowShadeOffFrame = length;
}
}  // namespace

// tiXcmd_ShadeOff(start word, length, reduction, strength, directions / 4, keep word[, scope])
// or (stop word, length[, scope]) -> 1
void tiXcmd_ShadeOff(Ctx* ctx) {
  const XcmdArgs args(ctx);
  if (args.count() >= 1) {
    if (args.equals(0, kStartWord))
      start(ctx, args);
    else if (args.equals(0, kStopWord))
      stop(ctx, args);
  }
  ctx->set_v0(1);
}

}  // namespace gm3::game
