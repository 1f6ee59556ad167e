// MERGATON_M's Trace brain: on step 7 he turns to face the player character (steered around
// obstacles) and roars; on any other step he builds up a charge (motion 63), holds it (64) while
// the common damage brain counts it, and releases it (65) when the count reaches its length or
// the release signal comes.
#include <cstdint>

#include "game/boss_brains/mergaton_m.h"
#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/main/trigger_calls.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using namespace mergaton_m;

constexpr uint8_t kStepRoar = 7;
constexpr float kFacingDot = 0.98f;
constexpr uint32_t kFlagRoared = 0x10;                           // BossInfo +12 bit 4
constexpr uint32_t kFlagReleaseSignal = boss_info::kFlagTrace5A;  // bit 18, set by the damage brain
constexpr uint32_t kFlagReleaseCountdown = boss_info::kFlagTrace5B;  // bit 22
constexpr uint32_t kFlagCharging = boss_info::kFlagCommitted;     // bit 19
constexpr uint32_t kEventRoarMark = 11;

// The pair's sound-effect bank (a six-character name of the game's data) and its charge sounds.
constexpr GuestAddr kPairSeBank = 0x01934138;
constexpr int32_t kSeChargeStart = 11, kSeChargeRelease = 12, kSeThird = 992;
// The roar: effect 33 of his own five-character bank, whose name text the game's data holds at
// an address not known here (0): until it is, the roar is silent.
constexpr GuestAddr kRoarSeBank = 0;
constexpr int32_t kSeRoar = 33;

constexpr int8_t kPhaseStart = 0, kPhaseBuilding = 1, kPhaseHeld = 2, kPhaseReleased = 3;

constexpr uint32_t kFrameBytes = 32, kDir = 0, kFacing = 16;

bool g_battle_said = false, g_player_said = false, g_roar_bank_said = false;

void update_flags(GuestAddr b, uint32_t clear, uint32_t set) {
  mem_write32(b + boss_info::kFlags, (mem_read32(b + boss_info::kFlags) & ~clear) | set);
}

// The chance in sixteenths that the roar sets bit 4, by the rate of his hit points.
int32_t roar_chance(float rate) { return rate > 0.75f ? 0 : rate > 0.5f ? 4 : 8; }

void roar_step(Ctx* ctx, GuestAddr c, GuestAddr brain, GuestAddr b, GuestAddr dir, GuestAddr facing, int32_t m) {
  const int32_t turn = static_cast<int32_t>(mem_read32(brain + kTurnStep));
  if (m == kRoar) {
    call_game_args(ctx, ssAI_CompCharaDir, c, dir, turn, 1);
    set_phase(brain, kPhaseDone);
  }
  if (phase_of(brain) == kPhaseDone) return;
  const int32_t base = base_motion(brain);
  if (facing_dot(ctx, c, facing, dir) < kFacingDot) {
    if (m != base) request(ctx, c, base);
    call_game_args(ctx, tiAvoidObject, dir, c, b + boss_info::kAvoidWork);
    const uint32_t no_motion = ctx->v0() & 0xFFu;
    call_game_args(ctx, ssAI_CompCharaDir, c, dir, turn, no_motion);
    return;
  }
  call_game_args(ctx, tiCalcHPRate, c);
  const int32_t chance = roar_chance(ctx->f(0));
  call_game_args(ctx, tnRand, 16);
  if (ctx->v0_s32() < chance) update_flags(b, 0, kFlagRoared);
  if (global_event(ctx, kEventRoarMark) != 0) update_flags(b, 0, kFlagRoared);
  request(ctx, c, kRoar);
  follow(ctx, c, kRoar, base);
  if (kRoarSeBank == 0) {
    if (!g_roar_bank_said) {
      g_roar_bank_said = true;
      log_printf("tiBrain_Trace_BOSS_MERGATON_M: the roar bank's name is not known; the roar plays without its sound");
    }
    return;
  }
  call_game_args(ctx, SSPlaySE, kRoarSeBank, kSeRoar, 1);
}

void special_step(Ctx* ctx, GuestAddr c, GuestAddr brain, GuestAddr b, int32_t m) {
  if (m == kChargeRelease) set_phase(brain, kPhaseDone);
  else if (m == kChargeHeld) set_phase(brain, kPhaseHeld);
  switch (phase_of(brain)) {
    case kPhaseStart:
      call_game_args(ctx, SSPlaySE, kPairSeBank, kSeChargeStart, kSeThird);
      mem_write32(brain + kSeHandle, ctx->v0());
      request(ctx, c, kChargeStart);
      update_flags(b, kFlagReleaseSignal | kFlagReleaseCountdown, 0);
      update_flags(b, 0, kFlagCharging);
      set_phase(brain, kPhaseBuilding);
      return;
    case kPhaseBuilding:
      mem_write32(b + boss_info::kCountdown, 0);
      if (m != kChargeStart) request(ctx, c, kChargeStart);
      return;
    case kPhaseHeld: {
      const int32_t count = static_cast<int32_t>(mem_read32(b + boss_info::kCountdown));
      const int32_t length = static_cast<int32_t>(mem_read32(b + boss_info::kCountdownReload));
      if (count < length && (mem_read32(b + boss_info::kFlags) & kFlagReleaseSignal) == 0) return;
      call_game_args(ctx, SSPlaySE, kPairSeBank, kSeChargeRelease, kSeThird);
      mem_write32(brain + kSeHandle, ctx->v0());
      mem_write32(b + boss_info::kBattleTimer, 0);
      mem_write32(b + boss_info::kArrowHits, 0);
      mem_write32(b + boss_info::kStrongArrowHits, 0);
      mem_write8(b + boss_info::kAttackCounter, 0);
      mem_write32(b + boss_info::kDamageTaken, 0);
      update_flags(b, kFlagReleaseSignal, 0);
      request(ctx, c, kChargeRelease);
      follow(ctx, c, kChargeRelease, base_motion(brain));
      set_phase(brain, kPhaseReleased);
      return;
    }
    default:
      return;
  }
}

}  // namespace

void tiBrain_Trace_BOSS_MERGATON_M(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr brain = mem_read32(c + character::kBrain);
  const GuestAddr b = battle("tiBrain_Trace_BOSS_MERGATON_M", g_battle_said);
  const GuestAddr player = player_of("tiBrain_Trace_BOSS_MERGATON_M", g_player_said);
  if (b == 0 || player == 0) return;
  util::Frame frame(ctx, kFrameBytes);
  const GuestAddr dir = frame.at(kDir), facing = frame.at(kFacing);
  util::store_vec(dir, aim_at(c, player).dir);
  const int32_t m = motion_of(c);
  if (mem_read8(brain + kStep) == kStepRoar) roar_step(ctx, c, brain, b, dir, facing, m);
  else special_step(ctx, c, brain, b, m);
}

}  // namespace gm3::game
