// The final pursuer's Attack brain, the choice: while a busy motion plays it runs that motion
// (orvane_attack_motions.cpp); otherwise it starts the attack the approach prepared (step 8),
// a close attack on a player who is down, or an attack drawn by distance, and after an attack
// from range holds further ones back (the range cool-down, bit 6).
#include "game/boss_brains/orvane_brain.h"
#include "game/functions.h"
#include "game/main/trigger_calls.h"
#include "runtime/core/call_seam.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/log.h"
#include "runtime/core/memory.h"

namespace gm3::game {

namespace orvane {
// Queues a chain: 12 is requested, 27 follows 12 and 13 follows 27. Unlike start(), it adds no
// return to the neutral motion and leaves the mark, flags and timers to its callers.
void start_grab(Ctx* ctx, GuestAddr c) {
  boss_change::request_motion(ctx, c, 12);
  boss_change::follow_motion(ctx, c, 12, 27);
  boss_change::follow_motion(ctx, c, 27, 13);
}
}  // namespace orvane

namespace {

using namespace boss_change;
using namespace orvane;

constexpr uint8_t kStepPrepared = 8;
constexpr uint32_t kEventNoGrab = 73, kEventNoCloseGrab = 1372, kVarMissile = 82;
constexpr float kClose = 100.0f;

// kRangeHeld makes range_choice return at once and bars attack 5 in close_choice; both grab paths
// here clear it.
constexpr uint32_t kRangeHeld = boss_info::kFlagFarAttack, kHitSeen = boss_info::kFlagHitSpent;

GroupLogOnce g_bad_reference_said{boss_change::g_reports};

GuestAddr entry(GuestAddr b, uint32_t k) { return brain_attack::entry(b, k); }

// The player within the cone of entry k (entry 6's width read as signed).
bool in_cone(Ctx* ctx, GuestAddr u, GuestAddr c, GuestAddr b, uint32_t k) {
  const uint16_t w = mem_read16(entry(b, k) + kEntryCone);
  // Sign extension only matters from 0x8000 up: a stored 0xFFFF reaches the angle test as
  // 0xFFFFFFFF for entry 6, but as 65535 for any other entry.
  const uint32_t width = k == 6 ? static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(w))) : w;
  call_game_args(ctx, ssAI_IsTrgWithinAngle, u, c, width);
  return ctx->v0() != 0;
}

void start(Ctx* ctx, GuestAddr c, GuestAddr b, int32_t m) {
  request_motion(ctx, c, m);
  follow_motion(ctx, c, m, param_motion(b, kNeutralMotion));
}

// Attack k with motion m, its timer reset and its value the battle's pending one.
void start_valued(Ctx* ctx, GuestAddr c, GuestAddr i, GuestAddr b, uint32_t k, int32_t m) {
  start(ctx, c, b, m);
  mem_write32(entry(b, k) + kEntryTimer, 0);
  // The entry's value is 16 bits and signed, so 0xFFFF is stored as -1 in the 32-bit field.
  mem_write32(i + boss_info::kPendingDamage,
              static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(mem_read16(entry(b, k) + kEntryValue)))));
  set_mark(b, 1);
}
// Attacks 1 and 5: committed, the hit mark cleared.
void start_committed(Ctx* ctx, GuestAddr c, GuestAddr i, GuestAddr b, uint32_t k, int32_t m) {
  start_valued(ctx, c, i, b, k, m);
  set_flags(i, boss_info::kFlagCommitted);
  clear_flags(i, kHitSeen);
}

// The flag picks the prepared attack and is used up here: clear gives motion 10 with entry 0's
// timer reset, set gives the grab. Event 73 suppresses the grab, but the range hold is lifted
// either way.
void prepared(Ctx* ctx, GuestAddr c, GuestAddr i, GuestAddr b) {
  if (!flag_set(i, boss_info::kFlagOrvaneNormal)) {
    start(ctx, c, b, 10);
    mem_write32(entry(b, 0) + kEntryTimer, 0);
    return;
  }
  clear_flags(i, boss_info::kFlagOrvaneNormal);
  if (global_event(ctx, kEventNoGrab) == 0) start_grab(ctx, c);
  clear_flags(i, kRangeHeld);
}

// Two tests, since either is enough: the game's own check first, then the kind byte in the table
// entry of the player's current motion.
bool player_down(Ctx* ctx, GuestAddr p) {
  call_game_args(ctx, ssAI_IsDownPlaying, p);
  if (ctx->v0() != 0) return true;
  const GuestAddr info = mortion_info::entry(mem_read32(p + character::kMotionInfo), motion_of(p));
  return static_cast<int8_t>(mem_read8(info + mortion_info::kFuncKind)) == mortion_info::kFuncKindDown;
}

// Tries attack 6, then the grab, then attack 5, and does nothing against a player who is not down.
// When no cone fits, the mark is left alone.
void close_choice(Ctx* ctx, GuestAddr c, GuestAddr i, GuestAddr b, GuestAddr p, GuestAddr u) {
  if (!player_down(ctx, p)) return;
  if (in_cone(ctx, u, c, b, 6)) {
    start(ctx, c, b, 30);
    clear_flags(i, kHitSeen);
    mem_write32(entry(b, 6) + kEntryTimer, 0);
    mem_write32(i + boss_info::kPendingDamage,
                static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(mem_read16(entry(b, 6) + kEntryValue)))));
    set_mark(b, 1);
    return;
  }
  // An allowed grab ends the choice even if its cone fails, so attack 5 is reached only when the
  // bar flag or one of the two events rules the grab out.
  if (!flag_set(i, boss_info::kFlagGrabBarred) && global_event(ctx, kEventNoCloseGrab) == 0 &&
      global_event(ctx, kEventNoGrab) == 0) {
    if (!in_cone(ctx, u, c, b, 4)) return;
    start_grab(ctx, c);
    clear_flags(i, kHitSeen);
    set_mark(b, 1);
    clear_flags(i, kRangeHeld);
    return;
  }
  if (!flag_set(i, kRangeHeld) && in_cone(ctx, u, c, b, 5)) start_committed(ctx, c, i, b, 5, 29);
}

// Bit 27: the player within the battle's radius of its reference point.
void note_reference(GuestAddr i, GuestAddr p) {
  // Cleared first, so an unreadable point, or a distance equal to the radius, leaves the bit off.
  clear_flags(i, boss_info::kFlagNearReference);
  const GuestAddr point = mem_read32(i + boss_info::kBloodAttackPos);
  if (!game_record_present(point, 16)) {
    if (g_bad_reference_said.first()) {
      log_printf("tiBrain_Attack_BOSS_ORVANE: the reference point at %08X is not in the game's memory", point);
    }
    return;
  }
  const float e = ps2_sqrt(util::square_sum(util::sub_xyz(util::load_vec(point), util::load_vec(p + character::kPos))));
  if (mem_read_f32(i + boss_info::kWork312) > e) set_flags(i, boss_info::kFlagNearReference);
}

void range_choice(Ctx* ctx, GuestAddr c, GuestAddr i, GuestAddr b, GuestAddr p, GuestAddr u, float d, int32_t r) {
  // While held, note_reference is not run either, so its bit keeps the last result.
  if (flag_set(i, kRangeHeld)) return;
  int32_t rate[3];
  {
    util::Frame frame(ctx, 16);
    // The distance travels in float register f12; the three results come back through the stack
    // frame and are copied out before it is released.
    ctx->set_f(12, d);
    call_game_args(ctx, tiCalcOrvaneAttackRate, frame.at(0), frame.at(4), frame.at(8));
    for (uint32_t k = 0; k < 3; ++k) rate[k] = s32_at(frame.at(4 * k));
  }
  // The rates are cumulative bounds, tested in order. With 4, 10 and 14, a draw of 3 gives 0, 9
  // gives 1, 13 gives 2, and 14 gives -1, which starts nothing.
  int32_t s = r < rate[0] ? 0 : r < rate[1] ? 1 : r < rate[2] ? 2 : -1;
  note_reference(i, p);
  // While the variable is positive, choice 2 becomes choice 1, so motion 10 is tried instead of 9.
  if (global_variable(ctx, kVarMissile) > 0 && s == 2) s = 1;
  call_game_args(ctx, ssAI_IsDownPlaying, p);
  if (ctx->v0() == 0) {
    if (s == 2) {
      if (in_cone(ctx, u, c, b, 2)) {
        start(ctx, c, b, 9);
        set_mark(b, 1);
      }
    } else if (s == 1) {
      if (in_cone(ctx, u, c, b, 0)) {
        start(ctx, c, b, 10);
        mem_write32(entry(b, 0) + kEntryTimer, 0);
        set_mark(b, 1);
      }
    } else if (s == 0) {
      // A second draw splits attacks 5 and 1 by distance. At 250 the bound is 12, so a draw of 12
      // tries attack 5 and 11 tries attack 1; from 300 on, the bound of 16 leaves only attack 1.
      const int32_t bound = d < 200.0f ? 4 : d < 300.0f ? 12 : 16;
      call_game_args(ctx, tnRand, 16);
      if (ctx->v0_s32() >= bound) {
        if (in_cone(ctx, u, c, b, 5)) start_committed(ctx, c, i, b, 5, 29);
      } else if (in_cone(ctx, u, c, b, 1)) {
        start_committed(ctx, c, i, b, 1, 8);
      }
    }
  }
  // Every attack started above sets the mark, so a failed cone on an unmarked brain leaves the
  // range open for another try.
  if (mark_of(b) != 0) {
    mem_write32(b + kRangeCooldown, 0);
    set_flags(i, kRangeHeld);
  }
}

}  // namespace

void tiBrain_Attack_BOSS_ORVANE(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr i = battle_record("tiBrain_Attack_BOSS_ORVANE");
  if (i == 0) return;
  const GuestAddr p = player_record("tiBrain_Attack_BOSS_ORVANE");
  if (p == 0) return;
  const GuestAddr b = brain_record(c);
  if (b == 0) return;
  const Reach r = reach(c, p);
  util::Frame frame(ctx, 16);
  const GuestAddr u = frame.at(0);
  // The game's angle test takes an address, so the direction is kept in the frame, which must
  // outlive the calls below.
  util::store_vec(u, r.u);
  const int32_t m = motion_of(c);
  // Tested before the mark, so a running attack motion is still driven when the mark is -1.
  if (one_of(m, {30, 29, 15, 14, 13, 27, 24, 12, 10, 9, 28, 8})) {
    run_attack_motion(ctx, c, i, b, p, r.d, u, m);
    return;
  }
  if (mark_of(b) == -1) return;
  if (step_of(b) == kStepPrepared) {
    prepared(ctx, c, i, b);
    set_mark(b, 1);
    set_step(b, 0);
    return;
  }
  // Drawn before the distance test, so tnRand is called even when the close choice ignores the
  // result.
  call_game_args(ctx, tnRand, 16);
  const int32_t draw = ctx->v0_s32();
  if (r.d < kClose) {
    close_choice(ctx, c, i, b, p, u);
    return;
  }
  range_choice(ctx, c, i, b, p, u, r.d, draw);
}

}  // namespace gm3::game
