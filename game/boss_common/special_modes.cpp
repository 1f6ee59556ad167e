// Whether a boss has earned its special action now, reached through the tiSelSpecialMode
// table by the approach-change brains (no arguments): each tests its boss's battle counters
// and consumes them when it says yes (v0 1).
#include "game/ai_framework/brain_info.h"
#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/main/trigger_calls.h"
#include "game/monster_commands/axe.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

int32_t s32_at(GuestAddr b, uint32_t f) { return static_cast<int32_t>(mem_read32(b + f)); }
void zero(GuestAddr b, uint32_t f) { mem_write32(b + f, 0); }
void clear_flags(GuestAddr b, uint32_t bits) { mem_write32(b + boss_info::kFlags, mem_read32(b + boss_info::kFlags) & ~bits); }
bool timer_passed(GuestAddr b) { return s32_at(b, boss_info::kBattleLimit) < s32_at(b, boss_info::kBattleTimer); }

constexpr int32_t kEventOrvaneSpecial = 110;
constexpr int32_t kVarMergatonPhase = 3;
constexpr uint8_t kOrvaneSpecialSubState = 7;

// While the axe flies the AXE boss earns nothing: its counters and marks start anew.
bool axe_in_flight(Ctx* ctx, GuestAddr thrower) {
  call_game_args(ctx, ssAI_AXE_IsThrowing, thrower);
  if (ctx->v0() == 0) return false;
  const GuestAddr b = boss_record();
  zero(b, boss_info::kArrowHits);
  zero(b, boss_info::kDamageTaken);
  zero(b, boss_info::kBattleTimer);
  clear_flags(b, boss_info::kFlagNoDamageSum | boss_info::kFlagOneShot);
  return true;
}

}  // namespace

// Without a battle record no boss has earned anything (v0 0).
void tiSetSpecialMode_AXE2(Ctx* ctx) {
  ctx->set_v0(0);
  if (!boss_record_present()) return;
  const uint32_t slot = mem_read8(boss_record() + boss_info::kSlot);
  // A slot that names no character record has no axe in flight.
  if (slot >= character::kCount) {
    static LogOnce logged;
    if (logged.first()) {
      log_printf("tiSetSpecialMode_AXE2: boss slot %u names no character record; its axe counts as not thrown", slot);
    }
  } else if (axe_in_flight(ctx, character::record(slot))) {
    ctx->set_v0(0);
    return;
  }
  const GuestAddr b = boss_record();
  if (mem_read8(b + boss_info::kChainsAttached1) == 0) zero(b, boss_info::kStrongArrowHits);
  const bool earned = s32_at(b, boss_info::kArrowHits) >= 8 || s32_at(b, boss_info::kDamageTaken) >= 101 ||
                      timer_passed(b) ||
                      (mem_read32(b + boss_info::kFlags) & (boss_info::kFlagNoDamageSum | boss_info::kFlagOneShot)) != 0;
  if (earned) {
    zero(b, boss_info::kArrowHits);
    zero(b, boss_info::kDamageTaken);
    zero(b, boss_info::kBattleTimer);
    clear_flags(b, boss_info::kFlagOneShot);
  }
  ctx->set_v0(earned ? 1 : 0);
}

void tiSetSpecialMode_AXE1(Ctx* ctx) {
  ctx->set_v0(0);
  if (!boss_record_present()) return;
  if (axe_in_flight(ctx, character::record(axe::kThrowerSlot))) {
    ctx->set_v0(0);
    return;
  }
  const GuestAddr b = boss_record();
  const bool earned = s32_at(b, boss_info::kArrowHits) >= 8 || s32_at(b, boss_info::kDamageTaken) > 200 ||
                      (mem_read32(b + boss_info::kFlags) & boss_info::kFlagNoDamageSum) != 0;
  if (earned) {
    zero(b, boss_info::kArrowHits);
    zero(b, boss_info::kDamageTaken);
  }
  ctx->set_v0(earned ? 1 : 0);
}

// Three chains on the player: event 110 and the boss's brain to step 7.
void tiSetSpecialMode_ORVANE(Ctx* ctx) {
  const GuestAddr b = boss_record();
  ctx->set_v0(0);
  if (!boss_record_present() || mem_read8(b + boss_info::kChainsAttached2) < 3) return;
  const uint32_t slot = mem_read8(b + boss_info::kSlot);
  if (slot >= character::kCount) {
    static LogOnce logged;
    if (logged.first()) {
      log_printf("tiSetSpecialMode_ORVANE: boss slot %u names no character record", slot);
    }
    return;
  }
  const GuestAddr brain = mem_read32(character::record(slot) + character::kBrain);
  if (!game_record_present(brain, brain::kBytes)) return;  // a boss without a brain earns nothing
  set_global_event(ctx, kEventOrvaneSpecial, true);
  mem_write8(brain + brain::kSubState, kOrvaneSpecialSubState);
  ctx->set_v0(1);
}

void tiSetSpecialMode_MERGATON_M(Ctx* ctx) {
  if (global_variable(ctx, kVarMergatonPhase) >= 5) {
    ctx->set_v0(0);
    return;
  }
  const GuestAddr b = boss_record();
  if (!boss_record_present() || (mem_read8(b + boss_info::kAttackCounter) < 5 && !timer_passed(b))) {
    ctx->set_v0(0);
    return;
  }
  mem_write8(b + boss_info::kAttackCounter, 0);
  zero(b, boss_info::kBattleTimer);
  ctx->set_v0(1);
}

void tiSetSpecialMode_SELDRAN(Ctx* ctx) {
  const GuestAddr b = boss_record();
  ctx->set_v0(0);
  if (!boss_record_present()) return;
  const uint32_t limit = mem_read8(b + boss_info::kChainsAttached1) == 0 ? 2 : 3;
  if (s32_at(b, boss_info::kArrowHits) < 10 && mem_read8(b + boss_info::kAttackCounter) <= limit) {
    ctx->set_v0(0);
    return;
  }
  zero(b, boss_info::kArrowHits);
  mem_write8(b + boss_info::kAttackCounter, 0);
  ctx->set_v0(1);
}

// +40 is the window of the strong hits counted in +116: held at 0 while none is counted, the
// count dropped once it passes 1800 ticks.
void tiSetSpecialMode_BRUK(Ctx* ctx) {
  const GuestAddr b = boss_record();
  ctx->set_v0(0);
  if (!boss_record_present()) return;
  if (s32_at(b, boss_info::kStrongArrowHits) == 0) zero(b, boss_info::kSideStepTimer);
  bool strong = false;
  if (s32_at(b, boss_info::kSideStepTimer) > 1800) {
    zero(b, boss_info::kSideStepTimer);
    zero(b, boss_info::kStrongArrowHits);
  } else if (s32_at(b, boss_info::kStrongArrowHits) >= 3) {
    strong = true;
  }
  const bool earned = timer_passed(b) || s32_at(b, boss_info::kArrowHits) >= 6 || strong;
  if (earned) {
    zero(b, boss_info::kBattleTimer);
    zero(b, boss_info::kArrowHits);
  }
  ctx->set_v0(earned ? 1 : 0);
}

}  // namespace gm3::game
