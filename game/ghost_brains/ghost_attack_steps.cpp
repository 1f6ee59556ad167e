// The attack phases that the ghost attack brains share.
#include "game/ghost_brains/ghost_attack_steps.h"

#include <cstdint>

#include "game/functions.h"
#include "game/main/game_state.h"
#include "runtime/core/float_rules.h"
#include "runtime/core/memory.h"

namespace gm3::game::ghost {
namespace {

// Strict limit: at distance 24 the wind-up can become a lunge, at 25 it cannot.
constexpr float kLungeReach = 25.0f;
constexpr float kLungeHeight = 50.0f;
constexpr uint32_t kMashBlockWords = 4;
constexpr uint32_t kPanicEvent = 3;
constexpr uint32_t kUnguardedEvent = 30;
constexpr uint32_t kCaughtEvent = 99;
constexpr uint32_t kStopMenu = 4;
constexpr int32_t kPanicHold = 6;
constexpr int32_t kPanicGrab = 7;

int32_t mash_state(Ctx* ctx, GuestAddr b) {
  call_game_args(ctx, ControllerClatteringGet, mem_read32(b + kMashSlot));
  return ctx->v0_s32();
}
// Reads the slot from the brain, so it must run before the slot is overwritten with all ones.
void mash_free(Ctx* ctx, GuestAddr b) { call_game_args(ctx, ControllerClatteringFree, mem_read32(b + kMashSlot)); }
void panic(Ctx* ctx, GuestAddr b, int32_t kind) {
  ctx->set_a0(static_cast<uint32_t>(kind));
  ctx->set_f(12, static_cast<float>(mem_read16(b + kPanicAmount)));
  call_game(ctx, PanicSet);
}

}  // namespace

// Restarting the sum at 0 makes the next cool-down run its full length.
void cool_after_attack(GuestAddr b) {
  mem_write8(b + kCooldown, 1);
  mem_write32(b + kCool1Ticks, 0);
}

// Only one phase runs per frame, chosen by the motion that plays; when none of the three plays,
// nothing happens.
void attack_phase(Ctx* ctx, GuestAddr c, GuestAddr b, const PlayerWay& way, bool height_test, bool cry_first,
                  const HoldRules& rules) {
  if (playing(ctx, ssAI_IsPreAttackPlaying, c)) {
    wind_up(ctx, c, b, way, height_test, cry_first);
  } else if (playing(ctx, ssAI_IsActionPlaying, c)) {
    lunge(ctx, c, b, way);
  } else if (playing(ctx, ssAI_IsAttackPlaying, c)) {
    hold(ctx, c, b, rules);
  }
}

// Only a slot whose state is 0 is freed; in other states it is just forgotten. All ones marks that
// no slot is held.
void give_up_slot(Ctx* ctx, GuestAddr b) {
  if (mash_state(ctx, b) == 0) mash_free(ctx, b);
  mem_write32(b + kMashSlot, 0xFFFFFFFFu);
}

void raise_event(Ctx* ctx, uint32_t n) { call_game_args(ctx, ssTrigRegisterEvent, n, 1, 0); }
void clear_event(Ctx* ctx, uint32_t n) { call_game_args(ctx, ssTrigRemoveEvent, n, 1, 0); }

// The direction is written to the caller's guest stack, so the result is valid only while that
// frame lives.
PlayerWay player_way(GuestAddr c, GuestAddr u_at) {
  const Vec here = position_of(c);
  const Vec there = position_of(player());
  ai::store_vec(u_at, unit_towards(here, there));
  return {distance(here, there), u_at};
}

bool in_cone(Ctx* ctx, GuestAddr c, GuestAddr u) {
  call_game_args(ctx, ssAI_IsTrgWithinAngle, u, c, mem_read16(brain_of(c) + kCone));
  return ctx->v0() != 0;
}

// The result is compared with a draw below 16: 4 gives 4 in 16, 0 never attacks and 16 always
// does.
int32_t attack_chance(Ctx* ctx, GuestAddr b) {
  if ((mem_read8(b + kOptions) & kOptPanicBoost) != 0 && event_set(ctx, kPanicEvent)) return 16;
  return mem_read8(b + kChance);
}

// Queues the miss: motion 6, then 8, then the given one. A wind-up that gets near enough replaces
// this with 12 and 7.
void start_attack(Ctx* ctx, GuestAddr c, GuestAddr b, int32_t after) {
  mem_write32(b + kSeHandle, play_sound(ctx, 1));
  request_motion(ctx, c, 6);
  follow_motion(ctx, c, 6, 8);
  follow_motion(ctx, c, 8, after);
}

// Turns the ghost on every frame, even when the player is too far away or unreachable for a lunge.
void wind_up(Ctx* ctx, GuestAddr c, GuestAddr b, const PlayerWay& way, bool height_test, bool cry_first) {
  steer(ctx, c, way.u, 1);
  if (!player_reachable(ctx) || !(way.d < kLungeReach)) return;
  if (height_test) {
    ctx->set_f(12, ai::fsub(f32_at(c + character::kPos + 4), f32_at(player() + character::kPos + 4)));
    call_game(ctx, absf);
    if (!(ctx->f(0) < kLungeHeight)) return;
  }
  if (cry_first) mem_write32(b + kSeHandle, play_sound(ctx, 2));
  motion_then(ctx, c, 12, 7);
  if (!cry_first) mem_write32(b + kSeHandle, play_sound(ctx, 2));
  {
    ai::Frame frame(ctx, 4 * kMashBlockWords);
    for (uint32_t i = 0; i < kMashBlockWords; ++i) mem_write32(frame.at(4 * i), 0xFFFFFFFFu);
    call_game_args(ctx, ControllerClatteringSet, frame.at(0));
    mem_write32(b + kMashSlot, ctx->v0());
  }
  // Zero is how hold recognises its first frame.
  mem_write32(b + kHoldTime, 0);
}

void lunge(Ctx* ctx, GuestAddr c, GuestAddr b, const PlayerWay& way) {
  steer(ctx, c, way.u, 1);
  // Inclusive, so a catch distance of 0 still catches at distance 0. The catching frame takes the
  // player's position instead of a lunge step.
  if (f32_at(b + kCatchDist) >= way.d) {
    store_fvector(c + character::kPos, load_fvector(player() + character::kPos));
    raise_event(ctx, kHoldEvent);
    return;
  }
  const Vec p = position_of(c);
  ai::store_vec(c + character::kPos, point_along(p, ai::load_vec(way.u), f32_at(b + kLungeStep)));
}

// The mash goal wins over the time-out, and both win over the first-frame panic grab.
void hold(Ctx* ctx, GuestAddr c, GuestAddr b, const HoldRules& rules) {
  call_game_args(ctx, asMaribelLockedByAnything, 0);
  raise_event(ctx, kHoldEvent);
  const int32_t state = mash_state(ctx, b);
  if (state == 1) {
    mem_write32(b + kMashSlot, 0xFFFFFFFFu);
    // The hold event is cleared once, either here or by the brain's own end function, as its rules
    // say.
    if (!rules.end_clears_hold_event) clear_event(ctx, kHoldEvent);
    rules.end(ctx, c, b, Release::kGoal);
  } else if (s32_at(b + kHoldTime) > s32_at(b + kHoldLimit) || !player_reachable(ctx)) {
    if (!rules.end_clears_hold_event) clear_event(ctx, kHoldEvent);
    mash_free(ctx, b);
    mem_write32(b + kMashSlot, 0xFFFFFFFFu);
    rules.end(ctx, c, b, Release::kTimeOut);
  } else if (s32_at(b + kHoldTime) == 0 && event_set(ctx, kPanicEvent)) {
    panic(ctx, b, kPanicGrab);
    give_up_slot(ctx, b);
    clear_event(ctx, kHoldEvent);
    // Event 30 alone wards off the grab; Kekkai_Check is asked only without it, and its 0 also
    // counts as warded.
    bool warded = event_set(ctx, kUnguardedEvent);
    if (!warded) {
      call_game(ctx, Kekkai_Check);
      warded = ctx->v0() == 0;
    }
    if (warded) {
      rules.end(ctx, c, b, Release::kWarded);
    } else {
      raise_event(ctx, kCaughtEvent);
      TrgCharStopFlag = TrgCharStopFlag.get() | kStopMenu;
      // The change brains read this flag and move the ghost to Trace.
      mem_write16(b + kCaught, 1);
    }
  }
  // From here on the steps also run on a releasing frame, so the end function sees the ghost's
  // position before this copy.
  panic(ctx, b, kPanicHold);
  store_fvector(c + character::kPos, load_fvector(player() + character::kPos));
  // Added after the tests, so the first frame sees 0; a frame of 0 ticks keeps it there.
  add_ticks(b + kHoldTime, frame_ticks());
}

}  // namespace gm3::game::ghost
