// The bosses' chain modes, reached through tiSetChainMode by the approach brain while chains
// hold the boss: a0 = the approach action byte, f12 = the distance to the player. Each draws
// tnRand(16) first, then writes the action of its table's row for the distance.
#include "game/boss_common/boss_info.h"
#include "game/boss_common/decision_table.h"
#include "game/functions.h"
#include "game/main/trigger_calls.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

using boss_choice::Band;

constexpr float kFar = 3.4028235e38f;

constexpr Band kMergatonM[] = {{100.0f, "1111111111111111"}, {200.0f, "6222224441111111"},
                               {300.0f, "6222255544471111"}, {600.0f, "6222557774441111"},
                               {800.0f, "6222555777444111"}, {kFar, "6222555777744411"}};
constexpr Band kAxe2A[] = {{100.0f, "2222222222222222"}, {200.0f, "2222222222224411"},
                           {300.0f, "2222222244111111"}, {400.0f, "2222224411111111"},
                           {600.0f, "6222224411111111"}, {kFar, "6622224411111111"}};
constexpr Band kAxe2B[] = {{100.0f, "5555222222222222"}, {200.0f, "5555552222222222"},
                           {300.0f, "5555555522222241"}, {400.0f, "5555555555222241"},
                           {600.0f, "5555555555552241"}, {kFar, "5555555555556641"}};
constexpr Band kAxe1[] = {{100.0f, "2222222222222222"}, {200.0f, "3333333322222241"},
                          {1000.0f, "3333333322444411"}, {kFar, "3333333366444411"}};
constexpr Band kSeldran[] = {{100.0f, "1111111111111111"}, {200.0f, "5555551111111111"},
                             {300.0f, "5555552111111111"}, {600.0f, "5555552241111111"},
                             {kFar, "5555552224411111"}};
constexpr Band kBruk[] = {{600.0f, "5555111111111111"}, {800.0f, "5555552222211111"},
                          {1000.0f, "5555555522222221"}, {kFar, "5555555555222111"}};

constexpr int32_t kVarMergatonPhase = 3;

// The action byte and the battle record the choices write; without them nothing is chosen.
bool can_choose(GuestAddr action) { return game_record_present(action, 1) && boss_record_present(); }

void choose(Ctx* ctx, std::span<const Band> bands) {
  const GuestAddr action = ctx->a0();
  const float d = ctx->f(12);
  mem_write8(action, boss_choice::action_for(bands, d, boss_choice::draw16(ctx)));
}

}  // namespace

// Low on hit points the pursuer may earn one action 6 per binding (bit 12 marks it); a bar on
// special actions (bit 1) ends every choice with 1.
void tiSetModeChain_ORVANE(Ctx* ctx) {
  const GuestAddr action = ctx->a0();
  if (!can_choose(action)) return;
  const float d = ctx->f(12);
  const int32_t r = boss_choice::draw16(ctx);
  call_game_args(ctx, tiCalcHPRate, character::record(kBossOrvane));
  const float h = ctx->f(0);
  const GuestAddr flags = boss_record() + boss_info::kFlags;
  bool rolled = false;
  if (h <= 0.5f) {
    if ((mem_read32(flags) & boss_info::kFlagOneShot) == 0) {
      call_game_args(ctx, tnRand, 10);
      if (ctx->v0_s32() < 5) {
        mem_write8(action, 6);
        mem_write32(flags, mem_read32(flags) | boss_info::kFlagOneShot);
        rolled = true;
      }
    }
    if (!rolled) mem_write8(action, r < 2 ? 6 : 1);
  } else if (h <= 0.75f) {
    mem_write8(action, 1);
  } else {
    mem_write8(action, d <= 200.0f ? 1 : (r == 0 ? 3 : 1));
  }
  if ((mem_read32(flags) & boss_info::kFlagSpecialBarred) != 0) mem_write8(action, 1);
}

void tiSetModeChain_MERGATON_M(Ctx* ctx) {
  const GuestAddr action = ctx->a0();
  if (!can_choose(action)) return;
  choose(ctx, kMergatonM);
  if (mem_read8(action) == 6 && global_variable(ctx, kVarMergatonPhase) >= 5) mem_write8(action, 1);
}

// Table A once two break-free actions were cut short, else table B.
void tiSetModeChain_AXE2(Ctx* ctx) {
  const GuestAddr action = ctx->a0();
  if (!can_choose(action)) return;
  const float d = ctx->f(12);
  const int32_t r = boss_choice::draw16(ctx);
  const bool table_a = static_cast<int32_t>(mem_read32(boss_record() + boss_info::kBreakFreeCut)) >= 2;
  mem_write8(action, boss_choice::action_for(table_a ? std::span<const Band>(kAxe2A) : std::span<const Band>(kAxe2B), d, r));
  boss_choice::player_down_correction(ctx, action);
  boss_choice::axe_thrown_correction(ctx, action);
  boss_choice::veer_decision(ctx, action);
}

void tiSetModeChain_AXE1(Ctx* ctx) {
  const GuestAddr action = ctx->a0();
  if (!can_choose(action)) return;
  choose(ctx, kAxe1);
  boss_choice::player_down_correction(ctx, action);
  boss_choice::axe_thrown_correction(ctx, action);
}

void tiSetModeChain_SELDRAN(Ctx* ctx) {
  if (can_choose(ctx->a0())) choose(ctx, kSeldran);
}
void tiSetModeChain_BRUK(Ctx* ctx) {
  if (can_choose(ctx->a0())) choose(ctx, kBruk);
}

}  // namespace gm3::game
