// The initialisers of the two boss brain types, run once when a script gives the boss its
// brain: the approach action cleared, special actions barred for a while, the first motion,
// the fight's signalling variables set to -1 and, with event 11, the play rate 150 for the
// stand and run motions. v0 = 0 keeps the brain.
#include <initializer_list>

#include "game/ai_framework/brain_info.h"
#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/main/trigger_calls.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace {

constexpr int32_t kEventFastMotions = 11;
constexpr int32_t kFastPlayRate = 150;

struct Init {
  Ctx* ctx;
  GuestAddr brain, b;
  int32_t no;

  int32_t motion(uint32_t field) const { return static_cast<int16_t>(mem_read16(brain + field)); }
  void start(uint32_t flag_bits) const {
    mem_write8(brain + brain::kSubState, 0);
    mem_write32(b + boss_info::kFlags, mem_read32(b + boss_info::kFlags) | flag_bits);
    mem_write32(brain + 516, 0);
  }
  void first_motion() const {
    mem_write16(b + boss_info::kLastSpecialMotion, 0);
    call_game_args(ctx, asCharacterMortionChangeRequest, no, 0, motion(brain::kStartMotion));
  }
  void clear_variables(std::initializer_list<uint32_t> vars) const {
    for (uint32_t v : vars) set_global_variable(ctx, v, static_cast<uint32_t>(-1));
  }
  void play_rates() const {
    if (global_event(ctx, kEventFastMotions) == 0) return;
    call_game_args(ctx, asChangeCharacterMotionSettingPlayRate, no, motion(boss_motion::kNeutral), kFastPlayRate);
    call_game_args(ctx, asChangeCharacterMotionSettingPlayRate, no, motion(boss_motion::kRun), kFastPlayRate);
  }
};

Init init_of(Ctx* ctx) {
  const GuestAddr boss = ctx->a0();
  return Init{ctx, mem_read32(boss + character::kBrain), boss_record(),
              static_cast<int8_t>(mem_read8(boss + character::kSlotNo))};
}

}  // namespace

namespace {
// The boss, its brain and the battle record, all there; else the brain is kept untouched.
bool init_present(const Init& i) {
  return game_record_present(i.ctx->a0(), character::kBytes) && game_record_present(i.brain, brain::kBytes) &&
         boss_record_present();
}
}  // namespace

void tiBrain_Init_BOSS1(Ctx* ctx) {
  const Init i = init_of(ctx);
  ctx->set_v0(0);
  if (!init_present(i)) return;
  i.start(boss_info::kFlagSpecialBarred | boss_info::kFlagFarAttack);
  i.first_motion();
  i.clear_variables({83, 84, 82, 5, 8});
  mem_write32(i.b + boss_info::kPendingDamage, 0);
  i.play_rates();
  ctx->set_v0(0);
}

void tiBrain_Init_BOSS_MERGATON_W(Ctx* ctx) {
  const Init i = init_of(ctx);
  ctx->set_v0(0);
  if (!init_present(i)) return;
  i.start(boss_info::kFlagSpecialBarred);
  call_game_args(ctx, tnRand, 7);
  mem_write32(i.b + boss_info::kChainLevel, ctx->v0());
  // Without a player record the point is left as it was.
  if (const GuestAddr player = player_character(); player != 0)
    util::copy_quad(i.b + boss_info::kPlayerPoint, player + character::kPos);
  i.first_motion();
  i.clear_variables({83, 82, 5});
  mem_write32(i.b + boss_info::kWord200, 0);
  mem_write32(i.b + boss_info::kPendingDamage, 0);
  i.play_rates();
  ctx->set_v0(0);
}

}  // namespace gm3::game
