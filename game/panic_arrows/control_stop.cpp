// The control-stop switches: one bit of TrgCharStopFlag each for the player's control, the
// player's input processing, the menu and the monster AI, and the pause reservation. The
// switches only set state; whoever owns each task reads its bit and holds still.
#include "game/ai_framework/ai_data.h"
#include "game/ai_framework/boss_banks.h"
#include "game/functions.h"
#include "game/main/game_state.h"
#include "game/main/trigger_calls.h"
#include "game/panic_arrows/panic.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

void switch_bit(uint32_t bit, uint32_t stop) {
  const uint32_t word = TrgCharStopFlag.get();
  TrgCharStopFlag = stop != 0 ? (word | bit) : (word & ~bit);
}

// The scene bank of that name, when one is loaded, runs its forced animation while stopped.
void switch_scene_bank(Ctx* ctx, uint32_t text, uint32_t stop) {
  const GuestAddr name = boss_banks::name(text);
  if (name == 0) return;
  call_game_args(ctx, game::ssGetBankID, name);
  const int32_t bank = ctx->s32(kV0);
  if (bank != -1) call_game_args(ctx, game::asForceOperateAnimation_Scene, bank, stop);
}

}  // namespace

// a0 = stop: bit 0; global event 144 mirrors it for the scene scripts.
void PlayerControlUpdate(Ctx* ctx) {
  const uint32_t stop = ctx->a0();
  switch_bit(kStopPlayerControl, stop);
  set_global_event(ctx, kEventPlayerControlStopped, stop != 0);
}

// a0 = stop: bit 1 only.
void PlayerControlUpdate2(Ctx* ctx) { switch_bit(kStopPlayerInput, ctx->a0()); }

// a0 = stop: bit 2 only.
void ssMenuUpdate(Ctx* ctx) { switch_bit(kStopMenu, ctx->a0()); }

// a0 = stop: bit 3, then every monster of the AI slots pauses or resumes its forced
// animation, its sound effects and the scene banks that belong to it.
void MonsterAIUpdate(Ctx* ctx) {
  const uint32_t stop = ctx->a0();
  switch_bit(kStopMonsterAI, stop);
  const GuestAddr slots = ssAtkCharaList2.addr();
  for (uint32_t s = 0; s < kAiSlotCount; ++s) {
    const int32_t c = static_cast<int16_t>(mem_read16(slots + 2 * s));
    if (!character::valid(c)) {
      static LogOnce logged;
      if (logged.first()) {
        log_printf("MonsterAIUpdate: AI slot %u names character %d, outside the character table", s, c);
      }
      continue;
    }
    if (static_cast<int16_t>(mem_read16(character::record(c) + character::kShapeBank)) == -1) continue;
    call_game_args(ctx, game::asForceOperateAnimation_Character, c, stop);
    call_game_args(ctx, game::SSEnemyPauseOnOff, stop);
    switch (c) {
      case 2: switch_scene_bank(ctx, boss_banks::kBank2, stop); break;
      case 3: switch_scene_bank(ctx, boss_banks::kBank3, stop); break;
      case 4:
        switch_scene_bank(ctx, boss_banks::kBank4, stop);
        switch_scene_bank(ctx, boss_banks::kAxeBank, stop);
        break;
      case 5:
      case 6: switch_scene_bank(ctx, boss_banks::kBank56, stop); break;
      default: break;
    }
  }
}

// a0 = 0 reserves a pause (each active character goes back to its stored position for it),
// anything else releases it; v0 = 1.
void PauseUpdate(Ctx* ctx) {
  if (ctx->a0() == 0) {
    pause_reservation = pause_reservation.get() | 1u;
    call_game_args(ctx, game::asCharacterPositionReviewInPausing, character::kBase);
  } else {
    pause_reservation = pause_reservation.get() & ~1u;
  }
  ctx->set_v0(1);
}

}  // namespace gm3::game
