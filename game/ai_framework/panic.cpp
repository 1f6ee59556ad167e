// The panic gauge from the monsters: each monster whose brains ran this frame records its
// distance to the player and raises the player's panic gauges by distance bands, height
// and mode.
#include <cmath>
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

constexpr uint32_t kPanicDistanceKind = 2;
constexpr uint32_t kPanicAlarmKind = 1;
constexpr uint32_t kPanicChaseKind = 0;
constexpr uint32_t kAlarmEvent = 4;
constexpr float kAlarmRange = 3.0f;
constexpr float kAlarmShare = 1.4f;
constexpr float kChaseShare = 3.0f;
constexpr float kHighAbove = 200.0f;
constexpr float kAbove = 100.0f;
constexpr uint32_t kThirdBits = 0x3EAAAAABu;  // 0.33333334
constexpr float kHalf = 0.5f;
constexpr uint32_t kStackPush = 0;

LogOnce g_no_brain_said;

void panic_set(Ctx* ctx, GuestAddr c, uint32_t kind, float amount) {
  ctx->set_a0(c);
  ctx->set_a1(kind);
  ctx->set_f(12, amount);
  call_game(ctx, ssAI_PanicSet);
}

}  // namespace

// ssAI_SetPanicGaugeAndBGMVol(c): c's distance to the player onto the distance stack, then
// its panic amounts for kinds 2, 1 (alarm) and 0 (chase)
void ssAI_SetPanicGaugeAndBGMVol(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const GuestAddr player = record(0);
  const Vec pp = ai::load_vec(player + kPos);
  const Vec cp = ai::load_vec(c + kPos);
  const float dist = ai::length3(ai::sub4(pp, cp));
  {
    ai::Frame frame(ctx, 16);
    const GuestAddr number = frame.at(0), distance = frame.at(4);
    mem_write32(number, static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(mem_read8(c + kSlotNo)))));
    mem_write_f32(distance, dist);
    call_game_args(ctx, asMonsterDistanceStack_inPanic, kStackPush, number, distance);
  }
  const GuestAddr b = mem_read32(c + kBrain);
  if (b == 0) {  // guard: the bands and amounts live in the brain record
    ai::log_once(g_no_brain_said, "ssAI_SetPanicGaugeAndBGMVol: a monster without a brain record raises no panic");
    return;
  }
  float far = ps2_clamp(mem_read_f32(b + brain::kFarDist));
  float mid = ps2_clamp(mem_read_f32(b + brain::kMidDist));
  float near = ps2_clamp(mem_read_f32(b + brain::kNearDist));
  const bool alarm = ai::global_event(ctx, kAlarmEvent);
  if (alarm) {
    far = ai::fmul(far, kAlarmRange);
    mid = ai::fmul(mid, kAlarmRange);
    near = ai::fmul(near, kAlarmRange);
  }
  float amount = 0.0f;
  if (mem_read64(c + kRoomKey) == mem_read64(player + kRoomKey) && dist < far) {
    call_game_args(ctx, ssAI_IsDamagePlaying, c);
    if (ctx->v0() == 0) {
      const uint32_t field = dist < near ? brain::kNearAmount : dist < mid ? brain::kMidAmount : brain::kFarAmount;
      amount = ps2_clamp(mem_read_f32(b + field));
      const float h = std::fabs(ai::fsub(cp.y, pp.y));
      if (h > kHighAbove) amount = ai::fmul(amount, bits_float(kThirdBits));
      else if (h > kAbove) amount = ai::fmul(amount, kHalf);
    }
  }
  panic_set(ctx, c, kPanicDistanceKind, amount);
  if (alarm) panic_set(ctx, c, kPanicAlarmKind, ai::fmul(amount, kAlarmShare));
  const int32_t n = static_cast<int8_t>(mem_read8(c + kSlotNo));
  const uint8_t mode = mem_read8(b + brain::kMode);
  if ((n < 29 || n > 31) && (mode == brain::kModeApproach || mode == brain::kModeAttack)) {
    panic_set(ctx, c, kPanicChaseKind, ai::fmul(amount, kChaseShare));
  }
}

// ssAI_PanicSet(c, kind, f12 amount): the amount times c's panic factor to PanicSet, except
// in Return mode
void ssAI_PanicSet(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  const uint32_t kind = ctx->a1();
  const float amount = ps2_clamp(ctx->f(12));
  const GuestAddr b = mem_read32(c + kBrain);
  if (b == 0) {  // guard: the factor and mode live in the brain record
    ai::log_once(g_no_brain_said, "ssAI_PanicSet: a monster without a brain record raises no panic");
    return;
  }
  if (mem_read8(b + brain::kMode) == brain::kModeReturn) return;
  ctx->set_a0(kind);
  ctx->set_f(12, ai::fmul(amount, ps2_clamp(mem_read_f32(b + brain::kPanicFactor))));
  call_game(ctx, PanicSet);
}

}  // namespace gm3::game
