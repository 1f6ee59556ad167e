// The trace mode's change brain: a chasing monster re-plans towards the player now and then,
// turns to approach when it sees the player, and gives up into search mode when it reaches
// the place of its target without seeing the player or, unseen, when its target is no longer
// in the player's recorded scene.
#include <cstdint>

#include "game/functions.h"
#include "game/monster_brains/brain_steps.h"

namespace gm3::game {
namespace {

using namespace brain;
using namespace brain1_steps;

constexpr uint32_t kHoldEvent = 209, kStillEvent = 4, kQuietEvent = 151;
constexpr int32_t kReplanTicks = 1500;
constexpr int32_t kWholeTurn = 0x10000;
constexpr float kStillArrival = 400.0f;
constexpr float kArrival = 120.0f;

int32_t to_approach(Ctx* ctx, GuestAddr c) { return ask(ctx, ssAI_TraceToApproachMode, c); }
int32_t to_search(Ctx* ctx, GuestAddr c) { return ask(ctx, ssAI_TraceToSearchMode, c); }
bool arrived(Ctx* ctx, GuestAddr c, GuestAddr b, float radius) {
  ctx->set_f(12, radius);
  return ask(ctx, ssAI_IsGetToPoint, c, b + kTargetPos) != 0;
}

void change_trace(Ctx* ctx, GuestAddr c) {
  const GuestAddr b = brain_record(c);
  const GuestAddr p = player();
  if (b == 0 || p == 0) return;
  if (ai::global_event(ctx, kHoldEvent)) mem_write32(b + kTraceTravelTime, 0);
  if (!bank_drawn(c, scene_bank(b))) {
    if (mem_read32(b + kTargetRoomHash) != mem_read32(b + kPlayerRoomHash)) settle(ctx, c, b, to_search(ctx, c));
    return;
  }
  const uint32_t run_ticks = mem_read32(b + kRunTicks);
  if (static_cast<int32_t>(run_ticks - mem_read32(b + kStepTime)) >= kReplanTicks) {
    mem_write32(b + kStepTime, run_ticks);
    if (ask(ctx, ssAI_SetTraceMode, c, p) == -1) return end_brain(ctx, c, b);
  }
  const uint32_t sub = mem_read8(b + kSubState);
  if (sub == 1 || sub == 2) return;
  const int32_t player_bank = s16_at(p + character::kSceneNo);
  if (!bank_drawn(c, static_cast<uint32_t>(player_bank))) return end_brain(ctx, c, b);
  const bool still = ai::global_event(ctx, kStillEvent);
  const bool quiet = !still && ai::global_event(ctx, kQuietEvent);
  const uint32_t room = mem_read32(b + kRoomHash);
  if (!still && !quiet) {
    const bool seen = sees_player_narrowed(ctx, c, b, p, same_room(p, room));
    if (seen) return settle(ctx, c, b, to_approach(ctx, c));
  }
  if (mem_read32(b + kTargetRoomHash) != room) return;
  if (still) {
    if (arrived(ctx, c, b, kStillArrival)) settle(ctx, c, b, to_search(ctx, c));
  } else if (quiet) {
    if (arrived(ctx, c, b, kArrival)) settle(ctx, c, b, to_search(ctx, c));
  } else if (arrived(ctx, c, b, kArrival)) {
    // At the target's place: one look all around with the full range.
    const bool seen = sees(ctx, c, p, kWholeTurn, s16_at(c + character::kSceneNo), mem_read_f32(b + kSightRange));
    settle(ctx, c, b, seen ? to_approach(ctx, c) : to_search(ctx, c));
  }
}

}  // namespace

// ssBrain_ChgTrace1(monster)
void ssBrain_ChgTrace1(Ctx* ctx) { change_trace(ctx, ctx->a0()); }

// ssAI_TraceToApproachMode(monster): approach mode with its walking motion; 0, or -1 when
// refused.
void ssAI_TraceToApproachMode(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (ask(ctx, ssAI_SetApproachMode, c, static_cast<int16_t>(Player_BankID.get())) == -1) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  const GuestAddr b = brain_record(c);
  if (b == 0) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  request(ctx, c, motion_field(b, kApproachMotion));
  ctx->set_v0(0);
}

// ssAI_TraceToSearchMode(monster): search mode with its turning-away motion followed by the
// search walk; 0, or -1 when refused.
void ssAI_TraceToSearchMode(Ctx* ctx) {
  const GuestAddr c = ctx->a0();
  if (ask(ctx, ssAI_SetSearchMode, c, 0) == -1) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  const GuestAddr b = brain_record(c);
  if (b == 0) {
    ctx->set_v0(static_cast<uint32_t>(-1));
    return;
  }
  request(ctx, c, motion_field(b, kToSearchMotion));
  chain(ctx, c, motion_field(b, kToSearchMotion), motion_field(b, kSearchMotion));
  ctx->set_v0(0);
}

}  // namespace gm3::game
