// The final pursuer's Attack brain while one of its attack motions plays: the strikes keep
// turning to the player for their turn time and pick their follow-up when they hit, the missile
// is aimed and handed to the scene scripts, and the grab catches, holds (draining the player
// while she mashes the controller to break free) and throws. Every branch that ends the move
// sets B +385 = -1.
#include "game/animation/animation.h"
#include "game/boss_brains/orvane_brain.h"
#include "game/functions.h"
#include "game/main/trigger_calls.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game::orvane {

namespace {

using namespace boss_change;

// Event 11 is read when the heavy strike picks its variant; event 70 is cleared once the missile
// has been handed over.
constexpr uint32_t kEventVariant = 11, kEventMissile = 70;
constexpr uint32_t kVarStrike = 8, kVarStrikeVariant = 86, kVarMissile = 82;
// Tick limits, compared with >=, so a frame that steps past the exact value still counts: at 16
// ticks a frame, 251 is met at 256.
constexpr int32_t kThrowTicks = 276, kThrowDamage = 20, kStrikeSoundTicks = 251;
constexpr float kCatchReach = 130.0f, kMissileLead = 100.0f, kMissileRise = 10.0f;
constexpr uint32_t kCatchCone = 16380;
// Lock words: holder 2 (the boss) with lock kind 1 (held), 2 (thrown when down), 3 (thrown).
constexpr uint32_t kLockHeld = 512, kLockDownThrow = 515, kLockThrow = 516;
// The missile record: +3 the state byte, +688 the target point.
constexpr uint32_t kMissileState = 3, kMissileTarget = 688;
constexpr uint8_t kMissileSent = 3;

GroupLogOnce g_bad_missile_said{boss_change::g_reports};

GuestAddr entry(GuestAddr b, uint32_t k) { return brain_attack::entry(b, k); }
int32_t ticks() { return gNextTicksInterval.get(); }
// The sum is taken unsigned, so a timer that overflows wraps instead of being undefined; the
// limits then read it as signed.
void add_ticks(GuestAddr a) { mem_write32(a, mem_read32(a) + static_cast<uint32_t>(ticks())); }
void turn(Ctx* ctx, GuestAddr c, GuestAddr b, GuestAddr u) {
  call_game_args(ctx, ssAI_CompCharaDir, c, u, mem_read32(b + brain::kTurnStep), 1);
}
// The rate comes back in float register 0, so it is copied out before another guest call can
// overwrite it. Callers compare it with fractions such as 0.5 and 0.6.
float hp_rate(Ctx* ctx, GuestAddr c) {
  call_game_args(ctx, tiCalcHPRate, c);
  return ctx->f(0);
}
int32_t draw(Ctx* ctx, int32_t n) {
  call_game_args(ctx, tnRand, n);
  return ctx->v0_s32();
}
void lock(Ctx* ctx, uint32_t word) { call_game_args(ctx, asMaribelLockedByAnything, word); }

// Turn(k): the entry's timer runs, and the boss turns while it is below the turn time.
void turn_for(Ctx* ctx, GuestAddr c, GuestAddr b, GuestAddr u, uint32_t k) {
  // The ticks are added before the test. With a turn time of 20 and 16 ticks a frame, the first
  // frame turns (16 < 20) and the second does not (32).
  add_ticks(entry(b, k) + kEntryTimer);
  if (s32_at(entry(b, k) + kEntryTimer) < s32_at(entry(b, k) + kEntryTurnTime)) turn(ctx, c, b, u);
}

// The first hit of motions 29 and 8: one chance in two of the hit follow-up with its sound.
void hit_check(Ctx* ctx, GuestAddr c, GuestAddr i, GuestAddr b, int32_t m) {
  // The landed field may stay nonzero for several frames, so the spent flag is what limits this to
  // one pass.
  if (mem_read32(c + character::kAttackLanded) == 0 || flag_set(i, boss_info::kFlagHitSpent)) return;
  // Draws 5 to 9 keep the neutral follow-up, 0 to 4 take the hit follow-up and arm the sound that
  // motion 28 plays.
  if (draw(ctx, 10) >= 5) {
    follow_motion(ctx, c, m, param_motion(b, kNeutralMotion));
  } else {
    follow_motion(ctx, c, m, param_motion(b, kHitFollowUp));
    set_flags(i, boss_info::kFlagFollowUpSound);
  }
  // Set after either draw; otherwise a losing draw would be rolled again on the next frame.
  set_flags(i, boss_info::kFlagHitSpent);
}

// A hold ends: the recoil or the throw motion, the slot given up, the grab barred for now.
void end_hold(Ctx* ctx, GuestAddr c, GuestAddr i, GuestAddr b, int32_t motion) {
  request_motion(ctx, c, motion);
  // With -1 here, hold() returns before it asks for the state of a slot that is no longer held.
  mem_write32(b + kMashSlot, static_cast<uint32_t>(-1));
  clear_flags(i, boss_info::kFlagHold);
  set_flags(i, boss_info::kFlagGrabBarred);
}
// Turns the ticks counted during the hold into charge time and adds it to whatever countdown is
// left, then marks the countdown as running.
void earn_charge(Ctx* ctx, GuestAddr i) {
  call_game_args(ctx, tiCalcChargeTime, mem_read32(i + boss_info::kChargeInput));
  mem_write32(i + boss_info::kCountdown, mem_read32(i + boss_info::kCountdown) + ctx->v0());
  set_flags(i, boss_info::kFlagCountdown);
}

// Runs once a frame in motion 13. Lock, drain and heal come first on each frame; after that the
// first frame opens the mashing test, and later frames read it and may end the hold.
void hold(Ctx* ctx, GuestAddr c, GuestAddr i, GuestAddr b, GuestAddr p) {
  lock(ctx, kLockHeld);
  const int32_t damage = static_cast<int16_t>(mem_read16(entry(b, 4) + kEntryValue));
  call_game_args(ctx, tiCalcPlayerHitPoint, damage, c);
  // The boss gains twice the entry's damage, capped at the maximum: 900 + 2 * 60 = 1020 becomes
  // 1000 when the maximum is 1000.
  int32_t hp = hp_of(c) + 2 * damage;
  const int32_t max = s32_at(c + character::kMaxHp);
  if (hp > max) hp = max;
  mem_write32(c + character::kHp, static_cast<uint32_t>(hp));
  if (!flag_set(i, boss_info::kFlagHold)) {
    {
      // The argument block is four words in a guest stack frame, the hold time and then three
      // times -1. It lasts only for this scope, so the call is made and the slot stored inside it.
      util::Frame frame(ctx, 16);
      const GuestAddr block = frame.at(0);
      mem_write32(block, mem_read8(entry(b, 4) + kEntryHoldTime));
      for (uint32_t k = 4; k < 16; k += 4) mem_write32(block + k, static_cast<uint32_t>(-1));
      call_game_args(ctx, ControllerClatteringSet, block);
      mem_write32(b + kMashSlot, ctx->v0());
    }
    set_flags(i, boss_info::kFlagHold);
    clear_flags(i, boss_info::kFlagChargeSpent);
    // The count starts at 0 here, and this frame returns before adding its own ticks, so it
    // measures the time after the first frame.
    mem_write32(i + boss_info::kChargeInput, 0);
    play(ctx, se_bank_a, 1, 1);
    return;
  }
  add_ticks(i + boss_info::kChargeInput);
  const int32_t slot = s32_at(b + kMashSlot);
  // Without a slot the drain, the heal and the tick count go on, but no branch below can end the
  // hold.
  if (slot == -1) return;
  call_game_args(ctx, ControllerClatteringGet, slot);
  const int32_t s = ctx->v0_s32();
  // Tested before the mashing state, so a player below 0 gets the down throw even when the state
  // is 2. Exactly 0 hit points does not count, and the hold continues.
  if (hp_of(p) < 0) {
    // The slot is freed by call only while its state is still 0; with another state it is just
    // forgotten.
    if (s == 0) call_game_args(ctx, ControllerClatteringFree, slot);
    mem_write32(b + kMashSlot, static_cast<uint32_t>(-1));
    lock(ctx, kLockDownThrow);
    // This ending earns no charge, unlike the two below.
    request_motion(ctx, c, 14);
    clear_flags(i, boss_info::kFlagHold);
    set_flags(i, boss_info::kFlagGrabBarred);
    mem_write32(entry(b, 4) + kEntryTimer, 0);
    stop(ctx, se_bank_a, 1, 1);
  } else if (s == 1) {
    // State 1 ends in motion 15 with no new lock word and no throw.
    end_hold(ctx, c, i, b, 15);
    mem_write32(entry(b, 4) + kEntryTimer, 0);
    earn_charge(ctx, i);
    stop(ctx, se_bank_a, 1, 1);
  } else if (s == 2) {
    lock(ctx, kLockThrow);
    end_hold(ctx, c, i, b, 14);
    // Motion 14 counts these ticks up to kThrowTicks before it deals its hit, so the throw must
    // start from 0.
    mem_write32(i + boss_info::kSlamTicks, 0);
    mem_write32(entry(b, 4) + kEntryTimer, 0);
    earn_charge(ctx, i);
    stop(ctx, se_bank_a, 1, 1);
  }
}

// Mark 2 means she is already caught. Until then the reach and the cone decide, and from then on
// each frame only renews the lock.
void catch_test(Ctx* ctx, GuestAddr c, GuestAddr b, float d, GuestAddr u) {
  if (mark_of(b) != 2) {
    bool caught = false;
    // The reach is inclusive, and beyond it the angle call is not made at all.
    if (d <= kCatchReach) {
      call_game_args(ctx, ssAI_IsTrgWithinAngle, u, c, kCatchCone);
      caught = ctx->v0() != 0;
    }
    if (!caught) {
      // Requesting 24 leaves the 12, 27, 13 sequence of the grab, so a miss does not run on into
      // the hold.
      request_motion(ctx, c, 24);
      follow_motion(ctx, c, 24, param_motion(b, kNeutralMotion));
      set_mark(b, -1);
      return;
    }
    const int32_t q = hp_rate(ctx, c) <= 0.6f ? 10 : 14;
    mem_write32(b + kSeHandle, play(ctx, se_bank_b, q, 992));
    set_mark(b, 2);
  }
  lock(ctx, kLockHeld);
}

// Mark 1 is the one frame that picks the variant; the sound below depends on its flag and the
// timer, not on the mark.
void heavy_strike(Ctx* ctx, GuestAddr c, GuestAddr i, GuestAddr b, GuestAddr u) {
  turn_for(ctx, c, b, u, 0);
  if (mark_of(b) == 1) {
    clear_flags(i, boss_info::kFlagChainFastened);
    set_global_variable(ctx, kVarStrike, static_cast<uint32_t>(-1));
    const float h = hp_rate(ctx, c);
    int32_t w;
    if (!flag_set(i, boss_info::kFlagCountdown)) {
      // Variants: without a countdown, event 11 gives 1, else 0. With one, at or below half health
      // it is an even draw between 1 and 2; above half, event 11 gives 2, else 1.
      w = global_event(ctx, kEventVariant) != 0 ? 1 : 0;
    } else if (h <= 0.5f) {
      w = draw(ctx, 10) < 5 ? 1 : 2;
    } else {
      w = global_event(ctx, kEventVariant) != 0 ? 2 : 1;
    }
    set_global_variable(ctx, kVarStrikeVariant, static_cast<uint32_t>(w));
    set_flags(i, boss_info::kFlagFollowUpSound);
    set_mark(b, -1);
  }
  if (flag_set(i, boss_info::kFlagFollowUpSound) && s32_at(entry(b, 0) + kEntryTimer) >= kStrikeSoundTicks) {
    mem_write32(b + kSeHandle, play(ctx, se_bank_b, 17, 992));
    // Clearing the flag makes the sound play once, although the timer stays past its limit on
    // later frames.
    clear_flags(i, boss_info::kFlagFollowUpSound | boss_info::kFlagSlot6A);
  }
}

void missile(Ctx* ctx, GuestAddr c, GuestAddr i, GuestAddr b, GuestAddr p) {
  if (mark_of(b) == -1) return;
  // Draws below t aim at the player herself, the rest ahead of her. Above half health 2 draws in
  // 16 lead, at or below half 8 in 16.
  const int32_t t = hp_rate(ctx, c) <= 0.5f ? 8 : 14;
  const int32_t r = draw(ctx, 16);
  Vec target = util::load_vec(p + character::kPos);
  if (r >= t) {
    util::Frame frame(ctx, 16);
    call_game_args(ctx, tiGetCharaDirection, frame.at(0), p);
    // The point lies 100 units along her direction and 10 higher: from the origin, facing +z, it
    // is (0, 10, 100).
    target = util::add_xyz(target, util::scale_xyz(util::load_vec(frame.at(0)), kMissileLead));
    target.y = util::fadd(target.y, kMissileRise);
  }
  target.w = 1.0f;
  const GuestAddr rec = mem_read32(i + boss_info::kBloodAttackObj);
  // The checked size runs to the end of the 16-byte target, which also covers the state byte at
  // +3. If the check fails, the variable, sound, event and mark below are still handled.
  if (game_record_present(rec, kMissileTarget + 16)) {
    util::store_vec(rec + kMissileTarget, target);
    mem_write8(rec + kMissileState, kMissileSent);
  } else if (g_bad_missile_said.first()) {
    log_printf("tiBrain_Attack_BOSS_ORVANE: the missile record at %08X is not in the game's memory; no target written", rec);
  }
  uint32_t v = 1;
  // Value 11 needs both the countdown and the nearness flag, and uses the nearness flag up.
  if (flag_set(i, boss_info::kFlagCountdown) && flag_set(i, boss_info::kFlagNearReference)) {
    v = 11;
    clear_flags(i, boss_info::kFlagNearReference);
  }
  set_global_variable(ctx, kVarMissile, v);
  mem_write32(b + kSeHandle, play(ctx, se_bank_b, 15, 992));
  set_global_event(ctx, kEventMissile, false);
  set_mark(b, -1);
}

}  // namespace

void run_attack_motion(Ctx* ctx, GuestAddr c, GuestAddr i, GuestAddr b, GuestAddr p, float d, GuestAddr u, int32_t m) {
  switch (m) {
    case 14:
      if (mark_of(b) != -1) {
        // Counting stops once the mark is -1, so the hit lands once: 260 + 16 = 276 deals it, 259
        // + 16 = 275 does not.
        add_ticks(i + boss_info::kSlamTicks);
        if (s32_at(i + boss_info::kSlamTicks) >= kThrowTicks) {
          call_game_args(ctx, tiCalcPlayerHitPoint, kThrowDamage, c);
          set_mark(b, -1);
        }
      }
      follow_motion(ctx, c, 14, param_motion(b, kNeutralMotion));
      set_step(b, 0);
      break;
    case 28:
    case 15:
      // Only motion 28 answers the sound flag left by a strike; the ending below is shared with
      // 15.
      if (m == 28 && flag_set(i, boss_info::kFlagFollowUpSound)) {
        mem_write32(i + boss_info::kBarTimer, 0);
        set_flags(i, boss_info::kFlagSpecialBarred);
        mem_write32(b + kSeHandle, play(ctx, se_bank_a, 31, 992));
        clear_flags(i, boss_info::kFlagFollowUpSound);
      }
      follow_motion(ctx, c, m, param_motion(b, kNeutralMotion));
      set_step(b, 0);
      set_mark(b, -1);
      break;
    case 13:
      hold(ctx, c, i, b, p);
      break;
    case 27:
      catch_test(ctx, c, b, d, u);
      break;
    case 12:
      turn(ctx, c, b, u);
      break;
    case 10:
      heavy_strike(ctx, c, i, b, u);
      break;
    case 9:
      missile(ctx, c, i, b, p);
      break;
    case 30:
      turn_for(ctx, c, b, u, 6);
      // Unlike hit_check there is no draw: the first landed hit takes the hit follow-up.
      if (mem_read32(c + character::kAttackLanded) != 0 && !flag_set(i, boss_info::kFlagHitSpent)) {
        follow_motion(ctx, c, 30, param_motion(b, kHitFollowUp));
        set_flags(i, boss_info::kFlagFollowUpSound | boss_info::kFlagHitSpent);
      }
      set_mark(b, -1);
      break;
    case 29:
    case 8:
      // Each strike keeps its timer and turn time in its own table entry: 5 for motion 29, 1 for
      // motion 8.
      turn_for(ctx, c, b, u, m == 29 ? 5 : 1);
      hit_check(ctx, c, i, b, m);
      if (mark_of(b) != -1) {
        mem_write32(b + kSeHandle, m == 29 ? play(ctx, se_bank_a, 25, 992) : play(ctx, se_bank_b, 11, 992));
        set_mark(b, -1);
      }
      break;
    default:  // 24, the missed grab
      break;
  }
}

}  // namespace gm3::game::orvane
