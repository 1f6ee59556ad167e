// The AXE boss's Attack brain: the close-range strikes. A strike starts only with the player
// inside its cone; while it plays the boss tracks the player for the strike's time, and a hit
// switches its follow-up from the miss recovery to the hit recovery, once.
#include "game/ai_framework/brain_info.h"
#include "game/animation/animation.h"
#include "game/boss_brains/axe_brain_steps.h"
#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {

namespace {

// The follow-up is set to miss as the strike starts and replaced by hit when the blow lands.
struct Strike {
  int16_t motion;
  uint32_t record;   // attack record k
  int16_t miss, hit;  // follow-ups
};
// Chosen by position in tiBrain_Attack_BOSS_AXE: the first two by a roll, the third when the
// player is down, so the order matters.
constexpr Strike kStrikes[] = {{68, 0, 46, 45}, {69, 1, 50, 49}, {51, 3, 53, 52}};
// Holds each miss and hit of kStrikes. A follow-up left out would count as neither strike nor
// recovery, and a new strike could start over it.
constexpr int16_t kRecoveries[] = {45, 46, 49, 50, 52, 53};
constexpr int8_t kStriking = 1, kRecovering = -1;

// BrainAttack fields.
constexpr uint32_t kElapsed = 0, kTrackLimit = 4, kCone = 16, kPower = 20;

const Strike* strike_of(int16_t m) {
  for (const Strike& s : kStrikes)
    if (s.motion == m) return &s;
  return nullptr;
}
bool recovering(int16_t m) {
  for (int16_t r : kRecoveries)
    if (r == m) return true;
  return false;
}

}  // namespace

void tiBrain_Attack_BOSS_AXE(Ctx* ctx) {
  const GuestAddr boss = ctx->a0();
  const GuestAddr brain = axe_brain::brain_record(boss);
  if (brain == 0 || !axe_brain::battle_present()) return;
  // Once a recovery has been seen, the brain stays idle whatever motion plays, until the state
  // byte gets another value.
  if (static_cast<int8_t>(mem_read8(brain + brain::kAttackIndex)) == kRecovering) return;
  const GuestAddr player = axe_brain::player_record("tiBrain_Attack_BOSS_AXE");
  if (player == 0) return;
  const GuestAddr b = boss_record();
  const int16_t m = static_cast<int16_t>(mem_read16(boss + character::kCurrentMotion));
  const int32_t no = static_cast<int8_t>(mem_read8(boss + character::kSlotNo));
  const int32_t step = static_cast<int32_t>(mem_read32(brain + brain::kTurnStep));
  util::Frame frame(ctx, 16);
  const GuestAddr u = frame.at(0);
  axe_brain::unit_vector(u, boss + character::kPos, player + character::kPos);

  const Strike* playing = strike_of(m);
  if (playing == nullptr && !recovering(m)) {
    // The roll is kept in r because the next call overwrites v0. It is drawn even when the player
    // is down and the result goes unused.
    call_game_args(ctx, tnRand, 16);
    const int32_t r = ctx->v0_s32();
    call_game_args(ctx, ssAI_IsDownPlaying, player);
    // A roll of 7 gives motion 68 and 8 gives 69, but a downed player gives 51 for either.
    const Strike& chosen = ctx->v0() != 0 ? kStrikes[2] : r < 8 ? kStrikes[0] : kStrikes[1];
    const GuestAddr rec = brain_attack::entry(brain, chosen.record);
    call_game_args(ctx, ssAI_IsTrgWithinAngle, u, boss, mem_read16(rec + kCone));
    // Nothing has been written yet, so a later call rolls and chooses afresh.
    if (ctx->v0() == 0) return;
    call_game_args(ctx, asCharacterMortionChangeRequest, no, 0, chosen.motion);
    call_game_args(ctx, asChangeMortionInfo_NextMortion, no, chosen.motion, chosen.miss, -1);
    // Tracking time counts from the start of this strike, and clearing the spent flag below lets
    // its hit switch the follow-up again.
    mem_write32(rec + kElapsed, 0);
    mem_write32(b + boss_info::kPendingDamage, mem_read16(rec + kPower));
    mem_write32(b + boss_info::kFlags, mem_read32(b + boss_info::kFlags) & ~boss_info::kFlagHitSpent);
    mem_write8(brain + brain::kAttackIndex, static_cast<uint8_t>(kStriking));
    return;
  }
  if (playing == nullptr) {
    call_game_args(ctx, asChangeMortionInfo_NextMortion, no, m,
                   static_cast<int32_t>(static_cast<int16_t>(mem_read16(brain + brain::kMotions))), -1);
    mem_write8(brain + brain::kSubState, 0);
    mem_write8(brain + brain::kAttackIndex, static_cast<uint8_t>(kRecovering));
    return;
  }
  const GuestAddr rec = brain_attack::entry(brain, playing->record);
  // The interval is added before the test: with a limit of 20 and an interval of 10, 9 becomes 19
  // and still tracks, while 10 becomes 20 and does not.
  const int32_t elapsed = wrap_add(static_cast<int32_t>(mem_read32(rec + kElapsed)), gNextTicksInterval.get());
  mem_write32(rec + kElapsed, static_cast<uint32_t>(elapsed));
  if (elapsed < static_cast<int32_t>(mem_read32(rec + kTrackLimit))) call_game_args(ctx, ssAI_CompCharaDir, boss, u, step, 1);
  // kAttackLanded is not cleared here, so the spent flag is what keeps later frames from making
  // the switch again.
  if (mem_read32(boss + character::kAttackLanded) != 0 && (mem_read32(b + boss_info::kFlags) & boss_info::kFlagHitSpent) == 0) {
    mem_write32(b + boss_info::kFlags, mem_read32(b + boss_info::kFlags) | boss_info::kFlagHitSpent);
    call_game_args(ctx, asChangeMortionInfo_NextMortion, no, m, playing->hit, -1);
  }
}

}  // namespace gm3::game
