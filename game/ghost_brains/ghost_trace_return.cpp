// Ghost trace and return brains: the ghost that caught the player fades out holding her; a
// withdrawing ghost gives up its mashing test, fades out, and comes back when its room is free.
#include <cstdint>

#include "game/functions.h"
#include "game/ghost_brains/ghost_attack_steps.h"
#include "game/ghost_brains/ghost_brain.h"
#include "game/ghost_brains/ghost_steps.h"
#include "runtime/core/memory.h"
#include "runtime/core/support.h"

namespace gm3::game {
namespace {

using namespace ghost;

void draw(Ctx* ctx, GuestAddr c, uint32_t on) { call_game_args(ctx, TrgCharacterDraw, on, number_of(c)); }

// The opacity lowered by 1.0; true when it reached 0 (stored as 0).
bool fade_one(GuestAddr c) {
  const float next = ai::fsub(f32_at(c + kOpacity), 1.0f);
  if (next <= 0.0f) {
    mem_write_f32(c + kOpacity, 0.0f);
    return true;
  }
  mem_write_f32(c + kOpacity, next);
  return false;
}

}  // namespace

// tiBrain_Trace_Ghost1(c): fade out while keeping the player locked; hidden at 0 with the lock
// word turned to kind 2
void tiBrain_Trace_Ghost1(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!game_record_present(c, character::kBytes)) return;
  if (!(f32_at(c + kOpacity) > 0.0f)) return;
  call_game_args(ctx, asMaribelLockedByAnything, 0);
  if (!fade_one(c)) return;
  draw(ctx, c, 0);
  call_game_args(ctx, asMaribelLockedByAnything, 3);
}

// tiBrain_ChgTrace_Ghost(c): a ghost stays in Trace; the game's body is the shared empty one
void tiBrain_ChgTrace_Ghost(Ctx* ctx) { guest_nop(ctx); }

// tiBrain_Return_Ghost1(c): give up the mashing test, fade out and hide at 0
void tiBrain_Return_Ghost1(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!ghost_present(c)) return;
  const GuestAddr b = brain_of(c);
  if (s32_at(b + kMashSlot) != -1) give_up_slot(ctx, b);
  if (!(f32_at(c + kOpacity) > 0.0f)) return;
  if (fade_one(c)) draw(ctx, c, 0);
}

// tiBrain_ChgReturn1(c): back to Search, shown, once no monster shares the room and the player
// is in it
void tiBrain_ChgReturn1(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!ghost_present(c)) return;
  const GuestAddr b = brain_of(c);
  if (monster_in_room(ctx, c) || player_in_other_room(c)) return;
  draw(ctx, c, 1);
  mem_write8(b + kStep, 1);
  request_motion(ctx, c, 3);
  mem_write8(b + kMode, brain::kModeSearch);
}

// tiBrain_ChgReturn2(c): straight back to Attack, shown, once no monster shares the room
void tiBrain_ChgReturn2(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (!ghost_present(c)) return;
  const GuestAddr b = brain_of(c);
  if (monster_in_room(ctx, c)) return;
  draw(ctx, c, 1);
  mem_write8(b + kMode, brain::kModeAttack);
  mem_write8(b + kStep, 0);
  request_motion(ctx, c, 1);
}

}  // namespace gm3::game
