// The shared steps of the bosses' normal and chain modes.
#include "game/boss_common/boss_info.h"
#include "game/boss_common/decision_table.h"
#include "game/functions.h"
#include "game/main/trigger_calls.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game::boss_choice {

namespace {
constexpr int32_t kEventVeer = 11;
constexpr uint32_t kVeerBits = boss_info::kFlagVeer | boss_info::kFlagVeerSide;
}  // namespace

int32_t draw16(Ctx* ctx) {
  call_game_args(ctx, tnRand, 16);
  return ctx->v0_s32();
}

void player_down_correction(Ctx* ctx, GuestAddr action) {
  // Tested first, so the trigger is called only when there is a 2 to replace.
  if (mem_read8(action) != 2) return;
  // No player record: no player lies on the ground, the action stays.
  const GuestAddr player = player_character();
  if (player == 0) return;
  call_game_args(ctx, ssAI_IsDownPlaying, player);
  if (ctx->v0() != 0) mem_write8(action, 1);
}

void axe_thrown_correction(Ctx* ctx, GuestAddr action) {
  if (mem_read8(action) != 6) return;
  const uint32_t slot = mem_read8(boss_record() + boss_info::kSlot);
  // The slot is a raw byte of the battle record, so it is range-checked before it selects a
  // character record; out of range, action 6 stays.
  if (slot >= character::kCount) {
    static LogOnce logged;
    if (logged.first()) {
      log_printf("boss chain mode: boss slot %u names no character record; its axe counts as not thrown", slot);
    }
    return;
  }
  call_game_args(ctx, ssAI_AXE_IsThrowing, character::record(slot));
  if (ctx->v0() != 0) mem_write8(action, 1);
}

// A chain of tests, each made only if the one before passed, so tnRand is not drawn when the
// event, the action or the arrow level already rules the veer out. The action byte must hold its
// final value by now, since 3 and above bar the veer.
void veer_decision(Ctx* ctx, GuestAddr action) {
  const GuestAddr flags = boss_record() + boss_info::kFlags;
  bool veer = global_event(ctx, kEventVeer) != 0 && mem_read8(action) < 3;
  if (veer) {
    call_game(ctx, asGetTheArrowLevel);
    veer = ctx->v0_s32() >= 2;
  }
  if (veer) {
    call_game_args(ctx, tnRand, 10);
    veer = ctx->v0_s32() < 6;
  }
  // One failed test clears both bits, so a veer from an earlier decision does not carry over.
  if (!veer) {
    mem_write32(flags, mem_read32(flags) & ~kVeerBits);
    return;
  }
  mem_write32(flags, mem_read32(flags) | boss_info::kFlagVeer);
  call_game_args(ctx, tnRand, 10);
  // Reached only after the first draw passed: draws of 4 and then 3 leave both bits set.
  if (ctx->v0_s32() < 5) mem_write32(flags, mem_read32(flags) | boss_info::kFlagVeerSide);
}

}  // namespace gm3::game::boss_choice
