// The search mode's change brain: a searching monster that is alarmed, sees the player,
// finds the player in reach of its special attack or hears a noise leaves search mode for
// trace, approach or attack mode.
#include <cstdint>

#include "game/functions.h"
#include "game/monster_brains/brain_steps.h"

namespace gm3::game {
namespace {

using namespace brain;
using namespace brain1_steps;
namespace ae = attack_entry;

constexpr uint32_t kPanicEvent = 211, kHoldEvent = 209, kStillEvent = 4, kQuietEvent = 151, kNoiseEvent = 210,
                   kCrowdedEvent = 3;
constexpr int32_t kAttackRoll = 10;
constexpr float kFarHearing = 3.0f;

int32_t to_trace(Ctx* ctx, GuestAddr c, uint32_t chained) { return ask(ctx, ssAI_SearchToTraceMode, c, chained); }
int32_t to_approach(Ctx* ctx, GuestAddr c, float d) {
  ctx->set_f(12, d);
  return ask(ctx, ssAI_SearchToApproachMode, c);
}

// Steps 11 to 15: hearing a noise of the player.
void hearing(Ctx* ctx, GuestAddr c, GuestAddr b, GuestAddr p) {
  const uint32_t sub = mem_read8(b + kSubState);
  if (sub == 1 || sub == 2) return;
  if (!ai::global_event(ctx, kNoiseEvent)) return;
  const GuestAddr info = mortion_info::entry(mem_read32(p + character::kMotionInfo),
                                             static_cast<int16_t>(mem_read16(p + character::kCurrentMotion)));
  if (s8_at(info + mortion_info::kFuncKind) != mortion_info::kFuncKindNoisy && !ai::global_event(ctx, kCrowdedEvent)) return;
  ai::Frame frame(ctx, 16);
  const float d = distance_to(c, p, frame.at(0));
  const float range = mem_read_f32(b + kHearingRange);
  if (range > d) {
    if (ask(ctx, ssAI_CheckHearingRate, c, 2) != 0) settle(ctx, c, b, to_trace(ctx, c, 0));
    return;
  }
  if (ai::fmul(kFarHearing, range) > d && ask(ctx, ssAI_CheckHearingRate, c, 1) != 0) {
    request(ctx, c, motion_field(b, kHearMotion));
    settle(ctx, c, b, to_trace(ctx, c, 1));
  }
}

void change_search(Ctx* ctx, GuestAddr c) {
  const GuestAddr b = brain_record(c);
  const GuestAddr p = player();
  if (b == 0 || p == 0) return;
  if (scene_bank(b) == kShadowBank) return;
  if (ai::global_event(ctx, kPanicEvent)) return settle(ctx, c, b, to_trace(ctx, c, 0));
  if (ai::global_event(ctx, kHoldEvent)) {
    if (to_trace(ctx, c, 0) == -1) return end_brain(ctx, c, b);
    mem_write32(b + kTraceTravelTime, 0);
    return;
  }
  if (ai::global_event(ctx, kStillEvent)) return;
  if (ai::global_event(ctx, kQuietEvent)) return hearing(ctx, c, b, p);
  const int32_t player_bank = s16_at(p + character::kSceneNo);
  if (!bank_drawn(c, scene_bank(b)) || !bank_drawn(c, static_cast<uint32_t>(player_bank))) return hearing(ctx, c, b, p);
  ai::Frame frame(ctx, 16);
  const GuestAddr u = frame.at(0);
  const uint32_t sub = mem_read8(b + kSubState);
  if (sub != 1 && sub != 2) {
    // Sight, narrowed.
    const bool seen = sees_player_narrowed(ctx, c, b, p, same_room_unsigned(p, mem_read32(b + kRoomHash)));
    if (seen) return settle(ctx, c, b, to_approach(ctx, c, distance_to(c, p, u)));
  }
  if (ai::roll(ctx, kAttackRoll)) {
    // The player within reach of the special attack but outside its arc.
    const float d = distance_to(c, p, u);
    float reach = 0.0f;
    int32_t arc = 0;
    const uint32_t n = attack_entries(b);
    // bound: a fixed table's size (the 8 attack slots of the brain record)
    for (uint32_t i = 0; i < n; ++i) {
      const GuestAddr e = ae::entry(b, i);
      if (mem_read8(e + ae::kSpecialWeight) == 0) continue;
      const bool crowded = ai::global_event(ctx, kCrowdedEvent);
      reach = mem_read_f32(e + (crowded ? ae::kAttackRangeEv3 : ae::kAttackRange));
      arc = mem_read16(e + (crowded ? ae::kAttackAngleEv3 : ae::kAttackAngle));
      break;
    }
    if (reach > d && ask(ctx, ssAI_IsTrgWithinAngle, u, c, arc) == 0) {
      return settle(ctx, c, b, ask(ctx, ssAI_SearchToAttackMode, c));
    }
  }
  hearing(ctx, c, b, p);
}

}  // namespace

// ssBrain_ChgSearch1(monster)
void ssBrain_ChgSearch1(Ctx* ctx) { change_search(ctx, ctx->a0()); }

// ssAI_SearchToTraceMode(monster, chained): trace mode with the player as target; the trace
// motion now, or after the hearing motion when chained. 0, or -1 when refused.
void ssAI_SearchToTraceMode(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const uint32_t chained = ctx->a1();
  if (ask(ctx, ssAI_SetTraceMode, c, player()) == -1) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  const GuestAddr b = brain_record(c);
  if (b == 0) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  if (chained == 0)
    request(ctx, c, motion_field(b, kTraceMotion));
  else
    chain(ctx, c, motion_field(b, kHearMotion), motion_field(b, kTraceMotion));
  play_rate(ctx, c, motion_field(b, kTraceMotion), mem_read8(b + kTracePlayRate));
  ctx->set_v0(0);
}

// ssAI_SearchToApproachMode(monster, f12 distance): approach mode with the find motion, near
// or far, followed by the approach motion. 0, or -1 when refused.
void ssAI_SearchToApproachMode(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const float d = ctx->f(12);
  if (ask(ctx, ssAI_SetApproachMode, c, static_cast<int16_t>(Player_BankID.get())) == -1) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  const GuestAddr b = brain_record(c);
  if (b == 0) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  const int32_t find =
      mem_read_f32(b + kFindNearRange) > d ? motion_field(b, kFindMotionNear) : motion_field(b, kFindMotionFar);
  request(ctx, c, find);
  chain(ctx, c, find, motion_field(b, kApproachMotion));
  ctx->set_v0(0);
}

// ssAI_SearchToAttackMode(monster): attack mode choosing by chance. Always 0.
void ssAI_SearchToAttackMode(Ctx* ctx) {
  call_game_args(ctx, ssAI_SetAttackMode, ctx->a0(), static_cast<int16_t>(Player_BankID.get()), 1);
  ctx->set_v0(0);
}

}  // namespace gm3::game
