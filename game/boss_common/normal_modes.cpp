// The bosses' normal modes, reached through tiSetNormalMode by the approach brain while no
// chain holds the boss: a0 = the approach action byte, f12 = the distance to the player.
// Each draws tnRand(16) first, then writes the action of its table's row for the distance.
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

// Fills the limit of each last band. row_for returns that band without comparing its limit, so an
// infinite distance lands there too.
constexpr float kFar = 3.4028235e38f;

// With d = 150 and r = 3 the second row applies and its digit at index 3 gives action 4. Limits
// are strict, so d = 100 already belongs to the second row.
constexpr Band kMergatonM[] = {{100.0f, "1111111111111111"}, {200.0f, "2244444111111111"},
                               {300.0f, "3224444411111111"}, {400.0f, "3224444447111111"},
                               {800.0f, "3224444444771111"}, {1000.0f, "3222444444777111"},
                               {kFar, "3222444447777111"}};
constexpr Band kAxe2[] = {{100.0f, "2222222222222222"}, {200.0f, "3332222222244441"}, {kFar, "3322222244411111"}};
constexpr Band kAxe1[] = {{100.0f, "2222222222222222"}, {200.0f, "3333333222224441"},
                          {1000.0f, "3333333244444411"}, {kFar, "3333334444111111"}};
constexpr Band kSeldranHealthy[] = {{100.0f, "1111111111111111"}, {200.0f, "4111111111111111"},
                                    {300.0f, "3411111111111111"}, {400.0f, "3441111111111111"},
                                    {600.0f, "3324411111111111"}, {800.0f, "3322244111111111"},
                                    {1000.0f, "3322222441111111"}, {kFar, "3322222222441111"}};
// Same limits as the healthy table but fewer 1s from 200 upwards: at d = 500 and r = 5 the healthy
// row gives 1, this one 2.
constexpr Band kSeldranWounded[] = {{100.0f, "1111111111111111"}, {200.0f, "4111111111111111"},
                                    {300.0f, "3441111111111111"}, {400.0f, "3244111111111111"},
                                    {600.0f, "3322224411111111"}, {800.0f, "3322222244111111"},
                                    {1000.0f, "3322222222441111"}, {kFar, "3322222222224411"}};
constexpr Band kBruk[] = {{200.0f, "1111111111111111"}, {400.0f, "3111111111111111"},
                          {600.0f, "3311111111111111"}, {800.0f, "3322222211111111"},
                          {1000.0f, "3322222222211111"}, {kFar, "3322222222221111"}};

constexpr int32_t kVarOrvaneHandshake = 82;
constexpr int32_t kEventOrvaneBar1 = 1372, kEventOrvaneBar2 = 73;
constexpr uint8_t kActionFacePlayer = 8;

// The action byte and the battle record the choices write; without them nothing is chosen.
bool can_choose(GuestAddr action) { return game_record_present(action, 1) && boss_record_present(); }

// Needs can_choose to have passed, as the byte is written unchecked. Action address and distance
// are copied out of a0 and f12 before the draw, because a call may reuse the argument registers.
void choose(Ctx* ctx, std::span<const Band> bands) {
  const GuestAddr action = ctx->a0();
  const float d = ctx->f(12);
  mem_write8(action, boss_choice::action_for(bands, d, boss_choice::draw16(ctx)));
}

}  // namespace

void tiSetModeNormal_ORVANE(Ctx* ctx) {
  const GuestAddr action = ctx->a0();
  if (!can_choose(action)) return;
  const float d = ctx->f(12);
  // Drawn before the branch, although only the else path uses r, so each decision takes this draw
  // whichever way it goes.
  const int32_t r = boss_choice::draw16(ctx);
  const int32_t v = global_variable(ctx, kVarOrvaneHandshake);
  const GuestAddr b = boss_record();
  if (v == 4 || v == 14) {
    bool mark;
    // With no chain attached, the flag depends on the countdown and both events; with one or more,
    // on a second draw and the first event alone.
    if (mem_read8(b + boss_info::kChainsAttached2) == 0) {
      mark = static_cast<int32_t>(mem_read32(b + boss_info::kCountdown)) < 1500 &&
             global_event(ctx, kEventOrvaneBar1) == 0 && global_event(ctx, kEventOrvaneBar2) == 0;
    } else {
      call_game_args(ctx, tnRand, 10);
      mark = ctx->v0_s32() < 2 && global_event(ctx, kEventOrvaneBar1) == 0;
    }
    if (mark) mem_write32(b + boss_info::kFlags, mem_read32(b + boss_info::kFlags) | boss_info::kFlagOrvaneNormal);
    mem_write8(action, kActionFacePlayer);
  } else {
    // Unlike the band tables this limit is inclusive. With d = 150 and r = 0 the action is 1 while
    // the countdown flag is set (limit 200) and 3 while it is clear (limit 100).
    const float near = (mem_read32(b + boss_info::kFlags) & boss_info::kFlagCountdown) != 0 ? 200.0f : 100.0f;
    mem_write8(action, d <= near ? 1 : (r == 0 ? 3 : 1));
  }
  // Runs on both paths: action 8 or 3 fails the test for an action below 3 and so clears the veer
  // bits, while action 1 may set them.
  boss_choice::veer_decision(ctx, action);
}

// No correction or veer step follows, so the veer bits stay as they were.
void tiSetModeNormal_MERGATON_M(Ctx* ctx) {
  if (can_choose(ctx->a0())) choose(ctx, kMergatonM);
}

void tiSetModeNormal_AXE2(Ctx* ctx) {
  const GuestAddr action = ctx->a0();
  if (!can_choose(action)) return;
  choose(ctx, kAxe2);
  // Has to follow choose, which writes the byte it tests. Below 100 each draw gives 2, so there a
  // player on the ground always turns the action into 1. Both values are below 3, so the veer test
  // is not affected.
  boss_choice::player_down_correction(ctx, action);
  boss_choice::veer_decision(ctx, action);
}

void tiSetModeNormal_AXE1(Ctx* ctx) {
  const GuestAddr action = ctx->a0();
  if (!can_choose(action)) return;
  choose(ctx, kAxe1);
  boss_choice::player_down_correction(ctx, action);
}

// The columns by the hit-point rate of the boss in slot 3: at half or less, the wounded one.
void tiSetModeNormal_SELDRAN(Ctx* ctx) {
  const GuestAddr action = ctx->a0();
  if (!can_choose(action)) return;
  // Kept in a local because two calls come before its use, and the second returns its rate in f0.
  const float d = ctx->f(12);
  const int32_t r = boss_choice::draw16(ctx);
  call_game_args(ctx, tiCalcHPRate, character::record(kBossSeldran));
  // Exactly half counts as wounded.
  const bool wounded = ctx->f(0) <= 0.5f;
  mem_write8(action, boss_choice::action_for(wounded ? std::span<const Band>(kSeldranWounded)
                                                     : std::span<const Band>(kSeldranHealthy),
                                             d, r));
}

void tiSetModeNormal_BRUK(Ctx* ctx) {
  const GuestAddr action = ctx->a0();
  if (!can_choose(action)) return;
  choose(ctx, kBruk);
  // The table yields only 1, 2 and 3, so a 3 is what rules out the veer here by action.
  boss_choice::veer_decision(ctx, action);
}

}  // namespace gm3::game
