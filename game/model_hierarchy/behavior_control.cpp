// Behaviour-wide track operations: one change applied to every track of a BehaviorRecord
// (position, rate, end, stop, start, start from the top).
#include "game/functions.h"
#include "game/model_hierarchy/anim_control.h"
#include "runtime/core/call_seam.h"

namespace gm3::game {

namespace {
using namespace anim_control;

int32_t s32_at(GuestAddr a) { return static_cast<int32_t>(mem_read32(a)); }

// The common tail of the two starts: flags cleared, a reversed range put in order.
void clear_flags_and_order_range(GuestAddr t) {
  mem_write8(t + at::kMode, 0);
  const int32_t end = s32_at(t + at::kStop), start = s32_at(t + at::kRestart);
  if (end < start) {
    mem_write32(t + at::kStop, static_cast<uint32_t>(start));
    mem_write32(t + at::kRestart, static_cast<uint32_t>(end));
  }
}
}  // namespace

// a0 = behaviour, a1 = frame: position := frame x 100, or just before the end frame.
void asChangeBehaviorAnimationCurrent(Ctx* ctx) {
  const int32_t frame = ctx->s32(kA1);
  walk_tracks("asChangeBehaviorAnimationCurrent", ctx->a0(), [&](GuestAddr, GuestAddr t) {
    const int32_t end = s32_at(t + at::kStop);
    const uint32_t pos = frame < end ? static_cast<uint32_t>(frame) * 100u : static_cast<uint32_t>(end) * 100u - 1u;
    mem_write32(t + at::kPosition, pos);
    return true;
  });
}

void asChangeBehaviorAnimationPlayRate(Ctx* ctx) {
  const uint8_t rate = static_cast<uint8_t>(ctx->a1());
  walk_tracks("asChangeBehaviorAnimationPlayRate", ctx->a0(), [&](GuestAddr, GuestAddr t) {
    mem_write8(t + at::kRate, rate);
    return true;
  });
}

void asBehaviorActEndAnimation(Ctx* ctx) {
  walk_tracks("asBehaviorActEndAnimation", ctx->a0(), [](GuestAddr, GuestAddr t) {
    if (track_state(t) == at::kPlaying) mem_write8(t + at::kState, at::kEnded);
    return true;
  });
}

void asBehaviorStopAnimation(Ctx* ctx) {
  walk_tracks("asBehaviorStopAnimation", ctx->a0(), [](GuestAddr, GuestAddr t) {
    mem_write8(t + at::kState, at::kStopped);
    return true;
  });
}

// a0 = behaviour, a1 = guard (the character's model-part table; 0 = not loaded). The start
// runs before the flags are cleared, so it still sees the old reverse flag.
void asBehaviorStartAnimation(Ctx* ctx) {
  const GuestAddr record = ctx->a0();
  if (record == 0 || ctx->a1() == 0) return;
  walk_tracks("asBehaviorStartAnimation", record, kStartVisitUnits, [&](GuestAddr, GuestAddr t) {
    call_game_args(ctx, game::asStartAnimation, t);
    clear_flags_and_order_range(t);
    return true;
  });
}

// a0 = behaviour, a1 = guard, a2 = reset flag.
void asBehaviorStartAnimationFromTop(Ctx* ctx) {
  const GuestAddr record = ctx->a0();
  const uint32_t reset = ctx->a2();
  if (record == 0 || ctx->a1() == 0) return;
  walk_tracks("asBehaviorStartAnimationFromTop", record, kStartVisitUnits, [&](GuestAddr, GuestAddr t) {
    call_game_args(ctx, game::asStartAnimationFromTop, t, reset);
    clear_flags_and_order_range(t);
    return true;
  });
}

}  // namespace gm3::game
