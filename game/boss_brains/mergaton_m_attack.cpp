// MERGATON_M's Attack brain: while a strike plays he keeps turning to the player character for
// the strike's turn limit and switches a strike that connects to its continuation; while none
// plays he chooses the next one: a pending chain strike, the strike at a knocked-down player,
// a close strike that may open a chain of up to six, the ranged strike of approach step 2, or a
// ranged strike by chance.
#include <cstdint>

#include "game/animation/animation.h"
#include "game/boss_brains/boss_change.h"
#include "game/boss_brains/mergaton_m.h"
#include "game/boss_common/boss_info.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "game/utilities/vector_steps.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using namespace boss_change;
using namespace mergaton_m;

constexpr float kCloseRange = 100.0f;
constexpr uint8_t kStepRanged = 2;
constexpr int32_t kPhaseWaiting = 1;  // a strike requested, its motion not begun
constexpr uint32_t kFlagConnected = boss_info::kFlagHitSpent;    // bit 11
constexpr uint32_t kFlagRangedRoll = boss_info::kFlagFarAttack;  // bit 6

// The guest frame: the direction to the player, the boss's facing.
constexpr uint32_t kFrameBytes = 32, kDir = 0, kFacing = 16;

struct Strike {
  int32_t motion, continuation;
  uint32_t entry;
};
constexpr Strike kStrikes[] = {{kStrike47, 48, kEntry47}, {kStrike44, 45, kEntry44}, {kStrike41, 42, kEntry41}};

GuestAddr entry_at(GuestAddr b, uint32_t k) { return brain_attack::entry(b, k); }
void add_s32(GuestAddr a, int32_t v) { mem_write32(a, static_cast<uint32_t>(s32_at(a) + v)); }

// Ranged chance in sixteenths by distance and BossInfo +146. The band 300..400 of table 0 has
// no value of its own; it keeps the 3 of the band below it.
int32_t ranged_chance(float d, uint8_t table) {
  if (table == 0) return d < 200.0f ? 5 : d < 300.0f ? 3 : d < 400.0f ? 3 : 0;
  return d < 200.0f ? 3 : d < 300.0f ? 1 : 0;
}
// The chain length for a draw r of tnRand(8).
int32_t chain_length(int32_t r) { return r <= 1 ? 1 : r <= 3 ? 2 : r == 4 ? 3 : r == 5 ? 4 : r == 6 ? 5 : 6; }

class AttackBrain {
 public:
  AttackBrain(Ctx* ctx, GuestAddr c, GuestAddr b, GuestAddr i, GuestAddr player, GuestAddr dir)
      : ctx_(ctx), c_(c), b_(b), i_(i), player_(player), dir_(dir) {}

  void playing(int32_t m) {
    for (const Strike& s : kStrikes) {
      if (s.motion != m) continue;
      const GuestAddr e = entry_at(b_, s.entry);
      add_s32(e + kEntryTicks, gNextTicksInterval.get());
      if (s32_at(e + kEntryTicks) < s32_at(e + kEntryTurnLimit)) turn();
      const bool connected = s32_at(c_ + character::kAttackLanded) != 0 && !flag_set(i_, kFlagConnected);
      if (connected) {
        follow_motion(ctx_, c_, s.motion, s.continuation);
        follow_motion(ctx_, c_, s.continuation, base_motion(b_));
        set_flags(i_, kFlagConnected);
        if (s.motion == kStrike41) {
          mem_write8(i_ + boss_info::kAttackCounter, 0);
          mem_write32(i_ + kChainLength, 0);
          set_step(b_, 0);
          set_mark(b_, kPhaseDone);
          return;
        }
      }
      if (s.motion == kStrike41) {
        if (!(s32_at(i_ + kChainStrikes) < s32_at(i_ + kChainLength))) mem_write32(i_ + kChainLength, 0);
        set_mark(b_, kPhaseDone);
      } else if (mark_of(b_) != kPhaseDone) {
        set_step(b_, 0);
        set_mark(b_, kPhaseDone);
      }
      return;
    }
  }

  void choose(float distance, GuestAddr facing) {
    if (mark_of(b_) == kPhaseDone) return;
    if (s32_at(i_ + kChainLength) != 0) {
      if (facing_dot(ctx_, c_, facing, dir_) < 0.0f) {
        set_mark(b_, kPhaseDone);
        return;
      }
      start(kStrike41, kEntry41);
      add_s32(i_ + kChainStrikes, 1);
      return;
    }
    call_game_args(ctx_, tnRand, 16);  // drawn and not used
    call_game_args(ctx_, ssAI_IsDownPlaying, player_);
    if (ctx_->v0() != 0) {
      if (distance < kCloseRange && within(kEntry47)) started(kStrike47, kEntry47, false);
      return;
    }
    if (distance < kCloseRange) {
      if (within(kEntry41)) started(kStrike41, kEntry41, true);
      return;
    }
    if (step_of(b_) == kStepRanged) {
      if (within(kEntry44)) started(kStrike44, kEntry44, false);
      return;
    }
    if (flag_set(i_, kFlagRangedRoll)) return;
    const int32_t chance = ranged_chance(distance, mem_read8(i_ + kRangedTable));
    call_game_args(ctx_, tnRand, 16);
    if (ctx_->v0_s32() < chance && within(kEntry41)) started(kStrike41, kEntry41, true);
    mem_write32(b_ + kRangedPause, 0);
    set_flags(i_, kFlagRangedRoll);
  }

 private:
  void turn() { call_game_args(ctx_, ssAI_CompCharaDir, c_, dir_, s32_at(b_ + kTurnStep), 1); }
  bool within(uint32_t k) {
    call_game_args(ctx_, ssAI_IsTrgWithinAngle, dir_, c_, mem_read16(entry_at(b_, k) + kEntryCone));
    return ctx_->v0() != 0;
  }
  void start(int32_t motion, uint32_t k) {
    const GuestAddr e = entry_at(b_, k);
    request_motion(ctx_, c_, motion);
    follow_motion(ctx_, c_, motion, base_motion(b_));
    mem_write32(e + kEntryTicks, 0);
    mem_write32(i_ + boss_info::kPendingDamage, mem_read16(e + kEntryValue));
    clear_flags(i_, kFlagConnected);
  }
  // A strike started by choice: with `may_chain` a phase of 0 draws a new chain; then phase 1
  // and one more strike counted.
  void started(int32_t motion, uint32_t k, bool may_chain) {
    start(motion, k);
    if (may_chain && mark_of(b_) == 0) {
      call_game_args(ctx_, tnRand, 8);
      mem_write32(i_ + kChainLength, static_cast<uint32_t>(chain_length(ctx_->v0_s32())));
      mem_write32(i_ + kChainStrikes, 1);
    }
    set_mark(b_, kPhaseWaiting);
    mem_write8(i_ + boss_info::kAttackCounter, static_cast<uint8_t>(mem_read8(i_ + boss_info::kAttackCounter) + 1));
  }

  Ctx* ctx_;
  GuestAddr c_, b_, i_, player_, dir_;  // boss, its brain, the battle, the player, the direction
};

}  // namespace

void tiBrain_Attack_BOSS_MERGATON_M(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr i = battle_record("tiBrain_Attack_BOSS_MERGATON_M");
  if (i == 0) return;
  const GuestAddr p = player_record("tiBrain_Attack_BOSS_MERGATON_M");
  if (p == 0) return;
  const GuestAddr b = brain_record(c);
  if (b == 0) return;
  util::Frame frame(ctx, kFrameBytes);
  const Reach r = reach(c, p);
  util::store_vec(frame.at(kDir), r.u);
  AttackBrain brain_work(ctx, c, b, i, p, frame.at(kDir));
  const int32_t m = motion_of(c);
  if (m >= kAttackFirst && m <= kAttackLast) brain_work.playing(m);
  else brain_work.choose(r.d, frame.at(kFacing));
}

}  // namespace gm3::game
