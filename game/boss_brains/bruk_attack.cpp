// The BRUK boss's Attack brain: by distance and one draw of tnRand(16) it grabs a player close
// by (standing or crouching, when grabs are allowed), strikes close (39), strikes a player lying
// on the ground (92) or strikes from range (29). A strike starts only with the player inside
// its cone; while it plays the boss tracks the player, and a hit sounds once and switches the
// follow-up to the hit follow-up. The grab reaches, catches the player within 130.0 and holds
// him, hurting him every frame, until he breaks free by mashing the controller or the boss
// slams him when the mashing time or his hit points run out.
#include <cstdint>

#include "game/ai_framework/brain_info.h"
#include "game/animation/animation.h"
#include "game/boss_brains/axe_brain_steps.h"
#include "game/boss_common/boss_info.h"
#include "game/boss_common/boss_sounds.h"
#include "game/functions.h"
#include "game/main/trigger_calls.h"
#include "game/triggers/character.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/memory.h"
#include "runtime/core/wrapping.h"

namespace gm3::game {

namespace {

// The record number picks the cone, power, elapsed time and tracking limit the strike uses. The
// miss follow-up is queued when the strike starts, and the hit follow-up replaces it if the blow
// lands.
struct Strike {
  int16_t motion;
  uint32_t record;  // BrainInfo attack record k
  int16_t miss, hit;
};
constexpr Strike kFar{29, 0, 89, 88}, kClose{39, 1, 91, 90}, kLying{92, 3, 94, 93};
constexpr int16_t kRecoveries[] = {88, 89, 90, 91, 93, 94, 106};  // then the stand motion, done
constexpr int16_t kMissedGrab[] = {87, 105};                       // nothing to do

// The grab's motions.
constexpr int16_t kReachLow = 85, kCatchLow = 86, kMissLow = 87, kReach = 101, kCatch = 102, kHold = 103,
                  kSlam = 104, kMiss = 105, kRelease = 106;

// Kept in the brain's attack byte between frames. An attempt moves 0 to 1, a landed blow or a
// catch moves 1 to 2, and -1 makes the entry point return before it looks at the motion.
constexpr int8_t kDone = -1, kChoose = 0, kStarted = 1, kConnected = 2;
// The first two limits are exclusive and the third inclusive: a player at exactly 75.0 falls in
// the middle band, at 200.0 in the far band, and at 130.0 can still be caught.
constexpr float kNear = 75.0f, kFarRule = 200.0f, kCatchReach = 130.0f;
constexpr int32_t kCatchCone = 16380;
constexpr int32_t kEventNoGrab = 73;
constexpr int32_t kSeGrab = 12, kSeHoldLoop = 33;
constexpr int32_t kStrikeSeBank = 6, kStrikeSe = 2;
constexpr int32_t kSlamTicks = 251, kSlamDamage = 20;
// The player-lock word's operations for holder 1: held, held with no hit points left, held
// when the mashing time ran out.
constexpr int32_t kLockHeld = 256, kLockNoHitPoints = 259, kLockTimeOut = 260;

// These are offsets inside one attack record, while the groups that follow are offsets from the
// brain itself.
constexpr uint32_t kElapsed = 0, kTrackLimit = 4, kCone = 16, kPower = 20;  // BrainAttack fields
constexpr uint32_t kGrabRecord = 4;
// With records of 32 bytes from offset 128, record 4 begins at 256, so 272 is its cone (256 + 16)
// and 276 its power (256 + 20).
constexpr uint32_t kGrabCone = 272, kHoldDamage = 276, kMashTime = 281;    // BrainInfo
constexpr uint32_t kHoldTimer = 256, kFarTimer = 516;                      // BrainInfo

// Built afresh on each call and dropped at its end; whatever must last until the next frame is
// written to guest memory. The motion and distance are sampled once, so a request made during the
// frame does not change m.
struct Bruk {
  Ctx* ctx;
  GuestAddr boss, brain, b, player, u, block;
  int32_t no, step;
  int16_t m;
  float d;

  // The cast to a signed byte matters: the stored 0xFF has to read back as -1 to match kDone.
  int8_t state() const { return static_cast<int8_t>(mem_read8(brain + brain::kAttackIndex)); }
  void set_state(int8_t s) const { mem_write8(brain + brain::kAttackIndex, static_cast<uint8_t>(s)); }
  uint32_t flags() const { return mem_read32(b + boss_info::kFlags); }
  void set_flags(uint32_t bits) const { mem_write32(b + boss_info::kFlags, flags() | bits); }
  void clear_flags(uint32_t bits) const { mem_write32(b + boss_info::kFlags, flags() & ~bits); }
  int32_t neutral() const { return static_cast<int16_t>(mem_read16(brain + boss_motion::kNeutral)); }
  void request(int32_t motion) const { call_game_args(ctx, asCharacterMortionChangeRequest, no, 0, motion); }
  void next(int32_t motion, int32_t follow) const {
    call_game_args(ctx, asChangeMortionInfo_NextMortion, no, motion, follow, -1);
  }
  // Tests the direction held in u, so the entry point must have filled that vector first.
  bool in_cone(uint32_t width) const {
    call_game_args(ctx, ssAI_IsTrgWithinAngle, u, boss, width);
    return ctx->v0() != 0;
  }
  bool player_down() const {
    call_game_args(ctx, ssAI_IsDownPlaying, player);
    return ctx->v0() != 0;
  }
  bool player_crouching() const {
    call_game_args(ctx, ssAI_IsBendPlaying, player);
    return ctx->v0() != 0;
  }
  void lock(int32_t op) const { call_game_args(ctx, asMaribelLockedByAnything, op); }
  void turn() const { call_game_args(ctx, ssAI_CompCharaDir, boss, u, step, 1); }
  int32_t mash_slot() const { return static_cast<int32_t>(mem_read32(brain + brain::kWork628)); }
  void set_mash_slot(int32_t slot) const { mem_write32(brain + brain::kWork628, static_cast<uint32_t>(slot)); }

  // Outside the cone this changes nothing, and the state staying at kChoose is how the caller
  // knows it may try another strike. The power is read as an unsigned 16-bit value, so 0x9001
  // stays 0x9001 in the pending damage.
  void attempt(const Strike& s) const {
    const GuestAddr rec = brain_attack::entry(brain, s.record);
    if (!in_cone(mem_read16(rec + kCone))) return;
    request(s.motion);
    next(s.motion, s.miss);
    mem_write32(rec + kElapsed, 0);
    mem_write32(b + boss_info::kPendingDamage, mem_read16(rec + kPower));
    set_state(kStarted);
  }

  // The time is advanced before it is compared: with a limit of 30 and 10 ticks a frame, 15
  // becomes 25 and the boss turns, then 35 and he no longer does.
  void strike_step(const Strike& s) const {
    const GuestAddr rec = brain_attack::entry(brain, s.record);
    const int32_t elapsed = wrap_add(static_cast<int32_t>(mem_read32(rec + kElapsed)), gNextTicksInterval.get());
    mem_write32(rec + kElapsed, static_cast<uint32_t>(elapsed));
    if (elapsed < static_cast<int32_t>(mem_read32(rec + kTrackLimit))) turn();
    // The landed word can stay set for several frames; requiring kStarted keeps the sound and the
    // follow-up switch to the first of them.
    if (state() == kStarted && mem_read32(boss + character::kAttackLanded) != 0) {
      call_game_args(ctx, SdReqPlaySE, kStrikeSeBank, kStrikeSe, 1);
      next(m, s.hit);
      set_state(kConnected);
    }
  }

  // The posture at the start picks the low or the standing chain, and both lead to the hold. The
  // state stays kStarted through the reach, which is what lets catch_step make its decision.
  void grab_attempt() const {
    if (!in_cone(mem_read16(brain + kGrabCone))) return;
    const bool crouching = player_crouching();
    call_game_args(ctx, SSPlaySE, boss_se::kBruk, kSeGrab, boss_se::kThird);
    // The sound call's result has to be taken before another call overwrites v0.
    mem_write32(brain + brain::kWork632, ctx->v0());
    if (crouching) {
      request(kReachLow);
      next(kReachLow, kCatchLow);
      next(kCatchLow, kHold);
    } else {
      // The game writes this follow-up into motion 105's entry instead of 101's, which leaves
      // 101 -> 102 to the motion data; it is written here as the low reach writes 85 -> 86.
      request(kReach);
      next(kReach, kCatch);
      next(kCatch, kHold);
    }
    set_state(kStarted);
    if ((flags() & boss_info::kFlagFarAttack) != 0) clear_flags(boss_info::kFlagFarAttack);
  }

  // Decides on the first catch frame, while the state is still kStarted; later frames just renew
  // the lock. A miss sets kDone, so the recovery's own frames never reach busy_step and its return
  // to the stand motion must be queued here.
  void catch_step() const {
    if (state() != kStarted) {
      lock(kLockHeld);
      return;
    }
    if (d <= kCatchReach && in_cone(kCatchCone)) {
      const bool crouching = player_crouching();
      // The standing catch passes over a crouching player. The low catch takes either posture, but
      // changes to the standing catch if he has stood up.
      const bool missed = m == kCatch && crouching;
      if (m == kCatchLow && !crouching) {
        request(kCatch);
        next(kCatch, kHold);
      }
      if (!missed) {
        set_state(kConnected);
        lock(kLockHeld);
        return;
      }
    }
    const int16_t recovery = m == kCatch ? kMiss : kMissLow;
    request(recovery);
    next(recovery, neutral());
    set_state(kDone);
  }

  // Shared by the three ways out of a hold. Clearing the hold flag lets a later hold open a new
  // mashing slot, and the barred flag turns close-range choices from the grab to the close strike.
  void end_hold() const {
    clear_flags(boss_info::kFlagHold);
    set_flags(boss_info::kFlagGrabBarred);
    mem_write32(brain + kHoldTimer, 0);
    call_game_args(ctx, SSStopSE, boss_se::kBrukHold, kSeHoldLoop, 1);
  }

  // The lock and the damage come first, so they also apply on the opening frame and on frames
  // without a mashing slot.
  void hold_step() const {
    lock(kLockHeld);
    call_game_args(ctx, tiCalcPlayerHitPoint, mem_read16(brain + kHoldDamage), boss);
    // A clear hold flag marks the first frame: it opens the mashing test and leaves the polling to
    // the next one.
    if ((flags() & boss_info::kFlagHold) == 0) {
      mem_write32(block, mem_read8(brain + kMashTime));
      for (uint32_t k = 1; k < 4; ++k) mem_write32(block + 4 * k, static_cast<uint32_t>(-1));
      call_game_args(ctx, ControllerClatteringSet, block);
      set_mash_slot(ctx->v0_s32());
      set_flags(boss_info::kFlagHold);
      call_game_args(ctx, SSPlaySE, boss_se::kBrukHold, kSeHoldLoop, 1);
      return;
    }
    const int32_t slot = mash_slot();
    if (slot == -1) return;
    call_game_args(ctx, ControllerClatteringGet, slot);
    const uint32_t t = ctx->v0();
    // Hit points are tested before the mashing result, so a player who breaks free in the frame he
    // drops below zero is still slammed. Exactly 0 does not count as run out.
    if (static_cast<int32_t>(mem_read32(player + character::kHp)) < 0) {
      if (t == 0) call_game_args(ctx, ControllerClatteringFree, slot);
      set_mash_slot(-1);
      lock(kLockNoHitPoints);
      request(kSlam);
      end_hold();
    } else if (t == 1) {
      // The release motion is one of the recoveries, so the state stays kConnected and busy_step
      // finishes the attack when that motion plays.
      request(kRelease);
      set_mash_slot(-1);
      end_hold();
    } else if (t == 2) {
      lock(kLockTimeOut);
      request(kSlam);
      set_mash_slot(-1);
      mem_write32(b + boss_info::kSlamTicks, 0);
      end_hold();
    }
  }

  // From 240 with 10 ticks a frame the count reaches 250, short of 251, then 260, which hurts the
  // player. Setting kDone stops the next call at the entry point, so the damage falls once.
  void slam_step() const {
    const int32_t ticks = wrap_add(static_cast<int32_t>(mem_read32(b + boss_info::kSlamTicks)), gNextTicksInterval.get());
    mem_write32(b + boss_info::kSlamTicks, static_cast<uint32_t>(ticks));
    if (ticks >= kSlamTicks) {
      call_game_args(ctx, tiCalcPlayerHitPoint, kSlamDamage, boss);
      set_state(kDone);
    }
    next(kSlam, neutral());
    mem_write8(brain + brain::kSubState, 0);
  }

  // The step of a busy motion; false when m is none of them.
  bool busy_step() const {
    for (const Strike* s : {&kFar, &kClose, &kLying}) {
      if (m == s->motion) {
        strike_step(*s);
        return true;
      }
    }
    for (int16_t r : kRecoveries) {
      if (m == r) {
        next(m, neutral());
        mem_write8(brain + brain::kSubState, 0);
        set_state(kDone);
        return true;
      }
    }
    for (int16_t r : kMissedGrab)
      if (m == r) return true;
    switch (m) {
      case kReach:
      case kReachLow: turn(); return true;
      case kCatch:
      case kCatchLow: catch_step(); return true;
      case kHold: hold_step(); return true;
      case kSlam: slam_step(); return true;
      default: return false;
    }
  }
};

// Each number accepted here has a handler in busy_step; a motion added to one must be added to the
// other, or the boss would choose a new attack in the middle of it.
bool busy(int16_t m) {
  return m == kFar.motion || m == kClose.motion || (m >= 85 && m <= 94) || (m >= 101 && m <= 106);
}

}  // namespace

void tiBrain_Attack_BOSS_BRUK(Ctx* ctx) {
  const GuestAddr boss = ctx->a0();
  const GuestAddr brain = axe_brain::brain_record(boss);
  if (brain == 0 || !axe_brain::battle_present()) return;
  // Tested ahead of the motion, so a finished attack gets no more handling even while its last
  // motion plays.
  if (static_cast<int8_t>(mem_read8(brain + brain::kAttackIndex)) == kDone) return;
  const GuestAddr player = axe_brain::player_record("tiBrain_Attack_BOSS_BRUK");
  if (player == 0) return;
  // The 32 bytes hold the direction vector at 0 and the four-word mashing block at 16.
  util::Frame frame(ctx, 32);
  Bruk t{ctx,
         boss,
         brain,
         boss_record(),
         player,
         frame.at(0),
         frame.at(16),
         static_cast<int8_t>(mem_read8(boss + character::kSlotNo)),
         static_cast<int32_t>(mem_read32(brain + brain::kTurnStep)),
         static_cast<int16_t>(mem_read16(boss + character::kCurrentMotion)),
         0.0f};
  // Must come before any cone test or turn, since both use the vector it fills.
  t.d = axe_brain::unit_vector_and_distance(t.u, boss + character::kPos, player + character::kPos);
  if (busy(t.m)) {
    mem_write32(t.b + boss_info::kAvoidWork, 0);
    t.busy_step();
    return;
  }
  // Drawn once per choosing frame, before the distance is looked at; the same number is compared
  // with 12, 6 or 10 according to the band.
  call_game_args(ctx, tnRand, 16);
  const int32_t r = ctx->v0_s32();
  if (t.d < kNear) {
    // A grab refused by its cone ends the frame's choice; the close strike is not tried in its
    // place.
    if (t.player_down()) t.attempt(kLying);
    else if (r < 12 && (t.flags() & boss_info::kFlagGrabBarred) == 0 && global_event(ctx, kEventNoGrab) == 0)
      t.grab_attempt();
    else t.attempt(kClose);
    return;
  }
  // From 75.0 outward one attack sets this flag, and nothing more is chosen there until it is
  // cleared, as a started grab does.
  if ((t.flags() & boss_info::kFlagFarAttack) != 0) return;
  if (t.d < kFarRule) {
    if (!t.player_down()) {
      if (r < 6) t.attempt(kFar);
      // Reached with kChoose when the draw was 6 or more or when the far strike's cone refused, so
      // the close strike is the second choice in both cases.
      if (t.state() == kChoose) t.attempt(kClose);
    }
  } else if (t.state() == kChoose && !t.player_down() && r < 10) {
    t.attempt(kFar);
  }
  if (t.state() != kChoose) {
    mem_write32(brain + kFarTimer, 0);
    t.set_flags(boss_info::kFlagFarAttack);
  }
}

}  // namespace gm3::game
