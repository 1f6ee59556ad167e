// MERGATON_M's change brains: from the common approach brain into his Trace (the roar on step
// 7, the charged special attack on step 6 or when the special-mode selector asks for it) or into
// his Attack (near, in sight), and back to Approach once his trace or attack work is over.
#include <cstdint>

#include "game/boss_brains/mergaton_m.h"
#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/dispatcher.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using namespace mergaton_m;

constexpr uint8_t kModeApproach = 1, kModeTrace = 2, kModeAttack = 3;
constexpr uint8_t kStepRoar = 7, kStepSpecial = 6;
constexpr float kFarStepLimit = 200.0f;
constexpr float kAttackRange = 400.0f;
constexpr uint32_t kSelectorCount = 6;

bool g_trace_battle_said = false, g_attack_battle_said = false, g_approach_battle_said = false;
bool g_player_said = false, g_selector_said = false;

bool in_range(int32_t m, int32_t first, int32_t last) { return m >= first && m <= last; }

// The boss's special-mode selector: entry +344 of tiSelSpecialMode, called by its address.
// An index outside the table or an entry that is no function answers 0.
uint32_t special_mode_selector(Ctx* ctx, GuestAddr b) {
  const int32_t index = static_cast<int32_t>(mem_read32(b + boss_info::kSpecialModeIndex));
  const GuestAddr entry =
      index >= 0 && index < static_cast<int32_t>(kSelectorCount) ? mem_read32(kTiSelSpecialMode + 4 * static_cast<uint32_t>(index)) : 0;
  if (entry == 0 || find_guest_function(entry) == nullptr) {  // guard: no selector to call
    if (!g_selector_said) {
      g_selector_said = true;
      log_printf("tiBrain_ChgApproach_BOSS_MERGATON_M: boss kind %d has no special-mode selector (%08X); taken as 0", index,
                 entry);
    }
    return 0;
  }
  call_guest_indirect(ctx, entry);
  return ctx->v0();
}

// The 16 bytes of a position with 30.0 added to its y.
void lifted_copy(GuestAddr dest, GuestAddr pos) {
  util::copy_quad(dest, pos);
  mem_write_f32(dest + 4, util::fadd(ps2_clamp(mem_read_f32(pos + 4)), kProbeLift));
}

}  // namespace

// Trace -> Approach once the roar or the release is over and motions 62 to 65 have ended.
void tiBrain_ChgTrace_BOSS_MERGATON_M(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr brain = mem_read32(c + character::kBrain);
  const GuestAddr b = battle("tiBrain_ChgTrace_BOSS_MERGATON_M", g_trace_battle_said);
  if (b == 0) return;
  if (phase_of(brain) != kPhaseDone) return;
  if (in_range(motion_of(c), kRoar, kChargeRelease)) return;
  mem_write32(b + boss_info::kFlags, mem_read32(b + boss_info::kFlags) & ~boss_info::kFlagCommitted);
  mem_write8(brain + kStep, 0);
  mem_write32(b + boss_info::kPendingDamage, 0);
  mem_write8(brain + brain::kMode, kModeApproach);
}

// Attack -> Approach once no motion of his attack set plays and no strike is waiting to start.
void tiBrain_ChgAttack_BOSS_MERGATON_M(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr brain = mem_read32(c + character::kBrain);
  const GuestAddr b = battle("tiBrain_ChgAttack_BOSS_MERGATON_M", g_attack_battle_said);
  if (b == 0) return;
  if (in_range(motion_of(c), kAttackFirst, kAttackLast)) return;
  if (phase_of(brain) > 0) return;
  mem_write32(b + boss_info::kPendingDamage, 0);
  mem_write8(brain + kStep, 0);
  mem_write8(brain + brain::kMode, kModeApproach);
}

// Approach -> Trace (roar, special attack) or Attack; the first test that decides ends it.
void tiBrain_ChgApproach_BOSS_MERGATON_M(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr brain = mem_read32(c + character::kBrain);
  const GuestAddr b = battle("tiBrain_ChgApproach_BOSS_MERGATON_M", g_approach_battle_said);
  const GuestAddr player = player_of("tiBrain_ChgApproach_BOSS_MERGATON_M", g_player_said);
  if (b == 0 || player == 0) return;
  if (static_cast<int32_t>(mem_read32(player + character::kHp)) <= 0) return;
  const uint8_t step = mem_read8(brain + kStep);
  if (step == 3 || step == 5) return;
  const int32_t m = motion_of(c);
  if (m == 68 || m == 67 || m == 66 || m == 80) return;
  auto to_trace = [&](bool special) {
    if (special) mem_write8(brain + kStep, kStepSpecial);
    set_phase(brain, 0);
    mem_write8(brain + brain::kMode, kModeTrace);
  };
  if (step == kStepRoar) return to_trace(false);
  if (step == kStepSpecial) return to_trace(true);
  if (special_mode_selector(ctx, b) != 0) return to_trace(true);

  const Aim a = aim_at(c, player);
  if ((step == 4 || step == 2) && a.distance > kFarStepLimit) return;
  util::Frame frame(ctx, 64);
  const GuestAddr query = frame.at(0);
  lifted_copy(query, c + character::kPos);
  lifted_copy(query + 16, player + character::kPos);
  call_game_args(ctx, CheckLOS, static_cast<int32_t>(static_cast<int16_t>(mem_read16(c + character::kSceneNo))), query);
  if (ctx->v0() != 0) return;
  if (a.distance < kAttackRange) {
    set_phase(brain, 0);
    mem_write8(brain + brain::kMode, kModeAttack);
  }
}

}  // namespace gm3::game
