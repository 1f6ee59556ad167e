// Perception, chance and door tests: whether a monster sees its target (distance, view angle
// and two line-of-sight probes), whether a direction lies within an angle of a character's
// facing, whether the scene stands between a character's box and a point, the hearing and
// hiding-area chance rolls, and the state of the doors from their global events.
#include <cstdint>

#include "game/ai_framework/ai_steps.h"
#include "game/ai_framework/brain_info.h"
#include "game/functions.h"
#include "game/triggers/character.h"
#include "runtime/core/memory.h"

namespace gm3::game {
namespace {

using namespace character;
using ai::Vec;

// LosRecord: the query of CheckLOS.
constexpr uint32_t kLosBytes = 64;
constexpr uint32_t kLosStart = 0;
constexpr uint32_t kLosEnd = 16;

constexpr float kEyeHeight = 180.0f;
constexpr float kStandHeight = 160.0f;
constexpr float kLowHeight = 30.0f;
constexpr float kBarrierLift = 10.0f;
constexpr uint32_t kBoxCorners = 272;  // Character: 8 FVector corners of the box
constexpr uint32_t kCornerCount = 8;
constexpr uint32_t kLowCorners = 4;
constexpr uint32_t kHideAreaVariable = 40;
constexpr int32_t kDoorCount = 99;
constexpr uint32_t kDoorNotClosedEvent = 500;
constexpr uint32_t kDoorFullyOpenEvent = 600;

bool los_blocked(Ctx* ctx, int32_t bank, GuestAddr query) {
  call_game_args(ctx, CheckLOS, static_cast<int32_t>(static_cast<int16_t>(bank)), query);
  return ctx->v0() != 0;
}

bool plays(Ctx* ctx, GuestFn test, GuestAddr c) {
  call_game_args(ctx, test, c);
  return ctx->v0() != 0;
}

LogOnce g_no_brain_said;

int32_t door_test(Ctx* ctx, int32_t n, uint32_t first_event, bool one_when_set) {
  if (n < 0 || n >= kDoorCount) return -1;
  const bool set = ai::global_event(ctx, first_event + static_cast<uint32_t>(n));
  return set == one_when_set ? 1 : 0;
}

}  // namespace

// ssAI_SerchCheck(monster, target, width, bank, f12 distance): 1 when the monster sees the
// target
void ssAI_SerchCheck(Ctx* ctx) {
  const GuestAddr m = ctx->a0();
  const GuestAddr t = ctx->a1();
  const uint32_t width = ctx->a2();
  const int32_t bank = ctx->s32(kA3);
  const float range = ps2_clamp(ctx->f(12));
  const Vec mp = ai::load_vec(m + kPos);
  const Vec tp = ai::load_vec(t + kPos);
  const Vec d = ai::sub4(tp, mp);
  const float len = ai::length3(d);
  if (len > range) {
    ctx->set_v0(0);
    return;
  }
  ai::Frame frame(ctx, 16 + kLosBytes);
  const GuestAddr dir = frame.at(0);
  const GuestAddr query = frame.at(16);
  // A target at the monster's own position has no direction: the zero vector.
  const Vec unit = len == 0.0f ? Vec{0.0f, 0.0f, 0.0f, d.w}
                               : Vec{ai::fdiv(d.x, len), ai::fdiv(d.y, len), ai::fdiv(d.z, len), d.w};
  ai::store_vec(dir, unit);
  call_game_args(ctx, ssAI_IsTrgWithinAngle, dir, m, width);
  if (ctx->v0() == 0) {
    ctx->set_v0(0);
    return;
  }
  ai::store_vec(query + kLosStart, {mp.x, ai::fadd(mp.y, kEyeHeight), mp.z, mp.w});
  ai::store_vec(query + kLosEnd, tp);
  if (!los_blocked(ctx, bank, query)) {
    ctx->set_v0(1);
    return;
  }
  const bool low = plays(ctx, ssAI_IsBendPlaying, t) || plays(ctx, ssAI_IsDownPlaying, t);
  ai::store_vec(query + kLosEnd, {tp.x, ai::fadd(tp.y, low ? kLowHeight : kStandHeight), tp.z, tp.w});
  ctx->set_v0(los_blocked(ctx, bank, query) ? 0 : 1);
}

// ssAI_IsTrgWithinAngle(direction, c, width): 1 when the direction lies strictly within half
// the width of c's facing
void ssAI_IsTrgWithinAngle(Ctx* ctx) {
  const GuestAddr v = ctx->a0();
  const GuestAddr c = ctx->a1();
  const int32_t width = ctx->s32(kA2);
  const int32_t u = static_cast<int32_t>(ai::direction_units(ctx, v));
  int32_t f = static_cast<int32_t>(mem_read32(c + kFacing));
  if (f < 0) f = static_cast<int32_t>(static_cast<uint32_t>(f) + 65536u);
  else if (f >= 65536) f -= 65536;
  int32_t e = static_cast<int32_t>(static_cast<uint32_t>(65536 - u) - static_cast<uint32_t>(f));
  if (e < 0) e = static_cast<int32_t>(0u - static_cast<uint32_t>(e));
  if (e > 32768) e = static_cast<int32_t>(65536u - static_cast<uint32_t>(e));
  ctx->set_v0(e < width / 2 ? 1 : 0);
}

// ssAI_BarrierCheck(c, point, bank): 1 when a probe from one of the four lowest corners of
// c's box to the point is blocked
void ssAI_BarrierCheck(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr p = ctx->a1();
  const int32_t bank = ctx->s32(kA2);
  Vec corners[kCornerCount];
  for (uint32_t i = 0; i < kCornerCount; ++i) corners[i] = ai::load_vec(c + kBoxCorners + 16 * i);
  uint32_t noted[kLowCorners];
  uint32_t count = 0;
  for (uint32_t i = 0; i < kCornerCount && count < kLowCorners; ++i) {
    uint32_t higher = 0;
    for (uint32_t j = 0; j < kCornerCount && higher < kLowCorners; ++j) {
      if (corners[j].y > corners[i].y) ++higher;
    }
    if (higher >= kLowCorners) noted[count++] = i;
  }
  ai::Frame frame(ctx, kLosBytes);
  const GuestAddr query = frame.at(0);
  const Vec target = ai::load_vec(p);
  ai::store_vec(query + kLosEnd, {target.x, ai::fadd(target.y, kBarrierLift), target.z, target.w});
  for (uint32_t k = 0; k < count; ++k) {
    const Vec& s = corners[noted[k]];
    ai::store_vec(query + kLosStart, {s.x, ai::fadd(s.y, kBarrierLift), s.z, s.w});
    if (los_blocked(ctx, bank, query)) {
      ctx->set_v0(1);
      return;
    }
  }
  ctx->set_v0(0);
}

// ssAI_CheckHearingRate(monster, factor): 1 when the monster hears the player this time
void ssAI_CheckHearingRate(Ctx* ctx) {
  const GuestAddr m = ctx->a0();
  const uint32_t factor = ctx->a1();
  const GuestAddr b = mem_read32(m + kBrain);
  if (b == 0) {  // guard: the rates live in the brain record
    ai::log_once(g_no_brain_said, "ssAI_CheckHearingRate: a monster without a brain record hears nothing");
    ctx->set_v0(0);
    return;
  }
  const bool alarm = ai::global_event(ctx, 3);
  const bool loud = ai::global_event(ctx, 151);
  if (alarm && !loud) {
    ctx->set_v0(1);
    return;
  }
  const uint32_t rate = mem_read8(b + (loud ? brain::kHearingRateEv151 : brain::kHearingRate));
  ctx->set_v0(ai::roll(ctx, static_cast<int32_t>(rate * factor)) ? 1 : 0);
}

// ssAI_CheckHideAreaAtkRate(): 1 when a monster attacks out of its hiding area this time,
// by the level in global variable 40
void ssAI_CheckHideAreaAtkRate(Ctx* ctx) {
  const int32_t level = ai::global_variable(ctx, kHideAreaVariable);
  bool attack;
  if (level >= 4) attack = true;
  else if (level == 3) attack = ai::roll(ctx, 75);
  else if (level == 2) attack = ai::roll(ctx, 50);
  else if (level == 1) attack = ai::roll(ctx, 37);
  else attack = false;
  ctx->set_v0(attack ? 1 : 0);
}

// ssAI_IsDoorClose(n): 1 closed (event 500 + n clear), 0 not, -1 no such door
void ssAI_IsDoorClose(Ctx* ctx) { ctx->set_v0(static_cast<uint32_t>(door_test(ctx, ctx->s32(kA0), kDoorNotClosedEvent, false))); }

// ssAI_IsDoorOpenFull(n): 1 fully open (event 600 + n set), 0 not, -1 no such door
void ssAI_IsDoorOpenFull(Ctx* ctx) { ctx->set_v0(static_cast<uint32_t>(door_test(ctx, ctx->s32(kA0), kDoorFullyOpenEvent, true))); }

}  // namespace gm3::game
