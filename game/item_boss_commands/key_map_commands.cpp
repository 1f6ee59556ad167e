// The key map commands: the defaults restored, one action's buttons read or changed (with a
// swap against the action that held them), and a button turned into its frame number.
#include <cstdint>

#include "game/functions.h"
#include "game/item_boss_commands/command_values.h"
#include "game/scene_commands/xcmd_args.h"
#include "game/triggers/trigger_state.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {
using command_values::Note;
using command_values::set_variable;
using command_values::variable;

constexpr uint32_t kActions = 35;  // per set; set 0 active, set 1 the defaults
constexpr int32_t kSwapFirst = 16, kSwapLast = 34;
constexpr int32_t kFixedA = 19, kFixedB = 20;  // restored from the defaults with the system data

Note get_note, set_note;

GuestAddr entry(int32_t action) { return kKeyMap + 2 * static_cast<uint32_t>(action); }
bool in_map(int32_t action) { return action >= 0 && action < static_cast<int32_t>(kKeyMapEntries); }

// The buttons in frame number order.
constexpr uint32_t kFrameButtons[] = {0x0020, 0x0040, 0x0080, 0x0010, 0x0004, 0x0001, 0x0008, 0x0002, 0x0100, 0x0800};
}  // namespace

// tiXcmd_ResetKeyMap() -> 1: the defaults over the active set.
void tiXcmd_ResetKeyMap(Ctx* ctx) {
  for (uint32_t n = 0; n < kActions; ++n) mem_write16(kKeyMap + 2 * n, mem_read16(kKeyMap + 2 * (kActions + n)));
  ctx->set_v0(1);
}

// tiXcmd_GetKeyFromKeyMap(action var, scope, dst, scope) -> 1: entry 0-104 of all three sets.
void tiXcmd_GetKeyFromKeyMap(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t a = variable(ctx, args, 0);
  // An action past the three sets would read the data behind them: nothing is written.
  if (!in_map(a)) {
    get_note.say("tiXcmd_GetKeyFromKeyMap: action %d is not in the key map, nothing written", a);
  } else {
    set_variable(ctx, args, 2, mem_read16(entry(a)));
  }
  ctx->set_v0(1);
}

// tiXcmd_SetKeyToKeyMap(action var, scope, mask var, scope) -> 1: the action takes the mask;
// the first of actions 16-34 (19 and 20 left out) that held it takes the action's old mask.
void tiXcmd_SetKeyToKeyMap(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const int32_t a = variable(ctx, args, 0);
  const uint16_t mask = static_cast<uint16_t>(variable(ctx, args, 2));
  // An action past the three sets would change the data behind them: nothing is written.
  if (!in_map(a)) {
    set_note.say("tiXcmd_SetKeyToKeyMap: action %d is not in the key map, nothing written", a);
    ctx->set_v0(1);
    return;
  }
  int32_t holder = -1;
  for (int32_t i = kSwapFirst; i <= kSwapLast && holder < 0; ++i)
    if (i != kFixedA && i != kFixedB && mem_read16(entry(i)) == mask) holder = i;
  const uint16_t old = mem_read16(entry(a));
  mem_write16(entry(a), mask);
  if (holder >= 0) mem_write16(entry(holder), old);
  ctx->set_v0(1);
}

// tiXcmd_KeyNumToFrame(dst, scope, mask var, scope) -> 1: the frame number of a single button,
// 0 for anything else.
void tiXcmd_KeyNumToFrame(Ctx* ctx) {
  const XcmdArgs args(ctx);
  const uint32_t mask = static_cast<uint32_t>(variable(ctx, args, 2));
  int32_t frame = 0;
  for (uint32_t k = 0; k < sizeof(kFrameButtons) / sizeof(kFrameButtons[0]); ++k)
    if (mask == kFrameButtons[k]) frame = static_cast<int32_t>(k);
  set_variable(ctx, args, 0, frame);
  ctx->set_v0(1);
}

}  // namespace gm3::game
